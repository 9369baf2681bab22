// The statement splitter's state, shared by its two files (statements, and the "function"
// header); not part of the compiler's interface. Records are appended to the record area only
// after the room for their words was checked; in header mode the local names are collected at
// the top of the code buffer and moved behind the input words when the text ends.
#pragma once

#include <cstdint>

#include "compiler/compile_entry.h"

namespace mervato {

struct EngineContext;
class LocalNameIndex;

struct SplitRequest {
    int32_t* records;
    int32_t record_capacity;
    int32_t* record_words;
    const char* text;
    int32_t length;
    bool stop_at_function;
    CodeWord* code;
    int32_t capacity;
    int32_t* code_length;
    char* names;
    int32_t* name_count;
    int32_t name_capacity;
    bool header_mode;
    bool skip_definitions;
    int32_t first_line;
    // Write each statement's line also into the innermost call frame (compile_source).
    bool track_frame;
    // Looks the names up (compile_source); null: the table is searched.
    LocalNameIndex* name_index = nullptr;
};

/// parse_statements, with the frame tracking of compile_source.
int split_statements(EngineContext* ctx, const SplitRequest& request);

namespace split {

/// A statement answered that the text ends before it.
inline constexpr int kTextEnds = -1;

/// Most locals of a function image: every local needs its 16-word name and may need an input
/// word, and local indices must fit in a code word.
inline constexpr int32_t kMaxImageLocals = 32767;

class Splitter {
  public:
    Splitter(EngineContext* ctx, const SplitRequest& request);
    int run();

  private:
    // Statements (statement_splitter.cpp).
    int statement();
    int keyword_statement(StatementKind kind);
    int expression_statement();
    int condition_statement(StatementKind kind);
    int loop_statement(StatementKind kind);
    int catch_statement();
    int declaration_statement(StatementKind kind);
    int define_statement();
    int pragma_statement();
    int skip_function_definition();
    bool is_command_syntax() const;
    int finish_header_image();
    void note_statement_line();

    // Records.
    int begin_record(StatementKind kind, int32_t** record);
    char* record_text(int32_t* record) const;
    int32_t record_text_capacity(const int32_t* record) const;
    void commit_record(int32_t* record, int32_t aux, int32_t first_length, int32_t second_length);
    int declare_targets(const char* targets, int32_t length, int32_t aux);

    // The "function" header (function_header.cpp).
    int function_header();
    int output_list();
    int function_name();
    int input_list();
    int default_value_records(const char* name, int32_t name_length);
    bool header_goes_on();
    void header_events();

    bool statement_ends() const;

    EngineContext* ctx_;
    SplitRequest r_;
    int32_t p_ = 0;
    int32_t line_ = 0;
    int32_t statement_line_ = 0;
    int32_t used_ = 0;  // record words
    int32_t statements_ = 0;
    static constexpr int32_t kStatementsBetweenPolls = 256;

    // The table that declarations go to: the caller's, or in header mode the image's.
    char* names_ = nullptr;
    int32_t* name_count_ = nullptr;
    int32_t name_capacity_ = 0;
    int32_t image_name_count_ = 0;

    bool header_seen_ = false;
    bool is_function_ = false;
    bool record_seen_ = false;
    int32_t nargin_ = 0;
    int32_t nargout_ = 0;
    CodeWord flags_ = 0;
};

}  // namespace split
}  // namespace mervato
