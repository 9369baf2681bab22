// The display store: one keyed heap of doubles holding the display list of every instance, whose
// entries are display elements (figure/display_element.h). The store only moves doubles
// inside its own area, so it works over any region of R doubles its caller hands it:
// [header double][capacity = R - 4 doubles of runs][3 spare doubles].
#pragma once

#include <cstddef>
#include <cstdint>

#include "figure/figure.h"

namespace mervato {

// Header of the store; the area p follows it. Laid out as the engine image stores it.
struct DisplayStore {
    int32_t capacity;   // doubles in the area
    uint8_t compacted;  // 1 after a compaction until a block is freed or truncated
    uint8_t unused[3];
};
static_assert(sizeof(DisplayStore) == 8);
static_assert(offsetof(DisplayStore, compacted) == 4);

// The area: a gapless sequence of runs. A block is [L, key, L - 2 data doubles] with L > 0, a free
// run starts with -L; lengths and keys are doubles holding exact integers.
inline double* display_store_area(DisplayStore* store) {
    return reinterpret_cast<double*>(store + 1);
}
inline const double* display_store_area(const DisplayStore* store) {
    return reinterpret_cast<const double*>(store + 1);
}

void display_store_init(DisplayStore* store, int32_t region_doubles);
int display_store_resize(DisplayStore* store, int32_t region_doubles);
int display_store_move(DisplayStore* source, DisplayStore* destination, int32_t region_doubles);
double* display_store_compact(DisplayStore* store);
void display_store_largest_free(DisplayStore* store, double** data, int32_t* usable,
                                bool may_compact, int32_t* free_total);
void display_store_commit(DisplayStore* store, int32_t key, double* data, int32_t n);
bool display_store_find(DisplayStore* store, int32_t key, double** data, int32_t* n);
void display_store_free(DisplayStore* store, int32_t key);
void display_store_truncate(DisplayStore* store, int32_t key, int32_t n);
int display_store_open(DisplayStore* store, int32_t key, double** data, int32_t* length,
                       int32_t* capacity);
void display_store_free_space(DisplayStore* store, double** data, int32_t* bytes);

// Validates a store read from outside (an engine image) before anything walks it: runs of
// nonzero integer length tiling the capacity, blocks of at least two doubles inside the region
// of region_doubles, integer keys, no key twice.
bool display_store_is_consistent(const DisplayStore* store, int32_t region_doubles);

// The index of the element after the one at e, or -1 when the element's header or its count
// does not fit the list of the given length.
int32_t display_element_next(const double* list, int32_t length, int32_t e);

// Appends [76, -1, -1, 1, s] when five doubles remain below capacity; false otherwise.
bool display_append_subplot_marker(double* list, int32_t capacity, int32_t* length, int32_t s);

}  // namespace mervato
