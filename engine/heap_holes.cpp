// The heap's holes closed: the blocks in use move down over the free blocks between them, so that
// room freed in the middle of the heap (a variable cleared or overwritten below a live one) joins
// the free room at the heap's end, which a re-split can give to the other areas.
//
// A block that moves gets a new data index. Before a batch of blocks moves, each block's new
// index is written in the second word of its header (a word the heap does not read otherwise),
// and every holder of an index into the batch is given the new one: the global and persistent
// rows of the function table, the slots and sandbox records of the frames, the References on the
// stack (to a local's block or a borrowed operand, also inside lists), and the context's own
// blocks (messages, semaphore table, breakpoint list, profile counters). The list cursors are
// forgotten. Holders are only known this way while no language thread exists (a thread's record
// keeps stacks and offsets inside its block) and no code runs from the heap; otherwise the holes
// stay. After each batch of about 32 MiB moved the heap tiles its room again (the room the batch
// left is one free block in front of the blocks still to move), and the break is asked: a break
// ends the work there, with what moved so far kept.
#include <algorithm>
#include <cstring>

#include "engine/area_room.h"
#include "engine/call_frames.h"
#include "engine/engine.h"
#include "engine/function_rows.h"
#include "engine/lists.h"
#include "engine/unwind.h"
#include "engine/value_check.h"
#include "engine/variables.h"

namespace mervato {

namespace {

constexpr int64_t kBatchBytes = int64_t{32} << 20;

constexpr int32_t kHeapCodeKind = static_cast<int32_t>(CodeKind::variable_heap);

bool runs_from_heap(const CallFrame* f) {
    return f->caller_kind == kHeapCodeKind || f->catch_kind == kHeapCodeKind ||
           f->stop_kind == kHeapCodeKind;
}

// Whether every holder of a heap index is one that the forwarding below reaches.
bool holders_known(EngineContext* ctx) {
    if (ctx->current_thread != 0 || ctx->thread_list != 0 || ctx->code_kind == kHeapCodeKind)
        return false;
    for (int32_t frame = ctx->innermost_frame; frame >= 0;) {
        const CallFrame* f = frame_at(ctx, frame);
        if (runs_from_heap(f)) return false;
        frame = f->link > 0 ? frame - f->link : -1;
    }
    return true;
}

// Gives the holders of blocks whose data indices lie in [low, high) the new index kept in the
// block's header.
class Forwarding {
  public:
    Forwarding(EngineContext* ctx, int64_t low, int64_t high)
        : ctx_(ctx), heap_(ctx->heap_base), low_(low), high_(high) {}

    void index(int32_t* index) const {
        if (*index < low_ || *index >= high_) return;
        const HeapBlockHeader& h = heap_[*index - 1];
        if ((h.word & kHeapInUse) != 0) *index = static_cast<int32_t>(h.unused);
    }

    void all_holders() const {
        for (int32_t* field : {&ctx_->semaphore_table, &ctx_->last_message_block,
                               &ctx_->pending_message_block, &ctx_->breakpoint_list,
                               &ctx_->profile_counters})
            index(field);
        FunctionTableEntry* rows = function_rows(ctx_);
        for (int32_t r = 0; r < ctx_->function_count; ++r)
            if (rows[r].kind == kRowVariable) index(&rows[r].block);
        stack();
    }

  private:
    // The frames and values of the main stacks, from the top down.
    void stack() const {
        int32_t limit = ctx_->descriptor_top;
        int64_t data_end = ctx_->data_used;
        for (int32_t frame = ctx_->innermost_frame;;) {
            CallFrame* f = frame < 0 ? nullptr : frame_at(ctx_, frame);
            const int32_t from = f == nullptr ? 0 : frame_own_end(ctx_, frame);
            for (int32_t at = limit - kDescriptorWords; at >= from; at -= kDescriptorWords) {
                const auto* d = reinterpret_cast<const ValueDescriptor*>(ctx_->descriptor_base + at);
                data_end -= d->size;
                value(d->kind, d->size, ctx_->data_base + data_end, 0);
            }
            if (f == nullptr) return;
            int32_t* slots = frame_slots(ctx_, frame);
            for (int32_t k = 0; k < frame_slot_count(f); ++k)
                index(&slots[k]);
            // A sandboxed call's saved state: the block's index, negated.
            if (f->restricted < 0) {
                int32_t block = -f->restricted;
                index(&block);
                f->restricted = -block;
            }
            limit = frame;
            frame = f->link > 0 ? frame - f->link : -1;
        }
    }

