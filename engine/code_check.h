// Checks of code read from outside data (saved states): a function image or a bare instruction
// stream is walked with instruction_length inside the room it has, its jumps must land on
// instruction starts of the code, its local, row, name and extension operands must lie in range,
// and the walk must end at a return past every forward jump target.
#pragma once

#include <cstdint>

#include "engine/services.h"

namespace mervato {

/// What the operands of checked code may name.
struct CodeLimits {
    int32_t rows;                 // function-table rows
    int32_t extension_rows;       // rows of the installed extension tables
    int32_t pool_bytes;           // bytes of the name pool below its high end
    const uint8_t* name_starts;   // bit pool_bytes + id set for each name's SymbolId id, or null
};

/// True when the function image at image, with room words available from its start, is sound.
/// *out_end receives the words from the image start to past its last instruction. With starts
/// (bits zeroed by the caller) the bit starts_offset + w of every instruction start w, counted
/// from the image start, is set; without it jump targets are checked by walking again from the
/// first instruction. *budget is the number of words the walk may still take, lowered by those
/// taken.
bool code_image_is_sound(const CodeWord* image, int32_t room, const CodeLimits& limits,
                         uint8_t* starts, int64_t starts_offset, int64_t* budget, int32_t* out_end);

/// The same check for a bare instruction stream (code compiled into a workspace), which has no
/// header: its walk starts at code and ends at a block return.
bool code_stream_is_sound(const CodeWord* code, int32_t room, const CodeLimits& limits,
                          uint8_t* starts, int64_t starts_offset, int64_t* budget,
                          int32_t* out_end);

/// True when word (counted from the image start) is the start of an instruction of the sound
/// image at image, which ends at end.
bool is_image_instruction_start(const CodeWord* image, int32_t end, int32_t word);
/// The same for a sound bare instruction stream, which ends at end.
bool is_stream_instruction_start(const CodeWord* code, int32_t end, int32_t word);

inline bool bit_is_set(const uint8_t* bits, int64_t i) {
    return (bits[i >> 3] >> (i & 7)) & 1;
}
inline void set_bit(uint8_t* bits, int64_t i) {
    bits[i >> 3] = static_cast<uint8_t>(bits[i >> 3] | (1u << (i & 7)));
}

}  // namespace mervato
