// Lays out and draws the input as MathML with the debug drawings on. Header: [0] bit 0 set:
// the text is 16-bit characters (byte pairs, low byte first), else UTF-8; [1] the allocator's
// budget of requests (0: none), after which every request is refused. Every coordinate handed
// to a callback must be finite, no element may draw more than one text, and no block may be
// left allocated, whatever the layout or the drawing returns.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "text/text.h"

namespace {

struct Host {
    int budget;  // requests left; -1: unlimited
    long live = 0;
    long texts = 0;
};

void require(bool condition) {
    if (!condition) std::abort();
}

void measure(const void* text, int length, int level, uint8_t, uint8_t bold, double* metrics,
             void*) {
    require(text != nullptr && length > 0 && level >= 0 && bold == 0);
    metrics[2] = level == 0 ? -2 : -1;
    metrics[3] = level == 0 ? 8 : 5;
    metrics[4] = (level == 0 ? 10 : 7) * length;
}

void draw_text(const void* text, int length, int level, uint8_t, uint8_t, const uint8_t*, double x,
               double y, void* user) {
    require(text != nullptr && length > 0 && level >= 0);
    require(std::isfinite(x) && std::isfinite(y));
    ++static_cast<Host*>(user)->texts;
}

void draw_lines(const double* x, const double* y, int n, int level, const uint8_t*, void*) {
    require(n > 0 && level >= 0);
    for (int i = 0; i < n; ++i)
        require(std::isfinite(x[i]) && std::isfinite(y[i]));
}

void* allocate(size_t size, void* user) {
    auto* host = static_cast<Host*>(user);
    if (host->budget == 0) return nullptr;
    if (host->budget > 0) --host->budget;
    ++host->live;
    return std::malloc(size);
}

void release(void* block, void* user) {
    --static_cast<Host*>(user)->live;
    std::free(block);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const bool utf8 = (data[0] & 1) == 0;
    Host host{data[1] == 0 ? -1 : data[1]};
    const uint8_t* text = data + 2;
    int length = static_cast<int>(size - 2);
    std::unique_ptr<uint16_t[]> units;
    const void* source = text;
    if (!utf8) {
        length /= 2;
        units.reset(new uint16_t[static_cast<size_t>(length) + 1]);
        for (int i = 0; i < length; ++i)
            units[static_cast<size_t>(i)] =
                static_cast<uint16_t>(text[2 * i] | (text[2 * i + 1] << 8));
        source = units.get();
    }

    mervato::MathmlRenderer renderer;
    mervato::init_mathml_renderer(&renderer, utf8);
    mervato::set_mathml_draw_callbacks(&renderer, measure, draw_text, draw_lines, &host);
    mervato::set_mathml_allocator(&renderer, allocate, release, &host);
    double* root = nullptr;
    if (mervato::layout_mathml(&renderer, source, length, &root) == 0) {
        const long elements = renderer.layout->count;
        if (root != nullptr) {
            require(std::isfinite(root[2]) && std::isfinite(root[3]) && std::isfinite(root[4]));
            root[0] = -root[4] / 2;  // centred, as the figure renderer places a drawing
            root[1] = -root[3];
        }
        renderer.outline_boxes = 1;
        renderer.mark_origins = 1;
        (void)mervato::render_mathml(&renderer);
        require(host.texts <= elements);
    }
    mervato::free_mathml(&renderer);
    require(host.live == 0 && renderer.layout == nullptr && renderer.buffer == nullptr);
    return 0;
}
