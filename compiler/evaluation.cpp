// Workspace text evaluated in a frame, the command line and ready-made code blocks. Text is
// compiled into a reserved half of the free DataStack, which is released before the code is
// pushed as a value at its exact size; a failed attempt leaves no frame of its own behind and
// the code-position kind none.
#include <cstring>

#include "compiler/compiler.h"

namespace mervato {

namespace {

// Turns text or ready-made code words into a value on the DataStack and points the code position
// at it, running nothing itself. Text evaluation funnels into eval_attempts, which enters a frame,
// makes room for names, compiles through compile_workspace and pushes the result with
// push_code_value, repeating this when the name table overflows. Those last two share an
// unreserved spot at data_used, so nothing may be pushed between them. run_code_block skips
// compilation and copies its words instead. A slot holding -1 has no value, and every slot that is
// added starts that way.
constexpr int32_t kSlotWords = 1 + kLocalNameWords;
constexpr char kCommandLineLibrary[] = "_cli";
constexpr char kUseCommandLine[] = "use _cli";
// Pushes the frame's variables as a structure.
constexpr CodeWord kVariablesOpcode = opcode_word(Opcode::variables);

// Resets only the kind; code_offset keeps its old value, so the offset means nothing until the
// kind has been tested.
void clear_code_position(EngineContext* ctx) {
    ctx->code_kind = static_cast<int32_t>(CodeKind::none);
}

// The names lie right after all name_capacity slots, not just the nlocals in use, so a change of
// capacity moves them. Each is a fixed record of kLocalNameBytes.
char* frame_names(EngineContext* ctx, int32_t index) {
    const CallFrame* f = frame_at(ctx, index);
    return reinterpret_cast<char*>(frame_slots(ctx, index) + f->name_capacity);
}

// The comparison is bounded because a name may fill its record without a terminator. The
// terminator of "ans" takes part, so a longer name such as "answer" does not match.
bool is_ans(const char* name) {
    return std::strncmp(name, "ans", kLocalNameBytes) == 0;
}

// Keeps the slots that hold a value (and slot 0 when it is "ans"), in order, with their names.
void compact_base_frame(EngineContext* ctx, int32_t index) {
    // Works in place: kept never passes k, so a slot is read before it can be overwritten. Slots
    // {5, -1, 7} named a, b, c become {5, 7} named a, c with nlocals 2. Slot numbers change here,
    // so code compiled against the old numbering no longer fits the frame.
    CallFrame* f = frame_at(ctx, index);
    int32_t* slots = frame_slots(ctx, index);
    char* names = frame_names(ctx, index);
    int32_t kept = 0;
    for (int32_t k = 0; k < f->nlocals; ++k) {
        if (slots[k] == -1 && !(k == 0 && is_ans(names))) continue;
        slots[kept] = slots[k];
        // Without a gap so far, source and destination are the same record, which memcpy must not
        // be given.
        if (kept != k)
            std::memcpy(names + kLocalNameBytes * kept, names + kLocalNameBytes * k,
                        kLocalNameBytes);
        ++kept;
    }
    // Clears the whole tail up to the capacity, so that names dropped above, or moved down, leave
    // no stale copy behind.
    for (int32_t k = kept; k < f->name_capacity; ++k) {
        slots[k] = -1;
        std::memset(names + kLocalNameBytes * k, 0, kLocalNameBytes);
    }
    f->nlocals = kept;
}

// Adds up to `wanted` name slots to the innermost frame (which keeps its own names), keeping
// kEvalDescriptorReserve words free. Returns the number added.
int32_t add_name_slots(EngineContext* ctx, int32_t index, int32_t wanted) {
    // One more name costs a slot word plus its name record, kSlotWords in all. With 1024 + 10 *
    // kSlotWords words free, at most 10 slots are added; with fewer than 1024 free the result is
    // not positive and the frame stays untouched.
    const int32_t free_words = ctx->descriptor_capacity - ctx->descriptor_top;
    int32_t added = (free_words - kEvalDescriptorReserve) / kSlotWords;
    if (added > wanted) added = wanted;
    if (added <= 0) return 0;
    CallFrame* f = frame_at(ctx, index);
    const int32_t capacity = f->name_capacity;
    const int32_t own_end = frame_own_end(ctx, index);
    int32_t* words = ctx->descriptor_base;
    // Everything above the frame's names moves up, then the names move past the new slots.
    std::memmove(words + own_end + kSlotWords * added, words + own_end,
                 4 * static_cast<size_t>(ctx->descriptor_top - own_end));
    // The header does not move, so f stays valid through the shifts below.
    const int32_t slots = index + kFrameHeaderWords;
    if (capacity == 0) {
        // A frame without a name table: its locals become the first slots, unnamed.
        for (int32_t k = f->nlocals; k < added; ++k)
            words[slots + k] = -1;
    } else {
        // This must follow the move above: the names shift up by `added` words into room that the
        // contents above the frame held until then. The gap they leave becomes the new slots.
        std::memmove(words + slots + capacity + added, words + slots + capacity,
                     4 * static_cast<size_t>(capacity * kLocalNameWords));
        for (int32_t k = capacity; k < capacity + added; ++k)
            words[slots + k] = -1;
    }
    const int32_t new_capacity = (capacity == 0 ? f->nlocals : capacity) + added;
    std::memset(words + slots + new_capacity + capacity * kLocalNameWords, 0,
                4 * static_cast<size_t>((new_capacity - capacity) * kLocalNameWords));
    ctx->descriptor_top += kSlotWords * added - (capacity == 0 ? f->nlocals : 0);
    f->name_capacity = new_capacity;
    return added;
}

// Gives "ans" slot 0 by shifting the existing slots and names up one place. A frame that already
// has the name anywhere is left alone, so calling this again on a retry is harmless. A full table
// is also left as it is, without an error. Since slot numbers shift, it has to run before the text
// is compiled.
void insert_ans(EngineContext* ctx, int32_t index) {
    CallFrame* f = frame_at(ctx, index);
    char* names = frame_names(ctx, index);
    for (int32_t k = 0; k < f->nlocals; ++k)
        if (is_ans(names + kLocalNameBytes * k)) return;
    if (f->nlocals >= f->name_capacity) return;
    int32_t* slots = frame_slots(ctx, index);
    std::memmove(slots + 1, slots, 4 * static_cast<size_t>(f->nlocals));
    std::memmove(names + kLocalNameBytes, names, kLocalNameBytes * static_cast<size_t>(f->nlocals));
    slots[0] = -1;
    std::memset(names, 0, kLocalNameBytes);
    std::memcpy(names, "ans", 3);
    ++f->nlocals;
}

// Used by eval_attempts as one of the conditions that let the text declare functions.
bool readfn_installed(EngineContext* ctx) {
    return find_extension_by_name(ctx, "+readfn", nullptr, 0, nullptr) != nullptr;
}

// Pushes the code compiled at the DataStack top as a value and points the code position at it.
int push_code_value(EngineContext* ctx, int32_t words) {
    // A unit is one double and holds four 2-byte code words: 5 words need 2 units, and words 5 to
    // 7 are zeroed below. No copy is made, because the matrix is pushed at data_used, exactly
    // where compile_workspace left the code.
    const int32_t units = (words + 3) / 4;
    double* data = nullptr;
    if (int e = push_matrix(ctx, 1, units, &data, nullptr)) return e;
    // The unit's tail after the last word.
    auto* code = reinterpret_cast<CodeWord*>(data);
    for (int32_t k = words; k < 4 * units; ++k)
        code[k] = 0;
    ctx->code_kind = static_cast<int32_t>(CodeKind::data_stack);
    // The position is kept as a byte offset from data_base, not as a pointer.
    ctx->code_offset = static_cast<int32_t>(reinterpret_cast<uint8_t*>(data) -
                                            reinterpret_cast<uint8_t*>(ctx->data_base));
    // The flag describes the code at the current position, so a value set for earlier code must
    // not carry over to this one.
    ctx->trusted_code = 0;
    return err::ok;
}

// One compile attempt in workspace mode into half of the free DataStack. The code stays at
// the DataStack top, unreserved; *words receives its length.
int compile_workspace(EngineContext* ctx, int32_t library, const char* text, int32_t length,
                      char* names, int32_t* name_count, int32_t name_capacity, int32_t nargout,
                      int32_t* value_count, bool ans_mode, bool declare_functions,
                      bool skip_definitions, int32_t* words) {
    // With 100 units free, the code buffer gets 50 units, that is 200 code words, and the other 50
    // remain for whatever the compiler pushes.
    const int32_t half = (ctx->data_capacity - ctx->data_used) / 2;
    if (half <= 1) return err::dataOverflow;
    auto* code = reinterpret_cast<CodeWord*>(ctx->data_base + ctx->data_used);
    const int32_t saved_used = ctx->data_used;
    // Raising data_used over the buffer makes pushes during compilation land above the code
    // instead of on it.
    ctx->data_used += half;
    ctx->error_function = -1;
    const int e = compile_source(ctx, library, text, length, false, code, 4 * half, words, names,
                                 name_count, name_capacity, kModeWorkspace, 1, nargout, value_count,
                                 ans_mode, declare_functions, skip_definitions, false);
    // Restored on success and failure alike. After success the code is therefore unprotected until
    // push_code_value claims it.
    ctx->data_used = saved_used;
    // The code buffer is DataStack room: when it is full, the DataStack is the area that an
    // owner of the block must enlarge.
    return e == err::codeOverflow ? static_cast<int>(err::dataOverflow) : e;
}

int eval_attempts(EngineContext* ctx, const char* text, int32_t length, int32_t nargout,
                  bool variables_from_list, bool return_variables, int32_t library, bool new_frame,
                  bool compile_pending, bool declare_functions_allowed, bool ans_mode,
                  bool skip_definitions, bool save) {
    CodePosition caller;
    // Taken before any frame is entered, so that a frame entered with save set receives the
    // caller's position and not one of its own.
    save_position(ctx, &caller);
    // The variables come back as a single structure, so the frame returns one value whatever
    // nargout says; the statements themselves are then compiled for 0 results.
    const int32_t frame_nargout = return_variables ? 1 : nargout;
    if (new_frame) {
        if (int e = enter_function(ctx, save ? &caller : nullptr, nullptr, library, 0,
                                   frame_nargout, 0, false, variables_from_list, 0))
            return e;
    }
    // With new_frame this is the frame just entered, otherwise the one that was current. It stays
    // the owner of the names even when an attempt enters a further frame for the code.
    const int32_t owner = ctx->innermost_frame;
    const bool at_base = owner >= 0 && is_base_frame(frame_at(ctx, owner));
    const bool declare = declare_functions_allowed || !compile_pending || readfn_installed(ctx);
    // Each attempt that overflows the name table at least doubles the free slots, so that text
    // declaring many names compiles a logarithmic number of times, not once per few names.
    for (int32_t wanted = kEvalSlotStep;;) {
        // Names declared by a failed attempt but never given a value are dropped here, which frees
        // their slots for the next attempt.
        if (at_base) compact_base_frame(ctx, owner);
        bool last = false;
        if (owner >= 0 && (at_base || new_frame)) {
            const CallFrame* f = frame_at(ctx, owner);
            const int32_t free_slots = f->name_capacity - f->nlocals;
            // When not a single slot could be added, compiling again would meet the same table, so
            // an overflow in this attempt is final.
            if (free_slots < wanted && add_name_slots(ctx, owner, wanted - free_slots) == 0)
                last = true;
            const CallFrame* grown = frame_at(ctx, owner);
            const int32_t now_free = grown->name_capacity - grown->nlocals;
            // Asks for twice the room now free in case this attempt overflows: 16 free slots lead
            // to 32 wanted, then 64. The test against INT32_MAX / 2 keeps the doubling from
            // overflowing.
            wanted = now_free < INT32_MAX / 2 ? 2 * now_free : INT32_MAX;
            if (wanted < kEvalSlotStep) wanted = kEvalSlotStep;
        }
        char* names = nullptr;
        int32_t* count = nullptr;
        int32_t capacity = 0;
        int32_t read_only_count = 0;
        if (owner >= 0 && (at_base || new_frame)) {
            if (new_frame && ans_mode) insert_ans(ctx, owner);
            // The compiler gets a pointer to the frame's own nlocals, so the names it declares are
            // counted directly in the frame.
            CallFrame* f = frame_at(ctx, owner);
            names = frame_names(ctx, owner);
            count = &f->nlocals;
            capacity = f->name_capacity;
        } else {
            // Any other frame lends its names for lookup only: the count is a local copy and the
            // capacity stays 0, leaving no room to declare a name.
            const char* table = nullptr;
            vm_local_names(ctx, &table, &read_only_count);
            names = const_cast<char*>(table);
            count = &read_only_count;
        }
        // The demand grows with the text: a line of 200 bytes needs 200 free descriptor words
        // beyond the frame header.
        if (ctx->descriptor_capacity - ctx->descriptor_top < kFrameHeaderWords + length)
            return err::stackOverflow;
        // The descriptor top before this attempt's own frame, handed to unwind_frames if the
        // attempt fails.
        const int32_t level = ctx->descriptor_top;
        if (!new_frame) {
            if (int e = enter_function(ctx, save ? &caller : nullptr, nullptr, library, 0,
                                       frame_nargout, 0, false, false, 0))
                return e;
        }
        int32_t words = 0;
        const int e = compile_workspace(ctx, library, text, length, names, count, capacity,
                                        return_variables ? 0 : nargout, nullptr, ans_mode, declare,
                                        skip_definitions, &words);
        // With new_frame the frame was entered before the loop and does not belong to the attempt,
        // so it is not unwound here.
        auto fail = [&](int code) {
            if (!new_frame) unwind_frames(ctx, level);
            return code;
        };
        if (e == err::ok) {
            if (return_variables) {
                auto* code = reinterpret_cast<CodeWord*>(ctx->data_base + ctx->data_used);
                // The closing return is replaced by the variables instruction and appended again
                // after it, so 7 words become 8. The extra word fits even when the code filled its
                // buffer, because an equally large half of at least 2 units was left free above
                // it.
                if (words < 1 || code[words - 1] != static_cast<CodeWord>(Opcode::return_block))
                    return fail(err::illegal);
                code[words - 1] = kVariablesOpcode;
                code[words++] = static_cast<CodeWord>(Opcode::return_block);
            }
            if (int p = push_code_value(ctx, words)) return fail(p);
            // The innermost frame is the one that will run the code: the new frame, or the one
            // this attempt entered.
            frame_at(ctx, ctx->innermost_frame)->from_value = 1;
            if (compile_pending) {
                // Runs after the code has become a value, since compiling more functions may use
                // the DataStack room where the code lay unreserved. A function that is not found
                // is tolerated here; any other error drops the code value again.
                const int c = compile_pending_functions(ctx, false);
                if (c != err::ok && c != err::funNotFound) {
                    drop_below(ctx, 0, 1);
                    return fail(c);
                }
            }
            return err::ok;
        }
        if (!new_frame) unwind_frames(ctx, level);
        if (at_base) unwind_frames(ctx, 0);
        // Only an overflow of the name table is worth another attempt; any other error goes
        // straight to the caller.
        if (e != err::varTableOverflow || last) return e;
    }
}

}  // namespace

int eval_in_frame(EngineContext* ctx, const char* text, int32_t length, int32_t nargout,
                  bool variables_from_list, bool return_variables, int32_t library, bool new_frame,
                  bool compile_pending, bool declare_functions_allowed, bool ans_mode,
                  bool skip_definitions, bool save_position) {
    const int e = eval_attempts(ctx, text, length, nargout, variables_from_list, return_variables,
                                library, new_frame, compile_pending, declare_functions_allowed,
                                ans_mode, skip_definitions, save_position);
    // Needed even after a successful compile: the position may already point at a code value that
    // was dropped when a pending function failed.
    if (e != err::ok) clear_code_position(ctx);
    return e;
}

int eval_text_on_top(EngineContext* ctx, bool push_marker, int32_t nargout,
                     bool variables_from_list, bool return_variables, int32_t library,
                     bool new_frame, bool compile_pending, bool declare_functions_allowed,
                     bool ans_mode, bool skip_definitions, bool save_position) {
    char* bytes = nullptr;
    int length = 0;
    if (int e = string_to_bytes(ctx, 0, false, &bytes, &length))
        return e == err::wrongType ? err::wrongType46 : e;
    // Rounds the bytes up to whole doubles: 10 bytes take 2 units.
    const int32_t units = (length + 7) / 8;
    const ValueDescriptor& d = *value_descriptor(ctx, 0);
    // Counts the room as if the text value had already gone, and in 64 bits so that the sum cannot
    // overflow.
    if (int64_t{ctx->data_used} - d.size + units > ctx->data_capacity) return err::dataOverflow;
    drop_below(ctx, 0, 1);
    const int32_t limit = ctx->data_capacity;
    char* text = reinterpret_cast<char*>(ctx->data_base + (limit - units));
    // The old and new places may overlap when the DataStack is nearly full, hence memmove. It has
    // to happen before the marker is pushed, as the dropped value's room is no longer protected.
    std::memmove(text, bytes, static_cast<size_t>(length));
    if (push_marker)
        if (int e = push_void(ctx)) return e;
    // compile_workspace computes its half from this lowered limit, so neither the code buffer nor
    // the compiler's pushes reach the text.
    ctx->data_capacity = limit - units;
    const int e = eval_in_frame(ctx, text, length, nargout, variables_from_list, return_variables,
                                library, new_frame, compile_pending, declare_functions_allowed,
                                ans_mode, skip_definitions, save_position);
    // Restored whatever the outcome. The text is needed only while compiling, so its room may be
    // reused from here on.
    ctx->data_capacity = limit;
    return e;
}

int execute_command_line(EngineContext* ctx, const char* text, int32_t length, bool ans_mode) {
    // A negative length means that the text is zero-terminated.
    if (length < 0) length = static_cast<int32_t>(std::strlen(text));
    const CallFrame* inner =
        ctx->innermost_frame >= 0 ? frame_at(ctx, ctx->innermost_frame) : nullptr;
    const bool stopped = inner != nullptr && inner->stop_kind != 0;
    // An empty line in a stopped frame acts as the command "dbstep".
    if (stopped && length == 0) {
        text = "dbstep";
        length = 6;
    }
    int32_t cli = -1;
    if (int e = get_library_id(ctx, kCommandLineLibrary, -1, true, &cli)) {
        report_error(ctx, e, true);
        return e;
    }
    int e = load_library(ctx, cli, text, length, nullptr, 1, false, false);
    if (e == err::ok) e = process_use_directives(ctx, 0, text, length, nullptr, 1, false, false);
    // A missing function header is no failure, because a line may consist of statements alone. The
    // errors reported up to the evaluation return without calling unwind_frames here, unlike a
    // failed evaluation.
    if (e != err::ok && e != err::expectedFunHeader) {
        report_error(ctx, e, true);
        clear_code_position(ctx);
        return e;
    }
    e = register_library_functions(ctx, cli, text, length, nullptr, 1, false, true, true);
    // A line that defines no function is equally acceptable.
    if (e == err::funNotFound) e = err::ok;
    // Library 0 is given the text "use _cli", after the definitions have been registered. The
    // length leaves out the terminator.
    if (e == err::ok)
        e = load_library(ctx, 0, kUseCommandLine, sizeof kUseCommandLine - 1, nullptr, 1, false,
                         false);
    if (e != err::ok) {
        report_error(ctx, e, true);
        clear_code_position(ctx);
        return e;
    }
    // In a stopped frame the line is compiled for that frame's library, so it sees the names
    // visible there.
    const int32_t library = stopped ? inner->library : cli;
    // Definitions are skipped in this pass because the steps above have already registered them.
    e = eval_in_frame(ctx, text, length, 0, false, false, library, false, true, true, ans_mode,
                      true, false);
    // Success is reported as err::suspended, not err::ok: the code is in place but has still to be
    // run by the caller.
    if (e == err::ok) {
        ctx->last_error = 0;
        return err::suspended;
    }
    // Fills in the error record only when the failure left no function or line of its own, so a
    // more precise place is not overwritten.
    if (ctx->error_function < 0 && ctx->error_line <= 0) set_last_error(ctx, e, 0);
    unwind_frames(ctx, -1);
    report_error(ctx, e, true);
    clear_code_position(ctx);
    return e;
}

int run_code_block(EngineContext* ctx, const CodeWord* words, int32_t n, int32_t nargin,
                   int32_t nargout, int32_t extra_locals, int32_t library,
                   bool save_position_flag) {
    // Unlike the text functions, this one compiles nothing: it enters a frame over the nargin
    // inputs on the stack, adds the extra locals and copies the words. A negative nargout is
    // treated as 1.
    CodePosition saved;
    save_position(ctx, &saved);
    if (int e = enter_function(ctx, save_position_flag ? &saved : nullptr, nullptr, library, 0,
                               nargout < 0 ? 1 : nargout, nargin, false, false, 0))
        return e;
    const int32_t F = ctx->innermost_frame;
    if (extra_locals > 0) {
        // The new slots go right after the header; the inputs above them move up.
        if (int64_t{ctx->descriptor_top} + extra_locals >= ctx->descriptor_capacity)
            return err::stackOverflow;
        // The frame was entered without locals, so its own end is where they belong. With 2 extra
        // locals the descriptors above move up 2 words and the gap is filled with -1.
        const int32_t own_end = frame_own_end(ctx, F);
        std::memmove(ctx->descriptor_base + own_end + extra_locals, ctx->descriptor_base + own_end,
                     4 * static_cast<size_t>(ctx->descriptor_top - own_end));
        for (int32_t k = 0; k < extra_locals; ++k)
            ctx->descriptor_base[own_end + k] = -1;
        ctx->descriptor_top += extra_locals;
        frame_at(ctx, F)->nlocals += extra_locals;
    }
    // One word is added for the return, then the sum is rounded up to units of four: n = 5 gives 6
    // words and 2 units, with words 6 and 7 zeroed.
    const int32_t units = (n + 1 + 3) / 4;
    double* data = nullptr;
    if (int e = push_matrix(ctx, 1, units, &data, nullptr)) return e;
    auto* code = reinterpret_cast<CodeWord*>(data);
    std::memcpy(code, words, 2 * static_cast<size_t>(n));
    code[n] = static_cast<CodeWord>(Opcode::return_block);
    for (int32_t k = n + 1; k < 4 * units; ++k)
        code[k] = 0;
    // Moves the code below the inputs, so that they are on top when it starts: a, b, code becomes
    // code, a, b for nargin 2.
    roll_values(ctx, nargin + 1, nargin);
    ctx->error_line = 0;
    ctx->error_function = -1;
    ctx->code_kind = static_cast<int32_t>(CodeKind::data_stack);
    // After the roll the code lies at depth nargin. Its address is looked up again instead of
    // reusing data, which was obtained before the roll.
    ctx->code_offset =
        static_cast<int32_t>(reinterpret_cast<const uint8_t*>(value_data(ctx, nargin)) -
                             reinterpret_cast<const uint8_t*>(ctx->data_base));
    ctx->trusted_code = 0;
    return err::ok;
}

}  // namespace mervato
