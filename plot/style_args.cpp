// Style arguments of the drawing built-ins: recognising one, folding Name=value properties into
// a property struct, and replacing the argument by the binary value of its parsed PlotStyle
// records. Also plotset and fontset, the option-struct built-ins of styles and fonts.
// Data pointers into the stack are read again after every step that moves values.
#include <cmath>
#include <cstring>

#include "engine/option_merge.h"
#include "plot/style.h"

namespace mervato {

namespace {

bool is_struct_kind(int32_t list_kind) {
    return list_kind == list_kind_word(ListKind::structure) ||
           list_kind == list_kind_word(ListKind::struct_array);
}

// Whether a struct's layout has at least one field and names only style properties.
bool names_style_properties(EngineContext* ctx, const ListLayout& layout) {
    if (layout.count <= layout.first_index) return false;
    const uint64_t* unit = layout.first;
    for (int32_t k = layout.first_index; k < layout.count; ++k, unit += element_units(unit)) {
        const char* name = nullptr;
        int length = 0;
        if (name_pool_get(ctx, element_header(unit)->name, &name, &length) != 0 ||
            find_option(kPlotStyleOptions, name, length) < 0)
            return false;
    }
    return true;
}

bool is_property_struct(EngineContext* ctx, int depth) {
    const ValueDescriptor* d = value_descriptor(ctx, depth);
    return is_list_value(*d) && is_struct_kind(d->extra) &&
           fields_are_options(ctx, depth, kPlotStyleOptions, true);
}

// Elements of the struct or struct array at the depth.
int struct_numel(EngineContext* ctx, int depth, int32_t* numel) {
    int32_t ndims = 0, dims[kMaxListDims];
    return get_list_info(ctx, depth, 's', &ndims, dims, numel, nullptr, nullptr);
}

// Named keys among the `values` values above the depth `below` that name style properties.
int style_keys_above(EngineContext* ctx, int below) {
    int keys = 0;
    for (int depth = 1; depth < below; ++depth)
        if (is_named_key(ctx, depth) && is_option_key(ctx, depth, kPlotStyleOptions)) ++keys;
    return keys;
}

// Trailing Name=value pairs that name style properties.
int trailing_style_keys(EngineContext* ctx, int nargin) {
    int keys = 0;
    for (int depth = 1; depth < nargin && is_named_key(ctx, depth); depth += 2)
        if (is_option_key(ctx, depth, kPlotStyleOptions)) ++keys;
    return keys;
}

// The width or size of a property: the truncation of value x 1e6, 103 when that is NaN or
// outside int32.
int to_millionths(double value, int32_t* out) {
    const double x = std::trunc(value * 1e6);
    if (std::isnan(x) || x < -2147483648.0 || x > 2147483647.0) return err::outOfRangeArg;
    *out = static_cast<int32_t>(x);
    return err::ok;
}

// A reader's answer: 0 with *given, absence (39) as not given, any other error returned.
int given_or_absent(int e, bool* given) {
    *given = e == 0;
    return e == err::undefField ? err::ok : e;
}

void clear(PlotStyle* st, uint8_t bits) {
    st->flags &= static_cast<uint8_t>(~bits);
}

// The record of element n of the property struct at the depth, over a copy of base. The steps
// run in this order because later ones read what earlier ones set (Stems the marker and line
// kind, Color the fill, the marker colours the line colour).
int style_from_struct(EngineContext* ctx, int depth, int n, const PlotStyle& base,
                      PlotStyle* st) {
    *st = base;
    bool given = false;
    char c = 0;
    if (int e = given_or_absent(get_enum_property(ctx, depth, n, "Marker", MarkerNames, &c),
                                &given))
        return e;
    if (given && c != 0) {
        st->marker = c;
        st->line_kind = 0;
    }

    double width = 0;
    if (int e = given_or_absent(get_real_property(ctx, depth, n, "LineWidth", &width), &given))
        return e;
    if (!given) width = 0;
    if (int e = to_millionths(width, &st->line_width)) return e;
    if (width > 0 && st->line_kind == 0) st->line_kind = '_';

    if (int e = given_or_absent(
            get_enum_property(ctx, depth, n, "LineStyle", LineStyleNames, &c), &given))
        return e;
    if (given && c != 0) st->line_kind = c;

    // Stairs and Fill are cleared when absent; Stems, ArrowEnd and ArrowStart only add.
    constexpr struct {
        const char* name;
        uint8_t bit;
        bool clears;
    } kSwitches[] = {{"Stairs", Stairs, true},
                     {"Fill", Filled, true},
                     {"Stems", Stems, false},
                     {"ArrowEnd", ArrowEnd, false},
                     {"ArrowStart", ArrowStart, false}};
    for (const auto& s : kSwitches) {
        bool on = false;
        if (int e = given_or_absent(get_bool_property(ctx, depth, n, s.name, &on), &given))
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
    if (int e = given_or_absent(get_real_property(ctx, depth, n, "Size", &size), &given)) return e;
    if (!given) size = 0;
    if (int e = to_millionths(size, &st->marker_size)) return e;

    bool has = false;
    uint32_t colour = 0;
    auto read_colour = [&](const char* name) {
        has = false;
        const int e = get_color_property(ctx, depth, n, name, &colour, &has);
        return e == err::undefField ? static_cast<int>(err::ok) : e;
    };
    if (int e = read_colour("FillColor")) return e;
    if (has) {
        st->fill_colour = colour;
        clear(st, DefaultColors);
        st->flags |= Filled;
    }
    if (int e = read_colour("Color")) return e;
    if (has) {
        st->line_colour = colour;
        clear(st, DefaultColors);
    } else if (st->flags & Filled) {
        clear(st, Thick);
        st->line_kind = '_';
        st->line_colour = st->fill_colour;
    }
    if (int e = read_colour("MarkerEdgeColor")) return e;
    if (has) {
        st->marker_edge_colour = colour;
        clear(st, DefaultColors);
    } else {
        st->marker_edge_colour = st->line_colour;
    }
    if (int e = read_colour("MarkerFaceColor")) return e;
    if (has) {
        st->marker_face_colour = colour;
        clear(st, DefaultColors);
    } else {
        st->marker_face_colour = kColourWhite;
        st->flags |= DefaultMarkerFace;
    }
    return err::ok;
}

// Fills the `count` records of the binary value on top from the style argument beneath it: from
// its text (which does not move while the records above it are filled), or from the elements
// of the struct.
int fill_records(EngineContext* ctx, const char* text, int length, int count,
                 const PlotStyle& base) {
    void* data = nullptr;
    if (int e = get_binary(ctx, 0, nullptr, nullptr, &data)) return e;
    if (text) {
        auto* records = static_cast<PlotStyle*>(data);
        for (int i = 0; i < count; ++i)
            if (int e = style_from_string(text, length, i, &base, &records[i])) return e;
        return err::ok;
    }
    for (int i = 0; i < count; ++i) {
        PlotStyle st;
        if (int e = style_from_struct(ctx, 1, i + 1, base, &st)) return e;
        // The readers push and pop above the records; read their address again all the same.
        if (int e = get_binary(ctx, 0, nullptr, nullptr, &data)) return e;
        std::memcpy(static_cast<char*>(data) + i * kStyleRecordBytes, &st, sizeof st);
    }
    return err::ok;
}

}  // namespace

bool is_style_arg(EngineContext* ctx, int depth) {
    if (is_string(ctx, depth)) return true;
    const ValueDescriptor* d = value_descriptor(ctx, depth);
    if (!is_list_value(*d)) return false;
    if (is_struct_kind(d->extra)) return is_property_struct(ctx, depth);
    if (d->extra != list_kind_word(ListKind::list) &&
        d->extra != list_kind_word(ListKind::cell_array))
        return false;
    ListLayout layout, first;
    if (read_list_layout(ctx, depth, &layout) != 0 || layout.count <= layout.first_index)
        return false;
    const ListElementHeader* h = element_header(layout.first);
    const ValueDescriptor element{h->kind, h->size, h->extra};
    return is_list_value(element) && is_struct_kind(element.extra) &&
           read_list_layout_at(element, element_data(layout.first), &first) == 0 &&
           names_style_properties(ctx, first);
}

int gather_style_properties(EngineContext* ctx, int* nargin) {
    const int n = *nargin;
    if (!has_named_args(ctx, n)) return err::ok;
    // The last property struct, passing over the values of Name=value pairs.
    int found = -1;
    for (int depth = 0; depth < n && found < 0; ++depth) {
        if (depth + 1 < n && is_named_key(ctx, depth + 1)) {
            ++depth;
            continue;
        }
        if (is_property_struct(ctx, depth)) found = depth;
    }
    if (found >= 0) {
        int32_t numel = 0;
        if (int e = struct_numel(ctx, found, &numel)) return e;
        if (numel > 1 || style_keys_above(ctx, found) == 0) return err::ok;
        return parse_option_args(ctx, nargin, found, kPlotStyleOptions);
    }
    if (trailing_style_keys(ctx, n) == 0) return err::ok;
    return parse_option_args(ctx, nargin, -1, kPlotStyleOptions);
}

int parse_style_arg(EngineContext* ctx, int depth, const PlotStyle* default_style,
                    const PlotStyle** styles, int32_t* count) {
    PlotStyle base;
    if (default_style)
        base = *default_style;
    else
        init_plot_style(&base);

    // The argument is parsed on top of the stack and its records go back to its place.
    roll_values(ctx, depth + 1, 1);
    int e = err::ok;
    int n = 0;
    char* text = nullptr;
    int length = 0;
    if (is_string(ctx, 0)) {
        e = get_string(ctx, 0, &text, &length);
        if (e == 0) e = count_style_items(text, length, &n);
    } else {
        const ValueDescriptor* d = value_descriptor(ctx, 0);
        if (!is_list_value(*d) || is_object_kind(d->extra) ||
            d->extra == list_kind_word(ListKind::value_sequence)) {
            e = err::wrongType;
        } else if (!is_struct_kind(d->extra)) {
            e = struct_array_from_list(ctx);
        }
        int32_t numel = 0;
        if (e == 0) e = struct_numel(ctx, 0, &numel);
        n = numel;
    }
    void* data = nullptr;
    if (e == 0)
        e = push_binary(ctx, tag_word(BinaryTag::raw_bytes), (n == 0 ? 1 : n) * kStyleRecordBytes,
                        &data);
    if (e == 0) {
        // An empty string or struct array stands for the default, so that curve i always
        // finds record i modulo the count.
        if (n == 0) std::memcpy(data, &base, sizeof base);
        e = fill_records(ctx, text, length, n, base);
        if (e) drop_below(ctx, 0, 1);
    }
    if (e) {
        roll_values(ctx, depth + 1, depth);
        return e;
    }
    drop_below(ctx, 1, 1);
    roll_values(ctx, depth + 1, depth);
    get_binary(ctx, depth, nullptr, nullptr, &data);
    *styles = static_cast<const PlotStyle*>(data);
    *count = n == 0 ? 1 : n;
    return err::ok;
}

int plotset_builtin(EngineContext* ctx, int nargin, int, void*) {
    return build_option_struct(ctx, nargin, kPlotStyleOptions);
}

int fontset_builtin(EngineContext* ctx, int nargin, int, void*) {
    return build_option_struct(ctx, nargin, kFontOptions);
}

}  // namespace mervato
