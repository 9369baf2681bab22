// The application menus in the window: rebuilding the menus of an application with 200 menu
// entries, 10 language sections and 20 imports and exports, against the engine's iterations
// alone (the mv_next_entry and mv_next_language loops) plus the toolkit's creation of the same
// items in a plain loop (target: within 2 times their sum); and bringing the states of 64
// application items up to date after one change, against 64 direct mv_menu_state calls
// (target: within 1.5 times).
//
// The benchmarks need a display; without one they end with a message (see window_bench.cpp
// for running them under an X server of their own).
//
// Recorded on an 8-core AMD EPYC virtual machine (Release, Xvfb, shared with other builds):
// the rebuild takes 20 to 21 ms against 0.6 ms of engine iterations plus 10 to 11 ms of plain
// toolkit creation (1.74 to 1.87 times); the update of 64 items takes 45 to 48 us against 29
// to 31 us for the direct calls (1.52 to 1.58 times, above the target: what remains is the
// toolkit's own update pass, an event through the frame's handlers per item and a search of
// the menu by id for each state it sets). The update reads the clipboard once: its text is
// kept until the clipboard changes hands; reading it for every item cost about 2 ms each.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/menu.h>

#include "host/app_menus.h"
#include "host/document.h"
#include "host/host_internal.h"
#include "host/support/fake_settings.h"
#include "host/wx/host_dialogs.h"
#include "host/wx/main_frame.h"

namespace {

using namespace mervato;
using Clock = std::chrono::steady_clock;

constexpr int32_t kBlock = 8 << 20;
constexpr int32_t kLimit = 512 << 20;
constexpr const char* kNeedsDisplay =
    "needs an X display: run through tests/host/with_display.sh <scratch> bench_host";

template <typename... Args>
void line(std::string* text, const char* format, Args... args) {
    char buffer[200];
    std::snprintf(buffer, sizeof buffer, format, args...);
    *text += buffer;
}

// 10 exports and 10 imports shared by every language, then 10 language sections, each with its
// title and 10 menus of 20 entries (a submenu of 5 in each).
std::string rebuild_application() {
    std::string text = "variables v0 v1\ninit (v0, v1) = deal(0, 0)\n";
    for (int k = 0; k < 10; ++k) line(&text, "export \"Export %d\" (_xdata) = deal(v0)\n", k);
    for (int k = 0; k < 10; ++k) line(&text, "import \"Import %d\" (v0) = deal(_xdata)\n", k);
    for (int language = 0; language < 10; ++language) {
        line(&text, "beginlanguage \"Language %d;l%d\"\ntitle \"Bench %d\"\n", language,
             language, language);
        for (int menu = 0; menu < 10; ++menu) {
            line(&text, "beginmenu \"Menu %d\"\n", menu);
            for (int item = 0; item < 20; ++item) {
                if (item == 10) text += "beginsubmenu \"More\"\n";
                line(&text, "menu \"Item %d.%d\" (v0) = deal(v0 + %d)\n", menu, item, item);
                if (item == 14) text += "endsubmenu\n";
            }
            text += "endmenu\n";
        }
        text += "endlanguage\n";
    }
    return text;
}

// One menu of 64 items, each enabled and checked by its own condition on v0.
std::string update_application() {
    std::string text = "variables v0\ninit (v0) = 0\nbeginmenu \"States\"\n";
    for (int k = 0; k < 64; ++k)
        line(&text, "menu \"Item %d\" _enable(v0 >= %d) _checkmark(mod(v0, 64) == %d) (v0) = "
                    "deal(v0 + 1)\n", k, k % 8, k);
    return text + "endmenu\n";
}

int no_quit(EngineContext*, int, int, void*) {
    return 0;
}

// The toolkit, started once for the program when a display exists.
bool toolkit_ready() {
    static const bool ready = [] {
        if (std::getenv("DISPLAY") == nullptr) return false;
        wxApp::SetInstance(new wxApp);
        static int argc = 1;
        static char name[] = "bench_host";
        static char* argv[] = {name, nullptr};
        if (!wxEntryStart(argc, argv)) return false;
        static wxEventLoop loop;
        static wxEventLoopActivator active(&loop);
        return true;
    }();
    return ready;
}

// An engine host holding the compiled application as instance 0 and a main frame over it.
struct Window {
    MVAppHost host{kBlock, kLimit};
    testing::FakeSettings settings;
    MVMainFrame* frame = nullptr;
    bool ok = false;

