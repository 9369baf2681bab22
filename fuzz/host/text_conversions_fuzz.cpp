// Decodes the input as the host decodes an image's trailing text and every other UTF-8 text it
// receives, and checks the rules the conversions keep: the decoded text never needs more bytes
// than were read, re-encoding and decoding again gives the same text, and a bounded copy of it
// ends on a whole character within its capacity (the first input byte chooses the capacity).
// The buffers are allocated to their exact sizes, so any access past them is caught.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "host/host_internal.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace mervato;
    if (size == 0) return 0;
    const int32_t capacity = data[0];
    std::unique_ptr<char[]> input(new char[size - 1 == 0 ? 1 : size - 1]);
    std::memcpy(input.get(), data + 1, size - 1);
    const std::u16string text = utf8_to_utf16(input.get(), static_cast<int64_t>(size - 1));
    const int64_t bytes = utf8_length(text);
    require(bytes <= static_cast<int64_t>(size - 1));

    // The pointer form writes the bytes and a zero into 3 bytes per unit plus one.
    std::unique_ptr<char[]> encoded(new char[3 * text.size() + 1]);
    require(utf16_to_utf8(text.data(), static_cast<int64_t>(text.size()), encoded.get()) == bytes);
    require(encoded[static_cast<size_t>(bytes)] == '\0');
    require(utf16_to_utf8(text) == std::string(encoded.get(), static_cast<size_t>(bytes)));
    require(utf8_to_utf16(encoded.get(), bytes) == text);

    // A bounded copy: within the capacity, a prefix of the encoding, whole characters only.
    std::unique_ptr<char[]> bounded(new char[capacity == 0 ? 1 : capacity]);
    const int32_t n = utf16_to_utf8_within(text, bounded.get(), capacity);
    require(n >= 0 && n <= capacity && n <= bytes);
    require(std::memcmp(bounded.get(), encoded.get(), static_cast<size_t>(n)) == 0);
    if (n < bytes) {
        // The copy stops only at a character that does not fit.
        const uint8_t lead = static_cast<uint8_t>(encoded[static_cast<size_t>(n)]);
        require((lead & 0xC0) != 0x80);
        require(n + (lead < 0x80 ? 1 : lead < 0xE0 ? 2 : 3) > capacity);
    }
    return 0;
}
