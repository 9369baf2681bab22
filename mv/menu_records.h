// Reading the records behind the host's menus: a walk over one file that honours the language
// sections, and the labels and handler payloads of menu, import and export records.
#pragma once

#include <cstdint>

#include "mv/engine_context.h"
#include "mv/mv_records.h"

namespace mervato {

/// Walks the records of one file in order, telling for each whether the instance's current
/// language section makes it visible. The language records themselves are never answered.
struct RecordWalk {
    const int32_t* words;
    int32_t used;     // used words of the segment
    int32_t header;   // word index of the file header
    int32_t section;  // the current section's offset from the header
    int32_t at;       // word index of the record answered last (the header before the first)
    bool visible;

    /// False when the instance has no file.
    bool start(MVEngineContext* ctx, int32_t instance);
    /// The next visible record after `at`, up to the file's end; false at the end.
    bool next();
    int32_t kind() const { return words[at]; }
    int32_t offset() const { return at - header; }
    const int32_t* record() const { return words + at; }
};

/// Words from a record's head to its label string, by kind: 4 for imports (after the two link
/// words), else 2.
inline int32_t label_word(int32_t kind) {
    return kind == kRecordImport ? 4 : 2;
}

/// The label of a menu, import, export, figure, title or section record; false when the record
/// is too short for its string.
bool record_label(const int32_t* record, const char** label, int32_t* length);

/// Offset from the record's head of the handler payload after the label of a menu, import or
/// export record.
int32_t payload_word(const int32_t* record);

/// Whether the handler payload reads or stores `_param`.
bool handler_uses_param(const int32_t* payload);

}  // namespace mervato
