// The consistency check of a loaded application: the exact warnings it writes on descriptor 2
// (captured with LF line ends, inside one buffered block), what it leaves alone, and its answers
// for instances it cannot examine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mv/app_check.h"
#include "mv/mv.h"
#include "support/application_fixture.h"
#include "support/point_application.h"
#include "support/record_writer.h"

namespace mervato {
namespace {

// Descriptor 2 with LF line ends and its buffering switches, ahead of the host's rows.
struct ErrorCapture {
    std::string text;
    std::vector<int> buffering;
    ExtensionEntry rows[3] = {};

    ErrorCapture() {
        rows[0] = extension_row("+write", as_handler(&write), 1, 0, 0, 0, this);
        rows[1] = extension_row("+iocbuffering", as_handler(&buffer), 0, 0, 0, 0, this);
    }
    static int write(EngineContext*, int fd, const char* bytes, int length, void* user) {
        if (fd != 2) return err::badFileID;
        static_cast<ErrorCapture*>(user)->text.append(bytes, static_cast<size_t>(length));
        return 0;
    }
    static int buffer(EngineContext*, int fd, int on, void* user) {
        if (fd != 2) return err::badFileID;
        static_cast<ErrorCapture*>(user)->buffering.push_back(on);
        return 0;
    }
};

class AppCheck : public testing::ApplicationTest {
protected:
    AppCheck() { mv_add_builtin_table(host.ctx(), capture.rows); }

    // Compiles the file as chk.mv and checks it: the answer and what it wrote.
    std::pair<int, std::string> check(const std::string& text) {
        outcome = testing::compile_application(host, text, true, "chk.mv");
        EXPECT_EQ(outcome.status, 0) << text << host.output(2);
        capture.text.clear();
        capture.buffering.clear();
        const int status = mv_check_application(ctx(), outcome.instance);
        EXPECT_EQ(capture.buffering, (std::vector<int>{1, 0})) << text;
        return {status, capture.text};
    }

