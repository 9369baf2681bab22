// lookfor: searches the public definitions of every library, the help file of every library and
// table section, and the help files "VRK" and "other" for a text in a name or a short
// description (the second line of a comment block). Each match is written once as a help link
// followed by its short description; the links written are recorded in a quarter of the free
// DataStack, the rest holds the text being searched.
#include <cstring>

#include "compiler/compiler.h"
#include "compiler/help_text.h"
#include "compiler/introspection.h"
#include "compiler/library_loader.h"
#include "engine/function_rows.h"

namespace mervato {

namespace {

using namespace help_text;

constexpr int kSearchRoom = 128;
constexpr int32_t kNamePartBytes = 100;  // class and name parts of a link are cut here
constexpr char kLinkOpen[] = "##[[help:";
constexpr char kLinkClose[] = "]]## ";

char fold(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool contains_folded(const char* text, int32_t n, const char* part, int32_t m) {
    for (int32_t i = 0; i + m <= n; ++i) {
        int32_t j = 0;
        while (j < m && fold(text[i + j]) == fold(part[j]))
            ++j;
        if (j == m) return true;
    }
    return false;
}

struct Span {
    const char* text = "";
    int32_t length = 0;
};

class Search {
  public:
    Search(EngineContext* ctx, int fd, const char* text, int32_t length)
        : ctx_(ctx), fd_(fd), text_(text), length_(length) {
        int32_t room = 0;
        void* low = nullptr;
        get_free_space(ctx, &room, &low);
        seen_ = static_cast<char*>(low);
        seen_size_ = room / 4;
        buffer_ = seen_ + seen_size_;
        buffer_size_ = room - seen_size_;
    }

    int run() {
        for (int32_t r = 0; r < ctx_->function_count; ++r) {
            const FunctionTableEntry& row = function_rows(ctx_)[r];
            if (row.kind != kRowLibrary || row.name_or_library == 0) continue;
            const char* name = nullptr;
            int length = 0;
            if (get_function_name(ctx_, r, &name, &length) != err::ok ||
                length >= kExtensionNameBytes)
                continue;
            char file[kExtensionNameBytes];
            copy_cstr(file, kExtensionNameBytes, name, length);
            if (int e = search_library(file)) return e;
            if (int e = search_help_file(file)) return e;
            if (poll_abort(ctx_)) return err::halted;
        }
        for (int32_t k = 0;; ++k) {
            const char* section = nullptr;
            if (builtin_name_by_index(ctx_, k, &section, nullptr) == nullptr) break;
            if (section == nullptr || section[0] == '\0' || std::strcmp(section, "VRK") == 0 ||
                section_seen_before(k, section))
                continue;
            if (int e = search_help_file(section)) return e;
        }
        if (int e = search_help_file("VRK")) return e;
        return search_help_file("other");
    }

  private:
    // A section whose help file was searched already: one at an earlier row.
    bool section_seen_before(int32_t k, const char* section) const {
        for (int32_t j = 0; j < k; ++j) {
            const char* earlier = nullptr;
            builtin_name_by_index(ctx_, j, &earlier, nullptr);
            if (earlier != nullptr && std::strcmp(earlier, section) == 0) return true;
        }
        return false;
    }

    int search_library(const char* file) {
        int32_t length = 0;
        const int e = read_text(ctx_, file, 'l', kIncludeDepth, buffer_, buffer_size_, &length);
        if (e == err::libNotFound) return err::ok;
        if (e != err::ok) return e;
        int32_t position = -1;
        int32_t line = 1;
        uint8_t private_byte = 0;
        for (;;) {
            Span name;
            Span class_name;
            if (next_function_in_source(ctx_, buffer_, length, &position, &line, &name.text,
                                        &name.length, &class_name.text, &class_name.length,
                                        &private_byte, false, true) != err::ok)
                return err::ok;  // the end of the text, or a definition the scan cannot read
            if (private_byte != 0) continue;
            const int32_t body = position + body_start(buffer_ + position, length - position);
            if (int w = test(class_name, name, buffer_, length, body)) return w;
        }
    }

    // Every entry of a help file: a line whose first column holds its topic ([class "::"]
    // name), outside "/*" "*/" blocks; its comment follows.
    int search_help_file(const char* file) {
        int32_t length = 0;
        const int e = read_text(ctx_, file, 'h', -1, buffer_, buffer_size_, &length);
        if (e == err::libNotFound) return err::ok;
        if (e != err::ok) return e;
        const char* text = buffer_;
        bool in_block = false;
        for (int32_t at = 0; at < length;) {
            const Line l = line_at(text, length, at);
            const int32_t first = skip_blanks(text, l.start, l.end);
            if (in_block) {
                if (l.end - first >= 2 && std::memcmp(text + l.end - 2, "*/", 2) == 0)
                    in_block = false;
            } else if (starts_with(text, first, l.end, "/*")) {
                in_block = true;
            } else if (first == l.start && first < l.end && !starts_with(text, first, l.end, "%") &&
                       !starts_with(text, first, l.end, "//")) {
                int32_t end = first;
                while (end < l.end && text[end] != ' ' && text[end] != '\t')
                    ++end;
                Span class_name;
                Span name{text + first, end - first};
                for (int32_t i = first; i + 1 < end; ++i) {
                    if (text[i] == ':' && text[i + 1] == ':') {
                        class_name = {text + first, i - first};
                        name = {text + i + 2, end - i - 2};
                        break;
                    }
                }
                if (int w = test(class_name, name, text, length, l.next)) return w;
            }
            at = l.next;
        }
        return err::ok;
    }

    // Writes the link and short description of a definition or entry when its name or its
    // short description holds the searched text and its link was not written before.
    int test(Span class_name, Span name, const char* text, int32_t length, int32_t comment_at) {
        Span description;
        const CommentBlock comment(text, length, comment_at);
        if (comment.found()) {
            int index = 0;
            comment.for_each([&](const char* line, int32_t n) {
                if (index++ == 1) description = {line, n};
                return 0;
            });
        }
        if (!contains_folded(name.text, name.length, text_, length_) &&
            !contains_folded(description.text, description.length, text_, length_))
            return err::ok;
        char link[sizeof kLinkOpen + 4 * kNamePartBytes + 8 + sizeof kLinkClose];
        const int32_t link_length = format_link(class_name, name, link);
        if (seen(link, link_length)) return err::ok;
        record(link, link_length);
        if (int e = stream_set_buffering(ctx_, fd_, true)) return e;
        int e = stream_write(ctx_, fd_, link, link_length);
        if (e == err::ok) e = stream_write(ctx_, fd_, description.text, description.length);
        if (e == err::ok) e = stream_write_newline(ctx_, fd_);
        const int closed = stream_set_buffering(ctx_, fd_, false);
        return e ? e : closed;
    }

    // "##[[help:" [class "::"] topic "|" [class "::"] name "]]## ": the topic is the name, "||"
    // written "oror" so that it holds no separator.
    static int32_t format_link(Span class_name, Span name, char* out) {
        int32_t n = 0;
        auto add = [&](const char* s, int32_t length) {
            if (length > kNamePartBytes) length = kNamePartBytes;
            std::memcpy(out + n, s, static_cast<size_t>(length));
            n += length;
        };
        auto add_qualified = [&](Span topic) {
            if (class_name.length > 0) {
                add(class_name.text, class_name.length);
                add("::", 2);
            }
            add(topic.text, topic.length);
        };
        add(kLinkOpen, sizeof kLinkOpen - 1);
        const bool oror = name.length == 2 && std::memcmp(name.text, "||", 2) == 0;
        add_qualified(oror ? Span{"oror", 4} : name);
        add("|", 1);
        add_qualified(name);
        add(kLinkClose, sizeof kLinkClose - 1);
        return n;
    }

    // The record area holds the links written, each followed by a NUL.
    bool seen(const char* link, int32_t length) const {
        for (int32_t at = 0; at < seen_used_;) {
            const auto n = static_cast<int32_t>(std::strlen(seen_ + at));
            if (n == length && std::memcmp(seen_ + at, link, static_cast<size_t>(n)) == 0)
                return true;
            at += n + 1;
        }
        return false;
    }
    // A full record area records no more links; the search goes on.
    void record(const char* link, int32_t length) {
        if (seen_size_ - seen_used_ < length + 1) return;
        std::memcpy(seen_ + seen_used_, link, static_cast<size_t>(length));
        seen_used_ += length;
        seen_[seen_used_++] = '\0';
    }

    EngineContext* ctx_;
    int fd_;
    const char* text_;
    int32_t length_;
    char* seen_ = nullptr;
    int32_t seen_size_ = 0;
    int32_t seen_used_ = 0;
    char* buffer_ = nullptr;
    int32_t buffer_size_ = 0;
};

}  // namespace

int lookfor_text(EngineContext* ctx, int fd, const char* text, int32_t length) {
    return Search(ctx, fd, text, length).run();
}

int lookfor(EngineContext* ctx, int nargin, int /*nargout*/, void* /*user*/) {
    int fd = -1;
    if (int e = take_output_fd(ctx, &nargin, &fd)) return e;
    if (nargin != 1) return err::badArg;
    char text[kSearchRoom];
    int length = 0;
    if (int e = get_string_into(ctx, 0, text, kSearchRoom, &length)) {
        if (e == err::wrongType) return err::wrongType46;
        return e;
    }
    drop_below(ctx, 0, 1);
    if (int e = lookfor_text(ctx, fd < 0 ? kFormattedHelpFd : fd, text, length)) return e;
    return push_void(ctx);
}

}  // namespace mervato
