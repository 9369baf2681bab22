// The words of each display element kind, named once beside the kinds. Word k is the double at
// the element's start + k. A kind's payload starts after the header and the style block that its
// row of element_kinds.def gives it, so the first payload word of every layout below comes from
// that table; the words after it are named in the order the writers store them. Arrays of n
// values follow one another (x[n], then y[n], ...): ElementView::array reads the i-th of them.
#pragma once

#include <cstdint>

#include "figure/display_element.h"

namespace mervato {

/// The first word after the header and the style block of a kind.
constexpr int32_t element_payload_word(int32_t kind) {
    return kElementHeaderDoubles + style_block_doubles(element_style_block(kind));
}

/// The header of every element, then its style block.
struct ElementHeaderWords {
    static constexpr int32_t kKind = 0;
    static constexpr int32_t kObjectId = 1;
    static constexpr int32_t kCurve = 2;                      // the curve number, from 1
    static constexpr int32_t kLength = 3;                     // the words after these four
    static constexpr int32_t kStyle = kElementHeaderDoubles;  // the first style word
};

// ---- Curves, shapes, bars and images ----

/// Kinds 1, 2, 4 and 15: n, then x[n], y[n] and a third array (z for 15, q for 2).
struct CurveWords {
    static constexpr int32_t kCount = element_payload_word(kElementCurve2D);
    static constexpr int32_t kValues = kCount + 1;
};

/// Kind 5: the line a x + b y = c.
struct LineWords {
    static constexpr int32_t kA = element_payload_word(kElementLine);
    static constexpr int32_t kB = kA + 1;
    static constexpr int32_t kC = kA + 2;
};

/// Kind 6: n, then centre x[n], centre y[n] and radius[n].
struct CirclesWords {
    static constexpr int32_t kCount = element_payload_word(kElementCircles);
    static constexpr int32_t kValues = kCount + 1;
};

/// Kind 7: n in the first style word (read as the line width too), then, where circles keep
/// theirs, centre x[n], centre y[n], radius along x[n] and along y[n].
struct EllipsesWords {
    static constexpr int32_t kCount = element_payload_word(kElementEllipses);
    static constexpr int32_t kValues = CirclesWords::kValues;
};

/// Kind 8: flags, bar width, n, then positions[n], ends[n] and, with kBased, bases[n].
struct BarsWords {
    static constexpr int32_t kFlags = element_payload_word(kElementBars);
    static constexpr int32_t kWidth = kFlags + 1;
    static constexpr int32_t kCount = kFlags + 2;
    static constexpr int32_t kValues = kFlags + 3;
    static constexpr int32_t kHorizontal = 0x01;  // flags
    static constexpr int32_t kBased = 0x02;
};

/// Kind 9: from its first word, groups [m, x[m], y[m]] ended by a negative count.
struct PolylineListWords {
    static constexpr int32_t kFirstGroup = element_payload_word(kElementRootLocus);
};

/// Kinds 10 and 11: flags, R rows, C samples a row, the corner and size in data units, then the
/// planes of R x C samples (bytes for 10, 16-bit values for 11).
struct ImageWords {
    static constexpr int32_t kFlags = element_payload_word(kElementImage8);
    static constexpr int32_t kRows = kFlags + 1;
    static constexpr int32_t kColumns = kFlags + 2;
    static constexpr int32_t kX = kFlags + 3;
    static constexpr int32_t kY = kFlags + 4;
    static constexpr int32_t kWidth = kFlags + 5;
    static constexpr int32_t kHeight = kFlags + 6;
    static constexpr int32_t kSamples = kFlags + 7;
    static constexpr int32_t kColour = 0x01;         // flags: three planes, else one grey plane
    static constexpr int32_t kWholePixels = 0x02;    // integer magnification
    static constexpr int32_t kInterpolation = 0x0C;  // the mode, from bit 2
    static constexpr int32_t kInterpolationShift = 2;
};

/// Kind 12: flags, R, C, then the x coordinates when given, the y coordinates when given and
/// the R x C values row by row.
struct PseudoColourWords {
    static constexpr int32_t kFlags = element_payload_word(kElementPseudoColour);
    static constexpr int32_t kRows = kFlags + 1;
    static constexpr int32_t kColumns = kFlags + 2;
    static constexpr int32_t kValues = kFlags + 3;
    static constexpr int32_t kXGiven = 0x03;   // flags: x given, ...
    static constexpr int32_t kXMatrix = 0x02;  // ... as an R x C matrix, else a vector of C
    static constexpr int32_t kYGiven = 0x0C;
    static constexpr int32_t kYMatrix = 0x08;
};

/// Kind 13: N, then N red, N green and N blue values.
struct ColourMapWords {
    static constexpr int32_t kCount = element_payload_word(kElementColourMap);
    static constexpr int32_t kValues = kCount + 1;
};

/// Kind 14: n, then the polygon's x[n] and y[n].
struct ActiveRegionWords {
    static constexpr int32_t kCount = element_payload_word(kElementActiveRegion);
    static constexpr int32_t kValues = kCount + 1;
};

// ---- 3-D objects ----

/// Kind 16: a1, b1, c1, d1 and a2, b2, c2, d2 of the two planes a x + b y + c z = d.
struct Plane3DWords {
    static constexpr int32_t kPlanes = element_payload_word(kElementPlane3D);
    static constexpr int32_t kPlaneWords = 4;
};

/// Kind 17: flags, m vertices a face, nv vertices, x[nv], y[nv], z[nv], the block the flags ask
/// for, the face count F and F x m vertex indices packed two to a word.
struct PolygonsWords {
    static constexpr int32_t kFlags = element_payload_word(kElementPolygons);
    static constexpr int32_t kPerFace = kFlags + 1;
    static constexpr int32_t kVertexCount = kFlags + 2;
    static constexpr int32_t kVertices = kFlags + 3;
};

/// The flags of a polygon set (PolygonsWords::kFlags).
struct PolygonFlags {
    static constexpr uint32_t kDrawFaces = 0x01;       // triangles of the first winding class
    static constexpr uint32_t kDrawEdges = 0x02;       // triangles of the second winding class
    static constexpr uint32_t kEarClipping = 0x04;     // faces of four or more vertices
    static constexpr uint32_t kZRange = 0x10;          // block: zmin, zmax
    static constexpr uint32_t kValues = 0x20;          // block: a value a vertex
    static constexpr uint32_t kColours = 0x40;         // block: nv reds, greens and blues
    static constexpr uint32_t kOneForAll = 0x80;       // one value or colour for the element
    static constexpr uint32_t kThinEdges = 0x100;      // visible edges thin and unfilled
    static constexpr uint32_t kStyledEdges = 0x200;    // visible edges in the element's style
    static constexpr uint32_t kColouredFaces = 0x400;  // triangles in their computed colour
    static constexpr uint32_t kStyledFaces = 0x800;    // triangles in the element's style
};

/// Kind 18: the ambient and diffuse reflectance.
struct MaterialWords {
    static constexpr int32_t kAmbient = element_payload_word(kElementMaterial);
    static constexpr int32_t kDiffuse = kAmbient + 1;
};

/// Kind 19: six words a light, the first three its direction.
struct LightsWords {
    static constexpr int32_t kLights = element_payload_word(kElementLights);
    static constexpr int32_t kPerLight = 6;
};

/// Kind 20: the shape letter ('p' plane, 's' sphere), the shift states it follows the pointer
/// with (1 without shift, 2 with it) and the points of its shape.
struct Sensor3DWords {
    static constexpr int32_t kShape = element_payload_word(kElementSensor3D);
    static constexpr int32_t kFollows = kShape + 1;
    static constexpr int32_t kFirstPoint = kShape + 2;
    static constexpr int32_t kSecondPoint = kShape + 5;
};

// ---- Control-design models ----

/// Frequency responses of H(s) (from kind 21) and H(z) (kinds 25 and 26, after the sample
/// period): the degrees m and d, then the m + 1 numerator and d + 1 denominator coefficients.
struct TransferFunctionWords {
    static constexpr int32_t kDegrees = element_payload_word(kElementFirstTransferFunctionModel);
    static constexpr int32_t kSamplePeriod = kDegrees;
    static constexpr int32_t kDiscreteDegrees = kDegrees + 1;
};

/// Kind 47: the degrees d and m, then the d + 1 coefficients of the first polynomial and the
/// m + 1 of the second.
struct RootLocusModelWords {
    static constexpr int32_t kFirstDegree = element_payload_word(kElementRootLocusModel);
    static constexpr int32_t kSecondDegree = kFirstDegree + 1;
    static constexpr int32_t kCoefficients = kFirstDegree + 2;
};

/// Kind 48: n, the n + 1 coefficients, the n x n weights, m, the m squared levels and 3m colour
/// bytes.
struct GainMapWords {
    static constexpr int32_t kDegree = element_payload_word(kElementGainMap);
    static constexpr int32_t kCoefficients = kDegree + 1;
};

/// Kinds 53 to 56: the grid parameter.
struct GridValueWords {
    static constexpr int32_t kValue = element_payload_word(kElementFirstGridValue);
};

// ---- Text, legends and axes ----

/// Kinds 58 and 60: the point (z for 60 only), placement flags and the text's byte count, its
/// bytes after it.
struct TextWords {
    static constexpr int32_t kX = element_payload_word(kElementText2D);
    static constexpr int32_t kY = kX + 1;
    static constexpr int32_t kZ = kX + 2;
    static constexpr int32_t kPlacement = kX + 3;
    static constexpr int32_t kTextLength = kX + 4;
};

/// Kinds 59 and 61: as text, with the font size, colour and box-frame flag before the length.
struct MathWords {
    static constexpr int32_t kX = element_payload_word(kElementMath2D);
    static constexpr int32_t kY = kX + 1;
    static constexpr int32_t kZ = kX + 2;
    static constexpr int32_t kPlacement = kX + 3;
    static constexpr int32_t kFontSize = kX + 4;
    static constexpr int32_t kColour = kX + 5;
    static constexpr int32_t kBoxFrames = kX + 6;
    static constexpr int32_t kTextLength = kX + 7;
};

/// Kind 62: n, the text's byte count, n styles of eight words in element form, the text.
struct LegendWords {
    static constexpr int32_t kCount = element_payload_word(kElementLegend);
    static constexpr int32_t kTextLength = kCount + 1;
    static constexpr int32_t kStyles = kCount + 2;
    static constexpr int32_t kStyleWords = 8;
};

/// Kind 63: the axis, n, the n majors, m, the m minors, the labels' byte count and the labels.
struct TicksWords {
    static constexpr int32_t kAxis = element_payload_word(kElementTicks);
    static constexpr int32_t kMajorCount = kAxis + 1;
    static constexpr int32_t kMajors = kAxis + 2;
};

/// Kind 64: the low byte selects the second y axis.
struct SecondYAxisWords {
    static constexpr int32_t kSecond = element_payload_word(kElementSecondYAxis);
};

// ---- Controls (the renderer writes the laid-out words back) ----

/// Kind 57: the text's byte count, the text.
struct TextLineWords {
    static constexpr int32_t kTextLength = element_payload_word(kElementTextLine);
};

/// Kinds 65 and 66: the range, the column, the track (written), n thumbs with their values and
/// colours, then the label's byte count and the label.
struct SliderWords {
    static constexpr int32_t kMinimum = element_payload_word(kElementSlider);
    static constexpr int32_t kMaximum = kMinimum + 1;
    static constexpr int32_t kColumn = kMinimum + 2;
    static constexpr int32_t kTrackStart = kMinimum + 3;
    static constexpr int32_t kTrackEnd = kMinimum + 4;
    static constexpr int32_t kTrackTop = kMinimum + 5;
    static constexpr int32_t kTrackBottom = kMinimum + 6;
    static constexpr int32_t kThumbCount = kMinimum + 7;
    static constexpr int32_t kThumbs = kMinimum + 8;
};

/// Kinds 67, 68 and 69: the state, the columns and the row (written), the text colour, the
/// text's byte count and the text.
struct ButtonWords {
    static constexpr int32_t kState = element_payload_word(kElementButton);
    static constexpr int32_t kColumns = kState + 1;
    static constexpr int32_t kRowTop = kState + 2;
    static constexpr int32_t kRowBottom = kState + 3;
    static constexpr int32_t kTextColour = kState + 4;
    static constexpr int32_t kTextLength = kState + 5;
};

/// Kind 70: the selected item, the open state (below 0 closed, else the highlighted item), the
/// item count, the label's and the items' byte counts, the box (written), the colour, then the
/// label and the NUL-terminated items.
struct PopupMenuWords {
    static constexpr int32_t kSelected = element_payload_word(kElementPopupMenu);
    static constexpr int32_t kOpen = kSelected + 1;
    static constexpr int32_t kItemCount = kSelected + 2;
    static constexpr int32_t kLabelLength = kSelected + 3;
    static constexpr int32_t kItemBytes = kSelected + 4;
    static constexpr int32_t kBoxLeft = kSelected + 5;
    static constexpr int32_t kBoxRight = kSelected + 6;
    static constexpr int32_t kBoxTop = kSelected + 7;
    static constexpr int32_t kBoxBottom = kSelected + 8;
    static constexpr int32_t kColour = kSelected + 9;
    static constexpr int32_t kTexts = kSelected + 10;
};

/// Kind 71: the field box (written), the column, the text colour, then the NUL-terminated label
/// and value.
struct TextFieldWords {
    static constexpr int32_t kBoxLeft = element_payload_word(kElementTextField);
    static constexpr int32_t kBoxRight = kBoxLeft + 1;
    static constexpr int32_t kBoxTop = kBoxLeft + 2;
    static constexpr int32_t kBoxBottom = kBoxLeft + 3;
    static constexpr int32_t kColumn = kBoxLeft + 4;
    static constexpr int32_t kTextColour = kBoxLeft + 6;
    static constexpr int32_t kTexts = kBoxLeft + 8;
};

/// Kind 72: n, the n stop positions (written), the headings' byte count and the headings.
struct TabStopsWords {
    static constexpr int32_t kCount = element_payload_word(kElementTabStops);
    static constexpr int32_t kStops = kCount + 1;
};

/// Kind 73: nonzero lays the following controls out side by side.
struct ControlLayoutWords {
    static constexpr int32_t kAcross = element_payload_word(kElementControlLayout);
};

// ---- Fonts and the run structure ----

/// Kind 74: the size, the flags (1 bold, 2 italic, 4 underline), the colour and the
/// NUL-terminated name.
struct FontWords {
    static constexpr int32_t kSize = element_payload_word(kElementFont);
    static constexpr int32_t kFlags = kSize + 1;
    static constexpr int32_t kColour = kSize + 2;
    static constexpr int32_t kName = kSize + 3;
};

/// Kind 76: the subplot number.
struct SubplotMarkerWords {
    static constexpr int32_t kSubplot = element_payload_word(kElementSubplotMarker);
};

// Kinds that share a layout start their payloads at the same word.
static_assert(element_payload_word(kElementFrequencyCurve) == CurveWords::kCount);
static_assert(element_payload_word(kElementArea) == CurveWords::kCount);
static_assert(element_payload_word(kElementCurve3D) == CurveWords::kCount);
static_assert(element_payload_word(kElementImage16) == ImageWords::kFlags);
static_assert(element_payload_word(kElementGridValue4) == GridValueWords::kValue);
static_assert(element_payload_word(kElementText3D) == TextWords::kX);
static_assert(element_payload_word(kElementMath3D) == MathWords::kX);
static_assert(element_payload_word(kElementSliderVariant) == SliderWords::kMinimum);
static_assert(element_payload_word(kElementRadioButton) == ButtonWords::kState);
static_assert(element_payload_word(kElementTransferFunctionModel6) ==
              TransferFunctionWords::kDegrees);

}  // namespace mervato
