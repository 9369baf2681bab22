// Name resolution and call set-up, inspected without running: the order of methods, user
// functions, extension rows and core built-ins; frames, code positions and call blocks; calls
// by value; argument counts and function references.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "engine/support/engine_fixture.h"

namespace mervato {
namespace {

// A stand-still callee: the tests stop once a call is set up, so this handler only supplies an
// address for the rows and has no effect on any expectation.
int handler(EngineContext*, int, int, void*) {
    return 0;
}

// The positions (from the table's first row) are part of the expected opcodes below.
const ExtensionEntry kRows[] = {
    {nullptr, const_cast<ErrorMessageEntry*>(kLanguageErrorTable), 0, "+errmsgtable", 0, 0, 0, 0},
    {as_handler(handler), nullptr, 0, "e", 1, 1, 0, 1},     // 1
    {as_handler(handler), nullptr, 0, "e", 2, 2, 0, 1},     // 2
    {as_handler(handler), nullptr, 0, "two", 0, 64, 2, 2},  // 3
    {as_handler(handler), nullptr, 1, "tm", 0, 64, 0, 1},   // 4: a method of type 1
    {as_handler(handler), nullptr, 0, "many", 0, 70, 0, 64},
    {}};

// Images: {flags, 3 locals, 1 input, 3 outputs, line}, the input words, the names unless flag 0x10,
// then one 334. The flags come from the text's first character ('t' 0x20, 'r' 0x40, 'n' 0x10).
int write_image(EngineContext*, int32_t, const char* text, int32_t length, bool, CodeWord* code,
                int32_t capacity, int32_t* code_length, int32_t, int32_t, bool) {
    std::vector<CodeWord> image = {0, 3, 1, 3, 1};
    if (length > 0 && text[0] == 't') image[0] = 0x20;
    if (length > 0 && text[0] == 'r') image[0] = 0x40;
    // The image with 0x10 also carries 0x01 and 0x04, and ArgumentCountsAndReferences expects both
    // of its variable-count flags to be true for it.
    if (length > 0 && text[0] == 'n') image[0] = 0x10 | 0x01 | 0x04;
    image.push_back(0);
    if (!(image[0] & 0x10)) image.resize(image.size() + 2 * kImageNameWords, 0);
    image.push_back(static_cast<CodeWord>(Opcode::return_function));
    // The size is compared in words before the copy, so on overflow neither the buffer nor
    // *code_length is written.
    if (static_cast<int32_t>(image.size()) > capacity) return err::codeOverflow;
    // A code word has two bytes, hence twice the word count here.
    std::memcpy(code, image.data(), 2 * image.size());
    *code_length = static_cast<int32_t>(image.size());
    return 0;
}

// Fixture with a fresh engine per test and a replaced compile step. Source text is never parsed:
// define passes a letter, write_image turns it into an image of known layout, and the tests can
// then predict frames and code positions from that layout.
class NameResolutionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(ctx, nullptr);
        ASSERT_EQ(install_extension_table(ctx, kRows, false), 0);
        for (int32_t t = 0; t < ctx->table_count; ++t) {
            // The table is found by the address of its rows, because its index depends on the
            // tables installed before it.
            if (ctx->table_refs[t].entries != kRows) continue;
            table = t;
            // Opcodes number the rows of all tables in sequence. If two tables of 10 and 20 rows
            // came first, first_position would be 30 and row 1 would have the opcode
            // kFirstExtensionOpcode + 31.
            for (int32_t u = 0; u < t; ++u)
                first_position += ctx->table_refs[u].count;
        }
        // The compile step is set without a context, so it outlives this engine; TearDown has to
        // put the old one back for tests that follow.
        previous = set_compile_step(write_image);
    }
    void TearDown() override { set_compile_step(previous); }

