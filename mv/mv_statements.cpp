// The statement loop of application source text and the statements that carry no handler.
#include "mv/mv_statements.h"

#include <cstdio>
#include <cstring>

#include "compiler/library_loader.h"
#include "engine/errors.h"

#include "mv/extension_rows.h"
#include "mv/instances.h"
#include "mv/mv_errors.h"
#include "mv/mv_record_builder.h"
#include "mv/mv_records.h"
#include "mv/name_table.h"
#include "mv/variable_history.h"

namespace mervato {

namespace {

// The record is [kind, length, string length, bytes with a NUL and padding]. The text "abc" gives
// 2 + 1 + 1 = 4 words, "abcd" needs a second word for its NUL and gives 5. When the segment is
// full, finish() drops the partial record and its error is passed on.
int record_with_string(MVEngineContext* ctx, int32_t kind, MVSpan s) {
    RecordBuilder r(ctx, kind);
    r.string(s);
    return r.finish();
}

// Writes just the two head words, so the length word is 2, the smallest length the record walk
// accepts.
int record_without_payload(MVEngineContext* ctx, int32_t kind) {
    RecordBuilder r(ctx, kind);
    return r.finish();
}

// The next record of the kind after index in the file being compiled (index -1: its first), all
// of them visible; false at the end of the records.
bool next_of_file(MVEngineContext* ctx, const MVCompileState* s, int32_t kind, int32_t* index) {
    const int32_t* w = mv_record_words(ctx);
    // With index -1 the walk starts after the file header, otherwise after the record at index, so
    // a caller can pass the last hit back in to continue. It runs to the end of the used words
    // without looking for another file header, which relies on the file being compiled lying last,
    // where RecordBuilder appends. Unlike mv_next_record it ignores language sections.
    const int32_t from = *index < 0 ? s->file_header : *index;
    for (const MVRecordRange::Record r : MVRecordRange::after(w, ctx->record_words, from)) {
        if (r.kind == kind) {
            *index = r.index;
            return true;
        }
    }
    return false;
}

void skip_blanks(MVCompileState* s) { lexer_skip_blanks(&s->lex); }

// A string after blanks; the kinds whose string names something refuse an empty one.
int read_string(MVCompileState* s, MVSpan* out, bool non_empty) {
    // Blanks have to go first because lexer_string expects the opening quote exactly at the
    // current position.
    skip_blanks(s);
    if (int e = lexer_string(&s->lex, out)) return e;
    return non_empty && out->length == 0 ? mverr::emptyString : 0;
}

// ---- Statements without handler ----

int parse_string_record(MVEngineContext** holder, MVCompileState* s, int32_t kind) {
    MVSpan text{};
    // A contents string is still read, so a malformed one fails the compilation, but no record is
    // stored for it. It is also the one kind here that may be empty.
    if (int e = read_string(s, &text, kind != kRecordContents)) return e;
    if (kind == kRecordContents) return 0;
    return record_with_string(*holder, kind, text);
}

// Stores the block as one string record. An empty block is accepted, unlike an empty title or
// header.
int parse_text_block_record(MVEngineContext** holder, MVCompileState* s, int32_t kind) {
    MVSpan text{};
    if (int e = lexer_text_block(&s->lex, &text)) return e;
    return record_with_string(*holder, kind, text);
}

int parse_plain_record(MVEngineContext** holder, MVCompileState*, int32_t kind) {
    return record_without_payload(*holder, kind);
}

// Folds the options from left to right into one flag word, so a later option overrides an earlier
// opposite one: "noselectall, nofigoptions, selectall" goes 0x08, 0x18, 0x10. Commas are skipped
// wherever they stand, and a statement without options stores 0.
int parse_userinterface(MVEngineContext** holder, MVCompileState* s, int32_t) {
    struct Option {
        const char* word;
        int32_t set;
        int32_t clear;
    };
    static constexpr Option kOptions[] = {
        {"noplotchoice", 0x07, 0}, {"plotchoice", 0, 0x07}, {"noselectall", 0x08, 0},
        {"selectall", 0, 0x08},    {"nofigoptions", 0x10, 0}, {"figoptions", 0, 0x10},
        {"noappmenus", 0x22, 0},   {"appmenus", 0, 0x20},
    };
    int32_t flags = 0;
    for (;;) {
        skip_blanks(s);
        if (s->lex.pos < s->lex.length && s->lex.text[s->lex.pos] == ',') {
            s->lex.pos += 1;
            continue;
        }
        if (lexer_at_statement_end(&s->lex)) break;
        const Option* found = nullptr;
        for (const Option& o : kOptions) {
            if (lexer_keyword(&s->lex, o.word)) {
                found = &o;
                break;
            }
        }
        if (found == nullptr) return mverr::unknownUIOption;
        // In each row of the table either set or clear is 0, so one option either adds bits or
        // removes them.
        flags = (flags | found->set) & ~found->clear;
    }
    RecordBuilder r(*holder, kRecordUserInterface);
    r.word(flags);
    if (int e = r.finish()) return e;
    // The flags are kept twice: in the record and in the live instance. The instance is changed
    // after finish() has succeeded, so a full segment leaves its flags as they were. With several
    // such statements the last one decides the instance's flags.
    if (MVInstance* instance = mv_find_instance(*holder, s->instance)) instance->option_flags = flags;
    return 0;
}

int parse_extension(MVEngineContext** holder, MVCompileState* s, int32_t) {
    // Extensions have to come before the function blocks; parse_function_block sets this flag once
    // it has read a block.
    if (s->function_met) return mverr::extAfterFunctions;
    MVSpan name{};
    if (int e = read_string(s, &name, true)) return e;
    // Without a callback to install the extension nothing is loaded, and the record ends after the
    // name, without the three words for rows and digest.
    if (s->extension == nullptr) return record_with_string(*holder, kRecordExtension, name);
    // The record keeps the rows the load installed: the image carries them to the restore,
    // which refuses a library that no longer installs the same rows.
    const int32_t tables = mv_language(*holder)->table_count;
    // The table count taken before this call is what tells the new tables from the old ones: 40
    // before and 42 after means the extension brought 2. If the callback fails, no record is
    // written.
    if (int e = s->extension(*holder, name.bytes, name.length, s->extension_user)) return e;
    EngineContext* lang = mv_language(*holder);
    const ExtensionRows rows = extension_rows_of(lang, lang->table_count - tables);
    RecordBuilder r(*holder, kRecordExtension);
    r.string(name);
    r.word(rows.rows);
    // Records are made of 32-bit words, so the digest is stored as two of them, the low half
    // first.
    r.word(static_cast<int32_t>(rows.digest_low));
    r.word(static_cast<int32_t>(rows.digest_high));
    return r.finish();
}

// Stores two strings back to back. The content has no fixed place, as it follows the padded name:
// a name of 3 bytes fills words 2 and 3 of the record, so the content's length is word 4. The name
// may be empty here.
int parse_embedded_file(MVEngineContext** holder, MVCompileState* s, int32_t) {
    MVSpan name{};
    MVSpan content{};
    if (int e = read_string(s, &name, false)) return e;
    if (int e = lexer_text_block(&s->lex, &content)) return e;
    RecordBuilder r(*holder, kRecordEmbeddedFile);
    r.string(name);
    r.string(content);
    return r.finish();
}

// Serves both beginmenu and beginsubmenu, told apart by kind, each with its own counter. A second
// opening at the same level is refused, so a counter is at most 1. It is raised after the record
// is stored, so a bad label or a full segment does not leave a menu counted as open.
int parse_beginmenu(MVEngineContext** holder, MVCompileState* s, int32_t kind) {
    if (kind == kRecordBeginMenu) {
        if (s->open_menus > 0) return mverr::nestedMenu;
        if (s->menu_outside) return mverr::menuOutsideBeginmenu;
    } else if (s->open_submenus > 0) {
        return mverr::nestedSubmenu;
    }
    MVSpan label{};
    if (int e = read_string(s, &label, true)) return e;
    if (int e = record_with_string(*holder, kind, label)) return e;
    if (kind == kRecordBeginMenu) {
        s->open_menus += 1;
        s->beginmenu_met = true;
    } else {
        s->open_submenus += 1;
    }
    return 0;
}

int parse_endmenu(MVEngineContext** holder, MVCompileState* s, int32_t kind) {
    if (kind == kRecordEndMenu) {
        // The counter is lowered before the test, so an endmenu without a beginmenu takes it from
        // 0 to -1 and is refused. It stays at -1 then, which does no harm because the statement
        // loop stops at the first error.
        s->open_menus -= 1;
        if (s->open_menus != 0) return mverr::menuendMismatch;
    } else {
        s->open_submenus -= 1;
        if (s->open_submenus < 0) return mverr::submenuendMismatch;
    }
    return record_without_payload(*holder, kind);
}

// The part of a section string that names its code: after the first ";", or all of it.
MVSpan language_code(MVSpan s) {
    // "English;en" gives "en", plain "en" gives itself, and "a;b;c" gives "b;c", since only the
    // first semicolon separates. The result points into the same bytes; nothing is copied.
    const void* semicolon = std::memchr(s.bytes, ';', s.length);
    if (semicolon == nullptr) return s;
    const auto skip = static_cast<int32_t>(static_cast<const char*>(semicolon) - s.bytes) + 1;
    return {s.bytes + skip, s.length - skip};
}

// Opens a language section. A code met before in this file does not get a second beginlanguage
// record but a short one holding the offset of the first section. mv_next_record compares that
// offset with the instance's current section, so records from both places become visible together.
int parse_beginlanguage(MVEngineContext** holder, MVCompileState* s, int32_t) {
    MVSpan text{};
    if (int e = read_string(s, &text, true)) return e;
    MVEngineContext* ctx = *holder;
    const MVSpan code = language_code(text);
    for (int32_t i = -1; next_of_file(ctx, s, kRecordBeginLanguage, &i);) {
        const int32_t* w = mv_record_words(ctx) + i;
        // In a string record word 2 is the byte length and the bytes start at word 3.
        const MVSpan earlier = language_code({reinterpret_cast<const char*>(w + 3), w[2]});
        if (earlier.length == code.length && std::memcmp(earlier.bytes, code.bytes, code.length) == 0) {
            RecordBuilder r(ctx, kRecordLanguageAgain);
            // Offsets count from the file header, not from the segment start, so they stay valid
            // when instance_remove_file moves later files down. A section at word 150 in a file
            // whose header is at word 100 is stored as 50.
            r.word(i - s->file_header);
            return r.finish();
        }
    }
    // The next record begins at the current end of the used words, so its index has to be taken
    // before the append.
    const int32_t at = ctx->record_words;
    if (int e = record_with_string(ctx, kRecordBeginLanguage, text)) return e;
    MVInstance* instance = mv_find_instance(ctx, s->instance);
    // The first section of the file becomes the current one unless the instance already has a
    // section; later sections leave that choice alone.
    if (instance != nullptr && instance->language_section == kNoLanguageSection) {
        instance->language_section = at - s->file_header;
    }
    return 0;
}

int parse_figure(MVEngineContext** holder, MVCompileState* s, int32_t) {
    MVSpan name{};
    if (int e = read_string(s, &name, true)) return e;
    if (int e = record_with_string(*holder, kRecordFigure, name)) return e;
    // parse_statement has just closed any earlier figure context, and this opens the new one. It
    // happens after the record is stored, and the bits collected for the previous figure are
    // cleared so that they do not carry over.
    s->in_figure = true;
    s->figure_bits = 0;
    return 0;
}

// Line ends (CR, LF, CR LF) in text[from, to).
int32_t line_ends(const char* text, int32_t from, int32_t to) {
    // A CR directly followed by LF is passed over and the pair is counted at its LF, so CR LF LF
    // CR makes three line ends. A CR at the last position of the range counts by itself.
    int32_t n = 0;
    for (int32_t i = from; i < to; ++i) {
        if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= to || text[i + 1] != '\n'))) n += 1;
    }
    return n;
}

