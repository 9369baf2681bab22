// The matrix product, the two divisions, the inverse and the determinant: whole results, errors
// that leave the operands, the scalar slots, the "pinv" row for a non-square divisor, and the
// room checks of the pivot words and of an added imaginary plane.
#include "support/operator_fixture.h"

namespace mervato::testing {
namespace {

// Gives a handler that takes only the context the form of a Call, so it can stand in a row of run.
Call fn(int (*f)(EngineContext*)) {
    return [f](EngineContext* c) { return f(c); };
}
const Call kMtimes = fn(mtimes), kMrdivide = fn(mrdivide), kMldivide = fn(mldivide);
const Call kInv = fn(inv), kDet = fn(det);

// A plain matrix with no rows: the descriptor {0, 0, cols} pushed directly.
Builder no_rows(int32_t cols) {
    return [=](EngineContext* c) {
        // The room has to be confirmed before place_value writes the descriptor. With no rows
        // there are no elements, so no data is pushed.
        ASSERT_TRUE(descriptor_room(c, kDescriptorWords));
        place_value(c, 0, 0, cols);
    };
}
Builder ones(int32_t rows, int32_t cols) {
    return mat(rows, cols, std::vector<double>(static_cast<size_t>(rows) * cols, 1.0));
}
Builder eye2() {
    return mat(2, 2, {1, 0, 0, 1});
}

using MatrixOperatorTest = OperatorTest;

TEST_F(MatrixOperatorTest, Products) {
    const Builder st = structure({{"a", 1}});
    // The first product is 1*5 + 2*6 = 17 and 3*5 + 4*6 = 39. A complex operand gives a complex
    // result even when the imaginary part comes out as 0, as in [1i 1i] * [1i; 1i] and 0 * (1 +
    // 2i). An empty operand wins over the size check: 0 x 3 times 4 x 2 is 0 x 0, not an error.
    // For int8 and single, sizes that do not fit have a different code from the double case, and a
    // row by a column that would fit is refused for its type.
    run({
        {"[1 2; 3 4] * [5; 6]",
         {mat(2, 2, {1, 2, 3, 4}), mat(2, 1, {5, 6})},
         kMtimes,
         dbl({2, 1}, {17, 39})},
        {"[1 2] * [1i; 1]",
         {row({1, 2}), cmat(2, 1, {0, 1}, {1, 0})},
         kMtimes,
         cdbl({1, 1}, {2}, {1})},
        {"[1i 1] * [1 2; 3 4]",
         {cmat(1, 2, {0, 1}, {1, 0}), mat(2, 2, {1, 2, 3, 4})},
         kMtimes,
         cdbl({1, 2}, {3, 4}, {1, 2})},
        {"[1i 1i] * [1i; 1i]",
         {cmat(1, 2, {0, 0}, {1, 1}), cmat(2, 1, {0, 0}, {1, 1})},
         kMtimes,
         cdbl({1, 1}, {-2}, {0})},
        {"2 * [1 2]", {num(2), row({1, 2})}, kMtimes, dbl({1, 2}, {2, 4})},
        {"[1 2] * 2", {row({1, 2}), num(2)}, kMtimes, dbl({1, 2}, {2, 4})},
        {"2 * int8([1 2])",
         {num(2), ints(ArrayClass::int8, {1, 2}, {1, 2})},
         kMtimes,
         dbl({1, 2}, {2, 4})},
        {"(1 + 2i) * (3 + 4i)", {cplx(1, 2), cplx(3, 4)}, kMtimes, cdbl({1, 1}, {-5}, {10})},
        {"0 * (1 + 2i)", {num(0), cplx(1, 2)}, kMtimes, cdbl({1, 1}, {0}, {0})},
        {"(1 + 2i) * 2", {cplx(1, 2), num(2)}, kMtimes, cdbl({1, 1}, {2}, {4})},
        {"0 x 3 * ones(4, 2)", {no_rows(3), ones(4, 2)}, kMtimes, dbl({0, 0}, {})},
        {"ones(2, 3) * ones(2, 3)", {ones(2, 3), ones(2, 3)}, kMtimes, fails(err::incompSize)},
        {"int8 rows",
         {ints(ArrayClass::int8, {1, 2}, {1, 2}), ints(ArrayClass::int8, {1, 2}, {3, 4})},
         kMtimes,
         fails(err::badSize)},
        {"single squares",
         {sgl({2, 2}, {1, 2, 3, 4}), sgl({2, 2}, {1, 2, 3, 4})},
         kMtimes,
         fails(err::badSize)},
        {"int8 row by column",
         {ints(ArrayClass::int8, {1, 2}, {1, 2}), ints(ArrayClass::int8, {2, 1}, {1, 2})},
         kMtimes,
         fails(err::wrongType46)},
        {"single row by column",
         {sgl({1, 2}, {1, 2}), sgl({2, 1}, {3, 4})},
         kMtimes,
         fails(err::wrongType46)},
        {"structure", {st, row({1, 2})}, kMtimes, fails(err::wrongType46)},
    });
}

TEST_F(MatrixOperatorTest, ScalarProductsStayInTheirSlots) {
    // Two real scalars: the fast path, left slot, one value left.
    push_real(ctx, 3);
    // The address is kept to prove below that the product was written over the left operand and
    // not pushed anew.
    const uint64_t* left = value_data(ctx, 0);
    push_real(ctx, 4);
    ASSERT_EQ(mtimes(ctx), 0);
    EXPECT_EQ(value_data(ctx, 0), left);
    EXPECT_EQ(*reinterpret_cast<const double*>(left), 12);
    // Takes the real scalar off by hand: one descriptor and one data unit.
    ctx->descriptor_top -= kDescriptorWords;
    ctx->data_used -= 1;
    // A real left operand under a complex right one: the result takes the right slot, moved down.
    const int32_t used = ctx->data_used;
    push_real(ctx, 2);
    cplx(1, 1)(ctx);
    ASSERT_EQ(mtimes(ctx), 0);
    // The operands held 1 + 2 units. Only the 2 of the complex result may remain, so the unit of
    // the real operand has been given back.
    EXPECT_EQ(ctx->data_used, used + 2);
    EXPECT_EQ(top(), (ValueDescriptor{1, 2, 1}));
}

TEST_F(MatrixOperatorTest, Divisions) {
    // The divisor [4 2; 2 3] is symmetric, so left and right division share the answer 0.5, 0: 4 *
    // 0.5 = 2 and 2 * 0.5 = 1. A complex divisor makes the result complex: 1 / (1 + 1i) = (1 - 1i)
    // / 2. A scalar divisor works element by element and accepts int8, while an int8 matrix as
    // divisor is refused. Empty dividends do not fail, and 0 x 3 / eye(3) keeps its three columns.
    run({
        {"[4 2; 2 3] \\ [2; 1]",
         {mat(2, 2, {4, 2, 2, 3}), mat(2, 1, {2, 1})},
         kMldivide,
         dbl({2, 1}, {0.5, 0})},
        {"[2 1] / [4 2; 2 3]",
         {row({2, 1}), mat(2, 2, {4, 2, 2, 3})},
         kMrdivide,
         dbl({1, 2}, {0.5, 0})},
        {"[4 2; 2 3] \\ [2i; 1i]",
         {mat(2, 2, {4, 2, 2, 3}), cmat(2, 1, {0, 0}, {2, 1})},
         kMldivide,
         cdbl({2, 1}, {0, 0}, {0.5, 0})},
        {"[2i 1i] / [4 2; 2 3]",
         {cmat(1, 2, {0, 0}, {2, 1}), mat(2, 2, {4, 2, 2, 3})},
         kMrdivide,
         cdbl({1, 2}, {0, 0}, {0.5, 0})},
        {"[1i 0; 0 2] \\ [1; 2]",
         {cmat(2, 2, {0, 0, 0, 2}, {1, 0, 0, 0}), mat(2, 1, {1, 2})},
         kMldivide,
         cdbl({2, 1}, {0, 1}, {-1, 0})},
        {"[1 2] / [1i 0; 0 2]",
         {row({1, 2}), cmat(2, 2, {0, 0, 0, 2}, {1, 0, 0, 0})},
         kMrdivide,
         cdbl({1, 2}, {0, 1}, {-1, 0})},
        {"1 / (1 + 1i)", {num(1), cplx(1, 1)}, kMrdivide, cdbl({1, 1}, {0.5}, {-0.5})},
        {"(1 + 1i) / 2", {cplx(1, 1), num(2)}, kMrdivide, cdbl({1, 1}, {0.5}, {0.5})},
        {"6 \\ 3", {num(6), num(3)}, kMldivide, dbl({1, 1}, {0.5})},
        {"2 \\ (2 + 4i)", {num(2), cplx(2, 4)}, kMldivide, cdbl({1, 1}, {1}, {2})},
        {"(1 + 1i) \\ 2", {cplx(1, 1), num(2)}, kMldivide, cdbl({1, 1}, {1}, {-1})},
        {"1 / [1 2; 3 4]", {num(1), mat(2, 2, {1, 2, 3, 4})}, kMrdivide, fails(err::incompSize)},
        {"[1 2; 3 4] \\ [1 2 3]",
         {mat(2, 2, {1, 2, 3, 4}), row({1, 2, 3})},
         kMldivide,
         fails(err::incompSize)},
        {"[] / eye(2)", {mat(0, 0, {}), eye2()}, kMrdivide, dbl({0, 0}, {})},
        {"eye(2) \\ []", {eye2(), mat(0, 0, {})}, kMldivide, dbl({0, 0}, {})},
        {"0 x 3 / eye(3)",
         {no_rows(3), mat(3, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1})},
         kMrdivide,
         dbl({0, 3}, {})},
        {"[1 2] / 2", {row({1, 2}), num(2)}, kMrdivide, dbl({1, 2}, {0.5, 1})},
        {"2 \\ [1 2]", {num(2), row({1, 2})}, kMldivide, dbl({1, 2}, {0.5, 1})},
        {"int8 / int8 matrix",
         {ints(ArrayClass::int8, {1, 2}, {1, 2}), ints(ArrayClass::int8, {2, 2}, {1, 2, 3, 4})},
         kMrdivide,
         fails(err::wrongType46)},
        {"int8 square \\ int8",
         {ints(ArrayClass::int8, {2, 2}, {1, 2, 3, 4}), int_scalar(ArrayClass::int8, 2)},
         kMldivide,
         fails(err::badSize)},
        {"int8 / int8 scalar",
         {ints(ArrayClass::int8, {1, 2}, {4, 6}), int_scalar(ArrayClass::int8, 2)},
         kMrdivide,
         int_is("int8", {1, 2}, {2, 3})},
    });
}

TEST_F(MatrixOperatorTest, SingularDivisorGivesNonFiniteEntries) {
    mat(2, 2, {1, 2, 2, 4})(ctx);
    mat(2, 1, {1, 1})(ctx);
    // A singular divisor is not an error: the call returns 0 and only the values tell. Which
    // entries become infinite or NaN is left open; not all of them may be finite.
    ASSERT_EQ(mldivide(ctx), 0);
    double* x = reinterpret_cast<double*>(value_data(ctx, 0));
    EXPECT_FALSE(std::isfinite(x[0]) && std::isfinite(x[1]));
    mat(2, 2, {1, 2, 2, 4})(ctx);
    ASSERT_EQ(inv(ctx), 0);
    double* y = reinterpret_cast<double*>(value_data(ctx, 0));
    EXPECT_FALSE(std::isfinite(y[0]) && std::isfinite(y[1]) && std::isfinite(y[2]) &&
                 std::isfinite(y[3]));
}

TEST_F(MatrixOperatorTest, InverseAndDeterminant) {
    const Builder st = structure({{"a", 1}});
    // det drops an imaginary part that comes out as 0: 1i * 1i is the real -1 and (1+1i)(1-1i) the
    // real 2, while det(2i) stays complex. A non-square operand has a different code in inv than
    // in det. The empty matrix has determinant 1 but an empty inverse.
    run({
        {"inv([2 0; 0 4])", {mat(2, 2, {2, 0, 0, 4})}, kInv, dbl({2, 2}, {0.5, 0, 0, 0.25})},
        {"inv(2)", {num(2)}, kInv, dbl({1, 1}, {0.5})},
        {"inv(2i)", {cplx(0, 2)}, kInv, cdbl({1, 1}, {0}, {-0.5})},
        {"inv([1i 0; 0 2])",
         {cmat(2, 2, {0, 0, 0, 2}, {1, 0, 0, 0})},
         kInv,
         cdbl({2, 2}, {0, 0, 0, 0.5}, {-1, 0, 0, 0})},
        {"inv([])", {mat(0, 0, {})}, kInv, dbl({0, 0}, {})},
        {"inv([1 2 3])", {row({1, 2, 3})}, kInv, fails(err::nonSquareSize)},
        {"inv(single(2))", {sgl({1, 1}, {2})}, kInv, fails(err::wrongType46)},
        {"inv(int8(2))", {int_scalar(ArrayClass::int8, 2)}, kInv, fails(err::wrongType46)},
        {"inv(struct)", {st}, kInv, fails(err::wrongType46)},
        {"det([1 2; 3 4])", {mat(2, 2, {1, 2, 3, 4})}, kDet, dbl({1, 1}, {-2})},
        // Compared with ==: the elimination leaves -0, whose sign does not count.
        {"det([1 2; 2 4])", {mat(2, 2, {1, 2, 2, 4})}, kDet, within(dbl({1, 1}, {0}), 1e-300)},
        {"det([])", {mat(0, 0, {})}, kDet, dbl({1, 1}, {1})},
        {"det(5)", {num(5)}, kDet, dbl({1, 1}, {5})},
        {"det(2i)", {cplx(0, 2)}, kDet, cdbl({1, 1}, {0}, {2})},
        {"det([1i 0; 0 1i])", {cmat(2, 2, {0, 0, 0, 0}, {1, 0, 0, 1})}, kDet, dbl({1, 1}, {-1})},
        {"det([1+1i 0; 0 1-1i])",
         {cmat(2, 2, {1, 0, 0, 1}, {1, 0, 0, -1})},
         kDet,
         dbl({1, 1}, {2})},
        {"det([1 2 3])", {row({1, 2, 3})}, kDet, fails(err::incompSize)},
        {"det(struct)", {st}, kDet, fails(err::wrongType46)},
    });
}

TEST_F(MatrixOperatorTest, RoomForPivotsAndTheAddedPlane) {
    // Each entry holds a name, the operands to push and the call. All four need working words for
    // the row exchanges above the operands' descriptors.
    const std::vector<std::pair<std::string, std::pair<std::vector<Builder>, Call>>> cases = {
        {"mldivide", {{eye2(), mat(2, 1, {1, 1})}, kMldivide}},
        {"mrdivide", {{row({1, 1}), eye2()}, kMrdivide}},
        {"inv", {{eye2()}, kInv}},
        {"det", {{eye2()}, kDet}},
    };
    for (const auto& [what, c] : cases) {
        SCOPED_TRACE(what);
        const int32_t top0 = ctx->descriptor_top, used0 = ctx->data_used;
        const int32_t capacity = ctx->descriptor_capacity;
        for (const Builder& b : c.first)
            b(ctx);
        // The values are recorded before the call, to show that a failure for lack of room leaves
        // the operands as they were.
        const auto before = top_values(ctx, static_cast<int>(c.first.size()));
        // inv pushes its result first: it needs one descriptor more than the others.
        ctx->descriptor_capacity = ctx->descriptor_top + (what == "inv" ? kDescriptorWords + 2 : 2);
        EXPECT_EQ(c.second(ctx), err::stackOverflow);
        EXPECT_EQ(top_values(ctx, static_cast<int>(c.first.size())), before);
        // The capacity is restored first, then both tops are set back, which drops the operands
        // and gives the next case the same starting point.
        ctx->descriptor_capacity = capacity;
        ctx->descriptor_top = top0;
        ctx->data_used = used0;
    }
    // A complex divisor under a real dividend needs h·n free units for the dividend's plane.
    const int32_t capacity = ctx->data_capacity;
    row({1, 2})(ctx);
    cmat(2, 2, {1, 0, 0, 1}, {0, 0, 0, 0})(ctx);
    const auto before = top_values(ctx, 2);
    // The dividend is 1 x 2, so its imaginary plane takes 1 * 2 = 2 units. One free unit is too
    // few; the second attempt below gets exactly two. The operands must survive the first attempt,
    // since the second one uses them again.
    ctx->data_capacity = ctx->data_used + 1;
    EXPECT_EQ(mrdivide(ctx), err::dataOverflow);
    EXPECT_EQ(top_values(ctx, 2), before);
    ctx->data_capacity = ctx->data_used + 2;
    ASSERT_EQ(mrdivide(ctx), 0);
    // The divisor is the identity with a zero imaginary plane, so the dividend comes back
    // unchanged but complex.
    expect_value(ctx, 0, cdbl({1, 2}, {1, 2}, {0, 0}));
    ctx->data_capacity = capacity;
}

// ---------------------------------------------------------------------------------------------
// The "pinv" row: v becomes v' / (v·v').

struct PinvCall {
    // The value -1 stands until the handler runs, so a test can tell that it was not called.
    int nargin = -1, nargout = -1;
    void* user = nullptr;
    // A nonzero value makes the handler return it as its error code before it touches the operand.
    int answer = 0;
};
// Global because the handler is a plain function. install resets it, so a test sets answer after
// installing.
PinvCall g_pinv;

// Replaces the vector on top by its pseudo-inverse. For a vector the transpose only swaps the
// extents and the elements keep their order: [1 2] has s = 1 + 4 = 5 and gives the column [0.2;
// 0.4].
int test_pinv(EngineContext* ctx, int nargin, int nargout, void* user) {
    g_pinv.nargin = nargin;
    g_pinv.nargout = nargout;
    g_pinv.user = user;
    if (g_pinv.answer) return g_pinv.answer;
    int32_t rows = 0, cols = 0;
    double *re = nullptr, *im = nullptr;
    if (int e = get_matrix(ctx, 0, &rows, &cols, &re, &im)) return e;
    double s = 0;
    for (int32_t k = 0; k < rows * cols; ++k)
        s += re[k] * re[k];
    double* out = nullptr;
    if (int e = push_matrix(ctx, cols, rows, &out, nullptr)) return e;
    // After the push the operand is at index 1, one below the result. Its data is looked up again
    // there instead of relying on the pointer from before the push.
    re = reinterpret_cast<double*>(value_data(ctx, 1));
    for (int32_t k = 0; k < rows * cols; ++k)
        out[k] = re[k] / s;
    // Removes the operand from under the result, which leaves the one value the caller asked for.
    drop_below(ctx, 1, 1);
    return 0;
}

// Only its address counts: the test checks that this pointer reaches the handler.
int g_user_marker = 0;

// Builds one row of an extension table. A null handler makes a section header, as the
// restricted-frame test uses.
ExtensionEntry row_of(const char* name, ExtensionHandler handler, void* user) {
    ExtensionEntry r{};
    // snprintf cuts off a name that is too long for the field and still ends it with a zero.
    std::snprintf(r.name, sizeof r.name, "%s", name);
    r.handler = handler;
    r.user_data = user;
    r.max_in = r.max_out = 1;
    return r;
}

class PinvTest : public OperatorTest {
  protected:
    void install(std::vector<ExtensionEntry> rows) {
        // The rows live in the fixture, not in a local, because the engine is given a pointer to
        // them and removal needs the same pointer later.
        table = std::move(rows);
        // No row count is passed to the engine, so a zeroed entry marks the end of the table.
        table.push_back(ExtensionEntry{});
        ASSERT_EQ(install_extension_table(ctx, table.data(), false), 0);
        // Forgets the calls and the error code of an earlier table, so nargin is -1 again.
        g_pinv = PinvCall{};
    }
    void restrict_frame() { frame_at(ctx, ctx->innermost_frame)->restricted = 1; }
    std::vector<ExtensionEntry> table;
};

TEST_F(PinvTest, NonSquareDivisorsThroughTheRow) {
    install({row_of("pinv", as_handler(test_pinv), &g_user_marker)});
    run({
        {"[1 2] / [1 2]", {row({1, 2}), row({1, 2})}, kMrdivide, dbl({1, 1}, {1})},
        {"[1 2] \\ 5", {row({1, 2}), num(5)}, kMldivide, dbl({2, 1}, {1, 2})},
    });
    EXPECT_EQ(g_pinv.nargin, 1);
    EXPECT_EQ(g_pinv.nargout, 1);
    EXPECT_EQ(g_pinv.user, &g_user_marker);
    g_pinv.answer = 777;
    // In a left division the divisor lies under the dividend, but the handler reads the top value.
    // The operands therefore change places for the call and have to be put back when it fails.
    run({
        {"error passes", {row({1, 2}), row({1, 2})}, kMrdivide, fails(777)},
        {"error passes, operands back in order", {row({1, 2}), num(5)}, kMldivide, fails(777)},
    });
}

TEST_F(PinvTest, HostObjectWhenTheRowHasNoUserData) {
    int host = 0;
    set_host_object(ctx, &host);
    // The null user data is the point of this row: the handler must then be given the host object
    // set above.
    install({row_of("pinv", as_handler(test_pinv), nullptr)});
    run({{"[1 2] / [1 2]", {row({1, 2}), row({1, 2})}, kMrdivide, dbl({1, 1}, {1})}});
    EXPECT_EQ(g_pinv.user, &host);
}

TEST_F(PinvTest, NoRowGives26) {
    run({
        {"[1 2] / [1 2]", {row({1, 2}), row({1, 2})}, kMrdivide, fails(err::nonSquareSize)},
        {"[1 2] \\ 5", {row({1, 2}), num(5)}, kMldivide, fails(err::nonSquareSize)},
    });
}

TEST_F(PinvTest, RestrictedFrameRunsOnlyASafeSectionsRow) {
    struct Case {
        // Header names start with '!' or '@'. The last header before a row decides its section, so
        // the order of the names matters: "!safe", "@host" is refused and "@host", "!safe" is
        // allowed.
        const char* what;
        std::vector<const char*> headers;  // before the row
        // Expected result of both divisions, despite the name: 0 means that the handler may run.
        int mrdivide_result;
    };
    const Case cases[] = {
        {"under no header", {}, err::secViolation},
        {"under an @ header", {"@host"}, err::secViolation},
        {"nearest header @", {"!safe", "@host"}, err::secViolation},
        {"under a ! header", {"@host", "!safe"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<ExtensionEntry> rows;
        // The headers are installed as ordinary rows without a handler, ahead of the pinv row they
        // apply to.
        for (const char* h : c.headers)
            rows.push_back(row_of(h, nullptr, nullptr));
        rows.push_back(row_of("pinv", as_handler(test_pinv), nullptr));
        install(rows);
        // Set anew for every case, because the engine is reset at the end of each pass.
        restrict_frame();
        const Expect want = c.mrdivide_result ? fails(c.mrdivide_result) : dbl({1, 1}, {1});
        const Expect want_l = c.mrdivide_result ? fails(c.mrdivide_result) : dbl({2, 1}, {1, 2});
        run({
            {"mrdivide", {row({1, 2}), row({1, 2})}, kMrdivide, want},
            {"mldivide", {row({1, 2}), num(5)}, kMldivide, want_l},
        });
        // install put nargin back to -1, so a refused division must leave it there; an error code
        // alone would not show that the handler stayed out.
        EXPECT_EQ(g_pinv.nargin, c.mrdivide_result ? -1 : 1) << "called only when allowed";
        // The table is taken out while its rows still exist. The next install replaces the vector,
        // and the engine must not be left pointing at the old rows.
        remove_extension_table(ctx, table.data(), false);
        reset_engine(ctx);
    }
}

}  // namespace
}  // namespace mervato::testing
