// Help texts: the lines of a text and the comment block that opens a function's body or follows
// a help-file topic line ("%" or "//" lines, or a "/*" block up to a line holding only "*/").
#pragma once

#include <cstdint>
#include <cstring>

#include "compiler/compiler.h"
#include "compiler/library_loader.h"

namespace mervato::help_text {

/// Formatted (markup) help goes to this descriptor, plain text to 1.
inline constexpr int kFormattedHelpFd = 4;

// Takes out fd=n: *fd stays -1 when it is not given.
inline int take_output_fd(EngineContext* ctx, int* nargin, int* fd) {
    int32_t n = -1;
    if (int e = take_named_int(ctx, *nargin, ctx->keyword_fd, false, &n); e == err::ok) {
        *nargin -= 2;
    } else if (e != err::unknownNamedArg) {
        return e;
    }
    *fd = n;
    return err::ok;
}

// Lines of a text: [start, end) without the line end; next is where the following line starts.
struct Line {
    int32_t start;
    int32_t end;
    int32_t next;
};
inline Line line_at(const char* text, int32_t length, int32_t at) {
    Line l{at, at, at};
    while (l.end < length && text[l.end] != '\n' && text[l.end] != '\r')
        ++l.end;
    l.next = l.end;
    if (l.next < length && text[l.next] == '\r') ++l.next;
    if (l.next < length && text[l.next] == '\n') ++l.next;
    return l;
}
inline int32_t skip_blanks(const char* text, int32_t at, int32_t end) {
    while (at < end && (text[at] == ' ' || text[at] == '\t'))
        ++at;
    return at;
}
inline bool starts_with(const char* text, int32_t at, int32_t end, const char* prefix) {
    const auto n = static_cast<int32_t>(std::strlen(prefix));
    return end - at >= n && std::memcmp(text + at, prefix, static_cast<size_t>(n)) == 0;
}
// The line without trailing blanks ends with "...".
inline bool continues(const char* text, const Line& l) {
    int32_t end = l.end;
    while (end > l.start && (text[end - 1] == ' ' || text[end - 1] == '\t'))
        --end;
    return end - l.start >= 3 && std::memcmp(text + end - 3, "...", 3) == 0;
}

// The comment block starting at `at` (after blank lines): its lines with the markers taken out,
// written or only found. Answers whether there was one.
class CommentBlock {
  public:
    CommentBlock(const char* text, int32_t length, int32_t at) : text_(text), length_(length) {
        while (at < length) {
            const Line l = line_at(text, length, at);
            if (skip_blanks(text, l.start, l.end) < l.end) break;
            at = l.next;
        }
        start_ = at;
        const Line l = line_at(text, length, at);
        const int32_t first = skip_blanks(text, l.start, l.end);
        block_ = starts_with(text, first, l.end, "/*");
        found_ =
            block_ || starts_with(text, first, l.end, "%") || starts_with(text, first, l.end, "//");
    }
    bool found() const { return found_; }

    // Calls each(text, length) for every line of the block without its marker.
    template <typename Each>
    int for_each(Each each) const {
        int32_t at = start_;
        bool first = true;
        while (at < length_) {
            const Line l = line_at(text_, length_, at);
            int32_t from = skip_blanks(text_, l.start, l.end);
            if (block_) {
                if (first) {
                    from += 2;  // the text after "/*" on its line
                } else {
                    int32_t end = l.end;
                    while (end > from && (text_[end - 1] == ' ' || text_[end - 1] == '\t'))
                        --end;
                    if (end - from == 2 && starts_with(text_, from, end, "*/")) return err::ok;
                    from = l.start;
                }
                if (!first || from < l.end)
                    if (int e = each(text_ + from, l.end - from)) return e;
            } else {
                if (starts_with(text_, from, l.end, "%"))
                    from += 1;
                else if (starts_with(text_, from, l.end, "//"))
                    from += 2;
                else
                    return err::ok;
                if (int e = each(text_ + from, l.end - from)) return e;
            }
            first = false;
            at = l.next;
        }
        return err::ok;
    }
    // 4 when the first non-empty line starts with "=", else 1.
    int descriptor() const {
        int fd = 1;
        bool decided = false;
        for_each([&](const char* line, int32_t n) {
            const int32_t at = skip_blanks(line, 0, n);
            if (decided || at == n) return 0;
            decided = true;
            if (line[at] == '=') fd = kFormattedHelpFd;
            return 0;
        });
        return fd;
    }
    // Writes the lines on fd (or on the descriptor the text chooses) in one buffered section.
    int write(EngineContext* ctx, int fd) const {
        if (fd < 0) fd = descriptor();
        if (int e = stream_set_buffering(ctx, fd, true)) return e;
        const int e = for_each([&](const char* line, int32_t n) {
            if (int w = stream_write(ctx, fd, line, n)) return w;
            return stream_write_newline(ctx, fd);
        });
        const int closed = stream_set_buffering(ctx, fd, false);
        return e ? e : closed;
    }

  private:
    const char* text_;
    int32_t length_;
    int32_t start_ = 0;
    bool block_ = false;
    bool found_ = false;
};

// The body of a function source: after its header line and the lines that continue it.
inline int32_t body_start(const char* text, int32_t length) {
    int32_t at = 0;
    while (at < length) {
        const Line l = line_at(text, length, at);
        at = l.next;
        if (!continues(text, l)) break;
    }
    return at;
}

/// Reads the text `file` with the suffix list of `suffix_letter` ('h' help, 'l' library) into
/// buffer, expanding includes `depth` levels deep (-1: none). A missing text is no error of
/// the caller's: its message is not kept and err::libNotFound is answered; err::dataOverflow
/// when it does not fit.
inline int read_text(EngineContext* ctx, const char* file, char suffix_letter, int32_t depth,
                     char* buffer, int32_t size, int32_t* length) {
    // The suffix as a suffix list: the suffix, then an empty one.
    char suffixes[kExtensionNameBytes + 2] = {};
    if (const char* suffix = get_file_suffix(ctx, suffix_letter))
        copy_cstr(suffixes, kExtensionNameBytes, suffix, -1);
    const int32_t pending = ctx->pending_message_block;
    const int e =
        read_library_source(ctx, file, static_cast<int32_t>(std::strlen(file)), suffixes, true,
                            nullptr, depth, false, buffer, size, length, nullptr, nullptr);
    if (e == err::ok) return e;
    ctx->pending_message_block = pending;
    return e == err::dataOverflow ? e : err::libNotFound;
}

}  // namespace mervato::help_text
