// The function table in the smallest context (room R = 6144: a CodeArea of 1152 words, 9 rows,
// code end 72, pool fill -14): growth, lookup through use lists, registration, compile on demand
// with a source provider and a compile step that writes a small fixed image, pending
// compilation, removal of code and the resets.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "engine/support/engine_fixture.h"

namespace mervato {
namespace {

using testing::EngineBlock;

// The error texts hang on a single row, and the empty row after it ends the table. fresh(true)
// installs it so that message() has texts to compare.
const ExtensionEntry kErrorTableRows[] = {
    {nullptr, const_cast<ErrorMessageEntry*>(kLanguageErrorTable), 0, "+errmsgtable", 0, 0, 0, 0},
    {}};

// ---------------------------------------------------------------------------------------------
// Source provider and compile step.

struct Source {
    std::string text;
    int32_t line = 1;
    // Passed on to the engine, which must then mark both the row and its image as restricted.
    uint8_t restricted = 0;
    // Nonzero makes provide_source fail with this value before it copies anything.
    int result = 0;
};
// Keyed by function table row. The provider is a plain function without a data pointer, so what it
// serves has to sit in a global; fresh() empties it.
std::map<int32_t, Source> g_sources;

// Serves the source registered for a row. A row without an entry gives srcNotFound, an entry with
// a planned result gives that result, and a text longer than the buffer gives dataOverflow. In
// these three cases the buffer and the outputs stay untouched.
int provide_source(EngineContext*, int32_t row, char* buffer, int32_t size, int32_t* length,
                   int32_t* line, uint8_t* restricted) {
    const auto it = g_sources.find(row);
    if (it == g_sources.end()) return err::srcNotFound;
    const Source& s = it->second;
    if (s.result != 0) return s.result;
    // Checked before the copy, since the buffer holds just size bytes. A text of exactly size
    // characters still fits, as no terminator is added.
    if (static_cast<int32_t>(s.text.size()) > size) return err::dataOverflow;
    std::memcpy(buffer, s.text.data(), s.text.size());
    *length = static_cast<int32_t>(s.text.size());
    *line = s.line;
    *restricted = s.restricted;
    return 0;
}

// The arguments of one call to fixed_compile. The text is copied, so it can be checked after the
// engine has released its source buffer.
struct CompileCall {
    int32_t library;
    std::string text;
    bool stop;
    int32_t mode;
    int32_t first_line;
    bool compact;
};
// One entry per call in call order, so its size also tells how often the engine compiled.
std::vector<CompileCall> g_compiles;
// Nonzero makes fixed_compile fail with this value without writing any code.
int g_compile_result = 0;

// A function y = f() of 5 + 16 header and name words, then as many nop words as its source has
// characters (so that images differ in length), each holding the row, then opcode 334.
int fixed_compile(EngineContext*, int32_t library, const char* text, int32_t length, bool stop,
                  CodeWord* code, int32_t capacity, int32_t* code_length, int32_t mode,
                  int32_t first_line, bool compact) {
    // Recorded before the planned failure is looked at, so failing compilations are counted too.
    g_compiles.push_back(
        {library, std::string(text, static_cast<size_t>(length)), stop, mode, first_line, compact});
    if (g_compile_result != 0) return g_compile_result;
    // The first word holds no flags, so a restricted bit found there later was set by the engine.
    // The words 0 and 1 that open the header come back as 0 inputs and 1 output in
    // CallByNameCompilesOnDemand.
    std::vector<CodeWord> image = {0, 1, 0, 1, static_cast<CodeWord>(first_line)};
    // Zero words fill the space for the one output name, which is then set to y. An image has 5 +
    // 16 + length + 1 words, so the text "abc" gives 25.
    image.resize(image.size() + kImageNameWords, 0);
    image[kImageHeaderWords] = 'y';
    // The engine passes the row as mode. It goes into the high byte and the low byte stays 0: row
    // 3 gives 0x300. Images of different rows therefore differ in content even when their lengths
    // agree.
    for (int32_t k = 0; k < length; ++k)
        image.push_back(static_cast<CodeWord>(0x100 * mode));
    image.push_back(static_cast<CodeWord>(Opcode::return_function));
    // Tested before the copy, so an image that does not fit leaves the code area as it was.
    if (static_cast<int32_t>(image.size()) > capacity) return err::codeOverflow;
    // Lengths count 16-bit words, memcpy counts bytes.
    std::memcpy(code, image.data(), 2 * image.size());
    *code_length = static_cast<int32_t>(image.size());
    return 0;
}

// Runs the function table against the provider and compile step above. SetUp swaps both in and
// builds a smallest context; a test calls fresh again when it needs the error texts or a clean
// table for its next case.
class FunctionTableTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Both setters return the function they replace. The hooks are not tied to a context, so
        // TearDown has to put the old ones back for tests that follow in the same process.
        previous_step = set_compile_step(fixed_compile);
        previous_provider = set_function_source_provider(provide_source);
        fresh();
    }
    // A new smallest context, with nothing served or compiled yet. It has no base frame (its
    // DescriptorStack of 192 words is smaller than the base frame's 214) and its DataStack is
    // too small for an extension table: with_messages takes a larger, reset block that has the
    // error texts.
    void fresh(bool with_messages = false) {
        // A new context reuses the storage of the block, so rows, offsets and pointers taken
        // before this call no longer hold.
        ctx = with_messages ? large.create_and_reset() : block.create();
        ASSERT_NE(ctx, nullptr);
        if (with_messages) {
            ASSERT_EQ(install_extension_table(ctx, kErrorTableRows, false), 0);
        }
        // The globals outlive a context. Row numbers repeat in the next one, so an old source
        // would otherwise be served to an unrelated function.
        g_sources.clear();
        g_compiles.clear();
        g_compile_result = 0;
    }
    void TearDown() override {
        set_compile_step(previous_step);
        set_function_source_provider(previous_provider);
    }

