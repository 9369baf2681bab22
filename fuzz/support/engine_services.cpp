// Stand-ins for the services the engine calls in the folders above it (engine/services.h), for
// fuzz programs built from the engine's sources alone. Restoring, saving and resetting a state
// reach none of them; each answers err::notSupported.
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

}  // namespace mervato
