// Checks of an engine image. Each walk measures what it reads against the room the piece has
// before reading it; offsets stored in instance records and records must name a record of the
// kind they stand for, and compiled code passes the language engine's value and code checks.
#include "mv/image_check.h"

#include <cstring>

#include "compiler/code_format.h"
#include "engine/code_check.h"
#include "engine/engine.h"
#include "engine/state_check.h"
#include "engine/value_check.h"
#include "mv/display_store.h"
#include "mv/history_sets.h"
#include "mv/instances.h"
#include "mv/mv_errors.h"
#include "mv/mv_records.h"
#include "mv/name_table.h"
#include "mv/variable_history.h"

namespace mervato {

namespace {

constexpr int32_t kPackedHeaderWords = 4;
constexpr int32_t kMaxInlineWords = INT16_MAX;
constexpr int32_t kFigureHandlerKind = kRecordFigHandler;

bool is_flag(uint8_t b) { return b <= 1; }

const MVInstance* record_of(MVEngineContext* ctx, int32_t index) {
    return reinterpret_cast<const MVInstance*>(instance_record(ctx, index));
}

// What code read from the image may name: the language state's rows, extension rows and names.
// The pool passed the state check, so its names tile it.
class CodeScope {
public:
    explicit CodeScope(EngineContext* lang) {
        limits_.rows = lang->function_count;
        for (int32_t t = 0; t < lang->table_count; ++t) limits_.extension_rows += lang->table_refs[t].count;
        limits_.pool_bytes = pool_bytes(lang);
        limits_.name_starts = pool_bits_;
        std::memset(pool_bits_, 0, sizeof pool_bits_);
        const uint8_t* top = code_high_end(lang);
        const int32_t size = limits_.pool_bytes;
        for (int32_t pos = -size; pos < 0 && pos >= -kMaxPoolBytes;) {
            const int32_t n = top[pos];
            if (n == 0) break;
            set_bit(pool_bits_, pos + size);
            pos += n + 1;
        }
    }

    // A packed value of `room` words at words: its header, then its data within the room,
    // sound by the value check, with inline function images passing the code check and no
    // reference (a reference has no meaning outside the stack that made it).
    bool packed_value_sound(const int32_t* words, int64_t room) const {
        if (room < kPackedHeaderWords) return false;
        const int32_t kind = words[0], size = words[1], extra = words[2];
        if (size < 0 || kPackedHeaderWords + 2 * int64_t{size} > room) return false;
        const ValueCheckHooks hooks{&CodeScope::no_reference, const_cast<CodeScope*>(this),
                                    &CodeScope::inline_code_sound};
        return value_is_sound(kind, size, extra,
                              reinterpret_cast<const uint64_t*>(words + kPackedHeaderWords),
                              &hooks);
    }

    // A handler's compiled expression: an inline function value whose image is an expression
    // image (the header without locals, inputs or names, its result count in the outputs word)
    // followed by a bare instruction stream that ends at a block return and runs in the frame
    // of its caller.
    bool handler_code_sound(const int32_t* words, int64_t room) const {
        if (room < kPackedHeaderWords) return false;
        const int32_t kind = words[0], size = words[1], extra = words[2];
        if (kind != kind_bit(ValueKind::binary) ||
            extra != tag_word(BinaryTag::inline_function) || size < 0 ||
            kPackedHeaderWords + 2 * int64_t{size} > room)
            return false;
        const ValueCheckHooks hooks{&CodeScope::no_reference, const_cast<CodeScope*>(this),
                                    &CodeScope::expression_code_sound};
        return value_is_sound(kind, size, extra,
                              reinterpret_cast<const uint64_t*>(words + kPackedHeaderWords),
                              &hooks);
    }

private:
    static bool no_reference(const ReferenceData*, void*) { return false; }

    static bool inline_code_sound(const CodeWord* image, int32_t words, void* user) {
        if (words > kMaxInlineWords) return false;
        const auto* self = static_cast<const CodeScope*>(user);
        uint8_t starts[(kMaxInlineWords + 8) / 8];
        std::memset(starts, 0, static_cast<size_t>(words + 8) / 8);
        int64_t budget = words;
        int32_t end = 0;
        return code_image_is_sound(image, words, self->limits_, starts, 0, &budget, &end);
    }

