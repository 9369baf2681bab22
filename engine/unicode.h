// Unicode general categories of the 16-bit codes, and the built-ins that convert text to and
// from UTF-8 bytes and classify one character.
#pragma once

#include <cstdint>
#include <span>

#include "engine/context.h"

namespace mervato {

/// One run of the category table: c 0 to 29 a run of len codes of category c; c 30 a run
/// alternating "Lu" and "Ll" from its first code; c 31 an extension adding len x 256 codes of
/// the category of the entry after it, whose own len adds a further run. The runs cover the
/// codes 0 to 65535 in order.
struct UnicodeClassEntry {
    uint8_t c;
    uint8_t len;
};
static_assert(sizeof(UnicodeClassEntry) == 2);

inline constexpr int kUnicodeAlternatingRun = 30;
inline constexpr int kUnicodeExtensionEntry = 31;

/// The generated table.
std::span<const UnicodeClassEntry> unicode_class_table();

/// The general category (0 "Lu" to 28 "Co") of a 16-bit code. Codes the character database
/// leaves unassigned carry the category of the code before them.
int unicode_class_lookup(uint16_t code);

/// The two-letter name of a category number 0 to 29 ("Lu" ... "Cn").
const char* unicode_class_name(int category);

/// utf8encode(text): the 1 x n uint8 array of the text's UTF-8 bytes (0 x 0 for no bytes).
int utf8encode(EngineContext* ctx, int nargin, int nargout, void* user);
/// utf8decode(bytes): the char row decoded from an int8, uint8 or logical array; a byte that
/// starts no valid 1- to 3-byte sequence is skipped.
int utf8decode(EngineContext* ctx, int nargin, int nargout, void* user);
/// unicodeclass(c): the category name of a single character.
int unicodeclass(EngineContext* ctx, int nargin, int nargout, void* user);

}  // namespace mervato
