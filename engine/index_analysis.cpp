// Analysis of one index list against the dimensions of its target: completion of trailing
// colons, the count and shape of the selection, the checks of every index value, and the growth
// an assignment needs. One pass over each index value, no memory beyond the caller's record;
// sorting for deletion happens in place in the index value. An index value may hold hundreds of
// millions of entries: its scans and its sort ask the break between runs of a poll's work, and
// a break ends the analysis with err::halted, having changed at most the order of the entries.
#include <algorithm>
#include <cstring>

#include "engine/engine.h"

namespace mervato {

namespace {

// One index value after check_indices: int32 positions or a logical mask.
struct IndexValue {
    int32_t* list = nullptr;
    const uint8_t* mask = nullptr;
    int32_t numel = 0;
    int32_t ndims = 0;
    const int32_t* dims = nullptr;
};

int read_index_value(EngineContext* ctx, int depth, IndexValue* out) {
    const ValueDescriptor d = *value_descriptor(ctx, depth);
    ArrayHeader* h = value_array_header(ctx, depth);
    if (h == nullptr) return err::badIndexType;
    const int64_t numel = array_numel(h);
    if (numel > INT32_MAX) return err::badIndexType;
    out->numel = static_cast<int32_t>(numel);
    out->ndims = h->ndims;
    out->dims = array_dims(h);
    if (d.extra == tag_word(BinaryTag::logical_array)) {
        out->mask = array_elements(h);
        return err::ok;
    }
    if (d.extra != tag_word(BinaryTag::numeric_array) || h->array_class != ArrayClass::int32)
        return err::badIndexType;
    out->list = reinterpret_cast<int32_t*>(array_elements(h));
    return err::ok;
}

// The true entries of a mask; -1 when a break stopped the count.
int32_t count_true(WorkPoll& poll, const uint8_t* mask, int32_t n) {
    int32_t count = 0;
    if (run_polled(poll, n, [&](int64_t k) { count += mask[k] ? 1 : 0; })) return -1;
    return count;
}

// A mask of more than one non-singleton dimension must have the target's shape; a vector mask
// its element count.
bool mask_fits(const IndexValue& v, int ndims, const int32_t* dims, int64_t numel) {
    const bool matrix = v.ndims > 2 || (v.ndims == 2 && v.dims[0] > 1 && v.dims[1] > 1);
    if (!matrix) return v.numel == numel;
    const int n = v.ndims > ndims ? v.ndims : ndims;
    for (int k = 0; k < n; ++k) {
        if (extent(v.ndims, v.dims, k) != extent(ndims, dims, k)) return false;
    }
    return true;
}

// Sorts the positions and keeps each once; returns how many remain, -1 when a break stopped
// the sort.
int32_t sort_unique_positions(WorkPoll& poll, int32_t* list, int32_t n) {
    shell_sort_int(list, n, &poll);
    if (poll.broken()) return -1;
    int32_t kept = 0;
    for (int32_t k = 0; k < n; ++k) {
        if (kept == 0 || list[k] != list[kept - 1]) list[kept++] = list[k];
    }
    return kept;
}

// Smallest and largest entry of a list (1 and 0 for an empty one); true when a break stopped
// the scan.
bool list_range(WorkPoll& poll, const int32_t* list, int32_t n, int32_t* low, int32_t* high) {
    *low = 1;
    *high = 0;
    if (n == 0) return false;
    int32_t smallest = list[0], largest = list[0];
    const bool broken = run_polled(poll, n, [&](int64_t k) {
        smallest = std::min(smallest, list[k]);
        largest = std::max(largest, list[k]);
    });
    *low = smallest;
    *high = largest;
    return broken;
}

}  // namespace

int analyze_indices(EngineContext* ctx, int ndims, const int32_t* dims, int rhs_ndims,
                    const int32_t* rhs_dims, int positions, uint32_t colon_mask, bool sort_unique,
                    bool allow_growth, IndexAnalysis* out) {
    if (dims == nullptr) {
        ndims = 2;
        dims = kUndefinedDims;
    }
    const int a = ndims;
    int c = positions;
    auto colon = [&](int k) { return k >= positions || ((colon_mask >> k) & 1u) != 0; };
    out->bad_index = -1;
    out->growth = false;
    if (c > kMaxIndexPositions) return err::outOfRangeArg;
    if (1 < c && c < a && !colon(c - 1)) return err::wrongNumInd;

    int values = 0;
    int last_index = -1;
    for (int k = 0; k < positions; ++k) {
        if (!colon(k)) {
            ++values;
            last_index = k;
        }
    }
    // No position at all selects the whole target in its own shape.
    if (c == 0) c = a;
    // A trailing colon completes the list to the target's dimensions. Cutting only drops
    // trailing colons: an index beyond the target's dimensions keeps its position.
    if (c > 1 && colon(c - 1)) c = a > last_index + 1 ? a : last_index + 1;
    if (c > kMaxIndexPositions) return err::outOfRangeArg;
    out->positions = c;
    out->values = values;
    for (int k = 0; k < c; ++k) {
        out->lists[k] = nullptr;
        out->masks[k] = nullptr;
        out->lengths[k] = 0;
    }

    const bool empty_target = a == 0 || dims[0] == 0;
    bool any_colon = false;
    for (int k = 0; k < c; ++k)
        any_colon = any_colon || colon(k);
    if (!allow_growth && empty_target && any_colon) {
        out->ndims = 2;
        out->dims[0] = out->dims[1] = 0;
        out->total = 0;
        return err::ok;
    }

    if (allow_growth) {
        int g = a > c ? a : c;
        if (g < 2) g = 2;
        out->grown_ndims = g;
        for (int k = 0; k < g; ++k)
            out->grown_dims[k] = extent(a, dims, k);
    }

    // The index value of position k lies at depth values - 1 - (its rank among the values).
    int rank = 0;
    WorkPoll poll(ctx);
    auto next_value = [&](IndexValue* v) { return read_index_value(ctx, values - 1 - rank++, v); };

    if (c == 1) {
        int64_t n = 1;
        for (int k = 0; k < a; ++k)
            n *= dims[k] > 0 ? dims[k] : 0;
        int64_t count = n;
        if (colon(0)) {
            if (empty_target && rhs_dims) {
                count = 1;
                for (int k = 0; k < rhs_ndims; ++k)
                    count *= rhs_dims[k] > 0 ? rhs_dims[k] : 0;
                // An empty target takes the shape of what fills it.
                if (allow_growth && count > 0) {
                    out->grown_ndims = rhs_ndims < 2 ? 2 : rhs_ndims;
                    for (int k = 0; k < out->grown_ndims; ++k)
                        out->grown_dims[k] = extent(rhs_ndims, rhs_dims, k);
                }
            }
        } else {
            IndexValue v;
            if (int e = next_value(&v)) return e;
            if (v.mask) {
                if (!mask_fits(v, a, dims, n)) return err::incompSize33;
                count = count_true(poll, v.mask, v.numel);
                if (count < 0) return err::halted;
                out->masks[0] = v.mask;
                out->lengths[0] = v.numel;
            } else {
                int32_t low = 1, high = 0;
                if (list_range(poll, v.list, v.numel, &low, &high)) return err::halted;
                if (low < 1) {
                    out->bad_index = low;
                    return err::indexOutOfRange;
                }
                if (high > n) {
                    const bool vector =
                        a <= 2 && (extent(a, dims, 0) <= 1 || extent(a, dims, 1) <= 1);
                    if (!allow_growth || !vector) {
                        out->bad_index = high;
                        return err::indexOutOfRange;
                    }
                    if (extent(a, dims, 0) > 1) {
                        out->grown_dims[0] = high;
                        out->grown_dims[1] = 1;
                    } else {
                        out->grown_dims[0] = 1;
                        out->grown_dims[1] = high;
                    }
                }
                count = sort_unique ? sort_unique_positions(poll, v.list, v.numel) : v.numel;
                if (count < 0) return err::halted;
                out->lists[0] = v.list;
                out->lengths[0] = static_cast<int32_t>(count);
            }
        }
        if (count > INT32_MAX) return err::objTooLarge;
        out->ndims = 1;
        out->dims[0] = static_cast<int32_t>(count);
    } else {
        for (int k = 0; k < c; ++k) {
            const int32_t e_k = extent(a, dims, k);
            int32_t count = e_k;
            if (colon(k)) {
                if (empty_target && rhs_dims) {
                    count = extent(rhs_ndims, rhs_dims, k);
                    if (allow_growth) out->grown_dims[k] = count;
                }
            } else {
                IndexValue v;
                if (int e = next_value(&v)) return e;
                if (v.mask) {
                    if (v.numel != e_k) return err::incompSize33;
                    count = count_true(poll, v.mask, v.numel);
                    if (count < 0) return err::halted;
                    out->masks[k] = v.mask;
                    out->lengths[k] = v.numel;
                } else {
                    int32_t low = 1, high = 0;
                    if (list_range(poll, v.list, v.numel, &low, &high)) return err::halted;
                    if (low < 1) {
                        out->bad_index = low;
                        return err::indexOutOfRange;
                    }
                    if (high > e_k) {
                        if (!allow_growth) {
                            out->bad_index = high;
                            return err::indexOutOfRange;
                        }
                        if (high > out->grown_dims[k]) out->grown_dims[k] = high;
                    }
                    count = sort_unique ? sort_unique_positions(poll, v.list, v.numel) : v.numel;
                    if (count < 0) return err::halted;
                    out->lists[k] = v.list;
                    out->lengths[k] = count;
                }
            }
            out->dims[k] = count;
        }
        out->ndims = c;
    }

    int64_t total = 1;
    for (int k = 0; k < out->ndims; ++k)
        total *= out->dims[k];
    out->total = total;

    if (allow_growth) {
        for (int k = 0; k < out->grown_ndims; ++k) {
            if (out->grown_dims[k] > extent(a, dims, k)) out->growth = true;
        }
    }
    return err::ok;
}

}  // namespace mervato
