// The style of one graphic element, its eight style slots in a drawn display element, and the
// drawing of a curve's markers and of arrow heads through a graphics driver.
#pragma once

#include <cstddef>
#include <cstdint>

#include "figure/graphics_driver.h"

namespace mervato {

// Laid out as the engine image stores it; colours are 0xAABBGGRR (bytes red, green, blue, alpha).
struct PlotStyle {
    int32_t line_width;   // millionths of a device unit; 0 = the driver's default
    int32_t marker_size;  // millionths of a device unit; 0 = default (8 markers, 6 arrow heads)
    char line_kind;       // '_' solid, '-' dashed, ':' dotted, '!' dash-dot, 0 none
    char marker;          // 0 none, or one of . o x + * [ d ^ v < >
    uint8_t flags;        // kStyle* below
    uint8_t reserved;     // always 0
    uint32_t line_colour;
    uint32_t fill_colour;
    uint32_t marker_edge_colour;
    uint32_t marker_face_colour;
};
static_assert(sizeof(PlotStyle) == 28);
static_assert(offsetof(PlotStyle, marker_size) == 4 && offsetof(PlotStyle, line_kind) == 8);
static_assert(offsetof(PlotStyle, marker) == 9 && offsetof(PlotStyle, flags) == 10);
static_assert(offsetof(PlotStyle, reserved) == 11 && offsetof(PlotStyle, line_colour) == 12);
static_assert(offsetof(PlotStyle, fill_colour) == 16);
static_assert(offsetof(PlotStyle, marker_edge_colour) == 20);
static_assert(offsetof(PlotStyle, marker_face_colour) == 24);

inline constexpr uint8_t kStyleAutoColours = 0x01;  // no colour given: loading keeps the base's
inline constexpr uint8_t kStyleThick = 0x02;
inline constexpr uint8_t kStyleFilled = 0x04;
inline constexpr uint8_t kStyleArrowStart = 0x08;
inline constexpr uint8_t kStyleArrowEnd = 0x10;
inline constexpr uint8_t kStyleStems = 0x20;
inline constexpr uint8_t kStyleStairs = 0x40;
inline constexpr uint8_t kStyleNoMarkerFace = 0x80;

inline constexpr uint32_t kColourBlack = 0xFF000000u;
inline constexpr uint32_t kColourWhite = 0xFFFFFFFFu;

// Writes the default style and returns its argument.
PlotStyle* init_plot_style(PlotStyle* style);

// Writes slots 4 to 7 of the element at list[e] and, unless line_only, slots 8 to 11. Byte slots
// are written whole, their unused bytes 0.
void display_element_store_style(double* list, int32_t e, const PlotStyle& style, bool line_only);

// Reads the style of the element at list[e] over a copy of base (the defaults when base is null).
// Colours are read only when the stored flags lack kStyleAutoColours; the marker part only
// without line_only. A width or size that is not a finite int32 reads 0.
void display_element_load_style(const double* list, int32_t e, bool line_only,
                                const PlotStyle* base, PlotStyle* out);

// Draws the polyline of n device points with the style, then a marker at every point.
void render_markers(const double* x, const double* y, int n, const PlotStyle& style,
                    const GraphicsDriver& driver, void* device);

// Draws the head of an arrow whose shaft runs from the tail to the tip (device coordinates);
// nothing when tip and tail coincide.
void render_arrow_head(double tip_x, double tip_y, double tail_x, double tail_y,
                       const PlotStyle& style, const GraphicsDriver& driver, void* device);

}  // namespace mervato
