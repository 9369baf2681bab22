// Sort kernels: the gap sequence seen through a recording comparator, exact tables for the real,
// tie-break, complex, keyed and integer kernels, and a randomised comparison with
// std::stable_sort over vectors full of NaN, signed zeros, infinities and ties.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "engine/engine.h"
#include "engine/numeric_constants.h"

namespace mervato {
namespace {

// Vector position of a loop counter.
size_t ix(int k) {
    // The argument must not be negative, since the conversion would wrap it to a huge position.
    // The cast keeps signed loop counters from mixing with vector sizes.
    return static_cast<size_t>(k);
}

uint64_t bits_of(double x) {
    // Comparing bits tells -0.0 from 0.0 and lets a NaN match itself, neither of which == does.
    // memcpy reads the representation without breaking the aliasing rules.
    uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

// Same value, NaN matching NaN (used where the tables name the exact result).
void expect_doubles(const std::vector<double>& actual, const std::vector<double>& expected) {
    // The sizes must agree before the loop indexes both vectors. A failed ASSERT leaves this
    // helper but not the test that called it.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t k = 0; k < actual.size(); ++k) {
        if (std::isnan(expected[k])) {
            EXPECT_TRUE(std::isnan(actual[k])) << "at " << k;
        } else {
            // 0.0 and -0.0 compare equal here, so the exact tables say nothing about the sign of a
            // zero.
            EXPECT_EQ(actual[k], expected[k]) << "at " << k;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Gap sequence and the comparator kernel's call pattern.

struct Call {
    // The two fields are the comparator's arguments in order: the element being inserted and the
    // already placed one it is tested against.
    int inserted;
    int placed;
    bool operator==(const Call&) const = default;
};

int record_and_tie(int i, int j, void* user) {
    // user has to point to a vector of Call. It may be null only when n is too small for the
    // kernel to compare anything, as in the test with n = 0.
    static_cast<std::vector<Call>*>(user)->push_back({i, j});
    return 0;
}

TEST(SortKernels, GapSequenceThroughRecordingComparator) {
    // With every pair equal nothing moves, so each gap h makes exactly the calls (i, i - h) for
    // i = h ... n-1, and the call list spells out the gaps.
    struct Case {
        // The gaps are listed in the order the kernel must use them. They follow 3h + 1 from 1,
        // and the first is the largest one below n: n = 13 starts at 4, while n = 14 starts at 13.
        int n;
        std::vector<int> gaps;
    };
    const Case cases[] = {
        {0, {}},          {1, {}},          {2, {1}},
        {4, {1}},         {5, {4, 1}},      {13, {4, 1}},
        {14, {13, 4, 1}}, {40, {13, 4, 1}}, {41, {40, 13, 4, 1}},
    };
    for (const Case& c : cases) {
        // For n = 5 the list is (4, 0) from gap 4, followed by (1, 0), (2, 1), (3, 2) and (4, 3)
        // from gap 1.
        std::vector<Call> expected;
        for (int h : c.gaps) {
            for (int i = h; i < c.n; ++i)
                expected.push_back({i, i - h});
        }
        // Reversing an answer of 0 still gives 0, so both directions must produce the same calls
        // and leave the indices in order.
        for (bool descending : {false, true}) {
            std::vector<Call> calls;
            // The extra slot holds -7 as a guard against a write at place n. As the other slots
            // start at -7 too, the check for 0 ... n-1 also proves that the kernel fills in the
            // identity order itself.
            std::vector<int32_t> index(ix(c.n) + 1, -7);
            sort_indices_with_comparator(c.n, record_and_tie, index.data(), &calls, descending);
            EXPECT_EQ(calls, expected) << "n = " << c.n << " descending " << descending;
            for (int k = 0; k < c.n; ++k)
                EXPECT_EQ(index[ix(k)], k);
            EXPECT_EQ(index.back(), -7) << "wrote past n";
        }
    }
    std::vector<Call> calls;
    int32_t index[14];
    sort_indices_with_comparator(5, record_and_tie, index, &calls, false);
    EXPECT_EQ(calls.front(), (Call{4, 0}));
    // The recorder appends, so the list has to be emptied or front() would still show the call for
    // n = 5.
    calls.clear();
    sort_indices_with_comparator(14, record_and_tie, index, &calls, false);
    EXPECT_EQ(calls.front(), (Call{13, 0}));
}

// ---------------------------------------------------------------------------------------------
// Exact tables.

TEST(SortKernels, RealDirectionsAndNaN) {
    // The NaN is placed away from the end so that it has to move. It ends up last here and in the
    // descending sort below, so descending is not simply the ascending result reversed.
    std::vector<double> up = {3, kNaN, 1, 2};
    shell_sort_real(up.data(), 4, 1, false);
    expect_doubles(up, {1, 2, 3, kNaN});
    std::vector<double> down = {3, kNaN, 1, 2};
    shell_sort_real(down.data(), 4, 1, true);
    expect_doubles(down, {3, 2, 1, kNaN});
    // Infinities sort as ordinary numbers: -kInf comes last among the numbers in a descending sort
    // but still before both NaNs.
    std::vector<double> mixed = {kNaN, kInf, -kInf, kNaN, 0, -1};
    shell_sort_real(mixed.data(), 6, 1, true);
    expect_doubles(mixed, {kInf, 0, -1, -kInf, kNaN, kNaN});
}

TEST(SortKernels, RealStrides) {
    // Stride 3 over 9 elements touches only 0, 3 and 6.
    std::vector<double> d = {9, -1, -2, 5, -3, -4, 1, -5, -6};
    shell_sort_real(d.data(), 3, 3, false);
    expect_doubles(d, {1, -1, -2, 5, -3, -4, 9, -5, -6});
    // This sorts the previous result the other way, which brings back the starting vector; the
    // elements between the strides must survive both passes.
    shell_sort_real(d.data(), 3, 3, true);
    expect_doubles(d, {9, -1, -2, 5, -3, -4, 1, -5, -6});

    // From the last element with stride -1 an ascending sort leaves the memory decreasing.
    std::vector<double> r = {1, 2, 3, 4};
    // The pointer names logical element 0, so with stride -1 element k is r[3 - k]. The smallest
    // value therefore lands in r[3] and the largest in r[0].
    shell_sort_real(&r[3], 4, -1, false);
    expect_doubles(r, {4, 3, 2, 1});

    std::vector<double> w = {1, 3, 2, 3};
    std::vector<int32_t> index = {0, 1, 2, 3};
    // Read from the high end the keys are 3, 2, 3, 1 with indices 3, 2, 1, 0. Sorted, 1 brings
    // index 0 to place 3 and 2 brings index 2 to place 2.
    shell_sort_real_with_index(&w[3], &index[3], 4, -1);
    expect_doubles(w, {3, 3, 2, 1});
    // The two keys of 3 are equal and this kernel has no second key, so the order of their indices
    // isn't checked.
    EXPECT_EQ(index[2], 2);
    EXPECT_EQ(index[3], 0);

    std::vector<double> keys = {2, 1, 2, 5};
    std::vector<double> second = {1, 2, 3, 4};
    // Read from the high end the pairs are (5, 4), (2, 3), (1, 2), (2, 1). The two keys of 2 are
    // ordered by their second values 1 and 3, which puts 1 in place 2 and 3 in place 1.
    shell_sort_real_with_tiebreak(&keys[3], &second[3], 4, -1, false);
    expect_doubles(keys, {5, 2, 2, 1});
    expect_doubles(second, {4, 3, 1, 2});
}

TEST(SortKernels, Tiebreak) {
    // The second key stays ascending even when the first is descending: keys {2, 1, 2} with {3, 2,
    // 1} give second values {1, 3, 2}. Both vectors are permuted together.
    struct Case {
        std::vector<double> keys, second;
        bool descending;
        std::vector<double> keys_out, second_out;
    };
    const Case cases[] = {
        {{2, 1, 2}, {1, 2, 3}, true, {2, 2, 1}, {1, 3, 2}},
        {{2, 1, 2}, {1, 2, 3}, false, {1, 2, 2}, {2, 1, 3}},
        {{2, 1, 2}, {3, 2, 1}, true, {2, 2, 1}, {1, 3, 2}},
        // NaN last in both directions, ordered among themselves by the second key.
        {{kNaN, 1, kNaN, 0}, {3, 2, 1, 4}, false, {0, 1, kNaN, kNaN}, {4, 2, 1, 3}},
        {{kNaN, 1, kNaN, 0}, {3, 2, 1, 4}, true, {1, 0, kNaN, kNaN}, {2, 4, 1, 3}},
        // -0 and 0 are equal keys.
        {{0.0, -0.0, 0.0}, {3, 1, 2}, false, {-0.0, 0.0, 0.0}, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        // The kernel sorts in place and the table is const, so it works on copies.
        std::vector<double> keys = c.keys, second = c.second;
        shell_sort_real_with_tiebreak(keys.data(), second.data(), static_cast<int>(keys.size()), 1,
                                      c.descending);
        expect_doubles(keys, c.keys_out);
        expect_doubles(second, c.second_out);
    }
}

TEST(SortKernels, Complex) {
    // Keys (|z|^2, |Re|, Im): -2 (4, 2, 0), 1i (1, 0, 1), -1i (1, 0, -1), 1 (1, 1, 0).
    std::vector<double> re = {-2, 0, 0, 1}, im = {0, 1, -1, 0}, pos = {1, 2, 3, 4};
    // Ascending, the squared modulus puts -2 last. Among the three of modulus 1, |Re| puts 1 after
    // the imaginary pair, and the signed Im puts -1i before 1i. The positions show which element
    // went where.
    shell_sort_complex(re.data(), im.data(), pos.data(), 4, 1, false);
    expect_doubles(re, {0, 0, 1, -2});
    expect_doubles(im, {-1, 1, 0, 0});
    expect_doubles(pos, {3, 2, 4, 1});

    re = {-2, 0, 0, 1}, im = {0, 1, -1, 0}, pos = {1, 2, 3, 4};
    // All three keys turn round together, so for these distinct keys the result is the exact
    // reverse of the ascending one.
    shell_sort_complex(re.data(), im.data(), pos.data(), 4, 1, true);
    expect_doubles(re, {-2, 1, 0, 0});
    expect_doubles(im, {0, 0, 1, -1});
    expect_doubles(pos, {1, 4, 2, 3});

    // A NaN part puts the element after every number in both directions; stride 2 without a
    // carried vector leaves the odd places alone.
    for (bool descending : {false, true}) {
        // The five elements are at the even places: one has a NaN real part, one a NaN imaginary
        // part, and the others are 1, -3 and 0. The 7s at the odd places are the guard.
        std::vector<double> r = {kNaN, 7, 1, 7, 0, 7, -3, 7, 0, 7};
        std::vector<double> i = {0, 7, 0, 7, kNaN, 7, 0, 7, 0, 7};
        shell_sort_complex(r.data(), i.data(), nullptr, 5, 2, descending);
        const std::vector<double> numbers =
            descending ? std::vector<double>{-3, 1, 0} : std::vector<double>{0, 1, -3};
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(r[2 * k], numbers[k]);
            EXPECT_EQ(i[2 * k], 0);
        }
        // For two bools != means exactly one of them. One of the last two places holds the NaN
        // real part and one the NaN imaginary part, and as their keys tie either order is
        // accepted.
        EXPECT_TRUE(std::isnan(r[6]) != std::isnan(r[8]));  // the two NaN elements, either way
        EXPECT_TRUE(std::isnan(i[6]) != std::isnan(i[8]));
        for (int k = 1; k < 10; k += 2) {
            EXPECT_EQ(r[k], 7);
            EXPECT_EQ(i[k], 7);
        }
    }
}

TEST(SortKernels, KeysWithValues) {
    for (bool descending : {false, true}) {
        std::vector<double> keys = {4, 1, 4, kNaN, 1};
        std::vector<double> first = {10, 11, 12, 13, 14};
        // The carried vectors are tied to the tie-break by formula, first = 9 + tiebreak and
        // second = 1 - tiebreak. The loop below can then check that rows stayed whole without a
        // table for each direction.
        std::vector<double> second = {-0.0, -1, -2, -3, -4};
        std::vector<double> tiebreak = {1, 2, 3, 4, 5};
        shell_sort_keys_with_values(keys.data(), first.data(), second.data(), tiebreak.data(), 5, 1,
                                    descending);
        // Ties are broken upwards in both directions: the two 4s keep positions 1, 3 and the two
        // 1s keep 2, 5, whichever group comes first.
        if (descending) {
            expect_doubles(keys, {4, 4, 1, 1, kNaN});
            expect_doubles(tiebreak, {1, 3, 2, 5, 4});
        } else {
            expect_doubles(keys, {1, 1, 4, 4, kNaN});
            expect_doubles(tiebreak, {2, 5, 1, 3, 4});
        }
        for (int k = 0; k < 5; ++k) {
            EXPECT_EQ(first[k], 9 + tiebreak[k]);
            EXPECT_EQ(second[k], 1 - tiebreak[k]);
        }
    }
}

TEST(SortKernels, Integers) {
    // With INT32_MIN and INT32_MAX in the same vector, a comparison done by subtraction would
    // overflow and misplace them.
    std::vector<int32_t> d = {5, -1, INT32_MAX, 3, -1, INT32_MIN, 0};
    shell_sort_int(d.data(), 7);
    EXPECT_EQ(d, (std::vector<int32_t>{INT32_MIN, -1, -1, 0, 3, 5, INT32_MAX}));

    // Each value is ten times its key, so a value that parted from its key would show up in the
    // result.
    std::vector<int32_t> keys = {3, 1, 2, -4}, values = {30, 10, 20, -40};
    shell_sort_int_pairs(keys.data(), values.data(), 4);
    EXPECT_EQ(keys, (std::vector<int32_t>{-4, 1, 2, 3}));
    EXPECT_EQ(values, (std::vector<int32_t>{-40, 10, 20, 30}));
}

TEST(SortKernels, EmptyAndSingleLeaveDataAlone) {
    // n = 0 must not touch memory at all (callers pass the data of empty values).
    shell_sort_real(nullptr, 0, 1, false);
    shell_sort_real_with_tiebreak(nullptr, nullptr, 0, 1, true);
    shell_sort_real_with_index(nullptr, nullptr, 0, -1);
    shell_sort_complex(nullptr, nullptr, nullptr, 0, 1, false);
    shell_sort_keys_with_values(nullptr, nullptr, nullptr, nullptr, 0, 1, false);
    shell_sort_int(nullptr, 0);
    shell_sort_int_pairs(nullptr, nullptr, 0);
    // The null user pointer is never followed, because with no elements there are no comparisons.
    sort_indices_with_comparator(0, record_and_tie, nullptr, nullptr, false);

    double a = kNaN, b = 2, c = 3, e = 4;
    int32_t i = 9, j = 8;
    shell_sort_real(&a, 1, 1, false);
    // One element has no neighbour at any stride, so the negative stride must not lead to an
    // access before b or c.
    shell_sort_real_with_tiebreak(&b, &c, 1, -1, true);
    shell_sort_real_with_index(&e, &i, 1, 1);
    shell_sort_complex(&b, &c, &e, 1, 1, true);
    shell_sort_int_pairs(&i, &j, 1);
    EXPECT_TRUE(std::isnan(a));
    EXPECT_EQ(b, 2);
    EXPECT_EQ(c, 3);
    EXPECT_EQ(e, 4);
    EXPECT_EQ(i, 9);
    EXPECT_EQ(j, 8);
}

// ---------------------------------------------------------------------------------------------
// Randomised comparison with std::stable_sort.

class Gen {
  public:
    explicit Gen(uint32_t seed) : rng_(seed) {}

    // Both ends are included, so uniform(0, 1) is a coin toss and uniform(0, 3) has four outcomes.
    int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

    // Few distinct values, so ties are everywhere; NaN, infinities and both zeros included.
    double value() {
        static constexpr double pool[] = {kNaN, -kInf, kInf, -0.0, 0.0, 1.5, -2.0};
        // Of the 14 picks, 0 to 6 choose a special value and 7 to 13 a whole number from -3 to 3,
        // so about half of the elements are special.
        const int pick = uniform(0, 13);
        if (pick < 7) return pool[pick];
        return static_cast<double>(uniform(-3, 3));
    }
    // The parts are small so that keys tie at different depths: 1 and 1i share only the modulus,
    // while 1 and -1 with the same imaginary part share the whole key and still differ in bits.
    double part() {
        static constexpr double pool[] = {kNaN, -0.0, 0.0, 1, -1, 2, -2, 0.5};
        return pool[uniform(0, 7)];
    }
    int length() {
        // Eight picks in ten give short vectors, with 0 and 1 among the lengths. The others are
        // long enough to need gaps larger than those in the exact table.
        const int pick = uniform(0, 9);
        return pick < 8 ? uniform(0, 60) : uniform(100, 1200);
    }

  private:
    std::mt19937 rng_;
};

// The kernels' order: numbers by value in the chosen direction, NaN after every number.
bool real_before(double a, double b, bool descending) {
    // This test has to come first. Two NaNs then give false both ways and count as equivalent,
    // which std::stable_sort needs; with the tests swapped, each NaN would come before the other.
    if (std::isnan(a)) return false;
    if (std::isnan(b)) return true;
    return descending ? a > b : a < b;
}
bool real_same_key(double a, double b) {
    // A tie here means equal for the sort, not identical: 0.0 matches -0.0, and NaNs match
    // whatever their bits are.
    return a == b || (std::isnan(a) && std::isnan(b));
}

// The result lists source positions: order[k] is where the k-th sorted element came from. before
// is given positions too, not values. For {2, 1, 2} ascending the result is {1, 0, 2}, with the
// tied 2s in their first order.
std::vector<int> stable_order(int n, const auto& before) {
    std::vector<int> order(ix(n));
    for (int k = 0; k < n; ++k)
        order[ix(k)] = k;
    std::stable_sort(order.begin(), order.end(), before);
    return order;
}

// A vector laid out at a stride inside a buffer whose other places hold a sentinel; element 0
// sits at the high end for a negative stride.
struct Strided {
    std::vector<double> buffer;
    int stride;
    // This points into buffer, at logical element 0. A copied Strided would still point into the
    // first object's buffer, so the tests use these objects in place.
    double* base;

    Strided(const std::vector<double>& values, int s) : stride(s) {
        const size_t step = static_cast<size_t>(std::abs(s));
        // At least one place is allocated, so base is a real address even for an empty vector.
        // Every other place starts as the sentinel 777.0, which the generators don't produce.
        buffer.assign(std::max<size_t>(values.size() * step, 1), 777.0);
        // For 3 values at stride -3 the buffer has 9 places and base is at place 6, so the
        // elements sit at 6, 3 and 0.
        base = s > 0 ? buffer.data()
                     : buffer.data() + (values.empty() ? 0 : (values.size() - 1) * step);
        for (size_t k = 0; k < values.size(); ++k)
            at(k) = values[k];
    }
    // The product must be signed: an unsigned k times a negative stride would wrap round.
    double& at(size_t k) { return base[static_cast<std::ptrdiff_t>(k) * stride]; }
    void expect_gaps_untouched() const {
        const size_t step = static_cast<size_t>(std::abs(stride));
        for (size_t k = 0; k < buffer.size(); ++k) {
            // For either sign of the stride the elements sit at multiples of its absolute value,
            // so every other place must still hold the sentinel. With a step of 1 there are no
            // such places.
            if (k % step != 0) {
                ASSERT_EQ(buffer[k], 777.0) << "place " << k;
            }
        }
    }
};

TEST(SortKernels, RealKernelsMatchStableSort) {
    Gen gen(20240614);
    for (int trial = 0; trial < 400; ++trial) {
        const int n = gen.length();
        const bool descending = gen.uniform(0, 1) == 1;
        // Both signs and steps of 1 to 3 are drawn, so the kernel is tried with packed data, with
        // gaps, and from the high end.
        const int stride = std::vector<int>{1, 2, -1, -3}[ix(gen.uniform(0, 3))];
        std::vector<double> in(ix(n));
        for (double& x : in)
            x = gen.value();
        // The kernels work on Strided copies, so in stays unsorted and can serve as the reference
        // for every check in this trial.
        const auto expected = stable_order(
            n, [&](int a, int b) { return real_before(in[ix(a)], in[ix(b)], descending); });
        SCOPED_TRACE(testing::Message() << "trial " << trial << " n " << n << " stride " << stride
                                        << " descending " << descending);

        // shell_sort_real: the expected keys up to permutation of equal ones, and a permutation
        // of the input bit for bit.
        Strided plain(in, stride);
        shell_sort_real(plain.base, n, stride, descending);
        plain.expect_gaps_untouched();
        std::vector<uint64_t> in_bits, out_bits;
        for (int k = 0; k < n; ++k) {
            const size_t u = ix(k);
            // Without a second key the order of ties is open, so the check compares keys. A 0.0
            // where the reference has -0.0 is accepted.
            ASSERT_TRUE(real_same_key(plain.at(u), in[ix(expected[u])])) << "at " << k;
            in_bits.push_back(bits_of(in[u]));
            out_bits.push_back(bits_of(plain.at(u)));
        }
        // Sorting the bit patterns compares the vectors as multisets. This notices a lost element,
        // a doubled one or a zero that changed its sign, which the key check above would let
        // through.
        std::sort(in_bits.begin(), in_bits.end());
        std::sort(out_bits.begin(), out_bits.end());
        ASSERT_EQ(in_bits, out_bits);

        // Tie-break by 1-based positions: exactly the stable order, keys bit for bit.
        std::vector<double> positions(ix(n));
        for (int k = 0; k < n; ++k)
            positions[ix(k)] = k + 1;
        Strided keys(in, stride), second(positions, stride);
        // The positions are all different, so no ties are left and one order is correct. It equals
        // the stable order because the second key ascends even when the keys descend.
        shell_sort_real_with_tiebreak(keys.base, second.base, n, stride, descending);
        keys.expect_gaps_untouched();
        second.expect_gaps_untouched();
        for (int k = 0; k < n; ++k) {
            const size_t u = ix(k);
            ASSERT_EQ(second.at(u), expected[u] + 1) << "at " << k;
            ASSERT_EQ(bits_of(keys.at(u)), bits_of(in[ix(expected[u])])) << "at " << k;
        }

        // With an int32 index, ascending only: expected keys, each paired with its index.
        if (!descending) {
            Strided data(in, stride);
            const size_t step = static_cast<size_t>(std::abs(stride));
            // Strided holds doubles, so the int32 index vector is laid out by hand in the same
            // way, with index at the high end for a negative stride.
            std::vector<int32_t> index_buffer(std::max<size_t>(ix(n) * step, 1), -1);
            int32_t* index =
                stride > 0 ? index_buffer.data() : index_buffer.data() + (n ? ix(n - 1) * step : 0);
            for (int k = 0; k < n; ++k)
                index[std::ptrdiff_t(k) * stride] = k;
            shell_sort_real_with_index(data.base, index, n, stride);
            data.expect_gaps_untouched();
            std::vector<bool> seen(ix(n), false);
            for (int k = 0; k < n; ++k) {
                const size_t u = ix(k);
                const int32_t from = index[std::ptrdiff_t(k) * stride];
                // Each index must be in range and new. n such indices make a permutation, so no
                // element was dropped or used twice.
                ASSERT_TRUE(from >= 0 && from < n && !seen[ix(from)]);
                seen[ix(from)] = true;
                ASSERT_EQ(bits_of(data.at(u)), bits_of(in[ix(from)]));
                ASSERT_TRUE(real_same_key(data.at(u), in[ix(expected[u])])) << "at " << k;
            }
        }
    }
}

// im keeps its sign while the real part is compared by magnitude. When nan is set the numbers must
// not be compared, since any of them may be NaN.
struct KeyTuple {
    double modulus2, abs_re, im;
    bool nan;
};
KeyTuple complex_tuple(double re, double im) {
    return {re * re + im * im, std::fabs(re), im, std::isnan(re) || std::isnan(im)};
}
bool complex_before(const KeyTuple& a, const KeyTuple& b, bool descending) {
    // As with real numbers, a is tested first so that two NaN elements are equivalent. The tuples
    // below compare modulus first, then |Re|, then Im, and swapping the operator turns all three
    // round.
    if (a.nan) return false;
    if (b.nan) return true;
    const auto ta = std::make_tuple(a.modulus2, a.abs_re, a.im);
    const auto tb = std::make_tuple(b.modulus2, b.abs_re, b.im);
    return descending ? ta > tb : ta < tb;
}
bool complex_same_key(const KeyTuple& a, const KeyTuple& b) {
    // All elements with a NaN part form one tie group, whichever part it is.
    if (a.nan || b.nan) return a.nan == b.nan;
    return a.modulus2 == b.modulus2 && a.abs_re == b.abs_re && a.im == b.im;
}

TEST(SortKernels, ComplexMatchesStableSort) {
    Gen gen(7);
    for (int trial = 0; trial < 300; ++trial) {
        const int n = gen.length();
        const bool descending = gen.uniform(0, 1) == 1;
        // Three trials in four carry positions. The rest pass a null pointer, which the kernel
        // must accept as nothing to carry.
        const bool carry = gen.uniform(0, 3) != 0;
        const int stride = gen.uniform(1, 2);
        std::vector<double> re(ix(n)), im(ix(n)), positions(ix(n));
        for (int k = 0; k < n; ++k) {
            re[ix(k)] = gen.part();
            im[ix(k)] = gen.part();
            positions[ix(k)] = k + 1;
        }
        // Keys are computed from the unsorted re and im, which is valid after the sort too because
        // the kernel works on the Strided copies.
        auto key = [&](int k) { return complex_tuple(re[ix(k)], im[ix(k)]); };
        const auto expected = stable_order(
            n, [&](int a, int b) { return complex_before(key(a), key(b), descending); });
        SCOPED_TRACE(testing::Message() << "trial " << trial << " n " << n << " carry " << carry);

        Strided r(re, stride), i(im, stride), p(positions, stride);
        shell_sort_complex(r.base, i.base, carry ? p.base : nullptr, n, stride, descending);
        r.expect_gaps_untouched();
        i.expect_gaps_untouched();
        // Real and imaginary bits are kept as pairs, so a kernel that moved one part without the
        // other would fail even if each vector alone were a permutation.
        std::vector<std::pair<uint64_t, uint64_t>> in_bits, out_bits;
        std::vector<bool> seen(ix(n), false);
        for (int k = 0; k < n; ++k) {
            const size_t u = ix(k);
            ASSERT_TRUE(complex_same_key(complex_tuple(r.at(u), i.at(u)), key(expected[u])))
                << "at " << k;
            in_bits.emplace_back(bits_of(re[u]), bits_of(im[u]));
            out_bits.emplace_back(bits_of(r.at(u)), bits_of(i.at(u)));
            if (carry) {
                const double carried = p.at(u);
                // A carried value must be a whole number from 1 to n before it is turned into a
                // position, or the lookups below could read outside the vectors.
                ASSERT_TRUE(carried >= 1 && carried <= n && carried == std::floor(carried));
                const int from = static_cast<int>(carried) - 1;
                ASSERT_FALSE(seen[ix(from)]);
                seen[ix(from)] = true;
                // Carried position and element must still belong together, bit for bit. This also
                // covers ties, where the key check can't tell elements apart.
                ASSERT_EQ(bits_of(r.at(u)), bits_of(re[ix(from)]));
                ASSERT_EQ(bits_of(i.at(u)), bits_of(im[ix(from)]));
            }
        }
        std::sort(in_bits.begin(), in_bits.end());
        std::sort(out_bits.begin(), out_bits.end());
        ASSERT_EQ(in_bits, out_bits);
    }
}

TEST(SortKernels, KeysWithValuesMatchStableSort) {
    Gen gen(99);
    for (int trial = 0; trial < 300; ++trial) {
        const int n = gen.length();
        const bool descending = gen.uniform(0, 1) == 1;
        const bool with_tiebreak = gen.uniform(0, 1) == 1;
        const int stride = gen.uniform(1, 3);
        std::vector<double> keys(ix(n)), first(ix(n)), second(ix(n)), tiebreak(ix(n));
        for (int k = 0; k < n; ++k) {
            keys[ix(k)] = gen.value();
            // 1000 + k names the source row, and second and tiebreak follow from the same k. Any
            // row can thus be checked from its carried value alone: 1004 means row 4, with second
            // -4 and tiebreak 5.
            first[ix(k)] = 1000 + k;
            second[ix(k)] = -k;
            tiebreak[ix(k)] = k + 1;
        }
        // keys is sorted in place below, so the reference order and the bit checks need this copy.
        const std::vector<double> in = keys;
        const auto expected = stable_order(
            n, [&](int a, int b) { return real_before(in[ix(a)], in[ix(b)], descending); });
        SCOPED_TRACE(testing::Message()
                     << "trial " << trial << " n " << n << " tiebreak " << with_tiebreak);

        Strided f(first, stride), s(second, stride), t(tiebreak, stride);
        // The stride applies to the carried vectors and the tie-break but not to the keys, which
        // are packed. That is why keys is a plain vector and the others are Strided.
        shell_sort_keys_with_values(keys.data(), f.base, s.base, with_tiebreak ? t.base : nullptr,
                                    n, stride, descending);
        f.expect_gaps_untouched();
        s.expect_gaps_untouched();
        std::vector<bool> seen(ix(n), false);
        for (int k = 0; k < n; ++k) {
            const size_t u = ix(k);
            const double carried = f.at(u);
            ASSERT_TRUE(carried >= 1000 && carried < 1000 + n && carried == std::floor(carried));
            const int from = static_cast<int>(carried) - 1000;
            ASSERT_FALSE(seen[ix(from)]);
            seen[ix(from)] = true;
            ASSERT_EQ(s.at(u), -from);
            ASSERT_EQ(bits_of(keys[u]), bits_of(in[ix(from)]));
            // The tie-break follows the source order, so with it the result must be exactly the
            // stable order. Without it only the keys are fixed, and rows with equal keys may
            // change places.
            if (with_tiebreak) {
                ASSERT_EQ(from, expected[u]) << "at " << k;
                ASSERT_EQ(t.at(u), from + 1);
            } else {
                ASSERT_TRUE(real_same_key(keys[u], in[ix(expected[u])])) << "at " << k;
            }
        }
    }
}

TEST(SortKernels, IntegerKernelsMatchSort) {
    Gen gen(5);
    for (int trial = 0; trial < 200; ++trial) {
        const int n = gen.length();
        std::vector<int32_t> in(ix(n));
        for (int32_t& x : in) {
            const int pick = gen.uniform(0, 20);
            // Each extreme comes up about once in 21 draws. The rest fall in -4 ... 4, so longer
            // vectors are full of duplicates.
            x = pick == 0 ? INT32_MIN : pick == 1 ? INT32_MAX : gen.uniform(-4, 4);
        }
        std::vector<int32_t> sorted = in;
        std::sort(sorted.begin(), sorted.end());

        std::vector<int32_t> data = in;
        shell_sort_int(data.data(), n);
        ASSERT_EQ(data, sorted);

        std::vector<int32_t> keys = in, values(ix(n));
        // Equal integers can't be told apart, so the values hold source positions. The checks need
        // them to be a permutation leading back to the right keys but leave the order of ties
        // open.
        for (int k = 0; k < n; ++k)
            values[ix(k)] = k;
        shell_sort_int_pairs(keys.data(), values.data(), n);
        ASSERT_EQ(keys, sorted);
        std::vector<bool> seen(ix(n), false);
        for (int k = 0; k < n; ++k) {
            const int32_t from = values[ix(k)];
            ASSERT_TRUE(from >= 0 && from < n && !seen[ix(from)]);
            seen[ix(from)] = true;
            ASSERT_EQ(keys[ix(k)], in[ix(from)]);
        }
    }
}

// Comparators over doubles in the manner of the single-precision one: NaN orders after every
// number in the direction of the sort, which the kernel's negation turns into "last" both ways.
struct DoubleView {
    const double* data;
    // This must be the opposite of the descending argument given to the kernel, because the
    // comparator needs the direction in order to place NaN.
    bool ascending;
    bool extreme;  // answer with INT_MIN / INT_MAX instead of -1 / +1
};

int compare_doubles(int i, int j, void* user) {
    const auto* view = static_cast<const DoubleView*>(user);
    const double a = view->data[i], b = view->data[j];
    // The kernel may rely on the sign of an answer but not on its size. INT_MIN is the hard case,
    // since its negation doesn't fit in an int.
    const int before = view->extreme ? INT_MIN : -1;
    const int after = view->extreme ? INT_MAX : 1;
    // u is the answer for a lone NaN on the left. Descending it is "before", which the kernel's
    // reversal turns into "after", so NaN still ends up last.
    const int u = view->ascending ? after : before;
    if (std::isnan(a) || std::isnan(b)) {
        if (std::isnan(a) && std::isnan(b)) return 0;
        return std::isnan(a) ? u : (view->ascending ? before : after);
    }
    return a < b ? before : a > b ? after : 0;
}

TEST(SortKernels, ComparatorMatchesStableSort) {
    Gen gen(31337);
    for (int trial = 0; trial < 300; ++trial) {
        const int n = gen.length();
        const bool descending = gen.uniform(0, 1) == 1;
        std::vector<double> in(ix(n));
        for (double& x : in)
            x = gen.value();
        DoubleView view{in.data(), !descending, gen.uniform(0, 1) == 1};
        const auto expected = stable_order(
            n, [&](int a, int b) { return real_before(in[ix(a)], in[ix(b)], descending); });

        std::vector<int32_t> index(ix(n));
        sort_indices_with_comparator(n, compare_doubles, index.data(), &view, descending);
        for (int k = 0; k < n; ++k) {
            // The whole index vector must equal the stable order, so here ties are fixed too: when
            // the comparator answers 0, the lower index comes first in both directions.
            ASSERT_EQ(index[ix(k)], expected[ix(k)])
                << "trial " << trial << " at " << k << " extreme " << view.extreme;
        }
    }
}

}  // namespace
}  // namespace mervato
