// Converts the input as the host converts an application's help and about texts for its text
// windows: numbered plain text with the style-run table, positions counted in UTF-16 units or
// in bytes as the first input byte chooses. The table must stay within its capacity and its
// open-run stack, and every run must lie in the converted text; the source is allocated to its
// exact size, so any read past it is caught.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "host/host_internal.h"
#include "host/markup_converter.h"
#include "text/markup.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace mervato;
    if (size == 0 || size > 1 << 16) return 0;
    const bool in_characters = (data[0] & 1) != 0;
    const size_t length = size - 1;
    std::unique_ptr<char[]> source(new char[length == 0 ? 1 : length]);
    std::memcpy(source.get(), data + 1, length);

    MarkupConverter converter(source.get(), static_cast<int32_t>(length));
    converter.set_format(markup_format_numbered_text);
    converter.set_count_in_characters(in_characters);
    const StyleRunTable* table = converter.style_runs();
    const char* text = nullptr;
    int32_t bytes = 0;
    const int status = converter.convert(&text, &bytes);
    if (table == nullptr || status != 0) return 0;
    require(bytes == 0 || (bytes > 0 && bytes < converter.output_capacity()));
    const int64_t extent = in_characters ? static_cast<int64_t>(utf8_to_utf16(text, bytes).size())
                                         : bytes;
    require(table->count >= 0 && table->count <= table->capacity);
    require(table->depth >= 0 && table->depth <= kStyleRunStackDepth);
    for (int32_t k = 0; k < table->count; ++k) {
        const StyleRun& run = table->runs()[k];
        require(run.start >= 0 && run.start <= extent && run.end >= 0 && run.end <= extent);
    }
    return 0;
}
