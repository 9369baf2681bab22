// The application's library served through "+readlib".
#include "mv/app_library.h"
#include "mv/compile_source.h"

#include <cstring>

#include "engine/errors.h"
#include "mv/engine_context.h"
#include "mv/instances.h"
#include "mv/mv_records.h"
#include "mv/record_access.h"

namespace mervato {

namespace {

constexpr int32_t kPrefixBytes = sizeof kLibraryPrefix - 1;
// The library-source suffix; the row compares its first character.
constexpr char kLibrarySuffix[] = "vrl";

bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The first instance whose library name part, as the compiler forms it from the file name (up
// to the first ".", at most 31 characters, every other character than a letter, digit or "_"
// made "_"), equals the name; -1 when none.
int32_t instance_by_library_part(MVEngineContext* ctx, const char* name, int32_t length) {
    for (int32_t i = 0; i < ctx->instance_count; ++i) {
        const int32_t id = reinterpret_cast<const MVInstance*>(instance_record(ctx, i))->id;
        const char* file = nullptr;
        int32_t file_length = 0;
        instance_file_name(ctx, id, &file, &file_length);
        int32_t n = 0;
        while (n < file_length && n < 31 && file[n] != '.')
            ++n;
        if (n == 0 || n != length) continue;
        bool equal = true;
        for (int32_t k = 0; k < n && equal; ++k) {
            equal = (is_name_char(file[k]) ? file[k] : '_') == name[k];
        }
        if (equal) return id;
    }
    return -1;
}

}  // namespace

int readlib_mv_library(EngineContext*, const char* name, const char* suffix, const char*,
                       char* buffer, int32_t size, int32_t* out_length, int32_t* out_first_line,
                       uint8_t* out_restricted, void* user) {
    const auto* call = static_cast<const BuiltinCallContext*>(user);
    if (call == nullptr || call->context == nullptr || name == nullptr || suffix == nullptr ||
        suffix[0] != kLibrarySuffix[0] || std::strncmp(name, kLibraryPrefix, kPrefixBytes) != 0) {
        return err::fileNotFound;
    }
    MVEngineContext* ctx = call->context;
    const char* rest = name + kPrefixBytes;
    const auto rest_length = static_cast<int32_t>(std::strlen(rest));
    int32_t instance = instance_by_file_name(ctx, rest, rest_length);
    // The name the compiler gave the library finds its application too, when the file name
    // holds characters that the library name replaces.
    if (instance < 0) instance = instance_by_library_part(ctx, rest, rest_length);
    if (instance < 0) return err::fileNotFound;

    int32_t length = 0;
    if (out_first_line != nullptr) *out_first_line = 1;
    if (out_restricted != nullptr) *out_restricted = instance_get_restricted(ctx, instance);
    const int32_t* w = mv_record_words(ctx);
    bool first = true;
    for (int32_t i = -1; instance_next_file_record(ctx, instance, kRecordSource, &i) == 0;) {
        // [block start, block length, block line, source length, source bytes]
        if (w[i + 1] < 6) continue;
        const int32_t start = w[i + 2];
        const int32_t block = w[i + 3];
        const int32_t source_length = w[i + 5];
        if (block < 0 || start < 0 || source_length < 0 || block > source_length - start ||
            (source_length + 4) / 4 > w[i + 1] - 6) {
            continue;
        }
        if (first && out_first_line != nullptr) *out_first_line = w[i + 4];
        first = false;
        if (buffer != nullptr && length < size) {
            const int32_t n = block < size - length ? block : size - length;
            std::memcpy(buffer + length, reinterpret_cast<const char*>(w + i + 6) + start,
                        static_cast<size_t>(n));
        }
        length += block;
    }
    if (out_length != nullptr) *out_length = length;
    return 0;
}

}  // namespace mervato
