// The MathML writer: the TeX engine's output callbacks turned into MathML text. It accepts one
// formula and nothing outside it. Each level (the formula, and every open script) collects the
// text of its finished pieces; a script takes the piece before it as its base and becomes one
// piece of the level below when it closes. Numbers are one <mn>, classes 0 and 7 an <mi>,
// classes 1 to 6 an <mo>.
#include <cstring>

#include "engine/text.h"
#include "text/tex_internal.h"

namespace mervato {

namespace {

struct MathmlLevel {
    int32_t kind;  // 0 the formula, '^' or '_' a script
    int32_t pieces;
    int32_t last_start;   // where the last piece begins in text
    int32_t last_kind;    // the last piece: 0 plain, '^' msup, '_' msub, 's' msubsup
    int32_t base_end;     // msup or msub: where its base ends in text
    int32_t open_number;  // the last piece is an <mn> that still takes digits
    MathmlTextBuffer* text;
    MathmlTextBuffer* base;   // a script's base
    MathmlTextBuffer* other;  // the script the base already had (msubsup), or null
};

struct MathmlWriter {
    int32_t mode;  // 0 before the formula, 1 inside it, 2 after it
    int32_t depth;
    int32_t reserved;
    int32_t n;
    MathmlLevel levels[kTexNestingLimit];
    MathmlTextBuffer* result;
};

constexpr int32_t kOpenTag = 6;   // "<msup>" and "<msub>"
constexpr int32_t kCloseTag = 7;  // "</msup>" and "</msub>"

int new_buffer(TexEngine* e, MathmlTextBuffer** out) {
    void* block = nullptr;
    if (int r = e->allocate(&block, sizeof(MathmlTextBuffer), e->allocator_data)) return r;
    *out = static_cast<MathmlTextBuffer*>(block);
    std::memset(*out, 0, sizeof(MathmlTextBuffer));
    return texOk;
}

void release_buffer(TexEngine* e, MathmlTextBuffer** b) {
    if (*b == nullptr) return;
    if ((*b)->chars != nullptr) {
        void* chars = (*b)->chars;
        (void)e->allocate(&chars, 0, e->allocator_data);
    }
    void* block = *b;
    (void)e->allocate(&block, 0, e->allocator_data);
    *b = nullptr;
}

int append_chars(TexEngine* e, MathmlTextBuffer* b, const TexChar* chars, int32_t count) {
    if (count == 0) return texOk;
    if (b->count + count > b->capacity) {
        int64_t grown = 2 * static_cast<int64_t>(b->capacity);
        if (grown < b->count + count) grown = b->count + count;
        if (grown < 32) grown = 32;
        if (grown > INT32_MAX / 4) return texOutOfMemory;
        void* chars_block = b->chars;
        if (int r = e->allocate(&chars_block, sizeof(TexChar) * grown, e->allocator_data)) return r;
        b->chars = static_cast<TexChar*>(chars_block);
        b->capacity = static_cast<int32_t>(grown);
    }
    std::memmove(b->chars + b->count, chars, sizeof(TexChar) * count);
    b->count += count;
    return texOk;
}

int append_text(TexEngine* e, MathmlTextBuffer* b, const char* text) {
    TexChar chars[16];
    int32_t n = 0;
    for (; *text != '\0'; ++text) {
        chars[n++] = static_cast<unsigned char>(*text);
        if (n == 16) {
            if (int r = append_chars(e, b, chars, n)) return r;
            n = 0;
        }
    }
    return append_chars(e, b, chars, n);
}

// The character, with < > & as entities.
int append_escaped(TexEngine* e, MathmlTextBuffer* b, TexChar c) {
    switch (c) {
        case '<':
            return append_text(e, b, "&lt;");
        case '>':
            return append_text(e, b, "&gt;");
        case '&':
            return append_text(e, b, "&amp;");
        default:
            return append_chars(e, b, &c, 1);
    }
}

int close_number(TexEngine* e, MathmlLevel* level) {
    if (!level->open_number) return texOk;
    level->open_number = 0;
    return append_text(e, level->text, "</mn>");
}

int push_level(TexEngine* e, MathmlWriter* w, int32_t kind) {
    if (w->n >= kTexNestingLimit) return texInternalError;
    MathmlLevel* level = &w->levels[w->n];
    std::memset(level, 0, sizeof *level);
    level->kind = kind;
    ++w->n;
    return new_buffer(e, &level->text);
}

void pop_level(TexEngine* e, MathmlWriter* w) {
    MathmlLevel* level = &w->levels[--w->n];
    release_buffer(e, &level->text);
    release_buffer(e, &level->base);
    release_buffer(e, &level->other);
}

int copy_range(TexEngine* e, MathmlTextBuffer** to, const MathmlTextBuffer* from, int32_t begin,
               int32_t end) {
    if (int r = new_buffer(e, to)) return r;
    return append_chars(e, *to, from->chars + begin, end - begin);
}

// A script takes the last piece of its level as its base; a script right after a script of
// the other kind on the same base makes the two one msubsup.
int open_script(TexEngine* e, MathmlWriter* w, int32_t letter) {
    MathmlLevel* below = &w->levels[w->n - 1];
    if (int r = close_number(e, below)) return r;
    if (int r = push_level(e, w, letter)) return r;
    MathmlLevel* level = &w->levels[w->n - 1];
    const MathmlTextBuffer* text = below->text;
    int r = texOk;
    if (below->pieces == 0) {
        r = new_buffer(e, &level->base);
        if (r == texOk) r = append_text(e, level->base, "<mrow></mrow>");
        return r;
    }
    if ((below->last_kind == '^' || below->last_kind == '_') && below->last_kind != letter) {
        r = copy_range(e, &level->base, text, below->last_start + kOpenTag, below->base_end);
        if (r == texOk)
            r = copy_range(e, &level->other, text, below->base_end, text->count - kCloseTag);
    } else {
        r = copy_range(e, &level->base, text, below->last_start, text->count);
    }
    below->text->count = below->last_start;
    --below->pieces;
    below->last_kind = 0;
    return r;
}

int append_buffer(TexEngine* e, MathmlTextBuffer* to, const MathmlTextBuffer* from) {
    return append_chars(e, to, from->chars, from->count);
}

// The content of a level: its one piece, or an mrow of its pieces.
int append_content(TexEngine* e, MathmlTextBuffer* to, const MathmlLevel* level) {
    if (level->pieces == 1) return append_buffer(e, to, level->text);
    int r = append_text(e, to, "<mrow>");
    if (r == texOk) r = append_buffer(e, to, level->text);
    if (r == texOk) r = append_text(e, to, "</mrow>");
    return r;
}

int close_script(TexEngine* e, MathmlWriter* w, int32_t letter) {
    if (w->n < 2 || w->levels[w->n - 1].kind != letter) return texInternalError;
    MathmlLevel* level = &w->levels[w->n - 1];
    MathmlLevel* below = &w->levels[w->n - 2];
    if (int r = close_number(e, level)) return r;
    MathmlTextBuffer* out = below->text;
    const int32_t start = out->count;
    int r = texOk;
    if (level->other != nullptr) {
        r = append_text(e, out, "<msubsup>");
        if (r == texOk) r = append_buffer(e, out, level->base);
        if (r == texOk && letter == '^') r = append_buffer(e, out, level->other);
        if (r == texOk) r = append_content(e, out, level);
        if (r == texOk && letter == '_') r = append_buffer(e, out, level->other);
        if (r == texOk) r = append_text(e, out, "</msubsup>");
        below->last_kind = 's';
    } else {
        r = append_text(e, out, letter == '^' ? "<msup>" : "<msub>");
        if (r == texOk) r = append_buffer(e, out, level->base);
        below->base_end = out->count;
        if (r == texOk) r = append_content(e, out, level);
        if (r == texOk) r = append_text(e, out, letter == '^' ? "</msup>" : "</msub>");
        below->last_kind = letter;
    }
    below->last_start = start;
    ++below->pieces;
    pop_level(e, w);
    return r;
}

// The formula's text becomes the result in place: "<math>" (and "<mrow>" for several pieces)
// is put in front of it, so that the longest text is never held twice.
int finish_formula(TexEngine* e, MathmlWriter* w) {
    if (w->n != 1) return texInternalError;
    MathmlLevel* root = &w->levels[0];
    if (int r = close_number(e, root)) return r;
    const bool row = root->pieces > 1;
    const char* const front = row ? "<math><mrow>" : "<math>";
    MathmlTextBuffer* text = root->text;
    const int32_t shift = static_cast<int32_t>(std::strlen(front));
    int r = append_text(e, text, row ? "</mrow></math>" : "</math>");
    if (r == texOk) r = append_text(e, text, front);  // room for the front part
    if (r == texOk) {
        const int32_t held = text->count - shift;  // the pieces and the closing part
        std::memmove(text->chars + shift, text->chars, sizeof(TexChar) * held);
        for (int32_t k = 0; k < shift; ++k)
            text->chars[k] = static_cast<unsigned char>(front[k]);
    }
    w->result = text;
    root->text = nullptr;
    pop_level(e, w);
    w->mode = 2;
    return r;
}

int on_text(TexEngine*, int, int, int, int, void* user) {
    return static_cast<MathmlWriter*>(user)->mode == 1 ? texOk : texApplicationError;
}

int on_math(TexEngine* e, int code, int math_class, void* user) {
    auto* w = static_cast<MathmlWriter*>(user);
    if (w->mode != 1 || w->n == 0) return texApplicationError;
    MathmlLevel* level = &w->levels[w->n - 1];
    const auto c = static_cast<TexChar>(code);
    const bool digit = c >= '0' && c <= '9';
    if (level->open_number && (digit || c == '.')) return append_chars(e, level->text, &c, 1);
    if (int r = close_number(e, level)) return r;
    level->last_start = level->text->count;
    level->last_kind = 0;
    ++level->pieces;
    if (digit) {
        level->open_number = 1;
        const int r = append_text(e, level->text, "<mn>");
        return r ? r : append_chars(e, level->text, &c, 1);
    }
    const bool identifier = math_class == 0 || math_class == 7;
    int r = append_text(e, level->text, identifier ? "<mi>" : "<mo>");
    if (r == texOk) r = append_escaped(e, level->text, c);
    if (r == texOk) r = append_text(e, level->text, identifier ? "</mi>" : "</mo>");
    return r;
}

int on_group(TexEngine* e, int mode, int kind, int begin, void* user) {
    auto* w = static_cast<MathmlWriter*>(user);
    const bool math = kind == 'm' || kind == 'd';
    if (w->mode == 0) {
        if (!(math && begin && (mode == 4 || mode == 5))) return texOk;
        w->mode = 1;
        w->depth = 1;
        w->reserved = 1;
        return push_level(e, w, 0);
    }
    if (w->mode == 2) return math ? texApplicationError : texOk;
    if (kind == '^' || kind == '_') {
        if (begin) {
            ++w->depth;
            return open_script(e, w, kind);
        }
        --w->depth;
        return close_script(e, w, kind);
    }
    if (math && !begin) {
        w->depth = 0;
        return finish_formula(e, w);
    }
    return texOk;
}

int on_parameter(TexEngine*, int, void*) {
    return texUnexpectedParameter;
}

void release_writer(TexEngine* e) {
    auto* w = static_cast<MathmlWriter*>(e->output_state);
    if (w == nullptr) return;
    while (w->n > 0)
        pop_level(e, w);
    release_buffer(e, &w->result);
    void* block = w;
    (void)e->allocate(&block, 0, e->allocator_data);
    e->output_state = nullptr;
    e->release_output = nullptr;
}

// \MATHML marks TeX text meant for this writer and does nothing else.
int mathml_marker(TexEngine* e, void*) {
    tex_drop(e, 1);
    return texOk;
}

const MathmlWriter* finished_writer(const TexEngine* e) {
    if (e->release_output != release_writer) return nullptr;
    const auto* w = static_cast<const MathmlWriter*>(e->output_state);
    return w != nullptr && w->mode == 2 && w->result != nullptr ? w : nullptr;
}

}  // namespace

int init_tex_mathml(TexEngine* engine) {
    TexEngine* e = engine;
    if (e->input_started || e->pending.count > 0 || e->input_position < e->input_count)
        return texInitError;
    if (e->allocate == nullptr) return texOutOfMemory;
    if (int r = define_tex_primitives(e)) return r;
    void* block = nullptr;
    if (int r = e->allocate(&block, sizeof(MathmlWriter), e->allocator_data)) return r;
    std::memset(block, 0, sizeof(MathmlWriter));
    set_tex_output_callbacks(e, on_text, on_math, nullptr, on_group, on_parameter, block);
    e->release_output = release_writer;
    e->output_state = block;
    int32_t marker = 0;
    if (int r = intern_tex_cstring(e, "MATHML", &marker)) return r;
    if (int r = register_tex_primitive(e, marker, mathml_marker, nullptr)) return r;
    return define_tex_symbol_macros(e);
}

int get_tex_mathml_utf16(TexEngine* engine, const TexChar** chars, int* count) {
    const MathmlWriter* w = finished_writer(engine);
    if (w == nullptr) return texOtherError;
    *chars = w->result->chars;
    *count = w->result->count;
    return texOk;
}

int get_tex_mathml_utf8(TexEngine* engine, char** bytes, int* length) {
    const MathmlWriter* w = finished_writer(engine);
    if (w == nullptr) return texOtherError;
    const int32_t count = w->result->count;
    const int64_t size = 3 * static_cast<int64_t>(count) + 1;
    if (size > INT32_MAX) return texOutOfMemory;
    void* block = nullptr;
    if (int r = engine->allocate(&block, static_cast<size_t>(size), engine->allocator_data))
        return r;
    auto* out = static_cast<char*>(block);
    int n = 0;
    for (int32_t k = 0; k < count; ++k)
        utf8_put_char(out, &n, w->result->chars[k], static_cast<int>(size));
    out[n] = '\0';
    *bytes = out;
    *length = n;
    return texOk;
}

}  // namespace mervato
