// dialog and dialogset with a scripted dialog callback: what the host is shown, how its answers
// become values, the retries of texts that do not give the values, and the dialog's buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/call_frames.h"
#include "engine/unwind.h"
#include "mv/mv.h"
#include "support/application_fixture.h"
#include "mv/mv_errors.h"

namespace mervato {
namespace {

constexpr const char* kUnchanged = "\x01";  // an answer that leaves the text as it was

// One showing of the dialog as the callback saw it.
struct Shown {
    bool has_title;
    std::string title;
    std::string prompt;
    bool has_buffer;
    std::string text;
    int32_t capacity;
    int question;
    int ok_default;
    int32_t idle_state;           // of instance 0 during the call
    bool free_space_overlaps;     // the store's free run overlaps the buffer
    int32_t descriptor_top;       // of the language engine during the call
    int32_t innermost_frame;
    CodePosition position;
};

// The answers, in turn: OK with a text (kUnchanged keeps it) or Cancel; OK once they run out.
struct DialogScript {
    struct Answer {
        bool ok;
        std::string text;
    };
    std::vector<Answer> answers;
    std::vector<Shown> shown;
    MVEngineContext** holder = nullptr;

    static uint8_t callback(const char* title, int32_t title_length, const char* prompt,
                            int32_t prompt_length, char* buffer, int32_t capacity,
                            int32_t* length, uint8_t question, uint8_t ok_default, void* user) {
        auto* script = static_cast<DialogScript*>(user);
        MVEngineContext* ctx = *script->holder;
        Shown s{title != nullptr,
                title != nullptr ? std::string(title, static_cast<size_t>(title_length)) : "",
                prompt != nullptr ? std::string(prompt, static_cast<size_t>(prompt_length)) : "",
                buffer != nullptr,
                buffer != nullptr ? std::string(buffer, static_cast<size_t>(*length)) : "",
                capacity,
                question,
                ok_default,
                mv_find_instance(ctx, 0)->idle_state,
                false,
                mv_language(ctx)->descriptor_top,
                mv_language(ctx)->innermost_frame,
                {}};
        save_position(mv_language(ctx), &s.position);
        if (buffer != nullptr) {
            void* free_start = nullptr;
            int32_t free_bytes = 0;
            mv_display_free_space(ctx, &free_start, &free_bytes);
            const char* a = static_cast<const char*>(free_start);
            s.free_space_overlaps = a != nullptr && free_bytes > 0 && a < buffer + capacity &&
                                    buffer < a + free_bytes;
        }
        script->shown.push_back(s);
        const size_t turn = script->shown.size() - 1;
        if (turn >= script->answers.size()) return 1;
        const Answer& answer = script->answers[turn];
        if (answer.ok && buffer != nullptr && answer.text != kUnchanged) {
            std::memcpy(buffer, answer.text.data(), answer.text.size());
            *length = static_cast<int32_t>(answer.text.size());
        }
        return answer.ok ? 1 : 0;
    }
};

class Dialog : public testing::ApplicationTest {
  protected:
    Dialog() {
        script.holder = host.holder();
        mv_set_dialog_callback(ctx(), &DialogScript::callback, &script);
    }
    void start(const std::string& text) {
        compile(text);
        ASSERT_EQ(mv_init_instance(host.holder(), outcome.instance), 0);
        clear_calls();
    }
    // Runs a command line; a failed one leaves no frame behind.
    int run(const std::string& text) {
        const int status = host.run(text);
        if (status != 0) unwind_frames(host.lang(), -1);
        return status;
    }
    // What disp shows of the expression, without the line end.
    std::string shown(const std::string& expression) {
        host.take_output(1);
        const int status = run("disp(" + expression + ")");
        std::string text = host.take_output(1);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        return status == 0 ? text : "error " + std::to_string(status);
    }
    DialogScript script;
};

TEST_F(Dialog, WhatTheHostIsShownAndWhatItsAnswerGives) {
    start("variable x\n");
    const struct {
        const char* call;
        std::vector<DialogScript::Answer> answers;
        int status;
        int calls;           // showings of the dialog
        const char* text;    // the text shown; null: no text buffer
        int question;
        const char* result;  // what disp shows of the variables after the call, "" for none
        const char* check;
    } cases[] = {
        {"[ok, x] = dialog('p', 5);", {{true, "7"}}, 0, 1, "5", 1, "1 7", "sprintf('%d %d', ok, x)"},
        {"[ok, x] = dialog('p', 5);", {{false, ""}}, 0, 1, "5", 1, "0 1", "sprintf('%d %d', ok, isempty(x))"},
        {"[a, b] = dialog('p', 1, [1 2; 3 4]);", {{true, kUnchanged}}, 0, 1, "1,[1,2; 3,4]", 1,
         "1 1 2 3 4 ", "sprintf('%d ', a, b)"},
        {"dialog('a', 1, 2)", {}, err::tooFewArgout, 0, nullptr, 0, "", nullptr},
        {"[a, b] = dialog('p');", {}, err::tooManyArgout, 0, nullptr, 0, "", nullptr},
        {"ok = dialog('Sure?');", {{true, ""}}, 0, 1, nullptr, 1, "true", "ok"},
        {"ok = dialog('Sure?');", {{false, ""}}, 0, 1, nullptr, 1, "false", "ok"},
        {"x = dialog('p', 5);", {{false, ""}}, kMVCancelled, 1, "5", 1, "", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        script.answers = c.answers;
        script.shown.clear();
        EXPECT_EQ(run(c.call), c.status);
        ASSERT_EQ(script.shown.size(), static_cast<size_t>(c.calls));
        if (c.calls > 0) {
            const Shown& s = script.shown[0];
            EXPECT_FALSE(s.has_title);
            EXPECT_EQ(s.has_buffer, c.text != nullptr);
            if (c.text != nullptr) {
                EXPECT_EQ(s.text, c.text);
            }
            EXPECT_EQ(s.question, c.question);
            EXPECT_EQ(s.ok_default, 1);
        }
        if (c.check != nullptr) {
            EXPECT_EQ(shown(c.check), c.result);
        }
    }
}

TEST_F(Dialog, StatementCalls) {
    start("variable x\n");
    // Two arguments as a statement: the edited value is the value of the statement.
    script.answers = {{true, "'xyz'"}};
    host.take_output(1);
    EXPECT_EQ(run("dialog('Name?', 'abc')"), 0);
    ASSERT_EQ(script.shown.size(), 1u);
    EXPECT_EQ(script.shown[0].prompt, "Name?");
    EXPECT_EQ(script.shown[0].text, "'abc'");
    EXPECT_EQ(script.shown[0].question, 1);
    EXPECT_NE(host.take_output(1).find("xyz"), std::string::npos);
    // A message: no question, no value.
    script.shown.clear();
    EXPECT_EQ(run("dialog('Note')"), 0);
    ASSERT_EQ(script.shown.size(), 1u);
    EXPECT_FALSE(script.shown[0].has_buffer);
    EXPECT_EQ(script.shown[0].question, 0);
    EXPECT_EQ(host.take_output(1), "");
}

// A text that does not compile, gives two values for one, is not safe in a sandbox or fails
// when it runs is shown again as edited; nothing of the refused tries is left on the stacks.
TEST_F(Dialog, RefusedTextsAreShownAgain) {
    start("variable x\nkeydown \"d\" (x) = dialog('p', 5)\n");
    script.answers = {{true, "1 +"}, {true, "1, 2"}, {true, "info"}, {true, "[1 2] * [3 4]"},
                      {true, "9"}};
    EXPECT_EQ(mv_key_down(host.holder(), outcome.instance, 'd'), kStatusRepaint);
    ASSERT_EQ(script.shown.size(), 5u);
    const char* texts[] = {"5", "1 +", "1, 2", "info", "[1 2] * [3 4]"};
    const Shown& first = script.shown[0];
    for (size_t k = 0; k < 5; ++k) {
        const Shown& s = script.shown[k];
        EXPECT_EQ(s.text, texts[k]) << k;
        EXPECT_EQ(s.descriptor_top, first.descriptor_top) << k;
        EXPECT_EQ(s.innermost_frame, first.innermost_frame) << k;
        EXPECT_EQ(s.position.kind, first.position.kind) << k;
        EXPECT_EQ(s.position.offset, first.position.offset) << k;
    }
    EXPECT_EQ(get("x"), 9);
}

TEST_F(Dialog, NoChangeIsCancel) {
    start("variable x\n");
    ASSERT_EQ(run("s = dialogset('NoChangeIsCancel', true);"), 0);
    script.answers = {{true, kUnchanged}};
    EXPECT_EQ(run("[ok, x] = dialog(s, 5);"), 0);
    EXPECT_EQ(shown("sprintf('%d %d', ok, isempty(x))"), "0 1");
    // An edit is taken.
    script.answers = {{true, "6"}};
    script.shown.clear();
    EXPECT_EQ(run("[ok, x] = dialog(s, 5);"), 0);
    EXPECT_EQ(shown("sprintf('%d %d', ok, x)"), "1 6");
}

TEST_F(Dialog, OptionStructure) {
    start("variable x\n");
    EXPECT_EQ(shown("dialogset"),
              "NPrec: 15\r\nPrompt: ''\r\nTitle: ''\r\nFormat: ''\r\nOKIsDefault: true\r\n"
              "SingleLine: false\r\nNoChangeIsCancel: false");
    // Pairs change the defaults in place.
    ASSERT_EQ(run("s = dialogset('SingleLine', true, 'NPrec', 4);"), 0);
    EXPECT_EQ(shown("sprintf('%d %d %d', s.NPrec, s.SingleLine, numel(fieldnames(s)))"), "4 1 7");
    EXPECT_EQ(run("dialogset('Bogus', 1)"), err::unknownOpt);
    script.answers = {{true, kUnchanged}};
    EXPECT_EQ(run("x = dialog(dialogset('Title', 'T', 'Prompt', 'P', 'NPrec', 4), pi);"), 0);
    ASSERT_EQ(script.shown.size(), 1u);
    EXPECT_TRUE(script.shown[0].has_title);
    EXPECT_EQ(script.shown[0].title, "T");
    EXPECT_EQ(script.shown[0].prompt, "P");
    EXPECT_EQ(script.shown[0].text, "3.142");
    EXPECT_EQ(shown("x == 3.142"), "true");
    // Digits no number has are taken as the default.
    script.shown.clear();
    EXPECT_EQ(run("x = dialog(dialogset('NPrec', NaN), 0.5);"), 0);
    ASSERT_EQ(script.shown.size(), 1u);
    EXPECT_EQ(script.shown[0].text, "0.5");
    // The hidden options are read too.
    script.shown.clear();
    EXPECT_EQ(run("ok = dialog(dialogset('OKIsDefault', false, 'Prompt', 'Q'));"), 0);
    ASSERT_EQ(script.shown.size(), 1u);
    EXPECT_EQ(script.shown[0].ok_default, 0);
    EXPECT_EQ(script.shown[0].prompt, "Q");
}

TEST_F(Dialog, WithoutCallbackTheDialogIsCancelled) {
    start("variable x\n");
    mv_set_dialog_callback(ctx(), nullptr, nullptr);
    host.take_output(1);
    EXPECT_EQ(run("dialog('Note')"), 0);
    EXPECT_EQ(host.take_output(1), "");
    EXPECT_EQ(run("x = dialog('p', 5)"), kMVCancelled);
    EXPECT_EQ(run("[ok, x] = dialog('p', 5);"), 0);
    EXPECT_EQ(shown("ok"), "false");
}

TEST_F(Dialog, CancelInAHandlerCancelsTheHandler) {
    start("variable x\nkeydown \"d\" (x) = dialog('p', 5)\n");
    set("x", 1);
    script.answers = {{false, ""}};
    EXPECT_EQ(mv_key_down(host.holder(), outcome.instance, 'd'), 0);
    EXPECT_FALSE(mv_can_undo(ctx(), outcome.instance));
    EXPECT_EQ(get("x"), 1);
    script.answers = {{true, "8"}};
    script.shown.clear();
    EXPECT_EQ(mv_key_down(host.holder(), outcome.instance, 'd'), kStatusRepaint);
    EXPECT_EQ(get("x"), 8);
}

TEST_F(Dialog, IdleIsSuspendedWhileTheDialogIsShown) {
    start("variable x\n");
    for (int32_t state : {kIdleOn, kIdleOff}) {
        instance()->idle_state = state;
        script.shown.clear();
        EXPECT_EQ(run("dialog('Note')"), 0);
        ASSERT_EQ(script.shown.size(), 1u);
        EXPECT_EQ(script.shown[0].idle_state, kIdleOff) << state;
        EXPECT_EQ(instance()->idle_state, state);
    }
}

TEST_F(Dialog, RestrictedInstancesMayNotAsk) {
    start("variable x\nkeydown \"d\" (x) = dialog('p', 5)\nkeydown \"s\" (x) = dialogset\n");
    instance_set_restricted(ctx(), outcome.instance, true);
    for (int32_t key : {'d', 's'})
        EXPECT_EQ(mv_key_down(host.holder(), outcome.instance, key), err::secViolation) << key;
    EXPECT_TRUE(script.shown.empty());
}

// The buffer is a block of the display store while the dialog is shown: the free space a
// repaint would take lies elsewhere, and afterwards the store is as it was.
TEST_F(Dialog, BufferIsHeldAsABlockOfTheStore) {
    start("variable x\n");
    void* before = nullptr;
    int32_t before_bytes = 0;
    mv_display_free_space(ctx(), &before, &before_bytes);
    script.answers = {{true, "2"}};
    EXPECT_EQ(run("x = dialog('p', 1);"), 0);
    ASSERT_EQ(script.shown.size(), 1u);
    EXPECT_FALSE(script.shown[0].free_space_overlaps);
    EXPECT_LE(script.shown[0].capacity, before_bytes);
    double* data = nullptr;
    int32_t n = 0;
    EXPECT_FALSE(display_store_find(mv_display_store(ctx()), kDialogBufferKey, &data, &n));
    void* after = nullptr;
    int32_t after_bytes = 0;
    mv_display_free_space(ctx(), &after, &after_bytes);
    EXPECT_EQ(after_bytes, before_bytes);
}

// With too little free room in the display store the handler answers 10001, once: the display
// store keeps its size, and the dialog is not shown.
TEST_F(Dialog, TooSmallABufferFailsTheHandlerOnce) {
    start("variable x\nkeydown \"d\" (x) = dialog('p', 5)\n");
    DisplayStore* store = mv_display_store(ctx());
    double* data = nullptr;
    int32_t usable = 0;
    display_store_largest_free(store, &data, &usable, true, nullptr);
    ASSERT_GT(usable, 20);
    display_store_commit(store, 555, data, usable - 10);
    void* free_start = nullptr;
    int32_t free_bytes = 0;
    mv_display_free_space(ctx(), &free_start, &free_bytes);
    ASSERT_LT(free_bytes, 100);
    script.answers = {{true, "6"}};
    EXPECT_EQ(mv_key_down(host.holder(), outcome.instance, 'd'), 10001);
    EXPECT_TRUE(script.shown.empty());
}

// Three bytes for every character, as UTF-8 writes most of the characters past U+07FF.
bool three_bytes(uint16_t unit, uint8_t* buffer, int* position, int capacity) {
    if (*position + 3 > capacity) return false;
    for (int k = 0; k < 3; ++k) buffer[(*position)++] = static_cast<uint8_t>(unit);
    return true;
}

// With NoChangeIsCancel the encoded text is held twice; a text that cannot be is refused with
// 10001, which grows the engine, rather than written past the buffer.
TEST_F(Dialog, TextTooLongToHoldTwiceAsksForRoom) {
    start("variable x\n");
    DisplayStore* store = mv_display_store(ctx());
    double* data = nullptr;
    int32_t usable = 0;
    display_store_largest_free(store, &data, &usable, true, nullptr);
    display_store_commit(store, 555, data, usable - 625);
    void* free_start = nullptr;
    int32_t bytes = 0;
    mv_display_free_space(ctx(), &free_start, &bytes);
    ASSERT_GT(bytes, 4000);
    ASSERT_LT(bytes, 6000);
    const int32_t c = bytes / 5 - 1;
    ASSERT_EQ(run("s = dialogset('NoChangeIsCancel', true);"), 0);
    ASSERT_EQ(run("t = repmat('a', 1, " + std::to_string(c - 60) + ");"), 0);
    host.lang()->charset_encode = &three_bytes;
    EXPECT_EQ(run("x = dialog(s, t);"), mverr::plotOverflow);
    host.lang()->charset_encode = nullptr;
    EXPECT_TRUE(script.shown.empty());
    EXPECT_TRUE(display_store_is_consistent(store, store->capacity + 4));
    // Held once, the same text is shown.
    script.answers = {{false, ""}};
    host.lang()->charset_encode = &three_bytes;
    EXPECT_EQ(run("[ok, x] = dialog('p', t);"), 0);
    host.lang()->charset_encode = nullptr;
    ASSERT_EQ(script.shown.size(), 1u);
    EXPECT_EQ(script.shown[0].text.size(), 3 * static_cast<size_t>(c - 58));
}

}  // namespace
}  // namespace mervato
