// The open display list: the one instance list that the plot built-ins write into, between a
// begin and an end, and the subplot whose record they write.
#pragma once

#include <cstdint>

#include "mv/engine_context.h"

namespace mervato {

/// Opens the instance's list: fresh, its block is freed and the store's largest free run taken
/// (length 0); otherwise its block is reopened for appending. No subplot is current afterwards.
void display_list_begin(MVEngineContext* ctx, int32_t instance, bool fresh);
/// Commits an open list that holds anything under its instance; no list is open afterwards.
void display_list_end(MVEngineContext* ctx);
/// The first double of the open list (its written length is ctx->open_list_length).
double* display_list_data(MVEngineContext* ctx);
/// The subplot the plot built-ins write (-1 none).
void mv_set_current_subplot(MVEngineContext* ctx, int32_t subplot);
/// The store's largest free run (compacting first when that helps): its address and bytes.
void mv_display_free_space(MVEngineContext* ctx, void** address, int32_t* bytes);

}  // namespace mervato
