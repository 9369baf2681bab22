// The renderer's dispatch: one row per element kind 1 to 76, giving what the pre-pass does with
// the element and which procedure the main pass calls (null: the main pass ignores it),
// generated from the rows of figure/element_kinds.def.
#pragma once

#include <cstdint>

#include "render/element_procedures.h"

namespace mervato {

enum class PrePassRole : uint8_t {
    none,
    colour_map,      // 13: the run's colour map
    light,           // 19: the run's lights
    control_layout,  // 73: controls across or down
    control_row,     // 57, 65 to 71: counted into the control panel
    run_end,         // 76: a later marker ends the run
};

using ElementProcedure = void (*)(RenderRunState&, const ElementView&);

struct ElementDispatchRow {
    DisplayElementKind kind;
    PrePassRole pre;
    ElementProcedure main;
    bool in_layout = false;  // the main pass calls it in layout-only mode too
};

inline constexpr int kDispatchKinds = kLastElementKind;

inline constexpr ElementDispatchRow kElementDispatch[kDispatchKinds] = {
#define MV_ELEMENT(number, identifier, style, written, pre, draw, layout) \
    {kElement##identifier, PrePassRole::pre, draw, layout != 0},
#include "figure/element_kinds.def"
};

// Every row stands at the index of its kind minus one.
constexpr bool dispatch_rows_in_order() {
    for (int i = 0; i < kDispatchKinds; ++i) {
        if (static_cast<int>(kElementDispatch[i].kind) != i + 1) return false;
    }
    return true;
}
static_assert(dispatch_rows_in_order());

// The row of a kind, or null for a kind outside 1 to 76.
inline const ElementDispatchRow* element_dispatch_row(int32_t kind) {
    return kind >= 1 && kind <= kDispatchKinds ? &kElementDispatch[kind - 1] : nullptr;
}

}  // namespace mervato
