// User-interface controls: slider, button, pushbutton, popupmenu and textfield write one element
// per control, without style block (colours are single doubles). One label text serves several
// controls: labels end at a newline, and for sliders and text fields at a tab, which puts the
// next control in the same row. The arguments stay on the stack until the elements are written
// and are read in place; the label is converted to bytes before the others are read, because
// that conversion moves the values above it. Malformed styles and formats fail before anything
// is written.
#include <cmath>

#include "engine/number_format.h"
#include "plot/control_text.h"
#include "plot/plot_internal.h"

namespace mervato {

namespace {

constexpr int32_t kSliderKind = 65;
constexpr int32_t kLinearSliderKind = 66;
constexpr int32_t kButtonKind = 67;
constexpr int32_t kCheckBoxKind = 68;
constexpr int32_t kRadioButtonKind = 69;
constexpr int32_t kPopupKind = 70;
constexpr int32_t kTextFieldKind = 71;

// Bytes of a text field's area after the label's zero byte: the value text and room for the
// editor to insert up to 16 bytes in place.
constexpr int32_t kFieldTail = 17;
// The longest value text a field shows.
constexpr int kFieldValueBytes = 15;

// A text argument read in place; absent: empty.
struct Text {
    const char* bytes = "";
    int32_t length = 0;
};

int read_text(EngineContext* ctx, int depth, Text* text) {
    char* bytes = nullptr;
    int length = 0;
    if (int e = get_string(ctx, depth, &bytes, &length)) return e;
    if (length > 0) {
        text->bytes = bytes;
        text->length = length;
    }
    return 0;
}

// The named id, else the last argument when exactly `id_count` arguments remain (popped).
// What remains must be between `least` and id_count - 1 arguments.
int take_id(EngineContext* ctx, int* nargin, int least, int id_count, double* id) {
    *id = -1;
    const int e = take_named_real(ctx, *nargin, ctx->keyword_id, id);
    if (e == 0) {
        *nargin -= 2;
    } else if (e != err::unknownNamedArg) {
        return e;
    } else if (*nargin == id_count) {
        if (int p = pop_real_scalar(ctx, id)) return p;
        *nargin -= 1;
    }
    if (*nargin < least) return err::tooFewArgin;
    if (*nargin >= id_count) return err::tooManyArgin;
    return 0;
}

// The label argument at the depth as bytes, in place.
int convert_label(EngineContext* ctx, int depth) {
    return string_to_bytes(ctx, depth, false, nullptr, nullptr);
}

// The line colour of the style string's item (modulo its items) over the base (null: the
// engine's initial style).
int item_colour(const Text& style, int32_t item, const PlotStyle* base, double* colour) {
    PlotStyle st;
    if (int e = style_from_string(style.bytes, style.length, item, base, &st)) return e;
    *colour = pack_colour(st.line_colour);
    return 0;
}

int check_style(const Text& style) {
    int32_t items = 0;
    return count_style_items(style.bytes, style.length, &items);
}

void set_flag(const PlotCall& c) {
    if (c.flags != nullptr) *c.flags |= kCallFigureChanged;
}

// A format item of a text field.
struct FormatItem {
    char conversion = 'g';
    int precision = 4;
    bool upper = false;
};

// Reads the item at *position (from the start once the end is reached) and moves past it: an
// optional '%', width digits (ignored), a point with precision digits, then g, e, f or k, the
// upper-case letter asking for upper-case output. An empty format gives g with precision 4,
// as does an item without precision. 108 for anything else.
int next_format_item(const Text& format, int32_t* position, FormatItem* item) {
    *item = FormatItem{};
    if (format.length == 0) return 0;
    if (*position >= format.length) *position = 0;
    const char* s = format.bytes;
    int32_t p = *position;
    if (s[p] == '%') ++p;
    while (p < format.length && s[p] >= '0' && s[p] <= '9')
        ++p;
    if (p < format.length && s[p] == '.') {
        ++p;
        int precision = 0;
        while (p < format.length && s[p] >= '0' && s[p] <= '9') {
            if (precision < 100) precision = precision * 10 + (s[p] - '0');
            ++p;
        }
        item->precision = precision;
    }
    if (p >= format.length) return err::unknownOpt;
    const char letter = s[p++];
    switch (letter) {
        case 'g':
        case 'e':
        case 'f':
        case 'k':
            item->conversion = letter;
            break;
        case 'G':
        case 'E':
        case 'F':
        case 'K':
            item->conversion = static_cast<char>(letter - 'A' + 'a');
            item->upper = true;
            break;
        default:
            return err::unknownOpt;
    }
    *position = p;
    return 0;
}

int check_format(const Text& format) {
    FormatItem item;
    int32_t position = 0;
    while (position < format.length) {
        if (int e = next_format_item(format, &position, &item)) return e;
    }
    return 0;
}

// Writes [label length, label] at w and returns the doubles written.
int32_t write_label(double* w, const ControlLabel& label) {
    w[0] = label.length;
    TextArea(w + 1).append(label.bytes, label.length);
    return 1 + packed_text_doubles(label.length);
}

// Room for the elements of a call, then the marker of an empty list.
int begin_controls(const PlotCall& c, int64_t need) {
    if (int e = plot_check_room(*c.length, c.capacity, need)) return e;
    return plot_begin_list(c.subplot, c.list, c.capacity, c.length);
}

// The header of the control whose payload was written at the list's end; the list grows by it
// and the figure has changed.
void end_control(const PlotCall& c, int32_t kind, double id, int32_t curve, int32_t count) {
    const int32_t e = *c.length;
    plot_write_header(c.list, e, kind, id, curve, nullptr, StyleBlock::kNone, count);
    *c.length = e + kElementHeaderDoubles + count;
    set_flag(c);
}

// A button of the kind at the list's end: value, the colour of style item i, the label.
int write_button(const PlotCall& c, int32_t kind, double id, int32_t i, double value,
                 const Text& style, const ControlLabel& label) {
    double* w = c.list + *c.length;
    w[4] = value;
    w[5] = w[6] = w[7] = 0;
    if (int e = item_colour(style, i, nullptr, &w[8])) return e;
    end_control(c, kind, id, i + 1, 5 + write_label(w + 9, label));
    return 0;
}

// The label converted in place, once the style string is known to give every item.
int read_label_and_style(EngineContext* ctx, int label_depth, const Text& style, Text* label) {
    if (int e = check_style(style)) return e;
    return converted_bytes(ctx, label_depth, &label->bytes, &label->length);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// slider(label, value, range, kinds, style, id): n x s values, one slider per row.

int slider_builder(const PlotCall& c) {
    EngineContext* ctx = c.ctx;
    int nargin = c.nargin;
    double id = -1;
    if (int e = take_id(ctx, &nargin, 3, 6, &id)) return e;
    if (int e = convert_label(ctx, nargin - 1)) return e;
    Text style, kinds;
    if (nargin >= 5) {
        if (int e = read_text(ctx, nargin - 5, &style)) return e;
    }
    if (nargin >= 4) {
        if (int e = read_text(ctx, nargin - 4, &kinds)) return e;
    }
    int32_t range_rows = 0, range_cols = 0, rows = 0, cols = 0;
    double* range = nullptr;
    double* value = nullptr;
    if (int e = get_matrix(ctx, nargin - 3, &range_rows, &range_cols, &range, nullptr)) return e;
    if (range_rows == 0 || range_cols == 0) {
        drop_below(ctx, 0, nargin);
        return 0;
    }
    if (range_cols != 2) return err::badSize;
    if (int e = get_matrix(ctx, nargin - 2, &rows, &cols, &value, nullptr)) return e;
    if (range_rows != 1 && rows != range_rows) return err::incompSize;
    Text label;
    if (int e = read_label_and_style(ctx, nargin - 1, style, &label)) return e;

    int64_t need = 0;
    ControlLabels labels(label.bytes, label.length, true);
    for (int32_t i = 0; i < rows; ++i)
        need += 13 + 2 * int64_t{cols} + packed_text_doubles(labels.next().length);
    if (int e = begin_controls(c, need)) return e;

    labels = ControlLabels(label.bytes, label.length, true);
    for (int32_t i = 0; i < rows; ++i) {
        const ControlLabel l = labels.next();
        double unused = 0;  // the slider's own style item must parse as well as its values
        if (int e = item_colour(style, i, nullptr, &unused)) return e;
        // The kind letters apply to the sliders in turn; no letters mean plain sliders.
        const char letter = kinds.length > 0 ? kinds.bytes[i % kinds.length] : 0;
        const double* r = range + (range_rows > 1 ? 2 * int64_t{i} : 0);
        double* w = c.list + *c.length;
        w[4] = r[0];
        w[5] = r[1];
        w[6] = l.end == '\t' || l.row > 0 ? l.row : -1;
        w[7] = w[8] = w[9] = w[10] = 0;
        w[11] = cols;
        for (int32_t k = 0; k < cols; ++k) {
            w[12 + k] = value[int64_t{i} * cols + k];
            if (int err = item_colour(style, k, nullptr, &w[12 + cols + k])) return err;
        }
        end_control(c, letter == 'l' || letter == 'L' ? kLinearSliderKind : kSliderKind, id, i + 1,
                    8 + 2 * cols + write_label(w + 12 + 2 * cols, l));
    }
    drop_below(ctx, 0, nargin);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// button(label, value, type, style, id): one button per value row; buttons of type b go on
// while labels remain.

int button_builder(const PlotCall& c) {
    EngineContext* ctx = c.ctx;
    int nargin = c.nargin;
    double id = -1;
    if (int e = take_id(ctx, &nargin, 2, 5, &id)) return e;
    if (int e = convert_to_float(ctx, nargin - 2, false, nullptr)) return e;
    if (int e = convert_label(ctx, nargin - 1)) return e;
    Text style, type;
    if (nargin >= 4) {
        if (int e = read_text(ctx, nargin - 4, &style)) return e;
    }
    if (nargin >= 3) {
        if (int e = read_text(ctx, nargin - 3, &type)) return e;
    }
    int32_t kind = kButtonKind;
    switch (type.length > 0 ? type.bytes[0] : 'b') {
        case 'b':
        case 'B':
            break;
        case 'c':
        case 'C':
            kind = kCheckBoxKind;
            break;
        case 'r':
        case 'R':
            kind = kRadioButtonKind;
            break;
        default:
            return err::unknownOpt;
    }
    int32_t rows = 0, cols = 0;
    double* value = nullptr;
    if (int e = get_matrix(ctx, nargin - 2, &rows, &cols, &value, nullptr)) return e;
    if (rows > 0 && cols != 1) return err::badSize;
    Text label;
    if (int e = read_label_and_style(ctx, nargin - 1, style, &label)) return e;

    int64_t need = 0;
    int32_t buttons = 0;
    ControlLabels labels(label.bytes, label.length, false);
    while (buttons < rows || (kind == kButtonKind && labels.remain())) {
        need += 10 + packed_text_doubles(labels.next().length);
        ++buttons;
    }
    if (int e = begin_controls(c, need)) return e;

    labels = ControlLabels(label.bytes, label.length, false);
    for (int32_t i = 0; i < buttons; ++i) {
        const double v = kind != kButtonKind ? value[i] : 0;
        if (int e = write_button(c, kind, id, i, v, style, labels.next())) return e;
    }
    drop_below(ctx, 0, nargin);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// pushbutton(label, style, id): a button per label, room checked button by button.

int pushbutton_builder(const PlotCall& c) {
    EngineContext* ctx = c.ctx;
    int nargin = c.nargin;
    double id = -1;
    if (int e = take_id(ctx, &nargin, 1, 3, &id)) return e;
    if (int e = convert_label(ctx, nargin - 1)) return e;
    Text style;
    if (nargin >= 2) {
        if (int e = read_text(ctx, nargin - 2, &style)) return e;
    }
    Text label;
    if (int e = read_label_and_style(ctx, nargin - 1, style, &label)) return e;
    if (int e = plot_begin_list(c.subplot, c.list, c.capacity, c.length)) return e;

    ControlLabels labels(label.bytes, label.length, false);
    for (int32_t i = 0; labels.remain(); ++i) {
        const ControlLabel l = labels.next();
        if (int e = plot_check_room(*c.length, c.capacity, 10 + packed_text_doubles(l.length)))
            return e;
        if (int e = write_button(c, kButtonKind, id, i, 0, style, l)) return e;
    }
    drop_below(ctx, 0, nargin);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// popupmenu(label, entries, selection, style, id): one element holding the label and the
// entries, each entry followed by a zero byte.

int popupmenu_builder(const PlotCall& c) {
    EngineContext* ctx = c.ctx;
    int nargin = c.nargin;
    if (int e = check_args(ctx, nargin, "$Sli[Si")) return e;
    double id = -1;
    if (int e = take_id(ctx, &nargin, 3, 5, &id)) return e;
    double colour = 0;
    Text style;
    if (nargin >= 4) {
        if (int e = read_text(ctx, 0, &style)) return e;
    }
    if (int e = item_colour(style, 0, nullptr, &colour)) return e;
    double selection = 0;
    if (int e = get_real_scalar(ctx, nargin - 3, &selection)) return e;
    // Only the label and the entries stay: the entries are expanded above the label.
    drop_below(ctx, 0, nargin - 2);
    nargin = 2;
    if (int e = convert_label(ctx, 1)) return e;
    int32_t q = 0;
    if (int e = expand_list(ctx, &q)) return e;
    nargin = 1 + q;
    const double chosen = std::trunc(selection);
    if (std::isnan(chosen) || chosen < 1 || chosen > q) return err::indexOutOfRange;
    Text label;
    if (int e = converted_bytes(ctx, q, &label.bytes, &label.length)) return e;

    // Room for the header and the label, then for the text so far before each entry; the text
    // is written once every entry is known to fit.
    constexpr int32_t kHeader = 14;
    if (int e = begin_controls(c, kHeader + packed_text_doubles(label.length))) return e;
    int64_t total = label.length;
    for (int32_t k = 0; k < q; ++k) {
        // Each conversion replaces the entry in place and moves the entries above it.
        int length = 0;
        if (int e = string_to_bytes(ctx, q - 1 - k, false, nullptr, &length)) return e;
        total += length + 1;
        if (int e = plot_check_room(*c.length, c.capacity, kHeader + (total + 7) / 8)) return e;
    }
    const int32_t e = *c.length;
    TextArea text(c.list + e + kHeader);
    if (int err = converted_bytes(ctx, q, &label.bytes, &label.length)) return err;
    text.append(label.bytes, label.length);
    for (int32_t k = 0; k < q; ++k) {
        Text entry;
        if (int err = converted_bytes(ctx, q - 1 - k, &entry.bytes, &entry.length)) return err;
        text.append(entry.bytes, entry.length);
        text.fill(0, 1);
    }
    double* w = c.list + e;
    const auto doubles = static_cast<int32_t>((text.bytes() + 7) / 8);
    w[4] = selection;
    w[5] = -1;
    w[6] = q;
    w[7] = label.length;
    w[8] = static_cast<double>(text.bytes() - label.length);
    w[9] = w[10] = w[11] = w[12] = 0;
    w[13] = colour;
    plot_write_header(c.list, e, kPopupKind, id, 0, nullptr, StyleBlock::kNone,
                      kHeader - 4 + doubles);
    *c.length = e + kHeader + doubles;
    drop_below(ctx, 0, nargin);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// textfield(label, format, value, style, id): a field per element of value, each showing its
// value formatted after its label, with room to edit in place.

int textfield_builder(const PlotCall& c) {
    EngineContext* ctx = c.ctx;
    int nargin = c.nargin;
    if (int e = check_args(ctx, nargin, "$SSR[Si")) return e;
    double id = -1;
    if (int e = take_id(ctx, &nargin, 3, 5, &id)) return e;
    if (int e = convert_label(ctx, nargin - 1)) return e;
    Text style, format;
    if (nargin >= 4) {
        if (int e = read_text(ctx, 0, &style)) return e;
    }
    if (int e = read_text(ctx, nargin - 2, &format)) return e;
    if (format.length > 0 && format.bytes[0] != '%') return err::unknownOpt;
    if (int e = check_format(format)) return e;
    int32_t ndims = 0, numel = 0;
    int32_t dims[2] = {0, 0};
    double* value = nullptr;
    if (int e = get_double_array(ctx, nargin - 3, &ndims, dims, &numel, &value, nullptr)) return e;
    Text label;
    if (int e = read_label_and_style(ctx, nargin - 1, style, &label)) return e;

    int64_t need = 0;
    ControlLabels labels(label.bytes, label.length, true);
    for (int32_t i = 0; i < numel; ++i)
        need += 12 + packed_text_doubles(labels.next().length + 1 + kFieldTail);
    if (int e = begin_controls(c, need)) return e;

    labels = ControlLabels(label.bytes, label.length, true);
    int32_t position = 0;
    for (int32_t i = 0; i < numel; ++i) {
        const ControlLabel l = labels.next();
        FormatItem item;
        if (int e = next_format_item(format, &position, &item)) return e;
        double* w = c.list + *c.length;
        w[4] = w[5] = w[6] = w[7] = 0;
        w[8] = l.row;
        w[9] = value[i];
        if (int err = item_colour(style, i, c.style, &w[10])) return err;
        const int32_t area = l.length + 1 + kFieldTail;
        w[11] = area + 17;  // the element's word for the area: its size plus 17
        char shown[kFieldValueBytes + 1];
        int shown_length = 0;
        fmt_real(shown, &shown_length, value[i], item.precision, item.conversion, 0,
                 item.upper ? kFmtUpper : kFmtNone, kFieldValueBytes);
        TextArea text(w + 12);
        text.append(l.bytes, l.length);
        text.fill(0, 1);
        text.append(shown, shown_length);
        text.fill(0, kFieldTail - shown_length);
        end_control(c, kTextFieldKind, id, i + 1, 8 + packed_text_doubles(area));
    }
    drop_below(ctx, 0, nargin);
    return 0;
}

}  // namespace mervato
