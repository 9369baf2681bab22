// The engine image: mv_dump writes the pieces in stream order, mv_undump reads the same pieces
// back, grows the block where the image needs more room, checks everything it read and only then
// hands the state to the engine. A failure after the language state was read leaves the engine
// as creation leaves it, with the host's callbacks and tables kept.
#include "mv/engine_image.h"

#include <cstdio>
#include <cstring>

#include "compiler/compiler.h"
#include "engine/engine.h"
#include "engine/state_image.h"
#include "mv/display_store.h"
#include "mv/extension_rows.h"
#include "mv/handler_dispatch.h"
#include "mv/image_check.h"
#include "mv/instance_options.h"
#include "mv/instances.h"
#include "mv/mv_errors.h"
#include "mv/mv_records.h"
#include "mv/name_table.h"
#include "mv/host_entries.h"
#include "mv/variable_history.h"

namespace mervato {

namespace {

// The window command that asks the host for an instance's view size: two int32 filled.
constexpr int32_t kWindowSizeCommand = 115;
// Words of an instance record that hold a handle or a record-segment offset, never stored.
constexpr size_t kPayloadWordOffset = offsetof(MVInstance, payload_word);
constexpr size_t kHostViewOffset = offsetof(MVInstance, host_view);

// Runs the visible handlers of the kind of every instance with a file, in storage order, each
// instance's until one fails, and redraws an instance when any of its handlers ran. True when
// any ran. Errors are the handlers' own to report.
bool run_image_handlers(MVEngineContext** holder, int32_t kind, const char* name) {
    bool any = false;
    for (int32_t k = 0; k < (*holder)->instance_count; ++k) {
        const int32_t id = reinterpret_cast<MVInstance*>(instance_record(*holder, k))->id;
        bool ran = false;
        for (int32_t i = -1;;) {
            int32_t header = 0;
            if (mv_first_record(*holder, id, &header) != 0) break;
            if (mv_next_record(*holder, id, &i, kind) != 0) break;
            ran = true;
            if (mv_call_handler(holder, {.instance = id,
                                         .offset = i + 2 - header,
                                         .kind = kRecordRestore,
                                         .event_inputs = true,
                                         .fd = 0,
                                         .name = name}) != 0)
                break;
        }
        if (ran) mv_redraw(holder, id);
        any = any || ran;
    }
    return any;
}

// ---------------------------------------------------------------------------------------------
// Writing.

int pushed_binary(MVEngineContext** holder, int32_t bytes, void** out) {
    return mv_with_growth(holder, [&](MVEngineContext* ctx) {
        return push_binary(mv_language(ctx), 0, bytes, out);
    });
}

// The extension names of the current instance, each followed by ";", up to the list's limit:
// their length and *count, and with buffers, their bytes and the rows each record carries.
int32_t collect_extension_names(MVEngineContext* ctx, char* out, ExtensionRows* rows,
                                int32_t* count) {
    int32_t total = 0;
    *count = 0;
    const int32_t* w = mv_record_words(ctx);
    for (int32_t i = -1; mv_next_record(ctx, ctx->current_instance, &i, kRecordExtension) == 0;) {
        const int32_t n = w[i + 2];
        if (int64_t{total} + n + 1 > kImageMaxNameBytes) break;
        if (out != nullptr) {
            std::memcpy(out + total, w + i + 3, static_cast<size_t>(n));
            out[total + n] = ';';
        }
        if (rows != nullptr) rows[*count] = extension_record_rows(w, i);
        total += n + 1;
        ++*count;
    }
    return total;
}

// Whether any extension record of the current instance keeps the rows of its library.
bool extension_rows_recorded(MVEngineContext* ctx) {
    const int32_t* w = mv_record_words(ctx);
    for (int32_t i = -1; mv_next_record(ctx, ctx->current_instance, &i, kRecordExtension) == 0;)
        if (extension_record_rows(w, i).rows >= 0) return true;
    return false;
}

// Piece 2: the length N, the names, and with the header's extension_rows flag one more piece
// of 12 bytes per name, the rows recorded for it (rows -1: not recorded, not checked).
int write_extension_names(MVEngineContext** holder, bool with_rows, MVImageWriter write,
                          void* user) {
    int32_t count = 0;
    int32_t n = collect_extension_names(*holder, nullptr, nullptr, &count);
    if (!write(&n, sizeof n, user)) return err::ioErr;
    if (n == 0) return 0;
    const int32_t row_bytes = with_rows ? count * static_cast<int32_t>(sizeof(ExtensionRows)) : 0;
    void* buffer = nullptr;
    if (int e = pushed_binary(holder, row_bytes + n, &buffer)) return e;
    auto* rows = static_cast<ExtensionRows*>(buffer);
    char* names = static_cast<char*>(buffer) + row_bytes;
    collect_extension_names(*holder, names, with_rows ? rows : nullptr, &count);
    const bool written = write(names, n, user) && (!with_rows || write(rows, row_bytes, user));
    drop_below(mv_language(*holder), 0, 1);
    return written ? 0 : err::ioErr;
}

// Piece 6, one write per record, lowest address (the newest record) first, with the two words
// that hold no state written as 0 and put back afterwards.
bool write_instance_records(MVEngineContext* ctx, MVImageWriter write, void* user) {
    for (int32_t k = ctx->instance_count - 1; k >= 0; --k) {
        char* r = instance_record(ctx, k);
        int32_t words[2];
        std::memcpy(&words[0], r + kPayloadWordOffset, 4);
        std::memcpy(&words[1], r + kHostViewOffset, 4);
        std::memset(r + kPayloadWordOffset, 0, 4);
        std::memset(r + kHostViewOffset, 0, 4);
        const bool written = write(r, kInstanceRecordBytes, user);
        std::memcpy(r + kPayloadWordOffset, &words[0], 4);
        std::memcpy(r + kHostViewOffset, &words[1], 4);
        if (!written) return false;
    }
    return true;
}

struct HistoryStream {
    MVImageWriter write;
    MVImageReader read;
    void* user;
};
bool history_write(void* user, const void* data, int32_t bytes) {
    auto* s = static_cast<HistoryStream*>(user);
    return s->write(data, bytes, s->user);
}
bool history_read(void* user, void* buffer, int32_t bytes) {
    auto* s = static_cast<HistoryStream*>(user);
    return s->read(buffer, bytes, s->user);
}

void take_window_sizes(MVEngineContext* ctx) {
    if (ctx->window_command == nullptr) return;
    for (int32_t k = 0; k < ctx->instance_count; ++k) {
        auto* r = reinterpret_cast<MVInstance*>(instance_record(ctx, k));
        int32_t size[2] = {0, 0};
        if (ctx->window_command(ctx, r->id, kWindowSizeCommand, 0, size, r->host_view,
                                ctx->window_user) != 0) {
            r->reference_size[0] = size[0];
            r->reference_size[1] = size[1];
        }
    }
}

int write_image(MVEngineContext** holder, int32_t maximum_memory, const char* text,
                int32_t text_length, MVImageWriter write, MVImagePosition position, void* user) {
    int32_t start = -1;
    if (position != nullptr && !position(0, &start, user)) return err::ioErr;
    MVEngineContext* ctx = *holder;
    char* plot = mv_segment(ctx, kPlotSegment);
    DisplayStore* store = mv_display_store(ctx);
    double* end = display_store_compact(store);
    // The piece closes with a double of free room (and, in a full store, spare doubles): it is
    // written as 0, so that equal states give equal images.
    const double* area = display_store_area(store);
    if (end - 2 >= area + store->capacity) end[-2] = 0;
    end[-1] = 0;
    const auto store_bytes = static_cast<int32_t>(reinterpret_cast<char*>(end) - plot);
    HistoryLayout layout{};
    history_dump_layout(mv_history(ctx), &layout);

    MVEngineImageHeader h{};
    h.maximum_memory = maximum_memory;
    h.text_length = text != nullptr && text_length > 0 ? text_length : 0;
    h.store_bytes = store_bytes;
    h.instance_count = ctx->instance_count;
    h.record_words = ctx->record_words;
    h.name_bytes = name_table_used_bytes(mv_name_table(ctx));
    h.history_segment_bytes = ctx->segment_size[kHistorySegment];
    h.history_header_bytes = layout.header_bytes;
    h.history_used_units = layout.used_units;
    h.history_set_count = layout.set_count;
    h.current_instance = ctx->current_instance;
    h.next_instance_id = ctx->next_instance_id;
    h.default_restricted = ctx->default_restricted;
    h.extension_rows = extension_rows_recorded(ctx) ? 1 : 0;
    h.interaction_mode = ctx->interaction_mode;
    h.second_style = ctx->styles[1];
    h.third_style = ctx->styles[2];
    h.interactive_highlight = ctx->interactive_highlight;
    h.interaction_flag = ctx->interaction.draw_flag;
    if (!write(&h, sizeof h, user)) return err::ioErr;
    if (int e = write_extension_names(holder, h.extension_rows != 0, write, user)) return e;
    ctx = *holder;
    if (int e = save_engine_state(mv_language(ctx), write, nullptr, user)) return e;

    if (!write(plot, h.store_bytes, user) || !write_instance_records(ctx, write, user) ||
        !write(mv_record_words(ctx), 4 * h.record_words, user) ||
        !write(mv_name_table(ctx), h.name_bytes, user))
        return err::ioErr;
    HistoryStream stream{write, nullptr, user};
    if (int e = history_dump(mv_history(ctx), &history_write, &stream)) return e;
    if (!write(text != nullptr ? text : "", h.text_length, user) ||
        !write(&start, sizeof start, user))
        return err::ioErr;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Reading.

// The number of names in a list of n bytes: each ends at ";" or at the end.
int32_t name_count(const char* names, int32_t n) {
    int32_t count = 0;
    for (int32_t at = 0; at < n; ++at)
        if (names[at] == ';' || at == n - 1) ++count;
    return count;
}

// Refuses a library whose load installed other rows than the image recorded for it: calls
// are bound to row positions, so they would reach other built-ins.
int check_extension_rows(EngineContext* lang, const char* name, int32_t length,
                         const ExtensionRows& recorded, int32_t tables_before) {
    if (recorded.rows < 0 || extension_rows_of(lang, lang->table_count - tables_before) == recorded)
        return 0;
    char text[160];
    const int n = std::snprintf(text, sizeof text,
                                "%.*s.so has changed since this application was packed; pack "
                                "it again",
                                static_cast<int>(length < 64 ? length : 64), name);
    set_error_message(lang, err::init, text, n < static_cast<int>(sizeof text) ? n : -1, false);
    return err::init;
}

// The extension names: N bytes into a binary value (with the rows recorded for them, 12 bytes
// per name, in a second value above it), each name up to ";" or the end handed to the loader,
// the values' addresses taken again after every call.
int load_extensions(MVEngineContext** holder, int32_t n, bool with_rows, MVImageReader read,
                    void* user, MVExtensionLoader loader, void* loader_data) {
    void* buffer = nullptr;
    if (int e = pushed_binary(holder, n, &buffer)) return e;
    int status = read(buffer, n, user) ? 0 : err::eof;
    int32_t values = 1;
    if (status == 0 && with_rows) {
        const int32_t count = name_count(static_cast<const char*>(buffer), n);
        const auto row_bytes = static_cast<int32_t>(count * sizeof(ExtensionRows));
        status = pushed_binary(holder, row_bytes, &buffer);
        if (status == 0) {
            values = 2;
            if (!read(buffer, row_bytes, user)) status = err::eof;
        }
    }
    if (status == 0 && loader == nullptr) status = err::illegal;
    for (int32_t at = 0, k = 0; status == 0 && at < n; ++k) {
        EngineContext* lang = mv_language(*holder);
        int32_t tag = 0, bytes = 0;
        void* data = nullptr;
        get_binary(lang, values - 1, &tag, &bytes, &data);
        const char* names = static_cast<const char*>(data);
        int32_t end = at;
        while (end < n && names[end] != ';') ++end;
        const int32_t tables = lang->table_count;
        status = loader(*holder, names + at, end - at, loader_data);
        if (status == 0 && with_rows) {
            lang = mv_language(*holder);
            get_binary(lang, values - 1, &tag, &bytes, &data);
            names = static_cast<const char*>(data);
            void* recorded = nullptr;
            get_binary(lang, 0, &tag, &bytes, &recorded);
            status = check_extension_rows(lang, names + at, end - at,
                                          static_cast<const ExtensionRows*>(recorded)[k], tables);
        }
        at = end + 1;
    }
    drop_below(mv_language(*holder), 0, values);
    return status;
}

constexpr char kCutShort[] = "it is cut short";

// Pieces 5 to 9 straight into the segments; the context takes the counts. What is wrong, or
// null.
const char* read_pieces(MVEngineContext* ctx, const MVEngineImageHeader& h, MVImageReader read,
                        void* user) {
    const int32_t n = h.instance_count;
    if (!read(mv_segment(ctx, kPlotSegment), h.store_bytes, user)) return kCutShort;
    for (int32_t k = n - 1; k >= 0; --k)
        if (!read(instance_record(ctx, k), kInstanceRecordBytes, user)) return kCutShort;
    if (!image_store_is_sound(ctx, h)) return "its display store is damaged";
    // The store takes the room below the records, as it does beside the writer's records.
    const int32_t region = (ctx->segment_size[kPlotSegment] - kInstanceRecordBytes * n) / 8;
    if (display_store_resize(mv_display_store(ctx), region) != 0)
        return "its display store does not fit beside the instance records";
    ctx->instance_count = n;
    for (int32_t k = 0; k < n; ++k) {
        char* r = instance_record(ctx, k);
        std::memset(r + kPayloadWordOffset, 0, 4);
        std::memset(r + kHostViewOffset, 0, 4);
    }
    if (!read(mv_record_words(ctx), 4 * h.record_words, user)) return kCutShort;
    ctx->record_words = h.record_words;
    // The table takes its whole segment, as the store does: the segment never grows, so the
    // names an application adds later find their room there.
    if (!read(mv_name_table(ctx), h.name_bytes, user)) return kCutShort;
    if (name_table_resize(mv_name_table(ctx), ctx->segment_size[kNameSegment]) != 0)
        return "its name table is damaged";
    const HistoryLayout layout{h.history_header_bytes, h.history_used_units, h.history_set_count};
    HistoryStream stream{nullptr, read, user};
    if (history_restore(mv_history(ctx), layout, &history_read, &stream) != 0)
        return "its variable history is damaged or cut short";
    return nullptr;
}

// After a failure past the language state: the engine as creation leaves it.
void reset_after_failure(MVEngineContext* ctx) {
    EngineContext* lang = mv_language(ctx);
    reset_engine_full(lang, false);
    reset_engine(lang);
    ctx->instance_count = 1;
    ctx->record_words = 0;
    display_store_init(mv_display_store(ctx),
                       (ctx->segment_size[kPlotSegment] - kInstanceRecordBytes) / 8);
    instance_create_first(ctx);
    mv_reset_state(ctx, true);
}

// A refused image: the engine as creation leaves it, and the failure's message naming what is
// wrong (with null, the message the language state's restore left, kept across the reset).
int refuse_image(MVEngineContext* ctx, const char* what) {
    EngineContext* lang = mv_language(ctx);
    char text[kStateFaultBytes + 64] = "";
    if (what == nullptr)
        get_error_message_text(lang, err::init, true, text, sizeof text, nullptr);
    else
        std::snprintf(text, sizeof text, "Damaged application image: %s", what);
    reset_after_failure(ctx);
    set_error_message(mv_language(ctx), err::init, text, -1, false);
    return err::init;
}

// The trailing text, NUL-terminated in a binary value.
int read_text(MVEngineContext** holder, int32_t length, MVImageReader read, void* user,
              const char** text) {
    void* buffer = nullptr;
    if (pushed_binary(holder, length + 1, &buffer) != 0) return err::init;
    char* bytes = static_cast<char*>(buffer);
    if (!read(bytes, length, user)) return err::init;
    bytes[length] = 0;
    *text = bytes;
    return 0;
}

void take_context_fields(MVEngineContext* ctx, const MVEngineImageHeader& h) {
    ctx->current_instance = h.current_instance;
    ctx->next_instance_id = h.next_instance_id;
    ctx->default_restricted = h.default_restricted;
    ctx->interaction_mode = h.interaction_mode;
    ctx->styles[1] = h.second_style;
    ctx->styles[2] = h.third_style;
    ctx->interactive_highlight = h.interactive_highlight;
    ctx->interaction.draw_flag = h.interaction_flag;
}

void reset_idle_state(MVEngineContext* ctx) {
    for (int32_t k = 0; k < ctx->instance_count; ++k) {
        auto* r = reinterpret_cast<MVInstance*>(instance_record(ctx, k));
        r->idle_state = instance_has_idle_handler(ctx, r->id) ? kIdleOn : kIdleOff;
        r->next_idle_time = -1;
        r->last_idle_start = -1;
        r->idle_mode = 0;
    }
}

}  // namespace

int mv_dump(MVEngineContext** holder, int32_t maximum_memory, const char* text,
            int32_t text_length, bool collapse, MVImageWriter write, MVImagePosition position,
            void* user) {
    const int unloaded = mv_with_growth(holder, [](MVEngineContext* ctx) {
        return compile_pending_functions(mv_language(ctx), false);
    });
    if (unloaded != 0 && unloaded != err::funNotFound) return unloaded;
    bool ran = run_image_handlers(holder, kRecordBeforeDump, "beforedump");
    take_window_sizes(*holder);
    if (collapse) history_collapse_all(mv_history(*holder));
    if (write == nullptr) return 0;
    if (int e = write_image(holder, maximum_memory, text, text_length, write, position, user))
        return e;
    ran = run_image_handlers(holder, kRecordRestore, "restore") || ran;
    return ran ? static_cast<int>(MVEngineStatus::repaint) : 0;
}

int mv_undump(MVEngineContext** holder, int32_t* maximum_memory, const char** text,
              int32_t* text_length, MVImageReader read, MVImageRestart restart, void* user,
              MVExtensionLoader loader, void* loader_data) {
    MVEngineImageHeader h{};
    int32_t names = 0;
    if (!read(&h, sizeof h, user)) return err::eof;
    if (maximum_memory != nullptr) *maximum_memory = h.maximum_memory;
    if (!read(&names, sizeof names, user)) return err::eof;
    if (const char* what = image_header_fault(h, names)) {
        char message[kStateFaultBytes + 64];
        std::snprintf(message, sizeof message, "Damaged application image: %s", what);
        set_error_message(mv_language(*holder), err::init, message, -1, false);
        return err::init;
    }
    if (names > 0) {
        if (int e = load_extensions(holder, names, h.extension_rows != 0, read, user, loader,
                                    loader_data))
            return e;
    }
    int32_t restart_state = 0;
    if (restart != nullptr && !restart(0, &restart_state, user)) return err::eof;

    for (int attempt = 1;; ++attempt) {
        const int room = mv_with_growth(holder, [&](MVEngineContext* ctx) {
            return image_room(ctx, h);
        });
        if (room != 0) return room;
        const int e = restore_engine_state(mv_language(*holder), read, user);
        if (e == 0) break;
        if (!err::is_memory_error(e) || restart == nullptr || attempt > kMaxRoomAttempts ||
            !mv_grow(holder, e)) {
            if (e == err::init) return refuse_image(*holder, nullptr);
            if (!err::is_memory_error(e)) reset_after_failure(*holder);
            return e;
        }
        if (!restart(1, &restart_state, user)) return err::eof;
    }

    MVEngineContext* ctx = *holder;
    const char* fault = read_pieces(ctx, h, read, user);
    if (fault == nullptr) fault = restored_image_fault(ctx, h);
    if (fault != nullptr) return refuse_image(ctx, fault);
    if (text_length != nullptr) *text_length = h.text_length;
    if (text != nullptr) {
        if (read_text(holder, h.text_length, read, user, text) != 0) {
            *text = nullptr;
            return refuse_image(*holder, "its trailing text is cut short or does not fit");
        }
    }
    take_context_fields(*holder, h);
    run_image_handlers(holder, kRecordRestore, "restore");
    reset_idle_state(*holder);
    return 0;
}

}  // namespace mervato
