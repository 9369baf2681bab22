// An in-memory store of engine images that keeps each write as a unit, as a host that compresses
// one chunk per write does: a read must ask for exactly the next unit. Reads and writes can be
// made to fail at a given call; the callbacks record what they were asked.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "mv/mv.h"

namespace mervato::testing {

struct ImageStore {
    std::vector<std::vector<uint8_t>> units;
    size_t next = 0;          // the unit the next read takes
    bool mismatch = false;    // a read asked for another size than the unit's
    int fail_write_at = -1;   // the write call (from 0) that fails; -1 none
    int fail_read_at = -1;    // the read call (from 0) that fails; -1 none
    int writes = 0;
    int reads = 0;
    int32_t position = 4096;  // what the position callback reports
    std::vector<std::string> events;  // restart phases and loaded names, with the unit reached

    static bool write(const void* data, int32_t bytes, void* user) {
        auto* s = static_cast<ImageStore*>(user);
        if (s->writes++ == s->fail_write_at) return false;
        const auto* p = static_cast<const uint8_t*>(data);
        s->units.emplace_back(p, p + bytes);
        return true;
    }
    static bool read(void* buffer, int32_t bytes, void* user) {
        auto* s = static_cast<ImageStore*>(user);
        if (s->reads++ == s->fail_read_at) return false;
        if (s->next >= s->units.size() || s->units[s->next].size() != static_cast<size_t>(bytes)) {
            s->mismatch = true;
            return false;
        }
        if (bytes > 0) std::memcpy(buffer, s->units[s->next].data(), static_cast<size_t>(bytes));
        ++s->next;
        return true;
    }
    static bool report_position(int32_t, int32_t* out, void* user) {
        *out = static_cast<ImageStore*>(user)->position;
        return true;
    }
    static bool restart(int32_t phase, int32_t* state, void* user) {
        auto* s = static_cast<ImageStore*>(user);
        s->events.push_back("restart " + std::to_string(phase) + " at " + std::to_string(s->next));
        if (phase == 0) *state = static_cast<int32_t>(s->next);
        else s->next = static_cast<size_t>(*state);
        return true;
    }
    static int load(MVEngineContext*, const char* name, int32_t length, void* user) {
        auto* s = static_cast<ImageStore*>(user);
        s->events.push_back("load " + std::string(name, static_cast<size_t>(length)) + " at " +
                            std::to_string(s->next));
        return 0;
    }

    /// Starts the reads again from the first unit.
    void rewind() {
        next = 0;
        reads = 0;
        mismatch = false;
        events.clear();
    }
    /// All units as one byte string.
    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> all;
        for (const auto& u : units) all.insert(all.end(), u.begin(), u.end());
        return all;
    }
    template <typename T>
    T word(size_t unit, size_t offset) const {
        T value{};
        std::memcpy(&value, units[unit].data() + offset, sizeof value);
        return value;
    }
    template <typename T>
    void set(size_t unit, size_t offset, T value) {
        std::memcpy(units[unit].data() + offset, &value, sizeof value);
    }
};

}  // namespace mervato::testing
