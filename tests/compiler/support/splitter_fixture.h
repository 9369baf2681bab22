// Test fixture for the statement splitter and the compile entry: an engine with the language
// error table installed, and the records, names and image of one split read back as strings.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/compiler.h"
#include "engine/support/engine_fixture.h"

namespace mervato::testing {

// Runs parse_statements on a piece of source text and turns the raw buffers it fills into strings
// that tests can compare. SplitterEngine installs the error table rows once, when it is built;
// each split then starts with fresh buffers and an empty name table, and reads the results back
// through record_strings and name_strings. After a failed split, message gives the error text
// still pending in the context.
inline void* error_table_data() {
    return const_cast<ErrorMessageEntry*>(kLanguageErrorTable);
}
inline const ExtensionEntry kErrorTableRows[] = {
    {nullptr, error_table_data(), 0, "+errmsgtable", 0, 0, 0, 0}, {}};

/// A record as "kind|line|aux|first|second".
inline std::string record_string(const int32_t* words) {
    // The texts are taken by their stored lengths, not up to a terminator; an empty second text
    // leaves the string ending in "|".
    const StatementRecord* r = statement_record(words);
    return std::to_string(static_cast<int>(r->kind)) + "|" + std::to_string(r->line) + "|" +
           std::to_string(r->aux) + "|" +
           std::string(record_first_text(words), static_cast<size_t>(r->first_length)) + "|" +
           std::string(record_second_text(words), static_cast<size_t>(r->second_length));
}

// count is the number of words, not of records. Two records of 5 and 7 words have count 12: at
// goes 0, 5, 12 and two strings come out.
inline std::vector<std::string> record_strings(const int32_t* words, int32_t count) {
    std::vector<std::string> out;
    for (int32_t at = 0; at < count; at += record_size(words + at)) {
        out.push_back(record_string(words + at));
    }
    return out;
}

/// Names of a 32-byte name table.
inline std::vector<std::string> name_strings(const char* names, int32_t count) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < count; ++i) {
        const char* n = names + static_cast<size_t>(i) * kImageNameBytes;
        // A name that fills its whole slot has no terminator, so the scan must stop at the slot's
        // end.
        out.emplace_back(n, strnlen(n, kImageNameBytes));
    }
    return out;
}

struct SplitOptions {
    bool header_mode = false;
    bool stop_at_function = false;
    bool skip_definitions = false;
    int32_t first_line = 1;
    int32_t name_capacity = 32;  // of the caller's table (workspace text)
    int32_t code_capacity = 2048;
};

// After a failure only error and error_line are set. image stays empty outside header mode.
struct SplitResult {
    int error = 0;
    std::vector<std::string> records;
    std::vector<std::string> names;  // the caller's table, or the image's in header mode
    std::vector<CodeWord> image;     // code[0, code_length)
    int32_t error_line = 0;
};

class SplitterEngine {
  public:
    explicit SplitterEngine(size_t room = 1 << 18) : block_(room) {
        ctx = block_.create();
        // The context may be null here, so a test should check ctx before it calls split.
        if (ctx) {
            EXPECT_EQ(install_extension_table(ctx, kErrorTableRows, false), 0);
        }
    }

    SplitResult split(std::string_view text, const SplitOptions& o = {}) {
        std::vector<int32_t> records(8192);
        std::vector<CodeWord> code(static_cast<size_t>(o.code_capacity));
        // A capacity of 0 still allocates one slot, so that data() points at real storage, while
        // parse_statements is told the true capacity of 0.
        names.assign(
            static_cast<size_t>(o.name_capacity > 0 ? o.name_capacity : 1) * kImageNameBytes, '\0');
        name_count = 0;
        int32_t record_words = 0;
        int32_t code_length = 0;
        SplitResult r;
        r.error = parse_statements(ctx, records.data(), static_cast<int32_t>(records.size()),
                                   &record_words, text.data(), static_cast<int32_t>(text.size()),
                                   o.stop_at_function, code.data(), o.code_capacity, &code_length,
                                   names.data(), &name_count, o.name_capacity, o.header_mode,
                                   o.skip_definitions, o.first_line);
        r.error_line = ctx->error_line;
        if (r.error != 0) return r;
        r.records = record_strings(records.data(), record_words);
        // In header mode the names are read from the image itself, at the offset and with the
        // count its header gives, so the caller's table plays no part in the result.
        if (o.header_mode) {
            r.image.assign(code.begin(), code.begin() + code_length);
            r.names = name_strings(
                reinterpret_cast<const char*>(code.data() + image_names_offset(code.data())),
                image_header(code.data())->locals);
        } else {
            r.names = name_strings(names.data(), name_count);
        }
        return r;
    }

    /// The pending error message, or "<none>".
    std::string message() const {
        // A negative block index means that no message is pending.
        if (ctx->pending_message_block < 0) return "<none>";
        return message_block_text(ctx, ctx->pending_message_block);
    }

    EngineContext* ctx = nullptr;
    std::vector<char> names;
    int32_t name_count = 0;

  private:
    EngineBlock block_;
};

}  // namespace mervato::testing
