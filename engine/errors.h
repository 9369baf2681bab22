// Error messages: the ErrorMessageEntry tables that give each error number its identifier and
// message, raising with placeholders, the pending and last message blocks in the VariableHeap,
// the location of an error and the built-ins that read and re-raise the last error.
#pragma once

#include <cstdint>

#include "engine/context.h"
#include "sdk/vrk_extension.h"

namespace mervato {

// ErrorMessageEntry and kErrorTableHook are defined in sdk/vrk_extension.h. A code listed twice
// in one table has its short message first and its detailed message (with placeholders) later.

/// Prefix of the identifiers shown to VRK code.
inline constexpr char kErrorIdentifierPrefix[] = "VRK:";
/// Longest identifier interned for an error no table lists.
inline constexpr int kMaxErrorIdentifier = 127;

/// The language engine's table: 157 short rows in code order, then 36 detailed rows, then the
/// terminator.
inline constexpr int kLanguageErrorRows = 193;
extern const ErrorMessageEntry kLanguageErrorTable[kLanguageErrorRows + 1];

/// Buffer sizes of the composed texts: the location (66 characters), the error context name
/// (32) and the text report_error writes.
inline constexpr int kErrorLocationBytes = 67;
inline constexpr int kErrorContextNameBytes = 33;
inline constexpr int kReportBytes = 124;

// ---------------------------------------------------------------------------------------------
// Tables.

/// The entry of a code: the first row listing it in the first "+errmsgtable" table that lists
/// it; with detailed, a later row of the same code in that table when there is one. Without
/// any "+errmsgtable" row every code but 0 reads {11, "error", "Error"} ("Error %e" detailed).
/// Null when no table lists the code.
const ErrorMessageEntry* find_error_entry(const EngineContext* ctx, int code, bool detailed);

/// The code of "VRK:" + the identifier of a table row, or 0 when the text has no such form.
int error_identifier_to_code(const EngineContext* ctx, const char* text, int length);

// ---------------------------------------------------------------------------------------------
// Recording, raising and reading.

/// Records the code as the last error at the innermost frame that has a position (frames
/// with function id -1 entered from VRK code are passed over); a line above 0 wins over the
/// frame's line.
void set_last_error(EngineContext* ctx, int code, int line);
/// Code 0, line 0, function -1, empty error context name.
void clear_last_error(EngineContext* ctx);

/// Stores the pending message (freeing the one it replaces): the text (length below 0: up to
/// the NUL; null: the code's short table message), followed, with_location and a line above
/// 1, by " (" location ";" line ")". Also records the code as the last error. Nothing is
/// stored for code 0 without text, nor when the heap has no room.
void set_error_message(EngineContext* ctx, int code, const char* text, int length,
                       bool with_location);
/// The pending message becomes the last message.
void take_error_message(EngineContext* ctx);

/// Stores the pending message "<the code's short table message>: <reason>" with its location
/// and returns the code: a host's hook names the system's reason for a failure (for example
/// "No space left on device") beside the error its caller raises.
int raise_error_with_reason(EngineContext* ctx, int code, const char* reason);

/// Composes the detailed message of the code from its placeholders (%v the local variable's
/// name, %f a pool name, %i a number, %c a character, %n the identifier that starts text, %s
/// text, %S the first `number` bytes of text, %e the code), stores it as the pending message
/// with its location and returns the code. Absent arguments: variable -1, name_id 0, number
/// -1, text null. The text is composed in half of the free DataStack room and cut there.
int raise_error(EngineContext* ctx, int code, int variable, SymbolId name_id, int number,
                const char* text);

/// Writes the location of the last error (the qualified name of the error function,
/// "(inline)" for inline code) and the error context name into the two buffers (each
/// optional, always NUL-terminated) and returns the error line.
int format_error_location(EngineContext* ctx, char* buffer, int capacity, char* name_buffer,
                          int name_capacity);

/// The message of a code or of the stored error, NUL-terminated and cut to the capacity; its
/// length goes to *out_length (optional). With current set a pending message becomes the last
/// message first.
void get_error_message_text(EngineContext* ctx, int code, bool current, char* buffer, int capacity,
                            int* out_length);

/// Writes the message of the code and a line end to descriptor 2; with current set it first
/// becomes the last message (without location).
void report_error(EngineContext* ctx, int code, bool current);

/// Raises the error named by an identifier ("VRK:" + a table identifier gives that code, any
/// other identifier is interned and its SymbolId is the code; none gives err::user) with the
/// message, when it is not empty. Lengths below 0 mean NUL-terminated. Returns the code, or
/// the error of interning the identifier.
int raise_error_by_identifier(EngineContext* ctx, const char* identifier, int identifier_length,
                              const char* message, int message_length);

/// Pushes the identifier of a code as a char row: "VRK:" + its table identifier, the pool name
/// of a negative code, the empty string for 0 or a code no table lists.
int push_error_identifier(EngineContext* ctx, int code);

/// The code kept in a message block, and its text.
int message_block_code(EngineContext* ctx, int32_t block);
const char* message_block_text(EngineContext* ctx, int32_t block);

// ---------------------------------------------------------------------------------------------
// Built-ins.

/// lasterr ('l': the last message, with two outputs the identifier beneath it), lasterror
/// ('L') and the catch value ('M'): a structure with the fields "message" and "identifier".
int lasterr(EngineContext* ctx, int nargout, char variant);
/// Raises again the error described by the structure on top (its fields "identifier" and
/// "message"); err::undefField when it has neither.
int rethrow(EngineContext* ctx);

}  // namespace mervato
