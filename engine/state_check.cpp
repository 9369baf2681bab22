// The soundness check of a restored state. Nothing is read before the room it lies in has been
// checked: heap blocks must tile the heap, every block named by a row, slot, thread or the
// semaphore table must be a block in use of sufficient size, every value must be sound
// (value_check.h) and every code image must walk cleanly (code_check.h), as must the code of
// inline function values and of the code values on the stacks that a saved position points
// into. The walks use bitmaps kept in the free stack words when there is room (block starts in
// use, instruction starts in the CodeArea and in one stack's data); without it the same answers
// come from walking again.
#include "engine/state_check.h"

#include <cstring>

#include "engine/code_check.h"
#include "engine/engine.h"
#include "engine/value_check.h"

namespace mervato {

namespace {

// The two stacks a frame chain and its values live on.
struct StackView {
    int32_t* words;
    int32_t capacity;
    int32_t top;
    int32_t innermost;
    uint64_t* data;
    int32_t data_capacity;
    int32_t data_used;
    bool main;
};

class StateCheck {
  public:
    StateCheck(EngineContext* ctx, int32_t extent) : ctx_(ctx), extent_(extent) {
        code_ = reinterpret_cast<const CodeWord*>(ctx->code_base);
        limits_.rows = ctx->function_count;
        for (int32_t t = 0; t < ctx->table_count; ++t)
            limits_.extension_rows += ctx->table_refs[t].count;
        limits_.pool_bytes = pool_bytes(ctx);
        limits_.name_starts = pool_bits_;
        budget_ = ctx->code_used;
        place_bitmaps();
    }

    // What is wrong, in the order the parts are checked, or null.
    const char* fault() {
        if (!heap_tiles()) return "the variable heap's blocks do not tile it";
        if (!pool_tiles()) return "the name pool is damaged";
        if (!rows_sound()) return "a function row or its code is damaged";
        const StackView main{ctx_->descriptor_base, ctx_->descriptor_capacity,
                             ctx_->descriptor_top,  ctx_->innermost_frame,
                             ctx_->data_base,       ctx_->data_capacity,
                             ctx_->data_used,       true};
        if (!stack_sound(main, ctx_->code_kind, ctx_->code_offset))
            return "a frame, value or code position of the stacks is damaged";
        if (!threads_sound()) return "a thread or its stacks are damaged";
        if (!semaphores_sound()) return "the semaphore table is damaged";
        return nullptr;
    }

  private:
    // Bitmaps in the free stack words: block starts over the heap units, instruction starts
    // over the code words; what is left is scratch room for the instruction starts of one
    // stack's data at a time.
    void place_bitmaps() {
        // Blocks start only within the restored extent: a bitmap over the whole capacity would
        // touch (and commit) room of the block that the state never uses.
        const int64_t heap_bytes = (int64_t{extent_} + 8) / 8;
        const int64_t code_bytes = (int64_t{ctx_->code_used} + 8) / 8;
        uint8_t* data_free = reinterpret_cast<uint8_t*>(ctx_->data_base + ctx_->data_used);
        int64_t data_room = 8 * int64_t{ctx_->data_capacity - ctx_->data_used};
        uint8_t* word_free =
            reinterpret_cast<uint8_t*>(ctx_->descriptor_base + ctx_->descriptor_top);
        int64_t word_room = 4 * int64_t{ctx_->descriptor_capacity - ctx_->descriptor_top};
        auto take = [&](int64_t bytes) -> uint8_t* {
            uint8_t* p = nullptr;
            if (bytes <= data_room) {
                p = data_free;
                data_free += bytes;
                data_room -= bytes;
            } else if (bytes <= word_room) {
                p = word_free;
                word_free += bytes;
                word_room -= bytes;
            }
            if (p) std::memset(p, 0, static_cast<size_t>(bytes));
            return p;
        };
        heap_bits_ = take(heap_bytes);
        code_bits_ = take(code_bytes);
        scratch_ = data_room >= word_room ? data_free : word_free;
        scratch_bytes_ = data_room >= word_room ? data_room : word_room;
    }

    // -----------------------------------------------------------------------------------------
    // Heap.

