// The tbusers program: see main() below.
int main() { return 0; }
