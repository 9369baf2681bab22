// The generators from the fixed initial state: exact samples, the states they leave, the state
// forms of rand and randn (a failing call changes nothing), and randi's ranges and classes.
#include "support/operator_fixture.h"

namespace mervato::testing {
namespace {

// Pins the generators to exact numbers by starting from a known pair of state words, drawing, and
// comparing both the samples and the words left behind. The context holds separate states for
// uniform and normal samples, and the letter passed to zeros, draw_random_sample or
// set_random_seed selects between them. Because each draw advances its state, the order of calls
// within a test matters; tests that need a fixed start assign the state themselves. randi draws
// from the uniform state and turns samples into integers.
class RandomTest : public OperatorTest {
  protected:
    // Casts both words to uint32_t so that they compare with unsigned literals, and returns them
    // together so that a failure prints the pair.
    std::vector<uint32_t> state(const RandomGeneratorState& s) const {
        return {static_cast<uint32_t>(s.state[0]), static_cast<uint32_t>(s.state[1])};
    }
};

TEST_F(RandomTest, FirstSamplesAndTheStateTheyLeave) {
    // This state is local, so drawing from it leaves the context's own state alone and rand(2, 3)
    // below starts again from the first sample.
    RandomGeneratorState s{{0, 1}};
    EXPECT_EQ(next_random_uniform(&s), 0.2360050375573337);
    EXPECT_EQ(state(s), (std::vector<uint32_t>{1013904223, 270369}));
    EXPECT_EQ(next_random_uniform(&s), 0.26306433673016727);
    EXPECT_EQ(next_random_uniform(&s), 0.2968806130811572);
    EXPECT_EQ(state(s), (std::vector<uint32_t>{3519870697U, 2647435461U}));

    // rand(2, 3) fills in storage order; the next rand draws the seventh sample.
    run({{"rand(2, 3)",
          {num(2), num(3)},
          [](EngineContext* c) { return zeros(c, 'r', 2); },
          dbl({2, 3}, {0.2360050375573337, 0.26306433673016727, 0.2968806130811572,
                       0.7213865804951638, 0.9244987261481583, 0.7002199492417276})}});
    // A fresh copy skips the six samples that rand(2, 3) used. Its next sample must match the
    // context's, which shows that the matrix took exactly one draw per element.
    RandomGeneratorState seventh{{0, 1}};
    for (int k = 0; k < 6; ++k)
        next_random_uniform(&seventh);
    const double expected = next_random_uniform(&seventh);
    EXPECT_EQ(draw_random_sample(ctx, 'r'), expected);
}

TEST_F(RandomTest, NormalSamplesUseTheirOwnState) {
    const double normal = draw_random_sample(ctx, 'n');
    // The normal sample is compared with a relative tolerance, unlike the uniform ones, which must
    // match to the last bit.
    EXPECT_NEAR(normal, 1.6936321150733453, 1.6936321150733453 * 1e-15);
    EXPECT_EQ(state(ctx->randn_state), (std::vector<uint32_t>{1196435762, 67634689}));
    EXPECT_EQ(state(ctx->rand_state), (std::vector<uint32_t>{0, 1}));
    // Further normal draws must not move the uniform state: the next uniform sample is still the
    // first one.
    for (int k = 0; k < 5; ++k)
        ASSERT_EQ(zeros(ctx, 'n', 0), 0);
    EXPECT_EQ(draw_random_sample(ctx, 'r'), 0.2360050375573337);
    // The letter 'x' also draws from the uniform state, so it gets the second uniform sample.
    EXPECT_EQ(draw_random_sample(ctx, 'x'), 0.26306433673016727);

    set_random_seed(ctx, 'r', 7);
    EXPECT_EQ(state(ctx->rand_state), (std::vector<uint32_t>{7, 1}));
    // The second word is reset to 2 for the normal generator and to 1 for the uniform one, so the
    // same seed still gives the two different states.
    set_random_seed(ctx, 'n', 7);
    EXPECT_EQ(state(ctx->randn_state), (std::vector<uint32_t>{7, 2}));
}

TEST_F(RandomTest, StateForms) {
    const auto rand_of = [](char letter, int n) {
        return [=](EngineContext* c) { return zeros(c, letter, n); };
    };
    // With the text alone, the state comes back as a 2 x 1 column and is not advanced. The other
    // rows fail on the argument count, the size and the class.
    run({
        {"rand('state')", {str("state")}, rand_of('r', 1), dbl({2, 1}, {0, 1})},
        {"rand('s', 1, 2)", {str("s"), num(1), num(2)}, rand_of('r', 3), fails(err::tooManyArgin)},
        {"rand('s', [1 2 3])", {str("s"), row({1, 2, 3})}, rand_of('r', 2), fails(err::badSize)},
        {"rand('s', {1})", {str("s"), cell_of({1, 1}, 1)}, rand_of('r', 2), fails(err::wrongType)},
    });
    EXPECT_EQ(state(ctx->rand_state), (std::vector<uint32_t>{0, 1})) << "no failing call sets";

    // A word is truncated and reduced modulo 2^32; NaN and infinities give 0.
    struct Case {
        std::vector<double> given;
        char letter;
        std::vector<uint32_t> state;
    };
    // One given word sets the first state word, and the second falls back to 1 for 'r' or 2 for
    // 'n'. Worked cases: -1 wraps to 4294967295, 2.9 is cut to 2, and 2^32 + 3 leaves 3.
    const Case cases[] = {
        {{5, 6}, 'r', {5, 6}},
        {{5}, 'r', {5, 1}},
        {{5}, 'n', {5, 2}},
        {{3519870697.0, 4294967295.0}, 'r', {3519870697U, 4294967295U}},
        {{-1, 2.9}, 'r', {4294967295U, 2}},
        {{4294967296.0 + 3, kNaN}, 'r', {3, 0}},
        {{-kInf}, 'n', {0, 2}},
    };
    for (const Case& c : cases) {
        // The text here is "x", while the table above uses "state" and "s".
        ASSERT_EQ(push_string(ctx, -1, "x"), 0);
        ASSERT_EQ(push_matrix(ctx, 1, static_cast<int32_t>(c.given.size()), nullptr, nullptr), 0);
        std::copy(c.given.begin(), c.given.end(), reinterpret_cast<double*>(value_data(ctx, 0)));
        ASSERT_EQ(zeros(ctx, c.letter, 2), 0);
        EXPECT_EQ(value_descriptor(ctx, 0)->size, 0) << "[] replaces the arguments";
        drop_below(ctx, 0, 1);
        EXPECT_EQ(state(c.letter == 'r' ? ctx->rand_state : ctx->randn_state), c.state);
    }
    // Starting from {0, 1} again must repeat the first sample; {5, 1} below gives another one, so
    // the first word alone affects the result.
    ctx->rand_state = {{0, 1}};
    ASSERT_EQ(zeros(ctx, 'r', 0), 0);
    EXPECT_EQ(pop_scalar(ctx), 0.2360050375573337);
    ctx->rand_state = {{5, 1}};
    EXPECT_EQ(draw_random_sample(ctx, 'r'), 0.2379427852574736);
}

TEST_F(RandomTest, Randi) {
    const auto randi_of = [](int n) {
        return [=](EngineContext* c) {
            // Resetting before each call makes the first sample 0.236 in every row, whatever the
            // row before it drew.
            c->rand_state = {{0, 1}};
            return randi(c, n);
        };
    };
    // The value is low + floor(u·(high - low + 1)): for randi(6), 1 + floor(6·0.236) = 2, and for
    // [10 20], 10 + floor(11·0.236) = 12. A bound of 0 gives 1 + floor(0) = 1. The bound 2^31 does
    // not fit int32_t and is refused, and an empty class name gives doubles.
    run({
        {"randi(6)", {num(6)}, randi_of(1), dbl({1, 1}, {2})},
        {"randi([10 20])", {row({10, 20})}, randi_of(1), dbl({1, 1}, {12})},
        {"randi(0)", {num(0)}, randi_of(1), dbl({1, 1}, {1})},
        {"randi([1 2 3])", {row({1, 2, 3})}, randi_of(1), fails(err::badSize)},
        {"randi(2^31)", {num(2147483648.0)}, randi_of(1), fails(err::nonIntArg)},
        {"randi('a')", {str("a")}, randi_of(1), fails(err::wrongType46)},
        {"randi(1i)", {cplx(0, 1)}, randi_of(1), fails(err::wrongType46)},
        {"randi(6, 'x')", {num(6), str("x")}, randi_of(2), fails(err::unknownOpt)},
        {"randi(10, 2, 2, 'uint8')",
         {num(10), num(2), num(2), str("uint8")},
         randi_of(4),
         int_is("uint8", {2, 2}, {3, 3, 3, 8})},
        {"randi(6, 'uint32')", {num(6), str("uint32")}, randi_of(2), int_is("uint32", {1, 1}, {2})},
        {"randi(6, 1, 2, 'single')",
         {num(6), num(1), num(2), str("single")},
         randi_of(4),
         sgl_is({1, 2}, {2, 2})},
        {"randi(6, 1, 2, '')", {num(6), num(1), num(2), str("")}, randi_of(4), dbl({1, 2}, {2, 2})},
    });

    // randi(2.5) fails after its draw.
    ctx->rand_state = {{0, 1}};
    ASSERT_EQ(push_real(ctx, 2.5), 0);
    EXPECT_EQ(randi(ctx, 1), err::nonIntArg);
    // One draw has been spent although the call failed, unlike the failing state forms, which
    // leave the state as it was.
    EXPECT_EQ(state(ctx->rand_state), (std::vector<uint32_t>{1013904223, 270369}));
}

TEST_F(RandomTest, RandiRangesAndSaturation) {
    struct Case {
        std::vector<double> range;
        double low, high;
        bool each_present;
    };
    // The bounds are not checked: randi(-5) lies in -4 .. 1 (1 only for a sample 0).
    const Case cases[] = {{{6}, 1, 6, true}, {{-3, 3}, -3, 3, true}, {{-5}, -4, 1, false}};
    for (const Case& c : cases) {
        ASSERT_EQ(push_matrix(ctx, 1, static_cast<int32_t>(c.range.size()), nullptr, nullptr), 0);
        std::copy(c.range.begin(), c.range.end(), reinterpret_cast<double*>(value_data(ctx, 0)));
        ASSERT_EQ(push_real(ctx, 1), 0);
        ASSERT_EQ(push_real(ctx, 1000), 0);
        ASSERT_EQ(randi(ctx, 3), 0);
        const auto* x = reinterpret_cast<const double*>(value_data(ctx, 0));
        std::vector<int> seen(static_cast<size_t>(c.high - c.low + 1), 0);
        for (int k = 0; k < 1000; ++k) {
            // The two bounds are asserted before x[k] - low is used as an index into seen; a value
            // outside them would write past the vector.
            ASSERT_GE(x[k], c.low);
            ASSERT_LE(x[k], c.high);
            ASSERT_EQ(x[k], std::floor(x[k]));
            seen[static_cast<size_t>(x[k] - c.low)] = 1;
        }
        // The -5 case is left out because its value 1 would need a sample of exactly 0.
        if (c.each_present) {
            EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), static_cast<long>(seen.size()));
        }
        drop_below(ctx, 0, 1);
    }
    // Converted by value: 300 x u saturates at 127 in int8.
    ASSERT_EQ(push_real(ctx, 300), 0);
    ASSERT_EQ(push_real(ctx, 1), 0);
    ASSERT_EQ(push_real(ctx, 200), 0);
    ASSERT_EQ(push_string(ctx, -1, "int8"), 0);
    ASSERT_EQ(randi(ctx, 4), 0);
    const std::vector<int64_t> v = int_elements(ctx, 0);
    EXPECT_EQ(*std::max_element(v.begin(), v.end()), 127);
    // Wrapping instead of saturating would turn 200 into -56, so a minimum of at least 1 rules it
    // out.
    EXPECT_GE(*std::min_element(v.begin(), v.end()), 1);
}

}  // namespace
}  // namespace mervato::testing
