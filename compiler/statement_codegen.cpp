// Statement code generation: the record loop with its line markers, expression statements with
// their display and assignment targets, global and persistent declarations, expression mode
// and the closing return. Every emission checks its room first and every offset and line
// written into a code word is checked to fit; control structures are in statement_blocks.cpp.
#include <cstring>

#include "compiler/compiler.h"
#include "compiler/expression_state.h"
#include "compiler/local_name_index.h"
#include "compiler/source_scan.h"
#include "compiler/statement_codegen_state.h"

namespace mervato {

namespace codegen {

namespace {

constexpr int32_t kOpDisp = static_cast<int32_t>(Opcode::disp);
constexpr int32_t kPureLevel = 4;  // discarded pure expressions are removed from this level on

}  // namespace

// Generation appends: len_ starts at the caller's *code_length, so words already in the buffer
// stay and positions count from its start. The block stack is the caller's int32_t array viewed as
// Block entries. block_room_ counts whole entries: a capacity of 24 words gives 3 blocks of 7,
// with 3 words left over.
Generator::Generator(EngineContext* ctx, const Request& r)
    : ctx_(ctx),
      r_(r),
      code_(r.code),
      len_(*r.code_length),
      blocks_(reinterpret_cast<Block*>(r.block_stack)),
      block_room_(r.block_capacity > 0 ? r.block_capacity / kBlockWords : 0) {}

// put() stores without a bounds check, so this test has to come before it, for the full number of
// words about to be written. With capacity 10 and len_ 8, room(2) passes and room(3) returns
// codeOverflow.
int Generator::room(int32_t words) const {
    return len_ + words <= r_.capacity ? 0 : err::codeOverflow;
}

void Generator::event(char kind, const char* text) {
    scan::compile_event(ctx_, kind, 0, 0, text, static_cast<int32_t>(std::strlen(text)));
}

int Generator::compile(const char* text, int32_t length, int32_t* pos, int32_t nargout,
                       bool display, int32_t* values, int32_t* last_load, bool target) {
    // The operator stack takes the block stack's free rest.
    int32_t* opstack = r_.block_stack ? r_.block_stack + top_ * kBlockWords : nullptr;
    // Open blocks occupy the bottom of the array, so with two of them the operator stack starts at
    // word 14. This difference can be zero or negative when the room is used up or none was given;
    // the call below then passes 0.
    const int32_t opstack_words = r_.block_capacity - top_ * kBlockWords;
    // Passing &len_ lets the expression compiler append straight to the code and move the length
    // itself. A caller that wants to inspect or drop what was produced must therefore save len_
    // beforehand, as expression_statement does with start.
    return expr::compile_expression(ctx_, r_.library, text, pos, length, opstack,
                                    opstack_words > 0 ? opstack_words : 0, code_, r_.capacity,
                                    &len_, nargout, display, r_.declare_functions, r_.names,
                                    r_.name_count, values, last_load, target, r_.name_index);
}

// Returns the index of the local, negative when the text starts with a name that is not in the
// table; *matched gets the name's length, 0 when there is no name at that position.
int32_t Generator::find_local_name(const char* text, int32_t length, int32_t* matched) const {
    return find_local(r_.names, r_.name_count, text, length, matched, r_.name_index);
}

// A marker is three words: opcode, function index (-1 outside a numbered function) and line.
// Without profiling support nothing is emitted, so code positions differ between the two settings.
int Generator::line_marker(int32_t line) {
    if (ctx_->profiling_support == 0) return 0;
    if (int e = room(3)) return e;
    // put() casts to CodeWord without looking at the value, so a line too large for a code word
    // has to be refused here; otherwise a different line would be stored.
    if (!fits_word(line)) return err::compOutOfMemory;
    put(op_of(Opcode::line_marker));
    put(error_function());
    put(line);
    return 0;
}

int Generator::run() {
    // Values are returned to the caller only when some are asked for: with nargout 0 even a
    // workspace text or a definition goes through statements() as ordinary statements.
    const bool expression_list =
        (r_.mode == kModeWorkspace || r_.mode == kModeInlineExpression || r_.define) &&
        r_.nargout > 0;
    // The length is written back whether or not an error occurred, so after a failure *code_length
    // covers the partial code as well.
    const int e = expression_list ? expression_mode() : statements();
    *r_.code_length = len_;
    return e;
}

// The frame shows each record's line while it compiles, so that a message composed on the
// spot points at the statement.
void Generator::note_line(int32_t line) {
    ctx_->error_line = line;
    if (ctx_->innermost_frame >= 0) frame_at(ctx_, ctx_->innermost_frame)->line = line;
}

int Generator::statements() {
    constexpr int32_t kRecordsBetweenPolls = 256;
    int32_t count = 0;
    // Records vary in length, so the loop steps by each record's own size in words; at is a word
    // offset, not a record number. The count below polls ahead of record 256, 512 and so on.
    for (int32_t at = 0; at < r_.record_words; at += record_size(r_.records + at)) {
        const int32_t* record = r_.records + at;
        const int32_t line = statement_record(record)->line;
        note_line(line);
        // A long text stops at a break request like running code.
        if (++count % kRecordsBetweenPolls == 0 && poll_abort(ctx_)) return err::halted;
        if (int e = statement(record)) {
            // Set once more after the failure, since the calls made for the statement may have
            // left another line here.
            ctx_->error_line = line;
            return e;
        }
    }
    // Reached when the records have all compiled; an error above leaves the code without its
    // closing return.
    return finish();
}

// A list of expressions whose values the code block returns.
int Generator::expression_mode() {
    if (ctx_->profiling_support != 0) {
        if (int e = room(3)) return e;
        put(op_of(Opcode::line_marker));
        // A definition's marker carries its mode, any other expression list -1; the line word is 0
        // in both cases because the marker stands for the whole list.
        put(r_.define ? r_.mode : -1);
        put(0);
    }
    int32_t count = 0;
    for (int32_t at = 0; at < r_.record_words; at += record_size(r_.records + at)) {
        const int32_t* record = r_.records + at;
        const StatementRecord* s = statement_record(record);
        note_line(s->line);
        // aux is the number of assignment targets, so a nonzero value means an assignment, which
        // has no place in a list of values. A silent_expression record is refused too.
        if (s->kind != StatementKind::expression || s->aux != 0) return err::unexpectedStatement;
        // Stops at a second record before compiling it; an empty list is caught by the count test
        // after the loop.
        if (r_.value_count == nullptr && count > 0) return err::unexpectedStatement;
        const int32_t wanted = r_.value_count ? 1 : r_.nargout;
        int32_t pos = 0;
        int32_t values = 0;
        if (int e = compile(record_second_text(record), s->second_length, &pos, wanted, false,
                            &values, nullptr, false)) {
            return e;
        }
        // Just an excess is refused here, and the error depends on the calling form: two values
        // from one record give tooManyArgout with value_count, and tooFewArgout without it when
        // nargout is 1.
        if (values > wanted) return r_.value_count ? err::tooManyArgout : err::tooFewArgout;
        ++count;
    }
    if (r_.value_count == nullptr && count != 1) return err::unexpectedStatement;
    // An empty list is valid in this form: it reports 0 and the code is a lone return_block, after
    // the marker if there is one.
    if (r_.value_count) *r_.value_count = count;
    if (int e = room(1)) return e;
    put(op_of(Opcode::return_block));
    event(':', "return");
    return 0;
}

int Generator::statement(const int32_t* record) {
    const StatementRecord* s = statement_record(record);
    const StatementKind kind = s->kind;
    // For these four kinds no marker is put in front of what the handler does. The other kinds get
    // theirs first, so positions their handlers take from len_ already lie behind it.
    if (kind != StatementKind::elseif && kind != StatementKind::case_ &&
        kind != StatementKind::while_ && kind != StatementKind::repeat) {
        if (int e = line_marker(s->line)) return e;
    }
    switch (kind) {
        case StatementKind::silent_expression:
        case StatementKind::expression:
            return expression_statement(record);
        case StatementKind::if_:
            return if_statement(s->line, record);
        case StatementKind::elseif:
            return else_statement(s->line, record, true);
        case StatementKind::else_:
            return else_statement(s->line, record, false);
        case StatementKind::end:
            return end_statement();
        case StatementKind::switch_:
            return switch_statement(s->line, record);
        case StatementKind::case_:
            return case_statement(s->line, record, false);
        case StatementKind::otherwise:
            return case_statement(s->line, record, true);
        case StatementKind::for_:
            return for_statement(s->line, record, false);
        case StatementKind::parfor:
            return for_statement(s->line, record, true);
        case StatementKind::while_:
            return while_statement(s->line, record);
        case StatementKind::repeat:
            event(':', "repeat");
            // The loop start is the current length, the position of the first instruction of the
            // body. Emitting anything between this point and the body would make it part of every
            // pass.
            return push_block(Block(BlockKind::repeat, s->line, len_));
        case StatementKind::until:
            return until_statement(record);
        case StatementKind::break_:
            return break_statement(false);
        case StatementKind::continue_:
            return break_statement(true);
        case StatementKind::spmd:
            // Keeps no positions; the entry records that a block is open, so that finish() can
            // detect a missing end.
            return push_block(Block(BlockKind::spmd, s->line, kNone));
        case StatementKind::return_:
            if (int e = room(1)) return e;
            // A numbered or unnamed function is left with return_function; in any other mode the
            // statement ends the code block. The event goes with the function form.
            put(op_of(r_.mode >= 0 || r_.mode == kModeUnnamedFunction ? Opcode::return_function
                                                                      : Opcode::return_block));
            if (r_.mode >= 0 || r_.mode == kModeUnnamedFunction) event(':', "return");
            return 0;
        case StatementKind::try_:
            return try_statement(s->line);
        case StatementKind::catch_:
            return catch_statement(record);
        case StatementKind::global:
            return declaration(record, false);
        case StatementKind::persistent:
            return declaration(record, true);
    }
    // Reached by a kind that has no case above.
    return err::notSupported;
}

// The value is compiled first, then its fate is settled: stored in targets, dropped, kept in ans,
// or displayed. aux is both the number of values requested and the number of targets.
int Generator::expression_statement(const int32_t* record) {
    const StatementRecord* s = statement_record(record);
    const bool shown = s->kind == StatementKind::expression;
    // Requires ans to be the first entry of the name table, because the store instructions below
    // write slot 0 as a fixed operand. With another name there, they would overwrite that
    // variable.
    const bool ans = r_.ans_mode && r_.names != nullptr && r_.name_count >= 1 &&
                     std::strncmp(r_.names, "ans", kImageNameBytes) == 0;
    const bool display = shown ? !r_.inline_expression : ans;
    const int32_t start = len_;
    int32_t pos = 0;
    int32_t values = 0;
    int32_t last_load = -1;
    if (int e = compile(record_second_text(record), s->second_length, &pos, s->aux, display,
                        &values, &last_load, false)) {
        return e;
    }
    // A call without a result is fine as a statement by itself, but `x = f()` with no value to
    // store is an error.
    if (values == 0) return s->aux > 0 ? err::incorrectNargout : 0;
    if (s->aux > 0) {
        return assignment_targets(record_first_text(record), s->first_length, shown);
    }
    if (!shown && !ans) {
        // start was taken after the line marker, so moving len_ back removes the expression and
        // keeps the marker. Code that is not pure must stay for its effects, and its value is then
        // popped by the drop below.
        if (ctx_->optimisation_level >= kPureLevel && is_pure_code(code_ + start, len_ - start)) {
            len_ = start;
            return 0;
        }
        if (int e = room(1)) return e;
        put(op_of(Opcode::drop));
        event('c', "$pop");
        return 0;
    }
    // One check serves all four branches, since each writes exactly two words. A branch that
    // writes more needs a larger figure here.
    if (int e = room(2)) return e;
    if (!shown) {
        put(op_of(Opcode::store_local));
        put(0);
        event('v', "ans");
        event('c', "$set");
    } else if (last_load >= 0 && last_load == len_ - 2 &&
               code_[last_load] == op_of(Opcode::load_local)) {
        const int32_t local = code_[last_load + 1];
        put(op_of(Opcode::display_as_local));
        put(local);
        event('c', "$disp");
    } else if (ans) {
        put(op_of(Opcode::store_display_local));
        put(0);
    } else {
        put(kOpDisp);
        put(1);
        event('c', "$disp");
    }
    return 0;
}

// The targets of an assignment, in textual order: each takes the next value from the top.
int Generator::assignment_targets(const char* text, int32_t length, bool display) {
    int32_t p = 0;
    if (length > 0 && (text[0] == '[' || text[0] == '(')) p = 1;
    while (p < length && text[p] != ']' && text[p] != ')') {
        // An ignored target must still remove its value, or the targets after it would receive the
        // wrong ones.
        if (text[p] == '~') {
            if (int e = room(1)) return e;
            put(op_of(Opcode::drop));
            event('v', "$discard");
            ++p;
            if (p < length && text[p] == ',') ++p;
            continue;
        }
        int32_t q = p;
        int32_t last = -1;
        // The target is compiled as an expression and its leading instruction adjusted afterwards.
        // unexpectedExprEnd is tolerated because more target text may follow; the checks on last
        // and q decide whether a target was really found.
        const int e = compile(text, length, &q, 0, false, nullptr, &last, true);
        if (e != 0 && e != err::unexpectedExprEnd) return e;
        // q == p means no text was consumed; going on would repeat the same position forever.
        if (last < 0 || q == p) return err::badAsgnVar;
        const int32_t op = code_[last];
        // A plain variable's load turns into a store in place: the length and the operand naming
        // the local stay the same, so nothing has to move. An indexed target already has its chain
        // start instruction and is left alone; anything else cannot be assigned to.
        if (op == op_of(Opcode::load_local)) {
            code_[last] = op_of(Opcode::store_local);
        } else if (op != op_of(Opcode::read_chain_start) &&
                   op != op_of(Opcode::assign_chain_start)) {
            return err::badAsgnVar;
        }
        event('c', "$set");
        if (display) {
            if (int re = room(2)) return re;
            put(op_of(Opcode::display_local));
            // The word behind the target's first opcode is the local, for a store and for a chain
            // start alike, so an indexed target such as `x(2)` is displayed through its variable
            // x.
            put(code_[last + 1]);
        }
        p = q;
        if (p < length && text[p] == ',') ++p;
    }
    return 0;
}

// "global" and "persistent": each name (already a local) is linked to a variable row of the
// function table, shared by every declaration of the same name and owner.
int Generator::declaration(const int32_t* record, bool persistent) {
    const StatementRecord* s = statement_record(record);
    const char* text = record_first_text(record);
    const int32_t length = s->first_length;
    int32_t p = 0;
    while (p < length) {
        int32_t n = 0;
        const int32_t local = find_local_name(text + p, length - p, &n);
        // No name at this position, for example after a doubled comma. Returning here also ensures
        // that p advances on every pass.
        if (n == 0) return err::syntaxErr;
        if (local < 0) {
            // The name is cut to kImageNameBytes; the extra zeroed byte keeps it terminated for
            // strlen even when it fills the whole length.
            char name[kImageNameBytes + 1] = {};
            std::memcpy(name, text + p,
                        static_cast<size_t>(n < kImageNameBytes ? n : kImageNameBytes));
            return scan::raise_with_name(ctx_, err::varNotFound, name,
                                         static_cast<int32_t>(std::strlen(name)));
        }
        SymbolId id = 0;
        if (int e = name_pool_intern(ctx_, text + p, n, kImageNameBytes, &id)) return e;
        if (int e = room(3)) return e;
        put(op_of(Opcode::declare_global));
        put(local);
        put(persistent ? 1 : 0);
        // Globals use owner -1, so `global g` in functions 2 and 5 shares one row. A persistent
        // name is owned by its function, so `persistent n` in the same two functions gets two
        // rows, tagged 2 and 5.
        if (int e = variable_row(id, persistent ? error_function() : -1)) return e;
        p += n;
        if (p < length && text[p] == ',') ++p;
    }
    return 0;
}

// Finds or adds the row for this name and owner. name is the id from the name pool, so names are
// compared as integers. A repeated declaration finds the existing row and adds nothing.
int Generator::variable_row(int32_t name, int32_t owner) {
    FunctionTableEntry* rows = function_rows(ctx_);
    for (int32_t i = 0; i < ctx_->function_count; ++i) {
        const FunctionTableEntry& row = rows[i];
        if (row.kind == kRowVariable && row.name_or_library == name && row.tag == owner) return 0;
    }
    // Growth reports no result here, so the capacity is tested again before a row is written;
    // kMaxFunctionRows limits the table even where room remains.
    if (ctx_->function_count >= ctx_->function_capacity) grow_function_table(ctx_);
    if (ctx_->function_count >= ctx_->function_capacity ||
        ctx_->function_count >= kMaxFunctionRows) {
        return err::tooManyUserFun;
    }
    // Fetched again because growing may have moved the table, which would leave the earlier
    // pointer dangling.
    rows = function_rows(ctx_);
    rows[ctx_->function_count++] = {kRowVariable, name, -1, owner};
    return 0;
}

// After the last record: no block may stay open; the code ends with its return.
int Generator::finish() {
    if (top_ > 0) {
        // Where several blocks are open, the innermost is the one reported.
        const Block& b = top_block();
        const char* name = "";
        switch (b.kind) {
            case BlockKind::if_:
                name = "if";
                break;
            case BlockKind::switch_:
                name = "switch";
                break;
            case BlockKind::while_:
                name = "while";
                break;
            case BlockKind::for_:
                name = "for";
                break;
            case BlockKind::parfor:
                name = "parfor";
                break;
            case BlockKind::try_:
                name = "try";
                break;
            default:
                break;
        }
        note_line(b.line);
        const int e = raise_error(ctx_, err::unboundedConstruct, -1, 0, -1, name);
        ctx_->error_line = b.line;
        return e;
    }
    if (int e = room(1)) return e;
    // A constant definition ends with return_block even when its mode is that of a function,
    // because returns_from_function() excludes it.
    if (returns_from_function()) {
        put(op_of(Opcode::return_function));
        event(':', "return");
    } else {
        put(op_of(Opcode::return_block));
    }
    return 0;
}

}  // namespace codegen

int codegen_statements(EngineContext* ctx, int32_t library, const int32_t* records,
                       int32_t record_words, int32_t* block_stack, int32_t block_capacity,
                       CodeWord* code, int32_t capacity, int32_t* code_length, int32_t mode,
                       bool define, int32_t nargout, int32_t* value_count, const char* names,
                       int32_t name_count, bool inline_expression, bool ans_mode,
                       bool declare_functions) {
    if (ctx == nullptr || code_length == nullptr || *code_length < 0 ||
        (records == nullptr && record_words > 0)) {
        return err::badArg;
    }
    // Initialised by position, so the order must follow the members of Request. name_index is left
    // out and stays null, which makes name lookups search the table.
    const codegen::Request r{
        library,  records,          record_words, block_stack, block_capacity,
        code,     capacity,         code_length,  mode,        define,
        nargout,  value_count,      names,        name_count,  inline_expression,
        ans_mode, declare_functions};
    return codegen::generate(ctx, r);
}

int codegen::generate(EngineContext* ctx, const Request& r) {
    if (ctx == nullptr || r.code_length == nullptr || *r.code_length < 0 ||
        (r.records == nullptr && r.record_words > 0)) {
        return err::badArg;
    }
    // Cleared first, so that after an error, or when run() takes the statement path, the caller
    // reads 0 and not an old count.
    if (r.value_count) *r.value_count = 0;
    Generator g(ctx, r);
    return g.run();
}

// Matches the one-word and the two-word form of a constant; any other code, empty code included,
// gives false. A false answer therefore does not mean the opposite truth: to learn that a
// condition is not constant, a caller has to ask for both.
bool is_constant_condition(const CodeWord* code, int32_t length, bool want_true) {
    if (length == 1) {
        return code[0] ==
               static_cast<CodeWord>(want_true ? Opcode::constant_one : Opcode::constant_zero);
    }
    constexpr CodeWord kTrue = 11;
    constexpr CodeWord kFalse = 12;
    return length == 2 && code[0] == (want_true ? kTrue : kFalse) && code[1] == 0;
}

namespace {

// Indexing with () calls the function when the value is a function handle, so an expression
// holding one is kept even where its value is discarded: `f(x);` must still run f.
bool may_call_a_handle(uint16_t op) {
    switch (static_cast<Opcode>(op)) {
        case Opcode::index_paren:
        case Opcode::index_paren_field:
        case Opcode::index_paren_field_value:
        case Opcode::read_chain_index:
            return true;
        default:
            return false;
    }
}

}  // namespace

// Steps from instruction to instruction, so that operand words are not taken for opcodes. Empty
// code counts as pure.
bool is_pure_code(const CodeWord* code, int32_t length) {
    const auto table = opcode_table();
    for (int32_t p = 0; p < length; p += instruction_length(code + p)) {
        const auto op = static_cast<uint16_t>(code[p]);
        // The range test must come first, as it guards the table lookup. Returning here also keeps
        // the loop from asking for the length of an unknown opcode.
        if (op >= kOpcodeCount || (table[op].flags & kOpcodePure) == 0 || may_call_a_handle(op)) {
            return false;
        }
    }
    return true;
}

}  // namespace mervato
