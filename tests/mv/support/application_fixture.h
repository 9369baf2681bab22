// An application compiled from MV source into the MV test host, with the helpers that tests of
// the entry points need: variable ids and values in the instance's history, the payload offsets
// of its handler records, and the handler calls that ran t_log (the "!test" rows are installed).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <cmath>

#include "engine/value_stack.h"
#include "mv/mv.h"
#include "compile_fixture.h"
#include "mv_test_host.h"
#include "test_rows.h"

namespace mervato::testing {

class ApplicationTest : public ::testing::Test {
protected:
    explicit ApplicationTest(size_t size = size_t{4} << 20) : host(size, size_t{64} << 20) {
        install_test_rows(host);
    }

    CompileOutcome compile(const std::string& text) {
        text_ = text;
        outcome = compile_application(host, text_);
        EXPECT_EQ(outcome.status, 0) << text;
        return outcome;
    }
    MVEngineContext* ctx() { return host.ctx(); }
    MVInstance* instance() { return mv_find_instance(host.ctx(), outcome.instance); }
    VariableHistory* history() {
        return reinterpret_cast<VariableHistory*>(mv_segment(host.ctx(), kHistorySegment));
    }
    int32_t id_of(const char* name) {
        int32_t id = -1;
        name_table_find(reinterpret_cast<MVNameTable*>(mv_segment(host.ctx(), kNameSegment)),
                        name, 0, &id);
        return id;
    }
    // Stores a real value (or, with empty, an empty value) at `back` levels from the current.
    void set(const char* name, double x, int32_t back = 0, bool empty = false) {
        EngineContext* lang = host.lang();
        ASSERT_EQ(empty ? push_empty(lang) : push_real(lang, x), 0);
        int32_t units = 0;
        ASSERT_EQ(get_packed_size(lang, 0, &units), 0);
        void* data = nullptr;
        ASSERT_EQ(history_store_value(history(), outcome.instance, back, id_of(name), units, &data),
                  0);
        ASSERT_EQ(pack_value(lang, 0, data), 0);
        drop_below(lang, 0, 1);
    }
    // The real scalar value at the level; NaN without value.
    double get(const char* name, int32_t back = 0) {
        int32_t length = 0;
        void* data = nullptr;
        if (history_get_value(history(), outcome.instance, back, id_of(name), &length, &data) != 0 ||
            length == 0) {
            return std::nan("");
        }
        EngineContext* lang = host.lang();
        double x = std::nan("");
        if (push_packed(lang, data) == 0) {
            get_real_scalar(lang, 0, &x);
            drop_below(lang, 0, 1);
        }
        return x;
    }
    bool has(const char* name, int32_t back = 0) {
        return history_has_value(history(), outcome.instance, back, id_of(name));
    }
    void clear(const char* name, int32_t back = 0) {
        ASSERT_EQ(history_mark_variable(history(), outcome.instance, back, id_of(name), false), 0);
    }
    // True when no variable of the instance is invalidated at any of the first levels.
    bool no_marks(int32_t levels) {
        int32_t id = 0;
        for (int32_t i = 0; history_variable_at(history(), outcome.instance, i, false, &id) == 0;
             ++i) {
            for (int32_t back = 0; back < levels; ++back) {
                if (history_is_invalidated(history(), outcome.instance, back, id)) return false;
            }
        }
        return true;
    }
    // Word indices of the records of the kind in the application's file, in record order.
    std::vector<int32_t> records(int32_t kind) {
        std::vector<int32_t> out;
        const int32_t* w = mv_record_words(host.ctx());
        for (int32_t i = outcome.header + w[outcome.header + 1];
             i < host.ctx()->record_words && w[i] != kRecordFileHeader; i += w[i + 1]) {
            if (w[i] == kind) out.push_back(i);
        }
        return out;
    }
    // Payload offset from the header of the n-th record of the kind whose payload starts
    // `skip` words after the record's head.
    int32_t handler(int32_t kind, size_t n = 0, int32_t skip = 2) {
        const std::vector<int32_t> all = records(kind);
        EXPECT_LT(n, all.size());
        return n < all.size() ? all[n] + skip - outcome.header : -1;
    }
    std::vector<LoggedCall> calls() { return logged_calls(); }
    void clear_calls() { clear_logged_calls(); }
    // The t_log call of index `at` from the last clear answers the code; -1 fails none.
    void fail_call(int32_t at, int code) { fail_logged_call(at, code); }
    // The name id of t_log, the function word of hand-written payloads that log their calls.
    int32_t t_log_word() {
        auto* names = reinterpret_cast<MVNameTable*>(mv_segment(host.ctx(), kNameSegment));
        int32_t id = -1;
        if (name_table_find(names, "t_log", 0, &id) != 0) {
            EXPECT_EQ(name_table_add(names, "t_log", 5, &id), 0);
        }
        return id;
    }
    // The input id of a constant.
    static constexpr int32_t constant(int32_t n) { return (int32_t{1} << 30) + n; }

    MVTestHost host;
    CompileOutcome outcome{};
    std::string text_;
};

}  // namespace mervato::testing
