// methods, inferiorto and superiorto against the function table: the methods a class has, and
// the precedence rows its methods declare.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "compiler/compiler.h"
#include "support/run_text.h"

namespace mervato {
namespace {

// Builds small classes out of text functions and checks what methods, superiorto and inferiorto
// make of them. define_text adds an ordinary function; writing an interned class name into the tag
// of its table row then turns it into a method, so the text has to be defined before the row can
// be marked. The tests run further text against these rows and read back variables, printed output
// or the table itself.
class ClassMethodsTest : public testing::TextRunTest {
  protected:
    SymbolId intern(const char* name) {
        SymbolId id = 0;
        EXPECT_EQ(name_pool_intern(ctx, name, static_cast<int>(std::strlen(name)), 32, &id), 0);
        return id;
    }
    // Makes the function defined from the text a method of the class.
    void define_method(const char* cls, const char* name, const std::string& source,
                       bool is_private = false) {
        define_text(name, source);
        const int32_t row = find_function(ctx, name, -1, nullptr, -1, 0, true, nullptr);
        ASSERT_GT(row, 0);
        function_rows(ctx)[row].tag = intern(cls);
        // The private mark shares its word with the name's id, so it is ORed in and the id stays
        // in place.
        if (is_private)
            function_rows(ctx)[row].name_or_library = static_cast<int32_t>(
                static_cast<uint32_t>(function_rows(ctx)[row].name_or_library) | kRowPrivate);
    }
    int precedence_rows() const {
        int n = 0;
        for (int32_t r = 0; r < ctx->function_count; ++r)
            n += function_rows(ctx)[r].kind == kRowPrecedence;
        return n;
    }
};

TEST_F(ClassMethodsTest, MethodsInTableOrder) {
    define_method("C", "m1", "function m1()\n");
    define_method("C", "m2", "function m2()\n");
    define_method("C", "m3", "function m3()\n", true);
    define_method("D", "m4", "function m4()\n");
    ASSERT_EQ(run_text("a = methods('C'); n = numel(a); first = a{1}; second = a{2};"
                       "b = methods('Nosuch'); e = isempty(b);"),
              0)
        << message();
    EXPECT_EQ(variable("n"), "2");
    EXPECT_EQ(variable("first"), "'m1'");
    EXPECT_EQ(variable("second"), "'m2'");
    EXPECT_EQ(variable("e"), "logical(1)");
    // With private lookup on, m3 joins the list as its third entry. The lookup is switched off
    // again before the printing form below, whose output for C therefore ends at m2.
    set_private_lookup(ctx, true);
    ASSERT_EQ(run_text("a = methods('C'); n = numel(a); third = a{3};"), 0) << message();
    EXPECT_EQ(variable("n"), "3");
    EXPECT_EQ(variable("third"), "'m3'");
    set_private_lookup(ctx, false);
    out[1].clear();
    ASSERT_EQ(run_text("methods('C'); methods('m1'); methods('Nosuch');"), 0) << message();
    EXPECT_EQ(out[1], "m1\nm2\nNo method for class Nosuch\n");
}

TEST_F(ClassMethodsTest, PrecedenceDeclaredOnce) {
    // The constructor of A is its method that a call by name reaches.
    define_method("A", "A", "function A(k)\nsuperiorto(k);\nsuperiorto(k);\ninferiorto(k);\n");
    const int before = precedence_rows();
    ASSERT_EQ(run_text("A('B');"), 0) << message();
    // Three declarations about B give one row: neither the repeated superiorto nor the opposite
    // inferiorto adds another.
    ASSERT_EQ(precedence_rows(), before + 1);
    const FunctionTableEntry row = function_rows(ctx)[ctx->function_count - 1];
    EXPECT_EQ(row.kind, kRowPrecedence);
    EXPECT_EQ(row.name_or_library, intern("A"));
    EXPECT_EQ(row.tag, 1);
    // The row's block counts 16-bit words from code_base. The list there opens with its length, 1,
    // followed by the id of B.
    const auto* list = reinterpret_cast<const int16_t*>(ctx->code_base) + row.block;
    EXPECT_EQ(list[0], 1);
    EXPECT_EQ(list[1], intern("B"));

    EXPECT_EQ(run_text("superiorto('B');"), err::notInMethod);
    unwind_frames(ctx, 0);
    EXPECT_EQ(precedence_rows(), before + 1);
}

}  // namespace
}  // namespace mervato
