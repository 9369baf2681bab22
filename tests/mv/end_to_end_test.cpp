// The engine as a whole: an application compiled from its source, driven through the host's
// entry points (the mouse through the figure's, with hit testing), dumped, restored into a
// second engine and driven on in both. Both engines start from blocks too small for the
// application and grow as they go.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mv/app_library.h"
#include "mv/mv.h"
#include "render/figure_interaction.h"
#include "support/image_store.h"
#include "support/mv_test_host.h"
#include "support/point_application.h"
#include "support/recording_driver.h"
#include "support/test_rows.h"
#include "support/value_text.h"

namespace mervato {
namespace {

using testing::ImageStore;
using testing::MVTestHost;

constexpr int32_t kInstance = 0;
// Two engines of different sizes: the image of one restores into the other.
constexpr size_t kFirstStartBytes = size_t{8} << 20;
constexpr size_t kSecondStartBytes = size_t{4} << 20;
constexpr size_t kLimitBytes = size_t{4} << 20;

using testing::kPointApplication;
using testing::kPointFunctions;

// One engine with its test rows and a recording driver, installed in the same order in every
// engine so that compiled code and images find the same rows.
struct Engine {
    explicit Engine(size_t start) : host(start, kLimitBytes), start_bytes(start) {
        EXPECT_EQ(host.create_status(), 0);
        EXPECT_EQ(testing::install_test_rows(host), 0);
        mv_set_graphics_driver(host.ctx(), &driver);
        mv_set_graphics_user(host.ctx(), &recording);
    }
    MVTestHost host;
    size_t start_bytes;
    testing::Recording recording;
    GraphicsDriver driver = testing::recording_driver();

    MVEngineContext* ctx() { return host.ctx(); }
    MVEngineContext** holder() { return host.holder(); }

    // The variable's value at the current level as source text, "none" without one.
    std::string value(const char* name) {
        int32_t id = -1;
        if (name_table_find(mv_name_table(ctx()), name, 0, &id) != 0) return "undeclared";
        int32_t length = 0;
        void* data = nullptr;
        if (history_get_value(mv_history(ctx()), kInstance, 0, id, &length, &data) != 0 ||
            length == 0) {
            return "none";
        }
        if (push_packed(host.lang(), data) != 0) return "unreadable";
        return testing::take_source(host.lang());
    }
    // The display list of the instance, as doubles.
    std::vector<double> list() {
        double* data = nullptr;
        int32_t n = 0;
        if (!display_store_find(mv_display_store(ctx()), kInstance, &data, &n)) return {};
        return std::vector<double>(data, data + n);
    }
    // The subplot marker and the points of the two testdot elements, as they stand in the list.
    std::vector<double> points() {
        const std::vector<double> l = list();
        std::vector<double> out;
        if (l.size() != 5 + 2 * testing::kTestDotDoubles) return {-1, static_cast<double>(l.size())};
        out.assign(l.begin(), l.begin() + 5);
        for (size_t e = 5; e < l.size(); e += testing::kTestDotDoubles) {
            EXPECT_EQ(l[e], testing::kTestDotKind);
            out.push_back(l[e + 12]);
            out.push_back(l[e + 13]);
        }
        return out;
    }
    // The word offset of the n-th record of the kind from the file header.
    int32_t record(int32_t kind, int n = 0) {
        int32_t header = 0;
        EXPECT_EQ(mv_first_record(ctx(), kInstance, &header), 0);
        for (int32_t i = -1; mv_next_record(ctx(), kInstance, &i, kind) == 0;) {
            if (n-- == 0) return i - header;
        }
        return -1;
    }

