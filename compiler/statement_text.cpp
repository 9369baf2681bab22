// Reading one statement's text: the normalised copy that the expression compiler reads (no
// blanks or comments outside strings, "," and ";" made explicit inside square brackets), the
// split of assignment targets at a top-level "=", and the rewrite of command syntax as a call.
// Every byte written is checked against the output capacity first.
#include <cstring>

#include "compiler/compile_entry.h"
#include "compiler/source_scan.h"
#include "engine/engine.h"

namespace mervato {

namespace {

using scan::is_blank;
using scan::is_identifier_char;
using scan::is_line_end;
using scan::quote_is_transpose;

// Brackets nest at most this deep inside one statement.
constexpr int kMaxBracketDepth = 30;

// strchr also finds the terminating NUL of its string, so a NUL byte has to be excluded
// separately.
bool is_operator_char(char c) {
    return std::strchr("+-*/\\^.<>=~?:|&", c) != nullptr && c != '\0';
}

bool is_base64_char(char c) {
    return scan::is_letter(c) || scan::is_digit(c) || c == '+' || c == '/' || c == '=';
}

// Names the error after the closing bracket that was met, not after the one that was expected.
int right_bracket_error(char c) {
    switch (c) {
        case ')':
            return err::unexpectedRightPar;
        case ']':
            return err::unexpectedRightBracket;
        default:
            return err::unexpectedRightBrace;
    }
}

// Meant for closing brackets only; anything that is not ")" or "]" gives "{".
char opening_of(char c) {
    return c == ')' ? '(' : c == ']' ? '[' : '{';
}

// Copies one statement in a single pass while tracking brackets, the last character written and
// the target split. Position and line are its own copies, so a failed read leaves the caller's
// values alone.
class TextReader {
  public:
    TextReader(EngineContext* ctx, const char* text, int32_t length, int32_t pos, int32_t line,
               char* out, int32_t capacity, bool split, bool stop_at_close_paren)
        : ctx_(ctx),
          text_(text),
          length_(length),
          p_(pos),
          line_(line),
          out_(out),
          capacity_(capacity),
          split_(split),
          stop_at_close_paren_(stop_at_close_paren) {}

    int run();

    int32_t pos() const { return p_; }
    int32_t line() const { return line_; }
    // Zero without a split; the padding behind the first part is not counted.
    int32_t first_length() const { return split_done_ ? first_length_ : 0; }
    // Without a split part_start_ stays 0, so the whole text is the second part.
    int32_t second_length() const { return o_ - part_start_; }
    int32_t targets() const { return split_done_ ? targets_ : 0; }

  private:
    // Writes one byte and remembers it in previous_. The tests for transposes, separators and
    // two-character operators rely on that, so statement text should be written through here.
    int put(char c) {
        if (o_ >= capacity_) return err::exprTooLarge;
        out_[o_++] = c;
        previous_ = c;
        return 0;
    }
    int put_range(int32_t from, int32_t to) {
        for (int32_t i = from; i < to; ++i) {
            if (int e = put(text_[i])) return e;
        }
        return 0;
    }
    // NUL stands for "outside all brackets", where line ends and separators close the statement.
    char innermost() const { return depth_ > 0 ? brackets_[depth_ - 1] : '\0'; }
    bool reading_targets() const { return split_ && !split_done_; }
    // A separator at depth 1 of a leading "[" or "(" of the targets separates two targets.
    bool separates_targets() const { return reading_targets() && depth_ == 1 && leading_; }

    int copy_string();
    // 0 to go on, a negative value when the statement ends there, else an error.
    int copy_verbatim();
    int blanks_in_square_brackets();
    int split_at_equals();
    int copy_inline_data();

    EngineContext* ctx_;
    const char* text_;
    int32_t length_;
    int32_t p_;
    int32_t line_;
    char* out_;
    int32_t capacity_;
    bool split_;
    bool stop_at_close_paren_;

