// Tables of handler cases with any number of results: the arguments pushed, the handler called,
// then either the error or every result checked at its depth (the first result on top) with
// nothing else left above the values that were there before. On an error the handler may have
// popped trailing arguments, so only the error is compared.
#pragma once

#include "operator_fixture.h"

namespace mervato::testing {

struct ResultsCase {
    std::string what;
    std::vector<Builder> args;
    Call call;
    std::vector<Expect> results;  // top first; one failing Expect for an error
};

inline void run_results_case(EngineContext* ctx, const ResultsCase& c) {
    SCOPED_TRACE(c.what);
    const int32_t top = ctx->descriptor_top, used = ctx->data_used;
    for (const Builder& b : c.args)
        b(ctx);
    const int e = c.call(ctx);
    const int want = c.results.empty() ? 0 : c.results[0].error;
    EXPECT_EQ(e, want);
    if (e == 0 && want == 0) {
        EXPECT_EQ(ctx->descriptor_top,
                  top + kDescriptorWords * static_cast<int32_t>(c.results.size()))
            << "the results replace the arguments";
        for (size_t k = 0; k < c.results.size(); ++k) {
            SCOPED_TRACE(k);
            expect_value(ctx, static_cast<int>(k), c.results[k]);
        }
    }
    ctx->descriptor_top = top;
    ctx->data_used = used;
}

/// A plain double matrix with rows but no columns, or columns but no rows, as a descriptor.
inline Builder empty_matrix(int32_t rows, int32_t cols) {
    return [=](EngineContext* c) {
        if (rows == 0) {
            push_raw(c, 0, 0, cols);
        } else {
            ASSERT_EQ(push_matrix(c, rows, 0, nullptr, nullptr), 0);
        }
    };
}

/// A plain list (or, with cell, a 1 x n cell array) of the values.
inline Builder list_of(std::vector<Builder> items, bool cell = false) {
    return [=](EngineContext* c) {
        for (const Builder& b : items)
            b(c);
        ASSERT_EQ(make_list(c, static_cast<int>(items.size()), false, nullptr, 0), 0);
        if (cell) {
            const int32_t dims[2] = {1, static_cast<int32_t>(items.size())};
            ASSERT_EQ(set_cell_dims(c, 2, dims), 0);
        }
    };
}
inline Builder strings(const std::vector<std::string>& items, bool cell = false) {
    std::vector<Builder> values;
    for (const std::string& s : items)
        values.push_back(str(s));
    return list_of(values, cell);
}

/// The strings of the plain list at the depth, each as its code units.
inline std::vector<std::vector<int64_t>> list_strings(EngineContext* ctx, int depth) {
    std::vector<std::vector<int64_t>> out;
    const ValueDescriptor* d = value_descriptor(ctx, depth);
    EXPECT_TRUE(is_list_value(*d) && d->extra == list_kind_word(ListKind::list)) << "a list";
    const int32_t top = ctx->descriptor_top, used = ctx->data_used;
    if (copy_values(ctx, depth, 1) != 0) return out;
    int32_t n = 0;
    if (expand_list(ctx, &n) != 0) return out;
    for (int32_t k = n - 1; k >= 0; --k)
        out.push_back(int_elements(ctx, k));
    ctx->descriptor_top = top;
    ctx->data_used = used;
    return out;
}
inline std::vector<int64_t> units(const std::string& s) {
    return std::vector<int64_t>(s.begin(), s.end());
}

/// A structure whose fields hold the strings, in order.
inline Builder string_struct(std::vector<std::pair<const char*, std::string>> fields) {
    return [=](EngineContext* c) {
        ASSERT_EQ(make_list(c, 0, false, "", 0), 0);
        for (const auto& [name, text] : fields) {
            str(text)(c);
            ASSERT_EQ(make_list(c, 1, true, name, -1), 0);
        }
    };
}

/// A handler case whose first result is a plain list of strings, the others checked beneath it.
struct ListResultCase {
    std::string what;
    std::vector<Builder> args;
    Call call;
    std::vector<std::string> strings;
    std::vector<Expect> rest;  // the results beneath the list, second result first
};

class ResultsTest : public OperatorTest {
  protected:
    void run_results(const std::vector<ResultsCase>& cases) {
        for (const ResultsCase& c : cases)
            run_results_case(ctx, c);
    }
    void run_list_results(const std::vector<ListResultCase>& cases) {
        for (const ListResultCase& c : cases) {
            SCOPED_TRACE(c.what);
            const int32_t top = ctx->descriptor_top, used = ctx->data_used;
            for (const Builder& b : c.args)
                b(ctx);
            ASSERT_EQ(c.call(ctx), 0);
            ASSERT_EQ(ctx->descriptor_top,
                      top + kDescriptorWords * static_cast<int32_t>(c.rest.size() + 1));
            std::vector<std::vector<int64_t>> want;
            for (const std::string& s : c.strings)
                want.push_back(units(s));
            EXPECT_EQ(list_strings(ctx, 0), want);
            for (size_t k = 0; k < c.rest.size(); ++k) {
                SCOPED_TRACE(k + 1);
                expect_value(ctx, static_cast<int>(k + 1), c.rest[k]);
            }
            ctx->descriptor_top = top;
            ctx->data_used = used;
        }
    }
};

}  // namespace mervato::testing
