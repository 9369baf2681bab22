// The application engine's error table: one row per line in its stored order. The identifiers
// and messages are what users and VRK code see, so every byte stays as it is.
#include "mv/mv_errors.h"

namespace mervato {

namespace {

using namespace mverr;

// The array size is fixed at kMvErrorRows + 1, so a row too many does not compile, and a missing
// one leaves a zeroed row that covers_each_code_once() refuses. A new error needs its enumerator,
// its row and a higher kMvErrorRows together. Nothing compares the identifier text with the
// enumerator, so the two must be kept alike by hand.
constexpr ErrorMessageEntry kMvErrorTable[kMvErrorRows + 1] = {
    {exhaustedRsrc, "exhaustedRsrc", "Exhausted resources"},
    {plotOverflow, "plotOverflow", "Plot memory overflow"},
    {tooSmallNameBuf, "tooSmallNameBuf", "Too small name buffer"},
    {noMoreNameSlot, "noMoreNameSlot", "No more name slot"},
    {notEnoughMemForMV, "notEnoughMemForMV", "Too small MV buffer"},
    {notEnoughMemForMVFile, "notEnoughMemForMVFile", "Not enough memory for decoding MV file"},
    {circularMakeDep, "circularMakeDep", "Circular make dependence"},
    {tooSmallUndoBuf, "tooSmallUndoBuf", "Too small Undo buffer"},
    {tooManyVarInUndoBuf, "tooManyVarInUndoBuf", "Too many variables for the Undo buffer"},
    {varTooLargeForUndo, "varTooLargeForUndo", "Variable too large for the Undo buffer"},
    {varNotFound, "varNotFound", "Variable not found"},
    {varDuplicate, "varDuplicate", "Variable already exists"},
    {unexpectedStdVar, "unexpectedStdVar", "Standard variable unexpected here"},
    {syntaxError, "syntaxError", "Syntax error in MV file"},
    {unknownKeyword, "unknownKeyword", "Unknown MV file keyword"},
    {unknownUIOption, "unknownUIOption", "Unknown userinterface option"},
    {unexpectedChar, "unexpectedChar", "Unexpected character in MV file"},
    {emptyString, "emptyString", "Invalid empty string"},
    {blockExpected, "blockExpected", "Block of text expected"},
    {unterminatedBlock, "unterminatedBlock", "Unterminated block of text"},
    {stringExpected, "stringExpected", "String expected"},
    {charExpected, "charExpected", "Character expected"},
    {unterminatedString, "unterminatedString", "Unterminated string"},
    {badVarDecl, "badVarDecl", "Bad variable declaration"},
    {badDef, "badDef", "Bad definition"},
    {badFunDef, "badFunDef", "Bad function declaration"},
    {missingFunDecl, "missingFunDecl", "Missing function declaration"},
    {badUse, "badUse", "Bad \"use\" statement"},
    {unterminatedOutArgs, "unterminatedOutArgs", "Unterminated list of output arguments"},
    {unterminatedInArgs, "unterminatedInArgs", "Unterminated list of input arguments"},
    {unexpectedCharOutArgs, "unexpectedCharOutArgs",
     "Unexpected character in list of output arguments"},
    {unbalancedParOutArgs, "unbalancedParOutArgs",
     "Unbalanced parenthesis in list of output arguments"},
    {unexpectedCharInArgs, "unexpectedCharInArgs",
     "Unexpected character in list of input arguments"},
    {missingEqualInFunDecl, "missingEqualInFunDecl", "Missing '=' after list of output arguments"},
    {badFunName, "badFunName", "Bad function name in function declaration"},
    {varNameAsFunName, "varNameAsFunName", "Variable name used as function name"},
    {unexpectedCharAfterFunDecl, "unexpectedCharAfterFunDecl",
     "Unexpected character after function declaration"},
    {missingListOfVar, "missingListOfVar", "Missing list of variables"},
    {unterminatedListOfVar, "unterminatedListOfVar", "Unterminated list of variables"},
    {unexpectedCharInListOfVar, "unexpectedCharInListOfVar",
     "Unexpected character in list of variables"},
    {badFunBlock, "badFunBlock", "Bad block of source code"},
    {undefElement, "undefElement", "Undefined element"},
    {nonexistentInstance, "nonexistentInstance", "Nonexistent instance"},
    {cannotCreateFigure, "cannotCreateFigure", "Cannot create new figure"},
    {invalidFigureId, "invalidFigureId", "Invalid figure ID"},
    {nonexistentUndoSet, "nonexistentUndoSet", "Nonexistent set of variables in the Undo buffer"},
    {invalidMultipleDecl, "invalidMultipleDecl", "Invalid multiple declaration"},
    {invalidDeclHere, "invalidDeclHere", "Declaration invalid here"},
    {menuendMismatch, "menuendMismatch", "\"endmenu\" not matching \"beginmenu\""},
    {submenuendMismatch, "submenuendMismatch", "\"endsubmenu\" not matching \"beginsubmenu\""},
    {nestedMenu, "nestedMenu", "Nested menus"},
    {nestedSubmenu, "nestedSubmenu", "Nested submenus"},
    {missingEndmenu, "missingEndmenu", "Missing \"endmenu\""},
    {missingEndsubmenu, "missingEndsubmenu", "Missing \"endsubmenu\""},
    {menuOutsideBeginmenu, "menuOutsideBeginmenu", "\"menu\" outside \"beginmenu\"/\"endmenu\""},
    {extAfterFunctions, "extAfterFunctions", "\"extension\" after \"function\""},
    {notMVD, "notMVD", "Not an MV data file"},
    {cannotOpenLib, "cannotOpenLib", "Library file cannot be opened in place of MV file"},
    {MVSrcNotAvailable, "MVSrcNotAvailable", "MV file source code not available"},
    {cannotUndo, "cannotUndo", "Cannot undo"},
    {cannotRedo, "cannotRedo", "Cannot redo"},
    {0, nullptr, nullptr},
};

// Repeats the code and identifier of a row above with another message. It has to stay a table of
// its own: a second 10001 among the rows above would fail the check below. mv_error_row() does not
// search it and answers "Plot memory overflow" for 10001.
constexpr ErrorMessageEntry kPlotOverflowTable[] = {
    {plotOverflow, "plotOverflow", "Not enough memory for plot"},
    {0, nullptr, nullptr},
};

// Every code from 10000 to 10060 stands exactly once, and only the terminator lacks a message.
constexpr bool covers_each_code_once() {
    // Indexed by code, not by row, so the check accepts the rows in any order. The initialiser is
    // needed too: reading an unset element is not allowed in a constant expression.
    bool seen[kMvErrorRows] = {};
    // One pass is enough: 61 rows that land in 61 slots without a repeat must fill them all, so no
    // second loop looks for gaps.
    for (int i = 0; i < kMvErrorRows; ++i) {
        // The first code is the base: 10000 gives slot 0 and 10060 gives slot 60, the last. A code
        // of 10061 gives 61 and a zeroed row gives -10000, and both are refused.
        const int slot = kMvErrorTable[i].code - exhaustedRsrc;
        // The range is tested before seen[slot] is read, which keeps the index inside the array.
        if (slot < 0 || slot >= kMvErrorRows || seen[slot]) return false;
        // A null message in the middle would end the search in mv_error_row() early and hide the
        // rows behind it.
        if (kMvErrorTable[i].message == nullptr || kMvErrorTable[i].identifier == nullptr) {
            return false;
        }
        seen[slot] = true;
    }
    // The search has no row count to stop it, so it depends on this null message.
    return kMvErrorTable[kMvErrorRows].message == nullptr;
}
// Evaluated while compiling, so a table that breaks the rules stops the build and the check costs
// nothing at run time.
static_assert(covers_each_code_once());

}  // namespace

// The table is static and constant: the pointer stays valid for the whole run and is not to be
// freed. No length comes with it, so a caller walks the rows until the message is null.
const ErrorMessageEntry* mv_error_table() { return kMvErrorTable; }

// Read in the same way as the main table: one row, then the null message.
const ErrorMessageEntry* mv_plot_overflow_table() { return kPlotOverflowTable; }

const ErrorMessageEntry* mv_error_row(int code) {
    // Searches row by row because a code less 10000 is not always its row: row 5 holds 10006 and
    // row 7 holds 10005. The loop ends on the null message, not on code 0, so a search for 0 gives
    // null and not the terminator.
    for (const ErrorMessageEntry* row = kMvErrorTable; row->message != nullptr; ++row) {
        if (row->code == code) return row;
    }
    // Reached for any number outside the table, among them the engine statuses such as 10201.
    return nullptr;
}

}  // namespace mervato