    bool heap_tiles() {
        const HeapBlockHeader* heap = ctx_->heap_base;
        int64_t c = 0;
        while (c < extent_) {
            const uint32_t word = heap[c].word;
            const int64_t next = c + (word & kHeapSizeMask) + 1;
            if (next > extent_) return false;
            if (heap_bits_ && (word & kHeapInUse)) set_bit(heap_bits_, c + 1);
            c = next;
        }
        return c == extent_;
    }

    // Units of the block in use whose data start at index, or -1.
    int64_t block_units(int64_t index) const {
        if (index < 1 || index > extent_) return -1;
        const HeapBlockHeader* heap = ctx_->heap_base;
        if (heap_bits_) {
            if (!bit_is_set(heap_bits_, index)) return -1;
            return heap[index - 1].word & kHeapSizeMask;
        }
        for (int64_t c = 0; c < extent_; c += (heap[c].word & kHeapSizeMask) + 1)
            if (c + 1 == index)
                return (heap[c].word & kHeapInUse) ? int64_t{heap[c].word & kHeapSizeMask} : -1;
        return -1;
    }

    // Whether the heap unit lies in the data of a block in use.
    bool in_block_in_use(int64_t unit) const {
        const HeapBlockHeader* heap = ctx_->heap_base;
        for (int64_t c = 0; c < extent_; c += (heap[c].word & kHeapSizeMask) + 1)
            if (unit <= c + (heap[c].word & kHeapSizeMask))
                return unit > c && (heap[c].word & kHeapInUse) != 0;
        return false;
    }

    bool block_in_use(int64_t index, int64_t units) const {
        const int64_t size = block_units(index);
        return size >= 0 && size >= units;
    }

    // A variable's block: the value's descriptor in two units, then its data.
    bool variable_block_sound(int32_t index, int32_t descriptor_capacity) const {
        const int64_t units = block_units(index);
        if (units < kVariableHeaderUnits) return false;
        const uint64_t* data = heap_data(ctx_, index);
        const auto* h = reinterpret_cast<const PackedValueHeader*>(data);
        if (h->size < 0 || h->size > units - kVariableHeaderUnits) return false;
        return value_sound(h->kind, h->size, h->extra, data + kVariableHeaderUnits,
                           descriptor_capacity);
    }

    // -----------------------------------------------------------------------------------------
    // Values.

    struct ReferenceScope {
        const StateCheck* check;
        int32_t descriptor_capacity;
    };

    static bool reference_sound(const ReferenceData* r, void* user_data) {
        const auto* scope = static_cast<const ReferenceScope*>(user_data);
        const StateCheck* self = scope->check;
        if (r->kind == kGlobalLink)
            return r->slot > 0 && r->slot < self->ctx_->function_count &&
                   function_rows(self->ctx_)[r->slot].kind == kRowVariable;
        if (r->slot < 0 || r->slot >= scope->descriptor_capacity || r->offset < 0) return false;
        if (r->block <= 0) return r->offset == 0;
        const int64_t units = self->block_units(r->block);
        return units >= kVariableHeaderUnits && r->offset <= units - kVariableHeaderUnits;
    }

    // Inline function images are at most 32767 words long: their instruction starts fit a
    // bitmap on the machine stack.
    static bool inline_code_sound(const CodeWord* image, int32_t words, void* user_data) {
        const auto* scope = static_cast<const ReferenceScope*>(user_data);
        uint8_t starts[(INT16_MAX + 8) / 8];
        std::memset(starts, 0, static_cast<size_t>(words + 8) / 8);
        int64_t budget = words;
        int32_t end = 0;
        return code_image_is_sound(image, words, scope->check->limits_, starts, 0, &budget, &end);
    }

    static bool class_sound(SymbolId id, void* user_data) {
        return static_cast<const ReferenceScope*>(user_data)->check->symbol_sound(id);
    }

    bool value_sound(int32_t kind, int32_t size, int32_t extra, const uint64_t* data,
                     int32_t descriptor_capacity) const {
        ReferenceScope scope{this, descriptor_capacity};
        const ValueCheckHooks hooks{&StateCheck::reference_sound, &scope,
                                    &StateCheck::inline_code_sound, &StateCheck::class_sound};
        return value_is_sound(kind, size, extra, data, &hooks);
    }