    // Looks the rows up through ctx on each call, so it follows a switch to another context.
    FunctionTableEntry& row(int32_t r) { return function_rows(ctx)[r]; }
    // Row blocks and code_used count 16-bit words from code_base, so they index this pointer
    // directly. The rows themselves fill the first 8 * function_capacity words.
    CodeWord* words() { return reinterpret_cast<CodeWord*>(ctx->code_base); }
    // Registers a function without compiling it: its block is kCodeWaiting until a source is
    // compiled. Length -1 means a null-terminated name.
    int32_t add_function(const char* name, int32_t library = 0, const char* cls = nullptr,
                         bool is_private = false) {
        int32_t r = -1;
        EXPECT_EQ(register_function(ctx, name, -1, cls, -1, library, is_private, false, 0, &r), 0);
        return r;
    }
    // The true argument makes a new row start at kCodeNone; with false it would start at
    // kCodeWaiting, as FullTables shows. An existing row is found and left alone.
    int32_t add_library(const char* name) {
        int32_t r = -1;
        EXPECT_EQ(get_library_id(ctx, name, -1, true, &r), 0);
        return r;
    }
    // A use record at the code end: header 4 words ("d/" as directory), 16 slots.
    void write_uses(int32_t library, const std::vector<int32_t>& used) {
        // The record takes 4 + 16 = 20 words. Slots beyond the given libraries hold -1, and
        // entries past the sixteenth are dropped. Being a multiple of 4, the length keeps an
        // aligned code end aligned.
        const int32_t at = ctx->code_used;
        CodeWord* w = words() + at;
        w[0] = 4;
        w[1] = 16;
        std::memcpy(w + 2, "d/\0\0", 4);
        for (int k = 0; k < 16; ++k)
            w[4 + k] = k < static_cast<int>(used.size()) ? static_cast<CodeWord>(used[k]) : -1;
        // The end has to move past the record, or the next compiled image would overwrite it.
        ctx->code_used = at + 20;
        row(library).block = at;
    }
    // The text of the pending error, or an empty string when none is pending. It needs a context
    // made with fresh(true).
    std::string message() {
        if (ctx->pending_message_block <= 0) return "";
        return message_block_text(ctx, ctx->pending_message_block);
    }
    int32_t find(const char* name, int32_t library, const char* cls = nullptr,
                 int class_length = 0) {
        return find_function(ctx, name, -1, cls, class_length, library, true, nullptr);
    }

    // The smallest block keeps the numbers in these tests small and exact; the larger one has room
    // for the error table. ctx points to whichever fresh used last.
    EngineBlock block{kMinimumRoom};
    EngineBlock large{64 * 1024};
    EngineContext* ctx = nullptr;
    CompileStep previous_step = nullptr;
    FunctionSourceProvider previous_provider = nullptr;
};

// The limits that later tests calculate with. Nine rows of 8 words put the code end at 72, and
// free space leaves out 1 + 7 more words: 1152 - 72 - 8 = 1072.
TEST_F(FunctionTableTest, FreshTable) {
    EXPECT_EQ(ctx->code_size, 1152);
    EXPECT_EQ(ctx->function_capacity, 9);
    EXPECT_EQ(ctx->code_used, 72);
    EXPECT_EQ(ctx->pool_fill, -14);
    EXPECT_EQ(code_free_words(ctx), 1152 - 72 - 1 - 7);
}

// ---------------------------------------------------------------------------------------------
// Growth.

