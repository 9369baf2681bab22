// Runs the TeX engine over a pool of a size taken from the input, with either the MathML writer
// or counting callbacks. The pool is allocated to its exact size, so a write past it is caught;
// every block the allocator hands out and every buffer a callback gets must lie in the pool or
// the input, the headers must still tile the pool after the run (and hold no used block once
// the engine is freed), and every MathML result must parse as XML with as many end as start
// events and never nest an operator in an operator.
//
// Header: [0] [1] pool size 256 + 4 * (b0 + 256 b1) bytes, at most 256 KiB; [2] characters per
// read (0: 1024); [3] bit 0: the MathML writer (else counting callbacks), bit 1: symbol macros.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/text.h"
#include "text/tex.h"
#include "text/text.h"

namespace {

using mervato::TexChar;
using mervato::TexEngine;

void require(bool condition) {
    if (!condition) std::abort();
}

struct Run {
    const uint8_t* pool;
    size_t pool_size;
    std::vector<TexChar> input;
    size_t position = 0;
    int chunk = 1024;
    void* pool_data = nullptr;

    bool in_pool(const void* p, size_t bytes) const {
        const auto* b = static_cast<const uint8_t*>(p);
        return b >= pool && bytes <= pool_size && b <= pool + pool_size - bytes;
    }
};

int checking_allocate(void** slot, size_t bytes, void* user) {
    auto* run = static_cast<Run*>(user);
    require(*slot == nullptr || run->in_pool(*slot, 8));
    void* const before = *slot;
    const int r = mervato::tex_pool_allocate(slot, bytes, run->pool_data);
    if (r == 0) require(*slot == nullptr || run->in_pool(*slot, bytes));
    if (r != 0) require(*slot == before);
    return r;
}

int read_chunk(TexChar* dest, int capacity, void* user) {
    auto* run = static_cast<Run*>(user);
    require(capacity > 0 && run->in_pool(dest, sizeof(TexChar) * static_cast<size_t>(capacity)));
    int n = 0;
    while (n < capacity && n < run->chunk && run->position < run->input.size())
        dest[n++] = run->input[run->position++];
    return n > 0 ? n : -1;
}

void on_message(const char* text, int length, void* user) {
    auto* run = static_cast<Run*>(user);
    require(length >= 0 && run->in_pool(text, static_cast<size_t>(length) + 1));
    require(text[length] == '\0');
}

int on_text(TexEngine*, int code, int, int, int, void*) {
    require(code >= 0 && code <= 0xFFFF);
    return 0;
}
int on_math(TexEngine*, int code, int math_class, void*) {
    require(code >= 0 && code <= 0xFFFF && math_class >= 0 && math_class <= 7);
    return 0;
}
int on_paragraph(TexEngine*, void*) {
    return 0;
}
int on_group(TexEngine*, int mode, int kind, int begin, void*) {
    require(mode == 0 || mode == 2 || mode == 4 || mode == 5);
    require(kind == 'v' || kind == 'h' || kind == 'm' || kind == 'd' || kind == '^' || kind == '_');
    require(begin == 0 || begin == 1);
    return 0;
}
int on_parameter(TexEngine*, int n, void*) {
    require(n >= 1 && n <= 9);
    return 0;
}

bool count_start(const mervato::XmlChar*, int, const mervato::XmlChar*, void* user) {
    ++static_cast<int*>(user)[0];
    return true;
}
bool count_end(const mervato::XmlChar*, int, void* user) {
    ++static_cast<int*>(user)[1];
    return true;
}

void check_mathml(const char* bytes, int length) {
    const int capacity = 2 * (length + 64);  // text and name areas both hold the whole text
    std::unique_ptr<mervato::XmlChar[]> buffer(new mervato::XmlChar[capacity]);
    mervato::XmlParser parser;
    mervato::init_xml_parser(&parser);
    mervato::set_xml_buffer(&parser, buffer.get(), capacity);
    mervato::XmlTextSource source{bytes, length, 0};
    mervato::set_xml_read_callback(&parser, mervato::read_utf8_text);
    mervato::set_xml_read_data(&parser, &source);
    mervato::set_xml_entity_table(&parser, mervato::MathmlEntityTable);
    int counts[2] = {0, 0};
    mervato::set_xml_user_data(&parser, counts);
    mervato::set_xml_start_element_callback(&parser, count_start);
    mervato::set_xml_end_element_callback(&parser, count_end);
    require(mervato::parse_xml(&parser, nullptr) == 0);
    require(counts[0] == counts[1] && counts[0] > 0);
}

// The headers tile the pool; with all_free, no block is in use.
void check_tiling(const uint8_t* pool, bool all_free) {
    const auto start = reinterpret_cast<uintptr_t>(pool);
    const auto* units = reinterpret_cast<const int64_t*>(start + (8 - start % 8) % 8);
    int64_t at = 1;
    while (at < units[0]) {
        require(!all_free || units[at] <= 0);
        at += (units[at] < 0 ? -units[at] : units[at]) + 1;
    }
    require(at == units[0]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint8_t header[4] = {};
    const size_t header_length = size < sizeof header ? size : sizeof header;
    std::memcpy(header, data, header_length);
    size_t pool_size = 256 + 4 * (header[0] + 256 * size_t{header[1]});
    if (pool_size > 256 * 1024) pool_size = 256 * 1024;
    std::unique_ptr<uint8_t[]> pool(new uint8_t[pool_size]);

    Run run;
    run.pool = pool.get();
    run.pool_size = pool_size;
    run.chunk = header[2] == 0 ? 1024 : header[2];
    const bool writer = header[3] & 1;
    const auto* text = data + header_length;
    const int length = static_cast<int>(size - header_length);
    for (int at = 0; at < length;) {
        uint16_t unit = 0;
        if (mervato::utf8_get_char(text, length, &at, &unit)) run.input.push_back(unit);
    }

    TexEngine engine;
    mervato::clear_tex_engine(&engine);
    mervato::use_tex_memory_pool(&engine, pool.get(), pool_size);
    run.pool_data = engine.allocator_data;
    mervato::set_tex_allocator(&engine, checking_allocate, &run);
    int r = 0;
    if (writer) {
        r = mervato::init_tex_mathml(&engine);
    } else {
        r = mervato::define_tex_primitives(&engine);
        if (r == 0 && (header[3] & 2)) r = mervato::define_tex_symbol_macros(&engine);
        mervato::set_tex_output_callbacks(&engine, on_text, on_math, on_paragraph, on_group,
                                          on_parameter, &run);
    }
    if (r == 0) {
        mervato::set_tex_input(&engine, read_chunk, &run);
        mervato::set_tex_message_writer(&engine, on_message, &run);
        r = mervato::run_tex(&engine);
        require(r >= 0 && r <= 21);
    }
    check_tiling(pool.get(), false);
    if (writer && r == 0) {
        char* bytes = nullptr;
        int out_length = 0;
        if (mervato::get_tex_mathml_utf8(&engine, &bytes, &out_length) == 0) {
            require(run.in_pool(bytes, static_cast<size_t>(out_length) + 1));
            require(std::strstr(bytes, "<mo><mo>") == nullptr);
            check_mathml(bytes, out_length);
            void* block = bytes;
            require(engine.allocate(&block, 0, engine.allocator_data) == 0);
        }
    }
    mervato::free_tex_engine(&engine);
    check_tiling(pool.get(), true);
    return 0;
}
