// Cursor, text fields and figure predicates.
#include "render/display_lists.h"
#include "render/figure_interaction.h"
#include "render/hit_test.h"

#include "mv/mv.h"

namespace mervato {

const int32_t* handler_record_code(const int32_t* payload) {
    return payload + 3 + payload[1] + payload[2];
}

int figure_text_field_key(MVEngineContext**, int32_t, int32_t) {
    return 0;
}

int figure_cursor_at(MVEngineContext*, int32_t, double, double, bool) {
    return 0;
}

int commit_text_field(MVEngineContext**, int32_t) {
    return 0;
}

bool instance_has_file(MVEngineContext*, int32_t) {
    return false;
}

bool instance_has_figures(MVEngineContext*, int32_t) {
    return false;
}

void set_interactive_highlight(MVEngineContext* ctx, bool on) {
    ctx->interactive_highlight = on ? 1 : 0;
}

}  // namespace mervato
