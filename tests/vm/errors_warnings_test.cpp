// The error and warning built-in: identifiers from the installed tables and interned ones, the
// formatted message stored as the pending message (with its location inside a function),
// messages that raise nothing, warnings on descriptor 2, and error_identifier_to_code.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/output_fixture.h"

namespace mervato {
namespace {

using testing::OutputTest;

// The row's data field is a plain void pointer, so const has to be cast away. The tables must
// still only be read through it, as kSecondTable is a const object.
void* table_data(const ErrorMessageEntry* table) {
    return const_cast<ErrorMessageEntry*>(table);
}

// The row with code 0 and null texts ends the table, as no length is passed along with it. The
// codes 7001 and 7002 let the tests tell a hit here from one in the language table.
const ErrorMessageEntry kSecondTable[] = {
    {7001, "ownError", "Own error"}, {7002, "other", "Other"}, {0, nullptr, nullptr}};

class ErrorTest : public OutputTest {
  protected:
    void SetUp() override {
        OutputTest::SetUp();
        install_outputs();
        // Both tables are installed under the same row name, so identifiers have to be found in
        // either one.
        install({{nullptr, table_data(kLanguageErrorTable), 0, "+errmsgtable", 0, 0, 0, 0},
                 {nullptr, table_data(kSecondTable), 0, "+errmsgtable", 0, 0, 0, 0}});
    }