// A function block, compiled into the application library. As the first statement, a function
// keyword without a block makes the whole text a plain function library.
int parse_function_block(MVEngineContext** holder, MVCompileState* s, int32_t) {
    skip_blanks(s);
    // Both characters are compared only after checking that two remain, as the text is bounded by
    // its length. Nothing is consumed, so lexer_text_block can still read the "{@" itself.
    const bool block_follows = s->lex.pos + 1 < s->lex.length && s->lex.text[s->lex.pos] == '{' &&
                               s->lex.text[s->lex.pos + 1] == '@';
    // The statement count is raised after a statement has succeeded, so it is still 0 while the
    // first one is being parsed. Later in the text a missing block is an error from
    // lexer_text_block.
    if (!block_follows && s->statements == 0) return mv_compile_plain_library(*holder, s);
    MVSpan block{};
    // Position and line must be saved here, because reading the block moves both to its end.
    const int32_t from = s->lex.pos;
    const int32_t line = s->lex.line;
    if (int e = lexer_text_block(&s->lex, &block)) return e;
    s->function_met = true;
    const auto start = static_cast<int32_t>(block.bytes - s->lex.text);
    return mv_compile_function_block(*holder, s, block,
                                     line + line_ends(s->lex.text, from, start), false);
}

// "use" and its library name, compiled into the application library like a block.
int parse_use(MVEngineContext** holder, MVCompileState* s, int32_t) {
    // The keyword has just been consumed and has 3 letters, so this is the position of its "u".
    // The text passed on is the whole statement: for "use  stats" at position 10 the span runs
    // from 10 to 20, keyword and blanks included.
    const int32_t start = s->lex.pos - 3;
    skip_blanks(s);
    MVSpan name{};
    if (!lexer_identifier(&s->lex, &name)) return mverr::badUse;
    return mv_compile_function_block(*holder, s, {s->lex.text + start, s->lex.pos - start},
                                     s->lex.line, true);
}

