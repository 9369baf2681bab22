// Writes the seed images of the engine-image target into a folder, each with mv_dump: a fresh
// engine; an application with variables, handlers, language sections, a figure, a display list
// and undo levels; the same with two extension names; a plain script; and two files loaded one
// after the other.
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/mv/engine_image_fixture.h"
#include "fuzz/support/image_streams.h"

namespace {

using namespace mervato;
using fuzzing::ImageEngine;

// The records after the language sections belong to the last one.
const char kApplication[] =
    "variables n k\n"
    "init n = 3\n"
    "restore k = n + 1\n"
    "beforedump k = n * 2\n"
    "idle k = k + 1\n"
    "figure \"Plot\"\n"
    "draw plot(1:n)\n"
    "mousedown n = n + 1\n"
    "beginlanguage \"English;en\"\n"
    "title \"Point\"\n"
    "endlanguage\n"
    "beginlanguage \"Anglais;en\"\n"
    "endlanguage\n";

// The image is collected in memory first, so a seed file is written only after mv_dump answers 0
// or 10201, the two results the fuzz target also accepts.
bool save(ImageEngine& engine, const std::string& folder, const char* name) {
    std::vector<uint8_t> image;
    const int status = mv_dump(engine.holder(), 0x8000000, "seed", 4, false,
                               &fuzzing::append_bytes, nullptr, &image);
    return (status == 0 || status == 10201) && fuzzing::write_seed(folder, name, image);
}

// A display list of a subplot marker and a curve for the instance.
bool draw_list(ImageEngine& engine, int32_t instance) {
    auto* store = reinterpret_cast<DisplayStore*>(mv_segment(*engine.holder(), kPlotSegment));
    double* data = nullptr;
    int32_t length = 0, capacity = 0;
    // The curve loop below appends its seven values without checking the capacity, so room for
    // them and the marker is required here, before anything is written.
    if (display_store_open(store, instance, &data, &length, &capacity) != 0 || capacity < 12)
        return false;
    display_append_subplot_marker(data, capacity, &length, 0);
    const double curve[] = {kElementCurve2D, 4, 1, 3, 1.5, 2.5, 3.5};
    for (double d : curve) data[length++] = d;
    // The elements were written straight into the store's own array; the commit hands it the final
    // length, marker and curve together.
    display_store_commit(store, instance, data, length);
    return true;
}

// The prefix is compiled ahead of the shared text, which puts extension lines before the
// declarations and handlers. Each step runs only if the one before succeeded.
bool application(ImageEngine& engine, const std::string& prefix) {
    if (engine.compile(prefix + kApplication, true, "point.mv") != 0) return false;
    if (mv_init_instance(engine.holder(), 0) != 0) return false;
    int32_t second = 0;
    if (instance_new(*engine.holder(), &second) != 0) return false;
    if (!draw_list(engine, 0)) return false;
    auto* history =
        reinterpret_cast<VariableHistory*>(mv_segment(*engine.holder(), kHistorySegment));
    return history_push_level(history, 0, UndoReason::menu_command) == 0 &&
           history_push_level(history, 0, UndoReason::menu_command) == 0;
}

// Builds the script record by hand instead of compiling a text, so the layout must match what a
// reader of records expects: kind, total words, byte length, then the bytes with a terminating
// zero.
bool script(ImageEngine& engine) {
    MVEngineContext* ctx = *engine.holder();
    if (mv_write_file_header(ctx, 0, 0, "script.vrk", 10) != 0) return false;
    const std::string text = "x = 1";
    int32_t* w = mv_record_words(ctx) + ctx->record_words;
    // Three leading words plus the text and its zero: 5 bytes give 3 + 1 + 1 = 5 words. The added
    // word leaves room for the zero even when the length is a multiple of 4.
    const int32_t words = 3 + static_cast<int32_t>(text.size()) / 4 + 1;
    w[0] = kRecordScript;
    w[1] = words;
    w[2] = static_cast<int32_t>(text.size());
    // Cleared before the copy, because copy adds no terminator; the zero and the padding come from
    // here.
    for (int32_t k = 3; k < words; ++k) w[k] = 0;
    text.copy(reinterpret_cast<char*>(w + 3), text.size());
    // The record joins the chain only now, and must do so before the instance is initialised.
    ctx->record_words += words;
    return mv_init_instance(engine.holder(), 0) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s folder\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    bool ok = true;
    {
        // Each engine lives in its own scope because all share one block: an engine constructed
        // while another exists is left without a context.
        ImageEngine engine;
        ok = ok && engine.created() && save(engine, folder, "seed-fresh");
    }
    {
        ImageEngine engine;
        ok = ok && application(engine, "") && save(engine, folder, "seed-application");
    }
    {
        ImageEngine engine;
        ok = ok && application(engine, "extension \"alpha\"\nextension \"beta\"\n") &&
             save(engine, folder, "seed-extensions");
    }
    {
        ImageEngine engine;
        ok = ok && script(engine) && save(engine, folder, "seed-script");
    }
    {
        ImageEngine engine;
        // Passing false keeps the first file loaded while the second is added after it.
        ok = ok && engine.compile("variables a\ninit a = 1\n", false, "first.mv") == 0 &&
             engine.compile(kApplication, false, "second.mv") == 0 &&
             save(engine, folder, "seed-appended");
    }
    if (!ok) {
        std::fprintf(stderr, "writing the engine-image seeds failed\n");
        return 1;
    }
    return 0;
}
