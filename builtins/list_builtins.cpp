// Lists and cell arrays from arrays and back: num2list, num2cell, list2num, islist and iscell,
// replist. An array is cut into blocks that span some of its dimensions; every block becomes
// one element of the new list, written in place after a template of its header.
#include <algorithm>
#include <cstring>

#include "builtins/builtins.h"

namespace mervato {

namespace {

constexpr int kMaxDims = kMaxListDims;

int32_t kind_bits(const ValueDescriptor& d) {
    return d.kind & 0x7F;
}

// Significance rank of dimension k in storage order: the second varies fastest, then the first,
// then the third and the following.
int dim_at_rank(int r) {
    return r == 0 ? 1 : r == 1 ? 0 : r;
}

// Storage stride (in elements) of each dimension.
void storage_strides(int ndims, const int32_t* dims, int64_t* strides) {
    int64_t s = 1;
    for (int r = 0; r < ndims; ++r) {
        const int k = dim_at_rank(r);
        strides[k] = s;
        s *= dims[k];
    }
}

// Pushes an array of the view's class (and tag) with the dimensions; elements uninitialised.
int push_like(EngineContext* ctx, const ArrayView& a, int32_t tag, int ndims, const int32_t* dims,
              void** re) {
    void* im = nullptr;
    switch (a.family) {
        case ArrayFamily::plain_double:
        case ArrayFamily::nd_double:
            return push_nd_double(ctx, ndims, dims, reinterpret_cast<double**>(re),
                                  a.complex ? reinterpret_cast<double**>(&im) : nullptr);
        case ArrayFamily::single:
            return push_nd_single(ctx, ndims, dims, reinterpret_cast<float**>(re),
                                  a.complex ? reinterpret_cast<float**>(&im) : nullptr);
        case ArrayFamily::integer:
            if (int e = push_int_array(ctx, ndims, dims, a.element_size, a.is_unsigned, re))
                return e;
            value_descriptor(ctx, 0)->extra = tag;
            return err::ok;
        case ArrayFamily::none:
            break;
    }
    return err::wrongType46;
}

// The array at depth 0 cut into blocks: listed[k] marks the dimensions a block spans. The
// blocks become the elements of a plain list, or of a cell array with the dimensions of the
// block grid. The array is replaced by the result.
int cut_into_blocks(EngineContext* ctx, const bool* listed, bool as_cell) {
    const ArrayView a = view_array(ctx, 0);
    const int32_t tag = value_descriptor(ctx, 0)->extra;
    const int nd = a.ndims;
    int32_t dims[kMaxDims], block[kMaxDims], grid[kMaxDims];
    std::copy(a.dims(), a.dims() + nd, dims);
    int64_t strides[kMaxDims];
    storage_strides(nd, dims, strides);
    int64_t block_numel = 1, cells = 1;
    for (int k = 0; k < nd; ++k) {
        block[k] = listed[k] ? dims[k] : 1;
        grid[k] = listed[k] ? 1 : dims[k];
        block_numel *= block[k];
        cells *= grid[k];
    }
    // A template block tells the descriptor and header of every element.
    void* scratch = nullptr;
    if (int e = push_like(ctx, a, tag, nd, block, &scratch)) return e;
    const ValueDescriptor t = *value_descriptor(ctx, 0);
    const uint64_t* t_data = value_data(ctx, 0);
    const int32_t header_units = static_cast<int32_t>(static_cast<uint64_t*>(scratch) - t_data);
    int grid_nd = nd;
    while (grid_nd > 2 && grid[grid_nd - 1] == 1)
        --grid_nd;
    const int32_t dim_units = as_cell ? dimension_element_units(grid_nd) : 0;
    const int64_t units = dim_units + cells * (kListElementHeaderUnits + int64_t{t.size});
    uint64_t header[kMaxDims];
    std::copy(t_data, t_data + header_units, header);
    drop_below(ctx, 0, 1);
    if (units > INT32_MAX || !data_fits(ctx, units)) return err::dataOverflow;
    if (!descriptor_room(ctx, kDescriptorWords)) return err::stackOverflow;

    const int planes = a.complex ? 2 : 1;
    const int32_t es = a.element_size;
    const auto* in = static_cast<const uint8_t*>(a.elements);
    uint64_t* out = place_value(ctx, kind_bit(ValueKind::list), static_cast<int32_t>(units),
                                as_cell ? list_kind_word(ListKind::cell_array) : kListWord);
    if (as_cell) {
        write_dimension_element(out, grid_nd, grid, -1);
        out += dim_units;
    }
    // Block dimensions in storage order, fastest first, and the grid's likewise.
    int block_order[kMaxDims], grid_order[kMaxDims], nb = 0, ng = 0;
    for (int r = 0; r < nd; ++r) {
        const int k = dim_at_rank(r);
        if (listed[k]) block_order[nb++] = k;
        if (!listed[k]) grid_order[ng++] = k;
    }
    int32_t gi[kMaxDims] = {};
    for (int64_t c = 0; c < cells; ++c) {
        int64_t base = 0;
        for (int j = 0; j < ng; ++j)
            base += gi[j] * strides[grid_order[j]];
        *element_header(out) = {t.kind, t.size, t.extra, 0};
        uint64_t* value = element_data(out);
        std::copy(header, header + header_units, value);
        auto* to = reinterpret_cast<uint8_t*>(value + header_units);
        const int32_t data_units = t.size - header_units;
        std::memset(to, 0, 8 * static_cast<size_t>(data_units));
        for (int p = 0; p < planes; ++p) {
            const uint8_t* plane_in = in + p * int64_t{a.numel} * es;
            uint8_t* plane_out = to + p * block_numel * es;
            int32_t bi[kMaxDims] = {};
            for (int64_t q = 0; q < block_numel; ++q) {
                int64_t at = base;
                for (int j = 0; j < nb; ++j)
                    at += bi[j] * strides[block_order[j]];
                std::memcpy(plane_out + q * es, plane_in + at * es, static_cast<size_t>(es));
                for (int j = 0; j < nb && ++bi[j] == dims[block_order[j]]; ++j)
                    bi[j] = 0;
            }
        }
        out = value + t.size;
        for (int j = 0; j < ng && ++gi[j] == dims[grid_order[j]]; ++j)
            gi[j] = 0;
    }
    drop_below(ctx, 1, 1);
    return err::ok;
}

int push_empty_list(EngineContext* ctx) {
    return make_list(ctx, 0, false, nullptr, 0);
}

// The dimension argument of num2list: an integer-valued scalar of at least 1.
int read_dim(EngineContext* ctx, int depth, int32_t* dim) {
    double x = 0;
    if (get_real_scalar(ctx, depth, &x)) return err::wrongType46;
    if (!(x >= 1) || x != static_cast<double>(static_cast<int64_t>(x)) || x > INT32_MAX)
        return err::badDim;
    *dim = static_cast<int32_t>(x);
    return err::ok;
}

}  // namespace

int num2list(EngineContext* ctx, int nargin) {
    const ArrayView a = view_array(ctx, nargin - 1);
    if (a.family == ArrayFamily::none) return err::wrongType46;
    int32_t dim = 0;
    if (nargin > 1) {
        if (int e = read_dim(ctx, 0, &dim)) return e;
        if (a.ndims > kMaxDims) return err::outOfRangeArg;
        drop_below(ctx, 0, 1);
    }
    if (a.numel == 0) {
        if (int e = push_empty_list(ctx)) return e;
        drop_below(ctx, 1, 1);
        return err::ok;
    }
    // A slice spans every dimension but dim; without dim every element is its own block.
    bool listed[kMaxDims] = {};
    for (int k = 0; k < a.ndims && dim > 0; ++k)
        listed[k] = k != dim - 1;
    return cut_into_blocks(ctx, listed, false);
}

int num2cell(EngineContext* ctx, int nargin) {
    const ArrayView a = view_array(ctx, nargin - 1);
    if (a.family == ArrayFamily::none) return err::wrongType46;
    bool listed[kMaxDims] = {};
    if (nargin > 1) {
        int32_t count = 0;
        double* list = nullptr;
        if (get_double_array(ctx, 0, nullptr, nullptr, &count, &list, nullptr) != err::ok)
            return err::wrongType46;
        for (int32_t j = 0; j < count; ++j) {
            const double x = list[j];
            if (!(x >= 1) || x != static_cast<double>(static_cast<int64_t>(x))) return err::badDim;
            if (x <= a.ndims) listed[static_cast<int>(x) - 1] = true;
        }
        drop_below(ctx, 0, 1);
    }
    if (a.numel == 0) {
        if (int e = push_empty_list(ctx)) return e;
        drop_below(ctx, 1, 1);
        return err::ok;
    }
    return cut_into_blocks(ctx, listed, true);
}

int list2num(EngineContext* ctx) {
    if (!is_list(ctx, 0)) return err::wrongType46;
    int32_t count = 0;
    if (int e = expand_list(ctx, &count)) return e;
    return horzcat(ctx, count, 2);
}

int islist(EngineContext* ctx, int flag) {
    const ValueDescriptor d = operand_descriptor(ctx, 0);
    const bool b = flag ? is_list(ctx, 0) : is_list_value(d) && d.extra == kListWord;
    if (int e = push_logical(ctx, b ? 1 : 0)) return e;
    drop_below(ctx, 1, 1);
    return err::ok;
}

int replist(EngineContext* ctx) {
    const ValueDescriptor l = *value_descriptor(ctx, 1);
    double x = 0;
    if (kind_bits(l) != kind_bit(ValueKind::list) || l.extra != kListWord ||
        get_real_scalar(ctx, 0, &x) != err::ok || std::isnan(x) ||
        x != static_cast<double>(static_cast<int64_t>(x)))
        return err::wrongType46;
    if (x <= 0) {
        if (int e = push_empty_list(ctx)) return e;
        drop_below(ctx, 1, 2);
        return err::ok;
    }
    // n - 1 copies follow the list's data, and its descriptor grows over them.
    const int64_t units = int64_t{l.size} * static_cast<int64_t>(std::min(x, 2147483648.0));
    if (units > INT32_MAX || !data_fits(ctx, units - l.size + 1)) return err::dataOverflow;
    drop_below(ctx, 0, 1);
    uint64_t* data = value_data(ctx, 0);
    for (int64_t at = l.size; at < units; at += l.size)
        std::memcpy(data + at, data, 8 * static_cast<size_t>(l.size));
    ctx->data_used += static_cast<int32_t>(units - l.size);
    value_descriptor(ctx, 0)->size = static_cast<int32_t>(units);
    return err::ok;
}

int isstruct(EngineContext* ctx) {
    if (int e = push_logical(ctx, is_struct(ctx, 0) ? 1 : 0)) return e;
    drop_below(ctx, 1, 1);
    return err::ok;
}

}  // namespace mervato