    static bool expression_code_sound(const CodeWord* image, int32_t words, void* user) {
        if (words < kImageHeaderWords || words > kMaxInlineWords) return false;
        const CodeImageHeader* h = image_header(image);
        if ((h->flags & kImageNoNames) == 0 || h->locals != 0 || h->inputs != 0 ||
            h->outputs < 0)
            return false;
        const auto* self = static_cast<const CodeScope*>(user);
        uint8_t starts[(kMaxInlineWords + 8) / 8];
        std::memset(starts, 0, static_cast<size_t>(words + 8) / 8);
        int64_t budget = words;
        int32_t end = 0;
        return code_stream_is_sound(image + kImageHeaderWords, words - kImageHeaderWords,
                                    self->limits_, starts, 0, &budget, &end);
    }

    CodeLimits limits_{};
    uint8_t pool_bits_[(kMaxPoolBytes + 8) / 8];
};

// ---------------------------------------------------------------------------------------------
// Records.

struct Records {
    const int32_t* w;
    int32_t count;  // W
};

// A payload being read: each take measures against the record's end.
struct Payload {
    const int32_t* w;
    int64_t at;
    int64_t end;

    bool words(int64_t n) {
        if (n < 0 || end - at < n) return false;
        at += n;
        return true;
    }
    // [n][n bytes, NUL, padding to the word]
    bool string() {
        if (end - at < 1 || w[at] < 0) return false;
        const int64_t n = w[at];
        const int64_t words_after = (n + 4) / 4;
        if (end - at - 1 < words_after) return false;
        if (reinterpret_cast<const char*>(w + at + 1)[n] != 0) return false;
        at += 1 + words_after;
        return true;
    }
};

class RecordCheck {
public:
    RecordCheck(MVEngineContext* ctx, const CodeScope& scope)
        : ctx_(ctx), scope_(scope), r_{mv_record_words(ctx), ctx->record_words} {}

    // Pass 1: every record of a stored kind and a length within the words, files opening with
    // a header that names an instance, payloads within their records.
    bool structure() const {
        if (r_.count > 0 && r_.w[0] != kRecordFileHeader) return false;
        const MVRecordRange records(r_.w, r_.count, 0);
        auto r = records.begin();
        for (; r != records.end(); ++r) {
            const int32_t kind = r->kind;
            if (kind < kRecordFileHeader || kind > kRecordScript || kind == kRecordContents)
                return false;
            if (!payload_sound(kind, Payload{r_.w, r->index + 2, int64_t{r->index} + r->length}))
                return false;
        }
        // The walk stops early at a record whose length leaves the words.
        return r.index() == r_.count;
    }

    // Pass 2, over records known to tile the words: a kind-16 record names a kind-15 record
    // before it in its file.
    bool references() const {
        int64_t header = 0;
        for (const MVRecordRange::Record r : MVRecordRange(r_.w, r_.count, 0)) {
            if (r.kind == kRecordFileHeader) header = r.index;
            if (r.kind == kRecordLanguageAgain &&
                !names_record(header, r_.w[r.index + 2], kRecordBeginLanguage,
                              kRecordBeginLanguage, r.index))
                return false;
        }
        return true;
    }

    // Whether the offset from the file header at `header` is the start of a record of kind a or
    // b in that file, before `limit` (a word index).
    bool names_record(int64_t header, int64_t offset, int32_t a, int32_t b,
                      int64_t limit) const {
        if (offset <= 0) return false;
        const int64_t target = header + offset;
        if (target >= limit) return false;
        const auto file = static_cast<int32_t>(header);
        for (const MVRecordRange::Record r : MVRecordRange::after(r_.w, r_.count, file)) {
            if (r.kind == kRecordFileHeader || r.index > target) return false;
            if (r.index == target) return r.kind == a || r.kind == b;
        }
        return false;
    }

    int32_t count() const { return r_.count; }

