// Accessors over an instance's file of records: what kind of file it is, its name, its kept
// source, its extensions and document types, and a change of the instance's id.
#pragma once

#include <cstdint>

#include "mv/engine_context.h"

namespace mervato {

/// True when a record follows the file header and it is not a plain script.
bool instance_is_application(MVEngineContext* ctx, int32_t instance);

/// Copies up to 31 bytes of the name (length below 0: up to its NUL) into the file header, the
/// rest of the field zeroed. 10042 when the instance has no file.
int instance_set_file_name(MVEngineContext* ctx, int32_t instance, const char* name,
                           int32_t length);

/// The kept source (kind 48), or else the script text (kind 51), and its length; not
/// terminated. 10058 when the file holds neither.
int instance_source_text(MVEngineContext* ctx, int32_t instance, const char** text,
                         int32_t* length);

/// The name of the n-th visible extension record (n from 0) and its length. 10041 when there
/// are fewer, 10042 without a file.
int instance_extension_name(MVEngineContext* ctx, int32_t instance, int32_t n, const char** name,
                            int32_t* length);

/// The next visible docopen (13) or docsave (14) record after *position (a word offset from
/// the file header, -1 for the first): its offset in *position and its two strings. 10041
/// after the last, 10042 without a file, 12 for another kind.
int instance_next_document_type(MVEngineContext* ctx, int32_t instance, int32_t kind,
                                int32_t* position, const char** first, int32_t* first_length,
                                const char** second, int32_t* second_length);

/// Gives the instance the new id in its file header, its history set and its record. Answers
/// the new id; the old id when refused (the new id is in use, either id is 0 or below, they
/// are equal, or the instance has no file); -1 when no instance has the old id.
int32_t instance_change_id(MVEngineContext* ctx, int32_t old_id, int32_t new_id);

/// The next record of the kind in the instance's file after *index (-1: from the start),
/// whatever the language sections show, its word index in *index; 10041 when there is none,
/// 10042 without a file. The kept source stands after every section, so it is found so.
int instance_next_file_record(MVEngineContext* ctx, int32_t instance, int32_t kind, int32_t* index);

}  // namespace mervato
