// Error tables and messages: the language table, entry lookup across "+errmsgtable" rows,
// raising with placeholders, locations, the pending and last message blocks, the texts read
// back, reports on descriptor 2, identifiers and the built-ins over the last error.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/services.h"
#include "support/engine_fixture.h"

namespace mervato {
namespace {

using testing::EngineBlock;

// Tests that need a nearly full stack or heap work out the filler from the engine's own capacity
// fields, so they do not depend on how this room is divided.
constexpr size_t kRoom = 65536;

// A table row carries its data as a plain void pointer, hence the cast. The tables here are const
// objects, so nothing may write through the result.
void* table_data(const ErrorMessageEntry* table) {
    return const_cast<ErrorMessageEntry*>(table);
}

// The empty last row ends the table, because install_extension_table receives no row count.
const ExtensionEntry kLanguageTableRow[] = {
    {nullptr, table_data(kLanguageErrorTable), 0, "+errmsgtable", 0, 0, 0, 0}, {}};

// Captures what reaches descriptor 2 through a "+write" row with LF line ends.
struct Capture {
    // Text piles up over calls, so a test clears it before each group of reports it wants to
    // compare.
    std::string text;
};
// Any other descriptor gets an error code, so misdirected output is never captured. The bytes are
// appended by length rather than up to a null, and user is the second field of the installed row,
// the Capture itself.
int capture_write(EngineContext*, int fd, const char* bytes, int length, void* user) {
    if (fd != 2) return err::badFileID;
    static_cast<Capture*>(user)->text.append(bytes, static_cast<size_t>(length));
    return 0;
}

// An engine with its base frame (local 1 named "x") and, unless told otherwise, the language
// table installed.
struct Engine {
    EngineBlock block{kRoom};
    EngineContext* ctx = nullptr;

    // Uses EXPECT rather than ASSERT, since a fatal assertion returns from the function and cannot
    // be used in a constructor. Without the table, messages come from the engine's built-in
    // "Error" entry.
    explicit Engine(bool with_table = true) {
        ctx = block.create_and_reset();
        char* names =
            reinterpret_cast<char*>(ctx->descriptor_base + kFrameHeaderWords + kBaseFrameNames);
        // Names sit in fixed slots of kLocalNameBytes, so skipping one slot names local 1; the 2
        // bytes are the letter and its null. The placeholder tests pass variable 1 and expect 'x'.
        std::memcpy(names + kLocalNameBytes, "x", 2);
        if (with_table) {
            EXPECT_EQ(install_extension_table(ctx, kLanguageTableRow, false), 0);
        }
    }

    // A negative block index means no block exists. The marker keeps that apart from a block
    // holding an empty text, which reads as "".
    std::string pending() const {
        if (ctx->pending_message_block < 0) return "<none>";
        return message_block_text(ctx, ctx->pending_message_block);
    }
    std::string last() const {
        if (ctx->last_message_block < 0) return "<none>";
        return message_block_text(ctx, ctx->last_message_block);
    }

    SymbolId intern(const char* name) {
        // Stays 0 if interning fails, and the EXPECT does not stop the test; 0 is also what the
        // tests pass for "no name".
        SymbolId id = 0;
        EXPECT_EQ(name_pool_intern(ctx, name, static_cast<int>(std::strlen(name)), 32, &id), 0);
        return id;
    }

    // A frame above the innermost one running a function-table row at a line.
    void push_frame(int32_t function_id, int32_t line) {
        const int32_t f = ctx->descriptor_top;
        CallFrame* frame = frame_at(ctx, f);
        std::memset(frame, 0, sizeof *frame);
        frame->caller_kind = static_cast<int32_t>(CodeKind::code_area);
        // The link is the distance back to the previous frame, so it must be computed before
        // innermost_frame moves to this one. The new frame has no locals, so the stack top rises
        // by the header alone.
        frame->link = f - ctx->innermost_frame;
        frame->function_id = function_id;
        frame->line = line;
        ctx->descriptor_top = f + kFrameHeaderWords;
        ctx->innermost_frame = f;
    }

