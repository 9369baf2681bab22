// A restore checks everything it takes over: each corruption of a valid image below is refused
// with err::init, nothing outside the block is written, and the context then resets and runs
// code again.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "engine/state_image.h"
#include "support/state_image_fixture.h"

namespace mervato {
namespace {

using testing::EngineBlock;
using testing::half_at;
using testing::ImageView;
using testing::set_half;
using testing::set_word;
using testing::word_at;
using Image = std::vector<uint8_t>;

// Size of the band behind each target block that the corruption test fills with 0x5A and rereads
// after the restore. A stray write is noticed only if it lands within these 4096 bytes.
constexpr size_t kGuardBytes = 4096;

// Builds one valid image per test; the cases then corrupt copies of it at byte offsets worked out
// here. Some helpers read the live ctx as well as the image, so ctx must still be the context that
// was saved whenever they are called.
class StateImageChecksTest : public testing::StateImageTest {
  protected:
    void SetUp() override {
        StateImageTest::SetUp();
        build_rich_state();
        define_text("quad", "function r = quad(x)\nr = twice(twice(x));\n");
        define_text("getf", "function r = getf(s)\nr = s.f;\n");
        // The run must succeed before the save, and the cases lean on both functions: quad
        // supplies a call_function instruction and getf a field_by_name instruction to corrupt.
        ASSERT_EQ(run_text("q = quad(1); v = getf(c);"), 0) << message();
        // A thread started on the inline function h runs from a copy of it on its own stack.
        push_local("h");
        ASSERT_EQ(push_real(ctx, 4), 0);
        int32_t id = 0;
        ASSERT_EQ(create_thread(ctx, 8192, 0, 1, false, 21, &id), 0);
        // A free block between blocks in use stays inside the extent.
        int32_t kept = 0;
        ASSERT_EQ(heap_alloc(ctx, 10, &free_block), 0);
        ASSERT_EQ(heap_alloc(ctx, 10, &kept), 0);
        // The index stays in free_block after the block is freed, because two cases write it into
        // the image as a reference to a block no longer in use.
        heap_free(ctx, free_block);
        // Saving comes last, so that the functions, the second thread and the heap hole above are
        // all in the image.
        image = testing::save_state(ctx);
        view = std::make_unique<ImageView>(image);
        // Needed to rebuild thread code positions, which count from the start of the function rows
        // and so depend on the capacity of the saving context.
        saver_capacity = ctx->function_capacity;
    }

