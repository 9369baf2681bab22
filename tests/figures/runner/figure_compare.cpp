/*
 * Decides whether two pictures, or two log lines, agree up to small rendering noise. Pictures are
 * walked pixel by pixel, each pixel judged by its worst colour channel, and the result carries the
 * count beside its limit. Log lines are cut into words in step; unequal words pass only if both
 * parse as numbers, at least one is written as a decimal and the values are close. No state is
 * kept between calls.
 */
#include "figure_compare.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

namespace mervato::testing {
namespace {

// Takes the largest gap over the three low bytes and ignores the top byte: 0x808080 against
// 0x80A180 gives 0xA1 - 0x80 = 33.
int channel_distance(uint32_t a, uint32_t b) {
    int worst = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const int d = std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF));
        if (d > worst) worst = d;
    }
    return worst;
}

// Signs and the point count as word characters so that -1.5 or 1e-05 reaches number_word in one
// piece.
bool word_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           c == '_' || c == '.' || c == '+' || c == '-';
}

// The length of the word at the start of text: a text in double quotes (backslash escapes
// inside), a run of word characters, or one other character.
size_t word_length(std::string_view text) {
    size_t n = 0;
    // The first character is read unchecked, so text must not be empty.
    if (text[0] == '"') {
        for (n = 1; n < text.size() && text[n] != '"'; ++n)
            if (text[n] == '\\') ++n;
        // With no closing quote n stops at the end or one past it, hence the limit.
        return std::min(n + 1, text.size());
    }
    while (n < text.size() && word_char(text[n])) ++n;
    return n == 0 ? 1 : n;
}

bool digits(std::string_view s, size_t& i) {
    const size_t start = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    return i > start;
}

// A decimal number as the logs write them ("-12", "0.5", "1.0000000000000001e-05", "1e+20");
// decimal is true when it has a point or a signed exponent, which hexadecimal colours never do.
bool number_word(std::string_view s, double& value, bool& decimal) {
    size_t i = 0;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    const bool whole = digits(s, i);
    bool point = false, fraction = false;
    if (i < s.size() && s[i] == '.') {
        point = true;
        ++i;
        fraction = digits(s, i);
    }
    if (!whole && !fraction) return false;
    bool exponent = false;
    // The sign is required: in the colour 0e000000 the e stays unread, and the length check below
    // refuses the word.
    if (i + 1 < s.size() && (s[i] == 'e' || s[i] == 'E') && (s[i + 1] == '-' || s[i + 1] == '+')) {
        i += 2;
        if (!digits(s, i)) return false;
        exponent = true;
    }
    if (i != s.size()) return false;
    value = std::strtod(std::string(s).c_str(), nullptr);
    decimal = point || exponent;
    return true;
}

bool close_numbers(double a, double b) {
    if (a == b) return true;
    // An infinite operand would make the bound below infinite too, and any number would pass.
    if (!std::isfinite(a) || !std::isfinite(b)) return false;
    return std::fabs(a - b) <= kLogNumberTolerance * std::max({1.0, std::fabs(a), std::fabs(b)});
}

}  // namespace

bool same_log_line(std::string_view expected, std::string_view actual) {
    while (!expected.empty() && !actual.empty()) {
        const size_t we = word_length(expected), wa = word_length(actual);
        const std::string_view e = expected.substr(0, we), a = actual.substr(0, wa);
        if (e != a) {
            double x = 0, y = 0;
            bool dx = false, dy = false;
            // One decimal side is enough: 0 matches 5.6843418860808015e-14, but 5 and 6 are both
            // whole and must be equal.
            if (!number_word(e, x, dx) || !number_word(a, y, dy) || !(dx || dy) ||
                !close_numbers(x, y))
                return false;
        }
        expected.remove_prefix(we);
        actual.remove_prefix(wa);
    }
    return expected.empty() && actual.empty();
}

PictureComparison compare_pictures(const RasterImage& picture, const RasterImage& reference,
                                   RasterImage* difference) {
    PictureComparison result;
    result.same_size = picture.ok() && reference.ok() && picture.width() == reference.width() &&
                       picture.height() == reference.height();
    if (!result.same_size) return result;
    result.allowed = long(kFigureDifferingShare * picture.width() * picture.height());
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const uint32_t p = picture.pixel(x, y);
            const bool differs = channel_distance(p, reference.pixel(x, y)) > kFigureChannelTolerance;
            result.differing += differs;
            // A quarter of each channel is added to 0xC0, so 0x808080 fades to 0xE0E0E0; the mask
            // drops bits shifted in from the neighbouring channel.
            if (difference != nullptr)
                difference->set_pixel(x, y, differs ? 0xFF0000u : 0xC0C0C0u + ((p >> 2) & 0x3F3F3Fu));
        }
    }
    return result;
}

}  // namespace mervato::testing