// The data block; dropped when the compilation brings a data file's text.
int parse_data(MVEngineContext** holder, MVCompileState* s, int32_t kind) {
    if (!s->drop_data) return parse_text_block_record(holder, s, kind);
    MVSpan text{};
    // The block is still read to its end, so the parser continues behind it and an unclosed block
    // is still an error; just the record is left out.
    return lexer_text_block(&s->lex, &text);
}

// "variable v = expression": the declaration read again from the name as a handler whose one
// output is v; init when the expression reads no application variable, else make.
int parse_initial_value(MVEngineContext* ctx, MVCompileState* s, MVSpan name) {
    // Goes back to the name, so that mv_parse_handler sees "v = expression" as an ordinary handler
    // declaration with its output.
    s->lex.pos = static_cast<int32_t>(name.bytes - s->lex.text);
    RecordBuilder r(ctx, kRecordInit);
    bool reads = false;
    // The error goes into the builder instead of being returned at once, so that finish() both
    // removes the partial record and answers the code. An error the builder already holds is kept.
    if (int e = mv_parse_handler(ctx, s, r, kRecordInit, &reads)) r.fail(e);
    const int32_t start = r.start();
    if (int e = r.finish()) return e;
    // Whether variables are read is known only after the expression has been parsed, so the record
    // is begun as init and its first word, the kind, is changed afterwards. The length and payload
    // stay the same.
    if (reads) mv_record_words(ctx)[start] = kRecordMake;
    return 0;
}

