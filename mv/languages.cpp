// Language sections: listing, the current section, and switching it.
#include "mv/languages.h"

#include <cstring>

#include "mv/handler_dispatch.h"
#include "mv/host_entries.h"
#include "mv/instances.h"
#include "mv/menu_records.h"
#include "mv/mv_errors.h"
#include "mv/mv_records.h"

namespace mervato {
namespace {

// Splits an application's language records into a display name and a code, lists them and records
// which one is current. A section is identified by its word offset from the file's header record,
// so each function adds the header's index before it looks at the words. section_at checks and
// splits a record for all of them, and give hands the parts out. mv_set_language switches by
// position and runs the section's init handlers, while mv_select_language_by_name changes the
// stored position and leaves handlers and redrawing to its caller.
struct Section {
    const char* name;
    int32_t name_length;
    const char* code;
    int32_t code_length;
};

// The section record at the word index, split at its first ";": the code is the text after it,
// or the whole text when nothing follows or there is none.
bool section_at(MVEngineContext* ctx, int32_t index, Section* s) {
    // The first two words, kind and size, must lie inside the segment before they are read. The
    // size is then checked against the words left before record_label looks for the text.
    if (index < 0 || index + 2 > ctx->record_words) return false;
    const int32_t* w = mv_record_words(ctx) + index;
    const char* text = nullptr;
    int32_t n = 0;
    if (w[0] != kRecordBeginLanguage || w[1] > ctx->record_words - index ||
        !record_label(w, &text, &n)) {
        return false;
    }
    const auto* semicolon = static_cast<const char*>(std::memchr(text, ';', n));
    const int32_t cut = semicolon == nullptr ? n : static_cast<int32_t>(semicolon - text);
    *s = {text, cut, text, n};
    // "English;en" has n = 10 and cut = 7, so the code starts at 8 and has 2 bytes. In "English;"
    // nothing follows the semicolon, so the name is "English" and the code is the whole text,
    // semicolon included. *s is written on success alone.
    if (cut + 1 < n) {
        s->code = text + cut + 1;
        s->code_length = n - cut - 1;
    }
    return true;
}

// Case is folded for the letters A to Z; other bytes, such as those of accented UTF-8 letters,
// must match exactly. With equal lengths of zero neither pointer is read.
bool same_text(const char* a, int32_t na, const char* b, int32_t nb, bool ignore_case) {
    if (na != nb) return false;
    for (int32_t k = 0; k < na; ++k) {
        char x = a[k];
        char y = b[k];
        if (ignore_case) {
            if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
            if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        }
        if (x != y) return false;
    }
    return true;
}

// A null pointer skips that result. The pointers are passed on without copying, and a name cut at
// a semicolon has no terminator, so its length is needed.
void give(const Section& s, const char** name, int32_t* name_length, const char** code,
          int32_t* code_length) {
    if (name != nullptr) *name = s.name;
    if (name_length != nullptr) *name_length = s.name_length;
    if (code != nullptr) *code = s.code;
    if (code_length != nullptr) *code_length = s.code_length;
}

}  // namespace

void mv_language_names(MVEngineContext* ctx, int32_t instance, int32_t position,
                       const char** name, int32_t* name_length, const char** code,
                       int32_t* code_length) {
    Section s{"", 0, "", 0};
    int32_t header = 0;
    // Failure is not reported: a negative position, a missing file or a record that is no language
    // section gives empty name and code.
    if (position >= 0 && mv_first_record(ctx, instance, &header) == 0 &&
        !section_at(ctx, header + position, &s)) {
        s = {"", 0, "", 0};
    }
    give(s, name, name_length, code, code_length);
}

int mv_next_language(MVEngineContext* ctx, int32_t instance, int32_t* position, const char** name,
                     int32_t* name_length, const char** code, int32_t* code_length) {
    int32_t header = 0;
    if (int e = mv_first_record(ctx, instance, &header)) return e;
    // A negative position starts before the first record; otherwise the search resumes after the
    // section found last. At the end *position keeps its value.
    int32_t i = *position < 0 ? -1 : header + *position;
    Section s{};
    while (mv_next_record(ctx, instance, &i, kRecordBeginLanguage) == 0) {
        if (!section_at(ctx, i, &s)) continue;
        bool repeated = false;
        Section earlier{};
        // A code is listed once, at its first section in the file. With "English;en", "Deutsch;de"
        // and "British;en", the third is skipped because an earlier section already has "en". This
        // comparison respects case.
        for (int32_t j = -1; !repeated && mv_next_record(ctx, instance, &j, kRecordBeginLanguage) == 0 &&
                             j < i;) {
            repeated = section_at(ctx, j, &earlier) &&
                       same_text(s.code, s.code_length, earlier.code, earlier.code_length, false);
        }
        if (repeated) continue;
        *position = i - header;
        give(s, name, name_length, code, code_length);
        return 0;
    }
    return mverr::undefElement;
}

int mv_current_language(MVEngineContext* ctx, int32_t instance, int32_t* position,
                        const char** name, int32_t* name_length, const char** code,
                        int32_t* code_length) {
    const MVInstance* record = mv_find_instance(ctx, instance);
    int32_t header = 0;
    if (record == nullptr) return mverr::nonexistentInstance;
    if (int e = mv_first_record(ctx, instance, &header)) return e;
    Section s{};
    // The stored position is checked again here, because mv_set_language accepts one unchecked
    // while the instance has no file.
    if (!section_at(ctx, header + record->language_section, &s)) return mverr::undefElement;
    *position = record->language_section;
    give(s, name, name_length, code, code_length);
    return 0;
}

int mv_set_language(MVEngineContext** holder, int32_t instance, int32_t position) {
    MVEngineContext* ctx = *holder;
    MVInstance* record = mv_find_instance(ctx, instance);
    if (record == nullptr) return mverr::nonexistentInstance;
    // Choosing the current section again runs no handlers and reports no change.
    if (record->language_section == position) return 0;
    int32_t header = 0;
    if (mv_first_record(ctx, instance, &header) != 0) {
        record->language_section = position;
        return kStatusLanguageChanged;
    }
    Section s{};
    // The check precedes the store, so a wrong position leaves the old section in force.
    if (!section_at(ctx, header + position, &s)) return mverr::undefElement;
    record->language_section = position;
    record->menu_cache_stale = 1;
    bool ran = false;
    for (int32_t i = -1;;) {
        // A handler may replace the context, so ctx is read from the holder in each round and the
        // header is looked up anew. For the same reason record is not used after the loop begins.
        ctx = *holder;
        if (mv_next_record(ctx, instance, &i, kRecordSectionInit) != 0) break;
        if (mv_first_record(ctx, instance, &header) != 0) break;
        ran = true;
        const int status = mv_call_handler(holder, {.instance = instance,
                                                    .offset = i + 2 - header,
                                                    .kind = kRecordInit,
                                                    .fd = 0,
                                                    .name = "init"});
        // A nonzero status stops the remaining handlers, but the new section stays, the redraw
        // still happens and the result is still kStatusLanguageChanged.
        if (status != 0) break;
    }
    if (ran) mv_redraw(holder, instance);
    return kStatusLanguageChanged;
}

int mv_select_language_by_name(MVEngineContext* ctx, int32_t instance, const char* text,
                               int32_t length) {
    MVInstance* record = mv_find_instance(ctx, instance);
    if (record == nullptr) return mverr::nonexistentInstance;
    // A negative length means the text is terminated; a null text then counts as empty.
    if (length < 0) length = text == nullptr ? 0 : static_cast<int32_t>(std::strlen(text));
    const char* name = nullptr;
    const char* code = nullptr;
    int32_t name_length = 0;
    int32_t code_length = 0;
    for (int32_t p = -1;
         mv_next_language(ctx, instance, &p, &name, &name_length, &code, &code_length) == 0;) {
        // Either part may match, so "DEUTSCH" and "de" both choose "Deutsch;de", and the first
        // match wins. The search sees just what mv_next_language lists, so a section skipped for a
        // repeated code cannot be chosen by its name.
        if (!same_text(text, length, name, name_length, true) &&
            !same_text(text, length, code, code_length, true)) {
            continue;
        }
        if (record->language_section == p) return 0;
        record->language_section = p;
        record->menu_cache_stale = 1;
        return kStatusLanguageChanged;
    }
    return mverr::undefElement;
}

}  // namespace mervato
