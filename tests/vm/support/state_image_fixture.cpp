/*
 * Carries engine states to and from byte vectors and fills a context with varied contents to be
 * saved. save_state lets the engine write through ByteSink, restore_state hands the same bytes
 * back through ByteSource, and ImageView works out from the header where each part of the image
 * begins. Both callbacks count their calls, so that a chosen one can be refused. build_rich_state
 * works in a fixed order, since the precedence row, the text it runs and the thread all use
 * functions defined before them.
 */
#include "state_image_fixture.h"

#include <algorithm>

#include "compiler/compiler.h"
#include "engine/threads.h"

namespace mervato::testing {

bool ByteSink::write(const void* data, int32_t length, void* user) {
    auto* sink = static_cast<ByteSink*>(user);
    // The count rises before the comparison, so the first call is number 1 and the default fail_at
    // of 0 refuses none.
    if (++sink->calls == sink->fail_at) return false;
    const auto* p = static_cast<const uint8_t*>(data);
    sink->bytes.insert(sink->bytes.end(), p, p + length);
    return true;
}

bool ByteSource::read(void* buffer, int32_t length, void* user) {
    auto* source = static_cast<ByteSource*>(user);
    if (++source->calls == source->fail_at) return false;
    // A negative length is caught before the cast would turn it into a huge one. The subtraction
    // cannot wrap, as at moves only by lengths that passed this test. A refused read leaves at
    // where it was.
    if (length < 0 || source->bytes->size() - source->at < static_cast<size_t>(length))
        return false;
    std::memcpy(buffer, source->bytes->data() + source->at, static_cast<size_t>(length));
    source->at += static_cast<size_t>(length);
    return true;
}

std::vector<uint8_t> save_state(EngineContext* ctx, StateTagCallback tag, int* status) {
    ByteSink sink;
    const int e = save_engine_state(ctx, &ByteSink::write, tag, &sink);
    if (status) {
        *status = e;
    } else {
        // Without a status pointer a failed save fails the test, but the bytes gathered so far are
        // still returned.
        EXPECT_EQ(e, err::ok);
    }
    return sink.bytes;
}

int restore_state(EngineContext* ctx, const std::vector<uint8_t>& image) {
    ByteSource source;
    source.bytes = &image;
    return restore_engine_state(ctx, &ByteSource::read, &source);
}

// Each part begins where the one before it ends, and the header counts each in its own unit. With
// descriptor_top 8 and data_used 3, data starts 32 bytes after the header and heap 24 bytes after
// that. The image must hold at least a whole header.
ImageView::ImageView(const std::vector<uint8_t>& image) {
    std::memcpy(&header, image.data(), sizeof header);
    descriptors = sizeof header;
    data = descriptors + 4 * static_cast<size_t>(header.descriptor_top);
    heap = data + 8 * static_cast<size_t>(header.data_used);
    rows = heap + 8 * static_cast<size_t>(header.heap_extent);
    code = rows + 16 * static_cast<size_t>(header.function_count);
    pool = code + 2 * static_cast<size_t>(header.code_words);
    trailer = pool + static_cast<size_t>(header.pool_bytes);
}

EngineContext* StateImageTest::fresh_context(EngineBlock& other) {
    EngineContext* fresh = other.create_and_reset();
    // The tables are appended in the order they have in ctx. Extension opcodes are positions
    // across the tables, so code from ctx calls the same rows here.
    for (int32_t t = 0; t < ctx->table_count; ++t)
        EXPECT_EQ(install_extension_table(fresh, ctx->table_refs[t].entries, false), 0);
    return fresh;
}

int32_t StateImageTest::local_index(const char* name) const {
    const CallFrame* base = frame_at(ctx, 0);
    const auto* names = reinterpret_cast<const char*>(frame_slots(ctx, 0) + base->name_capacity);
    for (int32_t k = 0; k < base->nlocals; ++k) {
        // strcmp needs a zero within the entry, so this finds names shorter than kLocalNameBytes.
        if (std::strcmp(names + static_cast<size_t>(k) * kLocalNameBytes, name) == 0) return k;
    }
    return -1;
}

void StateImageTest::push_local(const char* name) {
    const int32_t k = local_index(name);
    ASSERT_GE(k, 0) << "no local " << name;
    ASSERT_EQ(load_variable(ctx, k), 0);
}

int32_t StateImageTest::row_of(const char* name, int32_t library) const {
    return find_function(ctx, name, -1, nullptr, 0, library, true, nullptr);
}

void StateImageTest::build_rich_state() {
    ctx->profiling_support = 1;  // persistent variables need it
    define_text("setg", "function setg(v)\nglobal g\ng = v;\n");
    define_text("tick",
                "function r = tick()\npersistent p\nif p, p = p + 1; else, p = 1; end\nr = p;\n");
    define_text("twice", "function r = twice(x)\nr = 0;\nfor k = 1:2\n  r = r + x;\nend\n");

    // A second library with a use record naming library 0, and a function of its own.
    ASSERT_EQ(get_library_id(ctx, "shapes", -1, true, &library_row), 0);
    int16_t* list = nullptr;
    int32_t capacity = 0;
    ASSERT_EQ(grow_use_record(ctx, library_row, &list, &capacity, "lib/shapes"), 0);
    list[0] = 0;
    const char half[] = "function r = half(x)\nr = x / 2;\n";
    ASSERT_EQ(define_function_from_text(ctx, "half", 4, nullptr, 0, library_row, half,
                                        sizeof half - 1, 1, false),
              0);

    // A precedence row: class "twice" is superior to class "half".
    auto* words = reinterpret_cast<CodeWord*>(ctx->code_base);
    const int32_t at = ctx->code_used;
    words[at] = 1;
    const int32_t half_row = row_of("half", library_row);
    ASSERT_GT(half_row, 0);
    words[at + 1] = static_cast<CodeWord>(function_rows(ctx)[half_row].kind);
    // Moves past both words, so that code placed later does not overwrite them.
    ctx->code_used += 2;
    // The right side is evaluated before function_count++, so row_of searches only rows that are
    // already filled in.
    function_rows(ctx)[ctx->function_count++] = {kRowPrecedence,
                                                 function_rows(ctx)[row_of("twice")].kind, at, 1};

    // The first tick() sets its persistent p to 1 and the second raises it to 2, so a restored
    // state can be told from a fresh one.
    ASSERT_EQ(run_text("setg(int8([1 2 3])); tick(); tick(); a = 'text'; b = {1, 'x'};"
                       "c = struct('f', 2); d = 1+2i; e = @twice; h = @(x) x + 1;"),
              0)
        << message();
    push_local("c");
    push_local("e");

    // The function name goes below its one argument, so the thread is created to run twice(3).
    ASSERT_EQ(push_string(ctx, 5, "twice"), 0);
    ASSERT_EQ(push_real(ctx, 3), 0);
    int32_t id = 0;
    ASSERT_EQ(create_thread(ctx, 8192, 0, 1, false, 21, &id), 0);
    ASSERT_TRUE(find_thread_by_id(ctx, id, &thread_index));
    for (int k = 0; k < 2; ++k) {
        ASSERT_EQ(semaphore_new(ctx, 0, 1), 0);
        // Drops the value that semaphore_new leaves on the stack, so c and e are not buried under
        // it.
        drop_below(ctx, 0, 1);
    }
}

}  // namespace mervato::testing
