/*
 * Wraps the markup converter and its template expander in calls that return a string. Both
 * allocate a local buffer per call, so nothing is shared between tests.
 */
#include "markup_support.h"

#include <vector>

namespace mervato::testing {

std::string convert(const std::string& source, const MarkupFormat* format, uint32_t options,
                    int font_size, int buffer_size, const char* line_end) {
    std::vector<char> buffer(static_cast<size_t>(buffer_size));
    char* output = nullptr;
    int length = -1;
    const int r =
        convert_markup(source.data(), static_cast<int>(source.size()), buffer.data(), buffer_size,
                       options, line_end, format, font_size, &output, &length, nullptr);
    // A failure becomes text, such as "#3" for code 3, so a test can compare it like normal
    // output.
    if (r != 0) return "#" + std::to_string(r);
    // The string copies the characters before the local buffer is destroyed.
    return std::string(output, static_cast<size_t>(length));
}

std::string expand(const char* text, int level, int font_size, int free_bytes, bool* written,
                   const MarkupFormat* format) {
    // One byte more than the state is told of, so free_bytes 0 still yields a real buffer.
    std::vector<char> out(static_cast<size_t>(free_bytes) + 1);
    MarkupState state{};
    state.output = out.data();
    state.capacity = free_bytes;
    state.line_end = "\n";
    state.level = level;
    state.font_size = font_size;
    state.line = 1;
    state.format = format;
    const bool ok = expand_markup_template(text, -1, '%', &state);
    // Text written before a failure is returned too; written alone tells the caller that it is
    // partial.
    if (written != nullptr) *written = ok;
    return std::string(out.data(), static_cast<size_t>(state.output_length));
}

}  // namespace mervato::testing
