// Text at a point, font changes and math text, on the linear test subplot (x' = 5 + 10 x,
// y' = 100 - 10 y) with the recording driver (fake measure: 7 per byte, height 12, descent -3,
// axis 4).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "render/math_text.h"
#include "render/support/display_list_builder.h"
#include "run_fixture.h"

namespace mervato {
namespace {

using testing::DisplayListBuilder;
using testing::Recording;
using testing::RunFixture;
using Lines = std::vector<std::string>;

// Builds a one-element list whose text is counted by a length word rather than ended by a NUL.
// Four header words precede the payload, so the length, fifth in the payload, lands at word 8 of
// the list; the tests that corrupt it rely on that index.
std::vector<double> text_element(int kind, double x, double y, int flags, const std::string& text) {
    std::vector<double> payload = {x, y, 0, double(flags), double(text.size())};
    DisplayListBuilder::append_text(payload, text);
    return DisplayListBuilder().element(kind, payload).words();
}

// Same layout idea as text_element, but size, colour and the box-frame switch sit between the
// flags and the length, so the length is the eighth payload word here. A size of 0 leaves the
// choice to the drawing code.
std::vector<double> math_element(double x, double y, int flags, double size, double colour,
                                 bool box_frames, const std::string& text) {
    std::vector<double> payload = {
        x, y, 0, double(flags), size, colour, box_frames ? 1.0 : 0.0, double(text.size())};
    DisplayListBuilder::append_text(payload, text);
    return DisplayListBuilder().element(kElementMath2D, payload).words();
}

// A font element whose name words are given as bytes (NUL included or not).
std::vector<double> font_element(double size, int style, double colour, const std::string& name) {
    // No length word is stored: the reader has to find the end of the name by its NUL, which is
    // why callers pass the terminator explicitly.
    std::vector<double> payload = {size, double(style), colour};
    DisplayListBuilder::append_text(payload, name);
    return DisplayListBuilder().element(kElementFont, payload).words();
}

TEST(TextElements, TextAtAPointGoesToDrawText) {
    RunFixture f;
    // The point is mapped through the subplot before it reaches the driver: x' = 5 + 10 * 1 = 15
    // and y' = 100 - 10 * 2 = 80. The flags pass through unchanged.
    f.draw(draw_text_element, text_element(kElementText2D, 1, 2, 5, "abc"));
    EXPECT_EQ(f.recording.lines, Lines{"draw_text(15, 80, \"abc\", 3, flags 5, null)"});
}

// What keeps a text element from being drawn: no draw_text, too little scratch, layout only, a
// text length running past the element or not a whole number, a 3-D subplot (the depth sorter
// takes it).
TEST(TextElements, SkippedWithoutTheMeansToDrawIt) {
    struct Case {
        const char* name;
        // Runs after the run state is built and before the element is drawn, so a case can spoil
        // either the fixture (driver, subplot) or the state itself.
        void (*setup)(RunFixture&, RenderRunState&);
        std::vector<double> element;
    };
    const auto good = text_element(kElementText2D, 1, 2, 0, "abc");
    auto too_long = good;
    // "abc" fills 3 bytes of a single 8-byte word, so a length of 9 reaches one byte past the
    // element's end.
    too_long[8] = 9;
    auto fraction = good;
    fraction[8] = 2.5;
    const Case cases[] = {
        {"no draw_text", [](RunFixture& f, RenderRunState&) { f.driver.draw_text = nullptr; },
         good},
        {"scratch of 2", [](RunFixture&, RenderRunState& r) { r.scratch_capacity = 2; }, good},
        {"layout only", [](RunFixture&, RenderRunState& r) { r.layout_only = true; }, good},
        {"length past the end", [](RunFixture&, RenderRunState&) {}, too_long},
        {"fractional length", [](RunFixture&, RenderRunState&) {}, fraction},
        {"3-D subplot", [](RunFixture& f, RenderRunState&) { scale_set_3d(&f.subplot, true); },
         text_element(kElementText3D, 1, 2, 0, "abc")},
        {"3-D math", [](RunFixture& f, RenderRunState&) { scale_set_3d(&f.subplot, true); },
         math_element(1, 2, 0, 10, 0, false, "<math><mi>x</mi></math>")},
    };
    for (const Case& c : cases) {
        // A fresh fixture for each case keeps one case's changed driver or subplot, and its log,
        // from reaching the next.
        RunFixture f;
        std::vector<double> list = c.element;
        RenderRunState run = f.state(list);
        c.setup(f, run);
        ElementView e;
        // The element itself must open even in the cases with a bad length: the refusal under test
        // comes from the drawing function, not from the list reader.
        ASSERT_TRUE(e.open(list.data(), run.length, 0));
        if (e.kind() == kElementMath2D)
            draw_math_element(run, e);
        else
            draw_text_element(run, e);
        EXPECT_TRUE(f.recording.lines.empty()) << c.name << "\n" << f.recording.text();
    }
}

TEST(TextElements, FontsSelectAndRestore) {
    const uint32_t colour = 0xFF00FF00u;
    RunFixture f;
    // The explicit count of 8 keeps the NUL in the string; built from the bare literal, the string
    // would stop before it and the name would lack its terminator.
    f.draw(select_font_element, font_element(14, 3, colour, std::string("Courier\0", 8)));
    // An empty name is still a valid name: it reaches the driver as "", distinct from the null
    // name and null colour that the end-of-font element sends to restore the default.
    f.draw(select_font_element, font_element(0, 0, colour, std::string("\0", 1)));
    f.draw(end_font_element, DisplayListBuilder().element(kElementEndOfFont, {}).words());
    EXPECT_EQ(f.recording.lines,
              (Lines{"select_font(\"Courier\", 14, 3, 0xff00ff00)",
                     "select_font(\"\", 0, 0, 0xff00ff00)", "select_font(null, 0, 0, null)"}));

    // A name without its NUL inside the element, and any font element in a 3-D subplot, do
    // nothing.
    RunFixture g;
    // "Courier!" is exactly 8 bytes and fills its word, so no padding byte can stand in for the
    // missing NUL.
    g.draw(select_font_element, font_element(14, 0, colour, "Courier!"));
    scale_set_3d(&g.subplot, true);
    g.draw(select_font_element, font_element(14, 0, colour, std::string("Arial\0", 6)));
    g.draw(end_font_element, DisplayListBuilder().element(kElementEndOfFont, {}).words());
    EXPECT_TRUE(g.recording.lines.empty()) << g.recording.text();
}

// A host as draw_math_text sets it up, over the fixture's driver.
struct MathFixture {
    GraphicsDriver driver = testing::recording_driver();
    Recording recording;
    MathTextHost host{};

