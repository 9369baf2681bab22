// Layout elements of a subplot: settabs writes the tab stops of its text lines (kind 72), as a
// sample text whose tab-separated columns the renderer measures, or as column widths in
// characters turned into such a text; vertcontrols chooses the vertical layout of its controls
// (kind 73). Their handlers answer 0 whatever happens, so both builders remove their argument
// on every path.
#include <cmath>

#include "engine/number_format.h"
#include "plot/control_text.h"
#include "plot/plot_internal.h"

namespace mervato {

namespace {

constexpr int32_t kTabStopsKind = 72;
constexpr int32_t kControlLayoutKind = 73;

// Letters of a column of width w: w truncated toward zero, none for NaN and negative widths.
// Widths beyond any list are held at a bound that still overflows every list.
double column_letters(double w) {
    constexpr double kBeyondAnyList = 1e15;
    if (std::isnan(w) || w <= 0) return 0;
    return std::trunc(std::fmin(w, kBeyondAnyList));
}

int write_tabs(EngineContext* ctx, int nargin, Subplot* subplot, double* list, int32_t capacity,
               int32_t* length) {
    if (int e = check_args(ctx, nargin, nullptr)) return e;
    char* sample = nullptr;
    int sample_length = 0;
    const double* widths = nullptr;
    int32_t rows = 0, cols = 0;
    int64_t q = 0, bytes = 0;
    const int converted = string_to_bytes(ctx, 0, false, &sample, &sample_length);
    if (converted == 0) {
        // A column per tab, and one more for text after the last tab.
        for (int k = 0; k < sample_length; ++k)
            q += sample[k] == '\t' ? 1 : 0;
        if (sample_length > 0 && sample[sample_length - 1] != '\t') ++q;
        bytes = sample_length;
    } else if (converted == err::wrongType) {
        double* re = nullptr;
        if (int e = get_matrix(ctx, 0, &rows, &cols, &re, nullptr)) return e;
        widths = re;
        q = int64_t{rows} * cols;
        double letters = 0;
        for (int64_t k = 0; k < q; ++k)
            letters += column_letters(widths[k]);
        bytes = saturate_int64(letters) + q;
    } else {
        return converted;
    }
    const int64_t count = q + 2 + bytes / 8 + (bytes % 8 != 0 ? 1 : 0);
    if (int e = plot_check_room(*length, capacity, 4 + count)) return e;
    if (int e = plot_begin_list(subplot, list, capacity, length)) return e;

    const int32_t e = *length;
    double* w = list + e;
    w[4] = static_cast<double>(q);
    for (int64_t k = 0; k < q; ++k)
        w[5 + k] = 0;  // the renderer's column positions
    w[5 + q] = static_cast<double>(bytes);
    TextArea text(w + 6 + q);
    if (widths == nullptr) {
        text.append(sample, sample_length);
    } else {
        for (int64_t k = 0; k < q; ++k) {
            text.fill('x', static_cast<int64_t>(column_letters(widths[k])));
            text.fill('\t', 1);
        }
    }
    plot_write_header(list, e, kTabStopsKind, -1, -1, nullptr, StyleBlock::kNone,
                      static_cast<int32_t>(count));
    *length = e + 4 + static_cast<int32_t>(count);
    return 0;
}

int write_layout(EngineContext* ctx, Subplot* subplot, double* list, int32_t capacity,
                 int32_t* length) {
    // Truth values only: a text is refused although its characters are numbers.
    uint8_t vertical = 0;
    if (is_string(ctx, 0) || get_bool(ctx, 0, &vertical) != 0) return err::wrongType46;
    if (int e = plot_check_room(*length, capacity, 5)) return e;
    if (int e = plot_begin_list(subplot, list, capacity, length)) return e;
    const int32_t e = *length;
    list[e + 4] = vertical;
    plot_write_header(list, e, kControlLayoutKind, -1, -1, nullptr, StyleBlock::kNone, 1);
    *length = e + 5;
    return 0;
}

}  // namespace

int build_settabs(EngineContext* ctx, int nargin, Subplot* subplot, double* list, int32_t capacity,
                  int32_t* length) {
    const int e = write_tabs(ctx, nargin, subplot, list, capacity, length);
    drop_below(ctx, 0, nargin);
    return e;
}

int build_vertcontrols(EngineContext* ctx, int nargin, Subplot* subplot, double* list,
                       int32_t capacity, int32_t* length) {
    const int e = write_layout(ctx, subplot, list, capacity, length);
    drop_below(ctx, 0, nargin);
    return e;
}

int settabs_builder(const PlotCall& c) {
    return build_settabs(c.ctx, c.nargin, c.subplot, c.list, c.capacity, c.length);
}

int vertcontrols_builder(const PlotCall& c) {
    return build_vertcontrols(c.ctx, c.nargin, c.subplot, c.list, c.capacity, c.length);
}

}  // namespace mervato
