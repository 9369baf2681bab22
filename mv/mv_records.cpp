// Access to the records of an instance's file. Every walk checks each length against the used
// words, so a damaged chain ends the walk instead of leading outside the segment.
#include "mv/mv_records.h"

#include <cstring>

#include "mv/instances.h"
#include "mv/mv_errors.h"

namespace mervato {

namespace {

// The end of the file whose header is at h: the next file header or the end of the chain.
int32_t file_end(const int32_t* w, int32_t used, int32_t h) {
    const MVRecordRange records = MVRecordRange::after(w, used, h);
    auto r = records.begin();
    while (r != records.end() && r->kind != kRecordFileHeader) ++r;
    return r.index();
}

// Word index of the instance's file header, -1 when it has none. Kept apart so that the
// record search, called for every handler, has it inline.
inline int32_t file_header_of(const int32_t* w, int32_t used, int32_t instance) {
    for (const MVRecordRange::Record r : MVRecordRange(w, used, 0)) {
        if (r.kind == kRecordFileHeader && r.length >= 3 && w[r.index + 2] == instance) {
            return r.index;
        }
    }
    return -1;
}

}  // namespace

int mv_first_record(MVEngineContext* ctx, int32_t instance, int32_t* index) {
    const int32_t h = file_header_of(mv_record_words(ctx), ctx->record_words, instance);
    if (h < 0) return mverr::nonexistentInstance;
    *index = h;
    return 0;
}

int mv_next_record(MVEngineContext* ctx, int32_t instance, int32_t* index, int32_t kind) {
    const int32_t* w = mv_record_words(ctx);
    const int32_t used = ctx->record_words;
    const int32_t h = file_header_of(w, used, instance);
    if (h < 0) return mverr::nonexistentInstance;
    const MVInstance* record = mv_find_instance(ctx, instance);
    const int32_t section = record != nullptr ? record->language_section : kNoLanguageSection;
    const int32_t wanted = kind == kRecordSectionInit ? kRecordInit : kind;

    int32_t first = 0;
    bool visible = true;
    if (*index < 0) {
        first = kind == kRecordFileHeader ? h : h + MVRecordRange::length_at(w, used, h);
        visible = kind != kRecordSectionInit;
    } else {
        // A search continued from a position steps over the record there.
        const int32_t length = MVRecordRange::length_at(w, used, *index);
        if (length == 0) return mverr::undefElement;
        first = *index + length;
    }
    for (const MVRecordRange::Record r : MVRecordRange(w, used, first)) {
        const int32_t k = r.kind;
        if (k == kRecordFileHeader) {
            // Only a search for file headers goes on into the next file, and that file starts
            // with its common records, whatever the sections of the one before left.
            if (kind != kRecordFileHeader) break;
            visible = true;
        }
        if (k == kRecordBeginLanguage && kind == kRecordBeginLanguage) {
            *index = r.index;
            return 0;
        }
        if (k == kRecordBeginLanguage) {
            visible = r.index - h == section;
        } else if (k == kRecordLanguageAgain) {
            visible = r.length >= 3 && w[r.index + 2] == section;
        } else if (k == kRecordEndLanguage) {
            visible = false;
        } else if (visible && (k == wanted || wanted == kAnyRecord)) {
            *index = r.index;
            return 0;
        }
    }
    return mverr::undefElement;
}

bool instance_is_script(MVEngineContext* ctx, int32_t instance) {
    int32_t h = 0;
    if (mv_first_record(ctx, instance, &h) != 0) return false;
    const int32_t* w = mv_record_words(ctx);
    const MVRecordRange after_header = MVRecordRange::after(w, ctx->record_words, h);
    const auto next = after_header.begin();
    return next != after_header.end() && next->kind == kRecordScript;
}

int32_t instance_library_id(MVEngineContext* ctx, int32_t instance) {
    int32_t h = 0;
    if (mv_first_record(ctx, instance, &h) != 0) return 0;
    const int32_t* w = mv_record_words(ctx);
    return w[h + 1] >= 4 ? w[h + 3] : 0;
}

void instance_file_name(MVEngineContext* ctx, int32_t instance, const char** name,
                        int32_t* length) {
    *name = "";
    *length = 0;
    int32_t h = 0;
    if (mv_first_record(ctx, instance, &h) != 0) return;
    int32_t* w = mv_record_words(ctx);
    if (w[h + 1] < kFileHeaderWords) return;
    const char* stored = reinterpret_cast<const char*>(w + h + 4);
    *name = stored;
    *length = static_cast<int32_t>(strnlen(stored, kFileNameBytes - 1));
}

int instance_remove_file(MVEngineContext* ctx, int32_t instance) {
    int32_t h = 0;
    if (int e = mv_first_record(ctx, instance, &h)) return e;
    int32_t* w = mv_record_words(ctx);
    const int32_t end = file_end(w, ctx->record_words, h);
    embedded_files_release(ctx, instance);
    std::memmove(w + h, w + end, sizeof(int32_t) * (ctx->record_words - end));
    ctx->record_words -= end - h;
    return 0;
}

}  // namespace mervato