    void value(int32_t kind, int32_t size, uint64_t* data, int nesting) const {
        if ((kind & kind_bit(ValueKind::reference)) != 0) {
            auto* r = reinterpret_cast<ReferenceData*>(data);
            if (size >= kReferenceUnits &&
                (r->kind == kReferenceToLocal || r->kind == kBorrowedOperand))
                index(&r->block);
            return;
        }
        if ((kind & kind_bit(ValueKind::list)) == 0 || nesting >= kMaxCheckedNesting) return;
        for (int32_t at = 0; at + kListElementHeaderUnits <= size;) {
            const auto* e = reinterpret_cast<const ListElementHeader*>(data + at);
            at += kListElementHeaderUnits;
            value(e->kind, e->size, data + at, nesting + 1);
            at += e->size;
        }
    }

    EngineContext* ctx_;
    const HeapBlockHeader* heap_;
    int64_t low_;
    int64_t high_;
};

bool in_use(const HeapBlockHeader& h) {
    return (h.word & kHeapInUse) != 0;
}
int64_t block_units(const HeapBlockHeader& h) {
    return int64_t{h.word & kHeapSizeMask} + 1;
}

}  // namespace

HeapSpread heap_spread(const EngineContext* ctx) {
    const HeapBlockHeader* heap = ctx->heap_base;
    HeapSpread s{0, 0};
    int64_t free_units = 0;
    for (int64_t c = 0; c < ctx->heap_capacity; c += block_units(heap[c])) {
        if (!in_use(heap[c])) {
            free_units += block_units(heap[c]);
            continue;
        }
        s.extent = c + block_units(heap[c]);
        s.holes = free_units;
    }
    return s;
}

int64_t close_heap_holes(EngineContext* ctx, bool* halted) {
    *halted = false;
    if (!holders_known(ctx)) return 0;
    HeapBlockHeader* heap = ctx->heap_base;
    const int64_t capacity = ctx->heap_capacity;
    // The first-free hint lies at or below the first hole, where no block moves; a block moved
    // to unit 0 brings its own second word there.
    const uint32_t hint = heap_hint(ctx);
    int64_t gap = 0;  // the first unit of the free room in front of the blocks still to move
    while (gap < capacity && in_use(heap[gap]))
        gap += block_units(heap[gap]);
    int64_t next = gap;  // a block start at or before the next block in use to move
    int64_t closed = 0;  // free units below the last block moved
    for (bool first = true;; first = false) {
        while (next < capacity && !in_use(heap[next]))
            next += block_units(heap[next]);
        if (next >= capacity) break;
        if (first) forget_list_cursor(ctx, -1);
        if (!first && poll_abort(ctx)) {
            *halted = true;
            break;
        }
        // The batch: blocks from next on until about kBatchBytes in use are taken.
        int64_t end = next;
        int64_t shift = next - gap;
        int64_t taken = 0;
        while (end < capacity && taken < kBatchBytes) {
            const int64_t units = block_units(heap[end]);
            if (in_use(heap[end])) {
                heap[end].unused = static_cast<uint32_t>(end - shift + 1);
                closed = shift;
                taken += 8 * units;
            } else {
                shift += units;
            }
            end += units;
        }
        Forwarding(ctx, next + 1, end + 1).all_holders();
        // Each run of blocks in use moves down whole; its end's header is read before any
        // move reaches it.
        for (int64_t at = next; at < end;) {
            if (!in_use(heap[at])) {
                at += block_units(heap[at]);
                continue;
            }
            int64_t run_end = at;
            while (run_end < end && in_use(heap[run_end]))
                run_end += block_units(heap[run_end]);
            std::memmove(heap + gap, heap + at, 8 * static_cast<size_t>(run_end - at));
            gap += run_end - at;
            at = run_end;
        }
        // The room the batch left: one free block up to the next block not yet looked at.
        heap[gap].word = static_cast<uint32_t>(end - gap - 1);
        next = end;
    }
    if (closed == 0) return 0;
    set_heap_hint(ctx, hint);
    // The free blocks after the last one moved join the room at the end.
    if (!*halted) heap[gap].word = static_cast<uint32_t>(capacity - gap - 1);
    return closed;
}

}  // namespace mervato
