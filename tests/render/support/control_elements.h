// Payloads of control elements (words 4 on) as the plot commands write them, and a panel of
// twenty controls written by the commands themselves, for the renderer's control tests, its
// benchmark and its allocation count.
#pragma once

#include <string>
#include <vector>

#include "mv/mv.h"
#include "render/support/display_list_builder.h"

namespace mervato::testing {

// Starts from an empty vector, so the result holds just what append_text adds for this text; the
// builders below put the byte count in a word of its own ahead of it.
inline std::vector<double> packed(const std::string& text) {
    std::vector<double> words;
    DisplayListBuilder::append_text(words, text);
    return words;
}

// `words` must be a different vector from `to`, since inserting a vector's own range into itself
// is undefined.
inline void append(std::vector<double>& to, const std::vector<double>& words) {
    to.insert(to.end(), words.begin(), words.end());
}

inline std::vector<double> text_row(const std::string& text) {
    std::vector<double> p = {double(text.size())};
    append(p, packed(text));
    return p;
}

// The colours carry no count of their own: with 2 values and 2 colours, the values fill indices 8
// and 9, the colours 10 and 11, and the label's length lands at 12.
inline std::vector<double> slider(double lo, double hi, double column,
                                  const std::vector<double>& values,
                                  const std::vector<double>& colours, const std::string& label) {
    std::vector<double> p = {lo, hi, column, 0, 0, 0, 0, double(values.size())};
    append(p, values);
    append(p, colours);
    p.push_back(double(label.size()));
    append(p, packed(label));
    return p;
}

inline std::vector<double> button(double value, double colour, const std::string& label) {
    std::vector<double> p = {value, 0, 0, 0, colour, double(label.size())};
    append(p, packed(label));
    return p;
}

// The label has no terminator, so its length gets a word apart from that of the items. "Mode" with
// "sine" and "square" gives 4 and 5 + 7 = 12, each item counting its closing NUL.
inline std::vector<double> popup(double selected, double open,
                                 const std::vector<std::string>& items,
                                 const std::string& label = "Mode") {
    std::string text = label;
    for (const std::string& item : items)
        text += item + std::string(1, '\0');
    std::vector<double> p = {selected,
                             open,
                             double(items.size()),
                             double(label.size()),
                             double(text.size() - label.size()),
                             0,
                             0,
                             0,
                             0,
                             double(kColourBlack)};
    append(p, packed(text));
    return p;
}

inline std::vector<double> text_field(double column, const std::string& label,
                                      const std::string& value) {
    // The value is padded with NULs to 17 bytes, so "k" and "3.25" make 1 + 1 + 17 = 19. A value
    // over 17 bytes wraps the unsigned subtraction, and the string constructor throws.
    std::string area = label + std::string(1, '\0') + value + std::string(17 - value.size(), '\0');
    std::vector<double> p = {
        0, 0, 0, 0, column, 3.25, double(0xFF0000FFu), double(area.size() + 17)};
    append(p, packed(area));
    return p;
}

inline std::vector<double> tab_stops(int n, const std::string& headings) {
    std::vector<double> p = {double(n)};
    // Keeps the count at index 0 and adds n zeros, so for n = 3 the headings' length follows at
    // index 4. n must not be negative: -1 would drop the count itself.
    p.resize(1 + n, 0.0);
    p.push_back(double(headings.size()));
    append(p, packed(headings));
    return p;
}

// The body of a draw handler writing twenty controls under tab stops, a text row among them.
inline const char* const kPanelBody =
    "settabs('Name\\tValue\\tMore');\n"
    "  text('Panel\\tof\\ttwenty');\n"
    "  slider('a\\tb\\nc\\td', [1 2; 2 1; 0 3; 3 0], [0 3]);\n"
    "  slider('Gain', 10, [1 100], 'l');\n"
    "  button('x\\ny\\nz', [1; 0; 1], 'c');\n"
    "  button('r1\\nr2\\nr3', [0; 1; 0], 'r');\n"
    "  pushbutton('Go\\nStop\\nReset');\n"
    "  popupmenu('Mode', {'sine', 'square', 'triangle'}, 2);\n"
    "  popupmenu('Rate', {'slow', 'fast'}, 1);\n"
    "  textfield('k\\tT\\nu\\tv', '%.3g', [3.25 0.5 1 2]);";

}  // namespace mervato::testing
