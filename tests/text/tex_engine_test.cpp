// The TeX engine: tokenizer, definitions and expansion, \char, modes and scripts, \show and
// \meaning, checked as whole event lines at every reader chunk size; then the pool allocator,
// array growth, interning and the symbol table.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/tex_session.h"
#include "text/tex.h"

namespace mervato::testing {
namespace {

// One input with the exact event line and result code it must give. For a failing input, events
// holds what was reported before the error.
struct EngineCase {
    std::string tex;
    std::string events;
    int result;
};

// What surrounds the events of ordinary text: a vertical list and a paragraph open before the
// first character and close at the end. A case with kLine but no kEnd stops on an error while both
// are still open. Display math at the start opens no paragraph, so it has v+ d+ instead.
const std::string kLine = "v+ h+ ";
const std::string kEnd = " h- v-";

// Some cases sit on a boundary. Forty open braces fit and the forty-first overflows the nesting.
// 65601 is 65536 + 65, so a number cut to 16 bits would pass as 'A' instead of being refused. The
// case with a zero character gives its length explicitly, because the literal would otherwise end
// at the zero.
std::vector<EngineCase> engine_cases() {
    // Worked examples: in \p ab.cd; the first argument runs to the dot and the second to the
    // semicolon, and the body #2#1 swaps them into c d a b. ^^41 is hexadecimal for A, while ^^m
    // moves the code by 0x40, from 0x6D to 0x2D, a minus. In ^^4A the capital A is no hexadecimal
    // digit here, so ^^4 alone gives 0x34 + 0x40 = 0x74, t, and A follows. The octal '101, decimal
    // 65 and hexadecimal "41 all name A.
    return {
        // Definitions and expansion.
        {"\\def\\x#1{[#1]}\\x{ab}", kLine + "'[' 'a' 'b' ']'" + kEnd, 0},
        {"\\def\\p#1.#2;{#2#1}\\p ab.cd;", kLine + "'c' 'd' 'a' 'b'" + kEnd, 0},
        {"\\def\\a{b}\\def\\a{c}\\a", kLine + "'c'" + kEnd, 0},
        {"{\\def\\a{l}}\\a", kLine + "'l'" + kEnd, 0},
        {"\\global\\long\\def\\a{m}\\a\\gdef\\b{n}\\b", kLine + "'m' 'n'" + kEnd, 0},
        {"\\global x", "", texInvalidPrefix},
        {"\\def\\q.{z}\\q,", "", texMacroMismatch},
        {"\\def\\r#2{}\\r x", "", texInvalidParameterText},
        {"\\def\\s#1{#2}\\s x", "", texInvalidParameterText},
        {"\\def\\d#1.{}\\d abc", "", texMacroMismatch},
        {"\\def\\e#1{}\\e", "", texMacroMismatch},
        {"\\def\\f{x", "", texMissingEndGroup},
        {"\\undefined", "", texUndefined},
        {"~", "", texUndefined},
        {"\\def~{t}~", kLine + "'t'" + kEnd, 0},
        // Characters.
        {"^^41", kLine + "'A'" + kEnd, 0},
        {"^^m", kLine + "'-'" + kEnd, 0},
        {"^^4A", kLine + "'t' 'A'" + kEnd, 0},
        {"a^^Mb", kLine + "'a' ' ' 'b'" + kEnd, 0},
        {"a  b", kLine + "'a' ' ' 'b'" + kEnd, 0},
        {"a \nb", kLine + "'a' ' ' 'b'" + kEnd, 0},
        {"a \r\nb", kLine + "'a' ' ' 'b'" + kEnd, 0},
        {"a% c\nb", kLine + "'a' 'b'" + kEnd, 0},
        {"a% c\r\nb", kLine + "'a' 'b'" + kEnd, 0},
        {"a\n% c\nb", kLine + "'a' ' ' 'b'" + kEnd, 0},
        {"a\n\nb", kLine + "'a' ' ' P 'b'" + kEnd, 0},
        {"a\r\n\r\nb", kLine + "'a' ' ' P 'b'" + kEnd, 0},
        {std::string("a\0b", 3), kLine + "'a' 'b'" + kEnd, 0},
        {"a\x7f", kLine + "'a'", texInternalError},
        {"a\\end b", kLine + "'a'" + kEnd, 0},
        {"\\ \\\n", "", texUndefined},
        // \char.
        {"\\char'101", "'A'", 0},
        {"\\char65", "'A'", 0},
        {"\\char\"41", "'A'", 0},
        {"\\char`A", "'A'", 0},
        {"\\char`\\A", "'A'", 0},
        {"\\char`\\alpha", "", texImproperAlphabetic},
        {"\\char x", "", texInvalidNumber},
        {"\\charx", "", texUndefined},
        {"\\char65601", "", texInvalidNumber},
        {"\\char", "", texInvalidNumber},
        {"\\char'", "", texInvalidNumber},
        {"$\\char43$", kLine + "m+ {+,2} m-" + kEnd, 0},
        // Math and scripts.
        {"$$1$", "v+ d+ {1,7} d- v-", 0},
        {"$$1$$", "v+ d+ {1,7} d- v-", 0},
        {"$1$$", kLine + "m+ {1,7} m-" + kEnd, 0},
        {"a$$1$$", kLine + "'a' h- d+ {1,7} d- v-", 0},
        {"$x^2$", kLine + "m+ {x,7} ^+ {2,7} ^- m-" + kEnd, 0},
        {"$x^{ab}c$", kLine + "m+ {x,7} ^+ {a,7} {b,7} ^- {c,7} m-" + kEnd, 0},
        {"$x^ab$", kLine + "m+ {x,7} ^+ {a,7} ^- {b,7} m-" + kEnd, 0},
        {"$x_1^2$", kLine + "m+ {x,7} _+ {1,7} _- ^+ {2,7} ^- m-" + kEnd, 0},
        {"$x^\\alpha$", kLine + "m+ {x,7} ^+ {\u03b1,0} ^- m-" + kEnd, 0},
        {"$x^", kLine + "m+ {x,7} ^+", texEndOfFile},
        {"$x^}$", kLine + "m+ {x,7} ^+ ^- m-" + kEnd, 0},
        {"$x^$", kLine + "m+ {x,7} ^+", texUnexpectedMath},
        {"$$x^$", "v+ d+ {x,7} ^+", texUnexpectedDisplayMath},
        {"_", "", texInvalidOutsideMath},
        {"&", "", texNotImplemented},
        {"}", "", texUnexpectedEndGroup},
        {"{", "", texMissingEndGroup},
        {"{a", "h+ 'a' h-", texMissingEndGroup},
        {std::string(41, '{'), "", texNestingOverflow},
        {std::string(40, '{') + std::string(40, '}'), "", 0},
        {"$1", kLine + "m+ {1,7}", texMissingEndGroup},
        {"#1", "", texUnexpectedParameter},
        // \meaning typesets its text.
        {"\\meaning x", kLine + "'t' 'h' 'e' ' ' 'l' 'e' 't' 't' 'e' 'r' ' ' 'x'" + kEnd, 0},
    };
}

// GoogleTest builds a new fixture for each test. Within a test the session can be reused, because
// run with options prepares the engine again.
class TexEngineTest : public ::testing::Test {
  protected:
    TexSession session;
};

TEST_F(TexEngineTest, EventsAtEveryChunkSize) {
    for (const EngineCase& c : engine_cases()) {
        // The small sizes split control words, ^^ notation and CR LF pairs across reads, which
        // must not change any result.
        for (int chunk : {1024, 1, 2, 3, 127, 128}) {
            TexOptions options;
            options.chunk = chunk;
            // Needed by the cases that use \alpha as a symbol; otherwise it would be undefined.
            options.symbols = true;
            EXPECT_EQ(session.run(c.tex, options), c.result) << c.tex << " chunk " << chunk;
            EXPECT_EQ(session.events, c.events) << c.tex << " chunk " << chunk;
        }
    }
}

// With the callback installed, #1 outside a macro is reported as an event, where the same input in
// engine_cases is an error. A # must still be followed by a digit: #x is refused, and a lone #
// runs into the end of the input.
TEST_F(TexEngineTest, Parameters) {
    TexOptions options;
    options.parameters = true;
    EXPECT_EQ(session.run("#1", options), 0);
    EXPECT_EQ(session.events, "#1");
    EXPECT_EQ(session.run("#x", options), texUnexpectedParameter);
    EXPECT_EQ(session.run("#", options), texEndOfFile);
}

// \show writes through the message writer, so messages is compared and not events.
TEST_F(TexEngineTest, ShowWritesMeanings) {
    // The last column selects MathML set-up, which defines \MATHML and the symbol macros. \alpha
    // shows its code in octal: 01661 is 945, or 0x3B1.
    const struct {
        std::string tex, message;
        bool mathml;
    } cases[] = {
        {"\\show\\par", "\\par = primitive command \\par \n", false},
        {"\\show x", "the letter x\n", false},
        {"\\show 1", "the character 1\n", false},
        {"\\show$", "math shift character\n", false},
        {"\\show{}", "begin-group character\n", false},
        {"\\show~", "~= undefined\n", false},
        {"\\show\\foo", "\\foo = undefined\n", false},
        {"\\def\\x#1{[#1]}\\show\\x", "\\x= macro: #1->[#1]\n", false},
        {"\\def\\x#1.{\\foo{#1}}\\show\\x", "\\x= macro: #1.->\\foo {#1}\n", false},
        {"\\show\\MATHML", "\\MATHML = primitive command \\MATHML \n", true},
        {"\\show\\alpha", "\\alpha = macro: ->\\char '01661\n", true},
    };
    for (const auto& c : cases) {
        TexOptions options;
        options.mathml = c.mathml;
        for (int chunk : {1024, 1, 2, 3}) {
            options.chunk = chunk;
            // The result is not compared, since some inputs end in an error after the message:
            // \show{} takes the opening brace and leaves a closing one without a partner.
            session.run(c.tex, options);
            EXPECT_EQ(session.messages, c.message) << c.tex << " chunk " << chunk;
        }
    }
}

// The first macro expands to itself and the second also typesets an x each time; both are ended by
// the expansion limit.
TEST_F(TexEngineTest, RunawayExpansionEnds) {
    EXPECT_EQ(session.run("\\def\\a{\\a}\\a", {}), texOtherError);
    // The expansion that crosses the limit is counted as well, hence the + 1.
    EXPECT_EQ(session.engine.expansions, kTexExpansionLimit + 1);
    EXPECT_EQ(session.run("\\def\\a{x\\a}\\a", {}), texOtherError);
    // Each expansion replaces one token by two, so the pending list grows by one every time.
    // Whether the pool or the expansion limit gives out first depends on their sizes, so either
    // result is accepted.
    const int doubling = session.run("\\def\\a{\\a\\a}\\a", {});
    EXPECT_TRUE(doubling == texOutOfMemory || doubling == texOtherError) << doubling;
}

TEST_F(TexEngineTest, SetUpErrors) {
    TexEngine e;
    clear_tex_engine(&e);
    // A cleared engine has no allocator yet, which is reported as lack of memory.
    EXPECT_EQ(run_tex(&e), texOutOfMemory);
    ASSERT_EQ(session.run("a", {}), 0);
    // After a run, adding macros from text and setting up MathML are both refused: they belong
    // between clearing the engine and running it.
    EXPECT_EQ(define_tex_macro_text(&session.engine, "\\y{z}", -1), texInitError);
    EXPECT_EQ(init_tex_mathml(&session.engine), texInitError);
}

TEST_F(TexEngineTest, ErrorMessages) {
    // The position in this array is the error code, so the order must match the codes 0 to 21. The
    // codes on either side, -1 and 22, give the fallback text.
    const char* const expected[] = {"Ok",
                                    "End of file",
                                    "Out of memory",
                                    "Initialization error",
                                    "Semantic nesting overflow",
                                    "Unexpected end group character",
                                    "Unexpected math token",
                                    "Unexpected display math token",
                                    "Unexpected parameter character",
                                    "Invalid token outside math",
                                    "Missing end group character",
                                    "Invalid vertical command in restricted horizontal mode",
                                    "Undefined",
                                    "Improper alphabetic constant",
                                    "Invalid macro parameter text",
                                    "Macro use mismatch",
                                    "Invalid prefix use",
                                    "Invalid number",
                                    "Other error",
                                    "Not implemented",
                                    "Internal error",
                                    "Application-level TeX error"};
    for (int code = 0; code < 22; ++code)
        EXPECT_STREQ(get_tex_error_message(code), expected[code]);
    EXPECT_STREQ(get_tex_error_message(22), "???");
    EXPECT_STREQ(get_tex_error_message(-1), "???");
}

// ---------------------------------------------------------------------------------------------
// Pool allocator.

class TexPoolTest : public ::testing::Test {
  protected:
    // Gives the engine a pool of 1024 bytes, 128 units of 8 bytes. The array is not cleared here;
    // the expected headers are those the pool writes.
    void SetUp() override {
        clear_tex_engine(&engine);
        use_tex_memory_pool(&engine, buffer, sizeof buffer);
        ASSERT_NE(engine.allocate, nullptr);
    }
    // Reads a pool unit as a signed number. Unit 0 holds the total count of units. From unit 1 on,
    // each block starts with a header: its size in units, positive when used and negative when
    // free, the header not counted.
    int64_t unit(int k) const { return buffer[k]; }
    // One call does everything through the slot: a null slot gets a new block, a filled one is
    // resized, and size 0 releases the block and sets the slot to null.
    int allocate(void** slot, size_t bytes) {
        return engine.allocate(slot, bytes, engine.allocator_data);
    }

