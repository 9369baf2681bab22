// Style arguments made by VRK code: colour values, property structs and struct arrays parsed
// into PlotStyle records, the recognition of a style argument, the folding of Name=value
// properties, the property readers, and the structs of plotset. Probe rows call the functions
// on the arguments they receive and keep what they saw.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "plot/plot.h"
#include "plot/style.h"
#include "support/colours.h"
#include "vm/support/run_text.h"

namespace mervato {
namespace {

using testing::ProbeTable;

using testing::kBlack;
using testing::kBlue;
using testing::kRed;
using testing::kWhite;

// Puts the nine fields into one text, so a single EXPECT_EQ compares a whole record and a failure
// prints what differs.
std::string show(const PlotStyle& st) {
    char buffer[160];
    std::snprintf(buffer, sizeof buffer,
                  "kind %d marker %d flags 0x%02X line %08X fill %08X edge %08X face %08X "
                  "width %d size %d",
                  st.line_kind, st.marker, st.flags, st.line_colour, st.fill_colour,
                  st.marker_edge_colour, st.marker_face_colour, st.line_width, st.marker_size);
    return buffer;
}

// A whole style written out: line kind, marker, flags, four colours, width and size.
PlotStyle style(char kind, char marker, uint8_t flags, uint32_t line, uint32_t fill,
                uint32_t edge, uint32_t face, int32_t width = 0, int32_t size = 0) {
    PlotStyle st{};
    st.line_kind = kind;
    st.marker = marker;
    st.flags = flags;
    st.line_colour = line;
    st.fill_colour = fill;
    st.marker_edge_colour = edge;
    st.marker_face_colour = face;
    st.line_width = width;
    st.marker_size = size;
    return st;
}

// A probe row runs in the middle of a script, calls its function on the arguments as they lie on
// the stack, and keeps the outcome in the members below for the test to check afterwards. The
// function's status is stored and not returned, so run() succeeds even when an argument is
// refused. The members hold the last outcome, so a test has to read them before it runs that probe
// again.
class StyleArgsTest : public testing::TextRunTest {
  protected:
    void SetUp() override {
        TextRunTest::SetUp();
        // The styles row passes the address of base to the parser, so base has to be set up before
        // a script runs. A test that wants another default changes base after SetUp() and before
        // its own run.
        init_plot_style(&base);
        table.add_header("!T");
        table.add("colour", [this](EngineContext* c, int nargin, int nargout) {
            const int before = values();
            given = false;
            // When no colour is given this value must survive, and the cases with empty arguments
            // expect it.
            colour = 0x12345678u;
            status = parse_color_value(c, &colour, &given);
            // parse_color_value pops its argument on success, so finish() is told just what is
            // left. Passing it nargin would drop a value too many.
            popped = before - values();
            raised = message();
            return finish(c, nargin - popped, nargout);
        });
        table.add("styles", [this](EngineContext* c, int nargin, int nargout) {
            const PlotStyle* records = nullptr;
            int32_t count = 0;
            seen.clear();
            // Depth nargin - 1 is the first argument, the deepest one, so the style may have
            // others above it.
            status = parse_style_arg(c, nargin - 1, &base, &records, &count);
            if (status == 0) {
                // Copied before finish() drops the value that took the style's place on the stack.
                seen.assign(records, records + count);
                const ValueDescriptor d = *value_descriptor(c, nargin - 1);
                binary = d.kind == kind_bit(ValueKind::binary) ? d.extra : -1;
                binary_units = d.size;
                above = nargin > 1 ? describe(0) : "";
            }
            return finish(c, nargin, nargout);
        });
        table.add("isstyle", [this](EngineContext* c, int nargin, int nargout) {
            recognised = is_style_arg(c, 0);
            return finish(c, nargin, nargout);
        });
        // Named arguments reach only rows that take any count ('A').
        table.add_row(extension_row("gather", as_handler(&StyleArgsTest::gather), 0, 'A', 0, 0,
                                    this));
        table.add("readers", [this](EngineContext* c, int nargin, int nargout) {
            // readers(s, n, field): each reader on element n's field.
            double n = 0;
            // The element number is at depth 1, between the struct at depth 2 and the field name
            // at depth 0.
            get_real_scalar(c, 1, &n);
            char name[32] = {};
            get_string_into(c, 0, name, sizeof name, nullptr);
            const int before = values();
            const int e = static_cast<int>(n);
            // These start values differ from the results the tests expect, so a reader that leaves
            // its output alone shows up.
            char character = 'z';
            bool truth = false;
            double x = -1;
            bool has = false;
            colour = 0;
            // The four readers are tried on the one field whatever its type. The braced list runs
            // them in the written order, and the tests pick a status by its index: 0 enum, 1 bool,
            // 2 real, 3 colour. The count taken afterwards covers all four together.
            reader_status = {get_enum_property(c, 2, e, name, MarkerNames, &character),
                             get_bool_property(c, 2, e, name, &truth),
                             get_real_property(c, 2, e, name, &x),
                             get_color_property(c, 2, e, name, &colour, &has)};
            reader_values = {static_cast<double>(character), static_cast<double>(truth), x,
                             has ? 1.0 : 0.0};
            unchanged = values() == before;
            return finish(c, nargin, nargout);
        });
        table.add_row(extension_row("plotset", as_handler(plotset_builtin), 0, 'A', 1, 1));
        table.add_row(extension_row("fontset", as_handler(fontset_builtin), 0, 'A', 1, 1));
        install(table);
    }

