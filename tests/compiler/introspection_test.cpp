// The introspection listings over a function table built by hand (libraries, private and
// uncompiled functions, methods, use lists, threads), the memory figures, and the buffered
// sections that every written listing opens and closes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "engine/support/stream_fixture.h"

namespace mervato::testing {
namespace {

// Checks info, inmem and memory against an engine state that the tests write themselves. The
// helpers add library rows, compiled functions, bare declarations and use records to the function
// table; lines then runs a built-in with its output directed into the captured array and splits it
// for comparison. Where a result is asked for, push_field fetches single fields of the returned
// structure. These calls share one engine stack, so a test drops what it has pushed before it
// addresses depth 0 again.
class IntrospectionTest : public StreamTest {
protected:
    void SetUp() override {
        StreamTest::SetUp();
        set_capture_buffer(ctx, captured, sizeof captured, &captured_length);
    }
    // The context holds pointers to members of this fixture, so they are withdrawn before the
    // fixture goes away.
    void TearDown() override { set_capture_buffer(ctx, nullptr, 0, nullptr); }

    int32_t library(const char* name) {
        int32_t r = -1;
        EXPECT_EQ(get_library_id(ctx, name, -1, true, &r), 0);
        return r;
    }
    // A compiled function whose source starts at the given line.
    void define(const char* name, const char* cls, int32_t lib, int first_line) {
        const std::string text = "function r = " + std::string(name) + "()\nr = 1;\n";
        ASSERT_EQ(define_function_from_text(ctx, name, -1, cls, cls ? -1 : 0, lib, text.data(),
                                            static_cast<int32_t>(text.size()), first_line, false),
                  0);
    }
    // Registers the row without compiling it, which the listings show by parentheses.
    void declare(const char* name, int32_t lib, bool is_private) {
        int32_t r = -1;
        ASSERT_EQ(register_function(ctx, name, -1, nullptr, 0, lib, is_private, false, 0, &r), 0);
    }
    // A use record at the code end listing the libraries.
    void write_uses(int32_t lib, const std::vector<int32_t>& used) {
        // Rounds up to a multiple of 4 words: with code_used at 5 the record starts at 8.
        const int32_t at = (ctx->code_used + 3) & ~3;
        CodeWord* w = reinterpret_cast<CodeWord*>(ctx->code_base) + at;
        // Word 0 tells where the list begins and word 1 how many entries it has room for. The
        // directory fills words 2 and 3, the list words 4 to 7. Unused entries are -1, and a fifth
        // library would be left out silently.
        w[0] = 4;
        w[1] = 4;
        std::memcpy(w + 2, "d/\0\0", 4);
        for (int k = 0; k < 4; ++k)
            w[4 + k] = k < static_cast<int>(used.size()) ? static_cast<CodeWord>(used[k]) : -1;
        // Moving the end past the 8 words keeps later code from overwriting the record; the row's
        // block then ties it to the library.
        ctx->code_used = at + 8;
        function_rows(ctx)[lib].block = at;
    }

    // Runs a built-in with the text arguments and fd=6 as a statement; the captured lines.
    std::vector<std::string> lines(BuiltinHandler handler, std::vector<std::string> args) {
        captured_length = 0;
        for (const std::string& a : args)
            push_text(a);
        EXPECT_EQ(push_key_marker(ctx, ctx->keyword_fd), 0);
        push_number(kCaptureDescriptor);
        const int32_t top = ctx->descriptor_top;
        // The key marker and its value are two descriptors, hence the + 2.
        EXPECT_EQ(handler(ctx, static_cast<int>(args.size()) + 2, 0, nullptr), 0);
        EXPECT_EQ(value_descriptor(ctx, 0)->kind, kind_bit(ValueKind::no_value));
        // One no_value has replaced at least two descriptors, so the top must be lower even
        // without text arguments.
        EXPECT_LT(ctx->descriptor_top, top);
        drop_below(ctx, 0, 1);
        std::vector<std::string> out;
        std::string text(captured, static_cast<size_t>(captured_length));
        // Cuts at each newline; a last line without one is kept, and empty output gives no lines.
        for (size_t at = 0; at < text.size();) {
            const size_t end = text.find('\n', at);
            out.push_back(text.substr(at, end - at));
            at = end == std::string::npos ? text.size() : end + 1;
        }
        return out;
    }
    std::vector<std::string> info_lines(const std::string& topic) {
        return lines(info, {topic});
    }

