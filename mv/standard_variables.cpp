// The standard-variable table, one row per id in its fixed order: event values (2 to 42), then
// the history variables (100 to 105); the event values computed from the figure event; and the
// per-subplot parameter kept as the list `_ppl`.
#include "mv/standard_variables.h"

#include <cmath>
#include <cstring>

#include "engine/lists.h"
#include "engine/strings.h"
#include "engine/value_stack.h"
#include "mv/instances.h"
#include "mv/mv_errors.h"
#include "mv/name_table.h"
#include "mv/variable_history.h"
#include "mv/xdata.h"

namespace mervato {

namespace {

// The last row, with id -1, ends the loops that walk the table, so it must stay last and no other
// row may have a negative id.
constexpr StandardVariableRow kStandardVariables[kStandardVariableRows + 1] = {
    {2, "_z"},         {3, "_z0"},         {4, "_z1"},        {5, "_x"},
    {6, "_x0"},        {7, "_x1"},         {8, "_y"},         {9, "_y0"},
    {10, "_y1"},       {11, "_theta"},     {12, "_theta0"},   {13, "_theta1"},
    {14, "_rho"},      {15, "_rho0"},      {16, "_rho1"},     {17, "_p0"},
    {18, "_p1"},       {19, "_kx"},        {20, "_ky"},       {21, "_kz"},
    {22, "_dx"},       {23, "_dy"},        {24, "_dz"},       {25, "_q"},
    {26, "_m"},        {27, "_event"},     {28, "_id"},       {29, "_nb"},
    {30, "_ix"},       {31, "_param"},     {32, "_key"},      {33, "_fd"},
    {34, "_path"},     {35, "_width"},     {36, "_height"},   {37, "_xdata"},
    {38, "_xdatatype"}, {39, "_msg"},       {40, "_cursor"},   {41, "_idlerate"},
    {42, "_idleamount"},
    {100, "_pl"},      {101, "_ppl"},      {102, "_3d"},      {103, "_title"},
    {104, "_version"}, {105, "_help"},
    {-1, ""},
};

// The event ids run 2 to 42 without a gap, the history ids 100 to 105.
constexpr bool ids_in_order() {
    for (int i = 0; i < kStandardVariableRows; ++i) {
        // Index 40 gives 42, the last event id, and index 41 gives 100, the first history id. An
        // added event variable therefore moves both the 41 here and the first history row.
        const int32_t expected = i < 41 ? i + 2 : 100 + (i - 41);
        if (kStandardVariables[i].id != expected) return false;
    }
    // Finding the end row at exactly this index also ties kStandardVariableRows to the number of
    // rows written.
    return kStandardVariables[kStandardVariableRows].id == -1;
}
static_assert(ids_in_order());

// std::strcmp cannot be used in a constant expression portably, hence this comparison, which can
// run at compile time.
constexpr bool same_text(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    // Equal only if both strings ended together: for "_z" and "_z0" the loop stops with NUL
    // against '0', which gives false.
    return *a == *b;
}

constexpr bool names_distinct() {
    for (int i = 0; i < kStandardVariableRows; ++i) {
        for (int j = i + 1; j < kStandardVariableRows; ++j) {
            if (same_text(kStandardVariables[i].name, kStandardVariables[j].name)) return false;
        }
    }
    return true;
}
// name_table_add_standard_variables relies on this check when it fills an empty table without
// searching for duplicates.
static_assert(names_distinct());

constexpr int32_t kParamList = static_cast<int32_t>(StandardVariableId::ppl);

// A real column of n values.
int push_column(EngineContext* lang, int32_t n, const double* values) {
    double* re = nullptr;
    // push_matrix hands back the storage of the new value in re, which is then filled in place;
    // the null argument asks for no imaginary part.
    if (int e = push_matrix(lang, n, 1, &re, nullptr)) return e;
    std::memcpy(re, values, sizeof(double) * static_cast<size_t>(n));
    return 0;
}

// (x1 + i y1) / (x + i y) with the denominator scaled by its larger part, so that parts near the
// range's end do not overflow; a zero denominator gives NaN in both parts.
void complex_quotient(double x1, double y1, double x, double y, double* re, double* im) {
    // For (3 + 4i) / (3 + 4i), r is 0.75 and d is 6.25, so re is 6.25 / 6.25 = 1 and im is 0.
    // Parts of equal size also come here unless both are zero.
    if (std::fabs(y) >= std::fabs(x) && y != 0) {
        const double r = x / y;
        const double d = y + x * r;
        *re = (x1 * r + y1) / d;
        *im = (y1 * r - x1) / d;
    } else if (std::fabs(y) < std::fabs(x)) {
        // Here |x| is strictly larger than |y|, so x is not zero and the division is defined. A
        // NaN in x or y fails both comparisons and ends in the last branch.
        const double r = y / x;
        const double d = x + y * r;
        *re = (x1 + y1 * r) / d;
        *im = (y1 - x1 * r) / d;
    } else {
        *re = std::nan("");
        *im = std::nan("");
    }
}

// The names of the handler kinds that `_event` reports, from kind 30 on; null for kind 32.
constexpr const char* kEventNames[] = {"mousedown", "mousedrag", nullptr,       "mouseup",
                                       "mousedoubleclick", "mouseover", "mouseout",
                                       "mousescroll", "dragin", "dragout", "draw"};

// Pushes an empty string for a kind outside 30 to 40, for kind 32, and while the instance's
// script_rerun is set. Kind 33, for instance, reads index 3, "mouseup". A null instance does not
// suppress the name.
int push_event_name(EngineContext* lang, const MVInstance* instance, int32_t kind) {
    const char* name = nullptr;
    if (kind >= 30 && kind <= 40 && (instance == nullptr || instance->script_rerun == 0))
        name = kEventNames[kind - 30];
    return name != nullptr ? push_string(lang, -1, name) : push_string(lang, 0, "");
}

int push_key_name(EngineContext* lang, uint16_t key) {
    static constexpr const char* kArrows[] = {"up", "down", "left", "right"};
    // The four arrow codes must be consecutive in the order up, down, left, right, since the
    // distance from kKeyUp is the index into the names.
    if (key >= kKeyUp && key <= kKeyRight) return push_string(lang, -1, kArrows[key - kKeyUp]);
    // Key 0 means no character and gives an empty string; another key gives a string of one
    // character.
    return push_wstring(lang, key == 0 ? 0 : 1, &key);
}

// The size of the instance's view in the driver's output units.
int push_view_size(MVEngineContext* ctx, const MVInstance* instance, bool width) {
    if (instance == nullptr) return push_real(mv_language(ctx), 0);
    const double* view = instance->view_rect;
    // Without a driver the size stays in the units of view_rect.
    const double scale = ctx->driver == nullptr ? 1
                         : width                ? ctx->driver->width_scale
                                                : ctx->driver->height_scale;
    // The height takes the absolute difference because the two vertical edges may stand in either
    // order; the width expects view[1] to be the larger edge.
    const double size = width ? view[1] - view[0] : std::fabs(view[2] - view[3]);
    return push_real(mv_language(ctx), size * scale);
}

}  // namespace

const StandardVariableRow* standard_variable_table() { return kStandardVariables; }

// Adds every row or stops at the first error; rows added before the error remain in the table.
int name_table_add_standard_variables(MVNameTable* table) {
    // An empty table takes the rows as they stand: their ids and names are distinct (checked
    // above), so the duplicate search of each add, which makes the adds quadratic, is skipped.
    if (table->count == 0) {
        MVNameEntry* entries = name_table_entries(table);
        for (const StandardVariableRow* row = kStandardVariables; row->id >= 0; ++row) {
            // Tested before each write, so a table with too little room is filled up to its
            // capacity and never past it.
            if (table->count >= table->capacity) return mverr::noMoreNameSlot;
            MVNameEntry& entry = entries[table->count++];
            entry.id = row->id;
            // The whole field is cleared first, so no old bytes remain behind a shorter name.
            std::memset(entry.name, 0, sizeof entry.name);
            std::memcpy(entry.name, row->name, std::strlen(row->name));
        }
        return 0;
    }
    // A table that already has entries may hold one of these ids or names, so each row goes
    // through the checked add.
    for (const StandardVariableRow* row = kStandardVariables; row->id >= 0; ++row) {
        const int status = name_table_add_with_id(table, row->id, row->name, 0);
        if (status != 0) return status;
    }
    return 0;
}

// Leaves one value on the stack when it answers 0. A value whose event fields are not marked valid
// becomes an empty value instead of an error, so handlers can test for it.
int push_event_value(MVEngineContext* ctx, int32_t instance, int32_t id, int32_t level) {
    EngineContext* lang = mv_language(ctx);
    const FigureEvent& ev = ctx->event;
    // All the asked bits must be set: with only FE_X valid, has(FE_X | FE_Y) is false.
    const auto has = [&](int32_t fields) { return (ev.valid & fields) == fields; };
    // The argument x is computed by the caller before this test, so a quotient such as ev.x1 /
    // ev.x is evaluated even for missing fields and then discarded.
    const auto real_if = [&](int32_t fields, double x) {
        return has(fields) ? push_real(lang, x) : push_empty(lang);
    };
    const auto complex_if = [&](int32_t fields, double re, double im) {
        return has(fields) ? push_complex(lang, re, im) : push_empty(lang);
    };
    const auto point = [&](int32_t x_field, int32_t y_field, int32_t z_field, double x, double y,
                           double z) {
        if (!has(x_field)) return push_empty(lang);
        const double values[3] = {x, y, z};
        // The column ends before the first missing coordinate: x alone gives 1 value, x and y give
        // 2, and x with z but no y still gives 1.
        const int32_t n = !has(x_field | y_field) ? 1 : has(x_field | y_field | z_field) ? 3 : 2;
        return push_column(lang, n, values);
    };
    constexpr int32_t kXY = FE_X | FE_Y;
    constexpr int32_t kXY0 = FE_X0 | FE_Y0;
    constexpr int32_t kXY1 = FE_X1 | FE_Y1;
    constexpr int32_t kBoth = kXY | kXY1;
    using V = StandardVariableId;
    // Ids without a case, the history variables 100 to 105 among them, reach the default and give
    // an empty value.
    switch (static_cast<V>(id)) {
    case V::z: return complex_if(kXY, ev.x, ev.y);
    case V::z0: return complex_if(kXY0, ev.x0, ev.y0);
    case V::z1: return complex_if(kXY1, ev.x1, ev.y1);
    case V::x: return real_if(FE_X, ev.x);
    case V::x0: return real_if(FE_X0, ev.x0);
    case V::x1: return real_if(FE_X1, ev.x1);
    case V::y: return real_if(FE_Y, ev.y);
    case V::y0: return real_if(FE_Y0, ev.y0);
    case V::y1: return real_if(FE_Y1, ev.y1);
    case V::theta: return real_if(kXY, std::atan2(ev.y, ev.x));
    case V::theta0: return real_if(kXY0, std::atan2(ev.y0, ev.x0));
    case V::theta1: return real_if(kXY1, std::atan2(ev.y1, ev.x1));
    case V::rho: return real_if(kXY, std::hypot(ev.x, ev.y));
    case V::rho0: return real_if(kXY0, std::hypot(ev.x0, ev.y0));
    case V::rho1: return real_if(kXY1, std::hypot(ev.x1, ev.y1));
    case V::p0: return point(FE_X0, FE_Y0, FE_Z0, ev.x0, ev.y0, ev.z0);
    case V::p1: return point(FE_X1, FE_Y1, FE_Z1, ev.x1, ev.y1, ev.z1);
    case V::kx: return real_if(FE_X | FE_X1, ev.x1 / ev.x);
    case V::ky: return real_if(FE_Y | FE_Y1, ev.y1 / ev.y);
    // The complex factor that takes the first point to the second: from (1, 0) to (0, 1) it is i,
    // a quarter turn without scaling.
    case V::kz: {
        double re = 0;
        double im = 0;
        complex_quotient(ev.x1, ev.y1, ev.x, ev.y, &re, &im);
        return complex_if(kBoth, re, im);
    }
    // A displacement carried by the event itself goes before the difference of the two points; the
    // same holds for _dy and _dz.
    case V::dx: return has(FE_DELTA) ? push_real(lang, ev.dx) : real_if(FE_X | FE_X1, ev.x1 - ev.x);
    case V::dy: return has(FE_DELTA) ? push_real(lang, ev.dy) : real_if(FE_Y | FE_Y1, ev.y1 - ev.y);
    case V::dz:
        return has(FE_DELTA) ? push_complex(lang, ev.dx, ev.dy)
                             : complex_if(kBoth, ev.x1 - ev.x, ev.y1 - ev.y);
    case V::q: {
        if (!has(FE_Q)) return push_empty(lang);
        const double values[2] = {ev.q, ev.q2};
        return push_column(lang, has(FE_Q2) ? 2 : 1, values);
    }
    case V::m: return push_logical(lang, has(FE_SHIFT) ? 1 : 0);
    case V::event: return push_event_name(lang, mv_find_instance(ctx, instance), ev.event_kind);
    case V::id: return real_if(FE_ID, ev.id);
    case V::nb: return real_if(FE_NB, ev.nb);
    case V::ix: return real_if(FE_IX, ev.ix);
    // The parameter is no event field: it is read from the `_ppl` list at the given history level,
    // for the subplot in which the event took place.
    case V::param: return instance_get_subplot_param(ctx, instance, ev.subplot, level);
    case V::key: return push_key_name(lang, ev.key);
    case V::fd: return push_real(lang, ev.number);
    case V::path: return push_string(lang, -1, "notimplemented");
    case V::width: return push_view_size(ctx, mv_find_instance(ctx, instance), true);
    case V::height: return push_view_size(ctx, mv_find_instance(ctx, instance), false);
    case V::xdata:
    case V::xdatatype: return push_xdata_value(ctx, id, ev.data, ev.data_length);
    default: return push_empty(lang);
    }
}

// Pushes the subplot's element of the stored `_ppl` list. A negative subplot, a missing or
// zero-sized list and an element out of reach all give an empty value with status 0.
int instance_get_subplot_param(MVEngineContext* ctx, int32_t instance, int32_t subplot,
                               int32_t level) {
    EngineContext* lang = mv_language(ctx);
    int32_t units = 0;
    void* data = nullptr;
    if (subplot < 0 ||
        history_get_value(mv_history(ctx), instance, level, kParamList, &units, &data) != 0 ||
        units == 0) {
        return push_empty(lang);
    }
    if (int e = push_packed(lang, data)) return e;
    // Subplots count from 0 but list elements from 1, so subplot 2 reads element 3.
    int e = get_list_element(lang, 0, subplot + 1);
    if (e != 0) e = push_empty(lang);  // not a list, or too short
    // Takes the list out from under the result. If even the empty value could not be pushed, the
    // list is on top and is itself dropped.
    drop_below(lang, e == 0 ? 1 : 0, 1);
    return e;
}

// Consumes the value on top of the stack and puts it into the `_ppl` list of level 0 as the
// subplot's element, lengthening the list if needed. The value must already be on the stack at the
// call, because base is taken one descriptor below the top.
int instance_set_subplot_param(MVEngineContext* ctx, int32_t instance, int32_t subplot) {
    EngineContext* lang = mv_language(ctx);
    // Every value from the new one up is this call's: an error drops them all.
    const int32_t base = lang->descriptor_top - kDescriptorWords;
    // Also used for success: the finished list has been packed into the history by then, and its
    // stack value is dropped the same way.
    const auto fail = [&](int e) {
        drop_below(lang, 0, (lang->descriptor_top - base) / kDescriptorWords);
        return e;
    };
    // A negative subplot is ignored: the value is dropped and the status is 0.
    if (subplot < 0) return fail(0);
    int32_t units = 0;
    void* data = nullptr;
    int32_t n = 0;
    if (history_get_value(mv_history(ctx), instance, 0, kParamList, &units, &data) == 0 &&
        units > 0) {
        // [v, e1 .. en] becomes [e1 .. en, v].
        if (int e = push_packed(lang, data)) return fail(e);
        if (int e = expand_list(lang, &n)) return fail(e);
        roll_values(lang, n + 1, 1);
    }
    if (subplot < n) {
        // Element subplot + 1 gives way to v, which moves into its place.
        drop_below(lang, n - subplot, 1);
        // With n = 3 and subplot 1, [e1, e2, e3, v] has become [e1, e3, v], and rolling the top
        // two gives [e1, v, e3]. For the last subplot v is already in place and no roll is needed.
        if (n - subplot - 1 > 0) roll_values(lang, n - subplot, n - subplot - 1);
    } else {
        // Fills the gap before a subplot beyond the list's end. With n = 1 and subplot 3, two
        // empty values go above v, the roll then brings v to the top, and the list has 4 elements.
        for (int32_t k = n; k < subplot; ++k) {
            if (int e = push_empty(lang)) return fail(e);
        }
        roll_values(lang, subplot - n + 1, 1);
        n = subplot + 1;
    }
    if (int e = make_list(lang, n, false, nullptr, 0)) return fail(e);
    // The packed size must be known first: history_store_value is given it and returns in data the
    // place into which pack_value writes.
    int e = get_packed_size(lang, 0, &units);
    if (e == 0) e = history_store_value(mv_history(ctx), instance, 0, kParamList, units, &data);
    if (e == 0) e = pack_value(lang, 0, data);
    return fail(e);
}

// Builds a new `_ppl` list at level 0. Element i comes from element source[i] of the list at the
// given level if that exists, else from element i of the current list, else it is empty. Indices
// in source count from 0, and a negative one selects nothing.
int instance_rearrange_subplot_params(MVEngineContext* ctx, int32_t instance,
                                      const int32_t* source, int32_t n, int32_t level) {
    EngineContext* lang = mv_language(ctx);
    VariableHistory* h = mv_history(ctx);
    const int32_t base = lang->descriptor_top;
    // Unlike in instance_set_subplot_param, base is the top at entry, so the caller's values stay
    // and only those pushed here are dropped.
    const auto done = [&](int e) {
        const int32_t left = (lang->descriptor_top - base) / kDescriptorWords;
        if (left > 0) drop_below(lang, 0, left);
        return e;
    };
    int32_t units = 0;
    void* data = nullptr;
    if (history_get_value(h, instance, level, kParamList, &units, &data) != 0 || units <= 0)
        return 0;
    // Both lists are expanded once: [from elements, current elements], the first deepest.
    int32_t from = 0;
    if (int e = push_packed(lang, data)) return done(e);
    // A stored value that does not expand as a list leaves the current parameters as they are,
    // with status 0.
    if (expand_list(lang, &from) != 0) return done(0);
    int32_t count = 0;
    if (history_get_value(h, instance, 0, kParamList, &units, &data) == 0 && units > 0) {
        if (int e = push_packed(lang, data)) return done(e);
        // A current value that is not a list is treated as no elements; it must leave the stack
        // because the depths below count only expanded elements.
        if (expand_list(lang, &count) != 0) {
            drop_below(lang, 0, 1);
            count = 0;
        }
    }
    // Taking the larger count keeps current elements beyond the n rearranged ones.
    const int32_t total = n > count ? n : count;
    for (int32_t i = 0; i < total; ++i) {
        // Above the expanded lists lie the i elements pushed so far.
        const int32_t j = i < n ? source[i] : -1;
        int e = 0;
        if (j >= 0 && j < from) {
            // Depth counts from 0 at the top. Above element j lie the i new values, the count
            // current ones and from - 1 - j of its own list: with from = 3, count = 2, i = 1 and j
            // = 0 the depth is 5.
            e = copy_values(lang, i + count + from - 1 - j, 1);
        } else if (i < count) {
            // The depth is constant: above current element i lie count - 1 - i of its list and i
            // new values, together count - 1.
            e = copy_values(lang, count - 1, 1);
        } else {
            e = push_empty(lang);
        }
        if (e != 0) return done(e);
    }
    // Only the total copies on top go into the list; the expanded elements beneath it are left for
    // done to drop.
    if (int e = make_list(lang, total, false, nullptr, 0)) return done(e);
    int e = get_packed_size(lang, 0, &units);
    // The list at level 0 is replaced only now, after both lists were expanded on the stack, so
    // reading from level 0 as the source works too.
    if (e == 0) e = history_store_value(h, instance, 0, kParamList, units, &data);
    if (e == 0) e = pack_value(lang, 0, data);
    return done(e);
}

}  // namespace mervato
