// Colour values, the readers of one property of a property struct, and the record of one
// element of a property struct. A reader pushes a copy of the field, reads and pops it, so that
// it leaves the stack as it found it whether it succeeds or not; absence is err::undefField,
// which the callers treat as "not given". The record of an element finds all its fields in one
// walk of the element and reads each with the readers' own value rules.
#include <array>
#include <cmath>
#include <cstring>

#include "engine/typed_arrays.h"
#include "plot/style.h"

namespace mervato {

namespace {

// Room for the text of a colour name: the longest name has 9 characters, so a text that does
// not fit is no name.
constexpr int kColourNameRoom = 16;

// The colour byte of a component: the low byte of the truncation of v x 255.9.
uint32_t component(double v) {
    return truncated_low_byte(v, 255.9);
}

// Packs 1 (grey), 3 (RGB) or 4 (RGBA) components read by `at`; 21 for another count.
template <typename At>
int pack_components(int32_t numel, At at, uint32_t* colour) {
    if (numel != 1 && numel != 3 && numel != 4) return err::badSize;
    const uint32_t r = at(0);
    const uint32_t g = numel == 1 ? r : at(1);
    const uint32_t b = numel == 1 ? r : at(2);
    const uint32_t a = numel == 4 ? at(3) : 0xFFu;
    *colour = r | g << 8 | b << 16 | a << 24;
    return err::ok;
}

int colour_name(EngineContext* ctx, uint32_t* colour, bool* given) {
    char name[kColourNameRoom];
    int length = 0;
    const int e = get_string_into(ctx, 0, name, sizeof name, &length);
    if (e != 0 && e != err::objTooLarge) return e;
    if (e == 0 && length == 0) {
        drop_below(ctx, 0, 1);
        *given = false;
        return err::ok;
    }
    for (const ColorName* row = ColorNameTable; e == 0 && row->name; ++row) {
        if (str_equal(name, length, row->name, str_len(row->name), true)) {
            drop_below(ctx, 0, 1);
            *colour = row->colour;
            *given = true;
            return err::ok;
        }
    }
    return raise_error_by_identifier(ctx, "mv:colorname", -1, "Unknown color name", -1);
}

// The value readers, each on the top value, which they pop on success.

int read_enum(EngineContext* ctx, const StyleName* table, char* value) {
    int32_t numel = 0;
    if (!is_string(ctx, 0)) {
        // Only an empty array stands for the empty name.
        if (get_dims(ctx, 0, nullptr, nullptr, &numel) != 0 || numel != 0) return err::unknownOpt;
        drop_below(ctx, 0, 1);
        *value = table[0].character;
        return err::ok;
    }
    char text[4];
    int length = 0;
    if (get_string_into(ctx, 0, text, sizeof text, &length) != 0) return err::unknownOpt;
    for (const StyleName* row = table; row->name; ++row) {
        if (str_equal(text, length, row->name, str_len(row->name), false)) {
            drop_below(ctx, 0, 1);
            *value = row->character;
            return err::ok;
        }
    }
    return err::unknownOpt;
}

int read_bool(EngineContext* ctx, bool* value) {
    uint8_t b = 0;
    const int e = pop_bool(ctx, &b);
    if (e == 0) *value = b != 0;
    return e;
}

int read_real(EngineContext* ctx, double* value) {
    const int e = pop_real_default(ctx, 0.0, value);
    return e == err::badSize ? static_cast<int>(err::unknownOpt) : e;
}

// Runs read on the value just pushed; drops it when the read failed without popping it.
template <typename Read>
int read_pushed(EngineContext* ctx, Read read) {
    const int32_t top = ctx->descriptor_top;
    const int e = read();
    if (e != 0 && ctx->descriptor_top == top) drop_below(ctx, 0, 1);
    return e;
}

// Pushes the named field of element n, then reads it.
template <typename Read>
int read_field(EngineContext* ctx, int depth, int n, const char* name, Read read) {
    if (int e = get_struct_array_field(ctx, depth, n, name, -1)) return e;
    return read_pushed(ctx, read);
}

// ---------------------------------------------------------------------------------------------
// The record of one element.

// Rows of the property table by position.
enum PropertyRow : int {
    kArrowEndRow,
    kArrowStartRow,
    kColorRow,
    kFillRow,
    kFillColorRow,
    kLineStyleRow,
    kLineWidthRow,
    kMarkerRow,
    kMarkerEdgeColorRow,
    kMarkerFaceColorRow,
    kSizeRow,
    kStairsRow,
    kStemsRow,
    kPropertyRows,
};

constexpr bool row_named(int row, const char* name) {
    const char* a = kPlotStyleOptions[row].name;
    while (*a && *a == *name) {
        ++a;
        ++name;
    }
    return *a == *name;
}
static_assert(row_named(kArrowEndRow, "ArrowEnd") && row_named(kArrowStartRow, "ArrowStart") &&
              row_named(kColorRow, "Color") && row_named(kFillRow, "Fill") &&
              row_named(kFillColorRow, "FillColor") && row_named(kLineStyleRow, "LineStyle") &&
              row_named(kLineWidthRow, "LineWidth") && row_named(kMarkerRow, "Marker") &&
              row_named(kMarkerEdgeColorRow, "MarkerEdgeColor") &&
              row_named(kMarkerFaceColorRow, "MarkerFaceColor") && row_named(kSizeRow, "Size") &&
              row_named(kStairsRow, "Stairs") && row_named(kStemsRow, "Stems") &&
              kPlotStyleOptions[kPropertyRows].kind == OptionKind::end);

constexpr int name_length(const char* name) {
    int n = 0;
    while (name[n])
        ++n;
    return n;
}

// The lengths of the property names, so that a lookup compares bytes of one row at most.
constexpr std::array<int, kPropertyRows> kPropertyLengths = [] {
    std::array<int, kPropertyRows> lengths{};
    for (int row = 0; row < kPropertyRows; ++row)
        lengths[row] = name_length(kPlotStyleOptions[row].name);
    return lengths;
}();

// The field of each property in element n of the struct or struct array at the depth, null
// for the properties it lacks. The units lie in the struct's data, which stay in place while
// values are pushed and popped above it.
int element_fields(EngineContext* ctx, int depth, int n, const uint64_t* fields[kPropertyRows]) {
    ListLayout layout;
    if (int e = read_list_layout(ctx, depth, &layout)) return e;
    int32_t first = layout.first_index;
    int32_t f = layout.count - first;
    if (layout.list_kind == list_kind_word(ListKind::struct_array)) {
        f = layout.entry_count > 0 ? layout.entries[layout.entry_count - 1] : 0;
        first = 1 + (n - 1) * f;
        if (f < 0 || n < 1 || first + f > layout.count) return err::indexOutOfRange;
    } else if (n != 1) {
        return err::indexOutOfRange;
    }
    for (int k = 0; k < kPropertyRows; ++k)
        fields[k] = nullptr;
    const uint64_t* unit = f > 0 ? list_element_at(layout, first) : nullptr;
    for (int32_t k = 0; k < f; ++k, unit += element_units(unit)) {
        const char* name = nullptr;
        int length = 0;
        if (name_pool_get(ctx, element_header(unit)->name, &name, &length) != 0) continue;
        const int row = style_property_row(name, length);
        if (row >= 0) fields[row] = unit;
    }
    return err::ok;
}

// Reads a field found by element_fields; 0 with *given false when it is absent.
template <typename Read>
int read_unit(EngineContext* ctx, const uint64_t* unit, bool* given, Read read) {
    *given = false;
    if (!unit) return err::ok;
    if (int e = push_packed(ctx, unit)) return e;
    if (int e = read_pushed(ctx, read)) return e;
    *given = true;
    return err::ok;
}

// The doubles of a field that holds a plain double matrix (the real plane of a complex one), or
// null for a field of any other type.
const double* plain_doubles(const uint64_t* unit, int32_t* numel) {
    const ListElementHeader* h = element_header(unit);
    const ValueDescriptor d{h->kind, h->size, h->extra};
    if (!is_plain_double(d)) return nullptr;
    *numel = matrix_numel(d);
    return reinterpret_cast<const double*>(unit + kListElementHeaderUnits);
}

// A real property; a plain double field is read in place with the rules of read_real.
int read_real_unit(EngineContext* ctx, const uint64_t* unit, bool* given, double* value) {
    int32_t numel = 0;
    const double* re = unit ? plain_doubles(unit, &numel) : nullptr;
    if (!re) return read_unit(ctx, unit, given, [&] { return read_real(ctx, value); });
    *given = true;
    if (numel > 1) return err::unknownOpt;
    *value = numel == 1 ? re[0] : 0.0;
    return err::ok;
}

// A colour property; a plain double field is read in place with the rules of
// parse_color_value. *has tells whether a colour was given.
int read_colour_unit(EngineContext* ctx, const uint64_t* unit, uint32_t* colour, bool* has) {
    bool present = false;
    *has = false;
    int32_t numel = 0;
    const double* re = unit ? plain_doubles(unit, &numel) : nullptr;
    if (!re)
        return read_unit(ctx, unit, &present, [&] { return parse_color_value(ctx, colour, has); });
    if (numel == 0) return err::ok;
    if (int e = pack_components(
            numel, [re](int k) { return component(re[k]); }, colour))
        return e;
    *has = true;
    return err::ok;
}

// The width or size of a property: the truncation of value x 1e6, 103 when that is NaN or
// outside int32.
int to_millionths(double value, int32_t* out) {
    const double x = std::trunc(value * 1e6);
    if (std::isnan(x) || x < -2147483648.0 || x > 2147483647.0) return err::outOfRangeArg;
    *out = static_cast<int32_t>(x);
    return err::ok;
}

void clear(PlotStyle* st, uint8_t bits) {
    st->flags &= static_cast<uint8_t>(~bits);
}

}  // namespace

int style_property_row(const char* name, int length) {
    for (int row = 0; row < kPropertyRows; ++row) {
        if (kPropertyLengths[row] == length &&
            std::memcmp(kPlotStyleOptions[row].name, name, static_cast<size_t>(length)) == 0)
            return row;
    }
    return -1;
}

int parse_color_value(EngineContext* ctx, uint32_t* colour, bool* given) {
    const ValueDescriptor d = *value_descriptor(ctx, 0);
    if (is_string(ctx, 0)) return colour_name(ctx, colour, given);

    int32_t numel = 0;
    int e = err::wrongType;
    if (is_plain_double(d)) {
        // The real plane comes first, also in a complex matrix.
        const auto* re = reinterpret_cast<const double*>(value_data(ctx, 0));
        numel = matrix_numel(d);
        e = pack_components(
            numel, [re](int k) { return component(re[k]); }, colour);
    } else if (is_nd_double_array(d, value_array_header(ctx, 0))) {
        double* re = nullptr;
        if (int r = get_double_array(ctx, 0, nullptr, nullptr, &numel, &re, nullptr)) return r;
        e = pack_components(
            numel, [re](int k) { return component(re[k]); }, colour);
    } else if (is_single_array(d, value_array_header(ctx, 0))) {
        float* re = nullptr;
        if (int r = get_single_array(ctx, 0, nullptr, nullptr, &numel, &re, nullptr)) return r;
        e = pack_components(
            numel, [re](int k) { return component(re[k]); }, colour);
    } else if (is_binary(d, BinaryTag::numeric_array) && is_int_array(value_array_header(ctx, 0))) {
        int32_t size = 0;
        uint8_t is_unsigned = 0;
        void* data = nullptr;
        if (int r = get_int_array(ctx, 0, nullptr, nullptr, &numel, &size, &is_unsigned, &data))
            return r;
        if (!is_unsigned || (size != 1 && size != 2)) return err::wrongType;
        const auto* bytes = static_cast<const uint8_t*>(data);
        const auto* words = static_cast<const uint16_t*>(data);
        if (size == 1)
            e = pack_components(
                numel, [bytes](int k) { return uint32_t{bytes[k]}; }, colour);
        else
            e = pack_components(
                numel, [words](int k) { return uint32_t{words[k]} >> 8; }, colour);
    } else {
        return err::wrongType;
    }
    if (numel == 0) {
        drop_below(ctx, 0, 1);
        *given = false;
        return err::ok;
    }
    if (e) return e;
    drop_below(ctx, 0, 1);
    *given = true;
    return err::ok;
}

int get_enum_property(EngineContext* ctx, int depth, int n, const char* name,
                      const StyleName* table, char* value) {
    return read_field(ctx, depth, n, name, [&] { return read_enum(ctx, table, value); });
}

int get_bool_property(EngineContext* ctx, int depth, int n, const char* name, bool* value) {
    return read_field(ctx, depth, n, name, [&] { return read_bool(ctx, value); });
}

int get_real_property(EngineContext* ctx, int depth, int n, const char* name, double* value) {
    return read_field(ctx, depth, n, name, [&] { return read_real(ctx, value); });
}

int get_color_property(EngineContext* ctx, int depth, int n, const char* name, uint32_t* colour,
                       bool* given) {
    return read_field(ctx, depth, n, name, [&] { return parse_color_value(ctx, colour, given); });
}

// The steps run in this order because later ones read what earlier ones set (Stems the marker
// and line kind, Color the fill, the marker colours the line colour).
int style_from_struct(EngineContext* ctx, int depth, int n, const PlotStyle& base, PlotStyle* st) {
    const uint64_t* fields[kPropertyRows];
    if (int e = element_fields(ctx, depth, n, fields)) return e;
    *st = base;
    bool given = false;
    char c = 0;
    if (int e = read_unit(ctx, fields[kMarkerRow], &given,
                          [&] { return read_enum(ctx, MarkerNames, &c); }))
        return e;
    if (given && c != 0) {
        st->marker = c;
        st->line_kind = 0;
    }

    double width = 0;
    if (int e = read_real_unit(ctx, fields[kLineWidthRow], &given, &width)) return e;
    if (!given) width = 0;
    if (int e = to_millionths(width, &st->line_width)) return e;
    if (width > 0 && st->line_kind == 0) st->line_kind = '_';

    if (int e = read_unit(ctx, fields[kLineStyleRow], &given,
                          [&] { return read_enum(ctx, LineStyleNames, &c); }))
        return e;
    if (given && c != 0) st->line_kind = c;

    // Stairs and Fill are cleared when absent; Stems, ArrowEnd and ArrowStart only add.
    constexpr struct {
        PropertyRow row;
        uint8_t bit;
        bool clears;
    } kSwitches[] = {{kStairsRow, Stairs, true},
                     {kFillRow, Filled, true},
                     {kStemsRow, Stems, false},
                     {kArrowEndRow, ArrowEnd, false},
                     {kArrowStartRow, ArrowStart, false}};
    for (const auto& s : kSwitches) {
        bool on = false;
        if (int e = read_unit(ctx, fields[s.row], &given, [&] { return read_bool(ctx, &on); }))
            return e;
        if (given && on) {
            st->flags |= s.bit;
        } else if (s.clears) {
            clear(st, s.bit);
        }
        if (s.bit == Stems && given && on) {
            if (st->marker == 0) st->marker = 'o';
            if (st->line_kind == 0) st->line_kind = '_';
        }
    }

    double size = 0;
    if (int e = read_real_unit(ctx, fields[kSizeRow], &given, &size)) return e;
    if (!given) size = 0;
    if (int e = to_millionths(size, &st->marker_size)) return e;

    // A colour is given when its field is present and not empty.
    bool has = false;
    uint32_t colour = 0;
    auto read_colour = [&](PropertyRow row) {
        return read_colour_unit(ctx, fields[row], &colour, &has);
    };
    if (int e = read_colour(kFillColorRow)) return e;
    if (has) {
        st->fill_colour = colour;
        clear(st, DefaultColors);
        st->flags |= Filled;
    }
    if (int e = read_colour(kColorRow)) return e;
    if (has) {
        st->line_colour = colour;
        clear(st, DefaultColors);
    } else if (st->flags & Filled) {
        clear(st, Thick);
        st->line_kind = '_';
        st->line_colour = st->fill_colour;
    }
    if (int e = read_colour(kMarkerEdgeColorRow)) return e;
    if (has) {
        st->marker_edge_colour = colour;
        clear(st, DefaultColors);
    } else {
        st->marker_edge_colour = st->line_colour;
    }
    if (int e = read_colour(kMarkerFaceColorRow)) return e;
    if (has) {
        st->marker_face_colour = colour;
        clear(st, DefaultColors);
    } else {
        st->marker_face_colour = kColourWhite;
        st->flags |= DefaultMarkerFace;
    }
    return err::ok;
}

uint8_t truncated_low_byte(double v, double scale) {
    const double x = std::trunc(v * scale);
    if (!std::isfinite(x)) return 0;
    double r = std::fmod(x, 256.0);  // exact
    if (r < 0) r += 256.0;
    return static_cast<uint8_t>(r);
}

}  // namespace mervato
