// Drives mv_undump over the input as an image. Each input is restored into a fresh engine over
// a block of 32 MiB, all zero again for each input, with a loader accepting every extension name. A restored engine
// is redrawn and written again into a writer that discards the bytes; a refused image must leave
// an engine that compiles and runs a small application. The blocks are followed by guard bytes
// that nothing may write.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/mv/engine_image_fixture.h"
#include "fuzz/support/image_streams.h"
#include "mv/host_entries.h"

namespace {

using mervato::MVEngineContext;

void require(bool condition) {
    if (!condition) std::abort();
}

bool restart(int32_t phase, int32_t* state, void* user) {
    auto* s = static_cast<mervato::fuzzing::ByteSource*>(user);
    if (phase == 0) *state = static_cast<int32_t>(s->at);
    else s->at = static_cast<size_t>(*state);
    return true;
}

int accept(MVEngineContext*, const char*, int32_t, void*) { return 0; }

bool discard(const void*, int32_t, void*) { return true; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    mervato::fuzzing::ImageEngine engine;
    require(engine.created());
    mervato::fuzzing::ByteSource source{data, size, 0};
    int32_t maximum = 0, length = 0;
    const char* text = nullptr;
    const int status = mervato::mv_undump(engine.holder(), &maximum, &text, &length, &mervato::fuzzing::read_source,
                                          &restart, &source, &accept, nullptr);
    require(engine.guard_intact());
    if (status == 0) {
        require(text != nullptr && length >= 0 && text[length] == 0);
        // The text lies on the value stack, which the dump may move.
        const std::string kept(text, static_cast<size_t>(length));
        mervato::mv_redraw(engine.holder(), 0);
        const int dumped = mervato::mv_dump(engine.holder(), maximum, kept.data(), length, false,
                                            &discard, nullptr, nullptr);
        require(dumped == 0 || dumped == 10201);
        require(engine.guard_intact());
    } else {
        require(engine.compile("variables a\ninit a = 3\n", true, "small.mv") == 0);
        require(mervato::mv_init_instance(engine.holder(), 0) == 0);
        require(engine.run("b = 1 + 1;") == 0);
        require(engine.guard_intact());
    }
    return 0;
}
