// Style arguments of the drawing built-ins: recognising one, folding Name=value properties into
// a property struct, and replacing the argument by the binary value of its parsed PlotStyle
// records. Also plotset and fontset, the option-struct built-ins of styles and fonts.
// Data pointers into the stack are read again after every step that moves values.
#include <cstring>

#include "engine/option_merge.h"
#include "plot/plot.h"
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
            style_property_row(name, length) < 0)
            return false;
    }
    return true;
}

bool is_property_struct(EngineContext* ctx, int depth) {
    const ValueDescriptor* d = value_descriptor(ctx, depth);
    ListLayout layout;
    return is_list_value(*d) && is_struct_kind(d->extra) &&
           read_list_layout(ctx, depth, &layout) == 0 && names_style_properties(ctx, layout);
}

// Elements of the struct or struct array at the depth.
int struct_numel(EngineContext* ctx, int depth, int32_t* numel) {
    if (value_descriptor(ctx, depth)->extra == list_kind_word(ListKind::structure)) {
        *numel = 1;
        return err::ok;
    }
    int32_t ndims = 0, dims[kMaxListDims];
    return get_list_info(ctx, depth, 's', &ndims, dims, numel, nullptr, nullptr);
}

// Named keys above the depth `below` that name style properties.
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

// Records of a style string made before the binary value that receives them.
constexpr int kLocalRecords = 8;

// Fills the `count` records of the binary value on top from the style argument beneath it: from
// its text (which does not move while the records above it are filled), or from the elements
// of the struct.
int fill_records(EngineContext* ctx, const char* text, int length, int count,
                 const PlotStyle& base) {
    void* data = nullptr;
    if (int e = get_binary(ctx, 0, nullptr, nullptr, &data)) return e;
    if (text)
        return styles_from_string(text, length, base, static_cast<PlotStyle*>(data), count,
                                  nullptr);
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

    // The argument is parsed on top of the stack and its records go back to its place. The
    // records of a few items are made here first, so that the text is read once.
    roll_values(ctx, depth + 1, 1);
    int e = err::ok;
    int n = 0;
    char* text = nullptr;
    int length = 0;
    PlotStyle local[kLocalRecords];
    bool made = false;
    if (is_string(ctx, 0)) {
        e = get_string(ctx, 0, &text, &length);
        if (e == 0) e = styles_from_string(text, length, base, local, kLocalRecords, &n);
        made = n <= kLocalRecords;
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
        if (n == 0)
            std::memcpy(data, &base, sizeof base);
        else if (made)
            std::memcpy(data, local, static_cast<size_t>(n) * sizeof base);
        else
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
