// File-type registration on the XDG desktop: a desktop entry, a shared-mime-info package and an
// icon per type, written only by this run-time and only under its own names, so another
// program's association for the same extension is never touched.
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/host_internal.h"

// Writes up to three files per type below the user's data folder, then lets the desktop's own
// tools rebuild their databases. register_runtime_file_types fills in the types that
// is_file_type_present does not find, while reregister_runtime_file_types writes both again
// regardless. Either way register_file_type takes the root from xdg_data_folder, builds the texts
// in memory and passes them to write_file. The type id ties the results together: it is the files'
// base name and the icon name that entry and package refer to. Nothing is remembered between
// calls; the disk is the only record.
extern char** environ;

namespace mervato {

namespace {

constexpr char kMvTypeId[] = "Mervato.MVFile";
constexpr char kMvTypeName[] = "Mervato MV File";
constexpr char kMvContentType[] = "application/x-mervato";
constexpr char kMvdTypeId[] = "Mervato.MVDFile";
constexpr char kMvdTypeName[] = "Mervato MVD File";
// The data file's type has no content type of its own; an XDG association needs one.
constexpr char kMvdContentType[] = "application/x-mervato-mvd";

// Each starts with a slash because it is appended directly to the data folder, which normally ends
// without one.
constexpr char kApplicationsFolder[] = "/applications";
constexpr char kPackagesFolder[] = "/mime/packages";
constexpr char kIconsFolder[] = "/icons/hicolor/scalable/apps";

// The run-time's two icons: a page with "MV" (applications) or "MVD" (data files).
constexpr char kIconStart[] =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"48\" height=\"48\" viewBox=\"0 0 48 48\">\n"
    "  <path d=\"M8 2h24l10 10v34H8z\" fill=\"#ffffff\" stroke=\"#1f4e79\" stroke-width=\"2\"/>\n"
    "  <path d=\"M32 2v10h10\" fill=\"none\" stroke=\"#1f4e79\" stroke-width=\"2\"/>\n"
    "  <text x=\"25\" y=\"36\" font-family=\"sans-serif\" font-weight=\"bold\" font-size=\"";
constexpr char kIconEnd[] = "</text>\n</svg>\n";

// kIconStart stops inside the font-size attribute, so either middle piece must begin with the size
// and its closing quote. Index 2 gives "MVD" at size 11, every other index "MV" at 14.
std::string icon_svg(int icon_index) {
    return std::string(kIconStart) +
           (icon_index == 2 ? "11\" text-anchor=\"middle\" fill=\"#2e7d32\">MVD"
                            : "14\" text-anchor=\"middle\" fill=\"#1f4e79\">MV") +
           kIconEnd;
}

// Creates the folder and its missing parents (0755).
bool make_folders(const std::string& path) {
    // Starting at 1 keeps a leading slash from yielding an empty part: "/a/b" creates "/a" at k =
    // 2 and "/a/b" at k = 4.
    for (size_t k = 1; k <= path.size(); ++k) {
        if (k < path.size() && path[k] != '/') continue;
        const std::string part = path.substr(0, k);
        // EEXIST also covers a plain file of that name; the next mkdir or the later fopen then
        // fails instead.
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    return true;
}

bool write_file(const std::string& folder, const std::string& name, const std::string& bytes) {
    if (!make_folders(folder)) return false;
    // Mode "wb" empties an existing file, so registering again replaces the old content.
    std::FILE* f = std::fopen((folder + "/" + name).c_str(), "wb");
    if (f == nullptr) return false;
    const bool whole = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first in the condition so that the file is closed even after a short write; it
    // also reports errors that surface only when the buffer is flushed.
    return std::fclose(f) == 0 && whole;
}

bool file_exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// Runs the program found on PATH with one argument and waits for it; nothing when it is not
// installed.
void run_tool(const char* program, const std::string& argument) {
    char* argv[] = {const_cast<char*>(program), const_cast<char*>(argument.c_str()), nullptr};
    pid_t pid = 0;
    // posix_spawnp returns its error number directly; on failure there is no child to wait for.
    if (posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) != 0) return;
    int status = 0;
    // A signal may interrupt the wait, hence the retry. The exit status is not examined, so a
    // failing tool does not change the registration's result.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

std::string desktop_entry(std::u16string_view executable, const char* type_id,
                          const char* type_name, const char* content_type) {
    return std::string("[Desktop Entry]\nType=Application\nName=") + type_name +
           "\nExec=" + desktop_exec_value(utf16_to_utf8(executable)) + "\nMimeType=" +
           content_type + ";\nIcon=" + type_id + "\nNoDisplay=true\n";
}

// The extension must carry its dot: ".mv" becomes the pattern "*.mv".
std::string mime_package(const char* type_id, const char* type_name, const char* extension,
                         const char* content_type) {
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
                       "  <mime-type type=\"") +
           content_type + "\">\n    <comment>" + type_name + "</comment>\n    <icon name=\"" +
           type_id + "\"/>\n    <glob pattern=\"*" + extension +
           "\"/>\n  </mime-type>\n</mime-info>\n";
}

}  // namespace

std::string xdg_data_folder() {
    const char* data = std::getenv("XDG_DATA_HOME");
    // A relative or empty value is ignored and HOME is used instead.
    if (data != nullptr && data[0] == '/') return data;
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0') return {};
    return std::string(home) + "/.local/share";
}

std::string desktop_exec_value(std::string_view program) {
    // The argument: inside double quotes '"', '`', '$' and '\' take a backslash; '%' doubles.
    std::string quoted = "\"";
    for (char c : program) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';
        quoted += c;
    }
    // The field code stays outside the quotes, where the launcher replaces it with the opened
    // file's path.
    quoted += "\" %f";
    // The value: backslashes and control characters take the string escapes.
    std::string value;
    // This second pass must follow the quoting, since readers undo the string escapes first. One
    // backslash in the path becomes two above and four here; a$b becomes a\$b, then a\\$b.
    for (char c : quoted) {
        switch (c) {
            case '\\': value += "\\\\"; break;
            case '\n': value += "\\n"; break;
            case '\t': value += "\\t"; break;
            case '\r': value += "\\r"; break;
            default: value += c;
        }
    }
    return value;
}

