// Styles as the curve builder applies them: Name=value properties folded into a struct, a
// property struct merged with named properties, and struct arrays and lists of structs whose
// records the curves take in turn. Each case reads the style block of every written curve.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "plot/plot_internal.h"
#include "support/colours.h"
#include "support/plot_lists.h"
#include "vm/support/run_text.h"

namespace mervato {
namespace {

using testing::kBlack;
using testing::kBlue;
using testing::kGreen;
using testing::kRed;
using testing::kWhite;

// A style from a property struct that names only colours and widths over the initial style:
// solid line, no marker, DefaultMarkerFace, the marker edge following the line colour.
PlotStyle from_properties(uint32_t line, int32_t width, uint8_t flags = DefaultMarkerFace) {
    PlotStyle st;
    init_plot_style(&st);
    st.flags = flags;
    st.line_colour = line;
    st.marker_edge_colour = line;
    st.marker_face_colour = kWhite;
    st.line_width = width;
    return st;
}

class CurveStyles : public testing::TextRunTest {
  protected:
    void SetUp() override {
        TextRunTest::SetUp();
        init_plot_style(&base);
        testing::frame_subplot(&subplot);
        table.add_row(extension_row("plot", as_handler(&CurveStyles::plot), 0, 'A', 0, 0, this));
        table.add_row(extension_row("plotset", as_handler(plotset_builtin), 0, 'A', 1, 1));
        install(table);
    }

    static int plot(EngineContext* c, int nargin, int, void* user) {
        auto* self = static_cast<CurveStyles*>(user);
        const int below = self->values() - nargin;
        self->length = 0;
        self->status = build_plot(c, nargin, &self->subplot, 0, self->list.data(),
                                  static_cast<int32_t>(self->list.size()), &self->length,
                                  &self->base);
        drop_below(c, 0, self->values() - below);
        return 0;
    }

    // Runs the text; the style doubles and id of each curve written.
    void run(const std::string& text) {
        status = -1;
        ASSERT_EQ(run_text(text), 0) << text << ": " << message();
        unwind_frames(ctx, 0);
        styles.clear();
        ids.clear();
        const std::vector<double> l(list.begin(), list.begin() + length);
        ASSERT_TRUE(testing::walks_exactly(l));
        for (int32_t e = 5; e < length; e = display_element_next(l.data(), length, e)) {
            styles.emplace_back(l.begin() + e + 4, l.begin() + e + 12);
            ids.push_back(l[static_cast<size_t>(e) + 1]);
        }
    }

    testing::ProbeTable table;
    PlotStyle base{};
    Subplot subplot;
    std::vector<double> list = std::vector<double>(2000);
    int32_t length = 0;
    int status = -1;
    std::vector<std::vector<double>> styles;
    std::vector<double> ids;
};

TEST_F(CurveStyles, NamedPropertiesBecomeTheStyle) {
    const struct {
        const char* call;
        PlotStyle style;
        double id;
    } cases[] = {
        {"plot(x, y, LineWidth=2)", from_properties(kBlack, 2000000, 0x81), -1},
        {"plot(x, y, s, Color='red')", from_properties(kRed, 3000000), -1},
        {"plot(x, y, Color='blue', id=4)", from_properties(kBlue, 0), 4},
        {"plot(x, y, s, 6)", from_properties(kBlack, 3000000, 0x81), 6},
        {"plot(x, y, plotset('Color', [0 0 1]), 2)", from_properties(kBlue, 0), 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        run(std::string("x = [1 2 3]; y = [4 5 6]; s = struct('LineWidth', 3);\n") + c.call +
            ";");
        ASSERT_EQ(status, err::ok);
        ASSERT_EQ(styles.size(), 1u);
        EXPECT_EQ(styles[0], testing::style_doubles(c.style));
        EXPECT_EQ(ids[0], c.id);
    }
}

TEST_F(CurveStyles, CurvesTakeTheRecordsInTurn) {
    // Five curves over three records: curves 4 and 5 take records 1 and 2.
    for (const char* value : {"structarray('Color', {'red', 'green', 'blue'})",
                              "{struct('Color', 'red'), struct('Color', 'green'), "
                              "struct('Color', 'blue')}",
                              "'r,g,b'"}) {
        SCOPED_TRACE(value);
        run(std::string("plot([1 2], [1 2; 3 4; 5 6; 7 8; 9 10], ") + value + ");");
        ASSERT_EQ(status, err::ok);
        ASSERT_EQ(styles.size(), 5u);
        const bool text = value[0] == '\'';
        const uint32_t colours[] = {kRed, kGreen, kBlue, kRed, kGreen};
        for (size_t i = 0; i < 5; ++i) {
            PlotStyle expected = from_properties(colours[i], 0);
            if (text) {
                expected.flags = 0;
                expected.marker_edge_colour = kBlack;
            }
            EXPECT_EQ(styles[i], testing::style_doubles(expected)) << "curve " << i + 1;
        }
    }
}

TEST_F(CurveStyles, StyleErrorsWriteNothing) {
    const struct {
        const char* call;
        int status;
    } cases[] = {
        {"plot(x, y, 'r', LineWidth=2)", err::wrongType},
        {"plot(x, y, LineWidth=[1 2])", err::unknownOpt},
        {"plot(x, y, 'q')", err::unknownOpt},
        {"plot(x, y, struct('Color', [1 2]))", err::badSize},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        run(std::string("x = [1 2 3]; y = [4 5 6];\n") + c.call + ";");
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(length, 0);
    }
}

}  // namespace
}  // namespace mervato
