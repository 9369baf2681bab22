// The dialog's text lives in the display store's free space, held as a block of its own while the
// host shows it; every refused text leaves the stacks and the code position as they were.
#include "mv/dialog.h"

#include <array>
#include <cstring>
#include <iterator>

#include "compiler/evaluation.h"
#include "engine/call_frames.h"
#include "engine/errors.h"
#include "engine/options.h"
#include "engine/strings.h"
#include "engine/typed_arrays.h"
#include "engine/unwind.h"
#include "engine/value_stack.h"
#include "mv/display_list.h"
#include "mv/display_store.h"
#include "mv/engine_context.h"
#include "mv/instances.h"
#include "mv/mv_errors.h"
#include "vm/source_text.h"
#include "vm/vm.h"

namespace mervato {

namespace {

constexpr int32_t kSmallestBuffer = 100;  // bytes of free display store a dialog needs
constexpr int32_t kValueRoom = 50;        // characters kept free to start one more value
constexpr int32_t kEllipsisRoom = 30;     // the text is cut short from here on
constexpr double kMaxDigits = 17;         // digits that tell two doubles apart

int as_wrong_type46(int e) {
    return e == err::wrongType ? static_cast<int>(err::wrongType46) : e;
}

struct Texts {
    const char* title = nullptr;
    int title_length = 0;
    const char* prompt = nullptr;
    int prompt_length = 0;
    int nprec = 15;
    uint8_t ok_default = 1;
    uint8_t single_line = 0;
    uint8_t no_change_is_cancel = 0;
};

// Shows the host's dialog; an instance whose idle handler runs has it suspended meanwhile.
uint8_t show(MVEngineContext* ctx, int32_t instance, const Texts& t, char* buffer,
             int32_t capacity, int32_t* length, uint8_t question) {
    MVInstance* record = mv_find_instance(ctx, instance);
    const bool idle = record != nullptr && record->idle_state == kIdleOn;
    if (idle) record->idle_state = kIdleOff;
    const uint8_t answer =
        ctx->dialog_callback(t.title, t.title_length, t.prompt, t.prompt_length, buffer, capacity,
                             length, question, t.ok_default, ctx->dialog_user);
    record = mv_find_instance(ctx, instance);
    if (idle && record != nullptr) record->idle_state = kIdleOn;
    return answer;
}

// The ending of a cancelled dialog, the arguments already removed.
int cancelled(EngineContext* lang, int r, int n) {
    if (r < 0) return push_void(lang);
    if (r == 0) return 0;
    if (r == n) return kMVCancelled;
    for (int k = 0; k < r - 1; ++k) {
        if (int e = push_empty(lang)) return e;
    }
    return push_logical(lang, 0);
}

// Reads the texts and options of the first argument, at depth n; an option structure has its
// title and prompt fetched beneath the values. *extra receives the arguments that are no value.
int read_texts(EngineContext* lang, int n, Texts* t, int* extra) {
    if (is_string(lang, n)) {
        char* bytes = nullptr;
        if (int e = string_to_bytes(lang, n, true, &bytes, &t->prompt_length)) return e;
        t->prompt = bytes;
        *extra = 1;
        return 0;
    }
    double nprec = 15;
    if (int e = get_option_real(lang, n, "NPrec", kDialogOptions, 15, &nprec)) return e;
    // Digits as the number writer takes them; a value outside that range keeps the default.
    t->nprec = nprec >= 1 && nprec <= kMaxDigits ? static_cast<int>(nprec) : 15;
    if (int e = get_option_bool(lang, n, "OKIsDefault", kDialogOptions, 1, &t->ok_default))
        return e;
    if (int e = get_option_bool(lang, n, "SingleLine", kDialogOptions, 0, &t->single_line))
        return e;
    if (int e = get_option_bool(lang, n, "NoChangeIsCancel", kDialogOptions, 0,
                                &t->no_change_is_cancel))
        return e;
    if (int e = find_option_value(lang, n, "Title", kDialogOptions)) return e;
    if (int e = find_option_value(lang, n + 1, "Prompt", kDialogOptions)) {
        drop_below(lang, 0, 1);
        return e;
    }
    roll_values(lang, n + 2, n);
    *extra = 3;
    char* bytes = nullptr;
    if (int e = string_to_bytes(lang, n + 1, true, &bytes, &t->title_length))
        return as_wrong_type46(e);
    t->title = bytes;
    if (int e = string_to_bytes(lang, n, true, &bytes, &t->prompt_length))
        return as_wrong_type46(e);
    t->prompt = bytes;
    return 0;
}

// The text buffer: the display store's free space, held as a block of its own while the dialog
// is shown so that a repaint cannot write into it. An open display list is committed first and
// reopened afterwards, since it would grow into the same space.
class TextBuffer {
  public:
    explicit TextBuffer(MVEngineContext* ctx)
        : ctx_(ctx), list_(ctx->open_list_instance), subplot_(ctx->current_subplot) {
        if (list_ >= 0) display_list_end(ctx);
        void* address = nullptr;
        mv_display_free_space(ctx, &address, &bytes_);
        data_ = static_cast<char*>(address);
        if (data_ == nullptr || bytes_ < kSmallestBuffer) {
            bytes_ = 0;
            return;
        }
        display_store_commit(mv_display_store(ctx), kDialogBufferKey,
                             reinterpret_cast<double*>(data_), bytes_ / 8);
    }
    ~TextBuffer() {
        if (bytes_ > 0) display_store_free(mv_display_store(ctx_), kDialogBufferKey);
        if (list_ >= 0) {
            display_list_begin(ctx_, list_, false);
            ctx_->current_subplot = subplot_;
        }
    }
    TextBuffer(const TextBuffer&) = delete;
    TextBuffer& operator=(const TextBuffer&) = delete;