    // -----------------------------------------------------------------------------------------
    // Pool, rows and code.

    bool pool_tiles() {
        const uint8_t* top = code_high_end(ctx_);
        const int32_t size = pool_bytes(ctx_);
        if (size < 0 || size > kMaxPoolBytes) return false;
        std::memset(pool_bits_, 0, sizeof pool_bits_);
        int32_t pos = -size;
        while (pos < 0) {
            const int32_t n = top[pos];
            if (n == 0 || n > -pos - 1) return false;
            set_bit(pool_bits_, pos + size);
            pos += n + 1;
        }
        return true;
    }

    bool symbol_sound(int32_t id) const {
        const int32_t size = pool_bytes(ctx_);
        return id < 0 && id >= -size && bit_is_set(pool_bits_, id + size);
    }

    bool in_code(int64_t word, int64_t words) const {
        return word >= 8 * int64_t{ctx_->function_capacity} && words >= 0 &&
               word + words <= ctx_->code_used;
    }

    bool image_sound(int32_t offset) {
        if (!in_code(offset, 0) || offset % 4 != 0) return false;
        int32_t end = 0;
        return code_image_is_sound(code_ + offset, ctx_->code_used - offset, limits_, code_bits_,
                                   offset, &budget_, &end);
    }

    bool use_record_sound(int32_t offset) const {
        // Header length and list capacity, then the header's text, then the list.
        if (!in_code(offset, 2)) return false;
        const int32_t header_words = code_[offset];
        const int32_t capacity = code_[offset + 1];
        if (header_words < 2 || capacity < 0 || !in_code(offset, int64_t{header_words} + capacity))
            return false;
        const CodeWord* list = code_ + offset + header_words;
        for (int32_t k = 0; k < capacity; ++k)
            if (list[k] != -1 && (list[k] < 0 || list[k] >= ctx_->function_count)) return false;
        return true;
    }

    bool precedence_list_sound(int32_t offset) const {
        if (!in_code(offset, 1)) return false;
        const int32_t count = code_[offset];
        if (count < 0 || !in_code(offset, 1 + int64_t{count})) return false;
        for (int32_t k = 1; k <= count; ++k)
            if (!symbol_sound(code_[offset + k])) return false;
        return true;
    }

    bool row_sound(int32_t r) {
        const FunctionTableEntry& row = function_rows(ctx_)[r];
        // Row 0, the library that stands for none, may hold a use record like any library.
        if (r == 0)
            return row.kind == kRowLibrary && row.name_or_library == 0 &&
                   (row.block <= 0 || use_record_sound(row.block));
        if (is_function_row(row)) {
            const int32_t library = row_library(row);
            if (!symbol_sound(row.kind) || library >= ctx_->function_count ||
                function_rows(ctx_)[library].kind != kRowLibrary)
                return false;
            if (row.tag != 0 && !symbol_sound(row.tag)) return false;
            return row.block == kCodeWaiting || row.block == kCodeNone || image_sound(row.block);
        }
        switch (row.kind) {
            case kRowLibrary:
                if (!symbol_sound(row.name_or_library)) return false;
                return row.block <= 0 || use_record_sound(row.block);
            case kRowVariable:
                if (!symbol_sound(row.name_or_library)) return false;
                if (row.tag != -1 && (row.tag < 0 || row.tag >= ctx_->function_count)) return false;
                return row.block == -1 ||
                       variable_block_sound(row.block, ctx_->descriptor_capacity);
            case kRowPrecedence:
                if (!symbol_sound(row.name_or_library)) return false;
                return row.block <= 0 || precedence_list_sound(row.block);
            default:
                return false;
        }
    }

    bool rows_sound() {
        for (int32_t r = 0; r < ctx_->function_count; ++r)
            if (!row_sound(r)) return false;
        return true;
    }

