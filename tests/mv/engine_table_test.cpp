// The engine's extension table: its section headers in their order, the rows under the header
// they belong to, and built-ins reached by name once the table is installed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builtins/support/operator_fixture.h"
#include "linalg/linalg.h"
#include "mv/mv.h"
#include "numerics/numerics.h"
#include "text/text.h"
#include "vm/sandbox.h"
#include "vm/vm.h"

namespace mervato::testing {
namespace {

constexpr double kPi = 3.141592653589793;

// Puts the engine's extension table into the fixture's context before each test, so that built-ins
// can be found by name. A fatal failure in SetUp keeps the test body from running against a
// context without the table.
class ExpmBuiltinTest : public OperatorTest {
  protected:
    void SetUp() override {
        OperatorTest::SetUp();
        ASSERT_EQ(install_extension_table(ctx, mv_engine_extension_table(), false), 0);
    }
};

// Calls expm the way an installed row is reached: found by name, its stored handler turned back
// into a BuiltinHandler, then run with one input, one output and the row's own user data. A
// missing row gives -1, so a case fails on its status and no null row is read.
const Call kExpm = [](EngineContext* c) {
    const ExtensionEntry* row = find_extension_by_name(c, "expm", nullptr, 0, nullptr);
    if (row == nullptr) return -1;
    return handler_as<BuiltinHandler>(*row)(c, 1, 1, entry_user_data(c, *row));
};

// Each case gives a label, the values to push, the call and the expected result or error. The
// first matrix squares to zero, so its exponential is I + A = [1 1; 0 1] exactly. In the second,
// e^(i pi/2) = i stands on the diagonal, compared within 1e-15 because pi/2 is rounded. An empty 0
// x 3 argument comes back as 0 x 3 although it is not square, while 2 x 3 fails on its size. The
// int8 and single arguments are 1 x 1, so it is their class that fails them.
TEST_F(ExpmBuiltinTest, Cases) {
    run({
        {"expm([0 1; 0 0])", {mat(2, 2, {0, 1, 0, 0})}, kExpm, dbl({2, 2}, {1, 1, 0, 1})},
        {"expm(diag(i pi/2))",
         {cmat(2, 2, {0, 0, 0, 0}, {kPi / 2, 0, 0, kPi / 2})},
         kExpm,
         within(cdbl({2, 2}, {0, 0, 0, 0}, {1, 0, 0, 1}), 1e-15)},
        {"expm([])", {mat(0, 0, {})}, kExpm, dbl({0, 0}, {})},
        {"expm(0 x 3)",
         {[](EngineContext* c) { place_value(c, 0, 0, 3); }},
         kExpm,
         dbl({0, 3}, {})},
        {"expm(2 x 3)", {mat(2, 3, {1, 2, 3, 4, 5, 6})}, kExpm, fails(err::nonSquareSize)},
        {"expm(int8)", {int_scalar(ArrayClass::int8, 1)}, kExpm, fails(err::wrongType46)},
        {"expm(single)", {sgl({1, 1}, {1})}, kExpm, fails(err::wrongType46)},
        {"expm(list)", {scalar_list({1, 2})}, kExpm, fails(err::wrongType46)},
    });
}

TEST_F(ExpmBuiltinTest, TooLittleRoomLeavesTheArgument) {
    mat(2, 2, {0, 1, 0, 0})(ctx);
    // A snapshot of the argument, to show that the failed call neither consumed nor altered it.
    const auto before = top_values(ctx, 1);
    const int32_t capacity = ctx->data_capacity;
    // Leaves 13 free units where the call needs 14: four for the elements of the 2 x 2 result and
    // ten for work.
    ctx->data_capacity = ctx->data_used + 4 + 9;  // E fits, the 10 units of work do not
    EXPECT_EQ(kExpm(ctx), err::dataOverflow);
    EXPECT_EQ(top_values(ctx, 1), before);
    // One unit more is enough, which pins the requirement at exactly 14. The argument is still in
    // place from the failed call, so it is not pushed again.
    ctx->data_capacity = ctx->data_used + 4 + 10;
    ASSERT_EQ(kExpm(ctx), 0);
    expect_value(ctx, 0, dbl({2, 2}, {1, 1, 0, 1}));
    // Gives the context back its real capacity before the fixture is torn down.
    ctx->data_capacity = capacity;
}

// Walks the table up to the row with an empty name, which ends it, and collects the header rows.
// The number of headers seen when expm comes up tells its section: 2 means that @VRK and the first
// !VRK have passed and the second !VRK has not.
TEST(EngineTable, SectionHeadersInOrder) {
    std::vector<std::string> headers;
    int expm_after = -1;
    for (const ExtensionEntry* r = mv_engine_extension_table(); r->name[0] != '\0'; ++r) {
        if (is_section_header(*r)) headers.emplace_back(r->name);
        if (std::string(r->name) == "expm") expm_after = static_cast<int>(headers.size());
    }
    // The repeated !VRK and !Mervato are separate header rows, so a duplicate must not be merged
    // away.
    EXPECT_EQ(headers, (std::vector<std::string>{"@VRK", "!VRK", "!VRK", "!quaternion", "!Mervato",
                                                 "!Mervato", "@MVdlg"}));
    EXPECT_EQ(expm_after, 2) << "expm sits in the first !VRK section";
}

TEST(EngineTable, MathmlRowsTakeNamedArgumentsOrUpTo63) {
    // The limit is a byte that also carries a letter code: 'A' is 65 in ASCII and so lies above
    // 63, the highest plain count used here.
    const struct {
        const char* name;
        ExtensionHandler handler;
        uint8_t max_in;
    } rows[] = {
        {"mathml", as_handler(mathml_builtin), 'A'},  // any count, name=value pairs too
        {"mathmlpoly", as_handler(mathmlpoly_builtin), 'A'},
        {"latex2mathml", as_handler(latex2mathml_builtin), 63},
    };
    for (const auto& expected : rows) {
        const ExtensionEntry* row = mv_engine_extension_table();
        while (row->name[0] != '\0' && std::string(row->name) != expected.name)
            ++row;
        // A search that runs off the table stops at the row with the empty name. The fatal check
        // then leaves the test, so the limits of that end row are not compared.
        ASSERT_NE(row->name[0], '\0') << expected.name;
        EXPECT_EQ(row->handler, expected.handler) << expected.name;
        EXPECT_EQ(row->min_in, 1) << expected.name;
        EXPECT_EQ(row->max_in, expected.max_in) << expected.name;
        EXPECT_EQ(row->min_out, 0) << expected.name;
        EXPECT_EQ(row->max_out, 1) << expected.name;
    }
}

}  // namespace
}  // namespace mervato::testing

