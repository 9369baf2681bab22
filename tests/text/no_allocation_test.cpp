// The XML parser, the markup converter, the TeX engine with its MathML writer and the MathML
// built-ins allocate nothing: this program counts every call of the global operator new while
// they run over the documents, conversions (every format, with plugins, autoconverters and
// event callbacks), formulas, errors, room limits and chunk sizes of their tests, with
// callbacks that only count what they see. The MathML renderer allocates only through its
// host's allocator (here over malloc), never through operator new.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "common/allocation_counter.h"
#include "engine/support/engine_fixture.h"
#include "text/text.h"

namespace mervato {
namespace {

using testing::allocations;

// Shows that the callbacks really ran, since a run that does nothing allocates nothing too. The
// tests share it and it is not set back, so a test that needs its own count subtracts an earlier
// value.
long events = 0;

bool count_document(void*) {
    ++events;
    return true;
}
// Walks the attribute strings up to the empty one that ends the list. The name comparison is
// called for its own sake, so that it falls under the allocation count too; its answer is dropped.
bool count_start(const XmlChar*, int, const XmlChar* attributes, void*) {
    for (const XmlChar* a = attributes; *a != 0; a = next_xml_attribute_string(a))
        (void)xml_attribute_name_is(a, "color", true);
    ++events;
    return true;
}
bool count_end(const XmlChar*, int, void*) {
    ++events;
    return true;
}
bool count_characters(const XmlChar*, int, void*) {
    ++events;
    return true;
}

// A text source with a limit on how much one read may deliver, passed to read_chunk as the
// parser's read data.
struct Chunked {
    XmlTextSource source;
    int chunk;
};

// Asks for the smaller of the parser's room and the chunk size, and leaves the reading and its
// result to read_utf8_text. With a chunk of 1, every tag, entity and line end is split across
// reads.
int read_chunk(XmlChar* dest, int capacity, int* count, int* limit, void* data) {
    auto* c = static_cast<Chunked*>(data);
    return read_utf8_text(dest, capacity < c->chunk ? capacity : c->chunk, count, limit,
                          &c->source);
}

// The replacement has eight characters and the reference &x; three, so expanding it makes the text
// longer than its source. The null pair ends the table.
const XmlEntity kLongTable[] = {{"&x;", "abcdefgh"}, {nullptr, nullptr}};

// Mixes well-formed documents with broken ones, so that the error paths run as well. The last text
// has 36 characters between its tags, more than the small buffer of 24 can hold at once.
const char* const kTexts[] = {
    "<a x='1' y = '2'/>",
    "<m:mi>x</m:mi>",
    "<a m:color=\"red\"/>",
    "<a>  &lt;b&gt;</a>",
    "<a>\n  <b/>\n</a>",
    "<?xml version=\"1.0\"?><!DOCTYPE m \"x>y\"><!-- c --><a/>",
    "<a><![CDATA[a<b&c]]></a>",
    "<a>x<![CDATA[<y>]]>z</a>",
    "<a>&#x41;&#65;&InvisibleTimes;</a>",
    "",
    "abc",
    "<a>&x;&x;</a>",
    "<a x>",
    "<!>",
    "<a 1x=\"1\"/>",
    "<!-- a -- b -->",
    "<a>&foo;</a>",
    "<a><![CDATA[x",
    "<a>x&amp",
    "<a>\n\n<1b>",
    "<a>abcdefghijklmnopqrstuvwxyz0123456789</a>",
};

XmlChar buffer[2048];

TEST(NoAllocation, ParsesAtEveryChunkSize) {
    XmlParser parser;
    init_xml_parser(&parser);
    set_xml_read_callback(&parser, read_chunk);
    set_xml_start_document_callback(&parser, count_document);
    set_xml_end_document_callback(&parser, count_document);
    set_xml_start_element_callback(&parser, count_start);
    set_xml_end_element_callback(&parser, count_end);
    set_xml_characters_callback(&parser, count_characters);
    // Taken after the parser has been set up, so the difference at the end covers the parsing
    // alone.
    const long before = allocations.load();
    for (const XmlEntity* table : {MathmlEntityTable, kLongTable}) {
        set_xml_entity_table(&parser, table);
        // Both sizes use the same array. The 24-character setting is there to run into the room
        // limit.
        for (int size : {2048, 24}) {
            set_xml_buffer(&parser, buffer, size);
            for (int chunk : {1, 2, 3, 7, 1024}) {
                for (const char* text : kTexts) {
                    Chunked source{{text, static_cast<int32_t>(std::strlen(text)), 0}, chunk};
                    // One parser serves all 420 parses: 2 tables, 2 sizes, 5 chunks and 21 texts.
                    // The reset clears what the last document left, errors included, while the
                    // callbacks set above stay in force. The result goes straight into
                    // get_xml_error_message, so building the message is counted too.
                    reset_xml_parser(&parser);
                    set_xml_read_data(&parser, &source);
                    (void)get_xml_error_message(&parser, parse_xml(&parser, nullptr), nullptr);
                }
            }
        }
    }
    const XmlChar* line = nullptr;
    int length = 0;
    XmlTextSource lines{"ab\r\ncd", 6, 0};
    reset_xml_parser(&parser);
    // The callback has to change along with the data: read_chunk would treat this plain
    // XmlTextSource as a Chunked and read a chunk size that is not there.
    set_xml_read_callback(&parser, read_utf8_text);
    set_xml_read_data(&parser, &lines);
    // Each line is dropped before the next is read. The loop stops at the first nonzero result,
    // which the end of the input gives.
    while (read_xml_line(&parser, &line, &length, nullptr) == 0)
        drop_xml_line(&parser);
    EXPECT_EQ(allocations.load() - before, 0);
    EXPECT_GT(events, 1000);
}

// Returns 0 so that the conversion goes on; the count of successful conversions below depends on
// it.
int count_event(int, int, int, const char*, int, int, MarkupState*, void*) {
    ++events;
    return 0;
}
// One function serves three plugins: the text to insert comes from the data pointer of the table
// entry. No length is stored, so -1 is passed for the zero-terminated text.
int plugin_text(const char*, int, const char*, int, MarkupState* s, void* data) {
    return markup_append_text(static_cast<const char*>(data), -1, s);
}
int plugin_copy(const char*, int, const char*, int, MarkupState* s, void*) {
    return markup_copy_source(3, 1, 1, s);
}
// Looks for WW at the current position. The bounds are tested first, so the second letter is not
// read past the end of the source. Without a match it returns 0 and leaves the position alone. In
// "a WW b" it matches at 2, moves the position to 4 and appends the bold form.
int double_w(const char* source, int length, int* position, MarkupState* s, void*) {
    if (*position + 1 >= length || source[*position] != 'W' || source[*position + 1] != 'W')
        return 0;
    *position += 2;
    return markup_append_text("**WW**", -1, s) == 0;
}

// These are writable arrays, not const pointers, because plugin_text receives them through a void*
// parameter.
char kTocText[] = "[TOC]";
char kRuleText[] = "<hr/>";
char kBoldText[] = "**bold**";
const MarkupPluginEntry kPlugins[] = {{"toc", 1, plugin_text, kTocText},
                                      {"hr", 4, plugin_text, kRuleText},
                                      {"b", 2, plugin_text, kBoldText},
                                      {"c", 0, plugin_copy, nullptr},
                                      {nullptr, 0, nullptr, nullptr}};
const MarkupAutoconverterEntry kAutoconverters[] = {{double_w, nullptr}, {nullptr, nullptr}};
const MarkupUrlPrefix kPrefixes[] = {{"wiki:", "https://example.invalid/w/"}, {nullptr, nullptr}};

// Besides ordinary markup, the texts hold unclosed and wrongly nested marks, and characters that
// are special in HTML or LaTeX. The seventh uses the plugins, the WW autoconverter and the wiki:
// prefix; its tocx and to are near misses that must not be taken for toc.
const char* const kMarkupTexts[] = {
    "= Title =\nPara\n* a\n** b\n# one\n# two\n\n# three\n|a|b|\n[[page.html|site]]",
    "= A\n=== C\n==== D\n===== E\n; term : def\n: more\n: x\n---- y\n---",
    "{{{\n\tx\n   }}}\n}}}}\n}}}\n|a|b|\n|=h1|=h2|\n* x\n| a | b |\n= H",
    "**a //b** c// see http://x.org now ~** ~~ a ~ b~ a\\\\  b {{pic.png}} [[]] x",
    "[[a|b [[c]] d]] {{a.png|A **b**}} a {{{**b**}}} c x^^2^^,,i,, __u__ ##m##",
    "[[a\"b<c&d|t]] {{x\" onerror=\"y|z}} [[x|<b>]] 50% & $5_x [[a}b\\c%d|t]] \xC3\xA9\xE2\x82\xAC",
    "a<< toc >>b a<<tocx>>b a<<to>>b\nx\n<< hr >>\ny\n<<b>> [[t]] <<c>><&>x a WW b [[wiki:Page]]",
    "word word word word word word word word word word word word word word word word word word "
    "word word word word word word word word word word word word word word",
};

TEST(NoAllocation, ConvertsMarkupInEveryFormat) {
    // Static storage keeps the 16 KB off the stack, and the output of each conversion overwrites
    // the one before.
    static char markup_buffer[16384];
    const MarkupFormat* const formats[] = {
        &markup_format_text,          &markup_format_text_compact, &markup_format_doc,
        &markup_format_null,          &markup_format_markup,       &markup_format_html,
        &markup_format_rtf,           &markup_format_latex,        &markup_format_man,
        &markup_format_numbered_text,
    };
    // A copy of the HTML format, so that the plugins and event callbacks can be added without
    // changing the shared one.
    MarkupFormat hooked = markup_format_html;
    hooked.plugins = kPlugins;
    hooked.autoconverters = kAutoconverters;
    hooked.url_prefixes = kPrefixes;
    hooked.section_event = count_event;
    hooked.block_event = count_event;
    hooked.inline_event = count_event;
    const long before = allocations.load();
    const long events_before = events;
    int converted = 0;
    for (uint32_t options : {0u, 1u, 0x200019u, 0x1000E1u, 0x7FFE0u}) {
        for (const char* text : kMarkupTexts) {
            // The ten plain formats and the hooked one add to the count when they return 0. The
            // extra call with room for 64 bytes is left out, as it is there to run short of space.
            for (const MarkupFormat* format : formats)
                converted += convert_markup(text, -1, markup_buffer, sizeof markup_buffer, options,
                                            "\r\n", format, 12, nullptr, nullptr, nullptr) == 0;
            converted += convert_markup(text, -1, markup_buffer, sizeof markup_buffer, options,
                                        "\n", &hooked, 0, nullptr, nullptr, nullptr) == 0;
            (void)convert_markup(text, -1, markup_buffer, 64, options, "\n", &hooked, 0, nullptr,
                                 nullptr, nullptr);
        }
    }
    EXPECT_EQ(allocations.load() - before, 0);
    // Five option sets, eight texts and eleven formats make 440 conversions, and each of them must
    // succeed. A new text or format changes this product.
    EXPECT_EQ(converted, 5 * 8 * 11);
    EXPECT_GT(events - events_before, 500);
}

struct TexSource {
    const char* text;
    int position;
    int chunk;
};

// Copies until the destination is full, the chunk is used up or the text ends, and keeps its place
// in the source. Nothing left to copy gives -1, which tells the engine that the input is over. The
// cast keeps bytes above 127 from becoming negative characters.
int read_tex(TexChar* dest, int capacity, void* user) {
    auto* s = static_cast<TexSource*>(user);
    int n = 0;
    while (n < capacity && n < s->chunk && s->text[s->position] != '\0')
        dest[n++] = static_cast<unsigned char>(s->text[s->position++]);
    return n > 0 ? n : -1;
}

void count_message(const char*, int, void*) {
    ++events;
}

// Includes failing inputs: an undefined name, a script cut off, a macro that expands to itself and
// groups left open. Their result codes are not checked here, since only the allocations matter.
const char* const kFormulas[] = {
    "$1$",
    "$$3.25$$",
    "$x_1^2+\\alpha\\beta$",
    "$e^{-x}$",
    "$a<b\\char38$",
    "\\def\\x#1{[#1]}$\\x{ab}$",
    "$\\show\\alpha 1$",
    "a$1$",
    "$\\foo$",
    "$x^",
    "\\def\\a{\\a}\\a",
    "",
    "{{{{",
};

// Declared in 64-bit words to give 256 KB with 8-byte alignment. The engines use it one after
// another, not at the same time.
alignas(8) uint64_t tex_pool[256 * 1024 / 8];

TEST(NoAllocation, TexEngineAndMathmlWriter) {
    const long before = allocations.load();
    for (int chunk : {1, 3, 1024}) {
        for (const char* text : kFormulas) {
            TexEngine engine;
            clear_tex_engine(&engine);
            // The pool is handed over after clearing and before init_tex_mathml, so the
            // initialisation already runs on it. Input and message writer follow, and then the
            // run.
            use_tex_memory_pool(&engine, tex_pool, sizeof tex_pool);
            ASSERT_EQ(init_tex_mathml(&engine), 0);
            TexSource source{text, 0, chunk};
            set_tex_input(&engine, read_tex, &source);
            set_tex_message_writer(&engine, count_message, nullptr);
            events += run_tex(&engine);
            char* bytes = nullptr;
            int length = 0;
            // Formulas that failed have no result, so the length is added only when the getter
            // succeeds. The engine is freed in either case, before the next one takes over the
            // pool.
            if (get_tex_mathml_utf8(&engine, &bytes, &length) == 0) events += length;
            free_tex_engine(&engine);
        }
    }
    EXPECT_EQ(allocations.load() - before, 0);
}

TEST(NoAllocation, MathmlBuiltins) {
    // The engine's block is set up before the count is taken, so memory needed for the fixture
    // itself is not held against the built-ins.
    testing::EngineBlock block(1024 * 1024);
    EngineContext* ctx = block.create_and_reset();
    ASSERT_NE(ctx, nullptr);
    const long before = allocations.load();
    const char formula[] = "$x^2+\\alpha$";
    // The size less one leaves out the terminating zero, so the string pushed has 12 characters.
    ASSERT_EQ(push_string(ctx, static_cast<int>(sizeof formula - 1), formula), 0);
    EXPECT_EQ(latex2mathml_builtin(ctx, 1, 1, nullptr), 0);
    ASSERT_EQ(push_zeros(ctx, 3, 3, true), 0);
    EXPECT_EQ(mathml_builtin(ctx, 1, 1, nullptr), 0);
    double* re = nullptr;
    // Gives back a pointer to the new row's elements, which are filled in place before the call.
    // The coefficients cover a one, a negative number and a fraction.
    ASSERT_EQ(push_matrix(ctx, 1, 3, &re, nullptr), 0);
    re[0] = 1;
    re[1] = -3;
    re[2] = 2.5;
    EXPECT_EQ(mathmlpoly_builtin(ctx, 1, 1, nullptr), 0);
    EXPECT_EQ(allocations.load() - before, 0);
}

long host_blocks = 0;

// Uses malloc, so the renderer's own blocks do not show up in the count of operator new.
// host_blocks tracks them instead.
void* host_allocate(size_t size, void*) {
    ++host_blocks;
    return std::malloc(size);
}
void host_free(void* block, void*) {
    --host_blocks;
    std::free(block);
}
// Fills in the lower edge, the upper edge and the width, with fixed numbers in place of a font. A
// character is 10 wide at level 0 and 7 at other levels, so two characters in a script measure 14.
void host_measure(const void*, int length, int level, uint8_t, uint8_t, double* metrics, void*) {
    metrics[2] = -2;
    metrics[3] = 8;
    metrics[4] = (level == 0 ? 10 : 7) * length;
    ++events;
}
void host_text(const void*, int, int, uint8_t, uint8_t, const uint8_t*, double, double, void*) {
    ++events;
}
void host_lines(const double*, const double*, int, int, const uint8_t*, void*) {
    ++events;
}

TEST(NoAllocation, MathmlRendererUsesOnlyItsHostAllocator) {
    // The fraction with one child fails in layout, so the release after an error is exercised
    // along with the normal one.
    const char* const texts[] = {
        "<math><mrow><mo>(</mo><mfrac><mn>1</mn><mn>2</mn></mfrac><mo>)</mo></mrow></math>",
        "<math><msubsup><mi>x</mi><mn>1</mn><mn>2</mn></msubsup><mroot><mn>2</mn><mn>3</mn>"
        "</mroot><msqrt><mi>y</mi></msqrt><mover><mi>x</mi><mo>&#x2192;</mo></mover></math>",
        "<math><mfenced open=\"{\"><mtable><mtr><mtd><mn>1</mn></mtd></mtr><mtr><mtd><mn>3</mn>"
        "</mtd><mtd><mn>4</mn></mtd></mtr></mtable></mfenced><mi color=\"red\">x</mi></math>",
        "<math><mfrac><mn>1</mn></mfrac></math>",
        "<math><mrow>x</mrow></math>",
    };
    const long before = allocations.load();
    for (bool utf8 : {true, false}) {
        for (const char* text : texts) {
            uint16_t wide[256];
            int length = 0;
            // Widens each byte to one 16-bit unit, which is right because the texts are plain
            // ASCII; the arrow is written as a character reference. A text may have at most 256
            // characters. The length is needed in both modes and is the same for each.
            for (; text[length] != 0; ++length)
                wide[length] = static_cast<unsigned char>(text[length]);
            MathmlRenderer renderer;
            init_mathml_renderer(&renderer, utf8);
            set_mathml_draw_callbacks(&renderer, host_measure, host_text, host_lines, nullptr);
            set_mathml_allocator(&renderer, host_allocate, host_free, nullptr);
            double* root = nullptr;
            if (layout_mathml(&renderer, utf8 ? static_cast<const void*>(text) : wide, length,
                              &root) == 0) {
                // Set after layout, which clears both flags, so that the debug drawings are
                // covered too.
                renderer.outline_boxes = 1;
                renderer.mark_origins = 1;
                EXPECT_EQ(render_mathml(&renderer), 0);
            }
            // Runs whether layout failed or render has already released the blocks; freeing again
            // is allowed.
            free_mathml(&renderer);
        }
    }
    EXPECT_EQ(allocations.load() - before, 0);
    // Zero means that each block taken from the host was given back, over both character widths
    // and the failed layouts.
    EXPECT_EQ(host_blocks, 0);
}

}  // namespace
}  // namespace mervato