    // An instruction start of a checked function image, found by walking the images again
    // when there is no bitmap.
    bool instruction_start(int32_t word) const {
        if (code_bits_) return bit_is_set(code_bits_, word);
        const FunctionTableEntry* rows = function_rows(ctx_);
        for (int32_t r = 0; r < ctx_->function_count; ++r) {
            if (!is_function_row(rows[r]) || rows[r].block <= 0 || rows[r].block > word) continue;
            int64_t budget = ctx_->code_used;
            int32_t end = 0;
            const CodeWord* image = code_ + rows[r].block;
            const int32_t room = ctx_->code_used - rows[r].block;
            if (code_image_is_sound(image, room, limits_, nullptr, 0, &budget, &end) &&
                is_image_instruction_start(image, end, word - rows[r].block))
                return true;
        }
        return false;
    }

    // A saved code position: none, an instruction start of checked code in the CodeArea or in a
    // code value of its own stack, or a byte offset inside the heap's extent.
    bool position_sound(int32_t kind, int32_t offset, const StackView& s) const {
        switch (static_cast<CodeKind>(kind)) {
            case CodeKind::none:
            case CodeKind::base_frame:
                return true;
            case CodeKind::code_area:
                return offset >= 0 && offset % 2 == 0 && in_code(offset / 2, 1) &&
                       instruction_start(offset / 2);
            case CodeKind::data_stack:
                return offset >= 0 && offset % 2 == 0 && offset / 8 < s.data_used &&
                       data_instruction_start(s, offset / 2);
            case CodeKind::variable_heap:
                return offset >= 0 && offset % 2 == 0 && in_block_in_use(offset / 8);
            default:
                return false;
        }
    }

    // -----------------------------------------------------------------------------------------
    // Code values on a stack: an inline function value (its image) or a real double array
    // holding a bare instruction stream compiled into a workspace.

    // Walks the code of the value whose data start at the unit, marking its instruction starts
    // (word offsets from the stack's data base) in starts, or without starts just checking it.
    // *out_start receives the word where its image or stream starts, *out_end the words from
    // there to past its last instruction, *out_image whether it is an image.
    bool code_value_sound(const StackView& s, const ValueDescriptor& d, int64_t unit,
                          uint8_t* starts, int64_t* out_start, int32_t* out_end,
                          bool* out_image) const {
        const auto* code = reinterpret_cast<const CodeWord*>(s.data + unit);
        const int64_t word = 4 * unit;
        const int64_t room = 4 * int64_t{d.size};
        if (room > INT32_MAX) return false;
        int64_t budget = room;
        if (is_binary(d, BinaryTag::inline_function)) {
            // The value check has found the image inside the value.
            *out_start = word + 1;
            *out_image = true;
            return code_image_is_sound(code + 1, code[0], limits_, starts, word + 1, &budget,
                                       out_end);
        }
        if (!is_plain_double(d) || is_complex(d) || d.size == 0) return false;
        *out_start = word;
        *out_image = false;
        return code_stream_is_sound(code, static_cast<int32_t>(room), limits_, starts, word,
                                    &budget, out_end);
    }

    void mark_code_value(const StackView& s, const ValueDescriptor& d, int64_t unit) const {
        int64_t start = 0;
        int32_t end = 0;
        bool image = false;
        if (code_value_sound(s, d, unit, data_bits_, &start, &end, &image)) return;
        // A walk that failed leaves no instruction starts behind.
        for (int64_t w = 4 * unit; w < 4 * (unit + d.size); ++w)
            data_bits_[w >> 3] = static_cast<uint8_t>(data_bits_[w >> 3] & ~(1u << (w & 7)));
    }

    // An instruction start of a code value of the checked stack, found by walking the stack's
    // values again when there is no bitmap.
    bool data_instruction_start(const StackView& s, int64_t word) const {
        if (data_bits_) return bit_is_set(data_bits_, word);
        const int64_t unit = word / 4;
        int32_t limit = s.top;
        int64_t data_end = s.data_used;
        for (int32_t frame = s.innermost;;) {
            const auto* f = reinterpret_cast<const CallFrame*>(s.words + (frame < 0 ? 0 : frame));
            const int32_t from = frame < 0 ? 0 : frame + kFrameHeaderWords + frame_area_words(f);
            for (int32_t at = limit - kDescriptorWords; at >= from; at -= kDescriptorWords) {
                const auto* d = reinterpret_cast<const ValueDescriptor*>(s.words + at);
                data_end -= d->size;
                if (unit < data_end || unit >= data_end + d->size) continue;
                int64_t start = 0;
                int32_t end = 0;
                bool image = false;
                if (!code_value_sound(s, *d, data_end, nullptr, &start, &end, &image)) return false;
                const auto* code = reinterpret_cast<const CodeWord*>(s.data) + start;
                if (word < start || word >= start + end) return false;
                const auto rel = static_cast<int32_t>(word - start);
                return image ? is_image_instruction_start(code, end, rel)
                             : is_stream_instruction_start(code, end, rel);
            }
            if (frame < 0) return false;
            limit = frame;
            frame = f->link > 0 ? frame - f->link : -1;
        }
    }

