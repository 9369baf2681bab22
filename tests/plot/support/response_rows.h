// A bench for the response plot builder and the grids called by VRK text: each response plot
// row runs build_response_plot with its table entry on a list held between guard values and a
// 2-D subplot on the frame (0, 500, 0, 500). With `recording` set the entry's curve routine is
// replaced by one that records what it receives, draws one one-point curve per style (x the
// curve number, y the style index) and pushes 1, 2, ... as its results.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "plot/plot_internal.h"
#include "plot_lists.h"
#include "vm/support/run_text.h"

namespace mervato::testing {

/// What one call of the recording curve routine received.
struct CurveCall {
    int32_t nargout = 0;
    bool has_list = false;
    int32_t capacity = 0;
    // The list's length on entry, before the routine adds its own curves.
    int32_t length = 0;
    int32_t kind = -1;
    // A transfer function fills num and den; a state-space system fills a to d together with n, m
    // and p. The other group keeps its defaults.
    std::vector<double> num, den, a, b, c, d;
    int32_t n = 0, m = 0, p = 0;
    uint8_t discrete = 0;
    double period = 0;
    int32_t option_depth = -2;
    double delay = 0;
    double range[2] = {0, 0};
    int range_status = 0;
    std::vector<double> points;
    std::vector<PlotStyle> styles;
    double id = 0;
    double curve = 0;
    bool has_subplot = false;
};

// A call goes from the text to run(), from there to the builder, and from a response plot builder
// to the curve routine of its table entry or to record() in its place. run() leaves the builder's
// status in status and its result count in left, and record() appends to calls, so a test reads
// them after call() returns.
class ResponseRows : public TextRunTest, protected GuardedList {
  protected:
    void SetUp() override {
        TextRunTest::SetUp();
        // record() has no user pointer among its parameters and reaches the fixture through this
        // static, so one fixture can be active at a time.
        current = this;
        init_plot_style(&base);
        base.line_colour = 0xFF123456u;
        frame_subplot(&subplot);
        for (int32_t k = 0; k < kResponsePlotCount; ++k) {
            // The address of this row becomes the handler's user pointer. push_back on a deque
            // leaves references to earlier elements valid; a vector could move them and leave the
            // table with dangling pointers.
            rows_.push_back(Row{this, k, false});
            table.add_row(extension_row(kResponsePlots[k].name, as_handler(&ResponseRows::run), 0,
                                        'A', 0, 3, &rows_.back()));
        }
        for (int32_t kind : {kElementZGrid, kElementSGrid, kElementHGrid, kElementNGrid}) {
            rows_.push_back(Row{this, kind, true});
            const char* names[] = {"zgrid", "sgrid", "hgrid", "ngrid"};
            // The name is picked by the distance from kElementZGrid, so the four kinds must be
            // consecutive and in the order of names.
            table.add_row(extension_row(names[kind - kElementZGrid], as_handler(&ResponseRows::run),
                                        0, 'A', 0, 0, &rows_.back()));
        }
        table.add_row(extension_row("responseset", as_handler(responseset_builtin), 0, 'A', 1, 1));
        // Copies the real part of its argument out of the engine. With an argument count other
        // than one, or an argument get_matrix refuses, kept stays empty and both sizes stay -1.
        table.add("keep", [this](EngineContext* c, int nargin, int) {
            int32_t rows = 0, cols = 0;
            double* re = nullptr;
            kept.clear();
            kept_rows = kept_cols = -1;
            if (nargin == 1 && get_matrix(c, 0, &rows, &cols, &re, nullptr) == 0) {
                kept.assign(re, re + static_cast<ptrdiff_t>(rows) * cols);
                kept_rows = rows;
                kept_cols = cols;
            }
            drop_below(c, 0, nargin);
            return 0;
        });
        install(table);
        open(2000);
    }
    void TearDown() override { current = nullptr; }

    // The builder's status for the text: 0 when the text ran, else the error it ended with.
    int call(const std::string& text) {
        // Reset so that a text which runs without reaching a row answers -1, not the status of an
        // earlier call.
        status = -1;
        calls.clear();
        const int e = run_text(text);
        return e == 0 ? status : e;
    }
    // The five marker doubles are dropped by count, without a look at their kind; a shorter list,
    // such as an empty one, comes back whole.
    std::vector<double> elements() const {
        std::vector<double> l = list();
        return l.size() >= 5 ? std::vector<double>(l.begin() + 5, l.end()) : l;
    }

    /// The element the recording routine draws for curve i of a call.
    static std::vector<double> drawn(double id, double curve, const PlotStyle& style, int i) {
        // Four doubles of head, eight of style and three of payload (point count, x, y) make 15,
        // the stride record() steps by.
        return element(1, id, curve, style, {1, curve, double(i)});
    }

