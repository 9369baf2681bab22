// A grammar-based generator of VRK programs for the console host's fuzz target. Two kinds:
// checked programs use only forms whose output the generator computes itself (integer
// arithmetic, comparisons, vectors and cells with end, loops, if and switch), so a run must end
// with status 0 and exactly that output; wild programs mix every statement form, unknown names,
// large literals and damaged text, and a run only has to end cleanly.
#pragma once

#include <cstdint>
#include <string>

namespace mervato::fuzz {

/// A small, fully specified generator (splitmix64), so a seed gives the same program on every
/// platform and library.
class Random {
  public:
    explicit Random(uint64_t seed) : state_(seed) {}
    uint64_t next();
    /// Uniform in [0, n), n > 0.
    uint64_t below(uint64_t n) { return next() % n; }
    int64_t between(int64_t low, int64_t high) {
        return low + static_cast<int64_t>(below(static_cast<uint64_t>(high - low + 1)));
    }
    bool one_in(uint64_t n) { return below(n) == 0; }

  private:
    uint64_t state_;
};

struct Program {
    std::string text;
    bool checked = false;
    std::string expected_output;   // checked programs only
    bool refusal_allowed = false;  // a compile error that stops the program before it runs
};

/// With large set, wild programs sometimes hold literals, argument lists and subscript lists of
/// tens of thousands of elements, and long chains of statements.
Program generate_program(uint64_t seed, bool large);

}  // namespace mervato::fuzz