    // -----------------------------------------------------------------------------------------
    // Stacks.

    // The descriptor of a stacked value as the value check reads it: a loop over a value's
    // columns counts its passes in the value's kind word above the kind bits, on the kinds
    // that such a loop takes (plain doubles, lists and arrays). False for any other kind word
    // with bits above the kind bits.
    static bool stacked_descriptor(const ValueDescriptor& d, ValueDescriptor* out) {
        *out = {d.kind & kKindMask, d.size, d.extra};
        if (d.kind == out->kind) return true;
        return (out->kind & kNotPlainDouble) == 0 || out->kind == kind_bit(ValueKind::list) ||
               has_array_header(*out);
    }

    // The values stacked in words [from, to), consuming data from *data_end downwards.
    bool values_sound(const StackView& s, int32_t from, int32_t to, int64_t* data_end) const {
        if ((to - from) % kDescriptorWords != 0) return false;
        for (int32_t at = to - kDescriptorWords; at >= from; at -= kDescriptorWords) {
            ValueDescriptor d;
            if (!stacked_descriptor(*reinterpret_cast<const ValueDescriptor*>(s.words + at), &d))
                return false;
            if (d.size < 0 || d.size > *data_end) return false;
            *data_end -= d.size;
            if (!value_sound(d.kind, d.size, d.extra, s.data + *data_end, s.capacity))
                return false;
            if (data_bits_) mark_code_value(s, d, *data_end);
        }
        return true;
    }

    bool frame_sound(const StackView& s, const CallFrame* f, int32_t index, int32_t limit) const {
        if (f->nlocals < 0 || f->name_capacity < 0) return false;
        // A frame with a name table holds at most one local per name.
        if (f->name_capacity > 0 && f->nlocals > f->name_capacity) return false;
        const int64_t area = f->name_capacity > 0 ? 9 * int64_t{f->name_capacity} : f->nlocals;
        if (int64_t{index} + kFrameHeaderWords + area > limit) return false;
        const int32_t* slots = s.words + index + kFrameHeaderWords;
        for (int32_t k = 0; k < frame_slot_count(f); ++k)
            if (slots[k] > 0 && !variable_block_sound(slots[k], s.capacity)) return false;
        return true;
    }

    bool frame_positions_sound(const StackView& s, const CallFrame* f) const {
        return position_sound(f->caller_kind, f->caller_offset, s) &&
               position_sound(f->catch_kind, f->catch_offset, s) &&
               position_sound(f->stop_kind, f->stop_offset, s);
    }

    // The stack, then the positions saved in its frames and the stack's own code position
    // (kind, offset), once every code value on it has been walked.
    bool stack_sound(const StackView& s, int32_t kind, int32_t offset) {
        if (s.top < 0 || s.top > s.capacity || s.data_used < 0 || s.data_used > s.data_capacity)
            return false;
        const int64_t bits = (4 * int64_t{s.data_used} + 8) / 8;
        data_bits_ = bits <= scratch_bytes_ ? scratch_ : nullptr;
        if (data_bits_) std::memset(data_bits_, 0, static_cast<size_t>(bits));
        if (!stack_layout_sound(s)) return false;
        for (int32_t frame = s.innermost; frame >= 0;) {
            const auto* f = reinterpret_cast<const CallFrame*>(s.words + frame);
            if (!frame_positions_sound(s, f)) return false;
            frame = f->link > 0 ? frame - f->link : -1;
        }
        return position_sound(kind, offset, s);
    }

