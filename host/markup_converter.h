// The host's markup converter: an application text in wiki markup converted into a buffer that
// grows by doubling up to 10 x length + 65536 bytes, and the table of style runs that the text
// window turns into character and paragraph formats. Run positions count UTF-16 units of the
// host's decoding of the output, so that they index the control's text directly.
#pragma once

#include <cstdint>
#include <memory>

#include "text/markup.h"

namespace mervato {

/// What a style run asks of the text window.
enum StyleRunKind : int32_t {
    kRunIgnored = 0,
    kRunBold = 1,
    kRunItalic = 2,
    kRunUnderline = 3,
    kRunSuperscript = 4,
    kRunSubscript = 5,
    kRunMonospace = 6,
    kRunLink = 7,
    kRunImage = 8,
    kRunTermBold = 9,     // companion of a definition term
    kRunHeaderBold = 10,  // companion of a header cell
    kRunBlock = 11,       // a block without a kind of its own (paragraphs, rules)
    kRunHeading = 12,
    kRunCell = 13,
    kRunBullet = 14,
    kRunNumbered = 15,
    kRunTerm = 16,
    kRunDefinition = 17,
    kRunIndented = 18,
};

/// One run: output positions [start, end), its kind, the event's level (-1 inline) and the
/// source position of the event.
struct StyleRun {
    int32_t start;
    int32_t end;
    int32_t kind;
    int32_t level;
    int32_t source_offset;
    int32_t source_line;
};
static_assert(sizeof(StyleRun) == 24);

inline constexpr int32_t kStyleRunStackDepth = 19;

/// The head of the style-run table; the runs follow it in the same buffer.
struct StyleRunTable {
    int32_t capacity;  // runs that fit behind the head
    int32_t count;
    int32_t count_in_characters;
    int32_t depth;                      // entries of open
    int32_t open[kStyleRunStackDepth];  // indices of the open runs, innermost last

    StyleRun* runs() { return reinterpret_cast<StyleRun*>(this + 1); }
    const StyleRun* runs() const { return reinterpret_cast<const StyleRun*>(this + 1); }
};
static_assert(sizeof(StyleRunTable) == 92);
static_assert(alignof(StyleRunTable) == alignof(StyleRun));

/// Answers of the converter besides 0 and the converter's own.
inline constexpr int kMarkupBufferTooSmall = 1;
inline constexpr int kStyleRunUnmatchedEnd = 3;
inline constexpr int kStyleRunTableFull = 4;

/// The run kind of an event's markup token at a level (-1 for inline styles), and the kind of
/// its companion run (0 for none).
int32_t style_run_kind(const char* token, int level);
int32_t style_run_companion(const char* token, int level);

class MarkupConverter;

/// The block and inline event callback that records style runs into the converter given as
/// the event data: a start appends a run (and its companion) and opens it, 4 when the table is
/// full; an end closes the innermost open run (the companion first), 3 when none is open.
int style_run_callback(int level, int item, int begin, const char* markup, int offset, int line,
                       MarkupState* state, void* converter);

class MarkupConverter {
  public:
    /// A negative length reads the source up to its terminating zero. The source is not owned.
    MarkupConverter(const char* source, int32_t length);
    MarkupConverter(const MarkupConverter&) = delete;
    MarkupConverter& operator=(const MarkupConverter&) = delete;

    /// Replaces the output format (markup_format_text at creation) and drops any result.
    void set_format(const MarkupFormat& format);
    /// Style-run positions in UTF-16 units (on) or output bytes (off, the default).
    void set_count_in_characters(bool on) { count_in_characters_ = on; }

    /// The converted text (NUL-terminated in the converter's buffer) and its length in bytes:
    /// 0, 1 when the output would need more than 10 x length + 65536 bytes of buffer, or the
    /// converter's or a callback's error. A result, once made, is answered again.
    int convert(const char** text, int32_t* length);
    /// Converts with the style-run callback and answers its table, or null when the conversion
    /// fails (the table is then empty). A full table is doubled and the conversion repeated up
    /// to the same size limit as the output buffer.
    const StyleRunTable* style_runs();

    /// Bytes of the output buffer and of the style-run buffer (0 before their first use).
    int32_t output_capacity() const { return capacity_; }
    int32_t style_run_buffer_size() const { return runs_size_; }

    /// The current output position of a running conversion, counted as set_count_in_characters
    /// asks (used by the style-run callback).
    int32_t output_position(MarkupState* state);
    StyleRunTable* table() { return reinterpret_cast<StyleRunTable*>(runs_.get()); }

  private:
    /// The buffer size beyond which neither buffer grows.
    int64_t size_limit() const { return 10 * int64_t{source_length_} + 65536; }
    void reset_table();

    const char* source_;
    int32_t source_length_;
    std::unique_ptr<char[]> output_;
    int32_t capacity_ = 0;
    const char* result_ = nullptr;
    int32_t result_length_ = 0;
    MarkupFormat format_;
    int32_t option_ = 0;
    bool count_in_characters_ = false;
    std::unique_ptr<char[]> runs_;  // StyleRunTable and its runs
    int32_t runs_size_ = 0;
    // The UTF-16 units of the output up to counted_bytes_, carried from event to event.
    const char* counted_output_ = nullptr;
    int32_t counted_bytes_ = 0;
    int32_t counted_units_ = 0;
};

}  // namespace mervato
