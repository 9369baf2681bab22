// Packed values, scratch room above the DataStack's used part, and the stack rearrangements.
// Rotations work in place without any free unit, since the DataStack may be full when values
// must be reordered; descriptor words always move with their data.
#include <algorithm>
#include <cstring>

#include "engine/engine.h"

namespace mervato {

namespace {

// Rotates [first, last) left by shift elements with three reversals: no scratch room, and
// each element is read and written twice in sequential passes.
template <typename Word>
void rotate_left(Word* first, int64_t length, int64_t shift) {
    // A shift of zero or of the whole length would leave the order as it is.
    if (shift <= 0 || shift >= length) return;
    // With a b c d e and shift 2, the first two reversals give b a e d c, and the third gives c d
    // e a b.
    std::reverse(first, first + shift);
    std::reverse(first + shift, first + length);
    std::reverse(first, first + length);
}

int32_t total_size(const EngineContext* ctx, int from_depth, int count) {
    int32_t units = 0;
    for (int d = from_depth; d < from_depth + count; ++d)
        units += value_descriptor(ctx, d)->size;
    return units;
}

}  // namespace

int get_packed_size(EngineContext* ctx, int depth, int32_t* units) {
    if (units) *units = value_descriptor(ctx, depth)->size + kPackedHeaderUnits;
    return err::ok;
}

// The destination needs the room get_packed_size reports, counted in units of 8 bytes.
int pack_value(EngineContext* ctx, int depth, void* destination) {
    const ValueDescriptor* d = value_descriptor(ctx, depth);
    const PackedValueHeader header{d->kind, d->size, d->extra, 0};
    auto* bytes = static_cast<uint8_t*>(destination);
    std::memcpy(bytes, &header, sizeof header);
    std::memcpy(bytes + sizeof header, value_data(ctx, depth), 8 * static_cast<size_t>(d->size));
    return err::ok;
}

int push_packed(EngineContext* ctx, const void* source) {
    PackedValueHeader header;
    // Copying the header out byte by byte puts no alignment demand on source.
    std::memcpy(&header, source, sizeof header);
    if (!descriptor_room(ctx, kDescriptorWords)) return err::stackOverflow;
    // Both room checks come before place_value, so a refused push leaves the stack as it was. A
    // negative size must stop here, before the cast to size_t turns it into a huge length.
    if (header.size < 0 || !data_fits(ctx, header.size)) return err::dataOverflow;
    uint64_t* data = place_value(ctx, header.kind, header.size, header.extra);
    std::memcpy(data, static_cast<const uint8_t*>(source) + sizeof header,
                8 * static_cast<size_t>(header.size));
    return err::ok;
}

// The room is taken from the far end of the data array: with capacity 100 and 10 units it starts
// at unit 90. Nothing records it, so a second call returns overlapping room and later pushes may
// grow into it.
int reserve_scratch(EngineContext* ctx, int32_t units, void** out) {
    if (units < 0 || !data_fits(ctx, units)) return err::dataOverflow;
    if (out) *out = ctx->data_base + (ctx->data_capacity - units);
    return err::ok;
}

void get_free_space(EngineContext* ctx, int32_t* bytes, void** low_end) {
    if (bytes) *bytes = 8 * free_data_units(ctx);
    if (low_end) *low_end = ctx->data_base + ctx->data_used;
}

// Brings the n lowest of the top count values to the top, keeping the order within both groups.
// With x y z (z on top), count 3 and n 1, the result is y z x; for data sizes 2, 1 and 3, upper is
// 4, all is 6 and the data rotate left by 2.
void roll_values(EngineContext* ctx, int count, int n) {
    if (n < 1 || n == count) return;
    const int32_t upper = total_size(ctx, 0, count - n);  // B: the values that sink
    const int32_t all = upper + total_size(ctx, count - n, n);
    rotate_left(ctx->data_base + ctx->data_used - all, all, all - upper);
    rotate_left(ctx->descriptor_base + ctx->descriptor_top - kDescriptorWords * count,
                kDescriptorWords * count, kDescriptorWords * n);
}

// Each pass sinks the current top value below the k - 1 others: a b c becomes c a b at k = 3, then
// c b a at k = 2.
void reverse_top(EngineContext* ctx, int n) {
    for (int k = n; k >= 2; --k)
        roll_values(ctx, k, k - 1);
}

int copy_values(EngineContext* ctx, int depth, int n) {
    if (n <= 0) return err::ok;
    if (!descriptor_room(ctx, int64_t{kDescriptorWords} * n)) return err::stackOverflow;
    const int32_t above = total_size(ctx, 0, depth);
    const int32_t units = total_size(ctx, depth, n);
    // Neither stack has been written yet, so both overflow returns leave the values untouched.
    if (!data_fits(ctx, units)) return err::dataOverflow;
    const uint64_t* source = ctx->data_base + ctx->data_used - above - units;
    // The source ends at or below data_used, where the copy begins, so the ranges cannot overlap.
    std::memcpy(ctx->data_base + ctx->data_used, source, 8 * static_cast<size_t>(units));
    ctx->data_used += units;
    const int32_t* words =
        ctx->descriptor_base + ctx->descriptor_top - kDescriptorWords * (depth + n);
    std::memcpy(ctx->descriptor_base + ctx->descriptor_top, words,
                4 * static_cast<size_t>(kDescriptorWords * n));
    ctx->descriptor_top += kDescriptorWords * n;
    return err::ok;
}

void sink_top(EngineContext* ctx, int count) {
    if (count < 2) return;
    const int32_t top_units = value_descriptor(ctx, 0)->size;
    const int32_t lower_units = total_size(ctx, 1, count - 1);
    uint64_t* lower = ctx->data_base + ctx->data_used - top_units - lower_units;
    std::memmove(lower + top_units, lower, 8 * static_cast<size_t>(lower_units));
    // Rotating right by one descriptor is rotating left by all the others.
    rotate_left(ctx->descriptor_base + ctx->descriptor_top - kDescriptorWords * count,
                kDescriptorWords * count, kDescriptorWords * (count - 1));
}

// Works only while the popped descriptor and data still lie untouched above the tops. The
// descriptor top is raised first because the size that restores data_used is read from the
// descriptor this brings back.
void unpop(EngineContext* ctx) {
    ctx->descriptor_top += kDescriptorWords;
    ctx->data_used += value_descriptor(ctx, 0)->size;
}

}  // namespace mervato
