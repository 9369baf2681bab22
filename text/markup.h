// The wiki-markup converter: one pass over an application text that writes every piece of
// output from the templates of a MarkupFormat. Plain code over the caller's buffer: it
// allocates nothing and keeps no global state; all of a conversion lives in its MarkupState.
#pragma once

#include <cstdint>

namespace mervato {

struct MarkupState;

/// Writes the character or characters at *position of the source and advances past them.
using MarkupCharWriter = int (*)(const char* source, int length, int* position, MarkupState* state,
                                 void* data);
/// Writes a link or image target.
using MarkupTargetWriter = int (*)(const char* target, int length, MarkupState* state, void* data);
/// 0, or the kind of a line break at the output position: 1 replaces the character, 2 breaks
/// after it, any other kind before it.
using MarkupBreakPosition = int (*)(const char* output, int length, int position,
                                    MarkupState* state, void* data);
using MarkupTextPosition = int (*)(int offset, MarkupState* state, void* data);
/// Section, block and inline events; a nonzero answer ends the conversion with that value.
using MarkupEvent = int (*)(int level, int item, int begin, const char* markup, int offset,
                            int line, MarkupState* state, void* data);
using MarkupVariable = int (*)(int letter, void* data);
using MarkupPlugin = int (*)(const char* name, int name_length, const char* body, int body_length,
                             MarkupState* state, void* data);
/// Nonzero when it consumed source at *position (advancing it) and wrote markup to be read.
using MarkupAutoconverter = int (*)(const char* source, int length, int* position,
                                    MarkupState* state, void* data);

/// Plugin flags: the name may be a prefix of the written one; the output is read again as
/// markup; the call is block-level; the entry answers only the three-bracket form.
enum MarkupPluginFlag : int {
    kPluginPrefix = 1,
    kPluginReparse = 2,
    kPluginBlock = 4,
    kPluginTriple = 8,
};

struct MarkupPluginEntry {
    const char* name;  // null ends the table
    int flags;
    MarkupPlugin callback;
    void* data;
};
struct MarkupAutoconverterEntry {
    MarkupAutoconverter callback;  // null ends the table
    void* data;
};
struct MarkupUrlPrefix {
    const char* prefix;  // null ends the table
    const char* replacement;
};
/// One row of an escape table: a character and its replacement template (null ends it).
struct MarkupEscape {
    char character;
    const char* replacement;
};

/// How each construct is written in one output language. Templates are NUL-terminated (null
/// or empty: nothing is written). Callers copy a built-in format by assignment and change it.
struct MarkupFormat {
    const char* word_separator{};
    int32_t indent_step{};
    int32_t default_font_size{};
    int32_t escape_char{};
    const char* document_begin{};
    const char* document_end{};
    int32_t max_heading_level{};
    const char* heading_begin{};
    const char* heading_end{};
    const char* paragraph_begin{};
    const char* paragraph_end{};
    const char* line_break{};
    const char* pre_begin{};
    const char* pre_end{};
    const char* pre_line_begin{};
    const char* pre_line_end{};
    int32_t item_end_after_sublist{};
    const char* bullet_list_begin{};
    const char* bullet_list_end{};
    const char* bullet_item_begin{};
    const char* bullet_item_end{};
    const char* number_list_begin{};
    const char* number_list_end{};
    const char* number_item_begin{};
    const char* number_item_end{};
    const char* definition_list_begin{};
    const char* definition_list_end{};
    const char* term_begin{};
    const char* term_end{};
    const char* term_empty{};
    const char* definition_begin{};
    const char* definition_end{};
    const char* indent_section_begin{};
    const char* indent_section_end{};
    const char* indent_paragraph_begin{};
    const char* indent_paragraph_end{};
    const char* table_begin{};
    const char* table_end{};
    const char* row_begin{};
    const char* row_end{};
    const char* header_cell_begin{};
    const char* header_cell_end{};
    const char* cell_begin{};
    const char* cell_end{};
    const char* rule{};
    const char* bold_begin{};
    const char* bold_end{};
    const char* italic_begin{};
    const char* italic_end{};
    const char* underline_begin{};
    const char* underline_end{};
    const char* superscript_begin{};
    const char* superscript_end{};
    const char* subscript_begin{};
    const char* subscript_end{};
    const char* monospace_begin{};
    const char* monospace_end{};
    const char* link_begin{};
    const char* link_end{};
    const char* link_middle{};
    int32_t link_target_after_text{};
    const char* image_begin{};
    const char* image_end{};
    const char* image_middle{};
    int32_t image_target_after_text{};
    int32_t plain_image_text{};
    const MarkupUrlPrefix* url_prefixes{};
    MarkupTargetWriter write_link_target{};
    void* write_link_target_data{};
    MarkupCharWriter write_text_char{};
    void* write_text_char_data{};
    MarkupCharWriter write_pre_char{};
    void* write_pre_char_data{};
    int32_t wrap_width{};
    MarkupBreakPosition break_position{};
    void* break_position_data{};
    MarkupTextPosition text_position{};
    void* text_position_data{};
    MarkupEvent section_event{};
    MarkupEvent block_event{};
    MarkupEvent inline_event{};
    void* event_data{};
    const MarkupPluginEntry* plugins{};
    const MarkupAutoconverterEntry* autoconverters{};
    MarkupVariable variable_value{};
    void* variable_value_data{};
};

/// Nesting stack entries other than a numbered list's item number (1 and up).
enum MarkupLevelKind : int32_t {
    kLevelBullet = -100,
    kLevelTerm = -99,
    kLevelDefinition = -98,
    kLevelIndent = -97,
    kLevelCell = -96,
    kLevelHeaderCell = -95,
};
inline constexpr int kMarkupMaxDepth = 8;
inline constexpr int kMarkupMaxInline = 16;

/// Conversion states of the reader.
enum class MarkupMode : int32_t { BlockStart, LineStart, Text, Heading, PreLineStart, PreText };

/// One conversion. Callbacks read it only through the accessors below; tests of the template
/// language fill the first group of fields themselves.
struct MarkupState {
    char* output;
    int32_t output_length;
    int32_t char_count;  // output bytes that are not UTF-8 continuation bytes
    char* source;
    int32_t read_position;
    int32_t base_offset;  // added to read positions so that offsets refer to the caller's text
    int32_t source_length;
    int32_t line;           // 1 + line ends before line_position
    int32_t line_position;  // lines are counted lazily up to here
    int32_t capacity;       // bytes for output, and equally for source
    int32_t indentation;    // depth x indent_step
    int32_t column;
    int32_t nesting[kMarkupMaxDepth];
    int32_t depth;
    const MarkupFormat* format;
    const char* line_end;
    char escape_char;
    uint32_t options;
    int32_t font_size;
    int32_t level;
    int32_t item;
    int32_t target_position;
    int32_t target_length;
    int32_t heading_ids;

