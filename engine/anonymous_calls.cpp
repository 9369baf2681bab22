// The short road of a call of an inline function value held in a variable, f(a, b), and of the
// return of its frame. Both build exactly the frame, heap blocks, stacks and code position that
// the general road (index_through_ref, call_callable_value, enter_function and
// return_from_function) builds; wherever that road would do more or fail, they answer false
// having changed nothing, and the general road runs.
#include <cstring>

#include "engine/anonymous_entry.h"
#include "engine/reference_access.h"

namespace mervato {

namespace {

using anonymous::FunctionImage;

// read_function_image, and the image takes a plain entry with nargin arguments and nargout
// results.
bool read_plain_image(const ValueDescriptor& d, const uint64_t* data, int32_t count,
                      int32_t nargout, FunctionImage* out) {
    return anonymous::read_function_image(d, data, out) &&
           plain::plain_entry_fits(image_header(out->code), count + (out->bound ? 1 : 0), nargout);
}

}  // namespace

bool call_anonymous_variable(EngineContext* ctx, int32_t library, int count, uint32_t mask,
                             int nargout, int* status) {
    if (!g_anonymous_calls || count > kMaxIndexPositions || (mask & ((1u << count) - 1u)) != 0)
        return false;
    const ReferenceData* r = stacked_reference(ctx, count);
    Designated target;
    if (r == nullptr || !designated_value(ctx, r, &target) ||
        !is_binary(target.d, BinaryTag::inline_function))
        return false;
    FunctionImage image;
    if (!read_plain_image(target.d, target.data, count, nargout, &image)) return false;
    const int32_t nargin = count + (image.bound ? 1 : 0);
    const CodeImageHeader* h = image_header(image.code);

    // The frame takes the Reference's place; the general entry's room test counts the function
    // value that stays above the slots, and the data of that value and of the bound one are
    // asked beyond what is used now.
    const int32_t F = ctx->descriptor_top - kDescriptorWords * (count + 1);
    if (!anonymous::value_frame_fits(ctx, F, h, nargin)) return false;
    const int32_t bound_units = image.bound ? image.bound_header.size : 0;
    if (!descriptor_room(ctx, kDescriptorWords) ||
        !data_fits(ctx, int64_t{target.d.size} + bound_units))
        return false;
    auto* descriptors = reinterpret_cast<ValueDescriptor*>(ctx->descriptor_base + F);
    int32_t arg_units = 0;
    for (int k = 1; k <= count; ++k) {
        if (descriptors[k].kind == kNamedKeyKind || is_list_value(descriptors[k])) return false;
        arg_units += descriptors[k].size;
    }
    const int32_t block = r->block;
    const int32_t offset = r->offset;
    const ValueDescriptor function = target.d;

    // The bound value takes the Reference's place beneath the arguments, or the Reference goes;
    // it is kept, so that an entry that finds no heap block for an argument can put it back.
    const ValueDescriptor reference = descriptors[0];
    const int32_t ref_units = reference.size;
    if (ref_units > kReferenceUnits) return false;
    uint64_t* at = ctx->data_base + ctx->data_used - arg_units - ref_units;
    uint64_t kept_reference[kReferenceUnits];
    std::memcpy(kept_reference, at, 8 * static_cast<size_t>(ref_units));
    if (image.bound) {
        const PackedValueHeader& b = image.bound_header;
        std::memmove(at + b.size, at + ref_units, 8 * static_cast<size_t>(arg_units));
        std::memcpy(at, image.bound + sizeof(PackedValueHeader), 8 * static_cast<size_t>(b.size));
        descriptors[0] = {b.kind, b.size, b.extra};
        ctx->data_used += b.size - ref_units;
    } else {
        std::memmove(at, at + ref_units, 8 * static_cast<size_t>(arg_units));
        std::memmove(descriptors, descriptors + 1, sizeof(ValueDescriptor) * count);
        ctx->descriptor_top -= kDescriptorWords;
        ctx->data_used -= ref_units;
    }

    const CodePosition saved{ctx->code_kind, ctx->code_offset};
    // The arguments were checked above; a bound list (several captured values) is bound whole.
    // The entry declines only where the heap has no block for an argument: the call is refused,
    // the Reference back beneath its arguments, and runs again once the block was re-split.
    if (!plain::enter_plain_image<false, false, plain::NoRoom::decline, true>(
            ctx, &saved, {image.code, image.code_start, 0, h->locals, h->outputs}, library, 0,
            nargout, nargin, {}, status)) {
        plain::note_entry_room(ctx, nargin);
        const int32_t below = image.bound ? image.bound_header.size : 0;
        std::memmove(at + ref_units, at + below, 8 * static_cast<size_t>(arg_units));
        std::memcpy(at, kept_reference, 8 * static_cast<size_t>(ref_units));
        ctx->data_used += ref_units - below;
        if (!image.bound) {
            std::memmove(descriptors + 1, descriptors, sizeof(ValueDescriptor) * count);
            ctx->descriptor_top += kDescriptorWords;
        }
        descriptors[0] = reference;
        detail::t_value_call_refused = true;
        *status = err::varOverflow;
        return true;
    }
    if (*status != err::ok) {
        ctx->code_kind = static_cast<int32_t>(CodeKind::none);
        return true;
    }

    anonymous::run_from_copy(ctx, F, function, heap_data(ctx, block) + offset + kPackedHeaderUnits,
                             image);
    return true;
}

bool return_anonymous(EngineContext* ctx) {
    const int32_t F = ctx->innermost_frame;
    // The frames that map, cellfun and the other callers of function values resume are left
    // to the general road at once.
    if (F < 0 || !plain::plain_return_fits(frame_at(ctx, F))) return false;
    return return_dropping_function_value(ctx, F, [&] { return return_plain(ctx); });
}

}  // namespace mervato
