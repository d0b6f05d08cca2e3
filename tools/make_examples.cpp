// STUB: to be replaced by the example generator.
int main() { return 0; }
