// The host's UTF-8/UTF-16 rules and the dialog texts built on them: one to three bytes per code
// unit, every other byte dropped on its own, and edited text returned as UTF-8 within the
// caller's capacity without a cut character.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/host_internal.h"

namespace mervato::testing {
namespace {

std::vector<int> bytes_of(const std::string& s) {
    return std::vector<int>(reinterpret_cast<const uint8_t*>(s.data()),
                            reinterpret_cast<const uint8_t*>(s.data()) + s.size());
}

TEST(HostText, EncodesOneToThreeBytesPerCodeUnit) {
    const struct {
        std::u16string text;
        std::vector<int> bytes;
    } cases[] = {
        {u"\u0041\u00E9\u20AC", {0x41, 0xC3, 0xA9, 0xE2, 0x82, 0xAC}},
        {u"\u007F\u0080\u07FF\u0800\uFFFF",
         {0x7F, 0xC2, 0x80, 0xDF, 0xBF, 0xE0, 0xA0, 0x80, 0xEF, 0xBF, 0xBF}},
        // A surrogate pair is not joined: each half becomes three bytes.
        {u"\U0001F600", {0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80}},
        {u"", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bytes_of(utf16_to_utf8(c.text)), c.bytes);
        EXPECT_EQ(utf8_length(c.text), static_cast<int64_t>(c.bytes.size()));
        // The pointer form ends its output with a zero byte after the same bytes.
        std::vector<char> out(3 * c.text.size() + 1, '\x55');
        const int64_t n =
            utf16_to_utf8(c.text.data(), static_cast<int64_t>(c.text.size()), out.data());
        ASSERT_EQ(n, static_cast<int64_t>(c.bytes.size()));
        EXPECT_EQ(bytes_of(std::string(out.data(), static_cast<size_t>(n))), c.bytes);
        EXPECT_EQ(out[static_cast<size_t>(n)], '\0');
    }
}

TEST(HostText, DecodingDropsWhatIsNotOneToThreeBytes) {
    const struct {
        std::string bytes;
        std::u16string text;
    } cases[] = {
        // A four-byte sequence is dropped byte by byte.
        {"\x41\xC3\xA9\xF0\x9F\x98\x80\x42", u"A\u00E9B"},
        {"\xE2\x82\xAC", u"\u20AC"},
        {"\x80x", u"x"},  // a stray continuation byte
        {"\xC3"
         "A",
         u"A"},               // a lead without its continuation
        {"a\xE2\x82", u"a"},  // a sequence cut by the end
        {"\xFF\xFE"
         "b",
         u"b"},  // invalid leads
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8_to_utf16(c.bytes.data(), static_cast<int64_t>(c.bytes.size())), c.text)
            << c.bytes;
    }
    // A negative length reads to the terminating zero.
    EXPECT_EQ(utf8_to_utf16("\xC3\xA9t\0z", -1), u"\u00E9t");
    EXPECT_EQ(utf8_to_utf16(nullptr, -1), u"");
}

TEST(HostText, CopiesWithinCapacityWithoutCuttingACharacter) {
    const struct {
        std::u16string text;
        int32_t capacity;
        int32_t copied;
    } cases[] = {
        {u"abc", 3, 3},          {u"abc", 2, 2},    {u"a\u00E9", 2, 1}, {u"a\u00E9", 3, 3},
        {u"\u20AC\u20AC", 5, 3}, {u"\u20AC", 2, 0}, {u"x", 0, 0},
    };
    for (const auto& c : cases) {
        char buffer[8];
        std::memset(buffer, 0x55, sizeof buffer);
        const int32_t n = utf16_to_utf8_within(c.text, buffer, c.capacity);
        EXPECT_EQ(n, c.copied);
        EXPECT_EQ(std::string(buffer, static_cast<size_t>(n)),
                  utf16_to_utf8(c.text).substr(0, static_cast<size_t>(n)));
        EXPECT_EQ(buffer[n], '\x55') << "nothing written past the copy";
    }
}

// Dialogs answered by a fake: it records what it was shown and answers as told.
struct FakeDialogs : HostDialogUi {
    bool answer = true;
    std::u16string edited;  // the text the user leaves in the input dialog
    std::vector<std::u16string> shown;
    std::vector<bool> questions;

