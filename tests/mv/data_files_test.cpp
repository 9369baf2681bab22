// Data files: the header reader, applying a data text to an application (variables, layout,
// input handler) and writing the values back, which read in again give the same values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/function_table.h"
#include "engine/call_frames.h"
#include "mv/mv.h"
#include "mv/record_access.h"
#include "mv/subplot_builtins.h"
#include "support/compile_fixture.h"
#include "support/mv_test_host.h"
#include "support/record_writer.h"
#include "support/test_rows.h"
#include "support/variable_source.h"

namespace mervato {
namespace {

using testing::append_record;
using testing::compile_application;
using testing::CompileOutcome;
using testing::MVTestHost;
using testing::variable_source;

TEST(DataHeader, NameOfTheApplication) {
    const std::string long_name(249, 'n');
    const struct {
        std::string text;
        int status;
        std::string name;
    } cases[] = {
        {"%MV app.mv\r\nx=3;", 0, "app.mv"},
        {"%MV app.mv more", 0, "app.mv"},
        {"%MV app.mv\tmore", 0, "app.mv"},
        {"%MV \xc3\xa9t\xc3\xa9.mv\n", 0, "\xc3\xa9t\xc3\xa9.mv"},
        {"%MV a", 0, "a"},
        {"%MV " + long_name, 0, long_name},
        {"%MV " + long_name + "n", 10000, ""},
        {"%MVapp.mv", 10056, ""},
        {"%MV ", 10056, ""},
        {"%mv app.mv", 10056, ""},
        {"x = 1", 10056, ""},
        {"", 10056, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        char name[kDataFileNameBytes] = {};
        int32_t length = -1;
        EXPECT_EQ(mv_read_data_header(c.text.data(), static_cast<int32_t>(c.text.size()), name,
                                      sizeof name, &length),
                  c.status);
        if (c.status == 0) {
            EXPECT_EQ(std::string(name), c.name);
            EXPECT_EQ(length, static_cast<int32_t>(c.name.size()));
        }
    }
}

class DataFiles : public ::testing::Test {
  protected:
    DataFiles() {
        testing::install_test_rows(host);
    }
    CompileOutcome compile(const std::string& text, bool single = true) {
        texts_.push_back(text);
        return compile_application(host, texts_.back(), single);
    }
    int apply(int32_t instance, const std::string& data) {
        return mv_apply_data(host.holder(), instance, data.data(),
                             static_cast<int32_t>(data.size()));
    }
    std::string value(const char* name, int32_t instance = 0) {
        return variable_source(host, instance, name);
    }
    // The application text of the kind letter, in the engine's character set.
    std::string text(char letter, int32_t instance = 0) {
        const char* bytes = nullptr;
        int32_t length = 0;
        if (mv_get_text(host.ctx(), instance, letter, 'n', 0, &bytes, &length) != 0) return "-";
        return std::string(bytes, static_cast<size_t>(length));
    }

    int32_t id(const char* name) {
        int32_t out = -1;
        const auto* names = reinterpret_cast<MVNameTable*>(mv_segment(host.ctx(), kNameSegment));
        EXPECT_EQ(name_table_find(names, name, -1, &out), 0) << name;
        return out;
    }

    MVTestHost host{size_t{4} << 20};
    std::vector<std::string> texts_;
};

TEST_F(DataFiles, AssignedVariablesAreStoredOthersKeepTheirValues) {
    ASSERT_EQ(compile("variables x y\nvariable _nondumpable z").status, 0);
    ASSERT_EQ(apply(0, "%MV app.mv\ny = 2;"), 0);
    ASSERT_EQ(apply(0, "%MV app.mv\nx = 3; z = 4;"), 0);
    EXPECT_EQ(value("x"), "3");
    EXPECT_EQ(value("y"), "2");
    EXPECT_EQ(value("z"), "");  // not dumpable: no output of the data function
    // A value that is the text '_undef' itself is taken as unassigned.
    ASSERT_EQ(apply(0, "x = '_undef'; y = 'text';"), 0);
    EXPECT_EQ(value("x"), "3");
    EXPECT_EQ(value("y"), "'text'");
}

TEST_F(DataFiles, ApplicationWithoutDumpableVariables) {
    ASSERT_EQ(compile("variable _nondumpable a b\ninit (a, b) = deal(1, 2)").status, 0);
    EXPECT_EQ(apply(0, "%MV app.mv\na = 3;"), 0);
    EXPECT_EQ(value("a"), "");
    EXPECT_EQ(mv_init_instance(host.holder(), 0), 0);
}

TEST_F(DataFiles, OnlyAssignedLayoutValuesReachTheirBuiltins) {
    ASSERT_EQ(compile("variable x").status, 0);
    MVInstance* r = mv_find_instance(host.ctx(), 0);
    ASSERT_NE(r, nullptr);
    const uint32_t fresh_options = r->subplots[0].plot_options;
    // Nothing assigned: the layout stays as the application set it.
    ASSERT_EQ(apply(0, "x = 3;"), 0);
    EXPECT_EQ(r->subplots[0].figure_record, kEmptyFigure);
    EXPECT_EQ(r->subplots[0].plot_options, fresh_options);
    // _plot3d alone goes to subplotprops with an empty first argument: nothing changes.
    ASSERT_EQ(apply(0, "_plot3d = 1;"), 0);
    EXPECT_EQ(r->subplots[0].plot_options, fresh_options);
    // A name that no figure of the application has.
    ASSERT_EQ(apply(0, "_winsize = [300, 200]; _plots = 'AB';"), 0);
    EXPECT_EQ(r->subplots[0].figure_record, kUnknownFigure);
    ASSERT_EQ(apply(0, "_plotprops = [1, 0, 0, 0, 0];"), 0);
    EXPECT_EQ(r->subplots[0].scale_options & kScaleXLog, kScaleXLog);
    EXPECT_EQ(r->subplots[0].grid_level_set, 1);
    ASSERT_EQ(apply(0, "_title = 'T';"), 0);
    EXPECT_EQ(text('t'), "T");

    ASSERT_EQ(apply(0, "_plotpos = [1, 2, 3, 4]; _plotsize = [50, 50]; "
                       "_plotspring = [1, 1, 0, 1, 1, 0]; _plotparam = {4}; _version = 'v'; "
                       "_help = 'h';"),
              0);
    EXPECT_EQ(text('v'), "v");
    EXPECT_EQ(text('h'), "h");
    EXPECT_EQ(r->free_layout, 1);
    EXPECT_EQ(std::vector<double>(r->springs[0], r->springs[0] + 6),
              (std::vector<double>{1, 1, 0, 1, 1, 0}));
    EXPECT_EQ(r->reference_size[0], 400);
    EXPECT_EQ(value("_ppl"), "{4}");
    // A value its built-in refuses ends the applying with the built-in's error.
    EXPECT_EQ(apply(0, "_plotpos = 1;"), err::badSize);
}

// Whatever happens, the values the applying stacked are gone afterwards.
TEST_F(DataFiles, ApplyingLeavesTheStackAsItWas) {
    ASSERT_EQ(compile("variables x y\noutput t_fail(29)").status, 0);
    int32_t before = 0;
    get_stack_top(host.lang(), &before);
    for (const char* data :
         {"x = 1;", "_plots = repmat('a', 1, 500); _title = 'T';",
          "x = 2; y = undefined_function_name(1);", "x = (;", "error('stop');"}) {
        SCOPED_TRACE(data);
        apply(0, data);
        int32_t after = 0;
        get_stack_top(host.lang(), &after);
        EXPECT_EQ(after, before);
    }
    EXPECT_EQ(text('t'), "T");
    // The output handler fails.
    EXPECT_EQ(mv_save_file(host.holder(), 0, 3, false), err::indexOutOfRange);
    EXPECT_EQ(mv_save_file(host.holder(), 0, 3, true), 10058);
    int32_t after = 0;
    get_stack_top(host.lang(), &after);
    EXPECT_EQ(after, before);
}

TEST_F(DataFiles, ErrorsOfTheDataTextEndTheApplying) {
    ASSERT_EQ(compile("variables x y").status, 0);
    ASSERT_EQ(apply(0, "x = 1; y = 1;"), 0);
    const int32_t shown = mv_find_instance(host.ctx(), 0)->subplots[0].figure_record;
    EXPECT_NE(apply(0, "x = 2; y = undefined_function_name(1); _plots = 'A';"), 0);
    EXPECT_EQ(value("x"), "1");
    EXPECT_EQ(mv_find_instance(host.ctx(), 0)->subplots[0].figure_record, shown);  // no layout
    EXPECT_NE(apply(0, "x = (;"), 0);
    // The data function is gone again, and a later data text applies.
    ASSERT_EQ(apply(0, "x = 5;"), 0);
    EXPECT_EQ(value("x"), "5");
    EXPECT_EQ(mv_apply_data(host.holder(), 7, "x = 1;", 6), 10042);
    // A text for which neither the records nor the display store have room.
    EXPECT_EQ(apply(0, "x = 6;" + std::string(host.block_size(), ' ')), 10000);
    EXPECT_EQ(value("x"), "5");
}

TEST_F(DataFiles, InputHandlerReceivesTheValues) {
    // n counts the handler's runs; e holds the call state while it ran (the kind first).
    ASSERT_EQ(compile("variables a b n e\ninit (a, b, n) = deal(1, 0, 0)\n"
                      "input (b, n, e) = deal(a * 2, n + 1, t_event())")
                  .status,
              0);
    ASSERT_EQ(mv_init_instance(host.holder(), 0), 0);
    ASSERT_EQ(apply(0, "%MV app.mv\na = 4;"), 0);
    EXPECT_EQ(value("a"), "4");
    EXPECT_EQ(value("b"), "8");
    EXPECT_EQ(value("n"), "1");
    EXPECT_EQ(value("e"), "[11,zeros(1,3),-1,0,0]");
    // Data that leaves a unassigned keeps its value; b is no input and is not stored; the
    // handler runs each time.
    ASSERT_EQ(apply(0, "%MV app.mv\nb = 7;"), 0);
    EXPECT_EQ(value("a"), "4");
    EXPECT_EQ(value("b"), "8");
    EXPECT_EQ(value("n"), "2");
    // The handler's failure is the answer, reported as the input handler's; the value it
    // failed on was stored before it ran.
    host.take_output(2);
    EXPECT_EQ(apply(0, "a = {5};"), err::wrongType46);
    EXPECT_EQ(value("a"), "{5}");
    EXPECT_EQ(value("n"), "2");
    const std::string report = host.take_output(2);
    const std::string tail = "in input handler\r\n";
    ASSERT_GE(report.size(), tail.size()) << report;
    EXPECT_EQ(report.substr(report.size() - tail.size()), tail);
}

// The data text runs under the instance's restricted flag.
TEST_F(DataFiles, RestrictedInstanceRunsItsDataRestricted) {
    ASSERT_EQ(compile("variable x").status, 0);
    host.take_output(3);
    ASSERT_EQ(apply(0, "fprintf(3, 'open');"), 0);
    EXPECT_EQ(host.take_output(3), "open");
    instance_set_restricted(host.ctx(), 0, true);
    EXPECT_NE(apply(0, "x = 1; fprintf(3, 'leak');"), 0);
    EXPECT_EQ(host.take_output(3), "");
    EXPECT_EQ(value("x"), "");
}

// As compiled: the handler's expression reads a, so a is its input.
TEST_F(DataFiles, CompiledInputHandlerTakesTheValuesItReads) {
    ASSERT_EQ(compile("variables a b\ninit (a, b) = deal(1, 0)\ninput (b) = a * 2").status, 0);
    ASSERT_EQ(apply(0, "%MV app.mv\na = 4; b = 9;"), 0);
    EXPECT_EQ(value("a"), "4");
    EXPECT_EQ(value("b"), "8") << "b is the handler's output, not its input";
}

// The function-name form calls the function of the application's library with the values,
// here none.
TEST_F(DataFiles, FunctionNameInputHandlerIsCalled) {
    ASSERT_EQ(compile("variable a\ninput g").status, 0);
    EXPECT_EQ(apply(0, "a = 1;"), err::undefFun);
    const char source[] = "function g\nerror('in g');\n";
    ASSERT_EQ(define_function_from_text(host.lang(), "g", 1, nullptr, 0,
                                        instance_library_id(host.ctx(), 0), source,
                                        sizeof source - 1, 1, false),
              0);
    host.take_output(2);
    EXPECT_NE(apply(0, "a = 1;"), 0);
    const std::string report = host.take_output(2);
    EXPECT_NE(report.find("in g"), std::string::npos);
    EXPECT_EQ(report.find("in input handler"), std::string::npos)
        << "called directly, not as a handler: " << report;
}

const char kSaved[] = "variables x y\nvariable _nondumpable n\n";

TEST_F(DataFiles, SavedFileReadsBackTheValues) {
    ASSERT_EQ(compile(kSaved).status, 0);
    ASSERT_EQ(apply(0, "x = 3; n = 1;"), 0);
    host.take_output(3);
    ASSERT_EQ(mv_save_file(host.holder(), 0, 3, false), 0);
    const std::string saved = host.take_output(3);
    EXPECT_EQ(saved,
              "%MV app.mv\r\n\r\n// charset=utf-8\r\nx = 3;\r\n_plots = '';\r\n"
              "_plotprops = [360448,zeros(1,4)];\r\n_plot3d = [];\r\n_plotparam = {[]};\r\n"
              "_winsize = [];\r\n");
    // Read in again by a fresh application.
    ASSERT_EQ(compile(kSaved).status, 0);
    EXPECT_EQ(value("x"), "");
    ASSERT_EQ(apply(0, saved), 0);
    EXPECT_EQ(value("x"), "3");
    EXPECT_EQ(value("y"), "");
}

// The kept source as the compiler stores it: block start, block length, block line, the text.
std::vector<int32_t> source_words(const std::string& text, int32_t start, int32_t length,
                                  int32_t line) {
    std::vector<int32_t> words{start, length, line};
    for (int32_t w : testing::string_words(text))
        words.push_back(w);
    return words;
}

TEST_F(DataFiles, EmbeddedSourceCarriesTheDataAsItsDataBlock) {
    ASSERT_EQ(compile("variable x").status, 0);
    host.take_output(3);
    EXPECT_EQ(mv_save_file(host.holder(), 0, 3, true), 10058);
    EXPECT_EQ(host.take_output(3), "");

    const std::string source =
        "title \"T\"\nhelp {@\nSome help.\n  @}\ndata {@\nx = 1;\n@}\nvariable x\n"
        "functions {@\nfunction f\n% data {@ in a block\n@}\n";
    append_record(host.ctx(), kRecordSource, source_words(source, 0, 0, 0));
    ASSERT_EQ(apply(0, "x = 3;"), 0);
    ASSERT_EQ(mv_save_file(host.holder(), 0, 3, true), 0);
    EXPECT_EQ(host.take_output(3),
              "// charset=utf-8\r\n"
              "title \"T\"\nhelp {@\nSome help.\n"
              "Saved as MV file (default values are new).\r\n  @}\n\nvariable x\n"
              "functions {@\nfunction f\n% data {@ in a block\n@}\n"
              "\r\ndata\r\n{@\r\n"
              "%MV app.mv\r\n\r\nx = 3;\r\n_plots = '';\r\n"
              "_plotprops = [360448,zeros(1,4)];\r\n_plot3d = [];\r\n_plotparam = {[]};\r\n"
              "_winsize = [];\r\n"
              "\r\n@}\r\n");
}

TEST_F(DataFiles, OutputHandlerWritesTheData) {
    // The handler writes the file itself to the descriptor it is given, in place of the data.
    ASSERT_EQ(compile("variable x\noutput fprintf(_fd, '%d,', t_event())").status, 0);
    host.take_output(3);
    ASSERT_EQ(mv_save_file(host.holder(), 0, 3, false), 0);
    // [kind, key, descriptor, ...]: an output handler's call with descriptor 3.
    EXPECT_EQ(host.take_output(3), "12,0,3,0,-1,0,0,");
    EXPECT_EQ(host.take_output(2), "");
}

TEST_F(DataFiles, OutputHandlerFailureIsTheAnswer) {
    ASSERT_EQ(compile("variable x\noutput error('no room')").status, 0);
    host.take_output(3);
    host.take_output(2);
    EXPECT_EQ(mv_save_file(host.holder(), 0, 3, false), err::user);
    EXPECT_EQ(host.take_output(3), "");
    const std::string report = host.take_output(2);
    EXPECT_EQ(report.find("no room"), 0u) << report;
    EXPECT_NE(report.find("in output handler"), std::string::npos) << report;
}

}  // namespace
}  // namespace mervato
