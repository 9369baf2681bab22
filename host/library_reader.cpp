// The probe behind "+readlib": library source from a local file, read with plain reads, or from
// an https URL through libcurl. Both answer alike: 0 with the bytes, 3 with the full size when
// it exceeds the caller's buffer (which then holds the first bytes), 300 for any failure.
// libcurl (with its TLS, Kerberos and LDAP libraries) is opened at the first URL, not at start.
#include <curl/curl.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <type_traits>

#include "host/host_internal.h"

namespace mervato {

namespace {

// The largest value an int32_t holds (2147483647). Both readers keep sizes within it, so the casts
// to the int32_t length they report lose nothing.
constexpr int64_t kMostLibraryBytes = 0x7FFFFFFF;
constexpr long kConnectSeconds = 10;
constexpr long kTransferSeconds = 60;
constexpr long kMostRedirects = 5;
// The least time between two calls of the break callback.
constexpr double kBreakPollSeconds = 0.020;

// Settings that the setters at the end replace. A transfer reads them when it needs them, but
// g_curl_name matters only until libcurl has been opened.
MVBreakCallback g_break_poll = nullptr;
intptr_t g_break_user = 0;
std::string g_test_authority;
std::string g_curl_name = "libcurl.so.4";

// The libcurl calls the reader makes, looked up when the library is opened.
struct Curl {
    // decltype takes the type from curl.h without using the function, so these members need no
    // link to libcurl.
    decltype(&curl_global_init) global_init;
    decltype(&curl_easy_init) easy_init;
    decltype(&curl_easy_setopt) easy_setopt;
    decltype(&curl_easy_perform) easy_perform;
    decltype(&curl_easy_cleanup) easy_cleanup;
    decltype(&curl_slist_append) slist_append;
    decltype(&curl_slist_free_all) slist_free_all;
};

// Opens libcurl and initialises it at the first URL; null while it cannot be opened (URLs then
// answer 300 like any other failure), and the first time one line on standard error says why.
// A later URL tries again.
const Curl* open_curl() {
    // Held through loading and global initialisation, so two threads with a first URL cannot both
    // initialise.
    static std::mutex lock;
    static Curl curl{};
    static const Curl* opened = nullptr;
    static bool reported = false;
    std::lock_guard<std::mutex> guard(lock);
    if (opened != nullptr) return opened;
    void* library = dlopen(g_curl_name.c_str(), RTLD_NOW | RTLD_LOCAL);
    const char* reason = library == nullptr ? dlerror() : nullptr;
    // Once a reason is set the remaining lookups do nothing. This keeps the first failure's
    // message and avoids calling dlsym after a failed dlopen.
    const auto find = [&](auto* slot, const char* name) {
        if (reason != nullptr) return;
        *slot = reinterpret_cast<std::remove_reference_t<decltype(*slot)>>(dlsym(library, name));
        if (*slot == nullptr) reason = dlerror();
    };
    find(&curl.global_init, "curl_global_init");
    find(&curl.easy_init, "curl_easy_init");
    find(&curl.easy_setopt, "curl_easy_setopt");
    find(&curl.easy_perform, "curl_easy_perform");
    find(&curl.easy_cleanup, "curl_easy_cleanup");
    find(&curl.slist_append, "curl_slist_append");
    find(&curl.slist_free_all, "curl_slist_free_all");
    if (reason != nullptr) {
        if (!reported)
            std::fprintf(stderr, "libcurl cannot be opened, so no library is read from a URL: %s\n",
                         reason);
        reported = true;
        return nullptr;
    }
    curl.global_init(CURL_GLOBAL_DEFAULT);
    // Set only after global_init, since a non-null value lets later calls skip everything below
    // the lock.
    opened = &curl;
    return opened;
}

// Takes the size from fstat, then reads at most capacity bytes. With 5000 bytes and a capacity of
// 4096 it stores 4096, sets the length to 5000 and answers dataOverflow. On fileNotFound the
// length is left untouched.
int read_local_library(const char* path, char* buffer, int32_t capacity, int32_t* out_length) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return err::fileNotFound;
    struct stat st{};
    // Starts as a failure, so a directory, an empty file or an oversized one falls through to the
    // close below.
    int answer = err::fileNotFound;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
        st.st_size <= kMostLibraryBytes) {
        const auto size = static_cast<int32_t>(st.st_size);
        answer = err::ok;
        // Without a buffer only the checks above count: nothing is read, and the length is 0, not
        // the file's size.
        if (buffer == nullptr) {
            *out_length = 0;
        } else {
            const int32_t wanted = size < capacity ? size : capacity;
            int32_t done = 0;
            while (done < wanted) {
                const ssize_t n = read(fd, buffer + done, static_cast<size_t>(wanted - done));
                if (n < 0 && errno == EINTR) continue;
                // Zero bytes here means the file became shorter after fstat; the short count then
                // turns into a failure.
                if (n <= 0) break;
                done += static_cast<int32_t>(n);
            }
            if (done < wanted) {
                answer = err::fileNotFound;
            } else {
                *out_length = size;
                if (size > capacity) answer = err::dataOverflow;
            }
        }
    }
    close(fd);
    return answer;
}

