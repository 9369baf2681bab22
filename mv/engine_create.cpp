// Engine creation: the arena split, the call context and mv_create. An owner that runs VRK text
// without applications (vrk) creates the engine with mv_create_for_language: the application
// segments get what a small block would give them, and the language engine all the rest of the
// block that the owner reserved at its memory limit; nothing is moved to get there.
#include <cstring>

#include "compiler/compiler.h"
#include "mv/embedded_files.h"
#include "mv/engine_context.h"
#include "mv/engine_table.h"
#include "mv/instances.h"
#include "mv/mv_errors.h"

namespace mervato {

namespace {

// The driver of an engine without a host driver: no callbacks, neutral metrics.
constexpr GraphicsDriver kNullDriver = [] {
    GraphicsDriver d{};
    d.width_scale = 1;
    d.height_scale = 1;
    d.spacing_x = 8;
    d.spacing_y = 8;
    d.hit_tolerance = 20;
    return d;
}();

constexpr uint32_t kSecondStyleLine = 0xFFCCCCCCu;

void init_engine_fields(MVEngineContext* ctx, const char* charset_name, int32_t line_end_mode) {
    // Every callback, user-data word and counter not named below starts at 0 (the block was
    // cleared).
    ctx->driver = &kNullDriver;
    ctx->charset_name = charset_name;
    ctx->line_end_mode = line_end_mode;
    ctx->default_restricted = 0;
    ctx->interaction_mode = 1;
    init_plot_style(&ctx->styles[0]);
    init_plot_style(&ctx->styles[1])->line_colour = kSecondStyleLine;
    ctx->styles[2] = ctx->styles[1];
    ctx->interactive_highlight = 1;
    ctx->open_list_instance = -1;
    ctx->current_subplot = -1;
    ctx->dragged_subplot = -1;
    ctx->interaction.handler_subplot = -1;
}

}  // namespace

size_t mv_split_arena(size_t block_bytes, int32_t out_sizes[kSegmentCount]) {
    if (block_bytes < kContextBytes + 8 + 2048) {
        std::memset(out_sizes, 0, sizeof(int32_t) * kSegmentCount);
        return 0;
    }
    const size_t a = (block_bytes - kContextBytes - 8) & ~size_t{2047};
    out_sizes[0] = static_cast<int32_t>(a / 8 * 3);
    out_sizes[1] = static_cast<int32_t>(a / 8 * 3);
    out_sizes[2] = static_cast<int32_t>(a / 32);
    out_sizes[3] = static_cast<int32_t>(a / 32);
    out_sizes[4] = static_cast<int32_t>(a - a / 8 * 6 - a / 32 * 2);
    return a;
}

char* mv_segment(MVEngineContext* ctx, int segment) {
    char* p = reinterpret_cast<char*>(ctx) + kContextBytes;
    for (int k = 0; k < segment; ++k)
        p += ctx->segment_size[k];
    return p;
}

EngineContext* mv_resolve_language_context(void* holder) {
    return mv_language(*static_cast<MVEngineContext**>(holder));
}

void call_context_init(BuiltinCallContext* call, MVEngineContext* ctx, int32_t instance,
                       int32_t command_line) {
    call->context = ctx;
    call->instance = instance;
    call->command_line = command_line;
    call->flags = 0;
    call->reserved = 0;
}

bool mv_cancel_keeps_changes(const BuiltinCallContext* call, int code) {
    return code == kMVCancelled && (call->flags & kCallCancelKeepsChanges) != 0;
}

namespace {

int create_with_sizes(MVEngineContext** holder, void* block, const int32_t sizes[kSegmentCount],
                      const char* charset_name, int32_t line_end_mode) {
    auto* ctx = static_cast<MVEngineContext*>(block);
    *holder = ctx;
    std::memset(ctx, 0, kContextBytes);
    std::memcpy(ctx->segment_size, sizes, sizeof(int32_t) * kSegmentCount);

    EngineContext* lang = nullptr;
    if (int e = create_engine_context(mv_segment(ctx, kLanguageSegment),
                                      static_cast<size_t>(sizes[kLanguageSegment]), &lang)) {
        *holder = nullptr;
        return e;
    }
    call_context_init(&ctx->call, ctx, 0, 0);
    embedded_files_create(ctx);
    if (int e = install_extension_table(lang, mv_engine_extension_table(), true)) {
        *holder = nullptr;
        return e;
    }
    set_host_object(lang, &ctx->call);
    set_section_flag(lang, "Mervato", 1);
    set_deferred_call_host(lang, &mv_resolve_language_context, holder);
    set_profiler_enabled(lang, true);
    set_compile_options(lang, 4, false);
    reset_engine(lang);

    init_engine_fields(ctx, charset_name, line_end_mode);
    instance_create_first(ctx);
    ctx->command_line_subplot = 0;
    ctx->mouse_interval = 0;
    if (int e = mv_reset_state(ctx, true)) {
        *holder = nullptr;
        return e;
    }
    return 0;
}

}  // namespace

int mv_create(MVEngineContext** holder, void* block, size_t size, const char* charset_name,
              int32_t line_end_mode) {
    *holder = nullptr;
    // Below the smallest arena, instance record 0 would not fit segment 1 beside the store.
    int32_t sizes[kSegmentCount];
    if (size < kMinimumMVBlock || size >= (size_t{1} << 31) ||
        mv_split_arena(size, sizes) < kMinimumArena) {
        return mverr::notEnoughMemForMV;
    }
    return create_with_sizes(holder, block, sizes, charset_name, line_end_mode);
}

int mv_create_for_language(MVEngineContext** holder, void* block, size_t size,
                           size_t application_size, const char* charset_name,
                           int32_t line_end_mode) {
    *holder = nullptr;
    int32_t sizes[kSegmentCount];
    int32_t application[kSegmentCount];
    if (size < kMinimumMVBlock || size >= (size_t{1} << 31) || application_size > size ||
        mv_split_arena(size, sizes) < kMinimumArena ||
        mv_split_arena(application_size, application) < kMinimumArena) {
        return mverr::notEnoughMemForMV;
    }
    // Segments 1 to 4 as a block of application_size bytes has them; segment 0 the rest.
    int64_t rest = 0;
    for (int k = 0; k < kSegmentCount; ++k)
        rest += sizes[k];
    for (int k = 1; k < kSegmentCount; ++k) {
        sizes[k] = application[k];
        rest -= application[k];
    }
    sizes[kLanguageSegment] = static_cast<int32_t>(rest);
    return create_with_sizes(holder, block, sizes, charset_name, line_end_mode);
}

}  // namespace mervato
