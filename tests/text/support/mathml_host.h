// A recording host for the MathML renderer: a measure callback with fixed metrics (at level 0
// each character is 10 wide from -2 to 8, at any other level 7 wide from -1 to 5), draw
// callbacks that record every call, and an allocator over malloc that records every block and
// can refuse the n-th request.
#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "text/text.h"

namespace mervato::testing {

using Color = std::optional<std::array<int, 3>>;

struct MeasureCall {
    std::string text;  // as UTF-8 in both modes
    int length;        // bytes or characters, as the renderer gave it
    int level;
    bool italic;
    bool bold;
};

struct TextCall {
    std::string text;
    int length;
    int level;
    bool italic;
    Color color;
    double x;
    double y;
};

struct LinesCall {
    std::vector<double> x;
    std::vector<double> y;
    int level;
    Color color;
};

class MathmlHost {
  public:
    explicit MathmlHost(bool utf8 = true);
    ~MathmlHost();
    MathmlHost(const MathmlHost&) = delete;
    MathmlHost& operator=(const MathmlHost&) = delete;

    /// Lays the UTF-8 text out (handed over as 16-bit characters in 16-bit mode).
    int layout(const std::string& text);
    int render();
    /// layout, then render when it succeeded; the layout's result when it failed.
    int draw(const std::string& text);

    /// The only text call showing this text (fails the test when there is not exactly one).
    const TextCall& text(const std::string& shown) const;

    MathmlRenderer renderer{};
    double* root = nullptr;
    std::vector<MeasureCall> measures;
    std::vector<TextCall> texts;
    std::vector<LinesCall> lines;
    // Allocator: requests so far, the one to refuse (1-based, 0: none), live blocks.
    int requests = 0;
    int refuse = 0;
    std::vector<size_t> sizes;  // size of every granted or refused request
    std::map<void*, size_t> live;
    int bad_frees = 0;

  private:
    bool utf8_;
    std::u16string wide_;
    std::string narrow_;
};

/// The first measure call of a layout after the two of "M".
const MeasureCall* first_text_measure(const MathmlHost& host);

}  // namespace mervato::testing
