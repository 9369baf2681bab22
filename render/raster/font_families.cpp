// Face names resolve to one explicit family, the same on every machine that has the fonts the
// README installs: the faces that figures and applications name by habit go to their
// metric-compatible Liberation twins (or to DejaVu for the generic names), a family that is
// installed under its own name to itself, and every other name to one fallback family. The
// font configuration's own preference among whatever is installed is never asked.
#include <fontconfig/fontconfig.h>

#include <array>
#include <cstdio>
#include <mutex>
#include <string_view>

#include "render/raster/raster_driver.h"

namespace mervato {

namespace {

struct FaceAlias {
    std::string_view face;
    const char* family;
};

constexpr FaceAlias kFaceAliases[] = {
    {"Arial", "Liberation Sans"},
    {"Helvetica", "Liberation Sans"},
    {"Times", "Liberation Serif"},
    {"Times New Roman", "Liberation Serif"},
    {"Courier", "Liberation Mono"},
    {"Courier New", "Liberation Mono"},
    {"sans-serif", "DejaVu Sans"},
    {"sans", "DejaVu Sans"},
    {"serif", "DejaVu Serif"},
    {"monospace", "DejaVu Sans Mono"},
    {"mono", "DejaVu Sans Mono"},
};

bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

bool installed(const char* family) {
    FcPattern* pattern = FcPatternCreate();
    if (pattern == nullptr) return false;
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet* fonts = objects != nullptr ? FcFontList(nullptr, pattern, objects) : nullptr;
    const bool found = fonts != nullptr && fonts->nfont > 0;
    if (fonts != nullptr) FcFontSetDestroy(fonts);
    if (objects != nullptr) FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return found;
}

// Names asked for lately and whether each is installed, so that a figure's many texts ask the
// font configuration once. Fixed room: the screen driver's callbacks allocate nothing.
constexpr size_t kRememberedNames = 16;
constexpr size_t kLongestRememberedName = 63;

struct Resolution {
    char face[kLongestRememberedName + 1] = {};
    bool is_installed = false;
};

struct Remembered {
    std::mutex lock;
    std::array<Resolution, kRememberedNames> names{};
    size_t next = 0;
};

Remembered& remembered() {
    static Remembered r;
    return r;
}

}  // namespace

const char* resolve_font_family(const char* face) {
    const std::string_view name = face != nullptr ? face : "";
    for (const FaceAlias& alias : kFaceAliases)
        if (same_name(name, alias.face)) return alias.family;
    // A name longer than any family's is nothing installed.
    if (name.empty() || name.size() > kLongestRememberedName) return kFallbackFontFamily;
    Remembered& r = remembered();
    std::lock_guard<std::mutex> hold(r.lock);
    for (const Resolution& known : r.names)
        if (name == known.face) return known.is_installed ? face : kFallbackFontFamily;
    Resolution& slot = r.names[r.next];
    r.next = (r.next + 1) % kRememberedNames;
    std::snprintf(slot.face, sizeof slot.face, "%s", face);
    slot.is_installed = installed(face);
    return slot.is_installed ? face : kFallbackFontFamily;
}

}  // namespace mervato
