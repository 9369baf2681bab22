// Error numbers of the application engine, named after their identifiers in the engine's error
// table. The numbers are part of the displayed behaviour and never change.
#pragma once

namespace mervato::mverr {

enum MvErrorCode : int {
    exhaustedRsrc = 10000,
    plotOverflow = 10001,
    tooSmallUndoBuf = 10005,
    tooManyVarInUndoBuf = 10008,
    varTooLargeForUndo = 10009,
    varNotFound = 10010,
    varDuplicate = 10011,
    nonexistentUndoSet = 10045,
    cannotUndo = 10059,
    cannotRedo = 10060,
};

}  // namespace mervato::mverr
