// The run without a window: the demonstration application packed by mvpack is loaded from the
// packed executable and its first figure is written as a PNG in the settings' background; files
// without an image give an error and write nothing. Draw handlers with a million points, a
// 120 x 120 and a 200 x 200 surface are drawn whole; a handler that asks for more than the
// memory limit, or a surface that the plot memory cannot hold, fails once and writes no figure.
// The console shows what the application prints, the engine's error reports and the reason why
// no figure was written; files the application writes end their lines as the "t" of their mode
// asks. A file left open or a console stream that refuses what was written fails the run.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host/headless.h"
#include "host/host_internal.h"
#include "render/raster/raster_driver.h"
#include "support/fake_settings.h"
#include "support/packed_app.h"
#include "support/saddle_surface.h"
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

// The console's two streams as temporary files for one run, read back afterwards.
class CapturedConsole {
  public:
    // out: standard output in place of a temporary file (closed with the console).
    explicit CapturedConsole(std::FILE* out = nullptr)
        : out_(out != nullptr ? out : std::tmpfile()), err_(std::tmpfile()) {
        set_host_console({out_, err_});
    }
    ~CapturedConsole() {
        set_host_console({});
        std::fclose(out_);
        std::fclose(err_);
    }
    std::string out() const { return contents(out_); }
    std::string err() const { return contents(err_); }

  private:
    static std::string contents(std::FILE* f) {
        std::fflush(f);
        std::rewind(f);
        std::string text;
        char buffer[4096];
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
        return text;
    }
    std::FILE* out_;
    std::FILE* err_;
};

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

