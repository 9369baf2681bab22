// Extension tables: row layout, installing and removing with the DataStack carved beneath,
// positions, TypeTags, lookup by name, sections, the restricted-frame rule, hooks by key, the
// hook chain and named host pointers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "support/engine_fixture.h"

namespace mervato {
namespace {

using testing::EngineBlock;

// Extension libraries compile these rows from the public header and hand the engine a raw pointer
// to them, so size and offsets are a binary contract. The name fills bytes 20 to 51, 32 in all,
// and the four one-byte fields at 52 to 55 close the row at 56 without padding.
static_assert(sizeof(ExtensionEntry) == 56);
static_assert(offsetof(ExtensionEntry, handler) == 0 && offsetof(ExtensionEntry, user_data) == 8 &&
              offsetof(ExtensionEntry, type_index) == 16 && offsetof(ExtensionEntry, name) == 20 &&
              offsetof(ExtensionEntry, min_in) == 52 && offsetof(ExtensionEntry, max_out) == 55);
static_assert(sizeof(ErrorMessageEntry) == 24);
// The address checks below rest on these 16 bytes. With tables installed, the refs array takes 16
// bytes per table plus 8, and the host list 16 per pointer plus 8. Without tables the refs array
// takes nothing, so a single host pointer moves data_base by 24 bytes.
static_assert(sizeof(ExtensionTableRef) == 16 && sizeof(HostPointer) == 16);

// A unit is 8 bytes, the size of one real, so every 8 bytes carved off for refs or host pointers
// cost one unit of data_capacity.
constexpr size_t kRoom = 65536;  // DataStack of 1024 units

// Gives rows a non-null handler. The tests look such rows up or compare the handler's address;
// none of them calls it directly.
int builtin(EngineContext*, int, int, void*) {
    return 0;
}

// Tables of plain rows: {handler, user, type, name, counts}.
const ExtensionEntry kTableA[] = {{as_handler(builtin), nullptr, 0, "alpha", 0, 1, 0, 1},
                                  {as_handler(builtin), nullptr, 0, "shared", 0, 1, 0, 1},
                                  {}};
// Repeats the name "shared" from kTableA, so a lookup shows which table is searched first and
// whether a resumed search crosses into the next table. Its three rows against two also make a
// swapped table order visible in the positions.
const ExtensionEntry kTableB[] = {{as_handler(builtin), nullptr, 0, "beta", 0, 1, 0, 1},
                                  {as_handler(builtin), nullptr, 0, "shared", 0, 1, 0, 1},
                                  {as_handler(builtin), nullptr, 0, "beta2", 0, 1, 0, 1},
                                  {}};
const ExtensionEntry kTableC[] = {{as_handler(builtin), nullptr, 0, "gamma", 0, 1, 0, 1}, {}};
// Holds nothing but the zeroed row that ends a table, so it counts as a table without rows.
const ExtensionEntry kEmpty[] = {{}};

// Turns a missing row into text, so a wrong position shows up as a failed comparison instead of a
// null dereference.
std::string name_at(const EngineContext* ctx, int32_t position) {
    const ExtensionEntry* row = get_extension_entry(ctx, position);
    return row ? row->name : "<null>";
}

// Depth 0 is the value pushed last. A failed read is reported but does not stop the test, and the
// result is then normally the initial 0, so callers compare with non-zero values.
double real_at(EngineContext* ctx, int depth) {
    double x = 0;
    EXPECT_EQ(get_real_scalar(ctx, depth, &x), 0);
    return x;
}

TEST(ExtensionTables, InstallRefusals) {
    EngineBlock block(kRoom);
    EngineContext* ctx = block.create();
    // A null table and a table without rows are accepted as nothing to do: the call succeeds, but
    // no ref is stored and no room is carved.
    EXPECT_EQ(install_extension_table(ctx, nullptr, false), 0);
    EXPECT_EQ(install_extension_table(ctx, kEmpty, false), 0);
    EXPECT_EQ(ctx->table_count, 0);
    EXPECT_EQ(ctx->table_refs, nullptr);

    ASSERT_EQ(install_extension_table(ctx, kTableA, false), 0);
    // A table can be in the list only once. Asking for the other end of the list does not make it
    // a different table, and the refusal leaves the count at 1.
    EXPECT_EQ(install_extension_table(ctx, kTableA, true), err::init);
    EXPECT_EQ(ctx->table_count, 1);

    struct Case {
        int32_t type_index;
        int expected;
    };
    // Type indices may run from -127 to 127. Type tags step by 128 per table and ignore the sign,
    // so an index of 128 in table 0 would share its tag with index 0 in table 1. The bad row comes
    // second, which shows that one such row refuses the whole table.
    for (const Case c :
         {Case{128, err::init}, Case{-128, err::init}, Case{127, 0}, Case{-127, 0}}) {
        // Creating again in the same block starts with an empty table list, so a table installed
        // by the previous case does not count here.
        EngineContext* fresh = block.create();
        const ExtensionEntry table[] = {
            {as_handler(builtin), nullptr, 0, "ok", 0, 0, 0, 0},
            {as_handler(builtin), nullptr, c.type_index, "t", 0, 0, 0, 0},
            {}};
        EXPECT_EQ(install_extension_table(fresh, table, false), c.expected) << c.type_index;
        EXPECT_EQ(fresh->table_count, c.expected == 0 ? 1 : 0);
    }
}

TEST(ExtensionTables, InstallCarvesTheDataStackAndKeepsValues) {
    EngineBlock block(kRoom);
    EngineContext* ctx = block.create();
    // The carved area starts right after the context header: first the refs array, then the host
    // pointers, then the DataStack. Installing a table therefore has to move the values already on
    // the stack.
    uint8_t* header_end = block_bytes(ctx) + sizeof(EngineContext);
    ASSERT_EQ(ctx->data_capacity, 1024);
    ASSERT_EQ(push_real(ctx, 1.5), 0);
    ASSERT_EQ(push_real(ctx, -2.25), 0);

    ASSERT_EQ(install_extension_table(ctx, kTableA, false), 0);
    // One ref (room 24) and the empty host list (room 8).
    EXPECT_EQ(reinterpret_cast<uint8_t*>(ctx->data_base), header_end + 32);
    // 32 carved bytes are 4 units, so 1024 drops to 1020. The second table adds one 16-byte ref, 2
    // units more, which gives 1018.
    EXPECT_EQ(ctx->data_capacity, 1020);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(ctx->table_refs), header_end);
    EXPECT_EQ(real_at(ctx, 0), -2.25);
    EXPECT_EQ(real_at(ctx, 1), 1.5);

