// Builders and views of List values for tests: structures of named real fields, lists of
// scalars, and each element of a List value seen as {kind, size, extra, name}.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "value_fixture.h"

namespace mervato::testing {

/// One element of a List value as seen from outside.
struct ElementView {
    int32_t kind, size, extra;
    std::string name;
    bool operator==(const ElementView&) const = default;
};

inline void PrintTo(const ElementView& e, std::ostream* os) {
    *os << "{" << e.kind << ", " << e.size << ", " << e.extra << ", '" << e.name << "'}";
}

/// The elements of the List value at the depth, the dimension element included.
inline std::vector<ElementView> elements_of(EngineContext* ctx, int depth) {
    std::vector<ElementView> out;
    int32_t count = 0;
    ListElementHeader* first = nullptr;
    EXPECT_EQ(get_list(ctx, depth, &count, &first), 0);
    auto* unit = reinterpret_cast<uint64_t*>(first);
    for (int32_t k = 0; k < count; ++k, unit += element_units(unit)) {
        const ListElementHeader* h = element_header(unit);
        std::string name;
        if (h->name != 0) {
            const char* bytes = nullptr;
            int length = 0;
            EXPECT_EQ(name_pool_get(ctx, h->name, &bytes, &length), 0);
            name.assign(bytes, static_cast<size_t>(length));
        }
        out.push_back({h->kind, h->size, h->extra, std::move(name)});
    }
    return out;
}

/// Field names of the List value at the depth, dimension element left out.
inline std::vector<std::string> names_of(EngineContext* ctx, int depth) {
    std::vector<std::string> names;
    for (const ElementView& e : elements_of(ctx, depth))
        if (!e.name.empty()) names.push_back(e.name);
    return names;
}

/// A structure whose fields hold the real scalars given, in order.
inline void push_struct(EngineContext* ctx,
                        const std::vector<std::pair<const char*, double>>& fields) {
    ASSERT_EQ(make_list(ctx, 0, false, "", 0), 0);
    for (const auto& [name, x] : fields) {
        ASSERT_EQ(push_real(ctx, x), 0);
        ASSERT_EQ(make_list(ctx, 1, true, name, -1), 0);
    }
}

/// A plain list of the real scalars given.
inline void push_scalar_list(EngineContext* ctx, const std::vector<double>& values) {
    for (double x : values)
        ASSERT_EQ(push_real(ctx, x), 0);
    ASSERT_EQ(make_list(ctx, static_cast<int>(values.size()), false, nullptr, 0), 0);
}

/// A cell array of the given dimensions holding scale x 1, scale x 2, ... in element order.
inline void push_cell_of(EngineContext* ctx, std::vector<int32_t> dims, double scale) {
    std::vector<double> values;
    int32_t numel = 1;
    for (int32_t d : dims)
        numel *= d;
    for (int32_t k = 1; k <= numel; ++k)
        values.push_back(scale * k);
    push_scalar_list(ctx, values);
    ASSERT_EQ(set_cell_dims(ctx, static_cast<int>(dims.size()), dims.data()), 0);
}

/// The real scalar on top, popped; NaN when the top value is no real scalar.
inline double pop_scalar(EngineContext* ctx) {
    double x = 0;
    if (pop_real_scalar(ctx, &x) != 0) return std::nan("");
    return x;
}

/// The stack tops, to check that a failed operation changed nothing.
struct StackTops {
    int32_t descriptor_top, data_used;
    bool operator==(const StackTops&) const = default;
};
inline StackTops tops(const EngineContext* ctx) {
    return {ctx->descriptor_top, ctx->data_used};
}
inline void PrintTo(const StackTops& t, std::ostream* os) {
    *os << "{top " << t.descriptor_top << ", used " << t.data_used << "}";
}

}  // namespace mervato::testing
