// Running a ready-made instruction sequence as a code block in a frame of its own. Until the
// interpreter runs code blocks, the instructions that built-ins' blocks use (locals, References,
// rolls and the assignment chain) are carried out here directly, one after the other, and the
// frame returns when the sequence ends.
#include <cstring>

#include "compiler/compiler.h"

namespace mervato {

namespace {

int execute_block(EngineContext* ctx, const CodeWord* words, int32_t n) {
    for (int32_t pc = 0; pc < n;) {
        const auto op = static_cast<Opcode>(static_cast<uint16_t>(words[pc]));
        auto operand = [&](int k) { return pc + k < n ? words[pc + k] : CodeWord{0}; };
        int e = err::ok;
        switch (op) {
            case Opcode::load_local:
                e = load_variable(ctx, operand(1));
                pc += 2;
                break;
            case Opcode::store_local:
                e = store_variable(ctx, operand(1));
                pc += 2;
                break;
            case Opcode::assign_chain_start:
                e = reference_variable(ctx, operand(1), true);
                pc += 2;
                break;
            case Opcode::roll_values:
                roll_values(ctx, operand(1), operand(2));
                pc += 3;
                break;
            case Opcode::index_brace:
                e = select_list_element(ctx, false, operand(1), static_cast<uint16_t>(operand(2)),
                                        0);
                pc += 3;
                break;
            case Opcode::assign_chain_end:
                e = store_slice_through_ref(ctx);
                pc += 1;
                break;
            case Opcode::assign_chain_index:
                e = indexed_assign_through_ref(ctx, operand(1), static_cast<uint16_t>(operand(2)));
                pc += 3;
                break;
            case Opcode::return_block:
                return err::ok;
            default:
                return err::notSupported;
        }
        if (e) return e;
    }
    return err::ok;
}

}  // namespace

int run_code_block(EngineContext* ctx, const CodeWord* words, int32_t n, int32_t nargin,
                   int32_t nargout, int32_t extra_locals, int32_t library,
                   bool save_position_flag) {
    CodePosition saved;
    save_position(ctx, &saved);
    if (int e = enter_function(ctx, save_position_flag ? &saved : nullptr, nullptr, library, 0,
                               nargout < 0 ? 1 : nargout, nargin, false, false, 0))
        return e;
    const int32_t F = ctx->innermost_frame;
    if (extra_locals > 0) {
        // The new slots go right after the header; the inputs above them move up.
        if (int64_t{ctx->descriptor_top} + extra_locals >= ctx->descriptor_capacity) {
            unwind_frames(ctx, F);
            return err::stackOverflow;
        }
        const int32_t own_end = frame_own_end(ctx, F);
        std::memmove(ctx->descriptor_base + own_end + extra_locals, ctx->descriptor_base + own_end,
                     4 * static_cast<size_t>(ctx->descriptor_top - own_end));
        for (int32_t k = 0; k < extra_locals; ++k)
            ctx->descriptor_base[own_end + k] = -1;
        ctx->descriptor_top += extra_locals;
        frame_at(ctx, F)->nlocals += extra_locals;
    }
    if (int e = execute_block(ctx, words, n)) {
        unwind_frames(ctx, F);
        restore_position(ctx, &saved);
        return e;
    }
    return return_simple(ctx);
}

}  // namespace mervato
