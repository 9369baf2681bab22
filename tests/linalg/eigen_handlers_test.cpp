// The eigenvalue family's handlers called directly: the room each needs for its results and
// scratch, exactly (one unit less fails with 3 and leaves the arguments), and the errors of
// their argument checks.
#include "linalg/lapack_fixture.h"

namespace mervato::testing {
namespace {

// The matrix is symmetric, with rows 4 1 2 0, 1 3 0 1, 2 0 5 1 and 0 1 1 2, which the symmetric
// eig cases depend on. Changing an off-diagonal entry without its mirror turns them into general
// ones.
const std::vector<double> kA{4, 1, 2, 0, 1, 3, 0, 1, 2, 0, 5, 1, 0, 1, 1, 2};
// Entries (0, 2) and (2, 0) are 2 and 3, so on its own this is the general real matrix. As the
// imaginary part of complex4 its nonzero diagonal also rules out a Hermitian matrix.
const std::vector<double> kB{1, 0, 2, 1, 0, 1, 1, 0, 3, 1, 0, 2, 1, 1, 0, 1};

Builder real4() {
    return real_matrix(4, 4, kA);
}
Builder complex4() {
    return complex_matrix(4, 4, kA, kB);
}
Builder text(const char* s) {
    // The lambda copies the pointer, not the characters, so s has to outlive the builder; the
    // string literals passed here do.
    return [=](EngineContext* c) { ASSERT_EQ(push_string(c, -1, s), 0); };
}

TEST(EigenHandlers, LeastRoomIsResultsPlusScratch) {
    const struct {
        const char* name;
        BuiltinHandler handler;
        std::vector<Builder> args;
        int nargout;
        // Counted for n = 4: a real 4x4 matrix takes 16 units and a complex one 32. Complex
        // balancing still expects 16 + 4, because the scale factors in T are real.
        int64_t room;
    } cases[] = {
        {"hess real", hess_builtin, {real4()}, 1, 4},
        {"[P, H] real", hess_builtin, {real4()}, 2, 16 + 4},
        {"[P, H] complex", hess_builtin, {complex4()}, 2, 32 + 8},
        {"[T, B] real", balance_builtin, {real4()}, 2, 16 + 4},
        {"[T, B] complex", balance_builtin, {complex4()}, 2, 16 + 4},
        {"[U, T] r", schur_builtin, {real4(), text("r")}, 2, 16 + 4},
        {"[U, T] complex", schur_builtin, {complex4(), text("c")}, 2, 32 + 8},
        {"eig symmetric", eig_builtin, {real4()}, 1, 4 + 8},
        {"[V, D] symmetric", eig_builtin, {real4()}, 2, 16 + 16 + 12},
        {"eig general", eig_builtin, {real_matrix(4, 4, kB)}, 1, 8 + 4},
        {"eig complex", eig_builtin, {complex4()}, 1, 8},  // the column comes after the scratch
        // A scalar push keeps one unit free.
        {"[v, beta]", householder_builtin, {real_matrix(4, 1, {1, 2, 3, 4})}, 2, 4 + 1 + 1},
    };
    for (const auto& c : cases) {
        const int64_t room = least_room(c.handler, c.args, c.nargout);
        EXPECT_EQ(room, c.room) << c.name;
        // One unit below the least room has to fail, which shows that the figure is a sharp limit
        // and not merely sufficient.
        const Outcome less = run_handler(c.handler, c.args, c.nargout, room - 1);
        EXPECT_EQ(less.error, err::dataOverflow) << c.name;
        EXPECT_EQ(less.values, less.arguments) << c.name;
    }
}

TEST(EigenHandlers, ArgumentErrors) {
    // Despite its name this pushes a plain text value, the wrong type for a matrix argument.
    const Builder cell = [](EngineContext* c) {
        ASSERT_EQ(push_string(c, -1, "x"), 0);
    };
    const struct {
        const char* name;
        BuiltinHandler handler;
        // The lengths are picked to tell the sides apart. In "apply right length" v has 2 entries,
        // which fits the 2 rows of the 2x3 matrix but not its 3 columns, so it is an error only if
        // the "r" option is honoured.
        std::vector<Builder> args;
        int error;
    } cases[] = {
        {"hess 2x3", hess_builtin, {real_matrix(2, 3, {1, 2, 3, 4, 5, 6})}, err::nonSquareSize},
        {"hess text", hess_builtin, {cell}, err::wrongType46},
        {"balance 2x3", balance_builtin, {real_matrix(2, 3, {1, 2, 3, 4, 5, 6})},
         err::nonSquareSize},
        {"eig 2x3", eig_builtin, {real_matrix(2, 3, {1, 2, 3, 4, 5, 6})}, err::nonSquareSize},
        {"eig text", eig_builtin, {cell}, err::wrongType46},
        {"schur option", schur_builtin, {real4(), text("q")}, err::unknownOpt},
        {"schur option not text", schur_builtin, {real4(), real4()}, err::wrongType46},
        {"householder row", householder_builtin, {real_matrix(1, 2, {1, 2})},
         err::nonColumnVector},
        {"householder text", householder_builtin, {cell}, err::wrongType46},
        {"apply side", householderapply_builtin,
         {real4(), real_matrix(4, 1, {1, 0, 0, 0}), real_matrix(1, 1, {1}), text("up")},
         err::unknownOpt},
        {"apply length", householderapply_builtin,
         {real4(), real_matrix(3, 1, {1, 0, 0}), real_matrix(1, 1, {1})}, err::incompSize},
        {"apply right length", householderapply_builtin,
         {real_matrix(2, 3, {1, 2, 3, 4, 5, 6}), real_matrix(2, 1, {1, 0}),
          real_matrix(1, 1, {1}), text("r")},
         err::incompSize},
        {"apply beta", householderapply_builtin,
         {real4(), real_matrix(4, 1, {1, 0, 0, 0}), real_matrix(1, 2, {1, 2})},
         err::nonScalarArg},
        {"apply complex beta", householderapply_builtin,
         {real4(), real_matrix(4, 1, {1, 0, 0, 0}), complex_matrix(1, 1, {1}, {1})},
         err::wrongType},
        {"apply v", householderapply_builtin,
         {real4(), real_matrix(4, 2, {1, 0, 0, 0, 0, 0, 0, 0}), real_matrix(1, 1, {1})},
         err::nonColumnVector},
    };
    for (const auto& c : cases) {
        const Outcome o = run_handler(c.handler, c.args, 1);
        EXPECT_EQ(o.error, c.error) << c.name;
        // A refused call must leave its arguments as they were, with no partial result in their
        // place.
        EXPECT_EQ(o.values, o.arguments) << c.name;
    }
}

}  // namespace
}  // namespace mervato::testing