    alignas(8) int64_t buffer[128];
    TexEngine engine;
};

TEST_F(TexPoolTest, FirstFitSplitAndForwardMerge) {
    // Of the 128 units, one holds the total and one the first header, which leaves 126 free.
    EXPECT_EQ(unit(0), 128);
    EXPECT_EQ(unit(1), -126);
    void* a = nullptr;
    // 100 bytes round up to 13 units. The header is unit 1 and the contents are units 2 to 14, so
    // the next header is unit 15 and 128 - 16 = 112 units stay free.
    ASSERT_EQ(allocate(&a, 100), 0);
    EXPECT_EQ(a, &buffer[2]);
    EXPECT_EQ(unit(1), 13);
    EXPECT_EQ(unit(15), -112);
    // The release joins the block with the free one behind it: 13 + 1 + 112 = 126.
    ASSERT_EQ(allocate(&a, 0), 0);
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(unit(1), -126);

    // b's release merges with the free block after it, not with a's before it.
    void *x = nullptr, *y = nullptr, *z = nullptr;
    // Three one-unit blocks have their headers at units 1, 3 and 5, and the free rest of 120 units
    // starts at 7.
    ASSERT_EQ(allocate(&x, 8), 0);
    ASSERT_EQ(allocate(&y, 8), 0);
    ASSERT_EQ(allocate(&z, 8), 0);
    ASSERT_EQ(allocate(&x, 0), 0);
    // Releasing z joins it with the rest: 1 + 1 + 120 = 122 units at header 5. The block of x
    // stays a free block of one unit, since y is still in use between them.
    ASSERT_EQ(allocate(&z, 0), 0);
    EXPECT_EQ(unit(1), -1);
    EXPECT_EQ(unit(5), -(126 - 4));
    // Releasing y adds its unit and the header at 5: 1 + 1 + 122 = 124. The free block at unit 1
    // before it is not joined.
    ASSERT_EQ(allocate(&y, 0), 0);
    EXPECT_EQ(unit(1), -1);
    EXPECT_EQ(unit(3), -124);
}

TEST_F(TexPoolTest, TooLargeRequestKeepsTheSlot) {
    void* a = nullptr;
    ASSERT_EQ(allocate(&a, 16), 0);
    void* kept = a;
    // The 16 bytes take units 1 to 3, so the free block at unit 4 has 123 units and 124 do not
    // fit. They would fit if the old block were given up first, but a failed resize must leave the
    // old block and the slot as they were.
    EXPECT_EQ(allocate(&a, 124 * 8), texOutOfMemory);
    EXPECT_EQ(a, kept);
    // A size far beyond the pool must fail in the same way.
    EXPECT_EQ(allocate(&a, size_t{1} << 40), texOutOfMemory);
    EXPECT_EQ(a, kept);
}

TEST_F(TexPoolTest, GrowthKeepsContentsAndAlignment) {
    void* a = nullptr;
    ASSERT_EQ(allocate(&a, 5), 0);
    // Five bytes include the terminating zero, which EXPECT_STREQ needs after the move.
    std::memcpy(a, "abcd", 5);
    void* b = nullptr;
    // This block lands directly behind a, so a cannot grow in place: the 25 units for 200 bytes
    // are found elsewhere and the contents have to be copied.
    ASSERT_EQ(allocate(&b, 3), 0);
    ASSERT_EQ(allocate(&a, 200), 0);
    EXPECT_STREQ(static_cast<char*>(a), "abcd");
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 8, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 8, 0u);
}

TEST_F(TexPoolTest, BrokenHeadersGiveInternalError) {
    void* a = nullptr;
    ASSERT_EQ(allocate(&a, 16), 0);
    // The header now claims 500 units, so the next one would lie at unit 502, far outside the 128
    // units. The walk must notice this and not follow it.
    buffer[1] = 500;
    void* b = nullptr;
    EXPECT_EQ(allocate(&b, 8), texInternalError);
    // Restores the true size of a, so that only the total is wrong next. The walk goes from unit 1
    // to 4 and then to 4 + 123 + 1 = 128, which is past 127.
    buffer[1] = 2;
    buffer[0] = 127;  // the walk now passes U
    EXPECT_EQ(allocate(&b, 8), texInternalError);
}

TEST_F(TexPoolTest, UnalignedAndTinyBuffers) {
    alignas(8) char bytes[64];
    // Replaces the pool from SetUp. Of the 61 bytes, those up to bytes + 8 are lost to rounding,
    // which leaves 56 bytes or 7 units.
    use_tex_memory_pool(&engine, bytes + 3, 61);
    void* a = nullptr;
    ASSERT_EQ(engine.allocate(&a, 8, engine.allocator_data), 0);
    EXPECT_EQ(a, bytes + 24);  // start rounded up to 8, then U and a header
    // Fifteen bytes do not hold the total and one header, so the allocator is set to null even
    // though the call before had installed one.
    use_tex_memory_pool(&engine, bytes, 15);
    EXPECT_EQ(engine.allocate, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Array growth, names and primitives.

struct Recorder {
    // Requested sizes of the pending list, in tokens and not bytes.
    std::vector<size_t> pending_sizes;
    void* pool;
    TexEngine* engine;
};

// The address of the slot tells which array is being resized, so the pending list can be picked
// out of all requests. Each request then goes on to the real pool.
int recording_allocator(void** slot, size_t bytes, void* user) {
    auto* r = static_cast<Recorder*>(user);
    if (slot == reinterpret_cast<void**>(&r->engine->pending.tokens))
        r->pending_sizes.push_back(bytes / sizeof(TexToken));
    return tex_pool_allocate(slot, bytes, r->pool);
}

TEST_F(TexEngineTest, PendingListGrowsByTheRule) {
    // prepare installs the pool allocator, so the recorder can take over its data only afterwards.
    // For the same reason the run below passes no options: that form would prepare again and
    // remove the recorder.
    ASSERT_EQ(session.prepare(), 0);
    Recorder recorder{{}, session.engine.allocator_data, &session.engine};
    set_tex_allocator(&session.engine, recording_allocator, &recorder);
    // The argument of 2000 characters is collected before the closing dot is found. 1024 tokens
    // are too few for it, and the next size, 3072, is enough, so exactly two requests are
    // expected.
    EXPECT_EQ(session.run("\\def\\d#1.{}\\d " + std::string(2000, 'a') + "."), 0);
    EXPECT_EQ(recorder.pending_sizes, (std::vector<size_t>{1024, 3072}));
}

// Refuses the definitions index its room, so that every lookup walks the definition lists.
int index_refusing_allocator(void** slot, size_t bytes, void* user) {
    auto* r = static_cast<Recorder*>(user);
    // Only requests for room are refused; a release, with bytes 0, still reaches the pool.
    if (slot == reinterpret_cast<void**>(&r->engine->definition_index) && bytes > 0)
        return texOutOfMemory;
    return tex_pool_allocate(slot, bytes, r->pool);
}

TEST_F(TexEngineTest, DefinitionsFoundAsTheListsGiveThem) {
    // 700 macros grow the index twice; redefinitions take the newest, a local definition
    // hides a global one of the same name whichever is newer, and the symbol macros (defined
    // before the input) stay found. Walking the lists without the index gives the same run.
    std::string tex;
    // Writes k as three letters in base 26, because a control word may contain only letters. 0
    // gives \maaa; 699 is 1 * 676 + 0 * 26 + 23 and gives \mbax.
    const auto name = [](int k) {
        return std::string("\\m") + static_cast<char>('a' + k / 676) +
               static_cast<char>('a' + k / 26 % 26) + static_cast<char>('a' + k % 26);
    };
    for (int k = 0; k < 700; ++k)
        tex += "\\def" + name(k) + "{" + static_cast<char>('a' + k % 26) + "}";
    // Macro k holds the letter k % 26, so 0 gives a and 699 gives x. Number 5 is redefined as Q,
    // and its neighbour 6 must still give g.
    tex += name(0) + name(699) + "\\def" + name(5) + "{Q}" + name(5) + name(6);
    // The three uses of \y give G, then L from the local definition, then L again although a
    // global H was defined after it.
    tex += "\\gdef\\y{G}\\y\\def\\y{L}\\y\\gdef\\y{H}\\y$\\alpha$";
    const std::string expected = kLine + "'a' 'x' 'Q' 'g' 'G' 'L' 'L' m+ {\u03b1,0} m-" + kEnd;
    TexOptions options;
    options.symbols = true;
    ASSERT_EQ(session.run(tex, options), 0);
    EXPECT_EQ(session.events, expected);
    EXPECT_EQ(session.engine.definitions_unindexed, 0);
    // The index has at least two places per name, so it is at most half full.
    EXPECT_GE(session.engine.definition_index_size, 2 * session.engine.definition_names);
    EXPECT_GT(session.engine.definition_names, 700);

    // Prepares again for a clean engine, then swaps the allocator, as prepare would undo the swap.
    // The refusal is no error for the run: the engine drops the index, sets definitions_unindexed
    // and must produce the same events.
    ASSERT_EQ(session.prepare(options), 0);
    Recorder recorder{{}, session.engine.allocator_data, &session.engine};
    set_tex_allocator(&session.engine, index_refusing_allocator, &recorder);
    ASSERT_EQ(session.run(tex), 0);
    EXPECT_EQ(session.events, expected);
    EXPECT_EQ(session.engine.definitions_unindexed, 1);
    EXPECT_EQ(session.engine.definition_index, nullptr);
}

// The name is longer than the 1024 characters of one read, so it has to be put together across
// reads, both where it is defined and where it is shown.
TEST_F(TexEngineTest, LongControlWordIsInternedWhole) {
    const std::string name(3000, 'q');
    ASSERT_EQ(session.prepare(), 0);
    EXPECT_EQ(session.run("\\def\\" + name + "{}\\show\\" + name), 0);
    EXPECT_EQ(session.messages, "\\" + name + " = macro: ->\n");
}

TEST_F(TexEngineTest, InterningGivesOneValuePerName) {
    ASSERT_EQ(session.prepare(), 0);
    TexEngine* e = &session.engine;
    // The first and second calls pass the same characters, and the third passes them as a C
    // string; all must give one value.
    const TexChar ab[] = {'a', 'b'};
    int32_t first = 0, second = 0, third = 0, single = 0;
    ASSERT_EQ(intern_tex_name(e, ab, 2, &first), 0);
    ASSERT_EQ(intern_tex_name(e, ab, 2, &second), 0);
    ASSERT_EQ(intern_tex_cstring(e, "ab", &third), 0);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first, third);
    // Longer names stay below kTexCharBase, while a one-character name is kTexCharBase plus its
    // code, so the two kinds cannot be confused.
    EXPECT_LT(first, kTexCharBase);
    ASSERT_EQ(intern_tex_name(e, ab, 1, &single), 0);
    EXPECT_EQ(single, kTexCharBase + 'a');
}

struct HandlerCall {
    int calls = 0;
    void* user = nullptr;
};

// Runs while its own control sequence is the last pending token, and has to remove that token
// itself. EXPECT is used because the fatal ASSERT macros need a function returning void.
int test_primitive(TexEngine* e, void* user) {
    auto* call = static_cast<HandlerCall*>(user);
    ++call->calls;
    call->user = user;
    EXPECT_EQ(e->pending.tokens[e->pending.count - 1].category, kTexControlSequence);
    e->pending.count -= 1;  // drops its own control sequence
    return texOk;
}

TEST_F(TexEngineTest, RegisteredPrimitiveRunsWithItsData) {
    // Clears the engine, so the name and the primitive are registered after it, and run is called
    // without options to keep them.
    ASSERT_EQ(session.prepare(), 0);
    HandlerCall call;
    int32_t value = 0;
    ASSERT_EQ(intern_tex_cstring(&session.engine, "mine", &value), 0);
    ASSERT_EQ(register_tex_primitive(&session.engine, value, test_primitive, &call), 0);
    EXPECT_EQ(session.run("\\mine\\mine"), 0);
    EXPECT_EQ(call.calls, 2);
    // The pointer given at registration must reach the handler unchanged.
    EXPECT_EQ(call.user, &call);
}

TEST_F(TexEngineTest, FreeingReleasesEveryBlock) {
    TexOptions options;
    options.mathml = true;
    ASSERT_EQ(session.run("$x^{1+2}_3$", options), 0);
    free_tex_engine(&session.engine);
    const auto* pool = reinterpret_cast<const int64_t*>(session.pool.data());
    // Walks the pool from the first header, adding the block size and one for the header at each
    // step. Neighbouring free blocks may remain unjoined, so the test looks for used blocks
    // instead of expecting one large free block.
    int64_t at = 1;
    for (; at < pool[0]; at += (pool[at] < 0 ? -pool[at] : pool[at]) + 1)
        EXPECT_LE(pool[at], 0) << "used block at unit " << at;
    // Landing exactly on the total shows that the headers still form an unbroken chain.
    EXPECT_EQ(at, pool[0]);
}

// ---------------------------------------------------------------------------------------------
// Symbol table.

TEST(TexSymbols, TableRowsAndClasses) {
    // Rows without a name are characters that need no macro, such as + in row 49, so only the
    // named ones are counted.
    int named = 0;
    for (const TexSymbol& row : TexSymbolTable)
        named += row.name != nullptr;
    EXPECT_EQ(named, 194);
    // Samples from across the table, many of them where the math class changes. They fix the row
    // numbers too, so inserting a row fails here.
    const struct {
        int row;
        TexChar code;
        int math_class;
        const char* name;
    } rows[] = {{0, 0x2E, 0, nullptr},    {21, 0x2016, 0, "||"},   {24, 0x5C, 0, "backslash"},
                {35, 0x2211, 1, "sum"},   {49, 0x2B, 2, nullptr},  {88, 0x3A, 3, nullptr},
                {142, 0x28, 4, nullptr},  {158, 0x3B, 6, nullptr}, {160, 0x3B1, 0, "alpha"},
                {188, 0x391, 7, "Alpha"}, {211, 0x3A9, 7, "Omega"}};
    for (const auto& r : rows) {
        const TexSymbol& s = TexSymbolTable[r.row];
        EXPECT_EQ(s.code, r.code) << r.row;
        EXPECT_EQ(s.math_class, r.math_class) << r.row;
        if (r.name == nullptr) {
            EXPECT_EQ(s.name, nullptr) << r.row;
        } else {
            EXPECT_STREQ(s.name, r.name) << r.row;
        }
    }
    // Plain characters get their class from the same function: letters and digits give 7, the bar
    // gives 0.
    const struct {
        TexChar c;
        int math_class;
    } classes[] = {{'+', 2}, {'=', 3}, {'{', 4}, {')', 5}, {',', 6}, {'|', 0}, {'x', 7}, {'7', 7}};
    for (const auto& c : classes)
        EXPECT_EQ(tex_math_class(c.c), c.math_class) << static_cast<char>(c.c);
}

// The macros are built as tokens; they must be exactly what their texts give.
TEST_F(TexEngineTest, SymbolMacrosEqualTheirTexts) {
    // A second engine defines the same macros by parsing their texts, as a reference for the ones
    // built directly.
    TexSession texts;
    ASSERT_EQ(texts.prepare(), 0);
    for (const TexSymbol& row : TexSymbolTable) {
        if (row.name == nullptr) continue;
        char octal[8];
        // Five octal digits hold the 15 bits kept by the mask: 0x3B1 is written as 01661 and the
        // largest value as 77777.
        std::snprintf(octal, sizeof octal, "%05o", row.code & 0x7FFF);
        const std::string text = std::string("\\") + row.name + "{\\char'" + octal + "}";
        ASSERT_EQ(define_tex_macro_text(&texts.engine, text.c_str(), -1), 0) << text;
    }
    ASSERT_EQ(session.prepare(), 0);
    ASSERT_EQ(define_tex_symbol_macros(&session.engine), 0);
    // Both engines were prepared alike, so the whole lists can be compared token by token. Names
    // are compared by their interned values, which depend on the order of definition; the rows
    // must therefore be taken in table order.
    const TexTokenList& a = texts.engine.global_definitions;
    const TexTokenList& b = session.engine.global_definitions;
    ASSERT_EQ(a.count, b.count);
    for (int32_t k = 0; k < a.count; ++k) {
        EXPECT_EQ(a.tokens[k].value, b.tokens[k].value) << k;
        EXPECT_EQ(a.tokens[k].category, b.tokens[k].category) << k;
    }
}

TEST_F(TexEngineTest, SymbolMacrosExpandToTheirCharacters) {
    TexOptions options;
    options.symbols = true;
    // The table name || makes \| a macro with a bar as its parameter text, so both bars are used
    // up and give a single character. \perp and \bot are two names for the same one.
    EXPECT_EQ(session.run("$\\backslash\\||\\perp\\bot\\{$", options), 0);
    EXPECT_EQ(session.events, kLine + "m+ {\\,0} {\u2016,0} {\u22a5,0} {\u22a5,0} {{,4} m-" + kEnd);
    int macros = 0;
    // Walks the definitions from newest to oldest. The last token of each stores ~n as its
    // category, n being the number of tokens before it, so the definition starts at end - n and
    // the one before it ends at end - n - 1.
    for (int32_t end = session.engine.global_definitions.count - 1; end >= 0;) {
        const int32_t n = ~session.engine.global_definitions.tokens[end].category;
        // The second token of a definition tells primitives from macros. Only macros are counted,
        // and there must be as many as there are named rows in the symbol table.
        macros +=
            session.engine.global_definitions.tokens[end - n + 1].category != kTexPrimitiveMarker;
        end -= n + 1;
    }
    EXPECT_EQ(macros, 194);
}

}  // namespace
}  // namespace mervato::testing
