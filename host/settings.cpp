// The run-time's profile settings: the start-up keys with their defaults, read as 64-bit
// integers and clamped into the ranges the engine accepts, and the display-format keys the
// document writes back.
#include <algorithm>

#include "host/host_internal.h"

namespace mervato {

namespace {

int32_t clamp_to_int32(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

int32_t read_integer(SettingsStore* store, const char* key, int64_t fallback) {
    return clamp_to_int32(store->get_integer(kSettingsGroup, key, fallback));
}

bool is_ascii_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

HostSettings read_host_settings(SettingsStore* store) {
    HostSettings s{};
    const int64_t mem_min = store->get_integer(kSettingsGroup, "MemMin", kMemMinDefault);
    // Without a setting the limit is half the machine's memory: the block reserves its address
    // space only, and pages are committed as the engine writes them.
    const int64_t mem_max = store->get_integer(kSettingsGroup, "MemMax",
                                               static_cast<int64_t>(default_memory_limit()));
    s.mem_min = static_cast<int32_t>(std::clamp<int64_t>(mem_min, kMemMinDefault, kMemLimit));
    s.mem_max = static_cast<int32_t>(std::clamp<int64_t>(mem_max, s.mem_min, kMemLimit));
    s.code_optimization = read_integer(store, "CodeOptimization", 1);
    s.discard_assert = read_integer(store, "DiscardAssert", 0);
    s.interactive_hilight = read_integer(store, "InteractiveHilight", 1);
    s.thick_lines = read_integer(store, "ThickLines", 0);
    s.background = read_integer(store, "BkColor", kBackgroundDefault);
    const std::string type = store->get_string(kSettingsGroup, "FormatType", "g");
    s.format_type = !type.empty() && is_ascii_letter(type[0]) ? type[0] : 'g';
    const std::string imaginary = store->get_string(kSettingsGroup, "FormatImagSymbol", "j");
    s.imaginary_symbol = !imaginary.empty() && imaginary[0] == 'i' ? 'i' : 'j';
    s.format_loose = read_integer(store, "FormatLoose", 0);
    s.format_digits = read_integer(store, "FormatNDigits", 4);
    return s;
}

void write_format_settings(SettingsStore* store, char format, int32_t digits, char imaginary,
                           bool loose) {
    const char type[2] = {format, '\0'};
    const char symbol[2] = {imaginary, '\0'};
    store->set_string(kSettingsGroup, "FormatType", type);
    store->set_integer(kSettingsGroup, "FormatNDigits", digits);
    store->set_string(kSettingsGroup, "FormatImagSymbol", symbol);
    store->set_integer(kSettingsGroup, "FormatLoose", loose ? 1 : 0);
}

}  // namespace mervato