    // Image offset of row r's four words.
    size_t row_at(int32_t r) const { return view->rows + 16 * static_cast<size_t>(r); }
    // Reads word k, 0 to 3, of a 16-byte row: row 2, word 2 lies 32 + 8 = 40 bytes past the start
    // of the rows.
    int32_t row_word(int32_t r, int k) const { return word_at(image, row_at(r) + 4 * k); }
    // Image offset of a code position given as written in a row (counted from 1).
    size_t code_at(int32_t rebased) const {
        // Code words are two bytes wide and 1 is the first position, so 1 gives the start of the
        // code and 5 gives 8 bytes further. A value of 0 would land in front of the code.
        return view->code + 2 * static_cast<size_t>(rebased - 1);
    }
    // The first row of the kind (function rows: of the name).
    int32_t find_row(int32_t kind, const char* name = nullptr) const {
        // The search begins at row 1, so a result of 0 can only mean that nothing was found.
        for (int32_t r = 1; r < view->header.function_count; ++r) {
            const int32_t k = row_word(r, 0);
            // With a name, the kind word in the image is compared with that of the named row in
            // the live context, and the kind argument plays no part; callers pass -1 for it.
            if (name ? k == function_rows(ctx)[row_of(name)].kind : k == kind) {
                // A variable row whose word 2 is not positive names no heap block, so it is of no
                // use to the cases that need one.
                if (kind == kRowVariable && row_word(r, 2) <= 0) continue;
                return r;
            }
        }
        ADD_FAILURE() << "no such row";
        // ADD_FAILURE records the error without stopping, so the caller carries on with row 0 and
        // the test still fails.
        return 0;
    }
    // Image offset of the first instruction with the opcode in the function's image.
    size_t instruction(const char* function, int32_t opcode) const {
        return instruction_at(code_at(row_word(find_row(-1, function), 2)), opcode);
    }
    // The same in the code image at that image offset.
    size_t instruction_at(size_t image_at, int32_t opcode) const {
        // The extra zeroed words at the end give the code reading the image header room when
        // little of the image is left. Copying also gives properly aligned code words, whatever
        // the byte offset.
        std::vector<CodeWord> words((image.size() - image_at) / 2 + kImageHeaderWords);
        std::memcpy(words.data(), image.data() + image_at, image.size() - image_at);
        const CodeWord* code = words.data();
        if (code == nullptr) return 0;
        // Steps over whole instructions from the first one after the header, so an operand that
        // happens to equal the opcode is not taken for it. The limit is the end of the copied
        // bytes, not of the function, so the function asked about must contain the opcode.
        for (int32_t pos = image_code_offset(code);
             pos < static_cast<int32_t>(words.size());
             pos += instruction_length(words.data() + pos))
            if (static_cast<uint16_t>(words[static_cast<size_t>(pos)]) == opcode)
                return image_at + 2 * static_cast<size_t>(pos);
        ADD_FAILURE() << "no opcode " << opcode;
        return 0;
    }
    // Image offset of the record of the thread running twice (code in the CodeArea) and of the
    // newest thread, which runs h (code on its stack).
    size_t thread_at() const { return view->heap + 8 * static_cast<size_t>(thread_index); }
    // The thread list starts with the newest thread, which is the one SetUp creates last. Heap
    // indexes count units of 8 bytes.
    size_t inline_thread_at() const {
        return view->heap + 8 * static_cast<size_t>(view->header.thread_list);
    }
    // Image offset of the code image of the inline function h, a base-frame variable.
    size_t inline_image_at() const {
        const CallFrame* base = frame_at(ctx, 0);
        // The names follow the frame's slots, and there is room for name_capacity slots whether or
        // not all are used.
        const auto* names =
            reinterpret_cast<const char*>(frame_slots(ctx, 0) + base->name_capacity);
        int32_t k = 0;
        // The search has no end of its own: h must exist as a base-frame variable.
        while (std::strcmp(names + static_cast<size_t>(k) * kLocalNameBytes, "h") != 0)
            ++k;
        // The name's index k from the live frame also selects the slot in the image, where the
        // slots follow the frame header words.
        const int32_t slot =
            word_at(image, view->descriptors + 4 * static_cast<size_t>(kFrameHeaderWords + k));
        return view->heap + 8 * static_cast<size_t>(slot + kVariableHeaderUnits) + 2;
    }
    // Heap index of the global g (an int8 array).
    int32_t global_block() const { return row_word(find_row(kRowVariable), 2); }
    // Image offset of the data of the value at the depth on the main stack.
    size_t stack_value_data(int depth, size_t* descriptor) const {
        // The data stack ends where the heap begins, so values are found by walking down from
        // there. With sizes of 2 and 5 units for the top two values, depth 1 starts at heap - 16 -
        // 40, that is 56 bytes below the heap.
        size_t end = view->heap;
        size_t at = view->data;
        for (int d = 0; d <= depth; ++d) {
            // Each value has a three-word descriptor, the topmost ending at descriptor_top; its
            // second word is the size in units of 8 bytes.
            at = view->descriptors +
                 4 * static_cast<size_t>(view->header.descriptor_top - 3 * (d + 1));
            end -= 8 * static_cast<size_t>(word_at(image, at + 4));
        }
        *descriptor = at;
        return end;
    }

