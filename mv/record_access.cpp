// Record accessors. Every string read from a record is checked against the record's length, so
// a damaged record gives no text rather than bytes of its neighbours.
#include "mv/record_access.h"

#include <cstring>

#include "engine/errors.h"
#include "mv/display_store.h"
#include "mv/instances.h"
#include "mv/mv_errors.h"
#include "mv/mv_records.h"
#include "mv/variable_history.h"

namespace mervato {

namespace {

// The string that starts at word `at` of the record at index i: its bytes and length; false
// when it does not lie within the record.
bool record_string(const int32_t* w, int32_t i, int32_t at, const char** bytes, int32_t* length) {
    const int32_t record_length = w[i + 1];
    if (at >= record_length) return false;
    const int32_t n = w[i + at];
    if (n < 0 || (n + 4) / 4 > record_length - at - 1) return false;
    *bytes = reinterpret_cast<const char*>(w + i + at + 1);
    *length = n;
    return true;
}

// Words of the string at word `at` of the record at i, count word included.
int32_t string_words(const int32_t* w, int32_t i, int32_t at) {
    return 1 + (w[i + at] + 4) / 4;
}

}  // namespace

int instance_next_file_record(MVEngineContext* ctx, int32_t instance, int32_t kind,
                              int32_t* index) {
    int32_t h = 0;
    if (int e = mv_first_record(ctx, instance, &h)) return e;
    const int32_t* w = mv_record_words(ctx);
    const int32_t used = ctx->record_words;
    // After the record at *index when that lies past the file header, else from the file's
    // first record.
    const bool continued = *index >= h + w[h + 1] && *index + 1 < used && w[*index + 1] >= 2;
    for (const MVRecordRange::Record r : MVRecordRange::after(w, used, continued ? *index : h)) {
        if (r.kind == kRecordFileHeader) break;
        if (r.kind == kind) {
            *index = r.index;
            return 0;
        }
    }
    return mverr::undefElement;
}

bool instance_is_application(MVEngineContext* ctx, int32_t instance) {
    int32_t h = 0;
    if (mv_first_record(ctx, instance, &h) != 0) return false;
    const int32_t* w = mv_record_words(ctx);
    const int32_t next = h + w[h + 1];
    if (next + 1 >= ctx->record_words) return false;
    return w[next] != kRecordFileHeader && w[next] != kRecordScript;
}

int instance_set_file_name(MVEngineContext* ctx, int32_t instance, const char* name,
                           int32_t length) {
    int32_t h = 0;
    if (int e = mv_first_record(ctx, instance, &h)) return e;
    int32_t* w = mv_record_words(ctx);
    if (w[h + 1] < kFileHeaderWords) return mverr::nonexistentInstance;
    if (length < 0) length = static_cast<int32_t>(std::strlen(name));
    if (length > kFileNameBytes - 1) length = kFileNameBytes - 1;
    char* field = reinterpret_cast<char*>(w + h + 4);
    std::memset(field, 0, kFileNameBytes);
    std::memcpy(field, name, static_cast<size_t>(length));
    return 0;
}

int instance_source_text(MVEngineContext* ctx, int32_t instance, const char** text,
                         int32_t* length) {
    int32_t i = -1;
    const int32_t* w = mv_record_words(ctx);
    if (instance_next_file_record(ctx, instance, kRecordSource, &i) == 0 &&
        record_string(w, i, 5, text, length)) {
        return 0;
    }
    i = -1;
    if (instance_next_file_record(ctx, instance, kRecordScript, &i) == 0 &&
        record_string(w, i, 2, text, length)) {
        return 0;
    }
    return mverr::MVSrcNotAvailable;
}

int instance_extension_name(MVEngineContext* ctx, int32_t instance, int32_t n, const char** name,
                            int32_t* length) {
    int32_t i = -1;
    for (int32_t k = 0; k <= n; ++k) {
        if (int e = mv_next_record(ctx, instance, &i, kRecordExtension)) return e;
    }
    if (!record_string(mv_record_words(ctx), i, 2, name, length)) return mverr::undefElement;
    return 0;
}

int instance_next_document_type(MVEngineContext* ctx, int32_t instance, int32_t kind,
                                int32_t* position, const char** first, int32_t* first_length,
                                const char** second, int32_t* second_length) {
    if (kind != kRecordDocOpen && kind != kRecordDocSave) return err::illegal;
    int32_t h = 0;
    if (int e = mv_first_record(ctx, instance, &h)) return e;
    int32_t i = *position < 0 ? -1 : h + *position;
    if (int e = mv_next_record(ctx, instance, &i, kind)) return e;
    const int32_t* w = mv_record_words(ctx);
    if (!record_string(w, i, 2, first, first_length) ||
        !record_string(w, i, 2 + string_words(w, i, 2), second, second_length)) {
        return mverr::undefElement;
    }
    *position = i - h;
    return 0;
}

int32_t instance_change_id(MVEngineContext* ctx, int32_t old_id, int32_t new_id) {
    MVInstance* record = mv_find_instance(ctx, old_id);
    if (record == nullptr) return -1;
    int32_t h = 0;
    if (old_id <= 0 || new_id <= 0 || old_id == new_id ||
        mv_find_instance(ctx, new_id) != nullptr || mv_first_record(ctx, old_id, &h) != 0) {
        return old_id;
    }
    auto* history = mv_history(ctx);
    if (history_rename_set(history, old_id, new_id) != 0) return old_id;
    // The display list is kept under the id: the next redraw makes it again under the new one.
    display_store_free(mv_display_store(ctx), old_id);
    mv_record_words(ctx)[h + 2] = new_id;
    record->id = new_id;
    // New instances take ids from the counter, which must stay above every id in use.
    if (ctx->next_instance_id <= new_id) ctx->next_instance_id = new_id + 1;
    if (ctx->current_instance == old_id) ctx->current_instance = new_id;
    return new_id;
}

}  // namespace mervato
