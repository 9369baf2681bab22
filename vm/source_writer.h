// The writer shared by the source-text routines: characters go either to the caller's buffer,
// every append checking its room, or to a descriptor through a small chunk that is written out
// as it fills and at each line end.
#pragma once

#include <cstdint>

#include "vm/source_text.h"

namespace mervato::source {

/// Room the walk keeps before each value in buffer mode.
inline constexpr int32_t kValueMargin = 50;

class Writer {
  public:
    /// Buffer mode when fd is -1.
    Writer(EngineContext* ctx, int fd, uint16_t* buf, int32_t capacity, int32_t* len,
           bool one_line);

    bool buffer_mode() const { return fd_ < 0; }
    bool one_line() const { return one_line_; }
    int fd() const { return fd_; }
    EngineContext* ctx() const { return ctx_; }
    /// Characters that still fit (descriptor mode: always plenty).
    int32_t room() const;
    /// Characters written since the last line end.
    int32_t line_length() const { return line_; }

    int put(const char* text, int n);
    int put(const char* text);
    int put_char(uint16_t c);
    int put_int(int64_t n);
    /// LF in buffer mode; the descriptor's line end otherwise, after which a break gives 501.
    int newline();
    /// Buffer mode: the buffer, its length counter and capacity, for a hook that writes there.
    void buffer_end(uint16_t** buf, int32_t** len, int32_t* capacity) const {
        *buf = buf_;
        *len = len_;
        *capacity = capacity_;
    }
    /// Writes out what is pending in descriptor mode.
    int flush();
    /// Significant digits of doubles: 1 to 14 round them; any other count (the default) keeps
    /// the shortest text that reads back as the same value.
    void set_digits(int digits) { digits_ = digits >= 1 && digits < 15 ? digits : 0; }
    /// 0 for the shortest text, else the significant digits of doubles.
    int digits() const { return digits_; }

  private:
    static constexpr int kChunk = 512;
    EngineContext* ctx_;
    int fd_;
    uint16_t* buf_;
    int32_t capacity_;
    int32_t* len_;
    bool one_line_;
    int32_t line_ = 0;
    int digits_ = 0;
    int pending_ = 0;
    uint16_t chunk_[kChunk];
};

/// The array given to write_numeric.
struct NumericArray {
    const void* re;
    const void* im;
    int32_t rows;
    int32_t cols;
    bool is_double;
    bool is_single;
    bool is_char;
    bool is_logical;
    int element_size;
    bool is_unsigned;
};

int write_numeric(Writer& w, const NumericArray& a);
/// Opens or closes a buffered section of fd; a descriptor whose rows keep no sections is fine.
int set_buffering(EngineContext* ctx, int fd, bool on);
/// With a name: its text and " = " (open), or ";" and a line end (close).
int write_named(Writer& w, const char* name, int name_len, bool open);
/// 8-bit characters between apostrophes, escaped.
int write_quoted(Writer& w, const char* text, int32_t n);

}  // namespace mervato::source
