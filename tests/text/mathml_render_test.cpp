// The MathML renderer's record: the drawing pass (phantoms, content elements, prefixes, debug
// drawings), 16-bit mode, the host allocator's blocks and refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/mathml_host.h"

namespace mervato {
namespace {

using testing::Color;
using testing::MathmlHost;

constexpr double kTolerance = 1e-12;

// The rows are uneven on purpose: two cells, then three. The table draws five texts, the number
// that the refusal test below measures its results against.
const std::string kTable =
    "<math><mtable><mtr><mtd><mn>1</mn></mtd><mtd><mn>22</mn></mtd></mtr>"
    "<mtr><mtd><mn>3</mn></mtd><mtd><mn>4</mn></mtd><mtd><mn>5</mn></mtd></mtr></mtable></math>";

TEST(MathmlRender, PhantomsContentElementsAndPrefixes) {
    MathmlHost phantom;
    ASSERT_EQ(phantom.draw("<math><mrow><mphantom><mi>x</mi></mphantom><mi>y</mi></mrow></math>"),
              0);
    ASSERT_EQ(phantom.texts.size(), 1u);
    EXPECT_EQ(phantom.texts[0].text, "y");
    // The phantom's x is not drawn but still takes its room, so y starts at 10 instead of 0.
    EXPECT_NEAR(phantom.texts[0].x, 10, kTolerance);

    MathmlHost content;
    ASSERT_EQ(content.layout("<math><apply><ci>a</ci><ci>b</ci></apply></math>"), 0);
    // root[4] is the formula's width. The content elements add nothing to it, yet both names are
    // still drawn, one over the other at 0.
    EXPECT_NEAR(content.root[4], 0, kTolerance);
    ASSERT_EQ(content.render(), 0);
    for (const char* name : {"a", "b"}) {
        EXPECT_NEAR(content.text(name).x, 0, kTolerance);
        EXPECT_TRUE(content.text(name).italic);
    }

    MathmlHost upright;
    ASSERT_EQ(upright.draw("<math><mtext>x</mtext><mn>1</mn></math>"), 0);
    EXPECT_FALSE(upright.text("x").italic);
    EXPECT_FALSE(upright.text("1").italic);

    MathmlHost prefixed;
    ASSERT_EQ(prefixed.draw("<m:math><m:mi>x</m:mi></m:math>"), 0);
    EXPECT_NEAR(prefixed.text("x").x, 0, kTolerance);
    EXPECT_TRUE(prefixed.text("x").italic);

    MathmlHost again;
    ASSERT_EQ(again.draw("<math><mi>x</mi></math>"), 0);
    ASSERT_EQ(again.draw("<math><mn>2</mn><mi>y</mi></math>"), 0);
    // The host's record keeps growing over draws: one text from the first formula, then two from
    // the second. Positions do start afresh, so y sits at 10, just after the "2".
    ASSERT_EQ(again.texts.size(), 3u);
    EXPECT_EQ(again.texts[1].text, "2");
    EXPECT_NEAR(again.texts[2].x, 10, kTolerance);
}

TEST(MathmlRender, OneTextPerElement) {
    // A second run of character data (after a comment) is neither measured nor drawn.
    MathmlHost host;
    ASSERT_EQ(host.draw("<math><mi>a<!-- c -->b</mi><mn>1</mn></math>"), 0);
    ASSERT_EQ(host.texts.size(), 2u);
    EXPECT_EQ(host.texts[0].text, "a");
    // The "1" starts at 10, the width of the single letter a. Had the b been measured as well, it
    // would start further right.
    EXPECT_NEAR(host.text("1").x, 10, kTolerance);

    // Both passes choose the same run: an invisible operator's run keeps the later "+" out.
    MathmlHost invisible;
    ASSERT_EQ(invisible.draw("<math><mo>&InvisibleTimes;<!-- c -->+</mo></math>"), 0);
    EXPECT_TRUE(invisible.texts.empty());
    // The count of measuring calls is pinned as well as the drawing, because a measured but
    // undrawn "+" would otherwise go unnoticed.
    EXPECT_EQ(invisible.measures.size(), 2u);
}

TEST(MathmlRender, DebugDrawings) {
    MathmlHost host;
    ASSERT_EQ(host.layout("<math><mi>x</mi></math>"), 0);
    // The flag must be set between layout and render, since layout clears it, as the end of this
    // test shows.
    host.renderer.outline_boxes = 1;
    ASSERT_EQ(host.render(), 0);
    ASSERT_EQ(host.lines.size(), 4u);  // rectangle and baseline of mi, then of math
    const Color box = std::array<int, 3>{170, 170, 170};
    const Color baseline = std::array<int, 3>{100, 100, 100};
    // Rectangles are at even indices, each followed by its baseline. The math element holds
    // nothing but the mi, so both boxes have the same extent: 0 to 10 across and -2 to 8 in
    // height. Five points close a rectangle, the last repeating the first.
    for (int i : {0, 2}) {
        const auto& r = host.lines[static_cast<size_t>(i)];
        ASSERT_EQ(r.x.size(), 5u);
        EXPECT_EQ(r.color, box);
        EXPECT_EQ(r.level, kMathmlDebugLineLevel);
        EXPECT_EQ(r.x.front(), r.x.back());
        EXPECT_EQ(r.y.front(), r.y.back());
        EXPECT_EQ(*std::min_element(r.x.begin(), r.x.end()), 0);
        EXPECT_EQ(*std::max_element(r.x.begin(), r.x.end()), 10);
        EXPECT_EQ(*std::min_element(r.y.begin(), r.y.end()), -2);
        EXPECT_EQ(*std::max_element(r.y.begin(), r.y.end()), 8);
        const auto& b = host.lines[static_cast<size_t>(i + 1)];
        EXPECT_EQ(b.color, baseline);
        EXPECT_EQ(b.level, kMathmlDebugLineLevel);
        EXPECT_EQ(b.x, (std::vector<double>{0, 10}));
        EXPECT_EQ(b.y, (std::vector<double>{0, 0}));
    }

    MathmlHost marks;
    ASSERT_EQ(marks.layout("<math><mi>x</mi></math>"), 0);
    marks.renderer.mark_origins = 1;
    // The root box can be changed after layout, and render then works from the changed value. With
    // the origin moved to 3 and arms of 1.25, the horizontal stroke runs from 3 - 1.25 = 1.75 to 3
    // + 1.25 = 4.25. The vertical one spans -1.25 to 1.25 because y stays 0.
    marks.root[0] = 3;
    ASSERT_EQ(marks.render(), 0);
    ASSERT_EQ(marks.lines.size(), 2u);
    for (const auto& line : marks.lines) {
        EXPECT_EQ(line.color, (std::array<int, 3>{255, 0, 0}));
        EXPECT_EQ(line.level, kMathmlDebugLineLevel);
    }
    EXPECT_EQ(marks.lines[0].x, (std::vector<double>{1.75, 4.25}));
    EXPECT_EQ(marks.lines[1].y, (std::vector<double>{-1.25, 1.25}));

    // A new layout clears both flags.
    ASSERT_EQ(marks.layout("<math><mi>x</mi></math>"), 0);
    EXPECT_EQ(marks.renderer.outline_boxes, 0);
    EXPECT_EQ(marks.renderer.mark_origins, 0);
}

// The constructor argument selects UTF-8, so the narrow host takes bytes and the wide one 16-bit
// units. Coordinates are compared exactly, without kTolerance, because the character width must
// have no effect on the arithmetic.
TEST(MathmlRender, SixteenBitModeDrawsTheSame) {
    const char* const texts[] = {
        "<math><mrow><mi>x</mi><mo>-</mo><mi>y</mi></mrow></math>",
        "<math><mfenced open=\"{\"><mfrac><mn>1</mn><msqrt><mn>2</mn></msqrt></mfrac></mfenced>"
        "</math>",
        "<math><mover><mi>&#x3B1;</mi><mo>&#x2192;</mo></mover><mi>&#xE9;t&#xE9;</mi></math>",
        kTable.c_str(),
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        MathmlHost narrow(true);
        MathmlHost wide(false);
        ASSERT_EQ(narrow.draw(text), 0);
        ASSERT_EQ(wide.draw(text), 0);
        ASSERT_EQ(narrow.texts.size(), wide.texts.size());
        for (size_t i = 0; i < narrow.texts.size(); ++i) {
            EXPECT_EQ(narrow.texts[i].text, wide.texts[i].text);
            EXPECT_EQ(narrow.texts[i].x, wide.texts[i].x);
            EXPECT_EQ(narrow.texts[i].y, wide.texts[i].y);
            // Counts characters in the UTF-8 record by leaving out continuation bytes, whose top
            // two bits are 10. The last identifier of the third formula takes five bytes but
            // counts as 3, which must equal the length in 16-bit units that the wide host was
            // given.
            int characters = 0;
            for (char c : wide.texts[i].text)
                characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
            EXPECT_EQ(wide.texts[i].length, characters);
        }
        ASSERT_EQ(narrow.lines.size(), wide.lines.size());
        for (size_t i = 0; i < narrow.lines.size(); ++i) {
            EXPECT_EQ(narrow.lines[i].x, wide.lines[i].x);
            EXPECT_EQ(narrow.lines[i].y, wide.lines[i].y);
        }
        // Nothing calls free_mathml here: a successful render has already given back the blocks of
        // the layout.
        EXPECT_TRUE(wide.live.empty());
    }
}

TEST(MathmlRender, ArraysGrowBySixteen) {
    std::string text = "<math>";
    for (int i = 0; i < 39; ++i)
        text += "<mi>x</mi>";
    text += "</math>";
    MathmlHost host;
    ASSERT_EQ(host.layout(text), 0);
    std::vector<size_t> box_blocks;
    // Picks the requests for the box array out of the host's record by size: a whole number of
    // boxes, and at least the first sixteen. The 39 identifiers and the math element need 40
    // boxes, so the array goes through 16 and 32 to 48.
    for (size_t size : host.sizes)
        if (size % sizeof(MathmlBox) == 0 && size >= 16 * sizeof(MathmlBox))
            box_blocks.push_back(size / sizeof(MathmlBox));
    EXPECT_EQ(box_blocks, (std::vector<size_t>{16, 32, 48}));
    // Each x is 10 wide, so the row measures 39 * 10 = 390 and the last one starts at 380. This
    // also shows that boxes written before a growth step kept their contents.
    EXPECT_NEAR(host.root[4], 390, kTolerance);
    ASSERT_EQ(host.render(), 0);
    ASSERT_EQ(host.texts.size(), 39u);
    EXPECT_NEAR(host.texts[38].x, 380, kTolerance);
    EXPECT_TRUE(host.live.empty());
    EXPECT_EQ(host.bad_frees, 0);

    // Nesting deeper than the stack grows it the same way.
    std::string deep;
    // Twenty mrow elements inside math, with an mi at the bottom, make 22 levels. That is more
    // than 16 and fewer than 32, so a single request for 32 entries of int32_t is expected.
    for (int i = 0; i < 20; ++i)
        deep += "<mrow>";
    deep += "<mi>x</mi>";
    for (int i = 0; i < 20; ++i)
        deep += "</mrow>";
    MathmlHost nested;
    ASSERT_EQ(nested.draw("<math>" + deep + "</math>"), 0);
    int stacks = 0;
    for (size_t size : nested.sizes)
        stacks += size == 32 * sizeof(int32_t);
    EXPECT_EQ(stacks, 1);
    EXPECT_EQ(nested.texts.size(), 1u);
    EXPECT_TRUE(nested.live.empty());
}

TEST(MathmlRender, FreeAndRenderWithoutLayout) {
    MathmlHost host;
    EXPECT_EQ(host.render(), 0);  // nothing laid out: nothing drawn
    // Freeing must work on a renderer that has laid nothing out, and twice in a row. Neither these
    // calls nor the render above may ask the host for memory.
    free_mathml(&host.renderer);
    free_mathml(&host.renderer);
    EXPECT_EQ(host.requests, 0);

    ASSERT_EQ(host.layout("<math><mi>x</mi></math>"), 0);
    free_mathml(&host.renderer);
    free_mathml(&host.renderer);
    EXPECT_TRUE(host.live.empty());
    EXPECT_EQ(host.render(), 0);
    EXPECT_TRUE(host.texts.empty());

    // A fraction with one child makes layout fail with 5. The render that follows reports 0 and
    // draws nothing, and no block stays live even though free_mathml is not called.
    ASSERT_EQ(host.layout("<math><mfrac><mi>x</mi></mfrac></math>"), 5);
    EXPECT_EQ(host.render(), 0);
    EXPECT_TRUE(host.texts.empty());
    EXPECT_TRUE(host.lines.empty());
    EXPECT_TRUE(host.live.empty());
    EXPECT_EQ(host.bad_frees, 0);
}

TEST(MathmlRender, EveryRefusedRequestFailsCleanly) {
    MathmlHost clean;
    ASSERT_EQ(clean.draw(kTable), 0);
    const int total = clean.requests;
    // Guards the loops below: with too few requests in the clean run they would test next to
    // nothing.
    ASSERT_GT(total, 8);
    for (bool utf8 : {true, false}) {
        for (int n = 1; n <= total; ++n) {
            SCOPED_TRACE(n);
            MathmlHost host(utf8);
            // Refuses the n-th request of a fresh host, so that over the loop each request of the
            // clean run fails once.
            host.refuse = n;
            const int code = host.layout(kTable);
            if (code == 0) {
                // Some refusals do not fail the layout. The formula is then drawn with what could
                // be had, which is at least four of the table's five texts.
                EXPECT_EQ(host.render(), 0);
                // At most the refused text is missing; a refused column array moves cells.
                EXPECT_GE(host.texts.size(), 4u);
            } else {
                EXPECT_TRUE(code == 9 || code == 4 || code == 6) << code;
                // After a failed layout the caller frees; after a successful one render has done
                // so. On both paths the host must end with no live block and no bad free.
                free_mathml(&host.renderer);
            }
            EXPECT_TRUE(host.live.empty());
            EXPECT_EQ(host.bad_frees, 0);
        }
    }
}

}  // namespace
}  // namespace mervato