    // Stays unchanged after SetUp, so that every case starts from the same valid bytes.
    Image image;
    std::unique_ptr<ImageView> view;
    int32_t saver_capacity = 0;
    int32_t free_block = 0;
};

TEST_F(StateImageChecksTest, EveryCorruptionIsRefusedAndTheContextRecovers) {
    using Corrupt = std::function<void(Image&)>;
    // Turns a header word number into a byte offset: word 21 is at byte 84.
    const auto h = [](size_t word) { return 4 * word; };
    const struct {
        const char* name;
        Corrupt corrupt;
    } cases[] = {
        // Header.
        {"version", [&](Image& i) { set_word(i, h(21), 2); }},
        {"negative count", [&](Image& i) { set_word(i, h(4), -1); }},
        {"trusted flag", [&](Image& i) { set_word(i, h(8), 2); }},
        {"loose flag", [&](Image& i) { set_word(i, h(18), 3); }},
        {"code kind", [&](Image& i) { set_word(i, h(7), 2); }},
        // Heap.
        {"blocks overrun the extent",
         [&](Image& i) { set_word(i, view->heap, word_at(i, view->heap) + 1); }},
        {"variable row names no block start",
         [&](Image& i) { set_word(i, row_at(find_row(kRowVariable)) + 8, global_block() + 1); }},
        {"variable row names a free block",
         [&](Image& i) { set_word(i, row_at(find_row(kRowVariable)) + 8, free_block); }},
        {"semaphore table names a free block", [&](Image& i) { set_word(i, h(12), free_block); }},
        {"semaphore table too small", [&](Image& i) { set_word(i, h(13), 100000); }},
        {"thread list names a small block", [&](Image& i) { set_word(i, h(10), global_block()); }},
        {"thread stacks leave the block", [&](Image& i) { set_word(i, thread_at() + 20, 100000); }},
        {"thread list cycles",
         [&](Image& i) { set_word(i, thread_at() + 100, view->header.thread_list); }},
        {"local slot names no block start",
         [&](Image& i) { set_word(i, view->descriptors + 4 * kFrameHeaderWords, 3); }},
        // Stacks.
        {"innermost frame past the top",
         [&](Image& i) { set_word(i, h(6), view->header.descriptor_top); }},
        {"base frame is no base frame", [&](Image& i) { set_word(i, view->descriptors, 0); }},
        {"link below the stack", [&](Image& i) { set_word(i, view->descriptors + 8, 5); }},
        {"more locals than names",
         [&](Image& i) {
             const size_t names = view->descriptors + offsetof(CallFrame, name_capacity);
             // One more local than the frame has room to name, the smallest count that breaks the
             // limit.
             set_word(i, view->descriptors + offsetof(CallFrame, nlocals), word_at(i, names) + 1);
         }},
        {"value sizes exceed the data",
         [&](Image& i) {
             size_t d = 0;
             stack_value_data(0, &d);
             // One unit more on the top value makes the sizes add up to more than the data stack
             // holds.
             set_word(i, d + 4, word_at(i, d + 4) + 1);
         }},
        {"unknown kind bit",
         [&](Image& i) {
             size_t d = 0;
             stack_value_data(0, &d);
             set_word(i, d, word_at(i, d) | 0x100);
         }},
        {"array header needs more data",
         [&](Image& i) {
             set_word(i, view->heap + 8 * static_cast<size_t>(global_block()) + 24, 1000);
         }},
        // A list whose ListKind word names a class is an object: its class must be a name.
        {"object class past the names",
         [&](Image& i) {
             size_t d = 0;
             stack_value_data(1, &d);
             // Names are given as negative numbers here. With a pool of 200 bytes this writes
             // -208, which reaches past its end.
             set_word(i, d + 8, -static_cast<int32_t>(view->header.pool_bytes) - 8);
         }},
        {"object class inside a name",
         [&](Image& i) {
             size_t d = 0;
             stack_value_data(1, &d);
             set_word(i, d + 8, -1);
         }},
        {"object kind word that is no name", [&](Image& i) {
             size_t d = 0;
             stack_value_data(1, &d);
             set_word(i, d + 8, 1000);
         }},
        {"list element needs more data",
         [&](Image& i) {
             size_t d = 0;
             set_word(i, stack_value_data(1, &d) + 4, 1000);
         }},
        // Code area.
        {"code word past the code",
         [&](Image& i) {
             // Positions count from 1, so code_words is the last valid one and this is the first
             // past it.
             set_word(i, row_at(find_row(-1, "twice")) + 8, view->header.code_words + 1);
         }},
        {"use record past the code",
         [&](Image& i) { set_half(i, code_at(row_word(library_row, 2)) + 2, 30000); }},
        {"precedence list past the code",
         [&](Image& i) { set_half(i, code_at(row_word(find_row(kRowPrecedence), 2)), 30000); }},
        {"image header past its room",
         [&](Image& i) { set_half(i, code_at(row_word(find_row(-1, "twice"), 2)) + 4, 30000); }},
        {"jump into an instruction",
         [&](Image& i) { set_half(i, instruction("twice", op_of(Opcode::jump)) + 2, -1); }},
        {"local operand out of range",
         [&](Image& i) { set_half(i, instruction("twice", op_of(Opcode::load_local)) + 2, 999); }},
        {"row operand out of range",
         [&](Image& i) {
             set_half(i, instruction("quad", op_of(Opcode::call_function)) + 2, 30000);
         }},
        {"name operand outside the pool",
         [&](Image& i) {
             set_half(i, instruction("getf", op_of(Opcode::field_by_name)) + 2, 30000);
         }},
        {"name operand inside a name",
         [&](Image& i) {
             const size_t at = instruction("getf", op_of(Opcode::field_by_name)) + 2;
             // Moves a valid name operand on by one, so it still points into the pool but no
             // longer at the start of a name.
             set_half(i, at, static_cast<int16_t>(half_at(i, at) + 1));
         }},
        {"inline code with a local out of range",
         [&](Image& i) {
             set_half(i, instruction_at(inline_image_at(), op_of(Opcode::load_local)) + 2, 999);
         }},
        {"inline code jumping out of its image",
         [&](Image& i) {
             // The offset is taken before the opcode is overwritten, since a second search for
             // load_local would no longer find this instruction.
             const size_t at = instruction_at(inline_image_at(), op_of(Opcode::load_local));
             set_half(i, at, static_cast<int16_t>(op_of(Opcode::jump)));
             set_half(i, at + 2, 30000);
         }},
        {"extension opcode past the rows",
         [&](Image& i) {
             set_half(i, instruction("twice", op_of(Opcode::load_local)),
                      kFirstExtensionOpcode + 500);
         }},
        {"pool lengths do not tile", [&](Image& i) { i[view->pool] = 200; }},
        // Positions.
        {"thread position on an image header",
         [&](Image& i) {
             // A row takes 16 bytes, or 8 code words. With a capacity of 100 and a row value of
             // 41, start is 800 + 41 - 1 = 840 and the thread gets byte offset 1680, the header of
             // twice rather than an instruction.
             const int32_t start = 8 * saver_capacity + row_word(find_row(-1, "twice"), 2) - 1;
             set_word(i, thread_at() + 52, 2 * start);
         }},
        {"stack code position inside an instruction",
         [&](Image& i) {
             const size_t at = inline_thread_at() + 52;
             // Two bytes are one code word, which moves the saved position off the start of its
             // instruction.
             set_word(i, at, word_at(i, at) + 2);
         }},
        {"stack code position outside code",
         [&](Image& i) {
             set_word(i, h(7), static_cast<int32_t>(CodeKind::data_stack));
             set_word(i, h(9), 0);
         }},
        {"odd code offset",
         [&](Image& i) {
             set_word(i, h(7), static_cast<int32_t>(CodeKind::code_area));
             // Twice 8 * saver_capacity is the byte offset of the first code word after the rows;
             // adding 1 makes it odd, and no code word starts at an odd byte.
             set_word(i, h(9), 2 * (8 * saver_capacity) + 1);
         }},
    };

    // run_text, variable and message work on ctx, so the loop points it at the restored context
    // for a while and needs this copy to switch back.
    EngineContext* saver = ctx;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Image bad = image;
        c.corrupt(bad);
        // A corruption that writes the value already present would test nothing, so it stops the
        // test here.
        ASSERT_NE(bad, image);
        EngineBlock other_block(1 << 20, kGuardBytes);
        auto* guard = static_cast<uint8_t*>(other_block.data()) + other_block.size();
        // The pattern has to be in place before the restore, or a write past the block could not
        // be told from old contents.
        std::memset(guard, 0x5A, kGuardBytes);
        EngineContext* other = fresh_context(other_block);
        EXPECT_EQ(testing::restore_state(other, bad), err::init);
        EXPECT_TRUE(std::all_of(guard, guard + kGuardBytes, [](uint8_t b) { return b == 0x5A; }));
        char text[160];
        get_error_message_text(other, err::init, true, text, sizeof text, nullptr);
        // Searching backwards from position 0 can match only at the start, so this checks the
        // prefix and leaves the rest of the message open.
        EXPECT_EQ(std::string(text).rfind("Damaged state image: ", 0), 0u) << text;
        reset_engine(other);
        ctx = other;
        EXPECT_EQ(run_text("x = 1;"), 0) << message();
        EXPECT_EQ(variable("x"), "1");
        // The next case's corruption looks up rows and names through ctx, so it must be the saving
        // context again.
        ctx = saver;
    }
    // The uncorrupted image passes.
    EngineBlock other_block(1 << 20);
    // Shows that the refusals above come from the corruptions and not from the image itself or the
    // fresh context.
    EXPECT_EQ(testing::restore_state(fresh_context(other_block), image), 0);
}

// Each entry changes a single header word of a valid image. Refused values must produce the exact
// message, number included, while values that format can set must restore without error.
TEST_F(StateImageChecksTest, DisplaySettingsThatFormatCannotSetAreRefusedByName) {
    // Header words 15 to 17: the precision, the format letter and the imaginary symbol.
    const struct {
        size_t word;
        int32_t value;
        int status;
        const char* message;
    } cases[] = {
        {15, 2113929216, err::init,
         "Damaged state image: display precision 2113929216 is not one that format sets"},
        {15, -1, err::init, "Damaged state image: display precision -1 is not one that format sets"},
        {15, 7, err::init, "Damaged state image: display precision 7 is not one that format sets"},
        {16, 'z', err::init, "Damaged state image: display format 122 is not one that format sets"},
        {17, 'k', err::init, "Damaged state image: imaginary unit 107 is neither i nor j"},
        // What format sets: "long", "int x", "bank", "format i".
        {15, 15, 0, ""},
        {16, 'x', 0, ""},
        {15, 2, 0, ""},
        {17, 'i', 0, ""},
    };
    for (const auto& c : cases) {
        Image bad = image;
        // Word 15 is at byte 60; the letters are stored as character codes, which is why the
        // messages show 122 for z and 107 for k.
        set_word(bad, 4 * c.word, c.value);
        EngineBlock other_block(1 << 20);
        EngineContext* other = fresh_context(other_block);
        EXPECT_EQ(testing::restore_state(other, bad), c.status) << c.word << " " << c.value;
        // An accepted image has no error text to compare, so the empty messages in the table are
        // never used.
        if (c.status == 0) continue;
        char text[160];
        get_error_message_text(other, err::init, true, text, sizeof text, nullptr);
        EXPECT_STREQ(text, c.message);
    }
}

}  // namespace
}  // namespace mervato
