// The "!lapack" section: its header and 21 rows in their fixed order (a row's position is part
// of compiled code). Hosts copy the block into their first extension table, so that its rows
// are found before the engine's native rows of the same names.
#include "linalg/linalg.h"

namespace mervato {

namespace {

// A break request is answered before a handler starts and after it ends. One LAPACK call cannot
// be interrupted: a handler stops at most one call's time after the request (handlers that make
// several long calls poll between them too). When the request comes during the handler, its
// results go, as if it had come before.
template <BuiltinHandler Handler>
int polled(EngineContext* ctx, int nargin, int nargout, void* user) {
    if (poll_abort(ctx)) return err::halted;
    const int32_t below = ctx->descriptor_top - kDescriptorWords * nargin;
    const int e = Handler(ctx, nargin, nargout, user);
    if (e != err::ok || !poll_abort(ctx)) return e;
    drop_below(ctx, 0, (ctx->descriptor_top - below) / kDescriptorWords);
    return err::halted;
}

ExtensionEntry row(const char* name, BuiltinHandler handler, uint8_t min_in, uint8_t max_in,
                   uint8_t min_out, uint8_t max_out, intptr_t user = 0) {
    return extension_row(name, handler ? as_handler(handler) : nullptr, min_in, max_in, min_out,
                         max_out, reinterpret_cast<void*>(user));
}

// clang-format off
const ExtensionEntry kLapackSection[kLapackSectionRows] = {
    row("!lapack", nullptr, 0, 0, 0, 0),
    row("balance", polled<lapack_balance>, 1, 1, 1, 2),
    row("chol", polled<lapack_chol>, 1, 1, 1, 1),
    row("cond", polled<lapack_cond>, 1, 1, 1, 1, 'c'),
    row("det", polled<lapack_det>, 1, 1, 1, 1),
    row("eig", polled<lapack_eig>, 1, 2, 1, 2),
    row("hess", polled<lapack_hess>, 1, 1, 1, 2),
    row("inv", polled<lapack_inv>, 1, 1, 1, 1),
    row("logm", polled<lapack_logm>, 1, 1, 1, 2, 'l'),
    row("lu", polled<lapack_lu>, 1, 1, 1, 3),
    row("mldivide", polled<lapack_mldivide>, 2, 2, 1, 1),
    row("mrdivide", polled<lapack_mrdivide>, 2, 2, 1, 1),
    row("orth", polled<lapack_orth>, 1, 1, 1, 1),
    row("null", polled<lapack_null>, 1, 1, 1, 1),
    row("pinv", polled<lapack_pinv>, 1, 2, 1, 1),
    row("qr", polled<lapack_qr>, 1, 2, 1, 3),
    row("qz", polled<lapack_qz>, 2, 2, 1, 4),
    row("rank", polled<lapack_cond>, 1, 2, 1, 1, 'r'),
    row("rcond", polled<lapack_rcond>, 1, 1, 1, 1),
    row("schur", polled<lapack_schur>, 1, 1, 1, 2),
    row("sqrtm", polled<lapack_logm>, 1, 1, 1, 2, 's'),
    row("svd", polled<lapack_svd>, 1, 2, 1, 3),
};
// clang-format on

}  // namespace

const ExtensionEntry* lapack_section() {
    return kLapackSection;
}

}  // namespace mervato
