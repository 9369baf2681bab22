// The steps of for loops: over the columns of a value (opcode 325), over a range (326), the
// range value itself (327) and its last element (328). A loop over a range visits exactly the
// elements that the colon operator gives for the same operands, stepping by repeated addition;
// a range of real double scalars is kept as [next, step, remaining passes] and allocates
// nothing per pass. The loop counter of 325 lives in the kind word above bit 6.
#include <cmath>
#include <cstring>

#include "builtins/builtins.h"
#include "vm/interpreter.h"

namespace mervato {

namespace {

constexpr uint32_t kCounterStep = 128;
// Sixteen index positions, every one ":" but the second.
constexpr int kSliceCount = 16;
constexpr uint32_t kSliceMask = 0xFFFFu & ~0x2u;

// The element count of start:step:end, also beyond the colon's array limit; 109 for a step
// of 0 with the end above the start.
int loop_count(double start, double step, double end, double* count) {
    int32_t n = 0;
    const int e = range_count(start, end, step, &n);
    if (e == err::ok) {
        *count = n;
        return err::ok;
    }
    if (step == 0) return e;
    *count = std::floor((end - start + step) / step * kCountFactor);
    return err::ok;
}

// Pushes column b (1-based) of the value on top, or answers 29 past its last column.
int next_column(EngineContext* ctx, int32_t b) {
    const ValueDescriptor d = *value_descriptor(ctx, 0);
    const int32_t kind = d.kind & kKindMask;
    if ((kind & kNotPlainDouble) == 0) {
        const int32_t cols = d.extra;
        if (b > cols) return err::indexOutOfRange;
        const ValueDescriptor plain{kind, d.size, d.extra};
        const int32_t rows = matrix_rows(plain);
        const bool complex = is_complex(plain);
        double* re = nullptr;
        double* im = nullptr;
        if (int e = push_matrix(ctx, rows, 1, &re, complex ? &im : nullptr)) return e;
        const auto* src = reinterpret_cast<const double*>(value_data(ctx, 1));
        const int32_t numel = matrix_numel(plain);
        for (int32_t r = 0; r < rows; ++r) {
            re[r] = src[r * cols + b - 1];
            if (complex) im[r] = src[numel + r * cols + b - 1];
        }
        return err::ok;
    }
    const bool list = kind == kind_bit(ValueKind::list);
    if (!list && !has_array_header(ValueDescriptor{kind, d.size, d.extra})) return err::wrongType46;
    if (list && d.extra == list_kind_word(ListKind::list)) {
        ListLayout layout;
        value_descriptor(ctx, 0)->kind = kind;
        int e = read_list_layout(ctx, 0, &layout);
        if (e == err::ok) e = b > layout.count ? err::indexOutOfRange : get_list_element(ctx, 0, b);
        value_descriptor(ctx, e == err::ok ? 1 : 0)->kind = d.kind;
        return e;
    }
    const int32_t top = ctx->descriptor_top;
    const int32_t used = ctx->data_used;
    value_descriptor(ctx, 0)->kind = kind;
    int e = copy_values(ctx, 0, 1);
    value_descriptor(ctx, e == err::ok ? 1 : 0)->kind = d.kind;
    if (e == err::ok) e = push_real(ctx, b);
    if (e == err::ok) e = index_value(ctx, kSliceCount, kSliceMask, false, 0, 1);
    if (e != err::ok) {
        ctx->descriptor_top = top;
        ctx->data_used = used;
    }
    return e;
}

}  // namespace

int for_next_column(EngineContext* ctx) {
    ValueDescriptor* d = value_descriptor(ctx, 0);
    // The count is unsigned, in the word's 25 bits above the kind bits: a value of more columns
    // than it counts is refused where the count would wrap around.
    const uint32_t counter = static_cast<uint32_t>(d->kind) + kCounterStep;
    if (counter < kCounterStep) return err::objTooLarge;
    d->kind = static_cast<int32_t>(counter);
    return next_column(ctx, static_cast<int32_t>(counter / kCounterStep));
}

int make_range_value(EngineContext* ctx, int n) {
    if (n != 2 && n != 3) return err::illegal;
    bool plain = true;
    for (int k = 0; k < n; ++k) {
        const ValueDescriptor& d = *value_descriptor(ctx, k);
        plain = plain && d.kind == 0 && d.size == 1;
    }
    if (!plain) {
        // Any other class: the colon operator's own row, stepped by its columns.
        return colon(ctx, n);
    }
    const auto* x = reinterpret_cast<const double*>(value_data(ctx, n - 1));
    const double start = x[0];
    const double step = n == 3 ? x[1] : 1.0;
    const double end = x[n - 1];
    double count = 0;
    if (int e = loop_count(start, step, end, &count)) return e;
    if (!data_fits(ctx, kRangeUnits - n)) return err::dataOverflow;
    for (int k = 0; k < n; ++k)
        drop_top_value(ctx);
    auto* r = reinterpret_cast<double*>(place_value(ctx, 0, kRangeUnits, kRangeColumns));
    r[0] = start;
    r[1] = step;
    r[2] = count;
    return err::ok;
}

int range_last_element(EngineContext* ctx, bool* empty) {
    const ValueDescriptor d = *value_descriptor(ctx, 0);
    *empty = false;
    if (is_machine_range(d)) {
        const auto* r = reinterpret_cast<const double*>(value_data(ctx, 0));
        if (!(r[2] > 0)) {
            *empty = true;
            drop_top_value(ctx);
            return err::ok;
        }
        double x = r[0];
        for (double k = 1; k < r[2]; k += 1)
            x += r[1];
        drop_top_value(ctx);
        return push_inline_real(ctx, x);
    }
    // A colon row: its last column.
    const ArrayView v = view_array(ctx, 0);
    const int32_t numel = (d.kind & kNotPlainDouble) == 0
                              ? matrix_numel(d)
                              : (v.family != ArrayFamily::none ? v.numel : 0);
    if (numel == 0) {
        *empty = true;
        drop_top_value(ctx);
        return err::ok;
    }
    if (int e = next_column(ctx, numel)) return e;
    drop_below(ctx, 1, 1);
    return err::ok;
}

}  // namespace mervato
