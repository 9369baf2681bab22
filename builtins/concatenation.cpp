// Concatenation. For now only what the engine needs: structures with the same fields stacked
// along the first dimension into an n x 1 struct array. The structures' fields lie one after
// the other on the DataStack already in the struct array's element order, so the result is
// their data moved up by the room of one dimension element.
#include <cstring>

#include "builtins/builtins.h"

namespace mervato {

namespace {

constexpr int32_t kStructureWord = list_kind_word(ListKind::structure);

// 0 when the structure at the depth has exactly the fields of the reference, in its order.
int same_fields(EngineContext* ctx, int depth, const ListLayout& reference) {
    ListLayout layout;
    if (int e = read_list_layout(ctx, depth, &layout)) return e;
    if (layout.count != reference.count) return err::incompSize;
    const uint64_t* a = reference.data;
    const uint64_t* b = layout.data;
    for (int32_t k = 0; k < layout.count; ++k) {
        if (element_header(a)->name != element_header(b)->name) return err::incompSize;
        a += element_units(a);
        b += element_units(b);
    }
    return err::ok;
}

}  // namespace

int horzcat(EngineContext* ctx, int count, int dimension) {
    if (count <= 0) return push_empty(ctx);
    if (count == 1) return err::ok;
    if (dimension != 1) return err::notSupported;
    for (int k = 0; k < count; ++k) {
        const ValueDescriptor* d = value_descriptor(ctx, k);
        if (!is_list_value(*d) || d->extra != kStructureWord) return err::wrongType46;
    }
    ListLayout first;
    if (int e = read_list_layout(ctx, count - 1, &first)) return e;
    for (int k = 0; k < count - 1; ++k) {
        if (int e = same_fields(ctx, k, first)) return e;
    }

    constexpr int32_t kDimsUnits = dimension_element_units(3);  // (n, 1, f)
    if (!data_fits(ctx, kDimsUnits)) return err::dataOverflow;
    const int32_t start = value_data_index(ctx, count - 1);
    const int32_t units = ctx->data_used - start;
    uint64_t* data = ctx->data_base + start;
    std::memmove(data + kDimsUnits, data, 8 * static_cast<size_t>(units));
    const int32_t dims[2] = {count, 1};
    write_dimension_element(data, 2, dims, first.count);

    ctx->descriptor_top -= kDescriptorWords * (count - 1);
    *value_descriptor(ctx, 0) = {kind_bit(ValueKind::list), units + kDimsUnits,
                                 list_kind_word(ListKind::struct_array)};
    ctx->data_used += kDimsUnits;
    return err::ok;
}

}  // namespace mervato
