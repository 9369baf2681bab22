// A display store filled to the brim with filler blocks (keys 1000 up) around an instance's
// list, stored as the fourth block, so that freeing every other filler afterwards makes the
// next search for free room compact the store and move the list down.
#pragma once

#include <cstdint>
#include <functional>

#include "mv/mv.h"

namespace mervato::testing {

inline constexpr int32_t kFirstFiller = 1000;

// Fills the store; `store_list` stores the list in its turn. Answers the key after the last
// filler, or -1 when the store would not open a block.
inline int32_t fill_store_around_list(DisplayStore* store, const std::function<void()>& store_list) {
    const int32_t chunk = store->capacity / 12;
    for (int32_t key = kFirstFiller;; ++key) {
        if (key == kFirstFiller + 3) {
            store_list();
            continue;
        }
        double* data = nullptr;
        int32_t length = 0, capacity = 0;
        if (display_store_open(store, key, &data, &length, &capacity) != 0) return -1;
        if (capacity < 1) return key;
        display_store_commit(store, key, data, capacity < chunk ? capacity : chunk);
    }
}

// Frees every other filler, from the first.
inline void free_every_other_filler(DisplayStore* store, int32_t end) {
    for (int32_t k = kFirstFiller; k < end; k += 2) display_store_free(store, k);
}

}  // namespace mervato::testing