// Declares the names of one statement. Commas between names are optional and one may trail:
// "variables a, b c," declares three. The keyword alone is accepted and declares nothing, while
// "_implicit" has to stand alone and "_nondumpable" applies to all names that follow and needs at
// least one.
int parse_variables(MVEngineContext** holder, MVCompileState* s, int32_t) {
    skip_blanks(s);
    if (lexer_at_statement_end(&s->lex)) return 0;
    if (lexer_keyword(&s->lex, "_implicit")) {
        skip_blanks(s);
        if (!lexer_at_statement_end(&s->lex)) return mverr::badVarDecl;
        s->implicit = true;
        return 0;
    }
    const bool nondumpable = lexer_keyword(&s->lex, "_nondumpable");
    MVEngineContext* ctx = *holder;
    for (bool first = true;; first = false) {
        skip_blanks(s);
        if (!first && s->lex.pos < s->lex.length && s->lex.text[s->lex.pos] == ',') {
            s->lex.pos += 1;
            skip_blanks(s);
        }
        if (!first && lexer_at_statement_end(&s->lex)) return 0;
        MVSpan name{};
        if (!lexer_identifier(&s->lex, &name)) return mverr::badVarDecl;
        int32_t id = 0;
        const int added = name_table_add(mv_name_table(ctx), name.bytes, name.length, &id);
        // A duplicate in the name table means only that the name already has an id, which is then
        // used. A variable declared twice in this instance is found by history_add_variable below,
        // and that error carries the name.
        if (added != 0 && added != mverr::varDuplicate) return added;
        if (int e = history_add_variable(mv_history(ctx), s->instance, id, nondumpable))
            return e == mverr::varDuplicate ? mv_name_error(s, e, name) : e;
        skip_blanks(s);
        if (s->lex.pos < s->lex.length && s->lex.text[s->lex.pos] == '=') {
            // An initial value is allowed for the first name only: "variable a b = 1" is refused.
            // The rest of the statement then belongs to the expression, so the loop ends here.
            if (!first) return mverr::badVarDecl;
            return parse_initial_value(ctx, s, name);
        }
    }
}

