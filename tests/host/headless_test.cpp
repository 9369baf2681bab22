// The run without a window: the demonstration application packed by mvpack is loaded from the
// packed executable and its first figure is written as a PNG in the settings' background; files
// without an image give an error and write nothing.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/headless.h"
#include "render/raster/raster_driver.h"
#include "support/fake_settings.h"
#include "support/scratch_files.h"

// Fontconfig keeps its caches for the whole process; the raster driver's text reaches them.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

namespace mervato {
namespace {

std::string scratch(const std::string& name) {
    return testing::scratch_path("headless", name);
}

// The demonstration application packed behind a copy of mvpack, made once.
const std::string& packed_demo() {
    static const std::string path = [] {
        const std::string out = scratch("demo");
        std::remove(out.c_str());
        const std::string command = std::string(MV_MVPACK) + " " + MV_MVPACK + " " +
                                    MV_SOURCE_DIR "/examples/demo.mv " + out + " 2>/dev/null";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? out : std::string();
    }();
    return path;
}

bool exists(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f != nullptr) std::fclose(f);
    return f != nullptr;
}

TEST(Headless, WritesTheFirstFigureInTheSettingsBackground) {
    ASSERT_FALSE(packed_demo().empty());
    struct Case {
        const char* what;
        const char* bk_color;  // null: no settings store
        uint32_t rgb;          // 0xRRGGBB of the figure's background
    };
    const Case cases[] = {
        {"defaults", nullptr, 0xE5E5E5},
        {"BkColor 0x3366CC is red CC, green 66, blue 33", "0x3366CC", 0xCC6633},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::FakeSettings settings;
        if (c.bk_color != nullptr) settings.put("BkColor", c.bk_color);
        const std::string png = scratch("figure.png");
        std::remove(png.c_str());
        ASSERT_EQ(run_image_headless(packed_demo().c_str(), png.c_str(),
                                     c.bk_color != nullptr ? &settings : nullptr),
                  0);
        RasterImage picture(png.c_str());
        ASSERT_TRUE(picture.ok());
        EXPECT_EQ(picture.width(), kHeadlessWidth);
        EXPECT_EQ(picture.height(), kHeadlessHeight);
        // Four plots in two rows of two: the corners, the margins where they meet and the
        // frameless plot of formulas at the bottom right show the background, the plot of
        // signals at the top left its white frame.
        const int probes[][2] = {{0, 0}, {639, 0}, {0, 479}, {639, 479}, {320, 240}, {340, 300}};
        for (const auto& p : probes)
            EXPECT_EQ(picture.pixel(p[0], p[1]), c.rgb) << p[0] << ", " << p[1];
        EXPECT_EQ(picture.pixel(240, 180), 0xFFFFFFu);
    }
}

TEST(Headless, FilesWithoutAnImageWriteNothing) {
    const std::string tiny = scratch("tiny");
    {
        std::FILE* f = std::fopen(tiny.c_str(), "wb");
        std::fputs("ab", f);
        std::fclose(f);
    }
    struct Case {
        const char* what;
        std::string executable;
    };
    const Case cases[] = {
        {"missing file", scratch("missing")},
        {"file under 4 bytes", tiny},
        {"executable without an image", MV_MVPACK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string png = scratch("none.png");
        std::remove(png.c_str());
        EXPECT_NE(run_image_headless(c.executable.c_str(), png.c_str()), 0);
        EXPECT_FALSE(exists(png));
    }
}

TEST(Headless, UnwritablePngIsAnError) {
    ASSERT_FALSE(packed_demo().empty());
    EXPECT_NE(run_image_headless(packed_demo().c_str(), scratch("no/such/folder.png").c_str()), 0);
}

}  // namespace
}  // namespace mervato
