// The settings file read without the toolkit, for the run without a window. The window side
// writes it through the toolkit's file configuration, which escapes a backslash, a double quote
// and the control characters of a value, and quotes a value with blanks at either end; the keys
// and groups of the run-time need no escapes.
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "host/headless.h"

namespace mervato {

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

std::string without_leading_blanks(const std::string& text) {
    size_t begin = 0;
    while (begin < text.size() && is_blank(text[begin]))
        ++begin;
    return text.substr(begin);
}

std::string trimmed(const std::string& text) {
    std::string out = without_leading_blanks(text);
    while (!out.empty() && is_blank(out.back()))
        out.pop_back();
    return out;
}

// The value as written: quotes around it removed, escapes decoded.
std::string unescaped(const std::string& text) {
    const bool quoted = !text.empty() && text[0] == '"';
    std::string out;
    for (size_t k = quoted ? 1 : 0; k < text.size(); ++k) {
        const char c = text[k];
        if (c == '\\' && k + 1 < text.size()) {
            const char next = text[++k];
            out += next == 'n' ? '\n' : next == 'r' ? '\r' : next == 't' ? '\t' : next;
        } else if (c != '"' || !quoted) {
            out += c;
        }
    }
    return out;
}

std::string slot(const char* group, const char* key) {
    return std::string(group) + "/" + key;
}

}  // namespace

std::string settings_file_path() {
    std::string folder;
    const char* config_home = std::getenv("XDG_CONFIG_HOME");
    if (config_home != nullptr && config_home[0] != 0) {
        folder = config_home;
    } else {
        const char* home = std::getenv("HOME");
        folder = std::string(home != nullptr ? home : "") + "/.config";
    }
    std::string name = utf16_to_utf8(host_executable_path());
    name = std::filesystem::path(name).filename().string();
    if (name.empty()) name = "mervato";
    return folder + "/Tolvenic/" + name + ".ini";
}

SettingsFileReader::SettingsFileReader(const std::string& path) {
    std::ifstream in(path);
    std::string group;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string text = without_leading_blanks(line);
        if (text.empty() || text[0] == ';' || text[0] == '#') continue;
        if (text[0] == '[') {
            const size_t close = text.find(']');
            if (close != std::string::npos) group = text.substr(1, close - 1);
            continue;
        }
        const size_t equals = text.find('=');
        if (equals == std::string::npos) continue;
        values_[group + "/" + trimmed(text.substr(0, equals))] =
            unescaped(without_leading_blanks(text.substr(equals + 1)));
    }
}

int64_t SettingsFileReader::get_integer(const char* group, const char* key, int64_t fallback) {
    const auto found = values_.find(slot(group, key));
    if (found == values_.end()) return fallback;
    const char* start = found->second.c_str();
    char* end = nullptr;
    const long long value = std::strtoll(start, &end, 10);
    return end == start ? fallback : static_cast<int64_t>(value);
}

std::string SettingsFileReader::get_string(const char* group, const char* key,
                                           const char* fallback) {
    const auto found = values_.find(slot(group, key));
    return found == values_.end() ? fallback : found->second;
}

}  // namespace mervato
