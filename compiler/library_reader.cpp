// Reading library and function texts through the "+readlib" / "+readfn" hook rows, with the
// final line end, the byte-order mark, the charset conversion and include expansion. Includes
// are expanded in place in the caller's buffer: a text never grows past the buffer size.
#include <cstring>

#include "compiler/compiler.h"
#include "compiler/source_scan.h"

namespace mervato {

namespace {

constexpr char kReadLibHook[] = "+readlib";
constexpr char kReadFnHook[] = "+readfn";
constexpr char kConvertHook[] = "+convertcharset";

// A negative length means a NUL-terminated name. Longer names are cut to kMaxFunctionName bytes,
// so out must hold one byte more for the NUL.
void copy_name(char* out, const char* name, int32_t length) {
    int32_t n = length < 0 ? static_cast<int32_t>(std::strlen(name)) : length;
    if (n > kMaxFunctionName) n = kMaxFunctionName;
    std::memcpy(out, name, static_cast<size_t>(n));
    out[n] = '\0';
}

// Asks the hook rows in order; 300 from a row for every suffix passes to the next row.
int ask_hooks(EngineContext* ctx, const char* name, const char* suffix_list, bool library,
              const char* base, char* buffer, int32_t size, int32_t* length, int32_t* first_line,
              uint8_t* restricted) {
    const char* hook = library ? kReadLibHook : kReadFnHook;
    return walk_hook_chain(
        ctx, hook, err::fileNotFound, [&](const ExtensionEntry& row, void* user) {
            const auto read = handler_as<LibraryReadHook>(row);
            if (suffix_list == nullptr)
                return read(ctx, name, nullptr, base, buffer, size, length, first_line, restricted,
                            user);
            // An empty list asks nothing and reports fileNotFound. Any result but fileNotFound, an
            // error too, ends the search over the suffixes.
            for (const char* s = suffix_list; *s != '\0'; s += std::strlen(s) + 1) {
                const int e =
                    read(ctx, name, s, base, buffer, size, length, first_line, restricted, user);
                if (e != err::fileNotFound) return e;
            }
            return static_cast<int>(err::fileNotFound);
        });
}

// name is the text that holds the include statement, not the one it names.
int raise_include_error(EngineContext* ctx, int code, const char* name) {
    return raise_error(ctx, code, -1, 0, static_cast<int>(std::strlen(name)), name);
}

// Expands the include statements of buffer[0, *length) in place.
int expand_includes(EngineContext* ctx, const char* name, const char* suffix_list, bool library,
                    const char* base, int32_t depth, bool convert, char* buffer, int32_t size,
                    int32_t* length, uint8_t* restricted) {
    // End of the last statement that stays. An include is replaced from here on, so blanks and
    // line ends in front of it go too.
    int32_t previous_end = 0;
    int32_t pos = 0;
    for (;;) {
        while (pos < *length && (scan::is_blank(buffer[pos]) || scan::is_line_end(buffer[pos])))
            ++pos;
        if (pos >= *length) return err::ok;
        int32_t p = pos;
        const bool if_exists = match_keyword(buffer, *length, &p, "includeifexists");
        if (!if_exists && !match_keyword(buffer, *length, &p, "include")) {
            while (pos < *length && !scan::is_line_end(buffer[pos]) && buffer[pos] != ';')
                ++pos;
            if (pos < *length) ++pos;
            previous_end = pos;
            continue;
        }
        while (p < *length && scan::is_blank(buffer[p]))
            ++p;
        const int32_t name_start = p;
        while (p < *length && scan::is_identifier_char(buffer[p]))
            ++p;
        if (p == name_start) return raise_include_error(ctx, err::includeSyntax, name);
        // The depth drops by one per level: a library read with depth 4 may nest four includes,
        // and an include statement in the text read at depth 0 is refused.
        if (depth == 0) return raise_include_error(ctx, err::includeDepth, name);
        char included[kMaxFunctionName + 1];
        copy_name(included, buffer + name_start, p - name_start);

        // The included text is read after the current one.
        int32_t added = 0;
        uint8_t part_restricted = 0;
        // The part comes back with its own includes expanded and, as depth - 1 is not negative
        // here, was given a final line end that keeps the rest off its last line.
        int e = read_library_source(ctx, included, -1, suffix_list, library, base, depth - 1,
                                    convert, buffer + *length, size - *length, &added, nullptr,
                                    &part_restricted);
        if (if_exists &&
            (e == err::fileNotFound || e == err::srcNotFound || e == err::libNotFound)) {
            e = err::ok;
            added = 0;
        }
        if (e != err::ok) return e;
        // One restricted part makes the whole text restricted, and a later part cannot lift it.
        if (restricted && *restricted == 0) *restricted = part_restricted;

        while (p < *length && scan::is_blank(buffer[p]))
            ++p;
        // Nothing but blanks may stand between the name and the line end.
        if (p < *length && !scan::is_line_end(buffer[p]))
            return raise_include_error(ctx, err::includeSyntax, name);
        int32_t next = p;
        while (next < *length && (scan::is_blank(buffer[next]) || scan::is_line_end(buffer[next])))
            ++next;
        const int32_t rest = *length - next;
        // Both copies must fit before the gap closes. With length 100, previous_end 20 and next
        // 35, an included part of 50 needs 100 + 50 + 65 = 215 bytes, though the result is 20 + 50
        // + 65 = 135. Adding in 64 bits keeps the sum from overflowing.
        if (int64_t{*length} + added + rest > size) return err::dataOverflow;
        // The rest goes behind the included text, then both close the gap.
        std::memmove(buffer + *length + added, buffer + next, static_cast<size_t>(rest));
        std::memmove(buffer + previous_end, buffer + *length, static_cast<size_t>(added + rest));
        *length = previous_end + added + rest;
        // Scanning goes on at the start of the inserted text, whose includes are already gone, and
        // so reaches the rest.
        pos = previous_end;
    }
}

}  // namespace

// The order of steps matters: conversion comes before expansion, so an included part is converted
// in its own read and not a second time as part of the whole.
int read_library_source(EngineContext* ctx, const char* name, int32_t name_length,
                        const char* suffix_list, bool library, const char* base, int32_t depth,
                        bool convert, char* buffer, int32_t size, int32_t* out_length,
                        int32_t* out_first_line, uint8_t* out_restricted) {
    if (out_restricted) *out_restricted = 0;
    char text_name[kMaxFunctionName + 1];
    copy_name(text_name, name, name_length);
    int32_t length = 0;
    int32_t first_line = 1;
    uint8_t restricted = 0;
    const int e = ask_hooks(ctx, text_name, suffix_list, library, base, buffer, size, &length,
                            &first_line, &restricted);
    // Set before the result is checked, so the caller gets the hook's values even when the read
    // fails.
    if (out_length) *out_length = length;
    if (out_first_line) *out_first_line = first_line;
    if (out_restricted) *out_restricted = restricted;
    const int not_found = library ? err::libNotFound : err::srcNotFound;
    const int name_bytes = static_cast<int>(std::strlen(text_name));
    if (e == err::fileNotFound) return raise_error(ctx, not_found, -1, 0, name_bytes, text_name);
    if (e != err::ok || buffer == nullptr) return e;
    // An empty text counts as not found, and the code below relies on a last byte at length - 1.
    if (length <= 0) {
        raise_error(ctx, not_found, -1, 0, name_bytes, text_name);
        take_error_message(ctx);
        return not_found;
    }
    // A hook that claims more than the buffer holds delivered nothing usable.
    if (length > size) return err::dataOverflow;

    if (depth >= 0 && !scan::is_line_end(buffer[length - 1])) {
        // Keeps one byte spare behind the line end: with size 100 a text of 98 bytes passes and
        // one of 99 does not.
        if (length + 1 >= size) return err::dataOverflow;
        buffer[length++] = '\n';
    }
    const int skip = skip_byte_order_mark(ctx, reinterpret_cast<const uint8_t*>(buffer), length);
    if (skip > 0 && skip <= length) {
        std::memmove(buffer, buffer + skip, static_cast<size_t>(length - skip));
        length -= skip;
    }
    if (convert) {
        const ExtensionEntry* row = find_extension_by_name(ctx, kConvertHook, nullptr, 0, nullptr);
        if (row && row->handler) {
            const int c = handler_as<ConvertCharsetHook>(*row)(ctx, buffer, size, &length,
                                                               entry_user_data(ctx, *row));
            // The handler may change the length, so the out is brought up to date before its
            // result is checked.
            if (out_length) *out_length = length;
            if (c != err::ok) return c;
        }
    }
    int result = err::ok;
    if (depth >= 0)
        result = expand_includes(ctx, text_name, suffix_list, library, base, depth, convert, buffer,
                                 size, &length, &restricted);
    if (out_length) *out_length = length;
    if (out_restricted) *out_restricted = restricted;
    return result;
}

}  // namespace mervato