    char* data() const { return data_; }
    int32_t bytes() const { return bytes_; }

  private:
    MVEngineContext* ctx_;
    int32_t list_;
    int32_t subplot_;
    char* data_ = nullptr;
    int32_t bytes_ = 0;
};

// Writes the n values on top (the first on top) as one text at work and removes them; values
// that find no room are dropped. *length counts characters.
int write_values(EngineContext* lang, int n, const Texts& t, uint16_t* work, int32_t capacity,
                 int32_t* length) {
    const bool one_line = t.single_line != 0 || n >= 2;
    int written = 0;
    while (written < n && *length + kValueRoom < capacity) {
        if (int e = value_to_source(lang, work, capacity, length, -1, nullptr, 0, one_line,
                                    t.nprec)) {
            drop_below(lang, 0, n - written - 1);
            return e;
        }
        if (++written < n) work[(*length)++] = ',';
    }
    drop_below(lang, 0, n - written);
    if (*length + kEllipsisRoom >= capacity && *length + 3 <= capacity) {
        for (int k = 0; k < 3; ++k) work[(*length)++] = '.';
    }
    return 0;
}

// The characters as bytes of the engine's character set, NUL-terminated, at out; the length.
int32_t encode(EngineContext* lang, const uint16_t* work, int32_t length, char* out,
               int32_t capacity) {
    int position = 0;
    for (int32_t i = 0; i < length; ++i) {
        if (lang->charset_encode != nullptr) {
            if (!lang->charset_encode(work[i], reinterpret_cast<uint8_t*>(out), &position,
                                      capacity - 1))
                break;
        } else if (position < capacity - 1) {
            out[position++] = static_cast<char>(work[i] & 0xFF);
        }
    }
    out[position] = '\0';
    return position;
}

// Compiles and runs the edited text; 0 when it gave exactly n values, which are then on top
// (the first deepest). A refused text leaves the stacks and the code position as they were.
int evaluate(EngineContext* lang, const char* text, int32_t length, int n) {
    CodePosition saved;
    save_position(lang, &saved);
    int32_t top = 0;
    get_stack_top(lang, &top);
    int32_t count = 0;
    if (int e = compile_string_in_frame(lang, text, length, &count)) {
        restore_position(lang, &saved);
        return e;
    }
    if (count != n) {
        pop_eval_frame(lang);
        restore_position(lang, &saved);
        return err::tooManyArgin;
    }
    clear_last_error(lang);
    const int status = vm_run(lang, 0);
    restore_position(lang, &saved);
    if (status != 0 && lang->descriptor_top > top) unwind_frames(lang, top);
    return status;
}

// The edit form: the n values on top, the first deepest, and `extra` arguments beneath.
int edit(EngineContext* lang, MVEngineContext* ctx, int32_t instance, const Texts& t, int n,
         int r, int extra) {
    reverse_top(lang, n);
    TextBuffer buffer(ctx);
    if (buffer.bytes() == 0) return mverr::plotOverflow;
    const int32_t size = buffer.bytes();
    const int32_t c = size / 5 - 1;
    auto* work = reinterpret_cast<uint16_t*>(buffer.data() + ((3 * c) & ~1));
    int32_t characters = 0;
    if (int e = write_values(lang, n, t, work, c, &characters)) return e;
    char* text = buffer.data();
    int32_t length = encode(lang, work, characters, text, 3 * c);
    // With NoChangeIsCancel the text as shown stays at the start, the edit buffer after it.
    const char* kept = nullptr;
    const int32_t kept_length = length;
    if (t.no_change_is_cancel != 0) {
        // Characters of several bytes can make the text too long to be held twice.
        if (2 * (length + 1) > size) return mverr::plotOverflow;
        kept = text;
        std::memmove(text + length + 1, text, static_cast<size_t>(length) + 1);
        text += length + 1;
    }
    const int32_t room = size - static_cast<int32_t>(text - buffer.data());
    const int32_t capacity = 3 * c < room ? 3 * c : room;
    for (;;) {
        uint8_t ok = show(ctx, instance, t, text, capacity, &length, 1);
        if (length < 0) length = 0;
        if (length > capacity - 1) length = capacity - 1;
        text[length] = '\0';
        if (ok != 0 && kept != nullptr && length == kept_length &&
            std::memcmp(text, kept, static_cast<size_t>(length)) == 0) {
            ok = 0;
        }
        if (ok == 0) {
            drop_below(lang, 0, extra);
            return cancelled(lang, r, n);
        }
        if (evaluate(lang, text, length, n) == 0) break;
    }
    drop_below(lang, n, extra);
    reverse_top(lang, n);
    return r == n + 1 ? push_logical(lang, 1) : 0;
}

// The dialog's option rows with none hidden: a structure that dialogset makes shows every
// option with its default, while the other readers of the table keep its hidden rows.
constexpr auto kDialogSetRows = [] {
    std::array<OptionDescriptor, std::size(kDialogOptions)> rows{};
    for (size_t k = 0; k < rows.size(); ++k) {
        rows[k] = kDialogOptions[k];
        rows[k].hidden = 0;
    }
    return rows;
}();

}  // namespace

int dialog(EngineContext* lang, int nargin, int nargout, void* user) {
    auto* call = static_cast<BuiltinCallContext*>(user);
    if (call == nullptr || call->context == nullptr) return err::badContext;
    MVEngineContext* ctx = call->context;
    const int32_t instance = call->instance;
    if (mv_find_instance(ctx, instance) == nullptr) return err::badContext;
    const int n = nargin - 1;
    int r = nargout;
    if (r < 0 && nargin == 2) r = 1;
    if (nargin > 1 && r < n) return err::tooFewArgout;
    if (nargin < r) return err::tooManyArgout;
    if (int e = check_args(lang, nargin, nullptr)) return e;
    if (ctx->dialog_callback == nullptr) {
        drop_below(lang, 0, nargin);
        return cancelled(lang, r, n);
    }
    Texts t;
    int extra = 1;
    if (int e = read_texts(lang, n, &t, &extra)) return e;
    if (n > 0) return edit(lang, ctx, instance, t, n, r, extra);
    int32_t length = 0;
    const uint8_t answer = show(ctx, instance, t, nullptr, 0, &length, r == 1 ? 1 : 0);
    drop_below(lang, 0, extra);
    if (r == 1) return push_logical(lang, answer != 0 ? 1 : 0);
    return r < 0 ? push_void(lang) : 0;
}

int dialogset(EngineContext* lang, int nargin, int, void*) {
    return build_option_struct(lang, nargin, kDialogSetRows.data());
}

}  // namespace mervato