    explicit Window(const std::string& source) {
        if (install_runtime_tables(&host, no_quit, nullptr) != 0) return;
        int32_t instance = -1, is_data = 0;
        if (mv_open_file(host.holder(), &instance, nullptr, "bench.mv", 8, nullptr, source.data(),
                         static_cast<int32_t>(source.size()), false, &is_data, nullptr,
                         nullptr) != 0 ||
            instance != 0)
            return;
        frame = new MVMainFrame(&host, &settings);
        frame->Show();
        wxTheApp->Yield(true);
        ok = true;
    }
    ~Window() {
        if (frame != nullptr) frame->Destroy();
        wxTheApp->Yield(true);
    }
};

// The window over the application; null, with the reason given to the state, when there is
// no display or the application does not compile.
std::unique_ptr<Window> open_window(benchmark::State& state, const std::string& source) {
    if (!toolkit_ready()) {
        state.SkipWithError(kNeedsDisplay);
        return nullptr;
    }
    auto window = std::make_unique<Window>(source);
    if (!window->ok) {
        state.SkipWithError("the application did not compile");
        return nullptr;
    }
    return window;
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Every entry and language as build_app_menus asks for them.
int engine_iterations(EngineHost& host) {
    int answers = 0;
    const char* label = nullptr;
    int32_t length = 0;
    uint8_t submenu = 0, title = 0;
    for (int32_t at = -1; host.mv_next_entry(0, 'm', &at, &label, &length, &submenu, &title) == 0;)
        ++answers;
    for (char kind : {'i', 'e'})
        for (int32_t at = -1;
             host.mv_next_entry(0, kind, &at, &label, &length, nullptr, nullptr) == 0;)
            ++answers;
    for (int32_t at = -1; host.mv_next_entry(0, &at, &label, &length, &submenu) == 0;) ++answers;
    const char* code = nullptr;
    int32_t code_length = 0;
    for (int32_t at = -1;
         host.mv_next_language(0, &at, &label, &length, &code, &code_length) == 0;)
        ++answers;
    return answers;
}

// The labels and ids of the toolkit's menu bar as a menu model.
void add_items(wxMenu* menu, MenuModel* model) {
    for (wxMenuItem* item : menu->GetMenuItems()) {
        if (item->IsSeparator()) {
            model->append_separator();
        } else if (item->IsSubMenu()) {
            auto sub = std::make_unique<MenuModel>();
            add_items(item->GetSubMenu(), sub.get());
            model->insert_popup(-1, from_wx(item->GetItemLabel()), std::move(sub));
        } else {
            model->append_item(command_id(item->GetId()), from_wx(item->GetItemLabel()));
        }
    }
}

MenuModel model_of(wxMenuBar* bar) {
    MenuModel model;
    for (size_t k = 0; k < bar->GetMenuCount(); ++k) {
        auto menu = std::make_unique<MenuModel>();
        add_items(bar->GetMenu(k), menu.get());
        model.insert_popup(-1, from_wx(bar->GetMenuLabel(k)), std::move(menu));
    }
    return model;
}

// The toolkit's menus of the model made in a plain loop and set on a plain frame.
void plain_toolkit_menus(wxFrame* frame, const MenuModel& model) {
    struct Plain {
        static void fill(wxMenu* menu, const MenuModel& m) {
            for (const MenuEntry& e : m.entries) {
                if (e.separator) {
                    menu->AppendSeparator();
                } else if (e.popup) {
                    auto* sub = new wxMenu;
                    fill(sub, *e.popup);
                    menu->AppendSubMenu(sub, to_wx(e.text));
                } else {
                    menu->Append(window_id(e.id), to_wx(e.text));
                }
            }
        }
    };
    auto* bar = new wxMenuBar;
    for (const MenuEntry& e : model.entries) {
        auto* menu = new wxMenu;
        Plain::fill(menu, *e.popup);
        bar->Append(menu, to_wx(e.text));
    }
    frame->SetMenuBar(bar);  // the frame deletes the bar it held
}

void BM_MenuRebuild(benchmark::State& state) {
    const std::unique_ptr<Window> window = open_window(state, rebuild_application());
    if (window == nullptr) return;
    Window& w = *window;
    auto* plain = new wxFrame(nullptr, wxID_ANY, "Plain menus");
    plain->Show();
    std::vector<double> rebuild, engine, toolkit;
    int answers = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        w.frame->build_app_menus(false);
        rebuild.push_back(seconds_since(start));
        state.SetIterationTime(rebuild.back());

        start = Clock::now();
        answers = engine_iterations(w.host);
        engine.push_back(seconds_since(start));

        const MenuModel model = model_of(w.frame->GetMenuBar());
        start = Clock::now();
        plain_toolkit_menus(plain, model);
        toolkit.push_back(seconds_since(start));
    }
    plain->Destroy();
    state.counters["answers"] = answers;
    state.counters["rebuild_us"] = median(rebuild) * 1e6;
    state.counters["engine_us"] = median(engine) * 1e6;
    state.counters["toolkit_us"] = median(toolkit) * 1e6;
    state.counters["ratio_to_peers"] = median(rebuild) / (median(engine) + median(toolkit));
}
BENCHMARK(BM_MenuRebuild)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(30);

void BM_MenuUpdateAfterOneChange(benchmark::State& state) {
    const std::unique_ptr<Window> window = open_window(state, update_application());
    if (window == nullptr) return;
    Window& w = *window;
    w.frame->build_app_menus(true);
    wxMenuBar* bar = w.frame->GetMenuBar();
    const int at = bar->FindMenu("States");
    if (at == wxNOT_FOUND || bar->GetMenu(static_cast<size_t>(at))->GetMenuItemCount() != 64) {
        state.SkipWithError("no menu of 64 items");
        return;
    }
    wxMenu* menu = bar->GetMenu(static_cast<size_t>(at));
    const AppMenuTables& t = app_menu_tables();
    std::vector<double> update, direct;
    unsigned states = 0;
    for (auto _ : state) {
        // One change: the first item's handler runs, the cached states are stale.
        w.host.mv_run_menu(0, t.menu_rows[0].position);
        auto start = Clock::now();
        menu->UpdateUI();
        update.push_back(seconds_since(start));
        state.SetIterationTime(update.back());

        w.host.mv_run_menu(0, t.menu_rows[0].position);
        start = Clock::now();
        for (int32_t k = 0; k < 64; ++k)
            states += w.host.mv_menu_state(0, t.menu_rows[k].position, 0, nullptr, 0);
        direct.push_back(seconds_since(start));
    }
    benchmark::DoNotOptimize(states);
    state.counters["update_us"] = median(update) * 1e6;
    state.counters["direct_us"] = median(direct) * 1e6;
    state.counters["ratio_to_direct"] = median(update) / median(direct);
}
BENCHMARK(BM_MenuUpdateAfterOneChange)->UseManualTime()->Unit(benchmark::kMicrosecond)
    ->Iterations(50);

}  // namespace