// The value of an earlier define of this file with the name, or false.
bool defined_value(MVEngineContext* ctx, const MVCompileState* s, MVSpan name, int32_t* value) {
    for (int32_t i = -1; next_of_file(ctx, s, kRecordDefine, &i);) {
        // The value follows the padded name, so its index depends on the name's length: word 3 + 1
        // = 4 for a name of 3 bytes, word 3 + 2 = 5 for one of 4. This must match the order in
        // which mv_parse_define writes the record.
        const int32_t* w = mv_record_words(ctx) + i;
        if (w[2] == name.length && std::memcmp(w + 3, name.bytes, name.length) == 0) {
            *value = w[3 + (w[2] + 4) / 4];
            return true;
        }
    }
    return false;
}

int parse_define(MVEngineContext** holder, MVCompileState* s, int32_t) {
    return mv_parse_define(*holder, s);
}

using StatementParser = int (*)(MVEngineContext** holder, MVCompileState* s, int32_t kind);

// One row per keyword. The kind is handed to the parser, which lets one function serve several
// keywords; it is 0 where the parser does not use it.
struct Statement {
    const char* keyword;
    StatementParser parse;
    int32_t kind;
    bool keeps_figure;  // the figure context stays open
};

// The first matching row wins. A keyword followed by a further letter does not match, so
// "variable" cannot take the start of "variables", nor "mousedrag" that of "mousedragcont",
// whatever their order.
constexpr Statement kStatements[] = {
    {"variables", parse_variables, 0, false},
    {"variable", parse_variables, 0, false},
    {"functions", parse_function_block, 0, false},
    {"function", parse_function_block, 0, false},
    {"use", parse_use, 0, false},
    {"title", parse_string_record, kRecordTitle, false},
    {"version", parse_text_block_record, kRecordVersion, false},
    {"help", parse_text_block_record, kRecordHelp, false},
    {"contents", parse_string_record, kRecordContents, false},
    {"userinterface", parse_userinterface, kRecordUserInterface, false},
    {"data", parse_data, kRecordData, false},
    {"extension", parse_extension, kRecordExtension, false},
    {"embeddedfile", parse_embedded_file, kRecordEmbeddedFile, false},
    {"define", parse_define, kRecordDefine, true},
    {"beginlanguage", parse_beginlanguage, kRecordBeginLanguage, false},
    {"endlanguage", parse_plain_record, kRecordEndLanguage, false},
    {"header", parse_string_record, kRecordHeader, false},
    {"beginmenu", parse_beginmenu, kRecordBeginMenu, false},
    {"endmenu", parse_endmenu, kRecordEndMenu, false},
    {"beginsubmenu", parse_beginmenu, kRecordBeginSubmenu, false},
    {"endsubmenu", parse_endmenu, kRecordEndSubmenu, false},
    {"separator", parse_plain_record, kRecordSeparator, false},
    {"figure", parse_figure, kRecordFigure, false},
    {"init", mv_parse_handler_statement, kRecordInit, false},
    {"restore", mv_parse_handler_statement, kRecordRestore, false},
    {"beforedump", mv_parse_handler_statement, kRecordBeforeDump, false},
    {"terminate", mv_parse_handler_statement, kRecordTerminate, false},
    {"make", mv_parse_handler_statement, kRecordMake, false},
    {"resize", mv_parse_handler_statement, kRecordResize, false},
    {"input", mv_parse_handler_statement, kRecordInput, false},
    {"output", mv_parse_handler_statement, kRecordOutput, false},
    {"idle", mv_parse_handler_statement, kRecordIdle, false},
    {"mousedown", mv_parse_figure_handler, kRecordMouseDown, true},
    {"mousedragcont", mv_parse_figure_handler, kRecordMouseDragCont, true},
    {"mousedrag", mv_parse_figure_handler, kRecordMouseDrag, true},
    {"mouseup", mv_parse_figure_handler, kRecordMouseUp, true},
    {"mousedoubleclick", mv_parse_figure_handler, kRecordMouseDoubleClick, true},
    {"mouseover", mv_parse_figure_handler, kRecordMouseOver, true},
    {"mouseout", mv_parse_figure_handler, kRecordMouseOut, true},
    {"mousescroll", mv_parse_figure_handler, kRecordMouseScroll, true},
    {"dragin", mv_parse_figure_handler, kRecordDragIn, true},
    {"dragout", mv_parse_figure_handler, kRecordDragOut, true},
    {"draw", mv_parse_figure_handler, kRecordDraw, true},
    {"fighandler", mv_parse_figure_handler, kRecordFigHandler, true},
    {"watch", mv_parse_watch, kRecordWatch, true},
    {"keydown", mv_parse_keydown, kRecordKeyDown, false},
    {"menu", mv_parse_menu_entry, kRecordMenu, false},
    {"import", mv_parse_menu_entry, kRecordImport, false},
    {"export", mv_parse_menu_entry, kRecordExport, false},
    {"docopen", mv_parse_document_type, kRecordDocOpen, false},
    {"docsave", mv_parse_document_type, kRecordDocSave, false},
    {"publichandler", mv_parse_public_handler, kRecordPublicHandler, false},
};

