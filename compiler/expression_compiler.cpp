// compile_expression: the main loop over the characters of one expression, the state flag that
// says whether an operand or an operator comes next, separators and brackets. The operator
// stack and the code buffer are the caller's; every write is checked against the buffer's end,
// which is also kept clear of the IdentifierPool when the buffer lies in the CodeArea.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "compiler/compiler.h"
#include "compiler/expression_state.h"
#include "compiler/source_scan.h"
#include "compiler/statement_codegen.h"

namespace mervato {

namespace {

bool closes(char c) {
    return c == ')' || c == ']' || c == '}';
}

}  // namespace

namespace expr {

ExpressionCompiler::ExpressionCompiler(EngineContext* ctx, int32_t library, const char* text,
                                       int32_t length, int32_t pos, OperatorStackEntry* ops,
                                       int32_t op_capacity, int32_t top, CodeWord* code,
                                       int32_t capacity, int32_t code_length, const char* names,
                                       int32_t name_count)
    : ctx_(ctx),
      library_(library),
      text_(text),
      length_(length),
      p_(pos),
      ops_(ops),
      op_capacity_(op_capacity > 0 ? op_capacity : 0),
      top_(top),
      code_(code),
      capacity_(capacity > 0 ? capacity : 0),
      limit_(0),
      len_(code_length),
      start_len_(code_length),
      names_(names),
      name_count_(names ? name_count : 0) {
    std::fill(std::begin(core_operator_), std::end(core_operator_), int16_t{-1});
    set_limit();
}

// A buffer in the CodeArea (compile on demand writes at the code end) may reach the
// IdentifierPool, which grows down as names are interned: the usable end is the pool's start.
void ExpressionCompiler::set_limit() {
    limit_ = capacity_;
    if (code_ == nullptr || ctx_ == nullptr || ctx_->code_base == nullptr) return;
    const auto begin = reinterpret_cast<uintptr_t>(code_);
    const auto area = reinterpret_cast<uintptr_t>(ctx_->code_base);
    const auto high = reinterpret_cast<uintptr_t>(code_high_end(ctx_));
    if (begin < area || begin >= high) return;
    const uintptr_t pool = high - static_cast<uintptr_t>(pool_bytes(ctx_));
    const uintptr_t words = pool > begin ? (pool - begin) / sizeof(CodeWord) : 0;
    if (words < static_cast<uintptr_t>(limit_)) limit_ = static_cast<int32_t>(words);
}

int ExpressionCompiler::after_interning() {
    set_limit();
    return len_ > limit_ ? err::codeOverflow : err::ok;
}

int ExpressionCompiler::room(int32_t words) {
    return words > limit_ - len_ ? err::codeOverflow : err::ok;
}

void ExpressionCompiler::event(char kind, int32_t a, int32_t b, const char* text, int32_t length) {
    scan::compile_event(ctx_, kind, a, b, text, length);
}

int ExpressionCompiler::push(const OperatorStackEntry& entry) {
    if (top_ >= op_capacity_) return err::tooManyNestedSubexpr;
    ops_[top_++] = entry;
    return err::ok;
}

// ---------------------------------------------------------------------------------------------
// Main loop.

int ExpressionCompiler::run() {
    // The result count is written into call and subscript operands.
    if (nargout > kMaxCodeCount)
        return raise_error(ctx_, err::incorrectNargout, -1, 0, nargout, nullptr);
    start_len_ = len_;
    operand_expected_ = true;
    int32_t steps = 0;
    while (p_ < length_) {
        if (top_ >= op_capacity_) return err::tooManyNestedSubexpr;
        // A long expression stops at a break request like running code.
        if (++steps == kStepsBetweenPolls) {
            if (poll_abort(ctx_)) return err::halted;
            steps = 0;
        }
        if (int e = operand_expected_ ? operand() : operator_position()) return e;
    }
    return finish();
}

int ExpressionCompiler::operand() {
    const char c = text_[p_];
    const char next = p_ + 1 < length_ ? text_[p_ + 1] : '\0';
    // The marker may fill its 8 bytes without a terminator.
    char open[sizeof ctx_->verbatim_open + 1] = {};
    std::memcpy(open, ctx_->verbatim_open, sizeof ctx_->verbatim_open);
    if (scan::starts_with(text_, length_, p_, open)) return verbatim();
    if (is_digit(c) || (c == '.' && is_digit(next))) return number();
    if (c == '\'') return string_literal();
    if (is_name_start(c)) return name();
    switch (c) {
        case '(':
            if (int e = push(kPrecGroup, EntryKind::group)) return e;
            ++p_;
            return err::ok;
        case '[':
            if (int e = push(kPrecMatrix, EntryKind::matrix)) return e;
            if (int e = push(kPrecRow, EntryKind::matrix_row)) return e;
            ++p_;
            return err::ok;
        case '{':
            if (int e = push(kPrecCell, EntryKind::cell)) return e;
            if (int e = push(kPrecRow, EntryKind::cell_row)) return e;
            ++p_;
            return err::ok;
        case ':':
            return lone_colon();
        case '@':
            return at_form();
        default:
            break;
    }
    // A closing bracket right after its opening one closes an empty list.
    if (closes(c) && p_ > 0) {
        const char before = text_[p_ - 1];
        if ((c == ')' && before == '(') || (c == ']' && before == '[') ||
            (c == '}' && before == '{')) {
            if (int e = empty_list(); e != err::unrecognizedToken) return e;
        }
    }
    for (int32_t row = 0; row < kOperatorCount; ++row) {
        const OperatorEntry& op = operator_table()[row];
        if (op.kind != OperatorKind::prefix) continue;
        const auto n = static_cast<int32_t>(strnlen(op.text, sizeof op.text));
        if (n > 0 && p_ + n <= length_ && std::memcmp(text_ + p_, op.text, n) == 0) {
            if (int e = push(operator_entry(op.precedence, EntryKind::prefix, row))) return e;
            p_ += n;
            return err::ok;
        }
    }
    return scan::raise_with_char(ctx_, err::unrecognizedToken, c);
}

int ExpressionCompiler::operator_position() {
    const char c = text_[p_];
    const char next = p_ + 1 < length_ ? text_[p_ + 1] : '\0';
    switch (c) {
        case ')':
            return close_paren(false);
        case ',':
            return comma();
        case ';':
            return semicolon();
        case ']':
            return close_bracket();
        case '}':
            return close_brace(false);
        case ':':
            return colon();
        case '(':
            return open_paren();
        case '{':
            return open_brace();
        case '.':
            if (is_name_start(next) || next == '(') return field_access();
            break;
        default:
            break;
    }
    return operator_symbol();
}

int ExpressionCompiler::finish() {
    if (operand_expected_) return err::incompleteExpr;
    if (int e = reduce(0)) return e;
    if (top_ > 0) {
        if (top_ != 1 || !top_is(EntryKind::query_call)) return err::incompleteExpr;
        // The pending call of a "?" row after a verbatim block: its argument is the value
        // that followed it, and it gives no value.
        const int32_t opcode = kFirstExtensionOpcode + top_entry().callee();
        if (opcode > UINT16_MAX) return err::compOutOfMemory;
        if (int e = room(kExtensionCallWords)) return e;
        put(opcode);
        put(1);
        put(0);
        --top_;
        last_count_ = 0;
    }
    if (last_count_ < nargout) {
        return raise_error(ctx_, err::incorrectNargout, -1, 0, last_count_, nullptr);
    }
    if (ctx_->optimisation_level > 3) fold_constants(code_, start_len_, &len_);
    return err::ok;
}

// ---------------------------------------------------------------------------------------------
// Separators and brackets.

int ExpressionCompiler::comma() {
    if (int e = reduce(kPrecComma)) return e;
    if (top_ == 0) return target_mode ? err::unexpectedExprEnd : err::unexpectedComma;
    switch (top_kind()) {
        case EntryKind::cell_row:
        case EntryKind::matrix_row:
            if (top_entry().values_before() + 1 >= kMaxCodeCount) {
                if (int e = join_row_piece(top_entry())) return e;
            }
            ++top_entry().values_before();
            ++p_;
            operand_expected_ = true;
            return err::ok;
        case EntryKind::core_call:
        case EntryKind::extension_call:
        case EntryKind::extension_call_named:
        case EntryKind::user_call:
        case EntryKind::paren_index:
        case EntryKind::brace_index:
        case EntryKind::call_by_name:
            ++top_entry().values_before();
            ++p_;
            operand_expected_ = true;
            return err::ok;
        default:
            return err::unexpectedComma;
    }
}

int ExpressionCompiler::semicolon() {
    if (int e = reduce(kPrecVertcat)) return e;
    EntryKind row;
    if (top_is(EntryKind::matrix)) {
        row = EntryKind::matrix_row;
    } else if (top_is(EntryKind::cell)) {
        row = EntryKind::cell_row;
    } else {
        return err::unexpectedSemicolon;
    }
    // The rows so far and the next one are joined by the vertcat operator.
    if (int e = push(operator_entry(kPrecVertcat, EntryKind::binary, kRowVertcat))) return e;
    if (int e = push(kPrecRow, row)) return e;
    ++p_;
    operand_expected_ = true;
    return err::ok;
}

// An operand position holds a closing bracket right after its opening one: an empty argument
// list, subscript, matrix or cell. err::unrecognizedToken (not raised) when the bracket closes
// nothing that may be empty; the caller then reports the character.
int ExpressionCompiler::empty_list() {
    const char c = text_[p_];
    if (c == ')') {
        switch (top_kind()) {
            case EntryKind::core_call:
            case EntryKind::extension_call:
            case EntryKind::extension_call_named:
            case EntryKind::user_call:
            case EntryKind::call_by_name:
            case EntryKind::paren_index:
                return close_paren(true);
            default:
                return err::unrecognizedToken;
        }
    }
    if (c == '}' && top_is(EntryKind::brace_index)) return close_brace(true);
    const EntryKind row = c == ']' ? EntryKind::matrix_row : EntryKind::cell_row;
    const EntryKind list = c == ']' ? EntryKind::matrix : EntryKind::cell;
    if (top_ < 2 || ops_[top_ - 1].kind != row || ops_[top_ - 2].kind != list ||
        ops_[top_ - 1].values_before() != 0)
        return err::unrecognizedToken;
    if (c == ']') {
        if (int e = room(1)) return e;
        put(static_cast<int32_t>(Opcode::empty_matrix));
    } else {
        if (int e = room(2)) return e;
        put(kOpMakeList);
        put(0);
        event('c', 0, 1, "$makelist", 9);
    }
    top_ -= 2;
    ++p_;
    last_count_ = 1;
    operand_expected_ = false;
    return err::ok;
}

int ExpressionCompiler::close_paren(bool empty) {
    if (!empty) {
        if (int e = reduce(kPrecGroup)) return e;
    }
    if (top_ == 0) return err::unexpectedExprEnd;
    OperatorStackEntry& e = top_entry();
    const bool top_level = top_ == 1 && p_ + 1 == length_;
    const int32_t nargs = empty ? e.values_before() : e.values_before() + 1;
    const OperatorStackEntry call = e;
    int result = err::ok;
    switch (e.kind) {
        case EntryKind::group:
            --top_;
            ++p_;
            break;
        case EntryKind::core_call:
            --top_;
            ++p_;
            result = close_core_call(call, nargs, top_level);
            break;
        case EntryKind::extension_call:
        case EntryKind::extension_call_named:
            --top_;
            ++p_;
            result = emit_extension_call(call.callee(), nargs, top_level, call.call_flags());
            break;
        case EntryKind::user_call:
            --top_;
            ++p_;
            result = emit_user_call(call.callee(), nargs, top_level);
            break;
        case EntryKind::call_by_name:
            --top_;
            ++p_;
            result = emit_call_by_name(call, nargs, top_level);
            break;
        case EntryKind::paren_index:
            return close_subscript(e, nargs, top_level);
        case EntryKind::paren_computed_field: {
            if (e.values_before() + 1 > kMaxCodeCount) return err::tooManyIndices;
            if (int r = room(3)) return r;
            put(static_cast<int32_t>(Opcode::index_paren_field_value));
            put(e.values_before() + 1);
            put(e.colon_mask());
            last_count_ = 1;
            ++p_;
            if (e.opcode() == static_cast<int32_t>(Opcode::read_chain_index)) {
                e = OperatorStackEntry(kPrecChain, EntryKind::read_chain);
            } else if (e.opcode() == static_cast<int32_t>(Opcode::assign_chain_index)) {
                e = OperatorStackEntry(kPrecChain, EntryKind::assign_chain);
            } else {
                --top_;
            }
            break;
        }
        case EntryKind::computed_field:
            if (int r = room(1)) return r;
            put(static_cast<int32_t>(Opcode::field_by_value));
            last_count_ = 1;
            --top_;
            ++p_;
            break;
        default:
            return err::unexpectedRightPar;
    }
    operand_expected_ = false;
    return result;
}

// ")" of a "(" subscript: [opcode][n][mask] with the result count for 104 and 115, or combined
// with a following ".name" into 106 and with ".(" into 107 (closed by the computed name's ")").
// A subscript of a read chain returns to the chain; a plain one of an assignment chain (117)
// ends it.
int ExpressionCompiler::close_subscript(OperatorStackEntry& e, int32_t n, bool top_level) {
    if (n > kMaxCodeCount) return err::tooManyIndices;
    ++p_;
    event('a', n, 0, nullptr, 0);
    const int32_t opcode = e.opcode();
    const char dot = p_ < length_ ? text_[p_] : '\0';
    const char after = p_ + 1 < length_ ? text_[p_ + 1] : '\0';
    bool stored = false;  // a plain 117: the elements are assigned, the chain is over
    if (dot == '.' && (after == '(' || is_name_start(after))) {
        if (int r = convert_pending_call()) return r;
    }
    if (dot == '.' && after == '(') {
        e.kind = EntryKind::paren_computed_field;
        e.values_before() = n - 1;
        p_ += 2;
        operand_expected_ = true;
        return err::ok;
    }
    if (dot == '.' && is_name_start(after)) {
        const int32_t start = p_ + 1;
        const int32_t end = identifier_end(text_, length_, start);
        if (end - start > kMaxName)
            return raise_name(err::nameTooLong, -1, text_ + start, end - start);
        SymbolId id = 0;
        if (int r = name_pool_intern(ctx_, text_ + start, end - start, kMaxName, &id)) return r;
        if (int r = after_interning()) return r;
        if (int r = room(4)) return r;
        put(static_cast<int32_t>(Opcode::index_paren_field));
        put(n);
        put(e.colon_mask());
        put(id);
        event('f', 0, 0, text_ + start, end - start);
        p_ = end;
        last_count_ = 1;
    } else {
        stored = opcode == static_cast<int32_t>(Opcode::assign_chain_index);
        const bool counted = opcode == static_cast<int32_t>(Opcode::index_paren) ||
                             opcode == static_cast<int32_t>(Opcode::read_chain_index);
        // A subscript asks for one value, or at the top level for nargout or the default: a
        // count of 0 would drop the value and the reference that the chain's end reads.
        const int32_t results = !top_level ? 1 : nargout >= 1 ? nargout : -1;
        if (int r = room(counted ? 4 : 3)) return r;
        put(opcode);
        put(n);
        put(e.colon_mask());
        if (counted) put(results);
        last_count_ = counted && results >= 0 ? results : 1;
    }
    if (opcode == static_cast<int32_t>(Opcode::read_chain_index)) {
        e = OperatorStackEntry(kPrecChain, EntryKind::read_chain);
    } else if (opcode == static_cast<int32_t>(Opcode::assign_chain_index) && !stored) {
        e = OperatorStackEntry(kPrecChain, EntryKind::assign_chain);
    } else {
        --top_;
    }
    operand_expected_ = false;
    // 117 assigns to the elements and takes v, the Reference and the indices: it ends the
    // chain (no 116 follows) and must end the target.
    if (stored && p_ < length_ && text_[p_] != ',' && text_[p_] != ']' && text_[p_] != ')')
        return err::badAsgnVar;
    return err::ok;
}

int ExpressionCompiler::close_bracket() {
    if (int e = reduce(kPrecMatrix)) return e;
    if (top_ == 0) return err::unexpectedExprEnd;
    if (!top_is(EntryKind::matrix)) return err::unexpectedRightBracket;
    --top_;
    ++p_;
    last_count_ = 1;
    return err::ok;
}

int ExpressionCompiler::close_brace(bool empty) {
    if (!empty) {
        if (int e = reduce(kPrecCell)) return e;
    }
    if (top_ == 0) return err::unexpectedExprEnd;
    OperatorStackEntry& e = top_entry();
    if (e.kind == EntryKind::brace_index) {
        const int32_t n = empty ? e.values_before() : e.values_before() + 1;
        if (n > kMaxCodeCount) return err::tooManyIndices;
        if (int r = room(3)) return r;
        put(static_cast<int32_t>(Opcode::index_brace));
        put(n);
        put(e.colon_mask());
        event('a', n, 0, nullptr, 0);
    } else if (e.kind != EntryKind::cell) {
        return err::unexpectedRightBrace;
    }
    --top_;
    ++p_;
    last_count_ = 1;
    operand_expected_ = false;
    return err::ok;
}

// ":" after an operand: a range a:b, its third operand, or the else part of a pending "?".
int ExpressionCompiler::colon() {
    if (int e = reduce(kPrecOrElse)) return e;
    // A range of three operands already is complete: a:b:c:d is (a:b:c):d.
    if (top_is(EntryKind::range) && top_entry().second_colon() == 1) {
        if (int e = room(3)) return e;
        if (int e = emit_operator_call(kRowColon, 3)) return e;
        --top_;
    }
    if (top_is(EntryKind::range)) {
        top_entry().second_colon() = 1;
    } else if (top_is(EntryKind::short_circuit) && top_entry().precedence == kPrecConditional &&
               top_entry().complete() == 0) {
        // Jump over the else part; the "?" jump lands on it.
        if (int e = room(2)) return e;
        put(static_cast<int32_t>(Opcode::jump));
        const int32_t operand = len_;
        put(-1);
        if (int e = patch_jumps(top_entry().pending_jumps())) return e;
        top_entry().pending_jumps() = operand;
        top_entry().complete() = 1;
    } else {
        OperatorStackEntry range(kPrecRange, EntryKind::range);
        range.opcode() = kOpColon;
        if (int e = push(range)) return e;
    }
    ++p_;
    operand_expected_ = true;
    return err::ok;
}

// A lone ":" as an index selects everything and pushes no value: it sets its bit of the
// colon mask. It must stand as a whole index, followed by "," or the subscript's bracket.
int ExpressionCompiler::lone_colon() {
    const bool paren = top_is(EntryKind::paren_index);
    if (!paren && !top_is(EntryKind::brace_index)) return err::unexpectedColon;
    if (p_ + 1 >= length_) return err::unexpectedColon;
    const char next = text_[p_ + 1];
    if (next != ',' && next != (paren ? ')' : '}')) return err::unexpectedColon;
    OperatorStackEntry& e = top_entry();
    if (e.values_before() > 15) return err::indexOutOfRange;
    e.colon_mask() |= 1 << e.values_before();
    ++p_;
    operand_expected_ = false;
    return err::ok;
}

// "(" after an operand: "()" calls the value through feval; with nothing open and several
// results asked (outside target mode) any argument list does; otherwise the value is indexed,
// a chain turning into its own subscript.
int ExpressionCompiler::open_paren() {
    const bool chain = top_is(EntryKind::read_chain) || top_is(EntryKind::assign_chain);
    if (!chain && p_ + 1 < length_ && text_[p_ + 1] == ')') {
        const bool top_level = top_ == 0 && p_ + 2 == length_;
        p_ += 2;
        return emit_core_call(find_core_row("feval", 5), 1, top_level);
    }
    const int32_t indices = count_subscript_indices(text_ + p_ + 1, length_ - p_ - 1);
    if (indices > kMaxCodeCount) return err::tooManyIndices;
    if (top_ == 0 && nargout > 1 && !target_mode) {
        // The value computed so far is feval's first argument.
        if (int e = push(call_entry(kPrecCall, EntryKind::core_call, find_core_row("feval", 5),
                                    start_len_, 1, 0)))
            return e;
    } else if (chain) {
        OperatorStackEntry& e = top_entry();
        const auto opcode =
            e.kind == EntryKind::read_chain ? Opcode::read_chain_index : Opcode::assign_chain_index;
        e = subscript_entry(EntryKind::paren_index, opcode, indices);
    } else if (int e =
                   push(subscript_entry(EntryKind::paren_index, Opcode::index_paren, indices))) {
        return e;
    }
    ++p_;
    operand_expected_ = true;
    return err::ok;
}

int ExpressionCompiler::open_brace() {
    if (int e = convert_pending_call()) return e;
    const int32_t indices = count_subscript_indices(text_ + p_ + 1, length_ - p_ - 1);
    if (indices > kMaxCodeCount) return err::tooManyIndices;
    if (int e = push(subscript_entry(EntryKind::brace_index, Opcode::index_brace, indices)))
        return e;
    ++p_;
    operand_expected_ = true;
    return err::ok;
}

// ".name" after an operand: [102][SymbolId]; ".(": a computed field name, [103] at its ")".
int ExpressionCompiler::field_access() {
    if (int e = convert_pending_call()) return e;
    if (text_[p_ + 1] == '(') {
        if (int e = push(subscript_entry(EntryKind::computed_field, Opcode::field_by_value, 0)))
            return e;
        p_ += 2;
        operand_expected_ = true;
        return err::ok;
    }
    const int32_t start = p_ + 1;
    const int32_t end = identifier_end(text_, length_, start);
    if (end - start > kMaxName) return raise_name(err::nameTooLong, -1, text_ + start, end - start);
    SymbolId id = 0;
    if (int e = name_pool_intern(ctx_, text_ + start, end - start, kMaxName, &id)) return e;
    if (int e = after_interning()) return e;
    if (int e = room(2)) return e;
    put(static_cast<int32_t>(Opcode::field_by_name));
    put(id);
    event('f', 0, 0, text_ + start, end - start);
    p_ = end;
    last_count_ = 1;
    return err::ok;
}

// The operator table, scanned in row order for the first text that matches.
int ExpressionCompiler::operator_symbol() {
    for (int32_t row = 0; row < kOperatorCount; ++row) {
        const OperatorEntry& op = operator_table()[row];
        const auto n = static_cast<int32_t>(strnlen(op.text, sizeof op.text));
        if (n == 0 || p_ + n > length_ || std::memcmp(text_ + p_, op.text, n) != 0) continue;
        switch (op.kind) {
            case OperatorKind::binary:
                if (int e = reduce(op.precedence)) return e;
                if (int e = push(operator_entry(op.precedence, EntryKind::binary, row))) return e;
                p_ += n;
                operand_expected_ = true;
                return err::ok;
            case OperatorKind::postfix:
                if (int e = reduce(op.precedence)) return e;
                if (int e = emit_operator_call(row, 1)) return e;
                p_ += n;
                return err::ok;
            case OperatorKind::short_circuit: {
                // "?" and "||" reduce to 13, "&&" to 14; each leaves a jump to patch.
                const bool query = row == kRowQuery;
                if (int e = reduce(query ? kPrecOrElse : op.precedence)) return e;
                if (int e = room(2)) return e;
                const auto jump = query               ? Opcode::jump_if_false
                                  : row == kRowOrElse ? Opcode::or_else
                                                      : Opcode::and_then;
                put(static_cast<int32_t>(jump));
                const int32_t operand = len_;
                put(-1);
                if (int e = push(short_circuit_entry(op.precedence, operand, !query))) return e;
                p_ += n;
                operand_expected_ = true;
                return err::ok;
            }
            default:
                // A prefix operator cannot follow an operand.
                return scan::raise_with_char(ctx_, err::unrecognizedToken, text_[p_]);
        }
    }
    return scan::raise_with_char(ctx_, err::unrecognizedToken, text_[p_]);
}

// A field access or brace index that follows an operand inside an argument list turns the
// pending call into a call by name, whose list expansion takes the values it may give. The
// name is pushed after the arguments, so index keywords inside them count the same values.
int ExpressionCompiler::convert_pending_call() {
    // A chain on a variable (c{:}, s.f) or a subscript followed by a field (s(1:2).f) is the
    // operand itself: the call whose argument it is lies just below it.
    int32_t at = top_;
    if (at > 0 && (ops_[at - 1].kind == EntryKind::read_chain ||
                   ops_[at - 1].kind == EntryKind::paren_index))
        --at;
    if (at == 0) return err::ok;
    const EntryKind kind = ops_[at - 1].kind;
    if (kind != EntryKind::core_call && kind != EntryKind::extension_call &&
        kind != EntryKind::extension_call_named && kind != EntryKind::user_call)
        return err::ok;
    // isdefined tests a variable it names and a discarded assert leaves no code: both keep
    // their direct call, whose close checks them.
    if (kind == EntryKind::core_call) {
        const auto opcode =
            static_cast<CodeWord>(core_builtin_table()[ops_[at - 1].callee()].opcode);
        if (opcode == kOpIsdefined || opcode == kOpAssert) return err::ok;
    }
    if (int e = convert_to_call_by_name(ctx_, ops_, at)) return e;
    return after_interning();
}

}  // namespace expr

// ---------------------------------------------------------------------------------------------
// Interface.

int compile_expression(EngineContext* ctx, int32_t library, const char* text, int32_t* pos,
                       int32_t length, int32_t* opstack, int32_t opstack_capacity, CodeWord* code,
                       int32_t capacity, int32_t* code_length, int32_t nargout, bool display,
                       bool declare_functions, const char* names, int32_t name_count,
                       int32_t* value_count, int32_t* last_load, bool target_mode) {
    return expr::compile_expression(ctx, library, text, pos, length, opstack, opstack_capacity,
                                    code, capacity, code_length, nargout, display,
                                    declare_functions, names, name_count, value_count, last_load,
                                    target_mode, nullptr);
}

int expr::compile_expression(EngineContext* ctx, int32_t library, const char* text, int32_t* pos,
                             int32_t length, int32_t* opstack, int32_t opstack_capacity,
                             CodeWord* code, int32_t capacity, int32_t* code_length,
                             int32_t nargout, bool display, bool declare_functions,
                             const char* names, int32_t name_count, int32_t* value_count,
                             int32_t* last_load, bool target_mode, LocalNameIndex* name_index) {
    if (value_count) *value_count = 0;
    if (last_load) *last_load = -1;
    if (ctx == nullptr || pos == nullptr || code_length == nullptr || *code_length < 0 ||
        (text == nullptr && length > 0) || (code == nullptr && capacity > 0) ||
        (opstack == nullptr && opstack_capacity > 0))
        return err::badArg;
    expr::ExpressionCompiler c(
        ctx, library, text, length, *pos, reinterpret_cast<OperatorStackEntry*>(opstack),
        opstack_capacity / kOperatorEntryWords, 0, code, capacity, *code_length, names, name_count);
    c.nargout = nargout;
    c.display = display;
    c.declare_functions = declare_functions;
    c.target_mode = target_mode;
    c.name_index = name_index;
    const int e = c.run();
    *pos = c.pos();
    *code_length = c.code_length();
    if (last_load) *last_load = c.last_load();
    if (value_count && e == err::ok) *value_count = c.value_count();
    return e;
}

int emit_operator_call(EngineContext* ctx, int32_t library, CodeWord* code, int32_t capacity,
                       int32_t* code_length, int32_t operator_row, int32_t nargs) {
    if (operator_row < 0 || operator_row >= kOperatorCount) return err::badArg;
    expr::ExpressionCompiler c(ctx, library, nullptr, 0, 0, nullptr, 0, 0, code, capacity,
                               *code_length, nullptr, 0);
    const int e = c.emit_operator_call(operator_row, nargs);
    *code_length = c.code_length();
    return e;
}

int reduce_operator_stack(EngineContext* ctx, int32_t library, CodeWord* code, int32_t capacity,
                          const char* text, int32_t pos, const char* names, int32_t* code_length,
                          OperatorStackEntry* opstack, int32_t* top, int32_t min_precedence) {
    const int32_t length = text ? pos : 0;
    expr::ExpressionCompiler c(ctx, library, text, length, pos, opstack, *top, *top, code, capacity,
                               *code_length, names, 0);
    const int e = c.reduce(min_precedence);
    *code_length = c.code_length();
    *top = c.top();
    return e;
}

int emit_string_literal(EngineContext* ctx, const char* text, int32_t length, CodeWord* code,
                        int32_t capacity, int32_t* code_length) {
    expr::ExpressionCompiler c(ctx, 0, nullptr, 0, 0, nullptr, 0, 0, code, capacity, *code_length,
                               nullptr, 0);
    const int e = c.emit_raw_text(static_cast<CodeWord>(Opcode::string8), text, length,
                                  ctx->compiler_option != 0);
    *code_length = c.code_length();
    return e;
}

}  // namespace mervato
