// Drag and export data text in both directions.
#include "mv/xdata.h"

#include <cstring>

#include "engine/number_format.h"
#include "mv/mv_errors.h"
#include "mv/standard_variables.h"
#include "vm/vm.h"

namespace mervato {

namespace {

constexpr char kTypeLine[] = "%MV xdata \"";
constexpr int32_t kTypeLineStart = sizeof kTypeLine - 1;  // before the type
constexpr char kLinkLine[] = "%MV link ";
constexpr int32_t kLinkLineBytes = sizeof kLinkLine - 1 + 5;  // "## **"
// Room that must remain before each number of an untyped matrix.
constexpr int32_t kNumberRoom = 50;

const char* line_end_of(const MVEngineContext* ctx) {
    return ctx->line_end_mode == 2 ? "\r\n" : ctx->line_end_mode == 0 ? "\r" : "\n";
}

bool has_type_line(const char* text, int32_t length) {
    return length >= kTypeLineStart && std::memcmp(text, kTypeLine, kTypeLineStart) == 0;
}

// Two characters of a link field: '0' plus the tens, '0' plus the units (a value above 99
// gives whatever characters follow '9').
void put_field(char* out, int32_t value) {
    out[0] = static_cast<char>('0' + value / 10);
    out[1] = static_cast<char>('0' + value % 10);
}

// The type of the text on top goes in front of what the buffer holds, with the link line.
int write_header(MVEngineContext* ctx, int32_t instance, int32_t link, char* buffer,
                 int32_t capacity, int32_t* length) {
    EngineContext* lang = mv_language(ctx);
    if (!is_string(lang, 0)) return err::wrongType;
    char* type = nullptr;
    int n = 0;
    if (int e = get_string(lang, 0, &type, &n)) return e;
    const char* eol = line_end_of(ctx);
    const auto eol_bytes = static_cast<int32_t>(std::strlen(eol));
    const int64_t header = kTypeLineStart + int64_t{n} + 1 + eol_bytes +
                           (link >= 0 ? kLinkLineBytes + eol_bytes : 0);
    if (*length + header > capacity) return mverr::exhaustedRsrc;
    std::memmove(buffer + header, buffer, static_cast<size_t>(*length));
    char* out = buffer;
    std::memcpy(out, kTypeLine, kTypeLineStart);
    out += kTypeLineStart;
    for (int k = 0; k < n; ++k)
        *out++ = type[k] == '"' ? '\'' : type[k];
    *out++ = '"';
    std::memcpy(out, eol, static_cast<size_t>(eol_bytes));
    out += eol_bytes;
    if (link >= 0) {
        std::memcpy(out, kLinkLine, sizeof kLinkLine - 1);
        out += sizeof kLinkLine - 1;
        put_field(out, instance);
        out[2] = ' ';
        put_field(out + 3, link);
        out += 5;
        std::memcpy(out, eol, static_cast<size_t>(eol_bytes));
    }
    *length += static_cast<int32_t>(header);
    return 0;
}

// The value on top as one-line VRK source after what the buffer holds, and a line end when
// two bytes of room remain. The 16-bit text is written into the free room first (aligned) and
// converted there to bytes.
int write_source(MVEngineContext* ctx, char* buffer, int32_t capacity, int32_t* length) {
    EngineContext* lang = mv_language(ctx);
    char* at = buffer + *length;
    const int32_t room = capacity - *length;
    char* wide = at + (reinterpret_cast<uintptr_t>(at) & 1);
    const int32_t characters = static_cast<int32_t>((buffer + capacity - wide) / 2);
    if (characters <= 0) return mverr::exhaustedRsrc;
    int32_t n = 0;
    int e = value_to_source(lang, reinterpret_cast<uint16_t*>(wide), characters, &n, -1, nullptr,
                            0, true, 15);
    if (e == err::dataOverflow) return mverr::exhaustedRsrc;
    if (e != 0) return e;
    if (wide != at) std::memmove(at, wide, 2 * static_cast<size_t>(n));
    int written = 0;
    if (!wide_text_to_bytes(lang, ctx->line_end_mode, reinterpret_cast<const uint16_t*>(at), n,
                            at, room, &written)) {
        return mverr::exhaustedRsrc;
    }
    *length += written;
    if (capacity - *length >= 2) {
        const char* eol = line_end_of(ctx);
        const auto eol_bytes = static_cast<int32_t>(std::strlen(eol));
        std::memcpy(buffer + *length, eol, static_cast<size_t>(eol_bytes));
        *length += eol_bytes;
    }
    return 0;
}

// A char value as its 8-bit bytes, or a real matrix as rows of numbers.
int write_plain(MVEngineContext* ctx, char* buffer, int32_t capacity, int32_t* length) {
    EngineContext* lang = mv_language(ctx);
    if (is_string(lang, 0)) {
        char* bytes = nullptr;
        int n = 0;
        if (int e = get_string(lang, 0, &bytes, &n)) return e;
        if (n > capacity - *length) return mverr::exhaustedRsrc;
        std::memcpy(buffer + *length, bytes, static_cast<size_t>(n));
        *length += n;
        return 0;
    }
    int32_t rows = 0;
    int32_t cols = 0;
    double* re = nullptr;
    double* im = nullptr;
    if (int e = get_matrix(lang, 0, &rows, &cols, &re, &im)) return e;
    if (im != nullptr) return err::wrongType;
    const char* eol = line_end_of(ctx);
    const auto eol_bytes = static_cast<int32_t>(std::strlen(eol));
    int position = *length;
    for (int32_t i = 0; i < rows; ++i) {
        for (int32_t j = 0; j < cols; ++j) {
            if (capacity - position < kNumberRoom) return mverr::exhaustedRsrc;
            fmt_real(buffer, &position, re[int64_t{i} * cols + j], 15, 'g', 0, 0, capacity);
            if (j + 1 < cols) {
                buffer[position++] = '\t';
            } else {
                std::memcpy(buffer + position, eol, static_cast<size_t>(eol_bytes));
                position += eol_bytes;
            }
        }
    }
    *length = position;
    return 0;
}

}  // namespace

int push_xdata_value(MVEngineContext* ctx, int32_t id, const char* text, int32_t length) {
    EngineContext* lang = mv_language(ctx);
    const bool type = id == static_cast<int32_t>(StandardVariableId::xdatatype);
    if (text == nullptr || length <= 0) return push_string(lang, 0, "");
    if (!has_type_line(text, length))
        return type ? push_string(lang, -1, "text") : push_native_string(lang, length, text);
    int32_t end = kTypeLineStart;
    while (end < length && text[end] != '"' && text[end] != '\r' && text[end] != '\n')
        ++end;
    if (type) return push_native_string(lang, end - kTypeLineStart, text + kTypeLineStart);
    int32_t start = end < length && text[end] == '"' ? end + 1 : end;
    while (start < length && (text[start] == '\r' || text[start] == '\n'))
        ++start;
    // The data comes from outside: it may build values but not run code, so it is compiled
    // with the sandbox check and runs in a restricted frame.
    CodePosition saved;
    save_position(lang, &saved);
    const int32_t level = lang->descriptor_top;
    int32_t count = 0;
    if (int e = compile_string_in_frame(lang, text + start, length - start, &count)) {
        restore_position(lang, &saved);
        return e;
    }
    if (count != 1) {
        pop_eval_frame(lang);
        restore_position(lang, &saved);
        return err::tooManyArgin;
    }
    set_frame_restricted(lang);
    clear_last_error(lang);
    const int status = vm_run(lang, 0);
    // Only the frames of this reading are unwound; a running handler keeps its own.
    if (status != 0 && status != err::debugging && lang->descriptor_top > level)
        unwind_frames(lang, level);
    restore_position(lang, &saved);
    return status;
}

int store_xdata_output(MVEngineContext* ctx, int32_t id, bool type_follows, int32_t instance,
                       int32_t link, char* buffer, int32_t capacity, int32_t* length) {
    EngineContext* lang = mv_language(ctx);
    // The source writer removes the value itself, or leaves parts of it when it fails: whatever
    // lies from the value up goes.
    const int32_t base = lang->descriptor_top - kDescriptorWords;
    int e = 0;
    if (buffer != nullptr && length != nullptr) {
        if (id == static_cast<int32_t>(StandardVariableId::xdatatype)) {
            e = write_header(ctx, instance, link, buffer, capacity, length);
        } else if (type_follows || has_type_line(buffer, *length)) {
            e = write_source(ctx, buffer, capacity, length);
        } else {
            e = write_plain(ctx, buffer, capacity, length);
        }
    }
    if (lang->descriptor_top > base)
        drop_below(lang, 0, (lang->descriptor_top - base) / kDescriptorWords);
    return e;
}

}  // namespace mervato
