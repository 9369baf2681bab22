// The probe behind "+readlib": library source from a local file, read with plain reads, or from
// an https URL through libcurl. Both answer alike: 0 with the bytes, 3 with the full size when
// it exceeds the caller's buffer (which then holds the first bytes), 300 for any failure.
#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <string>

#include "host/host.h"

namespace mervato {

namespace {

constexpr int64_t kMostLibraryBytes = 0x7FFFFFFF;
constexpr long kConnectSeconds = 10;
constexpr long kTransferSeconds = 60;
constexpr long kMostRedirects = 5;
constexpr double kBreakPollSeconds = 0.020;

MVBreakCallback g_break_poll = nullptr;
intptr_t g_break_user = 0;
std::string g_test_authority;

int read_local_library(const char* path, char* buffer, int32_t capacity, int32_t* out_length) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return err::fileNotFound;
    struct stat st{};
    int answer = err::fileNotFound;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
        st.st_size <= kMostLibraryBytes) {
        const auto size = static_cast<int32_t>(st.st_size);
        answer = err::ok;
        if (buffer == nullptr) {
            *out_length = 0;
        } else {
            const int32_t wanted = size < capacity ? size : capacity;
            int32_t done = 0;
            while (done < wanted) {
                const ssize_t n = read(fd, buffer + done, static_cast<size_t>(wanted - done));
                if (n < 0 && errno == EINTR) continue;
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
    int64_t capacity;
    int64_t total;
    double last_poll;
    bool broken;
};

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

double monotonic_seconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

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

bool is_https(const char* url) {
    return strncasecmp(url, "https:", 6) == 0;
}

int read_url_library(const char* url, char* buffer, int32_t capacity, int32_t* out_length) {
    // Other schemes are refused before anything connects.
    if (!is_https(url)) return err::fileNotFound;
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CURL* curl = curl_easy_init();
    if (curl == nullptr) return err::fileNotFound;
    Transfer t{buffer, buffer != nullptr ? capacity : 0, 0, 0.0, false};
    curl_slist* headers = curl_slist_append(nullptr, "Cache-Control: no-cache");
    headers = curl_slist_append(headers, "Pragma: no-cache");
    curl_easy_setopt(curl, CURLOPT_URL, url);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMostRedirects);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Tolvenic VRK");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!g_test_authority.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, g_test_authority.c_str());
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectSeconds);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, kTransferSeconds);
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, store_bytes);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, poll_break);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
    const CURLcode code = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    curl_slist_free_all(headers);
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
    int32_t ignored = 0;
    if (out_length == nullptr) out_length = &ignored;
    if (path == nullptr) return err::fileNotFound;
    return is_url ? read_url_library(path, buffer, size, out_length)
                  : read_local_library(path, buffer, size, out_length);
}

void set_library_break_poll(MVBreakCallback poll, intptr_t user) {
    g_break_poll = poll;
    g_break_user = user;
}

void set_library_test_authority(const char* pem_file) {
    g_test_authority = pem_file != nullptr ? pem_file : "";
}

}  // namespace mervato
