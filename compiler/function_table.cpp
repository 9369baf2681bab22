// The function table: rows at the bottom of the CodeArea, code blocks after them up to the code
// end. Every positive word 2 of a function, library or precedence row lies in [capacity x 8,
// code end) and the blocks do not overlap; growth and removal keep those offsets right and every
// CodeImage at a multiple of 4 words.
#include <cstring>

#include "compiler/compiler.h"
#include "engine/call_paths.h"

namespace mervato {

namespace {

// Null selects compile_with_compiler. The setting is shared by all contexts.
CompileStep g_compile_step = nullptr;

// Fits compile_source to the CompileStep signature; the arguments a function body has no use for
// here are passed as null, zero or false.
int compile_with_compiler(EngineContext* ctx, int32_t library, const char* text, int32_t length,
                          bool stop_at_function, CodeWord* code, int32_t capacity,
                          int32_t* code_length, int32_t mode, int32_t first_line,
                          bool compact_names) {
    return compile_source(ctx, library, text, length, stop_at_function, code, capacity, code_length,
                          nullptr, nullptr, 0, mode, first_line, 0, nullptr, false, false, false,
                          compact_names);
}

bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Length of the leading run of identifier characters (length below 0: the text ends at NUL).
int name_run(const char* text, int length) {
    // A null text counts as an empty name, which lets callers pass no class name at all.
    if (text == nullptr) return 0;
    int n = 0;
    // Stops at the first other character, NUL included, so "foo(1)" gives 3 whether its length is
    // given or negative.
    while ((length < 0 || n < length) && is_name_char(text[n]))
        ++n;
    return n;
}

// Row offsets count 16-bit code words from this base, which is also where the rows themselves
// begin.
CodeWord* code_words(EngineContext* ctx) {
    return reinterpret_cast<CodeWord*>(ctx->code_base);
}

// Rounds up to a multiple of 4: 5 gives 8, and 8 stays 8.
constexpr int32_t round_up4(int32_t words) {
    return (words + 3) & ~3;
}

// The use list of a library row and its capacity; null without a use record (or with one that
// reaches past the code end, as a damaged saved state could).
const CodeWord* use_list(const EngineContext* ctx, int32_t library, int32_t* capacity) {
    if (library < 0 || library >= ctx->function_count) return nullptr;
    const FunctionTableEntry& row = function_rows(ctx)[library];
    if (row.kind != kRowLibrary || row.block <= 0) return nullptr;
    const auto* record = reinterpret_cast<const CodeWord*>(ctx->code_base) + row.block;
    const auto* h = reinterpret_cast<const LibraryUseRecordHeader*>(record);
    // The sum is taken in 64 bits so that large stored values cannot wrap round and pass the test
    // against the code end.
    if (h->header_words < 2 || h->capacity < 0 ||
        int64_t{row.block} + h->header_words + h->capacity > ctx->code_used)
        return nullptr;
    *capacity = h->capacity;
    return record + h->header_words;
}

// The first function row of the name in one library, as find_function describes.
int32_t find_in_library(const EngineContext* ctx, SymbolId name, bool any_class, SymbolId class_id,
                        int32_t library, int32_t starting_library) {
    // A function row keeps its name in the kind field and its class in tag, 0 standing for no
    // class. The first match in table order wins.
    const FunctionTableEntry* rows = function_rows(ctx);
    for (int32_t r = 0; r < ctx->function_count; ++r) {
        const FunctionTableEntry& row = rows[r];
        if (row.kind != name || row_library(row) != library) continue;
        // Besides the class asked for, a row whose class equals its own name matches. A search for
        // foo without a class thus also finds foo::foo.
        if (!any_class && row.tag != class_id && row.tag != name) continue;
        // A private row is passed over when the search began in another library, unless private
        // lookup is on; a later row may still match.
        if ((static_cast<uint32_t>(row.name_or_library) & kRowPrivate) &&
            library != starting_library && ctx->private_lookup == 0)
            continue;
        return r;
    }
    return -1;
}

// The first function row of the name in the library, then, with search_uses, in the libraries
// of its use list from the one named last.
int32_t find_in_libraries(const EngineContext* ctx, SymbolId id, bool any_class, SymbolId class_id,
                          int32_t library, bool search_uses, SymbolId* out_class) {
    // The library's own functions come first, and the use list is fetched only when none of them
    // matches.
    int32_t row = find_in_library(ctx, id, any_class, class_id, library, library);
    int32_t capacity = 0;
    const CodeWord* uses = (row < 0 && search_uses) ? use_list(ctx, library, &capacity) : nullptr;
    // The library named last in a "use" line is searched first.
    for (int32_t k = capacity - 1; uses != nullptr && row < 0 && k >= 0; --k) {
        // -1 marks an empty slot. The library the search began in is passed along, so private rows
        // of the used libraries stay hidden from it.
        if (uses[k] != -1) row = find_in_library(ctx, id, any_class, class_id, uses[k], library);
    }
    // Without a match out_class keeps whatever the caller put there.
    if (row >= 0 && out_class) *out_class = function_rows(ctx)[row].tag;
    return row;
}

// A function's name, NUL-terminated, for messages that read it as text.
void copy_row_name(const EngineContext* ctx, int32_t row, char* out) {
    // out must hold kMaxFunctionName + 1 bytes. Longer names are cut, and a name the pool cannot
    // deliver gives an empty string.
    const char* name = nullptr;
    int length = 0;
    out[0] = '\0';
    if (name_pool_get(ctx, function_rows(ctx)[row].kind, &name, &length) != 0) return;
    if (length > kMaxFunctionName) length = kMaxFunctionName;
    std::memcpy(out, name, static_cast<size_t>(length));
    out[length] = '\0';
}

bool row_in_table(const EngineContext* ctx, int32_t row) {
    return row >= 0 && row < ctx->function_count;
}

// Compiles the text at the code end (aligned to 4 words) into the row.
int compile_into_code_area(EngineContext* ctx, int32_t row, const char* text, int32_t length,
                           bool stop_at_function, int32_t first_line, bool compact_names) {
    FunctionTableEntry& entry = function_rows(ctx)[row];
    // Errors raised while the text compiles are charged to this row.
    ctx->error_function = row;
    const int32_t start = round_up4(ctx->code_used);
    // The same sum as code_free_words, but measured from the rounded start, so words lost to
    // alignment are not offered to the compiler.
    int32_t capacity = ctx->code_size - start - 1 + ctx->pool_fill / 2;
    if (capacity < 0) capacity = 0;
    int32_t written = 0;
    const CompileStep step = g_compile_step ? g_compile_step : compile_with_compiler;
    // The code end moves only after success. When the step fails, this function leaves the row's
    // block and code_used alone, so whatever was written past the end is simply overwritten next
    // time.
    if (int e = step(ctx, row_library(entry), text, length, stop_at_function,
                     code_words(ctx) + start, capacity, &written, row, first_line, compact_names))
        return e;
    // The step can be replaced through set_compile_step, so the length it reports is checked
    // before the table relies on it.
    if (written < 0 || written > capacity) return err::codeOverflow;
    // The image's first word carries the restricted mark too, copied from the row.
    if (static_cast<uint32_t>(entry.name_or_library) & kRowRestricted)
        code_words(ctx)[start] = static_cast<CodeWord>(code_words(ctx)[start] | kImageRestricted);
    entry.block = start;
    // Rounding the end keeps the next image aligned even when this one has an odd length.
    ctx->code_used = start + round_up4(written);
    return err::ok;
}

}  // namespace

// Returns the previous step so that a caller can put it back; null restores the compiler itself.
CompileStep set_compile_step(CompileStep step) {
    const CompileStep previous = g_compile_step;
    g_compile_step = step;
    return previous;
}

// Words available behind the code end, before any rounding of the start. Growth takes its new rows
// out of this amount.
int32_t code_free_words(const EngineContext* ctx) {
    return ctx->code_size - ctx->code_used - 1 + ctx->pool_fill / 2;
}

// ---------------------------------------------------------------------------------------------
// Growth.

int32_t grow_function_table(EngineContext* ctx) {
    // The running code position is an offset into the area that moves.
    if (ctx->code_kind != static_cast<int32_t>(CodeKind::none)) return 0;
    const int32_t free_words = code_free_words(ctx);
    // One row per 256 free words, but two when at least 16 words are free, which is just what two
    // rows of 8 words take. With 5120 free words the table grows by 20 rows, and the code moves by
    // 160 words.
    int32_t n = free_words / 256;
    if (n < 2 && free_words >= 16) n = 2;
    if (n > kMaxFunctionRows - ctx->function_capacity)
        n = kMaxFunctionRows - ctx->function_capacity;
    if (n <= 0) return 0;

    const int32_t shift = 8 * n;
    const int32_t table_end = 8 * ctx->function_capacity;
    CodeWord* words = code_words(ctx);
    // Source and target may overlap, and the code has to move before the new rows are cleared,
    // since they take over its old place.
    std::memmove(words + table_end + shift, words + table_end,
                 2 * static_cast<size_t>(ctx->code_used - table_end));
    std::memset(words + table_end, 0, 2 * static_cast<size_t>(shift));
    FunctionTableEntry* rows = function_rows(ctx);
    for (int32_t r = 0; r < ctx->function_count; ++r) {
        // Only real offsets move; the waiting and not-compiled markers are not positive and must
        // keep their values. The shift is a multiple of 8, so the alignment of the images
        // survives.
        if (has_code_offset(rows[r]) && rows[r].block > 0) rows[r].block += shift;
    }
    ctx->code_used += shift;
    ctx->function_capacity += n;
    return ctx->function_capacity;
}

// ---------------------------------------------------------------------------------------------
// Lookup.

int32_t find_function(const EngineContext* ctx, const char* name, int name_length,
                      const char* class_name, int class_length, int32_t library, bool search_uses,
                      SymbolId* out_class) {
    const int n = name_run(name, name_length);
    // The lookup never adds to the pool: a name the pool does not know cannot belong to a row.
    const SymbolId id = n > 0 ? name_pool_find(ctx, name, n) : 0;
    if (id == 0) return -1;
    const bool any_class = class_length < 0;
    SymbolId class_id = 0;
    if (class_name != nullptr && !any_class) {
        const int c = name_run(class_name, class_length);
        class_id = c > 0 ? name_pool_find(ctx, class_name, c) : 0;
        // A class that is empty or unknown to the pool ends the search, rather than falling back
        // to functions without a class.
        if (class_id == 0) return -1;
    }

    return find_in_libraries(ctx, id, any_class, class_id, library, search_uses, out_class);
}

// The same search for a name already in the pool, limited to functions without a class and those
// named like their class.
int32_t find_function_id(const EngineContext* ctx, SymbolId id, int32_t library, bool search_uses,
                         SymbolId* out_class) {
    if (id == 0) return -1;
    return find_in_libraries(ctx, id, false, 0, library, search_uses, out_class);
}

// Accepts "name" or "class::name". The result tells only whether the text is well formed; a
// function that is not found gives ok with row -1.
int find_function_qualified(const EngineContext* ctx, const char* text, int length, int32_t library,
                            int32_t* out_row) {
    *out_row = -1;
    const int size = length < 0 ? static_cast<int>(std::strlen(text)) : length;
    const void* colon = std::memchr(text, ':', static_cast<size_t>(size));
    if (colon == nullptr) {
        *out_row = find_function(ctx, text, size, nullptr, 0, library, true, nullptr);
        return err::ok;
    }
    const int at = static_cast<int>(static_cast<const char*>(colon) - text);
    // A single colon, or one at the end of the text, is an error. In "a::b" the colon is at 1, so
    // the name starts at 3 and has 4 - 1 - 2 = 1 character.
    if (at + 1 >= size || text[at + 1] != ':') return err::badArg;
    *out_row = find_function(ctx, text + at + 2, size - at - 2, text, at, library, true, nullptr);
    return err::ok;
}

// Library rows hold their name in name_or_library, where function rows hold their library, so the
// kind has to be tested first.
int32_t find_library_row(const EngineContext* ctx, SymbolId name) {
    const FunctionTableEntry* rows = function_rows(ctx);
    for (int32_t r = 0; r < ctx->function_count; ++r) {
        if (rows[r].kind == kRowLibrary && rows[r].name_or_library == name) return r;
    }
    return -1;
}

// Looks through the use list only, so a library without one uses nothing.
bool library_uses(const EngineContext* ctx, int32_t library, int32_t candidate) {
    int32_t capacity = 0;
    const CodeWord* uses = use_list(ctx, library, &capacity);
    for (int32_t k = 0; uses != nullptr && k < capacity; ++k) {
        if (uses[k] == candidate) return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Registration.

int register_function(EngineContext* ctx, const char* name, int name_length, const char* class_name,
                      int class_length, int32_t library, bool is_private, bool restricted,
                      int32_t alternative_library, int32_t* out_row) {
    const int n = name_run(name, name_length);
    const int c = name_run(class_name, class_length);
    const char* cls = c > 0 ? class_name : nullptr;
    FunctionTableEntry* rows = function_rows(ctx);
    // Raised ahead of all the outcomes, because reusing or moving a row also changes what a lookup
    // may find.
    bump_function_generation();

    // The use list is left out: a function of the same name in a used library must not stand in
    // for this declaration.
    int32_t row = find_function(ctx, name, n, cls, c, library, false, nullptr);
    if (row >= 0) {
        // Word 2 and the restricted bit stay; only the private bit follows the new declaration.
        uint32_t word = static_cast<uint32_t>(rows[row].name_or_library) & ~kRowPrivate;
        if (is_private) word |= kRowPrivate;
        rows[row].name_or_library = static_cast<int32_t>(word);
        if (out_row) *out_row = row;
        return err::ok;
    }
    // 0 means there is no alternative library. The row found there changes its library and takes
    // the new restricted bit, while its code stays, so compiled code need not be compiled again.
    if (alternative_library != 0 && !is_private) {
        row = find_function(ctx, name, n, cls, c, alternative_library, false, nullptr);
        if (row >= 0) {
            rows[row].name_or_library = static_cast<int32_t>(static_cast<uint32_t>(library) |
                                                             (restricted ? kRowRestricted : 0u));
            if (out_row) *out_row = row;
            return err::ok;
        }
    }

    // Growth may add nothing, for instance while code is running, so the room is tested again.
    // rows remains usable, as growing does not move the rows.
    if (ctx->function_count >= ctx->function_capacity) grow_function_table(ctx);
    if (ctx->function_count >= ctx->function_capacity || ctx->function_count >= kMaxFunctionRows)
        return err::tooManyUserFun;
    // Both names are interned before the count goes up, so a full pool leaves no half-filled row
    // behind.
    SymbolId id = 0;
    if (int e = name_pool_intern(ctx, name, n, kMaxFunctionName, &id)) return e;
    SymbolId class_id = 0;
    if (cls != nullptr) {
        if (int e = name_pool_intern(ctx, cls, c, kMaxFunctionName, &class_id)) return e;
    }
    row = ctx->function_count;
    uint32_t word = static_cast<uint32_t>(library);
    if (is_private) word |= kRowPrivate;
    if (restricted) word |= kRowRestricted;
    rows[row] = {id, static_cast<int32_t>(word), kCodeWaiting, class_id};
    ++ctx->function_count;
    if (out_row) *out_row = row;
    return err::ok;
}

// Finds the library's row or appends one. The table is not grown here, so a full one gives
// tooManyUserFun even if code space is free.
int get_library_id(EngineContext* ctx, const char* text, int length, bool loaded,
                   int32_t* out_row) {
    SymbolId id = 0;
    if (int e = name_pool_intern(ctx, text, name_run(text, length), kMaxFunctionName, &id))
        return e;
    int32_t row = find_library_row(ctx, id);
    if (row < 0) {
        if (ctx->function_count >= ctx->function_capacity ||
            ctx->function_count >= kMaxFunctionRows)
            return err::tooManyUserFun;
        row = ctx->function_count++;
        // A library that is not yet loaded starts out waiting.
        function_rows(ctx)[row] = {kRowLibrary, id, loaded ? kCodeNone : kCodeWaiting, 0};
        bump_function_generation();
    }
    if (out_row) *out_row = row;
    return err::ok;
}

// ---------------------------------------------------------------------------------------------
// Compilation.

int compile_function_entry(EngineContext* ctx, int32_t row, const char* text, int32_t length,
                           bool stop_at_function, int32_t first_line, bool compact_names) {
    if (!row_in_table(ctx, row) || !is_function_row(function_rows(ctx)[row])) return err::illegal;
    FunctionTableEntry& entry = function_rows(ctx)[row];
    if (entry.block > 0) {
        // The error belongs to no function and no line, also after raising has recorded the
        // running frame's.
        ctx->error_function = -1;
        ctx->error_line = 0;
        raise_error(ctx, err::funAlreadyDefined, -1, entry.kind, -1, nullptr);
        ctx->error_function = -1;
        ctx->error_line = 0;
        return err::funAlreadyDefined;
    }
    // Set before anything can fail, so a row whose compilation breaks off counts as not compiled
    // and no longer as waiting.
    entry.block = kCodeNone;
    if (text != nullptr)
        return compile_into_code_area(ctx, row, text, length, stop_at_function, first_line,
                                      compact_names);

    // The source is read into the free DescriptorStack, which stays reserved while it compiles.
    char* buffer = reinterpret_cast<char*>(ctx->descriptor_base + ctx->descriptor_top);
    // The stack is counted in 4-byte words, the buffer in bytes.
    const int32_t size = 4 * (ctx->descriptor_capacity - ctx->descriptor_top);
    int32_t fetched = 0;
    int32_t line = 1;
    uint8_t restricted = 0;
    const int e = get_function_source(ctx, row, buffer, size, &fetched, &line, &restricted);
    // Missing source is reported to the user as an undefined name, using the function's own name.
    if (e == err::srcNotFound) {
        char name[kMaxFunctionName + 1];
        copy_row_name(ctx, row, name);
        return raise_error(ctx, err::undefFunOrVar, -1, 0, -1, name);
    }
    if (e == err::dataOverflow) return err::stackOverflow;
    if (e != err::ok) return e;
    if (fetched < 0) fetched = 0;
    if (fetched > size) fetched = size;
    // A source that came from a restricted place makes the row restricted; nothing clears it.
    if (restricted)
        entry.name_or_library =
            static_cast<int32_t>(static_cast<uint32_t>(entry.name_or_library) | kRowRestricted);
    const int32_t saved_top = ctx->descriptor_top;
    // Rounded up to whole words, so 10 bytes reserve 3. Without this the compiler's own use of the
    // stack could overwrite the source it is reading.
    ctx->descriptor_top += (fetched + 3) / 4;
    const int result = compile_into_code_area(ctx, row, buffer, fetched, true, line, compact_names);
    // Released after success and failure alike; the source is not needed once the image exists.
    ctx->descriptor_top = saved_top;
    return result;
}

// Registers a public function and compiles it at once. If the name already has code in this
// library, the row is found again and compiling gives funAlreadyDefined.
int define_function_from_text(EngineContext* ctx, const char* name, int name_length,
                              const char* class_name, int class_length, int32_t library,
                              const char* text, int32_t length, int32_t first_line,
                              bool restricted) {
    int32_t row = -1;
    if (int e = register_function(ctx, name, name_length, class_name, class_length, library, false,
                                  restricted, 0, &row))
        return e;
    return compile_function_entry(ctx, row, text, length, false, first_line, false);
}

// Compiles each waiting row and, with also_not_compiled, also those marked as not compiled. A
// missing source is reported and the others are still tried, but a compile error ends the run at
// once.
int compile_pending_functions(EngineContext* ctx, bool also_not_compiled) {
    bool missing = false;
    for (int32_t r = 0; r < ctx->function_count;) {
        FunctionTableEntry& entry = function_rows(ctx)[r];
        const bool taken =
            is_function_row(entry) &&
            (entry.block == kCodeWaiting || (also_not_compiled && entry.block == kCodeNone));
        if (!taken) {
            ++r;
            continue;
        }
        ctx->error_function = -1;
        // Takes the row out of the waiting state first, so that one whose source is missing is not
        // taken again as waiting when the scan restarts.
        entry.block = kCodeNone;

        // The source goes to the larger free part of the two stacks, reserved while it compiles.
        const int64_t descriptor_bytes =
            4 * int64_t{ctx->descriptor_capacity - ctx->descriptor_top};
        const int64_t data_bytes = 8 * int64_t{ctx->data_capacity - ctx->data_used};
        // The sizes are compared in bytes: 100 free descriptor words give 400, 60 free data
        // entries give 480, so the data stack is chosen.
        const bool on_data = data_bytes > descriptor_bytes;
        char* buffer = on_data
                           ? reinterpret_cast<char*>(ctx->data_base + ctx->data_used)
                           : reinterpret_cast<char*>(ctx->descriptor_base + ctx->descriptor_top);
        const int32_t size = static_cast<int32_t>(on_data ? data_bytes : descriptor_bytes);
        int32_t fetched = 0;
        int32_t line = 1;
        uint8_t restricted = 0;
        if (get_function_source(ctx, r, buffer, size, &fetched, &line, &restricted) != 0) {
            raise_error(ctx, err::funNotFound, -1, entry.kind, -1, nullptr);
            missing = true;
            ++r;
            continue;
        }
        if (fetched < 0) fetched = 0;
        if (fetched > size) fetched = size;
        if (restricted)
            entry.name_or_library =
                static_cast<int32_t>(static_cast<uint32_t>(entry.name_or_library) | kRowRestricted);
        // Both tops are saved, though only one is raised, so that the restore below need not know
        // which stack was used.
        const int32_t saved_top = ctx->descriptor_top;
        const int32_t saved_used = ctx->data_used;
        if (on_data)
            ctx->data_used += (fetched + 7) / 8;
        else
            ctx->descriptor_top += (fetched + 3) / 4;
        const int e = compile_function_entry(ctx, r, buffer, fetched, true, line, false);
        ctx->descriptor_top = saved_top;
        ctx->data_used = saved_used;
        if (e != err::ok) return e;
        // Compiling may leave waiting rows at places already passed, so the scan starts again. It
        // comes to an end because a compiled row has a positive block and is no longer taken.
        r = 0;
    }
    return missing ? err::funNotFound : err::ok;
}

// ---------------------------------------------------------------------------------------------
// Removal and resets.

void remove_function_code(EngineContext* ctx, int32_t row) {
    if (!row_in_table(ctx, row)) return;
    FunctionTableEntry* rows = function_rows(ctx);
    if (!has_code_offset(rows[row]) || rows[row].block <= 0) return;
    const int32_t start = rows[row].block;
    // Block lengths are not stored: a block reaches to the nearest later block of any row, or to
    // the code end when there is none.
    int32_t end = ctx->code_used;
    for (int32_t r = 0; r < ctx->function_count; ++r) {
        const int32_t at = rows[r].block;
        if (has_code_offset(rows[r]) && at > start && at < end) end = at;
    }
    // The block may end in an orphaned use record of odd length: the code after it moves by a
    // multiple of 4 words, leaving the remainder as padding, so that every image stays aligned.
    const int32_t length = (end - start) & ~3;
    for (int32_t r = 0; r < ctx->function_count; ++r) {
        if (has_code_offset(rows[r]) && rows[r].block >= end) rows[r].block -= length;
    }
    CodeWord* words = code_words(ctx);
    std::memmove(words + start, words + start + length,
                 2 * static_cast<size_t>(ctx->code_used - start - length));
    ctx->code_used -= length;
    // Marked as not compiled rather than waiting, so compile_pending_functions picks it up only
    // with also_not_compiled.
    rows[row].block = kCodeNone;
}

// Undoes the latest registration. The code end falls back to the row's block, which requires that
// no other row's code lies behind it. Row 0 and library rows are not removed.
void drop_last_function(EngineContext* ctx) {
    if (ctx->function_count <= 1) return;
    const FunctionTableEntry& last = function_rows(ctx)[ctx->function_count - 1];
    if (!is_function_row(last)) return;
    if (last.block > 0) ctx->code_used = last.block;
    --ctx->function_count;
    bump_function_generation();
}

void reset_function_table(EngineContext* ctx) {
    FunctionTableEntry* rows = function_rows(ctx);
    for (int32_t r = 0; r < ctx->function_count; ++r)
        rows[r].block = kCodeWaiting;
    // Row 0 stays as an empty entry, and the capacity gained by growth is kept, so the code area
    // begins right behind the enlarged table.
    ctx->function_count = 1;
    rows[0] = {0, 0, 0, 0};
    ctx->code_used = 8 * ctx->function_capacity;
    bump_function_generation();
}

// Writes the name of the first waiting function in table order, or an empty string if there is
// none. The buffer must hold 32 bytes, as names are cut to 31 characters and a NUL.
void first_pending_function_name(const EngineContext* ctx, char* buffer) {
    buffer[0] = '\0';
    const FunctionTableEntry* rows = function_rows(ctx);
    for (int32_t r = 0; r < ctx->function_count; ++r) {
        if (!is_function_row(rows[r]) || rows[r].block != kCodeWaiting) continue;
        const char* name = nullptr;
        int length = 0;
        if (name_pool_get(ctx, rows[r].kind, &name, &length) != 0) return;
        if (length > 31) length = 31;
        std::memcpy(buffer, name, static_cast<size_t>(length));
        buffer[length] = '\0';
        return;
    }
}

int32_t current_library_index(const EngineContext* ctx) {
    // With no frame running the answer is 0, the library index of code that belongs to no named
    // library.
    if (ctx->innermost_frame < 0) return 0;
    return reinterpret_cast<const CallFrame*>(ctx->descriptor_base + ctx->innermost_frame)->library;
}

// Gives the name of the library a function belongs to. The text points into the name pool and is
// not copied, so it is to be read with its length.
int function_library_name(const EngineContext* ctx, int32_t row, const char** out_text,
                          int32_t* out_length) {
    if (!row_in_table(ctx, row) || !is_function_row(function_rows(ctx)[row]))
        return err::srcNotFound;
    const int32_t library = row_library(function_rows(ctx)[row]);
    // Library 0 has no name of its own, so its functions report srcNotFound.
    if (library == 0 || library >= ctx->function_count) return err::srcNotFound;
    const char* name = nullptr;
    int length = 0;
    if (name_pool_get(ctx, function_rows(ctx)[library].name_or_library, &name, &length) != 0)
        return err::srcNotFound;
    if (out_text) *out_text = name;
    if (out_length) *out_length = length;
    return err::ok;
}

const CodeWord* library_use_list(const EngineContext* ctx, int32_t library, int32_t* capacity) {
    *capacity = 0;
    // use_list leaves the capacity untouched when there is no list, which is why it is set to 0
    // first.
    return use_list(ctx, library, capacity);
}

}  // namespace mervato
