// The process-wide library search path and its candidate expansion. Candidates are built in a
// 256-byte buffer; one that would not fit is skipped whole, never cut, so a probe never sees a
// path other than the one the template describes.
#include <cstring>

#include "engine/call_paths.h"
#include "engine/engine.h"

namespace mervato {

namespace {

// Templates separated by ";". An empty template expands to just the name and its suffix, so this
// initial value, two empty templates, looks the name up with no directory in front.
char g_path[kLibraryPathChars + 1] = ";";
char g_separator = '/';

// A candidate under construction; overflow marks it as too long to use.
struct Candidate {
    // One byte more than the limit, kept for the terminator that finish writes; until then the
    // text is not NUL-terminated.
    char text[kCandidateChars + 1];
    int length = 0;
    bool overflow = false;

    void put(const char* bytes, int count) {
        // A piece goes in whole or not at all: at length 250, five more characters fit and six set
        // overflow. The flag is never cleared and later, shorter pieces may still land, so the
        // text is meaningless once it is set.
        if (length + count > kCandidateChars) {
            overflow = true;
            return;
        }
        std::memcpy(text + length, bytes, static_cast<size_t>(count));
        length += count;
    }
    void put(char c) { put(&c, 1); }
    void put_name(const char* name, const char* suffix) {
        put(name, str_len(name));
        if (suffix && suffix[0] != '\0') {
            put('.');
            put(suffix, str_len(suffix));
        }
    }
    const char* finish() {
        text[length] = '\0';
        return text;
    }
};

bool has_placeholder(const char* t, int n) {
    for (int k = 0; k + 1 < n; ++k)
        if (t[k] == '%' && (t[k + 1] == 'f' || t[k + 1] == 'b' || t[k + 1] == 's')) return true;
    return false;
}

// Expands one template of n characters into the candidate.
void expand_template(Candidate* c, const char* t, int n, const char* name, const char* suffix) {
    // A template without a placeholder names a directory: "lib" with name "foo" and suffix "m"
    // gives "lib/foo.m", as does "lib/%b%s".
    const bool directory = !has_placeholder(t, n);
    const bool with_suffix = suffix && suffix[0] != '\0';
    for (int k = 0; k < n; ++k) {
        if (t[k] == '%' && k + 1 < n) {
            const char p = t[k + 1];
            if (p == '%') {
                c->put('%');
                ++k;
                continue;
            }
            if (!directory && (p == 'f' || p == 'b' || p == 's')) {
                if (p == 'f') c->put_name(name, suffix);
                if (p == 'b') c->put(name, str_len(name));
                // The dot comes with the suffix, so a missing suffix leaves no trailing dot
                // behind.
                if (p == 's' && with_suffix) {
                    c->put('.');
                    c->put(suffix, str_len(suffix));
                }
                ++k;
                continue;
            }
        }
        // A "%" that ends the template or precedes some other character is kept as it stands.
        c->put(t[k]);
    }
    if (directory) {
        // An empty template gets no separator, which would turn the bare name into a path from the
        // root.
        if (c->length > 0 && c->text[c->length - 1] != g_separator) c->put(g_separator);
        c->put_name(name, suffix);
    }
}

}  // namespace

bool name_is_plain(const char* name) {
    for (const char* p = name; *p; ++p) {
        // Unsigned, so that bytes from 0x80 up do not compare as negative and fall below 0x20.
        const auto c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':') return false;
        if (c == '.' && p[1] == '.') return false;
    }
    return true;
}

void set_path_separator(char separator) {
    g_separator = separator;
    bump_function_generation();
}
char path_separator() {
    return g_separator;
}

void set_library_path(const char* text, int length) {
    // This empties the path before the copy, so text must not point into the buffer that
    // library_path returns.
    g_path[0] = '\0';
    copy_cstr(g_path, kLibraryPathChars, text, length);
    g_path[kLibraryPathChars] = '\0';
    bump_function_generation();
}

void add_library_path(const char* text, int length) {
    int p = str_len(g_path);
    const int n = length < 0 ? str_len(text) : length;
    // The ";" goes in even when the path is empty: adding "lib" then gives ";lib", whose empty
    // first template is tried before "lib".
    append_cstr(g_path, &p, ";", kLibraryPathChars + 1);
    append_bytes(g_path, &p, text, n, kLibraryPathChars + 1);
    g_path[p] = '\0';
    bump_function_generation();
}

const char* library_path() {
    // This is the live buffer, so its text changes with the next set or add.
    return g_path;
}

bool is_url_path(const char* path) {
    int k = 0;
    while ((path[k] >= 'a' && path[k] <= 'z') || (path[k] >= 'A' && path[k] <= 'Z'))
        ++k;
    // Two letters at least, so "C:" counts as a drive and "http:" as a URL.
    return k >= 2 && path[k] == ':';
}

int resolve_library_path(const char* name, const char* suffix, const char* base, char* out_path,
                         LibraryProbe probe, char* buffer, int32_t size, int32_t* out_length,
                         uint8_t* out_url) {
    if (probe == nullptr) return err::fileNotFound;
    auto try_candidate = [&](Candidate& c) {
        if (c.overflow) return false;
        const char* path = c.finish();
        const bool url = is_url_path(path);
        if (probe(path, url, buffer, size, out_length) != 0) return false;
        if (out_url) *out_url = url ? 1 : 0;
        // out_path needs room for kCandidateChars + 1 bytes, and like out_url it is written only
        // once the probe has accepted.
        if (out_path) std::memcpy(out_path, path, static_cast<size_t>(c.length) + 1);
        return true;
    };
    if (base) {
        Candidate c;
        // Base "a/b/main.m" with name "foo" and suffix "m" gives "a/b/foo.m"; a base without a
        // separator gives "foo.m".
        const char* last = std::strrchr(base, g_separator);
        if (last && last > base) {
            c.put(base, static_cast<int>(last - base));
            c.put(g_separator);
        }
        c.put_name(name, suffix);
        if (try_candidate(c)) return 0;
    }
    for (const char* t = g_path;;) {
        const char* end = std::strchr(t, ';');
        const int n = end ? static_cast<int>(end - t) : str_len(t);
        Candidate c;
        expand_template(&c, t, n, name, suffix);
        if (try_candidate(c)) return 0;
        // The end is tested after the try, so the last template, which no ";" follows, is still
        // probed.
        if (!end) break;
        t = end + 1;
    }
    return err::fileNotFound;
}

int readlib_path_hook(EngineContext*, const char* name, const char* suffix, const char* base,
                      char* buffer, int32_t size, int32_t* out_length, int32_t* out_first_line,
                      uint8_t* out_restricted, void* user) {
    // Set before the name is checked, so a refused name leaves them defined too.
    if (out_length) *out_length = 0;
    if (out_first_line) *out_first_line = 1;
    if (name == nullptr || !name_is_plain(name)) return err::fileNotFound;
    // The URL test lands in out_restricted, so a library accepted from a URL is marked restricted.
    // A null user becomes a null probe and answers err::fileNotFound.
    return resolve_library_path(name, suffix, base, nullptr, reinterpret_cast<LibraryProbe>(user),
                                buffer, size, out_length, out_restricted);
}

}  // namespace mervato