    ASSERT_EQ(install_extension_table(ctx, kTableB, true), 0);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(ctx->data_base), header_end + 48);
    EXPECT_EQ(ctx->data_capacity, 1018);
    EXPECT_EQ(real_at(ctx, 0), -2.25);
    EXPECT_EQ(real_at(ctx, 1), 1.5);
    // Prepending puts the new ref at index 0 and shifts the older one up. A ref keeps the address
    // of the caller's rows, not a copy, so a table must outlive its installation. The count leaves
    // out the closing row.
    EXPECT_EQ(ctx->table_refs[0].entries, kTableB);
    EXPECT_EQ(ctx->table_refs[0].count, 3);
    EXPECT_EQ(ctx->table_refs[1].entries, kTableA);
    EXPECT_EQ(ctx->table_refs[1].count, 2);
    EXPECT_EQ(ctx->table_refs[0].section_flag, 0);
}

TEST(ExtensionTables, InstallNeedsDataStackRoom) {
    // Holds the fields an install would change. A refused install must leave all of them alone,
    // including the base address.
    struct Snapshot {
        uint64_t* base;
        int32_t capacity, used, tables;
        bool operator==(const Snapshot&) const = default;
    };
    auto snap = [](const EngineContext* c) {
        return Snapshot{c->data_base, c->data_capacity, c->data_used, c->table_count};
    };

    // The first install leaves 1020 units: 1018 used units are too many, 1017 fit.
    for (int32_t used : {1018, 1017}) {
        EngineBlock block(kRoom);
        EngineContext* ctx = block.create();
        double* re = nullptr;
        // A real 1 by n matrix fills n units, which sets data_used exactly. Marking the first and
        // last element shows later that the whole block was moved, not just one end of it.
        ASSERT_EQ(push_matrix(ctx, 1, used, &re, nullptr), 0);
        re[0] = 7;
        re[used - 1] = 9;
        const Snapshot before = snap(ctx);
        const int e = install_extension_table(ctx, kTableA, false);
        // An install must leave at least 3 units free: 1020 - 1017 = 3 passes, while 1020 - 1018 =
        // 2 is refused with dataOverflow.
        if (used == 1018) {
            EXPECT_EQ(e, err::dataOverflow);
            EXPECT_EQ(snap(ctx), before);
        } else {
            ASSERT_EQ(e, err::ok);
            double* moved = nullptr;
            ASSERT_EQ(get_matrix(ctx, 0, nullptr, nullptr, &moved, nullptr), 0);
            EXPECT_EQ(moved[0], 7);
            EXPECT_EQ(moved[used - 1], 9);
        }
    }

    // The smallest block's DataStack (768 bytes) cannot keep the reserve.
    EngineBlock small(kMinimumRoom);
    // The code differs from the case above: here the stack itself is too small even when empty, so
    // the answer is init and not dataOverflow.
    EngineContext* ctx = small.create();
    const Snapshot before = snap(ctx);
    EXPECT_EQ(install_extension_table(ctx, kTableA, false), err::init);
    EXPECT_EQ(snap(ctx), before);
}

