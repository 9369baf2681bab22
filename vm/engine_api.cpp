// Fills the EngineApi of a new context with the engine's own operations, in the order of
// vm/engine_api_slots.h. Each slot holds the function itself, so for every slot the pointer
// type of the public header must be exactly the operation's type: the checks below refuse to
// compile when an operation's arguments or result drift from what extensions were built with.
#include <cstddef>
#include <type_traits>

#include "compiler/evaluation.h"
#include "compiler/name_resolution.h"
#include "engine/services.h"
#include "vm/engine_api_slots.h"
#include "vm/vm.h"

namespace mervato {

#define MV_CHECK_API_SLOT(k, name)                                                          \
    static_assert(offsetof(EngineApi, name) == (k) * sizeof(void*), "slot " #k " moved");  \
    static_assert(std::is_same_v<decltype(EngineApi::name), decltype(&name)>,               \
                  "slot " #k " (" #name ") does not match the engine's operation");
MV_ENGINE_API_SLOTS(MV_CHECK_API_SLOT)
#undef MV_CHECK_API_SLOT

#define MV_COUNT_API_SLOT(k, name) +1
static_assert(0 MV_ENGINE_API_SLOTS(MV_COUNT_API_SLOT) == kEngineApiSlots,
              "every slot is listed once");
#undef MV_COUNT_API_SLOT

void fill_engine_api(EngineContext* ctx) {
#define MV_FILL_API_SLOT(k, name) ctx->api.name = &name;
    MV_ENGINE_API_SLOTS(MV_FILL_API_SLOT)
#undef MV_FILL_API_SLOT
}

}  // namespace mervato
