// The wiki markup language through the built-in formats: blocks, lists, tables, inline
// styles, links, options and escaping, each case compared with the whole output.
#include <gtest/gtest.h>

#include "support/markup_support.h"

namespace mervato {
namespace {

using testing::convert;

// Runs wiki source through the converter with tables of rows and compares the whole output, so a
// stray blank or line break fails a row. Most tests fill an array of rows and hand it to
// run_cases, which passes each source, format, option set and font size to convert. The options
// test builds its expected text itself, since it converts every source twice. Rows are
// independent, and a test that needs another format changes a local copy.
struct Case {
    // May be null: the last inline row expects the same output for it as for the text format.
    const MarkupFormat* format;
    // A bit set, so rows add bits together: 0x81 is 0x80 with 1.
    uint32_t options;
    int font_size;
    const char* source;
    const char* expected;
};

// Uses EXPECT, so a failing row is reported and the rest still run. The index is printed because
// two rows can share a source: "a {{{**b**}}} c" appears twice and differs only in bit 0x100000.
void run_cases(const Case* cases, size_t n) {
    for (size_t k = 0; k < n; ++k) {
        const Case& c = cases[k];
        EXPECT_EQ(convert(c.source, c.format, c.options, c.font_size), c.expected)
            << "case " << k << ": " << c.source;
    }
}

const MarkupFormat* const kText = &markup_format_text;
const MarkupFormat* const kHtml = &markup_format_html;

// A closing run of = is dropped, while one inside the title stays: "= x = y =" gives "x = y". Bit
// 16 numbers the second level, and the count starts again under the next first-level heading: x is
// 1, y is 2, then z under B is 1. Bit 4 gives "= h" two blanks instead of three, the indent of a
// second-level heading.
TEST(MarkupLanguage, HeadingsParagraphsAndRules) {
    // CR, LF and CRLF each count as one line break, which becomes a blank inside a paragraph. In a
    // {{{ block tabs go to the next multiple of four columns, so "ab\tc" gets two blanks. Only a
    // }}} at the line start with no fourth brace closes the block; an indented one is content and
    // loses one blank. The end of the input closes an open block.
    const Case cases[] = {
        {kText, 0, 0, "= Title =", "   Title\n\n"},
        {kText, 0, 0, "= Title", "   Title\n\n"},
        {kText, 0, 0, "= x = y =", "   x = y\n\n"},
        {kText, 0, 0, "=", "   \n\n"},
        {kText, 0, 0, "===== h", "h\n\n"},
        {kText, 4, 0, "= h", "  h\n\n"},
        {kText, 16, 0, "= A\n== x\n== y\n= B\n== z",
         "   A\n\n  1. x\n\n  2. y\n\n   B\n\n  1. z\n\n"},
        {kText, 0, 0, "a\n\n\n\nb\n \n\nc", "a\n\nb\n\nc\n\n"},
        {kText, 0, 0, "a\nb", "a b\n\n"},
        {kText, 0, 0, "a\r\nb\rc", "a b c\n\n"},
        {kText, 0, 0, "**x**", "x\n\n"},
        {kText, 0, 0, "", ""},
        {kText, 0, 0, "---- x", "----------\n\nx\n\n"},
        {kText, 0, 0, "---", "---\n\n"},
        {kText, 0, 0, "{{{\n\tx\n   }}}\n}}}}\n}}}", "    x\n  }}}\n}}}}\n\n"},
        {kText, 0, 0, "{{{\na\n}}} b", "a\n\nb\n\n"},
        {kText, 0, 0, "{{{\nab\tc", "ab  c\n\n"},
    };
    run_cases(cases, std::size(cases));
}

TEST(MarkupLanguage, ListsAndDefinitions) {
    // A copy, so the change to term_empty stays out of the shared built-in format.
    MarkupFormat with_empty = markup_format_text;
    // Written when a definition follows another with no term of its own: "; term : def" and then
    // ": more" gives [none] before "more", but ": def" right after "; term" doesn't.
    with_empty.term_empty = "[none]\n";
    // A nested list numbers from 1 each time it opens while the outer count goes on: 1, 1, 2, 1,
    // 2. A blank line ends the list, so "# three" is 1 again. A single marker of the other kind
    // doesn't start an item, hence "c # d". In HTML the nested list sits inside its parent item,
    // whose closing tag has to wait for it.
    const Case cases[] = {
        {kText, 0, 0, "* a\ncont\n** b\n* c", " - a cont\n    - b\n - c\n\n"},
        {kText, 0, 0, "# a\n## b\n# c\n## d\n## e", "1. a\n   1. b\n2. c\n   1. d\n   2. e\n\n"},
        {kText, 0, 0, "# one\n# two\n\n# three", "1. one\n2. two\n\n1. three\n\n"},
        {kText, 0, 0, "* c\n# d", " - c # d\n\n"},
        {kText, 0, 0, "* a\n********* b", " - a\n                      - b\n\n"},
        {&with_empty, 0, 0, "; term : def\n: more", "term\n  def\n[none]\n  more\n\n"},
        {&with_empty, 0, 0, "; term\n: def", "term\n  def\n\n"},
        {kText, 0, 0, ": x", "   x\n\n"},
        {kText, 0x40, 0, ": x", ": x\n\n"},
        {kText, 0, 0, "x\n* a", "x\n\n - a\n\n"},
        {kHtml, 1, 0, "* a\n** b", "\n<ul>\n  <li>a\n<ul>\n    <li>b</li>\n</ul>\n</li>\n</ul>\n"},
        {kHtml, 1, 0, "* a\n** b\n* c",
         "\n<ul>\n  <li>a\n<ul>\n    <li>b</li>\n</ul>\n</li>\n  <li>c</li>\n</ul>\n"},
        {kHtml, 0x81, 0, "* a\nb", "\n<ul>\n  <li>a</li>\n</ul>\n<p>b</p>\n"},
    };
    run_cases(cases, std::size(cases));
}

TEST(MarkupLanguage, Tables) {
    // Heading or plain text ends a table, and a table row ends a list. A "* x" straight after a
    // table is paragraph text, not an item. The closing bar may be missing.
    const Case cases[] = {
        {kText, 0, 0, "|a|b|", "a\tb\t\n\n"},
        {kText, 0, 0, "|a|b|\n|=h1|=h2|\ntext", "a\tb\t\nh1\th2\t\n\ntext\n\n"},
        {kText, 0, 0, "| a | b |", "a\tb \t\n\n"},
        {kText, 0, 0, "|a|b|\n* x", "a\tb\t\n\n* x\n\n"},
        {kText, 0, 0, "|a|b|\n= H", "a\tb\t\n\n   H\n\n"},
        {kText, 0, 0, "* l\n|a", " - l\n\na\t\n\n"},
        {kHtml, 1, 0, "|a|=b", "<table>\n<tr><td>a</td>\n<th>b</th>\n</tr>\n</table>\n"},
    };
    run_cases(cases, std::size(cases));
}

TEST(MarkupLanguage, InlineMarkup) {
    // Styles may overlap in the source but must nest in the output: when ** closes inside //, the
    // italic is closed first and opened again after it. Styles left open end with the paragraph.
    // The // after "http:" isn't italic, a tilde before a blank stays, and a label ends at the
    // first ]], so " d]]" is text. Styles inside an image's alternative text are dropped, as tags
    // can't stand in an attribute.
    const Case cases[] = {
        {kHtml, 1, 0, "**a //b** c//", "<p><b>a <i>b</i></b><i> c</i></p>\n"},
        {kHtml, 1, 0, "**bold and //italic", "<p><b>bold and <i>italic</i></b></p>\n"},
        {kHtml, 1, 0, "see http://x.org now", "<p>see http://x.org now</p>\n"},
        {kHtml, 1, 0, "~** ~~ a ~ b~", "<p>** ~ a ~ b~</p>\n"},
        {kHtml, 1, 0, "a\\\\  b", "<p>a<br />b</p>\n"},
        {kHtml, 1, 0, "[[page.html|site]]", "<p><a href=\"page.html\">site</a></p>\n"},
        {kHtml, 1, 0, "[[page]]", "<p><a href=\"page\">page</a></p>\n"},
        {kHtml, 1, 0, "{{pic.png}}", "<p><img src=\"pic.png\" alt=\"pic.png\" /></p>\n"},
        {kHtml, 1, 0, "[[]] x", "<p>]] x</p>\n"},
        {kHtml, 1, 0, "[[ ]] x", "<p>]] x</p>\n"},
        {kHtml, 1, 0, "[[a|b [[c]] d]]", "<p><a href=\"a\">b c</a> d]]</p>\n"},
        {kHtml, 1, 0, "{{a.png|A **b**}}", "<p><img src=\"a.png\" alt=\"A b\" /></p>\n"},
        {kHtml, 1, 0, "a {{{**b**}}} c", "<p>a **b** c</p>\n"},
        {kHtml, 0x100001, 0, "a {{{**b**}}} c", "<p>a <tt>**b**</tt> c</p>\n"},
        {kHtml, 1, 0, "x^^2^^,,i,, __u__ ##m##",
         "<p>x<sup>2</sup><sub>i</sub> <u>u</u> <tt>m</tt></p>\n"},
        {kText, 0, 0, "[[page.html|site]]", "site\n\n"},
        {nullptr, 0, 0, "[[page.html|site]]", "site\n\n"},
    };
    run_cases(cases, std::size(cases));
}

// Each option turns one construct into text: the paragraph shows the source, escaped.
TEST(MarkupLanguage, OptionsTurnConstructsIntoText) {
    struct Option {
        uint32_t bit;
        const char* source;
        // The output with bit 1 alone, which proves that the construct works before its own bit
        // turns it off.
        const char* without;
    };
    const Option options[] = {
        {0x20, "; t", "\n<dl>\n  <dt>t</dt>\n</dl>\n"},
        {0x40, ": t", "<div style=\"margin-left:2em\">\n  <p>t</p>\n</div>\n"},
        {0x100, "a~*b", "<p>a*b</p>\n"},
        {0x200, "----", "<hr />\n"},
        {0x400, "[[t]]", "<p><a href=\"t\">t</a></p>\n"},
        {0x800, "{{t}}", "<p><img src=\"t\" alt=\"t\" /></p>\n"},
        {0x1000, "|t|", "<table>\n<tr><td>t</td>\n</tr>\n</table>\n"},
        {0x2000, "a __u__", "<p>a <u>u</u></p>\n"},
        {0x4000, "a ##m##", "<p>a <tt>m</tt></p>\n"},
        {0x8000, "a ^^s^^,,b,,", "<p>a <sup>s</sup><sub>b</sub></p>\n"},
        {0x10000, "a **b**", "<p>a <b>b</b></p>\n"},
        {0x20000, "a //i//", "<p>a <i>i</i></p>\n"},
        {0x40000, "<<x>>", ""},
    };
    for (const Option& o : options) {
        EXPECT_EQ(convert(o.source, kHtml, 1), o.without) << o.bit;
        // Only < and > are replaced because no source above has an ampersand or a quote: "<<x>>"
        // becomes "&lt;&lt;x&gt;&gt;".
        std::string escaped;
        for (const char* p = o.source; *p != 0; ++p) {
            escaped += *p == '<' ? "&lt;" : *p == '>' ? "&gt;" : std::string(1, *p);
        }
        EXPECT_EQ(convert(o.source, kHtml, 1 | o.bit), "<p>" + escaped + "</p>\n") << o.bit;
    }
}

TEST(MarkupLanguage, TargetsAndTextAreEscaped) {
    // Link targets and text need different escapes in one format. A quote would end an HTML
    // attribute, so it becomes &quot;; RTF writes it as %22. A LaTeX target has } and the
    // backslash as their hexadecimal codes, %7D and %5C, while % takes a backslash as it does in
    // text.
    const Case cases[] = {
        {kHtml, 1, 0, "[[a\"b<c&d|t]]", "<p><a href=\"a&quot;b&lt;c&amp;d\">t</a></p>\n"},
        {kHtml, 1, 0, "{{x\" onerror=\"y|z}}",
         "<p><img src=\"x&quot; onerror=&quot;y\" alt=\"z\" /></p>\n"},
        {kHtml, 1, 0, "[[x|<b>]]", "<p><a href=\"x\">&lt;b&gt;</a></p>\n"},
        {&markup_format_rtf, 1, 0, "[[a\"b|t]]",
         "{\\pard\\sb80\\li60\\qj\\fi160\\f0\\fs20 {\\field{\\*\\fldinst{HYPERLINK "
         "\"a%22b\"}}{\\fldrslt \nt}}\\par}\n"},
        {&markup_format_latex, 1, 0, "50% & $5_x", "\n50\\% \\& \\$5\\_x\n"},
        {&markup_format_latex, 1, 0, "[[a}b\\c%d|t]]", "\n\\href{a%7Db%5Cc\\%d}{t}\n"},
    };
    run_cases(cases, std::size(cases));
}

}  // namespace
}  // namespace mervato
