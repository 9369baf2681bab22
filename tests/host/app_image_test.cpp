// The image stream appended to an executable: writes of up to 8 bytes stay raw, longer ones
// become one zlib chunk; the reader refuses a chunk whose length exceeds the bytes left or
// compressBound of the request before it allocates a buffer, and one that inflates to any
// other size than the request. The file's last 4 bytes hold the image's start.
// GCC cannot see that the replaced operator delete pairs with the replaced operator new.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "host/document.h"
#include "host/support/scratch_files.h"

namespace {

// The largest single allocation since the last reset: a corrupt chunk length must never reach
// the allocator.
size_t g_largest_allocation = 0;

}  // namespace

// Replaces the global allocation functions so that the largest request leaves its size in a shared
// mark, then drives the image writer and reader against files built byte by byte. The tests
// compose a stream from raw bytes and chunks, wrap it in a head and a trailer, write it to a
// scratch path and open it through a guard that closes it at scope end. A test that bounds
// allocations must zero the mark right before the call it measures, since its own strings raise it
// too.
void* operator new(size_t bytes) {
    if (bytes > g_largest_allocation) g_largest_allocation = bytes;
    // malloc(0) may return null, which would look like exhaustion here, so an empty request asks
    // for one byte.
    if (void* p = std::malloc(bytes == 0 ? 1 : bytes)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t bytes) {
    return ::operator new(bytes);
}
void* operator new(size_t bytes, const std::nothrow_t&) noexcept {
    if (bytes > g_largest_allocation) g_largest_allocation = bytes;
    return std::malloc(bytes == 0 ? 1 : bytes);
}
void* operator new[](size_t bytes, const std::nothrow_t& t) noexcept {
    return ::operator new(bytes, t);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
// The size is ignored because the block came from malloc, and free needs only the pointer.
void operator delete(void* p, size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, size_t) noexcept {
    std::free(p);
}

namespace mervato {
namespace {

std::string scratch_path(const char* name) {
    return testing::scratch_path("app_image", name);
}

// A fatal assertion only leaves this function, which must therefore return void; the calling test
// records the failure and carries on.
void write_bytes(const std::string& path, const std::string& bytes) {
    ASSERT_TRUE(testing::write_whole_file(path, bytes));
}

std::string u32(uint32_t v) {
    std::string s(4, '\0');
    // Low byte first whatever the machine's byte order: 5 becomes 05 00 00 00.
    for (int k = 0; k < 4; ++k) s[k] = static_cast<char>(v >> (8 * k));
    return s;
}

std::string deflated(const std::string& plain) {
    // compress needs room for the worst case and then lowers length to the bytes really used, so
    // the string is cut to that afterwards.
    uLongf length = compressBound(plain.size());
    std::string out(length, '\0');
    EXPECT_EQ(compress(reinterpret_cast<Bytef*>(out.data()), &length,
                       reinterpret_cast<const Bytef*>(plain.data()), plain.size()),
              Z_OK);
    out.resize(length);
    return out;
}

// The prefix counts the compressed bytes alone, neither itself nor the plain size.
std::string chunk(const std::string& plain) {
    const std::string z = deflated(plain);
    return u32(static_cast<uint32_t>(z.size())) + z;
}

// A packed file: a few bytes of "executable", the stream, and the trailer.
std::string packed(const std::string& stream, const std::string& head = "EXE!") {
    // The head's length is also the offset of the stream's first byte, 4 with the default head.
    return head + stream + u32(static_cast<uint32_t>(head.size()));
}

// Closes the image even when a fatal assertion leaves the test early. The destructor also runs
// after a failed open.
struct OpenImage {
    AppImageFile image;
    int opened = -1;
    explicit OpenImage(const std::string& path) { opened = open_app_image(path.c_str(), &image); }
    ~OpenImage() { close_app_image(&image); }
};

TEST(AppImageWriter, ShortWritesStayRawLongerOnesBecomeOneChunk) {
    struct Case {
        int32_t bytes;
        bool raw;
    };
    const Case cases[] = {{1, true}, {4, true}, {8, true}, {9, false}, {116, false},
                          {100000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        const std::string path = scratch_path("writer");
        std::string data(static_cast<size_t>(c.bytes), '\0');
        // Values run through 0 to 12 and repeat every 13 bytes (0, 7, 1, 8, ...), so the data
        // compresses well while a shifted byte still shows.
        for (size_t k = 0; k < data.size(); ++k) data[k] = static_cast<char>(k * 7 % 13);
        AppImageWriter w;
        w.file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(w.file, nullptr);
        ASSERT_TRUE(write_app_image_chunk(data.data(), c.bytes, &w));
        // Closing flushes the stream's buffer; without it the read below could miss bytes.
        std::fclose(w.file);
        const std::string written = testing::read_whole_file(path);
        // The position counts what reached the file, the 4 length bytes of a chunk included.
        EXPECT_EQ(w.position, static_cast<int64_t>(written.size()));
        if (c.raw) {
            EXPECT_EQ(written, data);
        } else {
            ASSERT_GE(written.size(), 4u);
            EXPECT_EQ(written.substr(0, 4), u32(static_cast<uint32_t>(written.size() - 4)));
        }
        // The reader takes back exactly what was written.
        write_bytes(path, packed(written));
        OpenImage in(path);
        ASSERT_EQ(in.opened, 0);
        // 'x' does not occur in the pattern, so a byte the reader leaves unwritten is noticed.
        std::string back(data.size(), 'x');
        EXPECT_TRUE(read_app_image_chunk(back.data(), c.bytes, &in.image));
        EXPECT_EQ(back, data);
    }
}

TEST(AppImageReader, RefusesEveryDamagedChunk) {
    const std::string nine = "123456789";
    const std::string ten = nine + "0";
    const std::string z9 = deflated(nine);
    struct Case {
        const char* what;
        std::string stream;
        int32_t bytes;
        bool ok;
        size_t largest_allowed;  // no allocation above this
    };
    // Nine raw digits fail because "1234" reads as the length 0x34333231 with five bytes left.
    // Adding 5 to the size of z9 overshoots even if the 4 trailer bytes were counted as stream.
    // The compressBound row is padded with 64 zeros so that its length fits the bytes left and
    // only the bound can refuse it.
    const Case cases[] = {
        {"eight bytes raw", "ABCDEFGH", 8, true, 64},
        {"nine bytes as a chunk", chunk(nine), 9, true, 4096},
        {"nine raw bytes are no chunk", nine, 9, false, 4096},
        {"a chunk inflating to n + 1 bytes", chunk(ten), 9, false, 4096},
        {"a chunk inflating to n - 1 bytes", chunk("12345678"), 9, false, 4096},
        {"length 0xFFFFFFFF", u32(0xFFFFFFFFu) + z9, 9, false, 4096},
        {"length beyond the bytes left", u32(static_cast<uint32_t>(z9.size() + 5)) + z9, 9,
         false, 4096},
        {"length above compressBound(n)",
         u32(static_cast<uint32_t>(compressBound(9) + 1)) + z9 + std::string(64, '\0'), 9, false,
         4096},
        {"damaged zlib data", u32(static_cast<uint32_t>(z9.size())) + std::string(z9.size(), 'q'),
         9, false, 4096},
        {"a length cut short", u32(5).substr(0, 2), 9, false, 4096},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = scratch_path("damaged");
        write_bytes(path, packed(c.stream));
        OpenImage in(path);
        ASSERT_EQ(in.opened, 0);
        std::string out(static_cast<size_t>(c.bytes) + 1, '\0');
        // Reset only after the file is open and the output exists, so that their allocations do
        // not count.
        g_largest_allocation = 0;
        EXPECT_EQ(read_app_image_chunk(out.data(), c.bytes, &in.image), c.ok);
        EXPECT_LE(g_largest_allocation, c.largest_allowed);
        if (c.ok) {
            EXPECT_EQ(out[static_cast<size_t>(c.bytes)], '\0');  // nothing beyond n
        }
    }
}

TEST(AppImageReader, TrailerDecidesWhereTheImageStarts) {
    struct Case {
        const char* what;
        std::string file;
        int opened;
    };
    // The trailer of "abcd" plus 4 bytes starts at offset 4. An image starting there is empty but
    // valid, while 5 points into the trailer itself and gives 2.
    const Case cases[] = {
        {"empty file", "", 1},
        {"three bytes", "abc", 1},
        {"offset 0 of a bare trailer", u32(0), 0},
        {"offset at the trailer", "abcd" + u32(4), 0},
        {"offset one past the trailer's start", "abcd" + u32(5), 2},
        {"offset far beyond the file", "abcd" + u32(0x7fffffff), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = scratch_path("trailer");
        write_bytes(path, c.file);
        OpenImage in(path);
        EXPECT_EQ(in.opened, c.opened);
        // Result 2 leaves the file open, so the image still has to be closed; only result 1 leaves
        // it null.
        EXPECT_EQ(in.image.file != nullptr, c.opened != 1);
    }
    AppImageFile missing;
    EXPECT_EQ(open_app_image(scratch_path("no_such_file").c_str(), &missing), 1);
    EXPECT_EQ(missing.file, nullptr);
}

TEST(AppImageReader, SeekReturnsToTheStoredPosition) {
    const std::string path = scratch_path("seek");
    write_bytes(path, packed("ABCDEFGH" + chunk("the language state, read twice")));
    OpenImage in(path);
    ASSERT_EQ(in.opened, 0);
    char head[8];
    ASSERT_TRUE(read_app_image_chunk(head, 8, &in.image));
    int32_t mark = -1;
    // A first argument of 0 stores the current position in mark, and 1 goes back to it. The mark
    // counts from the start of the file, not of the image.
    EXPECT_TRUE(seek_app_image(0, &mark, &in.image));
    EXPECT_EQ(mark, 12);  // 4 bytes of executable, 8 raw bytes
    std::string first(30, '\0');
    std::string again(30, '\0');
    ASSERT_TRUE(read_app_image_chunk(first.data(), 30, &in.image));
    EXPECT_TRUE(seek_app_image(1, &mark, &in.image));
    // Only the trailer follows the chunk, so a second read can succeed only if the seek really
    // moved back.
    ASSERT_TRUE(read_app_image_chunk(again.data(), 30, &in.image));
    EXPECT_EQ(first, "the language state, read twice");
    EXPECT_EQ(again, first);
}

}  // namespace
}  // namespace mervato
