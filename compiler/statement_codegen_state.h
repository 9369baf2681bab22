// The statement code generator's state, shared by its two files (statements and declarations;
// control structures); not part of the compiler's interface. Open blocks live on a stack of
// 7-word entries in caller-supplied room; forward jumps wait in chains threaded through their
// own operand words, each link the distance back to the previous operand (-1 ends a chain).
#pragma once

#include <cstdint>

#include "compiler/compile_entry.h"
#include "compiler/expression_compiler.h"
#include "compiler/statement_codegen.h"

namespace mervato {

struct EngineContext;
class LocalNameIndex;

namespace codegen {

/// Kinds of open block, with the accessors of what their entries hold.
enum class BlockKind : int32_t {
    if_ = 23,      // pending_test (kNone after "else"), end_chain
    switch_ = 24,  // pending_test (kNone after "otherwise"), end_chain
    while_ = 25,   // loop_start, exit_chain (the condition jump first)
    for_ = 26,     // loop_start (the step instruction), exit_chain (its operand first)
    parfor = 27,   // as for
    repeat = 28,   // loop_start, exit_chain (the breaks), continue_chain
    spmd = 29,     // nothing
    try_ = 30,     // try_chain, catch_jump (kNone before "catch")
};

/// End of a jump chain, and "no pending jump".
inline constexpr int32_t kNone = -1;
inline constexpr int32_t kBlockTag = 3;

/// {3, kind, line of the opening statement} and three words whose meaning the kind gives,
/// read and written through the accessors named for that meaning; a seventh word nothing
/// reads. Chains hold the operand position of their latest jump, or kNone.
struct Block {
    Block() = default;
    /// A block as its statement opens it: first is its pending test, loop start or try chain
    /// (spmd: kNone); its chains start empty, and a word its kind leaves unused holds 0.
    constexpr Block(BlockKind opened, int32_t opening_line, int32_t first)
        : tag(kBlockTag),
          kind(opened),
          line(opening_line),
          first_(first),
          second_(kNone),
          third_(opened == BlockKind::repeat || opened == BlockKind::spmd ? kNone : 0),
          unused_(0) {}

    int32_t tag;
    BlockKind kind;
    int32_t line;

    // if, switch: the operand of the pending condition jump or case test, and the chain of
    // jumps to the end.
    int32_t& pending_test() { return first_; }
    int32_t& end_chain() { return second_; }

    // Loops: the position the loop jumps back to, the chain of jumps out of it (condition
    // jump, step instruction, "break"), and for "repeat" the chain of its "continue" jumps.
    int32_t& loop_start() { return first_; }
    int32_t& exit_chain() { return second_; }
    int32_t& continue_chain() { return third_; }

    // try: the chain of handler operands that "catch" (or "end") patches, and the jump over
    // the catch part, kNone while the try part is open.
    int32_t& try_chain() { return first_; }
    int32_t& catch_jump() { return second_; }
    bool in_try_part() const { return kind == BlockKind::try_ && second_ == kNone; }

  private:
    int32_t first_;
    int32_t second_;
    int32_t third_;
    [[maybe_unused]] int32_t unused_;  // the seventh word, kept for the documented size
};
inline constexpr int32_t kBlockWords = 7;
static_assert(sizeof(Block) == kBlockWords * 4);

struct Request {
    int32_t library;
    const int32_t* records;
    int32_t record_words;
    int32_t* block_stack;
    int32_t block_capacity;
    CodeWord* code;
    int32_t capacity;
    int32_t* code_length;
    int32_t mode;
    bool define;
    int32_t nargout;
    int32_t* value_count;
    const char* names;
    int32_t name_count;
    bool inline_expression;
    bool ans_mode;
    bool declare_functions;
    // Looks the names up (compile_source); null: the table is searched.
    LocalNameIndex* name_index = nullptr;
};

/// codegen_statements over a request.
int generate(EngineContext* ctx, const Request& r);

class Generator {
  public:
    Generator(EngineContext* ctx, const Request& r);
    int run();

  private:
    // Statements and declarations (statement_codegen.cpp).
    int statements();
    int expression_mode();
    void note_line(int32_t line);
    int statement(const int32_t* record);
    int expression_statement(const int32_t* record);
    int assignment_targets(const char* text, int32_t length, bool display);
    int declaration(const int32_t* record, bool persistent);
    int variable_row(int32_t name, int32_t owner);
    int line_marker(int32_t line);
    int finish();

    // Control structures (statement_blocks.cpp).
    int condition(const char* text, int32_t length, const char* keyword, int32_t jump_if_false,
                  int32_t* operand);
    int if_statement(int32_t line, const int32_t* record);
    int else_statement(int32_t line, const int32_t* record, bool elseif);
    int end_statement();
    int switch_statement(int32_t line, const int32_t* record);
    int case_statement(int32_t line, const int32_t* record, bool otherwise);
    int for_statement(int32_t line, const int32_t* record, bool parfor);
    int while_statement(int32_t line, const int32_t* record);
    int until_statement(const int32_t* record);
    int break_statement(bool is_continue);
    int try_statement(int32_t line);
    int catch_statement(const int32_t* record);

    // Blocks and jump chains.
    int push_block(const Block& block);
    Block& top_block() { return blocks_[top_ - 1]; }
    bool top_is(BlockKind kind) const { return top_ > 0 && blocks_[top_ - 1].kind == kind; }
    int32_t kept_below(int32_t index) const;
    int32_t enclosing_try(int32_t below) const;
    int chain_link(int32_t* head, int32_t operand);
    int patch_chain(int32_t head, int32_t target);
    int patch_try_chain(int32_t head, int32_t target, int32_t kept);
    int patch_jump(int32_t operand, int32_t target);
    int restore_handler(int32_t below);

    // Code.
    int room(int32_t words) const;
    void put(int32_t word) { code_[len_++] = static_cast<CodeWord>(word); }
    int emit_jump(int32_t op, int32_t* operand);
    int emit_back_jump(int32_t op, int32_t target);
    int compile(const char* text, int32_t length, int32_t* pos, int32_t nargout, bool display,
                int32_t* values, int32_t* last_load, bool target);
    int32_t find_local_name(const char* text, int32_t length, int32_t* matched) const;
    void event(char kind, const char* text);
    int32_t error_function() const { return r_.mode >= 0 ? r_.mode : -1; }
    bool returns_from_function() const {
        return (r_.mode >= 0 || r_.mode == kModeUnnamedFunction) && !r_.define;
    }

    EngineContext* ctx_;
    Request r_;
    CodeWord* code_;
    int32_t len_;
    Block* blocks_;
    int32_t block_room_;  // entries
    int32_t top_ = 0;
};

}  // namespace codegen
}  // namespace mervato
