// Error messages: table lookup across the "+errmsgtable" rows, the last-error record, raising
// with placeholders, the pending and last message blocks and the texts read back from them.
// A message block is one unit holding the code as a double, then the text and its NUL; each
// new pending or last message frees the block it replaces, and a block has only one owner.
#include <cstring>

#include "engine/engine.h"

namespace mervato {

namespace {

// Answers when no "+errmsgtable" row is installed at all.
constexpr ErrorMessageEntry kFallbackShort{err::unknown, "error", "Error"};
constexpr ErrorMessageEntry kFallbackDetailed{err::unknown, "error", "Error %e"};

constexpr char kBaseLocation[] = "(base)";
constexpr char kInlineLocation[] = "(inline)";
constexpr int kMaxNamePlaceholder = 32;

// Room that step 2 of get_error_message_text needs after the short message for a location.
constexpr int kLocationRoom = 71;

bool is_identifier_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Appenders into a bounded buffer: the last byte stays free for the terminator.
void put_decimal(char* buffer, int* p, int64_t value, int size) {
    fmt_int64_dec(buffer, p, value, 0, kFmtNone, 1, size - 1);
}
void put_quoted(char* buffer, int* p, const char* bytes, int count, int size) {
    append_bytes(buffer, p, "'", 1, size);
    append_bytes(buffer, p, bytes, count, size);
    append_bytes(buffer, p, "'", 1, size);
}
void put_pool_name(const EngineContext* ctx, SymbolId id, char* buffer, int* p, int size) {
    const char* name = nullptr;
    int length = 0;
    if (name_pool_get(ctx, id, &name, &length) == 0) append_bytes(buffer, p, name, length, size);
}

// Length of a name field of at most `size` bytes, NUL-terminated when shorter.
int bounded_length(const char* name, int size) {
    const void* nul = std::memchr(name, '\0', static_cast<size_t>(size));
    return nul ? static_cast<int>(static_cast<const char*>(nul) - name) : size;
}

int64_t decimal_digits(int64_t value) {
    int64_t digits = value < 0 ? 2 : 1;
    for (int64_t v = value < 0 ? -value : value; v >= 10; v /= 10)
        ++digits;
    return digits;
}

// A byte count for a message: "N bytes" below 1 KiB, else KiB, MiB or GiB to one decimal.
void put_byte_count(char* buffer, int* p, int64_t bytes, int size) {
    static constexpr const char* kUnits[] = {" KiB", " MiB", " GiB"};
    if (bytes < 1024) {
        put_decimal(buffer, p, bytes, size);
        append_cstr(buffer, p, " bytes", size);
        return;
    }
    int unit = 0;
    int64_t scale = 1024;
    while (unit < 2 && bytes >= scale * 1024) {
        scale *= 1024;
        ++unit;
    }
    const int64_t tenths = (bytes * 10 + scale / 2) / scale;
    put_decimal(buffer, p, tenths / 10, size);
    append_cstr(buffer, p, ".", size);
    put_decimal(buffer, p, tenths % 10, size);
    append_cstr(buffer, p, kUnits[unit], size);
}

void free_message_block(EngineContext* ctx, int32_t* block) {
    if (*block >= 0) heap_free(ctx, *block);
    *block = -1;
}

// The arguments of the placeholders of one raise.
struct Placeholders {
    const char* variable_name;  // null when absent
    SymbolId name_id;
    int number;
    const char* text;
    int code;
};

// Copies the message into the buffer, expanding its placeholders; returns the length.
int expand_message(const EngineContext* ctx, const char* message, const Placeholders& a,
                   char* buffer, int size) {
    int p = 0;
    for (const char* s = message; *s != '\0';) {
        if (*s != '%') {
            append_bytes(buffer, &p, s++, 1, size);
            continue;
        }
        const char kind = s[1];
        if (kind == '\0') break;  // a final "%" is dropped
        const bool in_parentheses = s > message && s[-1] == '(' && s[2] == ')';
        s += 2;
        bool produced = true;
        switch (kind) {
            case 'v':
                if (a.variable_name) {
                    put_quoted(buffer, &p, a.variable_name,
                               bounded_length(a.variable_name, kLocalNameBytes), size);
                } else {
                    produced = false;
                }
                break;
            case 'f':
                if (a.name_id != 0) {
                    append_bytes(buffer, &p, "'", 1, size);
                    put_pool_name(ctx, a.name_id, buffer, &p, size);
                    append_bytes(buffer, &p, "'", 1, size);
                } else {
                    produced = false;
                }
                break;
            case 'i':
                if (a.number >= 0) {
                    put_decimal(buffer, &p, a.number, size);
                } else {
                    produced = false;
                    // " (%i)" disappears whole: the "(" already written and the ")" after it.
                    if (in_parentheses) {
                        if (p > 0 && buffer[p - 1] == '(') --p;
                        ++s;
                    }
                }
                break;
            case 'c':
                if (a.number < 0) {
                    produced = false;
                } else if (a.number >= 32 && a.number <= 126) {
                    const char c = static_cast<char>(a.number);
                    put_quoted(buffer, &p, &c, 1, size);
                } else {
                    append_cstr(buffer, &p, "0x", size);
                    fmt_int_hex(buffer, &p, static_cast<uint32_t>(a.number), 0, kFmtNone, 2,
                                size - 1);
                }
                break;
            case 'n':
                if (a.text) {
                    int n = 0;
                    while (n < kMaxNamePlaceholder && is_identifier_char(a.text[n]))
                        ++n;
                    put_quoted(buffer, &p, a.text, n, size);
                } else {
                    produced = false;
                }
                break;
            case 's':
                if (a.text) {
                    put_quoted(buffer, &p, a.text, static_cast<int>(std::strlen(a.text)), size);
                } else {
                    produced = false;
                }
                break;
            case 'S':
                if (a.text && a.number > 0) {
                    put_quoted(buffer, &p, a.text, a.number, size);
                } else {
                    produced = false;
                }
                break;
            case 'e':
                put_decimal(buffer, &p, a.code, size);
                break;
            default:
                continue;  // an unknown placeholder is dropped with its "%"
        }
        // No double blank where an absent argument left nothing.
        if (!produced && *s == ' ') ++s;
    }
    return p;
}

// Copies the text of a message block into the buffer, cut to its capacity.
}  // namespace

int area_request_figures(const EngineContext* ctx, int code, char* out, int capacity) {
    if (capacity <= 0) return 0;
    out[0] = '\0';
    const AreaRequest& r = last_area_request();
    const auto area = [](int c) { return c == 2 ? 1 : c == 4 ? 3 : c; };
    if (!err::is_area_error(code) || r.bytes <= 0 || area(r.reason) != area(code)) return 0;
    const BlockRoom room = block_room(ctx);
    // Figures only for a request that the whole block cannot hold: an area that fills while
    // the others have room (a call deep in a recursion, say) says no more than before.
    if (r.bytes <= room.free) return 0;
    int p = 0;
    append_cstr(out, &p, ": ", capacity);
    put_byte_count(out, &p, r.bytes, capacity);
    append_cstr(out, &p, " asked, ", capacity);
    put_byte_count(out, &p, room.free, capacity);
    append_cstr(out, &p, " free of the ", capacity);
    put_byte_count(out, &p, room.size, capacity);
    append_cstr(out, &p, " limit", capacity);
    out[p] = '\0';
    return p;
}

namespace {

int copy_block_text(EngineContext* ctx, int32_t block, char* buffer, int capacity) {
    int p = 0;
    append_cstr(buffer, &p, message_block_text(ctx, block), capacity);
    return p;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Tables.

const ErrorMessageEntry* find_error_entry(const EngineContext* ctx, int code, bool detailed) {
    const ExtensionEntry* row = find_extension_by_name(ctx, kErrorTableHook, nullptr, 0, nullptr);
    if (row == nullptr) {
        if (code == 0) return nullptr;
        return detailed ? &kFallbackDetailed : &kFallbackShort;
    }
    for (; row; row = find_extension_by_name(ctx, kErrorTableHook, row, 0, nullptr)) {
        const auto* table = static_cast<const ErrorMessageEntry*>(row->user_data);
        if (table == nullptr) continue;
        const ErrorMessageEntry* first = nullptr;
        for (const ErrorMessageEntry* e = table; e->message != nullptr; ++e) {
            if (e->code != code) continue;
            if (first != nullptr) return e;  // the detailed row
            if (!detailed) return e;
            first = e;
        }
        if (first != nullptr) return first;
    }
    return nullptr;
}

int error_identifier_to_code(const EngineContext* ctx, const char* text, int length) {
    constexpr int kPrefix = sizeof kErrorIdentifierPrefix - 1;
    if (text == nullptr || length <= kPrefix - 1 ||
        std::memcmp(text, kErrorIdentifierPrefix, kPrefix) != 0) {
        return 0;
    }
    const char* rest = text + kPrefix;
    const auto rest_length = static_cast<size_t>(length - kPrefix);
    // Each "+errmsgtable" row carries its table as user data; tables in installation order,
    // rows in table order, up to the row without a message.
    const ExtensionEntry* row = nullptr;
    while ((row = find_extension_by_name(ctx, kErrorTableHook, row, 0, nullptr)) != nullptr) {
        const auto* table = static_cast<const ErrorMessageEntry*>(row->user_data);
        if (table == nullptr) continue;
        for (const ErrorMessageEntry* e = table; e->message != nullptr; ++e) {
            if (e->identifier && std::strlen(e->identifier) == rest_length &&
                std::memcmp(e->identifier, rest, rest_length) == 0) {
                return e->code;
            }
        }
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// The last error and the message blocks.

void set_last_error(EngineContext* ctx, int code, int line) {
    int32_t index = ctx->innermost_frame;
    while (index >= 0) {
        const CallFrame* f = frame_at(ctx, index);
        if (f->function_id != -1 || f->caller_kind == 0) break;
        index = f->link > 0 ? index - f->link : -1;
    }
    const CallFrame* f = index >= 0 ? frame_at(ctx, index) : nullptr;
    ctx->last_error = code;
    ctx->error_function = f ? f->function_id : -1;
    ctx->error_line = line > 0 ? line : (f ? f->line : -1);
}

void clear_last_error(EngineContext* ctx) {
    ctx->last_error = 0;
    ctx->error_line = 0;
    ctx->error_function = -1;
    std::memset(ctx->error_context_name, 0, sizeof ctx->error_context_name);
}

int message_block_code(EngineContext* ctx, int32_t block) {
    double code = 0;
    std::memcpy(&code, heap_data(ctx, block), sizeof code);
    // Blocks only ever hold an int code; the check keeps a damaged block from converting badly.
    if (!(code >= -2147483648.0 && code <= 2147483647.0)) return 0;
    return static_cast<int>(code);
}

const char* message_block_text(EngineContext* ctx, int32_t block) {
    return reinterpret_cast<const char*>(heap_data(ctx, block) + 1);
}

void set_error_message(EngineContext* ctx, int code, const char* text, int length,
                       bool with_location) {
    free_message_block(ctx, &ctx->pending_message_block);
    if (code == 0 && text == nullptr) return;
    if (text == nullptr) {
        const ErrorMessageEntry* e = find_error_entry(ctx, code, false);
        text = e ? e->message : "Error";
        length = -1;
    }
    if (length < 0) length = static_cast<int>(std::strlen(text));
    set_last_error(ctx, code, 0);

    char location[kErrorLocationBytes] = {};
    int line = 0;
    if (with_location) line = format_error_location(ctx, location, sizeof location, nullptr, 0);
    const bool located = line > 1;
    const int location_length = static_cast<int>(std::strlen(location));

    // A raised area error ends with the figures of its request.
    char figures[kAreaFiguresBytes] = {};
    const int figures_length =
        with_location ? area_request_figures(ctx, code, figures, sizeof figures) : 0;

    // The block is sized from the composed text: " (" location [";"] line ")", the figures and
    // the NUL.
    int64_t bytes = int64_t{length} + figures_length + 1;
    if (located) bytes += 3 + location_length + (location_length > 0) + decimal_digits(line);
    int32_t block = -1;
    if (heap_alloc(ctx, static_cast<int32_t>(1 + (bytes + 7) / 8), &block) != 0) return;

    const double code_value = code;
    std::memcpy(heap_data(ctx, block), &code_value, sizeof code_value);
    char* out = reinterpret_cast<char*>(heap_data(ctx, block) + 1);
    const int size = static_cast<int>(bytes);
    int p = 0;
    append_bytes(out, &p, text, length, size);
    if (located) {
        append_cstr(out, &p, " (", size);
        append_cstr(out, &p, location, size);
        if (location_length > 0) append_cstr(out, &p, ";", size);
        put_decimal(out, &p, line, size);
        append_cstr(out, &p, ")", size);
    }
    append_bytes(out, &p, figures, figures_length, size);
    out[p] = '\0';
    ctx->pending_message_block = block;
}

void take_error_message(EngineContext* ctx) {
    if (ctx->pending_message_block < 0) return;
    if (ctx->last_message_block != ctx->pending_message_block) {
        free_message_block(ctx, &ctx->last_message_block);
    }
    ctx->last_message_block = ctx->pending_message_block;
    ctx->pending_message_block = -1;
}

int raise_error(EngineContext* ctx, int code, int variable, SymbolId name_id, int number,
                const char* text) {
    // The work buffer is the upper half of the free DataStack room: nothing is pushed while
    // the message is composed and stored.
    int32_t free_bytes = 0;
    void* low_end = nullptr;
    get_free_space(ctx, &free_bytes, &low_end);
    const int size = free_bytes / 2;
    char* work = static_cast<char*>(low_end) + (free_bytes - size);

    int length = 0;
    if (size > 0) {
        const Placeholders args{variable >= 0 ? find_local_name(ctx, variable) : nullptr, name_id,
                                number, text, code};
        const ErrorMessageEntry* entry = find_error_entry(ctx, code, true);
        if (entry != nullptr) {
            length = expand_message(ctx, entry->message, args, work, size);
        } else {
            append_cstr(work, &length, "Error ", size);
            put_decimal(work, &length, code, size);
        }
        work[length] = '\0';
    }
    set_error_message(ctx, code, size > 0 ? work : "", length, true);
    return code;
}

int raise_error_with_reason(EngineContext* ctx, int code, const char* reason) {
    char text[kReportBytes];
    int length = 0;
    const ErrorMessageEntry* entry = find_error_entry(ctx, code, false);
    append_cstr(text, &length, entry != nullptr ? entry->message : "Error", sizeof text);
    append_cstr(text, &length, ": ", sizeof text);
    append_cstr(text, &length, reason != nullptr ? reason : "", sizeof text);
    text[length] = '\0';
    set_error_message(ctx, code, text, length, true);
    return code;
}

// ---------------------------------------------------------------------------------------------
// Reading.

int format_error_location(EngineContext* ctx, char* buffer, int capacity, char* name_buffer,
                          int name_capacity) {
    if (buffer != nullptr && capacity > 0) {
        int p = 0;
        if (ctx->error_function == -2) {
            append_cstr(buffer, &p, kInlineLocation, capacity);
        } else if (ctx->error_function >= 0) {
            format_function_name(ctx, ctx->error_function, buffer, capacity, &p);
        }
        buffer[p] = '\0';
    }
    if (name_buffer != nullptr && name_capacity > 0) {
        int p = 0;
        const auto first = static_cast<unsigned char>(ctx->error_context_name[0]);
        if (first > ' ') {
            append_bytes(name_buffer, &p, ctx->error_context_name,
                         bounded_length(ctx->error_context_name, kLocalNameBytes), name_capacity);
        }
        name_buffer[p] = '\0';
    }
    return ctx->error_line;
}

void get_error_message_text(EngineContext* ctx, int code, bool current, char* buffer, int capacity,
                            int* out_length) {
    int p = 0;
    if (buffer == nullptr || capacity <= 0) {
        if (out_length) *out_length = 0;
        return;
    }
    if (current && code > 0 && ctx->pending_message_block >= 0) {
        take_error_message(ctx);
        p = copy_block_text(ctx, ctx->last_message_block, buffer, capacity);
    } else if ((current && code != err::user && code >= 0) || ctx->last_message_block < 0) {
        const ErrorMessageEntry* e = code != 0 ? find_error_entry(ctx, code, false) : nullptr;
        if (e != nullptr) {
            append_cstr(buffer, &p, e->message, capacity);
            if (capacity - p >= kLocationRoom) {
                char location[kErrorLocationBytes];
                char name[kErrorContextNameBytes];
                const int line =
                    format_error_location(ctx, location, sizeof location, name, sizeof name);
                if (location[0] != '\0' || line > 1) {
                    append_cstr(buffer, &p, " (", capacity);
                    const int opened = p;
                    const bool written =
                        location[0] != '\0' && std::strcmp(location, kBaseLocation) != 0;
                    if (written) append_cstr(buffer, &p, location, capacity);
                    const bool semicolon = written && line > 0;
                    if (semicolon) append_cstr(buffer, &p, ";", capacity);
                    if (line > 1 || (line == 1 && semicolon))
                        put_decimal(buffer, &p, line, capacity);
                    if (p == opened) {
                        --p;  // nothing followed: the "(" goes again
                    } else {
                        append_cstr(buffer, &p, ")", capacity);
                    }
                }
                if (name[0] != '\0') {
                    append_cstr(buffer, &p, " ", capacity);
                    put_quoted(buffer, &p, name, static_cast<int>(std::strlen(name)), capacity);
                }
            }
            p += area_request_figures(ctx, code, buffer + p, capacity - p);
        }
    } else {
        p = copy_block_text(ctx, ctx->last_message_block, buffer, capacity);
    }
    buffer[p] = '\0';
    if (out_length) *out_length = p;
}

namespace {

constexpr int kErrorIdentifierBytes = sizeof kErrorIdentifierPrefix + kMaxErrorIdentifier;

// The identifier of an error number: an interned identifier as it was given, an engine error as
// "VRK:" and its table identifier; empty for a number that has none. Returns the length.
int error_identifier_text(EngineContext* ctx, int code, char* text, int capacity) {
    int p = 0;
    if (code < 0) {
        const char* name = nullptr;
        int length = 0;
        if (name_pool_get(ctx, code, &name, &length) == 0)
            append_bytes(text, &p, name, length, capacity);
    } else {
        const ErrorMessageEntry* e = code > 0 ? find_error_entry(ctx, code, false) : nullptr;
        // The answer given without any table is no table's identifier.
        if (e != nullptr && e != &kFallbackShort && e->identifier != nullptr) {
            append_cstr(text, &p, kErrorIdentifierPrefix, capacity);
            append_cstr(text, &p, e->identifier, capacity);
        }
    }
    text[p] = '\0';
    return p;
}

}  // namespace

void report_error(EngineContext* ctx, int code, bool current) {
    char text[kReportBytes];
    int length = 0;
    get_error_message_text(ctx, code, current, text, sizeof text, &length);
    if (current) {
        set_error_message(ctx, code, text, length, false);
        take_error_message(ctx);
    }
    // An error raised with an identifier and no message still gets its line: the identifier.
    if (length == 0) length = error_identifier_text(ctx, code, text, sizeof text);
    if (length > 0) {
        stream_write(ctx, 2, text, length);
        stream_write_newline(ctx, 2);
    }
}

int raise_error_by_identifier(EngineContext* ctx, const char* identifier, int identifier_length,
                              const char* message, int message_length) {
    if (identifier && identifier_length < 0) {
        identifier_length = static_cast<int>(std::strlen(identifier));
    }
    if (message && message_length < 0) message_length = static_cast<int>(std::strlen(message));
    int code = err::user;
    if (identifier != nullptr) {
        code = error_identifier_to_code(ctx, identifier, identifier_length);
        if (code == 0) {
            SymbolId id = 0;
            if (int e = name_pool_intern(ctx, identifier, identifier_length, kMaxErrorIdentifier,
                                         &id)) {
                return e;
            }
            code = id;
        }
    }
    if (message != nullptr && message_length > 0) {
        set_error_message(ctx, code, message, message_length, true);
    }
    return code;
}

int push_error_identifier(EngineContext* ctx, int code) {
    char text[kErrorIdentifierBytes];
    const int length = error_identifier_text(ctx, code, text, sizeof text);
    return push_string(ctx, length, text);
}

}  // namespace mervato