    MathFixture() {
        host.size = 9.6;
        host.colour = 0xFF112233u;
        host.driver = &driver;
        host.device = &recording;
    }
};

TEST(MathCallbacks, MeasureSelectsTimesAndShapesTheBox) {
    struct Case {
        const char* text;
        int level;
        double below, above, width;
        const char* font;
    };
    // Level 0 uses the host's size of 9.6; levels 1 and 2 both use 0.75 of it, 7.2, so the
    // reduction is not applied twice. The texts cover the box shapes: a capital or bracket raises
    // the top from 0.2 to 2.6, and a descender or bracket lowers the bottom from -3.5 to -7. The
    // width is 3 bytes * 7 = 21.
    const Case cases[] = {
        {"Ace", 0, -3.5, 2.6, 21, "select_font(\"Times\", 9.6, 2, 0xff112233)"},
        {"ace", 0, -3.5, 0.2, 21, "select_font(\"Times\", 9.6, 2, 0xff112233)"},
        {"gap", 1, -7, 0.2, 21, "select_font(\"Times\", 7.199999999999999, 2, 0xff112233)"},
        {"(x)", 2, -7, 2.6, 21, "select_font(\"Times\", 7.199999999999999, 2, 0xff112233)"},
    };
    for (const Case& c : cases) {
        MathFixture f;
        double box[5] = {};
        math_measure(c.text, 3, c.level, 1, 0, box, &f.host);
        EXPECT_NEAR(box[2], c.below, 1e-12) << c.text;
        EXPECT_NEAR(box[3], c.above, 1e-12) << c.text;
        EXPECT_NEAR(box[4], c.width, 1e-12) << c.text;
        // Each measurement selects its font and then restores the default, so measuring leaves no
        // font selected behind it.
        EXPECT_EQ(f.recording.lines, (Lines{c.font, "measure_text(\"" + std::string(c.text) + "\")",
                                            "select_font(null, 10, 0, null)"}));
    }

    // Bold alone is style 1; without measure_text a fixed box and no font call.
    MathFixture bold;
    double box[5] = {};
    math_measure("M", 1, 0, 0, 1, box, &bold.host);
    EXPECT_EQ(bold.recording.lines[0], "select_font(\"Times\", 9.6, 1, 0xff112233)");
    MathFixture bare;
    bare.driver.measure_text = nullptr;
    math_measure("Ag", 2, 0, 0, 0, box, &bare.host);
    EXPECT_EQ(box[2], -5);
    EXPECT_EQ(box[3], 20);
    EXPECT_EQ(box[4], 20);
    EXPECT_TRUE(bare.recording.lines.empty());
}

TEST(MathCallbacks, DrawTextTurnsYBackAndStandsOnTheBaseline) {
    // The bytes are red, green, blue, while the driver's colour word has red in its lowest byte
    // and opaque alpha on top: {255, 0, 0} becomes 0xff0000ff. A null colour falls back to the
    // host's.
    const uint8_t red[3] = {255, 0, 0};
    MathFixture down;
    // Formula y grows upwards, so 20 becomes -20 on this y-down driver; the shift of 7, the fake
    // descent of 3 plus the axis height of 4, then gives -13. With y up the same shift is
    // subtracted: 20 - 7 = 13.
    math_draw_text("x", 1, 0, 1, 0, red, 10, 20, &down.host);
    EXPECT_EQ(
        down.recording.lines,
        (Lines{"select_font(\"Times\", 9.6, 2, 0xff0000ff)", "measure_text(\"x\")",
               "draw_text(10, -13, \"x\", 1, flags 9, null)", "select_font(null, 10, 0, null)"}));

    MathFixture up;
    up.driver.y_up = 1;
    math_draw_text("x", 1, 0, 0, 0, nullptr, 10, 20, &up.host);
    EXPECT_EQ(up.recording.lines[0], "select_font(\"Times\", 9.6, 0, 0xff112233)");
    EXPECT_EQ(up.recording.lines[2], "draw_text(10, 13, \"x\", 1, flags 9, null)");

    MathFixture bare;
    // Without a measurement there is no shift to apply, so the text stays at -20 and the flags are
    // 1 instead of 9.
    bare.driver.measure_text = nullptr;
    math_draw_text("x", 1, 0, 0, 0, nullptr, 10, 20, &bare.host);
    EXPECT_EQ(bare.recording.lines[1], "draw_text(10, -20, \"x\", 1, flags 1, null)");
}

TEST(MathCallbacks, LinesTakeTheirWidthFromTheLevel) {
    struct Case {
        int level;
        int32_t width;
    };
    const double x[2] = {1, 2}, y[2] = {3, 4};
    // At size 10, levels 0 and below give 66666 * 10 = 666660 and level 1 gives the thinner 55555
    // * 10 = 555550. Level 1000 stands apart from this scale and gives 1000000.
    for (const Case c : {Case{1000, 1000000}, Case{0, 666660}, Case{-1, 666660}, Case{1, 555550}}) {
        MathFixture f;
        f.host.size = 10;
        math_draw_lines(x, y, 2, c.level, nullptr, &f.host);
        ASSERT_EQ(f.recording.calls.size(), 1u);
        const testing::DrawCall& call = f.recording.calls[0];
        EXPECT_EQ(call.style.line_width, c.width) << c.level;
        EXPECT_EQ(call.style.line_colour, 0xFF112233u);
        EXPECT_EQ(call.style.reserved & 0x03, 0x03);
        EXPECT_EQ(call.points, (std::vector<std::pair<double, double>>{{1, -3}, {2, -4}}));
    }

    // One point is a dot in the line colour; on a y-up driver y stays.
    const uint8_t blue[3] = {0, 0, 255};
    MathFixture dot;
    dot.driver.y_up = 1;
    // The count of 1 makes this a dot at (1, 3); the second entry of the arrays, (2, 4), is not
    // read as a point.
    math_draw_lines(x, y, 1, 1000, blue, &dot.host);
    ASSERT_EQ(dot.recording.calls.size(), 1u);
    const testing::DrawCall& call = dot.recording.calls[0];
    EXPECT_TRUE(call.marker);
    EXPECT_EQ(call.points, (std::vector<std::pair<double, double>>{{1, 3}, {0.5, 0.5}}));
    EXPECT_EQ(call.style.fill_colour, 0xFFFF0000u);
    EXPECT_EQ(call.style.line_colour, 0xFFFF0000u);
    EXPECT_NE(call.style.flags & kStyleFilled, 0);
}

// A line longer than the flip buffer is drawn in pieces of 20 points sharing their ends.
TEST(MathCallbacks, LongLinesAreDrawnInPiecesNeverCut) {
    std::vector<double> x(45), y(45);
    for (int i = 0; i < 45; ++i) {
        x[i] = i;
        y[i] = 2.0 * i;
    }
    MathFixture f;
    math_draw_lines(x.data(), y.data(), 45, 0, nullptr, &f.host);
    // Each piece after the first repeats the last point before it and so adds at most 19 new ones:
    // 20 + 19 + 6 = 45 points, in pieces of 20, 20 and 7.
    ASSERT_EQ(f.recording.calls.size(), 3u);
    std::vector<std::pair<double, double>> joined;
    for (const auto& call : f.recording.calls) {
        if (!joined.empty()) {
            EXPECT_EQ(call.points.front(), joined.back());
            // Drops the shared end point before appending, so that joined ends up with the 45
            // input points, each once.
            joined.pop_back();
        }
        EXPECT_LE(call.points.size(), 20u);
        joined.insert(joined.end(), call.points.begin(), call.points.end());
    }
    ASSERT_EQ(joined.size(), 45u);
    for (int i = 0; i < 45; ++i)
        EXPECT_EQ(joined[i], std::make_pair(double(i), -2.0 * i));
}

TEST(MathCallbacks, AllocatorHandsOutAlignedPiecesUntilFull) {
    alignas(8) uint8_t scratch[64];
    MathTextHost host{};
    host.scratch = scratch;
    host.scratch_bytes = sizeof scratch;
    // A request of 3 bytes takes 8, so the next piece starts at offset 8 and, being 16 long, ends
    // at 24.
    auto* a = static_cast<uint8_t*>(math_alloc(3, &host));
    auto* b = static_cast<uint8_t*>(math_alloc(16, &host));
    EXPECT_EQ(a, scratch);
    EXPECT_EQ(b, scratch + 8);
    // Freeing gives nothing back: the 40 bytes that follow start at 24 and fill the buffer to 64,
    // and after that even a single byte is refused although the first piece was freed.
    math_free(a, &host);
    EXPECT_EQ(math_alloc(40, &host), scratch + 24);
    EXPECT_EQ(math_alloc(1, &host), nullptr);
    // Rounding this size up to a multiple of 8 would wrap round to 0, which would seem to fit; it
    // must be refused instead.
    EXPECT_EQ(math_alloc(SIZE_MAX, &host), nullptr);
}

constexpr const char* kLetter = "<math><mi>x</mi></math>";

// The log of one formula drawn at (100, 50) by draw_math_text.
Lines draw_formula(int flags, double size, bool measure, bool y_up, const char* text = kLetter,
                   size_t scratch_bytes = 1 << 16) {
    MathFixture f;
    if (!measure) f.driver.measure_text = nullptr;
    f.driver.y_up = y_up ? 1 : 0;
    // Doubles give the scratch the 8-byte alignment that the allocator's pieces depend on. The
    // default of 65536 bytes is 8192 of them.
    std::vector<double> scratch(scratch_bytes / 8);
    const uint32_t colour = 0xFF0000FFu;
    draw_math_text(100, 50, flags, text, int(std::strlen(text)), size, &colour, false,
                   scratch.data(), int64_t(scratch_bytes), &f.driver, &f.recording);
    return f.recording.lines;
}

// Returns the first log line that begins with start, or an empty string if there is none, so
// comparing with "" tells whether a kind of call was made at all.
std::string first_with(const Lines& lines, const std::string& start) {
    for (const std::string& line : lines)
        if (line.rfind(start, 0) == 0) return line;
    return "";
}

TEST(MathText, SizeComesFromTheElementOrTheDriver) {
    // Size 0 asks the driver: with the fake measure the result is 9.6, which is 0.8 of its height
    // of 12. A nonzero size is used as given.
    EXPECT_EQ(first_with(draw_formula(1, 0, true, false), "select_font(\"Times\""),
              "select_font(\"Times\", 9.6, 0, 0xff0000ff)");
    EXPECT_EQ(first_with(draw_formula(1, 20, true, false), "select_font(\"Times\""),
              "select_font(\"Times\", 20, 0, 0xff0000ff)");
    // Without measure_text the size shows in the width of a fraction's bar: 66666 x 14.
    const char* fraction = "<math><mfrac><mn>1</mn><mn>2</mn></mfrac></math>";
    EXPECT_NE(first_with(draw_formula(1, 0, false, false, fraction), "draw_polyline")
                  .find("width 933324 "),
              std::string::npos);
}

// The root's x by the horizontal flags; y turned for a y-down driver, moved by the extents
// for the vertical flags. "x" measures 7 wide, extent below -7 / 2, above 0.2.
TEST(MathText, PlacementFollowsTheFlags) {
    struct Case {
        int flags;
        bool y_up;
        const char* text;
    };
    // The letter's box: below -3.5, above 0.2; it is drawn at (root x, -(root y) + 7).
    const Case cases[] = {
        {1, false, "draw_text(100, 57, \"x\", 1, flags 9, null)"},
        {2, false, "draw_text(93, 57, \"x\", 1, flags 9, null)"},
        {0, false, "draw_text(96.5, 57, \"x\", 1, flags 9, null)"},
        {1 | 4, false, "draw_text(100, 57.2, \"x\", 1, flags 9, null)"},
        {1 | 8, false, "draw_text(100, 53.5, \"x\", 1, flags 9, null)"},
        {1, true, "draw_text(100, 43, \"x\", 1, flags 9, null)"},
        {1 | 4, true, "draw_text(100, 42.8, \"x\", 1, flags 9, null)"},
    };
    // The width of 7 puts the root at 100, at 100 - 7 = 93 or, centred, at 100 - 3.5 = 96.5. Flag
    // 4 moves the formula down by its 0.2 above, so its top meets y = 50; flag 8 moves it up by
    // its 3.5 below, so its bottom does. On a y-up driver, down means a smaller y: 43 - 0.2 =
    // 42.8.
    for (const Case& c : cases)
        EXPECT_EQ(first_with(draw_formula(c.flags, 10, true, c.y_up), "draw_text"), c.text)
            << c.flags << " " << c.y_up;
}

// The box frames are switched on after layout (which clears them) and drawn; a formula too
// big for the scratch draws nothing, and the next one draws normally.
TEST(MathText, BoxFramesAndScratchExhaustion) {
    RunFixture f;
    f.draw(draw_math_element, math_element(1, 2, 1, 10, 0xFF0000FFu, true, kLetter));
    const Lines framed = f.recording.lines;
    RunFixture g;
    g.draw(draw_math_element, math_element(1, 2, 1, 10, 0xFF0000FFu, false, kLetter));
    // Both runs draw the same letter at the same place, so the extra calls in the first log come
    // from the frames alone.
    EXPECT_GT(framed.size(), g.recording.lines.size());
    EXPECT_NE(first_with(g.recording.lines, "draw_text"), "");

    std::string big = "<math><mrow>";
    // Sixty pairs make 120 child elements in one row, enough to exhaust the small scratch set
    // below.
    for (int i = 0; i < 60; ++i)
        big += "<mi>a</mi><mo>+</mo>";
    big += "</mrow></math>";
    RunFixture h;
    h.scratch.assign(1200, 0.0);
    h.draw(draw_math_element, math_element(1, 2, 1, 10, 0, false, big));
    EXPECT_EQ(first_with(h.recording.lines, "draw_text"), "") << h.recording.text();
    // Reuses the same fixture and its small scratch, which shows that a failed formula does not
    // keep the space it took. The log was free of draw_text before this call, so one found now
    // belongs to the letter.
    h.draw(draw_math_element, math_element(1, 2, 1, 10, 0, false, kLetter));
    EXPECT_NE(first_with(h.recording.lines, "draw_text"), "");
}

}  // namespace
}  // namespace mervato