    // It is static because a handler is a plain function; the fixture comes back through user.
    // gather_style_properties changes the argument count through n, so the loop and finish() use n
    // and not nargin. Going from the deepest value up gives the arguments in call order.
    static int gather(EngineContext* c, int nargin, int nargout, void* user) {
        auto* self = static_cast<StyleArgsTest*>(user);
        int n = nargin;
        self->status = gather_style_properties(c, &n);
        self->args.clear();
        for (int depth = n - 1; depth >= 0; --depth)
            self->args.push_back(self->show_value(depth));
        return finish(c, n, nargout);
    }


    // Drops what the probe left of its arguments and answers as a statement.
    static int finish(EngineContext* c, int left, int nargout) {
        drop_below(c, 0, left);
        return nargout < 0 ? push_void(c) : 0;
    }

    // describe(), with structures written {Name value, ...} and keys as "Name=".
    std::string show_value(int depth) {
        const ValueDescriptor d = *value_descriptor(ctx, depth);
        if (d.kind == kind_bit(ValueKind::named_key)) {
            const char* name = nullptr;
            int length = 0;
            name_pool_get(ctx, d.extra, &name, &length);
            return std::string(name, static_cast<size_t>(length)) + "=";
        }
        if (!is_list_value(d) || d.extra != list_kind_word(ListKind::structure))
            return describe(depth);
        std::string s;
        // Fields count from 1, and the loop ends at the first index without a name. get_field
        // pushes the value, and dropping it again keeps depth pointing at the struct for the next
        // round.
        for (int k = 1;; ++k) {
            const char* name = nullptr;
            int32_t length = 0;
            if (get_field_name(ctx, depth, k, &name, &length) != 0) break;
            const std::string field(name, static_cast<size_t>(length));
            EXPECT_EQ(get_field(ctx, depth, field.c_str(), -1), 0);
            s += (k > 1 ? ", " : "") + field + " " + describe(0);
            drop_below(ctx, 0, 1);
        }
        return "{" + s + "}";
    }

    // Runs the text, which must succeed.
    void run(const std::string& text) {
        ASSERT_EQ(run_text(text), 0) << text << ": " << message();
        unwind_frames(ctx, 0);
    }

    // The records of styles(text).
    std::vector<PlotStyle> parsed(const std::string& value) {
        // The text is pasted in as it stands, so it may carry further arguments after the style,
        // as in "'r-o,b:', 7".
        run("styles(" + value + ");");
        EXPECT_EQ(status, err::ok) << value;
        return seen;
    }