    // Registers a row and compiles it at once, giving the row index. The parameter flags travels
    // as a source text of length 1 whose first character write_image reads. Failures are reported
    // with EXPECT because ASSERT needs a function returning void.
    int32_t define(const char* name, const char* cls = nullptr, int32_t library = 0,
                   const char* flags = "x") {
        int32_t row = -1;
        EXPECT_EQ(
            register_function(ctx, name, -1, cls, cls ? -1 : 0, library, false, false, 0, &row), 0);
        EXPECT_EQ(compile_function_entry(ctx, row, flags, 1, true, 1, false), 0);
        return row;
    }
    // The tests compare ids from separate calls, so they rely on the same text giving the same id
    // again.
    SymbolId intern(const char* name) {
        SymbolId id = 0;
        name_pool_intern(ctx, name, static_cast<int>(std::strlen(name)), 32, &id);
        return id;
    }
    // An object of the class: a structure of one field, its class set afterwards.
    void push_object(const char* cls) {
        // The real becomes the content of the single field "v"; make_list takes it from the stack,
        // and the structure is then at depth 0, where its class is set.
        ASSERT_EQ(push_real(ctx, 1), 0);
        ASSERT_EQ(make_list(ctx, 1, false, "v", 1), 0);
        value_descriptor(ctx, 0)->extra = intern(cls);
    }
    // Adds a precedence row by hand: class a is placed above b when superior is true.
    void declare_precedence(const char* a, bool superior, const char* b) {
        const int32_t at = ctx->code_used;
        auto* words = reinterpret_cast<int16_t*>(ctx->code_base) + at;
        // The list of classes is a count, here 1, followed by the ids, which must fit in 16 bits.
        // The row refers to it by its word offset, and code_used moves past both words so that
        // later code does not overwrite them.
        words[0] = 1;
        words[1] = static_cast<int16_t>(intern(b));
        ctx->code_used += 2;
        function_rows(ctx)[ctx->function_count++] = {kRowPrecedence, intern(a), at, superior};
    }
    std::string pending_message() {
        char text[128];
        // The pending message must be taken before its text can be read. Taking it also leaves
        // nothing pending, which another test uses to start clean.
        take_error_message(ctx);
        get_error_message_text(ctx, 0, false, text, sizeof text, nullptr);
        return text;
    }
    // Gives the words of the call block that a built-in call has put below its nargin arguments,
    // after checking that execution would continue there.
    std::vector<CodeWord> call_block(int32_t nargin) {
        const ValueDescriptor& d = *value_descriptor(ctx, nargin);
        const auto* words = reinterpret_cast<const CodeWord*>(value_data(ctx, nargin));
        EXPECT_EQ(ctx->code_kind, 3);
        // With code kind 3 the position is a byte offset from data_base, not a word index into the
        // code area.
        EXPECT_EQ(ctx->code_offset, reinterpret_cast<const uint8_t*>(words) -
                                        reinterpret_cast<const uint8_t*>(ctx->data_base));
        // A descriptor's size counts units of four words. A block of five words, such as that of
        // "two", has size 2, so eight words are copied and the three zeros of padding are removed
        // below.
        std::vector<CodeWord> out(words, words + 4 * d.size);
        while (!out.empty() && out.back() == 0)
            out.pop_back();
        return out;
    }
    int16_t opcode_of(int32_t row) const {
        return static_cast<int16_t>(kFirstExtensionOpcode + first_position + row);
    }

    testing::EngineBlock block{1 << 20};
    // Members are initialised in the order of declaration, so block has to stay above ctx.
    EngineContext* ctx = block.create_and_reset();
    CompileStep previous = nullptr;
    int32_t table = 0;
    int32_t first_position = 0;
};

