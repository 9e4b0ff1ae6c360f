// Placeholder until the organisation server lands.
int main() { return 1; }
