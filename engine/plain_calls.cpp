// The short roads of entering and leaving a plain call: a function-table row's image without
// varargin, varargout or a constant definition, called with at most as many positional
// arguments as it declares inputs, and the return of its frame with the outputs its caller
// asked for. Each builds exactly the frame, the heap blocks (allocated and freed in the same
// order) and the results that enter_function and return_from_function build, except that an
// argument lent as a borrowed operand is shared with its parameter (engine/variables.h) where
// the general road, which never sees one, binds a copy; wherever they would do more, or fail,
// the short road answers false having changed nothing.
#include "engine/plain_calls.h"

#include "engine/area_room.h"

namespace mervato {

bool enter_plain_function(EngineContext* ctx, const CodePosition* saved, const CodeWord* code,
                          int32_t library, int32_t class_id, int32_t nargout, int32_t nargin,
                          int* status) {
    // Where the heap has no room for the arguments, the general entry asks for it and answers.
    return plain::enter_plain<false, false, plain::NoRoom::decline>(
        ctx, saved, code, image_code_offset(code), plain::kNamesUnknown, library, class_id, nargout,
        nargin, {}, status);
}

bool enter_plain_row(EngineContext* ctx, int32_t row, int32_t class_id, int32_t nargin,
                     int32_t nargout, int* status) {
    return plain::enter_row<false, true, plain::NoRoom::refuse>(
        ctx, row, class_id, {ctx->code_kind, ctx->code_offset}, nargin, nargout, {}, status);
}

bool enter_dispatched_row(EngineContext* ctx, int32_t row, int32_t class_id, int32_t nargin,
                          int32_t nargout, int* status) {
    return plain::enter_row<false, false, plain::NoRoom::refuse>(
        ctx, row, class_id, {ctx->code_kind, ctx->code_offset}, nargin, nargout, {}, status);
}

namespace plain {

void release_entry_blocks(EngineContext* ctx, const int32_t* slots, int32_t count) {
    for (int32_t s = 0; s < count; ++s)
        release_variable_block(ctx, slots[s]);
}

void note_entry_room(EngineContext* ctx, int32_t nargin) {
    int64_t units = 0;
    int32_t unit = ctx->data_used;
    for (int32_t k = 0; k < nargin; ++k) {
        const ValueDescriptor d = *value_descriptor(ctx, k);
        unit -= d.size;
        if (lent_block(ctx, d, unit) <= 0) units += d.size + kVariableHeaderUnits + 1;
    }
    note_area_request(err::varOverflow, 8 * units);
}

void refuse_entry_for_room(EngineContext* ctx, const int32_t* slots, int32_t nlocals,
                           int32_t nargin) {
    release_entry_blocks(ctx, slots, nlocals);
    note_entry_room(ctx, nargin);
    detail::t_named_call_refused = true;
}

}  // namespace plain

bool row_takes_plain_entry(const EngineContext* ctx, int32_t row, int32_t nargin, int32_t nargout) {
    plain::RowImage found;
    return row >= 0 && row < ctx->function_count &&
           plain::plain_row_image(ctx, row, 0, nargin, nargout, &found);
}

bool return_plain(EngineContext* ctx) {
    return plain::return_frame(ctx);
}

}  // namespace mervato
