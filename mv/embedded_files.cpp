// Embedded files: efopen and the "+write", "+read", "+fclose" and "+iocontrol" hooks over the
// kind-47 records. Every read finds the content anew through the file header of the instance
// that opened the slot and is handed only the content's own characters, so neither growth, a
// change of the current instance nor the records after the content can leak into a read.
#include "mv/embedded_files.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "engine/strings.h"
#include "engine/streams.h"
#include "engine/value_stack.h"
#include "mv/engine_context.h"
#include "mv/mv_records.h"
#include "text/text.h"

namespace mervato {

namespace {

// Bytes a seek discards per read.
constexpr int kDiscardPiece = 16;

// The open slot of a descriptor of this engine, or null.
EmbeddedFileSlot* open_slot(MVEngineContext* ctx, int fd) {
    const int32_t base = ctx->embedded_file_base;
    if (base < 0 || fd < base || fd - base >= kEmbeddedFileSlots) return nullptr;
    EmbeddedFileSlot* slot = &ctx->embedded_files[fd - base];
    return slot->in_use ? slot : nullptr;
}

MVEngineContext* engine_of(void* user) {
    auto* call = static_cast<BuiltinCallContext*>(user);
    return call != nullptr ? call->context : nullptr;
}

EmbeddedFileSlot* slot_for(void* user, int fd) {
    MVEngineContext* ctx = engine_of(user);
    return ctx != nullptr ? open_slot(ctx, fd) : nullptr;
}

// The stored characters of the slot, found through its instance's file header; null when they
// no longer lie within the used record words.
const char* slot_content(MVEngineContext* ctx, const EmbeddedFileSlot& slot) {
    int32_t header = 0;
    if (mv_first_record(ctx, slot.instance, &header) != 0) return nullptr;
    const int64_t start = int64_t{header} + slot.content_start;
    const int64_t words = (int64_t{slot.content_length} + 3) / 4;
    if (start <= header || start + words > ctx->record_words) return nullptr;
    return reinterpret_cast<const char*>(mv_record_words(ctx) + start);
}

// The name and content of the kind-47 record at word i: a string and a text block, both lying
// within the record. False for a damaged record.
bool embedded_record(const int32_t* w, int32_t i, const char** name, int32_t* name_length,
                     int32_t* content_word, int32_t* content_length) {
    const int64_t end = int64_t{i} + w[i + 1];
    const int64_t name_word = int64_t{i} + 2;
    if (name_word >= end || w[name_word] < 0) return false;
    const int64_t block_word = name_word + 1 + (int64_t{w[name_word]} + 4) / 4;
    if (block_word >= end || w[block_word] < 0) return false;
    if (block_word + 1 + (int64_t{w[block_word]} + 4) / 4 > end) return false;
    *name = reinterpret_cast<const char*>(w + name_word + 1);
    *name_length = w[name_word];
    *content_word = static_cast<int32_t>(block_word + 1);
    *content_length = w[block_word];
    return true;
}

// Text mode: a CR is delivered as LF, and an LF right after a CR of the same call is dropped.
int read_text(EmbeddedFileSlot* slot, const char* text, char* out, int maximum, int* count) {
    int32_t position = slot->read_position;
    const int32_t length = slot->content_length;
    if (position >= length) return err::eof;
    int n = 0;
    bool after_cr = false;
    while (n < maximum && position < length) {
        const char c = text[position++];
        if (c == '\r') {
            out[n++] = '\n';
            after_cr = true;
        } else if (c == '\n' && after_cr) {
            after_cr = false;
        } else {
            out[n++] = c;
            after_cr = false;
        }
    }
    slot->read_position = position;
    slot->delivered += n;
    *count = n;
    return n == 0 ? err::eof : err::ok;
}

constexpr bool is_base64_letter(uint32_t c) {
    return (c - 'A' < 26u) | (c - 'a' < 26u) | (c - '0' < 10u) | (c == '+') | (c == '/');
}

bool letter_at(const char* text, int32_t p) {
    return is_base64_letter(static_cast<uint8_t>(text[p]));
}

// Letters among the characters; a plain loop without branches, which the compiler vectorises.
int32_t count_letters(const char* text, int32_t from, int32_t to) {
    uint32_t n = 0;
    for (int32_t p = from; p < to; ++p)
        n += is_base64_letter(static_cast<uint8_t>(text[p])) ? 1u : 0u;
    return static_cast<int32_t>(n);
}

// The end of a run from `from` that holds whole groups of letters, no pad and at most `groups`
// groups, within a window of the characters that many groups take when line ends break them;
// `from` itself when there is none. The work is bounded by the room, not by the content.
int32_t whole_groups_end(const char* text, int32_t from, int32_t length, int32_t groups) {
    const int64_t window = 4 * int64_t{groups} + groups / 2 + 8;
    int32_t limit = static_cast<int32_t>(std::min<int64_t>(length, from + window));
    if (const void* pad = std::memchr(text + from, '=', static_cast<size_t>(limit - from)))
        limit = static_cast<int32_t>(static_cast<const char*>(pad) - text);
    const int32_t letters = count_letters(text, from, limit);
    int32_t surplus = letters - 4 * std::min(letters / 4, groups);
    int32_t p = limit;
    while (p > from && (surplus > 0 || !letter_at(text, p - 1))) {
        if (letter_at(text, p - 1)) --surplus;
        --p;
    }
    return p;
}

// Base64 mode: groups are decoded from the read position with the rest of the content as the
// text, so a group never takes characters from beyond the content. Runs of whole groups go to
// the block decoder at once; the group-by-group decoding takes the rest.
int read_base64(EmbeddedFileSlot* slot, const char* text, char* out, int maximum, int* count) {
    const int32_t length = slot->content_length;
    if (slot->read_position >= length && slot->pending_count == 0) return err::eof;
    int n = 0;
    if (slot->pending_count == 0 && !slot->end_seen && maximum >= 3) {
        const int32_t from = slot->read_position;
        const int32_t end = whole_groups_end(text, from, length, maximum / 3);
        int32_t got = 0;
        if (end > from && base64_decode(text + from, end - from,
                                        reinterpret_cast<uint8_t*>(out + n), maximum - n, &got)) {
            slot->read_position = end;
            n += got;
        }
    }
    while (n < maximum) {
        if (slot->pending_count > 0) {
            out[n++] = static_cast<char>(slot->pending[0]);
            slot->pending[0] = slot->pending[1];
            slot->pending[1] = slot->pending[2];
            --slot->pending_count;
            continue;
        }
        if (slot->read_position >= length || slot->end_seen) break;
        // A whole group fits the destination: decode it there, sparing the pending bytes.
        const bool direct = maximum - n >= 3;
        uint8_t* into = direct ? reinterpret_cast<uint8_t*>(out + n) : slot->pending;
        int32_t consumed = 0;
        int32_t got = 0;
        base64_decode_quad(text + slot->read_position, length - slot->read_position, &consumed,
                           into, &got);
        slot->read_position += consumed;
        if (got < 3) slot->end_seen = 1;
        if (got == 0) break;
        if (direct)
            n += got;
        else
            slot->pending_count = static_cast<uint8_t>(got);
    }
    slot->delivered += n;
    *count = n;
    return n == 0 ? err::eof : err::ok;
}

int read_slot(MVEngineContext* ctx, EmbeddedFileSlot* slot, char* out, int maximum, int* count) {
    *count = 0;
    const char* text = slot_content(ctx, *slot);
    if (text == nullptr) return err::badFileID;
    return slot->mode == kEmbeddedBase64 ? read_base64(slot, text, out, maximum, count)
                                         : read_text(slot, text, out, maximum, count);
}

void rewind(EmbeddedFileSlot* slot) {
    slot->read_position = 0;
    slot->pending_count = 0;
    slot->delivered = 0;
    slot->end_seen = 0;
}

// Reads and drops up to `bytes` bytes (nothing for 0 or fewer): the status of the last read, 0
// when none ran; *dropped (optional) counts what was read.
int discard(MVEngineContext* ctx, EmbeddedFileSlot* slot, int64_t bytes, int64_t* dropped) {
    char sink[kDiscardPiece];
    int status = err::ok;
    int64_t total = 0;
    while (total < bytes) {
        int n = 0;
        const auto piece = static_cast<int>(std::min<int64_t>(bytes - total, kDiscardPiece));
        status = read_slot(ctx, slot, sink, piece, &n);
        if (status != err::ok) break;
        total += n;
    }
    if (dropped != nullptr) *dropped = total;
    return status;
}

int32_t clamp_position(int64_t position) {
    return static_cast<int32_t>(std::clamp<int64_t>(position, 0, INT32_MAX));
}

int control_text(EmbeddedFileSlot* slot, IoControlRequest request, int32_t* value) {
    switch (request) {
        case IoControlRequest::end_of_file:
            *value = slot->read_position >= slot->content_length ? 1 : 0;
            return err::ok;
        case IoControlRequest::seek_begin:
            slot->read_position = *value < 1 ? 0 : *value;
            return err::ok;
        case IoControlRequest::seek_current:
            slot->read_position = clamp_position(int64_t{slot->read_position} + *value);
            return err::ok;
        case IoControlRequest::seek_end:
            slot->read_position = clamp_position(int64_t{slot->content_length} + *value);
            return err::ok;
        case IoControlRequest::tell:
            *value = slot->read_position;
            return err::ok;
        case IoControlRequest::bytes_available:
            return err::notSupported;
        default:
            return err::ok;
    }
}

int control_base64(MVEngineContext* ctx, EmbeddedFileSlot* slot, IoControlRequest request,
                   int32_t* value) {
    switch (request) {
        case IoControlRequest::end_of_file:
            *value = slot->read_position >= slot->content_length ? 1 : 0;
            return err::ok;
        case IoControlRequest::seek_begin:
            rewind(slot);
            return discard(ctx, slot, *value, nullptr);
        case IoControlRequest::seek_current:
            return discard(ctx, slot, *value, nullptr);
        case IoControlRequest::seek_end: {
            rewind(slot);
            int64_t total = 0;
            discard(ctx, slot, INT64_MAX, &total);
            rewind(slot);
            return discard(ctx, slot, total + *value, nullptr);
        }
        case IoControlRequest::tell:
            *value = slot->delivered;
            return err::ok;
        case IoControlRequest::flush:
            return err::ok;
        case IoControlRequest::bytes_available:
            return err::notSupported;
        default:
            return err::illegal;
    }
}

}  // namespace

void embedded_files_create(MVEngineContext* ctx) {
    ctx->embedded_file_base = -1;
    embedded_files_reset(ctx);
}

void embedded_files_reset(MVEngineContext* ctx) {
    std::memset(ctx->embedded_files, 0, sizeof ctx->embedded_files);
}

void embedded_files_release(MVEngineContext* ctx, int32_t instance) {
    for (EmbeddedFileSlot& slot : ctx->embedded_files) {
        if (slot.in_use && slot.instance == instance) slot = EmbeddedFileSlot{};
    }
}

int efopen(EngineContext* lang, int nargin, int, void* user) {
    MVEngineContext* ctx = engine_of(user);
    if (ctx == nullptr) return err::badContext;
    uint8_t mode = kEmbeddedText;
    if (nargin == 2) {
        char* text = nullptr;
        int n = 0;
        if (int e = get_string(lang, 0, &text, &n)) return e == err::wrongType ? err::wrongType46 : e;
        if (n == 6 && std::memcmp(text, "base64", 6) == 0)
            mode = kEmbeddedBase64;
        else if (n != 4 || std::memcmp(text, "text", 4) != 0)
            return err::unknownOpt;
    }
    char* name = nullptr;
    int name_length = 0;
    if (int e = get_string(lang, nargin - 1, &name, &name_length))
        return e == err::wrongType ? err::wrongType46 : e;

    const int32_t instance = static_cast<BuiltinCallContext*>(user)->instance;
    int32_t header = 0;
    if (mv_first_record(ctx, instance, &header) != 0) return err::badContext;
    const int32_t* w = mv_record_words(ctx);
    int32_t content_word = -1;
    int32_t content_length = 0;
    for (int32_t i = -1; mv_next_record(ctx, instance, &i, kRecordEmbeddedFile) == 0;) {
        const char* stored = nullptr;
        int32_t stored_length = 0;
        int32_t word = 0;
        int32_t length = 0;
        if (!embedded_record(w, i, &stored, &stored_length, &word, &length)) continue;
        if (stored_length == name_length && std::memcmp(stored, name, name_length) == 0) {
            content_word = word;
            content_length = length;
            break;
        }
    }
    if (content_word < 0) return err::fileNotFound;

    int32_t index = 0;
    while (index < kEmbeddedFileSlots && ctx->embedded_files[index].in_use)
        ++index;
    if (index == kEmbeddedFileSlots) return err::tooManyOpenFiles;
    if (ctx->embedded_file_base < 0)
        ctx->embedded_file_base = allocate_fd_numbers(lang, kEmbeddedFileNumbers);
    EmbeddedFileSlot& slot = ctx->embedded_files[index];
    slot = EmbeddedFileSlot{};
    slot.in_use = 1;
    slot.mode = mode;
    slot.instance = instance;
    slot.content_start = content_word - header;
    slot.content_length = content_length;
    drop_below(lang, 0, nargin);
    return push_real(lang, ctx->embedded_file_base + index);
}

int efstream_write(EngineContext*, int fd, const char*, int, void* user) {
    return slot_for(user, fd) != nullptr ? err::ioErr : err::badFileID;
}

int efstream_read(EngineContext*, int fd, char* buffer, int maximum, int* count, void* user) {
    EmbeddedFileSlot* slot = slot_for(user, fd);
    if (slot == nullptr) return err::badFileID;
    return read_slot(engine_of(user), slot, buffer, maximum, count);
}

int efstream_close(EngineContext*, int fd, void* user) {
    MVEngineContext* ctx = engine_of(user);
    if (ctx == nullptr) return err::badFileID;
    if (fd == -1) {
        embedded_files_reset(ctx);
        return err::ok;
    }
    EmbeddedFileSlot* slot = open_slot(ctx, fd);
    if (slot == nullptr) return err::badFileID;
    *slot = EmbeddedFileSlot{};
    return err::ok;
}

int efstream_iocontrol(EngineContext*, int fd, IoControlRequest request, int32_t* value,
                       void* user) {
    EmbeddedFileSlot* slot = slot_for(user, fd);
    if (slot == nullptr) return err::badFileID;
    return slot->mode == kEmbeddedBase64 ? control_base64(engine_of(user), slot, request, value)
                                         : control_text(slot, request, value);
}

}  // namespace mervato
