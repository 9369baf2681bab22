// The consistency check: counts of the declarations, variables that nothing initialises, and
// handlers whose declared inputs and outputs do not fit the function they name. All output is
// one buffered block on descriptor 2; the header goes before the first warning about handlers
// or variables.
#include "mv/app_check.h"

#include <cstring>

#include "compiler/compiler.h"
#include "engine/function_rows.h"
#include "engine/streams.h"
#include "engine/value_stack.h"
#include "mv/instances.h"
#include "mv/mv_errors.h"
#include "mv/mv_records.h"
#include "mv/name_table.h"
#include "mv/variable_history.h"

namespace mervato {

namespace {

// The kinds whose handlers are matched against their functions, in the order of the report.
constexpr int32_t kExaminedKinds[] = {
    kRecordInit,       kRecordTerminate,       kRecordMake,        kRecordIdle,
    kRecordInput,      kRecordOutput,          kRecordMouseOut,    kRecordDraw,
    kRecordMouseDown,  kRecordMouseDrag,       kRecordMouseDragCont, kRecordMouseUp,
    kRecordMouseDoubleClick, kRecordMouseOver, kRecordMouseScroll, kRecordDragIn,
    kRecordDragOut,    kRecordExport,          kRecordMenu,        kRecordImport,
};

// The word of the record at i where its handler payload starts, or -1 when the payload does not
// lie within the record: after the object id, the label, or the link words and the label.
int32_t payload_word(const int32_t* w, int32_t i) {
    // The arithmetic is 64-bit because both the record length and the label length are read from
    // the record: a huge value then fails the comparisons below instead of wrapping. Word i + 1
    // holds the length of the whole record in words, so end is one past its last word.
    const int64_t end = int64_t{i} + w[i + 1];
    int64_t at = int64_t{i} + 2;
    switch (w[i]) {
        case kRecordMouseDown:
        case kRecordMouseDrag:
        case kRecordMouseDragCont:
        case kRecordMouseUp:
        case kRecordMouseDoubleClick:
        case kRecordMouseOver:
        case kRecordMouseScroll:
        case kRecordDragIn:
        case kRecordDragOut:
            at += 1;
            break;
        // Two words stand before the label of an import; after them the layout is that of an
        // export or a menu.
        case kRecordImport:
            at += 2;
            [[fallthrough]];
        case kRecordExport:
        case kRecordMenu:
            // A label is a length word and then its bytes, padded to whole words with at least one
            // spare byte: 5 bytes take (5 + 4) / 4 = 2 words. An export at i = 10 with such a
            // label has its payload at 12 + 1 + 2 = 15. The length word must lie inside the record
            // before it is read.
            if (at >= end || w[at] < 0) return -1;
            at += 1 + (int64_t{w[at]} + 4) / 4;
            break;
        default:
            break;
    }
    // Here at may equal end, in which case fits is asked about 0 words. Callers pass over a record
    // that gives -1 without a warning.
    if (at > end || !HandlerPayload(w + at).fits(end - at)) return -1;
    return static_cast<int32_t>(at);
}

// The report: its writes keep the first error, and the header goes out once.
class Report {
public:
    Report(MVEngineContext* ctx, int32_t instance)
        : ctx_(ctx), lang_(mv_language(ctx)), instance_(instance) {}