    int32_t o_ = 0;
    // Start of the part being written: 0 at first, then the word boundary behind the targets.
    int32_t part_start_ = 0;
    int32_t first_length_ = 0;
    int32_t targets_ = 0;
    bool split_done_ = false;
    // Set when the part opens with "[" or "(", which makes the commas at depth 1 count as target
    // separators. In "a(1,2)=" it stays false, and the comma belongs to an index.
    bool leading_ = false;
    char previous_ = '\0';
    char brackets_[kMaxBracketDepth] = {};
    int depth_ = 0;
};

// Negative, so that copy_verbatim can return it beside the error codes without confusion.
constexpr int kStatementEnds = -1;

int TextReader::copy_string() {
    // The opening quote, then everything up to the closing one; "''" closes and reopens,
    // "\" takes the next character with it. Line ends inside are copied and counted.
    if (int e = put(text_[p_++])) return e;
    while (p_ < length_) {
        const char c = text_[p_];
        if (c == '\\') {
            if (int e = put(c)) return e;
            ++p_;
            // A line end after the backslash is not taken along; the next round handles it and
            // counts the line.
            if (p_ < length_ && !is_line_end(text_[p_])) {
                if (int e = put(text_[p_++])) return e;
            }
        } else if (c == '\'') {
            if (int e = put(c)) return e;
            ++p_;
            if (p_ < length_ && text_[p_] == '\'') {
                if (int e = put(text_[p_++])) return e;
            } else {
                break;
            }
        } else if (is_line_end(c)) {
            const int32_t from = p_;
            // A line end may be longer than one byte, so the range that was stepped over is copied
            // as a whole.
            scan::step_line_end(text_, length_, &p_, &line_);
            if (int e = put_range(from, p_)) return e;
        } else {
            if (int e = put(c)) return e;
            ++p_;
        }
    }
    return 0;
}

int TextReader::copy_verbatim() {
    const char* open = ctx_->verbatim_open;
    const char* close = ctx_->verbatim_close;
    // With the flag a block starts a statement of its own. Nothing is consumed, so the next
    // statement begins at the block.
    if (ctx_->verbatim_flag && o_ > 0) return kStatementEnds;
    const auto open_length = static_cast<int32_t>(std::strlen(open));
    if (int e = put_range(p_, p_ + open_length)) return e;
    p_ += open_length;
    // The content is copied byte for byte, quotes and comment signs included; only line ends are
    // noticed, for the line count. A block that never closes runs to the end of the text.
    while (p_ < length_ && !scan::starts_with(text_, length_, p_, close)) {
        const int32_t from = p_;
        if (is_line_end(text_[p_])) {
            scan::step_line_end(text_, length_, &p_, &line_);
        } else {
            ++p_;
        }
        if (int e = put_range(from, p_)) return e;
    }
    if (p_ < length_) {
        const auto close_length = static_cast<int32_t>(std::strlen(close));
        if (int e = put_range(p_, p_ + close_length)) return e;
        p_ += close_length;
    }
    if (!ctx_->verbatim_flag) return 0;
    // With the flag, the text after the block names a "?" row ("?", a NUL, then the text).
    const ExtensionEntry* row = nullptr;
    // Each call continues behind the row found before, so all rows named "?" are tried until one
    // has a suffix that matches the text here.
    while ((row = find_extension_by_name(ctx_, "?", row, 0, nullptr)) != nullptr) {
        const char* suffix = row->name + 2;
        // The name field may be filled to its last byte without a NUL, so the search is limited to
        // the bytes left after "?" and its NUL.
        const void* nul = std::memchr(suffix, '\0', kExtensionNameBytes - 2);
        const auto n = static_cast<int32_t>(nul ? static_cast<const char*>(nul) - suffix
                                                : kExtensionNameBytes - 2);
        // An empty suffix would match anywhere and is passed over; the length test keeps the
        // comparison inside the text.
        if (n > 0 && p_ + n <= length_ && std::memcmp(text_ + p_, suffix, n) == 0) {
            if (int e = put_range(p_, p_ + n)) return e;
            p_ += n;
            return 0;
        }
    }
    return kStatementEnds;
}

// Decides what blanks between two characters inside "[" mean, with p_ already on the character
// after them. "[a b]" becomes "[a,b]" and "[a -b]" becomes "[a,-b]", but "[a - b]" becomes
// "[a-b]".
int TextReader::blanks_in_square_brackets() {
    int32_t q = p_;
    while (q < length_ && is_operator_char(text_[q]))
        ++q;
    if (q >= length_ || !is_blank(text_[q])) {
        // An operator glued to its operand, or none: the blanks separate two elements.
        if (previous_ != '[' && previous_ != ';' && previous_ != ',') {
            if (int e = put(',')) return e;
            if (separates_targets()) {
                ++targets_;
                // The separator was counted one line above. A comma written after the blanks, as
                // in "[a , b]=", is passed here, or run() would count a third target.
                if (text_[p_] == ',') ++p_;
            }
        }
        return 0;
    }
    // A binary operator between blanks: one element goes on.
    if (int e = put_range(p_, q)) return e;
    p_ = q;
    const int32_t line_before = line_;
    // The blanks after the operator are skipped here, since the main loop would take them for an
    // element separator. A line that ends right after such an operator is an error.
    if (scan::skip_space(ctx_, text_, length_, &p_, true, false, &line_, true) == kSkippedLineEnd &&
        (p_ < length_ || line_ != line_before)) {
        return err::syntaxErr;
    }
    return 0;
}

// Closes the target part and starts the value. For "[a,b]=f(1)" the first length is 5, three NULs
// follow, and the second part starts at byte 8, where commit_record expects it.
int TextReader::split_at_equals() {
    first_length_ = o_;
    // Separators were counted so far, one fewer than the targets, so the last target is added
    // here.
    ++targets_;
    while (o_ % 4 != 0) {
        if (o_ >= capacity_) return err::exprTooLarge;
        out_[o_++] = '\0';
    }
    part_start_ = o_;
    // The "=" is not written but must be remembered: a quote after it opens a string and is not a
    // transpose.
    previous_ = '=';
    split_done_ = true;
    ++p_;
    return 0;
}

// Copies "@/" and the data behind it without blanks and line ends, even outside brackets. Data
// spread over several lines becomes one run, and only a character outside the set, such as ";",
// ends it.
int TextReader::copy_inline_data() {
    if (int e = put_range(p_, p_ + 2)) return e;
    p_ += 2;
    while (p_ < length_) {
        const char c = text_[p_];
        if (is_base64_char(c)) {
            if (int e = put(c)) return e;
            ++p_;
        } else if (is_blank(c)) {
            ++p_;
        } else if (is_line_end(c)) {
            scan::step_line_end(text_, length_, &p_, &line_);
        } else {
            break;
        }
    }
    return 0;
}

// Tests strings first, then verbatim blocks, then blanks and comments, so that comment signs
// inside the first two remain text. It returns 0 when the statement ends, with p_ on the separator
// or line end that closed it.
int TextReader::run() {
    while (p_ < length_) {
        const char c = text_[p_];

        if (c == '\'') {
            // After an operand the quote is copied alone; otherwise it would start a string that
            // swallows the rest of the line.
            if (quote_is_transpose(previous_)) {
                if (int e = put(c)) return e;
                ++p_;
            } else if (int e = copy_string()) {
                return e;
            }
            continue;
        }

        if (scan::starts_with(text_, length_, p_, ctx_->verbatim_open)) {
            const int r = copy_verbatim();
            if (r == kStatementEnds) break;
            if (r != 0) return r;
            continue;
        }

        const int32_t pos_before = p_;
        const int32_t line_before = line_;
        const int skipped = scan::skip_space(ctx_, text_, length_, &p_, true, false, &line_, true);
        if (skipped == scan::kUnclosedComment) {
            // The statement ends before the comment; the splitter reports the comment.
            p_ = pos_before;
            line_ = line_before;
            break;
        }
        if (skipped == kSkippedLineEnd) {
            // The end of the text is reported as a line end too. An unchanged line tells the two
            // apart and ends the statement even inside brackets, where a real line end would let
            // it go on.
            const bool text_ended = p_ >= length_ && line_ == line_before;
            if (text_ended || innermost() == '\0') {
                // The statement ends; the line end is left for the next statement.
                p_ = pos_before;
                line_ = line_before;
                break;
            }
            // A line end inside "[" separates rows: a comma before it is replaced, so "[1,2,"
            // followed by "3,4]" becomes "[1,2;3,4]". After "[" or ";" nothing is added, and in
            // other brackets the line end just disappears.
            if (innermost() == '[' && previous_ != ';' && previous_ != '[') {
                if (previous_ == ',') --o_;
                if (int e = put(';')) return e;
            }
            continue;
        }
        if (skipped == kSkippedBlanks) {
            const char next = text_[p_];
            if (innermost() != '[') {
                // Dropping the blanks would join two names or numbers into one, so "a b" is an
                // error here.
                if (is_identifier_char(previous_) && is_identifier_char(next)) {
                    return err::syntaxErr;
                }
            } else if (next != ']') {
                if (int e = blanks_in_square_brackets()) return e;
            }
            continue;
        }

        // Nothing was skipped if this point is reached, so c is still the character at p_.
        switch (c) {
            case '(':
            case '[':
            case '{':
                // Tested before the push, since brackets_ has exactly this many places.
                if (depth_ >= kMaxBracketDepth) return err::tooManyNestedPar;
                if (o_ == part_start_ && c != '{') leading_ = true;
                brackets_[depth_++] = c;
                if (int e = put(c)) return e;
                ++p_;
                continue;
            case ')':
            case ']':
            case '}':
                if (depth_ == 0) {
                    // The bracket belongs to the caller's own text, so the read ends without
                    // consuming it.
                    if (c == ')' && stop_at_close_paren_) return 0;
                    return right_bracket_error(c);
                }
                if (innermost() != opening_of(c)) return right_bracket_error(c);
                // A separator before "]" adds no element: "[1,2;]" is written as "[1,2]".
                if (c == ']' && o_ > part_start_ && (previous_ == ',' || previous_ == ';')) {
                    --o_;
                }
                --depth_;
                if (int e = put(c)) return e;
                ++p_;
                continue;
            case ',':
            case ';':
                // The separator stays unread, so the splitter can still see whether a ";" silences
                // the statement.
                if (depth_ == 0) return 0;
                if (separates_targets()) ++targets_;
                ++p_;
                // Runs of separators shrink to one and ";" wins over ",": both "[1,;2]" and
                // "[1;,2]" give "[1;2]". This also replaces a comma written for blanks, as in "[1
                // ; 2]". In other brackets every separator is kept.
                if (innermost() == '[') {
                    if (previous_ == ';') continue;
                    if (previous_ == ',') --o_;
                }
                if (int e = put(c)) return e;
                continue;
            case '=':
                // Only the first single "=" outside all brackets splits. "~=", "<=" and ">=" are
                // recognised by the character before, and "==" by the one after it and then the
                // one before it.
                if (reading_targets() && depth_ == 0 && o_ > 0 && previous_ != '~' &&
                    previous_ != '<' && previous_ != '>' && previous_ != '=' &&
                    !(p_ + 1 < length_ && text_[p_ + 1] == '=')) {
                    if (int e = split_at_equals()) return e;
                    continue;
                }
                break;
            case '@':
                if (p_ + 1 < length_ && text_[p_ + 1] == '/') {
                    if (int e = copy_inline_data()) return e;
                    continue;
                }
                break;
            default:
                break;
        }
        if (int e = put(c)) return e;
        ++p_;
    }
    return 0;
}

}  // namespace

namespace scan {

// Runs a TextReader and hands its results back only on success. A non-null aux asks for the target
// split, and a null line makes the count start at 0 and be dropped.
int read_statement_text(EngineContext* ctx, const char* text, int32_t length, int32_t* pos,
                        char* out, int32_t out_capacity, int32_t* second_length, int32_t* aux,
                        int32_t* first_length, int32_t* line, bool stop_at_close_paren) {
    TextReader reader(ctx, text, length, *pos, line ? *line : 0, out, out_capacity, aux != nullptr,
                      stop_at_close_paren);
    const int e = reader.run();
    if (e != 0) return e;
    *pos = reader.pos();
    if (line) *line = reader.line();
    if (second_length) *second_length = reader.second_length();
    if (first_length) *first_length = reader.first_length();
    if (aux) *aux = reader.targets();
    return 0;
}

}  // namespace scan

// The form for whole statements: a ")" without its "(" is an error here and does not end the text.
int extract_statement_text(EngineContext* ctx, const char* text, int32_t length, int32_t* pos,
                           char* out, int32_t out_capacity, int32_t* second_length, int32_t* aux,
                           int32_t* first_length, int32_t* line) {
    return scan::read_statement_text(ctx, text, length, pos, out, out_capacity, second_length, aux,
                                     first_length, line, false);
}

// ---------------------------------------------------------------------------------------------
// Command syntax.

namespace {

// Bytes that the command text keeps free until its closing "')".
constexpr int32_t kCommandReserve = 5;

// Appends to the output and keeps room for the closing bytes: with a capacity of 100 ordinary text
// stops at 95. Once any text has been accepted, the final two bytes therefore fit.
class CommandWriter {
  public:
    CommandWriter(char* out, int32_t capacity) : out_(out), capacity_(capacity) {}
    int put(const char* bytes, int32_t n, bool closing = false) {
        const int32_t limit = closing ? capacity_ : capacity_ - kCommandReserve;
        if (o_ + n > limit) return err::compOutOfMemory;
        std::memcpy(out_ + o_, bytes, n);
        o_ += n;
        return 0;
    }
    int32_t length() const { return o_; }

