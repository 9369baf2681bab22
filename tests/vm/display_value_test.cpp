// display_value by kind of value (arrays with their header lines and pages, lists, structures,
// cell and struct arrays, objects, function values), the loose format, display_assignment, the
// disp built-in with its descriptor checks, and the break that ends a display.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "support/output_fixture.h"

namespace mervato {
namespace {

using testing::Dims;
using testing::OutputTest;
using testing::Recorder;

// The helpers are public because the case tables below call them through a DisplayTest reference.
// A test body is a member of a derived class, and C++ does not let it reach protected members that
// way.
class DisplayTest : public OutputTest {
  public:
    void SetUp() override {
        OutputTest::SetUp();
        install_outputs();
        set_format('f', 4);
    }

    // A structure with the fields given by their builders, in order.
    void push_struct(const std::vector<std::pair<const char*, std::function<void()>>>& fields) {
        // Starts from an empty structure and adds one field per round: the builder pushes the
        // value, and make_list joins it to the structure beneath under its name. The "" here,
        // where push_list passes null, is what makes an empty one show as "(empty struct)" and not
        // as "{}".
        ASSERT_EQ(make_list(ctx, 0, false, "", 0), 0);
        for (const auto& [name, push] : fields) {
            push();
            ASSERT_EQ(make_list(ctx, 1, true, name, -1), 0);
        }
    }
    // A plain list of the values the builders push.
    void push_list(const std::vector<std::function<void()>>& elements) {
        for (const auto& push : elements)
            push();
        // make_list gathers as many values as it is told from the top of the stack, so the
        // builders must have pushed them all by now.
        ASSERT_EQ(make_list(ctx, static_cast<int>(elements.size()), false, nullptr, 0), 0);
    }
    // Names local n of the base frame.
    void name_local(int n, const char* name) {
        // Writes straight into the name table of the base frame, where each local has a slot of
        // kLocalNameBytes; local 1 thus starts one slot in. strncpy fills the rest of a slot with
        // zeros.
        char* names =
            reinterpret_cast<char*>(ctx->descriptor_base + kFrameHeaderWords + kBaseFrameNames);
        std::strncpy(names + n * kLocalNameBytes, name, kLocalNameBytes);
    }
};

TEST_F(DisplayTest, ArraysWithHeadersAndPages) {
    // The helper takes its values row by row. An array gets a header line with size and class,
    // whereas the int8 scalar below has its class name right behind the number.
    push_ints(ArrayClass::int8, {2, 3}, {1, 2, 3, 4, 5, -6});
    EXPECT_EQ(shown(), "2x3 int8 array\n    1    2    3\n    4    5   -6\n");
    push_ints(ArrayClass::int8, {1, 1}, {5});
    EXPECT_EQ(shown(), "    5int8\n");
    // Each page chooses its own number form: the first holds whole numbers, while the 8.5 gives
    // the second four decimals throughout.
    push_nd({2, 2, 2}, {1, 2, 3, 4, 5, 6, 7, 8.5});
    EXPECT_EQ(shown(),
              "2x2x2 array\n(:,:,1) =\n     1     2\n     3     4\n"
              "(:,:,2) =\n    5.0000    6.0000\n    7.0000    8.5000\n");
    // With four dimensions the header stands alone and no pages follow.
    push_nd({2, 2, 2, 2}, std::vector<double>(16, 1));
    EXPECT_EQ(shown(), "2x2x2x2 array\n");
    push_chars({1, 2, 2}, "abcd");
    EXPECT_EQ(shown(), "1x2x2 char array\n(:,:,1) =\nab\n(:,:,2) =\ncd\n");
    // The first element has no imaginary part, and blanks fill its place up to the width of
    // "2+1j".
    push_single({2, 1}, {1, 2}, {0, 1});
    EXPECT_EQ(shown(), "2x1 complex single array\n 1       \n 2+1j\n");
}

TEST_F(DisplayTest, LooseFormatSeparatesWithEmptyLines) {
    ctx->display.loose = 1;
    // One empty line comes before the header and one after each page, but none between the header
    // and the first page.
    push_nd({1, 1, 2}, {1, 2});
    EXPECT_EQ(shown(), "\n1x1x2 array\n(:,:,1) =\n     1\n\n(:,:,2) =\n     2\n\n");
}

TEST_F(DisplayTest, ListsAndStructures) {
    // `push` builds the value on the stack of the test it is given, and `text` is what shown()
    // must return for it.
    struct Case {
        const char* name;
        std::function<void(DisplayTest&)> push;
        const char* text;
    };
    // Long enough to be shown by its size, as 1x21 char array, where the short 'ab' is quoted in
    // full.
    const std::string text21(21, 'a');
    const Case cases[] = {
        {"plain list",
         [](DisplayTest& t) {
             t.push_list({[&] { t.push_number(1); }, [&] { t.push_number(2); },
                          [&] { t.push_text("ab"); }});
         },
         " {1,2,'ab'}\n"},
        {"structure",
         [](DisplayTest& t) {
             t.push_struct({{"a", [&] { t.push_number(1); }},
                            {"b", [&] { t.push_text("ab"); }},
                            {"c", [&] {
                                 // Inside a structure a cell array is given by its size and kind,
                                 // not by its contents.
                                 const int32_t dims[2] = {2, 2};
                                 ASSERT_EQ(push_cell_array(t.ctx, 2, dims), 0);
                             }}});
         },
         "a: 1\nb: 'ab'\nc: 2x2 cell array\n"},
        {"long text, integer and single scalars",
         [&](DisplayTest& t) {
             t.push_list({[&] { t.push_text(text21); },
                          [&] {
                              t.push_ints(ArrayClass::int8, {1, 1}, {5});
                          },
                          [&] {
                              t.push_single({1, 1}, {2});
                          }});
         },
         " {1x21 char array,5int8,2single}\n"},
        {"kinds of elements",
         [](DisplayTest& t) {
             // Inside a list a matrix is reduced to its size and an empty one to [], while scalars
             // are written out, complex ones included.
             t.push_list({[&] {
                              t.push_matrix_rows(2, 3, {1, 2, 3, 4, 5, 6});
                          },
                          [&] { t.push_matrix_rows(0, 0, {}); },
                          [&] { t.push_matrix_rows(1, 1, {1}, {-2}); }, [&] { t.push_number(0.5); },
                          [&] {
                              t.push_logicals({1, 1}, {1});
                          },
                          [&] {
                              // Two logicals already show as a size; the single one above shows as
                              // `true`.
                              t.push_logicals({1, 2}, {1, 0});
                          },
                          [&] {
                              // The tab cannot stand in a one-line text and comes out as a
                              // question mark.
                              t.push_chars({1, 3}, "a\tb");
                          },
                          [&] { t.push_list({}); }, [&] { t.push_struct({}); },
                          [&] { t.push_function_reference("sin"); }});
         },
         " {real 2x3,[],1-2j,0.5000,true,1x2 logical array,'a?b',{},struct,@sin}\n"},
        {"plus and rat formats inside a list",
         [](DisplayTest& t) {
             // The builder changes the display format, which is why the loop below sets it anew
             // for each case.
             t.set_format('/', 4);
             t.push_list({[&] { t.push_number(0.75); }, [&] { t.push_number(0); }});
         },
         " {3/4,0}\n"},
        {"empty struct", [](DisplayTest& t) { t.push_struct({}); }, " (empty struct)\n"},
        {"empty list", [](DisplayTest& t) { t.push_list({}); }, " {}\n"},
        {"object without fields",
         [](DisplayTest& t) {
             // make_object turns the structure on top into an object of class c. Without fields it
             // shows {} under its class line, not "(empty struct)".
             t.push_struct({});
             t.make_object("c");
         },
         " c object\n {}\n"},
        {"object with fields",
         [](DisplayTest& t) {
             t.push_struct({{"x", [&] { t.push_number(1); }}, {"y", [&] { t.push_number(2); }}});
             t.make_object("c");
         },
         " c object\nx: 1\ny: 2\n"},
        {"value sequence",
         [](DisplayTest& t) {
             t.push_list({[&] { t.push_number(1); }, [&] { t.push_number(2); }});
             // Changes the kind of a finished list in place. The same elements then appear without
             // the braces and the leading blank.
             value_descriptor(t.ctx, 0)->extra = list_kind_word(ListKind::value_sequence);
         },
         "1,2\n"},
        {"cell array",
         [](DisplayTest& t) {
             const int32_t dims[2] = {2, 2};
             ASSERT_EQ(push_cell_array(t.ctx, 2, dims), 0);
         },
         "2x2 cell array\n"},
        {"struct array",
         [](DisplayTest& t) {
             for (int k = 0; k < 3; ++k)
                 t.push_struct(
                     {{"a", [&] { t.push_number(k); }}, {"b", [&] { t.push_number(k); }}});
             // The structures are first gathered into a plain list, which struct_array_from_list
             // then turns into the array in place.
             ASSERT_EQ(make_list(t.ctx, 3, false, nullptr, 0), 0);
             ASSERT_EQ(struct_array_from_list(t.ctx), 0);
         },
         "3x1 struct array (2 fields)\n"},
    };
    for (const Case& c : cases) {
        set_format('f', 4);
        const int32_t top = ctx->descriptor_top;
        c.push(*this);
        EXPECT_EQ(shown(), c.text) << c.name;
        // shown() has to use up the value, whatever its kind.
        EXPECT_EQ(ctx->descriptor_top, top) << c.name;
    }
}

TEST_F(DisplayTest, FunctionValues) {
    uint8_t* bytes = nullptr;
    // The test does not fill the 8 bytes, so the text comes from the tag.
    ASSERT_EQ(
        push_binary(ctx, tag_word(BinaryTag::inline_function), 8, reinterpret_cast<void**>(&bytes)),
        0);
    EXPECT_EQ(shown(), "<inline function>\n");
    push_function_reference("cos");
    EXPECT_EQ(shown(), "@cos\n");
    // The 3 pushed before the handle does not appear in its display, which is the name alone.
    push_number(3);
    push_function_handle("f");
    EXPECT_EQ(shown(), "@f\n");
    push_number(3);
    push_function_handle("g");
    ASSERT_EQ(make_list(ctx, 1, false, nullptr, 0), 0);
    EXPECT_EQ(shown(), " {@g}\n");
}

TEST_F(DisplayTest, ValuesWithoutDisplay) {
    void* data = nullptr;
    // A type tag for which nothing here provides a display: the call fails, but the output block
    // it opened is closed all the same.
    ASSERT_EQ(push_binary(ctx, kFirstTypeTag + 3, 8, &data), 0);
    int result = 0;
    EXPECT_EQ(shown(&result), "");
    EXPECT_EQ(result, err::wrongType46);
    EXPECT_EQ(out->buffering, (std::vector<int>{1, 0}));  // the block is closed again
    EXPECT_TRUE(is_binary(*value_descriptor(ctx, 0)));    // and the value stays

    // Inside a list an extension object shows its type name, or "bin".
    ASSERT_EQ(push_binary(ctx, tag_word(BinaryTag::raw_bytes), 8, &data), 0);
    // Two values, because the one whose display failed above is still on the stack beneath the new
    // one.
    ASSERT_EQ(make_list(ctx, 2, false, nullptr, 0), 0);
    EXPECT_EQ(shown(), " {bin,bin}\n");
}

TEST_F(DisplayTest, NoValueShowsNothingAndIsRemoved) {
    const int32_t top = ctx->descriptor_top;
    ASSERT_EQ(push_void(ctx), 0);
    EXPECT_EQ(shown(), "");
    EXPECT_EQ(ctx->descriptor_top, top);
    // No output block was opened at all, unlike in the failing display above.
    EXPECT_TRUE(out->buffering.empty());
}

TEST_F(DisplayTest, AssignmentLines) {
    // Only local 1 gets a name, so the row with local 2 shows the question marks that stand for a
    // missing one.
    name_local(1, "x");
    struct Case {
        int local;
        bool loose;
        const char* text;
    };
    const Case cases[] = {
        {1, false, "x =\n []\n"},
        {1, true, "\nx =\n\n []\n\n"},
        {2, false, "??? =\n []\n"},
    };
    for (const Case& c : cases) {
        ctx->display.loose = c.loose ? 1 : 0;
        const int32_t top = ctx->descriptor_top;
        // The output collects over calls, so it is emptied before each case.
        out->written.clear();
        ASSERT_EQ(push_empty(ctx), 0);
        EXPECT_EQ(display_assignment(ctx, c.local, 0, 1), 0);
        EXPECT_EQ(out->written, c.text);
        EXPECT_EQ(ctx->descriptor_top, top);
    }
}

TEST_F(DisplayTest, AssignmentOfAnObjectAsksForItsMethod) {
    name_local(1, "x");
    push_struct({});
    make_object("c");
    // With 0 as the third argument an object is not displayed: the title line is out already when
    // the error comes back, and the object stays on the stack. The second call passes 1 and shows
    // that same object by its fields.
    EXPECT_EQ(display_assignment(ctx, 1, 0, 1), err::wrongType46);
    EXPECT_EQ(out->written, "x =\n");
    out->written.clear();
    EXPECT_EQ(display_assignment(ctx, 1, 1, 1), 0);
    EXPECT_EQ(out->written, "x =\n c object\n {}\n");
}

TEST_F(DisplayTest, DispChoosesTheDescriptor) {
    Recorder& console = recorder("con", 3);
    Recorder& file = recorder("file", 9);
    // Two outputs share the write hook: one stands for descriptor 3, the other for 9, so the text
    // shows which of them disp chose.
    install({console.row(kWriteHook, 1), file.row(kWriteHook, 2)});

    push_number(5);
    ASSERT_EQ(push_key_marker(ctx, ctx->keyword_fd), 0);
    push_number(3);
    // The count of 3 covers the value, the key marker and the descriptor number.
    EXPECT_EQ(disp(ctx, 3), 0);
    EXPECT_EQ(console.written, "     5\n");
    for (const std::string& event : log)
        EXPECT_NE(event, "con<-3:") << "no probe below descriptor 7";

    push_number(5);
    ASSERT_EQ(push_key_marker(ctx, ctx->keyword_fd), 0);
    push_number(9);
    EXPECT_EQ(disp(ctx, 3), 0);
    // For this descriptor the line ends in a carriage return and a newline; descriptor 3 and the
    // default output got a newline alone.
    EXPECT_EQ(file.written, "     5\r\n");  // the row claiming 9 answered the probe

    push_number(1);
    EXPECT_EQ(disp(ctx, 1), 0);
    EXPECT_EQ(out->written, "     1\n");
}

TEST_F(DisplayTest, DispErrors) {
    push_number(1);
    push_number(2);
    // A second argument without the key marker is refused, and so is a call without arguments. The
    // refused values stay on the stack, hence the drop.
    EXPECT_EQ(disp(ctx, 2), err::badArg);
    drop_below(ctx, 0, 2);
    EXPECT_EQ(disp(ctx, 0), err::badArg);

    push_struct({});
    make_object("c");
    EXPECT_EQ(disp(ctx, 1), err::wrongType46);
    drop_below(ctx, 0, 1);

    push_number(1);
    ASSERT_EQ(push_key_marker(ctx, ctx->keyword_fd), 0);
    // No output answers for 7. The check comes before the display begins, so nothing is written
    // and no block is opened.
    push_number(7);
    EXPECT_EQ(disp(ctx, 3), err::badFileID);
    EXPECT_EQ(out->written, "");
    EXPECT_TRUE(out->buffering.empty());  // nothing began
}

TEST_F(DisplayTest, RedirectedStandardOutputIsChecked) {
    // With 0 as the last argument the redirection replaces descriptor 1, so the check falls on 8,
    // for which there is no output here.
    ASSERT_EQ(set_redirection(ctx, 1, 8, 0), 0);
    EXPECT_EQ(check_display_fd(ctx, 1), err::badFileID);
    ASSERT_EQ(set_redirection(ctx, 1, 8, 1), 0);  // a copy still writes to 1
    EXPECT_EQ(check_display_fd(ctx, 1), 0);
    // 6 passes although no output was set up for it: descriptors below 7 are not probed.
    EXPECT_EQ(check_display_fd(ctx, 6), 0);
}

// Answers each poll with a request to stop, so a display ends at its first one.
int break_always(intptr_t) {
    return 1;
}

TEST_F(DisplayTest, BreakEndsTheDisplay) {
    push_matrix_rows(3, 1, {1, 2, 3});
    ctx->interrupt = reinterpret_cast<GenericCallback>(&break_always);
    int result = 0;
    // The first row is written before the poll is heeded, and the output block is closed in spite
    // of the break.
    EXPECT_EQ(shown(&result), "     1\n");
    EXPECT_EQ(result, err::halted);
    EXPECT_EQ(out->buffering, (std::vector<int>{1, 0}));

    // A long list is written in pieces; the first piece ends it.
    ctx->interrupt = nullptr;
    drop_below(ctx, 0, 1);
    push_struct({{"a", [&] { push_number(1); }}, {"b", [&] { push_number(2); }}});
    ctx->interrupt = reinterpret_cast<GenericCallback>(&break_always);
    // The text stops inside the structure, after its first field and before the line break.
    EXPECT_EQ(shown(&result), "a: 1");
    EXPECT_EQ(result, err::halted);
}

}  // namespace
}  // namespace mervato