    // Literals leave length at -1, while names from the name table and the history come with their
    // own length. After a failed write nothing more is sent, but wrote_ is set all the same.
    void text(const char* bytes, int length = -1) {
        if (status_ == 0) status_ = stream_write(lang_, kStderr, bytes, length);
        wrote_ = true;
    }
    void number(double x) {
        if (status_ == 0) status_ = stream_write_number(lang_, kStderr, x);
        wrote_ = true;
    }
    void line_end() {
        if (status_ == 0) status_ = stream_write_newline(lang_, kStderr);
        wrote_ = true;
    }
    // The file name and the counts of the declarations.
    void header() {
        // The flag is set before the first write, so the header is tried once even if that write
        // fails, and callers can ask for it before each warning.
        if (header_) return;
        header_ = true;
        line_end();
        line_end();
        const char* name = nullptr;
        int32_t length = 0;
        instance_file_name(ctx_, instance_, &name, &length);
        text("WARNING for MV file ");
        text(name, length);
        text(": ");
        line_end();
        count(count_instance_variables(ctx_, instance_, false), " var, ");
        count(records(kRecordInit), " init, ");
        // Restore and beforedump counts appear only when there are such records; the other kinds
        // are listed even with a count of 0.
        if (const int32_t n = records(kRecordRestore); n > 0) count(n, " restore, ");
        if (const int32_t n = records(kRecordBeforeDump); n > 0) count(n, " beforedump, ");
        count(records(kRecordTerminate), " terminate, ");
        count(records(kRecordKeyDown), " keydown, ");
        count(records(kRecordIdle), " idle, ");
        count(records(kRecordMake), " make,");
        line_end();
        count(records(kRecordInput), " input, ");
        count(records(kRecordOutput), " output, ");
        count(records(kRecordImport), " import, ");
        count(records(kRecordExport), " export, ");
        count(records(kRecordMenu), " menu, ");
        count(records(kRecordFigure), " figure");
        line_end();
    }
    // A warning line about handlers or variables.
    void warning(const char* line) {
        header();
        text(line);
        line_end();
    }
    bool wrote() const { return wrote_; }
    int status() const { return status_; }

private:
    int32_t records(int32_t kind) { return count_records(ctx_, instance_, kind); }
    void count(int32_t n, const char* label) {
        number(n);
        text(label);
    }

