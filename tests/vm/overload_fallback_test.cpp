// The overloading fallback: methods of a class written in VRK (objects made by a probe row, as
// no VRK built-in makes them yet), conversion and retry for integer, char and logical operands,
// and the rows of an extension type "tq" whose objects wrap a double row; restricted frames
// reach those rows only under a "!" section.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/run_text.h"
#include "vm/interpreter.h"

namespace mervato {
namespace {

using testing::Assembler;
using testing::ProbeTable;

// ---------------------------------------------------------------------------------------------
// The extension type tq: constructor tq(row), methods plus, horzcat, subsref, subsasgn, disp.

struct TypeCalls {
    int plus = 0, horzcat = 0, subsref = 0, subsasgn = 0, disp = 0;
    int32_t tag = 0;  // the running TypeTag at the last method call
};
TypeCalls g_calls;

int tq_make(EngineContext* ctx, int nargin, int, void*) {
    int32_t rows = 0;
    int32_t cols = 0;
    double* re = nullptr;
    if (nargin != 1 || get_matrix(ctx, 0, &rows, &cols, &re, nullptr) != 0) return err::wrongType46;
    const int32_t n = rows * cols;
    void* data = nullptr;
    if (int e = push_object_data(ctx, 8 * n, &data)) return e;
    std::memcpy(data, re, 8 * static_cast<size_t>(n));
    drop_below(ctx, 1, 1);
    return 0;
}

// The doubles of the tq object at the depth.
double* tq_data(EngineContext* ctx, int depth, int32_t* n) {
    int32_t bytes = 0;
    void* data = nullptr;
    if (get_object_data(ctx, depth, &bytes, &data) != 0) return nullptr;
    *n = bytes / 8;
    return static_cast<double*>(data);
}

int tq_plus(EngineContext* ctx, int nargin, int, void*) {
    ++g_calls.plus;
    g_calls.tag = ctx->running_type_tag;
    drop_below(ctx, 0, nargin);
    return push_real(ctx, 100);
}

int tq_horzcat(EngineContext* ctx, int nargin, int, void*) {
    ++g_calls.horzcat;
    drop_below(ctx, 0, nargin);
    return push_real(ctx, 200);
}

int tq_subsref(EngineContext* ctx, int nargin, int, void*) {
    ++g_calls.subsref;
    // The element named by the first subscript.
    if (get_field(ctx, 0, "subs", 4) != 0 || get_list_element(ctx, 0, 1) != 0) return err::illegal;
    int32_t k = 0;  // an index may come as an integer array
    if (pop_int_scalar(ctx, false, &k) != 0) return err::illegal;
    drop_below(ctx, 0, 1);
    int32_t n = 0;
    const double* x = tq_data(ctx, 1, &n);
    if (x == nullptr || k < 1 || k > n) return err::indexOutOfRange;
    const double value = x[k - 1];
    drop_below(ctx, 0, nargin);
    return push_real(ctx, value);
}

int tq_subsasgn(EngineContext* ctx, int nargin, int, void*) {
    ++g_calls.subsasgn;
    double v = 0;
    if (get_real_scalar(ctx, 0, &v) != 0) return err::wrongType46;
    if (get_field(ctx, 1, "subs", 4) != 0 || get_list_element(ctx, 0, 1) != 0) return err::illegal;
    int32_t k = 0;  // an index may come as an integer array
    if (pop_int_scalar(ctx, false, &k) != 0) return err::illegal;
    drop_below(ctx, 0, 1);
    int32_t n = 0;
    double* x = tq_data(ctx, 2, &n);
    if (x == nullptr || k < 1 || k > n) return err::indexOutOfRange;
    x[k - 1] = v;  // the object is the method's own copy
    drop_below(ctx, 0, 2);
    (void)nargin;
    return 0;
}

int tq_disp(EngineContext* ctx, int nargin, int, void*) {
    ++g_calls.disp;
    drop_below(ctx, 0, nargin);
    return 0;
}

ExtensionEntry row(const char* name, BuiltinHandler handler, int32_t type_index, int min_in,
                   int max_in, int min_out, int max_out) {
    ExtensionEntry e{};
    std::strncpy(e.name, name, kExtensionNameBytes - 1);
    e.handler = as_handler(handler);
    e.type_index = type_index;
    e.min_in = static_cast<uint8_t>(min_in);
    e.max_in = static_cast<uint8_t>(max_in);
    e.min_out = static_cast<uint8_t>(min_out);
    e.max_out = static_cast<uint8_t>(max_out);
    return e;
}

// The rows of tq under the header given ("" for none).
void add_tq_rows(ProbeTable& t, const char* header) {
    if (header[0] != '\0') t.add_header(header);
    t.add_row(row("tq", tq_make, -1, 1, 1, 0, 1));
    t.add_row(row("plus", tq_plus, 1, 2, 2, 0, 1));
    t.add_row(row("horzcat", tq_horzcat, 1, 2, 2, 0, 1));
    t.add_row(row("subsref", tq_subsref, 1, 2, 2, 0, 1));
    t.add_row(row("subsasgn", tq_subsasgn, 1, 3, 3, 0, 1));
    t.add_row(row("disp", tq_disp, 1, 1, 1, 0, 1));
}

// The base frame's local of that name, or -1.
int32_t base_local(EngineContext* ctx, const char* name) {
    const CallFrame* base = frame_at(ctx, 0);
    const auto* names = reinterpret_cast<const char*>(frame_slots(ctx, 0) + base->name_capacity);
    for (int32_t k = 0; k < base->nlocals; ++k)
        if (std::strcmp(names + static_cast<size_t>(k) * kLocalNameBytes, name) == 0) return k;
    return -1;
}

// ---------------------------------------------------------------------------------------------
// Classes written in VRK: c with plus, subsref, subsasgn, disp and end; d without methods; e
// whose plus takes one input.

class OverloadFallbackTest : public testing::TextRunTest {
  protected:
    void SetUp() override {
        TextRunTest::SetUp();
        g_calls = {};
        makers.add_header("!VRK");
        for (const char* name : {"mkc", "mkd", "mke", "mklong"}) {
            makers.add(name, [this, name](EngineContext* c, int, int) {
                const char* cls = std::strcmp(name, "mkc") == 0   ? "c"
                                  : std::strcmp(name, "mkd") == 0 ? "d"
                                  : std::strcmp(name, "mke") == 0 ? "e"
                                                                  : kLongClass;
                return push_object(c, cls);
            });
        }
        install(makers);
        method("c", "plus", "function r = plus(a, b)\nr = 5;\n");
        method("c", "subsref", "function r = subsref(o, S)\nr = S;\n");
        method("c", "subsasgn", "function r = subsasgn(o, S, v)\nS.v = v;\nr = S;\n");
        method("c", "disp", "function disp(o)\nfprintf('c::disp\\n');\n");
        method("c", "end", "function r = end(o, k, n)\nr = 10 * k + n;\n");
        method("e", "plus", "function r = plus(a)\nr = 1;\n");
        method(kLongClass, "plus", "function r = plus(a)\nr = 1;\n");
    }

