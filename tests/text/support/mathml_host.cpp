/*
 * Connects the renderer's callbacks to a MathmlHost. The constructor registers the free functions
 * below with this as their user pointer; they cast it back and append to the host's public
 * records. Text reaches them as bytes or as 16-bit units, depending on the renderer's utf8 flag,
 * and is recorded as UTF-8 either way. draw lays the text out first and renders only if that
 * succeeded.
 */
#include "mathml_host.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace mervato::testing {
namespace {

// length counts bytes in UTF-8 mode and 16-bit units otherwise. Each unit is encoded alone in one
// to three bytes: 0x3B1 gives 0xCE 0xB1.
std::string to_utf8(const void* text, int length, bool utf8) {
    if (utf8) return std::string(static_cast<const char*>(text), static_cast<size_t>(length));
    std::string out;
    const auto* s = static_cast<const uint16_t*>(text);
    for (int i = 0; i < length; ++i) {
        const uint32_t c = s[i];
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The inverse for test input. It expects complete sequences of at most three bytes: the lead byte
// alone decides how many bytes are read.
std::u16string to_utf16(const std::string& text) {
    std::u16string out;
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out += static_cast<char16_t>(c);
            i += 1;
        } else if (c < 0xE0) {
            out += static_cast<char16_t>(((c & 0x1F) << 6) | (text[i + 1] & 0x3F));
            i += 2;
        } else {
            out += static_cast<char16_t>(((c & 0x0F) << 12) | ((text[i + 1] & 0x3F) << 6) |
                                         (text[i + 2] & 0x3F));
            i += 3;
        }
    }
    return out;
}

// Counts the bytes that do not have the form 10xxxxxx, so a two-byte letter counts once.
int characters(const std::string& utf8) {
    int n = 0;
    for (char c : utf8)
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

// A null pointer means no color, which stays distinct from black, {0, 0, 0}.
Color color_of(const uint8_t* c) {
    if (c == nullptr) return std::nullopt;
    return std::array<int, 3>{c[0], c[1], c[2]};
}

MathmlHost* host_of(void* user) {
    return static_cast<MathmlHost*>(user);
}

// Fills slots 2 to 4 with bottom, top and width and leaves slots 0 and 1 alone. Width follows
// characters, not bytes: two letters are 20 wide at level 0 and 14 at level 1.
void measure(const void* text, int length, int level, uint8_t italic, uint8_t bold, double* metrics,
             void* user) {
    MathmlHost* h = host_of(user);
    const std::string shown = to_utf8(text, length, h->renderer.utf8 != 0);
    h->measures.push_back({shown, length, level, italic != 0, bold != 0});
    const int n = characters(shown);
    metrics[2] = level == 0 ? -2 : -1;
    metrics[3] = level == 0 ? 8 : 5;
    metrics[4] = (level == 0 ? 10 : 7) * n;
}

void draw_text(const void* text, int length, int level, uint8_t italic, uint8_t,
               const uint8_t* color, double x, double y, void* user) {
    MathmlHost* h = host_of(user);
    h->texts.push_back({to_utf8(text, length, h->renderer.utf8 != 0), length, level, italic != 0,
                        color_of(color), x, y});
}

void draw_lines(const double* x, const double* y, int n, int level, const uint8_t* color,
                void* user) {
    host_of(user)->lines.push_back(
        {std::vector<double>(x, x + n), std::vector<double>(y, y + n), level, color_of(color)});
}

void* allocate(size_t size, void* user) {
    MathmlHost* h = host_of(user);
    h->sizes.push_back(size);
    // The count is raised before the comparison, so refuse 3 fails the third request and grants
    // the fourth, while 0 matches none.
    if (++h->requests == h->refuse) return nullptr;
    void* block = std::malloc(size);
    h->live[block] = size;
    return block;
}

void release(void* block, void* user) {
    MathmlHost* h = host_of(user);
    // A pointer missing from live was not handed out or was already released.
    if (h->live.erase(block) == 0) ++h->bad_frees;
    std::free(block);
}

}  // namespace

MathmlHost::MathmlHost(bool utf8) : utf8_(utf8) {
    init_mathml_renderer(&renderer, utf8);
    set_mathml_draw_callbacks(&renderer, measure, draw_text, draw_lines, this);
    set_mathml_allocator(&renderer, allocate, release, this);
}

MathmlHost::~MathmlHost() {
    // Runs before the members are destroyed, so release can still update live and bad_frees.
    free_mathml(&renderer);
}

int MathmlHost::layout(const std::string& text) {
    // Both forms are kept in members, so the characters stay valid after this call, until the next
    // layout.
    narrow_ = text;
    wide_ = to_utf16(text);
    if (utf8_)
        return layout_mathml(&renderer, narrow_.data(), static_cast<int>(narrow_.size()), &root);
    return layout_mathml(&renderer, wide_.data(), static_cast<int>(wide_.size()), &root);
}

int MathmlHost::render() {
    return render_mathml(&renderer);
}

int MathmlHost::draw(const std::string& text) {
    const int code = layout(text);
    return code != 0 ? code : render();
}

const TextCall& MathmlHost::text(const std::string& shown) const {
    const TextCall* found = nullptr;
    int n = 0;
    for (const TextCall& call : texts)
        if (call.text == shown) found = &call, ++n;
    EXPECT_EQ(n, 1) << "text calls showing " << shown;
    // EXPECT_EQ does not stop the test, so a missing text still needs something to refer to; the
    // absurd position makes later comparisons fail instead of crash. With several matches the last
    // one is returned.
    static const TextCall kNone{"", 0, -1, false, std::nullopt, -1e300, -1e300};
    return found != nullptr ? *found : kNone;
}

// Null when fewer than three measures were recorded. The pointer is into a vector, so another
// layout may invalidate it.
const MeasureCall* first_text_measure(const MathmlHost& host) {
    return host.measures.size() > 2 ? &host.measures[2] : nullptr;
}

}  // namespace mervato::testing