    // The word index of the instance's file header, or -1.
    int64_t file_of(int32_t instance) const {
        for (const MVRecordRange::Record r : MVRecordRange(r_.w, r_.count, 0))
            if (r.kind == kRecordFileHeader && r_.w[r.index + 2] == instance) return r.index;
        return -1;
    }

private:
    bool handler(Payload& p) const {
        const int64_t start = p.at;
        if (!p.words(3)) return false;
        const int32_t function = p.w[start], n_in = p.w[start + 1], n_out = p.w[start + 2];
        if (n_in < 0 || n_out < 0 || !p.words(int64_t{n_in} + n_out)) return false;
        if (function == -1 || function == -2) return true;
        if (function >= 0) {
            // The function-name form: the id must name an entry of the name table.
            const char* name = nullptr;
            return name_table_name(mv_name_table(ctx_), function, &name) == 0;
        }
        if (function != -3) return false;
        if (!scope_.handler_code_sound(p.w + p.at, p.end - p.at)) return false;
        return p.words(kPackedHeaderWords + 2 * int64_t{p.w[p.at + 1]});
    }

    bool instance_exists(int32_t id) const {
        for (int32_t k = 0; k < ctx_->instance_count; ++k)
            if (record_of(ctx_, k)->id == id) return true;
        return false;
    }

    bool payload_sound(int32_t kind, Payload p) const {
        const int64_t length = p.end - p.at + 2;
        switch (kind) {
            case kRecordFileHeader:
                return length == kFileHeaderWords && instance_exists(p.w[p.at]);
            case kRecordUserInterface:
                return length == 3;
            case kRecordLanguageAgain:
                return length == 3;
            case kRecordEndLanguage:
            case kRecordEndMenu:
            case kRecordEndSubmenu:
            case kRecordSeparator:
                return length == 2;
            case kRecordTitle:
            case kRecordVersion:
            case kRecordHelp:
            case kRecordBeginLanguage:
            case kRecordHeader:
            case kRecordBeginMenu:
            case kRecordBeginSubmenu:
            case kRecordFigure:
            case kRecordData:
            case kRecordScript:
                return p.string();
            case kRecordExtension:  // the library's rows when it was loaded: count and digest
                return p.string() && (p.end == p.at || p.end - p.at == 3);
            case kRecordDocOpen:
            case kRecordDocSave:
                return p.string() && p.string() && handler(p);
            case kRecordImport:
                return p.words(2) && p.string() && handler(p);
            case kRecordExport:
            case kRecordPublicHandler:
            case kRecordMenu:
            case kRecordKeyDown:
                return p.string() && handler(p);
            case kRecordDefine:
                return p.string() && p.words(1);
            case kRecordEmbeddedFile:
                return p.string() && p.string();
            case kRecordWatch: {
                if (p.end - p.at < 1) return false;
                const int32_t n = p.w[p.at];
                return n >= 0 && p.words(1 + int64_t{n}) && handler(p);
            }
            case kRecordSource: {
                if (p.end - p.at < 4) return false;
                const int64_t start = p.w[p.at], block = p.w[p.at + 1], n = p.w[p.at + 3];
                if (start < 0 || block < 0 || n < 0 || start + block > n) return false;
                p.at += 3;
                return p.string();
            }
            default:
                break;
        }
        if (kind >= kRecordMouseDown && kind <= kRecordDragOut && kind != kRecordMouseOut)
            return p.words(1) && handler(p);
        return handler(p);  // the handler kinds without a payload of their own before it
    }