TEST_F(FunctionTableTest, GrowthMovesCodeAndOffsets) {
    // Growth inserts rows in front of the code, so all that lies behind them moves up. The test
    // sets up one row of each kind that holds an offset, plus a variable row whose block is a heap
    // handle and must not move.
    const int32_t f = add_function("f");
    const int32_t lib = add_library("L");
    // These two rows are claimed by hand, because their fields are written directly below.
    const int32_t prec = ctx->function_count++;
    const int32_t var = ctx->function_count++;
    // A frame with one local (code without a name table) to hold the link.
    const int32_t frame_code = ctx->code_used;
    const CodeWord frame_image[] = {
        kImageNoNames, 1, 0, 0, 1, static_cast<CodeWord>(Opcode::return_function)};
    std::memcpy(words() + frame_code, frame_image, sizeof frame_image);
    // The image has 6 words; advancing by 8 keeps the next block on a multiple of 4.
    ctx->code_used += 8;
    ASSERT_EQ(enter_function(ctx, nullptr, words() + frame_code, 0, 0, 0, 0, false, false, 0), 0);
    // Code of f, a use record of L, a precedence list.
    const int32_t code_at = ctx->code_used;
    // Recognisable words: the eighth, 1007, is looked up at its new place after the move.
    for (int k = 0; k < 8; ++k)
        words()[code_at + k] = static_cast<CodeWord>(1000 + k);
    ctx->code_used += 8;
    row(f).block = code_at;
    write_uses(lib, {});
    const int32_t prec_at = ctx->code_used;
    words()[prec_at] = 1;
    words()[prec_at + 1] = static_cast<CodeWord>(row(f).kind);
    ctx->code_used += 2;
    // The block of a precedence row is an offset into the code area, so growth must shift it as it
    // does for a function or a library.
    row(prec) = {kRowPrecedence, row(f).kind, prec_at, 1};
    // A global g = 5 read through a link in that local.
    int32_t value = 0;
    ASSERT_EQ(heap_alloc(ctx, 3, &value), 0);
    *reinterpret_cast<PackedValueHeader*>(heap_data(ctx, value)) = {0, 1, 1, 0};
    const double five = 5;
    std::memcpy(heap_data(ctx, value) + 2, &five, 8);
    // Here the block is a heap handle. Adding the shift to it would make the variable point at
    // some other value.
    row(var) = {kRowVariable, row(f).kind, value, -1};
    int32_t link = 0;
    ASSERT_EQ(heap_alloc(ctx, kGlobalLinkUnits, &link), 0);
    *reinterpret_cast<PackedValueHeader*>(heap_data(ctx, link)) = {8, 4, 0, 0};
    // The link names the variable by its row number, which growth does not change, so it must
    // still lead to g afterwards.
    const ReferenceData data{0, kGlobalLink, var, 0, 0, 0, 0, 0};
    std::memcpy(heap_data(ctx, link) + 2, &data, sizeof data);
    frame_slots(ctx, ctx->innermost_frame)[0] = link;

    const int32_t uses_at = row(lib).block;
    const int32_t used = ctx->code_used;
    // The blocks written so far take 8 + 8 + 20 + 2 = 38 words, which leaves 1072 - 38 = 1034
    // free.
    const int32_t free_words = code_free_words(ctx);
    // One row is added per 256 free words: 1034 / 256 = 4, so the capacity goes from 9 to 13. The
    // return value is the new capacity.
    EXPECT_EQ(grow_function_table(ctx), 9 + free_words / 256);
    ASSERT_EQ(free_words / 256, 4);
    EXPECT_EQ(ctx->function_capacity, 13);
    // Four rows of 8 words push the code up by 32, and the three offsets below shift by the same
    // amount.
    EXPECT_EQ(ctx->code_used, used + 32);
    EXPECT_EQ(row(f).block, code_at + 32);
    EXPECT_EQ(row(lib).block, uses_at + 32);
    EXPECT_EQ(row(prec).block, prec_at + 32);
    EXPECT_EQ(row(var).block, value);
    EXPECT_EQ(words()[code_at + 32 + 7], 1007);
    EXPECT_EQ(words()[uses_at + 32 + 1], 16);
    EXPECT_EQ(words()[prec_at + 32 + 1], static_cast<CodeWord>(row(f).kind));
    // Goes from local 0 through the link and the variable row to the heap value, so it fails if
    // the frame or the row was damaged by the move.
    ASSERT_EQ(load_variable(ctx, 0), 0);
    double x = 0;
    ASSERT_EQ(pop_real_scalar(ctx, &x), 0);
    EXPECT_EQ(x, 5);
}

