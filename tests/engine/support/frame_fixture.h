// Hand-built CodeImages and call frames for the tests of frames, variables and unwinding: an
// image from its output, input and other local names, written at the code end or into an inline
// function value, arguments pushed by name, and values described as short texts ("1", "[1 2]",
// "{2, 3}", "undef", "NoValue") so that tables of cases can state them.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "compiler/compiler.h"
#include "engine/engine.h"
#include "engine_fixture.h"

namespace mervato::testing {

struct FunctionShape {
    FunctionShape(std::vector<std::string> outputs_, std::vector<std::string> inputs_,
                  std::vector<std::string> others_ = {}, CodeWord flags_ = 0)
        : outputs(std::move(outputs_)),
          inputs(std::move(inputs_)),
          others(std::move(others_)),
          flags(flags_) {}
    std::vector<std::string> outputs;
    std::vector<std::string> inputs;  // "~" for an ignored input
    std::vector<std::string> others;  // further locals
    CodeWord flags = 0;
    std::vector<CodeWord> code = {static_cast<CodeWord>(Opcode::return_function)};
};

/// Locals: the outputs, then the inputs not already named, then the others.
inline std::vector<std::string> image_locals(const FunctionShape& s) {
    std::vector<std::string> locals = s.outputs;
    auto add = [&](const std::string& n) {
        if (n == "~") return;
        for (const std::string& l : locals)
            if (l == n) return;
        locals.push_back(n);
    };
    for (const std::string& n : s.inputs)
        add(n);
    for (const std::string& n : s.others)
        add(n);
    return locals;
}

inline int local_index(const FunctionShape& s, const std::string& name) {
    const std::vector<std::string> locals = image_locals(s);
    for (size_t k = 0; k < locals.size(); ++k)
        if (locals[k] == name) return static_cast<int>(k);
    return -1;
}

inline std::vector<CodeWord> image_words(const FunctionShape& s) {
    const std::vector<std::string> locals = image_locals(s);
    std::vector<CodeWord> w = {s.flags, static_cast<CodeWord>(locals.size()),
                               static_cast<CodeWord>(s.inputs.size()),
                               static_cast<CodeWord>(s.outputs.size()), 1};
    for (const std::string& n : s.inputs)
        w.push_back(static_cast<CodeWord>(n == "~" ? -1 : local_index(s, n)));
    if (!(s.flags & kImageNoNames)) {
        for (const std::string& n : locals) {
            CodeWord record[kImageNameWords] = {};
            std::memcpy(record, n.data(), n.size());
            w.insert(w.end(), record, record + kImageNameWords);
        }
    }
    w.insert(w.end(), s.code.begin(), s.code.end());
    return w;
}

/// Writes code words at the code end, 4-word aligned, like a compiled function.
inline const CodeWord* write_code(EngineContext* ctx, const std::vector<CodeWord>& words) {
    const int32_t at = (ctx->code_used + 3) & ~3;
    auto* code = reinterpret_cast<CodeWord*>(ctx->code_base) + at;
    std::memcpy(code, words.data(), 2 * words.size());
    ctx->code_used = at + static_cast<int32_t>((words.size() + 3) & ~size_t{3});
    return code;
}
inline const CodeWord* write_image(EngineContext* ctx, const FunctionShape& s) {
    return write_code(ctx, image_words(s));
}

/// An inline function value: the code length, the image, an empty source, then a packed
/// bound real scalar when bound is given.
inline void push_inline_function(EngineContext* ctx, const std::vector<CodeWord>& image,
                                 const double* bound = nullptr) {
    const size_t fixed = (2 + 2 * image.size() + 2 + 7) / 8 * 8;
    const size_t bytes = fixed + (bound ? sizeof(PackedValueHeader) + 8 : 0);
    void* data = nullptr;
    ASSERT_EQ(
        push_binary(ctx, tag_word(BinaryTag::inline_function), static_cast<int32_t>(bytes), &data),
        0);
    auto* p = static_cast<uint8_t*>(data);
    const auto length = static_cast<CodeWord>(image.size());
    std::memcpy(p, &length, 2);
    std::memcpy(p + 2, image.data(), 2 * image.size());
    std::memset(p + 2 + 2 * image.size(), 0, fixed - 2 - 2 * image.size());
    if (bound) {
        const PackedValueHeader h{0, 1, 1, 0};
        std::memcpy(p + fixed, &h, sizeof h);
        std::memcpy(p + fixed + sizeof h, bound, 8);
    }
}

inline SymbolId intern(EngineContext* ctx, const char* name) {
    SymbolId id = 0;
    EXPECT_EQ(name_pool_intern(ctx, name, static_cast<int>(std::strlen(name)), 32, &id), 0);
    return id;
}

/// Pushes name=value.
inline void push_named(EngineContext* ctx, const char* name, double value) {
    ASSERT_EQ(push_key_marker(ctx, intern(ctx, name)), 0);
    ASSERT_EQ(push_real(ctx, value), 0);
}

/// Pushes a List value whose elements are real rows (a scalar for one element), each named when
/// names are given.
inline void push_row_list(EngineContext* ctx, const std::vector<std::vector<double>>& rows,
                          const std::vector<std::string>& names = {},
                          int32_t list_kind = list_kind_word(ListKind::list)) {
    std::vector<uint64_t> units;
    for (size_t k = 0; k < rows.size(); ++k) {
        const SymbolId id = k < names.size() ? intern(ctx, names[k].c_str()) : 0;
        const auto n = static_cast<int32_t>(rows[k].size());
        const ListElementHeader h{0, n, n, id};
        uint64_t header[2];
        std::memcpy(header, &h, sizeof h);
        units.push_back(header[0]);
        units.push_back(header[1]);
        for (double x : rows[k]) {
            uint64_t u = 0;
            std::memcpy(&u, &x, 8);
            units.push_back(u);
        }
    }
    uint64_t* data =
        place_value(ctx, kind_bit(ValueKind::list), static_cast<int32_t>(units.size()), list_kind);
    if (!units.empty()) std::memcpy(data, units.data(), 8 * units.size());
}

// ---------------------------------------------------------------------------------------------
// Descriptions.

inline std::string describe_value(const ValueDescriptor& d, const uint64_t* data) {
    char buffer[64];
    if (d.kind == kind_bit(ValueKind::no_value)) return "NoValue";
    if (is_plain_double(d) && !is_complex(d)) {
        const auto* x = reinterpret_cast<const double*>(data);
        if (d.size == 1) {
            std::snprintf(buffer, sizeof buffer, "%g", x[0]);
            return buffer;
        }
        std::string s = "[";
        for (int32_t k = 0; k < d.size; ++k) {
            std::snprintf(buffer, sizeof buffer, "%s%g", k ? " " : "", x[k]);
            s += buffer;
        }
        return s + "]";
    }
    if (is_list_value(d)) {
        std::string s = "{";
        for (int32_t at = 0, k = 0; at < d.size; ++k) {
            const auto* e = reinterpret_cast<const ListElementHeader*>(data + at);
            if (k) s += ", ";
            s += describe_value({e->kind, e->size, e->extra}, data + at + 2);
            at += 2 + e->size;
        }
        return s + "}";
    }
    std::snprintf(buffer, sizeof buffer, "<kind %d size %d extra %d>", d.kind, d.size, d.extra);
    return buffer;
}

inline std::string describe_block(EngineContext* ctx, int32_t block) {
    if (block <= 0) return "undef";
    const auto* h = reinterpret_cast<const PackedValueHeader*>(heap_data(ctx, block));
    return describe_value({h->kind, h->size, h->extra}, heap_data(ctx, block) + 2);
}

inline std::string describe_local(EngineContext* ctx, int32_t frame, int local) {
    return describe_block(ctx, frame_slots(ctx, frame)[local]);
}

inline std::string describe_stack(EngineContext* ctx, int depth) {
    return describe_value(*value_descriptor(ctx, depth), value_data(ctx, depth));
}

inline std::string pending_message(EngineContext* ctx) {
    if (ctx->pending_message_block <= 0) return "";
    return message_block_text(ctx, ctx->pending_message_block);
}

/// The language error table as a "+errmsgtable" row, so that raised errors get their texts.
inline const ExtensionEntry kErrorTableRows[] = {
    {nullptr, const_cast<ErrorMessageEntry*>(kLanguageErrorTable), 0, "+errmsgtable", 0, 0, 0, 0},
    {}};

/// A reset engine with 64 KiB of room and the language error texts.
class FrameTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ctx = block.create_and_reset();
        ASSERT_NE(ctx, nullptr);
        ASSERT_EQ(install_extension_table(ctx, kErrorTableRows, false), 0);
    }
    EngineBlock block{64 * 1024};
    EngineContext* ctx = nullptr;
};

}  // namespace mervato::testing
