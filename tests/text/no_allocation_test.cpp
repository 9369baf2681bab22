// The XML parser allocates nothing: this program counts every call of the global operator new
// while the parser runs over the documents, errors, room limits and chunk sizes of its tests,
// with callbacks that only count what they see. The MathML renderer allocates only through its
// host's allocator (here over malloc), never through operator new.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "common/allocation_counter.h"
#include "text/text.h"

namespace mervato {
namespace {

using testing::allocations;

long events = 0;

bool count_document(void*) {
    ++events;
    return true;
}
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

struct Chunked {
    XmlTextSource source;
    int chunk;
};

int read_chunk(XmlChar* dest, int capacity, int* count, int* limit, void* data) {
    auto* c = static_cast<Chunked*>(data);
    return read_utf8_text(dest, capacity < c->chunk ? capacity : c->chunk, count, limit,
                          &c->source);
}

const XmlEntity kLongTable[] = {{"&x;", "abcdefgh"}, {nullptr, nullptr}};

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
    const long before = allocations.load();
    for (const XmlEntity* table : {MathmlEntityTable, kLongTable}) {
        set_xml_entity_table(&parser, table);
        for (int size : {2048, 24}) {
            set_xml_buffer(&parser, buffer, size);
            for (int chunk : {1, 2, 3, 7, 1024}) {
                for (const char* text : kTexts) {
                    Chunked source{{text, static_cast<int32_t>(std::strlen(text)), 0}, chunk};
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
    set_xml_read_callback(&parser, read_utf8_text);
    set_xml_read_data(&parser, &lines);
    while (read_xml_line(&parser, &line, &length, nullptr) == 0)
        drop_xml_line(&parser);
    EXPECT_EQ(allocations.load() - before, 0);
    EXPECT_GT(events, 1000);
}

long host_blocks = 0;

void* host_allocate(size_t size, void*) {
    ++host_blocks;
    return std::malloc(size);
}
void host_free(void* block, void*) {
    --host_blocks;
    std::free(block);
}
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
            for (; text[length] != 0; ++length)
                wide[length] = static_cast<unsigned char>(text[length]);
            MathmlRenderer renderer;
            init_mathml_renderer(&renderer, utf8);
            set_mathml_draw_callbacks(&renderer, host_measure, host_text, host_lines, nullptr);
            set_mathml_allocator(&renderer, host_allocate, host_free, nullptr);
            double* root = nullptr;
            if (layout_mathml(&renderer, utf8 ? static_cast<const void*>(text) : wide, length,
                              &root) == 0) {
                renderer.outline_boxes = 1;
                renderer.mark_origins = 1;
                EXPECT_EQ(render_mathml(&renderer), 0);
            }
            free_mathml(&renderer);
        }
    }
    EXPECT_EQ(allocations.load() - before, 0);
    EXPECT_EQ(host_blocks, 0);
}

}  // namespace
}  // namespace mervato