TEST_F(NameResolutionTest, MethodsOfTheDominantClass) {
    const int32_t fa = define("f", "A");
    const int32_t fb = define("f", "B");
    // The object pushed first is the first argument. Without a precedence row its class decides,
    // so the first lookup gives the f of A.
    push_object("A");
    push_object("B");
    int32_t row = -1;
    SymbolId cls = 0;
    ASSERT_EQ(resolve_function_name(ctx, "f", 0, 2, 1, &row, &cls, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(row, fa);
    // Now B outranks A, and the same two arguments lead to the f of B although it comes second.
    declare_precedence("B", true, "A");
    ASSERT_EQ(resolve_function_name(ctx, "f", 0, 2, 1, &row, &cls, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(row, fb);
    EXPECT_EQ(cls, intern("B"));
    EXPECT_TRUE(class_dominates(ctx, intern("B"), intern("A")));
    EXPECT_FALSE(class_dominates(ctx, intern("A"), intern("B")));
}

TEST_F(NameResolutionTest, MethodOfAParentClass) {
    const int32_t gp = define("g", "P");
    push_object("P");
    // The parent link is a field named after the parent class that holds an object of that class.
    // The outer structure becomes a C, which has no g of its own, so the search goes on to P.
    ASSERT_EQ(make_list(ctx, 1, false, "P", 1), 0);
    value_descriptor(ctx, 0)->extra = intern("C");
    int32_t row = -1;
    SymbolId cls = 0;
    ASSERT_EQ(resolve_function_name(ctx, "g", 0, 1, 1, &row, &cls, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(row, gp);
    // The class reported is the one that owns the method, not the class of the argument.
    EXPECT_EQ(cls, intern("P"));
}

TEST_F(NameResolutionTest, UserFunctionThenExtensionThenCore) {
    const int32_t u = define("u");
    int32_t row = -1;
    SymbolId cls = 0;
    const ExtensionEntry* entry = nullptr;
    int16_t opcode = 0;
    const CoreBuiltinEntry* core = nullptr;
    // The outputs are shared by all calls of this lambda and are not cleared between them, so an
    // expectation on them is meaningful only after a lookup that succeeds.
    auto resolve = [&](const char* name, int32_t nargin, int32_t nargout) {
        return resolve_function_name(ctx, name, 0, nargin, nargout, &row, &cls, &entry, &opcode,
                                     &core);
    };
    ASSERT_EQ(resolve("u", 0, 1), 0);
    EXPECT_EQ(row, u);
    // Three reals give the lookups with up to three inputs actual values whose types can be
    // examined.
    for (int32_t k = 0; k < 3; ++k)
        ASSERT_EQ(push_real(ctx, k), 0);

    // Rows of the same name are told apart by their input range: one input fits only row 1, two
    // fit only row 2.
    ASSERT_EQ(resolve("e", 1, 1), 0);
    EXPECT_EQ(entry, &kRows[1]);
    EXPECT_EQ(opcode, opcode_of(1));
    // An output count of -1 leaves the number open and is accepted by a row that allows 0 to 1
    // outputs.
    ASSERT_EQ(resolve("e", 2, -1), 0);
    EXPECT_EQ(entry, &kRows[2]);
    EXPECT_EQ(opcode, opcode_of(2));
    // Three inputs fit neither row of "e", whereas two inputs with two outputs fail on the output
    // count, since both rows give at most one.
    EXPECT_EQ(resolve("e", 3, 1), err::incorrectNargin);
    EXPECT_EQ(pending_message(), "Wrong number of input arguments (3) for function 'e'");
    EXPECT_EQ(resolve("e", 2, 2), err::incorrectNargout);

    ASSERT_EQ(resolve("sin", 1, 1), 0);
    ASSERT_NE(core, nullptr);
    EXPECT_STREQ(core->name, "sin");
    // Clears what the failed lookups above left, so the check after the next error shows that a
    // wrong count for a core built-in creates no message.
    take_error_message(ctx);
    EXPECT_EQ(resolve("sin", 2, 1), err::incorrectNargin);
    EXPECT_EQ(ctx->pending_message_block, -1);

    EXPECT_EQ(resolve("f", 0, 1), err::undefFun);
    EXPECT_EQ(pending_message(), "Undefined function 'f'");
}

TEST_F(NameResolutionTest, TypedArgumentsNarrowTheExtensionRows) {
    void* data = nullptr;
    // The value's tag names type 1 of this table, the type given in the third column of the row
    // "tm".
    ASSERT_EQ(push_binary(ctx, extension_type_tag(table, 1), 8, &data), 0);
    const ExtensionEntry* entry = nullptr;
    int16_t opcode = 0;
    const CoreBuiltinEntry* core = nullptr;
    EXPECT_EQ(resolve_function_name(ctx, "tm", 0, 1, 1, nullptr, nullptr, &entry, &opcode, &core),
              0);
    EXPECT_EQ(entry, &kRows[4]);
    // The rows of "e" belong to type 0 and are passed over for this argument, even though one
    // input would fit. A core built-in such as "sin" is still found.
    EXPECT_EQ(resolve_function_name(ctx, "e", 0, 1, 1, nullptr, nullptr, &entry, &opcode, &core),
              err::undefFun);
    EXPECT_EQ(resolve_function_name(ctx, "sin", 0, 1, 1, nullptr, nullptr, &entry, &opcode, &core),
              0);
    EXPECT_NE(core, nullptr);
}

TEST_F(NameResolutionTest, CallOfAUserFunction) {
    // The first two cases inherit the caller's restriction; 't' clears it and 'r' sets it whatever
    // the caller has. The last column is the distance from the image to its code: 5 header words,
    // 1 input word and 16 words for each of 3 names, or 6 words when the names are left out.
    const struct {
        const char* flags;
        bool caller_restricted;
        int32_t restricted;
        int32_t entry_words;
    } cases[] = {
        {"x", true, 1, 5 + 1 + 16 * 3}, {"x", false, 0, 5 + 1 + 16 * 3},
        {"t", true, 0, 5 + 1 + 16 * 3}, {"r", false, 1, 5 + 1 + 16 * 3},
        {"n", false, 0, 5 + 1},
    };
    int k = 0;
    for (const auto& c : cases) {
        // Names run from "w0" to "w4", so each case gets a row of its own.
        const char name[3] = {'w', static_cast<char>('0' + k++), '\0'};
        const int32_t row = define(name, nullptr, 0, c.flags);
        // Removes the frames and values of the previous case but keeps the function rows. It must
        // come before the restriction is set, which belongs to the current frame.
        reset_engine(ctx);
        if (c.caller_restricted) set_frame_restricted(ctx);
        // Starts from another kind so that the change to 1, code in the code area, is visible.
        ctx->code_kind = 3;
        ASSERT_EQ(push_real(ctx, 1), 0);
        ASSERT_EQ(call_function_by_name(ctx, name, 0, 1, 1, false, false, true), 0);
        EXPECT_EQ(frame_at(ctx, ctx->innermost_frame)->restricted, c.restricted) << name;
        EXPECT_EQ(ctx->code_kind, 1);
        // The block is a word index and the offset is in bytes: with a block at 100, "x" gives 2 *
        // (100 + 54) = 308 and "n" gives 2 * (100 + 6) = 212.
        EXPECT_EQ(ctx->code_offset, 2 * (function_rows(ctx)[row].block + c.entry_words));
    }
}

TEST_F(NameResolutionTest, CallBlocksOfBuiltins) {
    ASSERT_EQ(push_real(ctx, 1), 0);
    ASSERT_EQ(call_function_by_name(ctx, "disp", 0, 1, -1, false, false, true), 0);
    EXPECT_EQ(call_block(1), (std::vector<CodeWord>{42, 1, 35, 335}));

    reset_engine(ctx);
    ASSERT_EQ(push_real(ctx, 1), 0);
    ASSERT_EQ(call_function_by_name(ctx, "size", 0, 1, 2, false, false, true), 0);
    // The words are the opcode, one input, two outputs and the closing 335. The block of "disp"
    // has no output count there.
    EXPECT_EQ(call_block(1), (std::vector<CodeWord>{73, 1, 2, 335}));

    reset_engine(ctx);
    ASSERT_EQ(push_real(ctx, 1), 0);
    ASSERT_EQ(push_real(ctx, 2), 0);
    ASSERT_EQ(call_function_by_name(ctx, "two", 0, 2, -1, false, false, true), 0);
    // The row "two" allows exactly two outputs, so the open count -1 becomes 2 in the block.
    EXPECT_EQ(call_block(2), (std::vector<CodeWord>{opcode_of(3), 2, 2, 39, 335}));
    EXPECT_EQ(*reinterpret_cast<const double*>(value_data(ctx, 0)), 2);  // the arguments on top

    reset_engine(ctx);
    EXPECT_EQ(call_function_by_name(ctx, "disp", 0, 0, -1, true, false, true), err::undefFunOrVar);
    EXPECT_EQ(ctx->code_kind, 0);
    // A failing call must not leave the engine pointing at code: the kind goes from 3 to 0.
    ctx->code_kind = 3;
    EXPECT_EQ(call_function_by_name(ctx, "nothing", 0, 0, -1, false, false, true), err::undefFun);
    EXPECT_EQ(ctx->code_kind, 0);
}

TEST_F(NameResolutionTest, CallsByValue) {
    // The count includes the callable itself, so 0 means that there is nothing to call, and 2
    // further down means a callable with one argument on top of it.
    EXPECT_EQ(call_callable_value(ctx, false, 0, 0, 1, true), err::tooFewArgin);
    ASSERT_EQ(push_string(ctx, 0, ""), 0);
    EXPECT_EQ(call_callable_value(ctx, false, 0, 1, 1, true), err::nullName);
    ASSERT_EQ(push_real(ctx, 1), 0);
    EXPECT_EQ(call_callable_value(ctx, false, 0, 1, 1, true), err::wrongType46);

    int32_t library = -1;
    ASSERT_EQ(get_library_id(ctx, "L", 1, true, &library), 0);
    const int32_t r = define("inl", nullptr, library);
    reset_engine(ctx);
    // The reference carries the library, which the new frame must take over.
    ASSERT_EQ(push_function_reference(ctx, "inl", -1, library), 0);
    ASSERT_EQ(push_real(ctx, 5), 0);
    ASSERT_EQ(call_callable_value(ctx, false, 0, 2, 1, true), 0);
    EXPECT_EQ(frame_at(ctx, ctx->innermost_frame)->library, library);
    EXPECT_EQ(ctx->code_offset, 2 * (function_rows(ctx)[r].block + 5 + 1 + 48));

    // An inline function value: the code-length word, {0x10, 1, 1, 1, 1}, one input, 334, and
    // a source length of 0.
    reset_engine(ctx);
    const CodeWord image[] = {7, 0x10, 1, 1, 1, 1, 0, 334, 0};
    void* data = nullptr;
    ASSERT_EQ(push_binary(ctx, tag_word(BinaryTag::inline_function), sizeof image, &data), 0);
    std::memcpy(data, image, sizeof image);
    const int32_t data_offset = static_cast<int32_t>(static_cast<uint8_t*>(data) -
                                                     reinterpret_cast<uint8_t*>(ctx->data_base));
    ASSERT_EQ(push_real(ctx, 5), 0);
    ASSERT_EQ(call_callable_value(ctx, false, 0, 2, 1, true), 0);
    EXPECT_EQ(ctx->code_kind, 3);
    // The inline code runs where it lies on the stack: 2 bytes for the length word plus 12 for
    // header and input word put its start 14 bytes into the value.
    EXPECT_EQ(ctx->code_offset, data_offset + 2 + 2 * (5 + 1));
}

int always_break(intptr_t) {
    return 1;
}

TEST_F(NameResolutionTest, CallFunctionValue) {
    const int32_t f = define("fv");
    // The caller's frame gives the library (the base frame has none).
    ASSERT_EQ(enter_function(ctx, nullptr, nullptr, 0, 0, 0, 0, false, false, 0), 0);
    ASSERT_EQ(push_string(ctx, 2, "fv"), 0);
    ASSERT_EQ(call_function_value(ctx, 0, 0, 1, true), 0) << pending_message();
    EXPECT_EQ(frame_at(ctx, ctx->innermost_frame)->resume, 1);
    EXPECT_GT(function_rows(ctx)[f].block, 0);

    reset_engine(ctx);
    const std::string long_name(33, 'a');
    ASSERT_EQ(push_string(ctx, 33, long_name.c_str()), 0);
    EXPECT_EQ(call_function_value(ctx, 0, 0, 1, true), err::funNotFound);
    // The values are pushed without a reset in between; each call looks at the newest one on top.
    ASSERT_EQ(push_string(ctx, 0, ""), 0);
    EXPECT_EQ(call_function_value(ctx, 0, 0, 1, true), err::nullName);
    ASSERT_EQ(push_real(ctx, 0), 0);
    EXPECT_EQ(call_function_value(ctx, 0, 0, 1, true), err::wrongType);
    // The same real that just gave wrongType now gives halted, so the interrupt is checked before
    // the value's type.
    set_interrupt_callback(ctx, reinterpret_cast<GenericCallback>(always_break), 0);
    EXPECT_EQ(call_function_value(ctx, 0, 0, 1, true), err::halted);
    set_interrupt_callback(ctx, nullptr, 0);
}

TEST_F(NameResolutionTest, ArgumentCountsAndReferences) {
    define("n2", nullptr, 0, "n");
    int32_t in = 0;
    int32_t out = 0;
    bool varin = false;
    bool varout = false;
    ASSERT_EQ(get_function_arg_counts(ctx, "n2", nullptr, 0, true, &in, &out, &varin, &varout), 0);
    EXPECT_EQ(in, 1);
    EXPECT_EQ(out, 3);
    EXPECT_TRUE(varin);
    EXPECT_TRUE(varout);
    // For an extension row the counts are its upper limits, 70 inputs and 64 outputs.
    ASSERT_EQ(get_function_arg_counts(ctx, "many", nullptr, 0, true, &in, &out, &varin, &varout),
              0);
    EXPECT_EQ(in, 70);
    EXPECT_EQ(out, 64);
    EXPECT_TRUE(varin);
    EXPECT_TRUE(varout);
    ASSERT_EQ(get_function_arg_counts(ctx, "disp", nullptr, 0, true, &in, &out, &varin, &varout),
              0);
    EXPECT_EQ(in, 0x7FFF);
    EXPECT_TRUE(varin);
    EXPECT_EQ(out, 0);
    EXPECT_EQ(get_function_arg_counts(ctx, "nope", nullptr, 0, true, &in, &out, nullptr, nullptr),
              err::undefFunOrVar);

    ASSERT_EQ(push_function_reference(ctx, "sin", -1, 3), 0);
    // Four bytes precede the name and a zero ends it: "sin" takes 4 + 3 + 1 = 8 bytes, one unit,
    // while "abcd" takes 9 and needs a second.
    EXPECT_EQ(value_descriptor(ctx, 0)->size, 1);
    const auto* bytes = reinterpret_cast<const uint8_t*>(value_data(ctx, 0));
    EXPECT_EQ(bytes[0], 3);
    EXPECT_EQ(bytes[2], 3);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes) + 4), "sin");
    const char* name = nullptr;
    int32_t length = 0;
    get_function_reference_name(bytes, &name, &length);
    EXPECT_EQ(std::string(name, static_cast<size_t>(length)), "sin");
    ASSERT_EQ(push_function_reference(ctx, "abcd", -1, 0), 0);
    EXPECT_EQ(value_descriptor(ctx, 0)->size, 2);

    void* data = nullptr;
    ASSERT_EQ(push_binary(ctx, tag_word(BinaryTag::function_handle), 32, &data), 0);
    // A handle filled with zeros is refused instead of yielding an empty name.
    std::memset(data, 0, 32);
    char handle_name[33];
    SymbolId id = 0;
    EXPECT_EQ(function_handle_name(ctx, 0, handle_name, &id), err::illegal);
}

TEST_F(NameResolutionTest, SectionHelpers) {
    // No row of kRows is a section header, so the helpers have to answer with null.
    EXPECT_EQ(find_section_header(ctx, "none"), nullptr);
    EXPECT_EQ(section_header_name(&kRows[1]), nullptr);
    EXPECT_EQ(section_of_entry(ctx, &kRows[1]), nullptr);
}

}  // namespace
}  // namespace mervato

namespace mervato {
namespace {

TEST(NameCompletion, CommonPrefixAndUniqueness) {
    testing::EngineBlock block{1 << 20};
    EngineContext* ctx = block.create_and_reset();
    ASSERT_NE(ctx, nullptr);
    struct Case {
        const char* prefix;
        const char* result;
        bool unique;
    };
    const Case cases[] = {
        {"endfunctio", "endfunction", true},  // a keyword
        {"dis", "disp", true},                // a core built-in
        {"zzz", "zzz", false},                // nothing: the prefix stays
    };
    for (const Case& c : cases) {
        // Both text and length are passed by address: complete_name may point text at another
        // string, which is read by length and not up to a terminator.
        const char* text = c.prefix;
        int length = static_cast<int>(std::strlen(text));
        EXPECT_EQ(complete_name(ctx, &text, &length), c.unique) << c.prefix;
        EXPECT_EQ(std::string(text, static_cast<size_t>(length)), c.result) << c.prefix;
    }
    // The first candidate makes the result "abcd", the second cuts it to the shared "abc" and ends
    // uniqueness, and the third is ignored because it does not begin with "ab".
    CompletionState state{"ab", 2};
    merge_completion_candidate(&state, "abcd", 4);
    merge_completion_candidate(&state, "abce", 4);
    merge_completion_candidate(&state, "xyz", 3);
    EXPECT_EQ(std::string(state.result, static_cast<size_t>(state.result_length)), "abc");
    EXPECT_FALSE(state.unique);
}

}  // namespace
}  // namespace mervato