    // The menu listing with titles and submenu markers: titles as "title:" and their label,
    // separators as "-".
    std::vector<std::string> menu_listing() {
        std::vector<std::string> out;
        int32_t position = -1;
        const char* label = nullptr;
        int32_t length = 0;
        uint8_t submenu = 0;
        uint8_t title = 0;
        while (mv_next_entry(ctx(), kInstance, 'm', &position, &label, &length, &submenu,
                             &title) == 0) {
            const std::string text(label != nullptr ? label : "", static_cast<size_t>(length));
            out.push_back(title ? "title:" + text : submenu ? "submenu:" + text
                                                   : text.empty() ? "-" : text);
            if (out.size() > 16) break;
        }
        return out;
    }
    // The state bytes of the two menu entries.
    std::vector<int> menu_states() {
        return {mv_menu_state(holder(), kInstance, record(kRecordMenu, 0), 1, nullptr, 0),
                mv_menu_state(holder(), kInstance, record(kRecordMenu, 1), 1, nullptr, 0)};
    }
    // The export text with the link given, or the error.
    std::string exported(int32_t link) {
        char* buffer = nullptr;
        int32_t length = 0;
        const int status = mv_export(holder(), kInstance, record(kRecordExport), link, &buffer,
                                     &length);
        if (status != 0) return "error " + std::to_string(status);
        return std::string(buffer, static_cast<size_t>(length));
    }

    // The mouse on subplot 0, laid out at 400 x 300: a drag through the figure's entry points,
    // at the pixels of data points. 0 when the press, the step and the release each answered
    // a repaint.
    double px(double x) {
        const Subplot& s = mv_find_instance(ctx(), kInstance)->subplots[0];
        return s.map[kMapXOffset] + s.map[kMapXFactor] * x;
    }
    double py(double y) {
        const Subplot& s = mv_find_instance(ctx(), kInstance)->subplots[0];
        return s.map[kMapYOffset] + s.map[kMapYFactor] * y;
    }
    void lay_out() { mv_resize(holder(), kInstance, 0, 400, 0, 300); }
    int drag_from_to(double x0, double y0, double x1, double y1) {
        int e = figure_mouse_down(holder(), kInstance, px(x0), py(y0), false);
        if (e == kStatusRepaint) e = figure_mouse_drag(holder(), kInstance, px(x1), py(y1), false);
        if (e == kStatusRepaint) e = figure_mouse_up(holder(), kInstance, false);
        return e == kStatusRepaint ? 0 : e;
    }
};

// The variables and points the steps check.
struct Expected {
    const char* x;
    const char* y;
    const char* drags;
    const char* last;
    const char* k;
    std::vector<double> points;
};

std::vector<double> with_marker(std::vector<double> points) {
    std::vector<double> out = {76, -1, -1, 1, 0};
    out.insert(out.end(), points.begin(), points.end());
    return out;
}

void expect_state(Engine& e, const Expected& want, const std::string& step) {
    SCOPED_TRACE(step);
    EXPECT_EQ(e.value("x"), want.x);
    EXPECT_EQ(e.value("y"), want.y);
    EXPECT_EQ(e.value("drags"), want.drags);
    EXPECT_EQ(e.value("last"), want.last);
    EXPECT_EQ(e.value("k"), want.k);
    EXPECT_EQ(e.points(), with_marker(want.points));
}

const std::vector<double> kAtStart = {1, 1, 1.4142135623730951, 0};
const std::vector<double> kDragged = {3, 4, 5, 0};

class EndToEnd : public ::testing::Test {
protected:
    // Opens point.mv into instance 0 of the engine, its source kept.
    static int open(Engine& e) {
        int32_t instance = -1;
        const int status = mv_open_file(e.holder(), &instance, nullptr, "point.mv", 8, nullptr,
                                        kPointApplication.data(),
                                        static_cast<int32_t>(kPointApplication.size()), true,
                                        nullptr, nullptr, nullptr);
        EXPECT_EQ(instance, kInstance);
        return status;
    }
    // Every variable of the instance with its packed bytes at the current level.
    static std::vector<std::pair<int32_t, std::vector<uint8_t>>> variables(Engine& e) {
        std::vector<std::pair<int32_t, std::vector<uint8_t>>> out;
        int32_t id = 0;
        for (int32_t i = 0; history_variable_at(mv_history(e.ctx()), kInstance, i, false, &id) == 0;
             ++i) {
            int32_t length = 0;
            void* data = nullptr;
            EXPECT_EQ(history_get_value(mv_history(e.ctx()), kInstance, 0, id, &length, &data), 0);
            const auto* bytes = static_cast<const uint8_t*>(data);
            out.emplace_back(id, std::vector<uint8_t>(bytes, bytes + 8 * int64_t{length}));
        }
        return out;
    }
    static std::string title(Engine& e) {
        const char* text = nullptr;
        int32_t length = 0;
        if (mv_get_title_text(e.ctx(), kInstance, &text, &length) != 0) return "-";
        return std::string(text, static_cast<size_t>(length));
    }
    static void expect_same_lists(Engine& a, Engine& b) {
        const std::vector<double> la = a.list();
        const std::vector<double> lb = b.list();
        ASSERT_EQ(la.size(), lb.size());
        EXPECT_EQ(std::memcmp(la.data(), lb.data(), la.size() * sizeof(double)), 0);
    }

