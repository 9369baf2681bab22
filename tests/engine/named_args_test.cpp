// Named arguments: finding, reading and removing name=value pairs, and moving them behind the
// positional arguments.
#include "support/value_fixture.h"

namespace mervato::testing {
namespace {

// Checks how name=value arguments are found, read, removed and reordered on the value stack. A
// named argument is a key marker followed by its value, mixed in with positional arguments; the
// calls get the number of values to search, counted from the top. A successful take removes marker
// and value together, so the count passed to the next call must be smaller by two. A failed take
// leaves the pair where it was. SetUp fetches two of the engine's own keyword ids after the base
// fixture has made the context.
class NamedArgsTest : public ValueStackTest {
  protected:
    void SetUp() override {
        ValueStackTest::SetUp();
        tol = ctx->keyword_tol;
        dim = ctx->keyword_dim;
    }
    void real(double x) { ASSERT_EQ(push_real(ctx, x), 0); }
    void key(SymbolId id) { ASSERT_EQ(push_key_marker(ctx, id), 0); }
    std::vector<double> reals(int count) {
        std::vector<double> values(static_cast<size_t>(count));
        // Position 0 is the top, so counting down from count - 1 returns the values in the order
        // they were pushed. They stay on the stack.
        for (int k = 0; k < count; ++k)
            EXPECT_EQ(get_real_scalar(ctx, count - 1 - k, &values[k]), 0);
        return values;
    }
    SymbolId tol = 0, dim = 0;
};

TEST_F(NamedArgsTest, OnePairIsFoundAndTaken) {
    real(1);
    key(tol);
    real(0.01);
    EXPECT_TRUE(has_named_args(ctx, 3));
    // A count of 1 covers only the value 0.01; its marker lies just outside the searched range.
    EXPECT_FALSE(has_named_args(ctx, 1));
    EXPECT_EQ(find_named_key(ctx, 3, tol), 0);
    EXPECT_EQ(find_named_key(ctx, 3, 0), -1);
    EXPECT_EQ(find_named_key(ctx, 3, dim), -1);

    double x = 0;
    EXPECT_EQ(take_named_real(ctx, 3, dim, &x), err::unknownNamedArg);
    // Two units for three values: the numbers 1 and 0.01 take one each, and the key marker has no
    // data. The failed take removed nothing.
    EXPECT_EQ(ctx->data_used, 2);
    EXPECT_EQ(take_named_real(ctx, 3, tol, &x), 0);
    EXPECT_EQ(x, 0.01);
    EXPECT_EQ(ctx->descriptor_top, kBaseFrameTop + 3);
    EXPECT_EQ(reals(1), std::vector<double>{1});
}

TEST_F(NamedArgsTest, RepeatedNamesAreTakenFirstToLast) {
    key(tol);
    real(1);
    real(7);
    key(tol);
    real(2);
    real(8);
    double x = 0;
    EXPECT_EQ(take_named_real(ctx, 6, tol, &x), 0);
    EXPECT_EQ(x, 1);
    // The first take removed two of the six values, leaving 7, marker, 2, 8, hence the count of 4.
    EXPECT_EQ(take_named_real(ctx, 4, tol, &x), 0);
    EXPECT_EQ(x, 2);
    EXPECT_EQ(reals(2), (std::vector<double>{7, 8}));
    EXPECT_FALSE(has_named_args(ctx, 2));
}

TEST_F(NamedArgsTest, FailedReadsLeaveThePair) {
    real(3);
    key(tol);
    real(2.5);
    const auto before = top_values(ctx, 3);
    int32_t n = 0;
    EXPECT_EQ(take_named_int(ctx, 3, tol, false, &n), err::nonIntArg);
    EXPECT_EQ(top_values(ctx, 3), before);
    uint8_t b = 0;
    // The same 2.5 that was refused as an integer is accepted as a truth value, because it is not
    // zero. This only works because the failed read kept the pair.
    EXPECT_EQ(take_named_bool(ctx, 3, tol, &b), 0);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(reals(1), std::vector<double>{3});

    key(dim);
    real(4);
    EXPECT_EQ(take_named_int(ctx, 3, dim, false, &n), 0);
    EXPECT_EQ(n, 4);
    key(dim);
    push_test_list(ctx, 0);
    EXPECT_EQ(take_named_bool(ctx, 3, dim, &b), err::wrongType);
    // The marker is still at position 1, under the list that could not be read as a truth value.
    EXPECT_TRUE(is_named_key(ctx, 1));
}

TEST_F(NamedArgsTest, CollapseMovesPairsBehindPositionals) {
    SymbolId a = 0, b = 0;
    ASSERT_EQ(name_pool_intern(ctx, "a", 1, 32, &a), 0);
    ASSERT_EQ(name_pool_intern(ctx, "b", 1, 32, &b), 0);
    // P1, key(a), V1, P2, key(b), V2, P3 with P = 1, 2, 3 and V = 10, 20.
    push_raw(ctx, 0x02, 1, 0, {1});
    key(a);
    push_raw(ctx, 0x02, 2, 0, {10, 11});
    push_raw(ctx, 0x02, 1, 0, {2});
    key(b);
    push_raw(ctx, 0x02, 1, 0, {20});
    push_raw(ctx, 0x02, 3, 0, {3, 4, 5});
    // The values have different sizes, 1, 2, 1, 1 and 3 units, so their data must move by
    // different distances; comparing whole images catches data that no longer match their
    // descriptor. Index 0 is the deepest value.
    const auto in = top_values(ctx, 7);
    collapse_named_pairs(ctx, 7);
    EXPECT_EQ(top_values(ctx, 7),
              (std::vector<ValueImage>{in[0], in[3], in[6], in[1], in[2], in[4], in[5]}));

    // Runs of adjacent pairs move together and keep their order; no pairs: nothing moves.
    drop_below(ctx, 0, 7);
    real(1);
    key(a);
    real(10);
    key(b);
    real(20);
    real(2);
    const auto run = top_values(ctx, 6);
    // 1, a, 10, b, 20, 2 becomes 1, 2, a, 10, b, 20: the single positional passes both pairs.
    collapse_named_pairs(ctx, 6);
    EXPECT_EQ(top_values(ctx, 6),
              (std::vector<ValueImage>{run[0], run[5], run[1], run[2], run[3], run[4]}));
    drop_below(ctx, 0, 6);
    real(1);
    real(2);
    const auto plain = top_values(ctx, 2);
    collapse_named_pairs(ctx, 2);
    EXPECT_EQ(top_values(ctx, 2), plain);
}

}  // namespace
}  // namespace mervato::testing
