// Large operands read where they lie. When a large local is loaded for a built-in that reads its
// operands in place, the interpreter pushes a borrowed operand instead of a copy: a Reference of
// the kind kBorrowedOperand naming the variable's heap block by its index, which a move of the
// heap keeps. Nothing runs between that push and the built-in but the push of its other operand,
// so the block stays as it is; the built-in reads the value through borrowed_operand (operand_at
// and the readers built on it), or, on any road that wants its operands on the stack, first
// turns them into copies with materialize_borrowed. Such a Reference never leaves the built-in's
// arguments: one that fails has them turned into copies before the error's road takes them.
// A built-in that would overwrite its argument with its result element by element (abs, exp,
// sin, ...) writes the result in fresh stack room in the borrowed operand's place instead,
// reading the variable where it lies (result_in_place_of_lent): one pass, no copy. A conversion
// to another class takes the borrowed operand off the stack and pushes its result in its place
// (take_lent_top), reading the variable, or puts it back when it fails.
// A user function's call takes a local lent the same way in any position, with only literals,
// local loads and operators after it: an operator runs at most a function (a class's method) in
// a frame of its own, and no code of the caller's frame, the only code that could write or clear
// the variable, runs before the call binds the parameter to the block (vm/dispatch.cpp).
//
// Storing a large value off the top of the DataStack into a variable copies it in pieces and
// gives the pages of the copied piece back (copy_top_to_variable), so that a value passing from
// the stack into a variable never occupies its memory twice.

#include <cstring>

#include "engine/engine.h"
#include "engine/lent_results.h"
#include "engine/list_log.h"
#include "engine/page_release.h"
#include "engine/reference_access.h"
#include "engine/value_copies.h"