    struct Row {
        ResponseRows* self;
        int32_t which;  // index of kResponsePlots, or a grid kind
        bool grid;
    };
    static int run(EngineContext* c, int nargin, int nargout, void* user) {
        const Row& row = *static_cast<Row*>(user);
        ResponseRows* self = row.self;
        const int before = self->values();
        // Without a list the builder gets null for list, length and subplot together; a response
        // plot also gets capacity 0.
        double* l = self->without_list ? nullptr : self->store.data() + 1;
        int32_t* len = self->without_list ? nullptr : &self->length;
        Subplot* s = self->without_list ? nullptr : &self->subplot;
        if (row.grid) {
            // hgrid and ngrid keep -1 for both numbers.
            int32_t damping = -1, frequency = -1;
            if (row.which == kElementZGrid) damping = 54, frequency = 53;
            if (row.which == kElementSGrid) damping = 56, frequency = 55;
            self->status = build_grid(c, row.which, damping, frequency, nargin, s, l,
                                      self->capacity_, len, self->grid_style);
        } else {
            // A copy, so that replacing the callback leaves the shared table entry as it is for
            // later calls.
            ResponsePlotSpec spec = kResponsePlots[row.which];
            // Must be set before the builder runs, because record() reads it to know how many
            // styles it was handed.
            self->style_count_for_state_space = !spec.single_input;
            if (self->recording) spec.callback = &ResponseRows::record;
            self->status = build_response_plot(c, nargin, nargout, s, l,
                                               self->without_list ? 0 : self->capacity_, len,
                                               self->default_style ? &self->base : nullptr, spec);
        }
        // before includes the arguments, so before - nargin is the depth beneath them. With 5
        // values of which 2 are arguments, and 5 again afterwards, left is 5 - 3 = 2. A failing
        // call keeps the previous left.
        if (self->status == 0) self->left = self->values() - (before - nargin);
        return self->status;
    }

    // The recording curve routine.
    static int record(EngineContext* ctx, int32_t nargout, double* list, int32_t capacity,
                      int32_t* length, LtiSystemRef* system, uint8_t discrete, double period,
                      int32_t option_depth, const double* points, int32_t point_count,
                      const PlotStyle* styles, double id, double curve, Subplot* subplot) {
        CurveCall r;
        r.nargout = nargout;
        r.has_list = list != nullptr;
        r.capacity = capacity;
        r.length = *length;
        r.kind = system->kind;
        int32_t curves = 1;
        if (system->kind == kLtiTransferFunction) {
            const LtiTransferFunction& tf = system->tf;
            // A polynomial of degree n has n + 1 coefficients.
            r.num.assign(tf.num, tf.num + tf.num_degree + 1);
            r.den.assign(tf.den, tf.den + tf.den_degree + 1);
        } else {
            const LtiStateSpace& ss = system->ss;
            r.n = ss.n, r.m = ss.m, r.p = ss.p;
            r.a.assign(ss.a, ss.a + ss.n * ss.n);
            r.b.assign(ss.b, ss.b + ss.n * ss.m);
            r.c.assign(ss.c, ss.c + ss.p * ss.n);
            r.d.assign(ss.d, ss.d + ss.p * ss.m);
            // For 2 inputs and 3 outputs this gives 2 curves when the entry is not single_input
            // and 3 when it is. A transfer function keeps the 1 set above.
            curves = current->style_count_for_state_space ? ss.m : ss.p;
        }
        r.discrete = discrete;
        r.period = period;
        r.option_depth = option_depth;
        // The options are read here, while the call is running, because option_depth refers to the
        // engine's stack and means nothing once the call has ended.
        r.range_status = read_response_options(ctx, option_depth, discrete, &r.delay, nullptr,
                                               nullptr, nullptr, r.range);
        if (points) r.points.assign(points, points + point_count);
        r.styles.assign(styles, styles + curves);
        r.id = id;
        r.curve = curve;
        r.has_subplot = subplot != nullptr;
        // Stored before the status is examined, so a call whose options fail is still recorded.
        current->calls.push_back(r);
        if (r.range_status != 0) return r.range_status;
        if (nargout > 0) {
            // Pushed from last to first, which leaves 1 on top: for nargout 3 the order is 3, 2,
            // 1. Nothing is drawn in this case.
            for (int k = nargout; k >= 1; --k) {
                if (int e = push_real(ctx, k)) return e;
            }
            return 0;
        }
        for (int32_t i = 0; i < curves; ++i) {
            double* payload = list + *length + i * 15 + kCurveElementHead;
            // The payload is written only if its whole element ends before the last double of the
            // list. With length 5, curve 1 ends at 5 + 30 = 35 and needs a capacity of at least
            // 36. The commit below still runs and supplies the status.
            if (*length + (i + 1) * 15 < capacity) {
                payload[0] = 1;
                payload[1] = curve;
                payload[2] = i;
            }
        }
        return commit_response_curves(ctx, nargout, list, capacity, length, subplot, 1, id, curve,
                                      styles, curves, 3, nullptr);
    }

    static inline ResponseRows* current = nullptr;

    ProbeTable table;
    std::deque<Row> rows_;
    PlotStyle base;
    const PlotStyle* grid_style = nullptr;
    Subplot subplot;
    bool recording = true;
    bool without_list = false;
    bool default_style = true;
    bool style_count_for_state_space = false;  // sigma: one style per input
    std::vector<CurveCall> calls;
    std::vector<double> kept;
    int32_t kept_rows = -1, kept_cols = -1;
    int status = -1;
    int left = 0;
};

}  // namespace mervato::testing
