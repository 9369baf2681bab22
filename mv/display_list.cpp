// The open display list over the display store at the start of the plot segment.
#include "mv/display_list.h"

#include "engine/checks.h"
#include "mv/display_store.h"

namespace mervato {

void display_list_begin(MVEngineContext* ctx, int32_t instance, bool fresh) {
    DisplayStore* store = mv_display_store(ctx);
    double* data = nullptr;
    int32_t length = 0;
    int32_t capacity = 0;
    if (fresh) {
        // Freed before the search, so the old block's room counts toward the largest run; its
        // contents are given up.
        display_store_free(store, instance);
        int32_t total = 0;
        display_store_largest_free(store, &data, &capacity, true, &total);
    } else {
        // On mverr::plotOverflow data stays null, so the list opens with no room while the old
        // block stays in the store.
        display_store_open(store, instance, &data, &length, &capacity);
    }
    // With no free run the capacity comes back as -3 and data null; a run of one double gives 1 -
    // 2 = -1 with data set.
    if (data == nullptr || capacity < 0) {
        length = 0;
        capacity = 0;
    }
    ctx->open_list_instance = instance;
    // Kept as an offset in doubles, so it still holds when the store's header and area move
    // together.
    ctx->open_list_start =
        data == nullptr ? 0 : static_cast<int32_t>(data - display_store_area(store));
    ctx->open_list_capacity = capacity;
    ctx->open_list_length = length;
    ctx->current_subplot = -1;
    MV_CHECK(length <= capacity && int64_t{ctx->open_list_start} + capacity <= store->capacity,
             "the open list lies inside the store and holds no more than its room");
}

void display_list_end(MVEngineContext* ctx) {
    if (ctx->open_list_instance < 0) return;
    MV_CHECK(ctx->open_list_length >= 0 && ctx->open_list_length <= ctx->open_list_capacity,
             "the builders never write past the room the list was opened with");
    // An empty list commits nothing: the run it was opened in simply stays free.
    if (ctx->open_list_length > 0) {
        display_store_commit(mv_display_store(ctx), ctx->open_list_instance, display_list_data(ctx),
                             ctx->open_list_length);
    }
    ctx->open_list_instance = -1;
    ctx->open_list_length = 0;
    ctx->open_list_capacity = 0;
}

double* display_list_data(MVEngineContext* ctx) {
    return display_store_area(mv_display_store(ctx)) + ctx->open_list_start;
}

void mv_set_current_subplot(MVEngineContext* ctx, int32_t subplot) {
    ctx->current_subplot = subplot;
}

// Reserves nothing: the space stays free until a commit. Without a free run the address is null
// and bytes is -3 * 8 = -24.
void mv_display_free_space(MVEngineContext* ctx, void** address, int32_t* bytes) {
    double* data = nullptr;
    display_store_free_space(mv_display_store(ctx), &data, bytes);
    if (address != nullptr) *address = data;
}

}  // namespace mervato