    bool message_box(const std::u16string& caption, const std::u16string& text,
                     bool question) override {
        shown = {caption, text};
        questions.push_back(question);
        return answer;
    }
    bool input_dialog(const std::u16string& title, const std::u16string& prompt,
                      std::u16string* text) override {
        shown = {title, prompt, *text};
        if (answer) *text = edited;
        return answer;
    }
};

TEST(HostText, MessageBoxesAndQuestions) {
    const struct {
        uint8_t question;
        bool user_ok;
        int32_t title_length;
        bool answer;
        std::u16string caption;
    } cases[] = {
        {0, true, 5, false, u"T\u00EDtl"},  // a message has OK only and answers false
        {1, true, 5, true, u"T\u00EDtl"},
        {1, false, 5, false, u"T\u00EDtl"},
        {1, true, 0, true, u""},  // no title: an empty caption
    };
    for (const auto& c : cases) {
        FakeDialogs ui;
        ui.answer = c.user_ok;
        const char title[] = "T\xC3\xADtl";
        // The message is read up to its terminating zero, whatever length is given.
        EXPECT_EQ(run_host_dialog(&ui, title, c.title_length, "Sav\xC3\xA9?", 2, nullptr, 0,
                                  nullptr, c.question, 0),
                  c.answer);
        ASSERT_EQ(ui.shown.size(), 2u);
        EXPECT_EQ(ui.shown[0], c.caption);
        EXPECT_EQ(ui.shown[1], u"Sav\u00E9?");
        EXPECT_EQ(ui.questions, std::vector<bool>{c.question != 0});
    }
}

TEST(HostText, InputDialogReturnsUtf8WithinCapacity) {
    const struct {
        std::u16string edited;
        int32_t capacity;
        std::string expected;
    } cases[] = {
        {std::u16string(300, u'x'), 256, std::string(256, 'x')},
        {u"\u00E9", 256, "\xC3\xA9"},
        // 255 bytes of "a" leave one byte: the two-byte character does not fit.
        {std::u16string(255, u'a') + u"\u00E9", 256, std::string(255, 'a')},
        {std::u16string(254, u'a') + u"\u00E9", 256, std::string(254, 'a').append("\xC3\xA9")},
    };
    for (const auto& c : cases) {
        FakeDialogs ui;
        ui.edited = c.edited;
        std::vector<char> buffer(static_cast<size_t>(c.capacity) + 4, '\x55');
        std::memcpy(buffer.data(), "old \xC3\xA9", 6);
        const std::vector<char> before = buffer;
        int32_t length = 6;
        ASSERT_TRUE(run_host_dialog(&ui, "Name", 4, "Your name:", 10, buffer.data(), c.capacity,
                                    &length, 0, 0));
        EXPECT_EQ((std::vector<std::u16string>{u"Name", u"Your name:", u"old \u00E9"}), ui.shown);
        ASSERT_EQ(length, static_cast<int32_t>(c.expected.size()));
        EXPECT_EQ(std::string(buffer.data(), static_cast<size_t>(length)), c.expected);
        EXPECT_EQ(buffer[static_cast<size_t>(length)], before[static_cast<size_t>(length)])
            << "no terminator added";
    }
}

TEST(HostText, CancelledInputLeavesBufferAndLength) {
    FakeDialogs ui;
    ui.answer = false;
    ui.edited = u"changed";
    char buffer[8] = {'k', 'e', 'p', 't', '\x55', '\x55', '\x55', '\x55'};
    int32_t length = 4;
    EXPECT_FALSE(run_host_dialog(&ui, "T", 1, "P", 1, buffer, 8, &length, 0, 0));
    EXPECT_EQ(length, 4);
    EXPECT_EQ(std::string(buffer, 8), "kept\x55\x55\x55\x55");
    // Without dialogs (before the toolkit side set them) nothing is shown.
    EXPECT_FALSE(run_host_dialog(nullptr, "T", 1, "P", 1, buffer, 8, &length, 1, 0));
    EXPECT_EQ(length, 4);
}

}  // namespace
}  // namespace mervato::testing
