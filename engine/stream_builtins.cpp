// Descriptor control built-ins (fclose, redirect, fflush, fseek, ftell, feof, clc, fionread)
// and the argument and sandbox helpers of every stream built-in. In a restricted frame the
// stream built-ins reach only descriptors 0, 1 and 2; closing all and redirecting are refused.
#include <cmath>

#include "engine/engine.h"

namespace mervato {

namespace {

// Both int32 limits are exact as doubles, so the comparisons below are made against the true
// bounds.
constexpr double kInt32Low = -2147483648.0;
constexpr double kInt32High = 2147483647.0;

// Reads the real scalar at the depth; the wrong kind is 46, as for every handler.
int real_arg(EngineContext* ctx, int depth, double* x) {
    const int e = get_real_scalar(ctx, depth, x);
    return e == err::wrongType ? err::wrongType46 : e;
}

// Leaves the no-value result of a call made as a statement.
int statement_result(EngineContext* ctx, int nargout) {
    // Only a negative nargout pushes the void value; with nargout 0 nothing is left in place of
    // the arguments.
    return nargout < 0 ? push_void(ctx) : err::ok;
}

// Sends a request that has no result to the descriptor given as the top value and removes it.
int control_request(EngineContext* ctx, IoControlRequest request) {
    int32_t fd = 0;
    if (int e = get_integer_arg(ctx, 0, &fd)) return e;
    if (int e = check_sandbox_descriptor(ctx, fd)) return e;
    if (int e = stream_iocontrol(ctx, fd, request, 0, nullptr, nullptr)) return e;
    // The argument goes only once the request has succeeded; every error return above leaves it on
    // the stack.
    drop_below(ctx, 0, 1);
    return err::ok;
}

// Writes "stdout (fd=1) -> fd=T" or the stderr line, with " copy" for a copying redirection.
int list_redirection(EngineContext* ctx, int fd) {
    // Any fd but 1 selects the stderr fields, so callers must pass 1 or 2. With stdout_target 2
    // and stdout_copy set, the line for fd 1 reads "stdout (fd=1) -> fd=2 copy".
    const int32_t target = fd == 1 ? ctx->stdout_target : ctx->stderr_target;
    const bool copy = (fd == 1 ? ctx->stdout_copy : ctx->stderr_copy) != 0;
    // The listing goes to descriptor 1 for both lines, the stderr one included.
    if (int e = stream_write(ctx, 1, fd == 1 ? "stdout" : "stderr", -1)) return e;
    if (int e = stream_write(ctx, 1, " (fd=", -1)) return e;
    if (int e = stream_write_number(ctx, 1, fd)) return e;
    if (int e = stream_write(ctx, 1, ") -> fd=", -1)) return e;
    if (int e = stream_write_number(ctx, 1, target)) return e;
    if (copy) {
        if (int e = stream_write(ctx, 1, " copy", -1)) return e;
    }
    return stream_write_newline(ctx, 1);
}

// The position of fd by tell, or the error of the request.
int tell(EngineContext* ctx, int fd, int32_t* position) {
    return stream_iocontrol(ctx, fd, IoControlRequest::tell, 0, position, nullptr);
}
int seek(EngineContext* ctx, int fd, IoControlRequest origin, int32_t offset) {
    return stream_iocontrol(ctx, fd, origin, offset, nullptr, nullptr);
}

// The bytes left after the position, found by seeking to the end and back.
int bytes_to_end(EngineContext* ctx, int fd, double* count) {
    int32_t position = 0, end = 0;
    // Nothing has moved yet if this fails, so there is no position to put back.
    if (int e = tell(ctx, fd, &position)) return e;
    int e = seek(ctx, fd, IoControlRequest::seek_end, 0);
    if (e == err::ok) e = tell(ctx, fd, &end);
    // The position is put back even when the end could not be told.
    const int back = seek(ctx, fd, IoControlRequest::seek_begin, position);
    // The first error wins; a failed seek back is reported only when the steps before it
    // succeeded. With position 10 and end 25 the count is 15.
    if (e == err::ok) e = back;
    *count = static_cast<double>(int64_t{end} - position);
    return e;
}

}  // namespace

// The frame is looked at only for numbers outside 0 to 2; negative numbers count as outside.
int check_sandbox_descriptor(const EngineContext* ctx, int fd) {
    if (fd >= 0 && fd <= 2) return err::ok;
    return in_restricted_frame(ctx) ? err::secViolation : err::ok;
}

int get_truncated_arg(EngineContext* ctx, int depth, int32_t* out) {
    double x = 0.0;
    if (int e = real_arg(ctx, depth, &x)) return e;
    // The bounds are one wider than int32 because the cast drops the fraction: 2147483647.5 passes
    // and gives 2147483647, while 2147483648.0 is refused. NaN needs its own test since it fails
    // both comparisons, and casting it or a value out of range is undefined.
    if (std::isnan(x) || x <= kInt32Low - 1.0 || x >= kInt32High + 1.0) return err::outOfRangeArg;
    *out = static_cast<int32_t>(x);
    return err::ok;
}

int get_integer_arg(EngineContext* ctx, int depth, int32_t* out) {
    double x = 0.0;
    if (int e = real_arg(ctx, depth, &x)) return e;
    if (std::isnan(x)) return err::outOfRangeArg;
    // The fraction test comes before the range test, so 3000000000.5 answers err::nonIntArg. An
    // infinity equals its own truncation, passes here and is caught by the range test.
    if (x != std::trunc(x)) return err::nonIntArg;
    if (x < kInt32Low || x > kInt32High) return err::outOfRangeArg;
    *out = static_cast<int32_t>(x);
    return err::ok;
}

int fclose(EngineContext* ctx) {
    int32_t fd = 0;
    double x = 0.0;
    // A failure here is not returned; it only sends the argument to the string branch. A real 1.5
    // or NaN therefore ends as err::wrongType46 there, not as err::nonIntArg or
    // err::outOfRangeArg.
    const bool integer_scalar =
        get_real_scalar(ctx, 0, &x) == err::ok && !std::isnan(x) && x == std::trunc(x);
    if (integer_scalar) {
        if (int e = get_integer_arg(ctx, 0, &fd)) return e;
        if (int e = check_sandbox_descriptor(ctx, fd)) return e;
    } else {
        if (!is_binary(*value_descriptor(ctx, 0), BinaryTag::char_array)) return err::wrongType46;
        char word[4];
        int length = 0;
        // Whatever error get_string_into gives, the answer is err::unknownOpt, the same as for a
        // word other than "all".
        if (get_string_into(ctx, 0, word, sizeof word, &length) != err::ok ||
            !str_equal(word, length, "all", 3, false))
            return err::unknownOpt;
        if (in_restricted_frame(ctx)) return err::secViolation;
        // close_fd gets -1 as the request to close all descriptors.
        fd = -1;
    }
    if (int e = close_fd(ctx, fd)) return e;
    drop_below(ctx, 0, 1);
    return err::ok;
}

// With two or three arguments this sets a redirection, with fewer it only reports. Reporting means
// text lines when no result is wanted, else a matrix; a call that sets and wants a result falls
// through to the matrix and returns the setting just made.
int redirect(EngineContext* ctx, int nargin, int nargout) {
    if (nargin > 3) return err::tooManyArgin;
    if (nargout > 1) return err::tooManyArgout;
    if (in_restricted_frame(ctx)) return err::secViolation;
    int32_t fd = 0, target = 0;
    uint8_t copy = 0;
    // The last argument is on top, so depths count back from nargin: with three arguments fd is at
    // depth 2, target at 1 and copy at 0.
    if (nargin >= 1) {
        if (int e = get_integer_arg(ctx, nargin - 1, &fd)) return e;
    }
    if (nargin >= 2) {
        if (int e = get_integer_arg(ctx, nargin - 2, &target)) return e;
    }
    if (nargin >= 3) {
        if (int e = get_bool(ctx, 0, &copy)) return e == err::wrongType ? err::wrongType46 : e;
    }
    // Checked after all arguments are read, so a bad target or copy is reported before a bad fd.
    if (nargin >= 1 && fd != 1 && fd != 2) return err::badFileID;

    if (nargin >= 2) {
        // Sending 1 to 2 while 2 goes to 1 (or the reverse) would make a loop.
        const int32_t current = target == 1 ? ctx->stdout_target : ctx->stderr_target;
        // As fd is 1 or 2 here, a sum of 3 means that target is the other one. For fd 1 and target
        // 2, current is stderr_target; if that is 1, the loop would close and the call is refused
        // before anything is set.
        if (fd + target == 3 && current == fd)
            return raise_error_by_identifier(ctx, kRedirectLoopIdentifier, -1, kRedirectLoopMessage,
                                             -1);
        if (int e = set_redirection(ctx, fd, target, copy)) return e;
        if (nargout <= 0) {
            drop_below(ctx, 0, nargin);
            return statement_result(ctx, nargout);
        }
    } else if (nargout <= 0) {
        for (int listed = 1; listed <= 2; ++listed) {
            if (nargin == 0 || listed == fd) {
                if (int e = list_redirection(ctx, listed)) return e;
            }
        }
        drop_below(ctx, 0, nargin);
        return statement_result(ctx, nargout);
    }

    // One result: [target copy] of fd, or of both descriptors as two rows.
    const bool both = nargin == 0;
    double* re = nullptr;
    if (int e = push_matrix(ctx, both ? 2 : 1, 2, &re, nullptr)) return e;
    int row = 0;
    for (int listed = 1; listed <= 2; ++listed) {
        if (!both && listed != fd) continue;
        // Elements lie row by row: stdout to 1 and stderr to 2, both without copy, give 1 0 2 0.
        re[2 * row] = listed == 1 ? ctx->stdout_target : ctx->stderr_target;
        re[2 * row + 1] = listed == 1 ? ctx->stdout_copy : ctx->stderr_copy;
        ++row;
    }
    // Keeps the matrix on top and removes the nargin values beneath it.
    drop_below(ctx, 1, nargin);
    return err::ok;
}

int fflush(EngineContext* ctx) {
    return control_request(ctx, IoControlRequest::flush);
}

int clc(EngineContext* ctx, int nargin) {
    if (nargin > 1) return err::tooManyArgin;
    if (nargin == 1) return control_request(ctx, IoControlRequest::clear_output);
    // Descriptor 1 is open to restricted frames too, so this path needs no descriptor check.
    return stream_iocontrol(ctx, 1, IoControlRequest::clear_output, 0, nullptr, nullptr);
}

int feof(EngineContext* ctx) {
    int32_t fd = 0;
    if (int e = get_integer_arg(ctx, 0, &fd)) return e;
    if (int e = check_sandbox_descriptor(ctx, fd)) return e;
    uint8_t at_end = 0;
    if (int e = stream_iocontrol(ctx, fd, IoControlRequest::end_of_file, 0, nullptr, &at_end))
        return e;
    if (int e = push_logical(ctx, at_end)) return e;
    drop_below(ctx, 1, 1);
    return err::ok;
}

int ftell(EngineContext* ctx) {
    int32_t fd = 0;
    if (int e = get_integer_arg(ctx, 0, &fd)) return e;
    if (int e = check_sandbox_descriptor(ctx, fd)) return e;
    int32_t position = 0;
    const int status = tell(ctx, fd, &position);
    // err::ioErr becomes the result -1; other errors are returned with the argument still on the
    // stack.
    if (status != err::ok && status != err::ioErr) return status;
    if (int e = push_real(ctx, status == err::ioErr ? -1.0 : position)) return e;
    drop_below(ctx, 1, 1);
    return err::ok;
}

int fseek(EngineContext* ctx, int nargin, int nargout) {
    if (nargin < 2) return err::tooFewArgin;
    if (nargin > 3) return err::tooManyArgin;
    if (nargout > 1) return err::tooManyArgout;
    int32_t fd = 0, offset = 0;
    // fd is the deepest argument and offset the next; a third argument, the origin, lies on top at
    // depth 0.
    if (int e = get_integer_arg(ctx, nargin - 1, &fd)) return e;
    if (int e = get_integer_arg(ctx, nargin - 2, &offset)) return e;
    IoControlRequest origin = IoControlRequest::seek_begin;
    if (nargin == 3) {
        if (!is_binary(*value_descriptor(ctx, 0), BinaryTag::char_array)) return err::wrongType46;
        const ArrayView v = view_array(ctx, 0);
        // Only the first character counts, so "end" and "e" are the same. An empty array yields 0,
        // which matches no case and ends as err::unknownOpt.
        const uint16_t letter = v.numel > 0 ? *static_cast<const uint16_t*>(v.elements) : 0;
        switch (letter) {
            case 'b':
                origin = IoControlRequest::seek_begin;
                break;
            case 'c':
                origin = IoControlRequest::seek_current;
                break;
            case 'e':
                origin = IoControlRequest::seek_end;
                break;
            default:
                return err::unknownOpt;
        }
    }
    if (int e = check_sandbox_descriptor(ctx, fd)) return e;
    const int status = seek(ctx, fd, origin, offset);
    if (status != err::ok && status != err::ioErr) return status;
    drop_below(ctx, 0, nargin);
    // The arguments are already gone, so the status is pushed straight onto the stack: -1 for
    // err::ioErr, 0 for success.
    if (nargout >= 1) return push_real(ctx, status == err::ioErr ? -1.0 : 0.0);
    return statement_result(ctx, nargout);
}

int fionread(EngineContext* ctx, int nargin, int /*nargout*/, void* /*user*/) {
    if (nargin != 1) return nargin < 1 ? err::tooFewArgin : err::tooManyArgin;
    int32_t fd = 0;
    if (int e = get_integer_arg(ctx, 0, &fd)) return e;
    int32_t available = 0;
    int status =
        stream_iocontrol(ctx, fd, IoControlRequest::bytes_available, 0, &available, nullptr);
    double count = available;
    // Only a stream that cannot tell its available bytes is measured by seeking; an err::ioErr
    // from either way gives -1 below.
    if (status == err::notSupported) status = bytes_to_end(ctx, fd, &count);
    if (status != err::ok && status != err::ioErr) return status;
    if (int e = push_real(ctx, status == err::ioErr ? -1.0 : count)) return e;
    drop_below(ctx, 1, 1);
    return err::ok;
}

}  // namespace mervato
