// The style parser allocates nothing: this program counts every call of the global operator
// new while style strings, colour values, property structs, struct arrays and Name=value
// properties are read, and while plotset and fontset build their structs. The values are made
// by VRK code beforehand; only the calls of a probe row are counted.
#include <gtest/gtest.h>

#include <string>

#include "common/allocation_counter.h"
#include "plot/plot.h"
#include "plot/style.h"
#include "vm/support/run_text.h"

namespace mervato {
namespace {

using testing::allocations;
using testing::ProbeTable;

class StyleNoAllocationTest : public testing::TextRunTest {
  protected:
    void SetUp() override {
        TextRunTest::SetUp();
        table.add_header("!T");
        table.add_row(extension_row("parse", as_handler(&StyleNoAllocationTest::parse), 0, 'A',
                                    0, 0, this));
        table.add_row(extension_row("plotset", as_handler(plotset_builtin), 0, 'A', 1, 1));
        table.add_row(extension_row("fontset", as_handler(fontset_builtin), 0, 'A', 1, 1));
        install(table);
    }

    // parse(..., style[, colour]): gathers the properties, finds the style among the
    // arguments, parses it, and reads a colour given after it; counts the allocations of all
    // of it.
    static int parse(EngineContext* c, int nargin, int nargout, void* user) {
        auto* self = static_cast<StyleNoAllocationTest*>(user);
        const long before = allocations.load();
        int n = nargin;
        int e = gather_style_properties(c, &n);
        int depth = n - 1;
        while (e == 0 && depth >= 0 && !is_style_arg(c, depth))
            --depth;
        const PlotStyle* styles = nullptr;
        int32_t count = 0;
        if (e == 0 && depth >= 0) e = parse_style_arg(c, depth, nullptr, &styles, &count);
        if (e == 0 && depth > 0) {
            uint32_t colour = 0;
            bool given = false;
            e = parse_color_value(c, &colour, &given);
            if (e == 0) --n;
        }
        PlotStyle st;
        if (e == 0) e = style_from_string("r-o,b:", 6, 2, styles, &st);
        self->counted += allocations.load() - before;
        self->status = e;
        self->styles = count;
        drop_below(c, 0, n);
        return nargout < 0 ? push_void(c) : 0;
    }

    ProbeTable table;
    long counted = 0;
    int status = -1;
    int styles = 0;
};

TEST_F(StyleNoAllocationTest, ParsingStyles) {
    const struct {
        const char* call;
        int styles;
    } cases[] = {
        {"parse(1, 2, 'r-o,b:')", 3},
        {"parse(1, 2, 'H(ff000080)', 'orange')", 1},
        {"parse(1, s, [0 0 1 0.5])", 1},
        {"parse(1, sa, uint8([1 2 3]))", 3},
        {"parse(1, {s, s})", 2},
        {"parse(1, 2, LineWidth=2, Color='red')", 1},
        {"parse(1, s, Marker='x')", 1},
        {"parse(1, plotset('Fill', true))", 1},
    };
    ASSERT_EQ(run_text("s = struct('Marker', 'o', 'Color', 'red', 'LineWidth', 2, 'Fill', true, "
                       "'MarkerFaceColor', [0 1 0]);\n"
                       "sa = structarray('Color', {'red', 'green', 'blue'});"),
              0)
        << message();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        counted = 0;
        ASSERT_EQ(run_text(c.call + std::string(";")), 0) << message();
        EXPECT_EQ(status, err::ok);
        EXPECT_EQ(styles, c.styles);
        EXPECT_EQ(counted, 0);
    }
}

TEST_F(StyleNoAllocationTest, OptionStructBuiltins) {
    ASSERT_EQ(push_string(ctx, -1, "LineWidth"), 0);
    ASSERT_EQ(push_real(ctx, 2), 0);
    long before = allocations.load();
    EXPECT_EQ(plotset_builtin(ctx, 2, 1, nullptr), 0);
    EXPECT_EQ(allocations.load() - before, 0);
    ASSERT_EQ(push_string(ctx, -1, "Size"), 0);
    ASSERT_EQ(push_real(ctx, 12), 0);
    before = allocations.load();
    EXPECT_EQ(fontset_builtin(ctx, 2, 1, nullptr), 0);
    EXPECT_EQ(plotset_builtin(ctx, 0, 1, nullptr), 0);
    EXPECT_EQ(allocations.load() - before, 0);
}

}  // namespace
}  // namespace mervato
