// Test fixture for the expression compiler: an engine with the language error table, a small
// local-name table, and one compile_expression call read back as disassembled lines, the
// value count, the last load and the pending message.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/compiler.h"
#include "compiler/expression_compiler.h"
#include "compiler/statement_codegen.h"
#include "compiler/support/disassembler.h"
#include "engine/support/engine_fixture.h"

namespace mervato::testing {

struct ExpressionOptions {
    int32_t nargout = 0;
    bool display = false;
    bool declare_functions = false;
    bool target_mode = false;
    int32_t library = 0;
    int32_t capacity = 4096;
    int32_t opstack_words = 7 * 64;
    int32_t start = 0;  // position of the expression in the text
};

struct ExpressionResult {
    int error = 0;
    std::vector<std::string> lines;  // disassembled code[0, code_length)
    std::vector<CodeWord> words;
    int32_t value_count = 0;
    int32_t last_load = -1;
    int32_t pos = 0;
};

struct RecordedEvent {
    char kind;
    int32_t a;
    int32_t b;
    std::string text;
};

class ExpressionEngine {
  public:
    explicit ExpressionEngine(size_t room = 1 << 18) : block_(room) {
        ctx = block_.create_and_reset();
        if (ctx) {
            EXPECT_EQ(install_extension_table(ctx, kErrorRows, false), 0);
        }
    }

    /// Sets the local-name table.
    void locals(std::initializer_list<const char*> list) {
        names_.assign(list.size() * kImageNameBytes, '\0');
        int32_t i = 0;
        for (const char* n : list) {
            std::memcpy(names_.data() + static_cast<size_t>(i++) * kImageNameBytes, n,
                        std::strlen(n));
        }
        name_count_ = static_cast<int32_t>(list.size());
    }

    ExpressionResult compile(std::string_view text, const ExpressionOptions& o = {}) {
        std::vector<CodeWord> code(static_cast<size_t>(o.capacity) + 1, 0);
        return compile_into(text, o, code.data(), o.capacity);
    }

    ExpressionResult compile_into(std::string_view text, const ExpressionOptions& o, CodeWord* code,
                                  int32_t capacity) {
        std::vector<int32_t> opstack(static_cast<size_t>(o.opstack_words) + 1);
        ExpressionResult r;
        r.pos = o.start;
        int32_t length = 0;
        r.error = compile_expression(ctx, o.library, text.data(), &r.pos,
                                     static_cast<int32_t>(text.size()), opstack.data(),
                                     o.opstack_words, code, capacity, &length, o.nargout, o.display,
                                     o.declare_functions, names_.empty() ? nullptr : names_.data(),
                                     name_count_, &r.value_count, &r.last_load, o.target_mode);
        r.words.assign(code, code + length);
        r.lines = disassemble(ctx, r.words);
        return r;
    }

    /// Lines of a successful compile; a failure fails the test.
    std::vector<std::string> lines(std::string_view text, const ExpressionOptions& o = {}) {
        const ExpressionResult r = compile(text, o);
        EXPECT_EQ(r.error, 0) << text << ": " << message();
        return r.lines;
    }

    /// The pending error message, or "<none>".
    std::string message() const {
        if (ctx->pending_message_block < 0) return "<none>";
        return message_block_text(ctx, ctx->pending_message_block);
    }

    /// Records the compile events from now on.
    void record_events() {
        events.clear();
        ctx->compile_event = [](EngineContext*, int32_t event, int32_t a, int32_t b,
                                const char* text, int32_t length, intptr_t data) {
            auto* list = reinterpret_cast<std::vector<RecordedEvent>*>(data);
            std::string t = text && length > 0 && event != '1' && event != '2' && event != '7' &&
                                    event != '8' && event != '9'
                                ? std::string(text, static_cast<size_t>(length))
                                : std::string();
            list->push_back({static_cast<char>(event), a, b, t});
        };
        ctx->compile_event_data = reinterpret_cast<intptr_t>(&events);
    }

    /// The SymbolId of an interned name.
    SymbolId id(const char* name) const {
        return name_pool_find(ctx, name, static_cast<int>(std::strlen(name)));
    }

    /// A function row of the name in the library, with code offset `code`.
    int32_t user_row(const char* name, int32_t library = 0, int32_t code = -1) {
        int32_t row = -1;
        EXPECT_EQ(register_function(ctx, name, static_cast<int>(std::strlen(name)), nullptr, 0,
                                    library, false, false, 0, &row),
                  0);
        if (row > 0) function_rows(ctx)[row].block = code;
        return row;
    }

    EngineContext* ctx = nullptr;
    std::vector<RecordedEvent> events;

  private:
    static void* error_table_data() { return const_cast<ErrorMessageEntry*>(kLanguageErrorTable); }
    static inline const ExtensionEntry kErrorRows[] = {
        {nullptr, error_table_data(), 0, "+errmsgtable", 0, 0, 0, 0}, {}};

    EngineBlock block_;
    std::vector<char> names_;
    int32_t name_count_ = 0;
};

/// Lines as one text, for readable failures.
inline std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) {
        if (!out.empty()) out += " | ";
        out += l;
    }
    return out;
}

}  // namespace mervato::testing
