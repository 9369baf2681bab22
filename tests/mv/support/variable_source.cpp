// Variable values read back as source text.
#include "variable_source.h"

#include <cstring>

#include "engine/value_stack.h"
#include "vm/source_text.h"

namespace mervato::testing {

// Looks up the variable's id by name, fetches its packed value from the history at zero steps
// back, pushes it on the language stack and has it written as source text; a failing step gives
// "?".
std::string variable_source(MVTestHost& host, int32_t instance, const char* name) {
    MVEngineContext* ctx = host.ctx();
    int32_t id = 0;
    const auto* names = reinterpret_cast<MVNameTable*>(mv_segment(ctx, kNameSegment));
    if (name_table_find(names, name, static_cast<int32_t>(std::strlen(name)), &id) != 0) {
        return "?";
    }
    auto* history = reinterpret_cast<VariableHistory*>(mv_segment(ctx, kHistorySegment));
    int32_t units = 0;
    void* data = nullptr;
    if (history_get_value(history, instance, 0, id, &units, &data) != 0) return "?";
    // An empty stored value has no data either, so only history_has_value tells it from nothing
    // stored.
    if (data == nullptr) return history_has_value(history, instance, 0, id) ? "[]" : "";
    EngineContext* lang = host.lang();
    if (push_packed(lang, data) != 0) return "?";
    uint16_t text[256] = {};
    int32_t length = 0;
    if (value_to_source(lang, text, 255, &length, -1, nullptr, 0, true, 15) != 0) return "?";
    return std::string(text, text + length);
}

}  // namespace mervato::testing