    ProbeTable table;
    PlotStyle base{};
    // Starts at a value other than err::ok, so a probe that never ran can't pass for a success.
    int status = -1;
    uint32_t colour = 0;
    bool given = false;
    int popped = 0;
    std::vector<PlotStyle> seen;
    int32_t binary = -1, binary_units = 0;
    std::string above;
    std::string raised;
    bool recognised = false;
    std::vector<std::string> args;
    std::vector<int> reader_status;
    std::vector<double> reader_values;
    bool unchanged = false;
};

TEST_F(StyleArgsTest, ColourValues) {
    // Colours are stored with red in the low byte and alpha in the high one: uint8([10 20 30])
    // becomes 0xFF1E140A. Real parts, alpha included, are multiplied by 255.9, cut to an integer
    // and reduced to the low byte. uint16 parts keep their high byte: 511 / 256 gives 1. NaN and
    // the infinities count as 0. Names ignore case.
    const struct {
        const char* value;
        uint32_t colour;
        bool given;
    } cases[] = {
        {"'ORANGE'", 0xFF00A5FFu, true},
        {"'DarkGrey'", 0xFFA9A9A9u, true},
        {"'darkgreen'", 0xFF004000u, true},
        {"0.5", 0xFF7F7F7Fu, true},  // 0.5 x 255.9 = 127.95
        {"1", kWhite, true},
        {"[0 0 1 0.5]", 0x7FFF0000u, true},
        {"[1; 0; 0]", kRed, true},
        {"single([0 1 0])", 0xFF00FF00u, true},
        {"uint8([10 20 30])", 0xFF1E140Au, true},
        {"uint8([1 2 3 4])", 0x04030201u, true},
        {"uint16([65535 0 0])", kRed, true},
        {"uint16(511)", 0xFF010101u, true},
        {"1.5", 0xFF7F7F7Fu, true},   // the low byte of 383
        {"-0.5", 0xFF818181u, true},  // the low byte of -127
        {"NaN", kBlack, true},
        {"[Inf -Inf 1]", 0xFFFF0000u, true},
        {"1e300", kBlack, true},  // finite, and a multiple of 256
        {"[]", 0x12345678u, false},
        {"''", 0x12345678u, false},
        {"zeros(1, 0)", 0x12345678u, false},
        {"uint8([])", 0x12345678u, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        run(std::string("colour(") + c.value + ");");
        ASSERT_EQ(status, err::ok);
        EXPECT_EQ(given, c.given);
        EXPECT_EQ(colour, c.colour) << std::hex << colour;
        EXPECT_EQ(popped, 1);
    }
}

TEST_F(StyleArgsTest, ColourValuesRefused) {
    const struct {
        const char* value;
        int status;
    } cases[] = {
        {"[1 2]", err::badSize},
        {"uint8([1 2 3 4 5])", err::badSize},
        {"int8([1 2 3])", err::wrongType},
        {"uint32([1 2 3])", err::wrongType},
        {"true", err::wrongType},
        {"{1}", err::wrongType},
        {"struct('a', 1)", err::wrongType},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        run(std::string("colour(") + c.value + ");");
        EXPECT_EQ(status, c.status);
        // A refused argument stays on the stack, unlike an accepted or empty one, which is popped.
        EXPECT_EQ(popped, 0);
    }
    // Names have to match in full, and the single letter 'k' is no colour name here, though style
    // strings such as 'r-' use letters.
    for (const char* name : {"'orang'", "'lightgoldenrodyellow'", "'k'"}) {
        SCOPED_TRACE(name);
        run(std::string("colour(") + name + ");");
        EXPECT_EQ(identifier(status), "mv:colorname");
        EXPECT_EQ(raised, "Unknown color name");
        EXPECT_EQ(popped, 0);
    }
}

TEST_F(StyleArgsTest, PropertyStructs) {
    const uint32_t green = 0xFF00FF00u;
    // LineWidth and Size are stored in millionths, so 2.5 becomes 2500000. The line kind is '_'
    // when no LineStyle is given, but a Marker without line properties or Stems gives kind 0.
    // Stems without a Marker bring the marker 'o'. Bit 0x80 is absent only where a MarkerFaceColor
    // is given, and bit 0x01 goes as soon as a colour is given; an empty Color doesn't count.
    const struct {
        const char* value;
        PlotStyle expected;
    } cases[] = {
        {"struct('Color', 'red')", style('_', 0, 0x80, kRed, kBlack, kRed, kWhite)},
        {"struct('Marker', 'o', 'MarkerFaceColor', [0 1 0])",
         style(0, 'o', 0x00, kBlack, kBlack, kBlack, green)},
        {"struct('Marker', 'o', 'LineWidth', 1)",
         style('_', 'o', 0x81, kBlack, kBlack, kBlack, kWhite, 1000000)},
        {"struct('Marker', '<')", style(0, '<', 0x81, kBlack, kBlack, kBlack, kWhite)},
        {"struct('Marker', '<>')", style(0, 'd', 0x81, kBlack, kBlack, kBlack, kWhite)},
        {"struct('Marker', '[]')", style(0, '[', 0x81, kBlack, kBlack, kBlack, kWhite)},
        {"struct('Fill', true, 'FillColor', 'blue')",
         style('_', 0, 0x84, kBlue, kBlue, kBlue, kWhite)},
        {"struct('Stems', true, 'LineStyle', '')",
         style('_', 'o', 0xA1, kBlack, kBlack, kBlack, kWhite)},
        {"struct('Marker', 'x', 'Stems', true)",
         style('_', 'x', 0xA1, kBlack, kBlack, kBlack, kWhite)},
        {"struct('LineStyle', ':', 'Size', 2.5, 'ArrowEnd', true, 'ArrowStart', 1)",
         style(':', 0, 0x99, kBlack, kBlack, kBlack, kWhite, 0, 2500000)},
        {"struct('Color', [1 0 0], 'MarkerEdgeColor', 'lime')",
         style('_', 0, 0x80, kRed, kBlack, green, kWhite)},
        {"struct('Stairs', true, 'Fill', false, 'Marker', '')",
         style('_', 0, 0xC1, kBlack, kBlack, kBlack, kWhite)},
        {"struct('LineWidth', -2, 'Marker', [])",
         style('_', 0, 0x81, kBlack, kBlack, kBlack, kWhite, -2000000)},
        {"struct('LineWidth', [], 'Color', [])",
         style('_', 0, 0x81, kBlack, kBlack, kBlack, kWhite)},
        {"struct('LineWidth', int8(2), 'Size', true, 'Color', uint8([255 0 0]))",
         style('_', 0, 0x80, kRed, kBlack, kRed, kWhite, 2000000, 1000000)},
        {"struct('FillColor', 0.5, 'Color', 'black')",
         style('_', 0, 0x84, kBlack, 0xFF7F7F7Fu, kBlack, kWhite)},
    };
    // The edge follows the line colour unless MarkerEdgeColor is given. FillColor takes over line
    // and edge when Color is absent, so 'blue' colours all three, while 0.5 beside Color 'black'
    // colours the fill alone. FillColor also turns filling on without Fill.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const std::vector<PlotStyle> records = parsed(c.value);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(show(records[0]), show(c.expected));
    }
}

TEST_F(StyleArgsTest, PropertyStructOverAWideFilledDefault) {
    // A struct without LineWidth stores width 0, one without Fill clears Filled; the thick
    // bit of the default is kept unless the fill colour takes over the line.
    base.line_width = 3000000;
    base.marker_size = 4000000;
    base.flags = DefaultColors | Filled | Thick;
    base.fill_colour = kBlue;
    // DefaultColors (0x01) goes because a colour is given, and Filled (0x04) because Fill is
    // absent. What stays is Thick (0x02) with 0x80, hence 0x82.
    EXPECT_EQ(show(parsed("struct('Color', 'red')")[0]),
              show(style('_', 0, 0x82, kRed, kBlue, kRed, kWhite)));
    EXPECT_EQ(show(parsed("struct('Marker', 'x')")[0]),
              show(style(0, 'x', 0x83, kBlack, kBlue, kBlack, kWhite)));
    // No FillColor is given, so the blue of the default serves as fill and takes over line and
    // edge too. Filled, DefaultColors and 0x80 make 0x85.
    EXPECT_EQ(show(parsed("struct('Fill', true, 'LineStyle', '-')")[0]),
              show(style('_', 0, 0x85, kBlue, kBlue, kBlue, kWhite)));
}

TEST_F(StyleArgsTest, PropertyStructErrors) {
    // A wrong shape or unknown text in a number or enum property gives unknownOpt, while colour
    // errors keep the status of the colour parser. A width of 3000 is out of range because 3000 x
    // 1000000 exceeds 2147483647, the largest 32-bit value.
    const struct {
        const char* value;
        int status;
    } cases[] = {
        {"struct('LineWidth', [1 2])", err::unknownOpt},
        {"struct('Size', [1 2 3])", err::unknownOpt},
        {"struct('LineStyle', 'zz')", err::unknownOpt},
        {"struct('LineStyle', 'n')", err::unknownOpt},
        {"struct('Marker', 3)", err::unknownOpt},
        {"struct('Marker', 'circle')", err::unknownOpt},
        {"struct('LineWidth', 3000)", err::outOfRangeArg},
        {"struct('LineWidth', NaN)", err::outOfRangeArg},
        {"struct('Size', -Inf)", err::outOfRangeArg},
        {"struct('Color', [1 2])", err::badSize},
        {"struct('MarkerFaceColor', {1})", err::wrongType},
        {"5", err::wrongType},
        {"{1, 2}", err::wrongType},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        run(std::string("styles(") + c.value + ", 9);");
        EXPECT_EQ(status, c.status);
    }
}

TEST_F(StyleArgsTest, ParsedArgumentTakesThePlaceOfTheStyle) {
    // 'r-o,b:' holds the items 'r-', 'o' and 'b:': three records of 28 bytes in 11 units.
    const std::vector<PlotStyle> records = parsed("'r-o,b:', 7");
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(show(records[0]), show(style('-', 0, 0x00, kRed, kBlack, kBlack, kWhite)));
    EXPECT_EQ(show(records[1]), show(style(0, 'o', 0x01, kBlack, kBlack, kBlack, kWhite)));
    EXPECT_EQ(show(records[2]), show(style(':', 0, 0x00, kBlue, kBlack, kBlack, kWhite)));
    EXPECT_EQ(binary, tag_word(BinaryTag::raw_bytes));
    // Three records take 3 x 28 = 84 bytes, rounded up to 11 units of 8. The single record below
    // takes 28 bytes and so 4 units.
    EXPECT_EQ(binary_units, 11);
    EXPECT_EQ(above, "7");

    // An empty string gives one record of the default.
    base.line_width = 5;
    const std::vector<PlotStyle> empty = parsed("''");
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(show(empty[0]), show(base));
    EXPECT_EQ(binary_units, 4);
}

TEST_F(StyleArgsTest, StructArraysAndListsGiveOneRecordPerElement) {
    const uint32_t green = 0xFF008000u;
    for (const char* value :
         {"structarray('Color', {'red', 'green', 'blue'}), 1", "{struct('Color', 'red'), "
                                                               "struct('Color', 'green'), "
                                                               "struct('Color', 'blue')}"}) {
        SCOPED_TRACE(value);
        const std::vector<PlotStyle> records = parsed(value);
        ASSERT_EQ(records.size(), 3u);
        const uint32_t colours[] = {kRed, green, kBlue};
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(show(records[i]),
                      show(style('_', 0, 0x80, colours[i], kBlack, colours[i], kWhite)));
    }
    // Each element keeps its own values; an error in the second stops the parse.
    const std::vector<PlotStyle> two = parsed("structarray('LineWidth', {1, 2})");
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].line_width, 1000000);
    EXPECT_EQ(two[1].line_width, 2000000);
    run("styles(structarray('Marker', {'o', 'q'}));");
    EXPECT_EQ(status, err::unknownOpt);
    // Parsing looks at each element, so the 5 is refused, although is_style_arg accepts such a
    // list by its first element.
    run("styles({struct('Color', 'red'), 5});");
    EXPECT_EQ(status, err::wrongType);
}

