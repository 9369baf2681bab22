// First pass of the MathML renderer: the parser's callbacks build one box per element, measure
// texts through the host and place each box relative to its parent when its element ends.
// Every constant is a multiple of the width of "M" at the level of the box being laid out.
#include <algorithm>
#include <cstring>

#include "text/mathml_renderer.h"

namespace mervato {
namespace {

// Element names by code (the first 23 are presentation elements, the rest content elements).
// clang-format off
constexpr const char* kElementNames[kMathmlElementCount] = {
    /*  0 */ "math", "merror", "mfenced", "mfrac", "mi", "mn",
    /*  6 */ "mo", "mover", "mpadded", "mphantom", "mroot", "mrow",
    /* 12 */ "ms", "msqrt", "msub", "msubsup", "msup", "mtable",
    /* 18 */ "mtd", "mtext", "mtr", "munder", "munderover", "abs",
    /* 24 */ "apply", "approx", "arg", "ci", "cn", "conjugate",
    /* 30 */ "divide", "eq", "equivalent", "factorial", "geq", "gt",
    /* 36 */ "imaginary", "implies", "leq", "lt", "max", "min",
    /* 42 */ "minus", "neq", "plus", "power", "real", "root",
    /* 48 */ "times", "matrix", "matrixrow", "pi", "eulergamma", "exponentiale",
    /* 54 */ "infinity", "notanumber", "imaginaryi", "false", "true",
};
// clang-format on

struct NamedColor {
    const char* name;
    uint8_t rgb[3];
};
// Names are compared exactly, so "red" is found and "Red" is not.
constexpr NamedColor kColorNames[] = {
    {"black", {0, 0, 0}},       {"silver", {192, 192, 192}}, {"gray", {128, 128, 128}},
    {"white", {255, 255, 255}}, {"maroon", {128, 0, 0}},     {"red", {255, 0, 0}},
    {"purple", {128, 0, 128}},  {"fuchsia", {255, 0, 255}},  {"green", {0, 128, 0}},
    {"lime", {0, 255, 0}},      {"olive", {128, 128, 0}},    {"yellow", {255, 255, 0}},
    {"navy", {0, 0, 128}},      {"blue", {0, 0, 255}},       {"teal", {0, 128, 128}},
    {"aqua", {0, 255, 255}},
};

constexpr XmlChar kMinusSign = 0x2212;
// The three invisible operators are recognised by these private-use codes, both when operators are
// classified and when text is trimmed.
constexpr XmlChar kInvisibleComma = 0xE89C;
constexpr XmlChar kInvisibleTimes = 0xE89E;
constexpr XmlChar kFunctionApplication = 0xE8A0;

// True only when both texts end together: "mi" does not match "min", because the name still has a
// character at index 2. Testing ascii[i] for zero first keeps the loop from reading past a shorter
// name.
bool equals_ascii(const XmlChar* text, int length, const char* ascii) {
    int i = 0;
    for (; i < length; ++i)
        if (ascii[i] == 0 || text[i] != static_cast<unsigned char>(ascii[i])) return false;
    return ascii[i] == 0;
}

int hex_digit(XmlChar c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;  // any other character counts as 0
}

bool is_blank(XmlChar c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool is_invisible(XmlChar c) {
    return c == kInvisibleComma || c == kInvisibleTimes || c == kFunctionApplication;
}

// Moves the block to one with 16 more entries. On failure the old block and capacity stay valid.
// On success every pointer into the old block is dead, which is why boxes refer to each other by
// index.
bool grow(MathmlRenderer* r, void** block, int32_t* capacity, size_t entry_size, int32_t used) {
    void* bigger = r->allocate(static_cast<size_t>(*capacity + 16) * entry_size, r->allocator_data);
    if (bigger == nullptr) return false;
    std::memcpy(bigger, *block, static_cast<size_t>(used) * entry_size);
    r->release(*block, r->allocator_data);
    *block = bigger;
    *capacity += 16;
    return true;
}

// Stretchy operators: vertical fences, and horizontal accents with a thin or a tall box.
enum class Stretch { none, vertical, thin, tall };

Stretch stretch_of(XmlChar c) {
    switch (c) {
        case '(':
        case ')':
        case '[':
        case ']':
        case '{':
        case '|':
        case '}':
        case 0x2016:
            return Stretch::vertical;
        case '_':
        case 0xA8:
        case 0x2D9:
        case 0x20DB:
        case 0x20DC:
            return Stretch::thin;
        case '^':
        case '~':
        case 0x2190:
        case 0x2192:
        case 0x2194:
        case 0x203E:
        case 0x23B4:
        case 0x23B5:
        case 0x23DC:
        case 0x23DD:
        case 0x23DE:
        case 0x23DF:
            return Stretch::tall;
        default:
            return Stretch::none;
    }
}

// Measures a text into the five doubles at metrics, in the renderer's text form.
bool measure_text(MathmlRenderer* r, const XmlChar* text, int length, int level, bool italic,
                  double* metrics) {
    // With nothing to measure this succeeds and leaves the metrics alone, which are zero in a
    // fresh box.
    if (r->measure == nullptr || length == 0) return true;
    if (!r->utf8) {
        r->measure(text, length, level, italic, 0, metrics, r->draw_data);
        return true;
    }
    // The host expects UTF-8 here, so a temporary copy is made and released after the call.
    // Failing to allocate it is the one way this function fails.
    int bytes = 0;
    char* copy = mathml_text_to_utf8(r, text, length, &bytes);
    if (copy == nullptr) return false;
    r->measure(copy, bytes, level, italic, 0, metrics, r->draw_data);
    r->release(copy, r->allocator_data);
    return true;
}

// Measures a one-letter ASCII text ("M" or "x") upright.
void measure_letter(MathmlRenderer* r, char letter, int level, double* metrics) {
    if (r->measure == nullptr) return;
    // An ASCII letter is the same single byte in UTF-8, so neither form needs a converted copy.
    const XmlChar wide = static_cast<XmlChar>(letter);
    if (r->utf8)
        r->measure(&letter, 1, level, 0, 0, metrics, r->draw_data);
    else
        r->measure(&wide, 1, level, 0, 0, metrics, r->draw_data);
}

// Sets the spaces around an operator and its metrics. The spaces are only stored here;
// layout_mathml_end adds them to the box. A stretchy operator gets provisional metrics that its
// row or its under/over parent enlarges later.
void layout_operator(MathmlLayout* l, MathmlBox* box, const XmlChar* text, int length, bool* ok) {
    MathmlRenderer* r = l->renderer;
    const XmlChar minus = kMinusSign;
    // A hyphen is measured as the real minus sign, which usually has another width; both belong to
    // the same operator class.
    if (length == 1 && text[0] == '-') text = &minus;
    const double m = mathml_m(r, box->level);
    // Indexed by mathml_operator_class, in units of m. With m = 10 a '+' between operands (class
    // 4) gets 3 on each side, while a leading '-' (class 3) gets 0 on the left and 1 on the right.
    static constexpr double kLeft[11] = {0, 0, 0.5, 0, 0.3, 0.05, 0.05, 0, 0, 0.1, 0};
    static constexpr double kRight[11] = {0, 0.2, 0.5, 0.1, 0.3, 0.05, 0.05, 0, 0, 0.1, 0};
    const int kind = mathml_operator_class(text, length, box->sibling_index);
    box->left_space = kLeft[kind] * m;
    box->right_space = kRight[kind] * m;
    if (kind == 5 || kind == 6 || kind == 10) return;  // invisible: neither measured nor drawn
    // Only an operator of one character can stretch; longer ones are measured as plain text.
    const Stretch stretch = length == 1 ? stretch_of(text[0]) : Stretch::none;
    switch (stretch) {
        case Stretch::vertical:
            box->stretch_vertical = 1;
            // "M" supplies a normal line height and the width is then fixed at 0.2 m.
            // layout_mathml_row later replaces ymin and ymax with those of the whole row.
            measure_letter(r, 'M', box->level, &box->x);
            box->width = 0.2 * m;
            return;
        case Stretch::thin:
        case Stretch::tall: {
            box->stretch_horizontal = 1;
            measure_letter(r, 'x', box->level, &box->x);
            // The box is centred on its own baseline: with m = 10 a thin accent reaches from -0.5
            // to 0.5 and a tall one from -2 to 2. layout_under_over may widen it to its base.
            const double half = stretch == Stretch::thin ? 0.05 * m : 0.2 * m;
            box->ymin = -half;
            box->ymax = half;
            return;
        }
        case Stretch::none:
            *ok = measure_text(r, text, length, box->level, false, &box->x);
            return;
    }
}

// The n-th child; the caller has checked the child count, so the sibling chain is that long.
MathmlBox* child_at(MathmlLayout* l, const MathmlBox* box, int n) {
    int i = box->first_child;
    for (; n > 0; --n)
        i = l->boxes[i].next_sibling;
    return &l->boxes[i];
}

// y grows upwards from the baseline, so ymin is normally negative and the difference is the full
// extent.
double height(const MathmlBox* b) {
    return b->ymax - b->ymin;
}

// Places the parts 0.2 m above and below y = 0. With m = 10 and both parts reaching from -2 to 8,
// the numerator moves up by 4 and the denominator down by 10, and the box spans -12 to 12. The
// narrower part is centred: widths 30 and 20 shift it by 5.
void layout_fraction(MathmlBox* box, MathmlBox* num, MathmlBox* den, double m) {
    box->width = std::max(num->width, den->width);
    MathmlBox* narrow = num->width < den->width ? num : den;
    narrow->x += (box->width - narrow->width) / 2;
    num->y += 0.2 * m - num->ymin;
    den->y -= 0.2 * m + den->ymax;
    box->ymax = height(num) + 0.2 * m;
    box->ymin = -(height(den) + 0.2 * m);
}

// Makes room for the root sign at the left of the base, in proportion to the base's height, and
// 0.2 m above it.
void layout_root(MathmlBox* box, MathmlBox* base, MathmlBox* index, double m) {
    const double h = height(base);
    // With a base height of 10, an index narrower than 3 fits into the normal sign: the base
    // starts at 5 and the index at 2. An index of width 4 starts at 0 and pushes the base to 2 + 4
    // = 6.
    if (index->width < 0.3 * h) {
        base->x += 0.5 * h;
        index->x = base->x - 0.3 * h;
    } else {
        base->x += 0.2 * h + index->width;
        index->x = 0;
    }
    box->width = base->x + base->width;
    box->ymin = base->ymin;
    // Puts the bottom of the index at half the height of the base.
    index->y = base->ymin + h / 2 - index->ymin;
    box->ymax = base->ymax + 0.2 * m;
}

// msub, msup, msubsup: sub or sup may be null.
void layout_scripts(MathmlBox* box, MathmlBox* base, MathmlBox* sub, MathmlBox* sup) {
    box->ymin = base->ymin;
    box->ymax = base->ymax;
    // Both scripts start at the right edge of the base, one above the other, so only the wider one
    // adds to the width.
    box->width = base->width + std::max(sub ? sub->width : 0.0, sup ? sup->width : 0.0);
    if (sub != nullptr) {
        sub->x += base->width;
        // A subscript at least as tall as the base is deep hangs with its top on the baseline; a
        // smaller one has its bottom aligned with the base's. For a base ymin of -3 and a
        // subscript from -1 to 6, the height 7 is the larger, so y becomes -6 and the box reaches
        // down to -7.
        if (height(sub) >= -base->ymin)
            sub->y = -sub->ymax;
        else
            sub->y = base->ymin - sub->ymin;
        box->ymin = std::min(box->ymin, -height(sub));
    }
    if (sup != nullptr) {
        sup->x += base->width;
        // The superscript's baseline sits at the top of the base, but is raised further if its
        // bottom would otherwise fall below the base's baseline.
        sup->y = std::max(base->ymax, -sup->ymin);
        box->ymax = sup->y + sup->ymax;
    }
}

// munder, mover, munderover: under or over may be null.
void layout_under_over(MathmlBox* box, MathmlBox* base, MathmlBox* under, MathmlBox* over,
                       double m) {
    // Stretchy scripts must take the base's width before the common width is computed and anything
    // is centred.
    for (MathmlBox* script : {under, over})
        if (script != nullptr && script->stretch_horizontal && script->width < base->width)
            script->width = base->width;
    double w = base->width;
    for (MathmlBox* script : {under, over})
        if (script != nullptr) w = std::max(w, script->width);
    box->width = w;
    for (MathmlBox* child : {base, under, over})
        if (child != nullptr && child->width < w) child->x += (w - child->width) / 2;
    box->ymin = base->ymin;
    box->ymax = base->ymax;
    // The gap is a tenth of m but at least 2 units: m = 10 gives 2, m = 30 gives 3.
    const double g = std::max(0.1 * m, 2.0);
    if (under != nullptr) {
        under->y = base->ymin - g - under->ymax;
        box->ymin -= height(under) + g;
    }
    if (over != nullptr) {
        over->y = base->ymax + g - over->ymin;
        box->ymax = base->ymax + height(over) + g;
    }
    // A stretchy base, such as an arrow under a wide label, fills the width instead of being
    // centred. With base width 10 and w = 30 the centring shift of 10 is taken back and the width
    // becomes 30.
    if (base->stretch_horizontal && base->width < w) {
        base->x -= (w - base->width) / 2;
        base->width = w;
    }
}

// While an element ends it is still on top of the stack, so its parent is one entry below. The
// root has no parent and gets mathmlUnknown.
int parent_code(const MathmlLayout* l) {
    return l->depth >= 2 ? l->boxes[l->stack[l->depth - 2]].code : mathmlUnknown;
}

// The element-specific step of an element's end; false for a wrong structure.
bool finish_box(MathmlLayout* l, int index) {
    // The pointer stays valid for the whole step because no box is added while an element ends.
    MathmlBox* box = &l->boxes[index];
    const double m = mathml_m(l->renderer, box->level);
    const int n = box->child_count;
    switch (box->code) {
        case mathmlMath:
            if (n < 1) return false;
            layout_mathml_row(l, index);
            return true;
        case mathmlCell:
            if (parent_code(l) != mathmlTableRow) return false;
            layout_mathml_row(l, index);
            return true;
        case mathmlRow:
        case mathmlPhantom:
            layout_mathml_row(l, index);
            return true;
        case mathmlFenced:
            layout_mathml_row(l, index);
            // A fence character of 0 means no fence on that side and takes no room. With m = 10
            // and both fences the children move right by 4 and the width grows by 8.
            if (box->open_fence != 0) {
                shift_mathml_children(l, index, 0.4 * m, 0);
                box->width += 0.4 * m;
            }
            if (box->close_fence != 0) box->width += 0.4 * m;
            return true;
        case mathmlFrac:
            if (n != 2) return false;
            layout_fraction(box, child_at(l, box, 0), child_at(l, box, 1), m);
            return true;
        case mathmlSqrt: {
            if (n < 1) return false;
            layout_mathml_row(l, index);
            // The height is taken before ymax gains the space above the contents, so the sign's
            // width depends on the contents alone.
            const double h = height(box);
            shift_mathml_children(l, index, h / 2, 0);
            box->width += h / 2;
            box->ymax += 0.2 * m;
            return true;
        }
        case mathmlRoot:
            if (n != 2) return false;
            layout_root(box, child_at(l, box, 0), child_at(l, box, 1), m);
            return true;
        case mathmlSub:
        case mathmlSup:
            if (n != 2) return false;
            layout_scripts(box, child_at(l, box, 0),
                           box->code == mathmlSub ? child_at(l, box, 1) : nullptr,
                           box->code == mathmlSup ? child_at(l, box, 1) : nullptr);
            return true;
        case mathmlSubsup:
            if (n != 3) return false;
            layout_scripts(box, child_at(l, box, 0), child_at(l, box, 1), child_at(l, box, 2));
            return true;
        case mathmlUnder:
        case mathmlOver:
            if (n != 2) return false;
            layout_under_over(box, child_at(l, box, 0),
                              box->code == mathmlUnder ? child_at(l, box, 1) : nullptr,
                              box->code == mathmlOver ? child_at(l, box, 1) : nullptr, m);
            return true;
        case mathmlUnderover:
            if (n != 3) return false;
            layout_under_over(box, child_at(l, box, 0), child_at(l, box, 1), child_at(l, box, 2),
                              m);
            return true;
        case mathmlTable:
            layout_mathml_table(l, index);
            return true;
        // Rows are only checked here; layout_mathml_table places them and their cells, because
        // column widths depend on all the rows.
        case mathmlTableRow:
            return parent_code(l) == mathmlTable;
        case mathmlPi:
            return n == 0;
        default:
            return true;  // children stay at the element's origin
    }
}

}  // namespace

int mathml_element_code(const XmlChar* name, int length) {
    // A namespace prefix is dropped up to the first colon, so "m:mi" is looked up as "mi".
    for (int i = 0; i < length; ++i) {
        if (name[i] == ':') {
            name += i + 1;
            length -= i + 1;
            break;
        }
    }
    // The index in kElementNames is the element code, so the order of that table must follow the
    // code constants.
    for (int code = 0; code < kMathmlElementCount; ++code)
        if (equals_ascii(name, length, kElementNames[code])) return code;
    return mathmlUnknown;
}

// Accepts #RGB, #RRGGBB and the names in kColorNames. When it returns false, color has not been
// changed.
bool parse_mathml_color(const XmlChar* value, uint8_t color[3]) {
    int length = 0;
    while (value[length] != 0)
        ++length;
    if (length > 0 && value[0] == '#') {
        if (length == 4) {
            for (int i = 0; i < 3; ++i)
                color[i] = static_cast<uint8_t>(17 * hex_digit(value[1 + i]));
            return true;
        }
        if (length == 7) {
            for (int i = 0; i < 3; ++i)
                color[i] = static_cast<uint8_t>(16 * hex_digit(value[1 + 2 * i]) +
                                                hex_digit(value[2 + 2 * i]));
            return true;
        }
        return false;
    }
    for (const NamedColor& named : kColorNames) {
        if (equals_ascii(value, length, named.name)) {
            std::memcpy(color, named.rgb, 3);
            return true;
        }
    }
    return false;
}

// The result selects a column in the spacing tables of layout_operator, so a new class needs an
// entry in both. Operators of several characters are class 0, without extra space.
int mathml_operator_class(const XmlChar* text, int length, int sibling_index) {
    if (length != 1) return 0;
    switch (text[0]) {
        case ',':
            return 1;
        case '<':
        case '=':
        case '>':
        case 0x2260:
        case 0x2264:
        case 0x2265:
        case 0x226A:
        case 0x226B:
            return 2;
        case '+':
        case '-':
        case 0xB1:
        case kMinusSign:
            // A plus or minus that is the first child is a sign and gets class 3; after another
            // child it joins two operands and gets class 4.
            return sibling_index == 0 ? 3 : 4;
        case kInvisibleComma:
            return 5;
        case kInvisibleTimes:
            return 6;
        case 0xB7:
            return 9;
        case kFunctionApplication:
            return 10;
        default:
            return 0;
    }
}

// Returns a pointer into the same text and shortens *length; nothing is copied. Text made up only
// of trimmed characters ends with length 0.
const XmlChar* trim_mathml_text(const XmlChar* text, int* length, bool invisible) {
    int begin = 0;
    int end = *length;
    auto trimmed = [invisible](XmlChar c) { return is_blank(c) || (invisible && is_invisible(c)); };
    while (begin < end && trimmed(text[begin]))
        ++begin;
    while (end > begin && trimmed(text[end - 1]))
        --end;
    *length = end - begin;
    return text + begin;
}

// Returns a zero-terminated block that the caller must release through the renderer, or null when
// allocation fails, in which case *utf8_length is not set.
char* mathml_text_to_utf8(MathmlRenderer* r, const XmlChar* text, int length, int* utf8_length) {
    // Surrogate pairs become one 4-byte sequence; a lone surrogate becomes U+FFFD.
    auto code_at = [&](int* i) -> uint32_t {
        // For the pair D83D DE00 this gives 0x10000 + 0xF400 + 0x200 = 0x1F600. Advancing *i
        // consumes the second half, so the loops below do not see it again.
        const uint32_t c = text[*i];
        if (c >= 0xD800 && c < 0xDC00 && *i + 1 < length && text[*i + 1] >= 0xDC00 &&
            text[*i + 1] < 0xE000) {
            ++*i;
            return 0x10000 + ((c - 0xD800) << 10) + (text[*i] - 0xDC00u);
        }
        return c >= 0xD800 && c < 0xE000 ? 0xFFFD : c;
    };
    // The first pass counts bytes and the second writes them. Both decode through code_at and use
    // the same limits, which keeps the block exactly large enough.
    int bytes = 0;
    for (int i = 0; i < length; ++i) {
        const uint32_t c = code_at(&i);
        bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    }
    auto* out = static_cast<char*>(r->allocate(static_cast<size_t>(bytes) + 1, r->allocator_data));
    if (out == nullptr) return nullptr;
    auto* p = reinterpret_cast<unsigned char*>(out);
    for (int i = 0; i < length; ++i) {
        const uint32_t c = code_at(&i);
        if (c < 0x80) {
            *p++ = static_cast<unsigned char>(c);
        } else if (c < 0x800) {
            *p++ = static_cast<unsigned char>(0xC0 | (c >> 6));
            *p++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            *p++ = static_cast<unsigned char>(0xE0 | (c >> 12));
            *p++ = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
            *p++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
        } else {
            *p++ = static_cast<unsigned char>(0xF0 | (c >> 18));
            *p++ = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
            *p++ = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
            *p++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
        }
    }
    *p = 0;
    *utf8_length = bytes;
    return out;
}

// Moves only the direct children; deeper boxes follow because their positions are relative to
// their parents.
void shift_mathml_children(MathmlLayout* l, int box, double dx, double dy) {
    for (int i = l->boxes[box].first_child; i >= 0; i = l->boxes[i].next_sibling) {
        l->boxes[i].x += dx;
        l->boxes[i].y += dy;
    }
}

// Sets the children side by side on a common baseline. Each starts at the width reached so far:
// widths 5, 3 and 4 give offsets 0, 5 and 8 and a row width of 12.
void layout_mathml_row(MathmlLayout* l, int index) {
    MathmlBox* box = &l->boxes[index];
    // A row without children still gets the vertical extent of "M", so it does not collapse to
    // zero height.
    if (box->first_child < 0) {
        box->ymax = std::max(box->ymax, l->m_ymax);
        box->ymin = std::min(box->ymin, l->m_ymin);
        return;
    }
    for (int i = box->first_child; i >= 0; i = l->boxes[i].next_sibling) {
        MathmlBox* child = &l->boxes[i];
        box->ymax = std::max(box->ymax, child->ymax);
        box->ymin = std::min(box->ymin, child->ymin);
        child->x += box->width;
        box->width += child->width;
    }
    // Vertical fences are stretched in a second loop because the row's full extent is known only
    // after every child has been seen.
    for (int i = box->first_child; i >= 0; i = l->boxes[i].next_sibling) {
        if (l->boxes[i].stretch_vertical) {
            l->boxes[i].ymin = box->ymin;
            l->boxes[i].ymax = box->ymax;
        }
    }
}

// Measures the rows, finds the column widths, then places rows and cells so that the table is
// centred on y = 0. Children that are not rows, and row children that are not cells, are skipped
// in every pass alike, so the column numbers agree.
void layout_mathml_table(MathmlLayout* l, int index) {
    MathmlRenderer* r = l->renderer;
    MathmlBox* table = &l->boxes[index];
    const double m = mathml_m(r, table->level);
    auto is_row = [l](int i) { return l->boxes[i].code == mathmlTableRow; };
    auto is_cell = [l](int i) { return l->boxes[i].code == mathmlCell; };
    int rows = 0;
    int columns = 0;
    double widest = 0;
    double total = 0;
    for (int i = table->first_child; i >= 0; i = l->boxes[i].next_sibling) {
        if (!is_row(i)) continue;
        MathmlBox* row = &l->boxes[i];
        int cells = 0;
        for (int j = row->first_child; j >= 0; j = l->boxes[j].next_sibling) {
            if (!is_cell(j)) continue;
            row->ymin = std::min(row->ymin, l->boxes[j].ymin);
            row->ymax = std::max(row->ymax, l->boxes[j].ymax);
            widest = std::max(widest, l->boxes[j].width);
            ++cells;
        }
        columns = std::max(columns, cells);
        total += height(row);
        ++rows;
    }
    // The gap of 0.3 m lies between rows only, so n rows have n - 1 gaps.
    if (rows > 1) total += 0.3 * m * (rows - 1);
    // Column widths in a temporary block; without one every column is as wide as the widest cell.
    double* widths = nullptr;
    if (columns > 0)
        widths = static_cast<double*>(
            r->allocate(static_cast<size_t>(columns) * sizeof(double), r->allocator_data));
    if (widths != nullptr) {
        // Rows may have different numbers of cells; columns is the largest, so the index c stays
        // within the block in every row.
        std::fill(widths, widths + columns, 0.0);
        for (int i = table->first_child; i >= 0; i = l->boxes[i].next_sibling) {
            if (!is_row(i)) continue;
            int c = 0;
            for (int j = l->boxes[i].first_child; j >= 0; j = l->boxes[j].next_sibling)
                if (is_cell(j)) widths[c] = std::max(widths[c], l->boxes[j].width), ++c;
        }
    }
    auto column_width = [&](int c) { return widths != nullptr ? widths[c] : widest; };
    // Works downwards from the upper edge. With m = 10 and two rows reaching from -2 to 8, total
    // is 23 and top is 11.5; the baselines come to 3.5 and -9.5, and the last row ends at -11.5,
    // which is -total / 2.
    double top = total / 2;
    for (int i = table->first_child; i >= 0; i = l->boxes[i].next_sibling) {
        if (!is_row(i)) continue;
        MathmlBox* row = &l->boxes[i];
        const double baseline = top - row->ymax;
        row->y = baseline;
        double left = 0;
        int c = 0;
        for (int j = row->first_child; j >= 0; j = l->boxes[j].next_sibling) {
            if (!is_cell(j)) continue;
            MathmlBox* cell = &l->boxes[j];
            // Centres the cell in its column: a cell 20 wide in a column of 30 moves 5 to the
            // right of the column's edge. Columns are m apart.
            cell->x += left + (column_width(c) - cell->width) / 2;
            left += column_width(c) + m;
            ++c;
        }
        top = baseline + row->ymin - 0.3 * m;
    }
    table->width = 0;
    for (int c = 0; c < columns; ++c)
        table->width += column_width(c);
    if (columns > 1) table->width += m * (columns - 1);
    table->ymin = -total / 2;
    table->ymax = total / 2;
    if (widths != nullptr) r->release(widths, r->allocator_data);
}

// Adds a box for a start tag, links it to its parent and pushes it on the stack of open elements.
// False means that one of the two arrays could not grow.
bool layout_mathml_start(const XmlChar* name, int length, const XmlChar* attributes, void* user) {
    auto* l = static_cast<MathmlLayout*>(user);
    MathmlRenderer* r = l->renderer;
    const int code = mathml_element_code(name, length);
    if (l->depth == l->stack_capacity && !grow(r, reinterpret_cast<void**>(&l->stack),
                                               &l->stack_capacity, sizeof(int32_t), l->depth))
        return false;
    if (l->count == l->box_capacity && !grow(r, reinterpret_cast<void**>(&l->boxes),
                                             &l->box_capacity, sizeof(MathmlBox), l->count))
        return false;
    const int index = l->count++;
    // Pointers to boxes are taken only now, since growing the array above may have moved it.
    MathmlBox* box = &l->boxes[index];
    std::memset(box, 0, sizeof *box);
    box->code = code;
    box->first_child = -1;
    box->next_sibling = -1;
    // A child starts with its parent's level, visibility and color, so what an outer element sets
    // holds for its contents unless something below changes it.
    if (l->depth > 0) {
        const int parent_index = l->stack[l->depth - 1];
        MathmlBox* parent = &l->boxes[parent_index];
        // A parent that has children saw its last child end right before this start tag.
        if (parent->first_child < 0)
            parent->first_child = index;
        else
            l->boxes[l->last_ended].next_sibling = index;
        box->sibling_index = parent->child_count++;
        box->level = parent->level;
        box->no_draw = parent->no_draw;
        box->color_set = parent->color_set;
        std::memcpy(box->color, parent->color, 3);
        // The first child of these elements is the base and keeps the level; scripts, limits and
        // the root's index go one level deeper. Every child of a matrix element does.
        switch (parent->code) {
            case mathmlOver:
            case mathmlRoot:
            case mathmlSub:
            case mathmlSubsup:
            case mathmlSup:
            case mathmlUnder:
            case mathmlUnderover:
                if (box->sibling_index > 0) ++box->level;
                break;
            case mathmlMatrix:
                ++box->level;
                break;
            default:
                break;
        }
    }
    // Defaults by element are set before the attributes are read, so an explicit color, open or
    // close replaces them.
    if (code == mathmlError) {
        box->color_set = 1;
        box->color[0] = 255;
        box->color[1] = 0;
        box->color[2] = 0;
    } else if (code == mathmlPhantom) {
        box->no_draw = 1;
    } else if (code == mathmlFenced) {
        box->open_fence = '(';
        box->close_fence = ')';
    }
    // The attributes are a flat run of strings, name and value in turn, ended by an empty name.
    // Only the first character of a fence value is used, and an empty value stores 0, which means
    // no fence.
    for (const XmlChar* a = attributes; *a != 0;) {
        const XmlChar* value = next_xml_attribute_string(a);
        if (code == mathmlFenced && xml_attribute_name_is(a, "open", true))
            box->open_fence = value[0];
        else if (code == mathmlFenced && xml_attribute_name_is(a, "close", true))
            box->close_fence = value[0];
        else if (xml_attribute_name_is(a, "color", true))
            box->color_set = parse_mathml_color(value, box->color);
        a = next_xml_attribute_string(value);
    }
    l->stack[l->depth++] = index;
    return true;
}

// Measures the text of the innermost open element into its box. False rejects the text or reports
// failed memory.
bool layout_mathml_characters(const XmlChar* text, int length, void* user) {
    auto* l = static_cast<MathmlLayout*>(user);
    text = trim_mathml_text(text, &length, false);
    // Outside the root element only blanks are accepted.
    if (l->depth == 0) return length == 0;
    const int index = l->stack[l->depth - 1];
    MathmlBox* box = &l->boxes[index];
    if (!mathml_takes_text(box->code)) return false;
    if (length == 0 || !mathml_box_takes_text(l, index)) return true;
    if (box->code == mathmlOperator) {
        bool ok = true;
        layout_operator(l, box, text, length, &ok);
        return ok;
    }
    // An identifier of a single character is measured in italics, as variables are usually set; a
    // longer one such as "sin" is upright.
    const bool identifier = box->code == mathmlIdentifier || box->code == mathmlContentIdentifier;
    return measure_text(l->renderer, text, length, box->level, identifier && length == 1, &box->x);
}

// Completes the innermost element. All of its children have ended by now, so their sizes are final
// and finish_box can place them within this box.
bool layout_mathml_end(const XmlChar* name, int length, void* user) {
    auto* l = static_cast<MathmlLayout*>(user);
    if (l->depth == 0) return false;
    const int index = l->stack[l->depth - 1];
    // The name is compared by its code, so a prefix does not matter; an end tag that does not
    // match the innermost open element is refused.
    if (mathml_element_code(name, length) != l->boxes[index].code) return false;
    if (!finish_box(l, index)) return false;
    MathmlBox* box = &l->boxes[index];
    // The box moves right by its left space and its width takes in both spaces. An operator 8 wide
    // with 3 on each side starts 3 further right and occupies 14 in its row.
    if (box->left_space > 0) box->x += box->left_space;
    box->width += box->left_space + box->right_space;
    box->ymin -= box->extra_depth;
    box->ymax += box->extra_height;
    // The next start tag under the same parent links its box to this one. The stack is popped only
    // here because finish_box looks up the parent beneath the current element.
    l->last_ended = index;
    --l->depth;
    return true;
}

}  // namespace mervato
