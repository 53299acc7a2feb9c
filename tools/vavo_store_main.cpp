#include <cstdio>
int main() { std::puts("vavo-store: not yet"); return 0; }
