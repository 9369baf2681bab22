// What the TeX engine's files share among themselves: the pending list, definition lookup and
// the typesetting steps the primitives call. Not part of the text library's interface.
#pragma once

#include "text/tex.h"

namespace mervato {

/// Makes sure the pending list holds more than index tokens: texOk, texEndOfFile when the input
/// ended first, or an error. *token gets the token at that index (0 is the next one).
int tex_peek(TexEngine* e, int32_t index, TexToken* token);
/// Removes the first n pending tokens.
void tex_drop(TexEngine* e, int32_t n);
/// Room for more tokens at the front of the pending list.
int tex_reserve_pending(TexEngine* e, int32_t more);
/// Puts the token at the front of the pending list (room reserved).
inline void tex_push_front(TexEngine* e, TexToken token) {
    e->pending.tokens[e->pending.count++] = token;
}

/// The entry of a control sequence or active character: true when found, with the entry's first
/// token and its token count (without the terminator).
bool tex_find_definition(const TexEngine* e, TexToken name, const TexToken** entry, int32_t* count);
/// Appends count tokens and their terminator to the global or the local list.
int tex_store_definition(TexEngine* e, const TexToken* tokens, int32_t count, bool global);
/// Enters the entry just appended to the list (its terminator the list's last token) in the
/// definitions index.
void tex_index_definition(TexEngine* e, bool global);

/// Allocates the input buffer, the nesting stack and the register tables of a run.
int tex_start_run(TexEngine* e);

/// The mode of the top nesting record (0 with none).
int tex_top_mode(const TexEngine* e);
/// Sends a character to the math callback in math, else to the text callback.
int tex_typeset_char(TexEngine* e, TexChar code);

/// The name of a pool offset as a pointer and length (valid until the pool grows).
const TexChar* tex_name_at(const TexEngine* e, int32_t offset, int32_t* length);

inline bool tex_is_char_token(TexToken t, int32_t category, TexChar c) {
    return t.category == category && t.value == kTexCharBase + c;
}

}  // namespace mervato
