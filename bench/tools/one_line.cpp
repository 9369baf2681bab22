// The peer of the start-up benchmark: a minimal C++ program that prints one line.
#include <cstdio>

int main() {
    std::puts("one line");
    return 0;
}