// The transfer: bytes stored up to the capacity and counted beyond it, and the break key.
struct Transfer {
    char* buffer;
    // 0 when there is no buffer; total still counts the whole body.
    int64_t capacity;
    int64_t total;
    double last_poll;
    bool broken;
};

// libcurl calls this for each piece of the body, and a return other than the piece's size aborts
// the transfer. With capacity 10, total 8 and a piece of 5, two bytes are copied and total becomes
// 13; later pieces are only counted.
size_t store_bytes(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const auto n = static_cast<int64_t>(size * count);
    if (t->total + n > kMostLibraryBytes) return 0;  // ends the transfer with an error
    if (t->buffer != nullptr && t->total < t->capacity) {
        const int64_t room = t->capacity - t->total;
        std::memcpy(t->buffer + t->total, data, static_cast<size_t>(n < room ? n : room));
    }
    t->total += n;
    return size * count;
}

// Unaffected by changes to the wall clock, which would disturb the poll interval.
double monotonic_seconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// libcurl's progress callback; a nonzero return aborts the transfer. It may run very often, so
// calls within 20 ms of the last poll return without asking the break callback.
int poll_break(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    if (g_break_poll == nullptr) return 0;
    const double now = monotonic_seconds();
    if (now - t->last_poll < kBreakPollSeconds) return 0;
    t->last_poll = now;
    if (g_break_poll(g_break_user) == 0) return 0;
    t->broken = true;
    return 1;
}

// Ignores case. The comparison stops at a terminating zero, so a url shorter than six characters
// is simply refused.
bool is_https(const char* url) {
    return strncasecmp(url, "https:", 6) == 0;
}

int read_url_library(const char* url, char* buffer, int32_t capacity, int32_t* out_length) {
    // Other schemes are refused before anything connects.
    if (!is_https(url)) return err::fileNotFound;
    const Curl* lib = open_curl();
    if (lib == nullptr) return err::fileNotFound;
    CURL* curl = lib->easy_init();
    if (curl == nullptr) return err::fileNotFound;
    // Lives on this stack frame, which is enough because easy_perform returns only when the
    // transfer is over.
    Transfer t{buffer, buffer != nullptr ? capacity : 0, 0, 0.0, false};
    curl_slist* headers = lib->slist_append(nullptr, "Cache-Control: no-cache");
    headers = lib->slist_append(headers, "Pragma: no-cache");
    lib->easy_setopt(curl, CURLOPT_URL, url);
    lib->easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    // is_https saw only the first address; this holds redirects to the same scheme.
    lib->easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    lib->easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    lib->easy_setopt(curl, CURLOPT_MAXREDIRS, kMostRedirects);
    lib->easy_setopt(curl, CURLOPT_USERAGENT, "Tolvenic VRK");
    lib->easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    lib->easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
    lib->easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
    lib->easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    lib->easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!g_test_authority.empty()) lib->easy_setopt(curl, CURLOPT_CAINFO, g_test_authority.c_str());
    lib->easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectSeconds);
    lib->easy_setopt(curl, CURLOPT_TIMEOUT, kTransferSeconds);
    // Makes a status of 400 or above fail, so that a server's error page is not taken for library
    // source.
    lib->easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    lib->easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    lib->easy_setopt(curl, CURLOPT_WRITEFUNCTION, store_bytes);
    lib->easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    // Progress reporting is off by default, and poll_break would then never be called.
    lib->easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    lib->easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, poll_break);
    lib->easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
    const CURLcode code = lib->easy_perform(curl);
    lib->easy_cleanup(curl);
    // The handle refers to this list without copying it, so it is freed only after the transfer
    // and the handle are finished.
    lib->slist_free_all(headers);
    // An empty body fails just as an empty local file does. The buffer may already hold part of
    // the body after a failure.
    if (code != CURLE_OK || t.broken || t.total == 0) return err::fileNotFound;
    if (buffer == nullptr) {
        *out_length = 0;
        return err::ok;
    }
    *out_length = static_cast<int32_t>(t.total);
    return t.total > capacity ? static_cast<int>(err::dataOverflow) : static_cast<int>(err::ok);
}

}  // namespace

int read_host_library(const char* path, bool is_url, char* buffer, int32_t size,
                      int32_t* out_length) {
    // Gives both readers a place to write, so they need not test out_length themselves.
    int32_t ignored = 0;
    if (out_length == nullptr) out_length = &ignored;
    if (path == nullptr) return err::fileNotFound;
    return is_url ? read_url_library(path, buffer, size, out_length)
                  : read_local_library(path, buffer, size, out_length);
}

// A null poll turns break checks off; user is handed back to the callback unchanged.
void set_library_break_poll(MVBreakCallback poll, intptr_t user) {
    g_break_poll = poll;
    g_break_user = user;
}

// Null or an empty name leaves libcurl's own choice of certificate authorities in place.
void set_library_test_authority(const char* pem_file) {
    g_test_authority = pem_file != nullptr ? pem_file : "";
}

// Has an effect only before libcurl is first opened successfully. The name must not be null.
void set_library_test_curl(const char* file_name) {
    g_curl_name = file_name;
}

}  // namespace mervato