    // An empty structure marked as an object of the class.
    static int push_object(EngineContext* c, const char* cls) {
        SymbolId id = 0;
        if (int e = name_pool_intern(c, cls, static_cast<int>(std::strlen(cls)), 64, &id)) return e;
        if (int e = make_list(c, 0, false, "", 0)) return e;
        value_descriptor(c, 0)->extra = id;
        return 0;
    }

    void method(const char* cls, const char* name, const char* source) {
        ASSERT_EQ(define_function_from_text(ctx, name, static_cast<int>(std::strlen(name)), cls,
                                            static_cast<int>(std::strlen(cls)), 0, source,
                                            static_cast<int32_t>(std::strlen(source)), 1, false),
                  0)
            << message();
    }

    // The field names of a structure in the base frame, in order.
    std::string field_names(const char* variable_name) {
        const int32_t k = base_local(ctx, variable_name);
        {
            if (k < 0 || load_variable(ctx, k) != 0) return "<none>";
            std::string joined;
            const char* text = nullptr;
            int32_t length = 0;
            for (int n = 1; get_field_name(ctx, 0, n, &text, &length) == 0; ++n)
                joined += (joined.empty() ? "" : " ") + std::string(text, static_cast<size_t>(length));
            drop_below(ctx, 0, 1);
            return joined;
        }
        return "<none>";
    }

