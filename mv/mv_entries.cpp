// The statements whose handler comes after fields of their own: figure handlers with their
// object ids and the figure context, menu, import and export entries with their clauses,
// document types, public handlers, watch lists and key handlers.
#include <cstring>

#include "mv/instances.h"
#include "mv/mv_record_builder.h"
#include "mv/mv_statements.h"
#include "mv/name_table.h"
#include "mv/variable_history.h"

namespace mervato {

namespace {

// The ten bits figure_bit() can give, ORed together: 0x001 up to 0x200 make 0x3FF. A bit added
// there belongs here too, or fighandler would leave it unclaimed.
constexpr uint32_t kAllFigureBits = 0x3FF;

// Answers a null character at the end of the text, so callers can compare the result without a
// bounds check of their own.
char current(const MVCompileState* s) {
    return s->lex.pos < s->lex.length ? s->lex.text[s->lex.pos] : '\0';
}

// The figure-context bit of a handler kind; 0 for fighandler, which takes all of them.
uint32_t figure_bit(int32_t kind) {
    // A drag and its continued form share 0x004, so without object ids a figure takes one of the
    // two, not both.
    switch (kind) {
    case kRecordDraw: return 0x001;
    case kRecordMouseDown: return 0x002;
    case kRecordMouseDrag:
    case kRecordMouseDragCont: return 0x004;
    case kRecordMouseUp: return 0x008;
    case kRecordMouseDoubleClick: return 0x010;
    case kRecordMouseOver: return 0x020;
    case kRecordMouseOut: return 0x040;
    case kRecordMouseScroll: return 0x080;
    case kRecordDragIn: return 0x100;
    case kRecordDragOut: return 0x200;
    default: return 0;
    }
}

// Depends on the numeric order of the record kinds: everything from kRecordMouseDown to
// kRecordDragOut is in the range, and kRecordMouseOut is taken out by hand.
bool takes_object_id(int32_t kind) {
    return kind >= kRecordMouseDown && kind <= kRecordDragOut && kind != kRecordMouseOut;
}

// The value of a define of the file being compiled.
bool define_value(MVEngineContext* ctx, const MVCompileState* s, MVSpan name, int32_t* value) {
    const int32_t* w = mv_record_words(ctx);
    for (const MVRecordRange::Record r :
         MVRecordRange::after(w, ctx->record_words, s->file_header)) {
        const int32_t i = r.index;
        // Lengths are compared first, so memcmp only sees names of equal size. The value follows
        // the (length + 4) / 4 words of the name: 3 bytes fill one word and the value is at i + 4,
        // 4 bytes take two and it is at i + 5.
        if (r.kind == kRecordDefine && w[i + 2] == name.length &&
            std::memcmp(w + i + 3, name.bytes, name.length) == 0) {
            *value = w[i + 3 + (name.length + 4) / 4];
            return true;
        }
    }
    return false;
}

// An integer or an earlier define; any other name stays for the handler (its function form).
int32_t read_object_id(MVEngineContext* ctx, MVCompileState* s) {
    lexer_skip_blanks(&s->lex);
    int32_t id = -1;
    if (lexer_integer(&s->lex, &id)) return id;
    // A name that is no define is given back whole by returning here; mv_parse_handler() then
    // reads it again as a function name or an output.
    const int32_t start = s->lex.pos;
    MVSpan name{};
    if (lexer_identifier(&s->lex, &name) && define_value(ctx, s, name, &id)) return id;
    s->lex.pos = start;
    return -1;
}

int finish_with_handler(MVEngineContext* ctx, MVCompileState* s, RecordBuilder& r, int32_t kind) {
    bool reads = false;
    // When a field has already failed, the handler is not parsed. finish() runs either way, so
    // both kinds of failure leave through it.
    if (r.status() == 0) {
        if (int e = mv_parse_handler(ctx, s, r, kind, &reads)) r.fail(e);
    }
    return r.finish();
}

// The key must not be empty, since its first byte is read. The lead byte gives the expected
// length, which has to be the whole key: C3 A9 expects 2 and passes, while "ab" expects 1, has 2
// and fails.
bool one_utf8_character(MVSpan key) {
    const auto lead = static_cast<unsigned char>(key.bytes[0]);
    const int32_t n = lead >= 0xF0 && lead < 0xF8 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (n != key.length || (n == 1 && lead >= 0x80)) return false;
    for (int32_t k = 1; k < n; ++k) {
        if ((static_cast<unsigned char>(key.bytes[k]) & 0xC0) != 0x80) return false;
    }
    return true;
}

}  // namespace

int mv_parse_figure_handler(MVEngineContext** holder, MVCompileState* s, int32_t kind) {
    MVEngineContext* ctx = *holder;
    if (!s->in_figure) return mverr::invalidDeclHere;
    const int32_t object = takes_object_id(kind) ? read_object_id(ctx, s) : -1;
    if (kind == kRecordFigHandler) {
        // fighandler is accepted only while no bit is claimed. It then claims all ten, so a later
        // handler without an object id is refused below.
        if (s->figure_bits != 0) return mverr::invalidMultipleDecl;
        s->figure_bits = kAllFigureBits;
    } else if (object < 0) {
        // Only handlers without an object id claim a bit. A second plain mouse-down handler finds
        // 0x002 set and fails, while two with ids 1 and 2 skip this branch and can stand side by
        // side.
        const uint32_t bit = figure_bit(kind);
        if ((s->figure_bits & bit) != 0) return mverr::invalidMultipleDecl;
        s->figure_bits |= bit;
    }
    RecordBuilder r(ctx, kind);
    // Written even when no id was given (-1), so the handler payload starts at the same offset in
    // each record of these kinds.
    if (takes_object_id(kind)) r.word(object);
    return finish_with_handler(ctx, s, r, kind);
}

int mv_parse_menu_entry(MVEngineContext** holder, MVCompileState* s, int32_t kind) {
    MVEngineContext* ctx = *holder;
    if (kind == kRecordMenu && s->open_menus == 0) {
        if (s->beginmenu_met) return mverr::menuOutsideBeginmenu;
        s->menu_outside = true;
    }
    // The entries of each kind form one run.
    const uint32_t bit = kind == kRecordMenu ? 1u : kind == kRecordImport ? 2u : 4u;
    // Menu, menu, import passes; one more menu then fails, because bit 1 is set while last_entry
    // is the import.
    if ((s->entries_met & bit) != 0 && s->last_entry != kind) return mverr::invalidMultipleDecl;
    s->entries_met |= bit;
    s->last_entry = kind;

    lexer_skip_blanks(&s->lex);
    MVSpan label{};
    if (int e = lexer_string(&s->lex, &label)) return e;
    MVSpan enable_clause{"", 0};
    MVSpan check_clause{"", 0};
    // Clauses may come in either order, and a repeated one replaces the earlier. The first text
    // that is no clause ends the loop and is left for the handler.
    for (;;) {
        lexer_skip_blanks(&s->lex);
        const bool enable = lexer_keyword(&s->lex, "_enable") || lexer_keyword(&s->lex, ":enable");
        // Only menu entries take a checkmark clause; in an import or export entry the word stays
        // unread and goes to the handler parser.
        const bool check = !enable && kind == kRecordMenu &&
                           (lexer_keyword(&s->lex, "_checkmark") ||
                            lexer_keyword(&s->lex, ":checkmark"));
        if (!enable && !check) break;
        MVSpan clause{};
        if (lexer_at_end(&s->lex)) return mverr::badFunDef;
        // No blanks are skipped after the keyword, so the bracket must follow it directly. The
        // clause keeps its own parentheses.
        if (int e = lexer_parenthesised(&s->lex, &clause)) return e;
        (enable ? enable_clause : check_clause) = clause;
    }
    if (lexer_at_end(&s->lex)) return mverr::badFunDef;
    // Done before the builder exists, so a failure here returns with no entry record begun.
    if (int e = mv_menu_flags_row(ctx, s, kind, enable_clause, check_clause)) return e;
    RecordBuilder r(ctx, kind);
    if (kind == kRecordImport) {
        // Import records carry two zero words ahead of the label, which puts it two words further
        // in than in menu and export records.
        r.word(0);
        r.word(0);
    }
    r.string(label);
    return finish_with_handler(ctx, s, r, kind);
}

int mv_parse_document_type(MVEngineContext** holder, MVCompileState* s, int32_t kind) {
    MVSpan first{};
    MVSpan second{"", 0};
    lexer_skip_blanks(&s->lex);
    if (int e = lexer_string(&s->lex, &first)) return e;
    lexer_skip_blanks(&s->lex);
    // The second string is optional. It is stored empty when absent, so the record has two strings
    // in both cases.
    if (current(s) == '"') {
        if (int e = lexer_string(&s->lex, &second)) return e;
    }
    RecordBuilder r(*holder, kind);
    r.string(first);
    r.string(second);
    return finish_with_handler(*holder, s, r, kind);
}

int mv_parse_public_handler(MVEngineContext** holder, MVCompileState* s, int32_t kind) {
    MVSpan name{};
    lexer_skip_blanks(&s->lex);
    if (int e = lexer_string(&s->lex, &name)) return e;
    RecordBuilder r(*holder, kind);
    r.string(name);
    return finish_with_handler(*holder, s, r, kind);
}

int mv_parse_watch(MVEngineContext** holder, MVCompileState* s, int32_t kind) {
    MVEngineContext* ctx = *holder;
    lexer_skip_blanks(&s->lex);
    RecordBuilder r(ctx, kind);
    // _all is stored as a count of 0 with no ids, and the handler follows at once.
    if (lexer_keyword(&s->lex, "_all")) {
        r.word(0);
        return finish_with_handler(ctx, s, r, kind);
    }
    if (current(s) != '{') return mverr::missingListOfVar;
    s->lex.pos += 1;
    // The place of the count is kept as an index, and the words are fetched anew for each update,
    // so no pointer is held while the record grows.
    const int32_t count_at = ctx->record_words;
    r.word(0);
    auto* names = mv_name_table(ctx);
    auto* history = mv_history(ctx);
    for (;;) {
        lexer_skip_blanks(&s->lex);
        if (lexer_at_end(&s->lex)) {
            r.fail(mverr::unterminatedListOfVar);
            return r.finish();
        }
        if (current(s) == '}') {
            s->lex.pos += 1;
            break;
        }
        // Commas are skipped wherever they stand, so {a, b} and {a b} give the same ids.
        if (current(s) == ',') {
            s->lex.pos += 1;
            continue;
        }
        MVSpan name{};
        int32_t id = 0;
        // A line end inside the braces is refused here as well, since lexer_skip_blanks() stops at
        // it unless "..." joins the lines.
        int e = lexer_identifier(&s->lex, &name) ? 0 : mverr::unexpectedCharInListOfVar;
        if (e == 0 && (name_table_find(names, name.bytes, name.length, &id) != 0 ||
                       !history_has_variable(history, s->instance, id))) {
            if (!s->implicit) {
                e = mv_name_error(s, mverr::varNotFound, name);
            } else {
                // The name may be in the table already, with only this instance's variable
                // missing, so varDuplicate is no failure here.
                const int added = name_table_add(names, name.bytes, name.length, &id);
                e = added != 0 && added != mverr::varDuplicate
                        ? added
                        : history_add_variable(history, s->instance, id, false);
            }
        }
        if (e != 0) {
            r.fail(e);
            return r.finish();
        }
        r.word(id);
        // Counted only once the id is stored, so the count matches the ids behind it: {a, b} ends
        // as 2, id of a, id of b.
        if (r.status() == 0) mv_record_words(ctx)[count_at] += 1;
    }
    return finish_with_handler(ctx, s, r, kind);
}

int mv_parse_keydown(MVEngineContext** holder, MVCompileState* s, int32_t kind) {
    struct Named {
        const char* name;
        const char* utf8;
    };
    static constexpr Named kKeys[] = {{"right", "\xEF\x9C\x83"}, {"left", "\xEF\x9C\x82"},
                                      {"up", "\xEF\x9C\x80"}, {"down", "\xEF\x9C\x81"}};
    lexer_skip_blanks(&s->lex);
    MVSpan key{"", 0};
    if (current(s) == '"') {
        if (int e = lexer_string(&s->lex, &key)) return e;
        // An empty string is tested first because one_utf8_character() reads a byte. It matches no
        // name either, so "" ends in charExpected and is not the same as leaving the key out.
        if (key.length == 0 || !one_utf8_character(key)) {
            const Named* named = nullptr;
            for (const Named& k : kKeys) {
                // "up" is two characters, fails the test above and is found here; comparing
                // lengths keeps "upper" from matching it.
                if (static_cast<size_t>(key.length) == std::strlen(k.name) &&
                    std::memcmp(key.bytes, k.name, key.length) == 0) {
                    named = &k;
                }
            }
            if (named == nullptr) return mverr::charExpected;
            key = {named->utf8, 3};
        }
    } else {
        // Without a quoted key the record gets an empty one, and only one such handler is
        // accepted. Bit 0x8 follows the three that mv_parse_handler_statement() uses in once_bits.
        if ((s->once_bits & 0x8) != 0) return mverr::invalidMultipleDecl;
        s->once_bits |= 0x8;
    }
    RecordBuilder r(*holder, kind);
    r.string(key);
    return finish_with_handler(*holder, s, r, kind);
}

}  // namespace mervato
