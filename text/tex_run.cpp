// The TeX engine's main loop: the pending tokens are processed by category, control sequences
// are looked up and run or expanded, and every change of mode, group and script is reported
// through the group callback. The nesting stack never holds more than 40 records.
#include <cstring>

#include "text/tex_internal.h"

namespace mervato {

namespace {

// Runs the input by taking the first pending token, acting on its category and going round again
// until the input ends or the stop flag is set. Open vertical, paragraph, math, brace and script
// groups are records on the nesting stack, and the mode of the top record decides how a token is
// treated. Macros are rewritten in place at the front of the pending list, so their replacement
// text comes back through the same loop. An error from a step or callback ends the run at once,
// with the open records left as they are.
int group_event(TexEngine* e, int mode, int kind, int begin) {
    return e->group ? e->group(e, mode, kind, begin, e->output_data) : texOk;
}

// Modes set here are 0 vertical, 2 paragraph, 4 inline math and 5 display math. Kinds are 0 brace
// group, 1 vertical or paragraph, 2 inline math, 3 display math, 4 superscript and 5 subscript.
int push_record(TexEngine* e, int32_t mode, int32_t kind, int32_t single) {
    if (e->depth >= kTexNestingLimit) return texNestingOverflow;
    e->nesting[e->depth++] = {mode, kind, single};
    return texOk;
}

const TexNestingRecord* top_record(const TexEngine* e) {
    return e->depth > 0 ? &e->nesting[e->depth - 1] : nullptr;
}

// Makes a vertical record the top one. An open paragraph is popped and reported first, and if a
// vertical record lies below it that one is used again instead of pushing a second.
int begin_vertical(TexEngine* e) {
    const TexNestingRecord* top = top_record(e);
    if (top != nullptr && top->mode == 0) return texOk;
    if (top != nullptr && top->mode == 2 && top->kind == 1) {
        --e->depth;
        if (int r = group_event(e, 2, 'h', 0)) return r;
        if (e->depth > 0 && tex_top_mode(e) == 0) return texOk;
    }
    if (int r = push_record(e, 0, 1, 0)) return r;
    return group_event(e, 0, 'v', 1);
}

int begin_paragraph(TexEngine* e) {
    if (e->depth == 0)
        if (int r = begin_vertical(e)) return r;
    if (tex_top_mode(e) == 2) return texOk;
    if (int r = push_record(e, 2, 1, 0)) return r;
    return group_event(e, 2, 'h', 1);
}

// Display math closes the paragraph and sits on a vertical record, whereas inline math starts a
// paragraph if none is open. The kind pushed is what math_shift checks at the closing token.
int begin_math(TexEngine* e, bool display) {
    if (display) {
        if (int r = begin_vertical(e)) return r;
    } else if (tex_top_mode(e) != 2) {
        if (int r = begin_paragraph(e)) return r;
    }
    const int mode = display ? 5 : 4;
    if (int r = push_record(e, mode, display ? 3 : 2, 0)) return r;
    return group_event(e, mode, display ? 'd' : 'm', 1);
}

// Closes the top record as "}" does.
int close_record(TexEngine* e) {
    if (e->depth == 0) return texUnexpectedEndGroup;
    const TexNestingRecord top = e->nesting[e->depth - 1];
    // Kinds 1 to 3 end through begin_vertical, math_shift or finish_run, so a "}" that meets one
    // of them is an error.
    if (top.kind >= 1 && top.kind <= 3) return texUnexpectedEndGroup;
    --e->depth;
    if (top.kind == 4 || top.kind == 5)
        return group_event(e, top.mode, top.kind == 4 ? '^' : '_', 0);
    return texOk;
}

int math_shift(TexEngine* e) {
    tex_drop(e, 1);
    const int mode = tex_top_mode(e);
    bool twice = false;
    // A second category 3 token makes the pair that opens display math. The end of the input is no
    // error here, since a closing token may be the last one.
    if (mode != 3) {
        TexToken next{};
        const int r = tex_peek(e, 0, &next);
        if (r != texOk && r != texEndOfFile) return r;
        if (r == texOk && next.category == 3) {
            tex_drop(e, 1);
            twice = true;
        }
    }
    switch (mode) {
        case 4:
            // A brace or script group inside math copies the math mode but has another kind, so a
            // math shift cannot close the formula over it.
            if (e->nesting[e->depth - 1].kind != 2) return texUnexpectedMath;
            --e->depth;
            return group_event(e, 4, 'm', 0);
        case 5:
            if (e->nesting[e->depth - 1].kind != 3) return texUnexpectedDisplayMath;
            --e->depth;
            return group_event(e, 5, 'd', 0);
        case 3:
            return twice ? texInvalidVertical : begin_math(e, false);
        case 0:
        case 1:
        case 2:
            return begin_math(e, twice);
        default:
            return texOk;
    }
}

// Reports the script, then looks at the token after it. A "{" is consumed here and the record
// stays open until its "}"; otherwise the record is marked single and run_tex closes it after one
// token. So x^{12} raises both digits and x^12 only the 1.
int open_script(TexEngine* e, int letter) {
    const int mode = tex_top_mode(e);
    if (mode != 4 && mode != 5) return texInvalidOutsideMath;
    if (int r = group_event(e, mode, letter, 1)) return r;
    tex_drop(e, 1);
    TexToken next{};
    if (int r = tex_peek(e, 0, &next)) return r;
    if (e->depth >= kTexNestingLimit) return texNestingOverflow;
    const bool braced = next.category == 1;
    if (braced) tex_drop(e, 1);
    return push_record(e, mode, letter == '^' ? 4 : 5, braced ? 0 : 1);
}

int parameter(TexEngine* e) {
    if (e->parameter == nullptr) return texUnexpectedParameter;
    tex_drop(e, 1);
    TexToken next{};
    if (int r = tex_peek(e, 0, &next)) return r;
    // Character tokens carry their code above kTexCharBase, so "3" gives 3. The category test
    // keeps out other tokens whose value falls in range.
    const int32_t digit = next.value - kTexCharBase - '0';
    if (next.category != 12 || digit < 1 || digit > 9) return texUnexpectedParameter;
    tex_drop(e, 1);
    return e->parameter(e, digit, e->output_data);
}

bool same_token(TexToken a, TexToken b) {
    return a.value == b.value && a.category == b.category;
}

bool is_parameter_digit(TexToken t, int n) {
    return t.category == 12 && t.value == kTexCharBase + '0' + n;
}

struct Range {
    int32_t begin, end;  // pending indices, first token 0
};

// Matches the parameter text against the tokens after the macro; *consumed gets the number of
// pending tokens the macro and its arguments take.
int match_arguments(TexEngine* e, const TexToken* params, int32_t count, Range* args,
                    int32_t* nargs, int32_t* consumed) {
    // Index 0 is the macro token itself, so matching starts at 1.
    int32_t i = 0, p = 1;
    TexToken t{};
    for (; i < count && params[i].category != 6; ++i, ++p) {
        const int r = tex_peek(e, p, &t);
        if (r == texEndOfFile || (r == texOk && !same_token(t, params[i]))) return texMacroMismatch;
        if (r) return r;
    }
    int32_t n = 0;
    while (i < count) {
        if (i + 1 >= count || !is_parameter_digit(params[i + 1], n + 1))
            return texInvalidParameterText;
        i += 2;
        const int32_t delimiter = i;
        while (i < count && params[i].category != 6)
            ++i;
        const int32_t delimiter_length = i - delimiter;
        Range& arg = args[n++];
        if (delimiter_length > 0) {
            // Tries each start q until the whole delimiter matches there. With parameter text #1|
            // and input \m ab|, p is 1 and the bar is at 3, so the argument is {1, 3} and matching
            // goes on at 4.
            for (int32_t q = p;; ++q) {
                int32_t k = 0;
                for (; k < delimiter_length; ++k) {
                    const int r = tex_peek(e, q + k, &t);
                    if (r == texEndOfFile) return texMacroMismatch;
                    if (r) return r;
                    if (!same_token(t, params[delimiter + k])) break;
                }
                if (k == delimiter_length) {
                    arg = {p, q};
                    p = q + delimiter_length;
                    break;
                }
            }
            continue;
        }
        int r = tex_peek(e, p, &t);
        if (r == texEndOfFile) return texMacroMismatch;
        if (r) return r;
        if (t.category != 1) {
            arg = {p, p + 1};
            ++p;
            continue;
        }
        // A brace group is passed without its outer braces. For {ab} at p = 1 the level falls to 0
        // at q = 4, giving the argument {2, 4} and p = 5.
        int32_t level = 1, q = p + 1;
        for (;; ++q) {
            r = tex_peek(e, q, &t);
            if (r == texEndOfFile) return texMacroMismatch;
            if (r) return r;
            if (t.category == 1) ++level;
            if (t.category == 2 && --level == 0) break;
        }
        arg = {p + 1, q};
        p = q + 1;
    }
    *nargs = n;
    *consumed = p;
    return texOk;
}

// Replaces the macro token and its arguments at the front of the pending list by the
// replacement text with the arguments put in.
int expand_macro(TexEngine* e, const TexToken* entry, int32_t count) {
    // Not lowered when an expansion is done, so a macro that expands to itself ends in an error
    // instead of running for ever.
    if (++e->expansions > kTexExpansionLimit) return texOtherError;
    // An entry holds the macro name, the parameter text and the replacement text in braces; brace
    // and end become the indices of those braces.
    int32_t brace = 1;
    while (brace < count && entry[brace].category != 1)
        ++brace;
    int32_t end = brace + 1;
    for (int32_t level = 1; end < count; ++end) {
        if (entry[end].category == 1) ++level;
        if (entry[end].category == 2 && --level == 0) break;
    }
    Range args[9];
    int32_t nargs = 0, consumed = 0;
    // The entry lives in a definition list, which the reads below do not move.
    if (int r = match_arguments(e, entry + 1, brace - 1, args, &nargs, &consumed)) return r;
    // This pass checks each parameter reference, so the copying pass can index args without tests.
    // The sum is 64 bits wide because an argument used many times can make it large.
    int64_t length = 0;
    for (int32_t k = brace + 1; k < end; ++k) {
        if (entry[k].category != 6) {
            ++length;
            continue;
        }
        if (k + 1 >= end || entry[k + 1].category != 12) return texInvalidParameterText;
        const int32_t n = entry[k + 1].value - kTexCharBase - '0';
        if (n < 1 || n > nargs) return texInvalidParameterText;
        length += args[n - 1].end - args[n - 1].begin;
        ++k;
    }
    if (length > INT32_MAX / 16) return texOutOfMemory;
    if (int r = tex_reserve_pending(e, static_cast<int32_t>(length))) return r;
    // The expansion is written in the free room above the pending tokens, then moved down over
    // the consumed ones: the arguments it copies lie among those.
    TexToken* tokens = e->pending.tokens;
    const int32_t held = e->pending.count;
    // The list is stored last token first, so writing downwards from the far end leaves the first
    // replacement token on top, where tex_peek finds it. For the same reason pending index j is
    // element held - 1 - j.
    TexToken* out = tokens + held + length;
    for (int32_t k = brace + 1; k < end; ++k) {
        if (entry[k].category != 6) {
            *--out = entry[k];
            continue;
        }
        const Range& a = args[entry[++k].value - kTexCharBase - '0' - 1];
        for (int32_t j = a.begin; j < a.end; ++j)
            *--out = tokens[held - 1 - j];
    }
    // With 10 tokens held, 3 consumed and a replacement of 5, elements 10 to 14 move down to 7 to
    // 11 and the count becomes 12.
    std::memmove(tokens + held - consumed, tokens + held, sizeof(TexToken) * length);
    e->pending.count = held - consumed + static_cast<int32_t>(length);
    return texOk;
}

int control_sequence(TexEngine* e, TexToken t, bool* expanded) {
    const TexToken* entry = nullptr;
    int32_t count = 0;
    if (!tex_find_definition(e, t, &entry, &count)) return texUndefined;
    // A primitive's entry is its name and a marker, as register_tex_primitive stores it. The token
    // is still pending when the handlers run, so they must drop it or run_tex meets it again.
    if (count >= 2 && entry[1].category == kTexPrimitiveMarker) {
        for (int32_t k = 0; k < e->primitive_count; ++k) {
            const TexPrimitive p = e->primitives[k];
            if (p.value == entry[1].value)
                if (int r = p.handler(e, p.user)) return r;
        }
        return texOk;
    }
    *expanded = true;
    return expand_macro(e, entry, count);
}

int process_token(TexEngine* e, TexToken t, bool* opened_script, bool* expanded) {
    switch (t.category) {
        case 1:
            if (e->depth >= kTexNestingLimit) return texNestingOverflow;
            tex_drop(e, 1);
            return push_record(e, tex_top_mode(e), 0, 0);
        case 2:
            if (int r = close_record(e)) return r;
            tex_drop(e, 1);
            return texOk;
        case 3:
            return math_shift(e);
        case 4:
            return texNotImplemented;
        case 6:
            return parameter(e);
        case 7:
        case 8:
            *opened_script = true;
            return open_script(e, t.category == 7 ? '^' : '_');
        case 10: {
            tex_drop(e, 1);
            const int mode = tex_top_mode(e);
            if ((mode == 2 || mode == 3) && e->text_character)
                return e->text_character(e, ' ', 2, 0, 0, e->output_data);
            return texOk;
        }
        case 11:
        case 12: {
            tex_drop(e, 1);
            // A character in vertical mode opens a paragraph before it is typeset.
            if (e->depth == 0 || tex_top_mode(e) <= 1)
                if (int r = begin_paragraph(e)) return r;
            return tex_typeset_char(e, static_cast<TexChar>(t.value - kTexCharBase));
        }
        case 13:
        case kTexControlSequence:
            return control_sequence(e, t, expanded);
        default:
            return texInternalError;
    }
}

// Closes the vertical and paragraph records, which have no closing token of their own. If a brace,
// math or script group is in the way, the result is texMissingEndGroup.
int finish_run(TexEngine* e) {
    while (e->depth > 0 && e->nesting[e->depth - 1].kind == 1) {
        const int mode = e->nesting[--e->depth].mode;
        if (mode != 0 && mode != 2) return texInternalError;
        if (int r = group_event(e, mode, mode == 0 ? 'v' : 'h', 0)) return r;
    }
    return e->depth > 0 ? texMissingEndGroup : texOk;
}

}  // namespace

// An empty stack counts as vertical mode, so begin_paragraph tests the depth separately.
int tex_top_mode(const TexEngine* e) {
    return e->depth > 0 ? e->nesting[e->depth - 1].mode : 0;
}

int tex_typeset_char(TexEngine* e, TexChar code) {
    const int mode = tex_top_mode(e);
    if ((mode == 4 || mode == 5) && e->math_character)
        return e->math_character(e, code, tex_math_class(code), e->output_data);
    if (e->text_character) return e->text_character(e, code, 2, 0, 0, e->output_data);
    return texOk;
}

int run_tex(TexEngine* engine) {
    TexEngine* e = engine;
    if (int r = tex_start_run(e)) return r;
    while (!e->stop) {
        TexToken t{};
        const int r = tex_peek(e, 0, &t);
        if (r == texEndOfFile) break;
        if (r) return r;
        bool opened_script = false, expanded = false;
        if (int r2 = process_token(e, t, &opened_script, &expanded)) return r2;
        // A script of one token closes once that token is processed; a macro is expanded
        // first, so that x^\alpha takes the whole of \alpha.
        if (opened_script || expanded) continue;
        // A loop, since scripts can nest without braces: in x^_a the a closes both the subscript
        // and the superscript.
        while (e->depth > 0 && e->nesting[e->depth - 1].single)
            if (int r2 = close_record(e)) return r2;
    }
    return finish_run(e);
}

}  // namespace mervato
