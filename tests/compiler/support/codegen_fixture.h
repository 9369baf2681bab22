// Test fixture for the statement code generator and the peephole passes: an engine with the
// language error table and one user function "f", and one compile_source call read back as
// its instruction words (after any header), the value count, the error line and the message.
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
#include "compiler/support/splitter_fixture.h"

namespace mervato::testing {

struct CodegenOptions {
    int32_t mode = kModeWorkspace;
    int32_t level = 1;
    bool markers = false;  // the profiling-support byte
    int32_t nargout = 0;
    bool value_count = false;
    bool ans_mode = false;
    int32_t capacity = 1 << 16;
    int32_t first_line = 1;
};

struct CodegenResult {
    int error = 0;
    std::vector<CodeWord> image;  // every word written
    std::vector<CodeWord> code;   // the instructions (after the header of an image)
    int32_t value_count = 0;
    int32_t error_line = 0;
};

class CodegenEngine {
  public:
    explicit CodegenEngine(size_t room = 1 << 20) : block_(room) {
        ctx = block_.create_and_reset();
        if (ctx) {
            EXPECT_EQ(install_extension_table(ctx, kErrorTableRows, false), 0);
            EXPECT_EQ(register_function(ctx, "f", 1, nullptr, 0, 0, false, false, 0, &f), 0);
        }
        // Expected code names these locals by index: x 0, c 1, a 2, b 3, s 4, m 5, v 6, e 7, i 8.
        locals({"x", "c", "a", "b", "s", "m", "v", "e", "i"});
    }

    /// Sets the caller's local-name table (workspace text).
    void locals(std::initializer_list<const char*> list) {
        names_.assign(64 * kImageNameBytes, '\0');
        int32_t n = 0;
        for (const char* name : list) {
            std::memcpy(names_.data() + static_cast<size_t>(n++) * kImageNameBytes, name,
                        std::strlen(name));
        }
        name_count_ = n;
    }

    /// The index of a local of the caller's table, or -1.
    int32_t local(const char* name) const {
        return find_local(names_.data(), name_count_, name, static_cast<int32_t>(std::strlen(name)),
                          nullptr);
    }

    SymbolId id(const char* name) const {
        return name_pool_find(ctx, name, static_cast<int>(std::strlen(name)));
    }

    CodegenResult compile(std::string_view text, const CodegenOptions& o = {},
                          int32_t library = 0) {
        ctx->optimisation_level = o.level;
        ctx->profiling_support = o.markers ? 1 : 0;
        std::vector<CodeWord> code(static_cast<size_t>(o.capacity) + 8, 0x7777);
        int32_t length = 0;
        int32_t values = 0;
        CodegenResult r;
        r.error = compile_source(
            ctx, library, text.data(), static_cast<int32_t>(text.size()), false, code.data(),
            o.capacity, &length, names_.data(), &name_count_, 64, o.mode, o.first_line, o.nargout,
            o.value_count ? &values : nullptr, o.ans_mode, false, false, false);
        r.error_line = ctx->error_line;
        r.value_count = values;
        EXPECT_EQ(code[static_cast<size_t>(o.capacity)], 0x7777) << "written past the buffer";
        if (r.error != 0) return r;
        r.image.assign(code.begin(), code.begin() + length);
        const int32_t start = o.mode == kModeWorkspace ? 0 : image_code_offset(code.data());
        r.code.assign(code.begin() + start, code.begin() + length);
        return r;
    }

    /// The pending error message, or "<none>".
    std::string message() const {
        if (ctx->pending_message_block < 0) return "<none>";
        return message_block_text(ctx, ctx->pending_message_block);
    }

    EngineContext* ctx = nullptr;
    int32_t f = -1;  // the user function row of "f"

  private:
    EngineBlock block_;
    std::vector<char> names_;
    int32_t name_count_ = 0;
};

/// Code as disassembled text ("load_local 0; display_as_local 0; return_block"): tests compare
/// code through it, so that a difference reads as instructions.
inline std::string words_text(const std::vector<CodeWord>& words) {
    return disassembly(nullptr, words);
}

}  // namespace mervato::testing