    // A field of the structure at depth 0, or of element k (from 0) of the struct array there,
    // pushed on top.
    void push_field(const char* name, int32_t element = -1) {
        // Callers count elements from 0, get_struct_array_field from 1, so element 2 is asked for
        // as 3.
        if (element < 0)
            ASSERT_EQ(get_field(ctx, 0, name, -1), 0) << name;
        else
            ASSERT_EQ(get_struct_array_field(ctx, 0, element + 1, name, -1), 0) << name;
    }
    // Drops what lies above a descriptor top taken before.
    void drop_to(int32_t top) { drop_below(ctx, 0, (ctx->descriptor_top - top) / kDescriptorWords); }

    char captured[8192];
    int32_t captured_length = 0;
};

TEST_F(IntrospectionTest, FunctionListingsInTableOrder) {
    const int32_t lib = library("lib");
    define("f", nullptr, lib, 3);
    declare("g", lib, false);
    declare("p", lib, true);
    define("m", "C", lib, 9);
    define("h", nullptr, 0, 1);
    // A compiled function shows its first line, an uncompiled one stands in parentheses, a dot
    // marks a private one, and library 0 gives no prefix. The method m is absent here and has its
    // own topic.
    EXPECT_EQ(info_lines("f"), (std::vector<std::string>{"lib:3/f", "(lib/g)", "(lib/.p)", "h"}));
    EXPECT_EQ(info_lines("functions"), info_lines("f")) << "only the first letter counts";
    EXPECT_EQ(info_lines("m"), (std::vector<std::string>{"lib:9/C::m"}));
    // inmem lists compiled code only, methods included, so g and p drop out.
    EXPECT_EQ(lines(inmem, {}), (std::vector<std::string>{"lib:3/f", "lib:9/C::m", "h"}));
}

TEST_F(IntrospectionTest, OnlyLibraryRowsListNoFunction) {
    library("lib");
    library("other");
    // Libraries are rows of the same table but must not be taken for functions.
    EXPECT_EQ(info_lines("f"), std::vector<std::string>{});
    EXPECT_EQ(info_lines("l"), (std::vector<std::string>{"lib", "other"}));
}

TEST_F(IntrospectionTest, LibrariesWithTheirUseLists) {
    const int32_t a = library("a");
    const int32_t b = library("b");
    const int32_t c = library("c");
    // c is listed before b although b comes first in the table; both listings must keep the order
    // of the use list.
    write_uses(a, {c, b});
    EXPECT_EQ(info_lines("l"), (std::vector<std::string>{"a", "    c", "    b", "b", "c"}));
    // The running code's library is the innermost frame's.
    frame_at(ctx, ctx->innermost_frame)->library = a;
    EXPECT_EQ(info_lines("u"), (std::vector<std::string>{"c", "b"}));
    frame_at(ctx, ctx->innermost_frame)->library = 0;
}

TEST_F(IntrospectionTest, FunctionResultsAsStructArray) {
    const int32_t lib = library("lib");
    define("f", nullptr, lib, 3);
    declare("g", lib, false);
    define("h", nullptr, 0, 1);
    push_text("f");
    ASSERT_EQ(info(ctx, 1, 1, nullptr), 0);
    EXPECT_EQ(dims_at(0), (std::vector<int32_t>{3, 1}));
    push_field("library", 0);
    EXPECT_EQ(text_at(0), "lib");
    drop_below(ctx, 0, 1);
    push_field("line", 0);
    EXPECT_EQ(numbers_at(0), std::vector<double>{3});
    drop_below(ctx, 0, 1);
    push_field("loaded", 1);
    // Starts at 1 so that the 0 has to come from the pop, which also removes the field; no drop is
    // needed after it.
    uint8_t loaded = 1;
    ASSERT_EQ(pop_bool(ctx, &loaded), 0);
    EXPECT_EQ(loaded, 0);
    push_field("line", 1);
    // g was never compiled, so its line is empty, not 0.
    EXPECT_EQ(numbers_at(0), std::vector<double>{});
    drop_below(ctx, 0, 1);
    push_field("library", 2);
    EXPECT_EQ(text_at(0), "");
}

TEST_F(IntrospectionTest, ThreadsFollowTheThreadList) {
    int32_t index = 0;
    // The heap hands out units of 8 bytes, so the record's size is divided by 8.
    ASSERT_EQ(heap_alloc(ctx, sizeof(ThreadRecord) / 8, &index), 0);
    auto* second = reinterpret_cast<ThreadRecord*>(heap_data(ctx, index));
    // Cleared so that no leftover heap bytes can be read as a link to a further record.
    std::memset(second, 0, sizeof *second);
    second->id = 7;
    ctx->thread_list = index;
    // Thread 0 is listed first though no record was laid for it.
    EXPECT_EQ(info_lines("t"), (std::vector<std::string>{"0", "7"}));
    ctx->thread_list = 0;
}

TEST_F(IntrospectionTest, MemoryAmounts) {
    const struct {
        int64_t bytes;
        const char* text;
    } cases[] = {{0, "0 bytes"},     {65535, "65535 bytes"},  {65536, "64 KB"},
                 {67108863, "65535 KB"}, {67108864, "64 MB"}, {67108864 * 3 + 5, "192 MB"}};
    // The unit changes at 65536 of the smaller one and fractions are cut: 65536 bytes give 64 KB,
    // 67108863 bytes still 65535 KB, and three times 64 MB plus 5 bytes 192 MB.
    for (const auto& c : cases) {
        char text[kMemoryAmountBytes];
        const int n = memory_amount_text(c.bytes, text);
        EXPECT_EQ(std::string(text, n), c.text) << c.bytes;
    }
}

TEST_F(IntrospectionTest, MemoryFiguresOfTheAreas) {
    // Descriptor space is counted in units of 4 bytes, data and heap in units of 8. The sum is
    // taken before the option is pushed, so it leaves the option's own space out.
    const int64_t used = 4 * int64_t{ctx->descriptor_top} + 8 * int64_t{ctx->data_used} +
                         8 * int64_t{heap_used_units(ctx)};
    const int64_t max = 4 * int64_t{ctx->descriptor_capacity} +
                        8 * int64_t{ctx->data_capacity} + 8 * int64_t{ctx->heap_capacity};
    push_text("details");
    ASSERT_EQ(memory(ctx, 1, 1, nullptr), 0);
    push_field("used");
    EXPECT_EQ(numbers_at(0), std::vector<double>{static_cast<double>(used)});
    drop_below(ctx, 0, 1);
    push_field("max");
    EXPECT_EQ(numbers_at(0), std::vector<double>{static_cast<double>(max)});
    drop_below(ctx, 0, 1);
    // The details add up to the amount used.
    double parts = 0;
    for (const char* f : {"data", "descr", "variables"}) {
        push_field(f);
        parts += numbers_at(0)[0];
        drop_below(ctx, 0, 1);
    }
    EXPECT_EQ(parts, static_cast<double>(used));
    push_text("all");
    EXPECT_EQ(memory(ctx, 1, 0, nullptr), err::unknownOpt);
}

TEST_F(IntrospectionTest, EveryWrittenListingIsOneBufferedSection) {
    FakeStream& s = stream("s", 5);
    install(s.rows());
    for (const char* topic : {"b", "o", "internal", "s", "v", "f"}) {
        // Each topic runs once with writes that succeed and once with writes that fail. The
        // section must be closed either way, or the stream would stay buffered.
        for (int answer : {0, static_cast<int>(err::ioErr)}) {
            s.buffering.clear();
            s.write_answer = answer;
            push_text(topic);
            ASSERT_EQ(push_key_marker(ctx, ctx->keyword_fd), 0);
            push_number(5);
            const int e = info(ctx, 3, 0, nullptr);
            if (answer == 0) {
                EXPECT_EQ(e, err::ok) << topic;
                drop_below(ctx, 0, 1);
            } else if (std::strcmp(topic, "f") != 0) {
                EXPECT_EQ(e, answer) << topic;
            }
            // Checked for topic f too, whose error is left open above: this table holds no
            // function, so that listing may have nothing to write and never meet the failing
            // stream.
            EXPECT_EQ(s.buffering, (std::vector<int>{1, 0})) << topic << " answer " << answer;
        }
    }
    s.write_answer = 0;
}

TEST_F(IntrospectionTest, VersionAndArgumentErrors) {
    ASSERT_EQ(info(ctx, 0, 1, nullptr), 0);
    EXPECT_EQ(text_at(0), "VRK 6.0");
    drop_below(ctx, 0, 1);
    EXPECT_EQ(lines(info, {}), std::vector<std::string>{"VRK 6.0"});
    const struct {
        std::vector<std::string> args;
        int error;
    } cases[] = {{{""}, err::unknownOpt},     {{"x"}, err::unknownOpt},
                 {{"I"}, err::unknownOpt},    {{"Internal"}, err::unknownOpt},
                 {{"f", "g"}, err::badArg}};
    for (const auto& c : cases) {
        // A failed call leaves its arguments, one or two here, so the top is noted and restored.
        const int32_t top = ctx->descriptor_top;
        for (const std::string& a : c.args)
            push_text(a);
        EXPECT_EQ(info(ctx, static_cast<int>(c.args.size()), 0, nullptr), c.error) << c.args[0];
        drop_to(top);
    }
    push_number(1);
    // A plain argument is refused, although the fd keyword used by lines is accepted.
    EXPECT_EQ(inmem(ctx, 1, 0, nullptr), err::badArg);
    drop_below(ctx, 0, 1);
    push_number(1);
    EXPECT_EQ(info(ctx, 1, 0, nullptr), err::wrongType46);
}

}  // namespace
}  // namespace mervato::testing
