// The MathML renderer's record and its second pass: the same text is parsed again, the n-th
// start tag is the n-th box of the layout, positions become absolute by adding the parent's,
// and texts, fraction bars, radical signs, fences, accents and arrows go to the host.
#include <cmath>
#include <cstring>

#include "text/mathml_renderer.h"

namespace mervato {
namespace {

// Sagitta of a unit circle at the heights 0.05, 0.15, 0.25, 0.35 and 0.45, scaled so that the
// last is 1: the profile of parentheses, braces and the tilde.
double curve(int i) {
    // Computed once, on the first call, and indexed with i from 0 to 4 only. The values rise from
    // about 0.012 for i = 0 to exactly 1 for i = 4, so callers can scale them straight to a
    // glyph's width.
    static const double table[5] = {1 - std::sqrt(1 - 0.05 * 0.05), 1 - std::sqrt(1 - 0.15 * 0.15),
                                    1 - std::sqrt(1 - 0.25 * 0.25), 1 - std::sqrt(1 - 0.35 * 0.35),
                                    1 - std::sqrt(1 - 0.45 * 0.45)};
    return table[i] / table[4];
}

// Points of one glyph, kept as (across, along) and turned into (x, y) by the glyph's direction.
struct Glyph {
    // 19 is the point count of a brace, the longest glyph built here. The arrays stay unset until
    // a shape function fills them and sets n.
    double across[19];
    double along[19];
    int n = 0;
};

// The tips lie at across = b and the belly bulges towards a, because kOrder runs the curve from 1
// down to about 0.012 and back up. Swapping a and b therefore mirrors the shape, which is how one
// function serves both the opening and the closing sign.
void paren(Glyph* g, double a, double b, double c, double d) {
    static constexpr int kOrder[10] = {4, 3, 2, 1, 0, 0, 1, 2, 3, 4};
    for (int k = 0; k < 10; ++k) {
        g->across[k] = a + (b - a) * curve(kOrder[k]);
        g->along[k] = c + (d - c) * k / 9.0;
    }
    g->n = 10;
}

// The long side runs at a and the two short ends reach to b, so the caller picks the open side by
// the order of a and b.
void bracket(Glyph* g, double a, double b, double c, double d) {
    const double across[4] = {b, a, a, b};
    const double along[4] = {c, c, d, d};
    std::memcpy(g->across, across, sizeof across);
    std::memcpy(g->along, along, sizeof along);
    g->n = 4;
}

// The corner lies at a, halfway between c and d, and both ends lie at b.
void angle(Glyph* g, double a, double b, double c, double d) {
    const double across[3] = {b, a, b};
    const double along[3] = {c, (c + d) / 2, d};
    std::memcpy(g->across, across, sizeof across);
    std::memcpy(g->along, along, sizeof along);
    g->n = 3;
}

// Builds half a brace and mirrors it. Across goes from b at the tip through the middle line to a
// at the centre point. Along, k = 0 to 4 covers the first 10% and k = 5 to 9 the stretch from 40%
// to 50%, so the jump between k = 4 and 5 draws the long, nearly straight shaft.
void brace(Glyph* g, double a, double b, double c, double d) {
    const double l = (b - a) / 2;
    for (int k = 0; k < 10; ++k) {
        const double across = k < 5 ? a + l * (1 + curve(4 - k)) : a + l * (1 - curve(k - 5));
        const double f = k < 5 ? k / 40.0 : 0.5 - (9 - k) / 40.0;
        g->across[k] = across;
        g->along[k] = c + (d - c) * f;
        // The mirror of point k has the same across and the fraction 1 - f. For k = 9 both writes
        // hit index 9 with f = 0.5, so the 10 steps give 19 points.
        g->across[18 - k] = across;
        g->along[18 - k] = c + (d - c) * (1 - f);
    }
    g->n = 19;
}

// A slanted line (k / 3) plus a curve that changes sign halfway. As fractions of the way from a to
// b, the points start at 1, dip to about 0.21 at k = 3, climb to about 0.79 at k = 6 and end at 0,
// so the wave stays between a and b.
void tilde(Glyph* g, double a, double b, double c, double d) {
    for (int k = 0; k < 10; ++k) {
        const double v = k < 5 ? curve(4 - k) : -curve(k - 5);
        g->along[k] = c + (d - c) * k / 9.0;
        g->across[k] = a + (b - a) * (k / 3.0 + 2 * v - 1);
    }
    g->n = 10;
}

// What the drawing helpers share. The level is passed on to the host and also sets the size of
// "M"; a null color means that the box has none of its own.
struct Pen {
    MathmlRenderer* r;
    int level;
    const uint8_t* color;
};

// The one place that calls the host's draw_lines, so a missing callback is handled here for all
// shapes. A single point (n = 1) is passed on too and stands for a dot.
void lines(const Pen& pen, const double* x, const double* y, int n) {
    if (pen.r->draw_lines != nullptr && n > 0)
        pen.r->draw_lines(x, y, n, pen.level, pen.color, pen.r->draw_data);
}

void segment(const Pen& pen, double x0, double y0, double x1, double y1) {
    const double x[2] = {x0, x1};
    const double y[2] = {y0, y1};
    lines(pen, x, y, 2);
}

// A vertical glyph has across as x and along as y; a horizontal one has them exchanged.
void draw_glyph(const Pen& pen, const Glyph& g, bool vertical) {
    lines(pen, vertical ? g.across : g.along, vertical ? g.along : g.across, g.n);
}

// The pointer leads into the box itself, so it holds only until free_mathml releases the boxes.
const uint8_t* color_of(const MathmlBox* box) {
    return box->color_set ? box->color : nullptr;
}

// A fence from the top c to the bottom d with its left edge at x0.
void draw_fence(const Pen& pen, XmlChar c, double x0, double top, double bottom) {
    const double m = mathml_m(pen.r, pen.level);
    // Each fence is 0.2 "M" wide whatever its height. Closing signs reuse the opening shapes with
    // x0 and x1 exchanged.
    const double x1 = x0 + 0.2 * m;
    Glyph g;
    switch (c) {
        case '(':
            paren(&g, x0, x1, top, bottom);
            break;
        case ')':
            paren(&g, x1, x0, top, bottom);
            break;
        case '[':
            bracket(&g, x0, x1, top, bottom);
            break;
        case ']':
            bracket(&g, x1, x0, top, bottom);
            break;
        case '<':
            angle(&g, x0, x1, top, bottom);
            break;
        case '>':
            angle(&g, x1, x0, top, bottom);
            break;
        case '{':
            brace(&g, x0, x1, top, bottom);
            break;
        case '}':
            brace(&g, x1, x0, top, bottom);
            break;
        case '|':
            segment(pen, x0 + 0.1 * m, top, x0 + 0.1 * m, bottom);
            // The bars are already drawn and g was not filled, so these cases must not reach
            // draw_glyph. Characters without a case draw nothing.
            return;
        case 0x2016:
            segment(pen, x0 + 0.04 * m, top, x0 + 0.04 * m, bottom);
            segment(pen, x0 + 0.16 * m, top, x0 + 0.16 * m, bottom);
            return;
        default:
            return;
    }
    draw_glyph(pen, g, true);
}

// An accent or arrow along the box's width, centred on its baseline.
void draw_horizontal(const Pen& pen, XmlChar c, const MathmlBox* box) {
    const double m = mathml_m(pen.r, pen.level);
    const double x = box->x;
    const double y = box->y;
    const double end = x + box->width;
    // y grows upwards here, so hi is the upper edge. A shape given (hi, lo) has its corner, belly
    // or long side on top; given (lo, hi), it is turned upside down.
    const double hi = y + 0.1 * m;
    const double lo = y - 0.1 * m;
    Glyph g;
    int dots = 0;
    switch (c) {
        case '_':
        case 0x203E:
            segment(pen, x, y, end, y);
            return;
        case '^':
            angle(&g, hi, lo, x, end);
            break;
        case '~':
            tilde(&g, hi, lo, x, end);
            break;
        case 0x2190:
        case 0x2192:
        case 0x2194: {
            segment(pen, x, y, end, y);
            // The left arrow skips the right head and the right arrow skips the left one, so
            // 0x2194 gets both.
            if (c != 0x2190) {
                const double hx[3] = {end - 0.2 * m, end, end - 0.2 * m};
                const double hy[3] = {lo, y, hi};
                lines(pen, hx, hy, 3);
            }
            if (c != 0x2192) {
                const double hx[3] = {x + 0.2 * m, x, x + 0.2 * m};
                const double hy[3] = {lo, y, hi};
                lines(pen, hx, hy, 3);
            }
            return;
        }
        case 0x23DC:
            paren(&g, hi, lo, x, end);
            break;
        case 0x23DD:
            paren(&g, lo, hi, x, end);
            break;
        case 0x23DE:
            brace(&g, hi, lo, x, end);
            break;
        case 0x23DF:
            brace(&g, lo, hi, x, end);
            break;
        case 0x23B4:
            bracket(&g, hi, lo, x, end);
            break;
        case 0x23B5:
            bracket(&g, lo, hi, x, end);
            break;
        case 0xA8:
            dots = 2;
            break;
        case 0x2D9:
            dots = 1;
            break;
        case 0x20DB:
            dots = 3;
            break;
        case 0x20DC:
            dots = 4;
            break;
        default:
            return;
    }
    for (int i = 0; i < dots; ++i) {
        // Dots are a quarter "M" apart and centred on the box: three lie at -m/4, 0 and m/4, four
        // at -3m/8, -m/8, m/8 and 3m/8. Each is sent in its own call so that the points do not
        // form one line.
        const double dx = x + box->width / 2 + (i - (dots - 1) / 2.0) * (m / 4);
        lines(pen, &dx, &y, 1);
    }
    // With no dots, the cases that get here have filled g; the others have returned.
    if (dots == 0) draw_glyph(pen, g, false);
}

// The radical sign over a box given as its absolute x, y, ymin, ymax and width; m is "M" at
// that box's level.
void draw_radical(const Pen& pen, double m, double x, double y, double ymin, double ymax,
                  double width) {
    const double h = ymax - ymin;
    const double top = y + ymax + 0.2 * m;
    // A short stroke down to the bottom, a long one up to the bar, then the bar over the content.
    // With x = 20, y = 0, ymin = -2, ymax = 8, width = 30 and m = 5, h is 10 and the points are
    // (15, 3), (17, -2), (20, 9) and (50, 9). The hook takes up half of h to the left of x.
    const double px[4] = {x - 0.5 * h, x - 0.3 * h, x, x + width};
    const double py[4] = {y + ymin + 0.5 * h, y + ymin, top, top};
    lines(pen, px, py, 4);
}

void draw_outline(MathmlRenderer* r, const MathmlBox* box) {
    static constexpr uint8_t kBoxColor[3] = {170, 170, 170};
    static constexpr uint8_t kBaselineColor[3] = {100, 100, 100};
    const double x0 = box->x;
    // The outline leaves out the spacing: a width of 30 with spaces of 4 and 2 gives a frame 24
    // wide from x. The extra depth and height are taken off below in the same way.
    const double x1 = box->x + box->width - box->left_space - box->right_space;
    const double y0 = box->y + box->ymin + box->extra_depth;
    const double y1 = box->y + box->ymax - box->extra_height;
    const double px[5] = {x0, x1, x1, x0, x0};
    const double py[5] = {y0, y0, y1, y1, y0};
    lines(Pen{r, kMathmlDebugLineLevel, kBoxColor}, px, py, 5);
    segment(Pen{r, kMathmlDebugLineLevel, kBaselineColor}, x0, box->y, x1, box->y);
}

void draw_origin(MathmlRenderer* r, const MathmlBox* box) {
    static constexpr uint8_t kRed[3] = {255, 0, 0};
    // Half the arm length, so the cross is a quarter of the level 0 "M" across, whatever the box's
    // own level.
    const double h = r->m_width0 / 8;
    const Pen pen{r, kMathmlDebugLineLevel, kRed};
    segment(pen, box->x - h, box->y, box->x + h, box->y);
    segment(pen, box->x, box->y - h, box->x, box->y + h);
}

void draw_text(MathmlRenderer* r, const MathmlBox* box, const XmlChar* text, int length,
               bool italic) {
    if (r->draw_text == nullptr) return;
    const uint8_t* color = color_of(box);
    // In UTF-16 mode the host receives the caller's characters directly and length counts XmlChar
    // units; in UTF-8 mode it receives a copy and a byte count.
    if (!r->utf8) {
        r->draw_text(text, length, box->level, italic, 0, color, box->x, box->y, r->draw_data);
        return;
    }
    int bytes = 0;
    char* copy = mathml_text_to_utf8(r, text, length, &bytes);
    if (copy == nullptr) return;  // without its UTF-8 copy the text is left out
    r->draw_text(copy, bytes, box->level, italic, 0, color, box->x, box->y, r->draw_data);
    // The copy lives only for the duration of the callback, so the host must not keep the pointer.
    r->release(copy, r->allocator_data);
}

bool render_start(const XmlChar* name, int length, const XmlChar*, void* user) {
    auto* l = static_cast<MathmlLayout*>(user);
    // The second parse must meet the boxes of the first in the same order and nesting.
    if (l->visited >= l->count || l->depth >= l->stack_capacity) return false;
    // Boxes are numbered in the order of their start tags, so the counter alone finds the box. The
    // stack is not grown in this pass; it keeps the capacity that the layout left.
    const int index = l->visited++;
    MathmlBox* box = &l->boxes[index];
    if (mathml_element_code(name, length) != box->code) return false;
    if (l->depth > 0) {
        const MathmlBox* parent = &l->boxes[l->stack[l->depth - 1]];
        // The parent was made absolute at its own start tag, so one addition is enough: a parent
        // at 10 and a child at 5 give 15, and a grandchild at 2 gives 17. This changes the layout
        // in place and may happen only once per box, which is why render_mathml gives up the
        // layout afterwards.
        box->x += parent->x;
        box->y += parent->y;
    }
    l->stack[l->depth++] = index;
    return true;
}

bool render_characters(const XmlChar* text, int length, void* user) {
    auto* l = static_cast<MathmlLayout*>(user);
    MathmlRenderer* r = l->renderer;
    // The run a box takes is chosen as in the layout (blanks trimmed), then the invisible
    // operators go too.
    text = trim_mathml_text(text, &length, false);
    if (l->depth == 0) return true;
    const int index = l->stack[l->depth - 1];
    const MathmlBox* box = &l->boxes[index];
    // no_draw is tested last, so a hidden box's run still goes through mathml_box_takes_text, just
    // as a visible one does.
    if (!mathml_takes_text(box->code) || length == 0 || !mathml_box_takes_text(l, index) ||
        box->no_draw)
        return true;
    text = trim_mathml_text(text, &length, true);
    if (length == 0) return true;
    const XmlChar minus = 0x2212;
    // A lone hyphen in an operator is drawn as the minus sign U+2212. The text then points to a
    // local variable, so it has to be used before this function returns.
    if (box->code == mathmlOperator && length == 1 && text[0] == '-') text = &minus;
    const Pen pen{r, box->level, color_of(box)};
    // Identifiers come first and are not stretched. A single character such as x is italic, a
    // longer name such as sin upright.
    if (box->code == mathmlIdentifier || box->code == mathmlContentIdentifier)
        draw_text(r, box, text, length, length == 1);
    else if (box->stretch_horizontal && length == 1)
        draw_horizontal(pen, text[0], box);
    else if (box->stretch_vertical && length == 1)
        draw_fence(pen, text[0], box->x, box->y + box->ymax, box->y + box->ymin);
    else
        draw_text(r, box, text, length, false);
    if (r->mark_origins) draw_origin(r, box);
    return true;
}

bool render_end(const XmlChar*, int, void* user) {
    auto* l = static_cast<MathmlLayout*>(user);
    MathmlRenderer* r = l->renderer;
    if (l->depth == 0) return false;
    // The box is popped before any return below, so hidden boxes also keep the stack in step with
    // the nesting. By now the children have met their start tags, so their positions are absolute
    // and can be used here.
    const MathmlBox* box = &l->boxes[l->stack[--l->depth]];
    if (box->no_draw) return true;
    if (r->outline_boxes) draw_outline(r, box);
    const Pen pen{r, box->level, color_of(box)};
    const double m = mathml_m(r, box->level);
    const MathmlBox* child = box->first_child >= 0 ? &l->boxes[box->first_child] : nullptr;
    switch (box->code) {
        case mathmlFenced:
            // Each fence keeps 0.2 "M" free on its outer side. With m = 10 and a width of 60, the
            // opening one covers 2 to 4 and the closing one 56 to 58, counted from the box's x.
            draw_fence(pen, box->open_fence, box->x + 0.2 * m, box->y + box->ymax,
                       box->y + box->ymin);
            draw_fence(pen, box->close_fence, box->x + box->width - 0.4 * m, box->y + box->ymax,
                       box->y + box->ymin);
            break;
        case mathmlFrac:
            segment(pen, box->x, box->y, box->x + box->width, box->y);
            break;
        case mathmlRoot:
            // The sign is fitted to the first child alone, with "M" taken at that child's level.
            if (child != nullptr)
                draw_radical(pen, mathml_m(r, child->level), child->x, child->y, child->ymin,
                             child->ymax, child->width);
            break;
        case mathmlSqrt:
            if (child != nullptr) {
                // Here the sign spans the height of the whole box. draw_radical adds 0.2 m above
                // the ymax it gets, so taking the same amount off puts the bar exactly at the
                // box's top. Subtracting shift makes the bar end at the box's right edge.
                const double shift = child->x - box->x;
                draw_radical(pen, m, child->x, box->y, box->ymin, box->ymax - 0.2 * m,
                             box->width - shift);
            }
            break;
        default:
            break;
    }
    return true;
}

}  // namespace

void init_mathml_renderer(MathmlRenderer* renderer, bool utf8) {
    // Must come before the setters below, since it clears the callbacks. It also drops the
    // pointers to a layout and buffer still held, so those have to be released with free_mathml
    // first.
    std::memset(renderer, 0, sizeof *renderer);
    init_xml_parser(&renderer->parser);
    set_xml_entity_table(&renderer->parser, MathmlEntityTable);
    set_xml_read_callback(&renderer->parser, utf8 ? read_utf8_text : read_utf16_text);
    // The parser keeps a pointer into the renderer itself, so the renderer must stay at the same
    // address from here on.
    set_xml_read_data(&renderer->parser, &renderer->source);
    renderer->utf8 = utf8;
}

// draw_text and draw_lines may be null, in which case that kind of output is left out. All three
// callbacks get the same user pointer.
void set_mathml_draw_callbacks(MathmlRenderer* renderer, MathmlMeasureCallback measure,
                               MathmlDrawTextCallback draw_text, MathmlDrawLinesCallback draw_lines,
                               void* user) {
    renderer->measure = measure;
    renderer->draw_text = draw_text;
    renderer->draw_lines = draw_lines;
    renderer->draw_data = user;
}

// Set both before layout_mathml, which returns xmlNoMemory without them. Do not change them while
// a layout is held, because free_mathml hands its blocks to the current release.
void set_mathml_allocator(MathmlRenderer* renderer, MathmlAllocateCallback allocate,
                          MathmlFreeCallback release, void* user) {
    renderer->allocate = allocate;
    renderer->release = release;
    renderer->allocator_data = user;
}

int layout_mathml(MathmlRenderer* r, const void* text, int length, double** root) {
    if (root != nullptr) *root = nullptr;
    free_mathml(r);  // a renderer serves one drawing at a time
    if (r->allocate == nullptr || r->release == nullptr) return xmlNoMemory;
    auto* l = static_cast<MathmlLayout*>(r->allocate(sizeof(MathmlLayout), r->allocator_data));
    if (l == nullptr) return xmlNoMemory;
    std::memset(l, 0, sizeof *l);
    l->renderer = r;
    l->text_box = -1;
    // Stored at once, with its pointers still zero, so that after a failure further down
    // free_mathml finds exactly what was allocated. The error returns below leave that release to
    // the next layout_mathml, render_mathml or free_mathml call.
    r->layout = l;
    l->stack = static_cast<int32_t*>(r->allocate(16 * sizeof(int32_t), r->allocator_data));
    if (l->stack == nullptr) return xmlNoMemory;
    l->stack_capacity = 16;
    l->boxes = static_cast<MathmlBox*>(r->allocate(16 * sizeof(MathmlBox), r->allocator_data));
    if (l->boxes == nullptr) return xmlNoMemory;
    l->box_capacity = 16;

    // Both switches start from off for each drawing, so a value set before this call is lost.
    r->outline_boxes = 0;
    r->mark_origins = 0;
    // Only the pointer is kept. The text must stay valid and unchanged until render_mathml has
    // read it a second time.
    r->source = XmlTextSource{text, length, 0};
    r->buffer = static_cast<XmlChar*>(
        r->allocate(kMathmlBufferCharacters * sizeof(XmlChar), r->allocator_data));
    if (r->buffer == nullptr) return xmlNoMemory;
    r->buffer_size = kMathmlBufferCharacters;
    set_xml_buffer(&r->parser, r->buffer, kMathmlBufferCharacters);

    // "M" at levels 0 and 1, measured upright into local arrays.
    const void* letter = r->utf8 ? static_cast<const void*>("M") : static_cast<const void*>(u"M");
    // Zeroed so that without a measure callback the "M" sizes are 0 and not undefined. Of the five
    // values, index 2 is used as ymin, 3 as ymax and 4 as the width.
    double metrics[2][5] = {};
    for (int level = 0; level < 2 && r->measure != nullptr; ++level)
        r->measure(letter, 1, level, 0, 0, metrics[level], r->draw_data);
    r->m_width0 = metrics[0][4];
    r->m_width1 = metrics[1][4];
    l->m_ymin = metrics[0][2];
    l->m_ymax = metrics[0][3];

    set_xml_start_element_callback(&r->parser, layout_mathml_start);
    set_xml_end_element_callback(&r->parser, layout_mathml_end);
    set_xml_characters_callback(&r->parser, layout_mathml_characters);
    set_xml_user_data(&r->parser, l);
    reset_xml_parser(&r->parser);
    const int code = parse_xml(&r->parser, nullptr);
    if (code != 0) return code;
    // Set only after a complete parse; render_mathml refuses to draw without it.
    l->laid_out = 1;
    // Points into the box array and is valid until the layout is freed. The first box has no
    // parent to add, so a value written to its x before rendering moves the whole drawing. Without
    // boxes, root stays null.
    if (root != nullptr && l->count > 0) *root = &l->boxes[0].x;
    return 0;
}

int render_mathml(MathmlRenderer* r) {
    MathmlLayout* l = r->layout;
    // Nothing to draw, or a layout that failed: what is left of it is released and 0 returned,
    // since layout_mathml has already reported the error.
    if (l == nullptr || !l->laid_out) {
        free_mathml(r);
        return 0;
    }
    // The text is read from its start again, and the counters and text_box go back to the values
    // the layout began with, so that both passes make the same choices.
    r->source.position = 0;
    l->visited = 0;
    l->depth = 0;
    l->text_box = -1;
    set_xml_start_element_callback(&r->parser, render_start);
    set_xml_end_element_callback(&r->parser, render_end);
    set_xml_characters_callback(&r->parser, render_characters);
    set_xml_user_data(&r->parser, l);
    reset_xml_parser(&r->parser);
    const int code = parse_xml(&r->parser, nullptr);
    // Released whether or not the parse succeeded, so each drawing needs a new layout, and the
    // pointer given out as root is no longer valid.
    free_mathml(r);
    return code;
}

void free_mathml(MathmlRenderer* r) {
    if (MathmlLayout* l = r->layout) {
        // The stack and the boxes are reached through the layout, so they go first. After a failed
        // layout either may still be null.
        if (l->stack != nullptr) r->release(l->stack, r->allocator_data);
        if (l->boxes != nullptr) r->release(l->boxes, r->allocator_data);
        r->release(l, r->allocator_data);
        r->layout = nullptr;
    }
    if (r->buffer != nullptr) {
        r->release(r->buffer, r->allocator_data);
        r->buffer = nullptr;
        r->buffer_size = 0;
        // The parser holds the buffer's address too and must let go of it. With the pointers
        // cleared, a second call does nothing.
        set_xml_buffer(&r->parser, nullptr, 0);
    }
}

}  // namespace mervato
