// Writes the seed images of the state-image target into a folder: a fresh context; a context
// holding globals of several classes, a persistent, functions of two libraries with a use record
// and a precedence row, a structure and a function value on the stack, a thread and two
// semaphores; and that context stopped inside a function with a breakpoint set on its frame.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "engine/state_image.h"
#include "fuzz/engine/state_image_fixture.h"
#include "fuzz/support/image_streams.h"
#include "vm/vm.h"

namespace {

using namespace mervato;

alignas(16) uint8_t g_block[fuzzing::kStateBlockBytes];

bool save(EngineContext* ctx, const std::string& folder, const char* name) {
    std::vector<uint8_t> image;
    return save_engine_state(ctx, &fuzzing::append_bytes, nullptr, &image) == 0 &&
           fuzzing::write_seed(folder, name, image);
}

int run(EngineContext* ctx, const char* text, int yield_on_loop) {
    int status = execute_command_line(ctx, text, static_cast<int32_t>(std::strlen(text)), false);
    if (status == err::suspended) status = vm_run(ctx, yield_on_loop);
    return status;
}

const char kFunctions[] =
    "function setg(v)\nglobal g\ng = v;\n"
    "function r = tick()\npersistent p\nif p, p = p + 1; else, p = 1; end\nr = p;\n"
    "function r = twice(x)\nr = 0;\nfor k = 1:2\n  r = r + x;\nend\n";

bool build_rich_state(EngineContext* ctx) {
    set_profiler_enabled(ctx, true);  // persistent variables need it
    reset_engine(ctx);
    if (run(ctx, kFunctions, 0) != 0) return false;
    if (run(ctx,
            "setg(int8([1 2 3])); tick(); a = 'text'; b = {1, 'x'}; c = struct('f', 2);"
            "d = 1+2i; e = @twice; h = @(x) x + 1;",
            0) != 0)
        return false;

    int32_t library = 0;
    int16_t* list = nullptr;
    int32_t capacity = 0;
    const char half[] = "function r = half(x)\nr = x / 2;\n";
    if (get_library_id(ctx, "shapes", -1, true, &library) != 0 ||
        grow_use_record(ctx, library, &list, &capacity, "lib/shapes") != 0 ||
        define_function_from_text(ctx, "half", 4, nullptr, 0, library, half, sizeof half - 1, 1,
                                  false) != 0)
        return false;
    list[0] = 0;
    // A precedence row naming one class.
    auto* words = reinterpret_cast<CodeWord*>(ctx->code_base);
    const int32_t at = ctx->code_used;
    SymbolId shapes = 0;
    if (name_pool_intern(ctx, "shapes", 6, 32, &shapes) != 0) return false;
    words[at] = 1;
    words[at + 1] = static_cast<CodeWord>(shapes);
    ctx->code_used += 2;
    function_rows(ctx)[ctx->function_count++] = {kRowPrecedence, shapes, at, 1};

    if (push_string(ctx, 5, "twice") != 0 || push_real(ctx, 3) != 0) return false;
    int32_t id = 0;
    if (create_thread(ctx, 8192, 0, 1, false, 21, &id) != 0) return false;
    // A second thread runs the inline function h from a copy on its own stack.
    const CallFrame* base = frame_at(ctx, 0);
    const auto* names = reinterpret_cast<const char*>(frame_slots(ctx, 0) + base->name_capacity);
    int32_t h = 0;
    while (h < base->nlocals && std::strcmp(names + size_t{32} * static_cast<size_t>(h), "h") != 0)
        ++h;
    if (h == base->nlocals || load_variable(ctx, h) != 0 || push_real(ctx, 4) != 0 ||
        create_thread(ctx, 8192, 0, 1, false, 21, &id) != 0)
        return false;
    for (int k = 0; k < 2; ++k) {
        if (semaphore_new(ctx, 0, 1) != 0) return false;
        drop_below(ctx, 0, 1);
    }
    return push_string(ctx, 4, "kept") == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s folder\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    EngineContext* ctx = fuzzing::fresh_state_context(g_block, sizeof g_block);
    if (ctx == nullptr || !save(ctx, folder, "seed-fresh")) return 1;
    if (!build_rich_state(ctx) || !save(ctx, folder, "seed-rich")) return 1;
    // Stopped in the loop of twice, with a breakpoint on its frame.
    if (run(ctx, "r = twice(4);", 1) != err::suspended || ctx->innermost_frame <= 0) return 1;
    CallFrame* frame = frame_at(ctx, ctx->innermost_frame);
    frame->debug_state = kDebugStop;
    ctx->interrupt_enters_debugger = 1;
    if (!save(ctx, folder, "seed-stopped")) return 1;
    return 0;
}
