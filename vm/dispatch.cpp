// vm_run, the interpreter loop: entry, the boundary between instructions, fetch and dispatch,
// the statuses 500 to 505 and leaving. The instruction pointer lives in a local whose address
// is never taken, so that it stays in a register; helpers that move it get a copy and give it
// back. It is written to the context's position before anything that may start VRK code, read
// the position or move the code, and whenever the run leaves.
//
// The common instructions of scalar code (literals, local loads and stores, arithmetic and
// comparisons of two real double scalars, conditional jumps, the range step and line markers
// that nobody listens to) complete in the loop itself and fetch the next opcode directly. The
// boundary work (pending calls, the break poll, the slice check) runs after every other
// instruction: backward jumps, calls, returns, errors and the built-in handlers.
#include <cmath>
#include <cstring>

#include "builtins/element_loops.h"
#include "vm/interpreter.h"

namespace mervato {

namespace {

// The abort poll runs when the pass counter taken at a boundary is above this: the first poll
// comes at the 503rd boundary of a run, then every 503 boundaries.
constexpr int kPassesBetweenPolls = 501;

class Run {
  public:
    Run(EngineContext* ctx, bool nested) : ctx_(ctx), nested_(nested) {}

    // Ends the run with a result, the running flag cleared unless the run is nested.
    int stop(int result) const {
        if (!nested_) ctx_->running = 0;
        return result;
    }

    // Leaving with a status: a failing language thread ends, any other current thread hands
    // over to the main thread. Blocked and retried instructions suspend the run.
    int leave(int status) const {
        const bool suspended = status == err::ok || status == err::suspended ||
                               status == err::blocked || status == err::retry;
        if (ctx_->current_thread != 0) {
            if (suspended)
                switch_thread(ctx_, 0);
            else
                remove_thread(ctx_, ctx_->current_thread);
        }
        return stop(status == err::blocked || status == err::retry ? err::suspended : status);
    }

