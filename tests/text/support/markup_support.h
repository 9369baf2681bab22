// Runs the markup converter for tests: a 4096-byte buffer, LF line ends, and the whole output
// (or the result code as "#n" when the conversion fails).
#pragma once

#include <cstdint>
#include <string>

#include "text/text.h"

namespace mervato::testing {

std::string convert(const std::string& source, const MarkupFormat* format, uint32_t options = 0,
                    int font_size = 0, int buffer_size = 4096, const char* line_end = "\n");
/// Writes a template on a fresh state with the given level, font size and free bytes.
std::string expand(const char* text, int level = 0, int font_size = 10, int free_bytes = 4096,
                   bool* written = nullptr, const MarkupFormat* format = nullptr);

}  // namespace mervato::testing
