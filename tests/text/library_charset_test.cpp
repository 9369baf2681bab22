// Library texts read through "+readlib" with the "+convertcharset" row of the text library: a
// declared 8-bit text arrives as UTF-8, an unknown name ends the read with "Unknown charset".
#include <gtest/gtest.h>

#include <string>

#include "compiler/compiler.h"
#include "engine/support/stream_fixture.h"
#include "text/text.h"

namespace mervato {
namespace {

std::string g_served;

int serve_library(EngineContext*, const char*, const char*, const char*, char* buffer, int32_t size,
                  int32_t* out_length, int32_t*, uint8_t*, void*) {
    const auto n = static_cast<int32_t>(g_served.size());
    *out_length = n;
    if (buffer == nullptr) return err::ok;
    if (n > size) return err::dataOverflow;
    std::copy(g_served.begin(), g_served.end(), buffer);
    return err::ok;
}

class LibraryCharsetTest : public testing::StreamTest {
  protected:
    void SetUp() override {
        StreamTest::SetUp();
        install({{as_handler(serve_library), nullptr, 0, "+readlib", 0, 0, 0, 0},
                 {as_handler(convert_charset_hook), nullptr, 0, "+convertcharset", 0, 0, 0, 0}});
    }
    // Reads "lib" with conversion into a buffer of the size; the text read, or the error.
    int read(const std::string& served, int32_t size, std::string* text) {
        g_served = served;
        std::string buffer(static_cast<size_t>(size), '\0');
        int32_t length = 0;
        const int e = read_library_source(ctx, "lib", -1, nullptr, true, nullptr, -1, true,
                                          buffer.data(), size, &length, nullptr, nullptr);
        if (e == 0) *text = buffer.substr(0, static_cast<size_t>(length));
        return e;
    }
};

TEST_F(LibraryCharsetTest, DeclaredTextArrivesAsUtf8) {
    std::string text;
    ASSERT_EQ(read("% charset=iso-8859-1\ns = 'caf\xE9 \x80';\n", 200, &text), 0);
    EXPECT_EQ(text, "% charset=iso-8859-1\ns = 'caf\xC3\xA9 \xE2\x82\xAC';\n");
    // With the UTF-8 source setting the byte-order mark goes before the text is converted.
    set_source_charset(ctx, 'u');
    ASSERT_EQ(read("\xEF\xBB\xBF% charset=macintosh\n\x8E", 200, &text), 0);
    EXPECT_EQ(text, "% charset=macintosh\n\xC3\xA9");
    ASSERT_EQ(read("% charset=utf-8\n\xC3\xA9", 200, &text), 0);
    EXPECT_EQ(text, "% charset=utf-8\n\xC3\xA9");
}

TEST_F(LibraryCharsetTest, UnknownCharsetAndSmallBufferEndTheRead) {
    std::string text;
    EXPECT_EQ(read("% charset=klingon\nx = 1;\n", 200, &text), err::charset);
    EXPECT_EQ(read("% charset=iso-8859-1\n\xE9\xE9\xE9", 30, &text), err::dataOverflow);
}

}  // namespace
}  // namespace mervato
