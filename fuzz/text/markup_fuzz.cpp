// Drives convert_markup with settings from the input's first eight bytes and the rest as the
// source. The buffer is allocated to its exact size, so a write or read past it is caught. On
// success the output and its NUL lie inside the buffer and the character count matches the
// bytes; a second conversion into twice the buffer must succeed with the same bytes.
//
// Header: [0] format (b % 11: the ten built-ins, then a test copy of the HTML format with
// plugins, an autoconverter, URL prefixes and event callbacks), [1..3] options, [4] font size
// (b - 8), [5] line end (b % 3: LF, CR LF, CR) and the event after which the callbacks stop
// the conversion with 42 (b / 3: 0 never), [6..7] buffer size (modulo 4 x source + 65).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "text/markup.h"

namespace {

using namespace mervato;

void require(bool condition) {
    if (!condition) std::abort();
}

struct Events {
    int count;
    int stop_at;
};

int on_event(int level, int, int begin, const char* markup, int offset, int line, MarkupState* s,
             void* data) {
    auto* e = static_cast<Events*>(data);
    require(markup != nullptr && (begin == 0 || begin == 1) && line >= 1 && level >= -1);
    (void)offset;
    int target = 0, length = 0;
    markup_link_target(s, &target, &length);
    require(length >= 0 && markup_output_length(s) >= 0);
    return ++e->count == e->stop_at ? 42 : 0;
}

int append(const char*, int, const char*, int, MarkupState* s, void* data) {
    return markup_append_text(static_cast<const char*>(data), -1, s);
}
int echo_body(const char*, int, const char* body, int length, MarkupState* s, void*) {
    return markup_append_text(body, length, s);
}
int copy_three(const char*, int, const char*, int, MarkupState* s, void*) {
    return markup_copy_source(3, 1, 1, s);
}
int clear(const char*, int, const char*, int, MarkupState* s, void*) {
    markup_clear_output(s);
    return 0;
}

int double_w(const char* source, int length, int* position, MarkupState* s, void*) {
    const int p = *position;
    if (p + 1 >= length || source[p] != 'W' || source[p + 1] != 'W') return 0;
    *position = p + 2;
    return markup_append_text("**WW**", -1, s) == 0;
}

char kToc[] = "[TOC]";
char kRule[] = "<hr/>";
char kBold[] = "**bold** [[x|y]]";
char kLong[] = "yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy";
const MarkupPluginEntry kPlugins[] = {
    {"toc", kPluginPrefix, append, kToc},
    {"hr", kPluginBlock, append, kRule},
    {"b", kPluginReparse, append, kBold},
    {"y", kPluginReparse, append, kLong},
    {"e", kPluginReparse | kPluginTriple, echo_body, nullptr},
    {"c", 0, copy_three, nullptr},
    {"z", 0, clear, nullptr},
    {nullptr, 0, nullptr, nullptr},
};
const MarkupAutoconverterEntry kAutoconverters[] = {{double_w, nullptr}, {nullptr, nullptr}};
const MarkupUrlPrefix kPrefixes[] = {{"wiki:", "https://example.invalid/w/%{o}"},
                                     {nullptr, nullptr}};

const MarkupFormat* const kFormats[] = {
    &markup_format_text,   &markup_format_text_compact,  &markup_format_doc, &markup_format_null,
    &markup_format_markup, &markup_format_html,          &markup_format_rtf, &markup_format_latex,
    &markup_format_man,    &markup_format_numbered_text,
};

int convert(const char* source, int length, int size, uint32_t options, const char* line_end,
            const MarkupFormat* format, int font_size, std::unique_ptr<char[]>* buffer,
            char** output, int* output_length, int* count) {
    buffer->reset(new char[static_cast<size_t>(size > 0 ? size : 1)]);
    return convert_markup(source, length, buffer->get(), size, options, line_end, format, font_size,
                          output, output_length, count);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr size_t header_length = 8;
    if (size < header_length || size > 20000) return 0;
    const uint8_t* h = data;
    const char* source = reinterpret_cast<const char*>(data + header_length);
    const int length = static_cast<int>(size - header_length);
    Events events{0, h[5] / 3};
    MarkupFormat test = markup_format_html;
    test.plugins = kPlugins;
    test.autoconverters = kAutoconverters;
    test.url_prefixes = kPrefixes;
    test.section_event = on_event;
    test.block_event = on_event;
    test.inline_event = on_event;
    test.event_data = &events;
    const int choice = h[0] % 11;
    const MarkupFormat* format = choice < 10 ? kFormats[choice] : &test;
    const uint32_t options = h[1] | (h[2] << 8) | (h[3] << 16);
    const int font_size = h[4] - 8;
    const char* const line_ends[] = {"\n", "\r\n", "\r"};
    const char* line_end = line_ends[h[5] % 3];
    const int buffer_size = (h[6] | (h[7] << 8)) % (4 * length + 65);

    std::unique_ptr<char[]> buffer;
    char* output = nullptr;
    int output_length = -1, count = -1;
    const int r = convert(source, length, buffer_size, options, line_end, format, font_size,
                          &buffer, &output, &output_length, &count);
    require(r == 0 || r == 1 || (r == 42 && choice == 10));
    if (r != 0) return 0;
    const char* begin = buffer.get();
    require(output >= begin && output_length >= 0 && output + output_length < begin + buffer_size);
    require(output[output_length] == 0);
    int expected_count = 0;
    for (int k = 0; k < output_length; ++k)
        expected_count += (static_cast<uint8_t>(output[k]) & 0xC0) != 0x80;
    require(count == expected_count);

    events.count = 0;
    std::unique_ptr<char[]> twice;
    char* output2 = nullptr;
    int length2 = -1, count2 = -1;
    require(convert(source, length, 2 * buffer_size, options, line_end, format, font_size, &twice,
                    &output2, &length2, &count2) == 0);
    require(length2 == output_length && count2 == count &&
            std::memcmp(output, output2, static_cast<size_t>(length2)) == 0);
    return 0;
}