  private:
    EngineContext* ctx_;
    bool nested_;
};

bool thread_current(const EngineContext* ctx) {
    return ctx->current_thread != 0;
}
bool threads_exist(const EngineContext* ctx) {
    return ctx->thread_list != 0;
}

// The result of a comparison opcode on two real double scalars, as the relational handler's
// own scalar road gives it: NaN is unordered, so only ~= holds for it.
bool compare_scalars(Opcode code, double x, double u) {
    const bool ordered = !std::isnan(x) && !std::isnan(u);
    switch (code) {
        case Opcode::lt:
            return ordered && x < u;
        case Opcode::gt:
            return ordered && u < x;
        case Opcode::le:
            return ordered && x <= u;
        case Opcode::ge:
            return ordered && u <= x;
        case Opcode::eq:
            return ordered && x == u;
        default:  // ne
            return !(ordered && x == u);
    }
}

// The arithmetic opcodes whose real-scalar result is one IEEE operation, as the handlers'
// shared scalar road computes it.
double combine_scalars(Opcode code, double x, double u) {
    switch (code) {
        case Opcode::plus:
            return x + u;
        case Opcode::minus:
            return x - u;
        case Opcode::times:
        case Opcode::mtimes:
            return x * u;
        default:  // rdivide, mrdivide
            return x / u;
    }
}

// A line marker that changes nothing but the frame's function and line: no profiler counts
// the function, no trace prints it, the frame is not being debugged and no breakpoint is set.
bool quiet_line_marker(EngineContext* ctx, int32_t function_id, int32_t line) {
    if (ctx->innermost_frame < 0) return true;
    if (ctx->breakpoint_count > 0 || ctx->trace_function != -1 ||
        (ctx->profile_counters > 0 && ctx->profiled_function >= 0))
        return false;
    CallFrame* f = frame_at(ctx, ctx->innermost_frame);
    if (f->debug_state != 0) return false;
    f->function_id = function_id;
    f->line = line;
    return true;
}

// end_time_slice on a copy of the instruction pointer, so that the loop's own never has its
// address taken.
[[gnu::always_inline]] inline bool slice_ends(EngineContext* ctx, const CodeWord** ip) {
    const CodeWord* at = *ip;
    const bool ends = end_time_slice(ctx, &at);
    *ip = at;
    return ends;
}

}  // namespace

int vm_run(EngineContext* ctx, int yield_on_loop) {
    // Entry.
    const bool nested = ctx->running != 0;
    if (nested && ctx->trusted_code == 0) return err::ok;
    if (ctx->last_error == err::debugging) return err::debugging;
    run_pending_call(ctx, nullptr);
    if (vm_get_code_pointer(ctx) == nullptr) {
        if (!threads_exist(ctx)) return err::ok;
        switch_thread(ctx, -1);
    }
    if (ctx->clock != nullptr && threads_exist(ctx))
        reinterpret_cast<ClockCallback>(ctx->clock)(reinterpret_cast<void*>(ctx->clock_data), 0, 1);
    const CodeWord* ip = vm_get_code_pointer(ctx);
    ctx->running = 1;
    const Run run(ctx, nested);
    // Read by the backward jumps, which suspend the run when it is set.
    const bool yield_at_loops = (yield_on_loop & 0xFF) != 0;
    int passes = 0;

    for (;;) {
        // The boundary.
        if (ip == nullptr) {
            ctx->code_kind = static_cast<int32_t>(CodeKind::none);
            if (thread_current(ctx)) switch_thread(ctx, 0);
            return run.stop(ctx->code_kind != 0 ? err::suspended : err::ok);
        }
        if (ctx->pending_message_block >= 0) {
            heap_free(ctx, ctx->pending_message_block);
            ctx->pending_message_block = -1;
        }
        ctx->error_function = -1;
        ctx->error_line = -1;
        ctx->error_context_name[0] = '\0';
        if (ctx->pending_count > 0) {
            const CodeWord* at = ip;
            run_pending_call(ctx, &at);
            ip = at;
            if (ip == nullptr) continue;
        }
        int status = err::ok;
        const CodeWord* start = ip;
        // While language threads exist every instruction but the few that always fetched
        // directly ends at the boundary, so that time slices end where they always did.
        const bool direct = !threads_exist(ctx);
        if (passes++ > kPassesBetweenPolls) {
            if (poll_abort(ctx))
                status = err::halted;
            else
                passes = 0;
        }

        // Fetch and dispatch. Direct completions fetch the next opcode at once; every other
        // instruction ends at the boundary or with a status.
        while (status == err::ok) {
            start = ip;
            const uint32_t op = static_cast<uint16_t>(*ip++);
            const auto code = static_cast<Opcode>(op);
            switch (code) {
                case Opcode::nop:
                    continue;
                case Opcode::constant_zero:
                    if ((status = push_inline_real(ctx, 0.0)) == err::ok) continue;
                    break;
                case Opcode::constant_one:
                    if ((status = push_inline_real(ctx, 1.0)) == err::ok) continue;
                    break;
                case Opcode::drop:
                    drop_top_value(ctx);
                    continue;
                case Opcode::pi:
                    status = push_inline_real(ctx, kPi);
                    break;
                case Opcode::goldenratio:
                    status = push_inline_real(ctx, kGoldenRatio);
                    break;
                case Opcode::int16_real:
                    if ((status = push_inline_real(ctx, *ip++)) == err::ok && direct) continue;
                    break;
                case Opcode::double_real: {
                    double x = 0;
                    std::memcpy(&x, ip, sizeof x);
                    ip += 4;
                    if ((status = push_inline_real(ctx, x)) == err::ok && direct) continue;
                    break;
                }
                case Opcode::i:
                case Opcode::int16_imaginary:
                case Opcode::double_imaginary:
                case Opcode::single_real:
                case Opcode::single_imaginary:
                case Opcode::int8_literal:
                case Opcode::int16_class_literal:
                case Opcode::int32_short:
                case Opcode::uint8_literal:
                case Opcode::uint16_literal:
                case Opcode::uint32_short:
                case Opcode::int32_literal:
                case Opcode::uint32_literal:
                case Opcode::int64_short:
                case Opcode::uint64_short:
                case Opcode::int64_literal:
                case Opcode::uint64_literal:
                case Opcode::string8:
                case Opcode::string16:
                case Opcode::binary_data:
                case Opcode::no_value:
                case Opcode::named_key:
                case Opcode::write_text8:
                case Opcode::write_text16:
                case Opcode::copy_values:
                case Opcode::roll_values:
                case Opcode::empty_matrix:
                case Opcode::info: {
                    const CodeWord* at = ip;
                    status = run_literal(ctx, op, &at);
                    ip = at;
                    break;
                }

                // Two real double scalars: the result replaces the left operand. Any other
                // operands take the handler's road.
                case Opcode::plus:
                case Opcode::minus:
                case Opcode::times:
                case Opcode::rdivide:
                case Opcode::mtimes:
                case Opcode::mrdivide:
                    if (double* x = real_scalar_pair(ctx)) {
                        finish_real_scalar_pair(ctx, x, combine_scalars(code, x[0], x[1]));
                        if (direct) continue;
                        break;
                    }
                    goto builtin;
                // A comparison of two real double scalars that a conditional jump tests: the
                // jump decides on it at once and no logical is pushed. The handler's room check
                // stays, so that a full stack fails at the comparison as before.
                case Opcode::lt:
                case Opcode::gt:
                case Opcode::le:
                case Opcode::ge:
                case Opcode::eq:
                case Opcode::ne: {
                    const auto test = static_cast<Opcode>(static_cast<uint16_t>(*ip));
                    if (!direct || (test != Opcode::jump_if_false && test != Opcode::jump_if_true))
                        goto builtin;
                    constexpr int32_t kLogicalUnits = 3;
                    const double* x = real_scalar_pair(ctx);
                    if (x == nullptr || !descriptor_room(ctx, kDescriptorWords) ||
                        !data_fits_keeping_one(ctx, kLogicalUnits))
                        goto builtin;
                    const bool truth = compare_scalars(code, x[0], x[1]);
                    ctx->descriptor_top -= 2 * kDescriptorWords;
                    ctx->data_used -= 2;
                    const int32_t offset = ip[1];
                    ip += 2;
                    if (truth != (test == Opcode::jump_if_true)) continue;
                    ip += offset;
                    if (offset >= 0) continue;
                    if (yield_at_loops) status = err::suspended;
                    break;
                }

                // Jumps: offsets count from the end of the two-word instruction. A forward
                // plain jump fetches directly; every jump taken backwards is a full boundary
                // and, with yield_on_loop, suspends the run at its target.
                case Opcode::jump: {
                    const int32_t offset = *ip++;
                    ip += offset;
                    if (offset >= 0) continue;
                    if (yield_at_loops) status = err::suspended;  // made interrupt_execution below
                    break;
                }
                case Opcode::jump_if_true:
                case Opcode::jump_if_false:
                case Opcode::or_else:
                case Opcode::and_then: {
                    const int32_t offset = *ip++;
                    uint8_t truth = 0;
                    if ((status = pop_all_true(ctx, &truth)) != err::ok) break;
                    const bool jump = (code == Opcode::jump_if_true || code == Opcode::or_else)
                                          ? truth != 0
                                          : truth == 0;
                    const bool short_circuit =
                        code == Opcode::or_else || code == Opcode::and_then;
                    if (!jump) {
                        if (short_circuit || !direct) break;
                        continue;
                    }
                    // A short circuit that decides leaves the deciding operand as the result.
                    if (short_circuit) unpop(ctx);
                    ip += offset;
                    if (offset >= 0 && !short_circuit && direct) continue;
                    if (offset < 0 && yield_at_loops) status = err::suspended;
                    break;
                }
                case Opcode::no_jump:  // no-op with one operand
                    ++ip;
                    continue;
                case Opcode::case_test: {
                    const int32_t offset = *ip++;
                    bool matched = false;
                    if ((status = switch_case_match(ctx, &matched)) == err::ok && !matched)
                        ip += offset;
                    break;
                }
                case Opcode::for_columns:
                case Opcode::for_range: {
                    const int32_t offset = *ip++;
                    status =
                        code == Opcode::for_columns ? for_next_column(ctx) : for_next_range(ctx);
                    if (status == err::indexOutOfRange) {  // the loop is done
                        status = err::ok;
                        ip += offset;
                    }
                    if (status == err::ok && code == Opcode::for_range && direct) continue;
                    break;
                }
                case Opcode::range_loop_start:
                    status = make_range_value(ctx, *ip++);
                    break;
                case Opcode::range_loop_empty: {
                    bool empty = false;
                    status = range_last_element(ctx, &empty);
                    if (empty) ip += 2;  // the store of the last element goes with it
                    break;
                }
                case Opcode::error:
                case Opcode::warning:
                case Opcode::rethrow:
                case Opcode::lasterr:
                case Opcode::lasterror:
                case Opcode::push_caught_error:
                case Opcode::set_catch:
                case Opcode::assert_:
                {
                    const CodeWord* at = ip;
                    status = run_error_opcode(ctx, op, &at);
                    ip = at;
                    break;
                }
                case Opcode::line_marker: {
                    if (quiet_line_marker(ctx, ip[0], ip[1])) {
                        ip += 2;
                        continue;
                    }
                    const int r = line_marker(ctx, ip[0], ip[1], ip + 2);
                    ip += 2;
                    if (r == err::ok) continue;
                    if (r == kTraceBoundary) break;
                    if (r == err::debugging) {
                        if (thread_current(ctx)) switch_thread(ctx, 0);
                        return run.stop(r);
                    }
                    status = r;
                    break;
                }

                case Opcode::call_function:  // call a function-table row [row][nargin][nargout]
                    vm_set_code_pointer(ctx, ip + 3);
                    status = call_function_row(ctx, ip[0], ip[1], ip[2]);
                    ip = vm_get_code_pointer(ctx);
                    break;
                case Opcode::call_by_name:  // call with list expansion [n][nargout]
                    vm_set_code_pointer(ctx, ip + 2);
                    status = call_with_expansion(ctx, ip[0], ip[1]);
                    ip = vm_get_code_pointer(ctx);
                    break;
                case Opcode::return_function:
                case Opcode::return_block:
                    // A frame marked to resume re-enters its extension handler: the handler's
                    // status is the return's.
                    if (code == Opcode::return_function) profiler_close_out(ctx);
                    status = code == Opcode::return_function ? return_from_function(ctx)
                                                             : return_simple(ctx);
                    ip = vm_get_code_pointer(ctx);
                    if (status != err::ok || ip != nullptr) break;
                    // The outermost frame returned to native code.
                    if (!thread_current(ctx)) return run.stop(err::ok);
                    // The thread's code is done: it stays linked with code kind 0 and the
                    // next runnable thread, or the main thread, goes on.
                    switch_thread(ctx, -1);
                    ip = vm_get_code_pointer(ctx);
                    if (ip == nullptr) return run.leave(err::ok);
                    break;
                case Opcode::thread_end:  // end of code
                    if (!thread_current(ctx)) {
                        ctx->code_kind = static_cast<int32_t>(CodeKind::none);
                        return run.stop(err::ok);
                    } else {
                        const int32_t thread = ctx->current_thread;
                        switch_thread(ctx, 0);
                        remove_thread(ctx, thread);
                        ip = vm_get_code_pointer(ctx);
                        if (ip == nullptr) return run.stop(err::ok);
                    }
                    break;

                case Opcode::load_local:
                case Opcode::store_local: {
                    if (direct && (code == Opcode::load_local ? load_own_local(ctx, *ip)
                                                             : store_own_local(ctx, *ip))) {
                        ++ip;
                        continue;
                    }
                    const CodeWord* at = ip;
                    status = run_variable_opcode(ctx, op, &at);
                    ip = at;
                    if (status == err::ok && direct) continue;
                    break;
                }

                default:
                    if (op >= kFirstVariableOpcode && op <= kLastVariableOpcode) {
                        const CodeWord* at = ip;
                        status = run_variable_opcode(ctx, op, &at);
                        ip = at;
                    } else if (op >= kFirstExtensionOpcode || code == Opcode::extension_dispatch) {
                        status = run_extension_instruction(ctx, op, ip);
                        if (status == err::ok || status == err::suspended ||
                            status == err::debugging)
                            ip = vm_get_code_pointer(ctx);  // the handler may have moved it
                    } else {
                    builtin:
                        const CodeWord* at = ip;
                        status = run_builtin_opcode(ctx, op, &at);
                        ip = at;
                    }
                    break;
            }
            break;
        }

        if (status == err::ok) {
            // The slice check, only while language threads exist.
            if (threads_exist(ctx) && time_slice_over(ctx) && slice_ends(ctx, &ip))
                return run.stop(err::ok);
            continue;
        }

        // Statuses.
        switch (status) {
            case err::sleeping:  // the instruction is complete; the slice ends
                ip = start + instruction_length(start);
                if (slice_ends(ctx, &ip)) return run.stop(err::ok);
                if (thread_current(ctx)) continue;
                status = interrupt_execution(ctx);
                break;
            case err::retry:  // the instruction runs again at the next vm_run
                ip = start;
                break;
            case err::blocked:  // the instruction runs again later; other threads may run first
                ip = start;
                if (thread_current(ctx)) break;
                if (slice_ends(ctx, &ip)) return run.stop(err::ok);
                if (thread_current(ctx)) continue;
                status = interrupt_execution(ctx);
                break;
            case err::suspended:
                status = interrupt_execution(ctx);
                break;
            default:
                break;
        }
        if (status == err::suspended || status == err::blocked || status == err::retry) {
            vm_set_code_pointer(ctx, ip);
            return run.leave(status);
        }
        if (status == err::debugging) {
            if (ctx->innermost_frame >= 0) {
                CallFrame* frame = frame_at(ctx, ctx->innermost_frame);
                if (frame->debug_state >= kDebugStop) {
                    vm_set_code_pointer(ctx, ip);
                    frame->stop_kind = ctx->code_kind;
                    frame->stop_offset = ctx->code_offset;
                }
            }
            return run.leave(status);
        }
        if (status == err::ok) continue;
        const CodeWord* at = ip;
        status = handle_error(ctx, status, start, &at);
        ip = at;
        if (status == err::ok) continue;  // caught: ip is the catch code
        return run.leave(status);
    }
}

}  // namespace mervato
