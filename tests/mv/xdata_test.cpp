// Drag and export data text: the exact bytes written for a handler's `_xdata` and `_xdatatype`
// outputs, the room they need, and the values read back from incoming text.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/value_stack.h"
#include "mv/mv.h"
#include "mv/xdata.h"
#include "support/engine_table_rows.h"
#include "support/mv_test_host.h"
#include "support/value_text.h"
#include "vm/vm.h"

namespace mervato {
namespace {

using testing::MVTestHost;
using testing::push_expression;
using testing::take_source;

constexpr int32_t kData = 37;
constexpr int32_t kType = 38;

struct Written {
    int status;
    std::string text;
};

class Xdata : public ::testing::Test {
protected:
    int run(const std::string& text) { return testing::run_command(host.lang(), text); }

    // Stores the outputs (id, expression) in list order, as a handler that computed them left
    // them: the first on top. The stack is as before afterwards, whatever the result.
    Written write(const std::vector<std::pair<int32_t, std::string>>& outputs, int32_t link,
                  int32_t capacity) {
        EngineContext* lang = host.lang();
        const int32_t depth = lang->descriptor_top;
        for (auto it = outputs.rbegin(); it != outputs.rend(); ++it) {
            EXPECT_EQ(push_expression(lang, it->second), 0) << it->second;
        }
        std::vector<char> buffer(static_cast<size_t>(capacity) + 16, '#');
        int32_t length = 0;
        int status = 0;
        size_t k = 0;
        for (; k < outputs.size() && status == 0; ++k) {
            bool type_follows = false;
            for (size_t later = k + 1; later < outputs.size(); ++later)
                type_follows = type_follows || outputs[later].first == kType;
            status = store_xdata_output(host.ctx(), outputs[k].first, type_follows, 0, link,
                                        buffer.data(), capacity, &length);
        }
        drop_below(lang, 0, static_cast<int>(outputs.size() - k));
        EXPECT_EQ(lang->descriptor_top, depth);
        EXPECT_LE(length, capacity);
        // Nothing beyond the buffer's size was touched.
        for (size_t i = static_cast<size_t>(capacity); i < buffer.size(); ++i)
            EXPECT_EQ(buffer[i], '#') << i;
        return {status, std::string(buffer.data(), static_cast<size_t>(length))};
    }

    // What an input of the id receives from the text: source of the value, or "#error".
    std::string read(int32_t id, const std::string& text) {
        EngineContext* lang = host.lang();
        const int32_t depth = lang->descriptor_top;
        const int e =
            push_xdata_value(host.ctx(), id, text.data(), static_cast<int32_t>(text.size()));
        if (e != 0) {
            EXPECT_EQ(lang->descriptor_top, depth) << text;
            return "#" + std::to_string(e);
        }
        EXPECT_EQ(lang->descriptor_top, depth + kDescriptorWords) << text;
        return take_source(lang);
    }

