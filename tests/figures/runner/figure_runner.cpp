// Runs one figure case: tests/figures/<area>/<case>.mv is opened as an application in the MV
// test host, laid out (400 x 300 unless its first line is "// figure W H"), redrawn and drawn
// twice: through the recording driver, whose log must equal <case>.calls line for line, and
// through the raster driver, whose picture goes to the gallery and, when <case>.png exists, must
// match it (at most 0.5 % of the pixels may differ by more than 32 in a channel; otherwise the
// difference image goes to the gallery too). With --bless the expected files are written instead:
// the log always, the picture when it exists already or --png is given.
//
//   figure_runner <case.mv> <gallery folder> [--bless] [--png]
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "mv/mv.h"
#include "mv/support/mv_test_host.h"
#include "mv/support/test_rows.h"
#include "render/raster/raster_driver.h"
#include "render/support/recording_driver.h"
#include "figure_compare.h"

namespace mervato {
namespace {

namespace fs = std::filesystem;

constexpr size_t kBlockSize = size_t{4} << 20;
constexpr size_t kBlockLimit = size_t{64} << 20;

struct FigureCase {
    fs::path source;
    std::string text;
    int width = 400;
    int height = 300;
};

bool read_file(const fs::path& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream text;
    text << in.rdbuf();
    out = text.str();
    return true;
}

// Reads "// figure W H" from the first line when it is there.
bool read_size(FigureCase& c) {
    int w = 0, h = 0;
    if (std::sscanf(c.text.c_str(), "// figure %d %d", &w, &h) != 2) return true;
    if (w < 1 || h < 1 || w > 4096 || h > 4096) {
        std::fprintf(stderr, "%s: figure size %d x %d out of range\n", c.source.c_str(), w, h);
        return false;
    }
    c.width = w;
    c.height = h;
    return true;
}

// Opens, lays out, redraws and draws the case with the driver and device; false (with a message)
// when the application cannot be opened or initialised.
bool draw_case(const FigureCase& c, const GraphicsDriver& driver, void* device) {
    testing::MVTestHost host(kBlockSize, kBlockLimit);
    testing::install_test_rows(host);
    mv_set_graphics_driver(host.ctx(), &driver);
    mv_set_graphics_user(host.ctx(), device);
    const std::string name = c.source.filename().string();
    int32_t instance = -1;
    int status = mv_open_file(host.holder(), &instance, nullptr, name.data(),
                              int32_t(name.size()), nullptr, c.text.data(),
                              int32_t(c.text.size()), false, nullptr, nullptr, nullptr);
    if (status == 0) status = mv_init_instance(host.holder(), instance);
    if (status != 0) {
        std::fprintf(stderr, "%s: the application fails with %d\n%s", c.source.c_str(), status,
                     host.take_output(2).c_str());
        return false;
    }
    mv_resize(host.holder(), instance, 0, c.width, 0, c.height);
    status = mv_redraw(host.holder(), instance);
    if (status != 0) {
        std::fprintf(stderr, "%s: redraw fails with %d\n%s", c.source.c_str(), status,
                     host.take_output(2).c_str());
        return false;
    }
    mv_draw(host.ctx(), instance);
    mv_set_graphics_driver(host.ctx(), nullptr);
    return true;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Compares the log with the expected one; reports the first difference.
bool same_log(const fs::path& expected_path, const std::string& log) {
    std::string expected;
    if (!read_file(expected_path, expected)) {
        std::fprintf(stderr, "%s: missing; tools/bless-figure writes it\n",
                     expected_path.c_str());
        return false;
    }
    const std::vector<std::string> want = lines_of(expected), got = lines_of(log);
    for (size_t i = 0; i < want.size() || i < got.size(); ++i) {
        const char* w = i < want.size() ? want[i].c_str() : "(end of log)";
        const char* g = i < got.size() ? got[i].c_str() : "(end of log)";
        if (i >= want.size() || i >= got.size() || want[i] != got[i]) {
            std::fprintf(stderr, "%s: line %zu differs\n  expected: %s\n  actual:   %s\n",
                         expected_path.c_str(), i + 1, w, g);
            return false;
        }
    }
    return true;
}

// Compares the picture with the reference; on a mismatch writes the difference image.
bool same_picture(const fs::path& reference_path, const RasterImage& picture,
                  const fs::path& difference_path) {
    const RasterImage reference(reference_path.c_str());
    RasterImage difference(picture.width(), picture.height());
    const testing::PictureComparison result =
        testing::compare_pictures(picture, reference, &difference);
    if (!result.same_size) {
        std::fprintf(stderr, "%s: cannot be read or is %d x %d; the figure is %d x %d\n",
                     reference_path.c_str(), reference.width(), reference.height(),
                     picture.width(), picture.height());
        return false;
    }
    if (result.matches()) return true;
    difference.write_png(difference_path.c_str());
    std::fprintf(stderr, "%s: %ld pixels differ (at most %ld may); see %s\n",
                 reference_path.c_str(), result.differing, result.allowed,
                 difference_path.c_str());
    return false;
}

bool write_text(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    return bool(out);
}

int run(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: figure_runner <case.mv> <gallery folder> [--bless] [--png]\n");
        return 2;
    }
    FigureCase c;
    c.source = argv[1];
    const fs::path gallery = argv[2];
    bool bless = false, png = false;
    for (int i = 3; i < argc; ++i) {
        const std::string flag = argv[i];
        bless = bless || flag == "--bless";
        png = png || flag == "--png";
    }
    if (!read_file(c.source, c.text)) {
        std::fprintf(stderr, "%s: cannot be read\n", c.source.c_str());
        return 1;
    }
    if (!read_size(c)) return 1;
    const fs::path base = fs::path(c.source).replace_extension();
    const std::string stem = c.source.stem().string();
    std::error_code ignored;
    fs::create_directories(gallery, ignored);

    const GraphicsDriver recording_driver = testing::recording_driver();
    testing::Recording recording;
    if (!draw_case(c, recording_driver, &recording)) return 1;
    if (recording.open_clips != 0 || recording.clip_underflow)
        std::fprintf(stderr, "%s: push_clip and pop_clip do not pair\n", c.source.c_str());

    const GraphicsDriver raster_driver = raster_graphics_driver();
    RasterImage picture(c.width, c.height);
    if (!draw_case(c, raster_driver, &picture.device())) return 1;
    const fs::path gallery_picture = gallery / (stem + ".png");
    picture.write_png(gallery_picture.c_str());
    write_text(gallery / (stem + ".calls"), recording.text());

    const fs::path calls_path = base.string() + ".calls";
    const fs::path png_path = base.string() + ".png";
    if (bless) {
        bool ok = write_text(calls_path, recording.text());
        if (png || fs::exists(png_path)) ok = picture.write_png(png_path.c_str()) && ok;
        std::printf("%s: blessed %s%s\n", c.source.c_str(), calls_path.filename().c_str(),
                    png || fs::exists(png_path) ? " and the picture" : "");
        return ok ? 0 : 1;
    }
    bool ok = recording.open_clips == 0 && !recording.clip_underflow;
    ok = same_log(calls_path, recording.text()) && ok;
    if (fs::exists(png_path))
        ok = same_picture(png_path, picture, gallery / (stem + ".difference.png")) && ok;
    return ok ? 0 : 1;
}

}  // namespace
}  // namespace mervato

int main(int argc, char** argv) {
    return mervato::run(argc, argv);
}