TEST(ExtensionTables, PositionsFollowTheListOrder) {
    EngineBlock block(kRoom);
    EngineContext* ctx = block.create();
    // Two prepends and one append give the list B, A, C. Positions count rows across it without
    // the closing rows: B has 0 to 2, A has 3 and 4, C has 5.
    ASSERT_EQ(install_extension_table(ctx, kTableA, true), 0);
    ASSERT_EQ(install_extension_table(ctx, kTableB, true), 0);
    ASSERT_EQ(install_extension_table(ctx, kTableC, false), 0);

    const std::vector<std::string> expected = {"beta",  "shared", "beta2",
                                               "alpha", "shared", "gamma"};
    ASSERT_EQ(extension_row_count(ctx), 6);
    for (int32_t p = 0; p < 6; ++p)
        EXPECT_EQ(name_at(ctx, p), expected[p]) << p;
    EXPECT_EQ(get_extension_entry(ctx, -1), nullptr);
    EXPECT_EQ(get_extension_entry(ctx, 6), nullptr);
    EXPECT_EQ(get_extension_entry(ctx, 0), &kTableB[0]);
    EXPECT_EQ(get_extension_entry(ctx, 5), &kTableC[0]);

    int32_t position = -1;
    EXPECT_EQ(find_extension_by_name(ctx, "shared", nullptr, 0, &position), &kTableB[1]);
    EXPECT_EQ(position, 1);
    // Handing back the previous row resumes the search just after it. From row 1 of B the next
    // "shared" is row 1 of A, at position 3 + 1 = 4; resuming from there finds nothing more.
    EXPECT_EQ(find_extension_by_name(ctx, "shared", &kTableB[1], 0, &position), &kTableA[1]);
    EXPECT_EQ(position, 4);
    EXPECT_EQ(find_extension_by_name(ctx, "shared", &kTableA[1], 0, &position), nullptr);
    EXPECT_EQ(find_extension_by_name(ctx, "gamma", nullptr, 0, &position), &kTableC[0]);
    EXPECT_EQ(position, 5);
    // Names compare exactly.
    EXPECT_EQ(find_extension_by_name(ctx, "Gamma", nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(find_extension_by_name(ctx, "gam", nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(find_extension_by_name(ctx, "gammas", nullptr, 0, nullptr), nullptr);
}

// Has the signature of a write handler. This test only looks its rows up, so the return value
// plays no part.
int write_hook(EngineContext*, int, const char*, int, void*) {
    return err::badFileID;
}

TEST(ExtensionTables, TypeTagsAndHookWalks) {
    const ExtensionEntry first[] = {{as_handler(write_hook), nullptr, 0, "+write", 1, 0, 0, 0},
                                    {as_handler(builtin), nullptr, 5, "obj", 0, 1, 0, 1},
                                    {}};
    const ExtensionEntry second[] = {{as_handler(builtin), nullptr, 0, "plain", 0, 1, 0, 1},
                                     {as_handler(builtin), nullptr, -5, "obj", 0, 1, 0, 1},
                                     {as_handler(write_hook), nullptr, 0, "+write", 2, 0, 0, 0},
                                     {as_handler(builtin), nullptr, 5, "obj", 0, 1, 0, 1},
                                     {}};
    EngineBlock block(kRoom);
    EngineContext* ctx = block.create();
    ASSERT_EQ(install_extension_table(ctx, first, false), 0);
    ASSERT_EQ(install_extension_table(ctx, second, false), 0);

    // The tag is 128 times the table's index in the list, plus the type index without its sign,
    // plus 7: 128 + 5 + 7 = 140. Because it depends on the list index, prepending a table changes
    // the tags of the tables behind it.
    EXPECT_EQ(extension_type_tag(1, -5), 140);
    int32_t position = -1;
    // A non-zero tag narrows the search to one table and one type. The "obj" row of the first
    // table has tag 12 and is passed over, and the first match is the row with type -5 at position
    // 2 + 1 = 3.
    EXPECT_EQ(find_extension_by_name(ctx, "obj", nullptr, 140, &position), &second[1]);
    EXPECT_EQ(position, 3);
    EXPECT_EQ(find_extension_by_name(ctx, "obj", nullptr, -140, nullptr), &second[1]);
    EXPECT_EQ(find_extension_by_name(ctx, "obj", &second[1], 140, &position), &second[3]);
    EXPECT_EQ(position, 5);
    EXPECT_EQ(find_extension_by_name(ctx, "obj", nullptr, 141, nullptr), nullptr);
    EXPECT_EQ(find_extension_by_name(ctx, "obj", nullptr, 12, nullptr), &first[1]);  // 0 + 5 + 7

    // Walking every "+write" row in order by handing back the previous result.
    std::vector<int32_t> positions;
    // The null start value begins at the first row, and the null result ends the loop. The matches
    // are row 0 of the first table and row 2 of the second, at position 2 + 2 = 4.
    for (const ExtensionEntry* row = nullptr;
         (row = find_extension_by_name(ctx, "+write", row, 0, &position)) != nullptr;) {
        positions.push_back(position);
    }
    EXPECT_EQ(positions, (std::vector<int32_t>{0, 4}));
    EXPECT_EQ(find_extension_by_name(ctx, "write", nullptr, 0, nullptr), nullptr);
}

struct RemovalCase {
    const char* what;
    bool prepend;
    int remove_index;  // into the installation order A, B, C
    std::vector<const ExtensionEntry*> left;
};

// Removing a table also drops every table installed after it. The prepend flag tells on which side
// those lie: with A, B, C prepended the list is C, B, A, so removing B drops C as well and leaves
// A.
TEST(ExtensionTables, RemovalDropsLaterTablesAndResets) {
    const RemovalCase cases[] = {
        {"first of three appended", false, 0, {}},
        {"second of three appended", false, 1, {kTableA}},
        {"second of three prepended", true, 1, {kTableA}},
        {"last prepended", true, 2, {kTableB, kTableA}},
        {"first prepended", true, 0, {}},
    };
    const ExtensionEntry* order[] = {kTableA, kTableB, kTableC};
    for (const RemovalCase& c : cases) {
        SCOPED_TRACE(c.what);
        EngineBlock block(kRoom);
        EngineContext* ctx = block.create_and_reset();
        uint64_t* base = ctx->data_base;
        const int32_t capacity = ctx->data_capacity;
        for (const ExtensionEntry* t : order)
            ASSERT_EQ(install_extension_table(ctx, t, c.prepend), 0);
        // These three changes tell the reset apart from a plain list edit: the optimisation level
        // is a setting and must survive, while the interned name and the function count are state
        // and must go.
        ctx->optimisation_level = 4;
        ASSERT_EQ(name_pool_intern(ctx, "extra", 5, 32, nullptr), 0);
        ctx->function_count = 3;

        remove_extension_table(ctx, order[c.remove_index], c.prepend);
        ASSERT_EQ(ctx->table_count, static_cast<int32_t>(c.left.size()));
        for (size_t i = 0; i < c.left.size(); ++i)
            EXPECT_EQ(ctx->table_refs[i].entries, c.left[i]);
        // With no table left nothing stays carved, not even the 8 bytes of the empty host list, so
        // base and capacity return to their first values.
        if (c.left.empty()) {
            EXPECT_EQ(ctx->table_refs, nullptr);
            EXPECT_EQ(ctx->data_base, base);
            EXPECT_EQ(ctx->data_capacity, capacity);
        } else {
            // The DataStack regains exactly the room of the dropped refs.
            const int64_t room = 16 * static_cast<int64_t>(c.left.size()) + 8 + 8;
            EXPECT_EQ(reinterpret_cast<uint8_t*>(ctx->data_base) - reinterpret_cast<uint8_t*>(base),
                      room);
            EXPECT_EQ(ctx->data_capacity, capacity - room / 8);
        }
        // The full state reset ran with the settings kept.
        EXPECT_EQ(ctx->pool_fill, -14);
        EXPECT_EQ(ctx->function_count, 1);
        EXPECT_EQ(ctx->optimisation_level, 4);
        EXPECT_EQ(ctx->innermost_frame, -1);
    }
}

TEST(ExtensionTables, RemovingAnUninstalledTableChangesNothing) {
    EngineBlock block(kRoom);
    EngineContext* ctx = block.create_and_reset();
    ASSERT_EQ(install_extension_table(ctx, kTableA, false), 0);
    // The pushed value would be lost if the call ran the state reset that a real removal ends
    // with, so finding it again shows that neither an unknown nor a null table triggers one.
    ASSERT_EQ(push_real(ctx, 3), 0);
    const int32_t top = ctx->descriptor_top, used = ctx->data_used;
    uint64_t* base = ctx->data_base;
    remove_extension_table(ctx, kTableB, false);
    remove_extension_table(ctx, nullptr, true);
    EXPECT_EQ(ctx->table_count, 1);
    EXPECT_EQ(ctx->descriptor_top, top);
    EXPECT_EQ(ctx->data_used, used);
    EXPECT_EQ(ctx->data_base, base);
    EXPECT_EQ(real_at(ctx, 0), 3);
}

// A row may be called from a restricted frame only if the nearest header above it in its own table
// starts with "!". A row under "@" or under no header gives secViolation.
TEST(ExtensionTables, RestrictedFrameRule) {
    // Rows: 0 no header, 2 under "!", 4 under "@", 6 under "!" again; the second table starts
    // without a header although the first one ends in a "!" section.
    const ExtensionEntry first[] = {{as_handler(builtin), nullptr, 0, "bare", 0, 0, 0, 0},
                                    {nullptr, nullptr, 0, "!Safe", 0, 0, 0, 0},
                                    {as_handler(builtin), nullptr, 0, "safe", 0, 0, 0, 0},
                                    {nullptr, nullptr, 0, "@Unsafe", 0, 0, 0, 0},
                                    {as_handler(builtin), nullptr, 0, "unsafe", 0, 0, 0, 0},
                                    {nullptr, nullptr, 0, "!More", 0, 0, 0, 0},
                                    {as_handler(builtin), nullptr, 0, "more", 0, 0, 0, 0},
                                    {}};
    const ExtensionEntry second[] = {{as_handler(builtin), nullptr, 0, "other", 0, 0, 0, 0}, {}};
    EngineBlock block(kRoom);
    EngineContext* ctx = block.create();
    // A position that names no row gives notSupported and not secViolation. This holds with no
    // table installed and, below, for position 8, one past the eight rows.
    EXPECT_EQ(check_restricted_call(ctx, 0), err::notSupported);
    ASSERT_EQ(install_extension_table(ctx, first, false), 0);
    ASSERT_EQ(install_extension_table(ctx, second, false), 0);

    struct Case {
        int32_t position;
        int expected;
    };
    for (const Case c : {Case{0, err::secViolation}, Case{2, 0}, Case{4, err::secViolation},
                         Case{6, 0}, Case{7, err::secViolation}, Case{8, err::notSupported}}) {
        EXPECT_EQ(check_restricted_call(ctx, c.position), c.expected) << c.position;
    }
    // Takes a table and a row index inside it, not a position in the whole list.
    EXPECT_TRUE(extension_row_is_safe(first, 2));
    EXPECT_FALSE(extension_row_is_safe(first, 0));
}

TEST(ExtensionTables, SectionFlag) {
    const ExtensionEntry safe[] = {{nullptr, nullptr, 0, "!Mervato", 0, 0, 0, 0}, {}};
    const ExtensionEntry unsafe[] = {{nullptr, nullptr, 0, "@Mervato", 0, 0, 0, 0}, {}};
    const ExtensionEntry other[] = {{nullptr, nullptr, 0, "!Other", 0, 0, 0, 0}, {}};

    EngineBlock block(kRoom);
    EngineContext* ctx = block.create();
    ASSERT_EQ(install_extension_table(ctx, other, false), 0);
    // The section name is passed without its leading sign. "!Other" does not match, and only once
    // a table with the "!Mervato" header is installed is there a ref whose flag can be set.
    EXPECT_EQ(set_section_flag(ctx, "Mervato", 1), err::srcNotFound);
    ASSERT_EQ(install_extension_table(ctx, safe, false), 0);
    EXPECT_EQ(set_section_flag(ctx, "Mervato", 1), 0);
    EXPECT_EQ(ctx->table_refs[1].section_flag, 1);
    EXPECT_EQ(ctx->table_refs[0].section_flag, 0);

    EngineContext* ctx2 = block.create();
    ASSERT_EQ(install_extension_table(ctx2, unsafe, false), 0);
    // A header with the right name but the "@" sign is told apart from a missing one: the result
    // is secViolation, not srcNotFound, and the flag stays 0.
    EXPECT_EQ(set_section_flag(ctx2, "Mervato", 1), err::secViolation);
    EXPECT_EQ(ctx2->table_refs[0].section_flag, 0);
}

// Records each hook call: which row answered, with what data and user data.
struct HookLog {
    std::vector<std::string> calls;
};

// Reads user as a C string, so each row that reaches it needs text as its user data or, failing
// that, text as the host object.
int keyed_hook(EngineContext*, void* data, void* user) {
    auto* log = static_cast<HookLog*>(data);
    log->calls.push_back(static_cast<const char*>(user));
    return 42;
}

TEST(ExtensionTables, CallHookByKey) {
    static char host[] = "host";
    static char first_user[] = "first";
    static char second_user[] = "second";
    const ExtensionEntry table[] = {
        {as_handler(keyed_hook), first_user, 1, "+probe", 0, 0, 0, 0},
        {nullptr, second_user, 2, "+probe", 0, 0, 0, 0},  // key 2 without a handler
        {as_handler(keyed_hook), nullptr, 2, "+probe", 0, 0, 0, 0},
        {as_handler(keyed_hook), second_user, 2, "+probe", 0, 0, 0, 0},
        {}};
    EngineBlock block(kRoom);
    EngineContext* ctx = block.create();
    // The host object is what a handler receives when its row has no user data of its own, as the
    // third row shows.
    set_host_object(ctx, host);
    ASSERT_EQ(install_extension_table(ctx, table, false), 0);

    HookLog log;
    EXPECT_EQ(call_hook_by_key(ctx, "+probe", 1, &log), 42);
    // The key is compared with type_index. For key 2 the row without a handler is skipped, the
    // next one answers with the host object, and the last row is not reached, so "second" must not
    // appear in the log.
    EXPECT_EQ(call_hook_by_key(ctx, "+probe", 2, &log), 42);
    EXPECT_EQ(call_hook_by_key(ctx, "+probe", 3, &log), err::unknownFun);
    EXPECT_EQ(call_hook_by_key(ctx, "+other", 1, &log), err::unknownFun);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"first", "host"}));
}

// Serves as a row's user data: name records that the row was asked, and answer is what its handler
// returns.
struct ChainRow {
    const char* name;
    int answer;
};

int chain_hook(EngineContext*, int, const char*, int, void* user) {
    return static_cast<ChainRow*>(user)->answer;
}

// The third argument of walk_hook_chain is the code that means "not mine". A handler returning it
// passes the call on; any other result, 0 or an error, ends the walk. The same code comes back
// when no row takes the call.
TEST(ExtensionTables, HookChainWalk) {
    ChainRow pass{"pass", err::badFileID};
    ChainRow take{"take", 0};
    ChainRow fail{"fail", err::ioErr};
    struct Case {
        const char* what;
        std::vector<ChainRow*> rows;  // null: a row without a handler
        int expected;
        std::vector<std::string> asked;
    };
    const Case cases[] = {
        {"first taker ends the chain", {&pass, &take, &fail}, 0, {"pass", "take"}},
        {"an error ends the chain", {&pass, &fail, &take}, err::ioErr, {"pass", "fail"}},
        {"null handlers are skipped", {nullptr, &pass, nullptr, &take}, 0, {"pass", "take"}},
        {"every row passes", {&pass, &pass}, err::badFileID, {"pass", "pass"}},
        {"no row", {}, err::badFileID, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<ExtensionEntry> table;
        // Rows without a handler also carry null user data, so the callback would dereference null
        // if the walk did not skip them.
        for (ChainRow* r : c.rows)
            table.push_back({r ? as_handler(chain_hook) : nullptr, r, 0, "+write", 1, 0, 0, 0});
        // The closing row must be in place before the install, which keeps the address of the
        // vector's rows; a later push_back could move them.
        table.push_back({});
        EngineBlock block(kRoom);
        EngineContext* ctx = block.create();
        ASSERT_EQ(install_extension_table(ctx, table.data(), false), 0);
        std::vector<std::string> asked;
        const int result = walk_hook_chain(
            ctx, "+write", err::badFileID, [&](const ExtensionEntry& row, void* user) {
                asked.push_back(static_cast<ChainRow*>(user)->name);
                // as_handler erased the function's type, so it must be cast back to its real
                // signature before the call.
                return handler_as<StreamWriteHandler>(row)(ctx, 2, "x", 1, user);
            });
        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(asked, c.asked);
    }
}

TEST(ExtensionTables, HostPointers) {
    EngineBlock block(kRoom);
    EngineContext* ctx = block.create_and_reset();
    uint8_t* header_end = block_bytes(ctx) + sizeof(EngineContext);
    int a = 1, b = 2;

    // Registering a null pointer succeeds without storing anything, so the name stays free for the
    // real registration below.
    EXPECT_EQ(register_host_pointer(ctx, "Win", nullptr), 0);
    EXPECT_EQ(ctx->host_pointer_count, 0);

    ASSERT_EQ(install_extension_table(ctx, kTableA, false), 0);
    ASSERT_EQ(push_real(ctx, 4.5), 0);
    // A frame above the base frame is unwound first; the base frame's values stay.
    const int32_t f = ctx->descriptor_top;
    CallFrame* frame = frame_at(ctx, f);
    std::memset(frame, 0, sizeof *frame);
    frame->caller_kind = static_cast<int32_t>(CodeKind::code_area);
    frame->link = f;
    frame->function_id = -1;
    ctx->descriptor_top = f + kFrameHeaderWords;
    ctx->innermost_frame = f;
    ASSERT_EQ(push_real(ctx, 9), 0);

    ASSERT_EQ(register_host_pointer(ctx, "Win", &a), 0);
    EXPECT_EQ(ctx->innermost_frame, 0);
    EXPECT_EQ(ctx->descriptor_top, f);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(ctx->data_base), header_end + 48);  // 24 + 24
    EXPECT_EQ(reinterpret_cast<uint8_t*>(ctx->host_pointers), header_end + 24);
    EXPECT_EQ(real_at(ctx, 0), 4.5);

    // A name can be registered once; a second try is refused and the first pointer stays. Names
    // differ by case, so "win" is a separate entry.
    EXPECT_EQ(register_host_pointer(ctx, "Win", &b), err::init);
    ASSERT_EQ(register_host_pointer(ctx, "win", &b), 0);
    EXPECT_EQ(find_host_pointer(ctx, "Win"), &a);
    EXPECT_EQ(find_host_pointer(ctx, "win"), &b);
    EXPECT_EQ(find_host_pointer(ctx, "WIN"), nullptr);
    EXPECT_EQ(find_host_pointer(ctx, "Wi"), nullptr);
    EXPECT_EQ(real_at(ctx, 0), 4.5);

    // Installing and removing tables keeps the list right after the refs array.
    ASSERT_EQ(install_extension_table(ctx, kTableB, true), 0);
    // Two refs take 2 * 16 + 8 = 40 bytes, so the host list moves from 24 to 40 and its entries
    // have to be moved along with it.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(ctx->host_pointers), header_end + 40);
    EXPECT_EQ(real_at(ctx, 0), 4.5);
    EXPECT_EQ(find_host_pointer(ctx, "win"), &b);
    // Host pointers survive the removal although the state is reset. With no refs left, the list
    // moves back to the header's end and its two entries take 2 * 16 + 8 = 40 bytes.
    remove_extension_table(ctx, kTableA, true);  // A and B, which lies before it, go
    EXPECT_EQ(ctx->table_count, 0);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(ctx->host_pointers), header_end);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(ctx->data_base), header_end + 2 * 16 + 8);
    EXPECT_EQ(find_host_pointer(ctx, "Win"), &a);
    EXPECT_EQ(find_host_pointer(ctx, "win"), &b);
}

