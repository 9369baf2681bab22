// Pushes of plain values and drop_below, through which every handler hands back its results.
// Descriptors and data grow together: the data of a value always follow the data of the value
// below it, so the top value's data end at data used.
#include <bit>
#include <cstring>

#include "engine/engine.h"

namespace mervato {

namespace {

// Pushes a value without data after checking the descriptor room.
int push_no_data(EngineContext* ctx, int32_t kind, int32_t extra) {
    if (!descriptor_room(ctx, kDescriptorWords)) return err::stackOverflow;
    place_value(ctx, kind, 0, extra);
    return err::ok;
}

}  // namespace

int push_empty(EngineContext* ctx) {
    return push_no_data(ctx, 0, 0);
}

int push_void(EngineContext* ctx) {
    return push_no_data(ctx, kind_bit(ValueKind::no_value), 0);
}

int push_key_marker(EngineContext* ctx, SymbolId id) {
    return push_no_data(ctx, kind_bit(ValueKind::named_key), id);
}

int push_marker(EngineContext* ctx, int32_t n) {
    return push_no_data(ctx, kind_bit(ValueKind::marker), n);
}

int push_real(EngineContext* ctx, double x) {
    if (!descriptor_room(ctx, kDescriptorWords)) return err::stackOverflow;
    if (!data_fits_keeping_one(ctx, 1)) return err::dataOverflow;
    uint64_t* data = place_value(ctx, 0, 1, 1);
    std::memcpy(data, &x, sizeof x);
    return err::ok;
}

int push_inf(EngineContext* ctx) {
    return push_real(ctx, HUGE_VAL);
}

int push_nan(EngineContext* ctx) {
    return push_real(ctx, std::bit_cast<double>(uint64_t{0xFFF8000000000000}));
}

int push_logical(EngineContext* ctx, uint8_t b) {
    void* data = nullptr;
    const int32_t header_bytes = 8 * array_header_units(2);
    if (int e = push_binary(ctx, tag_word(BinaryTag::logical_array), header_bytes + 1, &data))
        return e;
    auto* header = static_cast<ArrayHeader*>(data);
    header->array_class = kLogicalClass;
    header->ndims = 2;
    array_dims(header)[0] = 1;
    array_dims(header)[1] = 1;
    array_elements(header)[0] = b;
    return err::ok;
}

int push_complex(EngineContext* ctx, double re, double im) {
    if (!descriptor_room(ctx, kDescriptorWords)) return err::stackOverflow;
    // Two units are reserved even when only the real part is stored.
    if (!data_fits_keeping_one(ctx, 2)) return err::dataOverflow;
    if (std::isnan(im) || im == 0.0) {
        std::memcpy(place_value(ctx, 0, 1, 1), &re, sizeof re);
    } else {
        uint64_t* data = place_value(ctx, kind_bit(ValueKind::complex), 2, 1);
        std::memcpy(data, &re, sizeof re);
        std::memcpy(data + 1, &im, sizeof im);
    }
    return err::ok;
}

int push_matrix(EngineContext* ctx, int32_t rows, int32_t cols, double** re, double** im) {
    if (rows <= 0 || cols <= 0) rows = cols = 0;
    const bool complex = im != nullptr;
    // The element count is judged in floating point, as two 32-bit factors can overflow.
    if (static_cast<double>(rows) * cols * (complex ? 2 : 1) > 2147483647.0)
        return err::dataOverflow;
    const int32_t numel = rows * cols;
    const int32_t size = complex ? 2 * numel : numel;
    if (!descriptor_room(ctx, kDescriptorWords)) return err::stackOverflow;
    if (!data_fits(ctx, size)) return err::dataOverflow;
    const int32_t kind = complex && rows > 0 ? kind_bit(ValueKind::complex) : 0;
    auto* data = reinterpret_cast<double*>(place_value(ctx, kind, size, cols));
    if (re) *re = data;
    if (im) *im = data + numel;
    return err::ok;
}

int push_zeros(EngineContext* ctx, int32_t rows, int32_t cols, bool complex) {
    if (rows < 1 || cols < 1) return push_empty(ctx);
    if (!descriptor_room(ctx, kDescriptorWords)) return err::stackOverflow;
    const int64_t size = int64_t{rows} * cols * (complex ? 2 : 1);
    if (!data_fits_keeping_one(ctx, size)) return err::dataOverflow;
    const int32_t kind = complex ? kind_bit(ValueKind::complex) : 0;
    uint64_t* data = place_value(ctx, kind, static_cast<int32_t>(size), cols);
    std::memset(data, 0, 8 * static_cast<size_t>(size));
    return err::ok;
}

int push_binary(EngineContext* ctx, int32_t tag, int32_t bytes, void** out) {
    if (!descriptor_room(ctx, kDescriptorWords)) return err::stackOverflow;
    if (bytes < 0) bytes = 0;
    const int32_t units = static_cast<int32_t>((int64_t{bytes} + 7) / 8);
    if (!data_fits_keeping_one(ctx, units)) return err::dataOverflow;
    uint64_t* data = place_value(ctx, kind_bit(ValueKind::binary), units, tag);
    if (units > 0) data[units - 1] = 0;  // the tail after the count up to the unit end
    if (out) *out = data;
    return err::ok;
}

namespace {

// The data units of count values from the depth down.
int32_t data_units(const EngineContext* ctx, int depth, int count) {
    int32_t units = 0;
    for (int d = depth; d < depth + count; ++d)
        units += value_descriptor(ctx, d)->size;
    return units;
}

// drop_below for any count kept: the kept data and descriptors slide over the dropped ones
// (overlapping moves downwards). Apart, so that the scalar case saves no registers for it.
[[gnu::noinline]] void slide_kept_values(EngineContext* ctx, int keep, int n) {
    const int32_t kept_units = data_units(ctx, 0, keep);
    const int32_t dropped_units = data_units(ctx, keep, n);

    uint64_t* kept_data = ctx->data_base + ctx->data_used - kept_units;
    std::memmove(kept_data - dropped_units, kept_data, 8 * static_cast<size_t>(kept_units));
    ctx->data_used -= dropped_units;

    int32_t* kept_words = ctx->descriptor_base + ctx->descriptor_top - kDescriptorWords * keep;
    std::memmove(kept_words - kDescriptorWords * n, kept_words,
                 4 * static_cast<size_t>(kDescriptorWords * keep));
    ctx->descriptor_top -= kDescriptorWords * n;
}

// drop_below of one result of a few data units (a logical or complex scalar): the units move
// one by one, upwards from the lowest (the move goes down), without memmove.
[[gnu::noinline]] void slide_short_result(EngineContext* ctx, int n) {
    const ValueDescriptor top = *value_descriptor(ctx, 0);
    const int32_t dropped_units = data_units(ctx, 1, n);
    uint64_t* const kept = ctx->data_base + ctx->data_used - top.size;
    for (int32_t u = 0; u < top.size; ++u)
        kept[u - dropped_units] = kept[u];
    ctx->data_used -= dropped_units;
    ctx->descriptor_top -= kDescriptorWords * n;
    *value_descriptor(ctx, 0) = top;
}

// The largest result that slide_short_result moves.
constexpr int32_t kShortResultUnits = 4;

}  // namespace

void drop_below(EngineContext* ctx, int keep, int n) {
    if (n <= 0) return;
    // Most calls leave one result of at most one data unit (a scalar) over their operands, or
    // pop values: nothing moves but that unit and its descriptor, without memmove.
    if (keep == 1 && value_descriptor(ctx, 0)->size <= 1) {
        const ValueDescriptor top = *value_descriptor(ctx, 0);
        const int32_t dropped_units = data_units(ctx, 1, n);
        if (top.size == 1)
            ctx->data_base[ctx->data_used - 1 - dropped_units] = ctx->data_base[ctx->data_used - 1];
        ctx->data_used -= dropped_units;
        ctx->descriptor_top -= kDescriptorWords * n;
        *value_descriptor(ctx, 0) = top;
        return;
    }
    if (keep == 1 && value_descriptor(ctx, 0)->size <= kShortResultUnits)
        return slide_short_result(ctx, n);
    if (keep != 0) return slide_kept_values(ctx, keep, n);
    ctx->data_used -= data_units(ctx, 0, n);
    ctx->descriptor_top -= kDescriptorWords * n;
}

// The move of a large result cannot stop half way: the break is asked before it starts.
int drop_below_polled(EngineContext* ctx, int keep, int n) {
    if (n > 0 && keep > 0 && data_units(ctx, 0, keep) > kPolledCopyUnits && poll_abort(ctx))
        return err::halted;
    drop_below(ctx, keep, n);
    return err::ok;
}

}  // namespace mervato