TEST_F(FunctionTableTest, GrowthStepsAndRefusals) {
    struct Case {
        const char* label;
        int32_t free_words;
        int32_t code_kind;
        int32_t added;
    };
    // At least two rows are added: 511 / 256 would give 1. Two rows need 16 words, so 16 free
    // words suffice and 15 do not. Running code blocks growth even with 1072 words free, since its
    // code would move under it.
    const Case cases[] = {
        {"511 free words", 511, 0, 2}, {"512 free words", 512, 0, 2}, {"16 free words", 16, 0, 2},
        {"15 free words", 15, 0, 0},   {"code running", 1072, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A new context per case, because a successful growth changes the capacity the next case
        // starts from.
        fresh();
        // free = 1152 - code end - 1 - 7.
        ctx->code_used = 1144 - c.free_words;
        ctx->code_kind = c.code_kind;
        ASSERT_EQ(code_free_words(ctx), c.free_words);
        // A refusal returns 0, not the old capacity, and leaves the capacity as it was.
        EXPECT_EQ(grow_function_table(ctx), c.added ? 9 + c.added : 0);
        EXPECT_EQ(ctx->function_capacity, 9 + c.added);
    }
}

// ---------------------------------------------------------------------------------------------
// Lookup.

TEST_F(FunctionTableTest, LookupThroughUseLists) {
    const int32_t l1 = add_library("L1");
    const int32_t l2 = add_library("L2");
    const int32_t l3 = add_library("L3");
    const int32_t f1 = add_function("f", l1);
    const int32_t f2 = add_function("f", l2);
    const int32_t g2 = add_function("g", l2);
    const int32_t g3 = add_function("g", l3);
    // Seven rows are registered and four follow, more than the nine the table starts with. 1072 /
    // 256 = 4 more rows make 13.
    ASSERT_EQ(grow_function_table(ctx), 13);
    const int32_t p2 = add_function("p", l2, nullptr, true);
    const int32_t m = add_function("m", l1, "C");
    const int32_t ctor = add_function("C", l1, "C");
    const int32_t foo = add_function("foo", l1);
    // l1 uses both other libraries. Both define g, so the order of this list decides which one a
    // lookup from l1 finds.
    write_uses(l1, {l2, l3});  // L3 named last

    struct Case {
        const char* label;
        const char* name;
        const char* cls;
        int class_length;
        int32_t library;
        bool ignore_private;
        int32_t expected;
    };
    // class_length 0 asks for a plain function, -1 with a null class accepts a method of any
    // class, and 1 is the length of the class name given. A constructor is found without a class
    // although its row carries one. A private function is visible from its own library, and
    // through a use list when private_lookup is set.
    const Case cases[] = {
        {"own library first", "f", nullptr, 0, l1, false, f1},
        {"from the used library", "f", nullptr, 0, l2, false, f2},
        {"the used library itself", "g", nullptr, 0, l2, false, g2},
        {"library named last", "g", nullptr, 0, l1, false, g3},
        {"private, through uses", "p", nullptr, 0, l1, false, -1},
        {"private, ignored", "p", nullptr, 0, l1, true, p2},
        {"private, own library", "p", nullptr, 0, l2, false, p2},
        {"method by class", "m", "C", 1, l1, false, m},
        {"method, any class", "m", nullptr, -1, l1, false, m},
        {"method, plain lookup", "m", nullptr, 0, l1, false, -1},
        {"method of another class", "m", "D", 1, l1, false, -1},
        {"constructor", "C", nullptr, 0, l1, false, ctor},
        {"name with arguments", "foo(x)", nullptr, 0, l1, false, foo},
        {"unknown name", "nothing", nullptr, 0, l1, false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ctx->private_lookup = c.ignore_private ? 1 : 0;
        // Starts at 1 so that the result has to be written: a function without a class must bring
        // it to the tag of its row.
        SymbolId cls = 1;
        EXPECT_EQ(find_function(ctx, c.name, -1, c.cls, c.class_length, c.library, true, &cls),
                  c.expected);
        if (c.expected >= 0) {
            EXPECT_EQ(cls, row(c.expected).tag);
        }
    }
    ctx->private_lookup = 0;
    // Without the use lists only the library itself is searched.
    EXPECT_EQ(find_function(ctx, "g", -1, nullptr, 0, l1, false, nullptr), -1);
    EXPECT_TRUE(library_uses(ctx, l1, l3));
    // l2 was given no use record, so it uses nothing, although l1 uses both libraries.
    EXPECT_FALSE(library_uses(ctx, l2, l3));

    // A single colon is malformed. The result starts at 0, a real row number, so the -1 shows that
    // the failure was written to it.
    int32_t r = 0;
    EXPECT_EQ(find_function_qualified(ctx, "a:b", -1, l1, &r), err::badArg);
    EXPECT_EQ(r, -1);
    // The part before :: selects the class and the part after it the method. An unqualified name
    // goes through the use lists and finds the g of L3, the library named last.
    EXPECT_EQ(find_function_qualified(ctx, "C::m", -1, l1, &r), 0);
    EXPECT_EQ(r, m);
    EXPECT_EQ(find_function_qualified(ctx, "g", -1, l1, &r), 0);
    EXPECT_EQ(r, g3);
}

// ---------------------------------------------------------------------------------------------
// Registration.

TEST_F(FunctionTableTest, Registration) {
    const int32_t l1 = add_library("L1");
    const int32_t l2 = add_library("L2");
    int32_t r = -1;
    // Restricted but not private. The lengths of -1 here and of 1 in the calls below name the same
    // function and class.
    ASSERT_EQ(register_function(ctx, "f", -1, "K", -1, l1, false, true, 0, &r), 0);
    const SymbolId f = name_pool_find(ctx, "f", 1);
    // In a function row, kind holds the symbol of the name, tag that of the class, and
    // name_or_library the library row combined with the flag bits.
    EXPECT_EQ(row(r).kind, f);
    EXPECT_EQ(row(r).name_or_library, static_cast<int32_t>(l1 | kRowRestricted));
    EXPECT_EQ(row(r).block, kCodeWaiting);
    EXPECT_EQ(row(r).tag, name_pool_find(ctx, "K", 1));

    // Again in the same library: only the private bit changes.
    row(r).block = 40;
    int32_t again = -1;
    ASSERT_EQ(register_function(ctx, "f", 1, "K", 1, l1, true, false, 0, &again), 0);
    EXPECT_EQ(again, r);
    // The second call passes restricted as false, yet the bit stays. The private bit follows the
    // argument both ways, as the third call shows by clearing it.
    EXPECT_EQ(row(r).name_or_library, static_cast<int32_t>(l1 | kRowRestricted | kRowPrivate));
    EXPECT_EQ(row(r).block, 40);
    ASSERT_EQ(register_function(ctx, "f", 1, "K", 1, l1, false, false, 0, &again), 0);
    EXPECT_EQ(row(r).name_or_library, static_cast<int32_t>(l1 | kRowRestricted));

    // A public name of the alternative library passes to the given one.
    const int32_t g = add_function("g", l2);
    int32_t moved = -1;
    // The last library argument is the alternative. g is found there, so its row is kept and
    // rewritten to l1, and no second row appears.
    ASSERT_EQ(register_function(ctx, "g", -1, nullptr, 0, l1, false, true, l2, &moved), 0);
    EXPECT_EQ(moved, g);
    EXPECT_EQ(row(g).name_or_library, static_cast<int32_t>(l1 | kRowRestricted));
    // A private one does not look there.
    const int32_t h = add_function("h", l2);
    int32_t fresh = -1;
    ASSERT_EQ(register_function(ctx, "h", -1, nullptr, 0, l1, true, false, l2, &fresh), 0);
    // The private h gets a row of its own in l1.
    EXPECT_NE(fresh, h);
    EXPECT_EQ(row(fresh).name_or_library, static_cast<int32_t>(l1 | kRowPrivate));
}

TEST_F(FunctionTableTest, FullTables) {
    // get_library_id never grows the table.
    for (int k = ctx->function_count; k < ctx->function_capacity; ++k) {
        // With a capacity of 9 the row number is a single digit, so it can serve as the last
        // character of the name.
        const char name[3] = {'L', static_cast<char>('0' + k), '\0'};
        add_library(name);
    }
    int32_t r = -1;
    // M is new and needs a row, so the call fails and the capacity stays at 9.
    EXPECT_EQ(get_library_id(ctx, "M", -1, false, &r), err::tooManyUserFun);
    EXPECT_EQ(ctx->function_capacity, 9);
    EXPECT_EQ(get_library_id(ctx, "L3", -1, false, &r), 0);  // present: found
    // The row was created with the true argument and keeps kCodeNone, although this lookup passes
    // false.
    EXPECT_EQ(row(r).block, kCodeNone);

    // register_function grows it, unless code runs.
    ctx->code_kind = 1;
    EXPECT_EQ(register_function(ctx, "f", -1, nullptr, 0, 0, false, false, 0, &r),
              err::tooManyUserFun);
    ctx->code_kind = 0;
    ASSERT_EQ(register_function(ctx, "f", -1, nullptr, 0, 0, false, false, 0, &r), 0);
    // The new function takes the first row that growth added. 1072 / 256 = 4 more rows bring the
    // capacity to 13, which also leaves room for the library M.
    EXPECT_EQ(r, 9);
    EXPECT_EQ(ctx->function_capacity, 13);
    ASSERT_EQ(get_library_id(ctx, "M", 1, false, &r), 0);
    EXPECT_EQ(row(r).kind, kRowLibrary);
    EXPECT_EQ(row(r).name_or_library, name_pool_find(ctx, "M", 1));
    EXPECT_EQ(row(r).block, kCodeWaiting);
    EXPECT_EQ(row(r).tag, 0);
}

TEST(FunctionTable, RowsStopBelowSixteenBits) {
    EngineBlock block(2 * 1024 * 1024);
    EngineContext* ctx = block.create();
    // Row limits are tested before space can run out: the area must hold the largest table and
    // still have room for growth to ask for more rows than the limit allows.
    ASSERT_GT(ctx->code_size, 8 * kMaxFunctionRows + 1000);
    // Pretend the table already holds 32765 rows of capacity 32765 (empty library rows).
    ctx->function_capacity = kMaxFunctionRows - 2;
    ctx->function_count = kMaxFunctionRows - 2;
    // Keeps the code end at the end of the rows, where it lies when no code is stored.
    ctx->code_used = 8 * ctx->function_capacity;
    // More than 1000 + 16 - 8 = 1008 words are free, which would allow at least 3 more rows. The
    // limit cuts that to 2.
    EXPECT_EQ(grow_function_table(ctx), kMaxFunctionRows);
    int32_t r = -1;
    // The function and the library take the last two rows. After that growth returns 0 and both
    // ways of adding a row fail with the same error.
    EXPECT_EQ(register_function(ctx, "f", -1, nullptr, 0, 0, false, false, 0, &r), 0);
    EXPECT_EQ(get_library_id(ctx, "L", -1, true, &r), 0);
    EXPECT_EQ(ctx->function_count, kMaxFunctionRows);
    EXPECT_EQ(grow_function_table(ctx), 0);
    EXPECT_EQ(register_function(ctx, "g", -1, nullptr, 0, 0, false, false, 0, &r),
              err::tooManyUserFun);
    EXPECT_EQ(get_library_id(ctx, "M", -1, true, &r), err::tooManyUserFun);
}

// ---------------------------------------------------------------------------------------------
// Compile on demand.

TEST_F(FunctionTableTest, CompileOnDemand) {
    // The redefinition error below is compared by its text, which needs the larger context.
    fresh(true);
    const int32_t lib = add_library("L");
    const int32_t f = add_function("f", lib);
    g_sources[f] = {"abc", 7, 0, 0};
    // The rows end on a multiple of 4, so a code end 3 words later is rounded up to 4 words later,
    // where the image must start.
    const int32_t at = 8 * ctx->function_capacity + 4;
    ctx->code_used = at - 1;  // an odd end, as a use record leaves it
    // A null text makes the engine ask the provider for the source of the row.
    ASSERT_EQ(compile_function_entry(ctx, f, nullptr, 0, false, 1, true), 0);
    ASSERT_EQ(g_compiles.size(), 1u);
    EXPECT_EQ(g_compiles[0].library, lib);
    EXPECT_EQ(g_compiles[0].text, "abc");
    EXPECT_TRUE(g_compiles[0].stop);
    EXPECT_EQ(g_compiles[0].mode, f);
    EXPECT_EQ(g_compiles[0].first_line, 7);
    EXPECT_TRUE(g_compiles[0].compact);
    EXPECT_EQ(row(f).block, at);
    // 5 + 16 + 3 + 1 = 25 words. The code end is rounded up as well, so the next image starts
    // aligned.
    EXPECT_EQ(ctx->code_used, at + 28);  // 25 words, rounded up to 28
    EXPECT_EQ(words()[at] & kImageRestricted, 0);
    // A successful compilation leaves the row in error_function. The refused one below resets it
    // to -1 and clears the line.
    EXPECT_EQ(ctx->error_function, f);

    // A row with code is not compiled again.
    const std::vector<CodeWord> before(words() + at, words() + at + 28);
    // A nonzero line, so that the reset to 0 can be seen.
    ctx->error_line = 12;
    // The text is supplied this time, but the row already has a block and the call is refused. The
    // copied words prove that the code was left alone.
    EXPECT_EQ(compile_function_entry(ctx, f, "x", 1, false, 1, false), err::funAlreadyDefined);
    EXPECT_EQ(message(), "Attempt to redefine function 'f'");
    EXPECT_EQ(ctx->error_function, -1);
    EXPECT_EQ(ctx->error_line, 0);
    EXPECT_EQ(std::vector<CodeWord>(words() + at, words() + at + 28), before);
    EXPECT_EQ(row(f).block, at);
}

TEST_F(FunctionTableTest, FetchAndCompileFailures) {
    struct Case {
        const char* label;
        bool has_source;
        int fetch;
        int compile;
        int expected;
        const char* text;
    };
    // The engine translates two provider results: a missing source becomes an undefined name, and
    // a source too long for the buffer becomes a stack overflow. Other provider errors and compile
    // errors come back unchanged.
    const Case cases[] = {
        {"no source", false, 0, 0, err::undefFunOrVar, "Undefined function or variable 'f'"},
        {"buffer too small", true, err::dataOverflow, 0, err::stackOverflow, ""},
        {"other fetch error", true, err::ioErr, 0, err::ioErr, ""},
        {"compile error", true, 0, err::syntaxErr, err::syntaxErr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fresh(true);
        const int32_t f = add_function("f");
        if (c.has_source) g_sources[f] = {"abc", 1, 0, c.fetch};
        g_compile_result = c.compile;
        const int32_t used = ctx->code_used;
        const int32_t top = ctx->descriptor_top;
        EXPECT_EQ(compile_function_entry(ctx, f, nullptr, 0, false, 1, false), c.expected);
        // A failure takes the row from kCodeWaiting to kCodeNone, so it no longer counts as
        // pending. The code end shows that no partial image is kept.
        EXPECT_EQ(row(f).block, kCodeNone);
        EXPECT_EQ(ctx->code_used, used);
        EXPECT_EQ(ctx->descriptor_top, top);  // the reservation is released
        if (*c.text) {
            EXPECT_EQ(message(), c.text);
        }
    }
}

TEST_F(FunctionTableTest, RestrictedSources) {
    struct Case {
        const char* label;
        bool row_restricted;
        uint8_t source_restricted;
        bool image_restricted;
    };
    // Restriction can come from the registration or from the source, and either one is enough.
    const Case cases[] = {
        {"plain", false, 0, false},
        {"restricted row", true, 0, true},
        {"restricted source", false, 1, true},
        {"both", true, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fresh();
        int32_t f = -1;
        ASSERT_EQ(register_function(ctx, "f", -1, nullptr, 0, 0, false, c.row_restricted, 0, &f),
                  0);
        g_sources[f] = {"abc", 1, c.source_restricted, 0};
        ASSERT_EQ(compile_function_entry(ctx, f, nullptr, 0, false, 1, false), 0);
        const int32_t at = row(f).block;
        EXPECT_EQ((words()[at] & kImageRestricted) != 0, c.image_restricted);
        // The row takes the bit over from the source as well. This is what keeps the function
        // restricted once its image is gone.
        EXPECT_EQ((static_cast<uint32_t>(row(f).name_or_library) & kRowRestricted) != 0,
                  c.image_restricted);

        // Compiled again from an unrestricted read: what was restricted stays so.
        remove_function_code(ctx, f);
        g_sources[f].restricted = 0;
        ASSERT_EQ(compile_function_entry(ctx, f, nullptr, 0, false, 1, false), 0);
        EXPECT_EQ((words()[row(f).block] & kImageRestricted) != 0, c.image_restricted);
    }
}

TEST_F(FunctionTableTest, DefineFromText) {
    ASSERT_EQ(define_function_from_text(ctx, "f", -1, nullptr, 0, 0, "text", 4, 30, true), 0);
    const int32_t f = find_function(ctx, "f", -1, nullptr, 0, 0, false, nullptr);
    ASSERT_GE(f, 0);
    ASSERT_EQ(g_compiles.size(), 1u);
    // A text passed in is compiled with stop off; sources fetched through the provider had it on.
    EXPECT_FALSE(g_compiles[0].stop);
    EXPECT_EQ(g_compiles[0].first_line, 30);
    EXPECT_EQ(g_compiles[0].text, "text");
    EXPECT_NE(words()[row(f).block] & kImageRestricted, 0);
    // The name is found again and its row has code, so the second definition is refused.
    EXPECT_EQ(define_function_from_text(ctx, "f", -1, nullptr, 0, 0, "text", 4, 30, true),
              err::funAlreadyDefined);
}

TEST_F(FunctionTableTest, PendingFunctions) {
    fresh(true);
    const int32_t a = add_function("A");
    const int32_t b = add_function("B");
    const int32_t c = add_function("C");
    const int32_t d = add_function("D");
    // At kCodeNone the row is not pending, so the first pass must leave D alone although its
    // source is there.
    row(d).block = kCodeNone;
    g_sources[a] = {"a", 3, 0, 0};
    g_sources[c] = {"cc", 5, 0, 0};
    g_sources[d] = {"ddd", 1, 0, 0};
    char name[32];
    first_pending_function_name(ctx, name);
    EXPECT_STREQ(name, "A");

    // B has no source. The pass records that error and goes on, so C is compiled and the error is
    // returned at the end.
    EXPECT_EQ(compile_pending_functions(ctx, false), err::funNotFound);
    EXPECT_EQ(message(), "Can't find function definition 'B'");
    EXPECT_GT(row(a).block, 0);
    // The failed row drops to kCodeNone, so it is no longer pending and the next name query comes
    // back empty.
    EXPECT_EQ(row(b).block, kCodeNone);
    EXPECT_GT(row(c).block, 0);
    EXPECT_EQ(row(d).block, kCodeNone);
    // Just A and C reached the compile step: B failed at the fetch and D was not tried.
    ASSERT_EQ(g_compiles.size(), 2u);
    EXPECT_EQ(g_compiles[0].first_line, 3);
    EXPECT_EQ(g_compiles[1].text, "cc");
    EXPECT_TRUE(g_compiles[1].stop);
    first_pending_function_name(ctx, name);
    EXPECT_STREQ(name, "");

    // With the flag the rows at 0 are taken too.
    g_sources[b] = {"b", 1, 0, 0};
    EXPECT_EQ(compile_pending_functions(ctx, true), 0);
    EXPECT_GT(row(b).block, 0);
    EXPECT_GT(row(d).block, 0);

    // A compile error ends the work at once.
    const int32_t e = add_function("E");
    g_sources[e] = {"e", 1, 0, 0};
    g_compile_result = err::syntaxErr;
    EXPECT_EQ(compile_pending_functions(ctx, false), err::syntaxErr);
}

TEST_F(FunctionTableTest, CallByNameCompilesOnDemand) {
    fresh(true);
    const int32_t lib = add_library("L");
    const int32_t f = add_function("f", lib);
    // An empty text still gives a complete image of 5 + 16 + 1 = 22 words. The restriction comes
    // from the source alone.
    g_sources[f] = {"", 4, 1, 0};
    ASSERT_EQ(enter_function(ctx, nullptr, nullptr, lib, 0, 0, 0, false, false, 0), 0);
    // Made-up caller state. The call must save it in the new frame, which is checked through
    // caller_kind and caller_offset.
    ctx->code_kind = 3;
    ctx->code_offset = 16;
    // The new frame has to begin at the current top of the descriptor stack.
    const int32_t F = ctx->descriptor_top;
    ASSERT_EQ(call_function_by_name(ctx, "f", lib, 0, -1, false, false, true), 0);
    ASSERT_EQ(ctx->innermost_frame, F);
    const CallFrame* frame = frame_at(ctx, F);
    EXPECT_EQ(frame->caller_kind, 3);
    EXPECT_EQ(frame->caller_offset, 16);
    EXPECT_EQ(frame->library, lib);
    EXPECT_EQ(frame->nargout, -1);
    EXPECT_EQ(frame->restricted, 1);  // the source came back restricted
    EXPECT_EQ(ctx->code_kind, 1);
    // Offsets in running code count bytes, blocks count words: twice the block plus the 5 header
    // and 16 name words, which is the first word of code.
    EXPECT_EQ(ctx->code_offset, 2 * (row(f).block + kImageHeaderWords + kImageNameWords));
    EXPECT_EQ(ctx->error_function, -1);

    // On failure the sixth argument selects the error: false gives undefFun, true gives
    // undefFunOrVar. With the seventh set, even the compiled f is reported as undefined.
    EXPECT_EQ(call_function_by_name(ctx, "zz", lib, 0, 1, false, false, true), err::undefFun);
    EXPECT_EQ(message(), "Undefined function 'zz'");
    EXPECT_EQ(call_function_by_name(ctx, "zz", lib, 0, 1, true, false, true), err::undefFunOrVar);
    EXPECT_EQ(call_function_by_name(ctx, "f", lib, 0, 1, false, true, true), err::undefFun);

    // The declared counts of a function named by a char row.
    const int32_t g = add_function("g", lib);
    g_sources[g] = {"", 1, 0, 0};
    void* data = nullptr;
    ASSERT_EQ(push_binary(ctx, tag_word(BinaryTag::char_array), 8 + 2, &data), 0);
    // A char array of two dimensions, 1 by 1, followed by its one 16-bit character.
    const int32_t header[4] = {static_cast<int32_t>(kCharClass), 2, 1, 1};
    std::memcpy(data, header, sizeof header);
    const uint16_t letter = 'g';
    std::memcpy(static_cast<uint8_t*>(data) + sizeof header, &letter, 2);
    int32_t inputs = -1;
    int32_t outputs = -1;
    // g has no code yet. The counts sit in the image header, so asking for them compiles the
    // function first, which the block check below confirms.
    ASSERT_EQ(get_function_value_arg_counts(ctx, 0, 0, lib, &inputs, &outputs), 0);
    EXPECT_EQ(inputs, 0);
    EXPECT_EQ(outputs, 1);
    EXPECT_GT(row(g).block, 0);
    // The number is now on top of the stack in place of the name, and it cannot name a function.
    ASSERT_EQ(push_real(ctx, 1), 0);
    EXPECT_EQ(get_function_value_arg_counts(ctx, 0, 0, lib, &inputs, &outputs), err::wrongType);
}

// ---------------------------------------------------------------------------------------------
// Removal and resets.

TEST_F(FunctionTableTest, RemoveFunctionCode) {
    const int32_t a = add_function("A");
    const int32_t b = add_function("B");
    const int32_t c = add_function("C");
    for (int32_t r : {a, b, c}) {
        // The text length follows the row number and the nop words hold the row, so a wrongly
        // moved image shows in the comparisons below.
        g_sources[r] = {std::string(static_cast<size_t>(r), 'x'), 1, 0, 0};
        ASSERT_EQ(compile_function_entry(ctx, r, nullptr, 0, false, 1, false), 0);
    }
    const int32_t a_at = row(a).block;
    // Taken between two block starts, so it includes the padding after the image of B. Removal has
    // to close that whole distance.
    const int32_t b_length = row(c).block - row(b).block;
    const int32_t c_at = row(c).block;
    const std::vector<CodeWord> a_code(words() + a_at, words() + row(b).block);
    const std::vector<CodeWord> c_code(words() + c_at, words() + ctx->code_used);
    const int32_t used = ctx->code_used;

    remove_function_code(ctx, b);
    EXPECT_EQ(row(b).block, 0);
    EXPECT_EQ(row(a).block, a_at);
    // Code behind the hole slides down and its row follows. Code in front of it, here that of A,
    // keeps both its place and its content.
    EXPECT_EQ(row(c).block, c_at - b_length);
    EXPECT_EQ(ctx->code_used, used - b_length);
    EXPECT_EQ(std::vector<CodeWord>(words() + a_at, words() + a_at + a_code.size()), a_code);
    EXPECT_EQ(std::vector<CodeWord>(words() + row(c).block, words() + ctx->code_used), c_code);

    // Rows without code change nothing.
    CodeWord* code_start = words() + 8 * ctx->function_capacity;
    const std::vector<CodeWord> all(code_start, words() + ctx->code_used);
    const int32_t end = ctx->code_used;
    // The block is 0 here and kCodeWaiting in the next call. Neither is a code offset, so nothing
    // may be moved for them.
    remove_function_code(ctx, b);
    row(b).block = kCodeWaiting;
    remove_function_code(ctx, b);
    EXPECT_EQ(ctx->code_used, end);
    EXPECT_EQ(row(c).block, c_at - b_length);
    EXPECT_EQ(std::vector<CodeWord>(code_start, words() + ctx->code_used), all);
}

TEST_F(FunctionTableTest, RemovalKeepsImagesAligned) {
    // A's image, an orphaned use record of 6 words, L's use record at an odd offset, C's image.
    const int32_t a = add_function("A");
    const int32_t lib = add_library("L");
    const int32_t c = add_function("C");
    g_sources[a] = {"aaa", 1, 0, 0};
    ASSERT_EQ(compile_function_entry(ctx, a, nullptr, 0, false, 1, false), 0);
    const int32_t a_at = row(a).block;
    // Leaves the end 31 words after the start of A. That start is a multiple of 4, so the record
    // of L begins at an offset that is not.
    ctx->code_used = a_at + 24 + 6 + 1;
    write_uses(lib, {a});
    const int32_t uses_at = row(lib).block;
    ASSERT_NE(uses_at % 4, 0);
    g_sources[c] = {"c", 1, 0, 0};
    // The record ends at a_at + 31 + 20 = a_at + 51, so this image is rounded up to a_at + 52.
    ASSERT_EQ(compile_function_entry(ctx, c, nullptr, 0, false, 1, false), 0);
    const std::vector<CodeWord> c_code(words() + row(c).block, words() + ctx->code_used);

    remove_function_code(ctx, a);
    // The hole reaches to the next block still in use, the record of L, and takes the orphaned
    // words with it. Its 31 words are cut to 28: the record lands at a_at + 3 and the image of C
    // at a_at + 24, still a multiple of 4.
    const int32_t shift = (uses_at - a_at) & ~3;
    EXPECT_EQ(row(lib).block, uses_at - shift);
    EXPECT_EQ(row(c).block % 4, 0);
    // The record holds row numbers, not offsets, so its slots must come through the move
    // unchanged.
    EXPECT_TRUE(library_uses(ctx, lib, a));
    EXPECT_EQ(std::vector<CodeWord>(words() + row(c).block, words() + ctx->code_used), c_code);
}

TEST_F(FunctionTableTest, ResetsAndNames) {
    const int32_t lib = add_library("Lib");
    const int32_t f = add_function("f", lib);
    const int32_t g = add_function("g");
    const char* text = nullptr;
    int32_t length = 0;
    ASSERT_EQ(function_library_name(ctx, f, &text, &length), 0);
    EXPECT_EQ(std::string(text, static_cast<size_t>(length)), "Lib");
    // g is registered in library 0, which has no name to return.
    EXPECT_EQ(function_library_name(ctx, g, &text, &length), err::srcNotFound);

    EXPECT_EQ(current_library_index(ctx), 0);  // no frame
    ASSERT_EQ(enter_function(ctx, nullptr, nullptr, lib, 0, 0, 0, false, false, 0), 0);
    EXPECT_EQ(current_library_index(ctx), lib);

    // The last row goes when it is a function, with its code when that was the last block.
    g_sources[g] = {"gg", 1, 0, 0};
    // The compiled image starts at this end rounded up to a multiple of 4. Dropping the row gives
    // back the image but not the rounding, hence the expected value below.
    const int32_t before = ctx->code_used;
    ASSERT_EQ(compile_function_entry(ctx, g, nullptr, 0, false, 1, false), 0);
    drop_last_function(ctx);
    EXPECT_EQ(ctx->function_count, g);
    EXPECT_EQ(ctx->code_used, (before + 3) & ~3);
    // f is still waiting for its source, so there is a row to drop but no code.
    drop_last_function(ctx);
    EXPECT_EQ(ctx->function_count, f);
    drop_last_function(ctx);  // a library row stays
    EXPECT_EQ(ctx->function_count, f);

    // Saved before the reset, which removes the row that holds it.
    const SymbolId id = row(lib).name_or_library;
    reset_function_table(ctx);
    // Row 0 stays, with its kind and block at 0, and the code end returns to the end of the rows.
    EXPECT_EQ(ctx->function_count, 1);
    EXPECT_EQ(ctx->code_used, 8 * ctx->function_capacity);
    EXPECT_EQ(row(0).kind, 0);
    EXPECT_EQ(row(0).block, 0);
    // The reset keeps the name pool: the old symbol still gives "Lib", while a search for its
    // library row finds none.
    ASSERT_EQ(name_pool_get(ctx, id, &text, nullptr), 0);
    EXPECT_EQ(std::string(text, 3), "Lib");
    EXPECT_EQ(find_library_row(ctx, id), -1);
}

}  // namespace
}  // namespace mervato
