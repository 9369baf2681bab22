// The plot section of the engine table: the rule table names its rows by position, the second
// copies of the 3-D rows share the first copies' rules and handlers, and the rows switched on
// run from VRK while the others still answer 1000.
#include <gtest/gtest.h>

#include <string>

#include "engine/services.h"
#include "mv/mv.h"
#include "mv/support/application_fixture.h"
#include "plot/plot_internal.h"

namespace mervato {
namespace {

TEST(PlotSection, RuleTableNamesTheEngineTablesRows) {
    const ExtensionEntry* table = mv_engine_extension_table();
    for (int32_t k = 0; k < kPlotSectionRows; ++k) {
        EXPECT_STREQ(kPlotSection[k].name, table[kPlotSectionFirst + k].name) << k;
    }
    EXPECT_STREQ(table[kPlotSectionFirst - 2].name, "!Mervato");
    EXPECT_STREQ(table[kPlotSectionFirst + kPlotSectionRows].name, "!Mervato");
    EXPECT_STREQ(plot_section_row(216).name, "plot");
    EXPECT_STREQ(plot_section_row(234).name, "plot3");
}

// plot3 to daspect stand twice: the second copy has the first copy's rule and handler.
TEST(PlotSection, SecondCopiesShareTheFirstCopiesRules) {
    const ExtensionEntry* table = mv_engine_extension_table();
    for (int32_t k = 0; k < 20; ++k) {
        EXPECT_TRUE(plot_section_row(289 + k).rule == plot_section_row(234 + k).rule)
            << plot_section_row(234 + k).name;
        EXPECT_EQ(table[289 + k].handler, table[234 + k].handler) << table[234 + k].name;
    }
    EXPECT_EQ(table[234].handler, as_handler(plot_row_handler<234>));
    for (int32_t position : {216, 218, 219, 220, 221, 222, 223, 224, 225, 226, 227, 228, 229, 230,
                             234, 235, 236, 237, 238, 239, 240, 241, 242, 243, 244, 245, 246, 247,
                             248, 249, 250, 251, 252, 254, 255, 256, 257, 261, 262, 263, 265, 266,
                             271, 272, 273, 274, 276, 277, 278, 280, 282, 283, 284, 285, 286, 287,
                             288}) {
        EXPECT_NE(plot_section_row(position).rule.builder, nullptr) << position;
        EXPECT_EQ(table[position].user_data, nullptr) << position;
    }
}

// The built-ins drawing curves run as command lines into the command subplot; those not built
// yet answer 1000.
class PlotRows : public testing::ApplicationTest {
  protected:
    void SetUp() override {
        compile("variables k\nfigure \"F\"\ndraw t_log(0)\n");
        ASSERT_EQ(mv_init_instance(host.holder(), outcome.instance), 0);
    }
    int command(const std::string& line) {
        return mv_execute_command(host.holder(), line.data(), static_cast<int32_t>(line.size()));
    }
};

TEST_F(PlotRows, SwitchedOnRowsRunTheOthersAnswerNotSupported) {
    const struct {
        const char* line;
        int status;
    } cases[] = {
        {"plot([3 1 2])", kStatusRepaint},
        {"polar([0 1], [1 2])", kStatusRepaint},
        {"plot3([1 2], [3 4], [5 6])", kStatusRepaint},
        {"plot3([1 2], [3 4])", 191},  // below the least argument count of its rows
        {"slider('a', 1, [0 1])", kStatusRepaint},
        {"button('a', 1, 'c')", kStatusRepaint},
        {"pushbutton('a')", kStatusRepaint},
        {"popupmenu('a', {'b'}, 1)", kStatusRepaint},
        {"textfield('a', '', 1)", kStatusRepaint},
        {"settabs('a')", kStatusRepaint},
        {"vertcontrols(1)", kStatusRepaint},
        {"text('a')", kStatusRepaint},
        {"math(0, 0, 'x')", kStatusRepaint},
        {"scale([0 1])", kStatusRepaint},
        {"a = scale;", 0},  // no argument: the figure stays
        {"altscale(false)", kStatusRepaint},
        {"label('x')", kStatusRepaint},
        {"title('x')", kStatusRepaint},
        {"ticks('x', 1)", kStatusRepaint},
        {"plotoption('grid')", kStatusRepaint},
        {"scalefactor(2)", kStatusRepaint},
        {"a = scalefactor;", kStatusRepaint},
        {"legend('a')", kStatusRepaint},
        {"daspect([1 1 1])", kStatusRepaint},
        {"a = daspect;", 0},
        {"title(1)", 46},
        {"bar([1 2])", kStatusRepaint},
        {"area([1 2; 3 4])", kStatusRepaint},
        {"line([1 1], 2)", kStatusRepaint},
        {"circle(0, 0, 1)", kStatusRepaint},
        {"activeregion(0, 2, 0, 1, id=3)", kStatusRepaint},
        {"barh([1 2], 'q')", 108},
        {"contour([0 1; 2 3])", kStatusRepaint},
        {"contour3([0 1; 2 3], [], 2)", kStatusRepaint},
        {"contour([0 1; 2 3], [1 2 3])", 21},
        {"quiver([1 0], [0 1])", kStatusRepaint},
        {"quiver([1 0], [0 1 2])", 20},
        {"surf([1 2; 3 4]); lightangle(0, 0); material(0.3)", kStatusRepaint},
        {"line3([0 0 1], 5); plotpoly(1:3, 1:3, 1:3, 'fan'); mesh([1 2; 3 4])", kStatusRepaint},
        {"sensor3('s', [0 0 1], 5)", 0},  // written, but the figure is not marked changed
        {"camva", 0},
        {"campos([1 2 3])", kStatusRepaint},
        {"camproj('p'); camtarget('auto'); camup('manual'); camva(20)", kStatusRepaint},
        {"camdolly([0 0 1]); camorbit(10, 5); campan(1, 2); camroll(3); camzoom(2)",
         kStatusRepaint},
        {"image([0 1])", kStatusRepaint},
        {"pcolor([1 2; 3 4])", kStatusRepaint},
        {"colormap([0 0 0])", kStatusRepaint},
        {"fplot('sin', [0 1])", kStatusRepaint},
        {"fplot(5)", 46},
        {"bodemag(1, [1 1]); nyquist(1, [1 1], 'r'); sgrid; hgrid; ngrid; zgrid(0.5, 1)",
         kStatusRepaint},
        {"dsigma(-1, 1, 1, 0, 0.1); nichols(1, [1 1 0])", kStatusRepaint},
        {"s = responseset('Delay', 1);", 0},
        {"[m, w] = bodemag(1, [1 1]);", 0},  // values only: the figure stays
        {"step(1, [1 1]); dimpulse(1, [1 -0.5], 0.1); hstep(1, 1, 0.1, 1, [1 1])", kStatusRepaint},
        {"initial(-1, 1, 2); dinitial(0.5, 1, 0.1, 2)", kStatusRepaint},
        {"[y, t] = impulse(1, [1 1]);", 0},  // values only: the figure stays
        {"rlocus(1, [1 2 0])", kStatusRepaint},
        {"L = rlocus(1, [1 2 0]);", 0},  // values only
        {"plotroots([1 0 -1])", kStatusRepaint},
        {"plotroots([1 0 -1], 'r', 1, 2)", 124},
        {"erlocus([1 3 2], eye(2))", kStatusRepaint},
        {"erlocus([1 3 2], eye(2), 1)", 0},  // its errors stay inside, the figure unchanged
    };
    for (const auto& c : cases)
        EXPECT_EQ(command(c.line), c.status) << c.line;
}

// The second plot3 row, reached by its opcode where no subplot is current, answers as plot3's
// handler does.
TEST_F(PlotRows, SecondPlot3RowRunsTheFirstRowsHandler) {
    EngineContext* lang = host.lang();
    int32_t first = -1;
    ASSERT_NE(find_extension_by_name(lang, "plot3", nullptr, 0, &first), nullptr);
    const int32_t second = first + (289 - 234);
    ASSERT_STREQ(mv_engine_extension_table()[289].name, "plot3");
    for (int32_t position : {first, second}) {
        const auto top = lang->descriptor_top;
        for (int k = 0; k < 3; ++k)
            ASSERT_EQ(push_real(lang, k), 0);
        EXPECT_EQ(vm_call_extension_opcode(lang, kFirstExtensionOpcode + position, 3, 0),
                  err::badContext)
            << position;
        drop_below(lang, 0, lang->descriptor_top - top);
    }
}

}  // namespace
}  // namespace mervato
