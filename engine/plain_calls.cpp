// The short roads of entering and leaving a plain call: a function-table row's image without
// varargin, varargout or a constant definition, called with at most as many positional
// arguments as it declares inputs, and the return of its frame with the outputs its caller
// asked for. Each builds exactly the frame, the heap blocks (allocated and freed in the same
// order) and the results that enter_function and return_from_function build, except that an
// argument lent as a borrowed operand is shared with its parameter (engine/variables.h) where
// the general road, which never sees one, binds a copy; wherever they would do more, or fail,
// the short road answers false having changed nothing.
#include "engine/plain_calls.h"

namespace mervato {

bool enter_plain_function(EngineContext* ctx, const CodePosition* saved, const CodeWord* code,
                          int32_t library, int32_t class_id, int32_t nargout, int32_t nargin,
                          int* status) {
    return plain::enter_plain<false, false>(ctx, saved, code, image_code_offset(code),
                                            plain::kNamesUnknown, library, class_id, nargout,
                                            nargin, {}, status);
}

bool enter_plain_row(EngineContext* ctx, int32_t row, int32_t class_id, int32_t nargin,
                     int32_t nargout, int* status) {
    return plain::enter_row<false>(ctx, row, class_id, {ctx->code_kind, ctx->code_offset}, nargin,
                                   nargout, {}, status);
}

bool enter_dispatched_row(EngineContext* ctx, int32_t row, int32_t class_id, int32_t nargin,
                          int32_t nargout, int* status) {
    return plain::enter_row<false, false>(ctx, row, class_id, {ctx->code_kind, ctx->code_offset},
                                          nargin, nargout, {}, status);
}

bool row_takes_plain_entry(const EngineContext* ctx, int32_t row, int32_t nargin, int32_t nargout) {
    plain::RowImage found;
    return row >= 0 && row < ctx->function_count &&
           plain::plain_row_image(ctx, row, 0, nargin, nargout, &found);
}

bool return_plain(EngineContext* ctx) {
    return plain::return_frame(ctx);
}

}  // namespace mervato
