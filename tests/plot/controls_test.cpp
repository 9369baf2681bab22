// The control and layout builders called by VRK code: slider, button, pushbutton, popupmenu,
// textfield, settabs and vertcontrols write their elements into a list between guard values.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "plot/plot_internal.h"
#include "support/plot_lists.h"
#include "vm/support/run_text.h"

namespace mervato {
namespace {

using testing::join;
using testing::subplot_marker;

// Colours are 32-bit words carried as doubles, with red in the lowest byte and blue in the third:
// 0xFF000000 is K, 0xFF0000FF is R and 0xFFFF0000 is B.
constexpr double K = 4278190080.0;  // black, the colour of the initial style
constexpr double R = 4278190335.0;  // red
constexpr double B = 4294901760.0;  // blue

// Text packed eight bytes to a double, the last double zero-padded.
std::vector<double> packed(const std::string& text) {
    // Rounds up to whole doubles: 4 bytes take one, the 9 bytes of "Reset all" take two, and an
    // empty text takes none.
    std::vector<double> out((text.size() + 7) / 8, 0.0);
    // An empty vector may return a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!text.empty()) std::memcpy(out.data(), text.data(), text.size());
    return out;
}

// [kind, id, curve, count, fields..., text]: the count is filled in.
std::vector<double> control(double kind, double id, double curve, std::vector<double> fields,
                            const std::string& text) {
    const std::vector<double> t = packed(text);
    // The count covers what follows the four header words, so a reader steps to the next element
    // by 4 + count. The slider labelled "Gain" has 11 fields and one double of text, hence a count
    // of 12 and 16 doubles in all.
    std::vector<double> e = {kind, id, curve, static_cast<double>(fields.size() + t.size())};
    e.insert(e.end(), fields.begin(), fields.end());
    e.insert(e.end(), t.begin(), t.end());
    return e;
}

// Builds a slider element. The row is -1 for a slider alone on its row and otherwise 0, 2, 4 along
// it. After the number of values come the values themselves, then one colour per value, then the
// label's length in bytes, so the position of the length word depends on how many values there
// are.
std::vector<double> slider(double kind, double curve, double lo, double hi, double row,
                           std::vector<double> values, std::vector<double> colours,
                           const std::string& label, double id = -1) {
    std::vector<double> f = {lo, hi, row, 0, 0, 0, 0, static_cast<double>(values.size())};
    f.insert(f.end(), values.begin(), values.end());
    f.insert(f.end(), colours.begin(), colours.end());
    f.push_back(static_cast<double>(label.size()));
    return control(kind, id, curve, f, label);
}

// Builds an element for the three button kinds 67, 68 and 69, which share one layout. The last
// field is the label's length in bytes, not in doubles; a short label such as "One" makes 4 + 6 +
// 1 = 11 doubles.
std::vector<double> button(double kind, double curve, double value, double colour,
                           const std::string& label, double id = -1) {
    return control(kind, id, curve, {value, 0, 0, 0, colour, static_cast<double>(label.size())},
                   label);
}

// A text field's area: label, zero byte, value text, zeros up to 17 bytes after the zero byte.
std::vector<double> field(double curve, double row, double value, double colour,
                          const std::string& label, const std::string& shown, double id = -1) {
    // For the label "x = " the area is 4 + 18 = 22 bytes, or three doubles, whatever the value
    // text. The length field holds 17 more than the area, here 39, so code that reads the text
    // back has to subtract 17 first. The fixed size means a longer value text would be cut by the
    // resize.
    std::string area = label + std::string(1, '\0') + shown;
    area.resize(label.size() + 18, '\0');
    return control(71, id, curve,
                   {0, 0, 0, 0, row, value, colour, static_cast<double>(area.size() + 17)}, area);
}

// Runs VRK text whose calls reach the real builders. Each builder is a row of the probe table; its
// handler forwards to run, which assembles a PlotCall from the guarded list and the fields below
// and records the outcome in status, flags and left. Tests read those fields after call or drawn
// rather than relying on the text's own result.
class Controls : public testing::TextRunTest, public testing::GuardedList {
  protected:
    void SetUp() override {
        TextRunTest::SetUp();
        init_plot_style(&base);
        std::memset(&subplot, 0, sizeof subplot);
        scale_init_2d(&subplot, true);
        add<slider_builder>("slider");
        add<button_builder>("button");
        add<pushbutton_builder>("pushbutton");
        add<popupmenu_builder>("popupmenu");
        add<textfield_builder>("textfield");
        add<settabs_builder>("settabs");
        add<vertcontrols_builder>("vertcontrols");
        install(table);
        open(400);
    }