namespace mervato {
namespace {


// Pins the name of each row and its position. A row belongs to the nearest header above it, so
// moving one across a header changes its section and with it whether restricted frames may call
// it. A row added, removed or moved in the table needs the same change in this list.
TEST(EngineTable, SectionsInOrderWithTheirRows) {
    std::vector<std::string> names;
    for (const ExtensionEntry* row = mv_engine_extension_table(); row->name[0] != '\0'; ++row)
        names.emplace_back(row->name);
    // The second !VRK, !quaternion, both !Mervato headers and @MVdlg have no rows under them in
    // this table.
    EXPECT_EQ(names, (std::vector<std::string>{
                         "@VRK", "info", "inmem", "memory", "ispc", "isunix", "ismac",
                         "isglobal", "which", "sandbox", "sandboxtrust", "fionread", "!VRK",
                         "iskeyword", "dumpvar", "str2obj", "split",
                         "apply", "map", "cellfun", "base64encode", "base64decode", "utf8encode",
                         "utf8decode", "unicodeclass", "md5", "sha1", "mathml", "mathmlpoly",
                         "latex2mathml", "expm", "eig", "balance", "svd", "rank", "cond",
                         "pinv", "orth", "null", "norm", "chol", "lu", "hess", "qr", "schur",
                         "householder", "householderapply", "linprog", "care", "dare", "lyap",
                         "dlyap", "nthroot", "beta",
                         "betainc", "betaln", "erf", "erfc", "erfcinv", "erfcx", "erfinv",
                         "factorial", "gamma", "gammainc", "gammaln", "nchoosek", "factor",
                         "isprime", "gcd", "lcm", "diln", "ellipam", "ellipj", "ellipe", "ellipf",
                         "ellipke", "hypot", "cdf", "icdf", "pdf", "!VRK", "!quaternion",
                         "!Mervato", "!Mervato",
                         "@MVdlg"}));
}

// Five of these give one or two results, and schur alone among those five accepts a second
// argument. householderapply differs: it needs three or four arguments and gives exactly one
// result.
TEST(EngineTable, EigenvalueFamilyRowsAndTheirLimits) {
    const struct {
        const char* name;
        ExtensionHandler handler;
        uint8_t min_in, max_in, min_out, max_out;
    } rows[] = {
        {"eig", as_handler(eig_builtin), 1, 1, 1, 2},
        {"balance", as_handler(balance_builtin), 1, 1, 1, 2},
        {"hess", as_handler(hess_builtin), 1, 1, 1, 2},
        {"schur", as_handler(schur_builtin), 1, 2, 1, 2},
        {"householder", as_handler(householder_builtin), 1, 1, 1, 2},
        {"householderapply", as_handler(householderapply_builtin), 3, 4, 1, 1},
    };
    const ExtensionEntry* table = mv_engine_extension_table();
    for (const auto& expected : rows) {
        const ExtensionEntry* row = table;
        while (row->name[0] != '\0' && std::string(row->name) != expected.name)
            ++row;
        ASSERT_NE(row->name[0], '\0') << expected.name;
        EXPECT_EQ(row->handler, expected.handler) << expected.name;
        EXPECT_EQ(row->min_in, expected.min_in) << expected.name;
        EXPECT_EQ(row->max_in, expected.max_in) << expected.name;
        EXPECT_EQ(row->min_out, expected.min_out) << expected.name;
        EXPECT_EQ(row->max_out, expected.max_out) << expected.name;
        // The check takes the table and an index, not the row by itself, because the answer
        // depends on the header above the row. The index is the row's distance from the start of
        // the table.
        EXPECT_TRUE(extension_row_is_safe(table, static_cast<int32_t>(row - table)));
    }
}

TEST(EngineTable, BuiltinRowsTakeOneArgumentAndGiveOneResult) {
    struct Row {
        const char* name;
        ExtensionHandler handler;
        // The word handed to the handler along with the call. Both base64 rows name the same
        // handler, so this word is the only thing that tells encoding from decoding.
        intptr_t user;
    };
    const Row rows[] = {
        {"base64encode", as_handler(base64_builtin), kBase64Encode},
        {"base64decode", as_handler(base64_builtin), kBase64Decode},
        {"md5", as_handler(md5_builtin), 0},
        {"sha1", as_handler(sha1_builtin), 0},
    };
    const ExtensionEntry* table = mv_engine_extension_table();
    for (const Row& expected : rows) {
        const ExtensionEntry* row = table;
        while (row->name[0] != '\0' && std::string(row->name) != expected.name)
            ++row;
        ASSERT_NE(row->name[0], '\0') << expected.name;
        EXPECT_EQ(row->handler, expected.handler) << expected.name;
        // The table keeps the word in a pointer field; it is turned back into an integer to be
        // compared with the constant.
        EXPECT_EQ(reinterpret_cast<intptr_t>(row->user_data), expected.user) << expected.name;
        EXPECT_EQ(row->type_index, 0);
        EXPECT_EQ(row->min_in, 1);
        EXPECT_EQ(row->max_in, 1);
        EXPECT_EQ(row->min_out, 0);
        EXPECT_EQ(row->max_out, 1);
        // Under a "!" header: callable from restricted frames.
        EXPECT_TRUE(extension_row_is_safe(table, static_cast<int32_t>(row - table)));
    }
}

// Some rows share a handler and differ by their user word: map and cellfun both run map, care and
// dare both run riccati with 'c' or 'd'. Their limits still differ. cellfun must give exactly one
// result where map may give none or many, and dare takes at most four arguments where care takes
// five.
TEST(EngineTable, FunctionalRowsAndTheirLimits) {
    struct Row {
        const char* name;
        ExtensionHandler handler;
        intptr_t user;
        int min_in, max_in, min_out, max_out;  // above 63: unlimited
    };
    const Row rows[] = {
        {"str2obj", as_handler(str2obj), 0, 1, 1, 1, 255},
        {"split", as_handler(split), 0, 2, 2, 1, 1},
        {"apply", as_handler(apply), 0, 2, 3, 1, 1},
        {"map", as_handler(map), kMapVariant, 2, 255, 0, 255},
        {"cellfun", as_handler(map), kCellfunVariant, 2, 255, 1, 1},
        {"linprog", as_handler(linprog), 0, 3, 5, 1, 1},
        {"care", as_handler(riccati), 'c', 3, 5, 1, 3},
        {"dare", as_handler(riccati), 'd', 3, 4, 1, 3},
        {"lyap", as_handler(lyap), 0, 2, 3, 1, 1},
        {"dlyap", as_handler(dlyap), 0, 2, 2, 1, 1},
    };
    const ExtensionEntry* table = mv_engine_extension_table();
    for (const Row& expected : rows) {
        const ExtensionEntry* row = table;
        while (row->name[0] != '\0' && std::string(row->name) != expected.name)
            ++row;
        ASSERT_NE(row->name[0], '\0') << expected.name;
        EXPECT_EQ(row->handler, expected.handler) << expected.name;
        EXPECT_EQ(reinterpret_cast<intptr_t>(row->user_data), expected.user) << expected.name;
        // The four limits are compared as one vector of int, so a mismatch prints them together
        // and as numbers, not as characters.
        EXPECT_EQ((std::vector<int>{row->min_in, row->max_in, row->min_out, row->max_out}),
                  (std::vector<int>{expected.min_in, expected.max_in, expected.min_out,
                                    expected.max_out}))
            << expected.name;
        EXPECT_TRUE(extension_row_is_safe(table, static_cast<int32_t>(row - table)));
    }
}

// The sandbox rows are unsafe, so that restricted code can neither nest a sandbox nor grant
// trust; fionread reads the input counter of any descriptor.
TEST(EngineTable, SandboxRowsAreUnsafe) {
    struct Row {
        const char* name;
        ExtensionHandler handler;
        int min_in, max_in, min_out, max_out;
    };
    const Row rows[] = {
        {"sandbox", as_handler(sandbox), 1, 2, 0, 1},
        {"sandboxtrust", as_handler(sandboxtrust), 1, 1, 0, 0},
        {"fionread", as_handler(fionread), 1, 1, 1, 1},
    };
    const ExtensionEntry* table = mv_engine_extension_table();
    for (const Row& expected : rows) {
        const ExtensionEntry* row = table;
        while (row->name[0] != '\0' && std::string(row->name) != expected.name)
            ++row;
        ASSERT_NE(row->name[0], '\0') << expected.name;
        EXPECT_EQ(row->handler, expected.handler) << expected.name;
        EXPECT_EQ((std::vector<int>{row->min_in, row->max_in, row->min_out, row->max_out}),
                  (std::vector<int>{expected.min_in, expected.max_in, expected.min_out,
                                    expected.max_out}))
            << expected.name;
        // These rows stand under @VRK, before the first "!" header. Moving one below !VRK would
        // open it to restricted frames and turn this result to true.
        EXPECT_FALSE(extension_row_is_safe(table, static_cast<int32_t>(row - table)));
    }
}

// Checks handler, user word and limits for the matrix and special function rows. Many names lead
// to one handler, so a wrong user word would quietly compute another function: erf_builtin serves
// erf with 1, erfc with 2, erfcx with 3, erfinv with 11 and erfcinv with 12.
TEST(EngineTable, LinearAlgebraAndNumericsRowsAndTheirLimits) {
    struct Row {
        const char* name;
        ExtensionHandler handler;
        intptr_t user;
        int min_in, max_in, min_out, max_out;  // 'A': any count, name=value pairs too
    };
    // betainc carries the address of its evaluation function in the user word, not a small
    // selector, so the expected value has to be taken from the function itself.
    const intptr_t betainc_word = reinterpret_cast<intptr_t>(&betainc_eval);
    // The letters in the user column select a variant within a shared handler, such as 'd' for gcd
    // and 'm' for lcm. The 'A' in the max_in column of rank, pinv, orth and null is a limit code
    // instead.
    const Row rows[] = {
        {"svd", as_handler(svd_builtin), 0, 1, 2, 1, 3},
        {"rank", as_handler(rank_builtin), 0, 1, 'A', 1, 1},
        {"cond", as_handler(cond_builtin), 0, 1, 1, 1, 1},
        {"pinv", as_handler(pinv_builtin), 0, 1, 'A', 1, 1},
        {"orth", as_handler(orth_builtin), 0, 1, 'A', 1, 1},
        {"null", as_handler(null_builtin), 0, 1, 'A', 1, 1},
        {"norm", as_handler(norm_builtin), 0, 1, 2, 1, 1},
        {"chol", as_handler(chol_builtin), 0, 1, 1, 1, 1},
        {"lu", as_handler(lu_builtin), 0, 1, 1, 1, 3},
        {"qr", as_handler(qr_builtin), 0, 1, 2, 1, 3},
        {"nthroot", as_handler(nthroot_builtin), 0, 2, 2, 1, 1},
        {"beta", as_handler(beta_builtin), 1, 2, 2, 1, 1},
        {"betainc", as_handler(betainc_builtin), betainc_word, 3, 3, 1, 1},
        {"betaln", as_handler(beta_builtin), 2, 2, 2, 1, 1},
        {"erf", as_handler(erf_builtin), 1, 1, 1, 1, 1},
        {"erfc", as_handler(erf_builtin), 2, 1, 1, 1, 1},
        {"erfcinv", as_handler(erf_builtin), 12, 1, 1, 1, 1},
        {"erfcx", as_handler(erf_builtin), 3, 1, 1, 1, 1},
        {"erfinv", as_handler(erf_builtin), 11, 1, 1, 1, 1},
        {"factorial", as_handler(gamma_builtin), 3, 1, 1, 1, 1},
        {"gamma", as_handler(gamma_builtin), 1, 1, 1, 1, 1},
        {"gammainc", as_handler(gammainc_builtin), 1, 2, 2, 1, 1},
        {"gammaln", as_handler(gamma_builtin), 2, 1, 1, 1, 1},
        {"nchoosek", as_handler(nchoosek_builtin), 0, 2, 2, 1, 1},
        {"factor", as_handler(factor_builtin), 0, 1, 1, 1, 1},
        {"isprime", as_handler(isprime_builtin), 0, 1, 1, 1, 1},
        {"gcd", as_handler(gcd_builtin), 'd', 2, 2, 1, 1},
        {"lcm", as_handler(gcd_builtin), 'm', 2, 2, 1, 1},
        {"diln", as_handler(diln_builtin), 0, 1, 1, 1, 1},
        {"ellipam", as_handler(jacobi_builtin), 'a', 2, 3, 1, 1},
        {"ellipj", as_handler(jacobi_builtin), 'j', 2, 3, 1, 3},
        {"ellipe", as_handler(elliptic_integral_builtin), 'e', 2, 2, 1, 1},
        {"ellipf", as_handler(elliptic_integral_builtin), 'f', 2, 2, 1, 1},
        {"ellipke", as_handler(ellipke_builtin), 0, 1, 2, 1, 2},
        {"hypot", as_handler(hypot_builtin), 0, 2, 2, 1, 1},
        {"cdf", as_handler(distribution_builtin), 'c', 2, 4, 1, 1},
        {"icdf", as_handler(distribution_builtin), 'i', 2, 4, 1, 1},
        {"pdf", as_handler(distribution_builtin), 'p', 2, 4, 1, 1},
    };
    const ExtensionEntry* table = mv_engine_extension_table();
    for (const Row& expected : rows) {
        const ExtensionEntry* row = table;
        while (row->name[0] != '\0' && std::string(row->name) != expected.name)
            ++row;
        ASSERT_NE(row->name[0], '\0') << expected.name;
        EXPECT_EQ(row->handler, expected.handler) << expected.name;
        // With shared handlers the comparison above cannot tell erf from erfc; this one does.
        EXPECT_EQ(reinterpret_cast<intptr_t>(row->user_data), expected.user) << expected.name;
        EXPECT_EQ(row->type_index, 0);
        EXPECT_EQ((std::vector<int>{row->min_in, row->max_in, row->min_out, row->max_out}),
                  (std::vector<int>{expected.min_in, expected.max_in, expected.min_out,
                                    expected.max_out}))
            << expected.name;
        // These rows stand under the first !VRK header, so restricted frames may call them; the
        // result would change if one were moved above that header.
        EXPECT_TRUE(extension_row_is_safe(table, static_cast<int32_t>(row - table)));
    }
}

}  // namespace
}  // namespace mervato
