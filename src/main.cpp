// Placeholder entry until the command tree lands.
#ifdef _WIN32
int wmain() { return 0; }
#else
int main() { return 0; }
#endif
