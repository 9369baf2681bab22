// Curve routines called directly, as a response plot builder calls them: a language engine for
// the options and the results, a 2-D subplot on the frame (0, 500, 0, 500), models whose
// arrays the routine may balance in place, and a list of a stated capacity between guards.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "control/control.h"
#include "control/response_curves.h"
#include "engine/engine.h"
#include "guarded_work.h"
#include "plot/support/plot_lists.h"

namespace mervato::testing {

using Vec = std::vector<double>;

/// A transfer-function row or a state-space model; the arrays are copies, as a builder's.
struct Model {
    LtiSystemRef ref{};
    Vec num, den, a, b, c, d;
    static Model tf(Vec num, Vec den) {
        Model m;
        m.num = std::move(num);
        m.den = std::move(den);
        m.ref.kind = kLtiTransferFunction;
        m.ref.tf = {m.num.data(), m.den.data(), int32_t(m.num.size()) - 1,
                    int32_t(m.den.size()) - 1};
        return m;
    }
    static Model ss(int n, int m_in, int p, Vec a, Vec b, Vec c, Vec d) {
        Model m;
        m.a = std::move(a);
        m.b = std::move(b);
        m.c = std::move(c);
        m.d = std::move(d);
        m.ref.kind = kLtiStateSpace;
        m.ref.ss = {m.a.data(), m.b.data(), m.c.data(), m.d.empty() ? nullptr : m.d.data(),
                    n,          m_in,       p};
        return m;
    }
    Model(const Model& o) { *this = o; }
    Model& operator=(const Model& o) {
        if (this == &o) return *this;
        num = o.num, den = o.den, a = o.a, b = o.b, c = o.c, d = o.d;
        ref = o.ref;
        if (ref.kind == kLtiTransferFunction) {
            ref.tf.num = num.data();
            ref.tf.den = den.data();
        } else {
            ref.ss.a = a.data();
            ref.ss.b = b.data();
            ref.ss.c = c.data();
            ref.ss.d = d.empty() ? nullptr : d.data();
        }
        return *this;
    }
    Model() = default;
};

/// 1/(s + 1).
inline const Model kFirstOrder = Model::tf({1}, {1, 1});

/// One parsed curve element of a list.
struct CurveElement {
    double kind, id, curve;
    int32_t words;
    Vec style;
    int32_t n;
    Vec x, y, f;
};

inline std::vector<CurveElement> curve_elements(const Vec& list, int32_t from = 0) {
    std::vector<CurveElement> out;
    for (size_t e = static_cast<size_t>(from); e + 12 < list.size();) {
        if (e + 4 + static_cast<size_t>(list[e + 3]) > list.size()) {
            ADD_FAILURE() << "element at " << e << " runs past the list";
            break;
        }
        CurveElement c;
        c.kind = list[e];
        c.id = list[e + 1];
        c.curve = list[e + 2];
        c.words = static_cast<int32_t>(list[e + 3]);
        c.style.assign(list.begin() + long(e) + 4, list.begin() + long(e) + 12);
        c.n = static_cast<int32_t>(list[e + 12]);
        const double* p = list.data() + e + 13;
        c.x.assign(p, p + c.n);
        c.y.assign(p + c.n, p + 2 * c.n);
        if (c.kind == 2) c.f.assign(p + 2 * c.n, p + 3 * c.n);
        out.push_back(c);
        e += 4 + static_cast<size_t>(c.words);
    }
    return out;
}

class CurveRun {
  public:
    CurveRun() : block_(sizeof(EngineContext) + (1 << 22)) {
        create_engine_context(block_.data(), block_.size(), &ctx);
        reset_engine(ctx);
        frame_subplot(&subplot);
        for (PlotStyle& s : styles)
            init_plot_style(&s);
    }

    /// Log x axis (bits of the scale option word).
    void scale_bits(uint32_t bits) { scale_set_options(&subplot, bits, bits); }

    /// Pushes an option structure from name/value pairs; its depth is 0 until more is pushed.
    void options(std::initializer_list<std::pair<const char*, Vec>> pairs) {
        for (const auto& [name, value] : pairs) {
            push_string(ctx, int(std::char_traits<char>::length(name)), name);
            double* re = nullptr;
            push_matrix(ctx, 1, int32_t(value.size()), &re, nullptr);
            std::copy(value.begin(), value.end(), re);
        }
        ASSERT_EQ(build_option_struct(ctx, int(2 * pairs.size()), kResponsePlotOptions), 0);
        depth = 0;
    }

    struct Call {
        Call(ResponseCurveCallback r, Model m) : routine(r), model(std::move(m)) {}
        ResponseCurveCallback routine;
        Model model;
        int32_t nargout = 0;
        uint8_t discrete = 0;
        double period = 1.0;
        Vec points;
        bool given = false;
        bool with_subplot = true;
        int32_t capacity = 100000;
        int32_t length = 0;  // doubles already in the list (filled with 5)
        double id = -1, curve = 1;
    };

    /// Runs the routine; the list's first `length` doubles are 5.
    int run(Call call) {
        model = call.model;
        work = std::make_unique<GuardedWork>(call.capacity);
        std::fill(work->data(), work->data() + call.length, 5.0);
        length = call.length;
        capacity = call.capacity;
        stack_before = ctx->descriptor_top;
        const int e =
            call.routine(ctx, call.nargout, work->data(), call.capacity, &length, &model.ref,
                         call.discrete, call.period, depth,
                         call.given ? call.points.data() : nullptr, int32_t(call.points.size()),
                         styles, call.id, call.curve, call.with_subplot ? &subplot : nullptr);
        list.assign(work->data(), work->data() + length);
        return e;
    }
    bool guards_intact() const { return work->intact(); }
    /// The pushed results, first (top) first, as column vectors or matrices row by row.
    Vec result(int k) {
        int32_t rows = 0, cols = 0;
        double* re = nullptr;
        EXPECT_EQ(get_matrix(ctx, k, &rows, &cols, &re, nullptr), 0);
        return Vec(re, re + int64_t{rows} * cols);
    }
    void result_size(int k, int32_t* rows, int32_t* cols) {
        double* re = nullptr;
        EXPECT_EQ(get_matrix(ctx, k, rows, cols, &re, nullptr), 0);
    }
    int pushed() const { return (ctx->descriptor_top - stack_before) / kDescriptorWords; }

    EngineContext* ctx = nullptr;
    Subplot subplot{};
    PlotStyle styles[4]{};
    int32_t depth = -1;
    Model model;
    Vec list;
    int32_t length = 0, capacity = 0;

  private:
    std::vector<uint8_t> block_;
    std::unique_ptr<GuardedWork> work;
    int32_t stack_before = 0;
};

/// The smallest capacity with which the call succeeds, searched below `most`: every capacity
/// tried keeps the guards, and each one that fails gives 10001 with the length unchanged.
/// x_scale: the scale option bits of each run's subplot.
inline int32_t least_capacity(CurveRun::Call call, uint32_t x_scale = 0,
                                 int32_t most = 1 << 20) {
    int32_t lo = call.length, hi = most;
    while (lo + 1 < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        CurveRun run;
        run.scale_bits(x_scale);
        call.capacity = mid;
        const int e = run.run(call);
        EXPECT_TRUE(run.guards_intact()) << mid;
        EXPECT_TRUE(e == 0 || e == mverr::plotOverflow) << e;
        if (e == 0) {
            hi = mid;
        } else {
            EXPECT_EQ(run.length, call.length);
            lo = mid;
        }
    }
    return hi;
}

}  // namespace mervato::testing