    static constexpr const char* kLongClass = "abcdefghijklmnopqrstuvwxyzabcdef";  // 32
    ProbeTable makers;
};

TEST_F(OverloadFallbackTest, OperatorsCallTheClassMethod) {
    ASSERT_EQ(run_text("o = mkc(); x = o + 1; y = 1 + o; z = 7;"), 0) << out[2];
    EXPECT_EQ(variable("x"), "5");
    EXPECT_EQ(variable("y"), "5");
    EXPECT_EQ(variable("z"), "7");  // the run went on after the instruction
    unwind_frames(ctx, 0);
    EXPECT_EQ(run_text("o = mkd(); x = o + 1;"), err::undefFun);
}

TEST_F(OverloadFallbackTest, AMethodThatCannotBeEnteredIsNamedInTheLocation) {
    const struct {
        const char* text;
        const char* location;
    } cases[] = {
        {"o = mke(); x = o + 1;", "'e::plus'"},
        // The location holds 32 characters: the first 28 of the class name, "::", "pl".
        {"o = mklong(); x = o + 1;", "'abcdefghijklmnopqrstuvwxyzab::pl'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(run_text(c.text), err::tooManyArgin);
        EXPECT_NE(out[2].find(c.location), std::string::npos) << out[2];
        unwind_frames(ctx, 0);
    }
}

TEST_F(OverloadFallbackTest, IndexingCallsSubsrefWithTypeAndSubs) {
    ASSERT_EQ(run_text("o = mkc(); s = o(2, :); t = s.type; a = s.subs{1}; b = s.subs{2};"
                       " q = o{1}; u = q.type; f = o.f; g = f.type; h = f.subs;"
                       " e = o(end); k = e.subs{1};"),
              0)
        << out[2];
    EXPECT_EQ(variable("t"), "'()'");
    EXPECT_EQ(variable("a"), "2");
    EXPECT_EQ(variable("b"), "':'");
    EXPECT_EQ(variable("u"), "'{}'");
    EXPECT_EQ(variable("g"), "'.'");
    EXPECT_EQ(variable("h"), "'f'");
    EXPECT_EQ(variable("k"), "11");  // end(o, 1, 1)

    // Field order: subs then type for an index, type then subs for a field.
    EXPECT_EQ(field_names("s"), "subs type");
    EXPECT_EQ(field_names("f"), "type subs");
}

TEST_F(OverloadFallbackTest, AssignmentCallsSubsasgnAndStoresItsResult) {
    ASSERT_EQ(run_text("o = mkc(); o(2) = 5; v = o.v; t = o.type; a = o.subs{1};"
                       " s.a = mkc(); s.a(3) = 6; w = s.a.v; z = 1;"),
              0)
        << out[2];
    EXPECT_EQ(variable("v"), "5");
    EXPECT_EQ(variable("t"), "'()'");
    EXPECT_EQ(variable("a"), "2");
    EXPECT_EQ(variable("w"), "6");
    EXPECT_EQ(variable("z"), "1");
}

TEST_F(OverloadFallbackTest, DisplayCallsDispOrShowsTheObject) {
    ASSERT_EQ(run_text("o = mkc(); x = o\ny = 1;"), 0) << out[2];
    EXPECT_EQ(out[1], "x =\nc::disp\n");
    EXPECT_EQ(variable("y"), "1");
    ASSERT_EQ(run_text("p = mkd(); x = p\ny = 2;"), 0) << out[2];
    EXPECT_NE(out[1].find("d object"), std::string::npos) << out[1];
    EXPECT_EQ(variable("y"), "2");
}

TEST_F(OverloadFallbackTest, IntegerCharAndLogicalOperandsAreConvertedOnce) {
    ASSERT_EQ(run_text("a = isnan(int8(5)); b = isnan('a'); c = sin(int8(1));"), 0) << out[2];
    EXPECT_EQ(variable("a"), "logical(0)");
    EXPECT_EQ(variable("b"), "logical(0)");
    EXPECT_EQ(variable("c"), "0.8414709848078965");
}

// ---------------------------------------------------------------------------------------------

class ExtensionTypeTest : public testing::TextRunTest {
  protected:
    void SetUp() override {
        TextRunTest::SetUp();
        g_calls = {};
    }
    // The tag of tq's objects: table position x 128 + 1 + 7.
    int32_t tq_tag() const { return extension_type_tag(ctx->table_count - 1, 1); }

  public:
    void define_function(const std::string& name, std::string_view source) {
        define_text(name, source);
    }
    int run_source(std::string_view text) { return run_text(text); }
};

TEST_F(ExtensionTypeTest, OperatorsIndexingAndDisplayReachTheTypeRows) {
    ProbeTable t;
    add_tq_rows(t, "!tq");
    install(t);
    for (const char* step : {"t = tq([1 2 3]);", "p = t + t;", "h = [t, t];", "e = t(2);",
                             "t(2) = 9;", "f = t(2);", "x = t\nz = 1;"})
        ASSERT_EQ(run_text(step), 0) << step << ": " << out[2];
    EXPECT_EQ(g_calls.plus, 1);
    EXPECT_EQ(g_calls.tag, tq_tag());
    EXPECT_EQ(variable("p"), "100");
    EXPECT_EQ(variable("h"), "200");
    EXPECT_EQ(variable("e"), "2");
    EXPECT_EQ(variable("f"), "9");
    EXPECT_EQ(g_calls.subsasgn, 1);
    EXPECT_EQ(g_calls.disp, 1);
    EXPECT_EQ(variable("z"), "1");
    EXPECT_EQ(message(), "<none>");

    // Three values: no horzcat row takes them.
    EXPECT_EQ(run_text("t = tq([1 2 3]); h = [t, t, t];"), err::wrongType46);
    unwind_frames(ctx, 0);
}

// A method row called by its opcode (a method's name in compiled code) is refused; the
// fallback then finds it only through an operand of its type, never for other operands.
TEST_F(ExtensionTypeTest, CompiledCodeReachesAMethodRowByItsOpcodeOnlyThroughItsType) {
    ProbeTable t;
    add_tq_rows(t, "!tq");
    install(t);
    ASSERT_EQ(run_text("t = tq([1 2]);"), 0);
    const int plus = opcode(t, 2);
    Assembler doubles;
    doubles.real(Opcode::double_real, 1)
        .real(Opcode::double_real, 2)
        .ext(plus, 2, 1)
        .op(Opcode::thread_end);
    EXPECT_EQ(run(doubles), err::wrongType46);
    EXPECT_EQ(g_calls.plus, 0);
    unwind_frames(ctx, 0);

    Assembler a;
    const int t_local = base_local(ctx, "t");
    a.op(Opcode::load_local, {t_local})
        .op(Opcode::load_local, {t_local})
        .ext(plus, 2, 1)
        .op(Opcode::thread_end);
    EXPECT_EQ(run(a), err::ok);
    EXPECT_EQ(g_calls.plus, 1);
    unwind_frames(ctx, 0);
}

// Restricted code (a frame run by vm_call_by_name with restricted set) using tq through an
// operator, an index and an indexed assignment, the rows lying under the header given.
void check_restricted_use(ExtensionTypeTest* test, EngineContext* ctx, const char* header,
                          int status) {
    ProbeTable t;
    add_tq_rows(t, header);
    ASSERT_EQ(install_extension_table(ctx, t.entries(), false), 0);
    test->define_function("useplus", "function r = useplus(t)\nr = t + t;\n");
    test->define_function("useref", "function r = useref(t)\nr = t(2);\n");
    test->define_function("useasgn", "function t = useasgn(t)\nt(2) = 9;\n");
    ASSERT_EQ(test->run_source("t = tq([1 2 3]);"), 0);
    g_calls = {};
    for (const char* f : {"useplus", "useref", "useasgn"}) {
        SCOPED_TRACE(f);
        ASSERT_EQ(load_variable(ctx, base_local(ctx, "t")), 0);
        EXPECT_EQ(vm_call_by_name(ctx, f, 0, 1, 1, 1, 0), status);
        unwind_frames(ctx, 0);
    }
    const int calls = g_calls.plus + g_calls.subsref + g_calls.subsasgn;
    EXPECT_EQ(calls, status == 0 ? 3 : 0);
    remove_extension_table(ctx, t.entries(), false);
}

TEST_F(ExtensionTypeTest, RestrictedCodeReachesRowsOfASafeSection) {
    check_restricted_use(this, ctx, "!tq", 0);
}

TEST_F(ExtensionTypeTest, RestrictedCodeIsRefusedRowsOfAnUnsafeSection) {
    check_restricted_use(this, ctx, "@tq", err::secViolation);
}

TEST_F(ExtensionTypeTest, RestrictedCodeIsRefusedRowsUnderNoHeader) {
    check_restricted_use(this, ctx, "", err::secViolation);
}

}  // namespace
}  // namespace mervato
