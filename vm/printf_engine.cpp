// The printf engine behind sprintf, fprintf, error and warning: the format is walked once per
// pass over the argument elements, restarting while elements remain and the pass consumed one.
// The text is built in place where its char row will lie (above a 1 x 1 placeholder row whose
// header it takes over), so the output never exceeds the free data stack and nothing moves.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "vm/vm.h"

namespace mervato {

namespace {

constexpr double kTwo31 = 2147483648.0;
constexpr double kTwo32 = 4294967296.0;

// The cursor's signal that no argument element is left.
constexpr int kNoElement = err::indexOutOfRange;

// floor(x + 0.5) reduced modulo 2^32 into the int32 range (x finite).
int32_t rounded_wrapped_int32(double x) {
    double r = std::fmod(std::floor(x + 0.5), kTwo32);
    if (r >= kTwo31) r -= kTwo32;
    if (r < -kTwo31) r += kTwo32;
    return static_cast<int32_t>(r);
}

// The low 32 bits of the integer part of a finite x >= 0: the digits of the value that fit
// eight hexadecimal (or a 32-bit accumulator's octal) places.
uint32_t low_32_bits(double x) {
    return static_cast<uint32_t>(std::fmod(std::floor(x), kTwo32));
}

// One argument element: its double value and, for int64 and uint64 arguments, its bits.
struct Element {
    double value = 0;
    bool exact = false;  // raw holds the 64-bit value
    bool is_unsigned = false;
    uint64_t raw = 0;
};

// The arguments after the format, read element by element across arguments; a borrowed operand
// where its variable holds it.
class ArgCursor {
  public:
    // total value arguments, the first of them at the depth first_depth.
    ArgCursor(EngineContext* ctx, int total, int first_depth)
        : ctx_(ctx), total_(total), first_depth_(first_depth) {}

    bool current_used_up() const { return !open_ || index_ >= count_; }

    // Whether an argument not yet opened has an element (values that are no arrays have none).
    bool unopened_has_element() const {
        for (int k = opened_; k < total_; ++k) {
            const StackOperand o = operand_at(ctx_, first_depth_ - k);
            if (is_plain_double(o.d) && matrix_numel(o.d) > 0) return true;
            if (has_array_header(o.d) &&
                array_numel(reinterpret_cast<const ArrayHeader*>(o.data)) > 0)
                return true;
        }
        return false;
    }

    // The next element in integer mode, as a character code, '*' width or precision.
    int next_int(int32_t* out) {
        Element e;
        if (int r = next(&e, true)) return r;
        *out = saturate_int32(e.value);
        return err::ok;
    }
    // The next element in double mode.
    int next_double(Element* out) { return next(out, false); }

    // Elements left in the current argument, opening the next one (once) when it is used up.
    int remaining(int64_t* out) {
        if (current_used_up()) {
            if (opened_ >= total_) return kNoElement;
            if (int r = open_next()) return r;
        }
        *out = count_ - index_;
        return err::ok;
    }
    void use_up() { index_ = count_; }

    // Elements not read yet, of the current argument and of those not opened.
    int64_t elements_left() const {
        int64_t left = current_used_up() ? 0 : count_ - index_;
        for (int k = opened_; k < total_; ++k) {
            const StackOperand o = operand_at(ctx_, first_depth_ - k);
            if (is_plain_double(o.d)) {
                left += matrix_numel(o.d);
            } else if (has_array_header(o.d)) {
                left += array_numel(reinterpret_cast<const ArrayHeader*>(o.data));
            }
        }
        return left;
    }

  private:
    int open_next() {
        if (opened_ >= total_) return kNoElement;
        const int depth = first_depth_ - opened_++;
        const StackOperand o = operand_at(ctx_, depth);
        open_ = false;
        if (is_plain_double(o.d)) {
            class_ = ArrayClass::double_real;
            count_ = matrix_numel(o.d);
            data_ = reinterpret_cast<const uint8_t*>(o.data);
        } else if (has_array_header(o.d)) {
            const auto* h = reinterpret_cast<const ArrayHeader*>(o.data);
            class_ = h->array_class;
            count_ = array_numel(h);
            data_ = array_elements(h);
        } else {
            return err::wrongType;
        }
        index_ = 0;
        open_ = true;
        return err::ok;
    }