    // The builder's status; on success the stack must be as it was before the call.
    int call(const std::string& text) {
        // Starts at -1 so that text which never reaches a builder cannot pass for a success. The
        // flags are cleared too, which makes flag() speak for this call alone.
        status = -1;
        flags = 0;
        const int e = run_text(text);
        // An error from running the text takes precedence; otherwise the builder's own status is
        // returned, which run keeps out of the text's result.
        return e == 0 ? status : e;
    }
    // The list after a successful call of the text on an empty list.
    std::vector<double> drawn(const std::string& text) {
        // A fresh list makes each expectation start with the subplot marker and lets curve numbers
        // begin at 1, so calls within one test do not depend on each other.
        open(400);
        EXPECT_EQ(call(text), 0) << text;
        EXPECT_EQ(left, 0) << text;
        EXPECT_TRUE(guards_kept()) << text;
        EXPECT_TRUE(testing::walks_exactly(list())) << text;
        return list();
    }
    bool flag() const { return (flags & kCallFigureChanged) != 0; }

    // The builder is a template argument, so each one gets its own plain function of the handler's
    // signature; the fixture comes back through the user pointer.
    template <PlotBuilder Builder>
    static int handler(EngineContext* c, int nargin, int nargout, void* user) {
        return static_cast<Controls*>(user)->run(Builder, c, nargin, nargout);
    }
    template <PlotBuilder Builder>
    void add(const char* name) {
        // The pointer stored here must be the Controls object itself, because handler casts the
        // void pointer straight back to that type. The class has two bases, and a pointer to one
        // of them need not have the same address.
        table.add_row(extension_row(name, as_handler(&handler<Builder>), 0, 'A', 0, 0, this));
    }
    int run(PlotBuilder builder, EngineContext* c, int nargin, int nargout) {
        // Counted while the arguments are still on the stack. With 5 values of which 3 are
        // arguments, a builder that removes them all leaves 2, and left is 2 - (5 - 3) = 0; one
        // that removes none gives 3.
        const int before = values();
        // Initialised by position, so the order here has to follow the members of PlotCall. The
        // builder gets pointers to length and flags, which is how its changes to them show up in
        // the fixture.
        const PlotCall pc{c,           nargin,    nargout, &subplot, 0,
                          list_base(), capacity_, &length, &base,    &flags};
        status = builder(pc);
        left = values() - (before - nargin);
        // Clears away what a failing builder kept, after left has been recorded, so a test can
        // still check whether the builder removed its arguments itself.
        if (status != 0) drop_below(c, 0, left);
        // Zero even when the builder failed: the failure travels in status, and call picks it up
        // from there.
        return 0;
    }

