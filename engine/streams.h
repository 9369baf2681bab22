// The stream layer: every input and output of the engine goes through small integer file
// descriptors whose operations are offered to the "+write", "+read", "+iocontrol",
// "+iocbuffering" and "+fclose" hook chains of the installed extension tables. A row that does
// not own a descriptor answers err::badFileID (301) and the next row of the same name is asked.
//
// Descriptors with a fixed meaning: 0 standard input, 1 standard output and 2 standard error
// (redirectable, with an optional copy), 3 a console descriptor, 6 the capture descriptor
// (appended to a caller's buffer, never passed to a hook), 1024 and up handed out to files.
#pragma once

#include <cstdint>

#include "engine/context.h"
#include "sdk/vrk_extension.h"

namespace mervato {

// ---------------------------------------------------------------------------------------------
// Hook contracts. Every handler receives its row's user data, or the host object when that is
// null, as its last argument. The first count byte of a hook row (min_in) is its flag byte.

/// Flag bytes of the hook rows: a "+read" row that line mode asks one byte at a time, and a
/// "+write" row whose line end is LF (2 asks for CR LF, any other value for CR).
inline constexpr uint8_t kByteAtATime = 0;
inline constexpr uint8_t kLineFeed = 1;

// The hook names, IoControlRequest and the hook handler types are defined in
// sdk/vrk_extension.h.

/// The descriptors of standard output and standard error.
inline constexpr int kStdout = 1;
inline constexpr int kStderr = 2;
/// The descriptor whose output is appended to the capture buffer.
inline constexpr int kCaptureDescriptor = 6;
/// First number that allocate_fd_numbers hands out.
inline constexpr int32_t kFirstFileDescriptor = 1024;
/// Size of the buffer stream_write_number formats into.
inline constexpr int kNumberTextBytes = 78;

// ---------------------------------------------------------------------------------------------
// Operations. Each returns 0 or an error number unless stated.

/// Writes the bytes (length below 0: up to the NUL). Descriptor 6 appends to the capture
/// buffer (err::dataOverflow, nothing appended, when it would pass the capacity; dropped when
/// no buffer is installed). Descriptors 1 and 2 follow their redirection once; a copying
/// redirection writes to the descriptor first, then to its target. With no "+write" row at all,
/// descriptors 1 to 3 succeed silently; a descriptor no row claims gives err::badFileID.
int stream_write(EngineContext* ctx, int fd, const char* bytes, int length);

/// Writes x formatted with conversion g and the display precision, no width and no flags.
int stream_write_number(EngineContext* ctx, int fd, double x);

/// Writes a line end: each "+write" row receives the line end of its own flag byte; descriptor
/// 6 receives LF.
int stream_write_newline(EngineContext* ctx, int fd);

/// Opens (true) or closes (false) a block of output through the "+iocbuffering" chain, with the
/// redirection of stream_write; descriptor 6 answers 0 at once.
int stream_set_buffering(EngineContext* ctx, int fd, bool on);

/// Sends a request with the value to the "+iocontrol" chain. After the walk, whatever it
/// answered, requests 4 and 8 store the hook's value into *result and request 0 its truth into
/// *truth, when those are given. Returns the walk's answer.
int stream_iocontrol(EngineContext* ctx, int fd, IoControlRequest request, int32_t value,
                     int32_t* result, uint8_t* truth);

/// Reads at most maximum bytes into the buffer and sets *count. In line mode a row with flag
/// byte 0 is asked one byte at a time until a line end (CR or LF, stored as LF and counted),
/// the maximum or the end of the data (0 when some bytes came); a row that answers 0 with no
/// byte makes the read answer err::blocked (502). Every other row gets the request whole. No
/// row claiming the descriptor: err::eof for descriptor 0, err::badFileID for any other.
int stream_read(EngineContext* ctx, int fd, char* buffer, int maximum, bool line_mode, int* count);

/// The first of n consecutive new descriptor numbers; the counter only grows.
int32_t allocate_fd_numbers(EngineContext* ctx, int n);

/// Closes fd through the "+fclose" chain (the first answer other than 301). fd -1 calls every
/// row, going on after 0 and 301 and stopping at the first error; its last answer is returned.
int close_fd(EngineContext* ctx, int fd);

/// Sends what is written to fd (1 or 2) to target as well (copy set) or instead (copy 0); the
/// copy flag keeps its low 8 bits. err::badFileID for any other fd. Loops are not checked here.
int set_redirection(EngineContext* ctx, int fd, int target, int copy);

/// Installs the caller's buffer of the given capacity and its byte counter as the destination
/// of descriptor 6, or removes it when the buffer is null. Always 0.
int set_capture_buffer(EngineContext* ctx, char* buffer, int32_t capacity, int32_t* length);

/// Displays the top value on fd with the default options and removes it.
int display_value_default(EngineContext* ctx, int fd);

}  // namespace mervato
