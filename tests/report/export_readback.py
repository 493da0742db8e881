#!/usr/bin/env python3
"""tbusers --export read back by Python's csv and json modules and compared, field by field,
with the records of the TBUSERS.DAT it was made from, decoded here on their own.

usage: export_readback.py TBUSERS_BINARY TB_MAKE_DEMO_BINARY
"""
import csv
import datetime
import io
import json
import os
import stat
import struct
import subprocess
import sys
import tempfile

RECORD = 315
# The glyphs the PC showed for the control codes; the rest of code page 437 as Python has it.
CONTROL_GLYPHS = " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"
PROTOCOLS = {0: "None", 1: "Ascii", 2: "Xmodem Checksum", 3: "Xmodem CRC", 4: "1K-Xmodem",
             5: "SEAlink Derived", 10: "Telink"}
TODAY = datetime.date.today()
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def cp437(data):
    return "".join(CONTROL_GLYPHS[b] if b < 32 else "⌂" if b == 127 else bytes([b]).decode("cp437")
                   for b in data)


def text_at(record, offset, width):
    return record[offset + 1:offset + 1 + min(record[offset], width)]


def date_of(text, birth=False):
    if len(text) != 8 or text[2] != "-" or text[5] != "-":
        return None
    try:
        month, day, yy = int(text[0:2]), int(text[3:5]), int(text[6:8])
        if not (text[0:2] + text[3:5] + text[6:8]).isdigit():
            return None
        value = datetime.date(1900 + yy if yy >= 80 else 2000 + yy, month, day)
    except ValueError:
        return None
    if birth and value > TODAY:
        try:
            value = value.replace(year=value.year - 100)
        except ValueError:
            pass
    return value


def iso_date(text, birth=False):
    value = date_of(text, birth)
    return value.isoformat() if value else None


def iso_date_time(text):
    if len(text) != 14 or text[8] != " " or text[11] != ":" or not (text[9:11] + text[12:14]).isdigit():
        return None
    value = date_of(text[0:8])
    hour, minute = int(text[9:11]), int(text[12:14])
    if value is None or hour > 23 or minute > 59:
        return None
    return "%sT%02d:%02d" % (value.isoformat(), hour, minute)


def subscription(packed):
    """(text, ISO) of a packed DOS date-time; (None, None) for none, (some text, None) if impossible."""
    if packed <= 0x00210000:
        return None, None
    bits = packed & 0xFFFFFFFF
    year, month, day = 1980 + (bits >> 25), (bits >> 21) & 15, (bits >> 16) & 31
    hour, minute, seconds = (bits >> 11) & 31, (bits >> 5) & 63, bits & 31
    try:
        datetime.date(year, month, day)
    except ValueError:
        return "?", None
    if hour > 23 or minute > 59 or seconds > 29:
        return "?", None
    return ("%02d-%02d-%02d %02d:%02d" % (month, day, year % 100, hour, minute),
            "%04d-%02d-%02dT%02d:%02d" % (year, month, day, hour, minute))


def expected(record, number, with_passwords):
    h = lambda offset: struct.unpack_from("<h", record, offset)[0]
    i = lambda offset: struct.unpack_from("<i", record, offset)[0]
    t = lambda offset, width: cp437(text_at(record, offset, width))
    raw = lambda offset, width: text_at(record, offset, width).decode("latin-1")
    fields = {"record": number, "userName": t(0, 30), "cityState": t(31, 30)}
    if with_passwords:
        fields["password"] = t(62, 14)
    sub_text, sub_iso = subscription(i(152))
    fields.update({
        "lastTimeOn": t(77, 14), "lastTimeOnIso": iso_date_time(raw(77, 14)),
        "phoneNumber": t(92, 12), "birthDate": t(105, 8), "birthDateIso": iso_date(raw(105, 8), birth=True),
        "securityLevel": h(114), "uploads": i(116), "downloads": i(120), "kUploaded": i(124),
        "kDownloaded": i(128), "timesOn": h(132), "timeLeft": h(134), "msgConference": h(136),
        "lastFileArea": h(138), "defaultProtocol": h(140), "protocol": PROTOCOLS.get(h(140)),
        "optionFlags": record[142], "hotKey": bool(record[142] & 1), "morePrompt": bool(record[142] & 4),
        "originalLogOn": t(143, 8), "originalLogOnIso": iso_date(raw(143, 8)),
        "subscriptionDate": sub_text, "subscriptionDateIso": sub_iso,
        "scrollBack": record[265] != 0, "expertMode": record[266] != 0, "lockedOut": record[267] != 0,
        "deleted": record[268] != 0, "lineLength": record[269], "pageLength": record[270],
        "timesOnToday": record[271], "downloadsToday": record[273], "ansiColor": record[274],
        "bytesToday": i(277), "fileCheckDate": t(281, 8), "fileCheckDateIso": iso_date(raw(281, 8)),
    })
    return fields