    testing::ProbeTable table;
    // The default style handed to the builders; a test may change it between calls, as the one on
    // text field colours does.
    PlotStyle base;
    Subplot subplot;
    int32_t flags = 0;
    int status = -1;
    int left = 0;  // values the builder left of its arguments
};

TEST_F(Controls, Sliders) {
    EXPECT_EQ(drawn("slider('Gain', 0.5, [0 1])"),
              join({subplot_marker(0), slider(65, 1, 0, 1, -1, {0.5}, {K}, "Gain")}));
    EXPECT_TRUE(flag());
    // Index 8 is the count word of the first element: five words of marker, then kind, id and
    // curve.
    EXPECT_EQ(list()[8], 12) << "13 + 2 + 1 doubles in all";

    // One range row serves both sliders. The tab keeps them on one row at positions 0 and 2, and
    // the letter l selects kind 66 instead of 65.
    EXPECT_EQ(drawn("slider('a\\tb', [1; 2], [0 3], 'l')"),
              join({subplot_marker(0), slider(66, 1, 0, 3, 0, {1}, {K}, "a"),
                    slider(66, 2, 0, 3, 2, {2}, {K}, "b")}));
    // Each row of the value matrix is one slider and each column one of its values. The colours go
    // by column, so both sliders get red and blue. The kind letters go by slider, and the capital
    // L counts as l.
    EXPECT_EQ(drawn("slider('p\\nq', [1 2; 3 4], [0 10], 'Ls', 'r,b')"),
              join({subplot_marker(0), slider(66, 1, 0, 10, -1, {1, 2}, {R, B}, "p"),
                    slider(65, 2, 0, 10, -1, {3, 4}, {R, B}, "q")}));
    // A range row per slider; kind letters taken in turn; an empty kind string gives plain
    // sliders.
    EXPECT_EQ(
        drawn("slider('a\\nb\\nc', [1; 2; 3], [0 1; 2 3; 4 5], 'lx')"),
        join({subplot_marker(0), slider(66, 1, 0, 1, -1, {1}, {K}, "a"),
              slider(65, 2, 2, 3, -1, {2}, {K}, "b"), slider(66, 3, 4, 5, -1, {3}, {K}, "c")}));
    EXPECT_EQ(drawn("slider('a', 1, [0 1], '')"),
              join({subplot_marker(0), slider(65, 1, 0, 1, -1, {1}, {K}, "a")}));
    // Labels run out: the next slider has an empty one.
    EXPECT_EQ(drawn("slider('', [1; 2], [0 1])"),
              join({subplot_marker(0), slider(65, 1, 0, 1, -1, {1}, {K}, ""),
                    slider(65, 2, 0, 1, -1, {2}, {K}, "")}));
}

// The row position of each slider and text field: a tab moves the next control along the row,
// a newline or the end starts a new row.
TEST_F(Controls, RowCounter) {
    // The word is an offset from the start of the element, header included: the row is field 2 of
    // a slider, hence word 6, and field 4 of a text field, hence word 8.
    auto rows = [&](const std::string& text, size_t word) {
        const std::vector<double> l = drawn(text);
        std::vector<double> positions;
        for (size_t e = 5; e < l.size(); e += 4 + static_cast<size_t>(l[e + 3]))
            positions.push_back(l[e + word]);
        return positions;
    };
    // The last slider follows a newline and has no tab after it, so it stands alone and gets -1
    // rather than 0.
    EXPECT_EQ(rows("slider('a\\tb\\tc\\nd', [1; 2; 3; 4], [0 1])", 6),
              (std::vector<double>{0, 2, 4, -1}));
    EXPECT_EQ(rows("slider('a\\nb\\tc', [1; 2; 3], [0 1])", 6), (std::vector<double>{-1, 0, 2}));
    // The trailing tab keeps the row open although the labels have run out: the second slider has
    // an empty label but still sits at position 2.
    EXPECT_EQ(rows("slider('a\\t', [1; 2], [0 1])", 6), (std::vector<double>{0, 2}));
    // A text field alone on its row gets 0, where a slider would get -1.
    EXPECT_EQ(rows("textfield('a\\tb\\tc\\nd', '', [1 2 3 4])", 8),
              (std::vector<double>{0, 2, 4, 0}));
}

TEST_F(Controls, Buttons) {
    // With an empty value the labels decide the number of buttons, and each is written with the
    // value 0.
    EXPECT_EQ(drawn("button('One\\nTwo\\nThree', [], 'b')"),
              join({subplot_marker(0), button(67, 1, 0, K, "One"), button(67, 2, 0, K, "Two"),
                    button(67, 3, 0, K, "Three")}));
    EXPECT_TRUE(flag());
    EXPECT_EQ(drawn("button('x\\ny', [1; 0], 'c')"),
              join({subplot_marker(0), button(68, 1, 1, K, "x"), button(68, 2, 0, K, "y")}));
    EXPECT_EQ(drawn("button('x\\ny', logical([1; 0]), 'r')"),
              join({subplot_marker(0), button(69, 1, 1, K, "x"), button(69, 2, 0, K, "y")}));
    // When values are given, they decide the number of buttons, not the labels: the third has an
    // empty label here, and in the next case two labels go unused.
    EXPECT_EQ(drawn("button('a\\nb', [1; 1; 1], 'C')"),
              join({subplot_marker(0), button(68, 1, 1, K, "a"), button(68, 2, 1, K, "b"),
                    button(68, 3, 1, K, "")}));
    EXPECT_EQ(drawn("button('a\\nb\\nc', 1, 'c')"),
              join({subplot_marker(0), button(68, 1, 1, K, "a")}));
    // Only a newline separates button labels; a tab stays inside the text.
    EXPECT_EQ(drawn("button('a\\tb', 0, 'c')"),
              join({subplot_marker(0), button(68, 1, 0, K, "a\tb")}));
    EXPECT_EQ(drawn("button('a\\nb', [0; 0], 'b', 'r,b')"),
              join({subplot_marker(0), button(67, 1, 0, R, "a"), button(67, 2, 0, B, "b")}));
    // An empty kind string gives kind 67, whose value is written as 0 although 1 was passed.
    // Leaving the kind out does the same.
    EXPECT_EQ(drawn("button('x', 1, '')"), join({subplot_marker(0), button(67, 1, 0, K, "x")}));
    EXPECT_EQ(drawn("button('x', int8(1), 'R')"),
              join({subplot_marker(0), button(69, 1, 1, K, "x")}));
    EXPECT_EQ(drawn("button('a', 1, 'c', 'r', 7)"),
              join({subplot_marker(0), button(68, 1, 1, R, "a", 7)}));
    EXPECT_EQ(drawn("button('a', 1)"), join({subplot_marker(0), button(67, 1, 0, K, "a")}));
}

TEST_F(Controls, PushButtons) {
    EXPECT_EQ(drawn("pushbutton('A\\nB')"),
              join({subplot_marker(0), button(67, 1, 0, K, "A"), button(67, 2, 0, K, "B")}));
    EXPECT_EQ(drawn("pushbutton('A', 'r', 4)"),
              join({subplot_marker(0), button(67, 1, 0, R, "A", 4)}));
    EXPECT_EQ(drawn("pushbutton('Reset all', id=2)"),
              join({subplot_marker(0), button(67, 1, 0, K, "Reset all", 2)}));
    // An empty label writes no button, yet the subplot marker is still put into the empty list.
    EXPECT_EQ(drawn("pushbutton('')"), subplot_marker(0));
}

TEST_F(Controls, PopupMenus) {
    // The fields begin with the selection, -1, the number of items, the label's bytes and the
    // items' bytes. Each item ends in a zero byte, so "Off" and "On" take 4 + 3 = 7, while the
    // label has no terminator. The string needs its explicit length 11, or it would stop at the
    // first zero. A menu carries curve number 0.
    EXPECT_EQ(drawn("popupmenu('Mode', {'Off', 'On'}, 2)"),
              join({subplot_marker(0), control(70, -1, 0, {2, -1, 2, 4, 7, 0, 0, 0, 0, K},
                                               std::string("ModeOff\0On\0", 11))}));
    EXPECT_EQ(drawn("popupmenu('Mode', {'Off', 'On'}, 1, 'r', 5)"),
              join({subplot_marker(0), control(70, 5, 0, {1, -1, 2, 4, 7, 0, 0, 0, 0, R},
                                               std::string("ModeOff\0On\0", 11))}));
    EXPECT_EQ(drawn("popupmenu('', {'', 'abcdefgh'}, 2, id=3)"),
              join({subplot_marker(0), control(70, 3, 0, {2, -1, 2, 0, 10, 0, 0, 0, 0, K},
                                               std::string("\0abcdefgh\0", 10))}));
}

TEST_F(Controls, TextFields) {
    EXPECT_EQ(drawn("textfield('x = ', '%.2f', 3.25)"),
              join({subplot_marker(0), field(1, 0, 3.25, K, "x = ", "3.25")}));
    // Eight fields and three doubles of text make 11; the length word at index 16 is the 22-byte
    // area plus 17.
    EXPECT_EQ(list()[8], 11);
    EXPECT_EQ(list()[16], 39);
    EXPECT_TRUE(flag());

    // Formats: items reused from the start, width ignored, upper case, the default.
    const struct {
        const char* text;
        // The expected value texts, one per field. An empty list pins no text: the loop then
        // checks only the size limits and that exactly one field was written.
        std::vector<std::string> shown;
    } cases[] = {
        {"textfield('a', '', 1.5)", {"1.5"}},
        {"textfield('a\\nb\\nc', '%.1f%.2f', [1 2 3])", {"1.0", "2.00", "3.0"}},
        {"textfield('a', '%5.1f', 2)", {"2.0"}},
        {"textfield('a', '%.2e', 12345)", {"1.23e4"}},
        {"textfield('a', '%.2E', 12345)", {"1.23E4"}},
        {"textfield('a', '%.1G', 1e10)", {"1E10"}},
        {"textfield('a', '%.3k', 0.5)", {"0.5"}},
        {"textfield('a', '%.15f', 1e300)", {}},
    };
    for (const auto& c : cases) {
        const std::vector<double> l = drawn(c.text);
        size_t n = 0;
        for (size_t e = 5; e < l.size(); e += 4 + static_cast<size_t>(l[e + 3]), ++n) {
            // Undoes the 17 added to the length word, field 7 of the element; the text begins at
            // the word after it.
            const auto area = static_cast<size_t>(l[e + 11]) - 17;
            std::string bytes(area, '\0');
            std::memcpy(bytes.data(), &l[e + 12], area);
            const size_t zero = bytes.find('\0');
            ASSERT_NE(zero, std::string::npos) << c.text;
            ASSERT_EQ(area, zero + 18) << c.text;
            const std::string shown = bytes.substr(zero + 1).c_str();
            // Of the 17 bytes after the label's zero byte, at most 15 hold the value text, and the
            // last two must remain zero.
            EXPECT_LE(shown.size(), 15u) << c.text;
            EXPECT_EQ(bytes.back(), '\0') << c.text;
            EXPECT_EQ(bytes[area - 2], '\0') << c.text;
            if (n < c.shown.size()) {
                EXPECT_EQ(shown, c.shown[n]) << c.text;
            }
        }
        EXPECT_EQ(n, std::max<size_t>(c.shown.size(), 1)) << c.text;
    }

    // Both fields of one call share the id 9, while curve number and row position advance.
    EXPECT_EQ(drawn("textfield('a\\tb', '%.1f', [1 2], 'r', 9)"),
              join({subplot_marker(0), field(1, 0, 1, R, "a", "1.0", 9),
                    field(2, 2, 2, R, "b", "2.0", 9)}));
    EXPECT_EQ(drawn("textfield('a', '', [])"), subplot_marker(0));
}

// Text fields take their colours over the engine's default style.
TEST_F(Controls, TextFieldsTakeTheDefaultStyle) {
    // Differs from K, so the two calls below can be told apart: the text field follows this style,
    // while the slider keeps K.
    base.line_colour = 0xFF00FF00u;
    EXPECT_EQ(drawn("textfield('a', '', 1)"),
              join({subplot_marker(0), field(1, 0, 1, 0xFF00FF00u, "a", "1")}));
    EXPECT_EQ(drawn("slider('a', 1, [0 1])"),
              join({subplot_marker(0), slider(65, 1, 0, 1, -1, {1}, {K}, "a")}));
}

// The id is accepted as the last positional argument or by name, even ahead of the other
// arguments; without one the element carries -1.
TEST_F(Controls, ObjectIds) {
    const struct {
        const char* text;
        double id;
    } cases[] = {
        {"slider('a', 1, [0 1], 'l', 'r', 7)", 7},
        {"slider('a', 1, [0 1], id=7)", 7},
        {"slider('a', 1, [0 1], 'l', 'r')", -1},
        {"button('a', 1, 'c', 'r', 7)", 7},
        {"button(id=6, 'a', 1)", 6},
        {"pushbutton('A', 'r', 4)", 4},
        {"popupmenu('M', {'a'}, 1, 'r', 5)", 5},
        {"popupmenu('M', {'a'}, 1, id=5)", 5},
        {"textfield('a', '', 1, 'r', 8)", 8},
        {"textfield('a', '', 1, id=8)", 8},
    };
    for (const auto& c : cases) {
        const std::vector<double> l = drawn(c.text);
        // Index 6 is the id word of the first element, so the list must be longer than the marker
        // and one word before it is read.
        ASSERT_GT(l.size(), 6u) << c.text;
        EXPECT_EQ(l[6], c.id) << c.text;
    }
}

// Bad arguments: the error, nothing written, the flag untouched.
TEST_F(Controls, ArgumentErrors) {
    const struct {
        const char* text;
        int status;
    } cases[] = {
        {"slider('a', 1, [0 1 2])", 21},
        {"slider('a', [1; 2], [0 1; 0 1; 0 1])", 20},
        {"slider('a', 1, [0 1], 'l', 'q')", 108},
        {"slider(5, 1, [0 1])", 45},
        {"slider('a', 1, 'xy')", 45},
        {"slider('a', 1, [0 1], 'l', 'r', [1 2])", 104},
        {"button('x', [1 0], 'r')", 21},
        {"button('x', 1, 'q')", 108},
        {"button('x', 1, 'c', 'q')", 108},
        {"button('x', {1}, 'c')", 45},
        {"pushbutton('A', 'q')", 108},
        {"pushbutton(1)", 45},
        {"popupmenu('Mode', {'Off', 'On'}, 3)", 29},
        {"popupmenu('Mode', {'Off', 'On'}, 0)", 29},
        {"popupmenu('Mode', {'Off', 'On'}, NaN)", 29},
        {"popupmenu('Mode', {'Off', 'On'}, 2.5)", 46},
        {"popupmenu('Mode', {}, 1)", 29},
        {"popupmenu('Mode', {'Off', 2}, 1)", 45},
        {"popupmenu(1, {'Off'}, 1)", 46},
        {"popupmenu('Mode', {'Off'}, 1, 'q')", 108},
        {"textfield('a', 'd', 1)", 108},
        {"textfield('a', '%d', 1)", 108},
        {"textfield('a', '%x', 1)", 108},
        {"textfield('a', '%.2f%d', [1 2])", 108},
        {"textfield('a', '%.2', 1)", 108},
        {"textfield('a', '', 'x')", 46},
        {"textfield('a', '', 1, 'q')", 108},
        // Too few arguments once the named id is out, too many beside it.
        {"slider('a', 1, id=7)", 125},
        {"slider('a', 1, [0 1], 'l', 'r', 7, 8)", 124},
        {"slider('a', 1, [0 1], 'l', 'r', 7, id=8)", 124},
        {"button('a', id=7)", 125},
        {"pushbutton(id=7)", 125},
        {"pushbutton('A', 'r', 4, 5)", 124},
        {"popupmenu('M', {'a'}, 1, 'r', 5, 6)", 124},
        {"textfield('a', '', 1, 'r', 5, 6)", 124},
    };
    for (const auto& c : cases) {
        // The list already holds its marker, so a builder that wrote anything before finding the
        // error would show up in the comparison.
        open(400, subplot_marker(0));
        EXPECT_EQ(call(c.text), c.status) << c.text;
        EXPECT_EQ(list(), subplot_marker(0)) << c.text;
        EXPECT_TRUE(guards_kept()) << c.text;
        EXPECT_FALSE(flag()) << c.text;
    }
}

// An empty range writes nothing at all, not even the marker of an empty list.
TEST_F(Controls, EmptyRangeWritesNothing) {
    for (const char* text : {"slider('a', 1, zeros(0, 2))", "slider('a', 1, [])",
                             "slider('a', 1, zeros(2, 0), 'l', 'r', 3)"}) {
        open(400);
        EXPECT_EQ(call(text), 0) << text;
        // Though nothing is drawn, the builder has to remove its arguments as on any success.
        EXPECT_EQ(left, 0) << text;
        EXPECT_TRUE(list().empty()) << text;
        EXPECT_FALSE(flag()) << text;
    }
}

// The room checks: exact needs checked before the first element for sliders, buttons and text
// fields, per element for push buttons, for the text so far for pop-up menus.
TEST_F(Controls, Room) {
    const struct {
        const char* text;
        // Marker plus elements: a two-value slider takes 4 + 12 + 2 = 18. The longer pop-up items
        // bring the text from 11 to 19 bytes, or from two doubles to three, hence 17 instead of
        // 16. Both text fields take 15, since 22 and 19 bytes each round up to three doubles.
        int32_t need;     // doubles written into an empty list, the marker included
        int32_t partial;  // doubles written when the room fails part-way; 0: nothing
    } cases[] = {
        {"slider('Gain', 0.5, [0 1])", 5 + 16, 0},
        {"slider('a\\tb', [1 2; 3 4], [0 3])", 5 + 2 * 18, 0},
        {"button('One\\nTwo\\nThree', [], 'b')", 5 + 11 + 11 + 11, 0},
        {"pushbutton('A\\nB')", 5 + 11 + 11, 5 + 11},
        {"popupmenu('Mode', {'Off', 'On'}, 2)", 5 + 16, 0},
        {"popupmenu('Mode', {'Offline', 'Online'}, 2)", 5 + 17, 0},
        {"textfield('x = \\ny', '%.2f', [3.25 1])", 5 + 15 + 15, 0},
    };
    for (const auto& c : cases) {
        // One double more than is written: a builder succeeds only if a spare double remains, so a
        // capacity of exactly the need fails below.
        open(c.need + 1);
        ASSERT_EQ(call(c.text), 0) << c.text;
        EXPECT_EQ(length, c.need) << c.text;
        EXPECT_TRUE(guards_kept()) << c.text;

        open(c.need);
        EXPECT_EQ(call(c.text), 10001) << c.text;
        EXPECT_TRUE(guards_kept()) << c.text;
        if (c.partial == 0) {
            // The marker may already be in place when the room runs out, but no element may follow
            // it.
            EXPECT_LE(length, 5) << c.text;
            EXPECT_FALSE(flag()) << c.text;
        } else {
            // The first push button stays in the list when the second does not fit, and the figure
            // therefore counts as changed.
            EXPECT_EQ(length, c.partial) << c.text;
            EXPECT_TRUE(flag()) << c.text;
        }
    }
}

TEST_F(Controls, TabStops) {
    // The fields are the number of stops, a zero for each, and the text's length. A trailing tab
    // opens no further stop. Numbers are widths, turned into that many x characters and a tab: [3
    // 5] gives 4 + 6 = 10 bytes. Fractions are cut off, and negative or NaN widths count as 0.
    const struct {
        const char* text;
        std::vector<double> element;
    } cases[] = {
        {"settabs('Name\\tValue')", control(72, -1, -1, {2, 0, 0, 10}, "Name\tValue")},
        {"settabs('a\\t')", control(72, -1, -1, {1, 0, 2}, "a\t")},
        {"settabs('a\\tb\\t\\tc')", control(72, -1, -1, {4, 0, 0, 0, 0, 6}, "a\tb\t\tc")},
        {"settabs([3 5])", control(72, -1, -1, {2, 0, 0, 10}, "xxx\txxxxx\t")},
        {"settabs([3; 5])", control(72, -1, -1, {2, 0, 0, 10}, "xxx\txxxxx\t")},
        {"settabs([-2 4])", control(72, -1, -1, {2, 0, 0, 6}, "\txxxx\t")},
        {"settabs([2.7 NaN])", control(72, -1, -1, {2, 0, 0, 4}, "xx\t\t")},
        {"settabs([])", control(72, -1, -1, {0, 0}, "")},
        {"settabs('')", control(72, -1, -1, {0, 0}, "")},
        {"vertcontrols(true)", control(73, -1, -1, {1}, "")},
        {"vertcontrols(0)", control(73, -1, -1, {0}, "")},
        {"vertcontrols(int8(2))", control(73, -1, -1, {1}, "")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(drawn(c.text), join({subplot_marker(0), c.element})) << c.text;
}

// Failures of settabs and vertcontrols write nothing and remove the argument all the same.
TEST_F(Controls, TabStopAndLayoutFailures) {
    // The capacities of the two small lists equal the exact need, marker included: 5 + 10 for the
    // tab stops and 5 + 5 for vertcontrols, so both fail for want of the spare double. Huge and
    // infinite widths must end in the same error 10001.
    const struct {
        const char* text;
        int32_t capacity;
        int status;
    } cases[] = {
        {"settabs({1})", 400, 45},
        {"settabs([1e12])", 400, 10001},
        {"settabs([1e300 1e300 Inf])", 400, 10001},
        {"settabs('Name\\tValue')", 5 + 10, 10001},
        {"vertcontrols('x')", 400, 46},
        {"vertcontrols([1 1])", 400, 46},
        {"vertcontrols({})", 400, 46},
        {"vertcontrols(1)", 5 + 5, 10001},
    };
    for (const auto& c : cases) {
        open(c.capacity);
        EXPECT_EQ(call(c.text), c.status) << c.text;
        // Not even the marker may be written on these failures.
        EXPECT_TRUE(list().empty()) << c.text;
        EXPECT_TRUE(guards_kept()) << c.text;
        EXPECT_EQ(left, 0) << c.text;
    }
}

}  // namespace
}  // namespace mervato
