# Sourced by the job benchmarks: subscription_ages FILE EXPR sets the subscription date of
# every record of the user file FILE to EXPR days before today (a Perl expression of the
# record index $i), as DOS packed date-times at midnight.
subscription_ages() {
  perl -e '
    use strict;
    my ($path, $expr, $size) = ($ARGV[0], $ARGV[1], 315);
    open(my $fh, "+<:raw", $path) or die "$path: $!";
    local $/; my $data = <$fh>;
    my $count = int(length($data) / $size);
    for my $i (0 .. $count - 1) {
      my $days = eval $expr;
      my @t = localtime(time - $days * 86400);
      my $date = (($t[5] + 1900 - 1980) << 9) | (($t[4] + 1) << 5) | $t[3];
      substr($data, $i * $size + 152, 4) = pack("V", $date << 16);
    }
    seek($fh, 0, 0); print $fh $data; close($fh);
  ' "$1" "$2"
}
