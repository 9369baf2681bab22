// Compiling the text of an application file into its records and the application's function
// library: the file header, the instance, the "_MV_" library with the function blocks, the
// generated menu-flags function, the kept source, the check of the make handlers, the restart
// after growth, the plain-script and function-library fallbacks, and the cleanup after a
// failure.
#pragma once

#include <cstdint>

#include "mv/engine_context.h"
#include "mv/mv_statements.h"

namespace mervato {

/// The start of the library name of every compiled application file.
inline constexpr char kLibraryPrefix[] = "_MV_";

struct MVCompileRequest {
    MVEngineContext** holder;  // the engine; growth may move it
    int32_t instance;          // out: the new instance, -1 for a plain function library
    // Null: the text replaces the whole application state (instance 0 anew). Otherwise the file
    // is appended as a new instance and *new_instance becomes 1 at its first statement.
    int32_t* new_instance;
    const char* file_name;       // names the library and the file header
    int32_t file_name_length;    // below 0: up to the NUL
    const char* source_path;     // handed to the language compiler and the library reader
    const char* source;          // null: read by the file name through the library reader
    int32_t source_length;
    const char* data;            // a data file's text, or null
    int32_t data_length;
    bool keep_source;            // the source is stored in a kind-48 record
    MVExtensionCallback extension;  // called for each extension statement; may be null
    void* extension_user;
};

/// Compiles the request's text. 0, or the error number; after a failure no record of the file
/// survives and its new instance is gone.
int mv_compile_source(MVCompileRequest* request);

/// The make handlers of the instance's file that depend on themselves through their inputs:
/// their names go to descriptor 2 and the answer is 10007; 0 when there is none.
int mv_check_make_cycles(MVEngineContext* ctx, int32_t instance);

}  // namespace mervato
