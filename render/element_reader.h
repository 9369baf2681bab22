// The one bounded access to a display element. Display lists may come from images a user
// opens, so nothing in an element is trusted: the element must lie inside its list (its length
// word passes display_element_next), every count must be a finite whole number whose payload
// fits before the element's end, and every text is bounded by that end. A kind or a count is
// converted to int only after those tests. Renderer code reads elements only through this view.
#pragma once

#include <cmath>
#include <cstdint>

#include "mv/mv.h"

namespace mervato {

class ElementView {
public:
    // Opens the element at list[position]; false when its header or its length word does not
    // fit the list of the given length.
    bool open(const double* list, int32_t length, int32_t position) {
        if (list == nullptr || position < 0 || position >= length) return false;
        const int32_t next = display_element_next(list, length, position);
        if (next < 0 || next <= position) return false;
        list_ = list;
        position_ = position;
        end_ = next;
        return true;
    }

    const double* list() const { return list_; }
    int32_t position() const { return position_; }
    // The position of the element that follows.
    int32_t next() const { return end_; }
    // The number of words of the element, header included.
    int32_t words() const { return end_ - position_; }

    // The kind truncated toward zero, or 0 when word 0 is not a finite number in int range.
    int32_t kind() const { return to_int(list_[position_]); }
    // The raw kind word (a subplot marker is recognised only by exactly 76.0).
    double kind_word() const { return list_[position_]; }

    // True when words first .. first + count - 1 lie inside the element.
    bool has(int64_t first, int64_t count = 1) const {
        return first >= 0 && count >= 0 && first + count <= words();
    }
    // Word k, or NaN when it lies outside the element.
    double word(int64_t k) const { return has(k) ? list_[position_ + k] : std::nan(""); }
    // Word k as an int (truncated), or 0 when it is missing or not a finite int-range number.
    int32_t int_word(int64_t k) const { return has(k) ? to_int(list_[position_ + k]) : 0; }
    // The count at word k: a finite whole number >= 0 such that `per_item` x count words plus
    // `extra` more fit after word k. False (and *n = 0) otherwise.
    bool count(int64_t k, int64_t per_item, int64_t extra, int32_t* n) const {
        *n = 0;
        if (!has(k)) return false;
        const double v = list_[position_ + k];
        if (!(v >= 0) || v > 2147483647.0 || v != std::floor(v)) return false;
        const int64_t c = static_cast<int64_t>(v);
        if (!has(k + 1, per_item * c + extra)) return false;
        *n = static_cast<int32_t>(c);
        return true;
    }
    // The address of `count` words from word `first`, or null when they do not all fit.
    const double* data(int64_t first, int64_t count) const {
        return has(first, count) ? list_ + position_ + first : nullptr;
    }
    // Array i of the arrays of n words that follow one another from word `first` (x[n], then
    // y[n], ...), or null when it does not fit.
    const double* array(int64_t first, int64_t n, int64_t i) const {
        return data(first + i * n, n);
    }
    // The address of `bytes` text bytes packed from word `first`, or null when they run past the
    // element's end or the length is negative or not whole.
    const char* text(int64_t first, double bytes) const {
        if (!(bytes >= 0) || bytes > 2147483647.0 || bytes != std::floor(bytes)) return nullptr;
        const int64_t b = static_cast<int64_t>(bytes);
        if (!has(first, (b + 7) / 8)) return nullptr;
        return reinterpret_cast<const char*>(list_ + position_ + first);
    }
    // Loads the style block, slots 4 to 11 (line_only: 4 to 7), over the base (defaults when null);
    // false, leaving *out untouched, when the element is too short to hold them.
    bool load_style(bool line_only, const PlotStyle* base, PlotStyle* out) const {
        const StyleBlock block = line_only ? StyleBlock::kLine : StyleBlock::kFull;
        if (!has(ElementHeaderWords::kStyle, style_block_doubles(block))) return false;
        display_element_load_style(list_, position_, line_only, base, out);
        return true;
    }

    static int32_t to_int(double v) {
        return v > -2147483649.0 && v < 2147483648.0 ? static_cast<int32_t>(v) : 0;
    }

private:
    const double* list_ = nullptr;
    int32_t position_ = 0;
    int32_t end_ = 0;
};

}  // namespace mervato