// Tells a misspelt keyword, which is reported with its name, from a stray character.
bool is_name_start(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// The instance is created at the first statement: instance 0 anew in single-application mode.
int ensure_instance(MVEngineContext* ctx, MVCompileState* s) {
    // The id is -1 until the first known keyword has been read, so an empty text or one that
    // begins with an unknown word creates no instance.
    if (s->instance >= 0) return 0;
    int32_t id = 0;
    // In single-application mode no id is asked for and id keeps its 0.
    if (int e = instance_new(ctx, s->single_application ? nullptr : &id)) return e;
    s->instance = id;
    // The header names its instance from here on, so that code compiled for the file finds it.
    mv_record_words(ctx)[s->file_header + 2] = id;
    return 0;
}

// Finds the keyword, makes sure an instance exists, runs the parser of the row and checks that
// nothing is left before the statement end. The caller has skipped blanks and made sure that the
// text is not at its end, so reading the current character is within bounds.
int parse_statement(MVEngineContext** holder, MVCompileState* s) {
    s->error_name[0] = '\0';
    const Statement* statement = nullptr;
    for (const Statement& candidate : kStatements) {
        if (lexer_keyword(&s->lex, candidate.keyword)) {
            statement = &candidate;
            break;
        }
    }
    if (statement == nullptr) {
        const char c = s->lex.text[s->lex.pos];
        if (!is_name_start(c)) return mverr::unexpectedChar;
        MVSpan word{};
        lexer_identifier(&s->lex, &word);
        return mv_name_error(s, mverr::unknownKeyword, word);
    }
    s->keyword = statement->keyword;
    if (int e = ensure_instance(*holder, s)) return e;
    // Must come before the parser runs: "figure" itself has false here and sets the flag again,
    // which clearing it afterwards would undo.
    if (!statement->keeps_figure) s->in_figure = false;
    if (int e = statement->parse(holder, s, statement->kind)) return e;
    s->statements += 1;
    // A plain library takes the whole text, so there is no statement end to look for.
    if (s->plain_library) return 0;
    skip_blanks(s);
    // Catches leftovers such as the second string in: title "a" "b".
    return lexer_at_statement_end(&s->lex) ? 0 : mverr::unexpectedChar;
}

}  // namespace

// Clears the whole state first, so fields such as extension, drop_data and source_path have to be
// set after this call. The text must outlive the state, because the lexer and the spans it hands
// out point into it.
void mv_statements_begin(MVCompileState* state, const char* text, int32_t length,
                         int32_t file_header, bool single_application) {
    std::memset(state, 0, sizeof *state);
    lexer_init(&state->lex, text, length);
    state->single_application = single_application;
    state->file_header = file_header;
    state->instance = -1;
    state->last_entry = -1;
}

int mv_parse_statements(MVEngineContext** holder, MVCompileState* state) {
    for (;;) {
        lexer_skip_statement_ends(&state->lex);
        if (lexer_at_end(&state->lex)) break;
        // A failing statement leaves no half-written record among the used words.
        const int32_t used = (*holder)->record_words;
        // Only the record words are taken back on failure. An instance already created or
        // functions already compiled by the statement are not undone here.
        if (int e = parse_statement(holder, state)) {
            (*holder)->record_words = used;
            return e;
        }
        if (state->plain_library) return 0;
    }
    // Menus left open can be noticed only once all statements are read; a plain library has
    // returned before this check.
    if (state->open_menus > 0) return mverr::missingEndmenu;
    if (state->open_submenus > 0) return mverr::missingEndsubmenu;
    return 0;
}