  private:
    char* out_;
    int32_t capacity_;
    int32_t o_ = 0;
};

// The opening of a verbatim block is tested first because it may begin with the same characters as
// a comment. A single "/" does not count, so paths stay whole.
bool starts_comment(const EngineContext* ctx, const char* text, int32_t length, int32_t p) {
    if (scan::starts_with(text, length, p, ctx->verbatim_open)) return false;
    return text[p] == '%' ||
           (text[p] == '/' && p + 1 < length && (text[p + 1] == '/' || text[p + 1] == '*'));
}

bool ends_word(const EngineContext* ctx, const char* text, int32_t length, int32_t p) {
    const char c = text[p];
    return is_blank(c) || is_line_end(c) || c == ',' || c == ';' ||
           starts_comment(ctx, text, length, p);
}

}  // namespace

// Rewrites a command as a call with string arguments: "axis off tight" becomes
// "axis('off','tight')". The caller's position and line move only on success.
int build_command_call(EngineContext* ctx, const char* text, int32_t length, int32_t* pos,
                       char* out, int32_t out_capacity, int32_t* out_length, int32_t* line) {
    CommandWriter w(out, out_capacity);
    int32_t p = *pos;
    int32_t l = line ? *line : 0;
    const int32_t word_start = p;
    while (p < length && is_identifier_char(text[p]))
        ++p;
    if (int e = w.put(text + word_start, p - word_start)) return e;

    int words = 0;
    for (;;) {
        const int32_t pos_before = p;
        const int32_t line_before = l;
        const int skipped = scan::skip_space(ctx, text, length, &p, true, false, &l, true);
        if (skipped == kSkippedLineEnd || skipped == scan::kUnclosedComment) {
            // The line end or open comment is given back, so that the splitter counts or reports
            // it.
            p = pos_before;
            l = line_before;
            break;
        }
        // The separator is left unread for the caller, like the one that ends an ordinary
        // statement.
        if (text[p] == ',' || text[p] == ';') break;
        // The first argument opens the call; each later one closes the string before it and opens
        // its own.
        if (int e = w.put(words == 0 ? "('" : "','", words == 0 ? 2 : 3)) return e;
        ++words;
        if (text[p] == '\'') {
            // Quoted: copied as it stands up to the next quote without "\" before it.
            ++p;
            const int32_t from = p;
            // For an empty argument the character before the closing quote is the opening one, so
            // the loop stops at once and "''" gives an empty string. A missing closing quote ends
            // the argument at the line end.
            while (p < length && !is_line_end(text[p]) &&
                   !(text[p] == '\'' && text[p - 1] != '\\')) {
                ++p;
            }
            if (int e = w.put(text + from, p - from)) return e;
            if (p < length && text[p] == '\'') ++p;
            continue;
        }
        for (; p < length && !ends_word(ctx, text, length, p); ++p) {
            const char c = text[p];
            // The word is placed between quotes, so its own quotes and backslashes are escaped:
            // "it's" is written as "it\'s".
            if (c == '\\' || c == '\'') {
                if (int e = w.put("\\", 1)) return e;
            }
            if (int e = w.put(&c, 1)) return e;
        }
    }
    // Without arguments only the name is written, with no brackets.
    if (words > 0) {
        if (int e = w.put("')", 2, true)) return e;
    }
    *pos = p;
    if (line) *line = l;
    *out_length = w.length();
    return 0;
}

}  // namespace mervato
