// The converter's interface: the buffer rule, results, events, accessors, plugins and
// autoconverters, seen from the callbacks a host installs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/markup_support.h"

namespace mervato {
namespace {

using testing::convert;

TEST(MarkupInterface, SourceAndOutputShareTheBufferInHalves) {
    // The source has 98 + 2 = 100 bytes, so it needs a buffer of 200 in which each half has 100.
    // With 199 the half is too small and the helper returns "#1", a '#' and the result code.
    const std::string source = std::string(98, 'x') + "\n\n";
    const MarkupFormat* f = &markup_format_numbered_text;
    EXPECT_EQ(convert(source, f, 0, 0, 199), "#1");
    std::vector<char> buffer(200, '?');
    char* output = nullptr;
    int length = 0;
    ASSERT_EQ(convert_markup(source.data(), 100, buffer.data(), 200, 0, "\n", f, 0, &output,
                             &length, nullptr),
              0);
    // The output starts where the second half does. Its 99 characters and the terminator fill that
    // half to the last byte, at 100 + 99 = 199.
    EXPECT_EQ(output, buffer.data() + 100);
    EXPECT_EQ(length, 99);
    EXPECT_EQ(std::string(output, 99), std::string(98, 'x') + "\n");
    EXPECT_EQ(buffer[199], '\0');
    // Here the source fits in a half of 100, but the output has 100 characters and needs one more
    // byte for the terminator. A half of 101, from a buffer of 202, is enough.
    const std::string longer = std::string(99, 'x') + "\n";
    EXPECT_EQ(convert(longer, f, 0, 0, 200), "#1");
    EXPECT_EQ(convert(longer, f, 0, 0, 202), std::string(99, 'x') + "\n");
}

// Collects the events in order. stop_with is the answer given to the converter after each one;
// anything but 0 ends the conversion.
struct Recorder {
    std::vector<std::string> events;
    int stop_with = 0;
};

// Writes an event as kind, markup, level, item and begin; the line number is added only when begin
// is set, so the expected end events have one field fewer.
int record(const char* kind, int level, int item, int begin, const char* markup, int line,
           void* data) {
    auto* r = static_cast<Recorder*>(data);
    std::string e = std::string(kind) + "," + markup + "," + std::to_string(level) + "," +
                    std::to_string(item) + "," + std::to_string(begin);
    if (begin) e += "," + std::to_string(line);
    r->events.push_back(e);
    return r->stop_with;
}
// The three callbacks differ only in the kind they record. Their last argument is the format's
// event_data, which recording() sets to the Recorder; any other pointer there would break the cast
// in record().
int on_section(int level, int item, int begin, const char* markup, int, int line, MarkupState*,
               void* data) {
    return record("section", level, item, begin, markup, line, data);
}
int on_block(int level, int item, int begin, const char* markup, int, int line, MarkupState*,
             void* data) {
    return record("block", level, item, begin, markup, line, data);
}
int on_inline(int level, int item, int begin, const char* markup, int, int line, MarkupState*,
              void* data) {
    return record("inline", level, item, begin, markup, line, data);
}

// Returns a changed copy and leaves the shared text format alone. The copy keeps the pointer, so
// the Recorder must outlive each conversion that uses it.
MarkupFormat recording(Recorder* r) {
    MarkupFormat f = markup_format_text;
    f.section_event = on_section;
    f.block_event = on_block;
    f.inline_event = on_inline;
    f.event_data = r;
    return f;
}

TEST(MarkupInterface, EventsFollowTheStructure) {
    Recorder r;
    MarkupFormat f = recording(&r);
    convert("= A\n* b\n|c|", &f);
    // A heading's block ends with its line, but its section stays open around the list and the
    // table, and the end of the text sends no end event for it. The list and table sections do get
    // theirs.
    const std::vector<std::string> expected = {
        "section,=,1,0,1,1", "block,=,1,0,1,1", "block,=,1,0,0",   "section,*,1,0,1,2",
        "block,*,1,0,1,2",   "block,*,1,0,0",   "section,*,1,0,0", "section,|,0,0,1,3",
        "block,|,0,0,1,3",   "block,|,0,0,0",   "section,|,0,0,0"};
    EXPECT_EQ(r.events, expected);

    r.events.clear();
    f.block_event = nullptr;
    f.inline_event = nullptr;
    convert("= A\n== B\n= C", &f);
    // A new heading closes the open sections of its own level and deeper, innermost first: "= C"
    // ends level 2, then level 1, before it opens its own.
    const std::vector<std::string> sections = {"section,=,1,0,1,1", "section,=,2,0,1,2",
                                               "section,=,2,0,0", "section,=,1,0,0",
                                               "section,=,1,0,1,3"};
    EXPECT_EQ(r.events, sections);

    r.events.clear();
    f = recording(&r);
    f.section_event = nullptr;
    f.block_event = nullptr;
    convert("**a //b** c//", &f);
    // Crossed styles are made to nest: at the closing "**" the inner "//" is ended first, then
    // "**", and "//" is opened again for the rest. Inline events carry the level -1.
    const std::vector<std::string> styles = {"inline,**,-1,0,1,1", "inline,//,-1,0,1,1",
                                             "inline,//,-1,0,0",   "inline,**,-1,0,0",
                                             "inline,//,-1,0,1,1", "inline,//,-1,0,0"};
    EXPECT_EQ(r.events, styles);
}

int fail_writer(const char*, int, int*, MarkupState*, void*) {
    return 1;
}

TEST(MarkupInterface, CallbackResultsEndTheConversion) {
    Recorder r;
    r.stop_with = 7;
    MarkupFormat f = recording(&r);
    EXPECT_EQ(convert("= A\n\npara\n\nmore", &f), "#7");
    EXPECT_EQ(r.events.size(), 1u);  // the first event answered 7
    r.events.clear();
    // Without a section callback the paragraph's block event is the first one delivered, and its 7
    // ends the conversion just the same.
    f.section_event = nullptr;
    EXPECT_EQ(convert("para\n\nmore", &f), "#7");
    EXPECT_EQ(r.events, std::vector<std::string>{"block,p,0,0,1,1"});
    MarkupFormat failing = markup_format_text;
    failing.write_text_char = fail_writer;
    EXPECT_EQ(convert("x", &failing), "#1");
}

// What look_at_link reads from the converter during the callback, for checking afterwards. The -1
// defaults make a value that was never set stand out.
struct Seen {
    int target_offset = -1, target_length = -1;
    std::string output;
    int length = -1, count = -1, position = -1, font_size = -1;
    uint32_t options = 0;
    const MarkupFormat* format = nullptr;
    int free_length = -1;
    int append_null = -1, append_big = -1;
};

int look_at_link(int, int, int begin, const char* markup, int, int, MarkupState* s, void* data) {
    auto* seen = static_cast<Seen*>(data);
    // Only the opening event of a link is of interest; end events and other styles pass with 0, so
    // the fields are filled once per link.
    if (!begin || std::string(markup) != "[[") return 0;
    markup_link_target(s, &seen->target_offset, &seen->target_length);
    const char* out = nullptr;
    markup_output(s, &out, &seen->length);
    // The text is copied with its length at this point, before the appends below can add to the
    // output.
    seen->output.assign(out, static_cast<size_t>(seen->length));
    seen->count = markup_output_char_count(s);
    seen->position = markup_source_pos(s);
    EXPECT_EQ(markup_output_length(s), seen->length);
    markup_state_settings(s, &seen->format, &seen->options, &seen->font_size);
    char* free_space = nullptr;
    markup_source_free_space(s, &free_space, &seen->free_length);
    seen->append_null = markup_append_text(nullptr, 5, s);
    // 5000 characters cannot fit in the half of 200. The callback still answers 0, yet the
    // conversion ends with 1, so a failed append counts even when the callback ignores it.
    seen->append_big = markup_append_text(std::string(5000, 'z').c_str(), -1, s);
    return 0;
}

TEST(MarkupInterface, AccessorsInsideCallbacks) {
    Seen seen;
    MarkupFormat f = markup_format_text;
    f.inline_event = look_at_link;
    f.event_data = &seen;
    const std::string source = "\xC3\xA9 [[abc|t]]";  // the target starts at byte 5
    std::vector<char> buffer(400);
    EXPECT_EQ(convert_markup(source.data(), static_cast<int>(source.size()), buffer.data(), 400,
                             0x40, "\n", &f, 12, nullptr, nullptr, nullptr),
              1);  // the big append did not fit
    // The letter takes two bytes, the blank one and the brackets two, which puts the target at
    // byte 5. The character count above it is 2 for the three bytes of output, as it counts the
    // letter once.
    EXPECT_EQ(seen.target_offset, 5);
    EXPECT_EQ(seen.target_length, 3);
    EXPECT_EQ(seen.output, "\xC3\xA9 ");
    EXPECT_EQ(seen.count, 2);
    EXPECT_EQ(seen.position, 5);
    EXPECT_EQ(seen.format, &f);
    EXPECT_EQ(seen.options, 0x40u);
    EXPECT_EQ(seen.font_size, 12);
    EXPECT_EQ(seen.free_length, 200 - static_cast<int>(source.size()));
    EXPECT_EQ(seen.append_null, 0);
    EXPECT_EQ(seen.append_big, 1);
}

// The plugin's answer is that of the append, so lack of room is passed on to the converter. The
// length -1 takes the text up to its terminator.
int write_toc(const char*, int, const char*, int, MarkupState* s, void*) {
    return markup_append_text("[TOC]", -1, s);
}
int write_data(const char*, int, const char*, int, MarkupState* s, void* data) {
    return markup_append_text(static_cast<const char*>(data), -1, s);
}
// Copies the three source characters after the plugin and moves past them: "<&>x" gives the
// escaped "&lt;&amp;&gt;" and then a single x.
int copy_three(const char*, int, const char*, int, MarkupState* s, void*) {
    return markup_copy_source(3, 1, 1, s);
}
// Discards what has been written so far, but the paragraph stays open in the converter's state.
// That is why "c" is still followed by "</p>" with no opening tag.
int clear_all(const char*, int, const char*, int, MarkupState* s, void*) {
    markup_clear_output(s);
    return 0;
}

// The format keeps only the pointer, so the table must live as long as the format is used, and it
// must end with the entry whose name is null.
MarkupFormat with_plugins(const MarkupPluginEntry* table) {
    MarkupFormat f = markup_format_html;
    f.plugins = table;
    return f;
}

TEST(MarkupInterface, Plugins) {
    // With the flag 1 the entry matches names that begin with "toc", such as "tocx", but not the
    // shorter "to". Blanks around the name are ignored, and a plugin without an entry leaves no
    // trace in the output.
    const MarkupPluginEntry prefix[] = {{"toc", 1, write_toc, nullptr},
                                        {nullptr, 0, nullptr, nullptr}};
    MarkupFormat f = with_plugins(prefix);
    EXPECT_EQ(convert("a<< toc >>b", &f, 1), "<p>a[TOC]b</p>\n");
    EXPECT_EQ(convert("a<<tocx>>b", &f, 1), "<p>a[TOC]b</p>\n");
    EXPECT_EQ(convert("a<<to>>b", &f, 1), "<p>ab</p>\n");
    EXPECT_EQ(convert("a<< x >>b", &f, 1), "<p>ab</p>\n");
    EXPECT_EQ(convert("<<toc\nbody\n>>\nx", &f, 1), "<p>[TOC] x</p>\n");

    // With 0 the whole name must match. An unmatched plugin standing alone does not even open a
    // paragraph.
    const MarkupPluginEntry exact[] = {{"toc", 0, write_toc, nullptr},
                                       {nullptr, 0, nullptr, nullptr}};
    f = with_plugins(exact);
    EXPECT_EQ(convert("<<tocx>>", &f, 1), "");
    EXPECT_EQ(convert("<< toc >>", &f, 1), "<p>[TOC]</p>\n");

    // With 8 the entry answers only to the form with three brackets.
    const MarkupPluginEntry triple[] = {{"toc", 8, write_toc, nullptr},
                                        {nullptr, 0, nullptr, nullptr}};
    f = with_plugins(triple);
    EXPECT_EQ(convert("<<toc>>", &f, 1), "");
    EXPECT_EQ(convert("<<<toc>>>", &f, 1), "<p>[TOC]</p>\n");

    char hr[] = "<hr/>";
    // With 4 the output stands outside paragraphs: the one before is closed first, and the text
    // after it opens a new one.
    const MarkupPluginEntry block[] = {{"hr", 4, write_data, hr}, {nullptr, 0, nullptr, nullptr}};
    f = with_plugins(block);
    EXPECT_EQ(convert("x\n<< hr >>\ny", &f, 1), "<p>x</p>\n<hr/><p>y</p>\n");

    char bold[] = "**bold**";
    // With 2 the plugin's output is read again as markup, so the stars become bold tags.
    const MarkupPluginEntry reread[] = {{"b", 2, write_data, bold}, {nullptr, 0, nullptr, nullptr}};
    f = with_plugins(reread);
    Seen seen;
    f.inline_event = look_at_link;
    f.event_data = &seen;
    f.plugins = reread;
    EXPECT_EQ(convert("<<b>> [[t]]", &f, 1, 0, 400), "#1");  // the big append
    // The offset refers to the original source, 5 + 1 + 2 = 8, and is not shifted by the text that
    // the plugin inserted.
    EXPECT_EQ(seen.target_offset, 8);
    f.inline_event = nullptr;
    EXPECT_EQ(convert("<<b>> [[t]]", &f, 1), "<p><b>bold</b> <a href=\"t\">t</a></p>\n");

    std::string ys(40, 'y');
    const MarkupPluginEntry long_output[] = {{"y", 2, write_data, ys.data()},
                                             {nullptr, 0, nullptr, nullptr}};
    f = with_plugins(long_output);
    // The source of 49 bytes fits in a half of 50, but the result takes 3 + 84 + 5 = 92 characters
    // and a terminator. Only the buffer of 200, with halves of 100, can hold it.
    const std::string source = "<<y>>" + std::string(44, 'x');
    EXPECT_EQ(convert(source, &f, 1, 0, 100), "#1");
    EXPECT_EQ(convert(source, &f, 1, 0, 200), "<p>" + ys + std::string(44, 'x') + "</p>\n");

    const MarkupPluginEntry copying[] = {{"c", 0, copy_three, nullptr},
                                         {"z", 0, clear_all, nullptr},
                                         {nullptr, 0, nullptr, nullptr}};
    f = with_plugins(copying);
    EXPECT_EQ(convert("<<c>><&>x", &f, 1), "<p>&lt;&amp;&gt;x</p>\n");
    EXPECT_EQ(convert("a\n\nb<<z>>c", &f, 1), "c</p>\n");
}

// Answers 0 without moving the position when the text does not match. On a match it steps over
// both letters and appends markup, which is read again and becomes bold; the WW inside it is not
// converted a second time.
int double_w(const char* source, int length, int* position, MarkupState* s, void*) {
    const int p = *position;
    // The length is tested first, so a single W at the end is never compared with a character
    // beyond the source.
    if (p + 1 >= length || source[p] != 'W' || source[p + 1] != 'W') return 0;
    *position = p + 2;
    return markup_append_text("**WW**", -1, s) == 0;
}

TEST(MarkupInterface, AutoconvertersAndUrlPrefixes) {
    const MarkupAutoconverterEntry table[] = {{double_w, nullptr}, {nullptr, nullptr}};
    MarkupFormat f = markup_format_html;
    f.autoconverters = table;
    EXPECT_EQ(convert("a WW b", &f, 1), "<p>a <b>WW</b> b</p>\n");
    EXPECT_EQ(convert("WW", &f, 1), "<p><b>WW</b></p>\n");
    EXPECT_EQ(convert("{{{\nWW\n}}}", &f, 1), "<pre>\nWW\n</pre>\n");
    // The added bit 0x40000 turns autoconverters off, while the preformatted block above keeps
    // them out without any option.
    EXPECT_EQ(convert("a WW b", &f, 0x40001), "<p>a WW b</p>\n");

    // The prefix is replaced in the address only; the visible text keeps "wiki:Page". A pair of
    // nulls ends this table too.
    const MarkupUrlPrefix prefixes[] = {{"wiki:", "https://example.invalid/w/"},
                                        {nullptr, nullptr}};
    f = markup_format_html;
    f.url_prefixes = prefixes;
    EXPECT_EQ(convert("[[wiki:Page]]", &f, 1),
              "<p><a href=\"https://example.invalid/w/Page\">wiki:Page</a></p>\n");
}

}  // namespace
}  // namespace mervato