    MVEngineContext* ctx_;
    EngineContext* lang_;
    int32_t instance_;
    bool header_ = false;
    // Set by each attempt to write, with or without the header; it decides whether the block gets
    // its closing empty line.
    bool wrote_ = false;
    // First non-zero status of a stream write. Once it is set, later writes are skipped.
    int status_ = 0;
};

// Marks the variables that the outputs of init and make handlers set, the standard ones set
// from the start, and names those left unmarked.
int report_uninitialised(MVEngineContext* ctx, int32_t instance, Report* report) {
    VariableHistory* history = mv_history(ctx);
    // The standard variables are counted too, because marks is indexed by the position in the
    // whole history set, not by the n-th application variable.
    const int32_t n = count_instance_variables(ctx, instance, true);
    void* scratch = nullptr;
    // Each variable takes one byte of marks, and the request is rounded up to groups of eight: 9
    // variables ask for (9 + 7) / 8 = 2.
    if (int e = reserve_scratch(mv_language(ctx), (n + 7) / 8, &scratch)) return e;
    auto* marks = static_cast<uint8_t*>(scratch);
    int32_t id = 0;
    // The && matters: id is compared only after the call has filled it in. A position that cannot
    // be read starts as 0 and is passed over in the last loop.
    for (int32_t k = 0; k < n; ++k)
        marks[k] = history_variable_at(history, instance, k, false, &id) == 0 &&
                   id < kFirstApplicationId;
    const int32_t* w = mv_record_words(ctx);
    // Only the outputs declared in the records count, not what the functions do, so a variable set
    // solely by another kind of handler is still named.
    for (const int32_t kind : {kRecordInit, kRecordMake}) {
        for (int32_t i = -1; mv_next_record(ctx, instance, &i, kind) == 0;) {
            const int32_t at = payload_word(w, i);
            if (at < 0) continue;
            const HandlerPayload p(w + at);
            for (int32_t k = 0; k < p.n_out(); ++k) {
                const int32_t index = history_variable_index(history, instance, p.output(k));
                // The range test keeps an output that has no position in the set from writing
                // outside marks.
                if (index >= 0 && index < n) marks[index] = 1;
            }
        }
    }
    // The heading waits for the first unmarked variable, so a file without one gets neither
    // heading nor line end.
    bool first = true;
    for (int32_t k = 0; k < n; ++k) {
        const char* name = nullptr;
        int32_t length = 0;
        if (marks[k] || history_variable_at(history, instance, k, false, &id) != 0 ||
            name_table_name(mv_name_table(ctx), id, &name, &length) != 0) {
            continue;
        }
        if (first) {
            report->header();
            report->text("Variables not initialized by init or make handlers: ");
            first = false;
        }
        report->text(name, length);
        report->text(" ");
    }
    if (!first) report->line_end();
    return 0;
}

// The name of local `local` in a function image's name table (32 bytes, NUL-padded), or null.
const char* local_name(const CodeWord* image, int32_t local, int32_t* length) {
    const CodeImageHeader* h = image_header(image);
    if ((h->flags & kImageNoNames) != 0 || local < 0 || local >= h->locals) return nullptr;
    // The offset is counted in code words before the cast to bytes, with kImageNameWords words for
    // each local. A name that fills its whole entry has no terminator, hence strnlen; callers must
    // use the length and not treat the result as a C string.
    const char* name = reinterpret_cast<const char*>(image + image_names_offset(image) +
                                                     local * kImageNameWords);
    *length = static_cast<int32_t>(strnlen(name, kImageNameBytes));
    return name;
}

// Names the declared variables of a handler that stand at another position of the function's
// formal list ("input" or "output").
void report_swapped(MVEngineContext* ctx, const char* function, const CodeWord* image,
                    const int32_t* ids, int32_t count, bool inputs, Report* report) {
    const CodeImageHeader* h = image_header(image);
    const int32_t formals = inputs ? h->inputs : h->outputs;
    for (int32_t k = 0; k < count; ++k) {
        const char* variable = nullptr;
        int32_t variable_length = 0;
        // Standard variables are not compared, as their names need not appear among the function's
        // formals.
        if (ids[k] < kFirstApplicationId ||
            name_table_name(mv_name_table(ctx), ids[k], &variable, &variable_length) != 0) {
            continue;
        }
        // Only a match at another position is reported. For a function with inputs (a, b) declared
        // with (b, a), b at k = 0 matches j = 1 and a at k = 1 matches j = 0, giving two warnings.
        // A variable whose name matches no formal gives none.
        for (int32_t j = 0; j < formals; ++j) {
            if (j == k) continue;
            int32_t length = 0;
            // The words after the image header give the local that holds each input, while output
            // j is simply local j.
            const int32_t local = inputs ? image[kImageHeaderWords + j] : j;
            const char* formal = local_name(image, local, &length);
            if (formal == nullptr || length != variable_length ||
                std::memcmp(formal, variable, static_cast<size_t>(length)) != 0) {
                continue;
            }
            report->header();
            report->text("In handler function ");
            report->text(function);
            report->text(inputs ? ", input arg " : ", output arg ");
            report->text(variable, variable_length);
            report->text(" doesn't match the handler declaration.");
            report->line_end();
            // One warning for each declared variable is enough, even if further formals match.
            break;
        }
    }
}

// Matches a handler that names a function against the function's declared counts and formal
// names.
void examine_handler(MVEngineContext* ctx, int32_t instance, HandlerPayload payload,
                     Report* report) {
    if (!payload.names_function()) return;
    const char* stored = nullptr;
    int32_t stored_length = 0;
    if (name_table_name(mv_name_table(ctx), payload.function(), &stored, &stored_length) != 0)
        return;
    // The zeroed buffer has one byte more than is ever copied, so the name stays terminated even
    // when it is cut to kMaxFunctionName bytes.
    char name[kMaxFunctionName + 1] = {};
    std::memcpy(name, stored,
                static_cast<size_t>(stored_length < kMaxFunctionName ? stored_length
                                                                     : kMaxFunctionName));
    EngineContext* lang = mv_language(ctx);
    const int32_t library = instance_library_id(ctx, instance);
    int32_t f_in = 0, f_out = 0;
    bool var_in = false, var_out = false;
    // Any non-zero status is reported with the same text and ends the examination, because the
    // counts cannot be used then.
    if (get_function_arg_counts(lang, name, nullptr, library, true, &f_in, &f_out, &var_in,
                                &var_out) != 0) {
        report->header();
        report->text("Handler function ");
        report->text(name);
        report->text(" is undefined.");
        report->line_end();
        return;
    }
    const int32_t n_in = payload.n_in();
    const int32_t n_out = payload.n_out();
    // A function with variable inputs or outputs is not held to a count on that side. When both
    // sides differ only the inputs are reported: 2 formals against 3 declared reads "has 2
    // input(s) but is declared with 3 input(s)."
    const bool inputs_differ = !var_in && f_in != n_in;
    if (inputs_differ || (!var_out && f_out != n_out)) {
        report->header();
        report->text("Handler function ");
        report->text(name);
        report->text(" has ");
        report->number(inputs_differ ? f_in : f_out);
        report->text(inputs_differ ? " input(s) but is declared with " :
                                     " output(s) but is declared with ");
        report->number(inputs_differ ? n_in : n_out);
        report->text(inputs_differ ? " input(s)." : " output(s).");
        report->line_end();
        return;
    }
    // The names are compared only when the counts have passed. The row is looked up after
    // get_function_arg_counts, which may have compiled the function, so code_base and block are
    // read in their present state.
    int32_t row = -1;
    if (find_function_qualified(lang, name, -1, library, &row) != 0 || row < 0) return;
    // The block is an offset in code words from code_base; a value of 0 or less gives no image to
    // read names from.
    const int32_t block = function_rows(lang)[row].block;
    if (block <= 0) return;
    const CodeWord* image = reinterpret_cast<const CodeWord*>(lang->code_base) + block;
    report_swapped(ctx, name, image, payload.inputs(), n_in, true, report);
    report_swapped(ctx, name, image, payload.outputs(), n_out, false, report);
}

}  // namespace

int32_t count_instance_variables(MVEngineContext* ctx, int32_t instance, bool all) {
    int32_t n = 0;
    int32_t id = 0;
    for (int32_t k = 0; history_variable_at(mv_history(ctx), instance, k, false, &id) == 0; ++k) {
        if (all || id >= kFirstApplicationId) ++n;
    }
    return n;
}

int32_t count_records(MVEngineContext* ctx, int32_t instance, int32_t kind) {
    int32_t n = 0;
    // mv_next_record moves i itself, starting from -1, and any non-zero status ends the count.
    for (int32_t i = -1; mv_next_record(ctx, instance, &i, kind) == 0;)
        ++n;
    return n;
}

int mv_check_application(MVEngineContext* ctx, int32_t instance) {
    if (mv_find_instance(ctx, instance) == nullptr) return 0;
    int32_t header = 0;
    // The early returns all stand before buffering is switched on, so none of them has to switch
    // it off again.
    if (int e = mv_first_record(ctx, instance, &header)) return e;
    if (instance_is_script(ctx, instance)) return 1;

    EngineContext* lang = mv_language(ctx);
    (void)stream_set_buffering(lang, kStderr, true);
    Report report(ctx, instance);

    // This warning goes out through text and number rather than warning, so it does not bring the
    // header with it.
    if (const int32_t n = count_records(ctx, instance, kRecordUserInterface); n > 1) {
        report.text("Multiple userinterface statements (");
        report.number(n);
        report.text(")");
        report.line_end();
    }
    // A failure is kept here instead of returned at once, because buffering must still be ended
    // below.
    int status = 0;
    // Without an init handler the variables are not named one by one, even if make handlers exist;
    // a single line stands for them.
    if (count_records(ctx, instance, kRecordInit) > 0) {
        status = report_uninitialised(ctx, instance, &report);
    } else if (count_instance_variables(ctx, instance, false) > 0) {
        report.warning("No init to initialize variables.");
    }
    const int32_t* w = mv_record_words(ctx);
    for (int32_t i = -1; mv_next_record(ctx, instance, &i, kRecordInit) == 0;) {
        const int32_t at = payload_word(w, i);
        if (at >= 0 && HandlerPayload(w + at).n_in() > 0) report.warning("Init handler should not have input arguments.");
    }
    for (int32_t i = -1; mv_next_record(ctx, instance, &i, kRecordTerminate) == 0;) {
        const int32_t at = payload_word(w, i);
        if (at >= 0 && HandlerPayload(w + at).n_out() > 0)
            report.warning("Terminate handler should not have output arguments.");
    }
    // Kinds outside the table, such as kRecordPublicHandler and kRecordKeyDown, are not matched
    // against their functions.
    for (const int32_t kind : kExaminedKinds) {
        for (int32_t i = -1; mv_next_record(ctx, instance, &i, kind) == 0;) {
            const int32_t at = payload_word(w, i);
            // The lookup may compile the function, which leaves the records where they are.
            if (at >= 0)
                examine_handler(ctx, instance, HandlerPayload(mv_record_words(ctx) + at), &report);
        }
    }
    // The closing line end must come before buffering is switched off to belong to the same block.
    if (report.wrote()) report.line_end();
    const int off = stream_set_buffering(lang, kStderr, false);
    // A scratch failure takes precedence, then the first write error, then the status of ending
    // the buffering.
    if (status != 0) return status;
    return report.status() != 0 ? report.status() : off;
}

}  // namespace mervato
