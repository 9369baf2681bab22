// Error numbers of the application engine, named after their identifiers in the engine's error
// table, and the statuses its entry points answer besides 0 and an error number. The numbers are
// part of the displayed behaviour and never change.
#pragma once

#include <cstdint>

#include "sdk/vrk_extension.h"

namespace mervato::mverr {

enum MvErrorCode : int {
    exhaustedRsrc = 10000,
    plotOverflow = 10001,
    tooSmallNameBuf = 10002,
    noMoreNameSlot = 10003,
    notEnoughMemForMV = 10004,
    tooSmallUndoBuf = 10005,
    notEnoughMemForMVFile = 10006,
    circularMakeDep = 10007,
    tooManyVarInUndoBuf = 10008,
    varTooLargeForUndo = 10009,
    varNotFound = 10010,
    varDuplicate = 10011,
    unexpectedStdVar = 10012,
    syntaxError = 10013,
    unknownKeyword = 10014,
    unknownUIOption = 10015,
    unexpectedChar = 10016,
    emptyString = 10017,
    blockExpected = 10018,
    unterminatedBlock = 10019,
    stringExpected = 10020,
    charExpected = 10021,
    unterminatedString = 10022,
    badVarDecl = 10023,
    badDef = 10024,
    badFunDef = 10025,
    missingFunDecl = 10026,
    badUse = 10027,
    unterminatedOutArgs = 10028,
    unterminatedInArgs = 10029,
    unexpectedCharOutArgs = 10030,
    unbalancedParOutArgs = 10031,
    unexpectedCharInArgs = 10032,
    missingEqualInFunDecl = 10033,
    badFunName = 10034,
    varNameAsFunName = 10035,
    unexpectedCharAfterFunDecl = 10036,
    missingListOfVar = 10037,
    unterminatedListOfVar = 10038,
    unexpectedCharInListOfVar = 10039,
    badFunBlock = 10040,
    undefElement = 10041,
    nonexistentInstance = 10042,
    cannotCreateFigure = 10043,
    invalidFigureId = 10044,
    nonexistentUndoSet = 10045,
    invalidMultipleDecl = 10046,
    invalidDeclHere = 10047,
    menuendMismatch = 10048,
    submenuendMismatch = 10049,
    nestedMenu = 10050,
    nestedSubmenu = 10051,
    missingEndmenu = 10052,
    missingEndsubmenu = 10053,
    menuOutsideBeginmenu = 10054,
    extAfterFunctions = 10055,
    notMVD = 10056,
    cannotOpenLib = 10057,
    MVSrcNotAvailable = 10058,
    cannotUndo = 10059,
    cannotRedo = 10060,
};

}  // namespace mervato::mverr

namespace mervato {

/// What an engine entry point answers when it neither simply finished (0) nor failed.
enum class MVEngineStatus : int32_t {
    nothing_to_do = 10200,     // the event ran no handler and changed nothing
    repaint = 10201,           // something changed: the host repaints the instance
    language_changed = 10202,  // the current language changed: the host rebuilds its menus
    event_too_soon = 10203,    // ignored: within the minimum interval between mouse events
};

// The statuses as the int that an entry point returns.
inline constexpr int kStatusNothingToDo = static_cast<int>(MVEngineStatus::nothing_to_do);
inline constexpr int kStatusRepaint = static_cast<int>(MVEngineStatus::repaint);
inline constexpr int kStatusLanguageChanged = static_cast<int>(MVEngineStatus::language_changed);
inline constexpr int kStatusTooSoon = static_cast<int>(MVEngineStatus::event_too_soon);

/// Rows of the engine's error table, without its terminator.
inline constexpr int kMvErrorRows = 61;

/// The engine's error table: 61 rows, then a row whose message is null. Its rows stand in their
/// historical order, where 10006 and 10007 come before 10005; a search by code is unaffected.
const ErrorMessageEntry* mv_error_table();

/// The one-row table {10001, "plotOverflow", "Not enough memory for plot"} and its terminator.
/// Installed before the engine's error table, it gives the language engine's reports of 10001
/// their wording.
const ErrorMessageEntry* mv_plot_overflow_table();

/// The row of the engine's error table with this code, or null when the table has none.
const ErrorMessageEntry* mv_error_row(int code);

}  // namespace mervato
