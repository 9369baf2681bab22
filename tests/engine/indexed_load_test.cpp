// Reading parts of values: arrays of every class by value and through a Reference, lists and
// cells (where a value and a Reference differ), structures and objects, function values, the
// index keywords and subsref.
#include <string>
#include <vector>

#include "support/indexing_fixture.h"

namespace mervato::testing {
namespace {

// Both helpers push the source first and the index values above it, so the engine finds the
// operands in the order it expects. They return the engine's error code instead of asserting,
// which lets one table hold succeeding and failing cases.
class IndexedLoadTest : public IndexingTest {
  protected:
    // source(indices) with count positions of which mask are colons, by value.
    int read(const Builder& source, const std::vector<Builder>& indices, int count,
             uint32_t mask = 0, int nargout = 1) {
        // A Builder is a callable that pushes its value on the engine stack. The source has to go
        // before its indices, because the call finds it beneath them.
        source(ctx);
        // Colons are not pushed. Bit p - 1 of mask marks position p as a colon, so a(:, 2) is
        // count 2, mask 1 and the single pushed value 2.
        push_all(indices);
        return index_value(ctx, count, mask, true, 0, nargout);
    }
    // The same through a Reference to variable x holding source.
    int read_ref(const Builder& source, const std::vector<Builder>& indices, int count,
                 uint32_t mask = 0, int nargout = 1) {
        set(kX, source);
        // The Reference is made after the variable is set and before the indices are pushed, so it
        // lies under them just as the value does in read. A failure here is recorded but does not
        // stop the case.
        EXPECT_EQ(reference_variable(ctx, kX, false), 0);
        push_all(indices);
        return index_through_ref(ctx, 0, count, mask, nargout);
    }
};

// One indexing expression with its expected outcome. Besides feeding both ways of reading, the
// label names the case in a failure trace.
struct ReadCase {
    const char* label;
    Builder source;
    // Holds the non-colon indices alone, in order of position, so it can be shorter than count.
    std::vector<Builder> indices;
    // Counts the positions including colons, which is why it cannot be taken from the size of
    // indices.
    int count;
    uint32_t mask;
    // Zero means success. With any other code the result text is not compared, so those cases
    // leave it empty.
    int error;
    const char* result;
};

TEST_F(IndexedLoadTest, ArraysByValueAndThroughReference) {
    // Elements are listed and stored row by row: a is [1 2 3; 4 5 6], so a(2) is 2 and a(:) runs 1
    // to 6 in that order.
    const Builder a = mat(2, 3, {1, 2, 3, 4, 5, 6});
    // The cases pin the shape rules. An index vector gives its own shape to the result when the
    // source is a matrix or a scalar, but a vector source keeps its orientation, so a row indexed
    // by a column stays a row. In three dimensions, mask 3 with index 2 reads a(:, :, 2), the
    // second page 5 to 8, while mask 5 with index 1 reads a(:, 1, :), which takes 1 and 3 from
    // page one and 5 and 7 from page two. Complex data lists the real parts first, then the
    // imaginary parts.
    const ReadCase cases[] = {
        {"a(2)", a, {scalar(2)}, 1, 0, 0, "2"},
        {"a(:)", a, {}, 1, 1, 0, "6x1[1 2 3 4 5 6]"},
        {"a([1 2 3])", a, {row({1, 2, 3})}, 1, 0, 0, "1x3[1 2 3]"},
        {"a([1; 2])", a, {col({1, 2})}, 1, 0, 0, "2x1[1 2]"},
        {"a(2, [1 3])", a, {scalar(2), row({1, 3})}, 2, 0, 0, "1x2[4 6]"},
        {"a(:, 2)", a, {scalar(2)}, 2, 1, 0, "2x1[2 5]"},
        {"a(end, :) as a(2, :)", a, {scalar(2)}, 2, 2, 0, "1x3[4 5 6]"},
        {"r([1; 2])", row({1, 2, 3}), {col({1, 2})}, 1, 0, 0, "1x2[1 2]"},
        {"c([1 2])", col({1, 2, 3}), {row({1, 2})}, 1, 0, 0, "2x1[1 2]"},
        {"scalar([1 1 1])", scalar(7), {row({1, 1, 1})}, 1, 0, 0, "1x3[7 7 7]"},
        {"3 x 3 mask",
         mat(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9}),
         {logicals({1, 0, 0, 0, 1, 0, 0, 0, 1}, {3, 3})},
         1,
         0,
         0,
         "3x1[1 5 9]"},
        {"row mask", row({1, 2, 3, 4}), {logicals({0, 1, 1, 0})}, 1, 0, 0, "1x2[2 3]"},
        {"column mask", col({1, 2, 3, 4}), {logicals({0, 1, 1, 0})}, 1, 0, 0, "2x1[2 3]"},
        {"char", chars("abcd"), {row({2, 3})}, 1, 0, 0, "'bc'"},
        {"logical", logicals({1, 0, 1}), {row({3, 2})}, 1, 0, 0, "logical 1x2[1 0]"},
        {"int16 stays signed",
         array<int16_t>(ArrayClass::int16, {1, 3}, {-5, 300, -32768}),
         {row({3, 1})},
         1,
         0,
         0,
         "int16 1x2[-32768 -5]"},
        {"uint8",
         array<uint8_t>(ArrayClass::uint8, {2, 2}, {1, 200, 3, 4}),
         {},
         2,
         3,
         0,
         "uint8 2x2[1 200 3 4]"},
        {"single",
         array<float>(ArrayClass::single_real, {1, 3}, {1.5f, 2.5f, 3.5f}),
         {scalar(2)},
         1,
         0,
         0,
         "single 1x1[2.5]"},
        {"complex", complex_row({1, 2, 3}, {4, 5, 6}), {row({3, 1})}, 1, 0, 0, "1x2[3+6i 1+4i]"},
        {"single complex",
         array<float>(ArrayClass::single_complex, {1, 2}, {1, 2, 3, 4}),
         {scalar(2)},
         1,
         0,
         0,
         "single 1x1[2+4i]"},
        {"n-d page",
         array<double>(ArrayClass::double_real, {2, 2, 2}, {1, 2, 3, 4, 5, 6, 7, 8}),
         {scalar(2)},
         3,
         3,
         0,
         "2x2[5 6 7 8]"},
        {"n-d stays n-d",
         array<double>(ArrayClass::double_real, {2, 2, 2}, {1, 2, 3, 4, 5, 6, 7, 8}),
         {scalar(1)},
         3,
         5,
         0,
         "double 2x1x2[1 3 5 7]"},
        {"a(7)", a, {scalar(7)}, 1, 0, err::indexOutOfRange, ""},
        {"a(0)", a, {scalar(0)}, 1, 0, err::indexOutOfRange, ""},
        {"a(3, 1)", a, {scalar(3), scalar(1)}, 2, 0, err::indexOutOfRange, ""},
        {"17 positions", a, {}, 17, 0x1FFFF, err::badDim, ""},
        {"empty(:)", empty(), {}, 1, 1, 0, "[]"},
    };
    for (const ReadCase& c : cases) {
        // Arrays must read the same both ways, so one expected text serves the value and the
        // Reference.
        for (bool through_ref : {false, true}) {
            SCOPED_TRACE(std::string(c.label) + (through_ref ? " through a Reference" : ""));
            // The mark is taken before anything is pushed, so resetting to it clears whatever the
            // case leaves, including operands that remain after an error.
            const Mark before = mark();
            const int e = through_ref ? read_ref(c.source, c.indices, c.count, c.mask)
                                      : read(c.source, c.indices, c.count, c.mask);
            EXPECT_EQ(e, c.error);
            if (e == 0) {
                EXPECT_EQ(top_text(), c.result);
                // The source or Reference and its indices must be consumed, leaving exactly one
                // descriptor for the result.
                EXPECT_EQ(depth(), before.top + kDescriptorWords);
            }
            reset(before);
        }
    }
}

TEST_F(IndexedLoadTest, ListsByValueAndThroughReference) {
    const Builder c = list({scalar(10), chars("ab"), row({1, 2})});
    // By value, c([1 2]) on a list gives a 1 x 2 cell, while a single index, a colon or a mask
    // gives a list. These results differ from those through a Reference, hence two tables.
    const ReadCase by_value[] = {
        {"c(2)", c, {scalar(2)}, 1, 0, 0, "{'ab'}"},
        {"c([1 2])", c, {row({1, 2})}, 1, 0, 0, "cell 1x2{10, 'ab'}"},
        {"c(:)", c, {}, 1, 1, 0, "{10, 'ab', 1x2[1 2]}"},
        {"c(logical)", c, {logicals({1, 0, 1})}, 1, 0, 0, "{10, 1x2[1 2]}"},
        {"cell(2, :)",
         cell({2, 2}, {scalar(1), scalar(2), scalar(3), scalar(4)}),
         {scalar(2)},
         2,
         2,
         0,
         "cell 1x2{3, 4}"},
        {"c(5)", c, {scalar(5)}, 1, 0, err::indexOutOfRange, ""},
    };
    // Through a Reference, a row of indices gives a list even when the source is a cell, so cell
    // c([2 1]) is {6, 5}. A column of indices keeps its shape and gives a 2 x 1 cell.
    const ReadCase through_ref[] = {
        {"c([1 2])", c, {row({1, 2})}, 1, 0, 0, "{10, 'ab'}"},
        {"c([1; 2])", c, {col({1, 2})}, 1, 0, 0, "cell 2x1{10, 'ab'}"},
        {"c(:)", c, {}, 1, 1, 0, "{10, 'ab', 1x2[1 2]}"},
        {"c(logical)", c, {logicals({0, 1, 0})}, 1, 0, 0, "{'ab'}"},
        {"cell c([2 1])", cell({1, 2}, {scalar(5), scalar(6)}), {row({2, 1})}, 1, 0, 0, "{6, 5}"},
        {"s(2)",
         struct_array({1, 2}, {{{"f", scalar(1)}}, {{"f", scalar(2)}}}),
         {scalar(2)},
         1,
         0,
         0,
         "struct{f=2}"},
        {"c(4)", c, {scalar(4)}, 1, 0, err::indexOutOfRange, ""},
    };
    for (bool ref : {false, true}) {
        // The two tables have different lengths and so different array types, which a conditional
        // expression cannot yield directly. Copying each into a vector gives both branches one
        // type, and the range-for keeps that temporary alive for the whole loop.
        for (const ReadCase& k :
             ref ? std::vector<ReadCase>(std::begin(through_ref), std::end(through_ref))
                 : std::vector<ReadCase>(std::begin(by_value), std::end(by_value))) {
            SCOPED_TRACE(std::string(k.label) + (ref ? " through a Reference" : ""));
            const Mark before = mark();
            const int e = ref ? read_ref(k.source, k.indices, k.count, k.mask)
                              : read(k.source, k.indices, k.count, k.mask);
            EXPECT_EQ(e, k.error);
            if (e == 0) {
                EXPECT_EQ(top_text(), k.result);
                // A list with several elements still takes a single descriptor, so the depth check
                // is the same as for arrays.
                EXPECT_EQ(depth(), before.top + kDescriptorWords);
            }
            reset(before);
        }
    }

    // Brace selection of a value: one element, or a value sequence.
    struct Brace {
        std::vector<Builder> indices;
        uint32_t mask;
        int error;
        const char* result;
    };
    // Several elements come back as a sequence, one element as the plain value. Two scalar indices
    // address the list as a single row: c{1, 3} is its third element, 1x2[1 2].
    const Brace braces[] = {
        {{scalar(2)}, 0, 0, "'ab'"},
        {{row({1, 2})}, 0, 0, "seq{10, 'ab'}"},
        {{}, 1, 0, "seq{10, 'ab', 1x2[1 2]}"},
        {{scalar(5)}, 0, err::indexOutOfRange, ""},
        {{scalar(1), scalar(3)}, 0, 0, "1x2[1 2]"},
    };
    for (const Brace& b : braces) {
        const Mark before = mark();
        c(ctx);
        push_all(b.indices);
        // The one masked case is a lone colon with no pushed index, so its count is 1 where the
        // size of indices would give 0.
        const int count = b.mask ? 1 : static_cast<int>(b.indices.size());
        EXPECT_EQ(select_list_element(ctx, false, count, b.mask, 0), b.error);
        if (b.error == 0) {
            EXPECT_EQ(top_text(), b.result);
        }
        reset(before);
    }

    // A list indexed for two results, or none.
    EXPECT_EQ(read(c, {scalar(1)}, 1, 0, 2), err::tooManyArgout);
    // Asking for no result is an error for this list by value. An array read through a Reference
    // accepts the same request and leaves nothing, as ResultCountsAndNamedSelections shows.
    EXPECT_EQ(read(c, {scalar(1)}, 1, 0, 0), err::tooFewArgout);
}

TEST_F(IndexedLoadTest, StructuresAndObjects) {
    const Builder s =
        struct_array({1, 3}, {{{"f", scalar(1)}}, {{"f", scalar(2)}}, {{"f", scalar(3)}}});
    const SymbolId f = intern(ctx, "f");

    s(ctx);
    push_real(ctx, 2);
    // The true flag selects struct-array mode, in which the last argument names the field to take
    // from the chosen structure: s(2).f is 2.
    ASSERT_EQ(select_list_element(ctx, true, 1, 0, f), 0);
    EXPECT_EQ(top_text(), "2");
    drop_below(ctx, 0, 1);

    s(ctx);
    // With no index the field is taken from all three structures, in element order. The resulting
    // sequence is then dropped as one stack value.
    ASSERT_EQ(select_field(ctx, f, 0), 0);
    EXPECT_EQ(top_text(), "seq{1, 2, 3}");
    drop_below(ctx, 0, 1);

    // Struct-array mode over several structures gives the sequence of their fields.
    s(ctx);
    push_all({row({3, 1})});
    // The sequence follows the order of the indices, not of storage: indices 3 and 1 give 3 and
    // then 1.
    ASSERT_EQ(select_list_element(ctx, true, 1, 0, f), 0);
    EXPECT_EQ(top_text(), "seq{3, 1}");
    drop_below(ctx, 0, 1);

    // Parentheses keep the structures whole, so two indices give a 1 x 2 struct array and not a
    // sequence.
    ASSERT_EQ(read(s, {row({1, 3})}, 1), 0);
    EXPECT_EQ(top_text(), "struct 1x2{f=1; f=3}");
    drop_below(ctx, 0, 1);

    // A missing field of a structure is raised with its name.
    structure({{"f", scalar(1)}})(ctx);
    EXPECT_EQ(select_field(ctx, intern(ctx, "g"), 0), err::undefField);
    EXPECT_EQ(message(), "Undefined structure field 'g'");
    drop_below(ctx, 0, 1);

    // s.(name): the name is interned.
    struct ByName {
        Builder name;
        int error;
    };
    // The name is checked before any lookup can succeed: an empty string, a string of 33
    // characters and a number each have their own error code.
    const ByName names[] = {{chars("f"), 0},
                            {chars(""), err::nullName},
                            {chars(std::string(33, 'q')), err::nameTooLong},
                            {scalar(1), err::wrongType46}};
    for (const ByName& n : names) {
        const Mark before = mark();
        structure({{"f", scalar(1)}})(ctx);
        n.name(ctx);
        EXPECT_EQ(select_field_by_name(ctx, 0), n.error);
        if (n.error == 0) {
            EXPECT_EQ(top_text(), "1");
        }
        reset(before);
    }

    // Objects: class K with field x; class B whose part of class A holds x.
    const SymbolId k = intern(ctx, "K"), a = intern(ctx, "A"), b = intern(ctx, "B");
    const SymbolId other = intern(ctx, "C"), x = intern(ctx, "x");
    // An object is a structure whose descriptor carries a class id in extra. Setting that field on
    // the pushed structure is all it takes to turn it into one.
    auto object_k = [&] {
        structure({{"x", scalar(4)}})(ctx);
        value_descriptor(ctx, 0)->extra = k;
    };
    // The part of A is itself a tagged structure stored in a field named A. Its extra must be set
    // before add_field, because afterwards the top descriptor is the enclosing structure, which
    // gets b at the end. An ASSERT that fails in here leaves the lambda, not the test.
    auto object_b = [&] {
        ASSERT_EQ(make_list(ctx, 0, false, "", 0), 0);
        structure({{"x", scalar(7)}})(ctx);
        value_descriptor(ctx, 0)->extra = a;
        ASSERT_EQ(add_field(ctx, a), 0);
        push_real(ctx, 8);
        ASSERT_EQ(add_field(ctx, intern(ctx, "y")), 0);
        value_descriptor(ctx, 0)->extra = b;
    };
    struct ObjectCase {
        std::function<void()> push;
        SymbolId class_id;
        int error;
        const char* result;
    };
    // The class id says on whose behalf the field is read. Zero, meaning no class, is refused for
    // an object, and so is a class that is neither the object's own nor one of its parts. Passing
    // a for object_b searches the part of A and finds 7.
    const ObjectCase objects[] = {
        {object_k, 0, err::invalidFieldAccess, ""},
        {object_k, k, 0, "4"},
        {object_b, a, 0, "7"},
        {object_b, other, err::invalidFieldAccess, ""},
        {object_b, b, err::undefField, ""},  // x lies in the part of A, not in B's own fields
    };
    for (const ObjectCase& o : objects) {
        const Mark before = mark();
        o.push();
        EXPECT_EQ(select_field(ctx, x, o.class_id), o.error);
        if (o.error == 0) {
            EXPECT_EQ(top_text(), o.result);
        }
        reset(before);
    }
    // Starting from -1 makes an output that was never written fail the comparisons below.
    int32_t offset = -1, units = -1;
    object_b();
    EXPECT_EQ(find_class_part(ctx, value_data(ctx, 0), value_descriptor(ctx, 0)->size, b, a,
                              &offset, &units),
              0);
    // The numbers count 8-byte units. The part of A is the first element, so its content starts
    // after one 16-byte element header, at 2. That content is the header of x plus one double: 2 +
    // 1 = 3.
    EXPECT_EQ(offset, 2);
    EXPECT_EQ(units, 3);
}

// A function reference to name, as str2fun makes it: the name's length, a library word, the
// name.
void push_function_reference(EngineContext* ctx, const std::string& name) {
    void* data = nullptr;
    // The block has 4 bytes of prefix plus the name without a terminator, so "h" takes 5 bytes.
    // The ASSERT macros return from the function on failure, which is why it must return void.
    ASSERT_EQ(push_binary(ctx, tag_word(BinaryTag::function_reference),
                          4 + static_cast<int32_t>(name.size()), &data),
              0);
    const auto length = static_cast<int16_t>(name.size());
    const int16_t library = 0;
    // Each part is copied bytewise to its fixed offset, length at 0, library word at 2 and name at
    // 4, so nothing is assumed about the alignment of the block.
    std::memcpy(data, &length, 2);
    std::memcpy(static_cast<uint8_t*>(data) + 2, &library, 2);
    std::memcpy(static_cast<uint8_t*>(data) + 4, name.data(), name.size());
}

// A function handle: a bound value, then a marker holding the name's SymbolId.
void push_handle(EngineContext* ctx, const char* name, double bound) {
    const SymbolId id = intern(ctx, name);
    void* data = nullptr;
    // The 40 bytes are a 16-byte element header, an 8-byte double and the 16-byte marker header.
    ASSERT_EQ(push_binary(ctx, tag_word(BinaryTag::function_handle), 40, &data), 0);
    const ListElementHeader first{0, 1, 1, 0};
    // The marker has size 0 and no data after it. The name's id sits in the third header field,
    // where the element before it has its column count.
    const ListElementHeader marker{kind_bit(ValueKind::marker), 0, id, 0};
    auto* p = static_cast<uint8_t*>(data);
    std::memcpy(p, &first, 16);
    std::memcpy(p + 16, &bound, 8);
    std::memcpy(p + 24, &marker, 16);
}

TEST_F(IndexedLoadTest, FunctionValuesAreCalled) {
    // The callee, a test double: h(u, v) with one output; the call is set up, not run.
    const FunctionShape shape{{"y"}, {"u", "v"}};
    const CodeWord* code = write_image(ctx, shape);
    int32_t row = -1;
    ASSERT_EQ(register_function(ctx, "h", 1, nullptr, 0, 0, false, false, 0, &row), 0);
    // The table row stores the code's position as a distance from code_base counted in CodeWords,
    // not as a pointer.
    function_rows(ctx)[row].block =
        static_cast<int32_t>(code - reinterpret_cast<const CodeWord*>(ctx->code_base));

    // f(2) with f a function reference: feval with the index as argument and nargout 1.
    push_function_reference(ctx, "h");
    push_real(ctx, 2);
    // The frame is expected where the function value's own descriptor lies, two descriptors below
    // the top because one argument is above it. This must be computed before the call, which moves
    // the top.
    const int32_t frame_at_call = ctx->descriptor_top - 2 * kDescriptorWords;
    ASSERT_EQ(index_value(ctx, 1, 0, true, 0, 1), 0);
    ASSERT_EQ(ctx->innermost_frame, frame_at_call);
    EXPECT_EQ(frame_at(ctx, frame_at_call)->nargin, 1);
    EXPECT_EQ(frame_at(ctx, frame_at_call)->nargout, 1);
    // Local 1 is u and local 2 is v, so the index value 2 has arrived as the first input.
    EXPECT_EQ(describe_local(ctx, frame_at_call, 1), "2");
    // The body of h does not run, so nothing returns from the frame. It has to be unwound here, or
    // the next call would start inside it.
    ASSERT_EQ(unwind_frames(ctx, 0), 0);

    // A colon is no call.
    push_function_reference(ctx, "h");
    EXPECT_EQ(index_value(ctx, 1, 1, true, 0, 1), err::wrongType46);
    drop_below(ctx, 0, 1);

    // An indexed handle passes its bound value first; a name that does not resolve is raised as
    // an undefined field.
    push_handle(ctx, "h", 4);
    push_real(ctx, 0.5);
    const int32_t handle_frame = ctx->descriptor_top - 2 * kDescriptorWords;
    // The operand here is the handle itself and not a Reference to a variable; index_through_ref
    // turns it into a call as well.
    ASSERT_EQ(index_through_ref(ctx, 0, 1, 0, 1), 0);
    ASSERT_EQ(ctx->innermost_frame, handle_frame);
    EXPECT_EQ(describe_local(ctx, handle_frame, 1), "4");
    EXPECT_EQ(describe_local(ctx, handle_frame, 2), "0.5");  // not converted to an index
    ASSERT_EQ(unwind_frames(ctx, 0), 0);

    push_handle(ctx, "nosuch", 4);
    push_real(ctx, 2);
    EXPECT_EQ(index_through_ref(ctx, 0, 1, 0, 1), err::undefField);
    EXPECT_EQ(message(), "Undefined structure field 'nosuch'");
}

TEST_F(IndexedLoadTest, IndexKeywords) {
    struct EndCase {
        int position, count;
        double value;
    };
    // The last position of an index covers all remaining dimensions together. For 2 x 3 x 4, end
    // is 24 in a(end), 3 * 4 = 12 in the second of two positions and 4 in the third of three. An
    // earlier position gives its own dimension, and a fourth position, past the last dimension,
    // gives 1.
    const EndCase ends[] = {{1, 1, 24}, {2, 2, 12}, {3, 3, 4}, {1, 2, 2}, {2, 3, 3}, {4, 4, 1}};
    const Builder a3 =
        array<double>(ArrayClass::double_real, {2, 3, 4}, std::vector<double>(24, 0));
    for (const EndCase& e : ends) {
        a3(ctx);
        push_real(ctx, 0);  // an index value computed before the keyword
        // The second argument is how many values lie above the array: 1 here for the index already
        // pushed, and 2 in the next call because this result has been added.
        ASSERT_EQ(index_keyword_value(ctx, 1, e.position, e.count, true), 0);
        EXPECT_EQ(top_text(), format_number(e.value));
        // With the last argument false the keyword is the start of the range, which is 1 whatever
        // the position and count.
        ASSERT_EQ(index_keyword_value(ctx, 2, e.position, e.count, false), 0);
        EXPECT_EQ(top_text(), "1");
        // Neither keyword call consumes the array, so four values go: the array, the index and the
        // two results.
        drop_below(ctx, 0, 4);
    }

    // Through a Reference to a 1 x 3 cell, and to a list.
    set(kC, cell({1, 3}, {scalar(1), scalar(2), scalar(3)}));
    ASSERT_EQ(reference_variable(ctx, kC, false), 0);
    ASSERT_EQ(index_keyword_value(ctx, 0, 1, 1, true), 0);
    EXPECT_EQ(top_text(), "3");
    drop_below(ctx, 0, 2);
    set(kC, list({scalar(1), scalar(2)}));
    ASSERT_EQ(reference_variable(ctx, kC, false), 0);
    // A list counts as a single row, so end in the second of two positions is its length, 2.
    ASSERT_EQ(index_keyword_value(ctx, 0, 2, 2, true), 0);
    EXPECT_EQ(top_text(), "2");
    drop_below(ctx, 0, 2);

    struct PositionCase {
        int count;
        bool columns;
        const char* result;
    };
    // With count 1 the result has the shape of the array and gives each element its row or column
    // number. With count 2 it is a plain row of the numbers themselves, 1 to 2 for rows and 1 to 3
    // for columns.
    const PositionCase positions[] = {
        {1, false, "2x3[1 1 1 2 2 2]"},
        {2, false, "1x2[1 2]"},
        {1, true, "2x3[1 2 3 1 2 3]"},
        {2, true, "1x3[1 2 3]"},
    };
    for (const PositionCase& p : positions) {
        mat(2, 3, {1, 2, 3, 4, 5, 6})(ctx);
        ASSERT_EQ(index_positions(ctx, 0, p.count, p.columns), 0);
        EXPECT_EQ(top_text(), p.result);
        drop_below(ctx, 0, 2);
    }
    // A Reference must designate a cell or an array.
    set(kS, structure({{"f", scalar(1)}}));
    ASSERT_EQ(reference_variable(ctx, kS, false), 0);
    EXPECT_EQ(index_positions(ctx, 0, 1, false), err::wrongVarType);
    EXPECT_EQ(message(), "Wrong type for variable 's'");
}

TEST_F(IndexedLoadTest, Subsref) {
    const Builder a = mat(2, 3, {1, 2, 3, 4, 5, 6});
    struct Case {
        const char* label;
        Builder value;
        const char* type;
        Builder subs;
        int error;
        const char* result;
    };
    // The subs may come in a list or a cell, or as a plain string for a field. Inside them the
    // string ":" stands for a colon, and another string is refused. A function reference is
    // refused too, although index_value would call it.
    const Case cases[] = {
        {"()", a, "()", list({chars(":"), scalar(2)}), 0, "2x1[2 5]"},
        {"() linear", a, "()", cell({1, 1}, {row({6, 1})}), 0, "1x2[6 1]"},
        {"{}", list({scalar(1), chars("ab")}), "{}", list({scalar(2)}), 0, "'ab'"},
        {".", structure({{"f", scalar(1)}, {"g", scalar(2)}}), ".", chars("g"), 0, "2"},
        {"subs string", a, "()", list({chars("x")}), err::badIndexType, ""},
        {"type", a, "[]", list({scalar(1)}), err::unknownOpt, ""},
        {"function reference", [](EngineContext* c) { push_function_reference(c, "h"); }, "()",
         list({scalar(1)}), err::wrongType46, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Mark before = mark();
        c.value(ctx);
        // The value is pushed first and the structure describing the access above it; subsref
        // consumes both and leaves one result.
        structure({{"type", chars(c.type)}, {"subs", c.subs}})(ctx);
        EXPECT_EQ(subsref(ctx), c.error);
        if (c.error == 0) {
            EXPECT_EQ(top_text(), c.result);
            EXPECT_EQ(depth(), before.top + kDescriptorWords);
        }
        reset(before);
    }
}

TEST_F(IndexedLoadTest, PackedReadersCheckTheirBlock) {
    // A variable restored from a saved image whose array claims more elements than it holds.
    set(kX, int8_row({1, 2}));
    // The array header starts two units into the variable's block. Writing 100 into the column
    // count leaves the block at its real size of two elements, so header and storage disagree.
    auto* header = reinterpret_cast<ArrayHeader*>(heap_data(ctx, slot(kX)) + 2);
    array_dims(header)[1] = 100;
    ASSERT_EQ(reference_variable(ctx, kX, false), 0);
    push_real(ctx, 1);
    // Index 1 would lie within the two real elements, yet the read must fail, because the claimed
    // size is checked against the block and not just the index against the size.
    EXPECT_EQ(index_through_ref(ctx, 0, 1, 0, 1), err::init);
    drop_below(ctx, 0, 2);

    // A packed value larger than the room it lies in; a matrix whose size is no multiple of its
    // columns; the class readers refuse other classes with 35.
    uint64_t packed[4] = {};
    *reinterpret_cast<PackedValueHeader*>(packed) = {0, 2, 2, 0};  // a 1 x 2 double
    int32_t ndims = 0, dims[2], numel = 0;
    double* re = nullptr;
    // Two units of header and two doubles fill exactly 4 units, the smallest room that is
    // accepted; the same value with room 3 must be refused.
    EXPECT_EQ(record_double_array(packed, 4, &ndims, dims, &numel, &re, nullptr), 0);
    EXPECT_EQ(numel, 2);
    EXPECT_EQ(record_double_array(packed, 3, &ndims, dims, &numel, &re, nullptr), err::init);
    // The extra field holds the column count. Two elements cannot form whole rows of 3 columns, so
    // the header contradicts itself although it fits the room.
    reinterpret_cast<PackedValueHeader*>(packed)->extra = 3;
    EXPECT_EQ(record_double_array(packed, 4, &ndims, dims, &numel, &re, nullptr), err::init);
    // The valid column count is restored so that the class is the only reason left for the next
    // call to fail.
    reinterpret_cast<PackedValueHeader*>(packed)->extra = 2;
    float* fre = nullptr;
    EXPECT_EQ(record_single_array(packed, 4, &ndims, dims, &numel, &fre, nullptr),
              err::wrongVarType);
}

TEST_F(IndexedLoadTest, ResultCountsAndNamedSelections) {
    // Through a Reference: nargout 0 leaves nothing, 2 is too many.
    const Mark before = mark();
    EXPECT_EQ(read_ref(row({1, 2}), {scalar(1)}, 1, 0, 0), 0);
    // Success with no result must also consume the Reference and the index, bringing the stack
    // back to where it started.
    EXPECT_EQ(mark().top, before.top);
    EXPECT_EQ(read_ref(row({1, 2}), {scalar(1)}, 1, 0, 2), err::tooManyArgout);
    reset(before);

    // s(i).(name) of a value (opcode 107), and a name that is no string.
    struct_array({1, 2}, {{{"f", scalar(1)}}, {{"f", scalar(2)}}})(ctx);
    push_real(ctx, 2);
    chars("f")(ctx);
    // The operands lie in the order structure array, index, name, with the name on top. The count
    // covers the index alone, not the name.
    ASSERT_EQ(select_list_element_by_name(ctx, 1, 0), 0);
    EXPECT_EQ(top_text(), "2");
    reset(before);
    structure({{"f", scalar(1)}})(ctx);
    push_real(ctx, 1);
    push_real(ctx, 1);
    EXPECT_EQ(select_list_element_by_name(ctx, 1, 0), err::wrongType46);
    reset(before);
}

// Two lists read in turn keep a cursor each. A list changed while its cursor is parked is found
// by a walk when read again: its whole value replaced by another of the same size whose
// elements lie elsewhere, its block freed and taken by another list.
TEST_F(IndexedLoadTest, TwoListsReadInTurnAndChangedWhileParked) {
    // Reads element k of variable n through a Reference, so the engine works on the stored block
    // and its cursor. The selection is dereferenced before it is described, and the text is copied
    // before the stack is reset.
    const auto brace = [&](int n, int k) {
        const Mark before = mark();
        EXPECT_EQ(reference_variable(ctx, n, false), 0);
        scalar(k)(ctx);
        EXPECT_EQ(select_list_element(ctx, false, 1, 0, 0), 0);
        EXPECT_EQ(deref(ctx), 0);
        const std::string text = top_text();
        reset(before);
        return text;
    };
    // Gives a Builder's value in the same text form as brace, so the expected text does not have
    // to be spelled out.
    const auto shown = [&](const Builder& b) {
        const Mark before = mark();
        b(ctx);
        const std::string text = top_text();
        reset(before);
        return text;
    };
    // Elements of 1 to 3 units, so that a stale cursor lands on another element.
    std::vector<Builder> xs, ys, moved;
    for (int k = 1; k <= 12; ++k) {
        // The lengths cycle 2, 3, 1 in xs and 3, 1, 2 in moved. Over twelve elements both hold 24
        // doubles, so the totals agree while the elements start at different offsets: the second
        // has 2 doubles before it in xs but 3 in moved.
        xs.push_back(row(std::vector<double>(k % 3 + 1, k)));
        ys.push_back(scalar(-k));
        moved.push_back(row(std::vector<double>((k + 1) % 3 + 1, 100 + k)));
    }
    set(kX, cell({1, 12}, xs));
    set(kY, cell({1, 12}, ys));
    // Alternating between x and y parks one cursor while the other advances. Both end at element
    // 12.
    for (int k = 1; k <= 12; ++k) {
        EXPECT_EQ(brace(kX, k), shown(xs[k - 1]));
        EXPECT_EQ(brace(kY, k), shown(ys[k - 1]));
    }
    const int32_t x_block = slot(kX);
    set(kX, cell({1, 12}, moved));
    EXPECT_EQ(slot(kX), x_block) << "the same size is stored in place";
    // Reading 10 to 12 goes forward near where the cursors were left, and 3 then goes back.
    // Reading y first each time also shows that the change to x has not disturbed y's cursor.
    for (int k : {10, 11, 12, 3}) {
        EXPECT_EQ(brace(kY, k), shown(ys[k - 1]));
        EXPECT_EQ(brace(kX, k), shown(moved[k - 1]));
    }
    // y's block freed while x is read, then taken by c.
    EXPECT_EQ(brace(kY, 12), shown(ys[11]));
    // Reading x last leaves y's cursor parked at element 12 when its block is freed.
    EXPECT_EQ(brace(kX, 12), shown(moved[11]));
    // The slot is noted before the variable is cleared, for comparison with the block that c
    // receives.
    const int32_t y_block = slot(kY);
    clear_variable(ctx, kY);
    set(kC, cell({1, 12}, xs));
    EXPECT_EQ(slot(kC), y_block) << "the freed block is taken again";
    // Element 12 comes first because y's cursor was left there. In y it followed 11 doubles of
    // data, in c it follows 23, so a cursor kept from y would read the wrong place. Element 6 then
    // needs a step back.
    for (int k : {12, 6}) {
        EXPECT_EQ(brace(kC, k), shown(xs[k - 1]));
        EXPECT_EQ(brace(kX, k), shown(moved[k - 1]));
    }
}

}  // namespace
}  // namespace mervato::testing
