// The host's file table: "fopen" and the four stream hooks over 32 process-wide slots, the
// library reader hook and the character-set hook. Its rows keep this order (positions are part
// of compiled code). Slot i answers to descriptor base + i once the first fopen has reserved
// the base; before that no descriptor is the host's. Writes go through the C stream's buffer:
// a failure the system reports, whenever a flush meets it, is raised with the system's reason
// by that write, the flush or the close, so that no byte is lost without a word.
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "host/host_internal.h"
#include "text/text.h"

namespace mervato {

namespace {

using Utf16Encoder = int64_t (*)(const char16_t*, int64_t, char*);

constexpr int kHostFiles = 32;
constexpr int kReservedDescriptors = 1024;
// The longest name fopen encodes: Linux refuses longer paths anyway.
constexpr int kNameUnits = 4096;

enum class LastAccess : uint8_t { none, read, write };

struct HostFileSlot {
    std::FILE* file = nullptr;  // null: the slot is free
    uint16_t text_mode = 0;     // line ends are CR LF on disk, LF in the engine
    uint16_t pending_cr = 0;    // the last byte delivered in text mode was a CR
    LastAccess last = LastAccess::none;  // C streams need a seek between reading and writing
    // The system's error number of a write failure that no caller raised yet (a seek, or a
    // read after writing, flushed the buffer): the next flush or the close raises it.
    int unreported = 0;
    std::string name;  // as opened, for the message of a failure at exit
};

std::array<HostFileSlot, kHostFiles> g_files{};
int32_t g_descriptor_base = -1;

HostFileSlot* slot_of(int fd) {
    if (g_descriptor_base < 0 || fd < g_descriptor_base || fd >= g_descriptor_base + kHostFiles)
        return nullptr;
    HostFileSlot* s = &g_files[static_cast<size_t>(fd - g_descriptor_base)];
    return s->file != nullptr ? s : nullptr;
}

// The read/write error with the system's reason for the error number.
int failed(EngineContext* ctx, int system_error) {
    return raise_error_with_reason(ctx, err::ioErr, std::strerror(system_error));
}

// The system's error number of a failed write or flush (EIO when it set none); the stream's
// error flag is cleared for the next try.
int refusal(std::FILE* f) {
    const int lost = errno != 0 ? errno : EIO;
    clearerr_unlocked(f);
    return lost;
}

// 0, or the error number of the flush.
int flush_file(std::FILE* f) {
    errno = 0;
    return std::fflush(f) == 0 ? 0 : refusal(f);
}

// A flush before the stream is positioned elsewhere: the C library's seek would flush too, and
// answer only that it failed. 0, or the error number, kept for the next flush or the close.
int flush_before_seek(HostFileSlot* s) {
    const int lost = s->last == LastAccess::write ? flush_file(s->file) : 0;
    if (s->unreported == 0) s->unreported = lost;
    return lost;
}

// Switching between reading and writing on one C stream needs a positioning call between.
void switch_to(HostFileSlot* s, LastAccess next) {
    if (s->last != LastAccess::none && s->last != next) {
        flush_before_seek(s);
        std::fseek(s->file, 0, SEEK_CUR);
    }
    s->last = next;
}

// Closes the file and frees the slot; the error number of the bytes that never reached the
// file (an earlier unreported failure first, else the close's own flush), or 0.
int close_slot(HostFileSlot* s) {
    int lost = s->unreported;
    errno = 0;
    if (std::fclose(s->file) != 0 && lost == 0) lost = errno != 0 ? errno : EIO;
    *s = HostFileSlot{};
    return lost;
}

// 0, or the error number of the write.
int write_bytes(std::FILE* f, const char* bytes, size_t n) {
    errno = 0;
    return n == 0 || fwrite_unlocked(bytes, 1, n, f) == n ? 0 : refusal(f);
}

// Converts n bytes at data in place: CR becomes LF, a LF right after a CR (also one delivered
// by an earlier read) is dropped. Answers the bytes kept.
int convert_text(HostFileSlot* s, char* data, size_t n) {
    size_t in = 0;
    size_t kept = 0;
    if (n > 0 && s->pending_cr != 0 && data[0] == '\n') in = 1;
    s->pending_cr = 0;
    // Runs without a CR move down as they are; each CR becomes a LF and swallows a LF after it.
    while (in < n) {
        const void* cr = std::memchr(data + in, '\r', n - in);
        const size_t run = cr ? static_cast<size_t>(static_cast<const char*>(cr) - (data + in))
                              : n - in;
        if (kept != in) std::memmove(data + kept, data + in, run);
        kept += run;
        in += run;
        if (cr == nullptr) break;
        data[kept++] = '\n';
        ++in;
        if (in == n) {
            s->pending_cr = 1;
        } else if (data[in] == '\n') {
            ++in;
        }
    }
    return static_cast<int>(kept);
}

// After a CR, a LF waiting in the file is taken at once, so that the end-of-file test after a
// line read in text mode sees the file's end.
void absorb_line_feed(HostFileSlot* s) {
    if (s->pending_cr == 0) return;
    const int c = getc_unlocked(s->file);
    if (c == '\n') {
        s->pending_cr = 0;
    } else if (c != EOF) {
        ungetc(c, s->file);
    }
}

// fopen(name [, mode]): the name's characters encoded as UTF-8 are the file name.
int fopen(EngineContext* ctx, int nargin, int /*nargout*/, void* /*user*/) {
    if (g_descriptor_base < 0) g_descriptor_base = allocate_fd_numbers(ctx, kReservedDescriptors);
    char mode[2] = {'r', '\0'};
    if (nargin == 2) {
        // Only the first two letters of the mode count.
        char* text = nullptr;
        int length = 0;
        if (int e = get_string(ctx, 0, &text, &length)) return e;
        if (length > 0) mode[0] = text[0];
        if (length > 1) mode[1] = text[1];
    }
    const int name_depth = nargin - 1;
    if (!is_string(ctx, name_depth)) return err::wrongType46;
    int32_t numel = 0;
    void* units = nullptr;
    int32_t dims[8];
    int32_t ndims = 0;
    int32_t size = 0;
    uint8_t is_unsigned = 0;
    if (int e = get_int_array(ctx, name_depth, &ndims, dims, &numel, &size, &is_unsigned, &units))
        return e;
    char name[3 * kNameUnits + 1];
    const bool fits = numel <= kNameUnits;
    if (fits) utf16_to_utf8(static_cast<const char16_t*>(units), numel, name);
    drop_below(ctx, 0, nargin);

    HostFileSlot* slot = nullptr;
    for (HostFileSlot& s : g_files)
        if (s.file == nullptr) {
            slot = &s;
            break;
        }
    if (slot == nullptr) return err::tooManyOpenFiles;
    const char* open_mode = nullptr;
    switch (mode[0]) {
        case 'r': open_mode = "rb"; break;
        case 'a': open_mode = "r+b"; break;  // an existing file only
        case 'w': open_mode = "w+b"; break;
        default: return err::unknownOpt;
    }
    std::FILE* f = fits ? std::fopen(name, open_mode) : nullptr;
    if (f == nullptr) return push_real(ctx, -1.0);
    if (mode[0] == 'a') std::fseek(f, 0, SEEK_END);
    *slot = HostFileSlot{};
    slot->file = f;
    slot->text_mode = mode[1] == 't' ? 1 : 0;
    slot->name = name;
    return push_real(ctx, static_cast<double>(g_descriptor_base + (slot - g_files.data())));
}

std::array<ExtensionEntry, kHostFileIoRows + 1> build_table() {
    std::array<ExtensionEntry, kHostFileIoRows + 1> t{};
    // The fopen row carries the text encoder as its user word; its handler does not use it.
    void* encoder = reinterpret_cast<void*>(static_cast<Utf16Encoder>(utf16_to_utf8));
    int k = 0;
    t[k++] = extension_row("@VRK");
    t[k++] = extension_row("fopen", as_handler(fopen), 1, 2, 1, 1, encoder);
    t[k++] = extension_row("+read", as_handler(host_file_read), kByteAtATime);
    t[k++] = extension_row("+write", as_handler(host_file_write), kLineFeed);
    t[k++] = extension_row("+fclose", as_handler(host_file_close));
    t[k++] = extension_row("+iocontrol", as_handler(host_file_iocontrol));
    t[k++] = extension_row("+readlib", as_handler(readlib_path_hook));
    t[k++] = extension_row("+convertcharset", as_handler(convert_charset_hook));
    t[k] = ExtensionEntry{};
    return t;
}

}  // namespace

ExtensionEntry* host_file_io_table() {
    static std::array<ExtensionEntry, kHostFileIoRows + 1> table = build_table();
    return table.data();
}

int host_file_write(EngineContext* ctx, int fd, const char* data, int length, void*) {
    HostFileSlot* s = slot_of(fd);
    if (s == nullptr) return err::badFileID;
    switch_to(s, LastAccess::write);
    const size_t n = length > 0 ? static_cast<size_t>(length) : 0;
    int e = err::ok;
    if (s->text_mode == 0) {
        e = write_bytes(s->file, data, n);
    } else {
        size_t run = 0;
        for (size_t k = 0; k < n && e == 0; ++k) {
            const char c = data[k];
            if (c != '\r' && c != '\n') continue;
            e = write_bytes(s->file, data + run, k - run);
            if (e == 0) e = write_bytes(s->file, "\r\n", 2);
            // CR LF and LF CR are one line end.
            if (k + 1 < n && (data[k + 1] == '\r' || data[k + 1] == '\n') && data[k + 1] != c) ++k;
            run = k + 1;
        }
        if (e == 0) e = write_bytes(s->file, data + run, n - run);
    }
    return e != 0 ? failed(ctx, e) : err::ok;
}

int host_file_read(EngineContext*, int fd, char* buffer, int length, int* count, void*) {
    HostFileSlot* s = slot_of(fd);
    if (s == nullptr) return err::badFileID;
    switch_to(s, LastAccess::read);
    *count = 0;
    if (length <= 0) return err::ok;
    std::FILE* f = s->file;
    int delivered = 0;
    if (s->text_mode == 0) {
        delivered = static_cast<int>(fread_unlocked(buffer, 1, static_cast<size_t>(length), f));
    } else if (length == 1) {
        // The stream layer's line mode asks one byte a call.
        for (;;) {
            const int c = getc_unlocked(f);
            if (c == EOF) break;
            buffer[0] = static_cast<char>(c);
            delivered = convert_text(s, buffer, 1);
            if (delivered == 1) break;
        }
    } else {
        while (delivered < length) {
            const size_t n = fread_unlocked(buffer + delivered, 1,
                                            static_cast<size_t>(length - delivered), f);
            if (n == 0) break;
            delivered += convert_text(s, buffer + delivered, n);
        }
    }
    if (s->text_mode != 0) absorb_line_feed(s);
    if (ferror_unlocked(f) != 0) {
        clearerr_unlocked(f);
        return err::ioErr;
    }
    *count = delivered;
    return delivered > 0 ? err::ok : err::eof;
}

int host_file_close(EngineContext* ctx, int fd, void*) {
    int lost = 0;
    if (fd == -1) {
        // Every file is closed; the first failure is the one raised.
        for (HostFileSlot& s : g_files)
            if (s.file != nullptr) {
                const int e = close_slot(&s);
                if (lost == 0) lost = e;
            }
    } else {
        HostFileSlot* s = slot_of(fd);
        if (s == nullptr) return err::badFileID;
        lost = close_slot(s);
    }
    return lost != 0 ? failed(ctx, lost) : err::ok;
}

int host_file_iocontrol(EngineContext* ctx, int fd, IoControlRequest request, int32_t* value,
                        void*) {
    HostFileSlot* s = slot_of(fd);
    if (s == nullptr) return err::badFileID;
    std::FILE* f = s->file;
    const int32_t in = value != nullptr ? *value : 0;
    switch (request) {
        case IoControlRequest::end_of_file: {
            int at_end = 0;
            if (s->last == LastAccess::write) {
                // Written bytes count once they reach the file.
                struct stat st{};
                if (const int lost = flush_file(f)) return failed(ctx, lost);
                if (fstat(fileno(f), &st) != 0) return err::ioErr;
                const off_t position = ftello(f);
                if (position < 0) return err::ioErr;
                at_end = position >= st.st_size ? 1 : 0;
            } else {
                // One byte looked at and put back: no system call while the buffer holds data.
                const int c = getc_unlocked(f);
                if (c == EOF) {
                    if (ferror_unlocked(f) != 0) {
                        clearerr_unlocked(f);
                        return err::ioErr;
                    }
                    clearerr_unlocked(f);
                    at_end = 1;
                } else {
                    ungetc(c, f);
                }
                s->last = LastAccess::read;
            }
            if (value != nullptr) *value = at_end;
            return err::ok;
        }
        case IoControlRequest::seek_begin:
        case IoControlRequest::seek_current:
        case IoControlRequest::seek_end: {
            const int whence = request == IoControlRequest::seek_begin     ? SEEK_SET
                               : request == IoControlRequest::seek_current ? SEEK_CUR
                                                                           : SEEK_END;
            if (flush_before_seek(s) != 0) return err::ioErr;
            s->pending_cr = 0;
            s->last = LastAccess::none;
            return fseeko(f, in, whence) == 0 ? err::ok : err::ioErr;
        }
        case IoControlRequest::tell: {
            const off_t position = ftello(f);
            if (position < 0 || position > INT32_MAX) return err::ioErr;
            if (value != nullptr) *value = static_cast<int32_t>(position);
            return err::ok;
        }
        case IoControlRequest::flush: {
            const int earlier = std::exchange(s->unreported, 0);
            const int lost = flush_file(f);
            if (earlier != 0 || lost != 0) return failed(ctx, earlier != 0 ? earlier : lost);
            return err::ok;
        }
        default:
            return err::illegal;
    }
}

void clear_host_file_table() {
    g_files.fill(HostFileSlot{});
}

std::vector<std::string> close_all_host_files() {
    std::vector<std::string> failures;
    for (HostFileSlot& s : g_files) {
        if (s.file == nullptr) continue;
        const std::string name = s.name;
        if (const int lost = close_slot(&s))
            failures.push_back("cannot write " + name + ": " + std::strerror(lost));
    }
    return failures;
}

}  // namespace mervato
