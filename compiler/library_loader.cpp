// Use lists, loading of libraries with the libraries they use, registration of whole texts and
// the source of one function for compile on demand. A library text being scanned lies in the
// free DataStack and is reserved there, so that the messages raised meanwhile cannot overwrite
// it; every reservation is released on every path.
#include <cstring>

#include "compiler/compiler.h"
#include "compiler/source_scan.h"
#include "engine/call_paths.h"

namespace mervato {

namespace {

// When set, get_function_source passes the request straight to this provider and neither reads the
// function row nor asks a hook.
FunctionSourceProvider g_source_provider = nullptr;

constexpr int32_t kFirstUseSlots = 16;
// Compared over its first four bytes; a used library whose name begins this way is left alone by
// the reload step of process_use_directives.
constexpr char kCommandLinePrefix[] = "_cli";
// While a load runs, word 3 of a library row marks a library whose text is restricted or was
// named by a restricted text; the load clears every mark before it returns.
constexpr int32_t kRestrictedMark = 1;

// Offsets count 16-bit words: a row's block is an index into this array, and record sizes use the
// same unit.
CodeWord* code_words(EngineContext* ctx) {
    return reinterpret_cast<CodeWord*>(ctx->code_base);
}

// The library suffix as a suffix list (the suffix, then an empty one).
void library_suffix_list(const EngineContext* ctx, char (&out)[34]) {
    // Zeroing the whole array supplies the empty suffix that ends the list; with no suffix set the
    // list is empty from the start.
    std::memset(out, 0, sizeof out);
    const char* s = get_file_suffix(ctx, 'l');
    if (s) copy_cstr(out, 32, s, -1);
}

// The use record of a library row, or null.
LibraryUseRecordHeader* use_record(EngineContext* ctx, int32_t library) {
    // A positive block is taken as the word offset of the record; other values are states with no
    // record behind them.
    const FunctionTableEntry& row = function_rows(ctx)[library];
    if (row.kind != kRowLibrary || row.block <= 0) return nullptr;
    return reinterpret_cast<LibraryUseRecordHeader*>(code_words(ctx) + row.block);
}
int16_t* record_list(LibraryUseRecordHeader* h) {
    return reinterpret_cast<int16_t*>(h) + h->header_words;
}

// Length of the directory part with its last separator: "lib/sub/a" gives 8. A base without a
// separator is taken whole with its NUL, so "libs" gives 5.
int32_t directory_bytes(const char* base) {
    if (base == nullptr) return 0;
    const int32_t n = static_cast<int32_t>(std::strlen(base));
    for (int32_t k = n - 1; k >= 0; --k)
        if (base[k] == '/' || base[k] == '\\') return k + 1;
    return n + 1;
}

bool name_is_command_line(const char* name, int32_t length) {
    return length >= 4 && std::memcmp(name, kCommandLinePrefix, 4) == 0;
}

// Function rows keep their tag, from which get_function_source takes the class name.
void clear_restricted_marks(EngineContext* ctx) {
    for (int32_t r = 1; r < ctx->function_count; ++r)
        if (function_rows(ctx)[r].kind == kRowLibrary) function_rows(ctx)[r].tag = 0;
}

// A block that holds a record offset stays as it is. Ending the waiting state keeps
// load_library_marked from choosing the row again.
void mark_loaded_if_waiting(EngineContext* ctx, int32_t library) {
    if (function_rows(ctx)[library].block == kCodeWaiting)
        function_rows(ctx)[library].block = kCodeNone;
}

// Puts a library index at the end of the used entries of the list (moving it when present).
int place_in_use_list(EngineContext* ctx, int32_t library, int32_t used, const char* base) {
    bump_function_generation();
    LibraryUseRecordHeader* h = use_record(ctx, library);
    if (h == nullptr) {
        if (int e = grow_use_record(ctx, library, nullptr, nullptr, base)) return e;
        h = use_record(ctx, library);
        if (h == nullptr) return err::codeOverflow;
    }
    int16_t* list = record_list(h);
    int32_t count = 0;
    // A full list has no -1 behind its last entry, so the capacity bounds the search as well.
    while (count < h->capacity && list[count] != -1)
        ++count;
    for (int32_t k = 0; k < count; ++k) {
        if (list[k] != used) continue;
        // Later entries move down one place and the index goes last: using 5 again in 5, 7, 9
        // leaves 7, 9, 5.
        std::memmove(list + k, list + k + 1, 2 * static_cast<size_t>(count - k - 1));
        list[count - 1] = static_cast<int16_t>(used);
        return err::ok;
    }
    if (count == h->capacity) {
        int32_t capacity = 0;
        // Growing may move the record, so list is fetched anew and h must not be used after this
        // call.
        if (int e = grow_use_record(ctx, library, &list, &capacity, base)) return e;
        if (count >= capacity) return err::illegal;
    }
    list[count] = static_cast<int16_t>(used);
    return err::ok;
}

// Works through one text per round: use lines, then definitions, then the lowest waiting library
// row supplies the next text. A failing use line or definition ends the load at once, while a used
// library that cannot be read is noted and passed over. The restricted marks are still in the rows
// on return, so the caller must clear them.
int load_library_marked(EngineContext* ctx, int32_t library, const char* text, int32_t length,
                        const char* base, int32_t first_line, bool reload, bool header_required,
                        bool top_restricted) {
    ctx->error_function = -1;
    ctx->error_line = -1;
    int32_t current = library;
    int32_t alternative = 0;
    bool restricted = top_restricted;
    int remembered = err::ok;
    char suffixes[34];
    library_suffix_list(ctx, suffixes);
    // The level to which data_used returns after each round and on the error exits; the first text
    // belongs to the caller and is not reserved here.
    const int32_t saved_used = ctx->data_used;
    for (;;) {
        if (restricted) function_rows(ctx)[current].tag = kRestrictedMark;
        // Used libraries are processed with top false, so a reload does not set the libraries they
        // name to waiting again; two libraries that use each other would otherwise be read without
        // end.
        const bool top = current == library;
        if (int e =
                process_use_directives(ctx, current, text, length, base, first_line, reload, top)) {
            // Without this a library with a faulty use line would stay waiting and be picked up by
            // a later load.
            mark_loaded_if_waiting(ctx, current);
            ctx->data_used = saved_used;
            return e;
        }
        // Every library that a restricted text names is restricted too.
        if (restricted) {
            // The marks follow the use record just filled; the named libraries pick them up when
            // their turn comes below.
            if (const LibraryUseRecordHeader* h = use_record(ctx, current)) {
                const int16_t* list = reinterpret_cast<const int16_t*>(h) + h->header_words;
                for (int32_t k = 0; k < h->capacity && list[k] != -1; ++k)
                    function_rows(ctx)[list[k]].tag = kRestrictedMark;
            }
        }
        // A position of -1 starts the scan. private_byte lives outside the loop because a
        // "private" or "public" line holds for the definitions after it.
        int32_t pos = -1;
        int32_t line = first_line;
        uint8_t private_byte = 0;
        for (;;) {
            const char* name = nullptr;
            const char* class_name = nullptr;
            int32_t name_length = 0;
            int32_t class_length = 0;
            const int e = next_function_in_source(
                ctx, text, length, &pos, &line, &name, &name_length, &class_name, &class_length,
                &private_byte, top ? header_required : true, false);
            if (e == err::eof) break;
            if (e != err::ok) {
                ctx->data_used = saved_used;
                return e;
            }
            int32_t row = -1;
            if (int r = register_function(ctx, name, name_length, class_name,
                                          class_name ? class_length : 0, current, private_byte != 0,
                                          restricted, alternative, &row)) {
                ctx->data_used = saved_used;
                return r;
            }
            if (function_rows(ctx)[row].block == kCodeWaiting)
                function_rows(ctx)[row].block = kCodeNone;
        }
        // The finished text is given up before free space is measured, so texts do not pile up and
        // the next one may overwrite it.
        ctx->data_used = saved_used;

        // The next library still waiting, read into the free DataStack.
        int32_t next = -1;
        for (;;) {
            next = -1;
            // The search restarts at row 1, so a library that the last text set to waiting is
            // found too. With rows 3 and 6 waiting, 3 is read first.
            for (int32_t r = 1; r < ctx->function_count && next < 0; ++r)
                if (function_rows(ctx)[r].kind == kRowLibrary &&
                    function_rows(ctx)[r].block == kCodeWaiting)
                    next = r;
            if (next < 0) return remembered;
            int32_t bytes = 0;
            void* low = nullptr;
            get_free_space(ctx, &bytes, &low);
            const char* name = nullptr;
            int name_length = 0;
            name_pool_get(ctx, function_rows(ctx)[next].name_or_library, &name, &name_length);
            uint8_t text_restricted = 0;
            int32_t read = 0;
            // first_line is overwritten with the line the hook reports, and the next round counts
            // from there.
            const int e = read_library_source(ctx, name, name_length, suffixes, true, base,
                                              kIncludeDepth, true, static_cast<char*>(low), bytes,
                                              &read, &first_line, &text_restricted);
            if (e != err::ok) {
                // A row left waiting would be chosen by this loop again and again.
                function_rows(ctx)[next].block = kCodeNone;
                if (remembered == err::ok) remembered = e;
                continue;
            }
            text = static_cast<const char*>(low);
            length = read;
            // The reservation counts units of 8 bytes, rounded up: a text of 17 bytes takes 3.
            ctx->data_used += (read + 7) / 8;
            // Restricted by its own text or by the mark of a restricted library that named it; the
            // next round passes this on to the libraries it uses.
            restricted = text_restricted != 0 || function_rows(ctx)[next].tag != 0;
            break;
        }
        current = next;
        alternative = library_uses(ctx, library, next) ? library : 0;
    }
}

}  // namespace

FunctionSourceProvider set_function_source_provider(FunctionSourceProvider provider) {
    const FunctionSourceProvider previous = g_source_provider;
    g_source_provider = provider;
    return previous;
}

// Extends the record where it lies when it is the last thing in the CodeArea, else writes a larger
// one at the end and points the row to it. After a move, pointers to the old record or its list
// are stale.
int grow_use_record(EngineContext* ctx, int32_t library, int16_t** list, int32_t* capacity,
                    const char* base) {
    FunctionTableEntry& row = function_rows(ctx)[library];
    LibraryUseRecordHeader* old = use_record(ctx, library);
    bump_function_generation();
    // For an existing record the size is worked back from the header, rounded down to an even
    // number; d / 2 comes out the same, and no more of it is used then.
    const int32_t d = old ? 2 * (old->header_words - 3) : directory_bytes(base);
    const int32_t old_capacity = old ? old->capacity : 0;
    // Gives 16, 32, 64 and so on; a record with 4 slots goes to 20.
    const int32_t new_capacity =
        old == nullptr
            ? kFirstUseSlots
            : (old_capacity < kFirstUseSlots ? old_capacity + kFirstUseSlots : 2 * old_capacity);
    // The capacity is stored as a signed 16-bit value, so doubling 16384 slots to 32768 is
    // refused.
    if (new_capacity > 0x7FFF || 2 * old_capacity + 17 + d / 2 >= code_free_words(ctx))
        return err::codeOverflow;
    // Two words for the fixed fields, then d / 2 + 1 words for the directory and its NUL. For
    // "libs/" d is 5: 3 words hold the 6 bytes and the header is 5 words long.
    const int32_t header_words = 3 + d / 2;
    CodeWord* words = code_words(ctx);
    // With block 100, a 5-word header and 16 slots the record ends at 121; if code_used is 121
    // too, 16 more slots take it to 137.
    if (old && row.block + old->header_words + old_capacity == ctx->code_used) {
        // The list ends at the code end: it grows where it is.
        int16_t* slots = record_list(old);
        // New slots must read -1, the value at which searches of the list stop.
        for (int32_t k = old_capacity; k < new_capacity; ++k)
            slots[k] = -1;
        old->capacity = static_cast<int16_t>(new_capacity);
        ctx->code_used += new_capacity - old_capacity;
    } else {
        const int32_t at = ctx->code_used;
        auto* h = reinterpret_cast<LibraryUseRecordHeader*>(words + at);
        if (old) {
            // One copy takes the fields, the directory and the old slots; the words of the old
            // record are not given back here.
            std::memcpy(h, old, 2 * static_cast<size_t>(old->header_words + old_capacity));
        } else {
            std::memset(h, 0, 2 * static_cast<size_t>(header_words));
            h->header_words = static_cast<int16_t>(header_words);
            // Word 2 is byte 4 of the record, where get_function_source reads the directory back.
            if (d > 0) std::memcpy(words + at + 2, base, static_cast<size_t>(d));
            reinterpret_cast<char*>(words + at + 2)[d] = '\0';
        }
        h->capacity = static_cast<int16_t>(new_capacity);
        int16_t* slots = record_list(h);
        for (int32_t k = old_capacity; k < new_capacity; ++k)
            slots[k] = -1;
        row.block = at;
        ctx->code_used = at + h->header_words + new_capacity;
    }
    LibraryUseRecordHeader* h = use_record(ctx, library);
    if (h == nullptr) return err::codeOverflow;
    if (list) *list = record_list(h);
    if (capacity) *capacity = h->capacity;
    return err::ok;
}

// Acts on a name as soon as it is read, so names ahead of a faulty one stay in the use list after
// an error. top decides whether a reload sets the named libraries to waiting.
int process_use_directives(EngineContext* ctx, int32_t library, const char* text, int32_t length,
                           const char* base, int32_t first_line, bool reload, bool top) {
    ctx->error_function = -1;
    ctx->error_line = -1;
    // Made even for a text without use lines, since the record keeps the directory from which the
    // library is read again later.
    if (use_record(ctx, library) == nullptr && base != nullptr)
        if (int e = grow_use_record(ctx, library, nullptr, nullptr, base)) return e;
    char suffixes[34];
    library_suffix_list(ctx, suffixes);
    auto bad_name = [&](int32_t line) {
        ctx->error_line = line;
        set_error_message(ctx, err::badLibName, nullptr, -1, true);
        return static_cast<int>(err::badLibName);
    };
    int32_t pos = 0;
    int32_t line = first_line;
    for (;;) {
        skip_blanks_comments(ctx, text, length, &pos, true, true, &line);
        if (pos >= length) break;
        int32_t p = pos;
        // Matching moves p, so pos still stands at the start of the statement when neither keyword
        // fits.
        const bool if_exists = match_keyword(text, length, &p, "useifexists");
        if (!if_exists && !match_keyword(text, length, &p, "use")) {
            while (pos < length && !scan::is_line_end(text[pos]) && text[pos] != ';')
                ++pos;
            continue;
        }
        pos = p;
        // Also moves pos over blanks. When it returns false, pos is inside the text on a character
        // that is not blank, so the code after it may read text[pos] without a bounds check.
        auto statement_ends = [&] {
            while (pos < length && scan::is_blank(text[pos]))
                ++pos;
            return pos >= length || scan::is_line_end(text[pos]) || text[pos] == ';' ||
                   text[pos] == '%' ||
                   (text[pos] == '/' && pos + 1 < length && text[pos + 1] == '/');
        };
        // A bare "use" without a name is accepted and does nothing.
        if (statement_ends()) continue;
        for (;;) {
            if (!scan::is_name_start(text[pos])) return bad_name(line);
            const int32_t start = pos;
            while (pos < length && scan::is_identifier_char(text[pos]))
                ++pos;
            const char* name = text + start;
            const int32_t name_length = pos - start;
            bool skip = false;
            if (if_exists) {
                const int e = read_library_source(ctx, name, name_length, suffixes, true, base, -1,
                                                  false, nullptr, 0, nullptr, nullptr, nullptr);
                // An error other than libNotFound does not skip the name, which is then handled as
                // in a plain use line.
                skip = e == err::libNotFound;
            }
            if (!skip) {
                int32_t used = -1;
                if (int e = get_library_id(ctx, name, name_length, false, &used)) return e;
                if (int e = place_in_use_list(ctx, library, used, base)) return e;
                if (reload && !name_is_command_line(name, name_length)) {
                    for (int32_t r = 0; r < ctx->function_count; ++r)
                        if (is_function_row(function_rows(ctx)[r]) &&
                            row_library(function_rows(ctx)[r]) == used)
                            remove_function_code(ctx, r);
                    // Overwrites the offset of the library's use record, so its own use list is
                    // built anew when its text is read.
                    if (top) function_rows(ctx)[used].block = kCodeWaiting;
                }
            }
            if (statement_ends()) break;
            if (text[pos] != ',') {
                // What follows a name without a comma is ignored up to the end of the statement:
                // "use a b" takes a alone.
                while (pos < length && !scan::is_line_end(text[pos]) && text[pos] != ';')
                    ++pos;
                break;
            }
            ++pos;
            // A comma needs another name on the same line, so "use a," is an error.
            if (statement_ends()) return bad_name(line);
        }
    }
    mark_loaded_if_waiting(ctx, library);
    return err::ok;
}

int load_library(EngineContext* ctx, int32_t library, const char* text, int32_t length,
                 const char* base, int32_t first_line, bool reload, bool header_required) {
    const int e = load_library_marked(ctx, library, text, length, base, first_line, reload,
                                      header_required, false);
    // Done after a failure too: a mark left behind would make the library count as restricted in a
    // later load.
    clear_restricted_marks(ctx);
    return e;
}

// Goes over the text twice. The first pass registers the definitions and loads the used libraries;
// the second finds the definitions again and compiles them, with the rows of later functions
// already in place. An error from the first pass, even a used library that could not be read,
// stops before compiling.
int register_library_functions(EngineContext* ctx, int32_t library, const char* text,
                               int32_t length, const char* base, int32_t first_line,
                               bool restricted, bool replace_code, bool statements_allowed) {
    const int loaded = load_library_marked(ctx, library, text, length, base, first_line, true,
                                           !statements_allowed, restricted);
    clear_restricted_marks(ctx);
    if (loaded != err::ok) return loaded;
    int32_t pos = -1;
    int32_t line = first_line;
    uint8_t private_byte = 0;
    for (;;) {
        const char* name = nullptr;
        const char* class_name = nullptr;
        int32_t name_length = 0;
        int32_t class_length = 0;
        const int e = next_function_in_source(ctx, text, length, &pos, &line, &name, &name_length,
                                              &class_name, &class_length, &private_byte,
                                              !statements_allowed, false);
        if (e == err::eof) break;
        if (e != err::ok) return e;
        if (name_length > kMaxFunctionName || class_length > kMaxFunctionName) {
            // The name lies in the text without a NUL, so the message gets a cut and terminated
            // copy.
            char shown[kMaxFunctionName + 1];
            copy_cstr(shown, kMaxFunctionName, name, kMaxFunctionName);
            shown[kMaxFunctionName] = '\0';
            return raise_error(ctx, err::nameTooLong, -1, 0, kMaxFunctionName, shown);
        }
        int32_t row = -1;
        if (int r =
                register_function(ctx, name, name_length, class_name, class_name ? class_length : 0,
                                  library, private_byte != 0, restricted, 0, &row))
            return r;
        FunctionTableEntry& entry = function_rows(ctx)[row];
        auto word = static_cast<uint32_t>(entry.name_or_library);
        // The flag shares its word with other data, hence the bit operations. Clearing it lets a
        // later registration lift an earlier restriction.
        word = restricted ? (word | kRowRestricted) : (word & ~kRowRestricted);
        entry.name_or_library = static_cast<int32_t>(word);
        if (replace_code) remove_function_code(ctx, row);
        // Compiling starts at pos, behind the header just scanned, and line gives the matching
        // line number.
        if (int c = compile_function_entry(ctx, row, text + pos, length - pos, true, line, false))
            return c;
    }
    if (pos <= 0) return err::ok;
    return compile_pending_functions(ctx, false);
}

// Reads the whole library into the buffer, finds the definition and moves the text behind its
// header to the front, so the buffer must hold the library and not just the function. An unknown
// row leaves the outs untouched.
int get_function_source(EngineContext* ctx, int32_t row, char* buffer, int32_t size,
                        int32_t* out_length, int32_t* out_line, uint8_t* out_restricted) {
    if (row < 0 || row >= ctx->function_count) return err::undefFunOrVar;
    int32_t length = 0;
    int32_t first_line = 1;
    uint8_t restricted = 0;
    if (out_line) *out_line = 1;
    if (out_length) *out_length = 0;
    if (out_restricted) *out_restricted = 0;
    if (g_source_provider) {
        const int e = g_source_provider(ctx, row, buffer, size, &length, &first_line, &restricted);
        if (out_length) *out_length = length;
        if (out_line) *out_line = first_line;
        if (out_restricted) *out_restricted = restricted;
        return e;
    }
    // Copied by value, so entry keeps its contents even if a call below changes the table.
    const FunctionTableEntry entry = function_rows(ctx)[row];
    if (!is_function_row(entry)) return err::srcNotFound;
    const char* name = nullptr;
    int name_length = 0;
    // In a function row kind holds the name pool index of the name; a library row has its name in
    // name_or_library.
    if (int e = name_pool_get(ctx, entry.kind, &name, &name_length)) return e;
    const int32_t library = row_library(entry);
    if (library == 0) {
        // The written NUL and the one that ends the literal make a list of one suffix, "m", closed
        // by an empty one.
        static constexpr char kSingleFunctionSuffix[] = "m\0";
        if (int e =
                read_library_source(ctx, name, name_length, kSingleFunctionSuffix, false, nullptr,
                                    -1, false, buffer, size, &length, &first_line, &restricted))
            return e;
        if (out_length) *out_length = length;
        if (out_line) *out_line = first_line;
        if (out_restricted) *out_restricted = restricted;
        return err::ok;
    }
    const char* library_name = nullptr;
    int library_name_length = 0;
    if (int e = name_pool_get(ctx, function_rows(ctx)[library].name_or_library, &library_name,
                              &library_name_length))
        return e;
    const char* base = nullptr;
    if (const LibraryUseRecordHeader* h = use_record(ctx, library)) {
        const char* directory = reinterpret_cast<const char*>(h) + 4;
        // A record made without a base has an empty directory, which is passed on as no base.
        if (directory[0] != '\0') base = directory;
    }
    char suffixes[34];
    library_suffix_list(ctx, suffixes);
    if (int e = read_library_source(ctx, library_name, library_name_length, suffixes, true, base,
                                    kIncludeDepth, true, buffer, size, &length, &first_line,
                                    &restricted))
        return e;
    int32_t pos = -1;
    int32_t line = 1;
    uint8_t private_byte = 0;
    for (;;) {
        const char* found = nullptr;
        const char* class_name = nullptr;
        int32_t found_length = 0;
        int32_t class_length = 0;
        const int e =
            next_function_in_source(ctx, buffer, length, &pos, &line, &found, &found_length,
                                    &class_name, &class_length, &private_byte, true, false);
        if (e == err::eof) return err::srcNotFound;
        if (e != err::ok) return e;
        if (found_length != name_length || std::memcmp(found, name, found_length) != 0) continue;
        const char* row_class = nullptr;
        int row_class_length = 0;
        if (entry.tag != 0) name_pool_get(ctx, entry.tag, &row_class, &row_class_length);
        // A row without a class has length 0 and matches a definition without one; the same name
        // in another class is passed over.
        if (class_length != row_class_length ||
            (class_length > 0 && std::memcmp(class_name, row_class, class_length) != 0))
            continue;
        // The ranges may overlap, hence memmove. The result runs to the end of the library, not of
        // the function: with 500 bytes read and pos at 120 it is 380 bytes.
        std::memmove(buffer, buffer + pos, static_cast<size_t>(length - pos));
        if (out_length) *out_length = length - pos;
        if (out_line) *out_line = line + first_line - 1;
        if (out_restricted) *out_restricted = restricted;
        return err::ok;
    }
}

}  // namespace mervato
