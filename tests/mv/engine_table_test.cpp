// The engine table as built so far: its section headers in their order, the rows under the
// header they belong to, and the rows reached by name once the table is installed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine.h"
#include "mv/mv.h"
#include "text/text.h"

namespace mervato {
namespace {

TEST(EngineTable, SectionsInOrderWithTheirRows) {
    std::vector<std::string> names;
    for (const ExtensionEntry* row = mv_engine_extension_table(); row->name[0] != '\0'; ++row)
        names.emplace_back(row->name);
    EXPECT_EQ(names, (std::vector<std::string>{"@VRK", "!VRK", "base64encode", "base64decode",
                                               "md5", "sha1", "!VRK", "!quaternion", "!Mervato",
                                               "!Mervato", "@MVdlg"}));
}

TEST(EngineTable, BuiltinRowsTakeOneArgumentAndGiveOneResult) {
    struct Row {
        const char* name;
        ExtensionHandler handler;
        intptr_t user;
    };
    const Row rows[] = {
        {"base64encode", as_handler(base64_builtin), kBase64Encode},
        {"base64decode", as_handler(base64_builtin), kBase64Decode},
        {"md5", as_handler(md5_builtin), 0},
        {"sha1", as_handler(sha1_builtin), 0},
    };
    const ExtensionEntry* table = mv_engine_extension_table();
    for (const Row& expected : rows) {
        const ExtensionEntry* row = table;
        while (row->name[0] != '\0' && std::string(row->name) != expected.name)
            ++row;
        ASSERT_NE(row->name[0], '\0') << expected.name;
        EXPECT_EQ(row->handler, expected.handler) << expected.name;
        EXPECT_EQ(reinterpret_cast<intptr_t>(row->user_data), expected.user) << expected.name;
        EXPECT_EQ(row->type_index, 0);
        EXPECT_EQ(row->min_in, 1);
        EXPECT_EQ(row->max_in, 1);
        EXPECT_EQ(row->min_out, 0);
        EXPECT_EQ(row->max_out, 1);
        // Under a "!" header: callable from restricted frames.
        EXPECT_TRUE(extension_row_is_safe(table, static_cast<int32_t>(row - table)));
    }
}

}  // namespace
}  // namespace mervato
