// The host's listing of menu entries, imports, exports and figures, and the record walk that
// the menu layer shares.
#include "mv/menu_entries.h"

#include "mv/instances.h"
#include "mv/menu_records.h"
#include "mv/mv_errors.h"
#include "mv/standard_variables.h"

namespace mervato {

// Stands the walk on the instance's file header, so the first next() gives the first visible
// record after it. The words, their count and the current language section are read once here, so
// a section made current later does not affect a walk already under way. False, with the walk
// unusable, when the instance has no file.
bool RecordWalk::start(MVEngineContext* ctx, int32_t instance) {
    if (mv_first_record(ctx, instance, &header) != 0) return false;
    words = mv_record_words(ctx);
    used = ctx->record_words;
    const MVInstance* record = mv_find_instance(ctx, instance);
    section = record != nullptr ? record->language_section : kNoLanguageSection;
    // Records met before any language record belong to every language, hence visible from the
    // outset.
    at = header;
    visible = true;
    return true;
}

// Language records only switch visibility and are never returned themselves. The file header of
// the next instance ends the walk.
bool RecordWalk::next() {
    for (const MVRecordRange::Record r : MVRecordRange::after(words, used, at)) {
        const int32_t k = r.kind;
        if (k == kRecordFileHeader) return false;
        at = r.index;
        if (k == kRecordBeginLanguage) {
            // Sections are identified by the word offset of their record from the file header, the
            // same number the instance keeps as its current section.
            visible = at - header == section;
        } else if (k == kRecordLanguageAgain) {
            // The record names the section it continues in its third word; the length test keeps
            // that read inside the record.
            visible = r.length >= 3 && words[at + 2] == section;
        } else if (k == kRecordEndLanguage) {
            visible = false;
        } else if (visible) {
            return true;
        }
    }
    return false;
}

// On false neither output is written, so callers can preset an empty label and ignore the answer.
bool record_label(const int32_t* record, const char** label, int32_t* length) {
    const int32_t at = label_word(record[0]);
    if (record[1] < at + 1) return false;
    const int32_t n = record[at];
    // The text takes n + 1 bytes rounded up to whole words: n = 3 fills one word, n = 4 needs two.
    if (n < 0 || at + 1 + (n + 4) / 4 > record[1]) return false;
    *label = reinterpret_cast<const char*>(record + at + 1);
    *length = n;
    return true;
}

// Does no bounds checks, so the record must be one that record_label accepts. With the length word
// at 3 and a label of 5 characters the payload starts at 3 + 1 + 2 = 6.
int32_t payload_word(const int32_t* record) {
    const int32_t at = label_word(record[0]);
    return at + 1 + (record[at] + 4) / 4;
}

bool handler_uses_param(const int32_t* payload) {
    // The output ids and the input ids lie back to back.
    const HandlerPayload p(payload);
    const int32_t ids = p.n_out() + p.n_in();
    constexpr auto param = static_cast<int32_t>(StandardVariableId::param);
    for (int32_t k = 0; k < ids; ++k) {
        if (p.outputs()[k] == param) return true;
    }
    return false;
}

namespace {

constexpr char kSettingsTitle[] = "Settings";

struct Listing {
    int32_t wanted;     // record kind of the entries
    bool every_import;  // imports with an empty label are entries too
};

bool is_entry(const Listing& l, const RecordWalk& walk) {
    if (walk.kind() != l.wanted) return false;
    if (l.wanted != kRecordImport || l.every_import) return true;
    const char* label = nullptr;
    int32_t length = 0;
    return record_label(walk.record(), &label, &length) && length > 0;
}

// Whether an entry, or a header record that ends the listing, follows.
bool entry_follows(const Listing& l, RecordWalk walk) {
    // The walk is a copy, so looking ahead does not move the caller's.
    while (walk.next()) {
        if (walk.kind() == kRecordHeader || is_entry(l, walk)) return true;
    }
    return false;
}

// Whether the submenu starting at the walk's record holds an entry before its end.
bool submenu_has_entry(const Listing& l, RecordWalk walk) {
    // Depth starts at 1 for the submenu the walk already stands on. Entries of nested submenus
    // count too.
    for (int32_t depth = 1; walk.next();) {
        if (walk.kind() == kRecordBeginSubmenu) ++depth;
        if (walk.kind() == kRecordEndSubmenu && --depth == 0) return false;
        if (is_entry(l, walk)) return true;
    }
    return false;
}

// Moves the walk past the end of the submenu starting at its record.
void skip_submenu(RecordWalk* walk) {
    // Stops on the matching end marker itself; the caller's next step then leaves it.
    for (int32_t depth = 1; depth > 0 && walk->next();) {
        if (walk->kind() == kRecordBeginSubmenu) ++depth;
        if (walk->kind() == kRecordEndSubmenu) --depth;
    }
}

struct Answer {
    int32_t position;
    const char* label;
    int32_t length;
    uint8_t submenu;
    uint8_t title;
};

}  // namespace

// The caller passes back the position it was last given, starting with a negative one. Null title
// or submenu pointers also change the listing: menu starts and submenu bounds then act as
// separators instead of being reported.
int mv_next_entry(MVEngineContext* ctx, int32_t instance, char kind, int32_t* position,
                  const char** label, int32_t* label_length, uint8_t* submenu, uint8_t* title) {
    RecordWalk walk{};
    if (!walk.start(ctx, instance)) return mverr::nonexistentInstance;
    const Listing l{kind == 'm'   ? kRecordMenu
                    : kind == 'f' ? kRecordFigure
                    : kind == 'i' || kind == 'I' ? kRecordImport
                                                 : kRecordExport,
                    kind == 'I'};
    const bool titles = title != nullptr;
    const bool markers = submenu != nullptr;
    const bool from_start = *position < 0;
    const int32_t after = from_start ? walk.header : walk.header + *position;

    bool have = walk.next();
    // Walks from the file header rather than jumping to the position, because visibility depends
    // on the language records passed on the way.
    while (have && walk.at <= after)
        have = walk.next();
    // A separator may follow an entry or a submenu's end marker only: it never leads a menu or
    // a submenu and never doubles.
    bool separator_allowed = false;
    if (!from_start && *position > 0 && after < walk.used) {
        // The kind of the record last reported decides. After a separator or a title it is neither
        // of these, so another separator is passed over.
        const int32_t previous = walk.words[after];
        separator_allowed = previous == l.wanted || (previous == kRecordEndSubmenu && markers);
    }

    Answer a{-1, "", 0, 0, 0};
    bool found = false;
    for (; have && !found; have = walk.next()) {
        const int32_t k = walk.kind();
        if (k == kRecordHeader) return mverr::undefElement;
        bool separator = false;
        if (is_entry(l, walk) || (k == l.wanted && from_start)) {
            a = {walk.offset(), "", 0, 0, 0};
            if (l.wanted == kRecordImport && l.every_import) {
                a.label = reinterpret_cast<const char*>(walk.record() + 2);
            } else {
                record_label(walk.record(), &a.label, &a.length);
            }
            found = true;
        } else if (k == kRecordBeginMenu) {
            if (titles) {
                a = {walk.offset(), "", 0, 0, 1};
                record_label(walk.record(), &a.label, &a.length);
                found = true;
            } else {
                separator = true;
            }
        } else if (k == kRecordBeginSubmenu) {
            if (!markers) {
                separator = true;
            } else if (submenu_has_entry(l, walk)) {
                a = {walk.offset(), "", 0, 1, 0};
                record_label(walk.record(), &a.label, &a.length);
                found = true;
            } else {
                // An empty submenu is dropped whole, so neither its start nor its end marker is
                // reported.
                skip_submenu(&walk);
            }
        } else if (k == kRecordEndSubmenu) {
            if (markers) {
                a = {walk.offset(), "", 0, 1, 0};
                found = true;
            } else {
                separator = true;
            }
        } else if (k == kRecordSeparator) {
            separator = true;
        }
        if (separator && !from_start && separator_allowed && entry_follows(l, walk)) {
            a = {walk.offset(), "", 0, 0, 0};
            found = true;
        }
    }
    // No output has been written yet, so the caller's position stays as it was.
    if (!found) return mverr::undefElement;
    // Menus met before any beginmenu block stand under one synthetic title.
    if (l.wanted == kRecordMenu && from_start && titles && a.title == 0) {
        // Position 0 is the file header, so the entry just found is not lost: the next call
        // resumes after the header, is no longer from the start, and reports that entry itself.
        a = {0, kSettingsTitle, sizeof kSettingsTitle - 1, 0, 1};
    }
    *position = a.position;
    if (label != nullptr) *label = a.label;
    if (label_length != nullptr) *label_length = a.length;
    if (submenu != nullptr) *submenu = a.submenu;
    if (title != nullptr) *title = a.title;
    return 0;
}

}  // namespace mervato
