/*
 * A graphics driver that draws nothing: its callbacks write each call they get as one line of text
 * into the Recording passed as the device pointer, and keep some calls as data too (clips, fills,
 * polylines, markers). A callback first does what must happen even without a log, such as clip
 * depth or measured sizes, then asks count() whether to log. With null_sink set, calls are still
 * counted but no text is built. recording_driver() hands out the filled callback table, and
 * Recording::text() joins the lines for comparison.
 */
#include "render/support/recording_driver.h"

#include <charconv>
#include <cinttypes>
#include <cstdio>

namespace mervato::testing {
namespace {

// The device pointer must be the address of a live Recording; the cast from void* cannot check
// this.
Recording& recording_of(void* device) {
    return *static_cast<Recording*>(device);
}

// Counts the call; answers whether it is to be logged.
bool count(Recording& r) {
    r.call_count += 1;
    return !r.null_sink;
}

// Zero-padded to eight digits without a prefix: 255 gives 000000ff.
std::string hex32(uint32_t value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%08" PRIx32, value);
    return buffer;
}

// Zero stands for an unset character and gives none; a dash gives '-', a newline '\x0a'.
std::string character(char c) {
    if (c == 0) return "none";
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F && c != '\\' && c != '\'') return std::string("'") + c + "'";
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "'\\x%02x'", byte);
    return buffer;
}

// Text bytes in double quotes; quote, backslash and bytes outside printable ASCII escaped.
std::string quoted(const char* text, int length) {
    if (text == nullptr) return "null";
    std::string out = "\"";
    for (int i = 0; i < length; ++i) {
        // Through unsigned char, a byte such as 0xE9 prints as \xe9; a negative char would be
        // sign-extended by the %02x conversion and fail the range test differently.
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '"' || byte == '\\') {
            out += '\\';
            out += static_cast<char>(byte);
        } else if (byte >= 0x20 && byte < 0x7F) {
            out += static_cast<char>(byte);
        } else {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\x%02x", byte);
            out += buffer;
        }
    }
    return out + "\"";
}

std::string colour_text(const uint32_t* colour) {
    return colour == nullptr ? "null" : "0x" + hex32(*colour);
}

std::string numbers(std::initializer_list<double> values) {
    std::string out;
    for (double v : values) {
        // An empty string marks the first value, which works because format_number() never returns
        // empty text.
        if (!out.empty()) out += ", ";
        out += format_number(v);
    }
    return out;
}

// FNV-1a over the bytes of the given planes.
uint64_t plane_hash(const uint8_t* const* planes, int count, long bytes) {
    // One running hash covers the planes in order, so swapping two differing planes normally
    // changes it. A null plane adds nothing, and with zero bytes the starting value comes back
    // unchanged.
    uint64_t hash = 0xcbf29ce484222325ull;
    for (int p = 0; p < count; ++p) {
        if (planes[p] == nullptr) continue;
        for (long i = 0; i < bytes; ++i) {
            hash ^= planes[p][i];
            hash *= 0x100000001b3ull;
        }
    }
    return hash;
}

void record_push_clip(double x1, double x2, double y1, double y2, void* device) {
    Recording& r = recording_of(device);
    // Raised before the null-sink return, so that pushes and pops can be checked for balance even
    // when nothing is logged.
    r.open_clips += 1;
    if (!count(r)) return;
    r.clips.push_back({x1, x2, y1, y2});
    r.lines.push_back("push_clip(" + numbers({x1, x2, y1, y2}) + ")");
}

void record_pop_clip(void* device) {
    Recording& r = recording_of(device);
    // Tested before the decrement: a pop at depth 0 sets the flag and leaves the depth at -1. A
    // later push brings the depth back to 0, but the flag stays set, so the mismatch is not lost.
    if (r.open_clips == 0) r.clip_underflow = true;
    r.open_clips -= 1;
    if (count(r)) r.lines.push_back("pop_clip()");
}

void record_polyline(const double* x, const double* y, int n, const PlotStyle* style,
                     void* device) {
    Recording& r = recording_of(device);
    if (!count(r)) return;
    DrawCall call;
    std::string line = "draw_polyline(" + std::to_string(n);
    // Missing coordinates are logged as null and the call is kept without points. With n = 2 and
    // points (0, 0) and (1, 2.5) the line starts draw_polyline(2, (0, 0), (1, 2.5).
    if (n > 0 && (x == nullptr || y == nullptr)) {
        line += ", null";
    } else {
        for (int i = 0; i < n; ++i) {
            call.points.emplace_back(x[i], y[i]);
            line += ", (" + numbers({x[i], y[i]}) + ")";
        }
    }
    // Copied by value, so the record does not depend on the caller's style afterwards; a null
    // style leaves the default of DrawCall.
    if (style != nullptr) call.style = *style;
    line += ", " + (style == nullptr ? std::string("null") : format_style(*style)) + ")";
    r.calls.push_back(std::move(call));
    r.lines.push_back(std::move(line));
}

void record_marker(double x, double y, double rx, double ry, const PlotStyle* style,
                   void* device) {
    Recording& r = recording_of(device);
    if (!count(r)) return;
    DrawCall call;
    call.marker = true;
    // The second pair holds rx and ry, not a second position.
    call.points = {{x, y}, {rx, ry}};
    if (style != nullptr) call.style = *style;
    r.calls.push_back(std::move(call));
    r.lines.push_back("draw_marker(" + numbers({x, y, rx, ry}) + ", " +
                      (style == nullptr ? std::string("null") : format_style(*style)) + ")");
}

void record_text(double x, double y, const char* text, int length, uint32_t flags,
                 const uint32_t* colour, void* device) {
    Recording& r = recording_of(device);
    if (!count(r)) return;
    r.lines.push_back("draw_text(" + numbers({x, y}) + ", " + quoted(text, length) + ", " +
                      std::to_string(length) + ", flags " + std::to_string(flags) + ", " +
                      colour_text(colour) + ")");
}

