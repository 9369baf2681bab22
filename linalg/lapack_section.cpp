// The "!lapack" section: its header and 21 rows in their fixed order (a row's position is part
// of compiled code). Hosts copy the block into their first extension table, so that its rows
// are found before the engine's native rows of the same names.
#include "linalg/linalg.h"

namespace mervato {

namespace {

ExtensionEntry row(const char* name, BuiltinHandler handler, uint8_t min_in, uint8_t max_in,
                   uint8_t min_out, uint8_t max_out, intptr_t user = 0) {
    return extension_row(name, handler ? as_handler(handler) : nullptr, min_in, max_in, min_out,
                         max_out, reinterpret_cast<void*>(user));
}

// clang-format off
const ExtensionEntry kLapackSection[kLapackSectionRows] = {
    row("!lapack", nullptr, 0, 0, 0, 0),
    row("balance", lapack_balance, 1, 1, 1, 2),
    row("chol", lapack_chol, 1, 1, 1, 1),
    row("cond", lapack_cond, 1, 1, 1, 1, 'c'),
    row("det", lapack_det, 1, 1, 1, 1),
    row("eig", lapack_eig, 1, 2, 1, 2),
    row("hess", lapack_hess, 1, 1, 1, 2),
    row("inv", lapack_inv, 1, 1, 1, 1),
    row("logm", lapack_logm, 1, 1, 1, 2, 'l'),
    row("lu", lapack_lu, 1, 1, 1, 3),
    row("mldivide", lapack_mldivide, 2, 2, 1, 1),
    row("mrdivide", lapack_mrdivide, 2, 2, 1, 1),
    row("orth", lapack_orth, 1, 1, 1, 1),
    row("null", lapack_null, 1, 1, 1, 1),
    row("pinv", lapack_pinv, 1, 2, 1, 1),
    row("qr", lapack_qr, 1, 2, 1, 3),
    row("qz", lapack_qz, 2, 2, 1, 4),
    row("rank", lapack_cond, 1, 2, 1, 1, 'r'),
    row("rcond", lapack_rcond, 1, 1, 1, 1),
    row("schur", lapack_schur, 1, 1, 1, 2),
    row("sqrtm", lapack_logm, 1, 1, 1, 2, 's'),
    row("svd", lapack_svd, 1, 2, 1, 3),
};
// clang-format on

}  // namespace

const ExtensionEntry* lapack_section() {
    return kLapackSection;
}

}  // namespace mervato
