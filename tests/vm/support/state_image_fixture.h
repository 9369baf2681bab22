// A context holding a little of everything a state image carries (globals of several classes, a
// persistent, compiled functions of two libraries with a use record and a precedence row, a
// structure and a function value on the stack, a thread and two semaphores), the writer and
// reader callbacks over byte vectors, and a view of an image's parts by their offsets.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/state_image.h"
#include "run_text.h"

namespace mervato::testing {

/// Appends what it is given; refuses the call numbered fail_at (1 is the first).
struct ByteSink {
    std::vector<uint8_t> bytes;
    int calls = 0;
    int fail_at = 0;
    static bool write(const void* data, int32_t length, void* user);
};

/// Hands out the bytes in order; refuses the call numbered fail_at, or a read past the end.
struct ByteSource {
    const std::vector<uint8_t>* bytes = nullptr;
    size_t at = 0;
    int calls = 0;
    int fail_at = 0;
    static bool read(void* buffer, int32_t length, void* user);
};

/// Saves the context through a ByteSink (also the tag callback's data); the status goes to
/// *status when given, else it must be 0.
std::vector<uint8_t> save_state(EngineContext* ctx, StateTagCallback tag = nullptr,
                                int* status = nullptr);
/// Restores the image into the context.
int restore_state(EngineContext* ctx, const std::vector<uint8_t>& image);

/// Byte offsets of the parts of an image.
struct ImageView {
    explicit ImageView(const std::vector<uint8_t>& image);
    EngineStateHeader header;
    size_t descriptors, data, heap, rows, code, pool, trailer;
};

/// Reads or writes a 32-bit or 16-bit word of an image.
inline int32_t word_at(const std::vector<uint8_t>& image, size_t offset) {
    int32_t w = 0;
    std::memcpy(&w, image.data() + offset, 4);
    return w;
}
inline void set_word(std::vector<uint8_t>& image, size_t offset, int32_t w) {
    std::memcpy(image.data() + offset, &w, 4);
}
inline int16_t half_at(const std::vector<uint8_t>& image, size_t offset) {
    int16_t w = 0;
    std::memcpy(&w, image.data() + offset, 2);
    return w;
}
inline void set_half(std::vector<uint8_t>& image, size_t offset, int16_t w) {
    std::memcpy(image.data() + offset, &w, 2);
}

class StateImageTest : public TextRunTest {
  protected:
    /// Builds the rich state in ctx; the thread's record index goes to thread_index.
    void build_rich_state();
    /// A fresh reset context over the block with the fixture's tables installed.
    EngineContext* fresh_context(EngineBlock& other);
    /// Loads a copy of the base frame's variable onto the stack.
    void push_local(const char* name);
    /// Index of the base frame's local of that name, or -1.
    int32_t local_index(const char* name) const;
    /// Row index of the function of that name in the library, or -1.
    int32_t row_of(const char* name, int32_t library = 0) const;

    int32_t library_row = 0;
    int32_t thread_index = 0;
};

}  // namespace mervato::testing
