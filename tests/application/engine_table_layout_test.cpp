// The engine's extension table as it stands: every row at its position with its flag byte,
// type index, user data and counts; lookup and compiled calls by position; rows whose built-in
// is not in this build; hook rows that hand requests on; the error tables and the restricted
// sections.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "compiler/expression_compiler.h"
#include "engine/errors.h"
#include "engine/library_path.h"
#include "engine/services.h"
#include "engine/streams.h"
#include "engine/strings.h"
#include "engine/support/engine_fixture.h"
#include "mv/mv.h"
#include "mv/support/engine_table_rows.h"

namespace mervato::testing {
namespace {

// An engine with the engine's table alone installed: row positions are table indices.
struct TableEngine {
    EngineBlock block{1 << 18};
    EngineContext* ctx = nullptr;

    TableEngine() {
        ctx = block.create_and_reset();
        EXPECT_EQ(install_extension_table(ctx, mv_engine_extension_table(), false), 0);
    }

    // The code words that compiling the statement gives, or an empty vector on failure.
    std::vector<CodeWord> compile(const std::string& text) {
        std::vector<int32_t> opstack(7 * 64 + 1);
        std::vector<CodeWord> code(4097, 0);
        int32_t pos = 0;
        int32_t length = 0;
        int32_t values = 0;
        int32_t last_load = -1;
        const int e = compile_expression(
            ctx, 0, text.data(), &pos, static_cast<int32_t>(text.size()), opstack.data(), 7 * 64,
            code.data(), 4096, &length, 0, false, false, nullptr, 0, &values, &last_load, false);
        EXPECT_EQ(e, err::ok) << text;
        if (e != 0) return {};
        code.resize(static_cast<size_t>(length));
        return code;
    }
};

// The four count bytes: inputs, then outputs, each minimum and maximum.
std::vector<int> counts(const ExtensionEntry& row) {
    return {row.min_in, row.max_in, row.min_out, row.max_out};
}

int32_t table_rows() {
    int32_t n = 0;
    while (mv_engine_extension_table()[n].name[0] != '\0')
        ++n;
    return n;
}

TEST(EngineTable, SectionsAndHooksStandAtTheirPositions) {
    const ExtensionEntry* table = mv_engine_extension_table();
    ASSERT_EQ(table_rows(), 387);
    const struct {
        int32_t position;
        const char* name;
        uint8_t flag;  // the first count byte
        int32_t type_index;
    } rows[] = {
        {0, "+read", 1, 0},         {1, "+errmsgtable", 0, 0},   {2, "+errmsgtable", 0, 0},
        {3, "@VRK", 0, 0},          {15, "!VRK", 0, 0},          {137, "!VRK", 0, 0},
        {140, "!quaternion", 0, 0}, {203, "+dump", 0, 1},        {204, "+readlib", 0, 0},
        {205, "!Mervato", 0, 0},    {206, "+errmsgtable", 0, 0}, {316, "!Mervato", 0, 0},
        {378, "+genericFun", 1, 0}, {380, "+write", 0, 0},       {381, "+read", 0, 0},
        {382, "+fclose", 0, 0},     {383, "+iocontrol", 0, 0},   {384, "@MVdlg", 0, 0},
    };
    for (const auto& expected : rows) {
        const ExtensionEntry& row = table[expected.position];
        EXPECT_STREQ(row.name, expected.name) << expected.position;
        EXPECT_EQ(row.min_in, expected.flag) << expected.position;
        EXPECT_EQ(row.type_index, expected.type_index) << expected.position;
        // Headers and the error-table rows carry no handler; every other hook row has one.
        const bool hook = row.name[0] == '+' && std::strcmp(row.name, kErrorTableHook) != 0;
        EXPECT_EQ(row.handler != nullptr, hook) << expected.position;
    }
    // The generic-name hook takes the name and any indices that follow it: v(i, j).
    EXPECT_EQ(counts(table[378]), (std::vector<int>{1, kAnyCount, 1, 1}));
}

// The first two tables: the language's own, then one row that words 10001 for plots; the
// engine's table opens the plot section.
TEST(EngineTable, ErrorTableRowsCarryTheirTables) {
    const ExtensionEntry* table = mv_engine_extension_table();
    EXPECT_EQ(table[1].user_data, static_cast<const void*>(kLanguageErrorTable));
    const auto* plot = static_cast<const ErrorMessageEntry*>(table[2].user_data);
    ASSERT_NE(plot, nullptr);
    EXPECT_EQ(plot[0].code, 10001);
    EXPECT_STREQ(plot[0].identifier, "plotOverflow");
    EXPECT_STREQ(plot[0].message, "Not enough memory for plot");
    EXPECT_EQ(plot[1].message, nullptr);
    EXPECT_EQ(table[2].user_data, static_cast<const void*>(mv_plot_overflow_table()));
    EXPECT_EQ(table[206].user_data, static_cast<const void*>(mv_error_table()));
}

// The rows named here are found by name at these positions, and a call of each compiles to
// the extension opcode 347 + position. plot3 and daspect stand twice: the first row wins.
TEST(EngineTable, NamedRowsAreFoundAndCalledAtTheirPositions) {
    TableEngine engine;
    const struct {
        const char* name;
        int32_t position;
        const char* call;
    } rows[] = {
        {"info", 4, "info"},
        {"fionread", 14, "fionread(0)"},
        {"findstr", 16, "findstr('ab','b')"},
        {"dumpvar", 18, "dumpvar(1)"},
        {"igraycode", 136, "igraycode(3)"},
        {"cal2julian", 138, "cal2julian(2000)"},
        {"julian2cal", 139, "julian2cal(1)"},
        {"quaternion", 141, "quaternion(1)"},
        {"movezero", 207, "movezero([1,2],1,2)"},
        {"scale", 208, "scale"},
        {"plot3", 234, "plot3(1,2,3)"},
        {"daspect", 253, "daspect"},
        {"responseset", 275, "responseset"},
        {"vertcontrols", 288, "vertcontrols(1)"},
        {"c2dm", 309, "c2dm(1,2,3)"},
        {"dmargin", 315, "dmargin(1,2)"},
        {"mvtitle", 323, "mvtitle"},
        {"mvcall", 332, "mvcall(1,'f')"},
        {"firstrun", 336, "firstrun"},
        {"_x", 342, "_x"},
        {"_param", 365, "_param"},
        {"_auto", 377, "_auto"},
        {"efopen", 379, "efopen('f')"},
        {"dialog", 385, "dialog('p')"},
        {"dialogset", 386, "dialogset"},
    };
    const int32_t first = kFirstExtensionOpcode;
    EXPECT_EQ(first, 347);
    for (const auto& expected : rows) {
        int32_t position = -1;
        EXPECT_NE(find_extension_by_name(engine.ctx, expected.name, nullptr, 0, &position), nullptr)
            << expected.name;
        EXPECT_EQ(position, expected.position) << expected.name;
        const std::vector<CodeWord> code = engine.compile(expected.call);
        const CodeWord opcode = static_cast<CodeWord>(first + expected.position);
        EXPECT_NE(std::find(code.begin(), code.end(), opcode), code.end()) << expected.call;
    }
}

// Every built-in row of the table (a name that starts a VRK identifier; section, table and hook
// rows start with a sign) has its own handler: no built-in of the engine is left out.
TEST(EngineTable, EveryBuiltInRowHasItsHandler) {
    const ExtensionEntry* table = mv_engine_extension_table();
    int built_ins = 0;
    for (int32_t r = 0; table[r].name[0] != '\0'; ++r) {
        const char first = table[r].name[0];
        if (!std::isalpha(static_cast<unsigned char>(first)) && first != '_') continue;
        EXPECT_NE(table[r].handler, nullptr) << table[r].name;
        ++built_ins;
    }
    EXPECT_GT(built_ins, 300);
}

// Stream hook rows of the engine decline every descriptor: a table installed after the engine's
// still serves its own.
struct LaterStreams {
    std::string written;
    int closed = 0;
    static int write(EngineContext*, int fd, const char* bytes, int length, void* user) {
        if (fd != 7) return err::badFileID;
        static_cast<LaterStreams*>(user)->written.append(bytes, static_cast<size_t>(length));
        return 0;
    }
    static int read(EngineContext*, int fd, char* buffer, int maximum, int* count, void*) {
        if (fd != 7 && fd != 0) return err::badFileID;
        const int n = maximum < 2 ? maximum : 2;
        std::memcpy(buffer, "ok", static_cast<size_t>(n));
        *count = n;
        return 0;
    }
    static int close(EngineContext*, int fd, void* user) {
        if (fd == -1) return 0;
        if (fd != 7) return err::badFileID;
        ++static_cast<LaterStreams*>(user)->closed;
        return 0;
    }
    static int control(EngineContext*, int fd, IoControlRequest, int32_t* value, void*) {
        if (fd != 7) return err::badFileID;
        *value = 42;
        return 0;
    }
};

TEST(EngineTable, HookRowsHandEveryRequestOn) {
    TableEngine engine;
    LaterStreams later;
    const ExtensionEntry rows[] = {
        {as_handler(&LaterStreams::write), &later, 0, "+write", 1, 0, 0, 0},
        {as_handler(&LaterStreams::read), &later, 0, "+read", 1, 0, 0, 0},
        {as_handler(&LaterStreams::close), &later, 0, "+fclose", 0, 0, 0, 0},
        {as_handler(&LaterStreams::control), &later, 0, "+iocontrol", 0, 0, 0, 0},
        {}};
    ASSERT_EQ(install_extension_table(engine.ctx, rows, false), 0);
    EXPECT_EQ(stream_write(engine.ctx, 7, "abc", 3), 0);
    EXPECT_EQ(later.written, "abc");
    for (int fd : {0, 7}) {
        char buffer[8] = {};
        int count = 0;
        EXPECT_EQ(stream_read(engine.ctx, fd, buffer, 8, false, &count), 0) << fd;
        EXPECT_EQ(std::string(buffer, static_cast<size_t>(count)), "ok") << fd;
    }
    int32_t value = 0;
    EXPECT_EQ(stream_iocontrol(engine.ctx, 7, IoControlRequest::tell, 0, &value, nullptr), 0);
    EXPECT_EQ(value, 42);
    EXPECT_EQ(close_fd(engine.ctx, 7), 0);
    EXPECT_EQ(close_fd(engine.ctx, -1), 0);  // the engine's row passes, the walk goes on
    EXPECT_EQ(later.closed, 1);

    // The library hook answers "unknown" for a name that is no application's library, so that
    // the next row or suffix is asked; the generic name hook needs the engine's call context,
    // which this engine lacks.
    const ExtensionEntry* table = mv_engine_extension_table();
    int32_t length = 0;
    EXPECT_EQ(handler_as<LibraryReadHook>(table[204])(engine.ctx, "lib", ".vrk", nullptr, nullptr,
                                                      0, &length, nullptr, nullptr, nullptr),
              err::fileNotFound);
    EXPECT_EQ(handler_as<GenericFunHandler>(table[378])(engine.ctx, "v", 1, 0, 0, 0, 0, nullptr),
              400);
}

// Reports through the language engine read the tables in their installed order: the one-row
// table words 10001 before the engine's own table does.
TEST(EngineTable, ErrorReportsReadTheEngineTables) {
    TableEngine engine;
    std::string reported;
    const ExtensionEntry capture[] = {
        {as_handler(+[](EngineContext*, int fd, const char* bytes, int length, void* user) {
             if (fd != 2) return static_cast<int>(err::badFileID);
             static_cast<std::string*>(user)->append(bytes, static_cast<size_t>(length));
             return 0;
         }),
         &reported, 0, "+write", 1, 0, 0, 0},
        {}};
    ASSERT_EQ(install_extension_table(engine.ctx, capture, true), 0);
    report_error(engine.ctx, 10001, false);
    report_error(engine.ctx, 10059, false);
    report_error(engine.ctx, 20, false);  // the language's table still answers its codes
    EXPECT_EQ(reported, "Not enough memory for plot\nCannot undo\nIncompatible size\n");
    ASSERT_EQ(push_error_identifier(engine.ctx, 10059), 0);
    char text[32] = {};
    int length = 0;
    ASSERT_EQ(get_string_into(engine.ctx, 0, text, sizeof text, &length), 0);
    EXPECT_STREQ(text, "VRK:cannotUndo");
}

// The counts of the rows whose built-ins come later, as their built-ins will read them: 65
// ('A') takes any number of values and name=value pairs, kAnyCount any number of values. Each
// row takes the host object as user data.
TEST(EngineTable, RowsOfLaterBuiltInsCarryTheirLimits) {
    const struct {
        const char* name;
        int min_in, max_in, min_out, max_out;
    } rows[] = {
        {"subplots", 0, 1, 0, 1},
        {"subplotprops", 0, 2, 0, 2},
        {"subplotpos", 0, 1, 0, 1},
        {"subplotsize", 0, 2, 0, 2},
        {"subplotspring", 0, 1, 0, 1},
        {"subplotparam", 0, 1, 0, 1},
    };
    for (const auto& expected : rows) {
        const ExtensionEntry* row = first_row(expected.name);
        ASSERT_NE(row, nullptr) << expected.name;
        EXPECT_EQ(row->user_data, nullptr) << expected.name;
        EXPECT_EQ(row->type_index, 0) << expected.name;
        EXPECT_EQ(counts(*row), (std::vector<int>{expected.min_in, expected.max_in,
                                                  expected.min_out, expected.max_out}))
            << expected.name;
    }
}

// The application rows built so far keep the limits they had while they answered 1000.
TEST(EngineTable, BuiltApplicationRowsCarryTheirLimits) {
    const struct {
        const char* name;
        int min_in, max_in, min_out, max_out;
    } rows[] = {
        {"movezero", 3, 3, 1, 2},
        {"mvtitle", 0, 1, 0, 1},
        {"mvversion", 0, 1, 0, 1},
        {"mvhelp", 0, 1, 0, 1},
        {"mvwindowsize", 0, 1, 0, 1},
        {"cancel", 0, 1, 0, 0},
        {"clf", 0, 0, 0, 0},
        {"redraw", 0, 0, 0, 0},
        {"idlestate", 0, 1, 0, 1},
        {"mvcurrentlanguage", 0, 0, 0, 2},
        {"mvcall", 2, kAnyCount, 0, kAnyCount},
        {"mvcurrentinstance", 0, 0, 1, 1},
        {"mvinstances", 0, 0, 1, 1},
        {"mvinstancetitle", 1, 1, 1, 1},
        {"dialog", 1, kAnyCount, 0, kAnyCount},
        {"dialogset", 0, 'A', 1, 1},
        {"efopen", 1, 2, 1, 1},
        {"dimpulse", 3, 65, 0, 2},
        {"dinitial", 4, 65, 0, 2},
        {"dstep", 3, 65, 0, 2},
        {"hstep", 5, 65, 0, 0},
        {"impulse", 2, 65, 0, 2},
        {"initial", 3, 65, 0, 2},
        {"step", 2, 65, 0, 2},
        {"dlsim", 4, 65, 0, 2},
        {"lsim", 4, 65, 0, 2},
        {"erlocus", 2, 4, 0, 0},
        {"plotroots", 1, 65, 0, 0},
        {"rlocus", 2, 65, 0, 1},
    };
    for (const auto& expected : rows) {
        const ExtensionEntry* row = first_row(expected.name);
        ASSERT_NE(row, nullptr) << expected.name;
        EXPECT_NE(row->handler, nullptr) << expected.name;
        EXPECT_EQ(row->user_data, nullptr) << expected.name;
        EXPECT_EQ(counts(*row), (std::vector<int>{expected.min_in, expected.max_in,
                                                  expected.min_out, expected.max_out}))
            << expected.name;
    }
}

// The handler-context rows have their built-ins, with the counts of their rows and no user
// data: each receives the engine's call context.
TEST(EngineTable, HandlerContextRowsHaveTheirBuiltIns) {
    const struct {
        const char* name;
        int min_in, max_in, min_out, max_out;
    } rows[] = {
        {"firstrun", 0, 0, 0, 1},
        {"_id", 0, 0, 0, 1},
        {"_nb", 0, 0, 0, 1},
        {"_ix", 0, 0, 0, 1},
        {"_m", 0, 0, 0, 1},
        {"_z", 0, 0, 0, 1},
        {"_x", 0, 0, 0, 1},
        {"_y", 0, 0, 0, 1},
        {"_theta", 0, 0, 0, 1},
        {"_rho", 0, 0, 0, 1},
        {"_z0", 0, 0, 0, 1},
        {"_x0", 0, 0, 0, 1},
        {"_y0", 0, 0, 0, 1},
        {"_theta0", 0, 0, 0, 1},
        {"_rho0", 0, 0, 0, 1},
        {"_p0", 0, 0, 0, 1},
        {"_z1", 0, 0, 0, 1},
        {"_x1", 0, 0, 0, 1},
        {"_y1", 0, 0, 0, 1},
        {"_theta1", 0, 0, 0, 1},
        {"_rho1", 0, 0, 0, 1},
        {"_p1", 0, 0, 0, 1},
        {"_kx", 0, 0, 0, 1},
        {"_ky", 0, 0, 0, 1},
        {"_kz", 0, 0, 0, 1},
        {"_dx", 0, 0, 0, 1},
        {"_dy", 0, 0, 0, 1},
        {"_dz", 0, 0, 0, 1},
        {"_q", 0, 0, 0, 1},
        {"_param", 0, 0, 0, 1},
        {"_event", 0, 0, 0, 1},
        {"_key", 0, 0, 0, 1},
        {"_fd", 0, 0, 0, 1},
        {"_width", 0, 0, 0, 1},
        {"_height", 0, 0, 0, 1},
        {"_xdata", 0, 0, 0, 1},
        {"_xdatatype", 0, 0, 0, 1},
        {"_cursor", 1, 1, 0, 0},
        {"_msg", 1, 1, 0, 0},
        {"_idletime", 1, 1, 0, 0},
        {"_idleprop", 1, 1, 0, 0},
        {"_auto", 0, 0, 0, 1},
    };
    const ExtensionEntry* table = mv_engine_extension_table();
    int32_t position = 336;
    for (const auto& expected : rows) {
        const ExtensionEntry& row = table[position++];
        EXPECT_STREQ(row.name, expected.name);
        EXPECT_NE(row.handler, nullptr) << expected.name;
        EXPECT_EQ(row.user_data, nullptr) << expected.name;
        EXPECT_EQ(row.type_index, 0) << expected.name;
        EXPECT_EQ(counts(row), (std::vector<int>{expected.min_in, expected.max_in,
                                                 expected.min_out, expected.max_out}))
            << expected.name;
    }
    EXPECT_STREQ(table[position].name, "+genericFun");
}

// The quaternion section in its order: constructors of type -1, methods of type 1, the user
// word picking the variant of a shared handler, 64 meaning any count.
TEST(EngineTable, QuaternionRowsInTheirOrder) {
    const struct {
        const char* name;
        int32_t type_index;
        intptr_t user;
        int min_in, max_in, min_out, max_out;
    } rows[] = {
        {"quaternion", -1, 0, 0, 4, 1, 1}, {"abs", 1, 'a', 1, 1, 1, 1},
        {"beginning", 1, 'b', 3, 3, 1, 1}, {"cat", 1, 'c', 1, 64, 1, 1},
        {"q2str", 1, 0, 1, 1, 1, 1},       {"conj", 1, 'c', 1, 1, 1, 1},
        {"cos", 1, 'C', 1, 1, 1, 1},       {"ctranspose", 1, 'T', 1, 1, 1, 1},
        {"cumsum", 1, 'U', 1, 2, 1, 1},    {"diff", 1, 'd', 1, 3, 1, 1},
        {"disp", 1, 0, 1, 1, 0, 0},        {"double", 1, 0, 1, 1, 1, 1},
        {"eq", 1, 'e', 2, 2, 1, 1},        {"end", 1, 'e', 3, 3, 1, 1},
        {"exp", 1, 'e', 1, 1, 1, 1},       {"flipdim", 1, 'F', 2, 2, 1, 1},
        {"fliplr", 1, 'g', 1, 1, 1, 1},    {"flipud", 1, 'f', 1, 1, 1, 1},
        {"horzcat", 1, 'h', 2, 2, 1, 1},   {"ipermute", 1, 'P', 2, 2, 1, 1},
        {"isempty", 1, 0, 1, 1, 1, 1},     {"isquaternion", -1, 0, 1, 1, 1, 1},
        {"ldivide", 1, 'l', 2, 2, 1, 1},   {"length", 1, 'l', 1, 1, 1, 1},
        {"log", 1, 'l', 1, 1, 1, 1},       {"mean", 1, 'm', 1, 2, 1, 1},
        {"minus", 1, 0, 2, 2, 1, 1},       {"mldivide", 1, 'L', 2, 2, 1, 1},
        {"mpower", 1, 'm', 2, 2, 1, 1},    {"mrdivide", 1, 'R', 2, 2, 1, 1},
        {"mtimes", 1, 'T', 2, 2, 1, 1},    {"ndims", 1, 'd', 1, 1, 1, 1},
        {"ne", 1, 'n', 2, 2, 1, 1},        {"numel", 1, 'e', 1, 1, 1, 1},
        {"permute", 1, 'p', 2, 2, 1, 1},   {"plus", 1, 0, 2, 2, 1, 1},
        {"power", 1, 'p', 2, 2, 1, 1},     {"q2mat", 1, 0, 1, 1, 1, 1},
        {"q2rpy", 1, 0, 1, 1, 1, 3},       {"qimag", 1, 'i', 1, 1, 1, 1},
        {"qinv", 1, 'v', 1, 1, 1, 1},      {"qnorm", 1, 'n', 1, 1, 1, 1},
        {"qslerp", 1, 0, 3, 3, 1, 1},      {"real", 1, 'r', 1, 1, 1, 1},
        {"rdivide", 1, 'r', 2, 2, 1, 1},   {"repmat", 1, 'R', 2, 3, 1, 1},
        {"reshape", 1, 'r', 1, 17, 1, 1},  {"rot90", 1, '9', 1, 2, 1, 1},
        {"rpy2q", -1, 0, 3, 3, 1, 1},      {"sign", 1, 's', 1, 1, 1, 1},
        {"sin", 1, 'S', 1, 1, 1, 1},       {"size", 1, 0, 1, 2, 1, 2},
        {"sqrt", 1, 'q', 1, 1, 1, 1},      {"squeeze", 1, 's', 1, 1, 1, 1},
        {"subsasgn", 1, 0, 3, 3, 1, 1},    {"subsref", 1, 0, 2, 2, 1, 1},
        {"sum", 1, 'u', 1, 2, 1, 1},       {"times", 1, 't', 2, 2, 1, 1},
        {"transpose", 1, 't', 1, 1, 1, 1}, {"uminus", 1, 0, 1, 1, 1, 1},
        {"uplus", 1, 0, 1, 1, 1, 1},       {"vertcat", 1, 'v', 2, 2, 1, 1},
    };
    const ExtensionEntry* table = mv_engine_extension_table();
    int32_t position = 141;
    for (const auto& expected : rows) {
        const ExtensionEntry& row = table[position++];
        EXPECT_STREQ(row.name, expected.name);
        EXPECT_EQ(row.type_index, expected.type_index) << expected.name;
        EXPECT_EQ(reinterpret_cast<intptr_t>(row.user_data), expected.user) << expected.name;
        EXPECT_EQ(counts(row), (std::vector<int>{expected.min_in, expected.max_in, expected.min_out,
                                                 expected.max_out}))
            << expected.name;
    }
    EXPECT_STREQ(table[position].name, "+dump");
}

// plot3 to daspect stand a second time after vertcontrols, row for row the same.
TEST(EngineTable, SecondCopiesOfThe3dRowsMatchTheFirst) {
    const ExtensionEntry* table = mv_engine_extension_table();
    EXPECT_STREQ(table[234].name, "plot3");
    EXPECT_STREQ(table[253].name, "daspect");
    for (int32_t k = 0; k < 20; ++k) {
        const ExtensionEntry& first = table[234 + k];
        const ExtensionEntry& second = table[289 + k];
        EXPECT_STREQ(second.name, first.name) << k;
        EXPECT_EQ(second.handler, first.handler) << first.name;
        EXPECT_EQ(second.user_data, first.user_data) << first.name;
        EXPECT_EQ(second.type_index, first.type_index) << first.name;
        EXPECT_EQ(counts(second), counts(first)) << first.name;
    }
}

TEST(EngineTable, RestrictedCallsFollowTheSectionHeaders) {
    TableEngine engine;
    const struct {
        int32_t position;
        int expected;
    } rows[] = {
        {4, err::secViolation},    // info
        {13, err::secViolation},   // sandboxtrust
        {14, err::secViolation},   // fionread
        {16, 0},                   // findstr
        {34, 0},                   // md5
        {138, 0},                  // cal2julian
        {141, 0},                  // quaternion
        {207, 0},                  // movezero
        {317, 0},                  // subplots
        {379, 0},                  // efopen
        {385, err::secViolation},  // dialog
        {386, err::secViolation},  // dialogset
    };
    for (const auto& r : rows)
        EXPECT_EQ(check_restricted_call(engine.ctx, r.position), r.expected) << r.position;
}

}  // namespace
}  // namespace mervato::testing
