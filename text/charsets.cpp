// Character-set conversion one 16-bit unit at a time: a reader per source form and a writer
// per target form. In place the source is first moved to the end of the buffer, so that the
// writer, starting at the buffer's start, never overtakes the reader (the bound ensures it).
#include "text/charsets.h"

#include <cstring>

#include "engine/engine.h"

namespace mervato {

// Five bytes (81, 8D, 8F, 90 and 9D) share the unassigned unit 0xF702. As code_page_byte takes the
// first match, that unit is written back as 0x81, so 8D read through this table and written again
// becomes 81. From A0 on each byte equals its unit.
const uint16_t windows1252_table[128] = {
    0x20AC, 0xF702, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xF702, 0x017D, 0xF702,  // 88
    0xF702, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xF702, 0x017E, 0x0178,  // 98
    0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7,  // A0
    0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,  // A8
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF,  // B8
    0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7,  // C0
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,  // C8
    0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7,  // D0
    0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF,  // D8
    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7,  // E0
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF,  // E8
    0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7,  // F0
    0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF,  // F8
};

// The euro sign at DB and the maker's logo unit at F0.
const uint16_t mac_roman_table[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1,  // 80
    0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8,  // 88
    0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,  // 90
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC,  // 98
    0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF,  // A0
    0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,  // A8
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211,  // B0
    0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8,  // B8
    0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,  // C0
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153,  // C8
    0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA,  // D0
    0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,  // D8
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,  // E0
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4,  // E8
    0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,  // F0
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,  // F8
};

namespace {

// 7 names the machine's own UTF-16 order: little-endian here.
constexpr int32_t native_id(int32_t id) {
    // convert_charset maps both ids through here first, so its reader and write_unit have no case
    // for 7. converted_size_bound takes unmapped ids and therefore lists 7 itself.
    return id == kCharsetUtf16Native ? kCharsetUtf16Little : id;
}

bool is_utf16(int32_t id) {
    // This relies on the four UTF-16 ids being consecutive, 4 to 7.
    return id >= kCharsetUtf16Mark && id <= kCharsetUtf16Native;
}

const uint16_t* code_page(int32_t id) {
    // An id other than 8 gets the Mac Roman table, so callers must have settled that it is 8 or 9.
    return id == kCharsetWindows1252 ? windows1252_table : mac_roman_table;
}

// The byte of a code page holding the unit, or -1 when none does; the first match wins.
int code_page_byte(const uint16_t* table, uint16_t unit) {
    if (unit < 0x80) return unit;
    for (int k = 0; k < 128; ++k)
        if (table[k] == unit) return 0x80 + k;
    return -1;
}

// Writes bytes at dest[*n], or counts them when dest is null.
struct Output {
    uint8_t* dest;
    int32_t n = 0;
    void put(uint8_t b) {
        // The count advances in both modes, so a counting pass with a null dest reports the same
        // length as the writing pass. Room is not checked here.
        if (dest) dest[n] = b;
        ++n;
    }
};

// The low byte of replacement goes out as it is, without conversion to the target set. It matters
// only for ASCII and the code pages, since the UTF forms can hold any unit. An unlisted target
// writes nothing.
void write_unit(Output* out, int32_t target, uint16_t unit, uint16_t replacement) {
    switch (target) {
        case kCharsetAscii:
            if (unit < 0x80) {
                out->put(static_cast<uint8_t>(unit));
            } else if (replacement != 0) {
                out->put(static_cast<uint8_t>(replacement));
            }
            break;
        case kCharsetUtf8:
            // Units are coded one by one, so the two halves of a surrogate pair are not joined:
            // they count as 3 bytes each, 6 in all. The null case is split off to avoid adding an
            // offset to a null pointer.
            if (out->dest) {
                out->n += utf8_encode_char(unit, out->dest + out->n);
            } else {
                out->n += utf8_encode_char(unit, nullptr);
            }
            break;
        case kCharsetUtf16Mark:
        case kCharsetUtf16Big:
            out->put(static_cast<uint8_t>(unit >> 8));
            out->put(static_cast<uint8_t>(unit));
            break;
        case kCharsetUtf16Little:
            out->put(static_cast<uint8_t>(unit));
            out->put(static_cast<uint8_t>(unit >> 8));
            break;
        case kCharsetWindows1252:
        case kCharsetMacRoman: {
            const int b = code_page_byte(code_page(target), unit);
            if (b >= 0) {
                out->put(static_cast<uint8_t>(b));
            } else if (replacement != 0) {
                out->put(static_cast<uint8_t>(replacement));
            }
            break;
        }
        default:
            break;
    }
}

bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

struct DeclaredName {
    const char* name;
    int32_t id;
};
// ASCII names map to UTF-8 because ASCII text is already valid UTF-8 and needs no conversion. The
// Latin-1 names use the Windows table, which agrees with Latin-1 from A0 on and holds printable
// characters in most places from 80 to 9F.
constexpr DeclaredName kDeclaredNames[] = {
    {"ascii", kCharsetUtf8},
    {"usascii", kCharsetUtf8},
    {"utf-8", kCharsetUtf8},
    {"utf8", kCharsetUtf8},
    {"iso-8859-1", kCharsetWindows1252},
    {"iso-latin-1", kCharsetWindows1252},
    {"macintosh", kCharsetMacRoman},
    {"macosroman", kCharsetMacRoman},
};

constexpr char kCharsetKey[] = "charset=";
constexpr int32_t kCharsetKeyBytes = 8;

}  // namespace

// The result is 64-bit because the factors can pass the int32_t range: 1,000,000,000 bytes of an
// 8-bit set give 3,000,000,000. In place the bound also fixes how far convert_charset moves the
// source, so lowering a factor can let the writer run over unread input.
int64_t converted_size_bound(int64_t length, int32_t source, int32_t target, bool in_place) {
    const int64_t L = length;
    const int64_t mark = target == kCharsetUtf16Mark ? 2 : 0;
    const bool from_utf8 = source == kCharsetUtf8;
    const bool from_utf16 = is_utf16(source);
    switch (target) {
        case kCharsetAscii:
            return from_utf16 ? (L + 1) / 2 : L;
        case kCharsetUtf8:
            if (from_utf8) return L;
            if (from_utf16) return (L / 2 + 1) * (in_place ? 5 : 3);
            // One byte becomes one unit of at most 3 bytes. In place, 4 bytes get a bound of 12
            // and move to offset 8; after k bytes the writer is at 3k at most and the reader at 8
            // + k, so they meet only at the end, at 12.
            return 3 * L;
        case kCharsetUtf16Mark:
        case kCharsetUtf16Big:
        case kCharsetUtf16Little:
        case kCharsetUtf16Native:
            if (from_utf8) return (in_place ? 3 * L : 2 * L) + mark;
            if (from_utf16) return L + mark;
            return 2 * L + mark;
        // Code pages take one byte per unit. The extra 1 covers an odd length or an empty source.
        default:
            return from_utf16 ? L / 2 + 1 : L;
    }
}

void convert_charset(const uint8_t* source, int32_t length, int32_t source_id, uint8_t* dest,
                     int32_t* dest_length, int32_t target_id, uint16_t replacement) {
    source_id = native_id(source_id);
    target_id = native_id(target_id);
    // Only the source id is checked; an unknown target runs through the loop and yields length 0.
    if (source_id < kCharsetAscii || source_id > kCharsetMacRoman) {
        if (dest_length) *dest_length = 0;
        return;
    }
    const uint8_t* in = source;
    // Only equal pointers count as in place, so two different buffers must not overlap. When the
    // bound does not exceed the length nothing is moved, as the output then grows no faster than
    // the input is read: UTF-16 to ASCII writes at most 1 byte for every 2 read.
    if (dest != nullptr && dest == source) {
        const int64_t bound = converted_size_bound(length, source_id, target_id, true);
        if (bound > length) {
            const int64_t offset = bound - length;
            std::memmove(dest + offset, dest, static_cast<size_t>(length));
            in = dest + offset;
        }
    }
    Output out{dest};
    // The mark must come after the move above, because in place it overwrites the first two bytes
    // of the buffer.
    if (target_id == kCharsetUtf16Mark) {
        out.put(0xFE);
        out.put(0xFF);
    }
    int32_t p = 0;
    // A UTF-16 source of odd length leaves its last byte: nothing past the length is read.
    const int32_t end = is_utf16(source_id) ? length & ~1 : length;
    while (p < end) {
        uint16_t unit = 0;
        const uint8_t b = in[p];
        switch (source_id) {
            case kCharsetAscii:
                unit = b & 0x7F;
                ++p;
                break;
            case kCharsetUtf8:
                // The decoder advances p itself. Its result is not tested: a failure gives the
                // unit 0 and moves one byte on, so the loop still ends and a zero unit is written.
                utf8_decode_char(in, end, &p, &unit);
                break;
            case kCharsetUtf16Little:
                unit = static_cast<uint16_t>(b | (in[p + 1] << 8));
                p += 2;
                break;
            case kCharsetWindows1252:
            case kCharsetMacRoman:
                unit = b < 0x80 ? b : code_page(source_id)[b - 0x80];
                ++p;
                break;
            // The bytes 00 41 give 0x0041. A leading FE FF is not skipped but passes through as
            // the unit 0xFEFF.
            default:  // 4 and 5: big-endian
                unit = static_cast<uint16_t>((b << 8) | in[p + 1]);
                p += 2;
                break;
        }
        write_unit(&out, target_id, unit, replacement);
    }
    if (dest_length) *dest_length = out.n;
}

bool find_charset_declaration(const char* text, int32_t length, int32_t* name_start,
                              int32_t* name_length) {
    int32_t p = 0;
    // The casts are needed because char may be signed, and 0xEF would then compare as a negative
    // number.
    if (length > 2 && static_cast<uint8_t>(text[0]) == 0xEF &&
        static_cast<uint8_t>(text[1]) == 0xBB && static_cast<uint8_t>(text[2]) == 0xBF)
        p = 3;
    for (int line = 0; line < 2 && p < length; ++line) {
        int32_t marker = 0;
        if (text[p] == '%') marker = 1;
        if (length - p >= 2 && text[p] == '/' && text[p + 1] == '/') marker = 2;
        if (marker > 0) {
            p += marker;
            while (p < length && (text[p] == ' ' || text[p] == '\t'))
                ++p;
            // The comparison is strict, so "charset=" as the very last bytes of the text is no
            // declaration, while the same key followed by a line end is one with an empty name.
            // The key must match in case and directly follow the blanks.
            if (length - p > kCharsetKeyBytes &&
                std::memcmp(text + p, kCharsetKey, kCharsetKeyBytes) == 0) {
                int32_t q = p + kCharsetKeyBytes;
                const int32_t start = q;
                while (q < length && is_name_char(text[q]))
                    ++q;
                if (name_start) *name_start = start;
                if (name_length) *name_length = q - start;
                return true;
            }
        }
        // A line without a declaration is skipped whether or not it is a comment, so the second
        // line is still examined. CR LF counts as one line end, as does either character alone.
        while (p < length && text[p] != '\r' && text[p] != '\n')
            ++p;
        if (p < length && text[p] == '\r') ++p;
        if (p < length && text[p] == '\n') ++p;
    }
    return false;
}

int32_t detect_declared_charset(const char* text, int32_t length) {
    int32_t start = 0;
    int32_t n = 0;
    if (!find_charset_declaration(text, length, &start, &n)) return kCharsetNone;
    for (const DeclaredName& known : kDeclaredNames)
        if (str_equal(text + start, n, known.name, -1, true)) return known.id;
    // An empty name also ends here, so "//charset=" followed by a line end is reported as unknown
    // rather than as undeclared.
    return kCharsetUnknown;
}

bool has_charset_declaration(const char* text, int32_t length) {
    // This depends on the order of the ids: 0 and 3 give false, while 8, 9 and 307 lie above 3.
    return detect_declared_charset(text, length) > kCharsetUtf8;
}

int64_t converted_text_size(const char* text, int32_t length) {
    // A text without a declaration, or with an unknown name, falls into the 8-bit case and gets
    // three times its length; only a declared UTF-8 or ASCII name gives the plain length.
    return converted_size_bound(length, detect_declared_charset(text, length), kCharsetUtf8, true);
}

int convert_charset_hook(EngineContext*, char* buffer, int32_t size, int32_t* length, void*) {
    const int32_t id = detect_declared_charset(buffer, *length);
    if (id == kCharsetNone || id == kCharsetAscii || id == kCharsetUtf8) return err::ok;
    if (id == kCharsetUnknown) return err::charset;
    // The full bound is required even if the result would be shorter: 100 bytes need a size of
    // 300. Both error returns come before the first write to the buffer.
    if (size < converted_size_bound(*length, id, kCharsetUtf8, true)) return err::dataOverflow;
    auto* bytes = reinterpret_cast<uint8_t*>(buffer);
    // The length is passed by value before convert_charset stores the new one through the same
    // pointer. The replacement 0 has no effect, as UTF-8 holds every unit. The declaration stays
    // in the text, so a second call would convert the result again.
    convert_charset(bytes, *length, id, bytes, length, kCharsetUtf8, 0);
    return err::ok;
}

}  // namespace mervato
