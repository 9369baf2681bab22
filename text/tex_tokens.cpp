// The TeX engine's set-up, arrays, input, tokenizer, name pool and definition lists. Arrays grow
// through the allocator to 2c + 1024 elements (plus the need when that is larger), and are
// addressed by index, never by a pointer kept across a growth.
#include <cstring>
#include <initializer_list>

#include "text/tex_internal.h"

namespace mervato {

namespace {

// Turns input characters into tokens and keeps the engine's growing arrays. Characters pass
// through a refillable buffer, have "^^" notation replaced and are grouped by category into tokens
// on the pending list, which tex_peek and tex_drop serve from the front. Longer control sequence
// names are interned in one pool, so tokens compare by number. Definitions are runs of tokens
// closed by a trailer, found through a hash index or, when that cannot grow, by walking the lists
// backwards. An engine is cleared first, then given its allocator, and its macro texts must be
// defined before a run starts.
constexpr int32_t kInputCapacity = 128;

// The fixed category codes: 0 escape, 1 "{", 2 "}", 3 "$", 4 "&", 5 end of line, 6 "#", 7 "^",
// 8 "_", 9 NUL, 10 blank, 11 letter, 12 other, 13 "~", 14 "%", 15 DEL.
struct CategoryTable {
    uint8_t of[128];
    constexpr CategoryTable() : of() {
        for (int c = 0; c < 128; ++c)
            of[c] = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ? 11 : 12;
        const struct {
            char c;
            uint8_t category;
        } special[] = {{'\\', 0},  {'{', 1},  {'}', 2},  {'$', 3}, {'&', 4},  {'\r', 5},
                       {'\n', 5},  {'#', 6},  {'^', 7},  {'_', 8}, {'\0', 9}, {' ', 10},
                       {'\t', 10}, {'~', 13}, {'%', 14}, {127, 15}};
        // Must follow the loop above, because it overwrites some of the default classes.
        for (const auto& s : special)
            of[static_cast<unsigned char>(s.c)] = s.category;
    }
};
constexpr CategoryTable kCategories;

inline int category_of(TexChar c) {
    return c < 128 ? kCategories.of[c] : 12;
}

bool is_lower_hex(TexChar c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

int hex_value(TexChar c) {
    return c <= '9' ? c - '0' : c - 'a' + 10;
}

// Refills the input buffer until k characters after the read position are held.
bool fill_input(TexEngine* e, int32_t k) {
    // Loops because a reader may hand over fewer characters than asked. When it fails, the
    // characters already held stay readable, so looking past the end loses nothing.
    while (e->input_position + k >= e->input_count) {
        if (e->at_end) return false;
        // Moves the unread characters to the front to make room. This changes the read position,
        // so callers count from it and keep no absolute index.
        if (e->input_position > 0) {
            const int32_t held = e->input_count - e->input_position;
            std::memmove(e->input, e->input + e->input_position, sizeof(TexChar) * held);
            e->input_count = held;
            e->input_position = 0;
        }
        const int32_t room = e->input_capacity - e->input_count;
        const int n =
            room > 0 && e->read ? e->read(e->input + e->input_count, room, e->read_data) : -1;
        // A missing reader, a full buffer and a result of zero or less all count as the end, which
        // then holds until set_tex_input resets it.
        if (n <= 0) {
            e->at_end = 1;
            return false;
        }
        e->input_count += n < room ? n : room;
    }
    return true;
}

// The character k places after the read position, filling the buffer as needed.
inline bool char_at(TexEngine* e, int32_t k, TexChar* c) {
    if (e->input_position + k >= e->input_count && !fill_input(e, k)) return false;
    *c = e->input[e->input_position + k];
    return true;
}

// The next character after any "^^" notation is replaced by the character it stands for.
bool next_char(TexEngine* e, TexChar* c) {
    // Only looks: the character stays at the read position and the caller steps over it. After a
    // replacement the loop looks again, so the result may start a new notation: ^^5e^M becomes ^^M
    // and then code 13.
    for (;;) {
        if (!char_at(e, 0, c)) return false;
        TexChar second = 0, third = 0, fourth = 0;
        if (category_of(*c) != 7 || !char_at(e, 1, &second) || second != *c ||
            !char_at(e, 2, &third))
            return true;
        int32_t used = 3;
        // One character has its code flipped by 64, so "M", 77, gives 13. Two lower-case
        // hexadecimal digits take precedence, so ^^41 gives 65.
        TexChar result = static_cast<TexChar>(third ^ 0x40);
        if (is_lower_hex(third) && char_at(e, 3, &fourth) && is_lower_hex(fourth)) {
            used = 4;
            result = static_cast<TexChar>(hex_value(third) * 16 + hex_value(fourth));
        }
        // Stops on the last character of the notation and overwrites it, so that the ones before
        // it count as read.
        e->input_position += used - 1;
        e->input[e->input_position] = result;  // read again as input
    }
}

// Consumes an end of line at the read position (CR LF counts as one).
void skip_line_end(TexEngine* e) {
    TexChar c = 0;
    const bool cr = char_at(e, 0, &c) && c == '\r';
    ++e->input_position;
    if (cr && char_at(e, 0, &c) && c == '\n') ++e->input_position;
}

// The list is kept last token first, so a newly read token goes in at element 0 and the others
// shift up. Dropping from the front then only lowers the count.
int append_back(TexEngine* e, TexToken t) {
    TexTokenList& p = e->pending;
    if (int r = grow_tex_array(e, reinterpret_cast<void**>(&p.tokens), &p.capacity, p.count, 1,
                               sizeof(TexToken)))
        return r;
    std::memmove(p.tokens + 1, p.tokens, sizeof(TexToken) * p.count);
    p.tokens[0] = t;
    ++p.count;
    return texOk;
}

uint32_t hash_name(const TexChar* name, int32_t count) {
    uint32_t h = 2166136261u;
    for (int32_t k = 0; k < count; ++k)
        h = (h ^ name[k]) * 16777619u;
    return h;
}

// The zero after the name must match too, so "par" is not found in "parallel". The bound keeps the
// comparison off the free tail, where the name being looked up may itself lie.
bool name_equals(const TexEngine* e, int32_t offset, const TexChar* name, int32_t count) {
    return offset + count < e->names_used && e->names[offset + count] == 0 &&
           std::memcmp(e->names + offset, name, sizeof(TexChar) * count) == 0;
}

// The index slot of the name: its entry, or the empty slot where it belongs.
int32_t index_slot(const TexEngine* e, const TexChar* name, int32_t count) {
    // The mask needs a size that is a power of two, which 256 and its doublings are. The probe
    // ends only at a match or an empty slot, so reserve_index must have run before.
    const uint32_t mask = static_cast<uint32_t>(e->name_index_size) - 1;
    for (uint32_t slot = hash_name(name, count) & mask;; slot = (slot + 1) & mask) {
        const int32_t offset = e->name_index[slot];
        if (offset < 0 || name_equals(e, offset, name, count)) return static_cast<int32_t>(slot);
    }
}

// Keeps the index at most half full: a larger one is filled from the names in the pool.
int reserve_index(TexEngine* e) {
    // With 256 slots, the 129th name is the one that grows the index to 512.
    if (2 * (e->name_count + 1) <= e->name_index_size) return texOk;
    const int32_t size = e->name_index_size == 0 ? 256 : 2 * e->name_index_size;
    void* block = e->name_index;
    if (int r = e->allocate(&block, sizeof(int32_t) * size, e->allocator_data)) return r;
    e->name_index = static_cast<int32_t*>(block);
    e->name_index_size = size;
    for (int32_t k = 0; k < size; ++k)
        e->name_index[k] = -1;
    // Slots depend on the index size, so each name is placed again. Names lie end to end, each
    // closed by a zero, so the next one starts length + 1 further on.
    for (int32_t at = 0; at < e->names_used;) {
        int32_t length = 0;
        while (e->names[at + length] != 0)
            ++length;
        e->name_index[index_slot(e, e->names + at, length)] = at;
        at += length + 1;
    }
    return texOk;
}

// Interns the count characters written at the pool's free tail.
int intern_tail(TexEngine* e, int32_t count, int32_t* value) {
    // Comes before the lookup, since a rebuild changes the slots. The caller must have reserved
    // count + 1 characters with reserve_names, the last one for the closing zero.
    if (int r = reserve_index(e)) return r;
    const TexChar* tail = e->names + e->names_used;
    const int32_t slot = index_slot(e, tail, count);
    // A known name gives its old offset, and the unclaimed tail is overwritten by the next name.
    if (e->name_index[slot] >= 0) {
        *value = e->name_index[slot];
        return texOk;
    }
    const int32_t offset = e->names_used;
    e->names[offset + count] = 0;
    e->names_used += count + 1;
    e->name_index[slot] = offset;
    ++e->name_count;
    *value = offset;
    return texOk;
}

int reserve_names(TexEngine* e, int32_t count) {
    return grow_tex_array(e, reinterpret_cast<void**>(&e->names), &e->names_capacity, e->names_used,
                          count + 1, sizeof(TexChar));
}

// A control word: its letters are collected in the pool's free tail, which may move as the
// pool grows, so they are addressed by offset.
int read_control_word(TexEngine* e, int32_t* value) {
    int32_t n = 0;
    TexChar c = 0;
    while (next_char(e, &c) && category_of(c) == 11) {
        if (int r = reserve_names(e, n + 1)) return r;
        e->names[e->names_used + n++] = c;
        ++e->input_position;
    }
    // A one-letter name is not interned: its value is the code above kTexCharBase.
    // intern_tex_cstring does the same, so a token read from input matches a definition made from
    // a C string.
    if (n == 1) {
        *value = kTexCharBase + e->names[e->names_used];
        return texOk;
    }
    return intern_tail(e, n, value);
}

int prepare_names(TexEngine* e) {
    if (e->names_ready) return texOk;
    if (int r = intern_tex_cstring(e, "", &e->empty_name)) return r;
    if (int r = intern_tex_cstring(e, "par", &e->par_name)) return r;
    e->names_ready = 1;
    return texOk;
}

// Reads one token onto the end of the pending list: texOk, texEndOfFile or an error.
int read_token(TexEngine* e) {
    // State 0 is the start of a line, 1 follows a token after which a blank counts, and 2 is where
    // blanks are skipped. A return of texOk means one token was added; input that yields none goes
    // round the loop.
    if (int r = prepare_names(e)) return r;
    for (;;) {
        TexChar c = 0;
        if (!next_char(e, &c)) return texEndOfFile;
        const int category = category_of(c);
        switch (category) {
            case 9:
                ++e->input_position;
                continue;
            case 14:
                // A comment takes its line end with it and so leaves no space. State 0 then lets
                // an empty line right after it still give \par.
                while (char_at(e, 0, &c) && category_of(c) != 5)
                    ++e->input_position;
                if (e->input_position < e->input_count) skip_line_end(e);
                e->state = 0;
                continue;
            case 10: {
                while (char_at(e, 0, &c) && category_of(c) == 10)
                    ++e->input_position;
                const bool line_end = char_at(e, 0, &c) && category_of(c) == 5;
                // Blanks before a line end add nothing, because case 5 supplies the space: "a",
                // two blanks and a line end give one space in all.
                if (line_end || e->state != 1) continue;
                e->state = 2;
                return append_back(e, {kTexCharBase + ' ', 10});
            }
            case 5: {
                skip_line_end(e);
                const int32_t state = e->state;
                // A line end met in state 0 is an empty line: "a" and two line ends give the
                // letter, a space and then \par.
                if (state == 0) {
                    e->state = 2;
                    return append_back(e, {e->par_name, kTexControlSequence});
                }
                e->state = 0;
                if (state == 1) return append_back(e, {kTexCharBase + ' ', 10});
                continue;
            }
            case 0: {
                ++e->input_position;
                TexToken t{e->empty_name, kTexControlSequence};
                // An escape at the end of the input, or with only blanks before the line end,
                // keeps the value of empty_name.
                if (!next_char(e, &c)) return append_back(e, t);
                const int next = category_of(c);
                if (next == 11) {
                    if (int r = read_control_word(e, &t.value)) return r;
                    // Blanks after a control word are swallowed, whereas a control symbol such as
                    // \{ sets state 1 and keeps them.
                    e->state = 2;
                } else if (next == 10) {
                    while (char_at(e, 0, &c) && category_of(c) == 10)
                        ++e->input_position;
                    if (char_at(e, 0, &c) && category_of(c) == 5) {
                        skip_line_end(e);
                    } else {
                        t.value = kTexCharBase + ' ';
                        e->state = 2;
                    }
                } else if (next == 5) {
                    skip_line_end(e);
                } else {
                    ++e->input_position;
                    t.value = kTexCharBase + c;
                    e->state = 1;
                }
                return append_back(e, t);
            }
            case 15:
                return texInternalError;
            default:
                ++e->input_position;
                e->state = 1;
                return append_back(e, {kTexCharBase + c, category});
        }
    }
}

int allocate_input(TexEngine* e) {
    // The buffer is not grown later: look-ahead reaches at most 3 characters past the read
    // position, and fill_input makes room by moving the unread ones down.
    if (e->input_capacity >= kInputCapacity) return texOk;
    if (int r = e->allocate(reinterpret_cast<void**>(&e->input), sizeof(TexChar) * kInputCapacity,
                            e->allocator_data))
        return r;
    e->input_capacity = kInputCapacity;
    return texOk;
}

struct MacroText {
    const char* text;
    int32_t length;
    int32_t position;
};

// Hands out the text byte by byte, widened without sign, and returns -1 when it is used up, which
// fill_input takes as the end.
int read_macro_text(TexChar* dest, int capacity, void* user) {
    auto* m = static_cast<MacroText*>(user);
    int n = 0;
    while (n < capacity && m->position < m->length)
        dest[n++] = static_cast<unsigned char>(m->text[m->position++]);
    return n > 0 ? n : -1;
}

}  // namespace

int grow_tex_array(TexEngine* e, void** slot, int32_t* capacity, int32_t count, int32_t more,
                   size_t element_size) {
    // Summed in 64 bits so that a huge request cannot wrap round and seem to fit.
    if (static_cast<int64_t>(count) + more <= *capacity) return texOk;
    if (e->allocate == nullptr) return texOutOfMemory;
    const int64_t c = *capacity;
    int64_t grown = 2 * c + 1024;
    // From capacity 0, a need of 10 gives 1024 and a need of 2000 gives 3024. Without the extra
    // term the size still suffices, because count is at most c and more at most c + 1024.
    if (c + 1024 < more) grown += more;
    if (grown > INT32_MAX / 16) return texOutOfMemory;
    // The allocator must carry the old elements over, since callers go on using them. The block
    // may move, so pointers into the array go stale; the capacity changes only on success.
    if (int r = e->allocate(slot, static_cast<size_t>(grown) * element_size, e->allocator_data))
        return r;
    *capacity = static_cast<int32_t>(grown);
    return texOk;
}

// Frees nothing, so an engine that holds memory must go through free_tex_engine.
void clear_tex_engine(TexEngine* engine) {
    std::memset(engine, 0, sizeof *engine);
}

// The allocator gets the address of a pointer: it makes or resizes the block for a non-zero size,
// releases it for size 0, and returns texOk on success. Names, tokens and definitions cannot be
// stored before it is set.
void set_tex_allocator(TexEngine* engine, TexAllocator allocator, void* user) {
    engine->allocate = allocator;
    engine->allocator_data = user;
}

// Discards the buffered characters and starts at the beginning of a line, but keeps the buffer
// itself and the pending tokens.
void set_tex_input(TexEngine* engine, TexReader reader, void* user) {
    engine->read = reader;
    engine->read_data = user;
    engine->input_count = 0;
    engine->input_position = 0;
    engine->state = 0;
    engine->at_end = 0;
}

void set_tex_message_writer(TexEngine* engine, TexMessageWriter writer, void* user) {
    engine->write_message = writer;
    engine->message_data = user;
}

// The callbacks share one user pointer. run_tex can do without the text, math and group callbacks,
// but a parameter token with no parameter callback is an error.
void set_tex_output_callbacks(TexEngine* engine, TexTextCallback text, TexMathCallback math,
                              TexParagraphCallback paragraph, TexGroupCallback group,
                              TexParameterCallback parameter, void* user) {
    engine->text_character = text;
    engine->math_character = math;
    engine->paragraph = paragraph;
    engine->group = group;
    engine->parameter = parameter;
    engine->output_data = user;
}

int intern_tex_name(TexEngine* engine, const TexChar* name, int count, int32_t* value) {
    if (count == 1) {
        *value = kTexCharBase + name[0];
        return texOk;
    }
    if (count < 0) return texInternalError;
    if (int r = reserve_names(engine, count)) return r;
    std::memmove(engine->names + engine->names_used, name, sizeof(TexChar) * count);
    return intern_tail(engine, count, value);
}

int intern_tex_cstring(TexEngine* engine, const char* name, int32_t* value) {
    int32_t count = 0;
    while (name[count] != '\0')
        ++count;
    if (count == 1) {
        *value = kTexCharBase + static_cast<unsigned char>(name[0]);
        return texOk;
    }
    if (int r = reserve_names(engine, count)) return r;
    for (int32_t k = 0; k < count; ++k)
        engine->names[engine->names_used + k] = static_cast<unsigned char>(name[k]);
    return intern_tail(engine, count, value);
}

// Expects an offset into the pool, not the value of a one-character name. The returned pointer
// goes stale when the pool grows.
const TexChar* tex_name_at(const TexEngine* e, int32_t offset, int32_t* length) {
    int32_t n = 0;
    while (offset + n < e->names_used && e->names[offset + n] != 0)
        ++n;
    *length = n;
    return e->names + offset;
}

// The table row and the definition share the name's value: control_sequence finds the definition,
// sees the marker and runs the rows with that value. Registering a value twice therefore runs both
// handlers, unless the first one fails.
int register_tex_primitive(TexEngine* engine, int32_t value, TexPrimitiveHandler handler,
                           void* user) {
    if (int r = grow_tex_array(engine, reinterpret_cast<void**>(&engine->primitives),
                               &engine->primitives_capacity, engine->primitive_count, 1,
                               sizeof(TexPrimitive)))
        return r;
    engine->primitives[engine->primitive_count++] = {value, handler, user};
    const TexToken entry[2] = {{value, kTexControlSequence}, {value, kTexPrimitiveMarker}};
    return tex_store_definition(engine, entry, 2, true);
}

int tex_store_definition(TexEngine* e, const TexToken* tokens, int32_t count, bool global) {
    TexTokenList& list = global ? e->global_definitions : e->local_definitions;
    if (int r = grow_tex_array(e, reinterpret_cast<void**>(&list.tokens), &list.capacity,
                               list.count, count + 1, sizeof(TexToken)))
        return r;
    if (count > 0) std::memcpy(list.tokens + list.count, tokens, sizeof(TexToken) * count);
    list.count += count;
    // The trailer holds the entry's length as ~count, which is negative. An entry of 3 tokens ends
    // in ~3 = -4, and ~(-4) gives back 3, so a list can be walked from its end without a table of
    // offsets.
    list.tokens[list.count++] = {0, ~count};
    tex_index_definition(e, global);
    return texOk;
}

namespace {

// The category takes part because ~ and \~ have the same value but are separate names.
uint32_t hash_token(TexToken t) {
    return (static_cast<uint32_t>(t.value) * 2654435761u) ^ static_cast<uint32_t>(t.category);
}

// The index slot of the name: its slot, or the empty slot where it belongs.
TexDefinitionSlot& definition_slot(const TexEngine* e, TexToken name) {
    const uint32_t mask = static_cast<uint32_t>(e->definition_index_size) - 1;
    for (uint32_t k = hash_token(name) & mask;; k = (k + 1) & mask) {
        TexDefinitionSlot& slot = e->definition_index[k];
        // Both offsets at -1 mark an empty slot, which ends the probe. One must exist, and
        // reserve_definition_index sees to that.
        if ((slot.local < 0 && slot.global < 0) ||
            (slot.name.value == name.value && slot.name.category == name.category))
            return slot;
    }
}

// Sets the list's offset of the slot for the entry ending at end, unless a newer one is there.
void enter_definition(TexEngine* e, const TexTokenList& list, int32_t end, bool global,
                      bool newer_first) {
    const int32_t n = ~list.tokens[end].category;
    if (n == 0) return;  // an empty entry names nothing
    const TexToken name = list.tokens[end - n];
    TexDefinitionSlot& slot = definition_slot(e, name);
    if (slot.local < 0 && slot.global < 0) {
        slot = {name, -1, -1};
        ++e->definition_names;
    }
    int32_t& at = global ? slot.global : slot.local;
    // A rebuild meets the newest entry first and must keep it, while a fresh definition replaces
    // what was there. The offset for the other scope is left alone.
    if (!newer_first || at < 0) at = end;
}

// Keeps the index at most half full: a larger one is filled from the lists, newest entries
// first. False when it cannot grow.
bool reserve_definition_index(TexEngine* e) {
    if (2 * (e->definition_names + 1) <= e->definition_index_size) return true;
    const int32_t size = e->definition_index_size == 0 ? 256 : 2 * e->definition_index_size;
    if (e->allocate(reinterpret_cast<void**>(&e->definition_index),
                    sizeof(TexDefinitionSlot) * static_cast<size_t>(size),
                    e->allocator_data) != texOk)
        return false;
    e->definition_index_size = size;
    e->definition_names = 0;
    for (int32_t k = 0; k < size; ++k)
        e->definition_index[k] = {{0, 0}, -1, -1};
    for (const bool global : {false, true}) {
        const TexTokenList& list = global ? e->global_definitions : e->local_definitions;
        // Steps from trailer to trailer. Entries of 3 and then 2 tokens have trailers at 3 and 6:
        // 6 - 3 gives 3, and 3 - 4 gives -1, which ends the loop.
        for (int32_t end = list.count - 1; end >= 0; end -= ~list.tokens[end].category + 1)
            enter_definition(e, list, end, global, true);
    }
    return true;
}

}  // namespace

// The index only speeds up lookup, so failing to grow it is not reported: tex_store_definition
// still returns texOk.
void tex_index_definition(TexEngine* e, bool global) {
    if (e->definitions_unindexed) return;
    if (!reserve_definition_index(e)) {
        // Lookups walk the lists from now on; the index's room goes back to the pool.
        if (e->definition_index != nullptr)
            (void)e->allocate(reinterpret_cast<void**>(&e->definition_index), 0,
                              e->allocator_data);
        e->definition_index = nullptr;
        e->definition_index_size = 0;
        e->definitions_unindexed = 1;
        return;
    }
    const TexTokenList& list = global ? e->global_definitions : e->local_definitions;
    // The last element is the trailer just stored. After a rebuild the entry is already in, and
    // this sets the same offset again.
    enter_definition(e, list, list.count - 1, global, false);
}

bool tex_find_definition(const TexEngine* e, TexToken name, const TexToken** entry,
                         int32_t* count) {
    // The newest local entry of the name, else the newest global one.
    if (!e->definitions_unindexed) {
        if (e->definition_index == nullptr) return false;
        const TexDefinitionSlot& slot = definition_slot(e, name);
        const bool local = slot.local >= 0;
        if (!local && slot.global < 0) return false;
        const TexTokenList& list = local ? e->local_definitions : e->global_definitions;
        // The entry handed out points into the list and holds only until that list grows.
        const int32_t end = local ? slot.local : slot.global;
        *count = ~list.tokens[end].category;
        *entry = list.tokens + end - *count;
        return true;
    }
    // The walk takes local before global and the newest entry first, so it gives the same answer
    // as the index would.
    for (const TexTokenList* list : {&e->local_definitions, &e->global_definitions}) {
        for (int32_t end = list->count - 1; end >= 0;) {
            const int32_t n = ~list->tokens[end].category;
            const TexToken* first = list->tokens + end - n;
            if (first->value == name.value && first->category == name.category) {
                *entry = first;
                *count = n;
                return true;
            }
            end -= n + 1;
        }
    }
    return false;
}

int tex_peek(TexEngine* e, int32_t index, TexToken* token) {
    // Reads ahead until the list is long enough. With 5 tokens pending, index 0 is element 4 and
    // index 4 is element 0. If the input ends first, the tokens already read stay pending.
    while (e->pending.count <= index)
        if (int r = read_token(e)) return r;
    *token = e->pending.tokens[e->pending.count - 1 - index];
    return texOk;
}

// Reads nothing, so a token must have been peeked before it can be dropped; a larger n just
// empties the list.
void tex_drop(TexEngine* e, int32_t n) {
    e->pending.count -= n < e->pending.count ? n : e->pending.count;
}

int tex_reserve_pending(TexEngine* e, int32_t more) {
    return grow_tex_array(e, reinterpret_cast<void**>(&e->pending.tokens), &e->pending.capacity,
                          e->pending.count, more, sizeof(TexToken));
}

int define_tex_macro_text(TexEngine* engine, const char* text, int length) {
    // Switching readers discards buffered characters, and the pending list serves as work space,
    // so both must be empty and no run may have started.
    if (engine->input_started || engine->pending.count > 0 ||
        engine->input_position < engine->input_count)
        return texInitError;
    if (engine->allocate == nullptr) return texOutOfMemory;
    if (int r = allocate_input(engine)) return r;
    if (length < 0) length = static_cast<int>(std::strlen(text));
    MacroText source{text, length, 0};
    const TexReader reader = engine->read;
    void* const reader_data = engine->read_data;
    set_tex_input(engine, read_macro_text, &source);
    int r = texOk;
    while ((r = read_token(engine)) == texOk) {
    }
    // The caller's reader is put back before the result is tested, so a failed text does not leave
    // the engine reading from source.
    set_tex_input(engine, reader, reader_data);
    if (r != texEndOfFile) return r;
    // The pending list holds the text's tokens last first.
    TexTokenList& p = engine->pending;
    // Definitions are stored first token first, so the order is turned round in place, which
    // brings the macro name to the front.
    for (int32_t a = 0, b = p.count - 1; a < b; ++a, --b) {
        const TexToken t = p.tokens[a];
        p.tokens[a] = p.tokens[b];
        p.tokens[b] = t;
    }
    r = tex_store_definition(engine, p.tokens, p.count, true);
    p.count = 0;
    return r;
}

int tex_start_run(TexEngine* e) {
    if (e->allocate == nullptr) return texOutOfMemory;
    if (int r = allocate_input(e)) return r;
    if (int r = prepare_names(e)) return r;
    e->input_started = 1;
    // A block left from an earlier run is used again.
    if (e->nesting == nullptr) {
        if (int r = e->allocate(reinterpret_cast<void**>(&e->nesting),
                                sizeof(TexNestingRecord) * kTexNestingLimit, e->allocator_data))
            return r;
    }
    // Three register tables that no primitive reads; kept, cleared, so that they count against
    // the memory as they always have.
    for (int32_t*& table : e->tables) {
        if (table == nullptr)
            if (int r = e->allocate(reinterpret_cast<void**>(&table), sizeof(int32_t) * 256,
                                    e->allocator_data))
                return r;
        std::memset(table, 0, sizeof(int32_t) * 256);
    }
    return texOk;
}

void free_tex_engine(TexEngine* engine) {
    if (engine->allocate == nullptr) return;
    if (engine->release_output) engine->release_output(engine);
    void* slots[] = {engine->input,
                     engine->nesting,
                     engine->tables[0],
                     engine->tables[1],
                     engine->tables[2],
                     engine->names,
                     engine->name_index,
                     engine->pending.tokens,
                     engine->local_definitions.tokens,
                     engine->global_definitions.tokens,
                     engine->primitives,
                     engine->definition_index};
    // The allocator works on these copies, so the engine's own pointers are stale until
    // clear_tex_engine zeroes them.
    for (void* slot : slots)
        if (slot != nullptr) (void)engine->allocate(&slot, 0, engine->allocator_data);
    // Clearing wipes the allocator as well, so it is saved and put back. Input, callbacks,
    // primitives and macros have to be given again before another run.
    const TexAllocator allocate = engine->allocate;
    void* const data = engine->allocator_data;
    clear_tex_engine(engine);
    set_tex_allocator(engine, allocate, data);
}

}  // namespace mervato