TEST_F(StyleArgsTest, PropertyReadersOnElementTwo) {
    run("readers(structarray('Color', {'red', 'blue'}), 2, 'Marker');");
    EXPECT_EQ(reader_status, (std::vector<int>{39, 39, 39, 39}));
    EXPECT_TRUE(unchanged);

    run("readers(structarray('Marker', {'o', '<>'}), 2, 'Marker');");
    EXPECT_EQ(reader_status[0], 0);
    EXPECT_EQ(reader_values[0], 'd');
    EXPECT_TRUE(unchanged);
    run("readers(structarray('Fill', {false, true}), 2, 'Fill');");
    EXPECT_EQ(reader_status[1], 0);
    EXPECT_EQ(reader_values[1], 1);
    // An empty Size reads as 0 with success. The probe's x starts at -1, so the 0 was written by
    // the reader.
    run("readers(structarray('Size', {1, []}), 2, 'Size');");
    EXPECT_EQ(reader_status[2], 0);
    EXPECT_EQ(reader_values[2], 0);
    run("readers(structarray('Color', {'red', 'blue'}), 2, 'Color');");
    EXPECT_EQ(reader_status[3], 0);
    EXPECT_EQ(colour, kBlue);
    // Errors leave the stack as it was too.
    run("readers(structarray('Color', {'red', 'nocolour'}), 2, 'Color');");
    EXPECT_EQ(reader_status[0], err::unknownOpt);
    EXPECT_EQ(identifier(reader_status[3]), "mv:colorname");
    EXPECT_TRUE(unchanged);
}

