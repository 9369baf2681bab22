// The menu layer: entry states from the generated `_menuFlags` function with their cache, the
// menu, import and export commands, and the host's userinterface options and figure choice.
#include "mv/menus.h"

#include <cstring>

#include "engine/services.h"
#include "engine/typed_arrays.h"
#include "engine/unwind.h"
#include "engine/value_stack.h"
#include "mv/display_list.h"
#include "mv/handler_dispatch.h"
#include "mv/host_entries.h"
#include "mv/instance_options.h"
#include "mv/instances.h"
#include "mv/menu_records.h"
#include "mv/mv_errors.h"
#include "mv/mv_records.h"
#include "mv/standard_input.h"
#include "mv/standard_variables.h"
#include "mv/subplot_figures.h"
#include "mv/variable_history.h"
#include "mv/xdata.h"
#include "vm/vm.h"

namespace mervato {
namespace {

constexpr char kFlagsFunction[] = "_menuFlags";
constexpr int32_t kCachedEntries = 64;

enum EntryClass : int32_t { kMenuEntry = 0, kImportEntry = 1, kExportEntry = 2, kNoEntry = -1 };

EntryClass class_of(int32_t kind) {
    return kind == kRecordMenu     ? kMenuEntry
           : kind == kRecordImport ? kImportEntry
           : kind == kRecordExport ? kExportEntry
                                   : kNoEntry;
}

// Walks every record of the instance's file, whatever its language section, as `_menuFlags`
// has one row for every entry written in the file.
template <typename Visit>
void each_record(MVEngineContext* ctx, int32_t header, Visit visit) {
    const int32_t* w = mv_record_words(ctx);
    for (const MVRecordRange::Record r : MVRecordRange::after(w, ctx->record_words, header)) {
        if (r.kind == kRecordFileHeader || !visit(r.index)) return;
    }
}

bool empty_label(const int32_t* record) {
    const char* label = nullptr;
    int32_t length = 0;
    return record_label(record, &label, &length) && length == 0;
}

// Where an entry record stands among the rows and the cached bytes of its class.
struct EntryPlace {
    int32_t kind = 0;     // its record kind, 0 when the position starts no record
    int32_t row = -1;     // row of its class in the `_menuFlags` results
    int32_t byte = -1;    // byte of its class in the cache: imports share their group's byte
};

EntryPlace place_of(MVEngineContext* ctx, int32_t header, int32_t index) {
    // Queried for every entry each time the host shows a menu: a plain count of the kinds.
    EntryPlace p{};
    const int32_t* w = mv_record_words(ctx);
    int32_t rows[3] = {0, 0, 0};
    int32_t groups = 0;
    const MVRecordRange records = MVRecordRange::after(w, ctx->record_words, header);
    auto r = records.begin();
    for (; r != records.end() && r->index < index; ++r) {
        switch (r->kind) {
            case kRecordMenu: ++rows[kMenuEntry]; break;
            case kRecordExport: ++rows[kExportEntry]; break;
            case kRecordImport:
                if (rows[kImportEntry]++ == 0 || !empty_label(w + r->index)) ++groups;
                break;
            case kRecordFileHeader: return p;
            default: break;
        }
    }
    if (r == records.end() || r->index != index || r->kind == kRecordFileHeader) return p;
    p.kind = r->kind;
    const EntryClass c = class_of(p.kind);
    if (c == kNoEntry) return p;
    p.row = rows[c];
    if (c == kImportEntry && (rows[c] == 0 || !empty_label(w + index))) ++groups;
    p.byte = c == kImportEntry ? groups - 1 : rows[c];
    return p;
}

// The three results of `_menuFlags` as 1-byte logical arrays.
struct Flags {
    const uint8_t* values[3];
    int32_t count[3];
};

void read_flags(EngineContext* lang, Flags* f) {
    // _M lies on top, then _I, then _E. A conversion may move the values above it: every
    // value is converted before any address is taken.
    bool converted[3];
    for (int c = 0; c < 3; ++c)
        converted[c] = convert_to_logical(lang, c) == 0;
    for (int c = 0; c < 3; ++c) {
        f->values[c] = nullptr;
        f->count[c] = 0;
        if (!converted[c]) continue;
        int32_t ndims = 0, numel = 0, size = 0;
        int32_t dims[8] = {};
        uint8_t is_unsigned = 0;
        void* data = nullptr;
        if (get_int_array(lang, c, &ndims, dims, &numel, &size, &is_unsigned, &data) != 0 ||
            size != 1) {
            continue;
        }
        f->values[c] = static_cast<const uint8_t*>(data);
        f->count[c] = numel;
    }
}

bool frames_in_use(const MVEngineContext* ctx) {
    return ctx->handler_running != 0 || stdin_input_waiting(ctx);
}

bool no_subplot_selected(MVEngineContext* ctx, int32_t instance) {
    return current_subplot(ctx, instance) < 0;
}

// The state bytes of every entry from the flags: the first 64 of each class into cache, and the
// byte of the class and index asked for (any index) into *asked.
void entry_bytes(MVEngineContext* ctx, int32_t instance, int32_t header, const Flags& f,
                 uint8_t cache[3][kCachedEntries], EntryClass asked_class, int32_t asked_index,
                 uint8_t* asked) {
    std::memset(cache, 0, 3 * kCachedEntries);
    *asked = 0;
    const bool unselected = no_subplot_selected(ctx, instance);
    int32_t rows[3] = {0, 0, 0};
    int32_t group = -1;
    const int32_t* w = mv_record_words(ctx);
    each_record(ctx, header, [&](int32_t i) {
        const int32_t* r = w + i;
        const EntryClass c = class_of(r[0]);
        if (c == kNoEntry) return true;
        const int32_t row = rows[c]++;
        const bool disabled = unselected && handler_uses_param(r + payload_word(r));
        uint8_t byte = 0;
        int32_t index = row;
        if (c == kMenuEntry) {
            if (row < f.count[c] / 2 && !disabled) {
                byte = static_cast<uint8_t>((f.values[c][2 * row] != 0 ? 1 : 0) +
                                            (f.values[c][2 * row + 1] != 0 ? 2 : 0));
            }
        } else {
            byte = row < f.count[c] && !disabled && f.values[c][row] != 0 ? 1 : 0;
            // An import with an empty label is an alternative of the one before it.
            if (c == kImportEntry) {
                if (row == 0 || !empty_label(r)) ++group;
                index = group;
            }
        }
        if (index < kCachedEntries) cache[c][index] |= byte;
        if (c == asked_class && index == asked_index) *asked |= byte;
        return true;
    });
}

// The record at the position when it is one of the kind; else -1.
int32_t entry_record(MVEngineContext* ctx, int32_t instance, int32_t position, int32_t kind,
                     int32_t* header) {
    if (mv_first_record(ctx, instance, header) != 0 || position <= 0) return -1;
    return place_of(ctx, *header, *header + position).kind == kind ? *header + position : -1;
}

// Evaluates the flags once (they are VRK expressions); the results stay on the stack.
int eval_flags(MVEngineContext** holder, int32_t instance, const char* data, int32_t length) {
    return mv_eval_menu_flags(*holder, instance, data, length);
}

// Reads the link line of imported text into the import record's two link words: the first line
// and the line ends after it are skipped, and "%MV link ## **" is matched, each "##" or "**"
// taking two characters as a two-digit number. A text without a link line gives -1 and -1; a
// line that starts as one and then differs changes nothing.
void store_link(int32_t* link_words, const char* text, int32_t length) {
    static constexpr char kTemplate[] = "%MV link ## **";
    constexpr int32_t kTemplateLength = sizeof kTemplate - 1;
    int32_t p = 0;
    while (p < length && text[p] != '\r' && text[p] != '\n')
        ++p;
    while (p < length && (text[p] == '\r' || text[p] == '\n'))
        ++p;
    int32_t numbers[2] = {-1, -1};
    for (int32_t t = 0; t < kTemplateLength && p < length;) {
        const char c = kTemplate[t];
        if (c == '#' || c == '*') {
            if (p + 1 >= length) break;
            numbers[c == '#' ? 0 : 1] = (text[p] - '0') * 10 + (text[p + 1] - '0');
            t += 2;
            p += 2;
            continue;
        }
        const bool digit = text[p] >= '0' && text[p] <= '9';
        if (text[p] != c && !digit) {
            if (t > 0) return;
            break;
        }
        ++t;
        ++p;
    }
    link_words[0] = numbers[0];
    link_words[1] = numbers[1];
}

// The import to run for the chosen one: itself, or the first enabled import among it and its
// alternatives. 10041 when none is enabled or the flags cannot be computed.
int choose_import(MVEngineContext** holder, int32_t instance, int32_t position, const char* text,
                  int32_t length, int32_t* chosen) {
    MVEngineContext* ctx = *holder;
    int32_t header = 0;
    int32_t index = entry_record(ctx, instance, position, kRecordImport, &header);
    const int32_t* w = mv_record_words(ctx);
    const MVRecordRange later = MVRecordRange::after(w, ctx->record_words, index);
    const auto next = later.begin();
    const bool alternatives =
        next != later.end() && next->kind == kRecordImport && empty_label(w + next->index);
    *chosen = position;
    if (!alternatives) return 0;
    const int e = eval_flags(holder, instance, text, length);
    if (e != 0) return e == err::undefFun ? mverr::undefElement : e;
    ctx = *holder;
    EngineContext* lang = mv_language(ctx);
    Flags f{};
    read_flags(lang, &f);
    index = entry_record(ctx, instance, position, kRecordImport, &header);
    int32_t row = place_of(ctx, header, index).row;
    w = mv_record_words(ctx);
    const bool unselected = no_subplot_selected(ctx, instance);
    int result = mverr::undefElement;
    // The import and the alternatives with empty labels that follow it, one row each.
    for (const MVRecordRange::Record r : MVRecordRange(w, ctx->record_words, index)) {
        const int32_t i = r.index;
        if (r.kind != kRecordImport || (i != index && !empty_label(w + i))) break;
        const bool disabled = unselected && handler_uses_param(w + i + payload_word(w + i));
        if (row < f.count[kImportEntry] && f.values[kImportEntry][row] != 0 && !disabled) {
            *chosen = i - header;
            result = 0;
            break;
        }
        ++row;
    }
    drop_below(lang, 0, 3);
    return result;
}

}  // namespace

int mv_eval_menu_flags(MVEngineContext* ctx, int32_t instance, const char* data, int32_t length) {
    EngineContext* lang = mv_language(ctx);
    const int32_t library = instance_library_id(ctx, instance);
    int32_t row = -1;
    if (library == 0 ||
        find_function_qualified(lang, kFlagsFunction, sizeof kFlagsFunction - 1, library, &row) !=
            0 ||
        row < 0) {
        return err::undefFun;
    }
    call_context_init(&ctx->call, ctx, instance, 0);
    unwind_frames(lang, 0);
    int32_t pushed = 0;
    int e = 0;
    int32_t id = 0;
    for (int32_t i = 0; e == 0 && history_variable_at(mv_history(ctx), instance, i, false, &id) == 0;
         ++i) {
        if (id < kFirstApplicationId) continue;
        e = push_handler_variable(ctx, instance, 0, id);
        if (e == 0) ++pushed;
    }
    if (e == 0) {
        e = push_xdata_value(ctx, static_cast<int32_t>(StandardVariableId::xdatatype), data,
                             data == nullptr ? 0 : length);
        if (e == 0) ++pushed;
    }
    if (e == 0) {
        e = instance_get_subplot_param(ctx, instance, current_subplot(ctx, instance), 0);
        if (e == 0) ++pushed;
    }
    if (e == 0) {
        e = vm_call_by_name(lang, kFlagsFunction, library, pushed, 3,
                            instance_get_restricted(ctx, instance) ? 1 : 0, 0);
        if (e != 0) unwind_frames(lang, 0);
    } else {
        drop_below(lang, 0, pushed);
    }
    call_context_init(&ctx->call, ctx, 0, 0);
    return e;
}

uint8_t mv_menu_state(MVEngineContext** holder, int32_t instance, int32_t position, int32_t key,
                      const char* data, int32_t length) {
    MVEngineContext* ctx = *holder;
    MVInstance* record = mv_find_instance(ctx, instance);
    int32_t header = 0;
    if (record == nullptr || position <= 0 || mv_first_record(ctx, instance, &header) != 0) {
        return 1;
    }
    const EntryPlace place = place_of(ctx, header, header + position);
    if (place.kind == kRecordBeginLanguage) return record->language_section == position ? 3 : 1;
    const EntryClass c = class_of(place.kind);
    if (c == kNoEntry) return 1;
    const bool cached = record->menu_cache_stale == 0 && record->menu_cache_key == key &&
                        place.byte < kCachedEntries;
    if (cached) return record->menu_cache[c][place.byte];
    // The flags unwind the language engine to its base: a running handler, or a command line
    // whose read of descriptor 0 waits for input, keeps its frames.
    if (frames_in_use(ctx)) return 1;
    if (length < 0) length = data == nullptr ? 0 : static_cast<int32_t>(std::strlen(data));
    if (eval_flags(holder, instance, data, length) != 0) return 1;
    ctx = *holder;
    record = mv_find_instance(ctx, instance);
    EngineContext* lang = mv_language(ctx);
    Flags f{};
    read_flags(lang, &f);
    uint8_t answer = 1;
    if (record != nullptr && mv_first_record(ctx, instance, &header) == 0) {
        entry_bytes(ctx, instance, header, f, record->menu_cache, c, place.byte, &answer);
        record->menu_cache_stale = 0;
        record->menu_cache_key = key;
    }
    drop_below(lang, 0, 3);
    return answer;
}

int mv_run_menu(MVEngineContext** holder, int32_t instance, int32_t position) {
    MVEngineContext* ctx = *holder;
    int32_t header = 0;
    const int32_t index = entry_record(ctx, instance, position, kRecordMenu, &header);
    if (index < 0) return mverr::undefElement;
    if (ctx->handler_running != 0) return 0;
    if (int e = history_push_level(mv_history(ctx), instance, UndoReason::menu_command)) return e;
    const int32_t payload = position + payload_word(mv_record_words(ctx) + index);
    const int status = mv_call_handler(holder, {.instance = instance,
                                                .offset = payload,
                                                .subplot = current_subplot(ctx, instance),
                                                .kind = kRecordMenu,
                                                .name = "menu"});
    const int result = mv_end_user_action(holder, instance, status);
    return result == kMVCancelled ? 0 : result;
}

int mv_import(MVEngineContext** holder, int32_t instance, int32_t position, const char* text,
              int32_t length) {
    if (length < 0) length = text == nullptr ? 0 : static_cast<int32_t>(std::strlen(text));
    if (text == nullptr) length = 0;
    MVEngineContext* ctx = *holder;
    int32_t header = 0;
    if (entry_record(ctx, instance, position, kRecordImport, &header) < 0) {
        return mverr::undefElement;
    }
    // Choosing among alternatives unwinds the language engine: never under a running handler
    // or a waiting read.
    if (frames_in_use(ctx)) return kMVCancelled;
    int32_t chosen = position;
    if (int e = choose_import(holder, instance, position, text, length, &chosen)) return e;
    ctx = *holder;
    if (int e = history_push_level(mv_history(ctx), instance, UndoReason::clipboard_import)) {
        return e;
    }
    int32_t index = entry_record(ctx, instance, chosen, kRecordImport, &header);
    const int32_t payload = chosen + payload_word(mv_record_words(ctx) + index);
    const int status = mv_call_handler(holder, {.instance = instance,
                                                .offset = payload,
                                                .subplot = current_subplot(ctx, instance),
                                                .kind = kRecordImport,
                                                .data = const_cast<char*>(text),
                                                .capacity = length,
                                                .name = "import"});
    if (status == 0) {
        ctx = *holder;
        index = entry_record(ctx, instance, chosen, kRecordImport, &header);
        if (index >= 0 && text != nullptr) {
            store_link(mv_record_words(ctx) + index + 2, text, length);
        }
    }
    return mv_end_user_action(holder, instance, status);
}

int mv_export(MVEngineContext** holder, int32_t instance, int32_t position, int32_t link,
              char** buffer, int32_t* length) {
    MVEngineContext* ctx = *holder;
    int32_t header = 0;
    const int32_t index = entry_record(ctx, instance, position, kRecordExport, &header);
    if (index < 0) return mverr::undefElement;
    void* run = nullptr;
    int32_t bytes = 0;
    mv_display_free_space(ctx, &run, &bytes);
    const int32_t payload = position + payload_word(mv_record_words(ctx) + index);
    int32_t written = 0;
    const int status = mv_call_handler(holder, {.instance = instance,
                                                .offset = payload,
                                                .retry_on_growth = false,
                                                .subplot = current_subplot(ctx, instance),
                                                .kind = kRecordExport,
                                                .link = link,
                                                .data = static_cast<char*>(run),
                                                .capacity = bytes > 0 ? bytes : 0,
                                                .length = &written,
                                                .name = "export"});
    if (status != 0) return status;
    *buffer = static_cast<char*>(run);
    *length = written;
    return 0;
}

bool instance_ui_option(MVEngineContext* ctx, int32_t instance, int32_t option) {
    // The option flag that hides each host element, options 1 to 9.
    static constexpr int32_t kHiddenBy[] = {0x20, 0x20, 0x20, 0x02, 0x20, 0x20, 0x01, 0x10, 0x08};
    const MVInstance* record = mv_find_instance(ctx, instance);
    if (record == nullptr || option < 1 || option > 9) return false;
    return (record->option_flags & kHiddenBy[option - 1]) == 0;
}

int32_t subplot_select_state(MVEngineContext* ctx, int32_t instance, int32_t figure) {
    const MVInstance* record = mv_find_instance(ctx, instance);
    if (record == nullptr) return 0;
    const bool selection = record->selection_mask != 0;
    int32_t state = 0;
    if (selection || (record->rows == 1 && record->columns == 1) ||
        (record->free_layout != 0 && record->rows * record->columns < record->subplot_capacity &&
         figure != -2)) {
        state = 1;
    }
    if (record->free_layout != 0 && !selection) return state;
    if (figure >= 0 && current_subplot(ctx, instance) >= 0 &&
        subplot_figure_index(ctx, instance, -1, -1) == figure) {
        state |= 2;
    }
    return state;
}

}  // namespace mervato
