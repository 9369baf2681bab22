// Reduction of the operator stack: operator calls, ranges, the short-circuit and conditional
// jumps, matrix and cell rows, the ends of chains, and anonymous functions, whose body code is
// replaced by the arguments of the inline call. Jumps are patched relative to the end of their
// instruction and must fit their 16-bit operand.
#include <cstring>

#include "compiler/compiler.h"
#include "compiler/expression_state.h"

namespace mervato {

namespace expr {

namespace {

// Kinds closed by their own bracket: a reduction stops under them.
bool stops_reduction(EntryKind kind) {
    switch (kind) {
        case EntryKind::query_call:
        case EntryKind::group:
        case EntryKind::cell:
        case EntryKind::matrix:
        case EntryKind::core_call:
        case EntryKind::extension_call:
        case EntryKind::extension_call_named:
        case EntryKind::user_call:
        case EntryKind::paren_index:
        case EntryKind::brace_index:
        case EntryKind::computed_field:
        case EntryKind::paren_computed_field:
        case EntryKind::call_by_name:
            return true;
        default:
            return false;
    }
}

}  // namespace

int ExpressionCompiler::reduce(int32_t min_precedence) {
    int32_t reduced = 0;
    while (top_ > 0) {
        OperatorStackEntry& e = top_entry();
        if (e.precedence < min_precedence || stops_reduction(e.kind)) break;
        if (int r = room(3)) return r;
        const bool conditional =
            e.kind == EntryKind::short_circuit && e.precedence == kPrecConditional;
        if (int r = reduce_entry(e, reduced)) return r;
        ++reduced;
        // At 12 the reduction ends with the conditional it completed.
        if (conditional && min_precedence == kPrecConditional) break;
    }
    return err::ok;
}

// Emits the top entry's code and pops it.
int ExpressionCompiler::reduce_entry(OperatorStackEntry& e, int32_t reduced_before) {
    switch (e.kind) {
        case EntryKind::binary:
            if (int r = emit_operator_call(e.operator_row(), 2)) return r;
            break;
        case EntryKind::prefix:
            if (int r = emit_operator_call(e.operator_row(), 1)) return r;
            break;
        case EntryKind::range:
            if (int r = emit_operator_call(kRowColon, e.second_colon() == 0 ? 2 : 3)) return r;
            break;
        case EntryKind::short_circuit:
            if (e.precedence == kPrecConditional) {
                if (e.complete() == 0)
                    return raise_error(ctx_, err::incorrectNargin, -1, 0, -1, "?:");
                if (int r = patch_jumps(e.pending_jumps())) return r;
                event('c', 3, 1, "?:", 2);
            } else {
                if (int r = patch_jumps(e.pending_jumps())) return r;
                event('c', 2, 1, e.precedence == kPrecOrElse ? "||" : "&&", 2);
            }
            last_count_ = 1;
            break;
        case EntryKind::cell_row:
        case EntryKind::matrix_row:
            if (int r = emit_row(e)) return r;
            break;
        case EntryKind::anonymous:
            return reduce_anonymous(top_ - 1, reduced_before);
        case EntryKind::read_chain:
            put(static_cast<int32_t>(Opcode::read_chain_end));
            break;
        case EntryKind::assign_chain:
            put(static_cast<int32_t>(Opcode::assign_chain_end));
            break;
        default:
            break;
    }
    --top_;
    return err::ok;
}

// The values of a row: [64][n] (horzcat) for a matrix row, [67][n] (a list) for a cell row.
// A cell row joined in pieces before has the list of those pieces below its later
// elements: they become a list of their own, and horzcat appends it.
int ExpressionCompiler::emit_row(const OperatorStackEntry& row) {
    const bool cell = row.kind == EntryKind::cell_row;
    const bool pieces = cell && row.joined() != 0;
    const int32_t n = pieces ? row.values_before() : row.values_before() + 1;
    if (int r = room(pieces ? 4 : 2)) return r;
    if (cell) {
        put(kOpMakeList);
        put(n);
        event('c', n, 1, "$makelist", 9);
    }
    if (!cell || pieces) {
        put(kOpHorzcat);
        put(cell ? 2 : n);
        event('c', cell ? 2 : n, 1, "horzcat", 7);
    }
    last_count_ = 1;
    return err::ok;
}

// A row whose element count would pass what a count operand holds is joined in pieces: the
// elements so far become one value, the first element of the rest. Joining a matrix row's
// pieces with horzcat gives the value of one join, and horzcat of two lists appends them.
int ExpressionCompiler::join_row_piece(OperatorStackEntry& row) {
    if (int r = emit_row(row)) return r;
    row.values_before() = 0;
    if (row.kind == EntryKind::cell_row) row.joined() = 1;
    return err::ok;
}

// Walks a chain of pending jump operands (each holding the position of the previous one, -1
// ending it) and points every jump at the current position.
int ExpressionCompiler::patch_jumps(int32_t head) {
    for (int32_t at = head; at >= 0;) {
        const int32_t previous = code_[at];
        const int32_t offset = len_ - (at + 1);
        if (offset > INT16_MAX) return err::compOutOfMemory;
        code_[at] = static_cast<CodeWord>(offset);
        at = previous;
    }
    return err::ok;
}

// The function an operator row stands for: a user function visible from the library, the first
// extension row of that name (not a method) whose limits admit the call and that gives results,
// or the core built-in.
int ExpressionCompiler::emit_operator_call(int32_t row, int32_t nargs) {
    if (int r = room(5)) return r;
    const OperatorEntry& op = operator_table()[row];
    const auto name_length = static_cast<int32_t>(strnlen(op.name, sizeof op.name));
    const auto text_length = static_cast<int32_t>(strnlen(op.text, sizeof op.text));
    char name[sizeof op.name + 1] = {};
    std::memcpy(name, op.name, static_cast<size_t>(name_length));
    last_count_ = 1;
    if (core_operator_[row] >= 0) return emit_core_operator(row, core_operator_[row], nargs);

    int32_t user = find_function(ctx_, name, name_length, nullptr, 0, library_, true, nullptr);
    if (user >= 0) {
        if (int r = user_row_for_call(user, &user)) return r;
        put(static_cast<int32_t>(Opcode::call_function));
        put(user);
        put(nargs);
        put(1);
        event('c', nargs, 1, op.text, text_length);
        return err::ok;
    }

    const ExtensionEntry* entry = nullptr;
    int32_t position = -1;
    bool candidate = false;  // a row of the name that another argument count might take
    while ((entry = find_extension_by_name(ctx_, name, entry, 0, &position)) != nullptr) {
        if (entry->type_index > 0 || extension_outputs(*entry).max <= 0) continue;
        candidate = true;
        if (!admits(extension_inputs(*entry), nargs)) continue;
        const int32_t opcode = kFirstExtensionOpcode + position;
        if (opcode > UINT16_MAX) return err::compOutOfMemory;
        put(opcode);
        put(nargs);
        put(1);
        event('c', nargs, 1, op.text, text_length);
        return err::ok;
    }

    const int32_t core = find_core_row(name, name_length);
    if (core < 0) return raise_error(ctx_, err::undefFun, -1, 0, -1, op.text);
    if (!candidate) core_operator_[row] = static_cast<int16_t>(core);
    return emit_core_operator(row, core, nargs);
}

// The core built-in of an operator row, checked against the counts.
int ExpressionCompiler::emit_core_operator(int32_t row, int32_t core, int32_t nargs) {
    const OperatorEntry& op = operator_table()[row];
    const auto text_length = static_cast<int32_t>(strnlen(op.text, sizeof op.text));
    const CoreBuiltinEntry& builtin = core_builtin_table()[core];
    const ArgLimits in = decode_arg_spec(builtin.inputs, true);
    const ArgLimits out = decode_arg_spec(builtin.outputs, false);
    if (!admits(in, nargs)) return raise_error(ctx_, err::incorrectNargin, -1, 0, nargs, op.text);
    if (!admits(out, 1)) return raise_error(ctx_, err::undefFun, -1, 0, -1, op.text);
    put(static_cast<int32_t>(builtin.opcode & 0xFFFF));
    if (in.variable) put(nargs);
    if (out.variable) put(1);
    event('c', nargs, 1, op.text, text_length);
    return err::ok;
}

// [opcode][length][bytes], or widened [opcode + 1][length][characters].
int ExpressionCompiler::emit_raw_text(CodeWord opcode, const char* text, int32_t length,
                                      bool widen) {
    if (length > kMaxLiteralLength) return err::exprTooLarge;
    if (int r = room(literal_words(length, widen))) return r;
    put(opcode + (widen ? 1 : 0));
    put(length);
    const int32_t at = len_;
    if (widen) {
        for (int32_t i = 0; i < length; ++i)
            put(static_cast<unsigned char>(text[i]));
    } else {
        char* bytes = reinterpret_cast<char*>(code_ + len_);
        if (length > 0) std::memcpy(bytes, text, static_cast<size_t>(length));
        if (length % 2 != 0) bytes[length] = '\0';
        len_ += (length + 1) / 2;
    }
    if (opcode == static_cast<CodeWord>(Opcode::string8)) {
        event(widen ? '4' : '3', 0, 0, reinterpret_cast<const char*>(code_ + at), length);
    }
    last_count_ = 1;
    return err::ok;
}

// The anonymous function at `entry`, reduced at the current position: its body code is
// replaced by the arguments of inline(body text, parameter names..., struct of the captured
// locals[, true]). The captured locals (distinct loads of locals that are no parameter of an
// enclosing anonymous function) are first gathered in place at the body's start, then moved to
// the end of the replacement, which every capture written before them leaves unread.
int ExpressionCompiler::reduce_anonymous(int32_t entry, int32_t reduced_before) {
    const OperatorStackEntry e = ops_[entry];
    const bool wide = ctx_->compiler_option != 0;
    int32_t close = e.parameters_at();
    while (text_[close] != ')')
        ++close;
    const int32_t body_length = p_ - (close + 1);
    if (body_length > kMaxLiteralLength) return err::exprTooLarge;
    const int32_t body = e.body_at();

    // The body's last instruction decides the trailing true (a call that may give several
    // values), unless an operator was reduced on the way here.
    int32_t last = -1;
    for (int32_t at = body; at < len_; at += instruction_length(code_ + at))
        last = at;
    const bool several = reduced_before == 0 && last >= 0 &&
                         may_give_several_values(static_cast<uint16_t>(code_[last]));

    int32_t captured = 0;
    for (int32_t at = body; at < len_;) {
        const auto opcode = static_cast<uint16_t>(code_[at]);
        const int32_t step = instruction_length(code_ + at);
        if (opcode == static_cast<uint16_t>(Opcode::load_local) ||
            opcode == static_cast<uint16_t>(Opcode::read_chain_start)) {
            const CodeWord local = code_[at + 1];
            bool keep = local >= 0 && names_ != nullptr;
            for (int32_t j = 0; keep && j < captured; ++j)
                keep = code_[body + j] != local;
            if (keep) {
                const char* name = names_ + static_cast<size_t>(local) * kImageNameBytes;
                const auto n = static_cast<int32_t>(strnlen(name, kImageNameBytes));
                int32_t matched = 0;
                keep =
                    find_anonymous_parameter(ops_, entry + 1, text_, name, n, &matched, true) != -2;
            }
            // The list never overtakes the reading: each capture came from a 2-word load.
            if (keep) code_[body + captured++] = local;
        }
        at += step;
    }

    int32_t parameters = 0;
    int32_t words = literal_words(body_length, wide);
    for (int32_t q = e.parameters_at(); q < close;) {
        if (!is_name_start(text_[q])) {
            ++q;
            continue;
        }
        const int32_t end = identifier_end(text_, close, q);
        words += literal_words(end - q, wide);
        ++parameters;
        q = end;
    }
    for (int32_t j = 0; j < captured; ++j) {
        const char* name = names_ + static_cast<size_t>(code_[body + j]) * kImageNameBytes;
        words += literal_words(static_cast<int32_t>(strnlen(name, kImageNameBytes)), wide) + 2;
    }
    words += 2 + (several ? 2 : 0) + 2;
    // The inline and struct calls count their arguments in one operand word each.
    if (parameters + 3 > kMaxCodeCount || 2 * captured > kMaxCodeCount) return err::compOutOfMemory;
    if (words > limit_ - body) return err::codeOverflow;

    // Every capture takes at least 5 words and the tail 4, so the writes below stay behind the
    // list entries not yet read.
    const int32_t list = body + words - captured;
    std::memmove(code_ + list, code_ + body, static_cast<size_t>(captured) * sizeof(CodeWord));
    len_ = body;
    const auto string8 = static_cast<CodeWord>(Opcode::string8);
    if (int r = emit_raw_text(string8, text_ + close + 1, body_length, wide)) return r;
    for (int32_t q = e.parameters_at(); q < close;) {
        if (!is_name_start(text_[q])) {
            ++q;
            continue;
        }
        const int32_t end = identifier_end(text_, close, q);
        if (int r = emit_raw_text(string8, text_ + q, end - q, wide)) return r;
        q = end;
    }
    for (int32_t j = 0; j < captured; ++j) {
        const CodeWord local = code_[list + j];
        const char* name = names_ + static_cast<size_t>(local) * kImageNameBytes;
        if (int r = emit_raw_text(string8, name,
                                  static_cast<int32_t>(strnlen(name, kImageNameBytes)), wide))
            return r;
        put(static_cast<int32_t>(Opcode::load_local));
        put(local);
    }
    put(kOpStruct);
    put(2 * captured);
    event('c', 2 * captured, 1, "struct", 6);
    if (several) {
        put(kOpTrue);
        put(0);
        event('0', 0, 0, nullptr, 0);
    }
    const int32_t arguments = 1 + parameters + 1 + (several ? 1 : 0);
    put(kOpInline);
    put(arguments);
    event('c', arguments, 1, "inline", 6);
    --top_;
    last_count_ = 1;
    return err::ok;
}

}  // namespace expr

// ---------------------------------------------------------------------------------------------
// Interface helpers.

int32_t count_subscript_indices(const char* text, int32_t length) {
    int32_t depth = 0;
    int32_t count = 1;
    char previous = '(';
    for (int32_t i = 0; i < length; ++i) {
        const char c = text[i];
        if (c == '\'' && !(previous == '.' || previous == ']' || previous == ')' ||
                           expr::is_identifier_char(previous))) {
            // A string: up to its closing quote; "\" takes the next character, "''" is a quote.
            for (++i; i < length; ++i) {
                if (text[i] == '\\') {
                    ++i;
                } else if (text[i] == '\'') {
                    if (i + 1 < length && text[i + 1] == '\'') {
                        ++i;
                    } else {
                        break;
                    }
                }
            }
        } else if (c == '(' || c == '[' || c == '{') {
            ++depth;
        } else if (c == ')' || c == ']' || c == '}') {
            if (depth == 0) return count;
            --depth;
        } else if (c == ',' && depth == 0) {
            ++count;
        }
        previous = c;
    }
    return count;
}

bool may_give_several_values(int32_t opcode) {
    if (opcode >= kFirstExtensionOpcode || opcode == static_cast<int32_t>(Opcode::call_function))
        return true;
    if (opcode < 0) return false;
    const int32_t effect = opcode_table()[static_cast<size_t>(opcode)].stack_effect;
    if (effect == kNoStackEffect) return false;
    const int32_t pushed = effect_pushed(effect);
    return pushed == kVariableCount || pushed > 1;
}

}  // namespace mervato