// Writes 2 + 2 + 8 = 12 words, the fixed size kFileHeaderWords. The name has no length word, so
// instance_file_name finds it at word 4. The instance id given here is overwritten by
// ensure_instance when the first statement creates the instance.
int mv_write_file_header(MVEngineContext* ctx, int32_t instance, int32_t library,
                         const char* name, int32_t length) {
    RecordBuilder r(ctx, kRecordFileHeader);
    r.word(instance);
    r.word(library);
    char stored[kFileNameBytes] = {};
    // A name of 40 bytes is cut to 31. The array starts as zeros, so a NUL always follows the name
    // and the unused bytes are defined.
    std::memcpy(stored, name, length < kFileNameBytes ? length : kFileNameBytes - 1);
    for (int32_t k = 0; k < kFileNameBytes / 4; ++k) {
        int32_t w = 0;
        std::memcpy(&w, stored + 4 * k, 4);
        r.word(w);
    }
    return r.finish();
}

// Reads "name = value", where the value is "_auto", an integer or the name of an earlier define in
// this file. The constant ends up in two places: a record of the file and the application's
// function library.
int mv_parse_define(MVEngineContext* ctx, MVCompileState* s) {
    MVSpan name{};
    skip_blanks(s);
    if (!lexer_identifier(&s->lex, &name)) return mverr::badDef;
    skip_blanks(s);
    if (s->lex.pos >= s->lex.length || s->lex.text[s->lex.pos] != '=') return mverr::badDef;
    s->lex.pos += 1;
    skip_blanks(s);
    int32_t value = 0;
    MVSpan other{};
    if (lexer_keyword(&s->lex, "_auto")) {
        // The counter starts at 0 and only "_auto" moves it: a = _auto, b = 10, c = _auto gives 1,
        // 10 and 2.
        value = ++s->define_counter;
    } else if (!lexer_integer(&s->lex, &value)) {
        if (!lexer_identifier(&s->lex, &other)) return mverr::badDef;
        if (!defined_value(ctx, s, other, &value)) return mv_name_error(s, mverr::badDef, other);
    }
    RecordBuilder r(ctx, kRecordDefine);
    r.string(name);
    r.word(value);
    if (int e = r.finish()) return e;
    // The application's functions see the constant too. It replaces the one a restart after
    // growth or an earlier open of the same file left in the library.
    char text[64];
    // With 40 bytes of name the text is at most 7 + 40 + 1 + 11 = 59 bytes, the 11 being the
    // longest 32-bit number with its sign, and so fits the buffer with its NUL.
    const int32_t shown = name.length < 40 ? name.length : 40;
    int n = std::snprintf(text, sizeof text, "define %.*s=%d", static_cast<int>(shown), name.bytes,
                          static_cast<int>(value));
    if (n > 62) n = 62;
    const int32_t library = mv_record_words(ctx)[s->file_header + kHeaderLibraryWord];
    EngineContext* lang = mv_language(ctx);
    const int e = register_library_functions(lang, library, text, n, s->source_path, s->lex.line,
                                             false, true, false);
    // The text passed in holds a define and no function, so funNotFound is the expected answer and
    // counts as success.
    if (e != 0 && e != err::funNotFound) {
        // Growth codes ask for a restart with more memory and are not errors in the source, so
        // they are returned without a report. The define record is already stored at this point;
        // mv_parse_statements takes it off again.
        if (!mv_is_growth_code(e)) mv_report_compile_error(lang, e, nullptr, 0);
        return e;
    }
    return 0;
}

// Keeps the name for the error message, cut to kErrorNameBytes - 1 bytes and terminated, and hands
// the code back so that callers can return the call directly. The copy is needed because the span
// is not terminated. parse_statement empties the name before each statement.
int mv_name_error(MVCompileState* s, int code, MVSpan name) {
    const int32_t n = name.length < kErrorNameBytes ? name.length : kErrorNameBytes - 1;
    std::memcpy(s->error_name, name.bytes, n > 0 ? n : 0);
    s->error_name[n > 0 ? n : 0] = '\0';
    return code;
}

}  // namespace mervato
