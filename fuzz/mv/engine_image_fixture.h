// What the engine-image target and its seed writer share: an engine over a block of the whole
// limit (with guard bytes after it that nothing may write), and the compilation of an application
// text the way the engine's compiler prepares one. The block is reserved once per program and
// handed to each engine all zero, so one engine exists at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "compiler/compiler.h"
#include "fuzz/support/reused_block.h"
#include "mv/mv.h"
#include "vm/vm.h"

namespace mervato::fuzzing {

inline constexpr size_t kImageBlockLimit = size_t{32} << 20;
inline constexpr size_t kImageGuardBytes = 256;
inline constexpr uint8_t kImageGuard = 0xA5;

class ImageEngine {
public:
    ImageEngine() {
        ReusedBlock& block = shared_block();
        if (block.data() == nullptr || in_use()) return;
        block.clear();
        in_use() = true;
        owner_ = true;
        if (mv_create(&holder_, block.data(), block.size(), "utf-8", 1) == 0) {
            mv_set_break_callback(holder_, &ImageEngine::poll, reinterpret_cast<intptr_t>(this));
        } else {
            holder_ = nullptr;
        }
    }
    ~ImageEngine() {
        if (owner_) in_use() = false;
    }
    ImageEngine(const ImageEngine&) = delete;
    ImageEngine& operator=(const ImageEngine&) = delete;

    MVEngineContext** holder() { return &holder_; }
    bool created() const { return holder_ != nullptr; }
    bool guard_intact() const { return shared_block().guard_intact(); }

    /// Compiles the text as one application (single) or as a file added to those loaded.
    int compile(const std::string& text, bool single, const char* name) {
        const int32_t start = holder_->record_words;
        int32_t instance = -1, header = 0;
        const int status = mv_with_growth(&holder_, [&](MVEngineContext* ctx) {
            if (instance > 0) instance_delete(ctx, instance);
            instance = -1;
            ctx->record_words = start;
            if (single) {
                if (int e = mv_reset_state(ctx, false)) return e;
            }
            header = ctx->record_words;
            if (int e = mv_write_file_header(ctx, 0, 0, name,
                                             static_cast<int32_t>(std::strlen(name))))
                return e;
            MVCompileState state;
            mv_statements_begin(&state, text.data(), static_cast<int32_t>(text.size()), header,
                                single);
            const int e = mv_parse_statements(&holder_, &state);
            instance = state.instance;
            return e;
        });
        if (status == 0 && instance >= 0) {
            mv_record_words(holder_)[header + 2] = instance;
            history_reset_levels(
                reinterpret_cast<VariableHistory*>(mv_segment(holder_, kHistorySegment)),
                instance);
        }
        return status;
    }

    /// Runs a command line of instance 0, once.
    int run(const char* text) {
        MVEngineContext* ctx = holder_;
        call_context_init(&ctx->call, ctx, 0, 1);
        EngineContext* lang = mv_language(ctx);
        int status =
            execute_command_line(lang, text, static_cast<int32_t>(std::strlen(text)), true);
        while (status == err::suspended) status = vm_run(lang, 0);
        return status;
    }

private:
    static ReusedBlock& shared_block() {
        static ReusedBlock block(kImageBlockLimit, kImageGuardBytes, kImageGuard);
        return block;
    }
    static bool& in_use() {
        static bool taken = false;
        return taken;
    }
    // Code that loops is stopped after a while.
    static int poll(intptr_t user) {
        auto* self = reinterpret_cast<ImageEngine*>(user);
        return ++self->polls > 100000 ? 1 : 0;
    }

    MVEngineContext* holder_ = nullptr;
    bool owner_ = false;
    int64_t polls = 0;
};

}  // namespace mervato::fuzzing
