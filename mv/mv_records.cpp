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

}  // namespace

int mv_first_record(MVEngineContext* ctx, int32_t instance, int32_t* index) {
    const int32_t* w = mv_record_words(ctx);
    for (const MVRecordRange::Record& r : MVRecordRange(w, ctx->record_words, 0)) {
        if (r.kind == kRecordFileHeader && r.length >= 3 && w[r.index + 2] == instance) {
            *index = r.index;
            return 0;
        }
    }
    return mverr::nonexistentInstance;
}

int mv_next_record(MVEngineContext* ctx, int32_t instance, int32_t* index, int32_t kind) {
    int32_t h = 0;
    if (int e = mv_first_record(ctx, instance, &h)) return e;
    const int32_t* w = mv_record_words(ctx);
    const int32_t used = ctx->record_words;
    const MVInstance* record = mv_find_instance(ctx, instance);
    const int32_t section = record != nullptr ? record->language_section : kNoLanguageSection;
    const int32_t wanted = kind == kRecordSectionInit ? kRecordInit : kind;

    // From the start, a search for file headers answers the file's own first; a search
    // continued from a position steps over the record there.
    const bool from_start = *index < 0;
    const MVRecordRange records = !from_start                ? MVRecordRange::after(w, used, *index)
                                  : kind == kRecordFileHeader ? MVRecordRange(w, used, h)
                                                              : MVRecordRange::after(w, used, h);
    bool visible = !from_start || kind != kRecordSectionInit;
    for (const MVRecordRange::Record& r : records) {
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
