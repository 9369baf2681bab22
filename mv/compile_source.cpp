// One compilation of an application file: the preparation and end of each pass around the
// statement loop, the restart after growth, the fallbacks and the cleanup after a failure.
#include "mv/compile_source.h"

#include <cstdio>
#include <cstring>

#include "compiler/evaluation.h"
#include "compiler/function_table.h"
#include "compiler/library_loader.h"
#include "engine/errors.h"
#include "engine/settings.h"
#include "engine/streams.h"
#include "engine/value.h"
#include "engine/value_stack.h"
#include "engine/unwind.h"
#include "mv/display_store.h"
#include "mv/instances.h"
#include "mv/mv_errors.h"
#include "mv/mv_record_builder.h"
#include "mv/mv_records.h"
#include "mv/name_table.h"
#include "mv/variable_history.h"

namespace mervato {

namespace {

constexpr int kMessageBytes = 256;  // a composed error message with its NUL
constexpr int32_t kLibraryNameBytes = 31;  // the longest function or library name
constexpr int32_t kSourceFieldWords = 4;   // block start, length, line, source length

bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// "_MV_" and the file name up to its first ".", every other character than a letter, digit or
// "_" replaced by "_", at most 31 characters in all. The length; out holds 32 bytes or more.
int32_t library_name(const char* file, int32_t length, char* out) {
    std::memcpy(out, kLibraryPrefix, 4);
    int32_t n = 4;
    for (int32_t i = 0; i < length && file[i] != '.' && n < kLibraryNameBytes; ++i) {
        out[n++] = is_name_char(file[i]) ? file[i] : '_';
    }
    out[n] = '\0';
    return n;
}

// A line ("//" or "%", blanks, then "charset=") among the first two lines of the text: its start
// and its length with its line end; false when there is none.
bool find_charset_line(const char* text, int32_t length, int32_t* at, int32_t* removed) {
    int32_t start = 0;
    for (int line = 0; line < 2 && start < length; ++line) {
        int32_t end = start;
        while (end < length && text[end] != '\n' && text[end] != '\r') ++end;
        int32_t next = end;
        if (next < length && text[next] == '\r') ++next;
        if (next < length && text[next] == '\n' && (next == end || text[end] == '\r')) ++next;
        int32_t p = start;
        while (p < end && (text[p] == ' ' || text[p] == '\t')) ++p;
        bool comment = false;
        if (p < end && text[p] == '%') {
            p += 1;
            comment = true;
        } else if (p + 1 < end && text[p] == '/' && text[p + 1] == '/') {
            p += 2;
            comment = true;
        }
        while (comment && p < end && (text[p] == ' ' || text[p] == '\t')) ++p;
        if (comment && end - p >= 8 && std::memcmp(text + p, "charset=", 8) == 0) {
            *at = start;
            *removed = next - start;
            return true;
        }
        start = next;
    }
    return false;
}

// Appends a kind-48 record holding the text: block start, length, line, the text as a string.
int append_source_record(MVEngineContext* ctx, const char* text, int32_t length) {
    RecordBuilder r(ctx, kRecordSource);
    r.word(0);
    r.word(0);
    r.word(0);
    r.string({text, length});
    return r.finish();
}

// Removes the charset comment line from the last record, a kind-48 record at index; the
// removed bytes' position and count go to *at and *removed (0 when there was none).
void strip_charset_line(MVEngineContext* ctx, int32_t index, int32_t* at, int32_t* removed) {
    int32_t* w = mv_record_words(ctx) + index;
    char* bytes = reinterpret_cast<char*>(w + 2 + kSourceFieldWords);
    *at = 0;
    *removed = 0;
    const int32_t n = w[2 + kSourceFieldWords - 1];
    if (!find_charset_line(bytes, n, at, removed)) return;
    std::memmove(bytes + *at, bytes + *at + *removed, n - *at - *removed);
    const int32_t kept = n - *removed;
    const int32_t words = (kept + 4) / 4;
    std::memset(bytes + kept, 0, 4 * words - kept);
    w[2 + kSourceFieldWords - 1] = kept;
    w[1] = 2 + kSourceFieldWords + words;
    ctx->record_words = index + w[1];
}

// Takes the record at index out of the file being compiled; the offsets that later records and
// the instance keep from the file header move with the records.
void remove_record(MVEngineContext* ctx, MVCompileState* s, int32_t index) {
    int32_t* w = mv_record_words(ctx);
    const int32_t n = w[index + 1];
    std::memmove(w + index, w + index + n, sizeof(int32_t) * (ctx->record_words - index - n));
    ctx->record_words -= n;
    const int32_t offset = index - s->file_header;
    for (const MVRecordRange::Record r :
         MVRecordRange::after(w, ctx->record_words, s->file_header)) {
        if (r.kind == kRecordLanguageAgain && w[r.index + 2] > offset) w[r.index + 2] -= n;
    }
    MVInstance* instance = mv_find_instance(ctx, s->instance);
    if (instance != nullptr && instance->language_section > offset) {
        instance->language_section -= n;
    }
}

int32_t menu_kind_bit(int32_t kind) {
    return kind == kRecordMenu ? 1 : kind == kRecordImport ? 2 : 4;
}

char menu_kind_letter(int32_t kind) {
    return kind == kRecordMenu ? 'M' : kind == kRecordImport ? 'I' : 'E';
}

// Appends to the menu-flags text; 10001 when its scratch run has no room.
int flags_append(MVCompileState* s, const char* bytes, int32_t n) {
    if (n > s->flags_capacity - s->flags_length) return mverr::plotOverflow;
    std::memcpy(s->flags_text + s->flags_length, bytes, n);
    s->flags_length += n;
    return 0;
}
int flags_append(MVCompileState* s, const char* text) {
    return flags_append(s, text, static_cast<int32_t>(std::strlen(text)));
}

constexpr int32_t kFlagsHeaderBytes = 4096;
constexpr int32_t kFlagsMinimumStoreDoubles = 1024;

// The function header over the reserved room: the outputs, the application variables in
// declaration order, then _xdatatype and _param; padded with blanks. False when it does not
// fit the room.
bool write_flags_header(MVEngineContext* ctx, MVCompileState* s) {
    char* out = s->flags_text;
    int32_t n = 0;
    auto put = [&](const char* bytes, int32_t length) {
        if (n + length > kFlagsHeaderBytes) return false;
        std::memcpy(out + n, bytes, length);
        n += length;
        return true;
    };
    const char* open = "function (_M,_I,_E)=_menuFlags(";
    if (!put(open, static_cast<int32_t>(std::strlen(open)))) return false;
    const auto* names = reinterpret_cast<const MVNameTable*>(mv_segment(ctx, kNameSegment));
    bool first = true;
    int32_t id = 0;
    for (int32_t i = 0; history_variable_at(mv_history(ctx), s->instance, i, false, &id) == 0;
         ++i) {
        const char* name = nullptr;
        int32_t length = 0;
        if (id < kFirstApplicationId || name_table_name(names, id, &name, &length) != 0) continue;
        if ((!first && !put(",", 1)) || !put(name, length)) return false;
        first = false;
    }
    const char* tail = first ? "_xdatatype,_param)" : ",_xdatatype,_param)";
    if (!put(tail, static_cast<int32_t>(std::strlen(tail)))) return false;
    std::memset(out + n, ' ', kFlagsHeaderBytes - n);
    return true;
}

// Closes the menu-flags text and compiles it into the application library, when a clause was
// met and the text has its scratch run.
int finish_menu_flags(MVEngineContext* ctx, MVCompileState* s) {
    if (!s->flags_clause || s->flags_text == nullptr) return 0;
    if (int e = flags_append(s, "];\n")) return e;
    for (int32_t kind : {kRecordMenu, kRecordImport, kRecordExport}) {
        if ((s->flags_kinds & menu_kind_bit(kind)) != 0) continue;
        const char row[] = {'_', menu_kind_letter(kind), '=', '[', ']', ';', '\n', '\0'};
        if (int e = flags_append(s, row)) return e;
    }
    if (!write_flags_header(ctx, s)) return 0;
    const int32_t library = mv_record_words(ctx)[s->file_header + kHeaderLibraryWord];
    EngineContext* lang = mv_language(ctx);
    const int e = register_library_functions(lang, library, s->flags_text, s->flags_length,
                                             s->source_path, 1, false, true, false);
    if (e == 0 || e == err::funNotFound) return 0;
    if (!mv_is_growth_code(e)) mv_report_compile_error(lang, e, nullptr, 0);
    return e;
}

// "use _MV_..." for library 0 and for the command line's library, so that commands see the
// application's functions.
int use_application_library(MVEngineContext* ctx, MVCompileState* s, const char* name,
                            int32_t length) {
    char text[48] = "use ";
    std::memcpy(text + 4, name, length);
    EngineContext* lang = mv_language(ctx);
    int32_t cli = 0;
    if (int e = get_library_id(lang, "_cli", -1, true, &cli)) return e;
    for (int32_t library : {0, cli}) {
        if (int e = load_library(lang, library, text, 4 + length, s->source_path, 0, false, false))
            return e;
    }
    return 0;
}

// The text the host is given for a failure of the statements (10000 and up): the message, the
// name it is about and the line, kept as the pending message; the line is recorded with it.
void keep_statement_failure(MVEngineContext* ctx, const MVCompileState* s, int status) {
    EngineContext* lang = mv_language(ctx);
    const ErrorMessageEntry* row = mv_error_row(status);
    char text[kMessageBytes];
    int n = std::snprintf(text, sizeof text, "%s", row != nullptr ? row->message : "Error");
    if (s->error_name[0] != '\0' && n < kMessageBytes) {
        n += std::snprintf(text + n, sizeof text - n, " '%s'", s->error_name);
    }
    if (s->lex.line > 0 && n < kMessageBytes) {
        n += std::snprintf(text + n, sizeof text - n, " (line %d)", s->lex.line);
    }
    set_error_message(lang, status, text, n < kMessageBytes ? n : kMessageBytes - 1, false);
    set_last_error(lang, status, s->lex.line);
}

// What one compilation keeps across its passes.
struct Compilation {
    MVCompileRequest* request;
    const char* source;  // the request's text after its byte-order mark; null: read by name
    int32_t source_length;
    const char* data;
    int32_t data_length;
    int32_t start;  // record words before the file (appended mode)
    bool restricted;
    char library[48];
    int32_t library_length;
    MVCompileState state;
};

bool single_application(const Compilation& c) {
    return c.request->new_instance == nullptr;
}

int32_t file_name_length(const MVCompileRequest* r) {
    return r->file_name_length >= 0 ? r->file_name_length
                                    : static_cast<int32_t>(std::strlen(r->file_name));
}

// Reads the source by name into a kind-48 record after the file header; the statements then
// read it there.
int read_source_record(MVEngineContext* ctx, Compilation* c, const char** text, int32_t* length) {
    const int32_t index = ctx->record_words;
    const int32_t fields = 2 + kSourceFieldWords;
    const int32_t room = ctx->segment_size[kRecordSegment] / 4 - index - fields;
    if (room < 1) return mverr::notEnoughMemForMVFile;
    int32_t* w = mv_record_words(ctx) + index;
    char* bytes = reinterpret_cast<char*>(w + fields);
    int32_t n = 0;
    uint8_t restricted = 0;
    const MVCompileRequest* r = c->request;
    const int e = read_library_source(mv_language(ctx), r->file_name, file_name_length(r), nullptr,
                                      true, r->source_path, -1, true, bytes, 4 * room - 1, &n,
                                      nullptr, &restricted);
    if (e == err::dataOverflow) return mverr::notEnoughMemForMVFile;
    if (e != 0) return e;
    if ((n + 4) / 4 > room) return mverr::notEnoughMemForMVFile;
    w[0] = kRecordSource;
    w[2] = w[3] = w[4] = 0;
    w[5] = n;
    const int32_t words = (n + 4) / 4;
    std::memset(bytes + n, 0, 4 * words - n);
    w[1] = fields + words;
    ctx->record_words = index + w[1];
    c->restricted = restricted != 0;
    int32_t at = 0;
    int32_t removed = 0;
    strip_charset_line(ctx, index, &at, &removed);
    *text = reinterpret_cast<const char*>(mv_record_words(ctx) + index + fields);
    *length = mv_record_words(ctx)[index + fields - 1];
    return 0;
}

// The end of a pass whose statements all succeeded.
int finish_pass(MVEngineContext* ctx, Compilation* c, int32_t source_record) {
    MVCompileState* s = &c->state;
    const MVCompileRequest* r = c->request;
    mv_record_words(ctx)[s->file_header + 2] = s->instance;
    if (c->data != nullptr) {
        RecordBuilder data(ctx, kRecordData);
        data.string({c->data, c->data_length});
        if (int e = data.finish()) return e;
    }
    if (r->keep_source && c->source != nullptr) {
        source_record = ctx->record_words;
        if (int e = append_source_record(ctx, c->source, c->source_length)) return e;
        int32_t at = 0;
        int32_t removed = 0;
        strip_charset_line(ctx, source_record, &at, &removed);
        if (removed > 0 && s->block_start > at) s->block_start -= removed;
    }
    if (source_record >= 0 && !r->keep_source) {
        remove_record(ctx, s, source_record);
    } else if (source_record >= 0) {
        int32_t* w = mv_record_words(ctx) + source_record;
        w[2] = s->block_start;
        w[3] = s->block_length;
        w[4] = s->block_line;
    }
    if (int e = finish_menu_flags(ctx, s)) return e;
    s->lex.line = -1;
    if (int e = mv_check_make_cycles(ctx, s->instance)) return e;
    return use_application_library(ctx, s, c->library, c->library_length);
}

// One pass: the file header, the application library, the statements and the end steps.
int compile_pass(MVEngineContext* ctx, Compilation* c) {
    MVCompileRequest* r = c->request;
    MVCompileState* s = &c->state;
    // A failed pass leaves nothing behind: in single-application mode the state is reset, else
    // the pass's instance goes and the records are cut back.
    if (single_application(*c)) {
        if (int e = mv_reset_state(ctx, false)) return e;
    } else {
        if (s->instance > 0) instance_delete(ctx, s->instance);
        ctx->record_words = c->start;
    }
    s->instance = -1;
    const int32_t header = ctx->record_words;
    if (int e = mv_write_file_header(ctx, 0, 0, r->file_name, file_name_length(r))) return e;
    int32_t library = 0;
    if (int e = get_library_id(mv_language(ctx), c->library, c->library_length, true, &library))
        return e;
    mv_record_words(ctx)[header + kHeaderLibraryWord] = library;

    const char* text = c->source;
    int32_t length = c->source_length;
    int32_t source_record = -1;
    if (text == nullptr) {
        source_record = ctx->record_words;
        if (int e = read_source_record(ctx, c, &text, &length)) return e;
    }
    mv_statements_begin(s, text, length, header, single_application(*c));
    s->extension = r->extension;
    s->extension_user = r->extension_user;
    s->source_path = r->source_path;
    s->drop_data = c->data != nullptr;
    s->source_restricted = c->restricted;
    if (int e = mv_parse_statements(r->holder, s)) return e;
    if (s->plain_library) return 0;
    return finish_pass(ctx, c, source_record);
}

// A text that is no application file runs as a plain script: when it compiles, the file is a
// header and a kind-51 record with the whole text, run at the next redraw.
int store_script(MVEngineContext** holder, Compilation* c, int status) {
    const MVCompileRequest* r = c->request;
    if (c->source == nullptr) return status;
    EngineContext* lang = mv_language(*holder);
    const int32_t values = values_above_frame(lang);
    const int e = execute_command_line(lang, c->source, c->source_length, false);
    const bool compiled = e == 0 || e == err::suspended;
    if (!compiled) report_error(lang, e, true);
    // The script only had to compile: its frames go, and so do the values the compilation
    // left on the stack (the line's code, or what a failed compilation left), so that the
    // caller finds its stack as it left it. The base frame may have gained name slots below
    // them: the values are counted above its names.
    unwind_frames(lang, 0);
    if (values_above_frame(lang) > values) drop_below(lang, 0, values_above_frame(lang) - values);
    if (!compiled) return status;
    int32_t id = 0;
    const int stored = mv_with_growth(holder, [&](MVEngineContext* ctx) {
        if (!single_application(*c) && id > 0) instance_delete(ctx, id);
        ctx->record_words = c->start;
        id = 0;
        if (int e2 = instance_new(ctx, single_application(*c) ? nullptr : &id)) return e2;
        if (int e2 = mv_write_file_header(ctx, id, 0, r->file_name, file_name_length(r)))
            return e2;
        RecordBuilder script(ctx, kRecordScript);
        script.string({c->source, c->source_length});
        return script.finish();
    });
    MVEngineContext* ctx = *holder;
    if (stored != 0) {
        if (id > 0) instance_delete(ctx, id);
        ctx->record_words = c->start;
        return stored;
    }
    MVInstance* instance = mv_find_instance(ctx, id);
    scale_init_2d(&instance->subplots[0], true);
    clear_figure_event(&ctx->event);
    instance->first_run = 1;
    c->state.instance = id;
    return 0;
}

}  // namespace

void mv_report_compile_error(EngineContext* lang, int code, const char* where, int32_t line) {
    char text[kMessageBytes];
    if (where != nullptr) {
        // What the language engine knows of the place is the piece compiled alone.
        lang->error_function = -1;
        lang->error_line = 0;
    }
    constexpr int kPlaceBytes = 48;
    int n = 0;
    get_error_message_text(lang, code, true, text, kMessageBytes - kPlaceBytes, &n);
    if (where != nullptr && line > 0) {
        n += std::snprintf(text + n, kPlaceBytes, " (%.*s;%d)", kPlaceBytes - 16, where,
                           static_cast<int>(line));
    }
    set_error_message(lang, code, text, n, false);
    stream_write(lang, 2, text, n);
    stream_write_newline(lang, 2);
}

int mv_compile_function_block(MVEngineContext* ctx, MVCompileState* s, MVSpan block, int32_t line,
                              bool use) {
    const int32_t library = mv_record_words(ctx)[s->file_header + kHeaderLibraryWord];
    EngineContext* lang = mv_language(ctx);
    // The functions read the file's application variables by name: the generic-name hook finds
    // them through the instance the call context names.
    const int32_t caller = ctx->call.instance;
    ctx->call.instance = s->instance;
    const int e = register_library_functions(lang, library, block.bytes, block.length,
                                             s->source_path, line, s->source_restricted, true,
                                             false);
    ctx->call.instance = caller;
    if (e != 0 && e != err::funNotFound) {
        if (!mv_is_growth_code(e)) mv_report_compile_error(lang, e, nullptr, 0);
        return e;
    }
    s->block_start = static_cast<int32_t>(block.bytes - s->lex.text);
    s->block_length = block.length;
    if (!use) s->block_line = line;
    return 0;
}

int mv_compile_plain_library(MVEngineContext* ctx, MVCompileState* s) {
    EngineContext* lang = mv_language(ctx);
    s->plain_library = true;
    const int e = register_library_functions(lang, 0, s->lex.text, s->lex.length, s->source_path,
                                             1, s->source_restricted, true, false);
    s->lex.pos = s->lex.length;
    if (e == 0 || e == err::funNotFound) return 0;
    if (!mv_is_growth_code(e)) mv_report_compile_error(lang, e, nullptr, 0);
    return e;
}

int mv_menu_flags_row(MVEngineContext* ctx, MVCompileState* s, int32_t kind, MVSpan enable,
                      MVSpan checkmark) {
    if (enable.length > 0 || checkmark.length > 0) s->flags_clause = true;
    if (s->flags_capacity < 0) return 0;  // the store had no room for the text
    if (s->flags_text == nullptr) {
        auto* store = mv_display_store(ctx);
        if (store->capacity <= kFlagsMinimumStoreDoubles) {
            s->flags_capacity = -1;
            return 0;
        }
        double* run = nullptr;
        int32_t bytes = 0;
        display_store_free_space(store, &run, &bytes);
        s->flags_text = reinterpret_cast<char*>(run);
        s->flags_capacity = bytes;
        s->flags_length = kFlagsHeaderBytes;
        if (s->flags_capacity < s->flags_length) return mverr::plotOverflow;
    }
    const char open[] = {'_', menu_kind_letter(kind), '=', '[', '\0'};
    if (s->flags_last_kind == 0) {
        if (int e = flags_append(s, ";")) return e;
        if (int e = flags_append(s, open)) return e;
    } else if (s->flags_last_kind != kind) {
        if (int e = flags_append(s, "];\n")) return e;
        if (int e = flags_append(s, open)) return e;
    } else if (int e = flags_append(s, "\n")) {
        return e;
    }
    if (int e = enable.length > 0 ? flags_append(s, enable.bytes, enable.length)
                                  : flags_append(s, "1"))
        return e;
    if (kind == kRecordMenu) {
        if (int e = flags_append(s, ",")) return e;
        if (int e = checkmark.length > 0 ? flags_append(s, checkmark.bytes, checkmark.length)
                                         : flags_append(s, "0"))
            return e;
    }
    s->flags_kinds |= menu_kind_bit(kind);
    s->flags_last_kind = kind;
    return 0;
}

int mv_check_make_cycles(MVEngineContext* ctx, int32_t instance) {
    VariableHistory* history = mv_history(ctx);
    int32_t n = 0;
    for (int32_t id = 0; history_variable_at(history, instance, n, false, &id) == 0;) ++n;
    int32_t index = 0;
    if (n == 0 || mv_first_record(ctx, instance, &index) != 0) return 0;
    EngineContext* lang = mv_language(ctx);
    void* scratch = nullptr;
    const int64_t cells = static_cast<int64_t>(n) * n;
    if (int e = reserve_scratch(lang, static_cast<int32_t>((cells + 7) / 8), &scratch)) return e;
    auto* m = static_cast<uint8_t*>(scratch);
    std::memset(m, 0, static_cast<size_t>(cells));
    const int32_t* w = mv_record_words(ctx);
    for (const MVRecordRange::Record r : MVRecordRange::after(w, ctx->record_words, index)) {
        if (r.kind == kRecordFileHeader) break;
        if (r.kind != kRecordMake) continue;
        const HandlerPayload make(w + r.index + 2);
        const int32_t n_in = make.n_in(), n_out = make.n_out();
        const int32_t* inputs = make.inputs();
        for (int32_t o = 0; o < n_out; ++o) {
            const int32_t row = history_variable_index(history, instance, make.output(o));
            for (int32_t k = 0; row >= 0 && k < n_in; ++k) {
                const int32_t col = history_variable_index(history, instance, inputs[k]);
                if (col >= 0) m[static_cast<int64_t>(row) * n + col] = 1;
            }
        }
    }
    for (int32_t j = 0; j < n; ++j) {
        for (int32_t i = 0; i < n; ++i) {
            if (m[static_cast<int64_t>(i) * n + j] == 0) continue;
            const uint8_t* from = m + static_cast<int64_t>(j) * n;
            uint8_t* to = m + static_cast<int64_t>(i) * n;
            for (int32_t k = 0; k < n; ++k) to[k] |= from[k];
        }
    }
    bool circular = false;
    const auto* names = reinterpret_cast<const MVNameTable*>(mv_segment(ctx, kNameSegment));
    for (int32_t v = 0; v < n; ++v) {
        if (m[static_cast<int64_t>(v) * n + v] == 0) continue;
        if (!circular) {
            const char* head = "Circular make dependence for the following variable(s):";
            stream_write(lang, 2, head, static_cast<int>(std::strlen(head)));
            stream_write_newline(lang, 2);
            circular = true;
        }
        int32_t id = 0;
        const char* name = "?";
        int32_t length = 1;
        history_variable_at(history, instance, v, false, &id);
        if (name_table_name(names, id, &name, &length) != 0) {
            name = "?";
            length = 1;
        }
        stream_write(lang, 2, name, length);
        stream_write_newline(lang, 2);
    }
    return circular ? mverr::circularMakeDep : 0;
}

int mv_compile_source(MVCompileRequest* request) {
    MVEngineContext** holder = request->holder;
    request->instance = 0;
    if (request->new_instance != nullptr) *request->new_instance = 0;
    if (request->new_instance == nullptr) {
        MVInstance* first = mv_find_instance(*holder, 0);
        if (first != nullptr && first->initialised != 0) mv_close_instance(holder, 0);
    }
    Compilation c;
    std::memset(&c, 0, sizeof c);
    c.request = request;
    EngineContext* lang = mv_language(*holder);
    c.source = request->source;
    c.source_length = request->source_length;
    if (c.source != nullptr) {
        const int skip = skip_byte_order_mark(lang, reinterpret_cast<const uint8_t*>(c.source),
                                              c.source_length);
        c.source += skip;
        c.source_length -= skip;
    }
    c.data = request->data;
    c.data_length = request->data_length;
    if (c.data != nullptr) {
        const int skip = skip_byte_order_mark(lang, reinterpret_cast<const uint8_t*>(c.data),
                                              c.data_length);
        c.data += skip;
        c.data_length -= skip;
    }
    c.start = request->new_instance == nullptr ? 0 : (*holder)->record_words;
    c.library_length =
        library_name(request->file_name, file_name_length(request), c.library);
    c.state.instance = -1;

    int status = mv_with_growth(holder, [&](MVEngineContext* ctx) { return compile_pass(ctx, &c); });
    MVEngineContext* ctx = *holder;
    MVCompileState* s = &c.state;
    if (request->new_instance != nullptr && s->instance >= 0) *request->new_instance = 1;
    if (status > 9999 && !mv_is_growth_code(status) && s->instance < 0) {
        status = store_script(holder, &c, status);
        ctx = *holder;
    }
    if (status == 0 && s->plain_library) {
        if (s->instance > 0) instance_delete(ctx, s->instance);
        ctx->record_words = c.start;
        request->instance = -1;
        return 0;
    }
    if (status != 0) {
        if (s->instance > 0) instance_delete(ctx, s->instance);
        ctx->record_words = c.start;
        if (status > 9999) keep_statement_failure(ctx, s, status);
        return status;
    }
    request->instance = s->instance;
    if (c.restricted) instance_set_restricted(ctx, s->instance, true);
    return history_reset_levels(mv_history(ctx), s->instance);
}

}  // namespace mervato
