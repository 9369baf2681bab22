// Runs one figure case: tests/figures/<area>/<case>.mv is opened as an application in the MV
// test host, laid out (400 x 300 unless its first line is "// figure W H"), redrawn and drawn
// twice: through the recording driver, whose log must equal <case>.calls line for line (numbers
// written with a point or an exponent within testing::kLogNumberTolerance), and
// through the raster driver, whose picture goes to the gallery and, when <case>.png exists, must
// match it (at most 0.5 % of the pixels may differ by more than 32 in a channel, room for the
// antialiasing of other Cairo and pixman versions; otherwise the difference image goes to the
// gallery too). With --bless the expected files are written instead:
// the log always, the picture when it exists already or --png is given.
//
// A case with <case>.events is driven before its final drawing: one engine entry point per line
// (down x y, drag x y, up, dclick x y, over x y, out, wheel x y dx dy, context x y, cursor x y,
// key k, mode n, stored n (the mode written as stored, as set_interaction_mode never stores 9
// and 10), undo, redo, draw, show name...; a trailing "shift" where the entry point takes
// one; k a single character or a number), with the recording driver as the engine's driver
// throughout, and what it answers must equal <case>.out: each call's answer, the status texts
// shown, the error output, the shown variables as the console displays them and the log of each
// draw. Its final
// log and picture then show the state the events reached.
//
// A case whose first line is "// figure packed" is run as the user runs an application: mvpack
// packs it with the run-time, which runs it without a display in a scratch folder of the gallery
// and writes its first figure (640 x 480); the run must end with status 0 and nothing on standard
// error but the run-time's first line, and the picture must match <case>.png. Such a case has
// no log.
//
//   figure_runner <case.mv> <gallery folder> [--bless] [--png]
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "mv/mv.h"
#include "mv/support/mv_test_host.h"
#include "render/figure_interaction.h"
#include "render/hit_test.h"
#include "engine/services.h"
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
    bool packed = false;
    bool has_events = false;
    std::string events;
};

bool read_file(const fs::path& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream text;
    text << in.rdbuf();
    out = text.str();
    return true;
}

// Reads "// figure W H" or "// figure packed" from the first line when it is there.
bool read_size(FigureCase& c) {
    if (c.text.rfind("// figure packed", 0) == 0) {
        c.packed = true;
        return true;
    }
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

// One events line: its words, and whether it ends with "shift".
struct EventLine {
    std::vector<std::string> words;
    bool shift = false;
};

EventLine parse_event(const std::string& line) {
    EventLine e;
    std::istringstream in(line);
    for (std::string w; in >> w;) e.words.push_back(w);
    if (!e.words.empty() && e.words.back() == "shift") {
        e.shift = true;
        e.words.pop_back();
    }
    return e;
}

// The key of a "key" line: a single character stands for itself, else a number (0x allowed).
int32_t key_code(const std::string& word) {
    if (word.size() == 1) return static_cast<unsigned char>(word[0]);
    return static_cast<int32_t>(std::strtol(word.c_str(), nullptr, 0));
}

// The application variable's value as the console shows it, or why it has none.
std::string shown_variable(testing::MVTestHost& host, int32_t instance, const std::string& name) {
    int32_t id = -1;
    if (name_table_find(mv_name_table(host.ctx()), name.c_str(), 0, &id) != 0)
        return name + ": not declared\n";
    int32_t length = 0;
    void* data = nullptr;
    if (history_get_value(mv_history(host.ctx()), instance, 0, id, &length, &data) != 0 ||
        length == 0) {
        return name + ": no value\n";
    }
    EngineContext* lang = host.lang();
    host.take_output(1);
    if (push_packed(lang, data) != 0 || display_value(lang, 1, 1) != 0)
        return name + ": cannot be shown\n";
    return name + " =\n" + host.take_output(1);
}

// Runs the events; false (with a message) for a line it cannot read. *out receives what the
// calls answered; each draw line's log goes there too.
bool run_events(const fs::path& source, const std::string& events, testing::MVTestHost& host,
                int32_t instance, testing::Recording& recording, std::string* out) {
    MVEngineContext** h = host.holder();
    std::istringstream lines(events);
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
        ++number;
        const EventLine e = parse_event(line);
        if (e.words.empty() || e.words[0][0] == '#') continue;
        const std::string& verb = e.words[0];
        std::vector<double> n;
        for (size_t i = 1; i < e.words.size() && verb != "show"; ++i)
            n.push_back(std::strtod(e.words[i].c_str(), nullptr));
        const auto needs = [&](size_t count) { return n.size() == count; };
        host.status_texts.clear();
        int answer = 0;
        bool answered = true;
        std::string shown;
        if (verb == "down" && needs(2)) {
            answer = figure_mouse_down(h, instance, n[0], n[1], e.shift);
        } else if (verb == "drag" && needs(2)) {
            answer = figure_mouse_drag(h, instance, n[0], n[1], e.shift);
        } else if (verb == "up" && needs(0)) {
            answer = figure_mouse_up(h, instance, e.shift);
        } else if (verb == "dclick" && needs(2)) {
            answer = figure_mouse_double_click(h, instance, n[0], n[1], e.shift);
        } else if (verb == "over" && needs(2)) {
            answer = figure_mouse_over(h, instance, n[0], n[1], e.shift);
        } else if (verb == "out" && needs(0)) {
            answer = figure_mouse_out(h, instance, true, nullptr);
        } else if (verb == "wheel" && needs(4)) {
            answer = figure_mouse_scroll(h, instance, n[0], n[1], n[2], n[3], e.shift);
        } else if (verb == "context" && needs(2)) {
            answer = figure_context_click(h, instance, n[0], n[1]);
        } else if (verb == "cursor" && needs(2)) {
            answer = figure_cursor_at(host.ctx(), instance, n[0], n[1], e.shift);
        } else if (verb == "key" && e.words.size() == 2) {
            answer = mv_key_down(h, instance, key_code(e.words[1]));
        } else if (verb == "mode" && needs(1)) {
            set_interaction_mode(h, static_cast<int32_t>(n[0]));
            answered = false;
        } else if (verb == "stored" && needs(1)) {
            host.ctx()->interaction_mode = static_cast<int32_t>(n[0]);
            answered = false;
        } else if (verb == "undo" && needs(0)) {
            answer = mv_undo(h, instance);
        } else if (verb == "redo" && needs(0)) {
            answer = mv_redo(h, instance);
        } else if (verb == "draw" && needs(0)) {
            recording = testing::Recording{};
            mv_draw(host.ctx(), instance);
            shown = recording.text();
            answered = false;
        } else if (verb == "show" && e.words.size() > 1) {
            for (size_t i = 1; i < e.words.size(); ++i)
                shown += shown_variable(host, instance, e.words[i]);
            answered = false;
        } else {
            std::fprintf(stderr, "%s.events: line %d cannot be read: %s\n",
                         fs::path(source).replace_extension().c_str(), number, line.c_str());
            return false;
        }
        *out += line + "\n";
        if (answered) *out += "  -> " + std::to_string(answer) + "\n";
        for (const std::string& text : host.status_texts) *out += "  status \"" + text + "\"\n";
        std::istringstream errors(host.take_output(2));
        for (std::string text; std::getline(errors, text);) {
            if (!text.empty() && text.back() == '\r') text.pop_back();
            *out += "  error output: " + text + "\n";
        }
        *out += shown;
    }
    return true;
}