    // Integer mode keeps the low 32 bits of 64-bit classes and truncates floating values;
    // double mode keeps every class's value (uint64 as high word x 2^32 + low word).
    int next(Element* out, bool integer_mode) {
        while (current_used_up()) {
            if (int r = open_next()) return r;
        }
        const uint8_t* p = data_ + index_++ * class_element_size(class_);
        Element e;
        switch (class_) {
            case ArrayClass::int8:
                e.value = static_cast<int8_t>(p[0]);
                break;
            case ArrayClass::uint8:
                e.value = p[0];
                break;
            case ArrayClass::int16:
            case ArrayClass::uint16: {
                uint16_t v;
                std::memcpy(&v, p, 2);
                e.value = class_ == ArrayClass::int16 ? static_cast<int16_t>(v) : v;
                break;
            }
            case ArrayClass::int32:
            case ArrayClass::uint32: {
                uint32_t v;
                std::memcpy(&v, p, 4);
                const bool as_signed = class_ == ArrayClass::int32 || integer_mode;
                e.value = as_signed ? static_cast<double>(static_cast<int32_t>(v)) : v;
                break;
            }
            case ArrayClass::int64:
            case ArrayClass::uint64: {
                uint64_t v;
                std::memcpy(&v, p, 8);
                e.exact = true;
                e.is_unsigned = class_ == ArrayClass::uint64;
                e.raw = v;
                if (integer_mode) {
                    e.value = static_cast<int32_t>(static_cast<uint32_t>(v));
                } else if (e.is_unsigned) {
                    e.value = static_cast<double>(v >> 32) * kTwo32 +
                              static_cast<double>(v & 0xFFFFFFFFu);
                } else {
                    e.value = static_cast<double>(static_cast<int64_t>(v));
                }
                break;
            }
            case ArrayClass::single_real:
            case ArrayClass::single_complex: {
                float v;
                std::memcpy(&v, p, 4);
                e.value = v;
                break;
            }
            default: {
                double v;
                std::memcpy(&v, p, 8);
                e.value = v;
                break;
            }
        }
        if (integer_mode) e.value = std::trunc(e.value);
        *out = e;
        return err::ok;
    }

    EngineContext* ctx_;
    int total_;
    int first_depth_;
    int opened_ = 0;
    bool open_ = false;
    ArrayClass class_ = ArrayClass::double_real;
    int64_t count_ = 0;
    int64_t index_ = 0;
    const uint8_t* data_ = nullptr;
};

// The output text: 16-bit characters from `chars`, at most `capacity`; the number formatters
// write 8-bit text at the current end, which is then widened in place.
class TextOut {
  public:
    TextOut(uint16_t* chars, int32_t capacity) : chars_(chars), capacity_(capacity) {}

    int32_t length() const { return n_; }
    int32_t room() const { return capacity_ - n_; }
    bool full() const { return n_ >= capacity_; }

    int put(uint16_t c) {
        if (full()) return err::dataOverflow;
        chars_[n_++] = c;
        return err::ok;
    }
    int put_newline(const char* sequence) {
        for (const char* c = sequence; *c; ++c)
            if (int e = put(static_cast<uint8_t>(*c))) return e;
        return err::ok;
    }
    int put_blanks(int64_t count) {
        for (int64_t k = 0; k < count; ++k)
            if (int e = put(' ')) return e;
        return err::ok;
    }

    // Lets a formatter append 8-bit text: byte buffer, start position and limit, chosen so
    // that the widened characters stay within the capacity.
    char* bytes() { return reinterpret_cast<char*>(chars_); }
    int byte_position() const { return 2 * n_; }
    int byte_limit() const { return n_ + capacity_; }
    void widen_from(int end_position) {
        const auto* b = reinterpret_cast<const uint8_t*>(chars_);
        const int32_t written = end_position - 2 * n_;
        // Character i moves from byte 2n + i to bytes 2n + 2i: back to front, nothing unread
        // is overwritten.
        for (int32_t i = written - 1; i >= 0; --i)
            chars_[n_ + i] = b[2 * n_ + i];
        n_ += written;
    }

