// Cursor, text fields and figure predicates. Keys typed into a text field are not edited yet.
#include "render/display_lists.h"
#include "render/figure_interaction.h"

namespace mervato {

const int32_t* handler_record_code(const int32_t* payload) {
    return payload + 3 + payload[1] + payload[2];
}

int figure_text_field_key(MVEngineContext**, int32_t, int32_t) {
    return 0;
}

}  // namespace mervato
