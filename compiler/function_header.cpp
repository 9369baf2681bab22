// The "function" header of function source: outputs, name, inputs with their default values,
// written into the image header and input words. The header is read on one line: blanks and
// comments may separate its parts, a line end before the inputs close ends it.
#include <cstring>

#include "compiler/source_scan.h"
#include "compiler/statement_splitter.h"
#include "engine/engine.h"

namespace mervato {
namespace split {

namespace {

using scan::is_identifier_char;
using scan::is_name_start;

// The text that opens a defaulted input's condition. default_value_records adds the input's name
// and a closing parenthesis, so input n gives "~isdefined(n)".
constexpr char kIsDefinedOpen[] = "~isdefined(";

// The values find_or_add_local hands back through its vararg argument, by which the lists below
// reject a collecting name in the wrong place.
constexpr int32_t kVararginLocal = 1;
constexpr int32_t kVarargoutLocal = 3;

}  // namespace

// The scan runs on copies of the position and the line, so p_ stays where it was when a line end
// stops it. Callers read the character at p_ straight after a true result and turn false into
// badFunHeader.
bool Splitter::header_goes_on() {
    int32_t q = p_;
    int32_t l = line_;
    if (scan::skip_space(ctx_, r_.text, r_.length, &q, true, false, &l, true) == kSkippedLineEnd) {
        return false;
    }
    p_ = q;
    return true;
}

// Tells the forms apart by the first character and by what follows the first name: "function [a,
// b] = f(x)", "function a = f(x)", "function f(x)" and "function f". The outputs and the name are
// read first, then the optional inputs, and the header words are filled in last.
int Splitter::function_header() {
    if (scan::at_statement_end(ctx_, r_.text, r_.length, &p_, &line_)) {
        return err::missingFunName;
    }
    *image_header(r_.code) = {0, 0, 0, 0, static_cast<CodeWord>(r_.first_line)};
    header_seen_ = true;
    is_function_ = true;
    scan::compile_event(ctx_, '{', 0, 0, nullptr, 0);

    const char c = r_.text[p_];
    if (c == '[' || c == '(') {
        if (int e = output_list()) return e;
    } else if (is_name_start(c)) {
        int32_t index = 0;
        int32_t vararg = 0;
        // The name is entered as a local at once, because only the character after it tells an
        // output from the function's own name. The branches that find a function name set the name
        // count back to 0.
        if (int e = scan::find_or_add_local(r_.text, r_.length, &p_, names_, name_count_, name_capacity_,
                                      true, false, &index, &vararg, ctx_, r_.name_index)) {
            return e;
        }
        if (scan::at_statement_end(ctx_, r_.text, r_.length, &p_, &line_)) {
            // "function f": no outputs, no inputs; the name is no local.
            *name_count_ = 0;
            // The header written above already holds zeros for this form, so nothing has to be
            // filled in, and there are no outputs or inputs to report.
            return 0;
        }
        if (r_.text[p_] == '=') {
            if (vararg == kVararginLocal) return err::misplacedVarargin;
            // A lone varargout still counts as one output; the flag is what marks it as
            // collecting.
            if (vararg == kVarargoutLocal) flags_ |= kImageVarargout;
            nargout_ = 1;
            ++p_;
            if (int e = function_name()) return e;
        } else {
            // The identifier was the function's name, maybe followed by "::" and a method.
            *name_count_ = 0;
            // Only a double colon continues the name. A single ":" stays unread and fails the test
            // for "(" below.
            if (p_ + 1 < r_.length && r_.text[p_] == ':' && r_.text[p_ + 1] == ':') {
                p_ += 2;
                if (p_ >= r_.length || !is_name_start(r_.text[p_])) return err::badFunHeader;
                while (p_ < r_.length && is_identifier_char(r_.text[p_]))
                    ++p_;
            }
        }
    } else {
        return err::badFunHeader;
    }

    CodeImageHeader* h = image_header(r_.code);
    // The parentheses may be left out: "function a = f" skips the list.
    if (!scan::at_statement_end(ctx_, r_.text, r_.length, &p_, &line_)) {
        if (r_.text[p_] != '(') return err::badFunHeader;
        ++p_;
        if (int e = input_list()) return e;
    }
    // Stored only now, since input_list still counts nargin_ and may add the varargin flag.
    h->flags = flags_;
    h->outputs = static_cast<CodeWord>(nargout_);
    h->inputs = static_cast<CodeWord>(nargin_);
    header_events();
    return 0;
}

// Reads the outputs up to the closing bracket, then the "=" and the function's name. Names enter
// the local table in the order they are written, ahead of the inputs.
int Splitter::output_list() {
    ++p_;  // "[" or "("
    bool after_name = false;
    for (;;) {
        if (!header_goes_on()) return err::badFunHeader;
        const char c = r_.text[p_];
        if (c == ']' || c == ')') {
            ++p_;
            break;
        }
        // Commas are optional but need a name before them: "[a b]" and "[a, b]" both pass, and so
        // does "[a,]", while "[,a]" and "[a,,b]" reach the name test and fail.
        if (c == ',' && after_name) {
            ++p_;
            after_name = false;
            continue;
        }
        if (!is_name_start(c) && c != '~') return err::badFunHeader;
        int32_t index = 0;
        int32_t vararg = 0;
        if (int e = scan::find_or_add_local(r_.text, r_.length, &p_, names_, name_count_, name_capacity_,
                                      true, true, &index, &vararg, ctx_, r_.name_index)) {
            return e;
        }
        if (vararg == kVararginLocal) return err::misplacedVarargin;
        if (vararg == kVarargoutLocal) {
            // Only the last output may collect the extra ones.
            if (!header_goes_on()) return err::badFunHeader;
            if (r_.text[p_] != ']' && r_.text[p_] != ')') return err::misplacedVarargout;
            flags_ |= kImageVarargout;
        }
        after_name = true;
    }
    // No other names have been entered yet, so the name count is the output count, and
    // header_events can read the outputs as names 0 to nargout_ - 1. This must run before
    // input_list adds more names.
    nargout_ = *name_count_;
    if (!header_goes_on() || r_.text[p_] != '=') return err::badFunHeader;
    ++p_;
    return function_name();
}

// Only checks the name and steps over it; it is stored neither as a local nor in the header.
int Splitter::function_name() {
    // The name after "=", maybe written class::name.
    if (!header_goes_on() || !is_name_start(r_.text[p_])) return err::badFunHeader;
    while (p_ < r_.length && is_identifier_char(r_.text[p_]))
        ++p_;
    if (p_ + 1 < r_.length && r_.text[p_] == ':' && r_.text[p_ + 1] == ':') {
        p_ += 2;
        if (p_ >= r_.length || !is_name_start(r_.text[p_])) return err::badFunHeader;
        while (p_ < r_.length && is_identifier_char(r_.text[p_]))
            ++p_;
    }
    return 0;
}

// Writes one word per input behind the image header: the index of its local, or a negative value
// for an ignored "~". Inputs with a default also produce statement records on the way.
int Splitter::input_list() {
    const char* text = r_.text;
    // Input words go between the header and the names waiting at the top of the buffer.
    const auto input_room =
        static_cast<int32_t>(reinterpret_cast<CodeWord*>(names_) - r_.code) - kImageHeaderWords;
    CodeWord* inputs = r_.code + kImageHeaderWords;
    int32_t last_vararg = 0;
    bool expect_input = false;
    for (;;) {
        if (!header_goes_on()) return err::badFunHeader;
        // After a comma another input must follow, so "()" closes here but "(a,)" goes on to the
        // name test and fails.
        if (text[p_] == ')' && !expect_input) {
            ++p_;
            break;
        }
        if (!is_name_start(text[p_]) && text[p_] != '~') return err::badFunHeader;
        // find_or_add_local moves p_ past the name, and default_value_records needs its text
        // again.
        const int32_t name_start = p_;
        int32_t index = 0;
        if (int e = scan::find_or_add_local(text, r_.length, &p_, names_, name_count_, name_capacity_,
                                      false, true, &index, &last_vararg, ctx_, r_.name_index)) {
            return e;
        }
        if (last_vararg == kVarargoutLocal) return err::misplacedVarargout;
        // Two limits apply: the words must not run into the names at the top of the buffer, and
        // the count must fit the signed 16-bit header word.
        if (nargin_ >= input_room || nargin_ >= INT16_MAX) return err::codeOverflow;
        inputs[nargin_++] = static_cast<CodeWord>(index);

        if (!header_goes_on()) return err::badFunHeader;
        // Only a named input can take a default. For "~ = 1" or "a == 1" the "=" is left unread,
        // and the test for ")" below rejects it.
        if (index >= 0 && text[p_] == '=' && !(p_ + 1 < r_.length && text[p_ + 1] == '=')) {
            ++p_;
            // The length runs from the name to just before "=", blanks included. In "(n = 5)" the
            // name is at 1 and p_ is 4 after the "=", so 4 - 1 - 1 = 2 characters, "n ", are
            // passed.
            if (int e = default_value_records(text + name_start, p_ - 1 - name_start)) return e;
            if (!header_goes_on()) return err::badFunHeader;
        }
        if (text[p_] == ',') {
            if (last_vararg == kVararginLocal) return err::misplacedVarargin;
            ++p_;
            expect_input = true;
            continue;
        }
        if (text[p_] != ')') return err::badFunHeader;
        expect_input = false;
    }
    // last_vararg describes the last input read; a varargin before a comma has already failed
    // above.
    if (last_vararg == kVararginLocal) flags_ |= kImageVarargin;
    // Two inputs sharing a local would overwrite each other. Negative words are left out, so "(~,
    // ~)" is allowed while "(a, a)" is not.
    for (int32_t i = 0; i < nargin_; ++i) {
        for (int32_t j = i + 1; j < nargin_; ++j) {
            if (inputs[i] >= 0 && inputs[i] == inputs[j]) return err::reusedVarName;
        }
    }
    return 0;
}

// Turns a default into three ordinary statements, so that it is evaluated only when the input is
// missing. "n = 5" becomes the records "if ~isdefined(n)", "n = 5" and "end", each begun and
// committed before the next.
int Splitter::default_value_records(const char* name, int32_t name_length) {
    // The name's own text ends where blanks or "=" begin.
    int32_t n = 0;
    while (n < name_length && is_identifier_char(name[n]))
        ++n;

    // if ~isdefined(name)
    int32_t* rec = nullptr;
    if (int e = begin_record(StatementKind::if_, &rec)) return e;
    // sizeof counts the closing NUL, which must not reach the record: 11 characters remain. With
    // the name n and the ")" the condition is 11 + 1 + 1 = 13 long.
    const auto open = static_cast<int32_t>(sizeof kIsDefinedOpen - 1);
    const int32_t condition = open + n + 1;
    if (condition > record_text_capacity(rec)) return err::exprTooLarge;
    char* out = record_text(rec);
    std::memcpy(out, kIsDefinedOpen, open);
    std::memcpy(out + open, name, n);
    out[condition - 1] = ')';
    commit_record(rec, 0, 0, condition);

    // name = default, up to the next top-level "," or the ")" that closes the inputs
    if (int e = begin_record(StatementKind::silent_expression, &rec)) return e;
    // The value's text starts at the first 4-byte boundary that leaves room for the name, and its
    // capacity shrinks by the same amount.
    const int32_t second_start = 4 * text_words(n);
    if (second_start > record_text_capacity(rec)) return err::exprTooLarge;
    out = record_text(rec);
    std::memcpy(out, name, n);
    int32_t second = 0;
    if (int e = scan::read_statement_text(ctx_, r_.text, r_.length, &p_, out + second_start,
                                          record_text_capacity(rec) - second_start, &second,
                                          nullptr, nullptr, &line_, true)) {
        return e;
    }
    // An empty default, as in "(n = , m)", is an error and not a missing value.
    if (second == 0) return err::badFunHeader;
    commit_record(rec, 1, n, second);

    // end
    if (int e = begin_record(StatementKind::end, &rec)) return e;
    commit_record(rec, 0, 0, 0);
    return 0;
}

// Reports the outputs and then the inputs, in header order, to the compile event hook. It needs
// nargout_, nargin_ and the input words complete, so it runs last.
void Splitter::header_events() {
    if (ctx_->compile_event == nullptr) return;
    const CodeWord* inputs = r_.code + kImageHeaderWords;
    // Names lie in cells of kImageNameBytes. One that fills its cell has no NUL, so the search is
    // bounded and the full cell length is used instead.
    auto name_of = [this](int32_t index, int32_t* length) {
        const char* name = names_ + static_cast<size_t>(index) * kImageNameBytes;
        const void* nul = std::memchr(name, '\0', kImageNameBytes);
        *length =
            nul ? static_cast<int32_t>(static_cast<const char*>(nul) - name) : kImageNameBytes;
        return name;
    };
    int32_t length = 0;
    for (int32_t i = 0; i < nargout_ && i < *name_count_; ++i) {
        const char* name = name_of(i, &length);
        scan::compile_event(ctx_, 'o', 0, 0, name, length);
    }
    for (int32_t i = 0; i < nargin_; ++i) {
        if (inputs[i] < 0) {
            scan::compile_event(ctx_, 'i', 0, 0, "~", 1);
        } else {
            const char* name = name_of(inputs[i], &length);
            scan::compile_event(ctx_, 'i', 0, 0, name, length);
        }
    }
}

}  // namespace split
}  // namespace mervato