TEST_F(StyleArgsTest, RecognisesStyleArguments) {
    // A struct counts as a style if it has fields and each name is a style property, matched with
    // case; one foreign name is enough to refuse it. A list is judged by its first element, so a 5
    // behind a struct passes and a 5 before it doesn't.
    const struct {
        const char* value;
        bool style;
    } cases[] = {
        {"'r'", true},
        {"''", true},
        {"struct('LineWidth', 1)", true},
        {"structarray('Color', {'red', 'blue'})", true},
        {"{struct('LineWidth', 1), 5}", true},
        {"plotset()", true},
        {"struct('LineWidth', 1, 'Foo', 2)", false},
        {"struct('linewidth', 1)", false},
        {"struct()", false},
        {"5", false},
        {"{}", false},
        {"{5, struct('LineWidth', 1)}", false},
        {"fontset()", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // Preset to the wrong answer, so a probe that doesn't run fails the case.
        recognised = !c.style;
        run(std::string("isstyle(") + c.value + ");");
        EXPECT_EQ(recognised, c.style);
    }
}

TEST_F(StyleArgsTest, GathersNamedProperties) {
    // Style properties given as Name=value are folded into a style struct already among the
    // arguments: a new value replaces the old one, as LineWidth 3 becomes 1, and the struct keeps
    // its place. Without such a struct a new one follows the positional arguments, even after a
    // string style. Other names stay as they are, behind the struct. A struct array takes no
    // properties, so Color= remains a named argument.
    const struct {
        const char* call;
        std::vector<std::string> args;
    } cases[] = {
        {"gather(1, 2, LineWidth=2)", {"1", "2", "{LineWidth 2}"}},
        {"gather(1, 2, s, Color='red')", {"1", "2", "{LineWidth 3, Color 'red'}"}},
        {"gather(s, 7, LineWidth=1)", {"{LineWidth 1}", "7"}},
        {"gather(1, 2, 'r', LineWidth=2)", {"1", "2", "'r'", "{LineWidth 2}"}},
        {"gather(1, 2, Foo=3)", {"1", "2", "Foo=", "3"}},
        {"gather(1, 2, Foo=3, LineWidth=2)", {"1", "2", "{LineWidth 2}", "Foo=", "3"}},
        {"gather(1, sa, Color='red')", {"1", "{...}", "Color=", "'red'"}},
        {"gather(1, s)", {"1", "{LineWidth 3}"}},
        {"gather(1, 2)", {"1", "2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        run(std::string("s = struct('LineWidth', 3); sa = structarray('Color', {'k', 'w'}); ") +
            c.call + ";");
        EXPECT_EQ(status, err::ok);
        EXPECT_EQ(args, c.args);
    }
}

TEST_F(StyleArgsTest, PlotsetStructIsAStyle) {
    // All properties at their defaults parse like the default with no face colour given.
    EXPECT_EQ(show(parsed("plotset()")[0]),
              show(style('_', 0, 0x81, kBlack, kBlack, kBlack, kWhite)));
    EXPECT_EQ(show(parsed("plotset('LineWidth', 2, 'Color', 'blue')")[0]),
              show(style('_', 0, 0x80, kBlue, kBlack, kBlue, kWhite, 2000000)));
    // Calls run_text() directly because run() asserts success, so the failed text has to be
    // unwound here by hand.
    EXPECT_EQ(run_text("s = plotset('Foo', 1);"), err::unknownOpt);
    unwind_frames(ctx, 0);
    EXPECT_EQ(run_text("f = fontset('Foo', 1);"), err::unknownOpt);
    unwind_frames(ctx, 0);
}

}  // namespace
}  // namespace mervato
