// Stand-ins of the event values, the per-subplot parameter and the drag and export data text,
// until they are built: the plain coordinates of the event, no parameters, plain incoming text
// only, and outgoing data dropped.
#include "mv/xdata.h"

#include "engine/strings.h"
#include "engine/value_stack.h"
#include "mv/standard_variables.h"

namespace mervato {

int push_event_value(MVEngineContext* ctx, int32_t, int32_t id, int32_t) {
    EngineContext* lang = mv_language(ctx);
    const FigureEvent& ev = ctx->event;
    struct Coordinate {
        int32_t id;
        int32_t needs;
        double value;
    };
    const Coordinate coordinates[] = {{5, FE_X, ev.x},   {6, FE_X0, ev.x0}, {7, FE_X1, ev.x1},
                                      {8, FE_Y, ev.y},   {9, FE_Y0, ev.y0}, {10, FE_Y1, ev.y1}};
    for (const Coordinate& c : coordinates) {
        if (c.id == id && (ev.valid & c.needs) == c.needs) return push_real(lang, c.value);
    }
    return push_empty(lang);
}

int instance_get_subplot_param(MVEngineContext* ctx, int32_t, int32_t, int32_t) {
    return push_empty(mv_language(ctx));
}

int instance_set_subplot_param(MVEngineContext* ctx, int32_t, int32_t) {
    drop_below(mv_language(ctx), 0, 1);
    return 0;
}

int push_xdata_value(MVEngineContext* ctx, int32_t id, const char* text, int32_t length) {
    EngineContext* lang = mv_language(ctx);
    if (text == nullptr || length <= 0) return push_string(lang, 0, "");
    if (id == static_cast<int32_t>(StandardVariableId::xdatatype)) return push_string(lang, 4, "text");
    return push_string(lang, length, text);
}

int store_xdata_output(MVEngineContext* ctx, int32_t, bool, int32_t, int32_t, char*, int32_t,
                       int32_t*) {
    drop_below(mv_language(ctx), 0, 1);
    return 0;
}

}  // namespace mervato
