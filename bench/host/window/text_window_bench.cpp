// Showing a 100 KB help text in the text window (conversion with style runs, the text set in
// the rich-text control, every run applied, the layout) against its peer in the same run: the
// same text converted by convert_markup alone plus the converted plain text set in a control of
// the same kind and laid out (target: within 3 times). The "ratio" counter of the first
// benchmark is its time over the peer's, both measured in the same iterations.
//
// Needs a display; run it under an X server of its own, as the window tests do:
//   tests/host/with_display.sh /tmp/bench-text build/bench/bench_host --benchmark_filter=Help
//
// Recorded on an 8-core AMD EPYC virtual machine (Release, Xvfb, shared with other builds):
// 4.87 to 5.58 s to show 100 KB of help text against 4.61 to 5.62 s for the peer (0.99 to 1.06
// times); nearly all of both is the control's own layout of some 3,000 paragraphs.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/richtext/richtextctrl.h>

#include "host/host_internal.h"
#include "host/wx/host_dialogs.h"
#include "host/wx/text_window.h"
#include "text/markup.h"

namespace {

using namespace mervato;
using Clock = std::chrono::steady_clock;

constexpr const char* kNeedsDisplay =
    "needs an X display: run through tests/host/with_display.sh <scratch> bench_host";

// Starts the toolkit once, without a main loop; false without a display.
bool toolkit_started() {
    static const bool started = [] {
        if (std::getenv("DISPLAY") == nullptr) return false;
        if (wxApp::GetInitializerFunction() == nullptr) wxApp::SetInstance(new wxApp);
        static int argc = 1;
        static char name[] = "bench_host";
        static char* argv[] = {name, nullptr};
        return wxEntryStart(argc, argv);
    }();
    return started;
}

// About 100 KB of help text: sections with headings, styled paragraphs, lists, definitions and
// a table, as an application's manual would have.
std::u16string help_text() {
    std::string text;
    for (int k = 0; text.size() < 100 * 1024; ++k) {
        const std::string n = std::to_string(k);
        text += "= Section " + n + " =\n";
        text += "The **figure** shows the //response// of system " + n +
                " with x^^2^^ and H,,2,, terms; press ##Ctrl+C## to copy it. More plain words "
                "follow here so that the paragraph wraps over several lines of the window.\n\n";
        text += "== Options ==\n* first __choice__\n* second choice\n# step one\n# step two\n";
        text += "; Gain : the **loop** gain\n";
        text += "|= Name |= Value |\n| alpha | " + n + " |\n| beta | 2 |\n\n";
        text += ": an indented note\n\n";
    }
    return utf8_to_utf16(text.data(), static_cast<int64_t>(text.size()));
}

// The peer: the plain conversion into a buffer of sufficient size and the result set as the
// control's text, laid out.
void convert_and_set_plain(const std::string& source, std::vector<char>* buffer,
                           wxRichTextCtrl* control) {
    char* out = nullptr;
    int length = 0;
    convert_markup(source.data(), static_cast<int>(source.size()), buffer->data(),
                   static_cast<int>(buffer->size()), 0, "\n", &markup_format_numbered_text, 0, &out,
                   &length, nullptr);
    control->SetValue(to_wx(utf8_to_utf16(out, length)));
    control->LayoutContent();
}

void BM_ShowHelpText(benchmark::State& state) {
    if (!toolkit_started()) {
        state.SkipWithError(kNeedsDisplay);
        return;
    }
    const std::u16string text = help_text();
    const std::string source = utf16_to_utf8(text);
    std::vector<char> buffer(4 * source.size() + 65536);
    auto* window = new MVTextWindow(u"Help", true, true, true, false, false, nullptr);
    auto* peer = new MVTextWindow(u"Peer", true, true, true, false, false, nullptr);
    window->show();
    peer->show();
    double shown = 0;
    double plain = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        window->set_text(text, false);
        window->control()->LayoutContent();
        const auto t1 = Clock::now();
        convert_and_set_plain(source, &buffer, peer->control());
        const auto t2 = Clock::now();
        shown += std::chrono::duration<double>(t1 - t0).count();
        plain += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["text_KB"] = static_cast<double>(source.size()) / 1024;
    state.counters["shown_ms"] = 1000 * shown / n;
    state.counters["peer_ms"] = 1000 * plain / n;
    state.counters["ratio"] = plain > 0 ? shown / plain : 0;
    window->Destroy();
    peer->Destroy();
    wxTheApp->ProcessIdle();
}
BENCHMARK(BM_ShowHelpText)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// The peer on its own.
void BM_ConvertAndSetPlainHelpText(benchmark::State& state) {
    if (!toolkit_started()) {
        state.SkipWithError(kNeedsDisplay);
        return;
    }
    const std::string source = utf16_to_utf8(help_text());
    std::vector<char> buffer(4 * source.size() + 65536);
    auto* peer = new MVTextWindow(u"Peer", true, true, true, false, false, nullptr);
    peer->show();
    for (auto _ : state)
        convert_and_set_plain(source, &buffer, peer->control());
    peer->Destroy();
    wxTheApp->ProcessIdle();
}
BENCHMARK(BM_ConvertAndSetPlainHelpText)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
