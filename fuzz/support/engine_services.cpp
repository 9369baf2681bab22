// Stand-ins for the services the engine calls in the folders above it (engine/services.h), for
// fuzz programs built from the engine's sources alone. Restoring, saving and resetting a state
// reach none of them; each answers err::notSupported, and the API slots of a context stay empty.
#include "engine/error_codes.h"
#include "engine/services.h"

namespace mervato {

int run_code_block(EngineContext*, const CodeWord*, int32_t, int32_t, int32_t, int32_t, int32_t,
                   bool) {
    return err::notSupported;
}
int call_function_by_name(EngineContext*, const char*, int32_t, int32_t, int32_t, bool, bool,
                          bool) {
    return err::notSupported;
}
int enter_resolved_function(EngineContext*, int32_t, SymbolId, int32_t, int32_t) {
    return err::notSupported;
}
int get_function_value_arg_counts(EngineContext*, int, SymbolId, int32_t, int32_t*, int32_t*) {
    return err::notSupported;
}
int function_handle_name(EngineContext*, int, char*, SymbolId*) {
    return err::notSupported;
}
int horzcat(EngineContext*, int, int) {
    return err::notSupported;
}
int char_(EngineContext*, int) {
    return err::notSupported;
}
int feval(EngineContext*, int, int32_t, int, int) {
    return err::notSupported;
}
int getfield(EngineContext*) {
    return err::notSupported;
}
int setfield(EngineContext*) {
    return err::notSupported;
}
int vm_call_extension_opcode(EngineContext*, int32_t, int32_t, int32_t) {
    return err::notSupported;
}
int error(EngineContext*, int, int) {
    return err::notSupported;
}
int display_value(EngineContext*, int, int) {
    return err::notSupported;
}
int find_function_qualified(const EngineContext*, const char*, int, int32_t, int32_t* out_row) {
    if (out_row != nullptr) *out_row = -1;
    return err::notSupported;
}
int get_function_source(EngineContext*, int32_t, char*, int32_t, int32_t*, int32_t*, uint8_t*) {
    return err::notSupported;
}
void fill_engine_api(EngineContext*) {}

}  // namespace mervato
