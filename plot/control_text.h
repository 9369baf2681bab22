// Texts inside control and layout elements: the labels that one label argument holds for
// several controls, and text written into a payload a piece at a time, packed eight bytes to a
// double with the last double zero-padded.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/engine.h"

namespace mervato {

/// One label of a label text: its bytes, what ended it ('\n', '\t' or 0 for the end of the
/// text) and the row counter when it was taken.
struct ControlLabel {
    const char* bytes;
    int32_t length;
    char end;
    int32_t row;
};

/// The labels of a label text in order. They end at a newline and, when tabs split too, at a
/// tab; after the last one every label is empty. The row counter grows by 2 after a label ended
/// by a tab and returns to 0 after any other.
class ControlLabels {
  public:
    ControlLabels(const char* bytes, int32_t length, bool tabs)
        : bytes_(bytes), length_(length), tabs_(tabs) {}

    ControlLabel next() {
        ControlLabel label{bytes_ + position_, 0, 0, row_};
        while (position_ < length_) {
            const char c = bytes_[position_++];
            if (c == '\n' || (tabs_ && c == '\t')) {
                label.end = c;
                break;
            }
            ++label.length;
        }
        row_ = label.end == '\t' ? row_ + 2 : 0;
        return label;
    }
    bool remain() const { return position_ < length_; }

  private:
    const char* bytes_;
    int32_t length_;
    bool tabs_;
    int32_t position_ = 0;
    int32_t row_ = 0;
};

/// Bytes appended to the doubles from `out` on; each double is cleared before its first byte.
class TextArea {
  public:
    explicit TextArea(double* out) : out_(out) {}

    void append(const char* bytes, int64_t n) {
        if (n <= 0) return;
        clear_to(bytes_ + n);
        std::memcpy(reinterpret_cast<char*>(out_) + bytes_, bytes, static_cast<size_t>(n));
        bytes_ += n;
    }
    void fill(char c, int64_t n) {
        if (n <= 0) return;
        clear_to(bytes_ + n);
        std::memset(reinterpret_cast<char*>(out_) + bytes_, c, static_cast<size_t>(n));
        bytes_ += n;
    }
    int64_t bytes() const { return bytes_; }

  private:
    void clear_to(int64_t end) {
        for (int64_t d = (bytes_ + 7) / 8; d < (end + 7) / 8; ++d)
            out_[d] = 0;
    }

    double* out_;
    int64_t bytes_ = 0;
};

/// The bytes of the uint8 row at the depth (a label converted with string_to_bytes).
inline int converted_bytes(EngineContext* ctx, int depth, const char** bytes, int32_t* length) {
    int32_t ndims = 0, numel = 0, size = 0;
    int32_t dims[2] = {0, 0};
    uint8_t is_unsigned = 0;
    void* data = nullptr;
    if (int e = get_int_array(ctx, depth, &ndims, dims, &numel, &size, &is_unsigned, &data))
        return e;
    *bytes = numel > 0 ? static_cast<const char*>(data) : "";
    *length = numel;
    return 0;
}

}  // namespace mervato