    std::string text_of(int code, bool current, int capacity = 124) {
        // One byte more than the callee is told about, all filled with '#', so the terminator
        // found by strlen is one the callee wrote. The capacity counts that terminator: 6 yields
        // the five letters "Index".
        std::vector<char> buffer(static_cast<size_t>(capacity) + 1, '#');
        // If the callee left this untouched, the cast to size_t below would give a huge value and
        // the comparison would fail.
        int length = -1;
        get_error_message_text(ctx, code, current, buffer.data(), capacity, &length);
        EXPECT_EQ(static_cast<size_t>(length), std::strlen(buffer.data()));
        return buffer.data();
    }
};

// The char row at a depth as 8-bit text.
std::string string_at(EngineContext* ctx, int depth) {
    const ValueDescriptor d = *value_descriptor(ctx, depth);
    EXPECT_TRUE(is_binary(d, BinaryTag::char_array));
    // The type check above only records a failure and goes on, so a value without an array header
    // needs its own exit before the elements are read.
    const ArrayHeader* h = value_array_header(ctx, depth);
    if (h == nullptr) return "<not text>";
    const auto* units = reinterpret_cast<const uint16_t*>(array_elements(h));
    // Elements are 16-bit units counted by the array header, with no terminator. Narrowing each to
    // a char is faithful only for codes that fit in 8 bits.
    std::string s;
    for (int64_t i = 0; i < array_numel(h); ++i)
        s.push_back(static_cast<char>(units[i]));
    return s;
}

// Field names of the structure on top, in order.
std::vector<std::string> field_names(EngineContext* ctx) {
    std::vector<std::string> names;
    const ValueDescriptor d = *value_descriptor(ctx, 0);
    uint64_t* unit = value_data(ctx, 0);
    // Elements lie back to back: each is a header followed by h->size units of value, so the next
    // header is kListElementHeaderUnits + h->size units on. The walk ends at the descriptor's
    // total size, since no element marks the end.
    for (uint64_t* end = unit + d.size; unit < end;) {
        const auto* h = reinterpret_cast<const ListElementHeader*>(unit);
        const char* name = nullptr;
        int length = 0;
        EXPECT_EQ(name_pool_get(ctx, h->name, &name, &length), 0);
        names.emplace_back(name, static_cast<size_t>(length));
        unit += kListElementHeaderUnits + h->size;
    }
    return names;
}

// get_field puts the field's value on top of the structure, and dropping that one value brings the
// structure back to depth 0, so several fields can be read in turn. On failure nothing is dropped.
std::string field_of(EngineContext* ctx, const char* field) {
    if (get_field(ctx, 0, field, -1) != 0) return "<missing>";
    std::string s = string_at(ctx, 0);
    drop_below(ctx, 0, 1);
    return s;
}

// ---------------------------------------------------------------------------------------------

TEST(ErrorTables, LanguageTable) {
    // The row count leaves out the closing row, whose null message marks the end. The loop below
    // checks that no earlier row has a null message, which would look like an early end.
    EXPECT_EQ(kLanguageErrorTable[kLanguageErrorRows].message, nullptr);
    for (int i = 0; i < kLanguageErrorRows; ++i) {
        EXPECT_NE(kLanguageErrorTable[i].message, nullptr) << i;
        EXPECT_NE(kLanguageErrorTable[i].identifier, nullptr) << i;
    }
    struct Row {
        int index, code;
        const char* identifier;
        const char* message;
    };
    // Positions are pinned as well as contents, because one code can have two rows: 28 is at index
    // 20 with a short text and at index 161 with a %v placeholder. A row inserted or removed
    // before a listed index shows up as a wrong code.
    const Row rows[] = {
        {0, 1, "stackOverflow", "Stack overflow"},
        {20, 28, "nonIntegerIndex", "Non-integer index"},
        {69, 156, "misplacedVarargout", "\"varargout\" not as the last input argument"},
        {152, 500, "suspended", "Execution halted"},
        {153, 501, "halted", "Execution halted"},
        {156, 1000, "notSupported", "Not supported"},
        {157, 2, "stackOverflow", "Stack overflow for variable %v"},
        {161, 28, "indexOutOfRange", "Non-integer index for variable %v"},
        {192, 225, "includeDepth", "Too many nested \"include\" statements in %S"},
    };
    for (const Row& r : rows) {
        const ErrorMessageEntry& e = kLanguageErrorTable[r.index];
        EXPECT_EQ(e.code, r.code) << r.index;
        EXPECT_STREQ(e.identifier, r.identifier) << r.index;
        EXPECT_STREQ(e.message, r.message) << r.index;
    }
}

TEST(ErrorTables, FindEntry) {
    // With no table installed, a nonzero code gets a built-in entry whose own code is 11, not the
    // 29 asked for. Its detailed form holds %e, which raise_error later replaces with the raised
    // code. Code 0 has no entry even here.
    Engine bare(false);
    const ErrorMessageEntry* e = find_error_entry(bare.ctx, 29, false);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->code, 11);
    EXPECT_STREQ(e->identifier, "error");
    EXPECT_STREQ(e->message, "Error");
    EXPECT_STREQ(find_error_entry(bare.ctx, 29, true)->message, "Error %e");
    EXPECT_EQ(find_error_entry(bare.ctx, 0, false), nullptr);

