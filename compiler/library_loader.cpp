// Source of one function for compile on demand. The reader of library texts is not here yet:
// the installed provider serves each row's text, and without one nothing is found.
#include "compiler/compiler.h"

namespace mervato {

namespace {

FunctionSourceProvider g_source_provider = nullptr;

}  // namespace

FunctionSourceProvider set_function_source_provider(FunctionSourceProvider provider) {
    const FunctionSourceProvider previous = g_source_provider;
    g_source_provider = provider;
    return previous;
}

int get_function_source(EngineContext* ctx, int32_t row, char* buffer, int32_t size,
                        int32_t* out_length, int32_t* out_line, uint8_t* out_restricted) {
    if (row < 0 || row >= ctx->function_count) return err::undefFunOrVar;
    int32_t length = 0;
    int32_t line = 1;
    uint8_t restricted = 0;
    const int e = g_source_provider
                      ? g_source_provider(ctx, row, buffer, size, &length, &line, &restricted)
                      : static_cast<int>(err::srcNotFound);
    if (out_length) *out_length = length;
    if (out_line) *out_line = line;
    if (out_restricted) *out_restricted = restricted;
    return e;
}

}  // namespace mervato
