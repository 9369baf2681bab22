// Text and math text: text writes a line of the subplot's text flow or text at a 2-D or 3-D
// point, framed by a font element and its end; math writes MathML at a point with the font's
// size and colour inside the element, converting TeX with the TeX engine at draw time. The
// arguments stay on the stack until everything is read; the MathML lies in the TeX pool over
// the free data stack, so it is copied into the list before the stack changes.
#include <cstring>

#include "engine/options.h"
#include "engine/streams.h"
#include "mv/mv_errors.h"
#include "plot/plot_internal.h"

namespace mervato {

namespace {

// The font of a call, read from its font structure.
struct Font {
    const char* name = nullptr;  // bytes on the stack, null for none
    int32_t name_length = 0;
    double size = 0;
    uint32_t style = 0;
    uint32_t colour = kColourBlack;
};

// Reads the font structure on top of the stack. Its name stays pushed above it (one more value
// on the stack); the other values pushed for reading are popped again.
int read_font(EngineContext* ctx, Font* font) {
    if (int e = find_option_value(ctx, 0, "Font", kFontOptions)) return e;
    char* name = nullptr;
    int32_t n = 0;
    if (int e = string_to_bytes(ctx, 0, false, &name, &n)) return e;
    font->name = n > 0 ? name : nullptr;
    font->name_length = n;
    if (int e = get_option_real(ctx, 1, "Size", kFontOptions, 0, &font->size)) return e;
    const struct {
        const char* name;
        uint32_t bit;
    } styles[] = {{"Bold", kFontBold},
                  {"Italic", kFontItalic},
                  {"Underline", kFontUnderline},
                  {"Outline", kFontOutline}};
    for (const auto& s : styles) {
        uint8_t on = 0;
        if (int e = get_option_bool(ctx, 1, s.name, kFontOptions, 0, &on)) return e;
        if (on) font->style |= s.bit;
    }
    if (int e = find_option_value(ctx, 1, "Color", kFontOptions)) return e;
    bool given = false;
    if (int e = parse_color_value(ctx, &font->colour, &given)) return e;
    if (!given) font->colour = kColourBlack;
    return 0;
}

// The justification text: at most two of l r t b c in either case; 45 otherwise.
int read_justification(EngineContext* ctx, int depth, int32_t* justification) {
    char* text = nullptr;
    int32_t n = 0;
    if (get_string(ctx, depth, &text, &n) != 0 || n > 2) return err::wrongType;
    *justification = 0;
    for (int32_t k = 0; k < n; ++k) {
        switch (text[k]) {
            case 'l':
            case 'L':
                *justification |= kJustifyLeft;
                break;
            case 'r':
            case 'R':
                *justification |= kJustifyRight;
                break;
            case 't':
            case 'T':
                *justification |= kJustifyTop;
                break;
            case 'b':
            case 'B':
                *justification |= kJustifyBottom;
                break;
            case 'c':
            case 'C':
                break;
            default:
                return err::wrongType;
        }
    }
    return 0;
}

int raise_tex(EngineContext* ctx, int code, const char* identifier, const char* message) {
    if (code == texOutOfMemory) return err::dataOverflow;
    return raise_error_by_identifier(ctx, identifier, -1, message, -1);
}

// Converts TeX text to MathML in a pool over the free data stack; *mathml points into the pool
// and stays valid until the stack changes.
int convert_tex(EngineContext* ctx, const char* text, int32_t length, const char** mathml,
                int32_t* mathml_length) {
    TexEngine engine;
    use_tex_free_data_stack(&engine, ctx);
    if (engine.allocate == nullptr) return err::dataOverflow;
    if (int r = init_tex_mathml(&engine)) {
        return raise_tex(ctx, r, "tex:init", "Cannot initialize conversion from TeX to MathML");
    }
    TexInputBytes input{text, length, 0};
    set_tex_input(&engine, read_tex_input_utf8, &input);
    set_tex_message_writer(&engine, write_tex_message, ctx);
    const int r = run_tex(&engine);
    if (r != texOk && r != texEndOfFile) {
        return raise_tex(ctx, r, "tex:convert", "Cannot convert TeX to MathML");
    }
    char* bytes = nullptr;
    int n = 0;
    if (int e = get_tex_mathml_utf8(&engine, &bytes, &n)) {
        return raise_tex(ctx, e, "tex:mathml", "Cannot get MathML from TeX conversion");
    }
    *mathml = bytes;
    *mathml_length = n;
    return 0;
}

bool starts_with_dollar(const char* text, int32_t length) {
    for (int32_t k = 0; k < length; ++k) {
        const char c = text[k];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return c == '$';
    }
    return false;
}

}  // namespace

int read_tex_input_utf8(TexChar* dest, int capacity, void* user) {
    auto* in = static_cast<TexInputBytes*>(user);
    const auto* b = reinterpret_cast<const unsigned char*>(in->bytes);
    if (in->position >= in->count) return -1;
    int filled = 0;
    while (filled < capacity) {
        if (in->position >= in->count) return filled > 0 ? filled : -1;
        const int32_t p = in->position;
        const unsigned lead = b[p];
        if (lead < 0x80) {
            dest[filled++] = static_cast<TexChar>(lead);
            in->position = p + 1;
            continue;
        }
        const int extra = (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : 0;
        if (extra == 0) {  // a stray continuation byte or a 4-byte lead
            in->position = p + 1;
            continue;
        }
        for (int k = 1; k <= extra; ++k) {
            if (p + k >= in->count || (b[p + k] & 0xC0) != 0x80) {
                in->position = in->count;  // a cut sequence ends the input
                return -1;
            }
        }
        dest[filled++] = extra == 1
                             ? static_cast<TexChar>(((lead & 0x1F) << 6) | (b[p + 1] & 0x3F))
                             : static_cast<TexChar>(((lead & 0x0F) << 12) |
                                                    ((b[p + 1] & 0x3F) << 6) | (b[p + 2] & 0x3F));
        in->position = p + 1 + extra;
    }
    return filled;
}

void write_tex_message(const char* text, int length, void* ctx) {
    (void)stream_write(static_cast<EngineContext*>(ctx), 2, text, length);
}

int build_text_math(EngineContext* ctx, int variant, int nargin, Subplot* subplot, double* list,
                    int32_t capacity, int32_t* length) {
    const bool math = variant == 1;
    if (int e = check_args(ctx, nargin, nullptr)) return e;
    uint8_t debug = 0;
    if (math) {
        const SymbolId key = name_pool_find(ctx, "debug", 5);
        const int e = key == 0 ? err::unknownNamedArg : take_named_bool(ctx, nargin, key, &debug);
        if (e == 0) {
            nargin -= 2;
        } else if (e != err::unknownNamedArg) {
            return e;
        }
    }
    if (nargin >= 2) {
        if (int e = parse_option_args(ctx, &nargin, -3, kFontOptions)) return e;
    }
    if (nargin > 5) return err::tooManyArgin;

    // The text: the first argument of one or two, else the third, else the fourth in 3-D.
    bool three_d = false;
    int text_depth = nargin <= 2 ? nargin - 1 : nargin - 3;
    char* text = nullptr;
    int32_t text_length = 0;
    if (int e = string_to_bytes(ctx, text_depth, false, &text, &text_length)) {
        if (nargin < 4) return e;
        text_depth = nargin - 4;
        if (int e4 = string_to_bytes(ctx, text_depth, false, &text, &text_length)) return e4;
        three_d = true;
    }

    // The font reading leaves the font's name pushed above the font structure: `total` values
    // are dropped at the end, and argument i (from 1) lies at depth total - i.
    const bool has_font = nargin >= 2;
    const int total = nargin + (has_font ? 1 : 0);
    Font font;
    if (has_font) {
        if (int e = read_font(ctx, &font)) return e;
        nargin -= 1;
    }
    if (nargin == 2) return err::tooManyArgin;
    int32_t justification = 0;
    if (!three_d && nargin >= 4) {
        if (int e = read_justification(ctx, total - nargin, &justification)) return e;
        nargin -= 1;
    }
    const bool positioned = nargin >= 3;
    // Math text has no line form: it needs its point.
    if (math && !positioned) return err::tooFewArgin;
    double xyz[3] = {0, 0, 0};
    if (positioned) {
        for (int k = 0; k < (three_d ? 3 : 2); ++k) {
            if (int e = get_real_scalar(ctx, total - 1 - k, &xyz[k])) return e;
        }
    }

    const char* payload = text;
    int32_t payload_length = text_length;
    if (math && starts_with_dollar(text, text_length)) {
        if (int e = convert_tex(ctx, text, text_length, &payload, &payload_length)) return e;
    }

    // Font, text and end of font are checked together.
    const bool font_element = has_font && !math;
    const int32_t font_doubles =
        font_element ? kElementHeaderDoubles + 3 + packed_text_doubles(font.name_length + 1) : 0;
    const int32_t words = math ? 8 : positioned ? 5 : 1;
    const int32_t text_doubles =
        kElementHeaderDoubles + words + packed_text_doubles(payload_length);
    const int32_t end_doubles = font_element ? kElementHeaderDoubles : 0;
    if (int e = plot_check_room(*length, capacity,
                                int64_t{font_doubles} + text_doubles + end_doubles)) {
        return e;
    }
    if (int e = plot_begin_list(subplot, list, capacity, length)) return e;

    int32_t at = *length;
    if (font_element) {
        const int32_t d =
            plot_write_header(list, at, kElementFont, -1, -1, nullptr, StyleBlock::kNone,
                              font_doubles - kElementHeaderDoubles);
        list[d] = font.size;
        list[d + 1] = font.style;
        list[d + 2] = pack_colour(font.colour);
        double* name = list + d + 3;
        name[packed_text_doubles(font.name_length + 1) - 1] = 0;  // holds the NUL
        if (font.name_length > 0) pack_text(font.name, font.name_length, name);
        at += font_doubles;
    }
    int32_t kind = kElementTextLine;
    if (math) {
        kind = three_d ? kElementMath3D : kElementMath2D;
    } else if (positioned) {
        kind = three_d ? kElementText3D : kElementText2D;
    }
    int32_t d = plot_write_header(list, at, kind, -1, -1, nullptr, StyleBlock::kNone,
                                  text_doubles - kElementHeaderDoubles);
    if (positioned) {
        list[d] = xyz[0];
        list[d + 1] = xyz[1];
        list[d + 2] = three_d ? xyz[2] : 0;
        list[d + 3] = three_d ? 0 : justification;
        d += 4;
        if (math) {
            list[d] = font.size;
            list[d + 1] = pack_colour(font.colour);
            list[d + 2] = debug ? 1 : 0;
            d += 3;
        }
    }
    list[d] = payload_length;
    pack_text(payload, payload_length, list + d + 1);
    at += text_doubles;
    if (positioned) {
        scale_extend_limits_by_data(subplot, &xyz[0], &xyz[1], three_d ? &xyz[2] : nullptr, 1);
        if (three_d) scale_set_3d(subplot, true);
    }
    if (font_element) {
        plot_write_header(list, at, kElementEndOfFont, -1, -1, nullptr, StyleBlock::kNone, 0);
        at += end_doubles;
    }
    *length = at;
    drop_below(ctx, 0, total);
    return 0;
}

int text_math_builder(const PlotCall& c) {
    return build_text_math(c.ctx, c.variant, c.nargin, c.subplot, c.list, c.capacity, c.length);
}

}  // namespace mervato
