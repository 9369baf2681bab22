// Controls drawn by applications: a control panel through redraw, keys, undo and the engine
// image; controls where no subplot is being drawn; controls and layout built-ins as command
// lines, one of them outgrowing the display list.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mv/mv.h"
#include "mv/support/application_fixture.h"
#include "support/plot_application.h"
#include "support/plot_lists.h"

namespace mervato {
namespace {

using testing::instance_list;

constexpr const char* kPanel =
    "variables gain on mode\n"
    "init (gain) = 0.5\n"
    "init (on) = 1\n"
    "init (mode) = 2\n"
    "figure \"Panel\"\n"
    "draw panel(gain, on, mode)\n"
    "keydown \"u\" (gain) = gain + 0.25\n"
    "functions {@\n"
    "function panel(gain, on, mode)\n"
    "  settabs('Name\\tValue'); vertcontrols(true);\n"
    "  slider('Gain', gain, [0 1], id=1);\n"
    "  button('On', on, 'c', id=2);\n"
    "  popupmenu('Mode', {'Off', 'On'}, mode, id=3);\n"
    "  textfield('Gain = ', '%.2f', gain, id=4);\n"
    "@}\n";

// The elements of a list after its marker.
struct Element {
    int32_t kind;
    double id;
    std::vector<double> payload;
};

std::vector<Element> elements_of(const std::vector<double>& l) {
    std::vector<Element> out;
    for (size_t e = 5; e + 4 <= l.size(); e += 4 + static_cast<size_t>(l[e + 3])) {
        const auto end = e + 4 + static_cast<size_t>(l[e + 3]);
        out.push_back({static_cast<int32_t>(l[e]), l[e + 1],
                       std::vector<double>(l.begin() + static_cast<ptrdiff_t>(e + 4),
                                           l.begin() + static_cast<ptrdiff_t>(end))});
    }
    return out;
}

// The text that a text field shows after its label.
std::string field_text(const Element& field) {
    const auto area = static_cast<size_t>(field.payload[7]) - 17;
    std::string bytes(area, '\0');
    std::memcpy(bytes.data(), &field.payload[8], area);
    return bytes.substr(bytes.find('\0') + 1).c_str();
}

// The panel's shape, its slider value and the text its text field shows.
void expect_panel(const std::vector<double>& l, double gain, const std::string& shown) {
    ASSERT_GE(l.size(), 5u);
    EXPECT_EQ(std::vector<double>(l.begin(), l.begin() + 5), testing::subplot_marker(0));
    EXPECT_TRUE(testing::walks_exactly(l));
    const std::vector<Element> e = elements_of(l);
    ASSERT_EQ(e.size(), 6u);
    const std::vector<int32_t> kinds = {e[0].kind, e[1].kind, e[2].kind,
                                        e[3].kind, e[4].kind, e[5].kind};
    EXPECT_EQ(kinds, (std::vector<int32_t>{72, 73, 65, 68, 70, 71}));
    const std::vector<double> ids = {e[2].id, e[3].id, e[4].id, e[5].id};
    EXPECT_EQ(ids, (std::vector<double>{1, 2, 3, 4}));
    EXPECT_EQ(e[1].payload[0], 1) << "vertical layout";
    EXPECT_EQ(e[2].payload[8], gain) << "slider value";
    EXPECT_EQ(e[3].payload[0], 1) << "check box value";
    EXPECT_EQ(e[4].payload[0], 2) << "selection";
    EXPECT_EQ(e[5].payload[5], gain) << "text field value";
    EXPECT_EQ(field_text(e[5]), shown);
}

using ControlsApplication = testing::PlotApplication;
using SmallestBlockPanel = testing::SmallestBlockApplication;

TEST_F(SmallestBlockPanel, RedrawKeyUndoAndImage) {
    open(kPanel);
    init();
    const int32_t instance = outcome.instance;
    ASSERT_EQ(mv_redraw(host.holder(), instance), 0) << host.take_output(2);
    expect_panel(list(), 0.5, "0.50");

    EXPECT_EQ(mv_key_down(host.holder(), instance, 'u'), kStatusRepaint);
    ASSERT_EQ(mv_redraw(host.holder(), instance), 0);
    expect_panel(list(), 0.75, "0.75");
    EXPECT_EQ(mv_undo(host.holder(), instance), kStatusRepaint);
    ASSERT_EQ(mv_redraw(host.holder(), instance), 0);
    expect_panel(list(), 0.5, "0.50");
    expect_restored_redraw(list());
}

// A mouse handler draws into no subplot: every control answers 400 before it reads an
// argument (the label 5 would give 45).
TEST_F(ControlsApplication, MouseHandlerControlsAnswerBadContext) {
    for (const char* call :
         {"slider(5, 1, [0 1])", "button(5, 1)", "pushbutton(5)", "popupmenu(5, 1, 1)",
          "textfield(5, 1, 1)", "settabs({1})", "vertcontrols('x')"}) {
        compile(std::string("variables k\nfigure \"F\"\ndraw pushbutton('A')\nmousedown ") + call +
                "\n");
        init();
        ASSERT_EQ(mv_redraw(host.holder(), outcome.instance), 0);
        const std::vector<double> drawn = list();
        EXPECT_EQ(mv_call_handler(host.holder(), outcome.instance, handler(kRecordMouseDown, 0, 3),
                                  false, true, false, -1, kRecordMouseDown, false, 0, 1, -1,
                                  nullptr, 0, nullptr, "mousedown"),
                  400)
            << call;
        EXPECT_EQ(list(), drawn) << call;
    }
}

// Command lines draw into the command subplot and the figure changed; settabs and vertcontrols
// answer 0 even when they write nothing, and the figure changed all the same.
TEST_F(ControlsApplication, CommandLines) {
    compile("variables k\nfigure \"F\"\ndraw t_log(0)\n");
    init();
    const struct {
        const char* line;
        int status;
        int32_t kind;  // of the element written; 0 for none
    } cases[] = {
        {"slider('a', 1, [0 1])", kStatusRepaint, 65},
        {"button('a', 1, 'r')", kStatusRepaint, 69},
        {"pushbutton('a')", kStatusRepaint, 67},
        {"popupmenu('a', {'b'}, 1)", kStatusRepaint, 70},
        {"textfield('a', '', 1)", kStatusRepaint, 71},
        {"settabs('a')", kStatusRepaint, 72},
        {"vertcontrols(false)", kStatusRepaint, 73},
        {"settabs({1})", kStatusRepaint, 0},
        {"settabs([1e12])", kStatusRepaint, 0},
        {"vertcontrols('x')", kStatusRepaint, 0},
        {"slider('a', 1, [0 1 2])", 21, 0},
        {"popupmenu('a', {'b'}, 2)", 29, 0},
    };
    for (const auto& c : cases) {
        const std::vector<double> before = list();
        EXPECT_EQ(command(c.line), c.status) << c.line;
        const std::vector<double> after = list();
        if (c.kind == 0) {
            EXPECT_EQ(after, before) << c.line;
        } else {
            const size_t at = before.empty() ? 5 : before.size();  // after the list's marker
            ASSERT_GT(after.size(), at) << c.line;
            EXPECT_EQ(after[at], c.kind) << c.line;
        }
    }
}

// Many push buttons in one command: the block, reserved at the fixture's limit, holds them all,
// each written once.
TEST_F(SmallestBlockPanel, ManyPushButtonsAreWrittenOnce) {
    compile("variables k\nfigure \"F\"\ndraw t_log(0)\n");
    init();
    EXPECT_EQ(command("pushbutton(repmat(['A' char(10)], 1, 300))"), kStatusRepaint);
    const std::vector<double> l = list();
    EXPECT_TRUE(testing::walks_exactly(l));
    const std::vector<Element> e = elements_of(l);
    EXPECT_EQ(e.size(), 300u);
    double a = 0;  // the label packed into a double
    std::memcpy(&a, "A", 1);
    for (size_t k = 0; k < e.size(); ++k) {
        EXPECT_EQ(e[k].kind, 67) << k;
        EXPECT_EQ(e[k].payload, (std::vector<double>{0, 0, 0, 0, 4278190080.0, 1, a})) << k;
    }
    EXPECT_EQ(l[l.size() - 11 + 2], static_cast<double>(e.size())) << "curve numbers from 1";
}

}  // namespace
}  // namespace mervato
