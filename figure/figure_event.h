// The figure event: what hit testing found under the pointer and what the running handler was
// called for. The handler-context built-ins read it; a field counts only while its bit is set in
// `valid`.
#pragma once

#include <cstdint>

namespace mervato {

struct FigureEvent {
    int32_t subplot;     // subplot of the event
    int32_t event_kind;  // handler kind being run
    double px, py;       // pointer in device pixels at the hit test
    double x, y;         // pointer in data units at the hit test (at the press during a drag)
    double x0, y0, z0;   // the point of the hit object; for controls the value before the action
    double cur_px, cur_py;  // current pointer in device pixels during a drag
    double x1, y1, z1;   // current pointer in data units; for controls the new value
    double dx, dy;       // explicit displacement (wheel steps, legend offset)
    double q, q2;        // extra values of the hit object
    int32_t id;          // object id of the hit element, -1 none
    int32_t nb;          // curve or sub-object number
    int32_t ix;          // 1-based index of the hit point, cell, thumb or button
    uint8_t second_y;    // drawn against the second y axis
    uint16_t key;        // key code of a keydown event
    int32_t number;      // numeric argument of the handler call
    const char* data;    // text passed with the event
    int32_t data_length;
    int32_t valid;       // FE_* bits of the fields that hold a value
};

// The key codes of the arrow keys, in the order of their names: up, down, left, right.
inline constexpr int32_t kKeyUp = 0xF700;
inline constexpr int32_t kKeyDown = 0xF701;
inline constexpr int32_t kKeyLeft = 0xF702;
inline constexpr int32_t kKeyRight = 0xF703;

enum FigureEventField : int32_t {
    FE_X = 0x0001,
    FE_X0 = 0x0002,
    FE_X1 = 0x0004,
    FE_Y = 0x0008,
    FE_Y0 = 0x0010,
    FE_Y1 = 0x0020,
    FE_Z0 = 0x0040,
    FE_Z1 = 0x0080,
    FE_Q = 0x0100,
    FE_Q2 = 0x0200,
    FE_SHIFT = 0x0400,
    FE_ID = 0x0800,
    FE_NB = 0x1000,
    FE_IX = 0x2000,
    FE_DELTA = 0x4000,
    FE_CONTROL_CHANGED = 0x8000,
    FE_LEGEND = 0x10000,
};

/// Forgets the event: subplot 0, no valid field, not on the second y axis. The other fields keep
/// their values; without their bits nothing reads them.
inline void clear_figure_event(FigureEvent* ev) {
    ev->subplot = 0;
    ev->valid = 0;
    ev->second_y = 0;
}

}  // namespace mervato
