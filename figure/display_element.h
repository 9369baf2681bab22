// The display element kinds and what their table fixes per kind: the style block after the
// header and whether a plot built-in writes it. Everything here is generated from
// figure/element_kinds.def, so a kind's number, name and style block are one row there.
#pragma once

#include <cstdint>

namespace mervato {

// An element is [kind, object id, curve number, count of doubles after these four], then for
// drawn kinds the style block (the whole style in slots 4 to 11, or its line part in 4 to 7),
// then the payload. Kinds 3 and 7 are named but not written.
enum DisplayElementKind : int32_t {
#define MV_ELEMENT(number, identifier, style, written, pre, draw, layout) \
    kElement##identifier = number,
#include "figure/element_kinds.def"
};
inline constexpr int kElementHeaderDoubles = 4;

inline constexpr int32_t kFirstElementKind = 1;
inline constexpr int32_t kLastElementKind = 76;

/// What style block an element kind carries after its header.
enum class StyleBlock : uint8_t { kNone, kLine, kFull };

namespace element_detail {

struct KindFacts {
    int32_t number;
    StyleBlock style;
    bool written;
};

inline constexpr KindFacts kKindFacts[] = {
#define MV_ELEMENT(number, identifier, style, written, pre, draw, layout) \
    {number, StyleBlock::k##style, written != 0},
#include "figure/element_kinds.def"
};
static_assert(sizeof kKindFacts / sizeof kKindFacts[0] == kLastElementKind);

// Every row stands at the index of its kind minus one.
constexpr bool kind_rows_in_order() {
    for (int32_t i = 0; i < kLastElementKind; ++i) {
        if (kKindFacts[i].number != i + 1) return false;
    }
    return true;
}
static_assert(kind_rows_in_order());

}  // namespace element_detail

/// The style block of an element kind (kNone for a kind outside 1 to 76).
constexpr StyleBlock element_style_block(int32_t kind) {
    return kind >= kFirstElementKind && kind <= kLastElementKind
               ? element_detail::kKindFacts[kind - 1].style
               : StyleBlock::kNone;
}

/// Doubles of a style block: 8 for the whole style, 4 for its line part.
constexpr int32_t style_block_doubles(StyleBlock block) {
    return block == StyleBlock::kFull ? 8 : block == StyleBlock::kLine ? 4 : 0;
}

/// Whether some built-in writes the kind (3 and 7 are never written).
constexpr bool element_kind_is_written(int32_t kind) {
    return kind >= kFirstElementKind && kind <= kLastElementKind &&
           element_detail::kKindFacts[kind - 1].written;
}

}  // namespace mervato
