// The error path of the interpreter and the opcodes around it: error, warning, rethrow, lasterr,
// lasterror, the catch value, the try position and assert. An error is recorded, offered to the
// overloading fallback, given its message (the last error) and then caught by the nearest armed
// try outward; a user break is never caught, 403 and 404 pass over tries in restricted frames.
#include <cstring>

#include "vm/interpreter.h"

namespace mervato {

namespace {

// The refusal of a handler call while another handler runs: its caller deals with it quietly.
constexpr int kHandlerAlreadyRunning = 402;

// Opcode 342: arms (offset > 0) or disarms the innermost frame's try; the position stays.
void set_try(EngineContext* ctx, int32_t offset, int32_t depth, const CodeWord* end) {
    if (ctx->innermost_frame < 0) return;
    CallFrame* f = frame_at(ctx, ctx->innermost_frame);
    if (offset > 0) {
        CodePosition saved;
        save_position(ctx, &saved);
        vm_set_code_pointer(ctx, end + offset);
        f->catch_kind = ctx->code_kind;
        f->catch_offset = ctx->code_offset;
        ctx->code_offset = saved.offset;
    } else {
        f->catch_kind = 0;
    }
    f->catch_keep = depth;
}

// Opcode 345 [n]: the first of n arguments decides; a message and its values go to error.
int assert_(EngineContext* ctx, int n) {
    if (n < 1) return err::illegal;
    uint8_t truth = 0;
    if (int e = get_all_true(ctx, n - 1, &truth)) return e;
    if (truth) {
        for (int k = 0; k < n; ++k)
            drop_top_value(ctx);
        return err::ok;
    }
    if (n == 1) return err::assert_;
    return error(ctx, n - 1, 0);
}

}  // namespace

int run_error_opcode(EngineContext* ctx, uint32_t op, const CodeWord** ip) {
    const CodeWord* w = *ip;
    const auto code = static_cast<Opcode>(op);
    switch (code) {
        case Opcode::error:
        case Opcode::warning:
            *ip = w + 1;
            return error(ctx, w[0], code == Opcode::warning ? 1 : 0);
        case Opcode::rethrow:
            return rethrow(ctx);
        case Opcode::lasterr:
            *ip = w + 1;
            return lasterr(ctx, w[0], 'l');
        case Opcode::lasterror:
            return lasterr(ctx, 1, 'L');
        case Opcode::push_caught_error:
            return lasterr(ctx, 1, 'M');
        case Opcode::set_catch:
            *ip = w + 2;
            set_try(ctx, w[0], w[1], *ip);
            return err::ok;
        case Opcode::assert_:
            *ip = w + 1;
            return assert_(ctx, w[0]);
        default:
            return err::notSupported;
    }
}

void close_out_profiled_line(EngineContext* ctx) {
    if (ctx->profiled_function < 0 || ctx->innermost_frame < 0) return;
    if (frame_at(ctx, ctx->innermost_frame)->function_id != ctx->profiled_function) return;
    add_profiled_time(ctx);
    ctx->current_profiled_line = -1;
}

int handle_error(EngineContext* ctx, int status, const CodeWord* start, const CodeWord** ip) {
    if (ctx->error_function < 0 && ctx->error_line <= 0) set_last_error(ctx, status, 0);
    if (ctx->error_context_name[0] == '\0' && status != err::user && status != err::halted &&
        start != nullptr) {
        char name[kOpcodeNameBytes + 1] = {};
        opcode_name(ctx, static_cast<uint16_t>(*start), false, name);
        std::memcpy(ctx->error_context_name, name, sizeof name);
    }
    status = try_overload_fallback(ctx, status, start, ip);
    if (status == err::ok) return err::ok;
    if (ctx->pending_message_block < 0) {
        char text[kReportBytes];
        int length = 0;
        get_error_message_text(ctx, status, true, text, sizeof text, &length);
        set_error_message(ctx, status, text, length, false);
    }
    take_error_message(ctx);
    if (status != err::halted) {
        CodePosition catch_position;
        const bool security = status == err::secViolation || status == err::secViolationGlobal;
        if (find_catch_frame(ctx, security, &catch_position)) {
            ctx->code_kind = catch_position.kind;
            ctx->code_offset = catch_position.offset;
            *ip = vm_get_code_pointer(ctx);
            return err::ok;
        }
    }
    profiler_close_out(ctx);
    ctx->code_kind = static_cast<int32_t>(CodeKind::none);
    // A nested run hands its error to the run that started it, which reports it.
    if (status != kHandlerAlreadyRunning && ctx->trusted_code == 0) print_traceback(ctx, status);
    return status;
}

}  // namespace mervato
