// The response options of the control-design plots (gathered among a built-in's arguments,
// read by the curve routines, made by responseset) and the commit of drawn curve elements that
// every curve routine ends with.
#include <cstring>

#include "control/response_curves.h"

namespace mervato {

namespace {

constexpr char kDiscreteDelayWarning[] = "Delay option is ignored for discrete-time responses.";

// Whether the named key at the depth names a style property (those reach the style reader).
bool names_style_property(EngineContext* ctx, int depth) {
    const char* name = nullptr;
    int length = 0;
    // A failed name lookup counts as no style name, so check_response_options then answers
    // unknownOpt for that key.
    return name_pool_get(ctx, value_descriptor(ctx, depth)->extra, &name, &length) == 0 &&
           find_option(kPlotStyleOptions, name, length) >= 0;
}

}  // namespace

int check_response_options(EngineContext* ctx, int* nargin) {
    // This must run first: it updates *nargin, which bounds the scan below, and leaves the
    // gathered structure at depth 0, which is why the scan starts at 1.
    if (int e = parse_option_args(ctx, nargin, -4, kResponsePlotOptions)) return e;
    // The pairs left in place name no response option; any that names no style property
    // either is unknown to the built-in.
    for (int depth = 1; depth < *nargin; ++depth) {
        if (is_named_key(ctx, depth) && !names_style_property(ctx, depth)) return err::unknownOpt;
    }
    return err::ok;
}

int read_response_options(EngineContext* ctx, int depth, uint8_t discrete, double* delay,
                          double* offset, uint8_t* negfreq, uint8_t* tonly, double* range) {
    // Defaults are stored before the depth test and the first lookup, so a call without options or
    // one that stops at an error still leaves no requested output unset.
    if (delay) *delay = 0;
    if (offset) *offset = 0;
    if (negfreq) *negfreq = 0;
    if (tonly) *tonly = 0;
    if (range) range[0] = range[1] = 0;
    if (depth < 0) return err::ok;

    const OptionDescriptor* table = kResponsePlotOptions;
    if (delay) {
        if (int e = get_option_real(ctx, depth, "Delay", table, 0, delay)) return e;
        if (discrete && *delay != 0) {
            // The length leaves out the terminating null that sizeof counts.
            if (int e = stream_write(ctx, 2, kDiscreteDelayWarning,
                                     static_cast<int>(sizeof kDiscreteDelayWarning - 1))) {
                return e;
            }
            if (int e = stream_write_newline(ctx, 2)) return e;
        }
    }
    if (offset) {
        if (int e = get_option_real(ctx, depth, "Offset", table, 0, offset)) return e;
    }
    if (negfreq) {
        if (int e = get_option_bool(ctx, depth, "NegFreq", table, 0, negfreq)) return e;
    }
    if (range) {
        const int e = find_option_value(ctx, depth, "Range", table);
        // undefField only means that no range was given, so [0, 0] stays.
        if (e != err::ok && e != err::undefField) return e;
        if (e == err::ok) {
            int32_t numel = 0;
            double* values = nullptr;
            // From here the found value lies on top of the stack. Errors are collected in r
            // instead of returned, so that the value is dropped on failure too.
            int r = convert_to_float(ctx, 0, false, nullptr);
            if (r == 0) r = get_double_array(ctx, 0, nullptr, nullptr, &numel, &values, nullptr);
            // An empty range passes and keeps [0, 0]; one or three elements give badSize.
            if (r == 0 && numel != 0 && numel != 2) r = err::badSize;
            if (r == 0 && numel == 2) {
                range[0] = values[0];
                range[1] = values[1];
            }
            // The two numbers are copied out before this drop, and the drop comes before the tOnly
            // lookup because depth counts from the top of the stack.
            drop_below(ctx, 0, 1);
            if (r != 0) return r;
        }
    }
    if (tonly) {
        if (int e = get_option_bool(ctx, depth, "tOnly", table, 0, tonly)) return e;
    }
    return err::ok;
}

int responseset_builtin(EngineContext* ctx, int nargin, int, void*) {
    return build_option_struct(ctx, nargin, kResponsePlotOptions);
}

int commit_response_curves(EngineContext* ctx, int32_t nargout, double* list, int32_t capacity,
                           int32_t* length, Subplot* subplot, int32_t kind, double id,
                           double curve_number, const PlotStyle* styles, int32_t curves,
                           int32_t payload, const ResponseLimitPoints* limits) {
    // For kind 1 with n = 100 the payload is 1 + 2 * 100 = 201 and the stride 213, so three curves
    // need 639 doubles. The 64-bit product cannot wrap before the room test.
    const int64_t stride = int64_t{kCurveElementHead} + payload;
    if (int e = response_check_room(*length, capacity, stride * curves)) return e;
    int64_t e = *length;
    for (int32_t c = 0; c < curves; ++c, e += stride) {
        double* element = list + e;
        element[0] = kind;
        element[1] = id;
        element[2] = curve_number;
        // Counts the words after the four header words: with a payload of 201 it is 209, and 4 +
        // 209 gives the stride of 213.
        element[3] = 8 + payload;
        display_element_store_style(list, static_cast<int32_t>(e), styles[c], false);
        if (subplot != nullptr && limits == nullptr) {
            // The point count is read back from the payload's first word; y starts right after the
            // n values of x. The parameter values of kind 2 do not affect the limits.
            const auto n = static_cast<int32_t>(element[kCurveElementHead]);
            const double* x = element + kCurveElementHead + 1;
            scale_extend_limits_by_data(subplot, x, x + n, nullptr, n);
        }
    }
    if (subplot != nullptr) {
        if (limits != nullptr) {
            scale_extend_limits_by_data(subplot, limits->x, limits->y, nullptr, limits->count);
        }
        // The count is tested first because styles[0] need not exist when there are no curves.
        if (curves > 0 && (styles[0].flags & kStyleStems) != 0) {
            scale_force_origin(subplot, false, true, false);
        }
    }
    *length = static_cast<int32_t>(e);
    // The length has already advanced, so the curves stay in the list even if pushing the marker
    // fails.
    return nargout < 0 ? push_void(ctx) : err::ok;
}

}  // namespace mervato
