// The rows of the application engine's extension table, in their fixed order. The table names
// the built-ins and hooks of every library (application engine, control design, plot commands,
// numerics, text), so it stands at the top of the application half. A row's position is part of
// the extension opcode that compiled code and saved images carry, so every row stands in its
// place from the start: a built-in that this build does not have yet answers 1000 ("Not
// supported") through one handler, and a hook row without its handler hands every request on
// to the next row of its chain. One row a line, so that giving a row its handler changes one
// line.
#include "mv/engine_table.h"

#include <cstdint>

#include "compiler/introspection.h"
#include "control/control.h"
#include "control/response_curves.h"
#include "engine/errors.h"
#include "engine/library_path.h"
#include "engine/streams.h"
#include "engine/unicode.h"
#include "linalg/linalg.h"
#include "mv/app_builtins.h"
#include "mv/app_library.h"
#include "mv/dialog.h"
#include "mv/generic_names.h"
#include "mv/handler_context_builtins.h"
#include "mv/movezero.h"
#include "mv/mv_errors.h"
#include "mv/standard_input.h"
#include "mv/subplot_builtins.h"
#include "numerics/numerics.h"
#include "numerics/rk_tableaux.h"
#include "plot/plot.h"
#include "text/text.h"
#include "vm/sandbox.h"
#include "vm/vm.h"