// The settings file read without the toolkit: each case is a file and the answers it gives in
// group "1.0" (a key with a null answer takes the fallback).
TEST(Headless, SettingsFileReaderAnswersAsTheFileSays) {
    struct Answer {
        const char* key;
        const char* text;  // null: the fallback "-"
        int64_t integer;   // with the fallback -1
    };
    struct Case {
        const char* what;
        const char* file;  // null: no file
        std::vector<Answer> answers;
    };
    const Case cases[] = {
        {"no file", nullptr, {{"MemMin", nullptr, -1}}},
        {"groups, blanks, comments and a repeated key",
         "MemMin=1\n[BarSettings]\nMemMax=5\n[1.0]\n; MemMax=6\n# BkColor=7\n"
         "  BkColor = 0x10\nThickLines=1\r\nThickLines=2\n[Other]\nFormatType=x\n",
         {{"MemMin", nullptr, -1},
          {"MemMax", nullptr, -1},
          {"BkColor", "0x10", 0},
          {"ThickLines", "2", 2},
          {"FormatType", nullptr, -1}}},
        {"quoted and escaped values",
         "[1.0]\nFigFontName=\" DejaVu Sans \"\nFormatType=a\\\\b\\\"c\\td\n"
         "FormatImagSymbol=\nFormatNDigits=12 digits\nMemMax=-3\nFormatLoose=loose\n",
         {{"FigFontName", " DejaVu Sans ", -1},
          {"FormatType", "a\\b\"c\td", -1},
          {"FormatImagSymbol", "", -1},
          {"FormatNDigits", "12 digits", 12},
          {"MemMax", "-3", -3},
          {"FormatLoose", "loose", -1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = scratch("settings.ini");
        std::remove(path.c_str());
        if (c.file != nullptr) {
            std::FILE* f = std::fopen(path.c_str(), "wb");
            ASSERT_NE(f, nullptr);
            std::fputs(c.file, f);
            std::fclose(f);
        }
        SettingsFileReader reader(path);
        for (const Answer& a : c.answers) {
            EXPECT_EQ(reader.get_string(kSettingsGroup, a.key, "-"), a.text ? a.text : "-")
                << a.key;
            EXPECT_EQ(reader.get_integer(kSettingsGroup, a.key, -1), a.integer) << a.key;
        }
    }
}

// The application text packed behind a copy of mvpack; empty when the packer refused it.
std::string packed(const std::string& name, const char* text) {
    const std::string source = scratch(name + ".mv");
    std::FILE* f = std::fopen(source.c_str(), "wb");
    if (f == nullptr) return {};
    std::fputs(text, f);
    std::fclose(f);
    const std::string out = scratch(name);
    std::remove(out.c_str());
    const std::string command =
        std::string(MV_MVPACK) + " " + MV_MVPACK + " " + source + " " + out + " 2>/dev/null";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? out : std::string();
}

// Pixels of a column range that are not the background.
int drawn_pixels(const RasterImage& picture, int x0, int x1) {
    int n = 0;
    for (int x = x0; x < x1; ++x)
        for (int y = 0; y < picture.height(); ++y)
            n += picture.pixel(x, y) != 0xE5E5E5 && picture.pixel(x, y) != 0xFFFFFF ? 1 : 0;
    return n;
}

TEST(Headless, LargeDrawHandlersAreDrawnWhole) {
    const std::string app = packed("large", R"(// Two draw handlers that need much memory.
init twoPlots()
figure "Curve"
draw drawCurve()
figure "Surface"
draw drawSurface()
functions {@
function twoPlots
  subplots(sprintf('Curve\tSurface'));

function drawCurve
  x = (0:999999) / 999999;
  plot(x, sin(20 * x));

function drawSurface
  [u, v] = meshgrid((-59.5:59.5) / 59.5);
  surf(u, v, u.^2 - v.^2);
@}
)");
    ASSERT_FALSE(app.empty());
    const std::string png = scratch("large.png");
    std::remove(png.c_str());
    ASSERT_EQ(run_image_headless(app.c_str(), png.c_str()), 0);
    RasterImage picture(png.c_str());
    ASSERT_TRUE(picture.ok());
    // The curve crosses its whole subplot: every band of columns of the left half holds some of
    // it; the surface fills a good part of the right half.
    for (int x = 50; x < 300; x += 50) {
        SCOPED_TRACE(x);
        EXPECT_GT(drawn_pixels(picture, x, x + 10), 20);
    }
    EXPECT_GT(drawn_pixels(picture, 400, 600), 10000);
}

// The 79,202 triangles of a 200 x 200 surface all reach the picture: it covers as much of the
// figure as the 6,962 of a 60 x 60 surface of the same saddle (a sorter without room for them
// all left a part of it, or all of it, out). So too at a memory limit of 32 MiB, where the plot
// memory's first share of the block (3/8) is too small for the sorter and grows from the language
// engine's free room.
TEST(Headless, LargeSurfaceIsDrawnWhole) {
    struct Case {
        int side;
        const char* mem_max;  // null: the default setting
    };
    const Case cases[] = {{60, nullptr}, {200, nullptr}, {200, "33554432"}};
    int covered[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(std::to_string(c.side) + (c.mem_max != nullptr ? " at 32 MiB" : ""));
        const std::string name = "surface" + std::to_string(c.side);
        const std::string app = packed(name, testing::saddle_surface_source(c.side).c_str());
        ASSERT_FALSE(app.empty());
        const std::string png = scratch(name + ".png");
        std::remove(png.c_str());
        testing::FakeSettings settings;
        if (c.mem_max != nullptr) settings.put("MemMax", c.mem_max);
        CapturedConsole console;
        ASSERT_EQ(run_image_headless(app.c_str(), png.c_str(), &settings), 0) << console.err();
        RasterImage picture(png.c_str());
        ASSERT_TRUE(picture.ok());
        covered[k] = drawn_pixels(picture, 0, picture.width());
    }
    EXPECT_GT(covered[0], 40000);
    EXPECT_NEAR(covered[1], covered[0], covered[0] / 50);
    EXPECT_NEAR(covered[2], covered[0], covered[0] / 50);
}

// The run-time without a display, at the smallest memory setting (8 MiB) and at its default:
// a surface that the plot memory cannot hold ends the run with the message once and status 1,
// and no picture; with the default the whole surface is written.
TEST(Headless, SurfaceBeyondThePlotMemoryFailsOnce) {
    const std::string folder = scratch("runtime");
    std::filesystem::create_directories(folder + "/config/Tolvenic");
    const std::string source = folder + "/surface.mv";
    ASSERT_TRUE(testing::write_whole_file(source, testing::saddle_surface_source(200)));
    const std::string app = folder + "/surface";
    const std::string pack = std::string(MV_MVPACK) + " " + MV_RUNTIME + " " + source + " " + app +
                             " 2>/dev/null";
    ASSERT_EQ(std::system(pack.c_str()), 0);
    const std::string settings = folder + "/config/Tolvenic/surface.ini";
    const std::string starting =
        "mervato: no display; running the application without a window and writing its first "
        "figure to surface.png\n";
    struct Case {
        const char* what;
        const char* settings;
        int status;
        std::string err;
        bool picture;
    };
    const Case cases[] = {
        {"smallest memory setting", "[1.0]\nMemMax=8388608\n", 1,
         starting + "mervato: no figure written: Plot memory overflow\n", false},
        {"default memory setting", "", 0, starting, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(testing::write_whole_file(settings, c.settings));
        const std::string png = folder + "/surface.png";
        std::remove(png.c_str());
        // Fontconfig keeps its caches until the process ends: no leak report in a sanitizer build.
        const std::string command = "cd " + folder + " && env -u DISPLAY XDG_CONFIG_HOME=" +
                                    folder + "/config ASAN_OPTIONS=detect_leaks=0 ./surface 2>&1";
        std::FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string err;
        char buffer[512];
        for (size_t n = 0; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            err.append(buffer, n);
        const int status = pclose(pipe);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.status);
        EXPECT_EQ(err, c.err);
        EXPECT_EQ(exists(png), c.picture);
    }
}

TEST(Headless, HandlerBeyondTheLimitFailsOnce) {
    const std::string app = packed("beyond", R"(// An init handler that needs more than the limit.
variables a n
init (a, n) = tooMuch()
figure "F"
draw plot(1:3)
functions {@
function [a, n] = tooMuch
  n = 1;
  a = zeros(1, 4e8);
@}
)");
    ASSERT_FALSE(app.empty());
    const std::string png = scratch("beyond.png");
    std::remove(png.c_str());
    EXPECT_EQ(run_image_headless(app.c_str(), png.c_str()), 3);  // dataOverflow
    EXPECT_FALSE(exists(png));
}

TEST(Headless, UnwritablePngIsAnError) {
    ASSERT_FALSE(packed_demo().empty());
    const std::string png = scratch("no/such/folder.png");
    CapturedConsole console;
    EXPECT_NE(run_image_headless(packed_demo().c_str(), png.c_str()), 0);
    EXPECT_EQ(console.err(), "mervato: cannot write " + png + "\n");
}

TEST(Headless, TheFigureIsNamedAfterTheExecutable) {
    EXPECT_EQ(headless_figure_name("/usr/local/bin/mervato-demo"), "mervato-demo.png");
    EXPECT_EQ(headless_figure_name("wave"), "wave.png");
    EXPECT_EQ(headless_figure_name("./apps/a.out"), "a.out.png");
    EXPECT_EQ(headless_figure_name(""), "mervato.png");
}

// What handlers print reaches standard output with the platform's line ends, and the error
// stream stays empty.
TEST(Headless, HandlersPrintToStandardOutput) {
    const std::string app = scratch("printing");
    ASSERT_TRUE(testing::pack_application(app, R"(title "printing"
variables v
init (v) = start()
figure "F"
draw drawIt(v)
functions {@
function v = start()
  fprintf('init prints %d\n', 42);
  v = 1:3;
function drawIt(v)
  disp('draw prints');
  fprintf(2, 'to the error stream\n');
  plot(v);
@}
)"));
    const std::string png = scratch("printing.png");
    std::remove(png.c_str());
    CapturedConsole console;
    ASSERT_EQ(run_image_headless(app.c_str(), png.c_str()), 0) << console.err();
    EXPECT_EQ(console.out(), "init prints 42\ndraw prints\n");
    EXPECT_EQ(console.err(), "to the error stream\n");
    EXPECT_TRUE(exists(png));
}

// Every run that writes no figure says why on the error stream, after what the engine reported.
TEST(Headless, SaysWhyNoFigureIsWritten) {
    const std::string tiny = scratch("tiny");
    ASSERT_TRUE(testing::write_whole_file(tiny, "ab"));
    const std::string failing_init = scratch("failing_init");
    ASSERT_TRUE(testing::pack_application(failing_init, R"(title "init"
variables v
init (v) = start()
figure "F"
draw plot(v)
functions {@
function v = start()
  disp('starting');
  v = 1;
  error('init goes wrong');
@}
)"));
    const std::string failing_draw = scratch("failing_draw");
    ASSERT_TRUE(testing::pack_application(failing_draw, R"(title "draw"
variables v
init (v) = deal(1:3)
figure "F"
draw drawIt(v)
functions {@
function drawIt(v)
  plot(v);
  error('draw goes wrong');
@}
)"));
    // The image of the failing draw with its data after the header chunk damaged.
    const std::string damaged = scratch("damaged");
    {
        std::string bytes = testing::read_whole_file(failing_draw);
        ASSERT_GT(bytes.size(), 8u);
        const auto* tail = reinterpret_cast<const unsigned char*>(bytes.data() + bytes.size() - 4);
        const size_t start = tail[0] | tail[1] << 8 | tail[2] << 16 | size_t{tail[3]} << 24;
        const auto* head = reinterpret_cast<const unsigned char*>(bytes.data() + start);
        const size_t chunk = head[0] | head[1] << 8 | head[2] << 16 | size_t{head[3]} << 24;
        const size_t from = start + 4 + chunk + 4 + 8;
        ASSERT_LT(from + 32, bytes.size() - 4);
        for (size_t k = from; k < from + 32; ++k) bytes[k] = static_cast<char>(bytes[k] ^ 0x55);
        ASSERT_TRUE(testing::write_whole_file(damaged, bytes));
    }
    struct Case {
        const char* what;
        std::string executable;
        std::string out;
        std::string err;
    };
    const Case cases[] = {
        {"missing file", scratch("missing"), "",
         "mervato: cannot read " + scratch("missing") + "\n"},
        {"file under 4 bytes", tiny, "", "mervato: cannot read " + tiny + "\n"},
        {"executable without an image", MV_MVPACK, "",
         std::string("mervato: ") + MV_MVPACK +
             " carries no application image (mvpack appends one to a copy of the run-time)\n"},
        {"damaged image", damaged, "",
         "mervato: the application image of " + damaged +
             " cannot be restored: its data is damaged or incomplete\n"},
        {"failing init handler", failing_init, "starting\n",
         "init goes wrong (_MV_app/start;10)\nin init handler\n"
         "mervato: no figure written: init goes wrong (_MV_app/start;10)\n"},
        {"failing draw handler", failing_draw, "",
         "draw goes wrong (_MV_app/drawIt;9)\nin draw handler\n"
         "mervato: no figure written: draw goes wrong (_MV_app/drawIt;9)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string png = scratch("none.png");
        std::remove(png.c_str());
        CapturedConsole console;
        EXPECT_NE(run_image_headless(c.executable.c_str(), png.c_str()), 0);
        EXPECT_EQ(console.out(), c.out);
        EXPECT_EQ(console.err(), c.err);
        EXPECT_FALSE(exists(png));
    }
}

// fprintf ends the lines of every file with LF; a file opened in a "t" mode stores CR LF.
TEST(Headless, FilesWrittenByTheApplicationEndLinesByTheirMode) {
    const std::string folder = scratch("");
    const std::string app = scratch("files");
    ASSERT_TRUE(testing::pack_application(app, R"(title "files"
variables v
init (v) = start(')" + folder + R"(')
figure "F"
draw plot(v)
functions {@
function v = start(folder)
  modes = {'w', 'wt', 'a', 'at'};
  for k = 1:4
    fd = fopen([folder, 'lines_', modes{k}, '.txt'], modes{k});
    fprintf(fd, 'one\ntwo\n');
    fclose(fd);
  end
  v = 1:3;
@}
)"));
    for (const char* mode : {"w", "wt", "a", "at"})
        ASSERT_TRUE(testing::write_whole_file(folder + "lines_" + mode + ".txt", ""));
    const std::string png = scratch("files.png");
    CapturedConsole console;
    ASSERT_EQ(run_image_headless(app.c_str(), png.c_str()), 0) << console.err();
    EXPECT_EQ(testing::read_whole_file(folder + "lines_w.txt"), "one\ntwo\n");
    EXPECT_EQ(testing::read_whole_file(folder + "lines_wt.txt"), "one\r\ntwo\r\n");
    EXPECT_EQ(testing::read_whole_file(folder + "lines_a.txt"), "one\ntwo\n");
    EXPECT_EQ(testing::read_whole_file(folder + "lines_at.txt"), "one\r\ntwo\r\n");
}

// Bytes that a device refuses fail a run that drew its figure: a file the application left open
// is closed at the end and named, and so is standard output, with the system's reason.
TEST(Headless, RefusedWritesFailTheRun) {
    const std::string app = scratch("refused");
    ASSERT_TRUE(testing::pack_application(app, R"(title "refused"
figure "F"
draw drawIt()
functions {@
function drawIt()
  fprintf(fopen('/dev/full', 'w'), 'never stored\n');
  fprintf('printed\n');
  plot(1:3);
@}
)"));
    const std::string png = scratch("refused.png");
    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    CapturedConsole console(full);
    EXPECT_EQ(run_image_headless(app.c_str(), png.c_str()), err::ioErr);
    EXPECT_EQ(console.err(),
              "mervato: cannot write /dev/full: No space left on device\n"
              "mervato: cannot write standard output: No space left on device\n");
    EXPECT_TRUE(exists(png)) << "the figure itself was drawn";
}

}  // namespace
}  // namespace mervato
