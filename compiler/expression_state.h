// The expression compiler's working state, shared by its files (main loop and brackets,
// reduction and operator calls, names and calls, literals); not part of the compiler's
// interface. Every emission checks its room first, so nothing is written past the buffer.
#pragma once

#include <cstdint>

#include "compiler/builtin_tables.h"
#include "compiler/expression_compiler.h"

namespace mervato {

struct ExtensionEntry;
class LocalNameIndex;

namespace expr {

// Core opcodes the compiler treats specially.
inline constexpr CodeWord kOpTrue = opcode_word(Opcode::true_);
inline constexpr CodeWord kOpHorzcat = opcode_word(Opcode::horzcat);
inline constexpr CodeWord kOpMakeList = opcode_word(Opcode::make_list);
inline constexpr CodeWord kOpIsdefined = opcode_word(Opcode::isdefined);
inline constexpr CodeWord kOpStruct = opcode_word(Opcode::struct_);
inline constexpr CodeWord kOpFeval = opcode_word(Opcode::feval);
inline constexpr CodeWord kOpInline = opcode_word(Opcode::inline_);
inline constexpr CodeWord kOpAssert = opcode_word(Opcode::assert_);

// Operator rows with a role of their own.
inline constexpr int32_t kRowVertcat = 0;
inline constexpr int32_t kRowColon = 2;
inline constexpr int32_t kRowQuery = 3;
inline constexpr int32_t kRowOrElse = 4;
inline constexpr int32_t kRowAndThen = 5;

// Precedences of the constructs.
inline constexpr int32_t kPrecCall = 2;
inline constexpr int32_t kPrecGroup = 4;
inline constexpr int32_t kPrecCell = 5;
inline constexpr int32_t kPrecMatrix = 6;
inline constexpr int32_t kPrecQueryCall = 7;
inline constexpr int32_t kPrecVertcat = 8;
inline constexpr int32_t kPrecRow = 9;
inline constexpr int32_t kPrecComma = 10;
inline constexpr int32_t kPrecAnonymous = 11;
inline constexpr int32_t kPrecRange = 12;
inline constexpr int32_t kPrecConditional = 12;
inline constexpr int32_t kPrecOrElse = 13;
inline constexpr int32_t kPrecAndThen = 14;
inline constexpr int32_t kPrecChain = 25;

/// Longest name the compiler interns or looks up.
inline constexpr int32_t kMaxName = 32;
/// Longest literal text (its length word is a signed 16-bit word).
inline constexpr int32_t kMaxLiteralLength = 32767;
/// Largest count an operand word holds (arguments, indices, results, row elements).
inline constexpr int32_t kMaxCodeCount = INT16_MAX;
/// Steps of the compiler between two polls of the host's break request.
inline constexpr int32_t kStepsBetweenPolls = 4096;
/// Words of a double literal and the nops that may align it.
inline constexpr int32_t kDoubleLiteralRoom = 8;

/// Words of a text literal of length characters, 8-bit or widened.
constexpr int32_t literal_words(int32_t length, bool wide) {
    return wide ? 2 + length : 2 + (length + 1) / 2;
}

// Operator-stack entries as the constructs open them.
inline OperatorStackEntry operator_entry(int32_t precedence, EntryKind kind, int32_t row) {
    OperatorStackEntry e(precedence, kind);
    e.operator_row() = row;
    e.values_before() = kind == EntryKind::binary ? 1 : 0;
    return e;
}
inline OperatorStackEntry short_circuit_entry(int32_t precedence, int32_t jump_operand,
                                              bool complete) {
    OperatorStackEntry e(precedence, EntryKind::short_circuit);
    e.pending_jumps() = jump_operand;
    e.complete() = complete ? 1 : 0;
    return e;
}
inline OperatorStackEntry call_entry(int32_t precedence, EntryKind kind, int32_t callee,
                                     int32_t arguments_at, int32_t values_before, int32_t flags) {
    OperatorStackEntry e(precedence, kind);
    e.callee() = callee;
    e.arguments_at() = arguments_at;
    e.values_before() = values_before;
    e.call_flags() = flags;
    return e;
}
inline OperatorStackEntry subscript_entry(EntryKind kind, Opcode opcode, int32_t index_count) {
    OperatorStackEntry e(kPrecCall, kind);
    e.opcode() = static_cast<int32_t>(opcode);
    e.index_count() = index_count;
    return e;
}

/// Kinds of callee, for the result-count rule.
enum class Callee { user, builtin };

class ExpressionCompiler {
  public:
    ExpressionCompiler(EngineContext* ctx, int32_t library, const char* text, int32_t length,
                       int32_t pos, OperatorStackEntry* ops, int32_t op_capacity, int32_t top,
                       CodeWord* code, int32_t capacity, int32_t code_length, const char* names,
                       int32_t name_count);

    // Set by compile_expression before run().
    int32_t nargout = 0;
    bool display = false;
    bool declare_functions = false;
    bool target_mode = false;
    LocalNameIndex* name_index = nullptr;

    int run();
    int reduce(int32_t min_precedence);

    int32_t pos() const { return p_; }
    int32_t code_length() const { return len_; }
    int32_t top() const { return top_; }
    int32_t value_count() const { return last_count_; }
    int32_t last_load() const { return last_load_; }

