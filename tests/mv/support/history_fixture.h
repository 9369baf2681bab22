// A variable history over a plain vector, with helpers that read its sets and heap as laid out
// and check the heap invariant: every reference is -3, -2, -1 or the start of a used block, and
// every used block's count equals the number of references to it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <vector>

#include "mv/history_sets.h"
#include "mv/mv.h"

namespace mervato::testing {

struct History {
    explicit History(int32_t size = 8192) : words(size_t(size) / 8 + 1, 0) {
        EXPECT_EQ(history_init(&h, words.data(), size), 0);
    }
    // A set under the key with the given variable ids (flags from `flagged`), levels reset.
    void add_set(int32_t key, std::vector<int32_t> ids, std::vector<int32_t> flagged = {}) {
        ASSERT_EQ(history_add_set(h, key), 0);
        for (int32_t id : ids) {
            bool flag = false;
            for (int32_t f : flagged) flag = flag || f == id;
            ASSERT_EQ(history_add_variable(h, key, id, flag), 0);
        }
        ASSERT_EQ(history_reset_levels(h, key), 0);
    }
    bool has_set(int32_t key) { return history_detail::find_set(h, key) != nullptr; }
    // The set's words; a missing set fails the test and gives an empty stand-in.
    int32_t* set(int32_t key) {
        int32_t* s = history_detail::find_set(h, key);
        if (s != nullptr) return s;
        ADD_FAILURE() << "no set " << key;
        static int32_t none[kSetHeaderWords + kHistoryLevels];
        none[0] = kSetHeaderWords + kHistoryLevels;
        return none;
    }
    int32_t reference(int32_t key, int32_t level, int32_t id) {
        int32_t* s = set(key);
        return history_detail::row(s, level)[1 + history_detail::variable_index(s, id)];
    }
    int32_t count_of(int32_t reference) {
        return history_detail::value_header(h, reference)->count;
    }
    // Stores `units` units, each the value `fill`, at the level `back` from the current one.
    int store(int32_t key, int32_t back, int32_t id, int32_t units, uint64_t fill) {
        void* data = nullptr;
        const int status = history_store_value(h, key, back, id, units, &data);
        if (status == 0 && data != nullptr) {
            auto* out = static_cast<uint64_t*>(data);
            for (int32_t u = 0; u < units; ++u) out[u] = fill;
        }
        return status;
    }
    // The value's units when each holds `fill`, else -1 (0 for no value).
    int32_t read(int32_t key, int32_t back, int32_t id, uint64_t fill) {
        int32_t length = -1;
        void* data = nullptr;
        if (history_get_value(h, key, back, id, &length, &data) != 0) return -1;
        const auto* in = static_cast<const uint64_t*>(data);
        for (int32_t u = 0; u < length; ++u) {
            if (in[u] != fill) return -1;
        }
        return length;
    }
    // Free data units of the heap (free blocks' data, headers excluded).
    int32_t free_units() {
        int32_t free = 0;
        for (int32_t p = 0; p < h->heap_size;) {
            const HistoryValueHeader* b = history_detail::value_header(h, p);
            if (b->count <= 0) free += b->length;
            p += 1 + b->length;
        }
        return free;
    }
    void expect_heap_invariant() {
        std::map<int32_t, int32_t> counts;  // used block start -> count
        int32_t p = 0;
        for (; p < h->heap_size;) {
            const HistoryValueHeader* b = history_detail::value_header(h, p);
            ASSERT_GE(b->length, 0);
            if (b->count > 0) counts[p] = b->count;
            p += 1 + b->length;
        }
        ASSERT_EQ(p, h->heap_size) << "blocks must tile the heap";
        std::map<int32_t, int32_t> references;
        int32_t* s = history_detail::set_area(h);
        for (int32_t k = 0; k < h->set_count; ++k, s += s[0]) {
            if (!history_detail::has_rows(s)) continue;
            for (int32_t j = 0; j < kHistoryLevels; ++j) {
                const int32_t* r = history_detail::row(s, j);
                for (int32_t v = 1; v <= s[2]; ++v) {
                    if (r[v] >= 0) {
                        ASSERT_TRUE(counts.count(r[v])) << "reference " << r[v];
                        references[r[v]] += 1;
                    } else {
                        ASSERT_GE(r[v], kRefInvalidated);
                    }
                    if (j >= s[3]) {
                        ASSERT_EQ(r[v], kRefNothing) << "row beyond the levels";
                    }
                }
            }
        }
        EXPECT_EQ(references, counts);
    }
    std::vector<uint64_t> words;
    VariableHistory* h = nullptr;
};

}  // namespace mervato::testing
