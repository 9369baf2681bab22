// The engine's error table: its row order (which 10006 and 10007 break before 10005), exact
// texts of rows whose quoting is easy to get wrong, the lookup by code and the one-row table
// that words 10001 for the language engine's reports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mv/mv.h"

namespace mervato {
namespace {

TEST(MvErrorTable, RowsStandInTheirStoredOrderAndEndWithANullMessage) {
    // Up to index 4 and from index 8 on, the index is the code less 10000. Between them, indices
    // 5, 6 and 7 hold 10006, 10007 and 10005.
    std::vector<int> expected = {10000, 10001, 10002, 10003, 10004, 10006, 10007, 10005};
    // Adds 53 codes to the 8 above, so the table has to count 61 rows without its end mark.
    for (int code = 10008; code <= 10060; ++code) expected.push_back(code);
    ASSERT_EQ(expected.size(), size_t(kMvErrorRows));

    const ErrorMessageEntry* table = mv_error_table();
    std::vector<int> codes;
    // Stops at the first null message, so a null placed too early shows up as a short list of
    // codes in the comparison below.
    for (const ErrorMessageEntry* row = table; row->message != nullptr; ++row) {
        codes.push_back(row->code);
    }
    EXPECT_EQ(codes, expected);
    EXPECT_EQ(table[kMvErrorRows].message, nullptr);
}

TEST(MvErrorTable, RowsReadExactly) {
    struct Case {
        int index;
        int code;
        const char* identifier;
        const char* message;
    };
    // Rows 5 to 7 pin the places where index and code part. Others hold quotes or apostrophes that
    // must come out as written.
    const Case cases[] = {
        {0, 10000, "exhaustedRsrc", "Exhausted resources"},
        {1, 10001, "plotOverflow", "Plot memory overflow"},
        {5, 10006, "notEnoughMemForMVFile", "Not enough memory for decoding MV file"},
        {6, 10007, "circularMakeDep", "Circular make dependence"},
        {7, 10005, "tooSmallUndoBuf", "Too small Undo buffer"},
        {15, 10015, "unknownUIOption", "Unknown userinterface option"},
        {27, 10027, "badUse", "Bad \"use\" statement"},
        {33, 10033, "missingEqualInFunDecl", "Missing '=' after list of output arguments"},
        {48, 10048, "menuendMismatch", "\"endmenu\" not matching \"beginmenu\""},
        {54, 10054, "menuOutsideBeginmenu", "\"menu\" outside \"beginmenu\"/\"endmenu\""},
        {55, 10055, "extAfterFunctions", "\"extension\" after \"function\""},
        {58, 10058, "MVSrcNotAvailable", "MV file source code not available"},
        {60, 10060, "cannotRedo", "Cannot redo"},
    };
    const ErrorMessageEntry* table = mv_error_table();
    for (const Case& c : cases) {
        const ErrorMessageEntry& row = table[c.index];
        EXPECT_EQ(row.code, c.code) << c.index;
        EXPECT_STREQ(row.identifier, c.identifier) << c.index;
        EXPECT_STREQ(row.message, c.message) << c.index;
    }
}

TEST(MvErrorTable, EnumeratorsMatchTheRowsOfTheirIdentifiers) {
    struct Case {
        int code;
        const char* identifier;
    };
    // The lookup already goes by code, so the identifier is what is compared: an enumerator with a
    // shifted value would find its neighbour's row.
    const Case cases[] = {
        {mverr::tooSmallNameBuf, "tooSmallNameBuf"},
        {mverr::noMoreNameSlot, "noMoreNameSlot"},
        {mverr::notEnoughMemForMVFile, "notEnoughMemForMVFile"},
        {mverr::varDuplicate, "varDuplicate"},
        {mverr::syntaxError, "syntaxError"},
        {mverr::nonexistentUndoSet, "nonexistentUndoSet"},
        {mverr::MVSrcNotAvailable, "MVSrcNotAvailable"},
    };
    for (const Case& c : cases) {
        const ErrorMessageEntry* row = mv_error_row(c.code);
        // Has to end the test on a null row, because the next statement reads through it.
        ASSERT_NE(row, nullptr) << c.identifier;
        EXPECT_STREQ(row->identifier, c.identifier);
    }
}

TEST(MvErrorTable, LookupByCodeIgnoresTheRowOrderAndMissesOutsideTheTable) {
    // Code 10005 stands at index 7. Taking the code less 10000 as an index would reach row 5 and
    // give the text of 10006.
    ASSERT_NE(mv_error_row(10005), nullptr);
    EXPECT_STREQ(mv_error_row(10005)->message, "Too small Undo buffer");
    EXPECT_STREQ(mv_error_row(10059)->message, "Cannot undo");
    // 9999 and 10061 lie just outside the range of 10000 to 10060, and -10000 checks that the sign
    // counts.
    for (int code : {0, 11, 9999, 10061, 10200, -10000}) {
        EXPECT_EQ(mv_error_row(code), nullptr) << code;
    }
}

TEST(MvErrorTable, PlotOverflowTableHoldsOneRow) {
    // Shares code and identifier with row 1 of the main table but has another message, so the two
    // tables are not interchangeable.
    const ErrorMessageEntry* table = mv_plot_overflow_table();
    EXPECT_EQ(table[0].code, 10001);
    EXPECT_STREQ(table[0].identifier, "plotOverflow");
    EXPECT_STREQ(table[0].message, "Not enough memory for plot");
    EXPECT_EQ(table[1].message, nullptr);
}

}  // namespace
}  // namespace mervato
