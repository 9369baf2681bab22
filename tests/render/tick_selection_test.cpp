// Tick choice: the linear progressions and their label rules, the log patterns reached by the
// ratio walks over the two tables, and the bounded walks every caller uses.
#include "render/tick_selection.h"
#include "engine/numeric_constants.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace mervato {
namespace {

std::vector<double> pattern(const double* p) {
    std::vector<double> out;
    do out.push_back(*p);
    while (*p++ > 0);
    return out;
}

const std::vector<double> kDecades = {1, -10};
const std::vector<double> kIntegers = {1, 2, 3, 4, 5, 6, 7, 8, 9, -10};

TEST(LinearTicks, ProgressionsAndLabelRules) {
    struct Case {
        const char* name;
        double lo, hi, limit, u, w;  // w < 0: no labels asked for
        double minor_start, minor_step, major_start, major_step, label_start, label_step;
        bool answer;
    };
    const Case cases[] = {
        {"unit range", 0, 1, 1, 0.05, -1, 0, 0.1, 0, 1, 0, 0, true},
        // Major step 10 f, its start kept a multiple of f.
        {"coarse", 3, 47, 47, 20, -1, 50, 50, 10, 100, 0, 0, true},
        {"reversed", 47, 3, 47, 20, -1, 50, 50, 10, 100, 0, 0, true},
        {"labels on minors", 0, 10, 10, 0.5, 0.8, 0, 1, 0, 10, 0, 1, true},
        {"labels every tenth", 0, 10, 10, 0.1, 0.5, 0, 0.2, 0, 10, 0, 1, true},
        {"labels every fifth", 0, 10, 10, 0.5, 2, 0, 1, 0, 10, 0, 2, true},
        {"labels every half", 0, 10, 10, 0.1, 3, 0, 0.2, 0, 10, 0, 5, true},
        {"labels on majors", 0, 10, 100, 1, 6, 0, 2, 0, 10, 0, 10, true},
        {"labels every two majors", 0, 100, 1000, 10, 150, 0, 20, 0, 100, 0, 200, true},
        {"labels on a coarser decade", 0, 10, 10, 0.5, 30, 0, 1, 0, 10, 0, 50, true},
        // Still below w: the step becomes 100 f, the start moves on one step when it can.
        {"labels too wide, kept", 0, 10, 10, 0.5, 200, 0, 1, 0, 10, 0, 1000, true},
        {"labels too wide, moved", 0, 10, 1000, 0.5, 200, 0, 1, 0, 10, 100, 1000, true},
        {"narrow", 5, 5 + 1e-9, 6, 1, 1, 5 + 5e-10, 1, 5 + 5e-10, 1, 5 + 5e-10, 1, false},
        {"too wide", -1e19, 1e19, 0, 1, 1, 0, 1, 0, 1, 0, 1, false},
        {"NaN", kNaN, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double out[6] = {-7, -7, -7, -7, -7, -7};
        const bool labels = c.w >= 0;
        EXPECT_EQ(choose_linear_ticks(c.lo, c.hi, c.limit, c.u, c.w, &out[0], &out[1], &out[2],
                                      &out[3], labels ? &out[4] : nullptr,
                                      labels ? &out[5] : nullptr),
                  c.answer);
        EXPECT_DOUBLE_EQ(out[0], c.minor_start);
        EXPECT_DOUBLE_EQ(out[1], c.minor_step);
        EXPECT_DOUBLE_EQ(out[2], c.major_start);
        EXPECT_DOUBLE_EQ(out[3], c.major_step);
        if (labels) {
            EXPECT_DOUBLE_EQ(out[4], c.label_start);
            EXPECT_DOUBLE_EQ(out[5], c.label_step);
        } else {
            // Without a label start the label outputs are not touched.
            EXPECT_EQ(out[4], -7);
            EXPECT_EQ(out[5], -7);
        }
    }
}

TEST(LogTicks, WalksOverTheTables) {
    struct Case {
        const char* name;
        double lo, hi, limit, tick_ratio, label_ratio;
        double start;
        std::vector<double> ticks, majors, labels;
        bool answer;
    };
    const std::vector<double> t0 = {1, -1e6}, t1 = {1, -1e5}, t6 = {1, 2, 5, -10};
    const std::vector<double> t7 = {1, 2, 4, 6, 8, -10};
    const std::vector<double> t9 = {1, 1.5, 2, 2.5, 3, 3.5, 4, 4.5, 5, 6, 7, 8, 9, -10};
    const Case cases[] = {
        {"every six decades", 1, 1e12, 1e12, 2e5, 2e5, 1, t0, t0, t0, true},
        {"every five decades", 1, 1e12, 1e12, 5e4, 2e5, 1, t1, kDecades, t0, true},
        {"equal ratio passes", 1, 1000, 1000, 1.25, 3, 1, t7, kDecades, kDecades, true},
        {"stops inside a group", 1, 1000, 1000, 1.5, 3, 1, t6, kDecades, kDecades, true},
        {"integers group never last", 1, 10, 10, 1.1, 3, 1, t9, kIntegers, kDecades, true},
        {"start below low", 3, 1000, 1000, 1.25, 3, 1, t7, kDecades, kDecades, true},
        {"label table", 1, 10, 10, 10, 1.2, 1, kDecades, kDecades, {1, 2, 3, 4, 5, 6, 8, -10},
         true},
        {"NaN", kNaN, 1, 1, 2, 2, 1, kDecades, kDecades, kDecades, false},
        {"narrow", 5, 5 + 1e-9, 6, 2, 2, 5, kDecades, kDecades, kDecades, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double start = 0;
        const double *ticks = nullptr, *majors = nullptr, *labels = nullptr;
        EXPECT_EQ(choose_log_ticks(c.lo, c.hi, c.limit, c.tick_ratio, c.label_ratio, &start,
                                   &ticks, &majors, &labels),
                  c.answer);
        EXPECT_EQ(start, c.start);
        EXPECT_EQ(pattern(ticks), c.ticks);
        EXPECT_EQ(pattern(majors), c.majors);
        EXPECT_EQ(pattern(labels), c.labels);
    }
}

TEST(LogTicks, LastGroupsNeverComplete) {
    // A ratio of 1 passes every step but the repeated tail of the last groups.
    double start = 0;
    const double *ticks, *majors, *labels;
    choose_log_ticks(1, 10, 10, 1, 1, &start, &ticks, &majors, &labels);
    EXPECT_EQ(pattern(ticks).size(), 28u);   // the fifths group
    EXPECT_EQ(pattern(labels).size(), 28u);  // the same mantissas in the label table
    EXPECT_EQ(pattern(majors), kIntegers);
}

TEST(TickWalks, EndAndStayBounded) {
    std::vector<double> got;
    double t;
    for (LogPatternWalk walk(1, kLogIntegers, 100); walk.next(&t);) got.push_back(t);
    EXPECT_EQ(got, (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 20, 30, 40, 50, 60, 70, 80,
                                        90}));
    // Nothing from a start of 0, a negative or non-finite start or an empty range.
    for (const double bad : {0.0, -1.0, kNaN, std::numeric_limits<double>::infinity()}) {
        EXPECT_FALSE(LogPatternWalk(bad, kLogDecades, 100).next(&t)) << bad;
    }
    EXPECT_FALSE(LogPatternWalk(10, kLogDecades, 10).next(&t));
    // An infinite end still ends, after the doubles' decades.
    int n = 0;
    for (LogPatternWalk walk(1e-300, kLogDecades, std::numeric_limits<double>::infinity());
         walk.next(&t);)
        ++n;
    EXPECT_LT(n, 701);
    EXPECT_GT(n, 600);

    // A step far below the spacing of doubles at the start: the walk ends at its limit.
    n = 0;
    for (LinearWalk walk(1e16, 0.01, 1e16 + 4, 52); walk.next(&t);) ++n;
    EXPECT_EQ(n, 52);
    got.clear();
    for (LinearWalk walk(-0.3, 0.1, 0.2, 100); walk.next(&t);) got.push_back(t);
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[3], -0.3 + 3 * 0.1);  // computed from k, not accumulated
}

}  // namespace
}  // namespace mervato
