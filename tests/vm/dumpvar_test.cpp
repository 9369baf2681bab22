// dumpvar, variables and dump_variables as running code sees them, and values of extension
// types written through their own dump hooks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/settings.h"
#include "engine/streams.h"
#include "support/run_text.h"
#include "vm/source_text.h"

namespace mervato {
namespace {

using testing::ProbeTable;

// Value-initialising the entry leaves every field the caller does not set at zero or null. At most
// kExtensionNameBytes - 1 characters are copied, so a name that is too long is cut.
ExtensionEntry named(const char* name) {
    ExtensionEntry e{};
    std::strncpy(e.name, name, kExtensionNameBytes - 1);
    return e;
}

// Collects what the write hook receives. It is a global because the hook is a plain function
// without access to the fixture, so SetUp has to clear it or text from one test would show up in
// the next.
std::string g_descriptor3;

// Appends instead of assigning, so a dump that arrives in several pieces is still collected whole.
// Descriptors other than 3 are refused with badFileID.
int write_descriptor3(EngineContext*, int fd, const char* bytes, int length, void*) {
    if (fd != 3) return err::badFileID;
    g_descriptor3.append(bytes, static_cast<size_t>(length));
    return 0;
}

// Writes 8-bit characters without a terminator and reports their number through count. The
// capacity is checked first, so a buffer that is too small is left untouched.
int dump_narrow(EngineContext*, void* buffer, int capacity, int* count, void*) {
    if (capacity < 6) return err::dataOverflow;
    std::memcpy(buffer, "q(1,2)", 6);
    *count = 6;
    return 0;
}

int dump_wide(EngineContext*, void* buffer, int capacity, int* count, void*) {
    if (capacity < 3) return err::dataOverflow;
    // Capacity and count are in 16-bit units while memcpy takes bytes: three units are copied as 6
    // bytes, but the count reported is 3.
    const uint16_t text[] = {'w', '(', ')'};
    std::memcpy(buffer, text, sizeof text);
    *count = 3;
    return 0;
}

class DumpvarTest : public testing::TextRunTest {
  protected:
    void SetUp() override {
        TextRunTest::SetUp();
        g_descriptor3.clear();
        ExtensionEntry dump = named("dumpvar");
        dump.handler = as_handler(dumpvar);
        dump.min_in = 1;
        dump.max_in = 3;
        dump.max_out = 1;
        ExtensionEntry write = named(kWriteHook);
        write.handler = as_handler(write_descriptor3);
        write.min_in = 1;
        // Restricted frames may call only rows below a header starting with '!', so this row has
        // to come before dumpvar. Without it the restricted test would fail at the call itself and
        // never reach the descriptor check.
        table.add_header("!VRK");
        table.add_row(dump);
        table.add_row(write);
        install(table);
    }
    ProbeTable table;
};

TEST_F(DumpvarTest, WritesToADescriptorOrGivesTheText) {
    // A value alone is written as a bare expression, without a name, semicolon or final line
    // break.
    ASSERT_EQ(run_text("dumpvar([1 2; 3 4]);"), 0) << message();
    EXPECT_EQ(out[1], "[1,2\n3,4]");
    ASSERT_EQ(run_text("dumpvar('x', 5);"), 0) << message();
    EXPECT_EQ(out[1], "x = 5;\n");
    // A leading number before the name selects the descriptor. The text then goes through the
    // write hook, and standard output has to stay empty.
    ASSERT_EQ(run_text("dumpvar(3, 'x', struct('a', 1, 'b', 'x'));"), 0) << message();
    EXPECT_EQ(g_descriptor3, "x = struct('a',1, ...\n'b','x');\n");
    EXPECT_EQ(out[1], "");
    ASSERT_EQ(run_text("s = dumpvar('y', {1, 2});"), 0) << message();
    EXPECT_EQ(variable("s"), "'y = {1, ...\\u000A2};\\u000A'");
}

TEST_F(DumpvarTest, RefusesBadArguments) {
    // The first case names a descriptor and also asks for a result, which exclude each other. The
    // other two give a descriptor that is negative and one that is not a number.
    const struct {
        const char* text;
        int error;
    } cases[] = {
        {"s = dumpvar(3, 'x', 5);", err::tooManyArgout},
        {"dumpvar(-1, 'x', 5);", err::badFileID},
        {"dumpvar(struct('a', 1), 'x', 5);", err::wrongType46},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(run_text(c.text), c.error);
        // Drops the frames of the failed run so that the next case starts from the base again.
        unwind_frames(ctx, 0);
    }
    EXPECT_EQ(out[1], "");
}

TEST_F(DumpvarTest, RestrictedCodeWritesOnlyToTheStandardDescriptors) {
    define_text("tofile", "function tofile()\ndumpvar(1025, 'x', 5);\n");
    define_text("toout", "function toout()\ndumpvar(1, 'x', 5);\n");
    // Descriptor 1025 is none of the standard ones, so the write is refused with secViolation; the
    // same statement on descriptor 1 succeeds below.
    EXPECT_EQ(vm_call_by_name(ctx, "tofile", 0, 0, 0, 1, 0), err::secViolation);
    unwind_frames(ctx, 0);
    EXPECT_EQ(out[1], "");
    EXPECT_EQ(vm_call_by_name(ctx, "toout", 0, 0, 0, 1, 0), 0);
    EXPECT_EQ(out[1], "x = 5;\n");
}

TEST_F(DumpvarTest, ABreakStopsALongWrite) {
    testing::BreakCounter breaks;
    breaks.stop = true;
    breaks.install(ctx);
    EXPECT_EQ(run_text("dumpvar(num2cell(1:100));"), err::halted);
    // The write is halted partway, so only the first 15 characters are compared, which is the text
    // up to the first continuation dots.
    EXPECT_EQ(out[1].substr(0, 15), "reshape({1, ...");
    unwind_frames(ctx, 0);
}

TEST_F(DumpvarTest, VariablesOfTheFrame) {
    // y is known to the compiler but its branch never runs, and v has no value yet while
    // variables() is working. Only x is left, which gives the count of 1.
    ASSERT_EQ(run_text("x = 1; if false, y = 2; end; v = variables();"), 0) << message();
    ASSERT_EQ(run_text("n = fieldnames(v); c = numel(n); f = n{1};"), 0) << message();
    EXPECT_EQ(variable("c"), "1");
    EXPECT_EQ(variable("f"), "'x'");
    // The function never assigns g itself; the 7 it reports comes through the global link, so
    // linked variables are listed with their current value.
    define_text("linked", "function r = linked()\nglobal g\nr = variables();\n");
    ASSERT_EQ(run_text("global g\ng = 7;\nw = linked(); h = w.g;"), 0) << message();
    EXPECT_EQ(variable("h"), "7");
}

// A function stopped in the middle by a probe: its frame is the innermost one while the probe
// writes the variables.
TEST_F(DumpvarTest, DumpVariablesWithDeclarations) {
    // The probe first tries descriptor -1, which has to fail without writing anything, since the
    // test compares the whole of out[1] with the text of the second call.
    ProbeTable probes;
    probes.add("dumphere", [](EngineContext* c, int, int) {
        EXPECT_EQ(dump_variables(c, -1, true, false), err::badFileID);
        return dump_variables(c, 1, true, false);
    });
    install(probes);
    // Persistent declarations compile where the host enables profiling support, as hosts do.
    set_profiler_enabled(ctx, true);
    define_text("holder",
                "function holder()\nglobal g\ng = 3; z = 'a';\n"
                "persistent p\np = 4;\ndumphere();\n");
    ASSERT_EQ(run_text("holder();"), 0) << message();
    // Each declaration stands directly before the assignment of its variable, while the plain
    // local z has none.
    EXPECT_EQ(out[1], "global g\ng = 3;\nz = 'a';\npersistent p\np = 4;\n");
}

TEST_F(DumpvarTest, ExtensionObjectsUseTheirDumpHooks) {
    ProbeTable types;
    types.add("maker", {}, -1);  // the constructor row of type 1
    ExtensionEntry narrow = named("+dump");
    narrow.handler = as_handler(dump_narrow);
    narrow.type_index = 1;
    types.add_row(narrow);
    install(types);
    // The type tag depends on where the table ended up among the installed ones, so it is worked
    // out from the position of the "maker" row rather than written as a constant.
    int32_t position = 0;
    ASSERT_NE(find_extension_by_name(ctx, "maker", nullptr, 0, &position), nullptr);
    int32_t table_index = 0, row_index = 0;
    ASSERT_TRUE(locate_extension_position(ctx, position, &table_index, &row_index));
    const int32_t tag = extension_type_tag(table_index, 1);

    // With -1 the text goes into buf, with 1 to standard output. Joining both below lets one
    // expectation cover both modes, and it would also fail if the text were delivered twice.
    for (const bool buffer_mode : {true, false}) {
        SCOPED_TRACE(buffer_mode);
        out[1].clear();
        // Taken before the push, so the equal count afterwards shows that value_to_source consumed
        // the object. That is why each round pushes a new one.
        const int before = values();
        void* data = nullptr;
        ASSERT_EQ(push_binary(ctx, tag, 8, &data), 0);
        uint16_t buf[64] = {};
        int32_t len = 0;
        ASSERT_EQ(value_to_source(ctx, buf, 64, &len, buffer_mode ? -1 : 1, nullptr, -1, true, 15),
                  0);
        EXPECT_EQ(values(), before);
        std::string text = out[1];
        for (int32_t k = 0; k < len; ++k)
            text += static_cast<char>(buf[k]);
        EXPECT_EQ(text, "q(1,2)");
    }

    ProbeTable wide_types;
    wide_types.add("maker2", {}, -1);
    ExtensionEntry wide = named("+wdump");
    wide.handler = as_handler(dump_wide);
    wide.type_index = 1;
    // Type 1 of the second table gets both hooks, with the narrow row first. The result "w()"
    // shows that "+wdump" is preferred whatever the row order.
    ExtensionEntry narrow2 = narrow;
    wide_types.add_row(narrow2);
    wide_types.add_row(wide);
    install(wide_types);
    // The indexes are looked up again because maker2 belongs to a different table, and a tag built
    // from the old table_index would name the first table's type.
    ASSERT_TRUE(locate_extension_position(
        ctx,
        [&] {
            int32_t p = 0;
            find_extension_by_name(ctx, "maker2", nullptr, 0, &p);
            return p;
        }(),
        &table_index, &row_index));
    void* data = nullptr;
    ASSERT_EQ(push_binary(ctx, extension_type_tag(table_index, 1), 8, &data), 0);
    uint16_t buf[64] = {};
    int32_t len = 0;
    ASSERT_EQ(value_to_source(ctx, buf, 64, &len, -1, nullptr, -1, true, 15), 0);
    EXPECT_EQ(std::string(buf, buf + len), "w()");

    // A type without hooks has no source form.
    ASSERT_EQ(push_binary(ctx, extension_type_tag(table_index, 2), 8, &data), 0);
    len = 0;
    EXPECT_EQ(value_to_source(ctx, buf, 64, &len, -1, nullptr, -1, true, 15), err::wrongType);
}

}  // namespace
}  // namespace mervato
