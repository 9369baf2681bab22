// Menu entries. Stand-in until menus are built: lists the visible figure records in order.
#include "mv/menu_entries.h"

#include "mv/mv_errors.h"
#include "mv/mv_records.h"

namespace mervato {

int mv_next_entry(MVEngineContext* ctx, int32_t instance, char kind, int32_t* position,
                  const char** label, int32_t* label_length, uint8_t* submenu, uint8_t* title) {
    int32_t header = 0;
    if (int e = mv_first_record(ctx, instance, &header)) return e;
    if (kind != 'f') return mverr::undefElement;
    int32_t i = *position < 0 ? -1 : header + *position;
    if (int e = mv_next_record(ctx, instance, &i, kRecordFigure)) return e;
    const int32_t* w = mv_record_words(ctx) + i;
    *position = i - header;
    if (label != nullptr) *label = reinterpret_cast<const char*>(w + 3);
    if (label_length != nullptr) *label_length = w[2];
    if (submenu != nullptr) *submenu = 0;
    if (title != nullptr) *title = 0;
    return 0;
}

}  // namespace mervato