    // error (or warning) over the texts and numbers pushed in order; the arguments must be
    // gone afterwards.
    int raise(const std::vector<std::string>& texts, std::vector<double> numbers = {},
              bool warning = false) {
        // Remembered before anything is pushed, so the comparison after the call proves that error
        // removed all of its arguments.
        const int32_t top = ctx->descriptor_top;
        for (const std::string& t : texts)
            push_text(t);
        for (double x : numbers)
            push_number(x);
        // Texts are pushed before numbers, so numbers can only be format arguments: {"VRK:badArg",
        // "x must be %d"} with {3} makes a call with three arguments.
        const int code = error(ctx, static_cast<int>(texts.size() + numbers.size()), warning);
        EXPECT_EQ(ctx->descriptor_top, top);
        return code;
    }
    std::string pending() const {
        // A negative block means that no message is pending. The marker keeps this apart from a
        // stored message that is empty.
        if (ctx->pending_message_block < 0) return "<none>";
        return message_block_text(ctx, ctx->pending_message_block);
    }
    void clear_pending() {
        set_error_message(ctx, 0, nullptr, 0, false);
        EXPECT_EQ(pending(), "<none>");
    }
};

TEST_F(ErrorTest, IdentifiersOfTheTables) {
    EXPECT_EQ(raise({"VRK:badArg", "x must be %d"}, {3}), err::badArg);
    EXPECT_EQ(pending(), "x must be 3");
    EXPECT_EQ(raise({"VRK:wrongType", "x"}), err::wrongType);  // the first row of that name
    EXPECT_EQ(raise({"VRK:ownError", "mine"}), 7001);
    EXPECT_EQ(pending(), "mine");

    // "mine" is still pending from the call above and would hide whether the next call stores a
    // message.
    clear_pending();
    EXPECT_EQ(raise({"VRK:incompSize"}), err::incompSize);  // no message is stored
    EXPECT_EQ(pending(), "<none>");
}

TEST_F(ErrorTest, MessageCarriesTheLocationInsideAFunction) {
    SymbolId f = intern("f");
    FunctionTableEntry* rows = function_rows(ctx);
    // The frame names its function by index into these rows, so f in row 2 needs function_count to
    // be 3, covering rows 0 to 2.
    rows[1] = {0, 0, 0, 0};
    rows[2] = {f, 0, 0, 0};
    ctx->function_count = 3;
    const int32_t at = ctx->descriptor_top;
    CallFrame* frame = frame_at(ctx, at);
    std::memset(frame, 0, sizeof *frame);
    frame->caller_kind = static_cast<int32_t>(CodeKind::code_area);
    // The link is the distance back to the previous frame, so it must be computed before
    // innermost_frame is moved to the new one.
    frame->link = at - ctx->innermost_frame;
    frame->function_id = 2;
    frame->line = 12;
    // Moves the top past the frame header; otherwise the arguments pushed by raise would overwrite
    // the frame.
    ctx->descriptor_top = at + kFrameHeaderWords;
    ctx->innermost_frame = at;

    EXPECT_EQ(raise({"VRK:badArg", "x must be %d"}, {3}), err::badArg);
    // The location is made of the name in function row 2 and the line set in the frame.
    EXPECT_EQ(pending(), "x must be 3 (f;12)");
}

TEST_F(ErrorTest, InternedIdentifiersAndMessages) {
    // An identifier found in no table is interned and gives a negative code. Raising it again has
    // to give the same code, so that it can be compared later.
    const int first = raise({"VRK:noSuchName", "text"});
    EXPECT_LT(first, 0);
    EXPECT_EQ(pending(), "text");
    EXPECT_EQ(raise({"VRK:noSuchName", "again"}), first);

    // A single text with a colon and no blank is taken as an identifier, and its code is what the
    // name pool finds for the whole text.
    const int own = raise({"abc:def"});
    EXPECT_LT(own, 0);
    EXPECT_EQ(own, name_pool_find(ctx, "abc:def", 7));
    const int empty_name = raise({"VRK:"});
    EXPECT_LT(empty_name, 0);
    EXPECT_EQ(empty_name, name_pool_find(ctx, "VRK:", 4));

    EXPECT_EQ(raise({"Result: %d"}, {5}), err::user);  // a blank: the format
    EXPECT_EQ(pending(), "Result: 5");

    // 66 characters fit the identifier buffer, 67 are taken as the format.
    std::string id66(66, 'b');
    std::string id67(67, 'b');
    // The colon makes both texts look like identifiers, so that only their length decides between
    // the two outcomes.
    id66[1] = id67[1] = ':';
    EXPECT_LT(raise({id66, "m"}), 0);
    EXPECT_EQ(raise({id67}), err::user);
    EXPECT_EQ(pending(), id67);
}

TEST_F(ErrorTest, EmptyMessagesRaiseNothing) {
    clear_pending();
    EXPECT_EQ(raise({""}), 0);
    // The format itself is not empty, but its result is, and that is what counts. In the next case
    // even a known identifier raises nothing, unlike an identifier given without any message.
    EXPECT_EQ(raise({"%s", ""}), 0);
    EXPECT_EQ(raise({"VRK:badArg", ""}), 0);
    EXPECT_EQ(pending(), "<none>");
}

TEST_F(ErrorTest, FormatErrorsReplaceTheError) {
    // A number cannot serve as the format. These calls bypass raise, which would require the
    // arguments to be gone after the failure; the test drops the first one itself.
    push_number(5);
    EXPECT_EQ(error(ctx, 1, 0), err::badArg);
    drop_below(ctx, 0, 1);
    push_text("VRK:badArg");
    push_number(5);
    EXPECT_EQ(error(ctx, 2, 0), err::badArg);  // the format, not the identifier's code
}

TEST_F(ErrorTest, WarningsWriteOnDescriptor2) {
    EXPECT_EQ(raise({"careful"}, {}, true), 0);
    EXPECT_EQ(err->written, "careful\n");
    err->written.clear();
    // The identifier does not appear in the written warning, only the message and a line break.
    EXPECT_EQ(raise({"VRK:badArg", "careful"}, {}, true), 0);
    EXPECT_EQ(err->written, "careful\n");
    err->written.clear();
    // An identifier without a message raises an error but makes no warning text, so nothing is
    // written, just as for an empty message.
    EXPECT_EQ(raise({"VRK:badArg"}, {}, true), 0);
    EXPECT_EQ(raise({""}, {}, true), 0);
    EXPECT_EQ(err->written, "");
    EXPECT_EQ(out->written, "");
    EXPECT_EQ(pending(), "<none>");
}

TEST_F(ErrorTest, IdentifierToCode) {
    struct Case {
        const char* text;
        int code;
    };
    // The match is exact: one letter less, one more, or a prefix in lower case gives 0, as does a
    // missing prefix or name. The code 7002 shows that the second table is searched too.
    const Case cases[] = {
        {"VRK:badArg", err::badArg},
        {"VRK:wrongType", err::wrongType},
        {"VRK:indexOutOfRange", err::indexOutOfRange},  // the short row before the detailed
        {"VRK:other", 7002},
        {"VRK:badAr", 0},
        {"VRK:badArgs", 0},
        {"vrk:badArg", 0},
        {"VRK:", 0},
        {"VRK", 0},
        {"badArg", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(error_identifier_to_code(ctx, c.text, static_cast<int>(std::strlen(c.text))),
                  c.code)
            << c.text;
}

}  // namespace
}  // namespace mervato