    // The converter's own fields.
    char markers[kMarkupMaxDepth + 1];  // the string of markup_nesting_markers
    int32_t wrap_floor;                 // output below it holds no break position
    MarkupMode mode;
    int32_t paragraph_open;
    uint32_t item_mask;  // bit k: the element of level k + 1 (item, term, row...) is open
    int32_t cell_open;
    int32_t cell_start;    // output length when the current cell began
    int32_t inline_pre;    // inside {{{ ... }}} of running text
    int32_t pre_column;    // column of the current preformatted source line
    int32_t heading_stop;  // end of the heading's text
    int32_t heading_level;
    int32_t heading_count[2];
    int32_t section_mask;
    int32_t autoconverted_end;  // source below it came from an autoconverter
    int32_t generation;         // grows whenever output is read again as source
    int32_t overflow;           // a callback's append or copy did not fit
    int32_t inline_count;
    uint8_t inline_stack[kMarkupMaxInline];
    int32_t link_target[2][3];  // link and image: target position, length, generation
};

// --- Templates, wrapping and writers ---
/// Writes a template (length -1: NUL-terminated); false when the output does not fit. With
/// escape character 0 only line feeds are interpreted.
bool expand_markup_template(const char* text, int length, char escape, MarkupState* state);
int eval_template_expression(const char* text, int length, MarkupState* state);
/// Breaks the last output line when the column has reached the wrap width; 1 without room.
int wrap_output_line(MarkupState* state, const MarkupFormat* format);
/// One character per open nesting level: * # ; : |.
const char* markup_nesting_markers(MarkupState* state);

int escape_char_by_table(const char* source, int length, int* position, MarkupState* state,
                         void* data);
/// escape_char_by_table over every byte of a link target.
int escape_text_by_table(const char* target, int length, MarkupState* state, void* data);
int escape_markup_char(const char* source, int length, int* position, MarkupState* state,
                       void* data);
int write_nothing(const char* target, int length, MarkupState* state, void* data);
int skip_char(const char* source, int length, int* position, MarkupState* state, void* data);
int markup_break_allowed(const char* output, int length, int position, MarkupState* state,
                         void* data);
int escape_rtf_char(const char* source, int length, int* position, MarkupState* state, void* data);
int escape_rtf_text(const char* target, int length, MarkupState* state, void* data);
int break_after_space(const char* output, int length, int position, MarkupState* state, void* data);
/// The LaTeX target writer: braces, backslash, % and # cannot end \href's argument.
int escape_latex_target(const char* target, int length, MarkupState* state, void* data);

// --- The built-in formats ---
extern const MarkupFormat markup_format_text;
extern const MarkupFormat markup_format_text_compact;
extern const MarkupFormat markup_format_doc;
extern const MarkupFormat markup_format_null;
extern const MarkupFormat markup_format_markup;
extern const MarkupFormat markup_format_html;
extern const MarkupFormat markup_format_rtf;
extern const MarkupFormat markup_format_latex;
extern const MarkupFormat markup_format_man;
extern const MarkupFormat markup_format_numbered_text;
extern const MarkupEscape kHtmlEscapes[];
extern const MarkupEscape kLatexEscapes[];
/// The build's date and time in the HTML banner.
extern const char kMarkupBuildTime[];

// --- The converter ---
/// Converts source into the second half of buffer (the first half holds the source). 0 done
/// (output NUL-terminated), 1 the buffer is too small, 3 an internal token error, or a
/// callback's nonzero answer.
int convert_markup(const char* source, int length, char* buffer, int buffer_size, uint32_t options,
                   const char* line_end, const MarkupFormat* format, int font_size, char** output,
                   int* output_length, int* char_count);

const char* markup_output(MarkupState* state, const char** output, int* length);
int markup_output_length(MarkupState* state);
int markup_output_char_count(MarkupState* state);
int markup_source_pos(MarkupState* state);
void markup_link_target(MarkupState* state, int* offset, int* length);
void markup_state_settings(MarkupState* state, const MarkupFormat** format, uint32_t* options,
                           int* font_size);
void markup_source_free_space(MarkupState* state, char** pointer, int* length);
int markup_append_text(const char* text, int length, MarkupState* state);
int markup_copy_source(int count, int write, int escape, MarkupState* state);
void markup_clear_output(MarkupState* state);

}  // namespace mervato
