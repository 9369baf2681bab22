// The symbol table of the TeX engine: character, math class and macro name of the symbols that
// math text may use, in the order that fixes each character's class (its first row wins), and
// the macros made from its named rows.
#include "text/tex_internal.h"

namespace mervato {

// Classes: 0 ordinary, 1 large operator, 2 binary operation, 3 relation, 4 opening, 5 closing,
// 6 punctuation, 7 variable family. The row "||" gives the macro \| taking the delimiter |.
// clang-format off
constexpr TexSymbol TexSymbolTable[kTexSymbolRows] = {
    {0x002E, 0, nullptr},
    {0x002F, 0, nullptr},
    {0x005C, 0, nullptr},
    {0x007C, 0, nullptr},
    {0x2135, 0, "aleph"},
    {0x210F, 0, "hbar"},
    {0x0131, 0, "imath"},
    {0x0237, 0, "jmath"},
    {0x2113, 0, "ell"},
    {0x2118, 0, "wp"},
    {0x211C, 0, "Re"},
    {0x2111, 0, "Im"},
    {0x2202, 0, "partial"},
    {0x221E, 0, "infty"},
    {0x2032, 0, "prime"},
    {0x2205, 0, "emptyset"},
    {0x2207, 0, "nabla"},
    {0x221A, 0, "surd"},
    {0x22A4, 0, "top"},
    {0x22A5, 0, "bot"},
    {0x22A5, 0, "perp"},
    {0x2016, 0, "||"},
    {0x2220, 0, "angle"},
    {0x25B3, 0, "triangle"},
    {0x005C, 0, "backslash"},
    {0x2200, 0, "forall"},
    {0x2203, 0, "exists"},
    {0x00AC, 0, "neg"},
    {0x266D, 0, "flat"},
    {0x266E, 0, "natural"},
    {0x266F, 0, "sharp"},
    {0x2663, 0, "clubsuit"},
    {0x2662, 0, "diamondsuit"},
    {0x2661, 0, "heartsuit"},
    {0x2660, 0, "spadesuit"},
    {0x2211, 1, "sum"},
    {0x220F, 1, "prod"},
    {0x2210, 1, "coprod"},
    {0x222B, 1, "int"},
    {0x222E, 1, "oint"},
    {0x22C2, 1, "bigcap"},
    {0x22C3, 1, "bigcup"},
    {0x2A06, 1, "bigsqcup"},
    {0x22C1, 1, "bigvee"},
    {0x22C0, 1, "bigwedge"},
    {0x2A00, 1, "bigodot"},
    {0x2A02, 1, "bigotimes"},
    {0x2A01, 1, "bigoplus"},
    {0x2A04, 1, "biguplus"},
    {0x002B, 2, nullptr},
    {0x002D, 2, nullptr},
    {0x002A, 2, nullptr},
    {0x00B1, 2, "pm"},
    {0x2213, 2, "mp"},
    {0x2216, 2, "setminus"},
    {0x22C5, 2, "cdot"},
    {0x00D7, 2, "times"},
    {0x2217, 2, "ast"},
    {0x22C6, 2, "star"},
    {0x22C4, 2, "diamond"},
    {0x2218, 2, "circ"},
    {0x2219, 2, "bullet"},
    {0x00F7, 2, "div"},
    {0x22B2, 2, "lhd"},
    {0x2229, 2, "cap"},
    {0x222A, 2, "cup"},
    {0x228E, 2, "uplus"},
    {0x2293, 2, "sqcap"},
    {0x2294, 2, "sqcup"},
    {0x25C1, 2, "triangleleft"},
    {0x25B7, 2, "triangleright"},
    {0x2240, 2, "wr"},
    {0x25EF, 2, "bigcirc"},
    {0x25B3, 2, "bigtriangleup"},
    {0x25BD, 2, "bigtriangledown"},
    {0x22B3, 2, "rhd"},
    {0x2228, 2, "vee"},
    {0x2227, 2, "wedge"},
    {0x2295, 2, "oplus"},
    {0x2296, 2, "ominus"},
    {0x2297, 2, "otimes"},
    {0x2298, 2, nullptr},
    {0x2299, 2, "odot"},
    {0x2020, 2, "dagger"},
    {0x2021, 2, "ddagger"},
    {0x2A3F, 2, "amalg"},
    {0x22B4, 2, "unlhd"},
    {0x22B5, 2, "unrhd"},
    {0x003A, 3, nullptr},
    {0x003D, 3, nullptr},
    {0x003C, 3, nullptr},
    {0x003E, 3, nullptr},
    {0x2264, 3, "leq"},
    {0x2264, 3, "le"},
    {0x227A, 3, "prec"},
    {0x227C, 3, "preceq"},
    {0x226A, 3, "ll"},
    {0x2282, 3, "subset"},
    {0x2286, 3, "subseteq"},
    {0x2291, 3, "sqsubseteq"},
    {0x2208, 3, "in"},
    {0x22A2, 3, "vdash"},
    {0x2323, 3, "smile"},
    {0x2322, 3, "frown"},
    {0x228F, 3, "sqsubset"},
    {0x2265, 3, "geq"},
    {0x2265, 3, "ge"},
    {0x227B, 3, "succ"},
    {0x227D, 3, "succeq"},
    {0x226B, 3, "gg"},
    {0x2283, 3, "supset"},
    {0x2287, 3, "supseteq"},
    {0x2292, 3, "sqsupseteq"},
    {0x220B, 3, "ni"},
    {0x22A3, 3, "dashv"},
    {0x2223, 3, "mid"},
    {0x2225, 3, "parallel"},
    {0x2290, 3, "sqsupset"},
    {0x2261, 3, "equiv"},
    {0x223C, 3, "sim"},
    {0x2243, 3, "simeq"},
    {0x224D, 3, "asymp"},
    {0x2248, 3, "approx"},
    {0x2245, 3, "cong"},
    {0x22C8, 3, "bowtie"},
    {0x221D, 3, "propto"},
    {0x22A8, 3, "models"},
    {0x2250, 3, "doteq"},
    {0x2A1D, 3, "Join"},
    {0x2260, 3, "neq"},
    {0x2260, 3, "ne"},
    {0x2241, 3, "nsim"},
    {0x2247, 3, "ncong"},
    {0x226E, 3, "nless"},
    {0x226F, 3, "ngtr"},
    {0x2270, 3, "nleq"},
    {0x2271, 3, "ngeq"},
    {0x2280, 3, "nprec"},
    {0x2281, 3, "nsucc"},
    {0x2209, 3, "notin"},
    {0x2284, 3, "nsubset"},
    {0x2285, 3, "nsupset"},
    {0x0028, 4, nullptr},
    {0x005B, 4, "lbrack"},
    {0x007B, 4, "lbrace"},
    {0x007B, 4, "{"},
    {0x230A, 4, "lfloor"},
    {0x27E8, 4, "langle"},
    {0x2308, 4, "lceil"},
    {0x0021, 5, nullptr},
    {0x0029, 5, nullptr},
    {0x003F, 5, nullptr},
    {0x005D, 5, "rbrack"},
    {0x007D, 5, "rbrace"},
    {0x007D, 5, "}"},
    {0x230B, 5, "rfloor"},
    {0x27E9, 5, "rangle"},
    {0x2309, 5, "rceil"},
    {0x003B, 6, nullptr},
    {0x002C, 6, nullptr},
    {0x03B1, 0, "alpha"},
    {0x03B2, 0, "beta"},
    {0x03B3, 0, "gamma"},
    {0x03B4, 0, "delta"},
    {0x03B5, 0, "epsilon"},
    {0x03B6, 0, "zeta"},
    {0x03B7, 0, "eta"},
    {0x03B8, 0, "theta"},
    {0x03B9, 0, "iota"},
    {0x03BA, 0, "kappa"},
    {0x03BB, 0, "lambda"},
    {0x03BC, 0, "mu"},
    {0x03BD, 0, "nu"},
    {0x03BE, 0, "xi"},
    {0x03BF, 0, "omicron"},
    {0x03C0, 0, "pi"},
    {0x03C1, 0, "rho"},
    {0x03C2, 0, "varsigma"},
    {0x03C3, 0, "sigma"},
    {0x03C4, 0, "tau"},
    {0x03C5, 0, "upsilon"},
    {0x03C6, 0, "phi"},
    {0x03C7, 0, "chi"},
    {0x03C8, 0, "psi"},
    {0x03C9, 0, "omega"},
    {0x03D1, 0, "vartheta"},
    {0x03F1, 0, "varrho"},
    {0x03C6, 0, "varphi"},
    {0x0391, 7, "Alpha"},
    {0x0392, 7, "Beta"},
    {0x0393, 7, "Gamma"},
    {0x0394, 7, "Delta"},
    {0x0395, 7, "Epsilon"},
    {0x0396, 7, "Zeta"},
    {0x0397, 7, "Eta"},
    {0x0398, 7, "Theta"},
    {0x0399, 7, "Iota"},
    {0x039A, 7, "Kappa"},
    {0x039B, 7, "Lambda"},
    {0x039C, 7, "Mu"},
    {0x039D, 7, "Nu"},
    {0x039E, 7, "Xi"},
    {0x039F, 7, "Omicron"},
    {0x03A0, 7, "Pi"},
    {0x03A1, 7, "Rho"},
    {0x03A3, 7, "Sigma"},
    {0x03A4, 7, "Tau"},
    {0x03A5, 7, "Upsilon"},
    {0x03A6, 7, "Phi"},
    {0x03A7, 7, "Chi"},
    {0x03A8, 7, "Psi"},
    {0x03A9, 7, "Omega"},
};
// clang-format on

namespace {

// The classes of the ASCII characters, which most math text is made of, taken from the table.
struct AsciiClasses {
    uint8_t of[128];
    constexpr AsciiClasses() : of() {
        for (int c = 0; c < 128; ++c)
            of[c] = 7;
        for (int k = kTexSymbolRows - 1; k >= 0; --k)  // the first row of a character wins
            if (TexSymbolTable[k].code < 128)
                of[TexSymbolTable[k].code] = static_cast<uint8_t>(TexSymbolTable[k].math_class);
    }
};
constexpr AsciiClasses kAsciiClasses;

}  // namespace

int tex_math_class(TexChar code) {
    if (code < 128) return kAsciiClasses.of[code];
    for (const TexSymbol& row : TexSymbolTable)
        if (row.code == code) return row.math_class;
    return 7;
}

// Each named row becomes the definition that define_tex_macro_text makes of the text
// "\name{\char'ooooo}" (the code as five octal digits, bits 14-12 down to 2-0), built here as
// tokens directly: tokenizing 194 texts would be most of the set-up time of every formula.
// A name of letters is a control word; any other name is a control symbol of its first
// character followed by the rest as parameter text ("||" makes \| with the delimiter |).
int define_tex_symbol_macros(TexEngine* engine) {
    if (engine->input_started || engine->pending.count > 0 ||
        engine->input_position < engine->input_count)
        return texInitError;
    int32_t char_name = 0;
    if (int r = intern_tex_cstring(engine, "char", &char_name)) return r;
    for (const TexSymbol& row : TexSymbolTable) {
        if (row.name == nullptr) continue;
        TexToken tokens[24];
        int32_t n = 0;
        const char first = row.name[0];
        if ((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z')) {
            int32_t value = 0;
            if (int r = intern_tex_cstring(engine, row.name, &value)) return r;
            tokens[n++] = {value, kTexControlSequence};
        } else {
            tokens[n++] = {kTexCharBase + static_cast<unsigned char>(first), kTexControlSequence};
            for (const char* p = row.name + 1; *p != '\0'; ++p)
                tokens[n++] = {kTexCharBase + static_cast<unsigned char>(*p), 12};
        }
        tokens[n++] = {kTexCharBase + '{', 1};
        tokens[n++] = {char_name, kTexControlSequence};
        tokens[n++] = {kTexCharBase + '\'', 12};
        for (int shift = 12; shift >= 0; shift -= 3)
            tokens[n++] = {kTexCharBase + '0' + ((row.code >> shift) & 7), 12};
        tokens[n++] = {kTexCharBase + '}', 2};
        if (int r = tex_store_definition(engine, tokens, n, true)) return r;
    }
    return texOk;
}

}  // namespace mervato
