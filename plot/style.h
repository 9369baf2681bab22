// Styles of the drawing built-ins: style strings such as 'r-o,b:', colour values (names, grey
// levels, RGB and RGBA arrays), property structs and Name=value properties, all turned into
// PlotStyle records; and the option-struct built-ins plotset and fontset. A parsed style
// argument is a binary value of PlotStyle records that stands where the argument stood.
#pragma once

#include <cstdint>

#include "engine/engine.h"
#include "figure/figure.h"

namespace mervato {

// ---------------------------------------------------------------------------------------------
// Tables.

/// The bits of PlotStyle::flags.
enum PlotStyleFlag : uint8_t {
    DefaultColors = 0x01,  // no colour was given: the renderer uses its own colours
    Thick = 0x02,
    Filled = 0x04,  // the outline is filled with the fill colour
    ArrowStart = 0x08,
    ArrowEnd = 0x10,
    Stems = 0x20,
    Stairs = 0x40,
    DefaultMarkerFace = 0x80,  // a property struct gave no marker face colour
};
static_assert(DefaultColors == kStyleAutoColours && Thick == kStyleThick &&
              Filled == kStyleFilled && ArrowStart == kStyleArrowStart &&
              ArrowEnd == kStyleArrowEnd && Stems == kStyleStems && Stairs == kStyleStairs &&
              DefaultMarkerFace == kStyleNoMarkerFace);

/// A colour name and its 0xAABBGGRR value; names compare without regard to case.
struct ColorName {
    const char* name;
    uint32_t colour;
};
inline constexpr int kColorNames = 23;
extern const ColorName ColorNameTable[kColorNames + 1];  // ended by a null name

/// A name of a LineStyle or Marker property and the character it stands for; names compare
/// with case.
struct StyleName {
    const char* name;
    char character;
};
extern const StyleName LineStyleNames[];  // ended by a null name
extern const StyleName MarkerNames[];

/// The row of kPlotStyleOptions whose name is the text (compared with case), or -1.
int style_property_row(const char* name, int length);

/// Bytes of one parsed style record in the binary value of a parsed style argument.
inline constexpr int32_t kStyleRecordBytes = sizeof(PlotStyle);

// ---------------------------------------------------------------------------------------------
// Style strings. A string is a run of items separated by commas or following one another; an
// item holds at most one colour token and one kind token. 108 for a malformed string.

/// The number of items of the string into *count (0 for an empty string); 0 or 108.
int count_style_items(const char* text, int32_t length, int32_t* count);

/// With a negative item, stores the number of items in *count; otherwise applies that item
/// (0-based) to *style. 0 or err::unknownOpt.
int parse_style_item(const char* text, int32_t length, int32_t item, int32_t* count,
                     PlotStyle* style);

/// The style of item `index` (taken modulo the item count) over a copy of the default (the
/// values of init_plot_style when null); an empty string gives the default. 0 or 108.
int style_from_string(const char* text, int32_t length, int32_t index,
                      const PlotStyle* default_style, PlotStyle* style);

/// All the records of a string in one pass: record i is item i over a copy of base, for the
/// items that fit the capacity; the number of items goes to *count (optional). 0 or 108.
int styles_from_string(const char* text, int32_t length, const PlotStyle& base, PlotStyle* records,
                       int32_t capacity, int32_t* count);

// ---------------------------------------------------------------------------------------------
// Colour values.

/// The low 8 bits of trunc(v x scale) (two's complement below 0), exact for every finite
/// product; 0 for NaN and infinities. Colour components become bytes this way.
uint8_t truncated_low_byte(double v, double scale);

/// Reads the colour at the top of the stack into *colour (0xAABBGGRR) and pops it. *given
/// becomes false for an empty value, which leaves *colour alone. A component of a double or
/// single value v is the low byte of the truncation of v x 255.9 (0 for NaN and infinities);
/// uint8 elements are taken as they are, uint16 elements by their high byte. 21 for an element
/// count other than 0, 1, 3 or 4, 45 for any other type, and the error of identifier
/// "mv:colorname" for an unknown name; the value stays on the stack on error.
int parse_color_value(EngineContext* ctx, uint32_t* colour, bool* given);

// ---------------------------------------------------------------------------------------------
// Style arguments.

/// A string; a struct or struct array with at least one field, all named after style
/// properties; a list or cell array whose first element is such a struct.
bool is_style_arg(EngineContext* ctx, int depth);

/// Folds the trailing Name=value arguments that name style properties into the last property
/// struct among the arguments, or into a new struct of those fields put in their place (a
/// struct array of several elements takes none). *nargin drops by two for each pair folded.
int gather_style_properties(EngineContext* ctx, int* nargin);

/// Replaces the style argument at the depth (string, struct, struct array, list or cell array
/// of structs) by a binary value of n PlotStyle records and points *styles at them; n >= 1 (an
/// empty string or struct array gives one record of the default). The pointer stays valid
/// until values below the top move. 45 for another type, 108 for a malformed style, and the
/// errors of the colour and property readers.
int parse_style_arg(EngineContext* ctx, int depth, const PlotStyle* default_style,
                    const PlotStyle** styles, int32_t* count);

/// The record of element n (from 1) of the property struct or struct array at the depth, over a
/// copy of base: its properties applied in a fixed order (Marker, LineWidth, LineStyle, Stairs,
/// Fill, Stems, ArrowEnd, ArrowStart, Size, FillColor, Color, MarkerEdgeColor,
/// MarkerFaceColor). The stack is left as it was found.
int style_from_struct(EngineContext* ctx, int depth, int n, const PlotStyle& base,
                      PlotStyle* style);

// Readers of one property of element n (from 1) of the struct or struct array at the depth.
// Each answers err::undefField (39) when the element lacks the field and leaves the stack as
// it found it.

/// A name of the table; an empty string or empty array reads as the table's "" row. 108 for
/// another name or a non-empty value that is no string.
int get_enum_property(EngineContext* ctx, int depth, int n, const char* name,
                      const StyleName* table, char* value);
/// A logical scalar (pop_bool).
int get_bool_property(EngineContext* ctx, int depth, int n, const char* name, bool* value);
/// A real scalar; an empty value reads 0; 108 for more than one element.
int get_real_property(EngineContext* ctx, int depth, int n, const char* name, double* value);
/// A colour value (parse_color_value); *given false for an empty one.
int get_color_property(EngineContext* ctx, int depth, int n, const char* name, uint32_t* colour,
                       bool* given);

// ---------------------------------------------------------------------------------------------
// Built-ins: option structs of style properties and of font descriptions (no subplot needed).

int plotset_builtin(EngineContext* ctx, int nargin, int nargout, void* user);
int fontset_builtin(EngineContext* ctx, int nargin, int nargout, void* user);

}  // namespace mervato
