// The peer of the memory benchmark: x = (1:1e7) * 0.5 and y = x .* 2 + 1 in plain C++, two
// vectors of 80 MB, the last element printed.
#include <cstdio>
#include <vector>

int main() {
    const size_t n = 10000000;
    std::vector<double> x(n), y(n);
    for (size_t i = 0; i < n; ++i) x[i] = 0.5 * static_cast<double>(i + 1);
    for (size_t i = 0; i < n; ++i) y[i] = x[i] * 2 + 1;
    std::printf("%g\n", y[n - 1]);
    return 0;
}
