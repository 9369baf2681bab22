// Data files: texts that name an application and carry values for its variables. A data file
// opens with "%MV " and the application's file name; the rest is VRK source that assigns the
// application's variables and its layout, so the header line is a comment and the whole file
// can run as the body of a function.
#pragma once

#include <cstdint>

#include "mv/engine_context.h"
#include "mv/mv_statements.h"

namespace mervato {

/// Bytes of the name buffer the opener reads a data-file header into: a name of 249 bytes at
/// most, and its NUL.
inline constexpr int32_t kDataFileNameBytes = 250;

/// Opens a text as an application or as a data file. A name with the library-source suffix
/// gives 10057. A text that opens with a data-file header compiles the application it names,
/// read through the library readers, with the whole text as its data (*is_data_file 1); a
/// name that could choose a directory, a drive or a URL gives 223 before any reader is asked.
/// Any other text compiles as an application (*is_data_file 0). *instance receives the new
/// instance (-1 for a plain function library); new_instance null replaces the whole
/// application state, otherwise the file is appended. 0 or an error number.
int mv_open_file(MVEngineContext** holder, int32_t* instance, int32_t* new_instance,
                 const char* name, int32_t name_length, const char* source_path, const char* text,
                 int32_t length, bool keep_source, int32_t* is_data_file,
                 MVExtensionCallback extension, void* user);

/// Reads the application's file name from a data file's header: every byte after "%MV " up to
/// the first byte of 0x20 or less, copied NUL-terminated into name. 10056 when the text is
/// shorter than 5 bytes or does not start with "%MV "; 10000 when the name fills the buffer.
int mv_read_data_header(const char* text, int32_t length, char* name, int32_t size,
                        int32_t* name_length);

/// Applies a data text to the instance: runs it as the body of a function "_d_" of library 0
/// whose outputs are the variables it may assign, then stores the values it assigned at the
/// current level of the history and hands the layout values it assigned to their built-ins;
/// with an input handler the values become the handler's inputs and the handler runs. 0 or an
/// error number (10000 when the function text finds no room); values stored before an error
/// stay stored.
int mv_apply_data(MVEngineContext** holder, int32_t instance, const char* text, int32_t length);

/// Writes the application's current values as a data file to the descriptor; with
/// embed_source the kept source comes first, its data blocks left out and the data written as
/// its new data block. 10058 to embed a source that was not kept; an output handler of the
/// application writes the data itself.
int mv_save_file(MVEngineContext** holder, int32_t instance, int fd, bool embed_source);

}  // namespace mervato