namespace mervato {

namespace {

// Flag byte of the standard-input "+read" row: it is handed whole buffers, never single bytes.
constexpr uint8_t kWholeBuffers = 1;

// A header row carries just a name; handler, counts and user data are whatever extension_row takes
// by default. The names used here begin with '@' or '!', and "!VRK" and "!Mervato" each occur
// twice. A header takes up a position like any other row, so a repeated one must not be merged
// with its twin: without the second "!VRK", movezero would move from position 207 to 206, counted
// from 0, and the rows behind it would shift as well.
ExtensionEntry header(const char* name) {
    return extension_row(name);
}

// The four bytes are the least and greatest number of inputs, then of outputs: 1, 3, 0, 0 for
// subplot means one to three arguments and no result. They share one type, so the compiler does
// not notice two of them swapped. Some maxima are markers instead of plain bounds, such as
// kAnyCount and 'A'. In ASCII 'A' is 65, so a row that spells out 65, like plot, holds the same
// byte as one written with 'A'.
ExtensionEntry builtin(const char* name, BuiltinHandler handler, uint8_t min_in, uint8_t max_in,
                       uint8_t min_out, uint8_t max_out, intptr_t user = 0) {
    // The user value lets one handler serve several rows: fft and ifft both name fft_builtin and
    // differ only in 'f' and 'i'. It is pointer-sized because some rows pass an address through
    // it, as ode45 does with kDormandPrinceTableau and betainc with betainc_eval; the cast back to
    // void* restores that pointer. A row that leaves it out gets 0, so a handler cannot tell a
    // missing value from an explicit 0. The plot rows leave it at 0 and carry their number as a
    // template argument instead.
    return extension_row(name, as_handler(handler), min_in, max_in, min_out, max_out,
                         reinterpret_cast<void*>(user));
}

// A row of an extension type: its constructors carry type index -1, its methods 1.
ExtensionEntry typed(int32_t type, const char* name, BuiltinHandler handler, uint8_t min_in,
                     uint8_t max_in, uint8_t min_out, uint8_t max_out, intptr_t user = 0) {
    // The row is first built as a plain built-in and only then marked, so the count bytes and the
    // user value follow the same rules with and without a type. A change to builtin therefore
    // reaches the constructors and methods too.
    ExtensionEntry r = builtin(name, handler, min_in, max_in, min_out, max_out, user);
    // The index is signed because constructors use a negative value. In this table the typed rows
    // are exactly those between the "!quaternion" header and the "+readlib" hook. Note the
    // argument order: the type comes first in typed but last in hook.
    r.type_index = type;
    return r;
}

// A constructor row is for a call that need not have a value of the type among its arguments.
// quaternion accepts no argument at all (minimum 0), rpy2q makes its result from three arguments,
// and isquaternion has to answer for other values too. Such rows may stand between methods, as
// isquaternion and rpy2q do, so the type index and not the place tells the two kinds apart.
ExtensionEntry constructor(const char* name, BuiltinHandler handler, uint8_t min_in,
                           uint8_t max_in, uint8_t min_out, uint8_t max_out, intptr_t user = 0) {
    // The -1 is the whole difference from a method row. Turning a constructor into a method, or
    // the reverse, changes this index and leaves the row's position alone, so the opcode numbering
    // is not touched.
    return typed(-1, name, handler, min_in, max_in, min_out, max_out, user);
}

// Each method row in the table asks for at least one input, so there is always an argument whose
// type can be examined; a new method should keep its minimum at 1 or more. Names such as sin, exp,
// permute and repmat also belong to handlers for ordinary arrays, so the name alone does not
// identify a method: the type index has to go with it.
ExtensionEntry method(const char* name, BuiltinHandler handler, uint8_t min_in, uint8_t max_in,
                      uint8_t min_out, uint8_t max_out, intptr_t user = 0) {
    // The user letter has a meaning only within its own handler: 'e' is exp for quat_conj, eq for
    // quat_eq, end for quat_beginning and numel for quat_length. Case counts as well. With
    // quat_ctranspose, 'U' is cumsum and 'u' is sum, 'T' is ctranspose and 't' is transpose, 'R'
    // is repmat and 'r' is reshape. A wrong letter still compiles and selects another operation,
    // so check it against the handler whenever a row is copied.
    return typed(1, name, handler, min_in, max_in, min_out, max_out, user);
}

// A hook row of an extension type's methods.
ExtensionEntry method_hook(const char* name, ExtensionHandler handler) {
    // Unlike hook, this helper expects a handler already converted to ExtensionHandler, which is
    // why the "+dump" row calls as_handler itself. No count bytes are passed, so they keep the
    // defaults of extension_row and the row sets no flag for its chain.
    ExtensionEntry r = extension_row(name, handler);
    // This must be the same index that method passes to typed; otherwise the "+dump" hook would no
    // longer belong to the type whose methods surround it. If the index of the type ever changes,
    // change both places together.
    r.type_index = 1;
    return r;
}

// A hook row; its first count byte is the flag byte that its chain reads.
template <typename F>
ExtensionEntry hook(const char* name, F handler, uint8_t flag = 0, uint8_t max_in = 0,
                    uint8_t min_out = 0, uint8_t max_out = 0, int32_t type_index = 0) {
    // The template parameter lets hooks with different signatures share this helper, since
    // as_handler converts each of them for the row. The flag lands in the byte that builtin uses
    // for the least number of inputs. Thus the first "+read" row holds 1, 0, 0, 0 with
    // kWholeBuffers, while the later "+read" row for efstream_read holds four zeros: the flag
    // belongs to the row and not to the hook's name. "+genericFun" fills all four bytes, with 1,
    // kAnyCount, 1, 1.
    ExtensionEntry row = extension_row(name, as_handler(handler), flag, max_in, min_out, max_out);
    // The index is written even when it is the default 0, so a hook made here does not depend on
    // what extension_row puts there. No row of the table passes another value; the one typed hook,
    // "+dump", is made by method_hook, which saves spelling out the flag and the three counts that
    // come before the type.
    row.type_index = type_index;
    return row;
}

// A "+errmsgtable" row: the table's address is its user data.
ExtensionEntry error_table(const ErrorMessageEntry* table) {
    // All error table rows share the name kErrorTableHook and have no handler, so the user data is
    // the only thing that tells them apart. hook cannot build such a row, as it has no parameter
    // for user data. The const_cast is needed because the row stores a plain void*; it gives no
    // leave to write, and readers should treat the entries as const. Only the address is kept, so
    // a table passed here has to live as long as the rows that point to it.
    return extension_row(kErrorTableHook, nullptr, 0, 0, 0, 0,
                         const_cast<ErrorMessageEntry*>(table));
}

// clang-format off
const ExtensionEntry kEngineTable[] = {
    hook("+read", stdin_read_hook, kWholeBuffers),
    error_table(kLanguageErrorTable),
    error_table(mv_plot_overflow_table()),
    header("@VRK"),
    builtin("info", info, 0, 65, 0, 1, 'i'),
    builtin("inmem", inmem, 0, 65, 0, 1, 'm'),
    builtin("memory", memory, 0, 65, 0, 1, 'M'),
    builtin("ispc", platform_test, 0, 0, 1, 1, kPlatformNo),
    builtin("isunix", platform_test, 0, 0, 1, 1, kPlatformYes),
    builtin("ismac", platform_test, 0, 0, 1, 1, kPlatformNo),
    builtin("isglobal", isglobal, 1, 1, 1, 1),
    builtin("which", which, 1, 1, 1, 1),
    builtin("sandbox", sandbox, 1, 2, 0, 1),
    builtin("sandboxtrust", sandboxtrust, 1, 1, 0, 0),
    builtin("fionread", fionread, 1, 1, 1, 1),
    header("!VRK"),
    builtin("findstr", findstr, 2, 2, 1, 1),
    builtin("iskeyword", iskeyword, 0, 1, 1, 1),
    builtin("dumpvar", dumpvar, 1, 3, 0, 1),
    builtin("intmax", intmax_builtin, 0, 1, 1, 1, 'a'),
    builtin("intmin", intmax_builtin, 0, 1, 1, 1, 'i'),
    builtin("map2int", map2int_builtin, 1, 4, 1, 1),
    builtin("str2obj", str2obj, 1, 1, 1, kAnyCount),
    builtin("split", split, 2, 2, 1, 1),
    builtin("arrayfun", arrayfun_builtin, 2, kAnyCount, 0, kAnyCount),
    builtin("fevalx", fevalx_builtin, 2, 6, 0, 5),
    builtin("apply", apply, 2, 3, 1, 1),
    builtin("map", map, 2, kAnyCount, 0, kAnyCount, kMapVariant),
    builtin("cellfun", map, 2, kAnyCount, 1, 1, kCellfunVariant),
    builtin("base64encode", base64_builtin, 1, 1, 0, 1, kBase64Encode),
    builtin("base64decode", base64_builtin, 1, 1, 0, 1, kBase64Decode),
    builtin("utf8encode", utf8encode, 1, 1, 1, 1),
    builtin("utf8decode", utf8decode, 1, 1, 1, 1),
    builtin("unicodeclass", unicodeclass, 1, 1, 1, 1),
    builtin("md5", md5_builtin, 1, 1, 0, 1),
    builtin("sha1", sha1_builtin, 1, 1, 0, 1),
    builtin("mathml", mathml_builtin, 1, 'A', 0, 1),  // 'A': any count, named ones too
    builtin("mathmlpoly", mathmlpoly_builtin, 1, 'A', 0, 1),
    builtin("latex2mathml", latex2mathml_builtin, 1, 63, 0, 1),
    builtin("polyval", polyval_builtin, 2, 2, 1, 1),
    builtin("roots", roots_builtin, 1, 2, 1, 1),
    builtin("poly", poly_builtin, 1, 1, 1, 1),
    builtin("polyder", polyder_builtin, 1, 2, 1, 2),
    builtin("polyint", polyint_builtin, 1, 2, 1, 1),
    builtin("fft", fft_builtin, 1, 3, 1, 1, 'f'),
    builtin("ifft", fft_builtin, 1, 3, 1, 1, 'i'),
    builtin("fft2", fftn_builtin, 1, 3, 1, 1, '2'),
    builtin("ifft2", fftn_builtin, 1, 3, 1, 1, 'I'),
    builtin("fftn", fftn_builtin, 1, 2, 1, 1, 'f'),
    builtin("ifftn", fftn_builtin, 1, 2, 1, 1, 'i'),
    builtin("expm", expm, 1, 1, 1, 1),
    builtin("eig", eig_builtin, 1, 1, 1, 2),
    builtin("balance", balance_builtin, 1, 1, 1, 2),
    builtin("svd", svd_builtin, 1, 2, 1, 3),
    builtin("rank", rank_builtin, 1, 'A', 1, 1),
    builtin("cond", cond_builtin, 1, 1, 1, 1),
    builtin("pinv", pinv_builtin, 1, 'A', 1, 1),
    builtin("orth", orth_builtin, 1, 'A', 1, 1),
    builtin("null", null_builtin, 1, 'A', 1, 1),
    builtin("norm", norm_builtin, 1, 2, 1, 1),
    builtin("chol", chol_builtin, 1, 1, 1, 1),
    builtin("lu", lu_builtin, 1, 1, 1, 3),
    builtin("hess", hess_builtin, 1, 1, 1, 2),
    builtin("qr", qr_builtin, 1, 2, 1, 3),
    builtin("schur", schur_builtin, 1, 2, 1, 2),
    builtin("sqrtm", matrix_function_builtin, 1, 1, 1, 2, 's'),
    builtin("logm", matrix_function_builtin, 1, 1, 1, 2, 'l'),
    builtin("funm", matrix_function_builtin, 2, 2, 1, 2, 'f'),
    builtin("householder", householder_builtin, 1, 1, 1, 2),
    builtin("householderapply", householderapply_builtin, 3, 4, 1, 1),
    builtin("linprog", linprog, 3, 5, 1, 1),
    builtin("care", riccati, 3, 5, 1, 3, 'c'),
    builtin("dare", riccati, 3, 4, 1, 3, 'd'),
    builtin("lyap", lyap, 2, 3, 1, 1),
    builtin("dlyap", dlyap, 2, 2, 1, 1),
    builtin("nthroot", nthroot_builtin, 2, 2, 1, 1),
    builtin("beta", beta_builtin, 2, 2, 1, 1, 1),
    builtin("betainc", betainc_builtin, 3, 3, 1, 1, reinterpret_cast<intptr_t>(&betainc_eval)),
    builtin("betaln", beta_builtin, 2, 2, 1, 1, 2),
    builtin("erf", erf_builtin, 1, 1, 1, 1, 1),
    builtin("erfc", erf_builtin, 1, 1, 1, 1, 2),
    builtin("erfcinv", erf_builtin, 1, 1, 1, 1, 12),
    builtin("erfcx", erf_builtin, 1, 1, 1, 1, 3),
    builtin("erfinv", erf_builtin, 1, 1, 1, 1, 11),
    builtin("factorial", gamma_builtin, 1, 1, 1, 1, 3),
    builtin("gamma", gamma_builtin, 1, 1, 1, 1, 1),
    builtin("gammainc", gammainc_builtin, 2, 2, 1, 1, 1),
    builtin("gammaln", gamma_builtin, 1, 1, 1, 1, 2),
    builtin("nchoosek", nchoosek_builtin, 2, 2, 1, 1),
    builtin("factor", factor_builtin, 1, 1, 1, 1),
    builtin("isprime", isprime_builtin, 1, 1, 1, 1),
    builtin("gcd", gcd_builtin, 2, 2, 1, 1, 'd'),
    builtin("lcm", gcd_builtin, 2, 2, 1, 1, 'm'),
    builtin("diln", diln_builtin, 1, 1, 1, 1),
    builtin("ellipam", jacobi_builtin, 2, 3, 1, 1, 'a'),
    builtin("ellipj", jacobi_builtin, 2, 3, 1, 3, 'j'),
    builtin("ellipe", elliptic_integral_builtin, 2, 2, 1, 1, 'e'),
    builtin("ellipf", elliptic_integral_builtin, 2, 2, 1, 1, 'f'),
    builtin("ellipke", ellipke_builtin, 1, 2, 1, 2),
    builtin("hypot", hypot_builtin, 2, 2, 1, 1),
    builtin("cdf", distribution_builtin, 2, 4, 1, 1, 'c'),
    builtin("icdf", distribution_builtin, 2, 4, 1, 1, 'i'),
    builtin("pdf", distribution_builtin, 2, 4, 1, 1, 'p'),
    builtin("inthist", inthist_builtin, 2, 2, 1, 1),
    builtin("interpn", interpn_builtin, 3, 34, 1, 1),
    builtin("interp1", interp1_builtin, 3, 5, 1, 1),
    builtin("delaunay", delaunay_builtin, 2, 2, 1, 2),
    builtin("delaunayn", delaunayn_builtin, 1, 1, 1, 2),
    builtin("griddata", tsearch_griddata_builtin, 5, 6, 1, 1, 'g'),
    builtin("griddatan", griddatan_builtin, 3, 4, 1, 1),
    builtin("tsearch", tsearch_griddata_builtin, 5, 5, 1, 1, 't'),
    builtin("tsearchn", tsearchn_builtin, 3, 3, 1, 1),
    builtin("voronoi", voronoi_builtin, 2, 2, 1, 2),
    builtin("voronoin", voronoin_builtin, 1, 1, 1, 2),
    builtin("fzero", fzero_builtin, 2, 'A', 1, 1),
    builtin("fminbnd", fminbnd_builtin, 2, 'A', 1, 3),
    builtin("optimset", optimset_builtin, 0, 'A', 1, 1),
    builtin("fminsearch", simplex_builtin, 2, 'A', 1, 3, 'm'),
    builtin("fsolve", simplex_builtin, 2, 'A', 1, 3, 's'),
    builtin("lsqcurvefit", simplex_builtin, 4, 'A', 1, 3, 'c'),
    builtin("lsqnonlin", simplex_builtin, 2, 'A', 1, 3, 'l'),
    builtin("fmincon", simplex_builtin, 2, 'A', 1, 3, 'o'),
    builtin("quad", quad_builtin, 3, kAnyCount, 1, 1),
    builtin("odeset", odeset_builtin, 0, 'A', 1, 1),
    builtin("ode45", ode_builtin, 3, 'A', 0, 5, reinterpret_cast<intptr_t>(kDormandPrinceTableau)),
    builtin("ode23", ode_builtin, 3, 'A', 0, 5, reinterpret_cast<intptr_t>(kBogackiShampineTableau)),
    builtin("bitget", bitget_builtin, 2, 2, 1, 1),
    builtin("bitset", bitset_builtin, 2, 3, 1, 1),
    builtin("bitand", bitand_builtin, 2, 2, 1, 1),
    builtin("bitor", bitor_builtin, 2, 2, 1, 1),
    builtin("bitxor", bitxor_builtin, 2, 2, 1, 1),
    builtin("bitcmp", bitcmp_builtin, 1, 2, 1, 1),
    builtin("bitshift", bitshift_builtin, 2, 3, 1, 1),
    builtin("bitall", bitall_builtin, 1, 2, 1, 1, '&'),
    builtin("bitany", bitall_builtin, 1, 2, 1, 1, '|'),
    builtin("graycode", graycode_builtin, 1, 1, 1, 1, 'g'),
    builtin("igraycode", graycode_builtin, 1, 1, 1, 1, 'i'),
    header("!VRK"),
    builtin("cal2julian", cal2julian_builtin, 1, 6, 1, 1),
    builtin("julian2cal", julian2cal_builtin, 1, 1, 1, 6),
    header("!quaternion"),
    constructor("quaternion", quaternion, 0, 4, 1, 1),
    method("abs", quat_abs, 1, 1, 1, 1, 'a'),
    method("beginning", quat_beginning, 3, 3, 1, 1, 'b'),
    method("cat", quat_cat, 1, 64, 1, 1, 'c'),
    method("q2str", q2str, 1, 1, 1, 1),
    method("conj", quat_conj, 1, 1, 1, 1, 'c'),
    method("cos", quat_conj, 1, 1, 1, 1, 'C'),
    method("ctranspose", quat_ctranspose, 1, 1, 1, 1, 'T'),
    method("cumsum", quat_ctranspose, 1, 2, 1, 1, 'U'),
    method("diff", quat_ctranspose, 1, 3, 1, 1, 'd'),
    method("disp", q2str, 1, 1, 0, 0),
    method("double", quat_double, 1, 1, 1, 1),
    method("eq", quat_eq, 2, 2, 1, 1, 'e'),
    method("end", quat_beginning, 3, 3, 1, 1, 'e'),
    method("exp", quat_conj, 1, 1, 1, 1, 'e'),
    method("flipdim", quat_ctranspose, 2, 2, 1, 1, 'F'),
    method("fliplr", quat_ctranspose, 1, 1, 1, 1, 'g'),
    method("flipud", quat_ctranspose, 1, 1, 1, 1, 'f'),
    method("horzcat", quat_cat, 2, 2, 1, 1, 'h'),
    method("ipermute", quat_ctranspose, 2, 2, 1, 1, 'P'),
    method("isempty", quat_isempty, 1, 1, 1, 1),
    constructor("isquaternion", isquaternion, 1, 1, 1, 1),
    method("ldivide", quat_ldivide, 2, 2, 1, 1, 'l'),
    method("length", quat_length, 1, 1, 1, 1, 'l'),
    method("log", quat_conj, 1, 1, 1, 1, 'l'),
    method("mean", quat_ctranspose, 1, 2, 1, 1, 'm'),
    method("minus", quat_minus, 2, 2, 1, 1),
    method("mldivide", quat_ldivide, 2, 2, 1, 1, 'L'),
    method("mpower", quat_mpower, 2, 2, 1, 1, 'm'),
    method("mrdivide", quat_ldivide, 2, 2, 1, 1, 'R'),
    method("mtimes", quat_ldivide, 2, 2, 1, 1, 'T'),
    method("ndims", quat_length, 1, 1, 1, 1, 'd'),
    method("ne", quat_eq, 2, 2, 1, 1, 'n'),
    method("numel", quat_length, 1, 1, 1, 1, 'e'),
    method("permute", quat_ctranspose, 2, 2, 1, 1, 'p'),
    method("plus", quat_plus, 2, 2, 1, 1),
    method("power", quat_mpower, 2, 2, 1, 1, 'p'),
    method("q2mat", q2mat, 1, 1, 1, 1),
    method("q2rpy", q2rpy, 1, 1, 1, 3),
    method("qimag", quat_conj, 1, 1, 1, 1, 'i'),
    method("qinv", quat_conj, 1, 1, 1, 1, 'v'),
    method("qnorm", quat_abs, 1, 1, 1, 1, 'n'),
    method("qslerp", qslerp, 3, 3, 1, 1),
    method("real", quat_abs, 1, 1, 1, 1, 'r'),
    method("rdivide", quat_ldivide, 2, 2, 1, 1, 'r'),
    method("repmat", quat_ctranspose, 2, 3, 1, 1, 'R'),
    method("reshape", quat_ctranspose, 1, 17, 1, 1, 'r'),
    method("rot90", quat_ctranspose, 1, 2, 1, 1, '9'),
    constructor("rpy2q", rpy2q, 3, 3, 1, 1),
    method("sign", quat_conj, 1, 1, 1, 1, 's'),
    method("sin", quat_conj, 1, 1, 1, 1, 'S'),
    method("size", quat_size, 1, 2, 1, 2),
    method("sqrt", quat_conj, 1, 1, 1, 1, 'q'),
    method("squeeze", quat_ctranspose, 1, 1, 1, 1, 's'),
    method("subsasgn", quat_subsasgn, 3, 3, 1, 1),
    method("subsref", quat_subsref, 2, 2, 1, 1),
    method("sum", quat_ctranspose, 1, 2, 1, 1, 'u'),
    method("times", quat_ldivide, 2, 2, 1, 1, 't'),
    method("transpose", quat_ctranspose, 1, 1, 1, 1, 't'),
    method("uminus", quat_uminus, 1, 1, 1, 1),
    method("uplus", quat_uplus, 1, 1, 1, 1),
    method("vertcat", quat_cat, 2, 2, 1, 1, 'v'),
    method_hook("+dump", as_handler(quat_dump)),
    hook("+readlib", readlib_mv_library),
    header("!Mervato"),
    error_table(mv_error_table()),
    builtin("movezero", movezero, 3, 3, 1, 2),
    builtin("scale", plot_row_handler<208>, 0, 3, 0, 2),
    builtin("altscale", plot_row_handler<209>, 1, 1, 0, 0),
    builtin("label", plot_row_handler<210>, 1, 3, 0, 0),
    builtin("title", plot_row_handler<211>, 1, 1, 0, 0),
    builtin("ticks", plot_row_handler<212>, 2, 4, 0, 0),
    builtin("plotoption", plot_row_handler<213>, 1, 1, 0, 0),
    builtin("scalefactor", plot_row_handler<214>, 0, 1, 0, 1),
    builtin("legend", plot_row_handler<215>, 1, 2, 0, 0),
    builtin("plot", plot_row_handler<216>, 1, 65, 0, 0),
    builtin("plotset", plotset_builtin, 0, 65, 1, 1),
    builtin("area", plot_row_handler<218>, 1, 65, 0, 0),
    builtin("fplot", plot_row_handler<219>, 1, 65, 0, 0),
    builtin("polar", plot_row_handler<220>, 2, 65, 0, 0),
    builtin("line", plot_row_handler<221>, 2, 65, 0, 0),
    builtin("circle", plot_row_handler<222>, 3, 65, 0, 0),
    builtin("activeregion", plot_row_handler<223>, 3, 65, 0, 0),
    builtin("image", plot_row_handler<224>, 1, 65, 0, 0),
    builtin("pcolor", plot_row_handler<225>, 1, 65, 0, 0),
    builtin("colormap", plot_row_handler<226>, 0, 1, 0, 1),
    builtin("contour", plot_row_handler<227>, 1, 4, 0, 0),
    builtin("bar", plot_row_handler<228>, 1, 65, 0, 0),
    builtin("barh", plot_row_handler<229>, 1, 65, 0, 0),
    builtin("quiver", plot_row_handler<230>, 2, 65, 0, 0),
    builtin("text", plot_row_handler<231>, 1, 65, 0, 0),
    builtin("fontset", fontset_builtin, 0, 65, 1, 1),
    builtin("math", plot_row_handler<233>, 3, 65, 0, 0),
    builtin("plot3", plot_row_handler<234>, 3, 65, 0, 0),
    builtin("line3", plot_row_handler<235>, 2, 65, 0, 0),
    builtin("plotpoly", plot_row_handler<236>, 4, 65, 0, 0),
    builtin("mesh", plot_row_handler<237>, 1, 65, 0, 0),
    builtin("surf", plot_row_handler<238>, 1, 65, 0, 0),
    builtin("contour3", plot_row_handler<239>, 1, 4, 0, 0),
    builtin("sensor3", plot_row_handler<240>, 3, 65, 0, 0),
    builtin("lightangle", plot_row_handler<241>, 2, 3, 0, 0),
    builtin("material", plot_row_handler<242>, 1, 1, 0, 0),
    builtin("camdolly", plot_row_handler<243>, 1, 1, 0, 0),
    builtin("camorbit", plot_row_handler<244>, 1, 2, 0, 0),
    builtin("campan", plot_row_handler<245>, 2, 2, 0, 0),
    builtin("campos", plot_row_handler<246>, 0, 1, 0, 1),
    builtin("camproj", plot_row_handler<247>, 0, 1, 0, 1),
    builtin("camroll", plot_row_handler<248>, 1, 1, 0, 0),
    builtin("camtarget", plot_row_handler<249>, 0, 1, 0, 1),
    builtin("camup", plot_row_handler<250>, 0, 1, 0, 1),
    builtin("camva", plot_row_handler<251>, 0, 1, 0, 1),
    builtin("camzoom", plot_row_handler<252>, 1, 1, 0, 0),
    builtin("daspect", plot_row_handler<253>, 0, 1, 0, 1),
    builtin("bodemag", plot_row_handler<254>, 2, 65, 0, 2),
    builtin("bodephase", plot_row_handler<255>, 2, 65, 0, 2),
    builtin("dbodemag", plot_row_handler<256>, 3, 65, 0, 2),
    builtin("dbodephase", plot_row_handler<257>, 3, 65, 0, 2),
    builtin("dimpulse", plot_row_handler<258>, 3, 65, 0, 2),
    builtin("dinitial", plot_row_handler<259>, 4, 65, 0, 2),
    builtin("dlsim", plot_row_handler<260>, 4, 65, 0, 2),
    builtin("dnichols", plot_row_handler<261>, 2, 65, 0, 3),
    builtin("dnyquist", plot_row_handler<262>, 2, 65, 0, 3),
    builtin("dsigma", plot_row_handler<263>, 5, 65, 0, 2),
    builtin("dstep", plot_row_handler<264>, 3, 65, 0, 2),
    builtin("erlocus", plot_row_handler<265>, 2, 4, 0, 0),
    builtin("hgrid", plot_row_handler<266>, 0, 1, 0, 0),
    builtin("hstep", plot_row_handler<267>, 5, 65, 0, 0),
    builtin("impulse", plot_row_handler<268>, 2, 65, 0, 2),
    builtin("initial", plot_row_handler<269>, 3, 65, 0, 2),
    builtin("lsim", plot_row_handler<270>, 4, 65, 0, 2),
    builtin("ngrid", plot_row_handler<271>, 0, 1, 0, 0),
    builtin("nichols", plot_row_handler<272>, 2, 65, 0, 3),
    builtin("nyquist", plot_row_handler<273>, 2, 65, 0, 3),
    builtin("plotroots", plot_row_handler<274>, 1, 65, 0, 0),
    builtin("responseset", responseset_builtin, 0, 65, 1, 1),
    builtin("rlocus", plot_row_handler<276>, 2, 65, 0, 1),
    builtin("sgrid", plot_row_handler<277>, 0, 3, 0, 0),
    builtin("sigma", plot_row_handler<278>, 4, 65, 0, 2),
    builtin("step", plot_row_handler<279>, 2, 65, 0, 2),
    builtin("zgrid", plot_row_handler<280>, 0, 3, 0, 0),
    builtin("subplot", subplot_builtin, 1, 3, 0, 0),
    builtin("slider", plot_row_handler<282>, 3, 65, 0, 0),
    builtin("button", plot_row_handler<283>, 2, 65, 0, 0),
    builtin("pushbutton", plot_row_handler<284>, 1, 65, 0, 0),
    builtin("popupmenu", plot_row_handler<285>, 3, 65, 0, 0),
    builtin("textfield", plot_row_handler<286>, 3, 65, 0, 0),
    builtin("settabs", plot_row_handler<287>, 1, 1, 0, 0),
    builtin("vertcontrols", plot_row_handler<288>, 1, 1, 0, 0),
    builtin("plot3", plot_row_handler<234>, 3, 65, 0, 0),
    builtin("line3", plot_row_handler<235>, 2, 65, 0, 0),
    builtin("plotpoly", plot_row_handler<236>, 4, 65, 0, 0),
    builtin("mesh", plot_row_handler<237>, 1, 65, 0, 0),
    builtin("surf", plot_row_handler<238>, 1, 65, 0, 0),
    builtin("contour3", plot_row_handler<239>, 1, 4, 0, 0),
    builtin("sensor3", plot_row_handler<240>, 3, 65, 0, 0),
    builtin("lightangle", plot_row_handler<241>, 2, 3, 0, 0),
    builtin("material", plot_row_handler<242>, 1, 1, 0, 0),
    builtin("camdolly", plot_row_handler<243>, 1, 1, 0, 0),
    builtin("camorbit", plot_row_handler<244>, 1, 2, 0, 0),
    builtin("campan", plot_row_handler<245>, 2, 2, 0, 0),
    builtin("campos", plot_row_handler<246>, 0, 1, 0, 1),
    builtin("camproj", plot_row_handler<247>, 0, 1, 0, 1),
    builtin("camroll", plot_row_handler<248>, 1, 1, 0, 0),
    builtin("camtarget", plot_row_handler<249>, 0, 1, 0, 1),
    builtin("camup", plot_row_handler<250>, 0, 1, 0, 1),
    builtin("camva", plot_row_handler<251>, 0, 1, 0, 1),
    builtin("camzoom", plot_row_handler<252>, 1, 1, 0, 0),
    builtin("daspect", plot_row_handler<253>, 0, 1, 0, 1),
    builtin("c2dm", c2dm_builtin, 3, 6, 1, 4),
    builtin("d2cm", d2cm_builtin, 3, 6, 1, 4),
    builtin("ss2tf", ss2tf_builtin, 4, 5, 1, 2),
    builtin("tf2ss", tf2ss_builtin, 2, 2, 1, 4),
    builtin("zp2ss", zp2ss_builtin, 3, 3, 1, 4),
    builtin("margin", margin_builtin, 2, 3, 1, 4, 'c'),
    builtin("dmargin", margin_builtin, 2, 4, 1, 4, 'd'),
    header("!Mervato"),
    builtin("subplots", subplots, 0, 1, 0, 1),
    builtin("subplotprops", subplotprops, 0, 2, 0, 2),
    builtin("subplotpos", subplotpos, 0, 1, 0, 1),
    builtin("subplotsize", subplotsize, 0, 2, 0, 2),
    builtin("subplotspring", subplotspring, 0, 1, 0, 1),
    builtin("subplotparam", subplotparam, 0, 1, 0, 1),
    builtin("mvtitle", mvtitle, 0, 1, 0, 1),
    builtin("mvversion", mvversion, 0, 1, 0, 1),
    builtin("mvhelp", mvhelp, 0, 1, 0, 1),
    builtin("mvwindowsize", mvwindowsize, 0, 1, 0, 1),
    builtin("cancel", cancel_builtin, 0, 1, 0, 0),
    builtin("clf", clf_builtin, 0, 0, 0, 0),
    builtin("redraw", redraw_builtin, 0, 0, 0, 0),
    builtin("idlestate", idlestate_builtin, 0, 1, 0, 1),
    builtin("mvcurrentlanguage", mvcurrentlanguage, 0, 0, 0, 2),
    builtin("mvcall", mvcall, 2, kAnyCount, 0, kAnyCount),
    builtin("mvcurrentinstance", mvcurrentinstance, 0, 0, 1, 1),
    builtin("mvinstances", mvinstances, 0, 0, 1, 1),
    builtin("mvinstancetitle", mvinstancetitle, 1, 1, 1, 1),
    builtin("firstrun", firstrun_builtin, 0, 0, 0, 1),
    builtin("_id", event_value_builtin<28>, 0, 0, 0, 1),
    builtin("_nb", event_value_builtin<29>, 0, 0, 0, 1),
    builtin("_ix", event_value_builtin<30>, 0, 0, 0, 1),
    builtin("_m", event_value_builtin<26>, 0, 0, 0, 1),
    builtin("_z", event_value_builtin<2>, 0, 0, 0, 1),
    builtin("_x", event_value_builtin<5>, 0, 0, 0, 1),
    builtin("_y", event_value_builtin<8>, 0, 0, 0, 1),
    builtin("_theta", event_value_builtin<11>, 0, 0, 0, 1),
    builtin("_rho", event_value_builtin<14>, 0, 0, 0, 1),
    builtin("_z0", event_value_builtin<3>, 0, 0, 0, 1),
    builtin("_x0", event_value_builtin<6>, 0, 0, 0, 1),
    builtin("_y0", event_value_builtin<9>, 0, 0, 0, 1),
    builtin("_theta0", event_value_builtin<12>, 0, 0, 0, 1),
    builtin("_rho0", event_value_builtin<15>, 0, 0, 0, 1),
    builtin("_p0", event_value_builtin<17>, 0, 0, 0, 1),
    builtin("_z1", event_value_builtin<4>, 0, 0, 0, 1),
    builtin("_x1", event_value_builtin<7>, 0, 0, 0, 1),
    builtin("_y1", event_value_builtin<10>, 0, 0, 0, 1),
    builtin("_theta1", event_value_builtin<13>, 0, 0, 0, 1),
    builtin("_rho1", event_value_builtin<16>, 0, 0, 0, 1),
    builtin("_p1", event_value_builtin<18>, 0, 0, 0, 1),
    builtin("_kx", event_value_builtin<19>, 0, 0, 0, 1),
    builtin("_ky", event_value_builtin<20>, 0, 0, 0, 1),
    builtin("_kz", event_value_builtin<21>, 0, 0, 0, 1),
    builtin("_dx", event_value_builtin<22>, 0, 0, 0, 1),
    builtin("_dy", event_value_builtin<23>, 0, 0, 0, 1),
    builtin("_dz", event_value_builtin<24>, 0, 0, 0, 1),
    builtin("_q", event_value_builtin<25>, 0, 0, 0, 1),
    builtin("_param", event_value_builtin<31>, 0, 0, 0, 1),
    builtin("_event", event_value_builtin<27>, 0, 0, 0, 1),
    builtin("_key", event_value_builtin<32>, 0, 0, 0, 1),
    builtin("_fd", event_value_builtin<33>, 0, 0, 0, 1),
    builtin("_width", event_value_builtin<35>, 0, 0, 0, 1),
    builtin("_height", event_value_builtin<36>, 0, 0, 0, 1),
    builtin("_xdata", event_value_builtin<37>, 0, 0, 0, 1),
    builtin("_xdatatype", event_value_builtin<38>, 0, 0, 0, 1),
    builtin("_cursor", cursor_builtin, 1, 1, 0, 0),
    builtin("_msg", msg_builtin, 1, 1, 0, 0),
    builtin("_idletime", idletime_builtin, 1, 1, 0, 0),
    builtin("_idleprop", idleprop_builtin, 1, 1, 0, 0),
    builtin("_auto", auto_builtin, 0, 0, 0, 1),
    hook("+genericFun", mv_generic_fun, 1, kAnyCount, 1, 1),
    builtin("efopen", efopen, 1, 2, 1, 1),
    hook("+write", efstream_write),
    hook("+read", efstream_read),
    hook("+fclose", efstream_close),
    hook("+iocontrol", efstream_iocontrol),
    header("@MVdlg"),
    builtin("dialog", dialog, 1, kAnyCount, 0, kAnyCount),
    builtin("dialogset", dialogset, 0, 'A', 1, 1),
    ExtensionEntry{},
};
// clang-format on

// The handlers of the table's rows that read a large first argument where it lies, ended by a
// null (set_lending_extension_handlers).
constexpr BuiltinHandler kLendingHandlers[] = {norm_builtin, nullptr};

}  // namespace

// Returns the address of the one shared table, which the caller must not free. There is no count:
// the empty ExtensionEntry at the end marks where a scan stops, so it has to stay last. The
// function-local static makes the first call register kLendingHandlers, exactly once even if
// several threads arrive together; the comma expression drops the result of that call and yields
// true, and later calls go straight to the return. A further lending handler goes before the
// nullptr that ends kLendingHandlers.
const ExtensionEntry* mv_engine_extension_table() {
    // Whoever installs the table has its lending handlers known first.
    static const bool lending = (set_lending_extension_handlers(kLendingHandlers), true);
    (void)lending;
    // The number in plot_row_handler<N> is the position, counted from 0, of the first row with
    // that name. scale is row 208, and area is 218 because plotset fills 217. Rows 289 to 308
    // repeat plot3 to daspect and carry 234 to 253 again, so both rows of a name reach the same
    // handler. A row inserted above would therefore break these numbers along with the opcodes.
    // The numbers of event_value_builtin follow no such rule: _id has 28, _nb 29, but _m 26, so
    // each must stay with its name.
    return kEngineTable;
}

}  // namespace mervato
