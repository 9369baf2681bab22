// Names at an operand position, resolved in a fixed order (named argument, local, "+genericFun"
// hooks, user function, index keyword, extension row, core built-in, method row, declared or
// unknown), and the calls they compile to with their count operands. A row operand or opcode
// that does not fit its 16-bit word fails instead of being written wrapped.
#include <bit>
#include <cstring>

#include "compiler/compiler.h"
#include "compiler/expression_state.h"
#include "compiler/local_name_index.h"
#include "compiler/source_scan.h"

namespace mervato {

namespace expr {

bool is_identifier_char(char c) {
    return scan::is_identifier_char(c);
}
bool is_name_start(char c) {
    return scan::is_name_start(c);
}
bool is_digit(char c) {
    return scan::is_digit(c);
}

int32_t identifier_end(const char* text, int32_t length, int32_t pos) {
    while (pos < length && is_identifier_char(text[pos]))
        ++pos;
    return pos;
}

int32_t find_core_row(const char* name, int32_t n) {
    if (n <= 0 || n >= kCoreNameBytes) return -1;
    const std::span<const CoreBuiltinEntry> table = core_builtin_table();
    for (size_t i = 0; i < table.size(); ++i) {
        const CoreBuiltinEntry& row = table[i];
        if (is_core_end_row(row)) break;
        if (std::memcmp(row.name, name, static_cast<size_t>(n)) == 0 && row.name[n] == '\0')
            return static_cast<int32_t>(i);
    }
    return -1;
}

namespace {

ArgLimits limits_of(uint8_t min, uint8_t max) {
    return {min, max > kUnlimitedCount ? kArgCountUnlimited : max, true, false};
}

// The first function row of the name in any library, or -1.
int32_t any_library_row(const EngineContext* ctx, const char* name, int32_t n) {
    const SymbolId id = name_pool_find(ctx, name, n);
    if (id == 0) return -1;
    const FunctionTableEntry* rows = function_rows(ctx);
    for (int32_t r = 0; r < ctx->function_count; ++r) {
        if (is_function_row(rows[r]) && rows[r].kind == id) return r;
    }
    return -1;
}

// The first extension row of the name (NUL-terminated) that is not a method, or the last one
// that is; -1 when there is none.
int32_t find_extension_row(const EngineContext* ctx, const char* name, bool method) {
    const ExtensionEntry* row = nullptr;
    int32_t position = -1;
    int32_t found = -1;
    while ((row = find_extension_by_name(ctx, name, row, 0, &position)) != nullptr) {
        if (!method && row->type_index <= 0) return position;
        if (method && row->type_index >= 1) found = position;
    }
    return found;
}

bool takes_named_arguments(const ExtensionEntry& row) {
    return row.max_in == 'A';
}

// The first extension row of the name (NUL-terminated) that is not a method and accepts named
// arguments; -1 when there is none.
int32_t find_named_row(const EngineContext* ctx, const char* name) {
    const ExtensionEntry* row = nullptr;
    int32_t position = -1;
    while ((row = find_extension_by_name(ctx, name, row, 0, &position)) != nullptr) {
        if (row->type_index <= 0 && takes_named_arguments(*row)) return position;
    }
    return -1;
}

// The name of a function row (for events), or an empty text.
void row_name(const EngineContext* ctx, int32_t row, const char** name, int* length) {
    *name = "";
    *length = 0;
    if (row <= 0 || row >= ctx->function_count || !is_function_row(function_rows(ctx)[row])) return;
    if (name_pool_get(ctx, function_rows(ctx)[row].kind, name, length) != 0) {
        *name = "";
        *length = 0;
    }
}

}  // namespace

ArgLimits extension_inputs(const ExtensionEntry& row) {
    return limits_of(row.min_in, row.max_in);
}
ArgLimits extension_outputs(const ExtensionEntry& row) {
    return limits_of(row.min_out, row.max_out);
}
bool admits(const ArgLimits& limits, int32_t count) {
    return count >= limits.min && count <= limits.max;
}

// Errors that show a name: it is copied out of the text first, because the message is
// composed in the free DataStack room where the statement records (and so the text) may lie.
int ExpressionCompiler::raise_name(int code, int32_t number, const char* name, int32_t n) {
    constexpr int32_t kShown = 64;
    char copy[kShown + 1];
    const int32_t shown = n < kShown ? n : kShown;
    std::memcpy(copy, name, static_cast<size_t>(shown));
    copy[shown] = '\0';
    // Messages show the name through %S (length in the number) or %n with %i.
    const bool by_length = code == err::unknownFun || code == err::nameTooLong;
    return raise_error(ctx_, code, -1, 0, by_length ? shown : number, copy);
}

bool ExpressionCompiler::inside_anonymous() const {
    for (int32_t i = 0; i < top_; ++i) {
        if (ops_[i].kind == EntryKind::anonymous) return true;
    }
    return false;
}

// The requested result count of a call: 1 inside a construct or before more text; at the top
// level nargout when asked, else the callee's default with display, none without. A built-in
// or method that must give a result gives one even when none is asked for, as the assignment
// form does; the statement then drops or displays it.
int32_t ExpressionCompiler::result_count(Callee callee, int32_t min, int32_t max,
                                         bool top_level) const {
    if (!top_level) return 1;
    if (nargout >= 1) return nargout;
    if (callee == Callee::user) return display ? -1 : 0;
    if (!display) return min > 0 ? 1 : 0;
    if (min == 0 && max > 0) return -1;
    return min >= 1 ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// Names.

int ExpressionCompiler::name() {
    const int32_t start = p_;
    const int32_t end = identifier_end(text_, length_, start);
    const int32_t n = end - start;
    if (n > kMaxName) return raise_name(err::nameTooLong, -1, text_ + start, n);
    char name[kMaxName + 1];
    std::memcpy(name, text_ + start, static_cast<size_t>(n));
    name[n] = '\0';
    const char next = end < length_ ? text_[end] : '\0';
    const bool top_level = top_ == 0 && end == length_;

    bool taken = false;
    if (int e = named_argument(name, n, &taken); e != err::ok || taken) return e;

    int32_t matched = 0;
    int32_t local =
        find_local(names_, name_count_, text_ + start, length_ - start, &matched, name_index);
    if (local < 0) local = find_anonymous_parameter(ops_, top_, text_, name, n, &matched, true);
    if (local != -1) return variable(local, end);

    if (int e = claim_generic(name, n, end, &taken); e != err::ok || taken) return e;

    const int32_t row = find_function(ctx_, name, n, nullptr, 0, library_, true, nullptr);
    if (row >= 0) return user_function(row, end);

    static constexpr const char* kKeywords[] = {"beginning", "end", "matrixrow", "matrixcol"};
    for (int32_t k = 0; k < 4; ++k) {
        if (std::strcmp(name, kKeywords[k]) == 0) {
            p_ = end;
            return index_keyword(k);
        }
    }

    for (bool method : {false, true}) {
        const int32_t position = find_extension_row(ctx_, name, method);
        if (position >= 0) {
            const int32_t flags = method ? kCallMethod : 0;
            if (next == '(') {
                const ExtensionEntry* entry = get_extension_entry(ctx_, position);
                const EntryKind kind = entry->max_in == 'A' ? EntryKind::extension_call_named
                                                            : EntryKind::extension_call;
                return open_call(kind, position, 0, flags, end);
            }
            p_ = end;
            operand_expected_ = false;
            return emit_extension_call(position, 0, top_level, flags);
        }
        if (method) break;
        // Core built-ins come between the plain extension rows and the methods.
        const int32_t core = find_core_row(name, n);
        if (core >= 0) {
            if (next == '(') return open_call(EntryKind::core_call, core, 0, 0, end);
            p_ = end;
            operand_expected_ = false;
            return emit_core_call(core, 0, top_level);
        }
    }
    return unknown_name(name, n, end);
}

// name=value inside an argument list that accepts named arguments: [36][SymbolId], the key
// counting as one argument and the value as the next.
int ExpressionCompiler::named_argument(const char* name, int32_t n, bool* taken) {
    const int32_t end = p_ + n;
    if (top_ == 0 || end >= length_ || text_[end] != '=') return err::ok;
    if (end + 1 < length_ && text_[end + 1] == '=') return err::ok;
    switch (top_kind()) {
        case EntryKind::user_call:
        case EntryKind::call_by_name:
        case EntryKind::cell_row:
            break;
        case EntryKind::extension_call_named:
            top_entry().call_flags() |= kCallNamedKey;
            break;
        case EntryKind::core_call: {
            const CoreBuiltinEntry& row = core_builtin_table()[top_entry().callee()];
            if (!decode_arg_spec(row.inputs, true).named) return err::namedArg;
            break;
        }
        case EntryKind::extension_call: {
            // A later row of the same name may accept named arguments: the call moves to it.
            OperatorStackEntry& call = top_entry();
            const ExtensionEntry* row = get_extension_entry(ctx_, call.callee());
            if (row == nullptr || (call.call_flags() & (kCallMethod | kCallGeneric)))
                return err::namedArg;
            const int32_t named = find_named_row(ctx_, row->name);
            if (named < 0) return err::namedArg;
            call.kind = EntryKind::extension_call_named;
            call.callee() = named;
            call.call_flags() |= kCallNamedKey;
            break;
        }
        default:
            return err::ok;
    }
    SymbolId id = 0;
    if (int e = name_pool_intern(ctx_, name, n, kMaxName, &id)) return e;
    if (int e = after_interning()) return e;
    if (int e = room(2)) return e;
    put(static_cast<int32_t>(Opcode::named_key));
    put(id);
    ++top_entry().values_before();
    p_ = end + 1;
    operand_expected_ = true;
    *taken = true;
    return err::ok;
}

// A local (or -2, a parameter of an enclosing anonymous function): a plain load, or the start
// of a read chain (an assignment chain for a target) when a subscript or field follows.
int ExpressionCompiler::variable(int32_t local, int32_t end) {
    const char next = end < length_ ? text_[end] : '\0';
    const char after = end + 1 < length_ ? text_[end + 1] : '\0';
    const bool chain =
        next == '(' || next == '{' || (next == '.' && (is_name_start(after) || after == '('));
    event('v', 0, 0, text_ + p_, end - p_);
    if (int e = room(2)) return e;
    const int32_t at = len_;
    if (chain) {
        const bool assign = target_mode && top_ == 0;
        OperatorStackEntry entry(kPrecChain,
                                 assign ? EntryKind::assign_chain : EntryKind::read_chain);
        entry.local() = local;
        if (int e = push(entry)) return e;
        put(static_cast<int32_t>(assign ? Opcode::assign_chain_start : Opcode::read_chain_start));
        put(local);
        if (assign) last_load_ = at;
    } else {
        put(static_cast<int32_t>(Opcode::load_local));
        put(local);
        const bool alone =
            top_ == 0 && (end == length_ || next == ',' || next == ')' || next == ']');
        if (alone) last_load_ = at;
    }
    p_ = end;
    last_count_ = 1;
    operand_expected_ = false;
    return err::ok;
}

// "beginning", "end", "matrixrow", "matrixcol": [108 + which][depth][position][count] for the
// innermost "(" or "{" subscript, depth being the values stacked above the indexed object.
int ExpressionCompiler::index_keyword(int32_t which) {
    static constexpr int kMisplaced[] = {err::misplacedBeginning, err::misplacedEnd,
                                         err::misplacedMatrixrow, err::misplacedMatrixcol};
    int32_t s = top_ - 1;
    while (s >= 0 && ops_[s].kind != EntryKind::paren_index &&
           ops_[s].kind != EntryKind::brace_index)
        --s;
    if (s < 0) return kMisplaced[which];
    const OperatorStackEntry& subscript = ops_[s];
    const int32_t position = subscript.values_before() + 1;
    const int32_t count = subscript.index_count();
    if (which == 2 && position != 1 && count != 1) return err::wrongIndex;
    if (which == 3 && position != 2 && count != 1) return err::wrongIndex;
    const int32_t depth = values_above(s);
    if (depth > kMaxCodeCount || count > kMaxCodeCount) return err::compOutOfMemory;
    if (int e = room(4)) return e;
    put(static_cast<int32_t>(Opcode::index_beginning) + which);
    put(depth);
    put(position);
    put(count);
    last_count_ = 1;
    operand_expected_ = false;
    return err::ok;
}

// Values on the stack above the object that the subscript at entry s indexes: the indices it
// completed (lone colons push none) and what the constructs above it keep.
int32_t ExpressionCompiler::values_above(int32_t s) const {
    const OperatorStackEntry& subscript = ops_[s];
    const int32_t indices = subscript.values_before();
    const uint32_t done = indices < 16 ? (1u << indices) - 1 : 0xFFFFu;
    int32_t depth = indices - std::popcount(static_cast<uint32_t>(subscript.colon_mask()) & done);
    for (int32_t j = s + 1; j < top_; ++j) {
        const OperatorStackEntry& e = ops_[j];
        switch (e.kind) {
            case EntryKind::binary:
            case EntryKind::read_chain:
            case EntryKind::assign_chain:
                depth += 1;
                break;
            case EntryKind::range:
                depth += e.second_colon() == 0 ? 1 : 2;
                break;
            case EntryKind::cell_row:
            case EntryKind::matrix_row:
            case EntryKind::core_call:
            case EntryKind::extension_call:
            case EntryKind::extension_call_named:
            case EntryKind::user_call:
            case EntryKind::call_by_name:
                depth += e.values_before();
                break;
            default:
                // Prefix operators, jumps (which pop their operand), groups, brackets,
                // anonymous functions and computed fields keep nothing.
                break;
        }
    }
    return depth;
}

// Each "+genericFun" row in list order is asked whether it claims the name; the first claim
// compiles the name as a string literal followed by a call of that row with the name as first
// argument.
int ExpressionCompiler::claim_generic(const char* name, int32_t n, int32_t end, bool* taken) {
    const ExtensionEntry* row = nullptr;
    int32_t position = -1;
    while ((row = find_extension_by_name(ctx_, kGenericFunHook, row, 0, &position)) != nullptr) {
        if (row->handler == nullptr) continue;
        const auto claim = handler_as<GenericFunHandler>(*row);
        const int answer = claim(ctx_, name, n, library_, 0, 0, 0, entry_user_data(ctx_, *row));
        if (int e = after_interning()) return e;
        if (answer != 0) continue;
        *taken = true;
        if (int e = emit_raw_text(static_cast<CodeWord>(Opcode::string8), name, n,
                                  ctx_->compiler_option != 0))
            return e;
        if (end < length_ && text_[end] == '(') {
            return open_call(EntryKind::extension_call_named, position, 1, kCallGeneric, end);
        }
        p_ = end;
        operand_expected_ = false;
        return emit_extension_call(position, 1, top_ == 0 && end == length_, kCallGeneric);
    }
    return err::ok;
}

int ExpressionCompiler::user_function(int32_t row, int32_t end) {
    if (end < length_ && text_[end] == '(') {
        return open_call(EntryKind::user_call, row, 0, 0, end);
    }
    p_ = end;
    operand_expected_ = false;
    return emit_user_call(row, 0, top_ == 0 && end == length_);
}

// A name nothing resolves: with declare_functions a new row to be resolved later; inside an
// anonymous function a call of row 0 (resolved when its text is compiled again); else a user
// function of that name in any library, or err::unknownFun.
int ExpressionCompiler::unknown_name(const char* name, int32_t n, int32_t end) {
    int32_t row = -1;
    if (declare_functions) {
        if (int e = declared_row(name, n, &row)) return e;
    } else if (inside_anonymous()) {
        row = 0;
    } else {
        row = any_library_row(ctx_, name, n);
        if (row < 0) return raise_name(err::unknownFun, -1, name, n);
    }
    return user_function(row, end);
}

// A new row {name, 0, -1, 0}. The table is not grown here: growth moves the code blocks of the
// CodeArea, where the code being compiled may lie.
int ExpressionCompiler::declared_row(const char* name, int32_t n, int32_t* out) {
    if (ctx_->function_count >= ctx_->function_capacity) return err::tooManyUserFun;
    if (int e = register_function(ctx_, name, n, nullptr, 0, 0, false, false, 0, out)) return e;
    return after_interning();
}

// Inline: a call in name() then costs no more than the push it makes.
inline int ExpressionCompiler::open_call(EntryKind kind, int32_t callee, int32_t values_before,
                                         int32_t flags, int32_t end) {
    if (int e = push(call_entry(kPrecCall, kind, callee, len_, values_before, flags))) return e;
    p_ = end + 1;
    operand_expected_ = true;
    return err::ok;
}

// ---------------------------------------------------------------------------------------------
// Calls.

// The row of a call of a function row: its index must fit the 16-bit operand, and a row whose
// code offset is 0 is marked to be compiled.
int ExpressionCompiler::user_row_for_call(int32_t row, int32_t* out) {
    if (row > INT16_MAX) return err::compOutOfMemory;
    if (row > 0 && row < ctx_->function_count) {
        FunctionTableEntry& entry = function_rows(ctx_)[row];
        if (is_function_row(entry) && entry.block == kCodeNone) entry.block = kCodeWaiting;
    }
    *out = row;
    return err::ok;
}

int ExpressionCompiler::emit_user_call(int32_t row, int32_t nargs, bool top_level) {
    if (int e = user_row_for_call(row, &row)) return e;
    if (nargs > kMaxCodeCount) {
        const char* name = nullptr;
        int length = 0;
        row_name(ctx_, row, &name, &length);
        return raise_name(err::incorrectNargin, nargs, name ? name : "", length);
    }
    const int32_t results = result_count(Callee::user, 0, 0, top_level);
    if (int e = room(4)) return e;
    put(static_cast<int32_t>(Opcode::call_function));
    put(row);
    put(nargs);
    put(results);
    last_count_ = results < 0 ? 1 : results;
    const char* name = nullptr;
    int length = 0;
    row_name(ctx_, row, &name, &length);
    event('c', nargs, results, name, length);
    return err::ok;
}

int ExpressionCompiler::emit_core_call(int32_t core_row, int32_t nargs, bool top_level) {
    const CoreBuiltinEntry& row = core_builtin_table()[core_row];
    const ArgLimits in = decode_arg_spec(row.inputs, true);
    const ArgLimits out = decode_arg_spec(row.outputs, false);
    if (!admits(in, nargs) || nargs > kMaxCodeCount)
        return raise_name(err::incorrectNargin, nargs, row.name, kCoreNameBytes);
    int32_t results = 1;
    if (!top_level) {
        if (!admits(out, 1)) return raise_name(err::incorrectNargout, 1, row.name, kCoreNameBytes);
    } else {
        results = result_count(Callee::builtin, out.min, out.max, true);
        if (results >= 0 && !admits(out, results))
            return raise_name(err::incorrectNargout, results, row.name, kCoreNameBytes);
    }
    if (int e = room(1 + (in.variable ? 1 : 0) + (out.variable ? 1 : 0))) return e;
    put(static_cast<int32_t>(row.opcode & 0xFFFF));
    if (in.variable) put(nargs);
    if (out.variable) put(results);
    last_count_ = !out.variable ? out.min : results < 0 ? 1 : results;
    event('c', nargs, results, row.name, static_cast<int32_t>(strnlen(row.name, kCoreNameBytes)));
    return err::ok;
}

// ")" of a core call: a top-level assert disappears when assertions are discarded; isdefined
// tests its variable without reading it.
int ExpressionCompiler::close_core_call(const OperatorStackEntry& e, int32_t nargs,
                                        bool top_level) {
    const CoreBuiltinEntry& row = core_builtin_table()[e.callee()];
    const auto opcode = static_cast<CodeWord>(row.opcode & 0xFFFF);
    const int32_t arguments = e.arguments_at();
    if (opcode == kOpAssert && top_level && ctx_->discard_assertions != 0) {
        len_ = arguments;
        last_count_ = 0;
        return err::ok;
    }
    if (opcode == kOpIsdefined) {
        const bool load = nargs == 1 && len_ - arguments == 2 &&
                          code_[arguments] == static_cast<CodeWord>(Opcode::load_local);
        if (!load) return err::badIsDefArg;
        code_[arguments] = kOpIsdefined;
        last_count_ = 1;
        event('c', 1, 1, row.name, static_cast<int32_t>(strnlen(row.name, kCoreNameBytes)));
        return err::ok;
    }
    return emit_core_call(e.callee(), nargs, top_level);
}

// An extension row whose limits refuse the call hands it to the first row of the same name and
// kind (plain rows, or methods; one that accepts named arguments when the call has one) whose
// limits take it. When none does, the call fails as a core built-in does, with 192 when a row
// admitted the arguments and 191 otherwise: a name that has rows never becomes an undefined
// function. A "+genericFun" row has no other row to go to.
int ExpressionCompiler::emit_extension_call(int32_t position, int32_t nargs, bool top_level,
                                            int32_t flags) {
    const ExtensionEntry* row = get_extension_entry(ctx_, position);
    if (row == nullptr) return err::illegal;
    const bool method = (flags & kCallMethod) != 0;
    struct Fit {
        int32_t results;
        bool inputs;
        bool outputs;
    };
    const auto fit_of = [&](const ExtensionEntry& r) {
        const ArgLimits in = extension_inputs(r);
        const ArgLimits out = extension_outputs(r);
        const int32_t results = result_count(Callee::builtin, out.min, out.max, top_level);
        return Fit{results, admits(in, nargs) && nargs <= kMaxCodeCount,
                   results < 0 || admits(out, results)};
    };
    Fit fit = fit_of(*row);
    if ((!fit.inputs || !fit.outputs) && !(flags & kCallGeneric)) {
        // A refusal reports the result count of the first row that admitted the arguments.
        const char* name = row->name;
        const ExtensionEntry* other = nullptr;
        int32_t at = -1;
        while ((other = find_extension_by_name(ctx_, name, other, 0, &at)) != nullptr) {
            if ((other->type_index > 0) != method) continue;
            if ((flags & kCallNamedKey) && !takes_named_arguments(*other)) continue;
            const Fit candidate = fit_of(*other);
            if (candidate.inputs && candidate.outputs) {
                row = other;
                position = at;
                fit = candidate;
                break;
            }
            if (candidate.inputs && !fit.inputs) fit = candidate;
        }
    }
    if (!fit.inputs) return raise_name(err::incorrectNargin, nargs, row->name, kExtensionNameBytes);
    if (!fit.outputs)
        return raise_name(err::incorrectNargout, fit.results, row->name, kExtensionNameBytes);
    const int32_t results = fit.results;
    const int32_t opcode = kFirstExtensionOpcode + position;
    if (opcode > UINT16_MAX) return err::compOutOfMemory;
    if (int e = room(kExtensionCallWords)) return e;
    put(opcode);
    put(nargs);
    put(results);
    last_count_ = results < 0 ? 1 : results;
    event('c', nargs, results, row->name,
          static_cast<int32_t>(strnlen(row->name, kExtensionNameBytes)));
    return err::ok;
}

// ")" of a call by name: the name goes on top of the arguments (for feval [63], which leaves
// the function value, its first argument, deepest); then [333][arguments + 1][results].
int ExpressionCompiler::emit_call_by_name(const OperatorStackEntry& e, int32_t nargs,
                                          bool top_level) {
    const bool feval = e.by_feval() != 0;
    const char* name = "feval";
    int length = 5;
    if (!feval) {
        if (int r = name_pool_get(ctx_, e.callee(), &name, &length)) return r;
    }
    const bool wide = ctx_->compiler_option != 0;
    const int32_t words = feval ? 1 : literal_words(length, wide);
    const int32_t results = result_count(Callee::user, 0, 0, top_level);
    if (nargs + 1 > kMaxCodeCount) return raise_name(err::incorrectNargin, nargs, name, length);
    if (int r = room(words + 3)) return r;
    if (feval) {
        put(static_cast<int32_t>(Opcode::empty_matrix));
    } else if (int r = emit_raw_text(static_cast<CodeWord>(Opcode::string8), name, length, wide)) {
        return r;
    }
    put(static_cast<int32_t>(Opcode::call_by_name));
    put(nargs + 1);
    put(results);
    last_count_ = results < 0 ? 1 : results;
    event('c', nargs + 1, results, name, length);
    return err::ok;
}

}  // namespace expr

// ---------------------------------------------------------------------------------------------
// Interface helpers.

int32_t find_local(const char* names, int32_t count, const char* text, int32_t length,
                   int32_t* matched_length) {
    return find_local(names, count, text, length, matched_length, nullptr);
}

int32_t find_local(const char* names, int32_t count, const char* text, int32_t length,
                   int32_t* matched_length, LocalNameIndex* index) {
    const int32_t n = expr::identifier_end(text, length, 0);
    if (matched_length) *matched_length = n;
    if (n == 0 || n > kImageNameBytes) return -1;
    return find_name(index, names, count, text, n);
}

int32_t find_anonymous_parameter(const OperatorStackEntry* opstack, int32_t top, const char* text,
                                 const char* name, int32_t length, int32_t* matched_length,
                                 bool any) {
    if (matched_length) *matched_length = length;
    if (length <= 0) return -1;
    for (int32_t i = top - 1; i >= 0; --i) {
        if (opstack[i].kind != EntryKind::anonymous) continue;
        // The parameter list runs from parameters_at to the first ")".
        for (int32_t q = opstack[i].parameters_at(); text[q] != ')';) {
            if (!expr::is_name_start(text[q])) {
                ++q;
                continue;
            }
            const int32_t start = q;
            while (expr::is_identifier_char(text[q]))
                ++q;
            if (q - start == length && std::memcmp(text + start, name, length) == 0) return -2;
        }
        if (!any) break;
    }
    return -1;
}

int convert_to_call_by_name(EngineContext* ctx, OperatorStackEntry* opstack, int32_t top) {
    if (top <= 0) return err::ok;
    OperatorStackEntry& e = opstack[top - 1];
    SymbolId id = 0;
    bool feval = false;
    const char* name = nullptr;
    switch (e.kind) {
        case EntryKind::core_call: {
            const CoreBuiltinEntry& row = core_builtin_table()[e.callee()];
            name = row.name;
            feval = (row.opcode & 0xFFFF) == static_cast<uint32_t>(expr::kOpFeval);
            break;
        }
        case EntryKind::extension_call:
        case EntryKind::extension_call_named: {
            if (e.call_flags() & kCallGeneric) return err::ok;
            const ExtensionEntry* row = get_extension_entry(ctx, e.callee());
            if (row == nullptr) return err::illegal;
            name = row->name;
            break;
        }
        case EntryKind::user_call:
            if (e.callee() <= 0 || e.callee() >= ctx->function_count) return err::ok;
            id = function_rows(ctx)[e.callee()].kind;
            break;
        default:
            return err::ok;
    }
    if (name != nullptr) {
        const auto n = static_cast<int>(strnlen(name, kExtensionNameBytes));
        if (int r = name_pool_intern(ctx, name, n, expr::kMaxName, &id)) return r;
    }
    e.kind = EntryKind::call_by_name;
    e.callee() = id;
    e.by_feval() = feval ? 1 : 0;
    return err::ok;
}

}  // namespace mervato