    // Emission helpers, also used by the free functions of the interface.
    int room(int32_t words);
    void put(int32_t word) { code_[len_++] = static_cast<CodeWord>(word); }
    int emit_raw_text(CodeWord opcode, const char* text, int32_t length, bool widen);
    int emit_operator_call(int32_t row, int32_t nargs);
    int emit_core_operator(int32_t row, int32_t core, int32_t nargs);

  private:
    // Main loop and brackets (expression_compiler.cpp).
    int operand();
    int operator_position();
    int finish();
    int push(const OperatorStackEntry& entry);
    int push(int32_t precedence, EntryKind kind) {
        return push(OperatorStackEntry(precedence, kind));
    }
    OperatorStackEntry& top_entry() { return ops_[top_ - 1]; }
    EntryKind top_kind() const { return top_ > 0 ? ops_[top_ - 1].kind : EntryKind::postfix; }
    bool top_is(EntryKind kind) const { return top_ > 0 && ops_[top_ - 1].kind == kind; }
    int empty_list();
    int close_paren(bool empty);
    int close_subscript(OperatorStackEntry& e, int32_t n, bool top_level);
    int join_row_piece(OperatorStackEntry& row);
    int emit_row(const OperatorStackEntry& row);
    int close_bracket();
    int close_brace(bool empty);
    int comma();
    int semicolon();
    int colon();
    int lone_colon();
    int open_paren();
    int open_brace();
    int field_access();
    int operator_symbol();
    int convert_pending_call();

    // Names and calls (expression_names.cpp).
    int name();
    int named_argument(const char* name, int32_t n, bool* taken);
    int variable(int32_t local, int32_t end);
    int index_keyword(int32_t which);
    int claim_generic(const char* name, int32_t n, int32_t end, bool* taken);
    int user_function(int32_t row, int32_t end);
    int unknown_name(const char* name, int32_t n, int32_t end);
    int open_call(EntryKind kind, int32_t callee, int32_t values_before, int32_t flags,
                  int32_t end);
    int emit_core_call(int32_t core_row, int32_t nargs, bool top_level);
    int emit_extension_call(int32_t position, int32_t nargs, bool top_level, int32_t flags);
    int emit_user_call(int32_t row, int32_t nargs, bool top_level);
    int emit_call_by_name(const OperatorStackEntry& e, int32_t nargs, bool top_level);
    int close_core_call(const OperatorStackEntry& e, int32_t nargs, bool top_level);
    int32_t result_count(Callee callee, int32_t min, int32_t max, bool top_level) const;
    int user_row_for_call(int32_t row, int32_t* out);
    int declared_row(const char* name, int32_t n, int32_t* out);
    bool inside_anonymous() const;
    int32_t values_above(int32_t entry) const;
    int raise_name(int code, int32_t number, const char* name, int32_t n);
    int after_interning();

    // Literals (expression_literals.cpp).
    int number();
    int typed_integer(uint64_t magnitude, int32_t suffix);
    int emit_double(double value, bool imaginary, bool single, bool integral);
    int string_literal();
    int string_char(int32_t* q, uint16_t* c, bool* end, bool* produced);
    int at_form();
    int function_reference();
    int anonymous_function();
    int inline_data();
    int verbatim();

    // Operators (expression_operators.cpp).
    int reduce_entry(OperatorStackEntry& e, int32_t reduced_before);
    int reduce_anonymous(int32_t entry, int32_t reduced_before);
    int patch_jumps(int32_t head);

    void event(char kind, int32_t a, int32_t b, const char* text, int32_t length);
    void set_limit();

    EngineContext* ctx_;
    int32_t library_;
    const char* text_;
    int32_t length_;
    int32_t p_;
    OperatorStackEntry* ops_;
    int32_t op_capacity_;  // entries
    int32_t top_;
    CodeWord* code_;
    int32_t capacity_;
    int32_t limit_;  // capacity_, or less where the IdentifierPool lies in the buffer
    int32_t len_;
    int32_t start_len_;  // code length when the expression started
    const char* names_;
    int32_t name_count_;

    // The core row of each operator whose name no user function and no extension row that
    // could be called holds, once a call has found it so; -1 until then. Nothing that an expression compiles adds such
    // a function, so the lookups are done once per operator, not once per use.
    int16_t core_operator_[kOperatorCount];

    bool operand_expected_ = true;  // the state flag: an operand or an operator comes next
    int32_t last_count_ = 0;        // values left by the last value emitted
    int32_t last_load_ = -1;
};

/// compile_expression, looking local names up through the index when one is given.
int compile_expression(EngineContext* ctx, int32_t library, const char* text, int32_t* pos,
                       int32_t length, int32_t* opstack, int32_t opstack_capacity, CodeWord* code,
                       int32_t capacity, int32_t* code_length, int32_t nargout, bool display,
                       bool declare_functions, const char* names, int32_t name_count,
                       int32_t* value_count, int32_t* last_load, bool target_mode,
                       LocalNameIndex* name_index);

// Helpers shared by the files.
bool is_identifier_char(char c);
bool is_name_start(char c);
bool is_digit(char c);
int32_t identifier_end(const char* text, int32_t length, int32_t pos);
/// The core row of the name, or -1.
int32_t find_core_row(const char* name, int32_t n);
/// Argument limits of an extension row (a maximum above 63 is unlimited).
ArgLimits extension_inputs(const ExtensionEntry& row);
ArgLimits extension_outputs(const ExtensionEntry& row);
bool admits(const ArgLimits& limits, int32_t count);

}  // namespace expr
}  // namespace mervato