def make_record(**f):
    """A user record from field values; every other byte zero."""
    record = bytearray(RECORD)
    strings = {"userName": (0, 30), "cityState": (31, 30), "password": (62, 14), "lastTimeOn": (77, 14),
               "phoneNumber": (92, 12), "birthDate": (105, 8), "originalLogOn": (143, 8),
               "fileCheckDate": (281, 8)}
    for name, (offset, width) in strings.items():
        value = f.get(name, b"")
        data = value if isinstance(value, bytes) else value.encode("cp437")
        record[offset] = f.get(name + "Length", len(data))
        record[offset + 1:offset + 1 + min(len(data), width)] = data[:width]
    for name, offset in (("securityLevel", 114), ("timesOn", 132), ("timeLeft", 134), ("msgConference", 136),
                         ("lastFileArea", 138), ("defaultProtocol", 140)):
        struct.pack_into("<h", record, offset, f.get(name, 0))
    for name, offset in (("uploads", 116), ("downloads", 120), ("kUploaded", 124), ("kDownloaded", 128),
                         ("subscriptionDate", 152), ("bytesToday", 277)):
        struct.pack_into("<i", record, offset, f.get(name, 0))
    for name, offset in (("optionFlags", 142), ("scrollBack", 265), ("expertMode", 266), ("lockedOut", 267),
                         ("deleted", 268), ("lineLength", 269), ("pageLength", 270), ("timesOnToday", 271),
                         ("downloadsToday", 273), ("ansiColor", 274)):
        record[offset] = f.get(name, 0)
    return bytes(record)


def packed(year, month, day, hour=0, minute=0):
    return (((year - 1980) << 25) | (month << 21) | (day << 16) | (hour << 11) | (minute << 5)) - (
        1 << 32 if year >= 2044 else 0)


EDGE_RECORDS = [
    # Quotes, commas and a backslash; accented letters of code page 437; impossible dates; a
    # protocol the menu lacks; negative numbers; booleans stored as 2.
    make_record(userName='Sm"ith, \\Jo', cityState=b"M\x81nchen, Stra\xe1e", password='P"W,1',
                lastTimeOn="13-40-99 25:61", birthDate="02-29-00", originalLogOn="02-29-01",
                fileCheckDate="", subscriptionDate=packed(1990, 13, 1), defaultProtocol=7,
                uploads=-5, securityLevel=-1, optionFlags=5, scrollBack=2, deleted=1),
    # A length byte beyond its field reads as the whole field; control codes show as glyphs.
    make_record(userName=b"\x01Smiley\x00" + b"x" * 22, userNameLength=40, birthDate="05-12-65",
                originalLogOn="01-15-10", lastTimeOn="06-29-90 18:30", fileCheckDate="12-09-89",
                subscriptionDate=packed(2031, 1, 2, 10, 30), defaultProtocol=10, bytesToday=2 ** 31 - 1),
    # A subscription at the limit is none; a birth date never given.
    make_record(userName="Ann Lee", birthDate="00-00-00", subscriptionDate=0x00210000, defaultProtocol=0,
                lastTimeOn="12-31-99 23:59", originalLogOn="12-31-99", fileCheckDate="01-01-00",
                phoneNumber="515-555-0100", kDownloaded=-2 ** 31),
]


def run(tbusers, directory, *arguments):
    return subprocess.run([tbusers, *arguments], cwd=directory, capture_output=True)


def as_csv_text(value):
    if value is None:
        return ""
    if isinstance(value, bool):
        return "true" if value else "false"
    return str(value)


def compare(records, rows, with_passwords, form):
    check(len(rows) == len(records), "%s: %d rows for %d records" % (form, len(rows), len(records)))
    for n, (record, row) in enumerate(zip(records, rows)):
        want = expected(record, n + 1, with_passwords)
        if form == "csv":
            want = {key: as_csv_text(value) for key, value in want.items()}
        check(list(row.keys()) == list(want.keys()), "%s record %d: columns %s" % (form, n + 1, list(row.keys())))
        for key, value in want.items():
            if key == "subscriptionDate" and value == "?":
                check(isinstance(row.get(key), str) and row.get(key) != "", "%s record %d: %s" % (form, n + 1, key))
                continue
            check(row.get(key) == value,
                  "%s record %d: %s is %r, expected %r" % (form, n + 1, key, row.get(key), value))


