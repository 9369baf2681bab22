// help and the call-stack listing. help writes the comment block that opens a function's body,
// or the entry of a help file read through the "+readlib" rows; the listing names each active
// call of a function with its current line.
#include <cstring>

#include "compiler/compiler.h"
#include "compiler/help_text.h"
#include "compiler/library_loader.h"

namespace mervato {

namespace {

constexpr int kQualifiedNameBytes = 100;

constexpr char kHintUsage[] =
    "Type \"help fn\" to get help on function fn or \"help 'op'\" to get help on operator op.";
constexpr char kHintLookfor[] =
    "Type \"lookfor str\" to get a list of functions whose short description contains \"str\".";
constexpr char kNoHelp[] = "Sorry, no help about ";

// The library names are looked up from: the innermost frame's, library 0 at the base frame.
int32_t running_library(const EngineContext* ctx) {
    const int32_t library = current_library_index(ctx);
    return library < 0 ? 0 : library;
}

using namespace help_text;

// The comment of the entry named `name` in a help-file text: an entry starts with a line whose
// first column holds its topic (outside "/*" "*/" blocks); its comment follows that line.
// Answers the position after the topic line, or -1.
int32_t find_entry(const char* text, int32_t length, const char* name, int name_length) {
    bool in_block = false;
    for (int32_t at = 0; at < length;) {
        const Line l = line_at(text, length, at);
        const int32_t first = skip_blanks(text, l.start, l.end);
        if (in_block) {
            if (l.end - first >= 2 && std::memcmp(text + l.end - 2, "*/", 2) == 0) in_block = false;
        } else if (starts_with(text, first, l.end, "/*")) {
            in_block = true;
        } else if (l.end - l.start >= name_length &&
                   std::memcmp(text + l.start, name, static_cast<size_t>(name_length)) == 0) {
            const int32_t after = l.start + name_length;
            if (after == l.end || text[after] == ' ' || text[after] == '\t') return l.next;
        }
        at = l.next;
    }
    return -1;
}

// Reads the help file into the free DataStack room and writes the entry's comment. 0 written,
// err::srcNotFound for no entry, err::libNotFound for no file, or an error.
int help_from_file(EngineContext* ctx, const char* file, const char* name, int name_length,
                   int fd) {
    int32_t room = 0;
    void* low = nullptr;
    get_free_space(ctx, &room, &low);
    char* buffer = static_cast<char*>(low);
    int32_t length = 0;
    if (int e = read_text(ctx, file, 'h', -1, buffer, room, &length)) return e;
    const int32_t at = find_entry(buffer, length, name, name_length);
    if (at < 0) return err::srcNotFound;
    const CommentBlock comment(buffer, length, at);
    if (!comment.found()) return err::srcNotFound;
    return comment.write(ctx, fd);
}

// The help file of the name when it is no user function: the section of its extension row, or
// "VRK" for a core built-in; null when it is neither.
const char* help_file_of(const EngineContext* ctx, const char* name, char* section) {
    const char* found = nullptr;
    for (int32_t k = 0;; ++k) {
        const char* module = nullptr;
        const char* candidate = builtin_name_by_index(ctx, k, &module, nullptr);
        if (candidate == nullptr) break;
        if (std::strcmp(candidate, name) == 0) found = module;
    }
    if (found == nullptr) return nullptr;
    std::strncpy(section, found, kExtensionNameBytes - 1);
    section[kExtensionNameBytes - 1] = '\0';
    return section;
}

int write_line_pair(EngineContext* ctx, int fd, const char* a, const char* b, int b_length) {
    if (int e = stream_set_buffering(ctx, fd, true)) return e;
    int e = stream_write(ctx, fd, a, -1);
    if (e == err::ok && b != nullptr) e = stream_write(ctx, fd, b, b_length);
    if (e == err::ok) e = stream_write_newline(ctx, fd);
    const int closed = stream_set_buffering(ctx, fd, false);
    return e ? e : closed;
}

}  // namespace

int help(EngineContext* ctx, int nargin, int nargout, void* /*user*/) {
    int fd = -1;
    if (int e = take_output_fd(ctx, &nargin, &fd)) return e;
    if (nargin == 0) {
        if (nargout > 0) return push_logical(ctx, 1);
        const int out = fd < 0 ? 1 : fd;
        if (int e = stream_set_buffering(ctx, out, true)) return e;
        int e = stream_write(ctx, out, kHintUsage, -1);
        if (e == err::ok) e = stream_write_newline(ctx, out);
        if (e == err::ok) e = stream_write(ctx, out, kHintLookfor, -1);
        if (e == err::ok) e = stream_write_newline(ctx, out);
        const int closed = stream_set_buffering(ctx, out, false);
        if (e || closed) return e ? e : closed;
        return push_void(ctx);
    }
    char name[kQueryNameRoom];
    int length = 0;
    if (int e = get_string_into(ctx, 0, name, kQueryNameRoom - 1, &length)) {
        if (e == err::wrongType) return err::wrongType46;
        if (e != err::objTooLarge) return e;
        length = 0;
    }
    name[length] = '\0';
    drop_below(ctx, 0, 1);
    int e = err::srcNotFound;
    const int32_t row = length > 0 ? find_function(ctx, name, length, nullptr, 0,
                                                   running_library(ctx), true, nullptr)
                                   : -1;
    if (row >= 0) {
        int32_t room = 0;
        void* low = nullptr;
        get_free_space(ctx, &room, &low);
        char* buffer = static_cast<char*>(low);
        int32_t source_length = 0;
        int32_t line = 0;
        const int32_t pending = ctx->pending_message_block;
        if (get_function_source(ctx, row, buffer, room, &source_length, &line) == err::ok) {
            const CommentBlock comment(buffer, source_length, body_start(buffer, source_length));
            if (comment.found()) e = comment.write(ctx, fd);
        } else {
            ctx->pending_message_block = pending;
        }
        const char* library = nullptr;
        int32_t library_length = 0;
        char file[kExtensionNameBytes];
        if (e == err::srcNotFound &&
            function_library_name(ctx, row, &library, &library_length) == err::ok &&
            library_length < kExtensionNameBytes) {
            std::memcpy(file, library, static_cast<size_t>(library_length));
            file[library_length] = '\0';
            e = help_from_file(ctx, file, name, length, fd < 0 ? -1 : fd);
        }
    } else if (length > 0) {
        char section[kExtensionNameBytes];
        if (const char* file = help_file_of(ctx, name, section)) {
            e = help_from_file(ctx, file, name, length, fd);
            if (e == err::libNotFound) e = help_from_file(ctx, "other", name, length, fd);
        }
    }
    if (e == err::libNotFound) e = err::srcNotFound;
    if (e != err::ok && e != err::srcNotFound) return e;
    if (nargout > 0) return push_logical(ctx, e == err::ok ? 1 : 0);
    if (e == err::srcNotFound) {
        if (int w = write_line_pair(ctx, fd < 0 ? 1 : fd, kNoHelp, name, length)) return w;
    }
    return push_void(ctx);
}

int call_stack(EngineContext* ctx, int nargin, int nargout, void* /*user*/) {
    bool all = false;
    if (nargin > 0) {
        char option[8];
        int length = 0;
        const int e = get_string_into(ctx, 0, option, sizeof option, &length);
        if (e == err::wrongType) return err::wrongType46;
        if (e != err::ok || length != 3 || std::memcmp(option, "all", 3) != 0)
            return e == err::ok || e == err::objTooLarge ? err::unknownOpt : e;
        drop_below(ctx, 0, 1);
        all = true;
    }
    if (nargout > 0) {
        if (int e = make_list(ctx, 0, false, nullptr, 0)) return e;
    } else if (int e = stream_set_buffering(ctx, 1, true)) {
        return e;
    }
    int e = err::ok;
    int32_t index = ctx->innermost_frame;
    // An innermost frame of no function entered from native code is the wrapper running the
    // listing; past it, a frame entered from native code is the last one listed.
    if (index >= 0 && !is_base_frame(frame_at(ctx, index)) &&
        frame_at(ctx, index)->caller_kind == 0 && frame_at(ctx, index)->function_id == -1)
        index = previous_frame(ctx, index);
    while (e == err::ok && index >= 0) {
        const CallFrame* f = frame_at(ctx, index);
        if (is_base_frame(f)) break;
        if (f->function_id >= 0 || f->function_id == kInlineFunctionId) {
            char text[kQualifiedNameBytes] = "(inline)";
            int position = 0;
            if (f->function_id >= 0)
                format_function_name(ctx, f->function_id, text, sizeof text, &position);
            const int32_t line = f->line;
            if (nargout > 0) {
                e = make_list(ctx, 0, false, "", 0);
                if (e == err::ok) e = push_string(ctx, -1, text);
                if (e == err::ok) e = make_list(ctx, 1, true, "name", -1);
                if (e == err::ok) e = push_real(ctx, line);
                if (e == err::ok) e = make_list(ctx, 1, true, "line", -1);
                if (e == err::ok) e = make_list(ctx, 1, true, nullptr, 0);
            } else {
                char number[16];
                int digits = 0;
                number[digits++] = ';';
                char reversed[12];
                int n = 0;
                uint32_t value = line < 0 ? 0u : static_cast<uint32_t>(line);
                do {
                    reversed[n++] = static_cast<char>('0' + value % 10);
                    value /= 10;
                } while (value != 0);
                while (n > 0)
                    number[digits++] = reversed[--n];
                e = stream_write(ctx, 1, text, -1);
                if (e == err::ok) e = stream_write(ctx, 1, number, digits);
                if (e == err::ok) e = stream_write_newline(ctx, 1);
            }
        }
        if (f->caller_kind == 0 && !all) break;
        index = previous_frame(ctx, index);
    }
    if (nargout > 0) return e ? e : struct_array_from_list(ctx);
    const int closed = stream_set_buffering(ctx, 1, false);
    if (e || closed) return e ? e : closed;
    return push_void(ctx);
}

}  // namespace mervato
