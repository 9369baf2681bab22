// The display store's runs. Free runs are merged lazily, only while the largest free run is
// sought; compaction moves the blocks to the front and happens only when the free space is
// fragmented and worth it (see display_store_largest_free). Nothing here allocates.
#include "mv/display_store.h"

#include <cmath>
#include <cstring>

#include "engine/checks.h"
#include "mv/mv_errors.h"

namespace mervato {

namespace {

// A run length (negative for a free run) read back by truncation toward zero; 0, which no run
// has, for anything that is not a finite int32. Walks stop at 0, so a damaged area cannot make
// them loop.
int32_t run_word(double value) {
    if (!std::isfinite(value) || value <= -2147483649.0 || value >= 2147483648.0) return 0;
    return static_cast<int32_t>(value);
}

bool is_integer_int32(double value) {
    return std::isfinite(value) && value > -2147483649.0 && value < 2147483648.0 &&
           value == std::trunc(value);
}

// The runs tile the area: each a block of at least its length and key or a free run, the last
// ending at the capacity. Every walk relies on it to stay inside the area.
[[maybe_unused]] bool runs_tile_area(const DisplayStore* store) {
    const double* p = display_store_area(store);
    int64_t i = 0;
    while (i < store->capacity) {
        const int32_t length = run_word(p[i]);
        if (length == 0 || length == 1) return false;
        i += length > 0 ? length : -int64_t{length};
    }
    return i == store->capacity;
}

// The index of the block of the key, or -1.
int32_t find_block(const DisplayStore* store, int32_t key) {
    const double* p = display_store_area(store);
    const double wanted = key;
    for (int32_t i = 0; i < store->capacity;) {
        const int32_t length = run_word(p[i]);
        if (length == 0) break;
        if (length > 0 && p[i + 1] == wanted) return i;
        i += length > 0 ? length : -length;
    }
    return -1;
}

// The length of everything but the trailing runs after a compaction: the blocks' total.
int32_t compact_area(DisplayStore* store) {
    double* p = display_store_area(store);
    int32_t used = 0;
    for (int32_t i = 0; i < store->capacity;) {
        const int32_t length = run_word(p[i]);
        if (length == 0) break;
        if (length > 0) {
            if (i != used) std::memmove(p + used, p + i, sizeof(double) * length);
            used += length;
            i += length;
        } else {
            i -= length;
        }
    }
    if (used < store->capacity) p[used] = used - store->capacity;
    store->compacted = 1;
    MV_CHECK(runs_tile_area(store), "a compaction leaves the blocks and one free run");
    return used;
}

}  // namespace

void display_store_init(DisplayStore* store, int32_t region_doubles) {
    store->capacity = region_doubles - 4;
    store->compacted = 1;
    std::memset(store->unused, 0, sizeof store->unused);
    display_store_area(store)[0] = -store->capacity;
}

int display_store_resize(DisplayStore* store, int32_t region_doubles) {
    const int32_t capacity = region_doubles - 4;
    double* p = display_store_area(store);
    if (capacity == store->capacity) return 0;
    if (capacity > store->capacity) {
        p[store->capacity] = store->capacity - capacity;
        store->capacity = capacity;
        MV_CHECK(runs_tile_area(store), "a grown store ends in a free run of the added room");
        return 0;
    }
    // One double must stay for the closing free run, so blocks filling the new capacity fail.
    const int32_t used = compact_area(store);
    if (used >= capacity) return mverr::exhaustedRsrc;
    p[used] = used - capacity;
    store->capacity = capacity;
    MV_CHECK(runs_tile_area(store), "a shrunk store ends in a free run");
    return 0;
}

int display_store_move(DisplayStore* source, DisplayStore* destination, int32_t region_doubles) {
    // Header and area move as one span; memmove copies backward when the destination is above.
    if (destination != source) {
        const size_t bytes = sizeof(DisplayStore) + sizeof(double) * source->capacity;
        std::memmove(destination, source, bytes);
    }
    return display_store_resize(destination, region_doubles);
}

int display_store_relocate(DisplayStore* source, DisplayStore* destination,
                           int32_t region_doubles) {
    // Only the header and the blocks move: the free room is never read, so pages that nothing
    // wrote stay untouched.
    const int32_t used = compact_area(source);
    if (used >= region_doubles - 4) return mverr::exhaustedRsrc;
    if (destination != source) {
        std::memmove(destination, source, sizeof(DisplayStore) + sizeof(double) * used);
    }
    destination->capacity = region_doubles - 4;
    destination->compacted = 1;
    display_store_area(destination)[used] = used - destination->capacity;
    return 0;
}

double* display_store_compact(DisplayStore* store) {
    return display_store_area(store) + compact_area(store) + 2;
}

void display_store_largest_free(DisplayStore* store, double** data, int32_t* usable,
                                bool may_compact, int32_t* free_total) {
    double* p = display_store_area(store);
    int32_t best = -1, best_length = 0, total = 0;
    for (;;) {
        int32_t previous_free = -1;
        best = -1;
        best_length = 0;
        total = 0;
        for (int32_t i = 0; i < store->capacity;) {
            const int32_t length = run_word(p[i]);
            if (length == 0) break;
            if (length > 0) {
                previous_free = -1;
                i += length;
                continue;
            }
            const int32_t free_length = -length;
            total += free_length;
            int32_t position = i, run = free_length;
            if (previous_free >= 0) {
                run = free_length - run_word(p[previous_free]);
                p[previous_free] = -run;
                position = previous_free;
            } else {
                previous_free = i;
            }
            if (run > best_length) {
                best = position;
                best_length = run;
            }
            i += free_length;
        }
        if (!may_compact || store->compacted != 0 || 2 * best_length >= total ||
            total <= store->capacity / 8) {
            break;
        }
        compact_area(store);
    }
    if (data != nullptr) *data = best >= 0 ? p + best + 2 : nullptr;
    if (usable != nullptr) *usable = best >= 0 ? best_length - 2 : -3;
    if (free_total != nullptr) *free_total = total;
}

void display_store_commit(DisplayStore* store, int32_t key, double* data, int32_t n) {
    double* p = display_store_area(store);
    const int32_t i = static_cast<int32_t>(data - p) - 2;
    const int32_t run = -run_word(p[i]);
    MV_CHECK(i >= 0 && run > 0 && n + 2 <= run && i + int64_t{run} <= store->capacity,
             "a list is committed into the free run it was opened in, within that run");
    p[i + 1] = key;
    if (run > n + 2) p[i + n + 2] = -(run - n - 2);
    p[i] = n + 2;
    MV_CHECK(runs_tile_area(store), "the runs tile the store after a commit");
}

bool display_store_find(DisplayStore* store, int32_t key, double** data, int32_t* n) {
    const int32_t i = find_block(store, key);
    if (i < 0) return false;
    double* p = display_store_area(store);
    if (data != nullptr) *data = p + i + 2;
    if (n != nullptr) *n = run_word(p[i]) - 2;
    return true;
}

void display_store_free(DisplayStore* store, int32_t key) {
    const int32_t i = find_block(store, key);
    if (i < 0) return;
    double* p = display_store_area(store);
    p[i] = -p[i];
    store->compacted = 0;
}

void display_store_truncate(DisplayStore* store, int32_t key, int32_t n) {
    if (n <= 0) {
        display_store_free(store, key);
        return;
    }
    const int32_t i = find_block(store, key);
    if (i < 0) return;
    double* p = display_store_area(store);
    const int32_t length = run_word(p[i]);
    if (n >= length - 2) return;
    p[i + n + 2] = -(length - n - 2);
    p[i] = n + 2;
    store->compacted = 0;
    MV_CHECK(runs_tile_area(store), "the runs tile the store after a truncation");
}

int display_store_open(DisplayStore* store, int32_t key, double** data, int32_t* length,
                       int32_t* capacity) {
    double* p = display_store_area(store);
    double* largest = nullptr;
    int32_t usable = 0, free_total = 0;
    display_store_largest_free(store, &largest, &usable, false, &free_total);
    int32_t i = find_block(store, key);
    if (i < 0) {
        *data = largest;
        *length = 0;
        *capacity = usable;
        return 0;
    }
    const int32_t block = run_word(p[i]);
    const int32_t n = block - 2;
    const int32_t next = i + block;
    const int32_t next_run = next < store->capacity ? run_word(p[next]) : 0;
    const int32_t following_free = next_run < 0 ? -next_run : 0;
    if (next_run <= 0 && n + following_free >= free_total / 2) {
        // Grow in place: block and the free run after it are one free run until the commit.
        p[i] = -(block + following_free);
        MV_CHECK(runs_tile_area(store), "a list reopened in place is one free run with the next");
        *data = p + i + 2;
        *length = n;
        *capacity = n + following_free;
        return 0;
    }
    if (2 * usable < free_total) {
        display_store_largest_free(store, &largest, &usable, true, &free_total);
        i = find_block(store, key);
    }
    // Data that do not fit even the compacted store: the engine grows the plot memory and
    // draws again.
    if (n > usable) return mverr::plotOverflow;
    std::memcpy(largest, p + i + 2, sizeof(double) * n);
    p[i] = -block;
    store->compacted = 0;
    *data = largest;
    *length = n;
    *capacity = usable;
    return 0;
}

void display_store_free_space(DisplayStore* store, double** data, int32_t* bytes) {
    int32_t usable = 0;
    display_store_largest_free(store, data, &usable, true, nullptr);
    if (bytes != nullptr) *bytes = usable * static_cast<int32_t>(sizeof(double));
}

bool display_store_is_consistent(const DisplayStore* store, int32_t region_doubles) {
    const double* p = display_store_area(store);
    // Doubles of the region that lie after the header; no run may be read beyond them.
    const int64_t room = static_cast<int64_t>(region_doubles) - 1;
    if (store->capacity < 0) return false;
    for (int64_t i = 0; i < store->capacity;) {
        if (i >= room) return false;
        const double word = p[i];
        if (!is_integer_int32(word) || word == 0) return false;
        const int64_t length = word > 0 ? static_cast<int64_t>(word) : -static_cast<int64_t>(word);
        if (i + length > store->capacity) return false;
        if (word > 0) {
            if (length < 2 || i + length > room) return false;
            const double key = p[i + 1];
            if (!is_integer_int32(key)) return false;
            for (int64_t j = 0; j < i;) {  // an earlier block with the same key
                const int64_t earlier = static_cast<int64_t>(p[j]);
                if (earlier > 0 && p[j + 1] == key) return false;
                j += earlier > 0 ? earlier : -earlier;
            }
        }
        i += length;
    }
    return true;
}

int32_t display_element_next(const double* list, int32_t length, int32_t e) {
    if (e < 0 || static_cast<int64_t>(e) + kElementHeaderDoubles > length) return -1;
    const double count = list[e + 3];
    if (std::isnan(count) || count < 0 || count != std::trunc(count)) return -1;
    if (count > static_cast<double>(length) - e - kElementHeaderDoubles) return -1;
    return e + kElementHeaderDoubles + static_cast<int32_t>(count);
}

bool display_append_subplot_marker(double* list, int32_t capacity, int32_t* length, int32_t s) {
    if (static_cast<int64_t>(*length) + 5 > capacity) return false;
    double* marker = list + *length;
    marker[0] = kElementSubplotMarker;
    marker[1] = -1;
    marker[2] = -1;
    marker[3] = 1;
    marker[4] = s;
    *length += 5;
    return true;
}

}  // namespace mervato
