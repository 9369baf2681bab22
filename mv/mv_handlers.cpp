// Handler declarations: the output list or the function-name form, the outputs' checks, and the
// expression compiled into the application library and stored packed after the input ids.
#include <cstring>

#include "engine/value_stack.h"
#include "compiler/evaluation.h"
#include "mv/instances.h"
#include "mv/mv_record_builder.h"
#include "mv/mv_statements.h"
#include "mv/name_table.h"
#include "mv/standard_variables.h"
#include "mv/variable_history.h"

namespace mervato {

namespace {

char current(const MVCompileState* s) {
    return s->lex.pos < s->lex.length ? s->lex.text[s->lex.pos] : '\0';
}

// Standard variables a handler kind may have as outputs.
bool standard_output_allowed(int32_t kind, int32_t id) {
    using V = StandardVariableId;
    auto is = [id](V v) { return id == static_cast<int32_t>(v); };
    if (kind >= kRecordMouseDown && kind <= kRecordDragOut) {
        return is(V::param) || is(V::msg) || is(V::cursor);
    }
    switch (kind) {
    case kRecordMenu:
    case kRecordImport:
        return is(V::param);
    case kRecordIdle:
        return is(V::idlerate) || is(V::idleamount);
    case kRecordExport:
        return is(V::xdata) || is(V::xdatatype) || is(V::param);
    default:
        return false;
    }
}

// The id of an output name, declaring it when implicit declarations are on.
int output_id(MVEngineContext* ctx, MVCompileState* s, int32_t kind, MVSpan name, int32_t* id) {
    MVNameTable* names = mv_name_table(ctx);
    VariableHistory* history = mv_history(ctx);
    if (name_table_find(names, name.bytes, name.length, id) != 0) {
        if (!s->implicit) return mv_name_error(s, mverr::varNotFound, name);
        if (int e = name_table_add(names, name.bytes, name.length, id)) return e;
        return history_add_variable(history, s->instance, *id, false);
    }
    if (history_has_variable(history, s->instance, *id)) return 0;
    if (standard_output_allowed(kind, *id)) return 0;
    if (*id >= kFirstEventVariableId && *id <= kLastEventVariableId)
        return mv_name_error(s, mverr::unexpectedStdVar, name);
    if (!s->implicit) return mv_name_error(s, mverr::varNotFound, name);
    return history_add_variable(history, s->instance, *id, false);
}

// Checks the bracketed output list from its opening bracket; the position is left after it.
int scan_output_list(MVCompileState* s) {
    const char closer = current(s) == '(' ? ')' : ']';
    s->lex.pos += 1;
    for (;;) {
        lexer_skip_blanks(&s->lex);
        if (lexer_at_end(&s->lex)) return mverr::unterminatedOutArgs;
        const char c = current(s);
        MVSpan name{};
        if (c == closer) {
            s->lex.pos += 1;
            return 0;
        }
        if (c == ')' || c == ']' || c == '}') return mverr::unbalancedParOutArgs;
        if (c == ',') {
            s->lex.pos += 1;
        } else if (!lexer_identifier(&s->lex, &name)) {
            return mverr::unexpectedCharOutArgs;
        }
    }
}

// The outputs of a bracketed list, appended as ids; n_out counted in the payload.
int read_output_list(MVEngineContext* ctx, MVCompileState* s, RecordBuilder& r, int32_t kind,
                     int32_t payload) {
    const int32_t open = s->lex.pos;
    if (int e = scan_output_list(s)) return e;
    const int32_t after = s->lex.pos;
    s->lex.pos = open + 1;
    for (MVSpan name{}; s->lex.pos < after;) {
        lexer_skip_blanks(&s->lex);
        if (!lexer_identifier(&s->lex, &name)) {
            s->lex.pos += 1;  // a comma or the closing bracket
            continue;
        }
        int32_t id = 0;
        if (int e = output_id(ctx, s, kind, name, &id)) return e;
        r.word(id);
        if (r.status() == 0)
            mv_record_words(ctx)[payload + HandlerPayload::kOutputCountWord] += 1;
    }
    lexer_skip_blanks(&s->lex);
    if (current(s) != '=') return mverr::missingEqualInFunDecl;
    s->lex.pos += 1;
    return 0;
}

// The compiled expression, packed after the input ids at 4-byte alignment.
int store_code(MVEngineContext* ctx, RecordBuilder& r, int32_t payload, MVSpan expression,
               int32_t outputs, int32_t library) {
    EngineContext* lang = mv_language(ctx);
    if (int e = compile_inline_code(lang, expression.bytes, expression.length, library, outputs))
        return e;
    // An input the hook could not store leaves the payload short of its counted words.
    const HandlerPayload p(mv_record_words(ctx) + payload);
    if (ctx->record_words != payload + HandlerPayload::kHeadWords + p.n_in() + p.n_out()) {
        drop_below(lang, 0, 1);
        return mverr::notEnoughMemForMVFile;
    }
    int32_t units = 0;
    int e = get_packed_size(lang, 0, &units);
    const int32_t capacity = ctx->segment_size[kRecordSegment] / 4;
    // Packing needs 8-byte alignment: an odd start packs one word higher and moves down.
    const int32_t at = ctx->record_words;
    const int32_t aligned = at + (at & 1);
    if (e == 0 && (r.status() != 0 || aligned + 2 * units > capacity)) {
        e = mverr::notEnoughMemForMVFile;
    }
    if (e == 0) {
        int32_t* words = mv_record_words(ctx);
        e = pack_value(lang, 0, words + aligned);
        if (e == 0 && aligned != at) {
            std::memmove(words + at, words + aligned, sizeof(int32_t) * 2 * units);
        }
        if (e == 0) ctx->record_words = at + 2 * units;
    }
    drop_below(lang, 0, 1);
    if (e != 0) return e;
    mv_record_words(ctx)[payload] = HandlerPayload::kCompiledExpression;
    return 0;
}

}  // namespace

int mv_parse_handler(MVEngineContext* ctx, MVCompileState* s, RecordBuilder& r, int32_t kind,
                     bool* reads_variables) {
    *reads_variables = false;
    lexer_skip_blanks(&s->lex);
    if (lexer_at_end(&s->lex)) return mverr::missingFunDecl;
    const int32_t payload = ctx->record_words;
    r.word(0);
    r.word(0);
    r.word(0);
    if (r.status() != 0) return r.status();

    const char c = current(s);
    if (c == '(' || c == '[') {
        if (int e = read_output_list(ctx, s, r, kind, payload)) return e;
    } else {
        const int32_t start = s->lex.pos;
        MVSpan name{};
        if (lexer_identifier(&s->lex, &name)) {
            lexer_skip_blanks(&s->lex);
            if (lexer_at_statement_end(&s->lex)) {
                // The function-name form: the handler calls the named function.
                int32_t id = 0;
                const int added = name_table_add(mv_name_table(ctx), name.bytes, name.length, &id);
                if (added != 0 && added != mverr::varDuplicate) return added;
                mv_record_words(ctx)[payload] = id;
                return 0;
            }
            const bool single_output = current(s) == '=' &&
                                       !(s->lex.pos + 1 < s->lex.length &&
                                         s->lex.text[s->lex.pos + 1] == '=');
            if (single_output) {
                int32_t id = 0;
                if (int e = output_id(ctx, s, kind, name, &id)) return e;
                r.word(id);
                if (r.status() != 0) return r.status();
                mv_record_words(ctx)[payload + HandlerPayload::kOutputCountWord] = 1;
                s->lex.pos += 1;
            } else {
                s->lex.pos = start;
            }
        }
    }
    lexer_skip_blanks(&s->lex);
    const int32_t line = s->lex.line;
    MVSpan expression{};
    if (int e = lexer_expression(&s->lex, &expression)) return e;
    if (r.status() != 0) return r.status();

    const int32_t library = mv_record_words(ctx)[s->file_header + 3];
    // The generic-name hook adds the inputs: it finds the payload through the instance the
    // call context names.
    MVInstance* instance = mv_find_instance(ctx, s->instance);
    if (instance != nullptr) instance->payload_word = payload;
    const int32_t caller = ctx->call.instance;
    ctx->call.instance = s->instance;
    const int e = store_code(ctx, r, payload, expression,
                             HandlerPayload(mv_record_words(ctx) + payload).n_out(), library);
    ctx->call.instance = caller;
    instance = mv_find_instance(ctx, s->instance);
    if (instance != nullptr) instance->payload_word = 0;
    // The language compiler knows the expression alone: the message names the statement and
    // the line of the file where the expression starts.
    if (e != 0 && e < mverr::exhaustedRsrc && !mv_is_growth_code(e)) {
        mv_report_compile_error(mv_language(ctx), e, s->keyword, line);
    }
    *reads_variables = e == 0 && HandlerPayload(mv_record_words(ctx) + payload).n_in() > 0;
    return e;
}

int mv_parse_handler_statement(MVEngineContext** holder, MVCompileState* s, int32_t kind) {
    uint32_t once = 0;
    if (kind == kRecordInput) once = 0x1;
    if (kind == kRecordOutput) once = 0x2;
    if (kind == kRecordIdle) once = 0x4;
    if ((s->once_bits & once) != 0) return mverr::invalidMultipleDecl;
    s->once_bits |= once;
    RecordBuilder r(*holder, kind);
    bool reads = false;
    if (int e = mv_parse_handler(*holder, s, r, kind, &reads)) r.fail(e);
    return r.finish();
}

}  // namespace mervato
