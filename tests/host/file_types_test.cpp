// File-type registration in a scratch XDG data folder: what start-up writes for an absent type,
// what it leaves alone, the command that writes both again, a write that fails midway, the Exec
// line's two levels of escapes, and the other program's association that stays as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "host/host_internal.h"
#include "host/support/scratch_files.h"

namespace mervato::testing {
namespace {

namespace fs = std::filesystem;

// Runs the registration calls against a private folder tree and judges them by the files left on
// disk and by the desktop's own tools. The fixture points XDG_DATA_HOME and XDG_CONFIG_HOME into a
// fresh scratch folder before each test and puts the old values back afterwards, so the user's own
// associations are not touched. Tests name the expected files through the path helpers, which
// build on the data folder. Escaping is checked by a round trip: a small decoder undoes what the
// registration wrote and must arrive at the original path.
class FileTypesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "mvtypesXXXXXX").string();
        // mkdtemp replaces the X's in the pattern's own buffer, so the folder's real name is known
        // only after this call.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
        // Only named here, not created: a test that needs files present beforehand creates the
        // folders itself, and otherwise registration meets a data folder that does not exist yet.
        data = root + "/data";
        // Both old values must be read before the setenv calls below replace them.
        saved_data = getenv_or_null("XDG_DATA_HOME");
        saved_config = getenv_or_null("XDG_CONFIG_HOME");
        setenv("XDG_DATA_HOME", data.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    }
    void TearDown() override {
        restore("XDG_DATA_HOME", saved_data);
        restore("XDG_CONFIG_HOME", saved_config);
        // The error_code overload keeps a failed clean-up from throwing out of the teardown.
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    static const char* getenv_or_null(const char* name) {
        const char* v = std::getenv(name);
        // Copied because a later setenv may invalidate the pointer getenv returned. Null records
        // that the variable was not set at all.
        return v != nullptr ? strdup(v) : nullptr;
    }
    // A null value removes the variable again; setting it to an empty string would not be the same
    // state as before.
    static void restore(const char* name, const char* value) {
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }

    // The type's name is the file stem of its desktop entry, its MIME package and its icon alike.
    std::string entry(const char* type) const { return data + "/applications/" + type + ".desktop"; }
    std::string package(const char* type) const { return data + "/mime/packages/" + type + ".xml"; }
    std::string icon(const char* type) const {
        return data + "/icons/hicolor/scalable/apps/" + type + ".svg";
    }

    std::string root;
    std::string data;
    const char* saved_data = nullptr;
    const char* saved_config = nullptr;
};

// The Exec argument of a desktop entry, unescaped at the value level and then as a quoted
// argument, followed by what remains of the line.
std::string unescape_exec(const std::string& value, std::string* rest) {
    std::string line;
    for (size_t k = 0; k < value.size(); ++k) {
        // A lone backslash at the very end has nothing to escape and is kept as it is.
        if (value[k] != '\\' || k + 1 == value.size()) {
            line += value[k];
            continue;
        }
        // Takes the escaped character together with its backslash, so two backslashes followed by
        // n give a backslash and an n, not a newline.
        const char c = value[++k];
        line += c == 's' ? ' ' : c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
    }
    std::string argument;
    // An argument without an opening quote gives this marker, which equals no path under test, and
    // leaves *rest unchanged.
    if (line.empty() || line[0] != '"') return "<unquoted>";
    size_t k = 1;
    for (; k < line.size() && line[k] != '"'; ++k) {
        if (line[k] == '\\' && k + 1 < line.size()) ++k;
        // A doubled percent sign stands for one, since a single one would begin a field code such
        // as %f.
        if (line[k] == '%' && k + 1 < line.size() && line[k + 1] == '%') ++k;
        argument += line[k];
    }
    *rest = line.substr(k + 1);
    return argument;
}

TEST_F(FileTypesTest, StartupWritesAbsentTypes) {
    register_runtime_file_types(u"/opt/mervato/bin/mervato");
    EXPECT_EQ(read_whole_file(entry("Mervato.MVFile")),
              "[Desktop Entry]\nType=Application\nName=Mervato MV File\n"
              "Exec=\"/opt/mervato/bin/mervato\" %f\nMimeType=application/x-mervato;\n"
              "Icon=Mervato.MVFile\nNoDisplay=true\n");
    EXPECT_EQ(read_whole_file(package("Mervato.MVFile")),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
              "  <mime-type type=\"application/x-mervato\">\n"
              "    <comment>Mervato MV File</comment>\n"
              "    <icon name=\"Mervato.MVFile\"/>\n"
              "    <glob pattern=\"*.mv\"/>\n"
              "  </mime-type>\n</mime-info>\n");
    // The second type is checked only where it must differ from the first: name, MIME type and
    // file pattern.
    const std::string data_entry = read_whole_file(entry("Mervato.MVDFile"));
    EXPECT_NE(data_entry.find("\nName=Mervato MVD File\n"), std::string::npos);
    EXPECT_NE(data_entry.find("\nMimeType=application/x-mervato-mvd;\n"), std::string::npos);
    const std::string data_package = read_whole_file(package("Mervato.MVDFile"));
    EXPECT_NE(data_package.find("<glob pattern=\"*.mvd\"/>"), std::string::npos);
    EXPECT_NE(data_package.find("type=\"application/x-mervato-mvd\""), std::string::npos);
    const std::string icon1 = read_whole_file(icon("Mervato.MVFile"));
    const std::string icon2 = read_whole_file(icon("Mervato.MVDFile"));
    EXPECT_NE(icon1.find("<svg"), std::string::npos);
    EXPECT_NE(icon1, icon2) << "each type has its own icon";

    // The desktop's databases were brought up to date from those folders (the mime database
    // when shared-mime-info is installed).
    if (std::system("command -v update-mime-database >/dev/null") == 0) {
        EXPECT_TRUE(fs::exists(data + "/mime/application/x-mervato.xml"));
    }
    // update-desktop-database writes this cache, which maps each MIME type to the entries that
    // handle it.
    EXPECT_NE(read_whole_file(data + "/applications/mimeinfo.cache")
                  .find("application/x-mervato=Mervato.MVFile.desktop"),
              std::string::npos);
    for (const char* type : {"Mervato.MVFile", "Mervato.MVDFile"}) {
        const std::string command = "desktop-file-validate '" + entry(type) + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
    }
}

TEST_F(FileTypesTest, PresentTypesStayUntilTheCommandWritesThemAgain) {
    // The entry of one type and the package of the other exist: start-up writes nothing.
    ASSERT_TRUE(fs::create_directories(data + "/applications"));
    ASSERT_TRUE(fs::create_directories(data + "/mime/packages"));
    ASSERT_TRUE(write_whole_file(entry("Mervato.MVFile"), "mine"));
    const std::string theirs =
        "<?xml version=\"1.0\"?>\n"
        "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\"/>\n";
    // Well-formed but declaring no type, so a "*.mvd" pattern found in it later can only come from
    // a rewrite.
    ASSERT_TRUE(write_whole_file(package("Mervato.MVDFile"), theirs));
    register_runtime_file_types(u"/opt/m");
    EXPECT_EQ(read_whole_file(entry("Mervato.MVFile")), "mine");
    EXPECT_EQ(read_whole_file(package("Mervato.MVDFile")), theirs);
    // Either file alone marks its type as present: the missing half is not filled in at start-up.
    EXPECT_FALSE(fs::exists(package("Mervato.MVFile")));
    EXPECT_FALSE(fs::exists(entry("Mervato.MVDFile")));

    reregister_runtime_file_types(u"/opt/m");
    EXPECT_NE(read_whole_file(entry("Mervato.MVFile")).find("Exec=\"/opt/m\" %f"),
              std::string::npos);
    EXPECT_NE(read_whole_file(package("Mervato.MVDFile")).find("*.mvd"), std::string::npos);
    EXPECT_TRUE(fs::exists(entry("Mervato.MVDFile")));
    EXPECT_TRUE(is_app_path_present());
}

TEST_F(FileTypesTest, FailedEntryWriteStopsThatTypeOnly) {
    // A folder where the entry should go makes its write fail, even for root.
    ASSERT_TRUE(fs::create_directories(entry("Mervato.MVFile")));
    reregister_runtime_file_types(u"/opt/m");
    EXPECT_TRUE(fs::is_directory(entry("Mervato.MVFile")));
    // The entry's failure also keeps back the package and the icon, so no half-registered type
    // remains, while the other type gets all three files.
    EXPECT_FALSE(fs::exists(package("Mervato.MVFile")));
    EXPECT_FALSE(fs::exists(icon("Mervato.MVFile")));
    EXPECT_TRUE(fs::exists(entry("Mervato.MVDFile")));
    EXPECT_TRUE(fs::exists(package("Mervato.MVDFile")));
    EXPECT_TRUE(fs::exists(icon("Mervato.MVDFile")));
    // Called directly for the same blocked type, the single registration reports the failure
    // through its result.
    EXPECT_FALSE(register_file_type(u"/opt/m", "Mervato.MVFile", "Mervato MV File", ".mv",
                                    "application/x-mervato", 1));
}

TEST_F(FileTypesTest, ExecLineUnescapesToTheExactPath) {
    // The folder's name holds a space, a dollar sign, a double quote, a percent sign and a
    // backslash, which all have a meaning in an Exec line.
    const std::string folder = root + "/a b$c\"d%e\\f";
    const std::string cases[] = {
        folder + "/mervato",
        "/opt/`tick`/tab\there/m",
        "/plain/m",
    };
    for (const std::string& path : cases) {
        std::string rest;
        EXPECT_EQ(unescape_exec(desktop_exec_value(path), &rest), path);
        // The field code must stay outside the quotes with its single percent sign, or the opened
        // file's name would not be put in its place.
        EXPECT_EQ(rest, " %f") << path;
    }
    // In the argument '\' and '$' take a backslash; the value doubles every backslash.
    EXPECT_EQ(desktop_exec_value("/x y/\\$%"), "\"/x y/\\\\\\\\\\\\$%%\" %f");

    // The entry written for an executable in that folder holds the same line, and is valid.
    ASSERT_TRUE(fs::create_directories(folder));
    ASSERT_TRUE(register_file_type(utf8_to_utf16(cases[0].c_str(), int64_t(cases[0].size())),
                                   "Mervato.MVFile", "Mervato MV File", ".mv",
                                   "application/x-mervato", 1));
    const std::string written = read_whole_file(entry("Mervato.MVFile"));
    // The leading newline ties the match to the start of a line; 6 is the length of the searched
    // text, so start lies on the value's first character.
    const size_t start = written.find("\nExec=") + 6;
    const std::string exec = written.substr(start, written.find('\n', start) - start);
    std::string rest;
    EXPECT_EQ(unescape_exec(exec, &rest), cases[0]);
    EXPECT_EQ(rest, " %f");
    const std::string command = "desktop-file-validate '" + entry("Mervato.MVFile") + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
}

TEST_F(FileTypesTest, NoDefaultApplicationAndOtherPackagesStay) {
    // This package claims the same *.mv pattern for a MIME type of its own, so both registrations
    // meet a rival for the extension.
    const std::string other = data + "/mime/packages/other.xml";
    const std::string other_bytes =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
        "  <mime-type type=\"text/x-other-mv\"><glob pattern=\"*.mv\"/></mime-type>\n"
        "</mime-info>\n";
    ASSERT_TRUE(fs::create_directories(data + "/mime/packages"));
    ASSERT_TRUE(write_whole_file(other, other_bytes));
    // Start-up writes the absent types and the command then overwrites them, so both ways of
    // writing are tried against the other package.
    register_runtime_file_types(u"/opt/m");
    reregister_runtime_file_types(u"/opt/m");
    EXPECT_EQ(read_whole_file(other), other_bytes);
    // Default applications are recorded in mimeapps.list, which may lie in the data or the
    // configuration folder; neither may appear.
    EXPECT_FALSE(fs::exists(data + "/applications/mimeapps.list"));
    EXPECT_FALSE(fs::exists(root + "/config/mimeapps.list"));
}

}  // namespace
}  // namespace mervato::testing