def main():
    tbusers, make_demo = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as directory:
        subprocess.run([make_demo, "--users", "300", "--seed", "4", directory], check=True, capture_output=True)
        path = os.path.join(directory, "TBUSERS.DAT")
        with open(path, "ab") as data:
            data.write(b"".join(EDGE_RECORDS))
            data.write(b"partial")  # a trailing partial record is not exported
        with open(path, "rb") as data:
            content = data.read()
        records = [content[k:k + RECORD] for k in range(0, len(content) - RECORD + 1, RECORD)]

        out = run(tbusers, directory, "--export", "csv")
        check(out.returncode == 0, "csv: exit code %d, %s" % (out.returncode, out.stderr))
        cut = "record %d is cut (7 of 315 bytes) and was not exported" % (len(records) + 1)
        check(cut.encode() in out.stderr, "csv: the cut record not said: %s" % out.stderr)
        check(out.stdout.startswith(b"record,userName,cityState,lastTimeOn,"), "csv: header row")
        check(b"\r\n" in out.stdout, "csv: CR LF line ends")
        compare(records, list(csv.DictReader(io.StringIO(out.stdout.decode("utf-8"), newline=""))), False, "csv")

        out = run(tbusers, directory, "--export", "json")
        check(out.returncode == 0, "json: exit code %d, %s" % (out.returncode, out.stderr))
        check(cut.encode() in out.stderr, "json: the cut record not said: %s" % out.stderr)
        lines = out.stdout.decode("utf-8").splitlines()
        compare(records, [json.loads(line) for line in lines], False, "json")

        # With the passwords, into a file whose name is a symbolic link: the link is replaced,
        # its target untouched, the file readable by its owner only.
        target = os.path.join(directory, "target.txt")
        with open(target, "w") as t:
            t.write("keep me")
        link = os.path.join(directory, "users.csv")
        os.symlink(target, link)
        out = run(tbusers, directory, "--export", "csv", "--with-passwords", "users.csv")
        check(out.returncode == 0 and out.stdout == b"", "csv file: exit code %d, %s" % (out.returncode, out.stderr))
        check(not os.path.islink(link), "csv file: written through the symbolic link")
        check(open(target).read() == "keep me", "csv file: the link's target changed")
        check(stat.S_IMODE(os.stat(link).st_mode) == 0o600, "csv file: mode %o" % stat.S_IMODE(os.stat(link).st_mode))
        with open(link, newline="", encoding="utf-8") as exported:
            compare(records, list(csv.DictReader(exported)), True, "csv")

        out = run(tbusers, directory, "--export", "json", "--with-passwords")
        compare(records, [json.loads(line) for line in out.stdout.decode("utf-8").splitlines()], True, "json")

        # A replaced file without passwords keeps its mode.
        plain = os.path.join(directory, "plain.json")
        with open(plain, "w") as p:
            p.write("old")
        os.chmod(plain, 0o640)
        out = run(tbusers, directory, "--export", "json", "plain.json")
        check(out.returncode == 0, "json file: exit code %d" % out.returncode)
        check(stat.S_IMODE(os.stat(plain).st_mode) == 0o640, "json file: mode %o" % stat.S_IMODE(os.stat(plain).st_mode))

        for arguments, what in ((("--export",), "no format"), (("--export", "xml"), "an unknown format"),
                                (("--export", "csv", "TBUSERS.DAT"), "the user file as output"),
                                (("--export", "csv", "a", "b"), "two files")):
            out = run(tbusers, directory, *arguments)
            check(out.returncode == 2 and out.stdout == b"" and out.stderr != b"", "%s: exit code %d" % (what, out.returncode))
        with open(path, "rb") as data:
            check(data.read() == content, "TBUSERS.DAT changed")

    with tempfile.TemporaryDirectory() as empty:
        out = run(tbusers, empty, "--export", "json")
        check(out.returncode == 2 and b"TBUSERS.DAT" in out.stderr, "no user file: exit code %d" % out.returncode)

    for failure in failures[:40]:
        print("FAILED:", failure)
    print("export read back: %d failed checks" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
