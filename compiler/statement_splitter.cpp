// The statement splitter: cuts source text into statement records, one per statement, with
// the keyword statements recognised by their texts, command syntax rewritten as calls, the
// assignment targets declared as locals and the line of every statement counted. The error
// line always holds the line of the statement being read.
#include <cstring>

#include "compiler/source_scan.h"
#include "compiler/statement_splitter.h"
#include "engine/engine.h"

namespace mervato {

namespace split {

namespace {

using scan::is_blank;
using scan::is_identifier_char;
using scan::is_line_end;
using scan::is_name_start;

// Pairs a keyword's spelling with the kind of record it makes. Since statement() tries the rows
// one after another, adding a keyword takes a row here and, unless it must stand alone on its
// line, a case in keyword_statement.
struct KeywordKind {
    const char* text;
    StatementKind kind;
};

// Tried in this order; match_keyword keeps "end" from matching "endfunction".
constexpr KeywordKind kKeywords[] = {
    {"if", StatementKind::if_},
    {"elseif", StatementKind::elseif},
    {"else", StatementKind::else_},
    {"end", StatementKind::end},
    {"switch", StatementKind::switch_},
    {"case", StatementKind::case_},
    {"otherwise", StatementKind::otherwise},
    {"while", StatementKind::while_},
    {"break", StatementKind::break_},
    {"continue", StatementKind::continue_},
    {"for", StatementKind::for_},
    {"parfor", StatementKind::parfor},
    {"repeat", StatementKind::repeat},
    {"until", StatementKind::until},
    {"spmd", StatementKind::spmd},
    {"return", StatementKind::return_},
    {"try", StatementKind::try_},
    {"catch", StatementKind::catch_},
    {"global", StatementKind::global},
    {"persistent", StatementKind::persistent},
};

// Longest name that an error message about a target shows.
constexpr int32_t kMaxShownName = 256;

// Skips one bracketed group starting at p (strings inside skipped) and returns the position
// after its closing bracket, or the end of the text.
int32_t skip_balanced(const char* t, int32_t length, int32_t p) {
    // All three bracket kinds share one counter. A separate match per kind is not needed for
    // statement targets, because the text reader has already refused mismatched pairs. From the
    // first "(" of "(f(2),1),b" the depth goes 1, 2, 1, 0 and the result is 8, the position of the
    // comma.
    int depth = 0;
    char previous = '\0';
    while (p < length) {
        const char c = t[p];
        // A quote after an operand is a transpose and must not start a string, or the closing
        // bracket behind it would be swallowed.
        if (c == '\'' && !scan::quote_is_transpose(previous)) {
            for (++p; p < length; ++p) {
                // The backslash takes the next character with it, so an escaped quote does not
                // close the string.
                if (t[p] == '\\') {
                    ++p;
                } else if (t[p] == '\'') {
                    // A doubled quote stands for a quote inside the string, so the string goes on.
                    if (p + 1 < length && t[p + 1] == '\'') {
                        ++p;
                    } else {
                        break;
                    }
                }
            }
            // The string counts as the preceding operand when the next quote is judged.
            previous = '\'';
            ++p;
            continue;
        }
        if (c == '(' || c == '[' || c == '{') ++depth;
        if ((c == ')' || c == ']' || c == '}') && --depth == 0) return p + 1;
        previous = c;
        ++p;
    }
    return p;
}

// Moves past what follows a target's name (indices, braces, field names) and the separator
// before the next target.
int32_t skip_target_rest(const char* t, int32_t length, int32_t p) {
    // Indices, braces and fields may follow each other in any number. From position 1 of
    // "a(1).b{2},c" the steps end at 4, 6 and 9, and the comma moves the result to 10, where "c"
    // starts. Any other character, such as the closing "]" of the list, ends the walk and stays
    // unread.
    while (p < length) {
        if (t[p] == '(' || t[p] == '{') {
            p = skip_balanced(t, length, p);
        } else if (t[p] == '.') {
            ++p;
            // A field name may be computed, as in "s.(n)", and is then skipped as a bracketed
            // group.
            if (p < length && t[p] == '(') {
                p = skip_balanced(t, length, p);
            } else {
                while (p < length && is_identifier_char(t[p]))
                    ++p;
            }
        } else {
            break;
        }
    }
    if (p < length && (t[p] == ',' || t[p] == ';')) ++p;
    return p;
}

}  // namespace

// Chooses the table that declarations go to. name_count_ may point at this object's own
// image_name_count_, so a copy of a Splitter would go on counting in the object it was copied
// from.
Splitter::Splitter(EngineContext* ctx, const SplitRequest& request)
    : ctx_(ctx), r_(request), line_(request.first_line) {
    if (r_.header_mode) {
        // Each local is charged one name plus one possible input word, and the header words are
        // taken off as a number of locals, which reserves more room than the header needs. Header,
        // input words and names therefore fit together as long as there are no more inputs than
        // locals.
        int32_t most = r_.capacity / (kImageNameWords + 1) - kImageHeaderWords;
        // A small buffer would give a negative count; zero makes the first declaration fail, which
        // run() then reports as a code overflow.
        if (most < 0) most = 0;
        if (most > kMaxImageLocals) most = kMaxImageLocals;
        // The names wait at the top of the buffer, clear of the header and input words.
        names_ = reinterpret_cast<char*>(r_.code + (r_.capacity - most * kImageNameWords));
        name_count_ = &image_name_count_;
        name_capacity_ = most;
    } else {
        names_ = r_.names;
        // Without a caller's counter the internal one is used, and without a table the capacity is
        // zero whatever the request says.
        name_count_ = r_.name_count ? r_.name_count : &image_name_count_;
        name_capacity_ = r_.names ? r_.name_capacity : 0;
    }
}

// Freezes the line on which the statement starts. line_ moves on while a statement with open
// brackets runs over several lines, but records and errors keep the starting line.
void Splitter::note_statement_line() {
    statement_line_ = line_;
    ctx_->error_line = line_;
    if (r_.track_frame && ctx_->innermost_frame >= 0) {
        frame_at(ctx_, ctx_->innermost_frame)->line = line_;
    }
}

// Reads statements until the text ends or one fails. statement() answers 0 to go on, kTextEnds to
// stop without an error, or an error code.
int Splitter::run() {
    if (r_.header_mode) {
        if (r_.capacity < kImageHeaderWords) return err::codeOverflow;
        // Lines of a function image must fit in 16 bits, so a start outside that range is refused
        // before anything is written.
        if (r_.first_line < INT16_MIN || r_.first_line > INT16_MAX) return err::compOutOfMemory;
    }
    for (;;) {
        // Comes before the end test, so trailing blanks and comments make no statement, and the
        // line is counted up to the first character of the next one.
        if (scan::skip_space(ctx_, r_.text, r_.length, &p_, true, true, &line_, false) ==
            scan::kUnclosedComment)
            return scan::raise_unclosed_comment(ctx_, line_);
        if (p_ >= r_.length) break;
        note_statement_line();
        // A long text stops at a break request like running code.
        if (++statements_ % kStatementsBetweenPolls == 0 && poll_abort(ctx_)) return err::halted;
        // Kept for the progress test below, which compares it with the position after the
        // statement.
        const int32_t start = p_;
        const int e = statement();
        if (e == kTextEnds) break;
        if (e != 0) {
            // A statement cut short by a comment that never closes reports the comment.
            int32_t q = p_;
            // The scan ahead works on copies of position and line, so the statement's own error is
            // still reported when no open comment is found.
            int32_t l = line_;
            if (scan::skip_space(ctx_, r_.text, r_.length, &q, true, false, &l, false) ==
                scan::kUnclosedComment)
                return scan::raise_unclosed_comment(ctx_, l);
            // A raise composes its message from the frame; the line stays the statement's.
            ctx_->error_line = statement_line_;
            // A function's names wait in the room left in the code buffer: with no room for a
            // single name, the buffer is too small, which is no fault of the text.
            if (r_.header_mode && name_capacity_ == 0 && e == err::varNotFound)
                return err::codeOverflow;
            return e;
        }
        // Every statement reads at least one character; this keeps a fault from looping.
        if (p_ == start) {
            // Reading further may have left error_line elsewhere, so it is set back to the start
            // of the statement.
            ctx_->error_line = statement_line_;
            return err::syntaxErr;
        }
    }
    if (r_.header_mode) {
        // Runs only after the whole text was read, because the number of locals is not final
        // before that.
        if (int e = finish_header_image()) {
            ctx_->error_line = statement_line_;
            return e;
        }
    }
    *r_.record_words = used_;
    // The record length is handed over just above, after the image was finished; the error returns
    // earlier in run() leave it out.
    return 0;
}

// Closes the gap between the input words and the names that waited at the top of the buffer, then
// sets the image length. A text with no header at all, such as an empty one, fails here.
int Splitter::finish_header_image() {
    if (!header_seen_) return err::expectedFunHeader;
    const int32_t count = *name_count_;
    CodeWord* table = r_.code + kImageHeaderWords + nargin_;
    // The old and the new place of the table can overlap, so memmove is required. With 2 inputs
    // and 3 locals the names land right after the 2 input words and take 3 * kImageNameWords
    // words.
    std::memmove(table, names_, static_cast<size_t>(count) * kImageNameBytes);
    image_header(r_.code)->locals = static_cast<CodeWord>(count);
    *r_.code_length = kImageHeaderWords + nargin_ + count * kImageNameWords;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Records.

int Splitter::begin_record(StatementKind kind, int32_t** record) {
    // Written as a subtraction so that no sum can overflow near the end of the area.
    if (r_.record_capacity - used_ < kRecordHeaderWords) return err::exprTooLarge;
    int32_t* rec = r_.records + used_;
    rec[0] = static_cast<int32_t>(kind);
    rec[1] = statement_line_;
    rec[2] = 0;
    rec[3] = 0;
    rec[4] = 0;
    *record = rec;
    return 0;
}

// The text starts directly behind the header words; both parts of a statement are stored there,
// one after the other.
char* Splitter::record_text(int32_t* record) const {
    return reinterpret_cast<char*>(record + kRecordHeaderWords);
}

// Counts bytes from the free words behind the header: 100 words give 400 bytes. The result is a
// multiple of 4 for every record, which leaves room for the padding that commit_record writes.
int32_t Splitter::record_text_capacity(const int32_t* record) const {
    const auto words = static_cast<int32_t>(r_.records + r_.record_capacity - record);
    return 4 * (words - kRecordHeaderWords);
}

// Fills in the lengths, pads both texts to whole words and makes the record count. The text must
// already be in place, with the second part starting on the word boundary after the first.
void Splitter::commit_record(int32_t* record, int32_t aux, int32_t first_length,
                             int32_t second_length) {
    record[2] = aux;
    record[3] = first_length;
    record[4] = second_length;
    // Pad bytes are zeroed so that equal statements give equal records.
    char* text = record_text(record);
    // For a first part of 5 bytes the second starts at byte 8, and bytes 5 to 7 are zeroed.
    // split_at_equals pads by the same rule, and the two must stay in step.
    const int32_t second_start = 4 * text_words(first_length);
    std::memset(text + first_length, 0, second_start - first_length);
    std::memset(text + second_start + second_length, 0,
                4 * text_words(second_length) - second_length);
    // record_size gets nothing but the record, so the header fields above have to be filled before
    // it is called.
    used_ += record_size(record);
    // From here on a "function" or "define" can no longer open the text as its header.
    record_seen_ = true;
}

// Walks a normalised target list and enters each name in the local table; aux tells how many there
// are, and zero declares nothing. For "[a,b(2)]" with aux 2 the bracket is passed, "a" is read at
// 1 and "b" at 3, and its index is skipped.
int Splitter::declare_targets(const char* targets, int32_t length, int32_t aux) {
    int32_t p = 0;
    if (p < length && (targets[p] == '[' || targets[p] == '(')) ++p;
    for (int32_t k = 0; k < aux; ++k) {
        // The record lies in free DataStack room, where a raise composes its message: the
        // name is read from a copy (a name that long is shown cut).
        char name[kMaxShownName];
        int32_t n = 0;
        // The first character is taken whatever it is, so "~" reaches the lookup too; the
        // characters after it must belong to a name.
        while (p + n < length && n < kMaxShownName &&
               (n == 0 || is_identifier_char(targets[p + n]))) {
            name[n] = targets[p + n];
            ++n;
        }
        int32_t in_name = 0;
        int32_t index = 0;
        if (int e = scan::find_or_add_local(name, n, &in_name, names_, name_count_, name_capacity_, false,
                                      true, &index, nullptr, ctx_, r_.name_index)) {
            return e;
        }
        // The lookup reports how many characters the name took, and the walk goes on from there to
        // the start of the next target.
        p = skip_target_rest(targets, length, p + in_name);
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Statements.

bool Splitter::statement_ends() const {
    return p_ < r_.length && r_.text[p_] == ';';
}

// Tries the leading word against the keywords in a fixed order and treats everything else as an
// expression. A matching match_keyword also moves p_ past the word, so the handlers start behind
// it.
int Splitter::statement() {
    const char* text = r_.text;
    const int32_t length = r_.length;
    if (match_keyword(text, length, &p_, "function")) {
        if (r_.skip_definitions) return skip_function_definition();
        // A header is accepted only as the first thing in header mode. Later on, a "function"
        // either ends the text quietly or is an error, as the caller asked with stop_at_function.
        if (!r_.header_mode || header_seen_ || record_seen_) {
            return r_.stop_at_function ? kTextEnds : err::unexpectedFunHeader;
        }
        return function_header();
    }
    if (match_keyword(text, length, &p_, "endfunction")) {
        return r_.header_mode ? kTextEnds : err::unexpectedEndFunction;
    }
    if (match_keyword(text, length, &p_, "define")) return define_statement();
    if (match_keyword(text, length, &p_, "_pragma")) return pragma_statement();
    if (r_.header_mode && !header_seen_) return err::expectedFunHeader;

    // No record is made, and the ";" or line end stays for the skip at the top of run().
    if (match_keyword(text, length, &p_, "use") ||
        match_keyword(text, length, &p_, "useifexists")) {
        // Use lines belong to the library loader.
        while (p_ < length && text[p_] != ';' && !is_line_end(text[p_]))
            ++p_;
        return 0;
    }
    if (match_keyword(text, length, &p_, "include") ||
        match_keyword(text, length, &p_, "includeifexists")) {
        return err::includeNotPermitted;
    }
    // The word itself makes no record; what follows it is read as the next statement.
    if (match_keyword(text, length, &p_, "public") || match_keyword(text, length, &p_, "private")) {
        return 0;
    }
    for (const KeywordKind& k : kKeywords) {
        if (match_keyword(text, length, &p_, k.text)) return keyword_statement(k.kind);
    }
    return expression_statement();
}

// Sends a keyword to the reader for what may follow it. The kinds that reach the end of the switch
// make a bare record of header words only.
int Splitter::keyword_statement(StatementKind kind) {
    switch (kind) {
        case StatementKind::if_:
        case StatementKind::elseif:
        case StatementKind::switch_:
        case StatementKind::case_:
        case StatementKind::while_:
        case StatementKind::until:
            return condition_statement(kind);
        case StatementKind::for_:
        case StatementKind::parfor:
            return loop_statement(kind);
        case StatementKind::catch_:
            return catch_statement();
        case StatementKind::global:
        case StatementKind::persistent:
            return declaration_statement(kind);
        case StatementKind::else_:
        case StatementKind::otherwise:
        case StatementKind::try_:
        case StatementKind::repeat:
            // What follows on the line is the next statement.
            break;
        default:
            // Words such as "end", "break" and "return" take no operand, so anything but the end
            // of the statement after them is an error.
            if (!scan::at_statement_end(ctx_, r_.text, r_.length, &p_, &line_)) {
                return err::unexpectedExpr;
            }
            break;
    }
    int32_t* rec = nullptr;
    if (int e = begin_record(kind, &rec)) return e;
    commit_record(rec, 0, 0, 0);
    return 0;
}

// Stores the condition as the second text and leaves the first empty. The null aux turns target
// splitting off, so an "=" in the condition is copied like any other character.
int Splitter::condition_statement(StatementKind kind) {
    int32_t* rec = nullptr;
    if (int e = begin_record(kind, &rec)) return e;
    int32_t second = 0;
    if (int e =
            extract_statement_text(ctx_, r_.text, r_.length, &p_, record_text(rec),
                                   record_text_capacity(rec), &second, nullptr, nullptr, &line_)) {
        return e;
    }
    if (second == 0) return err::missingExpr;
    commit_record(rec, 0, 0, second);
    return 0;
}

// Reads the loop head as an assignment: "for k=1:10" gives the first text "k", the second "1:10"
// and aux 1.
int Splitter::loop_statement(StatementKind kind) {
    int32_t* rec = nullptr;
    if (int e = begin_record(kind, &rec)) return e;
    int32_t first = 0;
    int32_t second = 0;
    int32_t aux = 0;
    if (int e = extract_statement_text(ctx_, r_.text, r_.length, &p_, record_text(rec),
                                       record_text_capacity(rec), &second, &aux, &first, &line_)) {
        return e;
    }
    // No "=" at the top level gives 0 and a list like "[a,b]=" gives 2 or more; a loop takes
    // exactly one variable.
    if (aux != 1) {
        return kind == StatementKind::for_ ? err::badForAssignment : err::badParforAssignment;
    }
    // Committed before the declaration, which reads the target back from the record's text.
    commit_record(rec, aux, first, second);
    return declare_targets(record_text(rec), first, aux);
}

// Reads an optional error variable on the same line. "catch e" gives the text "e" with aux 1,
// while a bare "catch" gives an empty record with aux 0.
int Splitter::catch_statement() {
    int32_t* rec = nullptr;
    if (int e = begin_record(StatementKind::catch_, &rec)) return e;
    const char* text = r_.text;
    int32_t q = p_;
    while (q < r_.length && is_blank(text[q]))
        ++q;
    // A separator right after the word means there is no variable, so in "catch, x" the "x" is the
    // next statement. It is consumed here with the keyword.
    if (q < r_.length && (text[q] == ',' || text[q] == ';')) {
        p_ = q + 1;
        commit_record(rec, 0, 0, 0);
        return 0;
    }
    // Here p_ stays just behind the keyword, and the main loop reads the rest as usual.
    if (q >= r_.length || !(is_name_start(text[q]) || text[q] == '~')) {
        commit_record(rec, 0, 0, 0);
        return 0;
    }
    int32_t end = q + 1;
    // "~" is complete by itself; only a name is extended.
    if (text[q] != '~') {
        while (end < r_.length && is_identifier_char(text[end]))
            ++end;
    }
    // The catch variable is a plain name: an index or field after it is refused.
    if (end < r_.length && (text[end] == '(' || text[end] == '{' || text[end] == '.')) {
        return err::badCatchVar;
    }
    const int32_t n = end - q;
    // The copy below goes straight into the record, so the room has to be checked first.
    if (n > record_text_capacity(rec)) return err::exprTooLarge;
    std::memcpy(record_text(rec), text + q, n);
    p_ = end;
    commit_record(rec, 1, n, 0);
    return declare_targets(record_text(rec), n, 1);
}

// Turns names separated by blanks into a list with commas: "global a b" becomes "a,b" with aux 2.
// That is the form of a target list, so declare_targets can read it.
int Splitter::declaration_statement(StatementKind kind) {
    if (kind == StatementKind::persistent) {
        // Persistent variables need a function image to belong to; scripts and "define" texts have
        // none.
        if (!r_.header_mode || !is_function_) return err::unexpectedPersistent;
        if (ctx_->profiling_support == 0) return err::notSupported;
    }
    int32_t* rec = nullptr;
    if (int e = begin_record(kind, &rec)) return e;
    char* out = record_text(rec);
    const int32_t capacity = record_text_capacity(rec);
    const char* text = r_.text;
    int32_t o = 0;
    int32_t count = 0;
    while (!scan::at_statement_end(ctx_, text, r_.length, &p_, &line_)) {
        if (!is_name_start(text[p_])) {
            return scan::raise_with_char(ctx_, err::unrecognizedToken, text[p_]);
        }
        int32_t end = p_;
        while (end < r_.length && is_identifier_char(text[end]))
            ++end;
        const int32_t n = end - p_;
        // Counts the comma too, which every name but the first needs.
        if (o + (count > 0) + n > capacity) return err::exprTooLarge;
        if (count > 0) out[o++] = ',';
        std::memcpy(out + o, text + p_, n);
        o += n;
        ++count;
        p_ = end;
    }
    // A "," or ";" ends the declaration and is consumed with it.
    if (p_ < r_.length && (text[p_] == ',' || text[p_] == ';')) ++p_;
    commit_record(rec, count, o, 0);
    return declare_targets(out, o, count);
}

// Decides whether a leading word followed by blanks is a command with text arguments. "hold on"
// and "a -b" are commands; "a = 1", "a (1)" and "a - b" are expressions. It works on a copy of the
// position, so the chosen reader starts at the word again.
bool Splitter::is_command_syntax() const {
    const char* text = r_.text;
    const int32_t length = r_.length;
    int32_t q = p_;
    while (q < length && is_identifier_char(text[q]))
        ++q;
    const int32_t word_end = q;
    if (skip_blanks_comments(ctx_, text, length, &q, true, false, nullptr) != kSkippedBlanks ||
        q >= length) {
        return false;
    }
    // Only blanks: a comment or continuation after the word means an expression.
    for (int32_t i = word_end; i < q; ++i) {
        if (!is_blank(text[i])) return false;
    }
    const char c = text[q];
    if (c == '\'') return true;
    if (!(is_identifier_char(c) || scan::is_high_byte(c) || c == '.' || c == '/' || c == '-' ||
          c == ':' || c == '*')) {
        return false;
    }
    // Looks only at the first word after the blanks. A letter or digit in it makes a command, as
    // in "cd ../x", while a lone operator such as "-" or "./" runs into a blank first and leaves
    // an expression.
    for (; q < length && !is_blank(text[q]); ++q) {
        if (is_identifier_char(text[q]) || scan::is_high_byte(text[q])) return true;
    }
    return false;
}

// Makes the record for an assignment, a plain expression or a command. "x=1;" is stored as "x" and
// "1" with aux 1, and the ";" changes the kind to the silent one.
int Splitter::expression_statement() {
    int32_t* rec = nullptr;
    if (int e = begin_record(StatementKind::expression, &rec)) return e;
    // Tested first, because the text reader would refuse two words with only blanks between them.
    if (is_name_start(r_.text[p_]) && is_command_syntax()) {
        int32_t n = 0;
        if (int e = build_command_call(ctx_, r_.text, r_.length, &p_, record_text(rec),
                                       record_text_capacity(rec), &n, &line_)) {
            return e;
        }
        // The kind may still change here since the record is not committed yet.
        if (statement_ends()) rec[0] = static_cast<int32_t>(StatementKind::silent_expression);
        commit_record(rec, 0, 0, n);
        return 0;
    }
    int32_t first = 0;
    int32_t second = 0;
    int32_t aux = 0;
    if (int e = extract_statement_text(ctx_, r_.text, r_.length, &p_, record_text(rec),
                                       record_text_capacity(rec), &second, &aux, &first, &line_)) {
        return e;
    }
    if (statement_ends()) rec[0] = static_cast<int32_t>(StatementKind::silent_expression);
    commit_record(rec, aux, first, second);
    return declare_targets(record_text(rec), first, aux);
}

// Reads "define name = expression" as the header and the only value of a define image, or passes
// over it when definitions are skipped.
int Splitter::define_statement() {
    const char* text = r_.text;
    if (r_.skip_definitions) {
        // Read over it: the text goes to the free record room and is dropped.
        int32_t* rec = nullptr;
        // begin_record serves only to find the free room; without a commit the next record
        // overwrites it.
        if (int e = begin_record(StatementKind::expression, &rec)) return e;
        int32_t second = 0;
        return extract_statement_text(ctx_, text, r_.length, &p_, record_text(rec),
                                      record_text_capacity(rec), &second, nullptr, nullptr, &line_);
    }
    if (!r_.header_mode || header_seen_ || record_seen_) {
        return r_.stop_at_function ? kTextEnds : err::unexpectedConstDef;
    }
    // The line may have grown since run() checked the first one, and the header stores it narrowed
    // to a code word.
    if (statement_line_ < INT16_MIN || statement_line_ > INT16_MAX) return err::compOutOfMemory;
    CodeImageHeader* h = image_header(r_.code);
    *h = {kImageDefine, 0, 0, 0, static_cast<CodeWord>(statement_line_)};
    header_seen_ = true;

    // The defined name and "=" on the same line.
    if (scan::at_statement_end(ctx_, text, r_.length, &p_, &line_) || !is_name_start(text[p_])) {
        return err::badDefinition;
    }
    while (p_ < r_.length && is_identifier_char(text[p_]))
        ++p_;
    // One "=" is required; "==" would be a comparison and is refused.
    if (scan::at_statement_end(ctx_, text, r_.length, &p_, &line_) || text[p_] != '=' ||
        (p_ + 1 < r_.length && text[p_ + 1] == '=')) {
        return err::badDefinition;
    }
    ++p_;
    // The defined expression: one value, displayed or not, so the kind stays 1.
    int32_t* rec = nullptr;
    if (int e = begin_record(StatementKind::expression, &rec)) return e;
    int32_t second = 0;
    if (int e =
            extract_statement_text(ctx_, text, r_.length, &p_, record_text(rec),
                                   record_text_capacity(rec), &second, nullptr, nullptr, &line_)) {
        return e;
    }
    commit_record(rec, 0, 0, second);
    return 0;
}

int Splitter::pragma_statement() {
    const char* text = r_.text;
    const int32_t length = r_.length;
    // A bare "_pragma" changes nothing; the next statement is read as usual.
    if (scan::at_statement_end(ctx_, text, length, &p_, &line_)) return 0;
    if (!is_name_start(text[p_])) {
        return scan::raise_with_char(ctx_, err::unrecognizedToken, text[p_]);
    }
    const int32_t start = p_;
    int32_t end = p_;
    while (end < length && !is_line_end(text[end]) && text[end] != ',' && text[end] != ';')
        ++end;
    // Blanks before the separator or line end are not part of the reported text.
    int32_t trimmed = end;
    while (trimmed > start && is_blank(text[trimmed - 1]))
        --trimmed;
    scan::compile_event(ctx_, '#', 0, 0, text + start, trimmed - start);

    if (match_keyword(text, length, &p_, "line")) {
        while (p_ < end && is_blank(text[p_]))
            ++p_;
        if (p_ < end && scan::is_digit(text[p_])) {
            // Saturated so that counting on from it cannot overflow.
            int64_t n = 0;
            for (; p_ < end && scan::is_digit(text[p_]); ++p_) {
                // Further digits are dropped once the limit is reached. Below it, ten times the
                // value plus a digit still fits easily in 64 bits.
                if (n < INT32_MAX / 2) n = n * 10 + (text[p_] - '0');
            }
            line_ = static_cast<int32_t>(n < INT32_MAX / 2 ? n : INT32_MAX / 2);
        }
    }
    p_ = end;
    return 0;
}

// Passes over a function line by line without making records. Only an "endfunction" that comes
// first on its line closes it, and a function that runs to the end of the text is accepted as
// well.
int Splitter::skip_function_definition() {
    const char* text = r_.text;
    const int32_t length = r_.length;
    for (;;) {
        while (p_ < length && !is_line_end(text[p_]))
            ++p_;
        if (p_ >= length) return 0;
        scan::step_line_end(text, length, &p_, &line_);
        // The look at the line's first word uses copies. They are taken over only on a match;
        // otherwise the walk goes on from the start of this line.
        int32_t q = p_;
        int32_t l = line_;
        if (scan::skip_space(ctx_, text, length, &q, true, false, &l, true) != kSkippedLineEnd &&
            match_keyword(text, length, &q, "endfunction")) {
            p_ = q;
            line_ = l;
            return 0;
        }
    }
}

}  // namespace split

// The splitter keeps its own copy of the request, but the buffers it points to must stay valid
// during the call.
int split_statements(EngineContext* ctx, const SplitRequest& request) {
    split::Splitter splitter(ctx, request);
    return splitter.run();
}

int parse_statements(EngineContext* ctx, int32_t* records, int32_t record_capacity,
                     int32_t* record_words, const char* text, int32_t length, bool stop_at_function,
                     CodeWord* code, int32_t capacity, int32_t* code_length, char* names,
                     int32_t* name_count, int32_t name_capacity, bool header_mode,
                     bool skip_definitions, int32_t first_line) {
    // The values are matched to the fields by position, so this list has to follow any change to
    // the order in SplitRequest. name_index is left at its null default, and the name table is
    // searched.
    const SplitRequest request{
        records,     record_capacity,  record_words, text,  length,     stop_at_function,
        code,        capacity,         code_length,  names, name_count, name_capacity,
        header_mode, skip_definitions, first_line,   false};
    return split_statements(ctx, request);
}

}  // namespace mervato
