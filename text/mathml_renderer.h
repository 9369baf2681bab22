// MathML renderer: lays a MathML text out as a tree of boxes (first parse) and draws it through
// the host's callbacks (second parse). It allocates only through the host's allocator and never
// touches a device or a font: the host measures and draws texts and polylines.
#pragma once

#include <cstddef>
#include <cstdint>

#include "text/text.h"

namespace mervato {

/// One element's box. Positions are relative to the parent's origin during layout and become
/// absolute while drawing; y grows upward. x, y, ymin, ymax and width are five consecutive
/// doubles: the root metrics and the measure callback use them as one array.
struct MathmlBox {
    int32_t code;                // mathml_element_code
    int32_t level;               // 0 normal size, above 0 script size
    uint8_t stretch_horizontal;  // accent or arrow taking its base's width
    uint8_t stretch_vertical;    // fence taking its row's height
    double left_space;
    double right_space;
    double extra_height;
    double extra_depth;
    uint8_t no_draw;  // inside mphantom
    uint8_t color_set;
    uint8_t color[3];     // red, green, blue
    uint16_t open_fence;  // mfenced only; 0 for none
    uint16_t close_fence;
    double x;
    double y;
    double ymin;  // ink bottom relative to the baseline (0 or below)
    double ymax;  // ink top (0 or above)
    double width;
    int32_t first_child;   // -1 when none
    int32_t next_sibling;  // -1 when none
    int32_t child_count;
    int32_t sibling_index;  // 0 for a first child
};
static_assert(sizeof(MathmlBox) == 120, "MathmlBox keeps its documented layout");
static_assert(offsetof(MathmlBox, y) == offsetof(MathmlBox, x) + sizeof(double) &&
                  offsetof(MathmlBox, ymin) == offsetof(MathmlBox, x) + 2 * sizeof(double) &&
                  offsetof(MathmlBox, ymax) == offsetof(MathmlBox, x) + 3 * sizeof(double) &&
                  offsetof(MathmlBox, width) == offsetof(MathmlBox, x) + 4 * sizeof(double),
              "x, y, ymin, ymax and width are five consecutive doubles");

struct MathmlRenderer;

/// The arrays of one layout, kept from layout_mathml to free_mathml.
struct MathmlLayout {
    MathmlRenderer* renderer;
    int32_t* stack;  // indices of the open elements' boxes
    int32_t stack_capacity;
    int32_t depth;
    MathmlBox* boxes;  // in document order
    int32_t box_capacity;
    int32_t count;
    int32_t visited;     // boxes met so far by the drawing pass
    int32_t text_box;    // the last box that took character data (-1: none yet)
    int32_t last_ended;  // the box whose end tag came last
    uint8_t laid_out;    // the layout succeeded
    double m_ymin;       // "M" at level 0, for empty rows
    double m_ymax;
};

/// Texts handed to the callbacks are UTF-8 bytes or 16-bit characters, by the renderer's flag;
/// length counts bytes or characters. metrics are five doubles (x, y, ymin, ymax, width): the
/// host writes the last three. color is three bytes or null for the host's default.
using MathmlMeasureCallback = void (*)(const void* text, int length, int level, uint8_t italic,
                                       uint8_t bold, double* metrics, void* user);
using MathmlDrawTextCallback = void (*)(const void* text, int length, int level, uint8_t italic,
                                        uint8_t bold, const uint8_t* color, double x, double y,
                                        void* user);
/// A polyline through n points (n = 1: a dot); level 1000 asks for the thinnest line.
using MathmlDrawLinesCallback = void (*)(const double* x, const double* y, int n, int level,
                                         const uint8_t* color, void* user);
using MathmlAllocateCallback = void* (*)(size_t size, void* user);
using MathmlFreeCallback = void (*)(void* block, void* user);

inline constexpr int kMathmlBufferCharacters = 2048;
inline constexpr int kMathmlDebugLineLevel = 1000;

/// The caller owns the record (typically on its stack); one renderer serves one drawing.
struct MathmlRenderer {
    XmlParser parser;
    XmlChar* buffer;  // the parser's work buffer, from the host allocator
    int32_t buffer_size;
    uint8_t utf8;
    XmlTextSource source;
    MathmlMeasureCallback measure;
    MathmlDrawTextCallback draw_text;
    MathmlDrawLinesCallback draw_lines;
    void* draw_data;
    MathmlAllocateCallback allocate;
    MathmlFreeCallback release;
    void* allocator_data;
    double m_width0;  // width of "M" at level 0 and at level 1
    double m_width1;
    uint8_t outline_boxes;  // debug: outline every box and its baseline
    uint8_t mark_origins;   // debug: a red cross at every text origin
    MathmlLayout* layout;
};

void init_mathml_renderer(MathmlRenderer* renderer, bool utf8);
void set_mathml_draw_callbacks(MathmlRenderer* renderer, MathmlMeasureCallback measure,
                               MathmlDrawTextCallback draw_text, MathmlDrawLinesCallback draw_lines,
                               void* user);
void set_mathml_allocator(MathmlRenderer* renderer, MathmlAllocateCallback allocate,
                          MathmlFreeCallback release, void* user);
/// First pass: 0, 9 or an XmlError. On success *root (when given) points at the root box's
/// x, y, ymin, ymax and width, or is null when the text held no element; the caller may set
/// the first two to place the drawing.
int layout_mathml(MathmlRenderer* renderer, const void* text, int length, double** root);
/// Second pass over the text given to layout_mathml, then free_mathml: 0 or an XmlError.
int render_mathml(MathmlRenderer* renderer);
/// Releases everything the renderer holds; harmless when nothing is held.
void free_mathml(MathmlRenderer* renderer);

// Parser callbacks of the first pass (user data: the MathmlLayout).
bool layout_mathml_start(const XmlChar* name, int length, const XmlChar* attributes, void* user);
bool layout_mathml_end(const XmlChar* name, int length, void* user);
bool layout_mathml_characters(const XmlChar* text, int length, void* user);

// Element codes used by the two passes (the others are content elements).
enum MathmlElement : int32_t {
    mathmlUnknown = -1,
    mathmlMath = 0,
    mathmlError = 1,
    mathmlFenced = 2,
    mathmlFrac = 3,
    mathmlIdentifier = 4,
    mathmlNumber = 5,
    mathmlOperator = 6,
    mathmlOver = 7,
    mathmlPadded = 8,
    mathmlPhantom = 9,
    mathmlRoot = 10,
    mathmlRow = 11,
    mathmlString = 12,
    mathmlSqrt = 13,
    mathmlSub = 14,
    mathmlSubsup = 15,
    mathmlSup = 16,
    mathmlTable = 17,
    mathmlCell = 18,
    mathmlText = 19,
    mathmlTableRow = 20,
    mathmlUnder = 21,
    mathmlUnderover = 22,
    mathmlContentIdentifier = 27,
    mathmlContentNumber = 28,
    mathmlMatrix = 49,
    mathmlPi = 51,
};
inline constexpr int kMathmlElementCount = 59;

/// The code of an element name (its namespace prefix dropped), -1 when unknown.
int mathml_element_code(const XmlChar* name, int length);
/// "#" with three or six hexadecimal digits, or one of the 16 lower-case colour names.
bool parse_mathml_color(const XmlChar* value, uint8_t color[3]);
/// The spacing class of an operator text (0: none), given its index among its siblings.
int mathml_operator_class(const XmlChar* text, int length, int sibling_index);
/// Drops blanks (and, when asked, the invisible operators) from both ends.
const XmlChar* trim_mathml_text(const XmlChar* text, int* length, bool invisible);
/// A UTF-8 copy from the host allocator (null when refused); *utf8_length gets its bytes.
char* mathml_text_to_utf8(MathmlRenderer* renderer, const XmlChar* text, int length,
                          int* utf8_length);
void shift_mathml_children(MathmlLayout* layout, int box, double dx, double dy);
void layout_mathml_row(MathmlLayout* layout, int box);
void layout_mathml_table(MathmlLayout* layout, int box);

/// mi, mn, mo, mtext, ci and cn hold text; character data in any other element is an error.
inline bool mathml_takes_text(int code) {
    return code == mathmlIdentifier || code == mathmlNumber || code == mathmlOperator ||
           code == mathmlText || code == mathmlContentIdentifier || code == mathmlContentNumber;
}

/// A box measures and draws one run of character data: its first, unless a later box has
/// taken one since (so both passes agree, and no box draws two overlapping texts).
inline bool mathml_box_takes_text(MathmlLayout* layout, int index) {
    if (index <= layout->text_box) return false;
    layout->text_box = index;
    return true;
}

/// The width of "M" at a box level.
inline double mathml_m(const MathmlRenderer* renderer, int level) {
    return level == 0 ? renderer->m_width0 : renderer->m_width1;
}

}  // namespace mervato
