// A hash index over a local-name table (32-byte NUL-padded entries) for one compilation, so
// that a lookup costs the same among ten thousand names as among ten. Its slots lie in scratch
// room lent by the compile entry; names appended to the table are indexed at the next lookup,
// and a lookup with a shorter table than indexed starts the index again. Without room, or once
// half full, lookups search the table from its start, which gives the same first match.
#pragma once

#include <cstdint>
#include <cstring>

namespace mervato {

class LocalNameIndex {
  public:
    static constexpr int32_t kEntryBytes = 32;

    /// Takes the largest power of two of slots that fits `words` 32-bit words at `room`.
    void attach(int32_t* room, int32_t words) {
        slots_ = nullptr;
        if (room == nullptr || words < 16) return;
        uint32_t size = 16;
        while (size * 2 <= static_cast<uint32_t>(words))
            size *= 2;
        slots_ = room;
        mask_ = size - 1;
        clear();
    }

    /// The index of the first entry of names[0, count) equal to the name of n bytes, or -1.
    int32_t find(const char* names, int32_t count, const char* name, int32_t n) {
        if (slots_ != nullptr && count < indexed_) clear();
        if (slots_ != nullptr) catch_up(names, count);
        if (slots_ == nullptr) return search(names, count, name, n);
        for (uint32_t s = hash(name, n) & mask_;; s = (s + 1) & mask_) {
            const int32_t slot = slots_[s];
            if (slot == 0) return -1;
            if (equal(names + static_cast<size_t>(slot - 1) * kEntryBytes, name, n))
                return slot - 1;
        }
    }

    /// The linear search, for callers without an index.
    static int32_t search(const char* names, int32_t count, const char* name, int32_t n) {
        for (int32_t i = 0; i < count; ++i) {
            if (equal(names + static_cast<size_t>(i) * kEntryBytes, name, n)) return i;
        }
        return -1;
    }

  private:
    static bool equal(const char* entry, const char* name, int32_t n) {
        return std::memcmp(entry, name, static_cast<size_t>(n)) == 0 &&
               (n == kEntryBytes || entry[n] == '\0');
    }

    static uint32_t hash(const char* name, int32_t n) {
        uint32_t h = 2166136261u;
        for (int32_t i = 0; i < n; ++i)
            h = (h ^ static_cast<unsigned char>(name[i])) * 16777619u;
        return h;
    }

    void clear() {
        std::memset(slots_, 0, (static_cast<size_t>(mask_) + 1) * sizeof(int32_t));
        indexed_ = 0;
    }

    // Indexes entries [indexed_, count); an entry equal to an earlier one keeps the earlier.
    void catch_up(const char* names, int32_t count) {
        for (; indexed_ < count; ++indexed_) {
            if (static_cast<uint32_t>(indexed_) >= (mask_ + 1) / 2) {
                slots_ = nullptr;
                return;
            }
            const char* entry = names + static_cast<size_t>(indexed_) * kEntryBytes;
            const auto n = static_cast<int32_t>(strnlen(entry, kEntryBytes));
            uint32_t s = hash(entry, n) & mask_;
            bool known = false;
            while (slots_[s] != 0 && !known) {
                known = equal(names + static_cast<size_t>(slots_[s] - 1) * kEntryBytes, entry, n);
                s = (s + 1) & mask_;
            }
            if (!known) slots_[s] = indexed_ + 1;
        }
    }

    int32_t* slots_ = nullptr;  // local index + 1; 0 is an empty slot
    uint32_t mask_ = 0;
    int32_t indexed_ = 0;
};

/// find_local, looking the name up through the index when one is given.
int32_t find_local(const char* names, int32_t count, const char* text, int32_t length,
                   int32_t* matched_length, LocalNameIndex* index);

/// The index's lookup, or the linear search without one.
inline int32_t find_name(LocalNameIndex* index, const char* names, int32_t count, const char* name,
                         int32_t n) {
    if (names == nullptr) return -1;
    return index ? index->find(names, count, name, n)
                 : LocalNameIndex::search(names, count, name, n);
}

}  // namespace mervato