namespace mervato {

namespace {

// The stack's first pages are kept whatever is stored from them: small programs never give
// pages back and take them again.
constexpr int64_t kKeptDataBytes = int64_t{16} << 20;
// Values are copied in pieces of this size, the source pages of each piece given back after it.
constexpr int64_t kCopyPieceBytes = int64_t{4} << 20;

}  // namespace

bool borrowed_operand(EngineContext* ctx, int depth, ValueDescriptor* d, uint64_t** data) {
    const ValueDescriptor* v = value_descriptor(ctx, depth);
    if (v->kind != kind_bit(ValueKind::reference) || v->size != kReferenceUnits) return false;
    const auto* r = reinterpret_cast<const ReferenceData*>(value_data(ctx, depth));
    if (r->kind != kBorrowedOperand) return false;
    MV_CHECK(!list_log_holds(ctx, r->block), "a list is read only after its store log settled");
    const auto* h = reinterpret_cast<const PackedValueHeader*>(heap_data(ctx, r->block));
    *d = {h->kind, h->size, h->extra};
    *data = heap_data(ctx, r->block) + kVariableHeaderUnits;
    return true;
}

bool any_borrowed(EngineContext* ctx, int count) {
    ValueDescriptor d;
    uint64_t* data = nullptr;
    for (int depth = 0; depth < count; ++depth) {
        if (borrowed_operand(ctx, depth, &d, &data)) return true;
    }
    return false;
}

int push_borrowed_operand(EngineContext* ctx, int32_t block, int32_t local) {
    if (!descriptor_room(ctx, kDescriptorWords) || !data_fits(ctx, kReferenceUnits))
        return err::dataOverflow;
    uint64_t* data = place_value(ctx, kind_bit(ValueKind::reference), kReferenceUnits, 0);
    const ReferenceData r{0, kBorrowedOperand, 0, block, 0, 0, local, 0};
    std::memcpy(data, &r, sizeof r);
    return err::ok;
}

namespace {

// Replaces the borrowed operand at the depth by a copy, the values above moved up by what it
// adds; the room is known to be there. A large copy asks the break between its pieces; after a
// break the values above move back and the operand stays lent.
int copy_borrowed_at(EngineContext* ctx, int depth) {
    ValueDescriptor d;
    uint64_t* source = nullptr;
    if (!borrowed_operand(ctx, depth, &d, &source)) return err::ok;
    const int64_t added = int64_t{d.size} - kReferenceUnits;
    uint64_t* at = value_data(ctx, depth);
    const int64_t above = ctx->data_used - (at - ctx->data_base) - kReferenceUnits;
    uint64_t lent[kReferenceUnits];
    std::memcpy(lent, at, sizeof lent);
    std::memmove(at + d.size, at + kReferenceUnits, 8 * static_cast<size_t>(above));
    if (int e = copy_value_units(ctx, at, source, d.size)) {
        std::memmove(at + kReferenceUnits, at + d.size, 8 * static_cast<size_t>(above));
        std::memcpy(at, lent, sizeof lent);
        return e;
    }
    *value_descriptor(ctx, depth) = d;
    ctx->data_used += static_cast<int32_t>(added);
    return err::ok;
}

}  // namespace

int materialize_borrowed(EngineContext* ctx, int count) {
    // The room for all the copies is asked for first: a refusal changes nothing, so that the
    // instruction may run again once the block was re-split for what the copies add.
    int64_t needed = 0;
    for (int depth = 0; depth < count; ++depth) {
        ValueDescriptor d;
        uint64_t* source = nullptr;
        if (borrowed_operand(ctx, depth, &d, &source)) needed += int64_t{d.size} - kReferenceUnits;
    }
    if (needed == 0) return err::ok;
    if (!data_fits(ctx, needed)) return err::dataOverflow;
    // The deepest first: after a break the deeper ones are copies by then.
    for (int depth = count - 1; depth >= 0; --depth) {
        if (int e = copy_borrowed_at(ctx, depth)) return e;
    }
    return err::ok;
}

int materialize_borrowed_at(EngineContext* ctx, int depth) {
    ValueDescriptor d;
    uint64_t* source = nullptr;
    if (!borrowed_operand(ctx, depth, &d, &source)) return err::ok;
    if (!data_fits(ctx, int64_t{d.size} - kReferenceUnits)) return err::dataOverflow;
    return copy_borrowed_at(ctx, depth);
}

int result_in_place_of_lent(EngineContext* ctx, int depth, void** elements) {
    ValueDescriptor d;
    uint64_t* source = nullptr;
    if (!borrowed_operand(ctx, depth, &d, &source)) return err::ok;
    const int64_t header = static_cast<uint8_t*>(*elements) - reinterpret_cast<uint8_t*>(source);
    MV_CHECK(header >= 0 && header <= 8 * int64_t{d.size}, "the elements lie in the lent value");
    const int64_t added = int64_t{d.size} - kReferenceUnits;
    if (!data_fits(ctx, added)) return err::dataOverflow;
    // The values above it, a handler's other arguments, move up by what the result adds.
    uint64_t* at = value_data(ctx, depth);
    const int64_t above = ctx->data_used - (at - ctx->data_base) - kReferenceUnits;
    std::memmove(at + d.size, at + kReferenceUnits, 8 * static_cast<size_t>(above));
    std::memcpy(at, source, static_cast<size_t>(header));
    *value_descriptor(ctx, depth) = d;
    ctx->data_used += static_cast<int32_t>(added);
    *elements = reinterpret_cast<uint8_t*>(at) + header;
    return err::ok;
}

void take_lent_top(EngineContext* ctx, TakenLent* lent) {
    ValueDescriptor d;
    uint64_t* source = nullptr;
    lent->taken = borrowed_operand(ctx, 0, &d, &source);
    if (!lent->taken) return;
    std::memcpy(lent->reference, value_data(ctx, 0), sizeof lent->reference);
    drop_below(ctx, 0, 1);
}

void restore_lent_top(EngineContext* ctx, const TakenLent& lent) {
    if (!lent.taken) return;
    uint64_t* data = place_value(ctx, kind_bit(ValueKind::reference), kReferenceUnits, 0);
    std::memcpy(data, lent.reference, sizeof lent.reference);
}

bool copy_top_to_variable(EngineContext* ctx, uint64_t* to, int32_t units, bool polled) {
    const uint64_t* from = ctx->data_base + ctx->data_used - units;
    const int64_t bytes = 8 * int64_t{units};
    const auto* kept_end = reinterpret_cast<const uint8_t*>(ctx->data_base) + kKeptDataBytes;
    if (bytes < 2 * kCopyPieceBytes) {
        std::memcpy(to, from, static_cast<size_t>(bytes));
        return true;
    }
    const auto* source = reinterpret_cast<const uint8_t*>(from);
    auto* target = reinterpret_cast<uint8_t*>(to);
    for (int64_t done = 0; done < bytes; done += kCopyPieceBytes) {
        if (polled && done > 0 && poll_abort(ctx)) return false;
        const int64_t piece = bytes - done < kCopyPieceBytes ? bytes - done : kCopyPieceBytes;
        std::memcpy(target + done, source + done, static_cast<size_t>(piece));
        const uint8_t* start = source + done > kept_end ? source + done : kept_end;
        if (start < source + done + piece) release_whole_pages(start, source + done + piece);
    }
    return true;
}

}  // namespace mervato
