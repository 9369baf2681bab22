// The engine's extension table: its section headers in their order, the rows under the header
// they belong to, and built-ins reached by name once the table is installed.
#include <gtest/gtest.h>

#include <numbers>
#include <string>
#include <vector>

#include "builtins/support/operator_fixture.h"
#include "control/control.h"
#include "linalg/linalg.h"
#include "mv/mv.h"
#include "numerics/numerics.h"
#include "numerics/rk_tableaux.h"
#include "text/text.h"
#include "vm/sandbox.h"
#include "vm/vm.h"
#include "mv/support/engine_table_rows.h"

namespace mervato::testing {
namespace {

// Checks the engine's extension table in two ways. The fixture installs it in an engine and runs
// expm through the row found by name, while the plain tests read the rows straight from
// mv_engine_extension_table() with no engine at all. Walks over the table stop at the row whose
// name is empty; the tests of limits look rows up by name and compare handler, user word and
// counts. Two tests pin the order of rows as well, because a row's position is part of the
// compiled call. The tests share only the table and read it through const pointers, so they need
// no order among themselves.
class ExpmBuiltinTest : public OperatorTest {
  protected:
    // The base SetUp has to run first, because the install below works on the ctx it leaves ready.
    // A failed base step shows up here as a failed install or a bad context, not as a wrong expm
    // result.
    void SetUp() override {
        OperatorTest::SetUp();
        // A failed install ends the set-up with a fatal failure, so googletest skips the test body
        // and no case runs against an engine that lacks the rows.
        ASSERT_EQ(install_extension_table(ctx, mv_engine_extension_table(), false), 0);
    }
};

// Calls the handler directly with one argument and one result. The row's minimum and maximum
// counts are not consulted on this path, so the cases below test expm itself and not its limits;
// the user data still comes from the row, as in a real call.
const Call kExpm = [](EngineContext* c) {
    const ExtensionEntry* row = find_extension_by_name(c, "expm", nullptr, 0, nullptr);
    // A missing row gives -1, which the cases report as a wrong return code. Without this test the
    // next line would dereference null and take down the whole test program.
    if (row == nullptr) return -1;
    return handler_as<BuiltinHandler>(*row)(c, 1, 1, entry_user_data(c, *row));
};

// Matrices are listed row by row. For [0 1; 0 0] the square is zero, so the series stops after I +
// A and the result [1 1; 0 1] can be compared exactly. For diag(i pi/2) each diagonal entry is
// exp(i pi/2) = i, so the real parts are 0 and the imaginary parts 1; pi/2 is rounded in floating
// point, hence the tolerance of 1e-15.
TEST_F(ExpmBuiltinTest, Cases) {
    // The two empty cases show that emptiness is settled before squareness: 0 x 3 is not square,
    // yet it returns 0 x 3, while 2 x 3 fails with nonSquareSize. The last three show that int8,
    // single and list arguments are refused with the same type error, so only double input gets
    // through.
    run({
        {"expm([0 1; 0 0])", {mat(2, 2, {0, 1, 0, 0})}, kExpm, dbl({2, 2}, {1, 1, 0, 1})},
        {"expm(diag(i pi/2))",
         {cmat(2, 2, {0, 0, 0, 0}, {std::numbers::pi / 2, 0, 0, std::numbers::pi / 2})},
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

// Pins the exact room expm needs for a 2 x 2 argument: 4 units for the result and 10 for work, 14
// in all. One unit less must fail with the argument still intact, and exactly 14 must succeed, so
// a change in the work space shows up here in either direction.
TEST_F(ExpmBuiltinTest, TooLittleRoomLeavesTheArgument) {
    mat(2, 2, {0, 1, 0, 0})(ctx);
    // The values are taken before the failing call, so that the comparison after it proves the
    // argument is still on the stack with its old contents and was not used as scratch space.
    const auto before = top_values(ctx, 1);
    // The real limit is kept, because the test overwrites the engine's own field and has to put it
    // back at the end.
    const int32_t capacity = ctx->data_capacity;
    // The limit is set after the argument was pushed, so data_used already counts the argument and
    // the 13 units are purely what is left for the call.
    ctx->data_capacity = ctx->data_used + 4 + 9;  // E fits, the 10 units of work do not
    EXPECT_EQ(kExpm(ctx), err::dataOverflow);
    EXPECT_EQ(top_values(ctx, 1), before);
    // data_used is read again after the failed call. The same argument is still on the stack, so
    // the second attempt needs no new push and differs from the first by a single unit of room.
    ctx->data_capacity = ctx->data_used + 4 + 10;
    ASSERT_EQ(kExpm(ctx), 0);
    expect_value(ctx, 0, dbl({2, 2}, {1, 1, 0, 1}));
    ctx->data_capacity = capacity;
}

// Walks the table once, collecting the headers and noting how many had been passed when expm came
// up. The hook rows whose names start with "+" are not headers and do not appear in the expected
// list, although they stand between the sections.
TEST(EngineTable, SectionHeadersInOrder) {
    std::vector<std::string> headers;
    // Stays at -1 if the table has no expm row, which the last check then reports, since no count
    // of headers can be negative.
    int expm_after = -1;
    // The table carries no length; the row with an empty name ends it. A walk that missed this row
    // would read past the array.
    for (const ExtensionEntry* r = mv_engine_extension_table(); r->name[0] != '\0'; ++r) {
        // The header is added before the name is compared below, so the count noted for a row
        // includes the header of the section it stands in.
        if (is_section_header(*r)) headers.emplace_back(r->name);
        if (std::string(r->name) == "expm") expm_after = static_cast<int>(headers.size());
    }
    EXPECT_EQ(headers, (std::vector<std::string>{"@VRK", "!VRK", "!VRK", "!quaternion", "!Mervato",
                                                 "!Mervato", "@MVdlg"}));
    // Two headers have been passed at that point, "@VRK" and the first "!VRK". A value of 1 would
    // put expm in the "@VRK" section, and 3 in the one that starts with cal2julian.
    EXPECT_EQ(expm_after, 2) << "expm sits in the first !VRK section";
}

// The compiler reads a row's counts as unsigned bytes, the run-time lookup by name (a function
// value's call, feval) as signed ones: a maximum above 127 would refuse every call at run time.
TEST(EngineTable, CountsReadTheSameSignedAndUnsigned) {
    for (const ExtensionEntry* r = mv_engine_extension_table(); r->name[0] != '\0'; ++r) {
        // Headers are left out because they only mark where a section starts and are not called,
        // so their count bytes do not act as limits.
        if (is_section_header(*r)) continue;
        // A byte of 200, for instance, is 200 to the compiler but -56 as a signed byte, and a call
        // with no arguments at all would already exceed that. Values such as 'A' (65), which mean
        // any count, stay below the bound and read the same both ways.
        EXPECT_LE(r->max_in, 127) << r->name;
        EXPECT_LE(r->max_out, 127) << r->name;
    }
}

// The values 63 and 'A' (65) look close but differ in kind: 63 is an ordinary upper limit, while
// 'A' removes the limit and also lets name=value pairs through. Lowering 'A' by two would
// therefore turn named arguments away, not just shorten the list.
TEST(EngineTable, MathmlRowsTakeNamedArgumentsOrUpTo63) {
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
        const ExtensionEntry* row = first_row(expected.name);
        // The fatal form matters here: a name that is not in the table ends the test before the
        // lines below read through a null row.
        ASSERT_NE(row, nullptr) << expected.name;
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

using testing::first_row;

// Compares the names of the whole table in one go. A row's position counts because a call compiles
// to the opcode 347 + position: info at 4 gives 351 and movezero at 207 gives 554. Inserting,
// removing or moving a row shifts the opcode of those after it, so the list has to be changed on
// purpose together with the table.
TEST(EngineTable, SectionsInOrderWithTheirRows) {
    std::vector<std::string> names;
    for (const ExtensionEntry* row = mv_engine_extension_table(); row->name[0] != '\0'; ++row)
        names.emplace_back(row->name);
    // Comparing vectors also compares their lengths, so a row added at the very end fails too. The
    // names from plot3 to daspect are meant to appear twice: the second run of 20 rows fills
    // positions 289 to 308, and dropping it would move c2dm from 309 to 289 and shift the rest
    // with it.
    EXPECT_EQ(names, (std::vector<std::string>{
                         "+read", "+errmsgtable", "+errmsgtable", "@VRK", "info", "inmem", "memory",
                         "ispc", "isunix", "ismac", "isglobal", "which", "sandbox", "sandboxtrust",
                         "fionread", "!VRK", "findstr", "iskeyword", "dumpvar", "intmax", "intmin",
                         "map2int", "str2obj", "split", "arrayfun", "fevalx", "apply", "map",
                         "cellfun", "base64encode", "base64decode", "utf8encode", "utf8decode",
                         "unicodeclass", "md5", "sha1", "mathml", "mathmlpoly", "latex2mathml",
                         "polyval", "roots", "poly", "polyder", "polyint", "fft", "ifft", "fft2",
                         "ifft2", "fftn", "ifftn", "expm", "eig", "balance", "svd", "rank", "cond",
                         "pinv", "orth", "null", "norm", "chol", "lu", "hess", "qr", "schur",
                         "sqrtm", "logm", "funm", "householder", "householderapply", "linprog",
                         "care", "dare", "lyap", "dlyap", "nthroot", "beta", "betainc", "betaln",
                         "erf", "erfc", "erfcinv", "erfcx", "erfinv", "factorial", "gamma",
                         "gammainc", "gammaln", "nchoosek", "factor", "isprime", "gcd", "lcm",
                         "diln", "ellipam", "ellipj", "ellipe", "ellipf", "ellipke", "hypot", "cdf",
                         "icdf", "pdf", "inthist", "interpn", "interp1", "delaunay", "delaunayn",
                         "griddata", "griddatan", "tsearch", "tsearchn", "voronoi", "voronoin",
                         "fzero", "fminbnd", "optimset", "fminsearch", "fsolve", "lsqcurvefit",
                         "lsqnonlin", "fmincon", "quad", "odeset", "ode45", "ode23", "bitget",
                         "bitset", "bitand", "bitor", "bitxor", "bitcmp", "bitshift", "bitall",
                         "bitany", "graycode", "igraycode", "!VRK", "cal2julian", "julian2cal",
                         "!quaternion", "quaternion", "abs", "beginning", "cat", "q2str", "conj",
                         "cos", "ctranspose", "cumsum", "diff", "disp", "double", "eq", "end",
                         "exp", "flipdim", "fliplr", "flipud", "horzcat", "ipermute", "isempty",
                         "isquaternion", "ldivide", "length", "log", "mean", "minus", "mldivide",
                         "mpower", "mrdivide", "mtimes", "ndims", "ne", "numel", "permute", "plus",
                         "power", "q2mat", "q2rpy", "qimag", "qinv", "qnorm", "qslerp", "real",
                         "rdivide", "repmat", "reshape", "rot90", "rpy2q", "sign", "sin", "size",
                         "sqrt", "squeeze", "subsasgn", "subsref", "sum", "times", "transpose",
                         "uminus", "uplus", "vertcat", "+dump", "+readlib", "!Mervato",
                         "+errmsgtable", "movezero", "scale", "altscale", "label", "title", "ticks",
                         "plotoption", "scalefactor", "legend", "plot", "plotset", "area", "fplot",
                         "polar", "line", "circle", "activeregion", "image", "pcolor", "colormap",
                         "contour", "bar", "barh", "quiver", "text", "fontset", "math", "plot3",
                         "line3", "plotpoly", "mesh", "surf", "contour3", "sensor3", "lightangle",
                         "material", "camdolly", "camorbit", "campan", "campos", "camproj",
                         "camroll", "camtarget", "camup", "camva", "camzoom", "daspect", "bodemag",
                         "bodephase", "dbodemag", "dbodephase", "dimpulse", "dinitial", "dlsim",
                         "dnichols", "dnyquist", "dsigma", "dstep", "erlocus", "hgrid", "hstep",
                         "impulse", "initial", "lsim", "ngrid", "nichols", "nyquist", "plotroots",
                         "responseset", "rlocus", "sgrid", "sigma", "step", "zgrid", "subplot",
                         "slider", "button", "pushbutton", "popupmenu", "textfield", "settabs",
                         "vertcontrols", "plot3", "line3", "plotpoly", "mesh", "surf", "contour3",
                         "sensor3", "lightangle", "material", "camdolly", "camorbit", "campan",
                         "campos", "camproj", "camroll", "camtarget", "camup", "camva", "camzoom",
                         "daspect", "c2dm", "d2cm", "ss2tf", "tf2ss", "zp2ss", "margin", "dmargin",
                         "!Mervato", "subplots", "subplotprops", "subplotpos", "subplotsize",
                         "subplotspring", "subplotparam", "mvtitle", "mvversion", "mvhelp",
                         "mvwindowsize", "cancel", "clf", "redraw", "idlestate",
                         "mvcurrentlanguage", "mvcall", "mvcurrentinstance", "mvinstances",
                         "mvinstancetitle", "firstrun", "_id", "_nb", "_ix", "_m", "_z", "_x", "_y",
                         "_theta", "_rho", "_z0", "_x0", "_y0", "_theta0", "_rho0", "_p0", "_z1",
                         "_x1", "_y1", "_theta1", "_rho1", "_p1", "_kx", "_ky", "_kz", "_dx", "_dy",
                         "_dz", "_q", "_param", "_event", "_key", "_fd", "_width", "_height",
                         "_xdata", "_xdatatype", "_cursor", "_msg", "_idletime", "_idleprop",
                         "_auto", "+genericFun", "efopen", "+write", "+read", "+fclose",
                         "+iocontrol", "@MVdlg", "dialog", "dialogset"}));
}

// Rows are looked up by name, so this test pins their contents and leaves their places to the full
// list above. margin and dmargin share one handler and are told apart by the user word, 'c' or
// 'd'.
TEST(EngineTable, ControlRowsCloseThePlotSection) {
    const struct {
        const char* name;
        ExtensionHandler handler;
        intptr_t user;
        uint8_t min_in, max_in, min_out, max_out;
    } rows[] = {
        {"c2dm", as_handler(c2dm_builtin), 0, 3, 6, 1, 4},
        {"d2cm", as_handler(d2cm_builtin), 0, 3, 6, 1, 4},
        {"ss2tf", as_handler(ss2tf_builtin), 0, 4, 5, 1, 2},
        {"tf2ss", as_handler(tf2ss_builtin), 0, 2, 2, 1, 4},
        {"zp2ss", as_handler(zp2ss_builtin), 0, 3, 3, 1, 4},
        // The table admits one argument more than the handler takes: the handler refuses it.
        {"margin", as_handler(margin_builtin), 'c', 2, 3, 1, 4},
        {"dmargin", as_handler(margin_builtin), 'd', 2, 4, 1, 4},
    };
    for (const auto& expected : rows) {
        const ExtensionEntry* row = first_row(expected.name);
        ASSERT_NE(row, nullptr) << expected.name;
        EXPECT_EQ(row->handler, expected.handler) << expected.name;
        // user_data is a pointer field, but these rows store a small integer or a letter in it. It
        // is turned back into an integer for the comparison and must not be dereferenced.
        EXPECT_EQ(reinterpret_cast<intptr_t>(row->user_data), expected.user) << expected.name;
        EXPECT_EQ(row->min_in, expected.min_in) << expected.name;
        EXPECT_EQ(row->max_in, expected.max_in) << expected.name;
        EXPECT_EQ(row->min_out, expected.min_out) << expected.name;
        EXPECT_EQ(row->max_out, expected.max_out) << expected.name;
    }
}

// The user word is not compared here, as each of the six names has a handler of its own and none
// has to be told apart from another.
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
    // The start of the table is kept because the check on restricted calls needs a row's index and
    // not just the row.
    const ExtensionEntry* table = mv_engine_extension_table();
    for (const auto& expected : rows) {
        const ExtensionEntry* row = first_row(expected.name);
        ASSERT_NE(row, nullptr) << expected.name;
        EXPECT_EQ(row->handler, expected.handler) << expected.name;
        EXPECT_EQ(row->min_in, expected.min_in) << expected.name;
        EXPECT_EQ(row->max_in, expected.max_in) << expected.name;
        EXPECT_EQ(row->min_out, expected.min_out) << expected.name;
        EXPECT_EQ(row->max_out, expected.max_out) << expected.name;
        // Whether a row may be called from restricted frames follows from the header above it, so
        // the function gets the table and an index. The subtraction is only meaningful while
        // first_row returns a pointer into this same table.
        EXPECT_TRUE(extension_row_is_safe(table, static_cast<int32_t>(row - table)));
    }
}

// The two base64 names run the same handler, so their user words are what separates encoding from
// decoding. If the words were swapped, the handlers and counts would still match and only the user
// check would fail.
TEST(EngineTable, BuiltinRowsTakeOneArgumentAndGiveOneResult) {
    struct Row {
        const char* name;
        ExtensionHandler handler;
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
        const ExtensionEntry* row = first_row(expected.name);
        ASSERT_NE(row, nullptr) << expected.name;
        EXPECT_EQ(row->handler, expected.handler) << expected.name;
        EXPECT_EQ(reinterpret_cast<intptr_t>(row->user_data), expected.user) << expected.name;
        EXPECT_EQ(row->type_index, 0);
        EXPECT_EQ(row->min_in, 1);
        EXPECT_EQ(row->max_in, 1);
        // A minimum of 0 outputs lets these functions stand as a statement of their own, with no
        // result asked for, while the input must be exactly one value.
        EXPECT_EQ(row->min_out, 0);
        EXPECT_EQ(row->max_out, 1);
        // Under a "!" header: callable from restricted frames.
        EXPECT_TRUE(extension_row_is_safe(table, static_cast<int32_t>(row - table)));
    }
}

// Shows how the same handler can serve rows with different limits. map and cellfun both run map,
// but map may give from none to any number of results and cellfun exactly one; care and dare both
// run riccati, where 'c' admits up to five arguments and 'd' up to four.
TEST(EngineTable, FunctionalRowsAndTheirLimits) {
    struct Row {
        const char* name;
        ExtensionHandler handler;
        intptr_t user;
        int min_in, max_in, min_out, max_out;  // above 63: unlimited
    };
    const Row rows[] = {
        {"str2obj", as_handler(str2obj), 0, 1, 1, 1, kAnyCount},
        {"split", as_handler(split), 0, 2, 2, 1, 1},
        {"apply", as_handler(apply), 0, 2, 3, 1, 1},
        {"map", as_handler(map), kMapVariant, 2, kAnyCount, 0, kAnyCount},
        {"cellfun", as_handler(map), kCellfunVariant, 2, kAnyCount, 1, 1},
        {"linprog", as_handler(linprog), 0, 3, 5, 1, 1},
        {"care", as_handler(riccati), 'c', 3, 5, 1, 3},
        {"dare", as_handler(riccati), 'd', 3, 4, 1, 3},
        {"lyap", as_handler(lyap), 0, 2, 3, 1, 1},
        {"dlyap", as_handler(dlyap), 0, 2, 2, 1, 1},
    };
    const ExtensionEntry* table = mv_engine_extension_table();
    for (const Row& expected : rows) {
        const ExtensionEntry* row = first_row(expected.name);
        ASSERT_NE(row, nullptr) << expected.name;
        EXPECT_EQ(row->handler, expected.handler) << expected.name;
        EXPECT_EQ(reinterpret_cast<intptr_t>(row->user_data), expected.user) << expected.name;
        // The four bytes are widened to int and compared together, so one failure shows all the
        // limits side by side.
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
        const ExtensionEntry* row = first_row(expected.name);
        ASSERT_NE(row, nullptr) << expected.name;
        EXPECT_EQ(row->handler, expected.handler) << expected.name;
        EXPECT_EQ((std::vector<int>{row->min_in, row->max_in, row->min_out, row->max_out}),
                  (std::vector<int>{expected.min_in, expected.max_in, expected.min_out,
                                    expected.max_out}))
            << expected.name;
        // The three rows hold nothing that marks them: it is their place under "@VRK" that counts.
        // fionread is the last row before the first "!VRK", so moving it down by one place would
        // open it to restricted code with all its own fields unchanged, and this line would catch
        // that.
        EXPECT_FALSE(extension_row_is_safe(table, static_cast<int32_t>(row - table)));
    }
}

// The expected rows are grouped by subject and not by position; intmax, for example, comes after
// pdf here but long before it in the table. That works because each is found by name, so a new row
// can be added anywhere in this list.
TEST(EngineTable, LinearAlgebraAndNumericsRowsAndTheirLimits) {
    struct Row {
        const char* name;
        ExtensionHandler handler;
        intptr_t user;
        int min_in, max_in, min_out, max_out;  // 'A': any count, name=value pairs too
    };
    // For betainc the user word is the address of betainc_eval, not a small code. The expected
    // value is therefore taken from the symbol itself at run time.
    const intptr_t betainc_word = reinterpret_cast<intptr_t>(&betainc_eval);
    // Many rows share a handler and differ in the user word alone. gcd and lcm both run
    // gcd_builtin with two arguments and one result, told apart by 'd' and 'm'; the five erf names
    // share erf_builtin with 1, 2, 3, 11 and 12. ode45 and ode23 go further and pass the address
    // of their coefficient tableau, so one solver serves both methods.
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
        {"intmax", as_handler(intmax_builtin), 'a', 0, 1, 1, 1},
        {"intmin", as_handler(intmax_builtin), 'i', 0, 1, 1, 1},
        {"map2int", as_handler(map2int_builtin), 0, 1, 4, 1, 1},
        {"inthist", as_handler(inthist_builtin), 0, 2, 2, 1, 1},
        {"interpn", as_handler(interpn_builtin), 0, 3, 34, 1, 1},
        {"interp1", as_handler(interp1_builtin), 0, 3, 5, 1, 1},
        {"bitget", as_handler(bitget_builtin), 0, 2, 2, 1, 1},
        {"bitset", as_handler(bitset_builtin), 0, 2, 3, 1, 1},
        {"bitand", as_handler(bitand_builtin), 0, 2, 2, 1, 1},
        {"bitor", as_handler(bitor_builtin), 0, 2, 2, 1, 1},
        {"bitxor", as_handler(bitxor_builtin), 0, 2, 2, 1, 1},
        {"bitcmp", as_handler(bitcmp_builtin), 0, 1, 2, 1, 1},
        {"bitshift", as_handler(bitshift_builtin), 0, 2, 3, 1, 1},
        {"bitall", as_handler(bitall_builtin), '&', 1, 2, 1, 1},
        {"bitany", as_handler(bitall_builtin), '|', 1, 2, 1, 1},
        {"graycode", as_handler(graycode_builtin), 'g', 1, 1, 1, 1},
        {"igraycode", as_handler(graycode_builtin), 'i', 1, 1, 1, 1},
        {"cal2julian", as_handler(cal2julian_builtin), 0, 1, 6, 1, 1},
        {"julian2cal", as_handler(julian2cal_builtin), 0, 1, 1, 1, 6},
        // The built-ins that call user functions; those that take options also take them as
        // name=value pairs.
        {"arrayfun", as_handler(arrayfun_builtin), 0, 2, kAnyCount, 0, kAnyCount},
        {"fevalx", as_handler(fevalx_builtin), 0, 2, 6, 0, 5},
        {"fzero", as_handler(fzero_builtin), 0, 2, 'A', 1, 1},
        {"fminbnd", as_handler(fminbnd_builtin), 0, 2, 'A', 1, 3},
        {"optimset", as_handler(optimset_builtin), 0, 0, 'A', 1, 1},
        {"fminsearch", as_handler(simplex_builtin), 'm', 2, 'A', 1, 3},
        {"fsolve", as_handler(simplex_builtin), 's', 2, 'A', 1, 3},
        {"lsqcurvefit", as_handler(simplex_builtin), 'c', 4, 'A', 1, 3},
        {"lsqnonlin", as_handler(simplex_builtin), 'l', 2, 'A', 1, 3},
        {"fmincon", as_handler(simplex_builtin), 'o', 2, 'A', 1, 3},
        {"quad", as_handler(quad_builtin), 0, 3, kAnyCount, 1, 1},
        {"odeset", as_handler(odeset_builtin), 0, 0, 'A', 1, 1},
        {"ode45", as_handler(ode_builtin), reinterpret_cast<intptr_t>(kDormandPrinceTableau), 3,
         'A', 0, 5},
        {"ode23", as_handler(ode_builtin), reinterpret_cast<intptr_t>(kBogackiShampineTableau), 3,
         'A', 0, 5},
        {"polyval", as_handler(polyval_builtin), 0, 2, 2, 1, 1},
        {"roots", as_handler(roots_builtin), 0, 1, 2, 1, 1},
        {"poly", as_handler(poly_builtin), 0, 1, 1, 1, 1},
        {"polyder", as_handler(polyder_builtin), 0, 1, 2, 1, 2},
        {"polyint", as_handler(polyint_builtin), 0, 1, 2, 1, 1},
        {"fft", as_handler(fft_builtin), 'f', 1, 3, 1, 1},
        {"ifft", as_handler(fft_builtin), 'i', 1, 3, 1, 1},
        {"fft2", as_handler(fftn_builtin), '2', 1, 3, 1, 1},
        {"ifft2", as_handler(fftn_builtin), 'I', 1, 3, 1, 1},
        {"fftn", as_handler(fftn_builtin), 'f', 1, 2, 1, 1},
        {"ifftn", as_handler(fftn_builtin), 'i', 1, 2, 1, 1},
        {"delaunay", as_handler(delaunay_builtin), 0, 2, 2, 1, 2},
        {"delaunayn", as_handler(delaunayn_builtin), 0, 1, 1, 1, 2},
        {"griddata", as_handler(tsearch_griddata_builtin), 'g', 5, 6, 1, 1},
        {"griddatan", as_handler(griddatan_builtin), 0, 3, 4, 1, 1},
        {"tsearch", as_handler(tsearch_griddata_builtin), 't', 5, 5, 1, 1},
        {"tsearchn", as_handler(tsearchn_builtin), 0, 3, 3, 1, 1},
        {"voronoi", as_handler(voronoi_builtin), 0, 2, 2, 1, 2},
        {"voronoin", as_handler(voronoin_builtin), 0, 1, 1, 1, 2},
    };
    const ExtensionEntry* table = mv_engine_extension_table();
    for (const Row& expected : rows) {
        const ExtensionEntry* row = first_row(expected.name);
        ASSERT_NE(row, nullptr) << expected.name;
        EXPECT_EQ(row->handler, expected.handler) << expected.name;
        // For rows that share handler and limits, this is the only comparison that notices two
        // swapped names: with their letters exchanged, gcd and lcm would still pass the others.
        EXPECT_EQ(reinterpret_cast<intptr_t>(row->user_data), expected.user) << expected.name;
        // Zero sets these rows apart from those of the quaternion section, which carry 1 or -1.
        EXPECT_EQ(row->type_index, 0);
        EXPECT_EQ((std::vector<int>{row->min_in, row->max_in, row->min_out, row->max_out}),
                  (std::vector<int>{expected.min_in, expected.max_in, expected.min_out,
                                    expected.max_out}))
            << expected.name;
        EXPECT_TRUE(extension_row_is_safe(table, static_cast<int32_t>(row - table)));
    }
}

// The quaternion section: each row's handler, user-data letter, type index and limits, in the
// order compiled code depends on.
TEST(EngineTable, QuaternionRowsAndTheirLimits) {
    struct Row {
        const char* name;
        ExtensionHandler handler;
        // The letter has a meaning only together with its handler. 'e' selects exp in quat_conj,
        // end in quat_beginning, eq in quat_eq and numel in quat_length. Case counts as well: in
        // quat_ctranspose 't' is transpose and 'T' is ctranspose.
        intptr_t user;
        // Three rows carry -1: quaternion, isquaternion and rpy2q. The rest, the closing "+dump"
        // hook included, carry 1.
        int32_t type;
        int min_in, max_in, min_out, max_out;
    };
    // A generic lambda is used because the handlers need not have one common function type; each
    // is converted to ExtensionHandler, which makes them comparable with the row's field.
    const auto h = [](auto f) { return as_handler(f); };
    const Row rows[] = {
        {"quaternion", h(quaternion), 0, -1, 0, 4, 1, 1},
        {"abs", h(quat_abs), 'a', 1, 1, 1, 1, 1},
        {"beginning", h(quat_beginning), 'b', 1, 3, 3, 1, 1},
        {"cat", h(quat_cat), 'c', 1, 1, 64, 1, 1},
        {"q2str", h(q2str), 0, 1, 1, 1, 1, 1},
        {"conj", h(quat_conj), 'c', 1, 1, 1, 1, 1},
        {"cos", h(quat_conj), 'C', 1, 1, 1, 1, 1},
        {"ctranspose", h(quat_ctranspose), 'T', 1, 1, 1, 1, 1},
        {"cumsum", h(quat_ctranspose), 'U', 1, 1, 2, 1, 1},
        {"diff", h(quat_ctranspose), 'd', 1, 1, 3, 1, 1},
        {"disp", h(q2str), 0, 1, 1, 1, 0, 0},
        {"double", h(quat_double), 0, 1, 1, 1, 1, 1},
        {"eq", h(quat_eq), 'e', 1, 2, 2, 1, 1},
        {"end", h(quat_beginning), 'e', 1, 3, 3, 1, 1},
        {"exp", h(quat_conj), 'e', 1, 1, 1, 1, 1},
        {"flipdim", h(quat_ctranspose), 'F', 1, 2, 2, 1, 1},
        {"fliplr", h(quat_ctranspose), 'g', 1, 1, 1, 1, 1},
        {"flipud", h(quat_ctranspose), 'f', 1, 1, 1, 1, 1},
        {"horzcat", h(quat_cat), 'h', 1, 2, 2, 1, 1},
        {"ipermute", h(quat_ctranspose), 'P', 1, 2, 2, 1, 1},
        {"isempty", h(quat_isempty), 0, 1, 1, 1, 1, 1},
        {"isquaternion", h(isquaternion), 0, -1, 1, 1, 1, 1},
        {"ldivide", h(quat_ldivide), 'l', 1, 2, 2, 1, 1},
        {"length", h(quat_length), 'l', 1, 1, 1, 1, 1},
        {"log", h(quat_conj), 'l', 1, 1, 1, 1, 1},
        {"mean", h(quat_ctranspose), 'm', 1, 1, 2, 1, 1},
        {"minus", h(quat_minus), 0, 1, 2, 2, 1, 1},
        {"mldivide", h(quat_ldivide), 'L', 1, 2, 2, 1, 1},
        {"mpower", h(quat_mpower), 'm', 1, 2, 2, 1, 1},
        {"mrdivide", h(quat_ldivide), 'R', 1, 2, 2, 1, 1},
        {"mtimes", h(quat_ldivide), 'T', 1, 2, 2, 1, 1},
        {"ndims", h(quat_length), 'd', 1, 1, 1, 1, 1},
        {"ne", h(quat_eq), 'n', 1, 2, 2, 1, 1},
        {"numel", h(quat_length), 'e', 1, 1, 1, 1, 1},
        {"permute", h(quat_ctranspose), 'p', 1, 2, 2, 1, 1},
        {"plus", h(quat_plus), 0, 1, 2, 2, 1, 1},
        {"power", h(quat_mpower), 'p', 1, 2, 2, 1, 1},
        {"q2mat", h(q2mat), 0, 1, 1, 1, 1, 1},
        {"q2rpy", h(q2rpy), 0, 1, 1, 1, 1, 3},
        {"qimag", h(quat_conj), 'i', 1, 1, 1, 1, 1},
        {"qinv", h(quat_conj), 'v', 1, 1, 1, 1, 1},
        {"qnorm", h(quat_abs), 'n', 1, 1, 1, 1, 1},
        {"qslerp", h(qslerp), 0, 1, 3, 3, 1, 1},
        {"real", h(quat_abs), 'r', 1, 1, 1, 1, 1},
        {"rdivide", h(quat_ldivide), 'r', 1, 2, 2, 1, 1},
        {"repmat", h(quat_ctranspose), 'R', 1, 2, 3, 1, 1},
        {"reshape", h(quat_ctranspose), 'r', 1, 1, 17, 1, 1},
        {"rot90", h(quat_ctranspose), '9', 1, 1, 2, 1, 1},
        {"rpy2q", h(rpy2q), 0, -1, 3, 3, 1, 1},
        {"sign", h(quat_conj), 's', 1, 1, 1, 1, 1},
        {"sin", h(quat_conj), 'S', 1, 1, 1, 1, 1},
        {"size", h(quat_size), 0, 1, 1, 2, 1, 2},
        {"sqrt", h(quat_conj), 'q', 1, 1, 1, 1, 1},
        {"squeeze", h(quat_ctranspose), 's', 1, 1, 1, 1, 1},
        {"subsasgn", h(quat_subsasgn), 0, 1, 3, 3, 1, 1},
        {"subsref", h(quat_subsref), 0, 1, 2, 2, 1, 1},
        {"sum", h(quat_ctranspose), 'u', 1, 1, 2, 1, 1},
        {"times", h(quat_ldivide), 't', 1, 2, 2, 1, 1},
        {"transpose", h(quat_ctranspose), 't', 1, 1, 1, 1, 1},
        {"uminus", h(quat_uminus), 0, 1, 1, 1, 1, 1},
        {"uplus", h(quat_uplus), 0, 1, 1, 1, 1, 1},
        {"vertcat", h(quat_cat), 'v', 1, 2, 2, 1, 1},
        {"+dump", h(quat_dump), 0, 1, 0, 0, 0, 0},
    };
    const ExtensionEntry* row = mv_engine_extension_table();
    // The section is found by its header and not by a fixed index, so rows added in front of it do
    // not disturb this test. The names are compared as text, since comparing the pointers would
    // say nothing about their contents.
    while (row->name[0] != '\0' && std::string(row->name) != "!quaternion")
        ++row;
    // The loop also stops at the end of the table. Without this check a missing header would leave
    // row on the last entry, and the first step below would go past it.
    ASSERT_NE(row->name[0], '\0');
    EXPECT_EQ(row->handler, nullptr);
    for (const Row& want : rows) {
        // The step comes before the checks, because row starts on the header itself; the first
        // pass thus looks at the quaternion constructor.
        ++row;
        // Adds the wanted name to any failure in this pass, which is why the checks below carry no
        // message of their own.
        SCOPED_TRACE(want.name);
        // Being fatal, this stops at the first name out of place. One missing row would otherwise
        // make all later ones fail as well, and in a table that ends early the walk would run
        // beyond the empty row.
        ASSERT_EQ(std::string(row->name), want.name);
        EXPECT_EQ(row->handler, want.handler);
        EXPECT_EQ(reinterpret_cast<intptr_t>(row->user_data), want.user);
        EXPECT_EQ(row->type_index, want.type);
        EXPECT_EQ((std::vector<int>{row->min_in, row->max_in, row->min_out, row->max_out}),
                  (std::vector<int>{want.min_in, want.max_in, want.min_out, want.max_out}));
    }
    // After the loop row rests on "+dump", so its successor can be read. The check catches a row
    // added at the end of the section, which the loop cannot see because it only takes as many
    // steps as it has expected rows.
    EXPECT_EQ(std::string((row + 1)->name), "+readlib");
}

}  // namespace
}  // namespace mervato