    bool stack_layout_sound(const StackView& s) const {
        int32_t limit = s.top;
        int64_t data_end = s.data_used;
        int32_t frame = s.innermost;
        if (frame < -1) return false;
        while (frame >= 0) {
            if (frame > limit - kFrameHeaderWords) return false;
            const auto* f = reinterpret_cast<const CallFrame*>(s.words + frame);
            if (!frame_sound(s, f, frame, limit)) return false;
            if (!values_sound(s, frame + kFrameHeaderWords + frame_area_words(f), limit, &data_end))
                return false;
            limit = frame;
            // A frame entered without a caller frame links to -1.
            const int64_t below = f->link > 0 ? int64_t{frame} - f->link : -1;
            if (below < -1) return false;
            if (below == -1 && s.main && !is_base_frame(f)) return false;
            frame = static_cast<int32_t>(below);
        }
        return values_sound(s, 0, limit, &data_end) && data_end == 0;
    }

    // -----------------------------------------------------------------------------------------
    // Threads and semaphores.

    // A part of `bytes` bytes at offset (from the heap base), aligned to align, inside the
    // record's block after the record.
    static bool inside(int64_t offset, int64_t bytes, int64_t align, int64_t first, int64_t end) {
        return offset % align == 0 && offset >= first && bytes >= 0 && offset + bytes <= end;
    }

    bool thread_sound(int32_t index) {
        const int64_t units = block_units(index);
        if (units < kThreadRecordUnits) return false;
        const auto* r = reinterpret_cast<const ThreadRecord*>(heap_data(ctx_, index));
        const int64_t first = 8 * (int64_t{index} + kThreadRecordUnits);
        const int64_t end = 8 * (int64_t{index} + units);
        if (!inside(r->clock_state, ctx_->clock_state_size, 8, first, end) ||
            !inside(r->data_base, 8 * int64_t{r->data_capacity}, 8, first, end) ||
            !inside(r->descriptor_base, 4 * int64_t{r->descriptor_capacity}, 4, first, end))
            return false;
        if (!is_saved_kind(r->code_kind) || (r->trusted_code != 0 && r->trusted_code != 1))
            return false;
        auto* heap = reinterpret_cast<uint8_t*>(ctx_->heap_base);
        const StackView s{reinterpret_cast<int32_t*>(heap + r->descriptor_base),
                          r->descriptor_capacity,
                          r->descriptor_top,
                          r->innermost_frame,
                          reinterpret_cast<uint64_t*>(heap + r->data_base),
                          r->data_capacity,
                          r->data_used,
                          false};
        return stack_sound(s, r->code_kind, r->code_offset);
    }

    static bool is_saved_kind(int32_t kind) {
        return kind == 0 || kind == static_cast<int32_t>(CodeKind::code_area) ||
               kind == static_cast<int32_t>(CodeKind::data_stack) ||
               kind == static_cast<int32_t>(CodeKind::variable_heap);
    }

    // The list ends within as many records as the heap can hold, so a cycle is refused.
    bool threads_sound() {
        int64_t left = extent_ / (kThreadRecordUnits + 1) + 1;
        for (int32_t index = ctx_->thread_list; index != 0; --left) {
            if (left == 0 || !thread_sound(index)) return false;
            index = reinterpret_cast<const ThreadRecord*>(heap_data(ctx_, index))->next;
        }
        return true;
    }

    bool semaphores_sound() const {
        if (ctx_->semaphore_table == -1) return true;
        return block_in_use(ctx_->semaphore_table, ctx_->semaphore_capacity);
    }

    EngineContext* ctx_;
    int32_t extent_;
    const CodeWord* code_ = nullptr;
    CodeLimits limits_{0, 0, 0, nullptr};
    int64_t budget_ = 0;
    uint8_t* heap_bits_ = nullptr;
    uint8_t* code_bits_ = nullptr;
    uint8_t* scratch_ = nullptr;
    int64_t scratch_bytes_ = 0;
    uint8_t* data_bits_ = nullptr;  // instruction starts of the stack being checked, or null
    uint8_t pool_bits_[(kMaxPoolBytes + 8) / 8];
};

}  // namespace

const char* restored_state_fault(EngineContext* ctx, int32_t extent) {
    StateCheck check(ctx, extent);
    return check.fault();
}

}  // namespace mervato
