// Category lookup over the run-length table, and the UTF-8 and category built-ins. The
// conversions measure their result first and then write it straight into the pushed array, so
// they need no room beyond the result itself.
#include "engine/unicode.h"

#include "engine/engine.h"

namespace mervato {

namespace {

constexpr const char* kCategoryNames[30] = {
    "Lu", "Ll", "Lt", "Lm", "Lo", "Mn", "Mc", "Me", "Nd", "Nl", "No", "Pc", "Pd", "Ps", "Pe",
    "Pi", "Pf", "Po", "Sm", "Sc", "Sk", "So", "Zs", "Zl", "Zp", "Cc", "Cf", "Cs", "Co", "Cn"};

// Bytes of the UTF-8 form of a 16-bit unit.
int utf8_length(uint16_t unit) {
    return unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
}

}  // namespace

int unicode_class_lookup(uint16_t code) {
    const std::span<const UnicodeClassEntry> table = unicode_class_table();
    int32_t s = 0;
    size_t i = 0;
    // The runs add up to 65536, so every code ends the walk within the table.
    while (s <= code) {
        const UnicodeClassEntry& e = table[i++];
        s += e.c == kUnicodeExtensionEntry ? e.len * 256 : e.len;
    }
    const UnicodeClassEntry& e = table[i - 1];
    if (e.c == kUnicodeAlternatingRun) return (code - s + e.len) % 2;
    if (e.c == kUnicodeExtensionEntry) return table[i].c;
    return e.c;
}

const char* unicode_class_name(int category) {
    return category >= 0 && category < 30 ? kCategoryNames[category] : "";
}

int utf8encode(EngineContext* ctx, int /*nargin*/, int /*nargout*/, void* /*user*/) {
    if (!is_binary(*value_descriptor(ctx, 0), BinaryTag::char_array)) return err::wrongType46;
    const ArrayView text = view_array(ctx, 0);
    const auto* chars = static_cast<const uint16_t*>(text.elements);
    int64_t bytes = 0;
    for (int32_t k = 0; k < text.numel; ++k)
        bytes += utf8_length(chars[k]);
    if (bytes > kMaxIntArrayElements) return err::dataOverflow;
    const int32_t dims[2] = {1, static_cast<int32_t>(bytes)};
    void* data = nullptr;
    if (int e = push_int_array(ctx, 2, dims, 1, true, &data)) return e;
    // The pushed array lies above the text, which stays where it is.
    auto* out = static_cast<char*>(data);
    int position = 0;
    // The room was measured: the guard of utf8_put_char never holds a character back.
    for (int32_t k = 0; k < text.numel; ++k)
        utf8_put_char(out, &position, chars[k], position + 3);
    drop_below(ctx, 1, 1);
    return err::ok;
}

int utf8decode(EngineContext* ctx, int /*nargin*/, int /*nargout*/, void* /*user*/) {
    const ArrayView view = view_array(ctx, 0);
    if (view.family != ArrayFamily::integer || view.element_size != 1) return err::wrongType46;
    const auto* bytes = static_cast<const uint8_t*>(view.elements);
    const int32_t numel = view.numel;
    // One pass into a row as long as the bytes, cut to the characters read; two passes (count,
    // then decode) when that row does not fit or no character comes out.
    int capacity = numel;
    void* room = nullptr;
    if (numel > 0 && begin_string(ctx, &capacity, &room) == err::ok) {
        auto* chars = static_cast<uint16_t*>(room);
        int32_t n = 0;
        for (int position = 0; position < numel;) {
            uint16_t unit = 0;
            if (utf8_get_char(bytes, numel, &position, &unit)) chars[n++] = unit;
        }
        if (n > 0) {
            if (int e = set_string_length(ctx, n)) return e;
            drop_below(ctx, 1, 1);
            return err::ok;
        }
        drop_below(ctx, 0, 1);
    }
    int32_t count = 0;
    for (int position = 0; position < numel;) {
        uint16_t unit = 0;
        if (utf8_get_char(bytes, numel, &position, &unit)) ++count;
    }
    uint16_t* chars = nullptr;
    if (int e = push_char_row(ctx, count, &chars)) return e;
    int32_t n = 0;
    for (int position = 0; position < numel;) {
        uint16_t unit = 0;
        if (utf8_get_char(bytes, numel, &position, &unit)) chars[n++] = unit;
    }
    drop_below(ctx, 1, 1);
    return err::ok;
}

int unicodeclass(EngineContext* ctx, int /*nargin*/, int /*nargout*/, void* /*user*/) {
    if (int e = check_args(ctx, 1, "s")) return e;
    const ArrayView text = view_array(ctx, 0);
    if (text.numel != 1) return err::badSize;
    const uint16_t code = *static_cast<const uint16_t*>(text.elements);
    if (int e = push_string(ctx, 2, unicode_class_name(unicode_class_lookup(code)))) return e;
    drop_below(ctx, 1, 1);
    return err::ok;
}

}  // namespace mervato
