// The console host's hook rows. Descriptor 0 reads the process's standard input, descriptors 1
// and 3 go to standard output, 2 to standard error; library files are read from local paths
// only: every URL is answered as not found; a library text that declares an 8-bit charset is
// converted to UTF-8. Output goes straight to the process's streams: a program runs once. A
// write or flush the system refuses raises the read/write error with the system's reason, and
// is remembered for the exit status, which a program that catches the error cannot change.
#include "tools/vrk/console_hooks.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "text/text.h"

namespace mervato::vrk {

namespace {

volatile std::sig_atomic_t g_interrupted = 0;
ConsoleStreams* g_streams = nullptr;
// The system's error number of the first refused write to standard output and to standard
// error, 0 while none was refused.
int g_stdout_lost = 0;
int g_stderr_lost = 0;

void on_sigint(int) {
    g_interrupted = 1;
}

std::FILE* stream_of(int fd) {
    if (fd == 1 || fd == 3) return stdout;
    if (fd == 2) return stderr;
    return nullptr;
}

// Remembers the refusal of f's write for the exit status and clears the stream's error flag
// for the next try; answers the system's error number.
int remember_refusal(std::FILE* f) {
    const int reason = errno != 0 ? errno : EIO;
    int& lost = f == stdout ? g_stdout_lost : g_stderr_lost;
    if (lost == 0) lost = reason;
    std::clearerr(f);
    return reason;
}

// The read/write error with the system's reason for f's refused write.
int refused(EngineContext* ctx, std::FILE* f) {
    return raise_error_with_reason(ctx, err::ioErr, std::strerror(remember_refusal(f)));
}

int flush(EngineContext* ctx, std::FILE* f) {
    errno = 0;
    return std::fflush(f) == 0 ? static_cast<int>(err::ok) : refused(ctx, f);
}

int write_hook(EngineContext* ctx, int fd, const char* bytes, int length, void*) {
    std::FILE* f = stream_of(fd);
    if (f == nullptr) return err::badFileID;
    if (length <= 0) return err::ok;
    const size_t n = static_cast<size_t>(length);
    // Standard output is buffered: what the program wrote there comes out before its errors. A
    // refusal found by this flush is no fault of the error stream's write; the exit reports it.
    errno = 0;
    if (f == stderr && std::fflush(stdout) != 0) remember_refusal(stdout);
    errno = 0;
    return std::fwrite(bytes, 1, n, f) == n ? static_cast<int>(err::ok) : refused(ctx, f);
}

// Descriptor 0; the stream layer asks one byte at a time for the line reads (flag byte 0), so a
// line read never takes more of the input than its line.
int read_hook(EngineContext*, int fd, char* buffer, int maximum, int* count, void*) {
    if (fd != 0) return err::badFileID;
    ConsoleStreams& s = *g_streams;
    *count = 0;
    if (s.input_is_program) return err::eof;
    std::fflush(stdout);  // a prompt written before the read is seen before the program waits
    const int n = static_cast<int>(std::fread(buffer, 1, static_cast<size_t>(maximum), stdin));
    *count = n;
    if (n > 0) return err::ok;
    return std::ferror(stdin) ? static_cast<int>(err::ioErr) : static_cast<int>(err::eof);
}

int buffering_hook(EngineContext* ctx, int fd, int, void*) {
    std::FILE* f = stream_of(fd);
    if (f == nullptr) return err::badFileID;
    return flush(ctx, f);
}

bool input_at_end() {
    const ConsoleStreams& s = *g_streams;
    if (s.input_is_program) return true;
    const int c = std::getc(stdin);
    if (c == EOF) return true;
    std::ungetc(c, stdin);
    return false;
}

int control_hook(EngineContext* ctx, int fd, IoControlRequest request, int32_t* value, void*) {
    if (fd == 0) {
        if (request != IoControlRequest::end_of_file) return err::notSupported;
        *value = input_at_end() ? 1 : 0;
        return err::ok;
    }
    std::FILE* f = stream_of(fd);
    if (f == nullptr) return err::badFileID;
    if (request != IoControlRequest::flush) return err::notSupported;
    return flush(ctx, f);
}

// The probe behind "+readlib": local files only.
int read_host_library(const char* path, bool is_url, char* buffer, int32_t size,
                      int32_t* out_length) {
    if (is_url) return err::fileNotFound;
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return err::fileNotFound;
    if (out_length) *out_length = 0;
    if (buffer == nullptr) {
        std::fclose(f);
        return err::ok;
    }
    const size_t read = std::fread(buffer, 1, static_cast<size_t>(size), f);
    long total = static_cast<long>(read);
    if (read == static_cast<size_t>(size) && std::fseek(f, 0, SEEK_END) == 0) total = std::ftell(f);
    std::fclose(f);
    if (total > 0x7FFFFFFF) total = 0x7FFFFFFF;
    if (out_length) *out_length = static_cast<int32_t>(total);
    return total > size ? static_cast<int>(err::dataOverflow) : static_cast<int>(err::ok);
}

const ExtensionEntry kTable[] = {
    {as_handler(write_hook), nullptr, 0, "+write", kLineFeed, 0, 0, 0},
    {as_handler(read_hook), nullptr, 0, "+read", kByteAtATime, 0, 0, 0},
    {as_handler(buffering_hook), nullptr, 0, "+iocbuffering", 0, 0, 0, 0},
    {as_handler(control_hook), nullptr, 0, "+iocontrol", 0, 0, 0, 0},
    {as_handler(readlib_path_hook), reinterpret_cast<void*>(&read_host_library), 0, "+readlib", 0,
     0, 0, 0},
    {as_handler(convert_charset_hook), nullptr, 0, "+convertcharset", 0, 0, 0, 0},
    {}};

}  // namespace

const ExtensionEntry* console_table(ConsoleStreams* streams) {
    g_streams = streams;
    return kTable;
}

std::string unwritten_console(const char* name, std::FILE* f) {
    int& lost = f == stdout ? g_stdout_lost : g_stderr_lost;
    errno = 0;
    if (std::fflush(f) != 0 || std::ferror(f) != 0) remember_refusal(f);
    if (lost == 0) return {};
    return std::string("cannot write ") + name + ": " + std::strerror(lost);
}

int interrupt_requested(intptr_t) {
    return g_interrupted != 0 ? 1 : 0;
}

void install_interrupt_handler() {
    std::signal(SIGINT, on_sigint);
}

}  // namespace mervato::vrk
