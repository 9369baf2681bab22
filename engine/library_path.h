// The library search path: process-wide templates that turn a library name and a suffix into
// candidate paths, and the "+readlib" handler that hands each candidate to a host probe.
#pragma once

#include <cstdint>

#include "engine/context.h"

namespace mervato {

/// Contract of a "+readlib" or "+readfn" row: name (NUL-terminated, at most 32 characters),
/// suffix or null, base text or null, buffer (null: existence only) and its size, out length,
/// out first line (optional), out restricted byte (optional), the row's user data. 0 delivered,
/// 300 unknown (the next suffix or row is asked), any other number ends the search.
using LibraryReadHook = int (*)(EngineContext* ctx, const char* name, const char* suffix,
                                const char* base, char* buffer, int32_t size, int32_t* out_length,
                                int32_t* out_first_line, uint8_t* out_restricted, void* user);

/// A host probe: reads the candidate into the buffer (null: existence only) and sets the length.
/// 0 accepted; any other answer moves on to the next candidate.
using LibraryProbe = int (*)(const char* path, bool is_url, char* buffer, int32_t size,
                             int32_t* out_length);

inline constexpr int kLibraryPathChars = 1023;
inline constexpr int kCandidateChars = 255;

void set_path_separator(char separator);
char path_separator();
/// Replaces the path (length below 0: NUL-terminated), keeping at most 1023 characters.
void set_library_path(const char* text, int length);
/// Appends ";" and the text, within the 1023-character limit.
void add_library_path(const char* text, int length);
/// The current path, NUL-terminated.
const char* library_path();

/// True when the NUL-terminated name holds no "/", "\", "..", ":" or control character, so
/// that it can choose no directory, drive or URL of its own.
bool name_is_plain(const char* name);

/// True when the text starts with two or more ASCII letters and a ":".
bool is_url_path(const char* path);

/// Hands each candidate for the name (and the suffix, when given) to the probe in order: the
/// base's directory first, then every template of the path. 0 as soon as the probe accepts one
/// (its text in out_path when given, its URL test in *out_url when given); err::fileNotFound
/// when none is accepted or there is no probe. Candidates over 255 characters are skipped.
int resolve_library_path(const char* name, const char* suffix, const char* base, char* out_path,
                         LibraryProbe probe, char* buffer, int32_t size, int32_t* out_length,
                         uint8_t* out_url);

/// The "+readlib" handler over the search path; user is the host's LibraryProbe. Names holding
/// "/", "\", "..", ":" or a control character answer 300 without a probe.
int readlib_path_hook(EngineContext* ctx, const char* name, const char* suffix, const char* base,
                      char* buffer, int32_t size, int32_t* out_length, int32_t* out_first_line,
                      uint8_t* out_restricted, void* user);

}  // namespace mervato
