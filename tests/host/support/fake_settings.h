// A settings store over a map: keys by group, integers kept as text as the settings file keeps
// them, every write recorded in order.
#pragma once

#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "host/host_internal.h"

namespace mervato::testing {

// Keeps settings in memory, so a test can seed values, run code written against SettingsStore and
// then look at what was stored. Values seeded through put land in the same map but stay out of the
// write log. set_integer goes through set_string, so one call of either setter adds a single log
// entry, even when the value is unchanged.
struct FakeSettings : SettingsStore {
    std::map<std::pair<std::string, std::string>, std::string> values;
    std::vector<std::string> writes;  // "group/key=value"

    void put(const char* key, std::string value) {
        values[{kSettingsGroup, key}] = std::move(value);
    }

    int64_t get_integer(const char* group, const char* key, int64_t fallback) override {
        auto it = values.find({group, key});
        if (it == values.end()) return fallback;
        char* end = nullptr;
        // Base 0 takes the radix from the prefix: "0x10" reads as 16 and "010" as 8. Trailing text
        // is ignored, while text without a leading number yields the fallback.
        const long long v = std::strtoll(it->second.c_str(), &end, 0);
        return end == it->second.c_str() ? fallback : static_cast<int64_t>(v);
    }
    std::string get_string(const char* group, const char* key, const char* fallback) override {
        auto it = values.find({group, key});
        return it == values.end() ? std::string(fallback) : it->second;
    }
    void set_integer(const char* group, const char* key, int64_t value) override {
        set_string(group, key, std::to_string(value));
    }
    void set_string(const char* group, const char* key, std::string_view value) override {
        values[{group, key}] = std::string(value);
        writes.push_back(std::string(group) + "/" + key + "=" + std::string(value));
    }
};

}  // namespace mervato::testing