TEST(ExtensionTables, HostPointerWithoutTablesAndWithoutRoom) {
    EngineBlock block(kRoom);
    EngineContext* ctx = block.create_and_reset();
    uint8_t* header_end = block_bytes(ctx) + sizeof(EngineContext);
    int a = 1;
    ASSERT_EQ(register_host_pointer(ctx, "p", &a), 0);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(ctx->host_pointers), header_end);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(ctx->data_base), header_end + 24);
    EXPECT_EQ(register_host_pointer(ctx, nullptr, &a), err::init);

    EngineBlock small(kMinimumRoom);
    EngineContext* tiny = small.create_and_reset();
    // The smallest block has no room for even one host pointer. The refusal leaves both the count
    // and the list pointer untouched.
    EXPECT_EQ(register_host_pointer(tiny, "p", &a), err::init);
    EXPECT_EQ(tiny->host_pointer_count, 0);
    EXPECT_EQ(tiny->host_pointers, nullptr);
}

TEST(ExtensionTables, CarvedAreaSurvivesRelocation) {
    // The second argument gives the block spare room, which lets the context grow in place below;
    // header_end therefore stays valid.
    EngineBlock block(kRoom, kRoom);
    EngineContext* ctx = block.create_and_reset();
    uint8_t* header_end = block_bytes(ctx) + sizeof(EngineContext);
    int a = 1;
    ASSERT_EQ(install_extension_table(ctx, kTableA, false), 0);
    ASSERT_EQ(register_host_pointer(ctx, "p", &a), 0);
    ASSERT_EQ(push_real(ctx, 5), 0);
    const int32_t capacity = ctx->data_capacity;

    // The context's pointers become relative and are then rebuilt for a larger size. The carved
    // area must be found again and stay where it was, while the DataStack gains the new room.
    make_context_relative(ctx);
    make_context_absolute(ctx, block.size() + kRoom, err::dataOverflow);
    ASSERT_GT(ctx->data_capacity, capacity);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(ctx->data_base), header_end + 48);
    EXPECT_EQ(find_host_pointer(ctx, "p"), &a);
    EXPECT_EQ(find_extension_by_name(ctx, "alpha", nullptr, 0, nullptr), &kTableA[0]);
    EXPECT_EQ(real_at(ctx, 0), 5);

    ASSERT_EQ(install_extension_table(ctx, kTableB, true), 0);
    // The grown context still accepts installs: two refs take 40 bytes and one host pointer 24, so
    // data_base lies 64 bytes after the header. B's three rows come first, which puts "alpha" at
    // position 3.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(ctx->data_base), header_end + 64);
    EXPECT_EQ(find_host_pointer(ctx, "p"), &a);
    EXPECT_EQ(name_at(ctx, 3), "alpha");
    EXPECT_EQ(real_at(ctx, 0), 5);
}

TEST(ExtensionTables, EntryUserDataSetter) {
    // Not const, because the setter writes into the rows themselves. It works on a bare table
    // without a context and changes each row with the given handler, not just the first; the row
    // with another handler keeps its null.
    ExtensionEntry table[] = {{as_handler(builtin), nullptr, 0, "a", 0, 0, 0, 0},
                              {as_handler(keyed_hook), nullptr, 0, "b", 0, 0, 0, 0},
                              {as_handler(builtin), nullptr, 0, "c", 0, 0, 0, 0},
                              {}};
    int data = 0;
    set_entry_user_data(table, as_handler(builtin), &data);
    EXPECT_EQ(table[0].user_data, &data);
    EXPECT_EQ(table[1].user_data, nullptr);
    EXPECT_EQ(table[2].user_data, &data);
}

}  // namespace
}  // namespace mervato
