// Writes records by hand at the end of an engine's used record words, for tests of the code that
// reads them without compiling an application.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "mv/mv.h"

namespace mervato::testing {

/// The words of a string payload: its length, the bytes, a NUL and padding to a whole word.
inline std::vector<int32_t> string_words(const std::string& s) {
    std::vector<int32_t> words(1 + (s.size() + 4) / 4, 0);
    words[0] = static_cast<int32_t>(s.size());
    std::memcpy(words.data() + 1, s.data(), s.size());
    return words;
}

/// Appends [kind, length, payload] and answers the record's word index.
inline int32_t append_record(MVEngineContext* ctx, int32_t kind,
                             const std::vector<int32_t>& payload = {}) {
    int32_t* w = mv_record_words(ctx) + ctx->record_words;
    const int32_t at = ctx->record_words;
    w[0] = kind;
    w[1] = static_cast<int32_t>(payload.size()) + 2;
    if (!payload.empty()) std::memcpy(w + 2, payload.data(), sizeof(int32_t) * payload.size());
    ctx->record_words += w[1];
    return at;
}

/// Appends a file header for the instance with its name cut to 31 bytes.
inline int32_t append_file_header(MVEngineContext* ctx, int32_t instance, const std::string& name,
                                  int32_t library = 0) {
    std::vector<int32_t> payload(2 + kFileNameBytes / 4, 0);
    payload[0] = instance;
    payload[1] = library;
    std::memcpy(payload.data() + 2, name.data(), std::min<size_t>(name.size(), 31));
    return append_record(ctx, kRecordFileHeader, payload);
}

}  // namespace mervato::testing
