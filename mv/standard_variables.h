// The standard handler variables: the fixed ids and names through which handlers read the event
// that runs them and set the status line, the cursor and the idle timing, and the history
// variables that every instance has. Every engine reset puts them first in the name table.
#pragma once

#include <cstdint>

#include "mv/engine_context.h"
#include "mv/name_table.h"

namespace mervato {

enum class StandardVariableId : int32_t {
    z = 2,
    z0 = 3,
    z1 = 4,
    x = 5,
    x0 = 6,
    x1 = 7,
    y = 8,
    y0 = 9,
    y1 = 10,
    theta = 11,
    theta0 = 12,
    theta1 = 13,
    rho = 14,
    rho0 = 15,
    rho1 = 16,
    p0 = 17,
    p1 = 18,
    kx = 19,
    ky = 20,
    kz = 21,
    dx = 22,
    dy = 23,
    dz = 24,
    q = 25,
    m = 26,
    event = 27,
    id = 28,
    nb = 29,
    ix = 30,
    param = 31,
    key = 32,
    fd = 33,
    path = 34,
    width = 35,
    height = 36,
    xdata = 37,
    xdatatype = 38,
    msg = 39,
    cursor = 40,
    idlerate = 41,
    idleamount = 42,
    // History variables of every instance.
    pl = 100,
    ppl = 101,
    camera_3d = 102,
    title = 103,
    version = 104,
    help = 105,
};

static_assert(static_cast<int32_t>(StandardVariableId::z) >= kFirstEventVariableId &&
              static_cast<int32_t>(StandardVariableId::idleamount) <= kLastEventVariableId);
static_assert(static_cast<int32_t>(StandardVariableId::help) < kFirstApplicationId);

/// A row of the standard-variable table; the table ends with a row of id -1.
struct StandardVariableRow {
    int32_t id;
    char name[12];
};
static_assert(sizeof(StandardVariableRow) == 16);

inline constexpr int kStandardVariableRows = 47;

/// The 47 rows in their fixed order, then the row of id -1.
const StandardVariableRow* standard_variable_table();

/// Adds every standard variable with its own id, in table order; the first error is the answer.
int name_table_add_standard_variables(MVNameTable* table);

// Event values and the per-subplot parameter. `level` counts undo levels back (0 the current
// level, 1 the previous one).

/// Pushes the event value of a standard id (2 to 36) for the instance, computed from the
/// context's figure event; [] when a field it needs is missing or the id has no event value.
/// Id 31 reads the parameter of the event's subplot at the level.
int push_event_value(MVEngineContext* ctx, int32_t instance, int32_t id, int32_t level);

/// Pushes the parameter of the subplot: element subplot + 1 of the instance's `_ppl` list at
/// the level, [] for a negative subplot, without a `_ppl` value or beyond the list.
int instance_get_subplot_param(MVEngineContext* ctx, int32_t instance, int32_t subplot,
                               int32_t level);

/// Takes the value on top of the stack as the parameter of the subplot and removes it: a new
/// `_ppl` at the current level, the list padded with [] up to the subplot. A negative subplot
/// only removes the value.
int instance_set_subplot_param(MVEngineContext* ctx, int32_t instance, int32_t subplot);

/// Gives subplot i (i < n) element source[i] of the `_ppl` list `level` levels back as its
/// parameter at the current level, in one new list; a subplot whose source lies beyond that list
/// keeps its parameter. Nothing happens without a `_ppl` list at that level.
int instance_rearrange_subplot_params(MVEngineContext* ctx, int32_t instance,
                                      const int32_t* source, int32_t n, int32_t level);

}  // namespace mervato