void record_measure(const char* text, int length, double* width, double* height, double* descent,
                    double* axis, void* device) {
    Recording& r = recording_of(device);
    // The outputs are written even for a null sink, since the caller lays out with them. Width
    // depends on the byte count alone, never on the text, which makes layouts repeatable; a
    // negative length counts as 0.
    if (width != nullptr) *width = kFakeCharWidth * (length > 0 ? length : 0);
    if (height != nullptr) *height = kFakeTextHeight;
    if (descent != nullptr) *descent = kFakeTextDescent;
    if (axis != nullptr) *axis = kFakeTextAxis;
    if (count(r)) r.lines.push_back("measure_text(" + quoted(text, length) + ")");
}

void record_font(const char* name, double size, int style, const uint32_t* colour,
                 void* device) {
    Recording& r = recording_of(device);
    if (!count(r)) return;
    // Unlike the text callbacks, this one gets no length, so the name must end in a zero byte.
    const std::string shown = name == nullptr ? "null" : quoted(name, int(std::string(name).size()));
    r.lines.push_back("select_font(" + shown + ", " + format_number(size) + ", " +
                      std::to_string(style) + ", " + colour_text(colour) + ")");
}

void record_focus_rect(double x1, double y1, double x2, double y2, void* device) {
    Recording& r = recording_of(device);
    if (count(r)) r.lines.push_back("draw_focus_rect(" + numbers({x1, y1, x2, y2}) + ")");
}

void record_image(double x, double y, int width, int height, int xrep, int yrep,
                  const uint8_t* red_or_grey, const uint8_t* green, const uint8_t* blue,
                  void* device) {
    Recording& r = recording_of(device);
    if (!count(r)) return;
    // Both green and blue are needed for rgb; if either is null, the first plane alone is hashed
    // as grey.
    const bool colour = green != nullptr && blue != nullptr;
    const uint8_t* planes[3] = {red_or_grey, green, blue};
    // One byte per pixel and plane, rows without padding: 20 x 10 in rgb hashes 3 x 200 bytes. A
    // size of zero or less reads no pixels.
    const long bytes = width > 0 && height > 0 ? long(width) * height : 0;
    char hash[24];
    std::snprintf(hash, sizeof hash, "%016" PRIx64, plane_hash(planes, colour ? 3 : 1, bytes));
    r.lines.push_back("draw_image(" + numbers({x, y}) + ", " + std::to_string(width) + ", " +
                      std::to_string(height) + ", " + std::to_string(xrep) + ", " +
                      std::to_string(yrep) + ", " + (colour ? "rgb " : "grey ") + hash + ")");
}

void record_get_scale(double* sx, double* sy, void* device) {
    Recording& r = recording_of(device);
    // Unit scale, answered before the null-sink test because the caller needs it in either case.
    if (sx != nullptr) *sx = 1.0;
    if (sy != nullptr) *sy = 1.0;
    if (count(r)) r.lines.push_back("get_scale()");
}

void record_fill(double x1, double y1, double x2, double y2, int kind, void* device) {
    Recording& r = recording_of(device);
    if (!count(r)) return;
    // Stored as x1, x2, y1, y2, the order used for clips, while the logged line keeps the argument
    // order x1, y1, x2, y2.
    r.fills.push_back({x1, x2, y1, y2});
    r.lines.push_back("fill_rect(" + numbers({x1, y1, x2, y2}) + ", " + std::to_string(kind) +
                      ")");
}

}  // namespace

// Outside the unnamed namespace so that other files can refer to it; recording_driver() does not
// assign it.
void record_selection_frame(double x1, double y1, double x2, double y2, int on, void* device) {
    Recording& r = recording_of(device);
    if (count(r))
        r.lines.push_back("draw_selection_frame(" + numbers({x1, y1, x2, y2}) + ", " +
                          std::to_string(on) + ")");
}

std::string Recording::text() const {
    std::string out;
    // Every line ends in a newline, the last included; an empty recording gives an empty string.
    for (const std::string& line : lines) out += line + "\n";
    return out;
}

std::string format_number(double value) {
    char buffer[64];
    // Without a precision, to_chars gives the shortest text that reads back as the same double,
    // independent of locale: 0.1 stays 0.1 and 400.0 becomes 400. It writes no terminating zero,
    // hence the string built from result.ptr.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string format_style(const PlotStyle& s) {
    char flags[8];
    std::snprintf(flags, sizeof flags, "0x%02x", unsigned(s.flags));
    return "{width " + std::to_string(s.line_width) + " size " + std::to_string(s.marker_size) +
           " line " + character(s.line_kind) + " marker " + character(s.marker) + " flags " +
           flags + " colours " + hex32(s.line_colour) + " " + hex32(s.fill_colour) + " " +
           hex32(s.marker_edge_colour) + " " + hex32(s.marker_face_colour) + "}";
}

GraphicsDriver recording_driver() {
    // Value-initialised, so members not assigned below start out null or zero. The table holds no
    // Recording; the caller passes one as the device.
    GraphicsDriver driver{};
    driver.push_clip = record_push_clip;
    driver.pop_clip = record_pop_clip;
    driver.draw_polyline = record_polyline;
    driver.draw_marker = record_marker;
    driver.draw_text = record_text;
    driver.measure_text = record_measure;
    driver.select_font = record_font;
    driver.draw_focus_rect = record_focus_rect;
    driver.draw_image = record_image;
    driver.get_scale = record_get_scale;
    driver.fill_rect = record_fill;
    set_screen_metrics(driver);
    return driver;
}

}  // namespace mervato::testing