    MVEngineContext* ctx_;
    const CodeScope& scope_;
    Records r_;
};

// ---------------------------------------------------------------------------------------------
// Name table, instances, history.

bool names_sound(MVEngineContext* ctx, const MVEngineImageHeader& h) {
    const MVNameTable* table = mv_name_table(ctx);
    if (8 + 32 * int64_t{table->count} != h.name_bytes || table->count > table->capacity)
        return false;
    const MVNameEntry* e = name_table_entries(table);
    // Ids below kSeenIds, where the engine gives them out, are told apart by a bitmap; the
    // others are compared with every other one of their kind.
    constexpr int32_t kSeenIds = 8192;
    uint8_t seen[kSeenIds / 8] = {};
    for (int32_t k = 0; k < table->count; ++k) {
        const int32_t id = e[k].id;
        if (id < kNameIdLowest || id > kNameIdHighest) return false;
        if (id >= 0 && id < kSeenIds) {
            const uint8_t bit = static_cast<uint8_t>(1u << (id % 8));
            if ((seen[id / 8] & bit) != 0) return false;
            seen[id / 8] |= bit;
            continue;
        }
        for (int32_t j = 0; j < k; ++j)
            if (e[j].id == id) return false;
    }
    return true;
}

// The element starts of the instance's display list.
bool is_element_start(MVEngineContext* ctx, int32_t instance, int32_t focus) {
    double* list = nullptr;
    int32_t length = 0;
    if (!display_store_find(mv_display_store(ctx), instance, &list, &length)) return false;
    for (int32_t e = 0; e >= 0 && e < length; e = display_element_next(list, length, e))
        if (e == focus) return true;
    return false;
}

// A subplot's figure index and handler payload offsets. A subplot that no layout has used yet
// keeps the 0 that creation wrote: offset 0 is the file header, a record start of its file.
bool subplot_sound(const RecordCheck& records, int64_t header, const Subplot& s) {
    auto offset_sound = [&](int32_t offset, int32_t back, int32_t kind, int32_t other) {
        if (offset >= -3 && offset <= 0) return true;
        return header >= 0 &&
               records.names_record(header, int64_t{offset} - back, kind, other, records.count());
    };
    if (!offset_sound(s.figure_record, 0, kRecordFigure, kRecordFigure)) return false;
    static constexpr int32_t kHandlerKinds[kSubplotHandlers] = {
        kRecordDraw,       kRecordMouseDown,        kRecordMouseDrag, kRecordMouseDragCont,
        kRecordMouseUp,    kRecordMouseDoubleClick, kRecordMouseOver, kRecordMouseOut,
        kRecordMouseScroll, kRecordDragIn,          kRecordDragOut};
    for (int k = 0; k < kSubplotHandlers; ++k) {
        // A mouse or drag handler's payload follows its object filter; a fighandler's does not.
        const int32_t kind = kHandlerKinds[k];
        const int32_t back = kind == kRecordDraw || kind == kRecordMouseOut ? 2 : 3;
        if (!offset_sound(s.handler_records[k], back, kind, kind) &&
            !offset_sound(s.handler_records[k], 2, kFigureHandlerKind, kFigureHandlerKind))
            return false;
    }
    return true;
}

bool instances_sound(MVEngineContext* ctx, const MVEngineImageHeader& h,
                     const RecordCheck& records) {
    const int32_t n = ctx->instance_count;
    if (n < 1 || record_of(ctx, 0)->id != 0) return false;
    for (int32_t k = 0; k < n; ++k) {
        const MVInstance* r = record_of(ctx, k);
        if (r->id < 0 || r->id >= h.next_instance_id) return false;
        for (int32_t j = 0; j < k; ++j)
            if (record_of(ctx, j)->id == r->id) return false;
        if (r->rows < 0 || r->columns < 0 ||
            int64_t{r->rows} * r->columns > kInstanceSubplots)
            return false;
        if (r->idle_state < 0 || r->idle_state > 2 || r->idle_mode < 0 || r->idle_mode > 2)
            return false;
        const int64_t header = records.file_of(r->id);
        if (r->language_section != kNoLanguageSection &&
            (header < 0 || !records.names_record(header, r->language_section,
                                                 kRecordBeginLanguage, kRecordBeginLanguage,
                                                 records.count())))
            return false;
        for (const Subplot& s : r->subplots)
            if (!subplot_sound(records, header, s)) return false;
        if (r->text_focus != -1 && !is_element_start(ctx, r->id, r->text_focus)) return false;
    }
    return true;
}

bool history_sound(MVEngineContext* ctx, const CodeScope& scope) {
    VariableHistory* history = mv_history(ctx);
    // Every instance made after creation has its set; instance 0 has none until an
    // application is compiled into it.
    for (int32_t k = 0; k < ctx->instance_count; ++k) {
        const int32_t id = record_of(ctx, k)->id;
        if (id != 0 && history_detail::find_set(history, id) == nullptr) return false;
    }
    // The restore validated the blocks' tiling; each value in use must be a sound packed value.
    for (int32_t position = 0; position < history->heap_size;) {
        const HistoryValueHeader* block = history_detail::value_header(history, position);
        if (block->length < 0 || block->length > history->heap_size - position - 1) return false;
        if (block->count > 0 &&
            !scope.packed_value_sound(reinterpret_cast<const int32_t*>(block + 1),
                                      2 * int64_t{block->length}))
            return false;
        position += 1 + block->length;
    }
    return true;
}

}  // namespace

const char* image_header_fault(const MVEngineImageHeader& h, int32_t name_list_bytes) {
    const int32_t counts[] = {h.text_length,          h.store_bytes,        h.instance_count,
                              h.record_words,         h.name_bytes,         name_list_bytes,
                              h.history_header_bytes, h.history_used_units, h.history_set_count};
    for (int32_t c : counts)
        if (c < 0) return "a size in its header is negative";
    const int64_t pieces[] = {h.text_length,
                              h.store_bytes,
                              int64_t{kInstanceRecordBytes} * h.instance_count,
                              int64_t{kInstanceRecordBytes} * h.instance_count + h.store_bytes,
                              4 * int64_t{h.record_words},
                              h.name_bytes,
                              h.history_header_bytes + 8 * int64_t{h.history_used_units}};
    for (int64_t p : pieces)
        if (p > kImageMaxPieceBytes) return "a piece in its header is too large";
    if (h.store_bytes % 8 != 0 || h.store_bytes < static_cast<int32_t>(sizeof(DisplayStore)))
        return "the size of its display store is not one a store has";
    if (h.name_bytes < 8 || (h.name_bytes - 8) % 32 != 0)
        return "the size of its name table is not one of whole entries";
    if (name_list_bytes > kImageMaxNameBytes) return "its extension list is too long";
    if (h.instance_count < 1 || h.next_instance_id < 1 || h.current_instance < -1)
        return "its instance counts are out of range";
    if (h.interaction_mode < 1 || h.interaction_mode > 5)
        return "its interaction mode is out of range";
    if (!is_flag(h.default_restricted) || !is_flag(h.extension_rows) ||
        !is_flag(h.interactive_highlight) || !is_flag(h.interaction_flag))
        return "a flag in its header is neither 0 nor 1";
    return nullptr;
}

int image_room(MVEngineContext* ctx, const MVEngineImageHeader& h) {
    const int32_t* size = ctx->segment_size;
    if (int64_t{kInstanceRecordBytes} * h.instance_count + h.store_bytes > size[kPlotSegment])
        return mverr::plotOverflow;
    if (4 * int64_t{h.record_words} > size[kRecordSegment]) return mverr::notEnoughMemForMVFile;
    if (h.name_bytes > size[kNameSegment]) return mverr::tooSmallNameBuf;
    const HistoryLayout layout{h.history_header_bytes, h.history_used_units, h.history_set_count};
    return history_restore(mv_history(ctx), layout, nullptr, nullptr);
}

bool image_store_is_sound(MVEngineContext* ctx, const MVEngineImageHeader& h) {
    return display_store_is_consistent(mv_display_store(ctx), h.store_bytes / 8);
}

const char* restored_image_fault(MVEngineContext* ctx, const MVEngineImageHeader& h) {
    // The scope's bitmap is large: it lives in this frame only while the checks run.
    const CodeScope scope(mv_language(ctx));
    const RecordCheck records(ctx, scope);
    if (!names_sound(ctx, h)) return "its name table is damaged";
    if (!records.structure()) return "a record or its handler code is damaged";
    if (!records.references()) return "a record names a language section that is not there";
    if (!instances_sound(ctx, h, records)) return "an instance record is damaged";
    if (!history_sound(ctx, scope)) return "a value of its variable history is damaged";
    return nullptr;
}

}  // namespace mervato
