// Styles of the plot commands: style strings ('r-', 'Bo', 'h(f00)', 'r,b'), colour values,
// property structs (LineWidth, Marker, Color ...) and named property arguments, all turned into
// PlotStyle records, one per curve style; and the built-ins plotset and fontset, which build
// the property and font structs that applications pass to the drawing built-ins.
#pragma once

#include <cstdint>

#include "engine/engine.h"
#include "mv/plot_style.h"

namespace mervato {

/// The flag bits of a PlotStyle.
enum PlotStyleFlag : uint8_t {
    DefaultColors = kStyleAutoColours,  // no colour given: the renderer's defaults apply
    Thick = kStyleThick,
    Filled = kStyleFilled,
    ArrowStart = kStyleArrowStart,
    ArrowEnd = kStyleArrowEnd,
    Stems = kStyleStems,
    Stairs = kStyleStairs,
    DefaultMarkerFace = kStyleNoMarkerFace,  // a property struct gave no marker face colour
};

/// A colour name and its 0xAABBGGRR value; the table ends with a null name.
struct ColorName {
    const char* name;
    uint32_t colour;
};
/// A line style or marker name and the character stored for it; null-ended.
struct StyleName {
    const char* name;
    char value;
};
extern const ColorName kColorNameTable[];
extern const StyleName kLineStyleNames[];
extern const StyleName kMarkerNames[];

/// The number of items of a style string into *count; 108 for a malformed string.
int count_style_items(const char* text, int32_t length, int32_t* count);

/// With a negative item, counts the items into *count; otherwise applies that item of the
/// string to the style. 0 or 108.
int parse_style_item(const char* text, int32_t length, int32_t item, int32_t* count,
                     PlotStyle* style);

/// The style of item index (modulo the item count) over a copy of the default
/// (init_plot_style when null); an empty string leaves the default. 0 or 108.
int style_from_string(const char* text, int32_t length, int32_t index,
                      const PlotStyle* default_style, PlotStyle* out);

/// Reads and pops the colour value on top of the stack; *given is false for an empty value.
int parse_color_value(EngineContext* ctx, uint32_t* colour, bool* given);

/// True when the argument at the depth is a style: a string, a struct of style properties, or
/// a list whose first element is one.
bool is_style_arg(EngineContext* ctx, int depth);

/// Folds the trailing named style properties of the top *nargin arguments into one property
/// struct argument; *nargin drops accordingly.
int gather_style_properties(EngineContext* ctx, int* nargin);

/// Replaces the style argument at the depth by a binary value holding its parsed records and
/// points *styles at them (valid until the stack changes below them); *count records.
int parse_style_arg(EngineContext* ctx, int depth, const PlotStyle* default_style,
                    const PlotStyle** styles, int32_t* count);

/// Property readers on element (1-based) of the struct array at the depth; 39 when absent.
int get_enum_property(EngineContext* ctx, int depth, int32_t element, const char* name,
                      const StyleName* names, char* out);
int get_bool_property(EngineContext* ctx, int depth, int32_t element, const char* name,
                      bool* out);
int get_real_property(EngineContext* ctx, int depth, int32_t element, const char* name,
                      double* out);
int get_color_property(EngineContext* ctx, int depth, int32_t element, const char* name,
                       uint32_t* colour, bool* given);

/// plotset(...) and fontset(...): the style property struct and the font description.
int plotset_builtin(EngineContext* ctx, int nargin, int nargout, void* user);
int fontset_builtin(EngineContext* ctx, int nargin, int nargout, void* user);

}  // namespace mervato