bool register_file_type(std::u16string_view executable, const char* type_id,
                        const char* type_name, const char* extension, const char* content_type,
                        int icon_index) {
    const std::string data = xdg_data_folder();
    if (data.empty()) return false;
    const std::string name(type_id);
    if (!write_file(data + kApplicationsFolder, name + ".desktop",
                    desktop_entry(executable, type_id, type_name, content_type)))
        return false;
    if (!write_file(data + kPackagesFolder, name + ".xml",
                    mime_package(type_id, type_name, extension, content_type)))
        return false;
    // A failed icon does not stop the registration, but it makes the result false.
    const bool icon = write_file(data + kIconsFolder, name + ".svg", icon_svg(icon_index));
    // The tools scan these folders, so they run only after the files are written.
    run_tool("update-mime-database", data + "/mime");
    run_tool("update-desktop-database", data + kApplicationsFolder);
    return icon;
}

bool is_file_type_present(const char* type_id) {
    const std::string data = xdg_data_folder();
    if (data.empty()) return false;
    const std::string name(type_id);
    // Either file is enough to count as present; the icon is not looked at.
    return file_exists(data + kApplicationsFolder + "/" + name + ".desktop") ||
           file_exists(data + kPackagesFolder + "/" + name + ".xml");
}

bool is_app_path_present() {
    return true;
}

void register_app_path() {}

void register_runtime_file_types(std::u16string_view executable) {
    if (!is_file_type_present(kMvTypeId))
        register_file_type(executable, kMvTypeId, kMvTypeName, ".mv", kMvContentType, 1);
    if (!is_file_type_present(kMvdTypeId))
        register_file_type(executable, kMvdTypeId, kMvdTypeName, ".mvd", kMvdContentType, 2);
    if (!is_app_path_present()) register_app_path();
}

void reregister_runtime_file_types(std::u16string_view executable) {
    register_file_type(executable, kMvTypeId, kMvTypeName, ".mv", kMvContentType, 1);
    register_file_type(executable, kMvdTypeId, kMvdTypeName, ".mvd", kMvdContentType, 2);
    register_app_path();
}

}  // namespace mervato
