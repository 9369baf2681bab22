// Data files: reading the header, applying the values and writing them back.
#include "mv/data_files.h"

#include <cstring>

#include "compiler/function_table.h"
#include "compiler/name_resolution.h"
#include "engine/call_frames.h"
#include "engine/errors.h"
#include "engine/library_path.h"
#include "engine/settings.h"
#include "engine/streams.h"
#include "engine/strings.h"
#include "engine/text.h"
#include "engine/unwind.h"
#include "engine/value_stack.h"
#include "mv/app_builtins.h"
#include "mv/compile_source.h"
#include "mv/display_store.h"
#include "mv/handler_dispatch.h"
#include "mv/instances.h"
#include "mv/mv_errors.h"
#include "mv/mv_lexer.h"
#include "mv/mv_records.h"
#include "mv/name_table.h"
#include "mv/record_access.h"
#include "mv/standard_variables.h"
#include "mv/subplot_builtins.h"
#include "mv/variable_history.h"
#include "vm/source_text.h"
#include "vm/vm.h"

namespace mervato {

namespace {

constexpr char kHeader[] = "%MV ";
constexpr int32_t kHeaderBytes = sizeof kHeader - 1;
constexpr char kUndefined[] = "_undef";
constexpr char kDataFunction[] = "_d_";
// Room kept free after the function text when it is assembled after the records.
constexpr int32_t kRecordSpareBytes = 1024;

// The eleven layout values, in the order of the function's outputs; each goes to its built-in
// (subplotprops takes _plotprops and _plot3d together).
constexpr const char* kLayoutNames[] = {"_plots",    "_plotprops",  "_plot3d",    "_plotpos",
                                        "_plotsize", "_plotspring", "_plotparam", "_title",
                                        "_version",  "_help",       "_winsize"};
constexpr int32_t kLayoutValues = sizeof kLayoutNames / sizeof kLayoutNames[0];
enum LayoutValue : int32_t {
    kPlots,
    kPlotProps,
    kPlot3d,
    kPlotPos,
    kPlotSize,
    kPlotSpring,
    kPlotParam,
    kTitle,
    kVersion,
    kHelp,
    kWinSize,
};

// Removes the values a failed step left above the stack top `top` that it started from: the
// frames it entered first (when it started outside any function), then the values.
void restore_stack(EngineContext* lang, int32_t top, bool was_in_function) {
    if (!was_in_function && in_function(lang)) unwind_frames(lang, 0);
    if (in_function(lang) != was_in_function) return;
    for (int32_t now = 0, before = 0;; before = now) {
        get_stack_top(lang, &now);
        if (now <= top || (before != 0 && now >= before)) return;
        drop_below(lang, 0, 1);
    }
}

// Appends bytes while they fit; counts them all, so a first pass with no room measures.
struct TextWriter {
    char* out;
    int32_t capacity;
    int32_t length;
    void put(const char* bytes, int32_t n) {
        if (out != nullptr && n <= capacity - length) std::memcpy(out + length, bytes, size_t(n));
        length += n;
    }
    void put(const char* text) { put(text, static_cast<int32_t>(std::strlen(text))); }
};

// The name of an id: its stored bytes and length.
bool id_name(MVEngineContext* ctx, int32_t id, const char** name, int32_t* length) {
    return name_table_name(mv_name_table(ctx), id, name, length) == 0;
}

// The i-th dumpable application variable of the instance, in declaration order.
bool dumpable_variable(MVEngineContext* ctx, int32_t instance, int32_t i, int32_t* id) {
    const VariableHistory* history = mv_history(ctx);
    for (int32_t k = 0, seen = 0; history_variable_at(history, instance, k, true, id) == 0; ++k) {
        if (*id < kFirstApplicationId) continue;
        if (seen++ == i) return true;
    }
    return false;
}

// The handler words of the instance's input handler: [function, n_in, n_out, outputs, inputs].
const int32_t* input_handler(MVEngineContext* ctx, int32_t instance, int32_t* offset) {
    int32_t i = -1;
    int32_t h = 0;
    if (mv_first_record(ctx, instance, &h) != 0) return nullptr;
    if (mv_next_record(ctx, instance, &i, kRecordInput) != 0) return nullptr;
    const int32_t* w = mv_record_words(ctx) + i;
    if (w[1] < 5 || w[3] < 0 || w[4] < 0 || w[3] + w[4] > w[1] - 5) return nullptr;
    *offset = i + 2 - h;
    return w + 2;
}

// The function text: the header declaring the outputs, each output set to '_undef', then the
// data text.
void write_function_text(MVEngineContext* ctx, int32_t instance, const int32_t* handler,
                         const char* data, int32_t data_length, TextWriter* t) {
    const char* name = nullptr;
    int32_t length = 0;
    if (handler != nullptr) {
        const int32_t n_in = handler[1];
        const int32_t* inputs = handler + 3 + handler[2];
        if (n_in > 0) {
            t->put("function (");
            for (int32_t j = n_in - 1; j >= 0; --j) {
                if (id_name(ctx, inputs[j], &name, &length)) t->put(name, length);
                t->put(j > 0 ? "," : ")=");
            }
        } else {
            t->put("function ");
        }
        t->put("f; ");
        for (int32_t j = n_in - 1; j >= 0; --j) {
            if (id_name(ctx, inputs[j], &name, &length)) t->put(name, length);
            t->put("='_undef'; ");
        }
    } else {
        t->put("function (");
        int32_t id = 0;
        for (int32_t i = 0; dumpable_variable(ctx, instance, i, &id); ++i) {
            if (id_name(ctx, id, &name, &length)) t->put(name, length);
            t->put(",");
        }
        for (int32_t k = 0; k < kLayoutValues; ++k) {
            t->put(kLayoutNames[k]);
            t->put(k + 1 < kLayoutValues ? "," : ")=f; ");
        }
        for (int32_t i = 0; dumpable_variable(ctx, instance, i, &id); ++i) {
            if (id_name(ctx, id, &name, &length)) t->put(name, length);
            t->put("='_undef'; ");
        }
        for (const char* layout : kLayoutNames) {
            t->put(layout);
            t->put("='_undef'; ");
        }
    }
    t->put(data, data_length);
}

// Room for the function text: after the records when they leave its length and 1 KiB free,
// else the display store's largest free run.
char* text_room(MVEngineContext* ctx, int32_t length) {
    const int64_t free_words = int64_t{ctx->segment_size[kRecordSegment]} / 4 - ctx->record_words;
    if (4 * free_words >= int64_t{length} + kRecordSpareBytes) {
        return reinterpret_cast<char*>(mv_record_words(ctx) + ctx->record_words);
    }
    double* data = nullptr;
    int32_t bytes = 0;
    display_store_free_space(mv_display_store(ctx), &data, &bytes);
    return data != nullptr && bytes >= length ? reinterpret_cast<char*>(data) : nullptr;
}

bool is_undefined(EngineContext* lang, int depth) {
    char text[sizeof kUndefined] = {};
    int length = 0;
    return get_string_into(lang, depth, text, sizeof text, &length) == 0 &&
           length == static_cast<int>(sizeof kUndefined - 1) &&
           std::memcmp(text, kUndefined, sizeof kUndefined - 1) == 0;
}

// Stores the value at the depth as the variable's value at the current level.
int store_variable(MVEngineContext* ctx, int32_t instance, int32_t id, int depth) {
    EngineContext* lang = mv_language(ctx);
    int32_t units = 0;
    if (int e = get_packed_size(lang, depth, &units)) return e;
    void* data = nullptr;
    if (int e = history_store_value(mv_history(ctx), instance, 0, id, units, &data)) return e;
    return pack_value(lang, depth, data);
}

// Calls a built-in's handler as a statement of the instance with the top nargin values.
int call_builtin(MVEngineContext* ctx, int32_t instance, BuiltinHandler handler, int nargin,
                 int nargout) {
    const int32_t saved_current = ctx->current_instance;
    const int32_t saved_call = ctx->call.instance;
    ctx->current_instance = instance;
    ctx->call.instance = instance;
    const int e = handler(mv_language(ctx), nargin, nargout, &ctx->call);
    ctx->current_instance = saved_current;
    ctx->call.instance = saved_call;
    return e;
}

// Hands the assigned layout values, the first at depth `first`, the others below it, to their
// built-ins.
int apply_layout(MVEngineContext* ctx, int32_t instance, int first) {
    EngineContext* lang = mv_language(ctx);
    auto depth = [&](int32_t k) { return first + k; };
    const struct {
        BuiltinHandler handler;
        int32_t first;
        int32_t count;
    } calls[] = {
        {subplots, kPlots, 1},       {subplotprops, kPlotProps, 2},   {subplotpos, kPlotPos, 1},
        {subplotsize, kPlotSize, 1}, {subplotspring, kPlotSpring, 1}, {subplotparam, kPlotParam, 1},
        {mvtitle, kTitle, 1},        {mvversion, kVersion, 1},        {mvhelp, kHelp, 1},
        {mvwindowsize, kWinSize, 1},
    };
    for (const auto& call : calls) {
        bool assigned = false;
        for (int32_t k = call.first; k < call.first + call.count; ++k) {
            assigned = assigned || !is_undefined(lang, depth(k));
        }
        if (!assigned) continue;
        // Each value pushed moves the next one a place deeper; an unassigned one goes as [].
        for (int32_t k = call.first; k < call.first + call.count; ++k) {
            const int d = depth(k) + (k - call.first);
            const int e = is_undefined(lang, d) ? push_empty(lang) : copy_values(lang, d, 1);
            if (e != 0) {
                drop_below(lang, 0, k - call.first);
                return e;
            }
        }
        if (int e = call_builtin(ctx, instance, call.handler, call.count, 0)) return e;
    }
    return 0;
}

// After the data function returned the input handler's inputs (the first deepest): stores
// them and runs the handler.
int apply_to_input_handler(MVEngineContext** holder, int32_t instance, int32_t offset,
                           int32_t n_in) {
    MVEngineContext* ctx = *holder;
    EngineContext* lang = mv_language(ctx);
    int32_t h = 0;
    if (int e = mv_first_record(ctx, instance, &h)) return e;
    const int32_t* handler = mv_record_words(ctx) + h + offset;
    const int32_t function = handler[0];
    const int32_t n_out = handler[2];
    if (function == -3) {
        // A compiled expression: the assigned values become its input variables.
        for (int32_t j = 0; j < n_in; ++j) {
            const int depth = n_in - 1 - j;
            if (is_undefined(lang, depth)) continue;
            if (int e = store_variable(ctx, instance, handler[3 + n_out + j], depth)) {
                drop_below(lang, 0, n_in);
                return e;
            }
        }
        drop_below(lang, 0, n_in);
        return mv_call_handler(holder, {.instance = instance,
                                        .offset = offset,
                                        .kind = kRecordInput,
                                        .event_inputs = true,
                                        .fd = 0,
                                        .name = "input"});
    }
    if (function < 0) {
        drop_below(lang, 0, n_in);
        return 0;
    }
    // The function-name form: the function takes the values in declaration order.
    const char* name = nullptr;
    int32_t length = 0;
    char function_name[kNameBytes + 1] = {};
    if (!id_name(ctx, function, &name, &length)) {
        drop_below(lang, 0, n_in);
        return mverr::varNotFound;
    }
    std::memcpy(function_name, name, static_cast<size_t>(length));
    const bool restricted = instance_get_restricted(ctx, instance);
    if (int e = vm_call_by_name(lang, function_name, instance_library_id(ctx, instance), n_in,
                                n_out, restricted, 0)) {
        return e;
    }
    ctx = *holder;
    if (mv_first_record(ctx, instance, &h) != 0) return mverr::nonexistentInstance;
    handler = mv_record_words(ctx) + h + offset;
    // A function's first result lies on top.
    for (int32_t k = 0; k < n_out; ++k) {
        const int depth = k;
        int e = 0;
        if (is_undefined(lang, depth)) {
            e = push_empty(lang);
            if (e == 0) {
                e = store_variable(ctx, instance, handler[3 + k], 0);
                drop_below(lang, 0, 1);
            }
        } else {
            e = store_variable(ctx, instance, handler[3 + k], depth);
        }
        if (e != 0) {
            drop_below(lang, 0, n_out);
            return e;
        }
    }
    drop_below(lang, 0, n_out);
    return 0;
}

// Writes a line end to the descriptor.
int write_line_end(EngineContext* lang, int fd) {
    return stream_write_newline(lang, fd);
}

int write_text(EngineContext* lang, int fd, const char* bytes, int32_t n) {
    return n > 0 ? stream_write(lang, fd, bytes, n) : 0;
}

// Skips one statement after its keyword: strings, text blocks and expressions up to its end.
void skip_statement(MVLexer* lex) {
    for (;;) {
        lexer_skip_blanks(lex);
        if (lexer_at_statement_end(lex)) return;
        const int32_t before = lex->pos;
        MVSpan span{};
        const char c = lex->text[lex->pos];
        if (c == '"') {
            lexer_string(lex, &span);
        } else if (c == '{' && lex->pos + 1 < lex->length && lex->text[lex->pos + 1] == '@') {
            lexer_text_block(lex, &span);
        } else {
            lexer_expression(lex, &span);
        }
        if (lex->pos == before) lex->pos += 1;  // a character no reader takes
    }
}

// The start of the line that holds the position.
int32_t line_start(const char* text, int32_t pos) {
    while (pos > 0 && text[pos - 1] != '\n' && text[pos - 1] != '\r')
        --pos;
    return pos;
}

constexpr char kSavedNote[] = "Saved as MV file (default values are new).";

// Copies the source without its data statements, the note added on its own line before the
// "@}" that closes the help block.
int write_source(EngineContext* lang, int fd, const char* text, int32_t length) {
    MVLexer lex;
    lexer_init(&lex, text, length);
    int32_t copied = 0;
    for (;;) {
        lexer_skip_statement_ends(&lex);
        if (lexer_at_end(&lex)) break;
        const int32_t start = lex.pos;
        const bool data = lexer_keyword(&lex, "data");
        const bool help = !data && lexer_keyword(&lex, "help");
        if (help) {
            lexer_skip_blanks(&lex);
            MVSpan span{};
            if (lexer_text_block(&lex, &span) == 0) {
                const int32_t close = line_start(text, lex.pos - 2);
                if (int e = write_text(lang, fd, text + copied, close - copied)) return e;
                if (int e = write_text(lang, fd, kSavedNote, sizeof kSavedNote - 1)) return e;
                if (int e = write_line_end(lang, fd)) return e;
                copied = close;
            }
        }
        skip_statement(&lex);
        if (data) {
            if (int e = write_text(lang, fd, text + copied, start - copied)) return e;
            copied = lex.pos;
        }
    }
    return write_text(lang, fd, text + copied, length - copied);
}

// Writes "// charset=" and the engine's charset on a line, when one is set.
int write_charset_line(MVEngineContext* ctx, int fd) {
    if (ctx->charset_name == nullptr || ctx->charset_name[0] == '\0') return 0;
    EngineContext* lang = mv_language(ctx);
    if (int e = stream_write(lang, fd, "// charset=", -1)) return e;
    if (int e = stream_write(lang, fd, ctx->charset_name, -1)) return e;
    return write_line_end(lang, fd);
}

// Writes the top value as "name = value;" and a line end, removing it.
int write_assignment(EngineContext* lang, int fd, const char* name, int32_t length) {
    int32_t written = 0;
    return value_to_source(lang, nullptr, 0, &written, fd, name, length, false, kSourceDigits);
}

// Writes the results of a layout built-in's getter under their names.
int write_layout(MVEngineContext* ctx, int32_t instance, int fd, BuiltinHandler getter,
                 int32_t first, int32_t count) {
    EngineContext* lang = mv_language(ctx);
    if (int e = call_builtin(ctx, instance, getter, 0, count)) return e;
    for (int32_t k = first; k < first + count; ++k) {
        if (int e = write_assignment(lang, fd, kLayoutNames[k], -1)) {
            drop_below(lang, 0, first + count - 1 - k);
            return e;
        }
    }
    return 0;
}

// Writes the stored value of a variable at the current level, when it has one.
int write_stored(MVEngineContext* ctx, int32_t instance, int fd, int32_t id, const char* name,
                 int32_t length) {
    VariableHistory* history = mv_history(ctx);
    if (!history_has_value(history, instance, 0, id)) return 0;
    int32_t units = 0;
    void* data = nullptr;
    if (int e = history_get_value(history, instance, 0, id, &units, &data)) return e;
    EngineContext* lang = mv_language(ctx);
    // An empty value is stored without data.
    if (int e = data != nullptr ? push_packed(lang, data) : push_empty(lang)) return e;
    return write_assignment(lang, fd, name, length);
}

// The data lines: the file name, the variables and the layout.
int write_data(MVEngineContext* ctx, int32_t instance, int fd, bool embedded) {
    EngineContext* lang = mv_language(ctx);
    const char* file = nullptr;
    int32_t file_length = 0;
    instance_file_name(ctx, instance, &file, &file_length);
    if (file_length > 0) {
        if (int e = stream_write(lang, fd, kHeader, kHeaderBytes)) return e;
        if (int e = write_text(lang, fd, file, file_length)) return e;
        if (int e = write_line_end(lang, fd)) return e;
        if (int e = write_line_end(lang, fd)) return e;
    }
    if (!embedded) {
        if (int e = write_charset_line(ctx, fd)) return e;
    }
    const char* name = nullptr;
    int32_t length = 0;
    int32_t id = 0;
    for (int32_t i = 0; dumpable_variable(ctx, instance, i, &id); ++i) {
        if (!id_name(ctx, id, &name, &length)) continue;
        char copy[kNameBytes + 1] = {};
        std::memcpy(copy, name, static_cast<size_t>(length));
        if (int e = write_stored(ctx, instance, fd, id, copy, length)) return e;
    }
    if (int e = write_layout(ctx, instance, fd, subplots, kPlots, 1)) return e;
    if (int e = write_layout(ctx, instance, fd, subplotprops, kPlotProps, 2)) return e;
    const MVInstance* record = mv_find_instance(ctx, instance);
    if (record != nullptr && record->free_layout != 0) {
        if (int e = write_layout(ctx, instance, fd, subplotpos, kPlotPos, 1)) return e;
        if (int e = write_layout(ctx, instance, fd, subplotsize, kPlotSize, 1)) return e;
        if (int e = write_layout(ctx, instance, fd, subplotspring, kPlotSpring, 1)) return e;
    }
    if (int e = write_layout(ctx, instance, fd, subplotparam, kPlotParam, 1)) return e;
    const struct {
        StandardVariableId id;
        int32_t layout;
    } texts[] = {{StandardVariableId::title, kTitle},
                 {StandardVariableId::version, kVersion},
                 {StandardVariableId::help, kHelp}};
    for (const auto& text : texts) {
        const char* layout = kLayoutNames[text.layout];
        if (int e = write_stored(ctx, instance, fd, static_cast<int32_t>(text.id), layout,
                                 static_cast<int32_t>(std::strlen(layout)))) {
            return e;
        }
    }
    return write_layout(ctx, instance, fd, mvwindowsize, kWinSize, 1);
}

int save_file(MVEngineContext** holder, int32_t instance, int fd, bool embed_source,
              const char* source, int32_t source_length) {
    MVEngineContext* ctx = *holder;
    EngineContext* lang = mv_language(ctx);
    if (embed_source) {
        if (int e = write_charset_line(ctx, fd)) return e;
        if (int e = write_source(lang, fd, source, source_length)) return e;
        for (const char* line : {"", "data", "{@"}) {
            if (int e = stream_write(lang, fd, line, -1)) return e;
            if (int e = write_line_end(lang, fd)) return e;
        }
    }
    int32_t output = -1;
    int32_t h = 0;
    if (mv_first_record(ctx, instance, &h) == 0 &&
        mv_next_record(ctx, instance, &output, kRecordOutput) == 0) {
        if (int e = mv_call_handler(holder, {.instance = instance,
                                             .offset = output + 2 - h,
                                             .kind = kRecordOutput,
                                             .event_inputs = true,
                                             .fd = fd,
                                             .name = "output"})) {
            return e;
        }
        ctx = *holder;
        lang = mv_language(ctx);
    } else if (int e = write_data(ctx, instance, fd, embed_source)) {
        return e;
    }
    if (!embed_source) return 0;
    if (int e = write_line_end(lang, fd)) return e;
    if (int e = stream_write(lang, fd, "@}", -1)) return e;
    return write_line_end(lang, fd);
}

// Defines the data function from its text, runs it and applies what it returned.
int apply_function_text(MVEngineContext** holder, int32_t instance, const char* text,
                        int32_t length) {
    MVEngineContext* ctx = *holder;
    EngineContext* lang = mv_language(ctx);
    int32_t handler_offset = 0;
    const int32_t* handler = input_handler(ctx, instance, &handler_offset);
    const bool restricted = instance_get_restricted(ctx, instance);
    if (int e = define_function_from_text(lang, kDataFunction, 3, nullptr, 0, 0, text, length, 1,
                                          restricted)) {
        drop_last_function(lang);
        return e;
    }
    int32_t n_in = 0;
    int32_t n_out = 0;
    if (get_function_arg_counts(lang, kDataFunction, nullptr, 0, false, &n_in, &n_out, nullptr,
                                nullptr) != 0) {
        drop_last_function(lang);
        return 0;
    }
    const int called = vm_call_by_name(lang, kDataFunction, 0, 0, n_out, restricted, 0);
    drop_last_function(lang);
    if (called != 0) return called;
    ctx = *holder;

    if (handler != nullptr) {
        const int32_t n_inputs = n_out;
        return apply_to_input_handler(holder, instance, handler_offset, n_inputs);
    }
    // Output k lies at depth k: the variables, then the layout values.
    const int32_t variables = n_out - kLayoutValues;
    int result = 0;
    int32_t id = 0;
    for (int32_t k = 0; k < variables && result == 0; ++k) {
        const int depth = k;
        if (!dumpable_variable(ctx, instance, k, &id) || is_undefined(lang, depth)) continue;
        result = store_variable(ctx, instance, id, depth);
    }
    if (result == 0 && variables >= 0) result = apply_layout(ctx, instance, variables);
    drop_below(lang, 0, n_out);
    return result;
}

}  // namespace

int mv_read_data_header(const char* text, int32_t length, char* name, int32_t size,
                        int32_t* name_length) {
    if (text == nullptr || length < kHeaderBytes + 1 ||
        std::memcmp(text, kHeader, kHeaderBytes) != 0) {
        return mverr::notMVD;
    }
    int32_t n = 0;
    while (kHeaderBytes + n<length&& static_cast<unsigned char>(text[kHeaderBytes + n])> 0x20) {
        ++n;
    }
    if (n >= size) return mverr::exhaustedRsrc;
    std::memcpy(name, text + kHeaderBytes, static_cast<size_t>(n));
    name[n] = '\0';
    if (name_length != nullptr) *name_length = n;
    return 0;
}

int mv_apply_data(MVEngineContext** holder, int32_t instance, const char* text, int32_t length) {
    MVEngineContext* ctx = *holder;
    if (mv_find_instance(ctx, instance) == nullptr) return mverr::nonexistentInstance;
    int32_t handler_offset = 0;
    const int32_t* handler = input_handler(ctx, instance, &handler_offset);
    TextWriter measure{nullptr, 0, 0};
    write_function_text(ctx, instance, handler, text, length, &measure);
    char* room = text_room(ctx, measure.length);
    if (room == nullptr) return mverr::exhaustedRsrc;
    TextWriter t{room, measure.length, 0};
    write_function_text(ctx, instance, handler, text, length, &t);

    EngineContext* lang = mv_language(ctx);
    int32_t top = 0;
    get_stack_top(lang, &top);
    const bool was_in_function = in_function(lang);
    const int result = apply_function_text(holder, instance, t.out, t.length);
    if (result != 0) restore_stack(mv_language(*holder), top, was_in_function);
    return result;
}

int mv_save_file(MVEngineContext** holder, int32_t instance, int fd, bool embed_source) {
    MVEngineContext* ctx = *holder;
    if (mv_find_instance(ctx, instance) == nullptr) return mverr::nonexistentInstance;
    const char* source = nullptr;
    int32_t source_length = 0;
    if (embed_source) {
        int32_t i = -1;
        if (instance_next_file_record(ctx, instance, kRecordSource, &i) != 0 ||
            instance_source_text(ctx, instance, &source, &source_length) != 0) {
            return mverr::MVSrcNotAvailable;
        }
    }
    // A descriptor that no row buffers is written unbuffered; one that does not exist fails at
    // its first write.
    EngineContext* lang = mv_language(ctx);
    const int opened = stream_set_buffering(lang, fd, true);
    if (opened != 0 && opened != err::badFileID) return opened;
    int32_t top = 0;
    get_stack_top(lang, &top);
    const bool was_in_function = in_function(lang);
    const int result = save_file(holder, instance, fd, embed_source, source, source_length);
    lang = mv_language(*holder);
    if (result != 0) restore_stack(lang, top, was_in_function);
    const int closed = opened == 0 ? stream_set_buffering(lang, fd, false) : 0;
    return result != 0 ? result : closed;
}

int mv_open_file(MVEngineContext** holder, int32_t* instance, int32_t* new_instance,
                 const char* name, int32_t name_length, const char* source_path, const char* text,
                 int32_t length, bool keep_source, int32_t* is_data_file,
                 MVExtensionCallback extension, void* user) {
    EngineContext* lang = mv_language(*holder);
    if (name_length < 0)
        name_length = name != nullptr ? static_cast<int32_t>(std::strlen(name)) : 0;
    // A library's source is no application.
    char suffixes[34] = {};
    if (const char* suffix = get_file_suffix(lang, 'l')) {
        std::strncpy(suffixes, suffix, 32);
    }
    if (name != nullptr && suffixes[0] != '\0' && has_suffix(name, name_length, suffixes, false)) {
        return mverr::cannotOpenLib;
    }
    MVCompileRequest request{};
    request.holder = holder;
    request.new_instance = new_instance;
    request.source_path = source_path;
    request.keep_source = keep_source;
    request.extension = extension;
    request.extension_user = user;
    char application[kDataFileNameBytes];
    int32_t application_length = 0;
    const int header =
        mv_read_data_header(text, length, application, sizeof application, &application_length);
    if (header == mverr::notMVD) {
        request.file_name = name;
        request.file_name_length = name_length;
        request.source = text;
        request.source_length = length;
    } else if (header != 0) {
        return header;
    } else {
        // The application is read by its name through the library readers: a name that could
        // choose a directory, a drive or a URL is refused before any reader is asked.
        if (!name_is_plain(application)) {
            raise_error(lang, err::libNotFound, -1, 0, application_length, application);
            report_error(lang, err::libNotFound, true);
            return err::libNotFound;
        }
        request.file_name = application;
        request.file_name_length = application_length;
        request.data = text;
        request.data_length = length;
        if (is_data_file != nullptr) *is_data_file = 1;
    }
    const int result = mv_compile_source(&request);
    if (instance != nullptr) *instance = request.instance;
    if (result == 0 && header != 0 && is_data_file != nullptr) *is_data_file = 0;
    return result;
}

}  // namespace mervato