    Engine engine;
    struct Case {
        int code;
        bool detailed;
        const char* message;  // null: no entry
    };
    // The detailed flag is a preference and works both ways: code 20 falls back to its short row,
    // and code 40 is found among the detailed rows even when a short one is asked for. Once a
    // table is installed, an unlisted code such as 13 gives null instead of the built-in entry.
    const Case cases[] = {
        {29, false, "Index out of range"},
        {29, true, "Index out of range (%i) for variable %v"},
        {28, false, "Non-integer index"},
        {28, true, "Non-integer index for variable %v"},
        {120, true, "Undefined variable %v"},  // the first later row
        {20, true, "Incompatible size"},       // no detailed row
        {40, false, "Invalid key ID"},         // listed only among the detailed rows
        {13, false, nullptr},
        {0, false, nullptr},
        {10000, false, nullptr},
    };
    for (const Case& c : cases) {
        const ErrorMessageEntry* found = find_error_entry(engine.ctx, c.code, c.detailed);
        if (c.message == nullptr) {
            EXPECT_EQ(found, nullptr) << c.code;
        } else {
            ASSERT_NE(found, nullptr) << c.code;
            EXPECT_STREQ(found->message, c.message) << c.code;
        }
    }
}

TEST(ErrorTables, LaterTablesAnswerWhatEarlierOnesDoNotList) {
    static const ErrorMessageEntry kOneRow[] = {
        {10001, "plotOverflow", "Not enough memory for plot"}, {0, nullptr, nullptr}};
    static const ErrorMessageEntry kMain[] = {{10000, "exhaustedRsrc", "Exhausted resources"},
                                              {10001, "plotOverflow", "Plot memory overflow"},
                                              {0, nullptr, nullptr}};
    // The order of the rows decides: 10001 is in both later tables and the one installed first
    // answers, while 10000 is reached only in the last.
    const ExtensionEntry rows[] = {
        {nullptr, table_data(kLanguageErrorTable), 0, "+errmsgtable", 0, 0, 0, 0},
        {nullptr, table_data(kOneRow), 0, "+errmsgtable", 0, 0, 0, 0},
        {nullptr, table_data(kMain), 0, "+errmsgtable", 0, 0, 0, 0},
        {}};
    Engine engine(false);
    ASSERT_EQ(install_extension_table(engine.ctx, rows, true), 0);
    EXPECT_STREQ(find_error_entry(engine.ctx, 10001, false)->message, "Not enough memory for plot");
    EXPECT_STREQ(find_error_entry(engine.ctx, 10001, true)->message, "Not enough memory for plot");
    EXPECT_STREQ(find_error_entry(engine.ctx, 10000, true)->message, "Exhausted resources");
    EXPECT_STREQ(find_error_entry(engine.ctx, 29, false)->message, "Index out of range");
    // The length 17 covers "VRK:" (4) and the name (13) without the null. The tables store the
    // bare name, so the prefix is matched apart from it, and the search by identifier also reaches
    // the last table.
    EXPECT_EQ(error_identifier_to_code(engine.ctx, "VRK:exhaustedRsrc", 17), 10000);
}

// ---------------------------------------------------------------------------------------------

TEST(Raising, Placeholders) {
    Engine engine;
    const SymbolId foo = engine.intern("foo");
    struct Case {
        int code, variable;
        SymbolId name;
        int number;
        const char* text;
        const char* message;
    };
    // A number of -1 means absent, while 0 is a real value and prints as (0). Without a number,
    // "(%i)" vanishes together with the blank after it. Text used as a name stops at the first
    // character that cannot belong to one ("foo(1)" gives 'foo') and is cut to 32 characters. For
    // code 208 the number is instead the length of the text, so 3 with "abcdef" gives 'abc'. A
    // token code prints as a quoted character if printable, otherwise in hex with at least two
    // digits: 300 is 0x12c.
    const Case cases[] = {
        {29, 1, 0, -1, nullptr, "Index out of range for variable 'x'"},
        {29, 1, 0, 7, nullptr, "Index out of range (7) for variable 'x'"},
        {29, 1, 0, 0, nullptr, "Index out of range (0) for variable 'x'"},
        {29, -1, 0, 7, nullptr, "Index out of range (7) for variable "},
        {121, -1, 0, -1, nullptr, "Undefined function "},
        {121, -1, 0, -1, "foo(1)", "Undefined function 'foo'"},
        {121, -1, 0, -1, "a23456789012345678901234567890123456",
         "Undefined function 'a2345678901234567890123456789012'"},
        {179, -1, 0, 9, nullptr, "Unrecognized token 0x09"},
        {179, -1, 0, 0, nullptr, "Unrecognized token 0x00"},
        {179, -1, 0, 65, nullptr, "Unrecognized token 'A'"},
        {179, -1, 0, 300, nullptr, "Unrecognized token 0x12c"},
        {179, -1, 0, 127, nullptr, "Unrecognized token 0x7f"},
        {179, -1, 0, -1, nullptr, "Unrecognized token "},
        {208, -1, 0, 3, "abcdef", "Unknown variable or function 'abc'"},
        {208, -1, 0, 0, "abcdef", "Unknown variable or function "},
        {196, -1, 0, -1, "while", "Unbounded language construct 'while'"},
        {39, -1, foo, -1, nullptr, "Undefined structure field 'foo'"},
        {39, -1, 0, -1, nullptr, "Undefined structure field "},
        {191, -1, 0, 3, "f", "Wrong number of input arguments (3) for function 'f'"},
        {191, -1, 0, -1, "f", "Wrong number of input arguments for function 'f'"},
        {34, -1, 0, -1, nullptr, "Bad dimension "},
        {120, 1, 0, -1, nullptr, "Undefined variable 'x'"},
        {20, 1, 0, -1, nullptr, "Incompatible size"},
        {13, -1, 0, -1, nullptr, "Error 13"},  // no table lists it
    };
    // One engine serves all cases, so each raise also has to replace the message of the case
    // before it. The code comes back as the return value whatever happens to the text.
    for (const Case& c : cases) {
        EXPECT_EQ(raise_error(engine.ctx, c.code, c.variable, c.name, c.number, c.text), c.code);
        EXPECT_EQ(engine.pending(), c.message) << c.code;
        EXPECT_EQ(engine.ctx->last_error, c.code);
    }

    Engine bare(false);
    // The number 7 is lost, as the built-in message has no place for it, and %e prints the raised
    // 29 rather than the entry's own code 11.
    EXPECT_EQ(raise_error(bare.ctx, 29, -1, 0, 7, nullptr), err::indexOutOfRange);
    EXPECT_EQ(bare.pending(), "Error 29");
}

TEST(Raising, UnknownAndFinalPercentAreDropped) {
    // An unknown "%q" loses both characters but keeps the blanks on either side, which leaves two
    // in a row. A lone percent sign at the end disappears too.
    static const ErrorMessageEntry kOdd[] = {
        {7001, "odd", "a %q b %"}, {7002, "odd2", "%e%e (%i)x"}, {0, nullptr, nullptr}};
    const ExtensionEntry row[] = {{nullptr, table_data(kOdd), 0, "+errmsgtable", 0, 0, 0, 0}, {}};
    Engine engine(false);
    ASSERT_EQ(install_extension_table(engine.ctx, row, false), 0);
    raise_error(engine.ctx, 7001, -1, 0, -1, nullptr);
    EXPECT_EQ(engine.pending(), "a  b ");
    // Each %e prints 7002. The absent "(%i)" is followed by x, so there is no blank after it to
    // remove, and the blank before it stays.
    raise_error(engine.ctx, 7002, -1, 0, -1, nullptr);
    EXPECT_EQ(engine.pending(), "70027002 x");
}

TEST(Raising, WorkBufferIsHalfTheFreeDataStack) {
    Engine engine;
    // Leave 10 free units: the message is composed in 40 bytes and cut there.
    double* re = nullptr;
    ASSERT_EQ(push_matrix(engine.ctx, 1, engine.ctx->data_capacity - engine.ctx->data_used - 10,
                          &re, nullptr),
              0);
    // Ten units are 80 bytes and half of that is 40. The last byte holds the null, which leaves 39
    // characters.
    raise_error(engine.ctx, 191, -1, 0, 3, "f");
    EXPECT_EQ(engine.pending(),
              std::string("Wrong number of input arguments (3) for function 'f'").substr(0, 39));

    // This takes the 10 units left, so there is no room to compose anything. The code is still
    // returned, and the pending block exists with an empty text instead of being absent.
    ASSERT_EQ(push_matrix(engine.ctx, 1, 10, &re, nullptr), 0);
    EXPECT_EQ(raise_error(engine.ctx, 29, 1, 0, 7, nullptr), err::indexOutOfRange);
    EXPECT_EQ(engine.pending(), "");
}

// Rows 1 to 6 of the function table: library lib; f; lib/f; private lib/f; C::m; private
// lib/C::m.
void add_function_rows(Engine& engine) {
    const SymbolId f = engine.intern("f");
    const SymbolId lib = engine.intern("lib");
    const SymbolId m = engine.intern("m");
    const SymbolId klass = engine.intern("C");
    // The high bit marks the function as private to its library and the low bits hold the
    // library's row, here 1. In messages it becomes the dot in "lib/.f".
    const auto private_lib = static_cast<int32_t>(0x80000001u);
    FunctionTableEntry* rows = function_rows(engine.ctx);
    // The library has to be row 1, because rows 3, 4 and 6 refer to it by that index. A library
    // row has no function name and keeps its own name in the second field, where a function row
    // keeps the row of its library.
    rows[1] = {0, lib, 0, 0};
    rows[2] = {f, 0, 0, 0};
    rows[3] = {f, 1, 0, 0};
    rows[4] = {f, private_lib, 0, 0};
    rows[5] = {m, 0, 0, klass};
    rows[6] = {m, private_lib, 0, klass};
    // Six rows plus row 0, which is left alone; function id 0 is reported as "(base)".
    engine.ctx->function_count = 7;
}

TEST(Raising, Location) {
    struct Case {
        int32_t function_id, line;
        const char* message;
    };
    const Case cases[] = {
        {2, 12, "Incompatible size (f;12)"},
        {3, 12, "Incompatible size (lib/f;12)"},
        {4, 12, "Incompatible size (lib/.f;12)"},
        {5, 12, "Incompatible size (C::m;12)"},
        {6, 12, "Incompatible size (lib/.C::m;12)"},
        {1, 12, "Incompatible size (lib;12)"},
        {2, 1, "Incompatible size"},
        {-2, 12, "Incompatible size ((inline);12)"},
        {0, 5, "Incompatible size ((base);5)"},
        {2, 123456789, "Incompatible size (f;123456789)"},
    };
    for (const Case& c : cases) {
        // A fresh engine for each case keeps frames from piling up under the one being tested.
        Engine engine;
        add_function_rows(engine);
        engine.push_frame(c.function_id, c.line);
        EXPECT_EQ(raise_error(engine.ctx, 20, -1, 0, -1, nullptr), err::incompSize);
        EXPECT_EQ(engine.pending(), c.message) << c.function_id << " " << c.line;
        EXPECT_EQ(engine.ctx->error_function, c.function_id);
        EXPECT_EQ(engine.ctx->error_line, c.line);
    }
}

TEST(Raising, MessageBlockHoldsTheWholeText) {
    Engine engine;
    // 39 characters of text and 29 of location: a block sized from the two lengths alone
    // (plus 11 bytes) would end 2 bytes short of the composed text.
    const SymbolId f = engine.intern("function_with_a_long_name_xyz");
    function_rows(engine.ctx)[1] = {f, 0, 0, 0};
    engine.ctx->function_count = 2;
    engine.push_frame(1, 123456789);
    raise_error(engine.ctx, 121, -1, 0, -1, "some_function_name");
    // Around the 29-character name the location adds 13 more: a blank, two parentheses, a
    // semicolon and nine digits. That makes 39 + 29 + 13 = 81 characters, or 82 bytes with the
    // null.
    const std::string expected =
        "Undefined function 'some_function_name' (function_with_a_long_name_xyz;123456789)";
    EXPECT_EQ(engine.pending(), expected);

    // The block's data hold the code and the text; the next block's header follows untouched.
    const int32_t block = engine.ctx->pending_message_block;
    // A block index points at the data, with the header one unit before it. The size must be
    // masked out of the header word.
    const uint32_t size = heap_header(engine.ctx, block - 1).word & kHeapSizeMask;
    // One 8-byte unit of the block is set aside for the code, so only size - 1 units can hold
    // text. For 82 bytes that means at least 11 units of text.
    EXPECT_GE(8 * (size - 1), expected.size() + 1);
    EXPECT_EQ(message_block_code(engine.ctx, block), 121);
    const HeapBlockHeader next = heap_header(engine.ctx, block + static_cast<int32_t>(size));
    // The rest of the heap is one block: the capacity less this block's size and two headers. The
    // word is compared without the mask, so bits outside the size must be zero as well; a text
    // running past its block would overwrite this header.
    EXPECT_EQ(next.word, static_cast<uint32_t>(engine.ctx->heap_capacity) - size - 2);
    EXPECT_EQ(heap_used_units(engine.ctx), static_cast<int32_t>(size) + 1);
}

TEST(Raising, FullHeapKeepsTheCode) {
    Engine engine;
    int32_t all = 0;
    // With its header this block fills the whole heap, so no message block can be allocated. The
    // error must still be raised, only without its text.
    ASSERT_EQ(heap_alloc(engine.ctx, engine.ctx->heap_capacity - 1, &all), 0);
    EXPECT_EQ(raise_error(engine.ctx, 29, 1, 0, 7, nullptr), err::indexOutOfRange);
    EXPECT_EQ(engine.ctx->pending_message_block, -1);
    EXPECT_EQ(engine.ctx->last_error, 29);
    // With nothing pending there is nothing to move, so the last message stays absent too.
    take_error_message(engine.ctx);
    EXPECT_EQ(engine.ctx->last_message_block, -1);
}

// Heap units taken by the message blocks that exist, headers included.
int32_t message_units(EngineContext* ctx) {
    int32_t units = 0;
    for (int32_t block : {ctx->pending_message_block, ctx->last_message_block}) {
        if (block >= 0)
            units += static_cast<int32_t>(heap_header(ctx, block - 1).word & kHeapSizeMask) + 1;
    }
    return units;
}

TEST(Raising, BlocksAreFreedWhenReplaced) {
    Engine engine;
    // Code 0 without text asks for no message, and on a fresh engine there is no old block to
    // free.
    set_error_message(engine.ctx, 0, nullptr, 0, false);
    EXPECT_EQ(engine.ctx->pending_message_block, -1);

    raise_error(engine.ctx, 29, 1, 0, 7, nullptr);
    EXPECT_EQ(heap_used_units(engine.ctx), message_units(engine.ctx));
    raise_error(engine.ctx, 120, 1, 0, -1, nullptr);  // replaces the pending message
    EXPECT_EQ(heap_used_units(engine.ctx), message_units(engine.ctx));
    take_error_message(engine.ctx);
    EXPECT_EQ(engine.last(), "Undefined variable 'x'");
    EXPECT_EQ(engine.pending(), "<none>");
    take_error_message(engine.ctx);  // nothing pending: the last message stays
    EXPECT_EQ(engine.last(), "Undefined variable 'x'");

    set_error_message(engine.ctx, 21, nullptr, 0, false);  // the short table message
    EXPECT_EQ(engine.pending(), "Bad size");
    // The short built-in text carries no number, unlike raise_error, which gives "Error 13" for
    // the same code.
    set_error_message(engine.ctx, 13, nullptr, 0, false);  // listed nowhere
    EXPECT_EQ(engine.pending(), "Error");
    EXPECT_EQ(heap_used_units(engine.ctx), message_units(engine.ctx));
    // The text is taken by length, so 3 of the 6 characters are stored, together with code 10.
    set_error_message(engine.ctx, 10, "abcdef", 3, false);
    take_error_message(engine.ctx);  // the old last block goes, the new one takes its place
    EXPECT_EQ(engine.last(), "abc");
    EXPECT_EQ(message_block_code(engine.ctx, engine.ctx->last_message_block), 10);
    EXPECT_EQ(heap_used_units(engine.ctx), message_units(engine.ctx));

    reset_engine(engine.ctx);
    EXPECT_EQ(engine.ctx->last_message_block, -1);
    EXPECT_EQ(engine.ctx->pending_message_block, -1);
}

// ---------------------------------------------------------------------------------------------

TEST(Reading, MessageText) {
    Engine engine;
    const SymbolId f = engine.intern("f");
    function_rows(engine.ctx)[1] = {f, 0, 0, 0};
    engine.ctx->function_count = 2;

    // Current, with a pending message: it becomes the last one.
    raise_error(engine.ctx, 29, 1, 0, 7, nullptr);
    // Reading with current set moves the pending message to the last one. Later reads in this test
    // therefore start with no pending block.
    EXPECT_EQ(engine.text_of(29, true), "Index out of range (7) for variable 'x'");
    EXPECT_EQ(engine.ctx->pending_message_block, -1);
    EXPECT_EQ(engine.last(), "Index out of range (7) for variable 'x'");
    // Codes 10 and below 0, and anything read without current, come from the stored text.
    EXPECT_EQ(engine.text_of(10, true), "Index out of range (7) for variable 'x'");
    EXPECT_EQ(engine.text_of(-20, true), "Index out of range (7) for variable 'x'");
    EXPECT_EQ(engine.text_of(20, false), "Index out of range (7) for variable 'x'");
    EXPECT_EQ(engine.text_of(20, false, 6), "Index");

    // Composed from the table, with location and error context name.
    struct Case {
        int32_t function, line;
        const char* context_name;
        const char* text;
    };
    const Case cases[] = {
        {-1, -1, "plus", "Incompatible size 'plus'"},
        {0, 3, "", "Incompatible size (3)"},
        {1, 1, "", "Incompatible size (f;1)"},
        {1, 0, "", "Incompatible size (f)"},
        {1, 7, "plus", "Incompatible size (f;7) 'plus'"},
        {-2, 4, "", "Incompatible size ((inline);4)"},
        {-1, 1, "", "Incompatible size"},
        {-1, 1, " x", "Incompatible size"},  // a name must start above the blank
    };
    for (const Case& c : cases) {
        // A last message is still stored here, yet code 20 read as current is composed from the
        // table, because nothing is pending.
        engine.ctx->error_function = c.function;
        engine.ctx->error_line = c.line;
        std::strcpy(engine.ctx->error_context_name, c.context_name);
        EXPECT_EQ(engine.text_of(20, true), c.text) << c.function << " " << c.line;
    }
    // Neither code 0 nor an unlisted code has a text to compose, so the result is empty but
    // terminated.
    EXPECT_EQ(engine.text_of(0, true), "");
    EXPECT_EQ(engine.text_of(13, true), "");

    // Without room for 71 more bytes after the message the location is left out.
    std::strcpy(engine.ctx->error_context_name, "plus");
    engine.ctx->error_function = 1;
    engine.ctx->error_line = 7;
    // The message is 17 characters, so 88 bytes is the smallest capacity that keeps the location.
    // One byte less drops the location and the context name together instead of cutting them, and
    // only a capacity too small for the message itself shortens it.
    EXPECT_EQ(engine.text_of(20, true, 17 + 71), "Incompatible size (f;7) 'plus'");
    EXPECT_EQ(engine.text_of(20, true, 17 + 70), "Incompatible size");
    EXPECT_EQ(engine.text_of(20, true, 11), "Incompatib");
}

TEST(Reading, NoStoredMessage) {
    Engine engine;
    engine.ctx->error_function = -1;
    engine.ctx->error_line = 0;
    std::strcpy(engine.ctx->error_context_name, "plus");
    EXPECT_EQ(engine.text_of(20, false), "Incompatible size 'plus'");
    EXPECT_EQ(engine.text_of(10, false), "User error 'plus'");
}

TEST(Reading, ReportError) {
    static Capture capture;
    const ExtensionEntry row[] = {{as_handler(capture_write), &capture, 0, "+write", 1, 0, 0, 0},
                                  {}};
    Engine engine;
    ASSERT_EQ(install_extension_table(engine.ctx, row, false), 0);

    capture.text.clear();
    report_error(engine.ctx, 0, false);  // an empty text writes nothing
    report_error(engine.ctx, 13, false);
    EXPECT_EQ(capture.text, "");

    // Without current, the text is only written: the stored last message is not touched.
    report_error(engine.ctx, 20, false);
    EXPECT_EQ(capture.text, "Incompatible size\n");
    EXPECT_EQ(engine.ctx->last_message_block, -1);

    capture.text.clear();
    engine.push_frame(-1, 0);
    report_error(engine.ctx, 20, true);
    EXPECT_EQ(capture.text, "Incompatible size\n");
    EXPECT_EQ(engine.last(), "Incompatible size");
    EXPECT_EQ(engine.ctx->pending_message_block, -1);
}

TEST(Reading, LastErrorRecord) {
    Engine engine;
    engine.ctx->last_error = 29;
    engine.ctx->error_line = 7;
    engine.ctx->error_function = 3;
    std::strcpy(engine.ctx->error_context_name, "plus");
    clear_last_error(engine.ctx);
    EXPECT_EQ(engine.ctx->last_error, 0);
    EXPECT_EQ(engine.ctx->error_line, 0);
    // The cleared value is -1 and not 0, because 0 is a valid id that stands for the base frame.
    EXPECT_EQ(engine.ctx->error_function, -1);
    EXPECT_EQ(engine.ctx->error_context_name[0], '\0');

    // Frames with function id -1 entered from VRK code are passed over; one entered from
    // native code (caller kind 0) stops the walk.
    engine.push_frame(4, 20);
    engine.push_frame(-1, 30);
    engine.push_frame(-1, 40);
    set_last_error(engine.ctx, 29, 0);
    EXPECT_EQ(engine.ctx->error_function, 4);
    EXPECT_EQ(engine.ctx->error_line, 20);
    // A positive line overrides the one in the frame that was found.
    set_last_error(engine.ctx, 29, 99);
    EXPECT_EQ(engine.ctx->error_line, 99);

    frame_at(engine.ctx, engine.ctx->innermost_frame)->caller_kind = 0;
    set_last_error(engine.ctx, 30, -1);
    EXPECT_EQ(engine.ctx->last_error, 30);
    EXPECT_EQ(engine.ctx->error_function, -1);
    EXPECT_EQ(engine.ctx->error_line, 40);

    Engine base_only;
    // With only the base frame there is neither a function nor a line to record, and both become
    // -1.
    set_last_error(base_only.ctx, 5, 0);
    EXPECT_EQ(base_only.ctx->error_function, -1);
    EXPECT_EQ(base_only.ctx->error_line, -1);
}

// ---------------------------------------------------------------------------------------------

TEST(Identifiers, RaiseByIdentifier) {
    Engine engine;
    // A length of -1 means the string runs to its null. The identifier is listed in the table, so
    // the result is the table's code.
    EXPECT_EQ(raise_error_by_identifier(engine.ctx, "VRK:badArg", -1, "x", -1), err::badArg);
    EXPECT_EQ(engine.pending(), "x");

    // An identifier that no table lists is interned, and its code is negative, which keeps it
    // apart from table codes. Raising it again with an explicit length must give the same code.
    const int custom = raise_error_by_identifier(engine.ctx, "my:id", -1, "first", 5);
    EXPECT_LT(custom, 0);
    EXPECT_EQ(raise_error_by_identifier(engine.ctx, "my:id", 5, "second", -1), custom);
    EXPECT_EQ(engine.pending(), "second");
    EXPECT_EQ(engine.ctx->last_error, custom);

    // Without an identifier the error counts as a plain user error.
    EXPECT_EQ(raise_error_by_identifier(engine.ctx, nullptr, 0, "plain", -1), err::user);
    EXPECT_EQ(engine.pending(), "plain");
    const std::string long_id(128, 'a');
    EXPECT_EQ(raise_error_by_identifier(engine.ctx, long_id.c_str(), -1, "m", -1),
              err::nameTooLong);
    // The bare prefix names no entry, so it is handled like a custom identifier and gets a
    // negative code.
    EXPECT_EQ(raise_error_by_identifier(engine.ctx, "VRK:", -1, nullptr, 0) < 0, true);

    // A message of length 0 stores nothing.
    set_error_message(engine.ctx, 0, nullptr, 0, false);
    EXPECT_EQ(raise_error_by_identifier(engine.ctx, "VRK:badArg", -1, "", -1), err::badArg);
    EXPECT_EQ(engine.ctx->pending_message_block, -1);

    struct Case {
        int code;
        const char* identifier;
    };
    // The way back from code to identifier: table codes regain the "VRK:" prefix, a custom code
    // gives its text unchanged, and codes without an entry give an empty string rather than an
    // error. Code 28 answers with its short row, not with the detailed one named indexOutOfRange.
    const Case cases[] = {
        {0, ""},  {107, "VRK:badArg"}, {28, "VRK:nonIntegerIndex"}, {40, "VRK:invalidKey"},
        {13, ""}, {custom, "my:id"}};
    for (const Case& c : cases) {
        ASSERT_EQ(push_error_identifier(engine.ctx, c.code), 0);
        EXPECT_EQ(string_at(engine.ctx, 0), c.identifier) << c.code;
        drop_below(engine.ctx, 0, 1);
    }

    Engine bare(false);
    // The built-in entry has an identifier of its own, but it is not reported here.
    ASSERT_EQ(push_error_identifier(bare.ctx, 107), 0);
    EXPECT_EQ(string_at(bare.ctx, 0), "");
}

TEST(Identifiers, IdentifierToCode) {
    Engine engine;
    struct Case {
        const char* text;
        int code;
    };
    // Only an exact match in full length and case counts; anything else gives 0. The detailed row
    // for code 28 is also named indexOutOfRange, yet that identifier leads to 29.
    const Case cases[] = {{"VRK:badArg", 107},
                          {"VRK:incompSize", 20},
                          {"VRK:indexOutOfRange", 29},
                          {"VRK:wrongType", 45},
                          {"VRK:badAr", 0},
                          {"VRK:badArgs", 0},
                          {"vrk:badArg", 0},
                          {"VRK:", 0},
                          {"VRK", 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(
            error_identifier_to_code(engine.ctx, c.text, static_cast<int>(std::strlen(c.text))),
            c.code)
            << c.text;
    }
}

// ---------------------------------------------------------------------------------------------

TEST(ErrorBuiltins, Lasterr) {
    Engine engine;
    raise_error(engine.ctx, 29, 1, 0, 7, nullptr);
    // lasterr reads the last message, so the pending one must be moved there first.
    take_error_message(engine.ctx);

    ASSERT_EQ(lasterr(engine.ctx, 1, 'l'), 0);
    EXPECT_EQ(string_at(engine.ctx, 0), "Index out of range (7) for variable 'x'");
    drop_below(engine.ctx, 0, 1);

    // With two outputs the message is on top and the identifier below it, so both must be dropped
    // afterwards.
    ASSERT_EQ(lasterr(engine.ctx, 2, 'l'), 0);
    EXPECT_EQ(string_at(engine.ctx, 0), "Index out of range (7) for variable 'x'");
    EXPECT_EQ(string_at(engine.ctx, 1), "VRK:indexOutOfRange");
    drop_below(engine.ctx, 0, 2);

    for (char variant : {'L', 'M'}) {
        ASSERT_EQ(lasterr(engine.ctx, 1, variant), 0);
        EXPECT_EQ(field_names(engine.ctx), (std::vector<std::string>{"message", "identifier"}));
        EXPECT_EQ(field_of(engine.ctx, "message"), "Index out of range (7) for variable 'x'");
        EXPECT_EQ(field_of(engine.ctx, "identifier"), "VRK:indexOutOfRange");
        drop_below(engine.ctx, 0, 1);
    }

    // The identifier of the structure follows the code kept with the last message.
    engine.ctx->last_error = 20;
    ASSERT_EQ(lasterr(engine.ctx, 1, 'L'), 0);
    EXPECT_EQ(field_of(engine.ctx, "identifier"), "VRK:indexOutOfRange");
    drop_below(engine.ctx, 0, 1);

    // Without room the stack is left as it was.
    double* re = nullptr;
    ASSERT_EQ(push_matrix(engine.ctx, 1, engine.ctx->data_capacity - engine.ctx->data_used - 4, &re,
                          nullptr),
              0);
    // Building the structure takes several pushes, so whatever was pushed before the overflow has
    // to be removed again. Both stack marks are compared to show that.
    const int32_t top = engine.ctx->descriptor_top, used = engine.ctx->data_used;
    EXPECT_EQ(lasterr(engine.ctx, 1, 'L'), err::dataOverflow);
    EXPECT_EQ(engine.ctx->descriptor_top, top);
    EXPECT_EQ(engine.ctx->data_used, used);
}

TEST(ErrorBuiltins, Rethrow) {
    struct Case {
        const char* identifier;  // null: no such field
        const char* message;
        int code;
        const char* pending;
    };
    // A missing identifier makes it a plain user error. A missing message still raises the code
    // but stores no text. Only a structure with neither field is refused, with undefField.
    const Case cases[] = {
        {"VRK:badArg", "x", 107, "x"},
        {nullptr, "x", err::user, "x"},
        {"my:own", "text", -1, "text"},  // -1: an interned identifier
        {"VRK:incompSize", nullptr, 20, "<none>"},
        {nullptr, nullptr, err::undefField, "<none>"},
    };
    for (const Case& c : cases) {
        Engine engine;
        const int32_t top = engine.ctx->descriptor_top;
        // Starts from an empty structure. Each pushed string is then appended to it as a named
        // field by a make_list call, so a field left null in the case is truly absent rather than
        // empty.
        ASSERT_EQ(make_list(engine.ctx, 0, false, "", 0), 0);
        if (c.message) {
            ASSERT_EQ(push_string(engine.ctx, -1, c.message), 0);
            ASSERT_EQ(make_list(engine.ctx, 1, true, "message", -1), 0);
        }
        if (c.identifier) {
            ASSERT_EQ(push_string(engine.ctx, -1, c.identifier), 0);
            ASSERT_EQ(make_list(engine.ctx, 1, true, "identifier", -1), 0);
        }
        const int code = rethrow(engine.ctx);
        if (c.code == -1) {
            EXPECT_LT(code, 0);
        } else {
            EXPECT_EQ(code, c.code) << c.pending;
        }
        EXPECT_EQ(engine.pending(), c.pending);
        // When an error is raised from the structure, the structure is taken off the stack. The
        // refused case makes no such check.
        if (c.code != err::undefField) {
            EXPECT_EQ(engine.ctx->descriptor_top, top);
        }
    }
}

TEST(ErrorBuiltins, ErrorAndWarning) {
    static Capture capture;
    const ExtensionEntry row[] = {{as_handler(capture_write), &capture, 0, "+write", 1, 0, 0, 0},
                                  {}};
    Engine engine;
    ASSERT_EQ(install_extension_table(engine.ctx, row, false), 0);
    const int32_t top = engine.ctx->descriptor_top;

    ASSERT_EQ(push_string(engine.ctx, -1, "Result: 5"), 0);
    EXPECT_EQ(error(engine.ctx, 1, 0), err::user);  // a blank: a message, not an identifier
    EXPECT_EQ(engine.pending(), "Result: 5");
    EXPECT_EQ(engine.ctx->descriptor_top, top);

    // One argument with a colon and no blank is taken as an identifier, so the result is a
    // negative custom code.
    ASSERT_EQ(push_string(engine.ctx, -1, "abc:def"), 0);
    const int code = error(engine.ctx, 1, 0);
    EXPECT_LT(code, 0);
    EXPECT_EQ(engine.ctx->descriptor_top, top);

    // An empty message raises nothing and returns 0. Its argument must still be removed, which the
    // last check of the stack top would reveal.
    ASSERT_EQ(push_string(engine.ctx, 0, ""), 0);
    EXPECT_EQ(error(engine.ctx, 1, 0), 0);

    capture.text.clear();
    ASSERT_EQ(push_string(engine.ctx, -1, "VRK:badArg"), 0);
    // The identifier is pushed first, so the message ends up on top. With a final argument of 1
    // the text is written out and 0 is returned instead of an error, and the identifier does not
    // appear in the output.
    ASSERT_EQ(push_string(engine.ctx, -1, "careful"), 0);
    EXPECT_EQ(error(engine.ctx, 2, 1), 0);
    EXPECT_EQ(capture.text, "careful\n");
    EXPECT_EQ(engine.ctx->descriptor_top, top);
}

}  // namespace
}  // namespace mervato