    Engine first{kFirstStartBytes};
};

TEST_F(EndToEnd, AnApplicationRunsDumpsAndRunsOnInAFreshEngine) {
    ASSERT_EQ(open(first), 0) << first.host.output(2);
    EXPECT_EQ(title(first), "Point");

    // 1: initialised and drawn.
    EXPECT_EQ(mv_init_instance(first.holder(), kInstance), 0);
    first.lay_out();
    EXPECT_EQ(mv_redraw(first.holder(), kInstance), 0);
    expect_state(first, {"1", "1", "0", "none", "3", kAtStart}, "init");
    const std::vector<std::string> listing = {"title:Point", "Reset", "-", "Big steps"};
    EXPECT_EQ(first.menu_listing(), listing);
    EXPECT_EQ(first.menu_states(), (std::vector<int>{0, 1})) << "nothing to reset yet";

    // 2: a drag from (2, 2) to (3, 4); mousedown shows its status text.
    first.host.status_texts.clear();
    EXPECT_EQ(first.drag_from_to(2, 2, 3, 4), 0);
    EXPECT_EQ(first.host.status_texts, (std::vector<std::string>{"drag the point"}));
    expect_state(first, {"3", "4", "1", "[3,4]", "3", kDragged}, "drag");
    EXPECT_EQ(first.menu_states(), (std::vector<int>{1, 1}));

    // 3 to 5: undo, redo and a key.
    EXPECT_EQ(mv_undo(first.holder(), kInstance), kStatusRepaint);
    expect_state(first, {"1", "1", "0", "[1,1]", "3", kAtStart}, "undo");
    EXPECT_EQ(mv_redo(first.holder(), kInstance), kStatusRepaint);
    expect_state(first, {"3", "4", "1", "[3,4]", "3", kDragged}, "redo");
    EXPECT_EQ(mv_key_down(first.holder(), kInstance, 'r'), kStatusRepaint);
    expect_state(first, {"1", "1", "1", "[1,1]", "3", kAtStart}, "key");

    // 6 and 7: a menu entry and an import, each in an undo level of its own.
    EXPECT_EQ(mv_run_menu(first.holder(), kInstance, first.record(kRecordMenu, 1)), kStatusRepaint);
    expect_state(first, {"1", "1", "1", "[1,1]", "7", kAtStart}, "menu");
    EXPECT_EQ(first.menu_states(), (std::vector<int>{1, 3}));
    const char pasted[] = "%MV xdata \"point\"\r\n%MV link 00 03\r\n[3,4]";
    EXPECT_EQ(mv_import(first.holder(), kInstance, first.record(kRecordImport), pasted, -1),
              kStatusRepaint);
    const Expected before_drag = {"3", "4", "1", "[3,4]", "7", kDragged};
    expect_state(first, before_drag, "import");
    EXPECT_EQ(first.menu_listing(), listing);
    EXPECT_EQ(first.exported(-1), "%MV xdata \"point\"\r\n[3,4]\r\n");
    EXPECT_EQ(first.exported(3), "%MV xdata \"point\"\r\n%MV link 00 03\r\n[3,4]\r\n");

    // The image, collapsed to the current level, in one piece per write; the restore handler
    // runs after it is written.
    ImageStore store;
    EXPECT_EQ(mv_dump(first.holder(), 0, "E2E", 3, true, &ImageStore::write,
                      &ImageStore::report_position, &store),
              kStatusRepaint);
    EXPECT_EQ(first.value("restored"), "1");

    Engine second{kSecondStartBytes};
    int32_t maximum = -1;
    const char* text = nullptr;
    int32_t text_length = 0;
    ASSERT_EQ(mv_undump(second.holder(), &maximum, &text, &text_length, &ImageStore::read,
                        &ImageStore::restart, &store, nullptr, nullptr),
              0);
    EXPECT_FALSE(store.mismatch);
    EXPECT_EQ(std::string(text, static_cast<size_t>(text_length)), "E2E");
    second.lay_out();
    EXPECT_EQ(title(second), "Point");
    EXPECT_EQ(variables(second), variables(first));
    expect_same_lists(first, second);
    EXPECT_EQ(mv_redraw(first.holder(), kInstance), 0);
    EXPECT_EQ(mv_redraw(second.holder(), kInstance), 0);
    expect_same_lists(first, second);
    EXPECT_FALSE(mv_can_undo(first.ctx(), kInstance));
    EXPECT_FALSE(mv_can_undo(second.ctx(), kInstance));
    EXPECT_EQ(second.menu_listing(), listing);
    EXPECT_EQ(second.menu_states(), first.menu_states());
    EXPECT_EQ(second.menu_states(), (std::vector<int>{1, 3}));
    EXPECT_EQ(second.exported(-1), first.exported(-1));
    EXPECT_EQ(second.exported(3), first.exported(3));

    // The application's library is served from the restored records.
    char block[256] = {};
    int32_t block_length = 0;
    EXPECT_EQ(readlib_mv_library(second.host.lang(), "_MV_point", "vrl", nullptr, block,
                                 sizeof block, &block_length, nullptr, nullptr,
                                 &second.ctx()->call),
              0);
    EXPECT_EQ(std::string(block, static_cast<size_t>(block_length)), kPointFunctions);

    // The same actions give the same state in both engines.
    for (Engine* e : {&first, &second}) {
        const std::string which = e == &first ? "first" : "second";
        EXPECT_EQ(e->drag_from_to(5, 5, 6, 8), 0) << which;
        expect_state(*e, {"6", "8", "2", "[6,8]", "7", {6, 8, 10, 0}}, which + " drag");
        EXPECT_EQ(mv_undo(e->holder(), kInstance), kStatusRepaint);
        expect_state(*e, before_drag, which + " undo");
        EXPECT_EQ(mv_redo(e->holder(), kInstance), kStatusRepaint);
        expect_state(*e, {"6", "8", "2", "[6,8]", "7", {6, 8, 10, 0}}, which + " redo");
        e->recording = {};
        mv_draw(e->ctx(), kInstance);
    }
    expect_same_lists(first, second);
    EXPECT_EQ(variables(second), variables(first));
    EXPECT_EQ(first.recording.fills, second.recording.fills);
    EXPECT_EQ(first.recording.clips, second.recording.clips);
    ASSERT_EQ(first.recording.calls.size(), second.recording.calls.size());
    for (size_t i = 0; i < first.recording.calls.size(); ++i) {
        EXPECT_EQ(first.recording.calls[i].points, second.recording.calls[i].points);
        EXPECT_EQ(first.recording.calls[i].marker, second.recording.calls[i].marker);
        EXPECT_EQ(std::memcmp(&first.recording.calls[i].style, &second.recording.calls[i].style,
                              sizeof(PlotStyle)),
                  0);
    }
}

}  // namespace
}  // namespace mervato
