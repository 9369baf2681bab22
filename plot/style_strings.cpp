// Style strings: tokens (one character, or a hexadecimal colour 'h(...)'), their grouping into
// items of at most one colour and one kind token, and the application of one item to a style.
// Every function scans the whole string before it reports an item, so a malformed string is
// refused whichever item is asked for.
#include <array>
#include <iterator>

#include "plot/style.h"

namespace mervato {

const ColorName ColorNameTable[kColorNames + 1] = {
    {"black", 0xFF000000u},    {"blue", 0xFFFF0000u},      {"green", 0xFF008000u},
    {"cyan", 0xFFFFFF00u},     {"red", 0xFF0000FFu},       {"magenta", 0xFFFF00FFu},
    {"yellow", 0xFF00FFFFu},   {"white", 0xFFFFFFFFu},     {"aqua", 0xFFFFFF00u},
    {"fuchsia", 0xFFFF00FFu},  {"gray", 0xFF808080u},      {"lime", 0xFF00FF00u},
    {"maroon", 0xFF000080u},   {"navy", 0xFF800000u},      {"olive", 0xFF008080u},
    {"orange", 0xFF00A5FFu},   {"purple", 0xFF800080u},    {"silver", 0xFFC0C0C0u},
    {"teal", 0xFF808000u},     {"grey", 0xFF808080u},      {"darkgray", 0xFFA9A9A9u},
    {"darkgrey", 0xFFA9A9A9u}, {"darkgreen", 0xFF004000u}, {nullptr, 0},
};

const StyleName LineStyleNames[] = {
    {"", 0}, {"_", '_'}, {"-", '-'}, {":", ':'}, {"!", '!'}, {nullptr, 0},
};

const StyleName MarkerNames[] = {
    {"", 0},    {".", '.'}, {"o", 'o'}, {"x", 'x'},  {"+", '+'}, {"*", '*'},  {"^", '^'},
    {"v", 'v'}, {"<", '<'}, {">", '>'}, {"<>", 'd'}, {"[", '['}, {"[]", '['}, {nullptr, 0},
};

namespace {

// The colour letters of style strings; an upper-case letter adds Thick.
constexpr struct {
    char letter;
    uint32_t colour;
} kColourLetters[] = {
    {'k', 0xFF000000u}, {'b', 0xFFFF0000u}, {'g', 0xFF008000u}, {'c', 0xFFFFFF00u},
    {'r', 0xFF0000FFu}, {'m', 0xFFFF00FFu}, {'y', 0xFF00FFFFu}, {'w', 0xFFFFFFFFu},
};

// Every kind token an item may hold.
constexpr char kKindTokens[] = " _-:!n.ox+*^v[<aAfst";

// What a character opens: nothing (an error), a kind token, a hexadecimal colour ('h', 'H'),
// or the colour letter of kColourLetters at index class - kFirstLetter (lower case, or upper
// case with kUpper added).
constexpr uint8_t kNoToken = 0;
constexpr uint8_t kKindToken = 1;
constexpr uint8_t kHexColour = 2;
constexpr uint8_t kFirstLetter = 3;
constexpr uint8_t kUpper = 0x80;

constexpr std::array<uint8_t, 256> make_classes() {
    std::array<uint8_t, 256> classes{};
    for (const char* k = kKindTokens; *k; ++k)
        classes[static_cast<uint8_t>(*k)] = kKindToken;
    classes['h'] = kHexColour;
    classes['H'] = kHexColour | kUpper;
    for (uint8_t i = 0; i < std::size(kColourLetters); ++i) {
        const char c = kColourLetters[i].letter;
        classes[static_cast<uint8_t>(c)] = kFirstLetter + i;
        classes[static_cast<uint8_t>(c - 'a' + 'A')] = (kFirstLetter + i) | kUpper;
    }
    return classes;
}
constexpr std::array<uint8_t, 256> kClasses = make_classes();
static_assert(kClasses['R'] == ((kFirstLetter + 4) | kUpper) && kClasses['A'] == kKindToken &&
              kClasses['q'] == kNoToken && kClasses[','] == kNoToken);

enum class Sort { colour, kind };

struct Token {
    Sort sort;
    char kind;        // the kind character
    uint32_t colour;  // the colour of a colour token
    bool thick;       // an upper-case colour token
};

struct Item {
    bool has_colour = false;
    bool has_kind = false;
    bool thick = false;
    uint32_t colour = 0;
    char kind = 0;
};

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// 'h(' or 'H(' at pos: 3 or 4 digits give components d x 17, 6 or 8 digits one byte a pair, in
// the order red, green, blue, alpha (0xFF when absent). Advances pos past the ')'.
int read_hex_colour(const char* text, int length, int* pos, uint32_t* colour) {
    int p = *pos + 1;
    if (p >= length || text[p] != '(') return err::unknownOpt;
    const int first = ++p;
    while (p < length && text[p] != ')') {
        if (hex_digit(text[p]) < 0) return err::unknownOpt;
        ++p;
    }
    const int digits = p - first;
    if (p >= length || (digits != 3 && digits != 4 && digits != 6 && digits != 8))
        return err::unknownOpt;
    const int per_component = digits <= 4 ? 1 : 2;
    const int components = digits / per_component;
    uint32_t value = 0xFF000000u;
    for (int k = 0; k < components; ++k) {
        const char* d = text + first + k * per_component;
        const uint32_t byte = per_component == 1
                                  ? static_cast<uint32_t>(hex_digit(d[0]) * 17)
                                  : static_cast<uint32_t>(hex_digit(d[0]) * 16 + hex_digit(d[1]));
        value = (value & ~(0xFFu << (8 * k))) | byte << (8 * k);
    }
    *colour = value;
    *pos = p + 1;
    return err::ok;
}

// Reads the token at *pos (not a comma) and advances past it.
int read_token(const char* text, int length, int* pos, Token* token) {
    const char c = text[*pos];
    const uint8_t cls = kClasses[static_cast<uint8_t>(c)];
    const uint8_t base = cls & static_cast<uint8_t>(~kUpper);
    token->thick = (cls & kUpper) != 0;
    if (base == kNoToken) return err::unknownOpt;
    if (base == kKindToken) {
        token->sort = Sort::kind;
        token->kind = c;
        ++*pos;
        return err::ok;
    }
    token->sort = Sort::colour;
    if (base == kHexColour) return read_hex_colour(text, length, pos, &token->colour);
    token->colour = kColourLetters[base - kFirstLetter].colour;
    ++*pos;
    return err::ok;
}

void add_token(const Token& token, Item* item) {
    if (token.sort == Sort::colour) {
        item->has_colour = true;
        item->colour = token.colour;
        item->thick = token.thick;
    } else {
        item->has_kind = true;
        item->kind = token.kind;
    }
}

// Walks the whole string and hands each item, when it closes, to visit(index, item). The number
// of items goes to *count.
template <typename Visit>
int scan_items(const char* text, int length, int32_t* count, Visit&& visit) {
    if (length > 0 && text[0] == ',') return err::unknownOpt;
    int items = 0;
    bool open = false;
    Sort opener = Sort::colour;
    Item current;
    auto close = [&] {
        if (open) visit(items - 1, current);
        open = false;
    };
    for (int pos = 0; pos < length;) {
        if (text[pos] == ',') {
            close();
            ++pos;
            continue;
        }
        Token token{};
        if (int e = read_token(text, length, &pos, &token)) return e;
        if (open && token.sort != opener) {
            add_token(token, &current);
            close();
            continue;
        }
        // No item open, or a token of the sort that opened the item: a new item.
        close();
        current = Item{};
        add_token(token, &current);
        opener = token.sort;
        open = true;
        ++items;
    }
    close();
    if (count) *count = items;
    return err::ok;
}

void apply_item(const Item& item, PlotStyle* st) {
    const uint32_t e = item.has_colour ? item.colour : kColourBlack;
    const uint8_t t = item.thick ? Thick : 0;
    if (item.has_colour) st->flags &= static_cast<uint8_t>(~DefaultColors);
    const char kind = item.has_kind ? item.kind : 0;
    switch (kind) {
        case 0:  // colour only
            st->line_colour = e;
            if (st->marker != 0) st->marker_edge_colour = e;
            if (st->flags & Filled) st->fill_colour = e;
            st->flags |= t;
            break;
        case ' ':
            st->line_kind = 0;
            st->marker = 0;
            break;
        case '_':
        case '-':
        case ':':
        case '!':
        case 'n':
            st->line_kind = kind;
            st->marker = 0;
            st->line_colour = e;
            st->flags |= t;
            break;
        case 'a':
        case 'A':
        case 's':
            st->line_kind = '_';
            st->marker = 0;
            st->line_colour = e;
            st->flags = static_cast<uint8_t>((kind == 'a'   ? ArrowEnd
                                              : kind == 'A' ? ArrowStart | ArrowEnd
                                                            : Stairs) |
                                             t);
            break;
        case 'f':
            st->line_kind = 0;
            st->marker = 0;
            st->line_colour = e;
            st->fill_colour = e;
            st->flags = static_cast<uint8_t>(Filled | (item.has_colour ? 0 : DefaultColors));
            break;
        case 't':
            st->line_kind = '_';
            st->marker = 'o';
            st->line_colour = e;
            st->marker_edge_colour = e;
            st->flags = static_cast<uint8_t>(Stems | t);
            break;
        default:  // a marker; '<' draws diamonds
            st->line_kind = 0;
            st->marker = kind == '<' ? 'd' : kind;
            st->marker_edge_colour = e;
            st->flags |= t;
            break;
    }
    if ((st->flags & Thick) && st->line_kind == 'n') st->line_kind = '_';
}

}  // namespace

int count_style_items(const char* text, int32_t length, int32_t* count) {
    return scan_items(text, length, count, [](int, const Item&) {});
}

int parse_style_item(const char* text, int32_t length, int32_t item, int32_t* count,
                     PlotStyle* style) {
    int32_t items = 0;
    Item found;
    if (int e = scan_items(text, length, &items, [&](int index, const Item& it) {
            if (index == item) found = it;
        }))
        return e;
    if (item < 0) {
        if (count) *count = items;
        return err::ok;
    }
    if (item >= items) return err::unknownOpt;
    apply_item(found, style);
    return err::ok;
}

int style_from_string(const char* text, int32_t length, int32_t index,
                      const PlotStyle* default_style, PlotStyle* style) {
    if (default_style)
        *style = *default_style;
    else
        init_plot_style(style);
    if (length <= 0) return err::ok;
    int32_t count = 0;
    if (int e = count_style_items(text, length, &count)) return e;
    if (count == 0) return err::ok;  // a non-empty string has an item; this guards the modulo
    return parse_style_item(text, length, (index % count + count) % count, nullptr, style);
}

int styles_from_string(const char* text, int32_t length, const PlotStyle& base, PlotStyle* records,
                       int32_t capacity, int32_t* count) {
    return scan_items(text, length, count, [&](int index, const Item& item) {
        if (index >= capacity) return;
        records[index] = base;
        apply_item(item, &records[index]);
    });
}

}  // namespace mervato
