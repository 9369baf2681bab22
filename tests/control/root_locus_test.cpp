// Root-locus tracing: the traced polynomial, the greedy and the optimal root matching, the
// branches of known loci, the degenerate buffers and models, and a property test over random
// loops with double roots at break points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "control/control.h"
#include "engine/numeric_constants.h"
#include "guarded_work.h"

namespace mervato {
namespace {

using Vec = std::vector<double>;

struct Points {
    Vec re, im;
    int n() const { return static_cast<int>(re.size()); }
};

struct Match {
    std::vector<int32_t> assignment;
    double total = 0;
    double max_distance = -1;
};

Match greedy(const Points& old_points, const Points& new_points) {
    Match m;
    m.assignment.assign(static_cast<size_t>(new_points.n()), -7);
    std::vector<int32_t> work(static_cast<size_t>(old_points.n()) + 1);
    m.total = match_roots_greedy(old_points.re.data(), old_points.im.data(), old_points.n(),
                                 new_points.re.data(), new_points.im.data(), new_points.n(),
                                 m.assignment.data(), work.data(), &m.max_distance);
    return m;
}

Match optimal(const Points& old_points, const Points& new_points) {
    Match m;
    m.assignment.assign(static_cast<size_t>(new_points.n()), -7);
    std::vector<int32_t> work(static_cast<size_t>(std::max(old_points.n(), new_points.n())) + 1);
    Vec partial(static_cast<size_t>(new_points.n()) + 1);
    m.total = match_roots_optimal(old_points.re.data(), old_points.im.data(), old_points.n(),
                                  new_points.re.data(), new_points.im.data(), new_points.n(),
                                  m.assignment.data(), work.data(), partial.data(),
                                  &m.max_distance);
    return m;
}

TEST(RootLocusPoly, GainParameterBlendsTheTwoPolynomials) {
    const Vec P = {1, 2, 0};
    Vec out(3);
    root_locus_poly(P.data(), 2, Vec{1}.data(), 0, 0.5, out.data());
    EXPECT_EQ(out, (Vec{0.5, 1, 0.5}));
    // Q is scaled by its leading coefficient's magnitude, whatever its sign, and aligned right.
    const Vec Q = {-2, 4};
    root_locus_poly(P.data(), 2, Q.data(), 1, 0.25, out.data());
    EXPECT_EQ(out, (Vec{0.75, 1.5 - 0.25, 0.5}));
}

TEST(RootMatching, GreedyTakesTheNearestPairFirstAndOptimalTheLeastTotal) {
    const Points old_points{{0, 1}, {0, 0}};
    const Points new_points{{0.6, 1.7}, {0, 0}};
    const Match g = greedy(old_points, new_points);
    EXPECT_EQ(g.assignment, (std::vector<int32_t>{1, 0}));
    EXPECT_DOUBLE_EQ(g.total, 2.1);
    const Match o = optimal(old_points, new_points);
    EXPECT_EQ(o.assignment, (std::vector<int32_t>{0, 1}));
    EXPECT_DOUBLE_EQ(o.total, 1.3);
    // Both on the real axis: no pair counts for the max distance.
    EXPECT_EQ(g.max_distance, 0);
    EXPECT_EQ(o.max_distance, 0);
}

TEST(RootMatching, NaNGivesTheIdentityAndNaN) {
    const Points old_points{{0, 1, 2}, {0, 0, 0}};
    for (const Points& new_points : {Points{{2, kNaN}, {0, 0}}, Points{{2, 1}, {kNaN, 0}}}) {
        const Match g = greedy(old_points, new_points);
        EXPECT_EQ(g.assignment, (std::vector<int32_t>{0, 1}));
        EXPECT_TRUE(std::isnan(g.total));
        const Match o = optimal(old_points, new_points);
        EXPECT_EQ(o.assignment, (std::vector<int32_t>{0, 1}));
        EXPECT_TRUE(std::isnan(o.total));
    }
    const Match o = optimal(Points{{kNaN, 0}, {0, 0}}, Points{{0}, {0}});
    EXPECT_EQ(o.assignment, (std::vector<int32_t>{0}));
    EXPECT_TRUE(std::isnan(o.total));
}

TEST(RootMatching, NoRootGoesToTheOppositeHalfPlane) {
    // The nearest pair, 0.1j and -0.1j, lies across the axis.
    const Points old_points{{0, 0, 3}, {-0.1, 5, 0}};
    const Points new_points{{0, 0}, {0.1, -4}};
    for (const Match& m : {greedy(old_points, new_points), optimal(old_points, new_points)}) {
        EXPECT_EQ(m.assignment, (std::vector<int32_t>{2, 0}));
        EXPECT_DOUBLE_EQ(m.total, 3.1 + 3.9);
        EXPECT_DOUBLE_EQ(m.max_distance, 3.9);
    }
}

TEST(RootMatching, MaxDistanceCountsOnlyPairsOffTheAxis) {
    const Points old_points{{0, 10}, {0, 0}};
    const Points new_points{{0.5, 10}, {0, 0.1}};
    for (const Match& m : {greedy(old_points, new_points), optimal(old_points, new_points)}) {
        EXPECT_EQ(m.assignment, (std::vector<int32_t>{0, 1}));
        EXPECT_DOUBLE_EQ(m.total, 0.6);
        EXPECT_DOUBLE_EQ(m.max_distance, 0.1);
    }
}

TEST(RootMatching, OptimalKeepsAConjugatePairOnAConjugatePairOfOldPoints) {
    // Old: the pair +-1j and 1.5 + 1j; new: 1 + 1j and the pair 2.1 +- 1j. Greedy takes
    // 1 + 1j -> 1.5 + 1j first and leaves the pair on the old pair (total 4.7). A lower total,
    // 3.7, moves 2.1 + 1j to 1.5 + 1j while its conjugate stays on -1j: the search refuses it.
    const Points old_points{{0, 0, 1.5}, {1, -1, 1}};
    const Points new_points{{1, 2.1, 2.1}, {1, 1, -1}};
    const Match g = greedy(old_points, new_points);
    EXPECT_EQ(g.assignment, (std::vector<int32_t>{2, 0, 1}));
    EXPECT_DOUBLE_EQ(g.total, 4.7);
    const Match o = optimal(old_points, new_points);
    EXPECT_EQ(o.assignment, (std::vector<int32_t>{2, 0, 1}));
    EXPECT_DOUBLE_EQ(o.total, 4.7);
    EXPECT_DOUBLE_EQ(o.max_distance, 2.1);
    // The same roots one step further apart in their pair are free to cross: without its
    // conjugate, 2.1 + 1j goes to the nearer old point.
    const Match lone = optimal(old_points, Points{{1, 2.1, 2.1}, {1, 1, -1.5}});
    EXPECT_EQ(lone.assignment, (std::vector<int32_t>{0, 2, 1}));
    EXPECT_DOUBLE_EQ(lone.total, 1 + 0.6 + 2.6);
}

// The greedy steps as stated: the least distance among the admissible pairs left, the first in
// the order of l, then m; across the axis only when nothing admissible is left.
Match literal_greedy(const Points& o, const Points& n) {
    Match m;
    m.assignment.assign(static_cast<size_t>(n.n()), -1);
    std::vector<bool> taken(static_cast<size_t>(o.n()), false);
    m.max_distance = 0;
    for (int step = 0; step < n.n(); ++step) {
        int bl = -1, bm = -1;
        double best = 0;
        for (int pass = 0; pass < 2 && bl < 0; ++pass)
            for (int l = 0; l < n.n(); ++l)
                for (int k = 0; k < o.n(); ++k) {
                    if (m.assignment[l] >= 0 || taken[k]) continue;
                    if (pass == 0 && n.im[l] * o.im[k] < 0) continue;
                    const double d = std::fabs(n.re[l] - o.re[k]) + std::fabs(n.im[l] - o.im[k]);
                    if (bl < 0 || d < best) best = d, bl = l, bm = k;
                }
        m.assignment[bl] = bm;
        taken[bm] = true;
        m.total += best;
        if ((n.im[bl] != 0 || o.im[bm] != 0) && best > m.max_distance) m.max_distance = best;
    }
    return m;
}

// The least sum, in the order of the roots, over the admissible assignments that keep every
// conjugate pair of roots off the axis on a conjugate pair of old points.
double least_paired_sum(const Points& o, const Points& n) {
    std::vector<int32_t> a(static_cast<size_t>(n.n()));
    double least = std::numeric_limits<double>::infinity();
    auto keeps_pairs = [&] {
        for (int l = 0; l < n.n(); ++l) {
            if (n.im[l] == 0 || o.im[a[l]] == 0) continue;
            for (int k = 0; k < n.n(); ++k)
                if (n.re[k] == n.re[l] && n.im[k] == -n.im[l]) {
                    if (o.re[a[k]] != o.re[a[l]] || o.im[a[k]] != -o.im[a[l]]) return false;
                    break;
                }
        }
        return true;
    };
    auto walk = [&](auto&& self, int l, double sum) -> void {
        if (l == n.n()) {
            if (keeps_pairs()) least = std::min(least, sum);
            return;
        }
        for (int k = 0; k < o.n(); ++k) {
            if (std::find(a.begin(), a.begin() + l, k) != a.begin() + l) continue;
            if (n.im[l] * o.im[k] < 0) continue;
            a[l] = k;
            self(self, l + 1, sum + std::fabs(n.re[l] - o.re[k]) + std::fabs(n.im[l] - o.im[k]));
        }
    };
    walk(walk, 0, 0.0);
    return least;
}

// Random sets on a coarse grid (many ties), half of them symmetric about the axis as roots of
// real polynomials are: the greedy result is the stated steps' result bit for bit, and the
// optimal total is the least of the greedy total and the best paired assignment.
TEST(RootMatching, AgreesWithTheStatedStepsAndAnExhaustiveSearch) {
    std::mt19937 rng(14);
    std::uniform_int_distribution<int> grid(-3, 3), size(1, 5);
    auto random_points = [&](int count, bool symmetric) {
        Points p;
        while (p.n() < count) {
            const double re = grid(rng) * 0.5, im = grid(rng) * 0.5;
            p.re.push_back(re);
            p.im.push_back(symmetric ? std::fabs(im) : im);
            if (symmetric && im != 0 && p.n() < count) {
                p.re.push_back(re);
                p.im.push_back(-std::fabs(im));
            }
        }
        return p;
    };
    for (int round = 0; round < 2000; ++round) {
        SCOPED_TRACE(round);
        const int n_old = size(rng);
        const int n_new = std::uniform_int_distribution<int>(1, n_old)(rng);
        const bool symmetric = round % 2 == 0;
        const Points o = random_points(n_old, symmetric);
        const Points n = random_points(n_new, symmetric);
        const Match want = literal_greedy(o, n);
        const Match g = greedy(o, n);
        ASSERT_EQ(g.assignment, want.assignment);
        ASSERT_EQ(g.total, want.total);
        ASSERT_EQ(g.max_distance, want.max_distance);
        const Match opt = optimal(o, n);
        EXPECT_NEAR(opt.total, std::min(want.total, least_paired_sum(o, n)), 1e-12);
        // Distinct old points, none across the axis while an admissible one was free.
        std::vector<int32_t> sorted = opt.assignment;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    }
}

// ---------------------------------------------------------------------------------------------
// Tracing.

struct Branch {
    Vec re, im;
};

// The branches of a result, checking its form: counts >= 1, the end mark at the length.
std::vector<Branch> branches_of(const double* out, int length) {
    std::vector<Branch> branches;
    int at = 0;
    while (at < length && out[at] >= 0) {
        const int c = static_cast<int>(out[at]);
        EXPECT_GE(c, 1);
        EXPECT_LE(at + 1 + 2 * c, length);
        if (c < 1 || at + 1 + 2 * c > length) return branches;
        Branch b;
        b.re.assign(out + at + 1, out + at + 1 + c);
        b.im.assign(out + at + 1 + c, out + at + 1 + 2 * c);
        branches.push_back(b);
        at += 1 + 2 * c;
    }
    EXPECT_EQ(at, length - 1);
    EXPECT_EQ(out[length - 1], -1);
    return branches;
}

struct Traced {
    int length = 0;
    std::vector<Branch> branches;
    bool guards = false;
};

Traced trace(const Vec& num, const Vec& den, int capacity = 100000, int budget = 1000,
             double tol = 0.02) {
    testing::GuardedWork work(capacity);
    Traced t;
    t.length = trace_root_locus(den.data(), int(den.size()) - 1, num.data(), int(num.size()) - 1,
                                tol, -2, 2, -2, 2, work.data(), capacity, budget);
    if (t.length > 0) t.branches = branches_of(work.data(), t.length);
    t.guards = work.intact();
    return t;
}

bool beyond_box(double x, double y) {
    return !(-2 < x && x < 2 && -2 < y && y < 2);
}

// Two poles move together along the axis, each held as its start and its latest real point,
// and leave it at the break point as a conjugate pair up the vertical line, stopping two points
// beyond the box. For s(s + 2) the gain step lands on the double root -1 itself (S = 0.02 x 25
// rounds just above 0.5, where the root finder reports a double real root), so the latest real
// point is the break point; for s(s + 2.1) the branches leave from distinct real points and
// each receives the break point once.
TEST(RootLocusTrace, TwoPolesMeetAndLeaveTheAxisTogether) {
    const struct {
        Vec den;
        double start0, start1, breakpoint;
        size_t real_points;
    } cases[] = {
        {{1, 2, 0}, -2, 0, -1, 2},
        {{1, 2.1, 0}, -2.1, 0, -1.05, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.breakpoint);
        const Traced t = trace({1}, c.den);
        ASSERT_TRUE(t.guards);
        ASSERT_EQ(t.branches.size(), 2u);
        // Starts in the root finder's order.
        EXPECT_EQ(t.branches[0].re[0], c.start0);
        EXPECT_EQ(t.branches[1].re[0], c.start1);
        for (const Branch& b : t.branches) {
            const size_t n = b.re.size();
            ASSERT_GE(n, c.real_points + 3);
            size_t at_break = 0;
            for (size_t k = 0; k < c.real_points; ++k) {
                EXPECT_EQ(b.im[k], 0) << k;
                if (std::fabs(b.re[k] - c.breakpoint) <= 1e-9) ++at_break;
            }
            EXPECT_EQ(at_break, 1u);
            EXPECT_NEAR(b.re[c.real_points - 1], c.breakpoint, 1e-9);
            // Then the vertical line with growing |Im|, one sign per branch.
            for (size_t k = c.real_points; k < n; ++k) {
                EXPECT_NEAR(b.re[k], c.breakpoint, 1e-9) << k;
                EXPECT_GT(std::fabs(b.im[k]), std::fabs(b.im[k - 1])) << k;
                EXPECT_GT(b.im[k] * b.im[c.real_points], 0) << k;
                // Only the last two points lie beyond the box.
                EXPECT_EQ(beyond_box(b.re[k], b.im[k]), k + 2 >= n) << k;
            }
        }
        const size_t first = c.real_points;
        EXPECT_EQ(t.branches[0].im[first], -t.branches[1].im[first]);
        EXPECT_LT(std::fabs(t.branches[0].im[first]), 0.02);
    }
}

TEST(RootLocusTrace, BranchesOfEqualDegreesEndAtTheZeros) {
    const Traced t = trace({1, 2.5, 1.5}, {1, 2, 0});
    ASSERT_TRUE(t.guards);
    ASSERT_EQ(t.branches.size(), 2u);
    const Branch& from_minus_two = t.branches[0];
    const Branch& from_zero = t.branches[1];
    EXPECT_EQ(from_minus_two.re, (Vec{-2, from_minus_two.re[1]}));
    EXPECT_NEAR(from_minus_two.re[1], -1.5, 1e-12);
    EXPECT_EQ(from_zero.re, (Vec{0, from_zero.re[1]}));
    EXPECT_NEAR(from_zero.re[1], -1, 1e-12);
    for (const Branch& b : t.branches)
        EXPECT_EQ(b.im, (Vec{0, 0}));
}

TEST(RootLocusTrace, DegenerateCallsGiveTheEndMarkAlone) {
    const struct {
        Vec num, den;
        int capacity;
    } cases[] = {
        // 26a + 21 work doubles and 5 per branch do not fit (a = 2: 73 + 10 needed).
        {{1}, {1, 2, 0}, 26 * 2 + 21 + 2 * 5 - 1},
        {{1}, {1, 2, 0}, 1},
        // Both constant: no branch, nothing divided.
        {{2}, {3}, 1},
        {{0}, {0}, 1},
    };
    for (const auto& c : cases) {
        testing::GuardedWork work(c.capacity);
        EXPECT_EQ(trace_root_locus(c.den.data(), int(c.den.size()) - 1, c.num.data(),
                                   int(c.num.size()) - 1, 0.02, -2, 2, -2, 2, work.data(),
                                   c.capacity, 1000),
                  1);
        EXPECT_EQ(work.data()[0], -1);
        EXPECT_TRUE(work.intact());
    }
    // Five doubles per branch are enough to trace.
    const Traced t = trace({1}, {1, 2, 0}, 26 * 2 + 21 + 2 * 5, 1000);
    EXPECT_TRUE(t.guards);
    EXPECT_EQ(t.branches.size(), 2u);
}

TEST(RootLocusTrace, ImproperLoopsStartAtTheRootsOfTheHigherDegree) {
    // num (s + 1)(s + 3) over den s + 2: the polynomials are exchanged.
    const Traced t = trace({1, 4, 3}, {1, 2});
    ASSERT_TRUE(t.guards);
    ASSERT_EQ(t.branches.size(), 2u);
    Vec starts = {t.branches[0].re[0], t.branches[1].re[0]};
    std::sort(starts.begin(), starts.end());
    EXPECT_EQ(starts, (Vec{-3, -1}));
}

// In a box a million wide every new point lies within 0.0002 of the box of the last one and
// replaces it, the start included. Near S = 1 the branches, still inside the box, refine; the
// error test steps back to S = 1 once the roots run away faster than the finest step, and the
// trace ends there: each branch is the one point its root reached on the line Re = -1.
TEST(RootLocusTrace, HugeBoxKeepsOnlyTheLatestPointAndEnds) {
    const int capacity = 10000, budget = 200;
    testing::GuardedWork work(capacity);
    const double den[] = {1, 2, 0}, num[] = {1};
    const int length = trace_root_locus(den, 2, num, 0, 0.02, -1e6, 1e6, -1e6, 1e6, work.data(),
                                        capacity, budget);
    ASSERT_GT(length, 0);
    EXPECT_TRUE(work.intact());
    const auto branches = branches_of(work.data(), length);
    ASSERT_EQ(branches.size(), 2u);
    for (const Branch& b : branches) {
        ASSERT_EQ(b.re.size(), 1u);
        EXPECT_NEAR(b.re[0], -1, 1e-6);
        EXPECT_GT(std::fabs(b.im[0]), 1);
    }
}

TEST(RootLocusTrace, PointsStayWithinTheBudget) {
    for (int budget : {0, 20, 200}) {
        const Traced t = trace({1}, {1, 3, 3, 1, 0}, 100000, budget);
        ASSERT_TRUE(t.guards);
        ASSERT_EQ(t.branches.size(), 4u) << budget;
        int points = 0;
        for (const Branch& b : t.branches)
            points += int(b.re.size());
        // The budget pays 6a + 1 up front and 2 a point; one point or a break point may overrun
        // it by what a single level appends.
        EXPECT_LE(2 * points, std::max(budget, 0) + 6 * 4 + 1) << budget;
    }
}

// Random loops: every result well formed, bounded in points, in bounded time. Some numerators
// carry a double root at a break point of their own locus, where the branches meet head on.
TEST(RootLocusTrace, RandomLoopsGiveWellFormedResults) {
    std::mt19937 rng(69);
    std::uniform_real_distribution<double> coefficient(-3, 3);
    std::uniform_int_distribution<int> degree(1, 8);
    int not_converged = 0;
    for (int round = 0; round < 300; ++round) {
        const int a = degree(rng);
        const int b = std::uniform_int_distribution<int>(0, a)(rng);
        Vec den(static_cast<size_t>(a) + 1), num(static_cast<size_t>(b) + 1);
        for (double& x : den)
            x = coefficient(rng);
        for (double& x : num)
            x = coefficient(rng);
        if (round % 3 == 0 && a >= 2) {
            // den s (s + 2) times the rest; num a double root at the break point -1.
            den = {1, 2, 0};
            for (int k = 2; k < a; ++k) {
                const double r = coefficient(rng);
                Vec next(den.size() + 1, 0);
                for (size_t i = 0; i < den.size(); ++i) {
                    next[i] += den[i];
                    next[i + 1] -= r * den[i];
                }
                den = next;
            }
            num = {1, 2, 1};
        }
        den[0] = den[0] == 0 ? 1 : den[0];
        num[0] = num[0] == 0 ? 1 : num[0];
        const int budget = 500 * a;
        const Traced t = trace(num, den, 100000, budget);
        SCOPED_TRACE(round);
        ASSERT_TRUE(t.guards);
        if (t.length == 0) {  // a root computation did not converge
            ++not_converged;
            continue;
        }
        EXPECT_EQ(int(t.branches.size()), std::max(a, int(num.size()) - 1));
        int points = 0;
        for (const Branch& branch : t.branches)
            points += int(branch.re.size());
        EXPECT_LE(points, budget);
    }
    EXPECT_LE(not_converged, 3);
}

}  // namespace
}  // namespace mervato