    ErrorCapture capture;
};

std::string header(const std::string& first, const std::string& second) {
    return "\n\nWARNING for MV file chk.mv: \n" + first + "\n" + second + "\n";
}

const std::string kNoHandlers = "0 input, 0 output, 0 import, 0 export, 0 menu, 0 figure";

TEST_F(AppCheck, ReportsHandlersThatDoNotFitTheirFunctions) {
    const auto [status, text] = check(
        "variables a b\n"
        "init (a) = deal(1)\n"
        "figure \"F\"\n"
        "draw f\n"
        "functions {@\n"
        "function f(x)\n"
        "  x;\n"
        "@}\n");
    EXPECT_EQ(status, err::ok);
    EXPECT_EQ(text,
              header("2 var, 1 init, 0 terminate, 0 keydown, 0 idle, 0 make,",
                     "0 input, 0 output, 0 import, 0 export, 0 menu, 1 figure") +
                  "Variables not initialized by init or make handlers: b \n"
                  "Handler function f has 1 input(s) but is declared with 0 input(s).\n\n");
}

TEST_F(AppCheck, WarningsAndTheirTexts) {
    const std::string init = "variables a\ninit (a) = deal(1)\n";
    const std::string counts = "1 var, 1 init, 0 terminate, 0 keydown, 0 idle, 0 make,";
    const std::string one_figure = "0 input, 0 output, 0 import, 0 export, 0 menu, 1 figure";
    const struct {
        std::string file;
        std::string written;
    } cases[] = {
        // Clean files, and a file with neither variables nor init handler, write nothing.
        {init, ""},
        {"title \"T\"\n", ""},
        {init + "figure \"F\"\ndraw g\nfunctions {@\nfunction g(varargin)\n@}\n", ""},
        {"userinterface noplotchoice\nuserinterface noselectall\n",
         "Multiple userinterface statements (2)\n\n"},
        {"variables a\ninit (a) = deal(a)\n",
         header(counts, kNoHandlers) + "Init handler should not have input arguments.\n\n"},
        {"variables a\n",
         header("1 var, 0 init, 0 terminate, 0 keydown, 0 idle, 0 make,", kNoHandlers) +
             "No init to initialize variables.\n\n"},
        {init + "terminate (a) = deal(2)\n",
         header("1 var, 1 init, 1 terminate, 0 keydown, 0 idle, 0 make,", kNoHandlers) +
             "Terminate handler should not have output arguments.\n\n"},
        {init + "restore (a) = deal(2)\nbeforedump (a) = deal(3)\nvariables b\n",
         header("2 var, 1 init, 1 restore, 1 beforedump, 0 terminate, 0 keydown, 0 idle, 0 make,",
                kNoHandlers) +
             "Variables not initialized by init or make handlers: b \n\n"},
        {init + "figure \"F\"\ndraw missing\n",
         header(counts, one_figure) + "Handler function missing is undefined.\n\n"},
        {init + "figure \"F\"\ndraw g\nfunctions {@\nfunction y = g()\n  y = 1;\n@}\n",
         header(counts, one_figure) +
             "Handler function g has 1 output(s) but is declared with 0 output(s).\n\n"},
        // Handlers given as expressions are not examined, whatever they call.
        {init + "figure \"F\"\ndraw g(a)\nmousedown (a) = g(a)\n"
                "functions {@\nfunction g(x, y)\n@}\n",
         ""},
        // A variable set by a make handler counts as initialised.
        {init + "variable m = a + 1\n", ""},
    };
    for (const auto& c : cases) {
        const auto [status, text] = check(c.file);
        EXPECT_EQ(status, err::ok) << c.file;
        EXPECT_EQ(text, c.written) << c.file;
    }
}

// The point application: its handlers are expressions, so only its variables are reported.
TEST_F(AppCheck, ThePointApplication) {
    const auto [status, text] = check(testing::kPointApplication);
    EXPECT_EQ(status, err::ok);
    EXPECT_EQ(text, header("7 var, 2 init, 1 restore, 0 terminate, 1 keydown, 0 idle, 1 make,",
                           "0 input, 0 output, 1 import, 1 export, 2 menu, 1 figure") +
                        "Variables not initialized by init or make handlers: last restored \n\n");
}

// A handler that names a function with the counts it declares: each declared variable that
// stands at another position of the function's formal inputs or outputs is named. The compiler
// writes such handlers only without variables, so the records are written by hand.
TEST_F(AppCheck, DeclaredVariablesAtAnotherFormalPosition) {
    const std::string file =
        "variables a b\ninit (a, b) = deal(1, 2)\n"
        "functions {@\nfunction [b, a] = g(b, a)\n@}\n";
    const std::string swapped = "In handler function g, input arg a doesn't match the handler "
                                "declaration.\nIn handler function g, input arg b doesn't match "
                                "the handler declaration.\nIn handler function g, output arg a "
                                "doesn't match the handler declaration.\nIn handler function g, "
                                "output arg b doesn't match the handler declaration.\n";
    const struct {
        std::vector<int32_t> outputs, inputs;
        std::string written;
    } cases[] = {
        {{106, 107}, {106, 107}, swapped},
        {{107, 106}, {107, 106}, ""},
        // Only the first a is named: the second stands where the function has its a.
        {{107, 106}, {106, 106}, "In handler function g, input arg a doesn't match the handler "
                                 "declaration.\n"},
    };
    for (const auto& c : cases) {
        outcome = testing::compile_application(host, file, true, "chk.mv");
        ASSERT_EQ(outcome.status, 0);
        ASSERT_EQ(id_of("a"), 106);
        ASSERT_EQ(id_of("b"), 107);
        int32_t g = -1;
        ASSERT_EQ(name_table_add(mv_name_table(ctx()), "g", 1, &g), 0);
        std::vector<int32_t> payload = {g, 2, 2};
        payload.insert(payload.end(), c.outputs.begin(), c.outputs.end());
        payload.insert(payload.end(), c.inputs.begin(), c.inputs.end());
        testing::append_record(ctx(), kRecordDraw, payload);
        capture.text.clear();
        EXPECT_EQ(mv_check_application(ctx(), outcome.instance), 0);
        EXPECT_EQ(capture.text, c.written.empty() ? "" :
                  header("2 var, 1 init, 0 terminate, 0 keydown, 0 idle, 0 make,", kNoHandlers) +
                      c.written + "\n");
    }
}

// The answers for instances the check does not examine, and the counts it reports.
TEST_F(AppCheck, InstancesWithoutAnApplication) {
    EXPECT_EQ(mv_check_application(ctx(), 0), 10042);
    EXPECT_EQ(mv_check_application(ctx(), 7), 0);
    outcome = testing::compile_application(host, "x = 1");
    ASSERT_EQ(outcome.status, 0);
    EXPECT_EQ(mv_check_application(ctx(), 0), 1);
    EXPECT_EQ(capture.text, "");
    EXPECT_TRUE(capture.buffering.empty());

    compile("variables a b\nvariable c = 1\nmenu \"M\" (a) = deal(1)\nmenu \"N\" (b) = deal(1)\n");
    EXPECT_EQ(count_instance_variables(ctx(), 0, false), 3);
    EXPECT_EQ(count_instance_variables(ctx(), 0, true), 9);
    EXPECT_EQ(count_records(ctx(), 0, kRecordMenu), 2);
    EXPECT_EQ(count_records(ctx(), 0, kRecordInit), 1);
    EXPECT_EQ(count_records(ctx(), 0, kRecordFigure), 0);
    EXPECT_EQ(count_records(ctx(), 5, kRecordMenu), 0);
}

}  // namespace
}  // namespace mervato
