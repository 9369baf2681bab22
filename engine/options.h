// Option structures: the OptionDescriptor rows that describe a family of options with their
// defaults, the option tables of the built-ins that take options, the constructor that makes or
// updates an option structure from name/value pairs, the gathering of option arguments around a
// built-in's other arguments, and the readers of one option with its default.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/context.h"
#include "sdk/vrk_extension.h"

namespace mervato {

// ---------------------------------------------------------------------------------------------
// The row. Extensions pass their tables through the engine's API, so the field order is fixed;
// holding pointers, the row takes its natural 64-bit size.

// OptionKind, OptionDefault and OptionDescriptor: sdk/vrk_extension.h.

inline constexpr int32_t option_kind_word(OptionKind k) {
    return static_cast<int32_t>(k);
}
/// The kind of a char row of n characters (0 to 4).
inline constexpr OptionKind option_chars(int n) {
    return static_cast<OptionKind>(option_kind_word(OptionKind::chars) + n);
}

static_assert(offsetof(OptionDescriptor, name) == 0);
static_assert(offsetof(OptionDescriptor, kind) == sizeof(const char*));
static_assert(offsetof(OptionDescriptor, hidden) == sizeof(const char*) + 4);
static_assert(offsetof(OptionDescriptor, value) ==
              (sizeof(const char*) + 5 + alignof(OptionDefault) - 1) / alignof(OptionDefault) *
                  alignof(OptionDefault));
static_assert(sizeof(OptionDescriptor) == offsetof(OptionDescriptor, value) + 32);

/// Row builders, one per default form, so that each table row reads as its description.
constexpr OptionDescriptor option_real(const char* name, double x, bool hidden = false) {
    return {name, OptionKind::real, hidden, {{x, 0, 0, 0}}};
}
constexpr OptionDescriptor option_logical(const char* name, bool b, bool hidden = false) {
    return {name, OptionKind::logical, hidden, {{b ? 1.0 : 0.0, 0, 0, 0}}};
}
constexpr OptionDescriptor option_empty(const char* name, bool hidden = false) {
    return {name, OptionKind::empty, hidden, {{0, 0, 0, 0}}};
}
constexpr OptionDescriptor option_empty_list(const char* name, bool hidden = false) {
    return {name, OptionKind::empty_list, hidden, {{0, 0, 0, 0}}};
}
constexpr OptionDescriptor option_empty_string(const char* name, bool hidden = false) {
    return {name, OptionKind::chars, hidden, {{0, 0, 0, 0}}};
}
constexpr OptionDescriptor option_row3(const char* name, double a, double b, double c,
                                       bool hidden = false) {
    return {name, OptionKind::row3, hidden, {{a, b, c, 0}}};
}
constexpr OptionDescriptor option_text(const char* name, const char* text, bool hidden = false) {
    return {name, OptionKind::text, hidden, {.text = text}};
}
constexpr OptionDescriptor option_end() {
    return {nullptr, OptionKind::end, false, {{0, 0, 0, 0}}};
}
inline constexpr bool kHidden = true;

// ---------------------------------------------------------------------------------------------
// The option tables of the built-ins, each ended by its kind-13 row.

/// optimset and the optimisers.
inline constexpr OptionDescriptor kOptimisationOptions[] = {
    option_logical("Display", false),
    option_empty("MaxFunEvals"),
    option_empty("MaxIter"),
    option_empty("TolX"),
    option_end(),
};

/// odeset and the ODE solvers.
inline constexpr OptionDescriptor kOdeOptions[] = {
    option_real("AbsTol", 1e-6),          option_empty("Events"),         option_empty("EventTime"),
    option_empty("InitialStep"),          option_empty("MaxStep"),        option_empty("MinStep"),
    option_logical("NormControl", false), option_empty("OnEvent"),        option_empty("OutputFcn"),
    option_logical("Past", false),        option_empty_list("PreArg"),    option_empty("Refine"),
    option_real("RelTol", 1e-3),          option_logical("Stats", false), option_end(),
};

/// The control-design response plots.
inline constexpr OptionDescriptor kResponsePlotOptions[] = {
    option_real("Delay", 0),
    option_logical("NegFreq", false),
    option_real("Offset", 0),
    option_empty("Range", kHidden),
    option_logical("tOnly", false, kHidden),
    option_end(),
};

/// Language threads.
inline constexpr OptionDescriptor kThreadOptions[] = {
    option_real("Priority", 0),
    option_logical("Running", true, kHidden),
    option_logical("Sandbox", false),
    option_real("StackSize", 8192),
    option_end(),
};

/// Dialogs.
inline constexpr OptionDescriptor kDialogOptions[] = {
    option_real("NPrec", 15),
    option_empty_string("Prompt"),
    option_empty_string("Title"),
    option_empty_string("Format", kHidden),
    option_logical("OKIsDefault", true, kHidden),
    option_logical("SingleLine", false, kHidden),
    option_logical("NoChangeIsCancel", false, kHidden),
    option_end(),
};

/// Fonts.
inline constexpr OptionDescriptor kFontOptions[] = {
    option_empty_string("Font"),        option_empty("Size"),
    option_logical("Bold", false),      option_logical("Italic", false),
    option_logical("Underline", false), option_logical("Outline", false, kHidden),
    option_row3("Color", 0, 0, 0),      option_end(),
};

/// Plot styles.
inline constexpr OptionDescriptor kPlotStyleOptions[] = {
    option_logical("ArrowEnd", false),
    option_logical("ArrowStart", false),
    option_empty("Color"),
    option_logical("Fill", false),
    option_empty("FillColor"),
    option_empty_string("LineStyle"),
    option_empty("LineWidth"),
    option_empty_string("Marker"),
    option_empty("MarkerEdgeColor"),
    option_empty("MarkerFaceColor"),
    option_empty("Size"),
    option_logical("Stairs", false),
    option_logical("Stems", false),
    option_end(),
};

// ---------------------------------------------------------------------------------------------
// Operations. On failure the arguments are left in place: 108 err::unknownOpt for a name that
// is no option of the table, err::wrongType46 for an option argument that is neither [] nor a
// structure, err::badSize for a non-scalar real option, err::undefField for a name the table
// lacks, err::stackOverflow and err::dataOverflow when a stack lacks room.

/// Row index of the option named name (a negative length: NUL-terminated), or -1.
int find_option(const OptionDescriptor* table, const char* name, int length);

/// Makes (even nargin: a new structure of the table's defaults, hidden rows left out) or updates
/// (odd nargin: the first argument, a structure, or [] for an empty one) an option structure
/// from the name/value pairs that follow it; a name is a named key or a char array. A later
/// pair wins; a field the structure has is replaced in place, another appended. The structure
/// replaces the arguments.
int build_option_struct(EngineContext* ctx, int nargin, const OptionDescriptor* table);

/// Gathers the option arguments of a built-in. position 0 or more is the depth of the argument
/// that is (or stands for) the option structure; -1 places a new structure below the trailing
/// name=value pairs, -2 also takes a structure found there, -3 also [], and -4 first searches
/// the arguments for a structure of options. The named pairs above the option structure that
/// name options are merged into it, the others stay; the structure ends where the option
/// argument was. *nargin is updated. position must be below *nargin.
int parse_option_args(EngineContext* ctx, int* nargin, int position, const OptionDescriptor* table);

/// Pushes the value of one option of the structure at the depth, or the table's default when
/// the value is [], lacks the field, or the field holds []. err::undefField when the default
/// is needed and the table lacks the name, err::illegal for a row of kind 13 or more.
int find_option_value(EngineContext* ctx, int depth, const char* name,
                      const OptionDescriptor* table);

/// Pops the top value as a real scalar (integer, char and logical values converted first): an
/// empty value gives the default, a 1 x 1 value its element, any other size err::badSize.
int pop_real_default(EngineContext* ctx, double default_value, double* value);

/// find_option_value, then pop_real_default with the table's first double for kinds 0 and 4
/// and the caller's default for every other kind.
int get_option_real(EngineContext* ctx, int depth, const char* name, const OptionDescriptor* table,
                    double default_value, double* value);

/// get_option_real with the caller's truth as default; true when the value is not 0 (NaN is
/// false).
int get_option_bool(EngineContext* ctx, int depth, const char* name, const OptionDescriptor* table,
                    uint8_t default_value, uint8_t* value);

}  // namespace mervato
