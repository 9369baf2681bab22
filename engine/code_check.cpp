// Code checks for outside data. Every read of an instruction word is measured against the room
// first, so a damaged image is refused without reading past it.
#include "engine/code_check.h"

namespace mervato {

namespace {

bool is_jump(int32_t opcode) {
    switch (static_cast<Opcode>(opcode)) {
        case Opcode::jump:
        case Opcode::jump_if_true:
        case Opcode::jump_if_false:
        case Opcode::case_test:
        case Opcode::for_columns:
        case Opcode::for_range:
        case Opcode::or_else:
        case Opcode::and_then:
            return true;
        default:
            return false;
    }
}

// The operand word of an instruction that holds a SymbolId, or 0 when it holds none.
int32_t name_operand(int32_t opcode) {
    switch (static_cast<Opcode>(opcode)) {
        case Opcode::named_key:
        case Opcode::field_by_name:
            return 1;
        case Opcode::index_paren_field:
            return 3;
        default:
            return 0;
    }
}

bool name_sound(CodeWord id, const CodeLimits& limits) {
    if (id >= 0 || id < -limits.pool_bytes) return false;
    return limits.name_starts == nullptr || bit_is_set(limits.name_starts, limits.pool_bytes + id);
}

bool names_local(int32_t opcode) {
    return opcode == op_of(Opcode::load_local) || opcode == op_of(Opcode::store_local) ||
           (opcode >= op_of(Opcode::display_local) && opcode <= op_of(Opcode::clear_local));
}

// Length of the instruction at pos, or 0 when it does not fit the room or its operands are
// out of range.
int32_t checked_length(const CodeWord* image, int32_t pos, int32_t room, int32_t locals,
                       const CodeLimits& limits) {
    const CodeWord* at = image + pos;
    const int32_t opcode = static_cast<uint16_t>(at[0]);
    if (opcode >= kFirstExtensionOpcode) {
        if (opcode - kFirstExtensionOpcode >= limits.extension_rows) return 0;
        return room - pos >= kExtensionCallWords ? kExtensionCallWords : 0;
    }
    const OperandKind kind = opcode_table()[static_cast<size_t>(opcode)].kind;
    const int32_t length_words = kind == OperandKind::binary                                 ? 3
                                 : kind == OperandKind::text8 || kind == OperandKind::text16 ? 2
                                                                                             : 1;
    if (room - pos < length_words) return 0;
    const int32_t length = instruction_length(at);
    if (length < 1 || length > room - pos) return 0;
    if (names_local(opcode) && (at[1] < 0 || at[1] >= locals)) return 0;
    if (opcode == op_of(Opcode::call_function) && (at[1] < 0 || at[1] >= limits.rows)) return 0;
    const int32_t name = name_operand(opcode);
    if (name != 0 && (name >= length || !name_sound(at[name], limits))) return 0;
    return length;
}

// The first instruction of a function image, or -1 when its header does not fit.
int32_t first_instruction(const CodeWord* image, int32_t room) {
    if (room < kImageHeaderWords) return -1;
    const CodeImageHeader* h = image_header(image);
    if (h->locals < 0 || h->inputs < 0 || h->outputs < 0 || h->outputs > h->locals) return -1;
    if (kImageHeaderWords + int64_t{h->inputs} > room) return -1;
    for (int32_t i = 0; i < h->inputs; ++i) {
        const CodeWord w = image[kImageHeaderWords + i];
        if (w != kIgnoredInput && (w < 0 || w >= h->locals)) return -1;
    }
    const int64_t names = (h->flags & kImageNoNames) ? 0 : int64_t{h->locals} * kImageNameWords;
    const int64_t start = kImageHeaderWords + int64_t{h->inputs} + names;
    return start < room ? static_cast<int32_t>(start) : -1;
}

}  // namespace

namespace {

// Instruction starts from start up to end, walked again; whether word is one of them.
bool is_start_from(const CodeWord* code, int32_t start, int32_t end, int32_t word) {
    int32_t pos = start;
    while (pos < word && pos < end)
        pos += instruction_length(code + pos);
    return pos == word && pos < end;
}

// Walks the instructions from start within room (locals: the bound of local operands), up to
// the first `last` opcode past every forward jump target, then checks that every jump lands on
// an instruction start.
bool walk_is_sound(const CodeWord* code, int32_t start, int32_t room, int32_t locals,
                   Opcode last, const CodeLimits& limits, uint8_t* starts, int64_t starts_offset,
                   int64_t* budget, int32_t* out_end) {
    int32_t farthest = start;
    int32_t end = -1;
    for (int32_t pos = start; pos < room;) {
        const int32_t length = checked_length(code, pos, room, locals, limits);
        if (length == 0 || *budget < length) return false;
        *budget -= length;
        if (starts) set_bit(starts, starts_offset + pos);
        const int32_t opcode = static_cast<uint16_t>(code[pos]);
        if (is_jump(opcode)) {
            const int64_t target = int64_t{pos} + length + code[pos + 1];
            if (target < start || target >= room) return false;
            if (target > farthest) farthest = static_cast<int32_t>(target);
        }
        if (opcode == op_of(last) && pos >= farthest) {
            end = pos + 1;
            break;
        }
        pos += length;
    }
    if (end < 0) return false;
    // Every jump lands on an instruction start before the end.
    for (int32_t pos = start; pos < end;) {
        const int32_t length = instruction_length(code + pos);
        if (is_jump(static_cast<uint16_t>(code[pos]))) {
            const int32_t target = pos + length + code[pos + 1];
            const bool on_start = starts ? bit_is_set(starts, starts_offset + target)
                                         : is_start_from(code, start, end, target);
            if (!on_start) return false;
        }
        pos += length;
    }
    *out_end = end;
    return true;
}

}  // namespace

bool code_image_is_sound(const CodeWord* image, int32_t room, const CodeLimits& limits,
                         uint8_t* starts, int64_t starts_offset, int64_t* budget,
                         int32_t* out_end) {
    const int32_t start = first_instruction(image, room);
    if (start < 0) return false;
    // A constant definition is an expression list: its code ends at a block return.
    const Opcode last = (image_header(image)->flags & kImageDefine) ? Opcode::return_block
                                                                   : Opcode::return_function;
    return walk_is_sound(image, start, room, image_header(image)->locals, last, limits, starts,
                         starts_offset, budget, out_end);
}

bool code_stream_is_sound(const CodeWord* code, int32_t room, const CodeLimits& limits,
                          uint8_t* starts, int64_t starts_offset, int64_t* budget,
                          int32_t* out_end) {
    // Workspace code names the locals of the frame it runs in, which the VM bounds.
    return walk_is_sound(code, 0, room, INT32_MAX, Opcode::return_block, limits, starts,
                         starts_offset, budget, out_end);
}

bool is_image_instruction_start(const CodeWord* image, int32_t end, int32_t word) {
    const int32_t start = first_instruction(image, end);
    return start >= 0 && is_start_from(image, start, end, word);
}

bool is_stream_instruction_start(const CodeWord* code, int32_t end, int32_t word) {
    return is_start_from(code, 0, end, word);
}

}  // namespace mervato