// Opens, lays out, redraws and draws the case with the driver and device; false (with a message)
// when the application cannot be opened or initialised, or its events cannot be read. A case
// with events runs them with the recording driver as the engine's driver and only draws last
// with the driver given; *events_out (may be null) receives what they answered.
bool draw_case(const FigureCase& c, const GraphicsDriver& driver, void* device,
               std::string* events_out) {
    testing::MVTestHost host(kBlockSize, kBlockLimit);
    testing::install_test_rows(host);
    const GraphicsDriver events_driver = testing::recording_driver();
    testing::Recording events_recording;
    mv_set_graphics_driver(host.ctx(), c.has_events ? &events_driver : &driver);
    mv_set_graphics_user(host.ctx(), c.has_events ? &events_recording : device);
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
    if (c.has_events) {
        // The host paints before the user can point at anything; painting lays the frames out.
        mv_draw(host.ctx(), instance);
        std::string answers;
        if (!run_events(c.source, c.events, host, instance, events_recording, &answers))
            return false;
        if (events_out != nullptr) *events_out = answers;
        mv_set_graphics_driver(host.ctx(), &driver);
        mv_set_graphics_user(host.ctx(), device);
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
        if (i >= want.size() || i >= got.size() || !testing::same_log_line(want[i], got[i])) {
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

// Runs the program in `folder` with standard output and error into files there, DISPLAY and
// WAYLAND_DISPLAY unset and the settings read from the folder; answers its exit status, or -1.
int run_program(const std::vector<std::string>& arguments, const fs::path& folder) {
    std::vector<char*> argv;
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const std::string out = (folder / "stdout.txt").string();
    const std::string err = (folder / "stderr.txt").string();
    const std::string config = (folder / "config").string();
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        if (chdir(folder.c_str()) != 0 || !std::freopen(out.c_str(), "w", stdout) ||
            !std::freopen(err.c_str(), "w", stderr)) {
            _exit(127);
        }
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        // Under the sanitizers the leak check lists the suppressions it used on standard error;
        // only a leak it finds is an error report.
        const char* leak_options = std::getenv("LSAN_OPTIONS");
        std::string options = leak_options != nullptr ? leak_options : "";
        options += (options.empty() ? "" : ":") + std::string("print_suppressions=0");
        setenv("LSAN_OPTIONS", options.c_str(), 1);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// Packs the case, runs it without a display and reads the picture it writes; null (with a
// message) when packing or the run fails or the run reports anything on standard error.
std::unique_ptr<RasterImage> draw_packed_case(const FigureCase& c, const fs::path& gallery) {
    const std::string stem = c.source.stem().string();
    const fs::path folder = gallery / (stem + ".packed");
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    fs::create_directories(folder / "config", ignored);
    const fs::path application = folder / stem;
    if (run_program({MV_MVPACK, MV_RUNTIME, fs::absolute(c.source).string(), application.string()},
                    folder) != 0) {
        std::string errors;
        read_file(folder / "stderr.txt", errors);
        std::fprintf(stderr, "%s: mvpack fails\n%s", c.source.c_str(), errors.c_str());
        return nullptr;
    }
    const int status = run_program({application.string()}, folder);
    std::string errors;
    read_file(folder / "stderr.txt", errors);
    // The run-time's first line says that it runs without a window; anything after it is an
    // error report.
    const size_t first_line = errors.find('\n');
    const bool quiet = first_line != std::string::npos && first_line + 1 == errors.size();
    if (status != 0 || !quiet) {
        std::fprintf(stderr, "%s: the packed application ends with status %d\n%s",
                     c.source.c_str(), status, errors.c_str());
        return nullptr;
    }
    auto picture = std::make_unique<RasterImage>((folder / (stem + ".png")).c_str());
    if (!picture->ok()) {
        std::fprintf(stderr, "%s: the packed application wrote no picture\n", c.source.c_str());
        return nullptr;
    }
    return picture;
}

// A packed case: only the picture, which --bless writes.
int run_packed(const FigureCase& c, const fs::path& gallery, bool bless) {
    const std::string stem = c.source.stem().string();
    const std::unique_ptr<RasterImage> picture = draw_packed_case(c, gallery);
    if (!picture) return 1;
    picture->write_png((gallery / (stem + ".png")).c_str());
    const fs::path png_path = fs::path(c.source).replace_extension(".png");
    if (bless) {
        const bool ok = picture->write_png(png_path.c_str());
        std::printf("%s: blessed the picture\n", c.source.c_str());
        return ok ? 0 : 1;
    }
    if (!fs::exists(png_path)) {
        std::fprintf(stderr, "%s: missing; tools/bless-figure writes it\n", png_path.c_str());
        return 1;
    }
    return same_picture(png_path, *picture, gallery / (stem + ".difference.png")) ? 0 : 1;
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
    if (c.packed) return run_packed(c, gallery, bless);

    const GraphicsDriver recording_driver = testing::recording_driver();
    testing::Recording recording;
    const fs::path events_path = base.string() + ".events";
    c.has_events = read_file(events_path, c.events);
    std::string answers;
    if (!draw_case(c, recording_driver, &recording, &answers)) return 1;
    if (recording.open_clips != 0 || recording.clip_underflow)
        std::fprintf(stderr, "%s: push_clip and pop_clip do not pair\n", c.source.c_str());

    const GraphicsDriver raster_driver = raster_graphics_driver();
    RasterImage picture(c.width, c.height);
    if (!draw_case(c, raster_driver, &picture.device(), nullptr)) return 1;
    const fs::path gallery_picture = gallery / (stem + ".png");
    picture.write_png(gallery_picture.c_str());
    write_text(gallery / (stem + ".calls"), recording.text());
    const fs::path out_path = base.string() + ".out";
    if (c.has_events) write_text(gallery / (stem + ".out"), answers);

    const fs::path calls_path = base.string() + ".calls";
    const fs::path png_path = base.string() + ".png";
    if (bless) {
        bool ok = write_text(calls_path, recording.text());
        if (c.has_events) ok = write_text(out_path, answers) && ok;
        if (png || fs::exists(png_path)) ok = picture.write_png(png_path.c_str()) && ok;
        std::printf("%s: blessed %s%s\n", c.source.c_str(), calls_path.filename().c_str(),
                    png || fs::exists(png_path) ? " and the picture" : "");
        return ok ? 0 : 1;
    }
    bool ok = recording.open_clips == 0 && !recording.clip_underflow;
    ok = same_log(calls_path, recording.text()) && ok;
    if (c.has_events) ok = same_log(out_path, answers) && ok;
    if (fs::exists(png_path))
        ok = same_picture(png_path, picture, gallery / (stem + ".difference.png")) && ok;
    return ok ? 0 : 1;
}

}  // namespace
}  // namespace mervato

int main(int argc, char** argv) {
    return mervato::run(argc, argv);
}