    MVTestHost host{size_t{4} << 20};  // line ends CR LF
};

TEST_F(Xdata, WrittenText) {
    const std::string matrix = "[1,2; 3,4]\r\n";
    const std::string typed = "%MV xdata \"mat\"\r\n%MV link 00 03\r\n" + matrix;
    const struct {
        std::vector<std::pair<int32_t, std::string>> outputs;
        int32_t link;
        std::string text;
    } cases[] = {
        {{{kData, "[1 2; 3 4]"}, {kType, "'mat'"}}, 3, typed},
        {{{kType, "'mat'"}, {kData, "[1 2; 3 4]"}}, 3, typed},
        {{{kData, "[1 2; 3 4]"}, {kType, "'a\"b'"}}, -1, "%MV xdata \"a'b\"\r\n" + matrix},
        {{{kData, "[1 2; 3 4]"}, {kType, "'t'"}},
         12,
         "%MV xdata \"t\"\r\n%MV link 00 12\r\n" + matrix},
        {{{kData, "[1 2.5 -3; 0.1 1/3 100]"}},
         -1,
         "1\t2.5\t-3\r\n0.1\t0.333333333333333\t100\r\n"},
        {{{kData, "'hello'"}}, 3, "hello"},
        {{{kData, "zeros(0, 3)"}}, -1, ""},
    };
    for (const auto& c : cases) {
        const Written w = write(c.outputs, c.link, 400);
        EXPECT_EQ(w.status, 0) << c.text;
        EXPECT_EQ(w.text, c.text);
    }
}

// Outgoing data that does not fit the caller's buffer fails at once: the buffer is the
// caller's, so growing the engine cannot help.
TEST_F(Xdata, RoomInTheBuffer) {
    const struct {
        std::vector<std::pair<int32_t, std::string>> outputs;
        int32_t capacity;
        int status;
    } cases[] = {
        {{{kData, "[1 2.5 -3]"}}, 56, 0},  // 50 bytes remain before the third number
        {{{kData, "[1 2.5 -3]"}}, 52, 10000},
        {{{kData, "'hello'"}}, 5, 0},
        {{{kData, "'hello'"}}, 4, 10000},
        {{{kData, "[1 2; 3 4]"}, {kType, "'mat'"}}, 40, 10000},
        {{{kType, "'mat'"}, {kData, "[1 2; 3 4]"}}, 40, 10000},
        {{{kType, "'mat'"}}, 32, 10000},  // the type and link lines need 33 bytes
        {{{kType, "'mat'"}}, 33, 0},
        {{{kType, "3"}}, 100, 45},          // a type is text
        {{{kData, "{1}"}}, 100, 45},        // untyped data is text or a real matrix
        {{{kData, "[1i 2]"}}, 100, 45},
    };
    for (const auto& c : cases) {
        const Written w = write(c.outputs, 3, c.capacity);
        EXPECT_EQ(w.status, c.status) << c.outputs[0].second << " in " << c.capacity;
    }
    EXPECT_EQ(write({{kData, "[1 2.5 -3]"}}, -1, 56).text, "1\t2.5\t-3\r\n");
}

TEST_F(Xdata, WithoutABufferTheValueIsDropped) {
    EngineContext* lang = host.lang();
    const int32_t depth = lang->descriptor_top;
    ASSERT_EQ(push_real(lang, 1), 0);
    int32_t length = 0;
    EXPECT_EQ(store_xdata_output(host.ctx(), kData, false, 0, -1, nullptr, 0, &length), 0);
    ASSERT_EQ(push_real(lang, 1), 0);
    char buffer[8];
    EXPECT_EQ(store_xdata_output(host.ctx(), kType, false, 0, -1, buffer, 8, nullptr), 0);
    EXPECT_EQ(lang->descriptor_top, depth);
}

TEST_F(Xdata, ReadText) {
    ASSERT_EQ(run("function r = secret(x)\n r = x;"), 0);
    const std::string point = "%MV xdata \"point\"\r\n";
    const struct {
        std::string text;
        const char* type;
        const char* data;
    } cases[] = {
        {"", "''", "''"},
        {"hello", "'text'", "'hello'"},
        {"%MV xdata", "'text'", "'%MV xdata'"},
        {point + "[0.1,0.25]", "'point'", "[0.1,0.25]"},
        {point + "%MV link 00 03\r\n[0.1,0.25]", "'point'", "[0.1,0.25]"},
        {"%MV xdata \"p\"\n{1,'a'}", "'p'", "{1, 'a'}"},
        {"%MV xdata \"p\"\n1, 2", "'p'", "#124"},
        {"%MV xdata \"p\"", "'p'", "#124"},
        {"%MV xdata \"p\"\nsecret(1)", "'p'", "#403"},
        {"%MV xdata \"p\"\n[1 2", "'p'", nullptr},  // a syntax error of the data
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read(kType, c.text), c.type) << c.text;
        const std::string data = read(kData, c.text);
        if (c.data != nullptr) {
            EXPECT_EQ(data, c.data) << c.text;
        } else {
            EXPECT_EQ(data[0], '#') << c.text;
        }
    }
    // A null text is no text.
    EXPECT_EQ(push_xdata_value(host.ctx(), kData, nullptr, 5), 0);
    drop_below(host.lang(), 0, 1);
    EXPECT_EQ(host.lang()->innermost_frame, 0);
}

// The built-ins read the incoming data of the running call.
TEST_F(Xdata, BuiltInsReadTheEventData) {
    call_context_init(&host.ctx()->call, host.ctx(), 0, 0);
    const std::string text = "%MV xdata \"point\"\r\n[0.1,0.25]";
    host.ctx()->event.data = text.data();
    host.ctx()->event.data_length = static_cast<int32_t>(text.size());
    ASSERT_EQ(push_expression(host.lang(), "{_xdatatype, _xdata}"), 0);
    EXPECT_EQ(take_source(host.lang()), "{'point', [0.1,0.25]}");
}

}  // namespace
}  // namespace mervato