  private:
    uint16_t* chars_;
    int32_t capacity_;
    int32_t n_ = 0;
};

// The flags, width and precision of one conversion.
struct Field {
    bool left = false, plus = false, space = false, alternate = false, zero = false;
    int32_t width = 0;
    int32_t precision = 4;
};

bool is_letter(uint16_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool is_digit(uint16_t c) {
    return c >= '0' && c <= '9';
}
bool is_one_of(uint16_t c, const char* set) {
    for (; *set; ++set)
        if (c == static_cast<uint8_t>(*set)) return true;
    return false;
}

constexpr char kNumericConversions[] = "cdioxXeEfFgGkKnNP";
constexpr char kRealZeroFill[] = "fFeEnNgGkKP";
constexpr char kIntegerZeroFill[] = "dioxX";

// Decimal digits from *k, saturated at the room left for the text.
int32_t parse_digits(const uint16_t* format, int32_t length, int32_t* k, int32_t room) {
    int64_t value = 0;
    while (*k < length && is_digit(format[*k])) {
        value = value * 10 + (format[*k] - '0');
        if (value > room) value = room;
        ++*k;
    }
    return static_cast<int32_t>(value);
}

FmtFlags flags_of(const Field& field) {
    FmtFlags f = kFmtNone;
    if (field.left) f |= kFmtLeft;
    if (field.plus) f |= kFmtPlus;
    if (field.space) f |= kFmtSpace;
    if (field.zero) f |= kFmtZero;
    if (field.alternate) f |= kFmtAlternate;
    return f;
}

// The conversion letter fmt_real receives for a printf letter.
char real_conversion(uint16_t c) {
    switch (c) {
        case 'f':
        case 'F':
            return 'f';
        case 'e':
        case 'E':
            return 'e';
        case 'n':
        case 'N':
            return 'n';
        case 'k':
        case 'K':
            return 'k';
        case 'P':
            return 'P';
        default:
            return 'g';
    }
}

// A numeric conversion of one element.
void convert_number(TextOut& out, uint16_t c, const Field& field, const Element& e) {
    char* b = out.bytes();
    int pos = out.byte_position();
    const int limit = out.byte_limit();
    const double x = e.value;
    const bool finite = std::isfinite(x);
    const int min_digits = field.zero ? field.precision : 1;
    FmtFlags f = flags_of(field);
    if ((c == 'x' || c == 'X') && finite && x >= 0) {
        f &= kFmtLeft | kFmtAlternate;
        if (c == 'X') f |= kFmtUpper;
        if (e.exact) {
            fmt_int64_hex(b, &pos, e.raw, field.width, f, min_digits, limit);
        } else {
            fmt_int_hex(b, &pos, low_32_bits(x), field.width, f, min_digits, limit);
        }
    } else if (c == 'o' && finite && x >= 0) {
        f &= kFmtLeft | kFmtAlternate;
        if (e.exact) {
            fmt_int64_oct(b, &pos, e.raw, field.width, f, min_digits, limit);
        } else {
            fmt_int_oct(b, &pos, low_32_bits(x), field.width, f, min_digits, limit);
        }
    } else if ((c == 'd' || c == 'i') && finite) {
        f &= kFmtLeft | kFmtPlus | kFmtSpace;
        if (e.exact) {
            if (e.is_unsigned) f |= kFmtUnsigned;
            fmt_int64_dec(b, &pos, static_cast<int64_t>(e.raw), field.width, f, min_digits, limit);
        } else {
            fmt_int_dec(b, &pos, rounded_wrapped_int32(x), field.width, f, min_digits, limit);
        }
    } else {
        if (c >= 'A' && c <= 'Z') f |= kFmtUpper;
        fmt_real(b, &pos, x, field.precision, real_conversion(c), field.width, f, limit);
    }
    out.widen_from(pos);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The line end of standard output.

void query_newline_sequence(EngineContext* ctx, char* out) {
    int flag = -1;
    const int r = walk_hook_chain(
        ctx, kWriteHook, err::badFileID, [&](const ExtensionEntry& row, void* user) {
            const int e = handler_as<StreamWriteHandler>(row)(ctx, 1, "", 0, user);
            if (e == err::ok) flag = row.min_in;
            return e;
        });
    if (r != err::ok || flag == 1) {
        std::memcpy(out, "\n", 2);
    } else if (flag == 2) {
        std::memcpy(out, "\r\n", 3);
    } else {
        std::memcpy(out, "\r", 2);
    }
}

// ---------------------------------------------------------------------------------------------
// format_printf

int format_printf(EngineContext* ctx, int nargin, bool for_file, char** bytes, int* length) {
    if (nargin < 1) return err::tooFewArgin;
    const ArrayHeader* fh = value_array_header(ctx, nargin - 1);
    if (!is_binary(operand_descriptor(ctx, nargin - 1), BinaryTag::char_array) || fh == nullptr)
        return err::badArg;
    const auto* format = reinterpret_cast<const uint16_t*>(array_elements(fh));
    const auto format_length = static_cast<int32_t>(std::min<int64_t>(array_numel(fh), INT32_MAX));

    char newline[3] = "\n";
    if (for_file) query_newline_sequence(ctx, newline);

    // The 1 x 1 placeholder; the text starts at its element and runs on into the free room.
    int placeholder = 1;
    const int64_t room_before = 8 * int64_t{free_data_units(ctx)};
    void* data = nullptr;
    if (int e = begin_string(ctx, &placeholder, &data)) return e;
    int32_t free_bytes = 0;
    get_free_space(ctx, &free_bytes, nullptr);
    TextOut out(static_cast<uint16_t*>(data), free_bytes / 2);
    ArgCursor args(ctx, nargin - 1, nargin - 1);

    // A text that fills the stack's free room notes the least room it needs, so that a
    // re-split makes that room and the message has figures: what it wrote, and for each element
    // left its share of a pass over the format, each conversion its width or one character.
    auto fail = [&](int e) {
        if (e == err::dataOverflow) {
            int64_t pass = 0, conversions = 0;
            for (int32_t j = 0; j < format_length; ++j) {
                if (format[j] != '%' || j + 1 == format_length) {
                    ++pass;
                } else if (format[j + 1] == '%') {
                    ++pass;
                    ++j;
                } else {
                    ++conversions;
                    int64_t width = 0;
                    bool in_width = true;
                    for (++j; j < format_length && !is_letter(format[j]); ++j) {
                        if (format[j] == '.') in_width = false;
                        if (in_width && format[j] >= '0' && format[j] <= '9')
                            width = std::min<int64_t>(10 * width + (format[j] - '0'), INT32_MAX);
                    }
                    pass += std::max<int64_t>(1, width);
                }
            }
            const int64_t per_element = conversions > 0 ? pass / conversions : 0;
            const int64_t chars = out.length() + 1 + args.elements_left() * per_element;
            note_area_request(e, room_before - free_bytes + 2 * chars);
        }
        drop_below(ctx, 0, 1);
        return e;
    };
    // Writes one character of text, a line feed as the line end of a file.
    auto put_text = [&](uint16_t c) {
        return for_file && c == '\n' ? out.put_newline(newline) : out.put(c);
    };

    int32_t k = 0;
    bool consumed = false;
    for (;;) {
        if (out.full()) return fail(err::dataOverflow);
        if (k >= format_length) {
            const bool more = !args.current_used_up() || args.unopened_has_element();
            if (!more || !consumed) break;
            consumed = false;
            k = 0;
            continue;
        }
        const uint16_t c = format[k];
        if (c != '%' || k + 1 == format_length) {
            if (int e = put_text(c)) return fail(e);
            ++k;
            continue;
        }

        // A conversion: its letter decides the default precision and which zero-fill forms
        // apply.
        uint16_t letter = 0;
        for (int32_t j = k + 1; j < format_length; ++j) {
            if (is_letter(format[j])) {
                letter = format[j];
                break;
            }
        }
        Field field;
        if (letter == 's') field.precision = INT32_MAX;
        // Widths and precisions never exceed the room left: padding beyond it could not be
        // written anyway, and the digits of a width cannot overflow.
        const int32_t room = out.room();
        auto clamp_to_room = [&](int32_t v) { return std::clamp(v, 0, room); };
        int32_t j = k + 1;
        while (j < format_length && is_one_of(format[j], "-+# ")) {
            const uint16_t f = format[j++];
            field.left |= f == '-';
            field.plus |= f == '+';
            field.alternate |= f == '#';
            field.space |= f == ' ';
        }
        // A format that ends inside a conversion: its last character is copied as text and
        // the conversion dropped.
        auto ends_here = [&] { return j >= format_length; };
        auto copy_last = [&] {
            k = format_length;
            return put_text(format[format_length - 1]);
        };
        if (ends_here()) {
            if (int e = copy_last()) return fail(e);
            continue;
        }
        if (format[j] == '*') {
            ++j;
            if (args.next_int(&field.width) != err::ok) break;
            field.width = clamp_to_room(field.width);
        } else if (is_digit(format[j])) {
            if (format[j] == '0' && is_one_of(letter, kRealZeroFill)) field.zero = true;
            field.width = parse_digits(format, format_length, &j, room);
        }
        if (ends_here()) {
            if (int e = copy_last()) return fail(e);
            continue;
        }
        if (format[j] == '.') {
            ++j;
            if (j < format_length && format[j] == '*') {
                ++j;
                if (args.next_int(&field.precision) != err::ok) break;
            } else {
                field.precision = parse_digits(format, format_length, &j, room);
            }
            field.precision = clamp_to_room(field.precision);
            if (is_one_of(letter, kIntegerZeroFill)) field.zero = true;
            if (ends_here()) {
                if (int e = copy_last()) return fail(e);
                continue;
            }
        }

        const uint16_t conversion = format[j];
        k = j + 1;
        if (conversion == '%') {
            if (int e = out.put('%')) return fail(e);
        } else if (is_one_of(conversion, kNumericConversions)) {
            Element element;
            if (args.next_double(&element) != err::ok) break;
            if (conversion == 'c') {
                const int32_t code = saturate_int32(element.value);
                const int64_t pad = int64_t{field.width} - 1;
                if (!field.left) {
                    if (int e = out.put_blanks(pad)) return fail(e);
                }
                if (int e = put_text(static_cast<uint16_t>(code & 0xFFFF))) return fail(e);
                if (field.left) {
                    if (int e = out.put_blanks(pad)) return fail(e);
                }
            } else {
                convert_number(out, conversion, field, element);
            }
            consumed = true;
        } else if (conversion == 's') {
            int64_t left_in_arg = 0;
            if (args.remaining(&left_in_arg) != err::ok) break;
            const int64_t shown = std::min<int64_t>(left_in_arg, field.precision);
            if (!field.left) {
                if (int e = out.put_blanks(field.width - shown)) return fail(e);
            }
            for (int64_t n = 0; n < shown; ++n) {
                int32_t code = 0;
                if (args.next_int(&code) != err::ok) break;
                if (int e = put_text(static_cast<uint16_t>(code & 0xFFFF))) return fail(e);
            }
            if (field.left) {
                if (int e = out.put_blanks(field.width - shown)) return fail(e);
            }
            args.use_up();
            consumed = true;
        } else {
            // Not a conversion: '%' is written and the character is read again as text.
            if (int e = out.put('%')) return fail(e);
            k = j;
        }
    }

    if (int e = set_string_length(ctx, out.length())) return fail(e);
    if (bytes == nullptr) {
        *length = out.length();
        return err::ok;
    }
    if (int e = string_to_bytes(ctx, 0, false, bytes, length)) return fail(e);
    drop_below(ctx, 0, 1);
    return err::ok;
}

// ---------------------------------------------------------------------------------------------
// sprintf and fprintf

int sprintf(EngineContext* ctx, int nargin) {
    if (!descriptor_room(ctx, kDescriptorWords)) return err::stackOverflow;
    int length = 0;
    if (int e = format_printf(ctx, nargin, false, nullptr, &length)) return e;
    drop_below(ctx, 1, nargin);
    return err::ok;
}

int fprintf(EngineContext* ctx, int nargin, int nargout) {
    if (nargin < 1) return err::tooFewArgin;
    if (!descriptor_room(ctx, kDescriptorWords)) return err::stackOverflow;
    int fd = 1;
    int format_args = nargin;
    if (check_args(ctx, nargin, "S*") != err::ok) {
        const StackOperand o = operand_at(ctx, nargin - 1);
        if (o.d.kind != 0 || o.d.size != 1) return err::nonScalarArg;
        const double x = *reinterpret_cast<const double*>(o.data);
        if (!(x > -2147483649.0 && x < 2147483648.0)) return err::badFileID;
        fd = static_cast<int>(x);
        if (int e = check_sandbox_descriptor(ctx, fd)) return e;
        --format_args;
    }
    char* bytes = nullptr;
    int length = 0;
    if (int e = format_printf(ctx, format_args, true, &bytes, &length)) return e;
    if (int e = stream_write(ctx, fd, bytes, length)) return e;
    drop_below(ctx, 0, nargin);
    if (nargout >= 1) return push_real(ctx, length);
    if (nargout < 0) return push_void(ctx);
    return err::ok;
}

}  // namespace mervato
