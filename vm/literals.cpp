// Literals, literal output and stack operations of compiled code. Operand words are signed
// except where the code format says otherwise: text lengths, the halves of 32-bit literals and
// of binary lengths are unsigned. 8-byte literals are read with memcpy, since code lying on the
// DataStack starts 2 bytes into its value.
#include <cmath>
#include <cstring>

#include "builtins/builtins.h"
#include "vm/interpreter.h"

namespace mervato {

const double kGoldenRatio = (std::sqrt(5.0) + 1.0) / 2.0;

namespace {

uint32_t unsigned_word(CodeWord w) {
    return static_cast<uint16_t>(w);
}

// A 32-bit literal, low word first: lo + 65536 x hi as a bit pattern.
int32_t read_int32(const CodeWord* w) {
    return static_cast<int32_t>(unsigned_word(w[0]) | unsigned_word(w[1]) << 16);
}

// A 1 x 1 single, complex with a zero real part when imaginary is set.
int push_single_literal(EngineContext* ctx, double x, bool imaginary) {
    const int e = imaginary ? push_complex(ctx, 0.0, x) : push_real(ctx, x);
    if (e != err::ok) return e;
    return convert_to_float(ctx, 0, true, nullptr);
}

int push_int64_literal(EngineContext* ctx, const CodeWord* w, bool is_unsigned) {
    const int32_t dims[2] = {1, 1};
    void* data = nullptr;
    if (int e = push_int_array(ctx, 2, dims, 8, is_unsigned, &data)) return e;
    std::memcpy(data, w, 8);
    return err::ok;
}

// An n x 1 uint8 array of the bytes (0 x 0 when n is 0).
int push_bytes(EngineContext* ctx, const void* bytes, uint32_t n) {
    if (n > static_cast<uint32_t>(kMaxIntArrayElements)) return err::dataOverflow;
    const int32_t dims[2] = {static_cast<int32_t>(n), 1};
    void* data = nullptr;
    if (int e = push_int_array(ctx, 2, dims, 1, true, &data)) return e;
    if (n > 0) std::memcpy(data, bytes, n);
    return err::ok;
}

}  // namespace

int run_literal(EngineContext* ctx, uint32_t op, const CodeWord** ip) {
    const CodeWord* w = *ip;
    const auto code = static_cast<Opcode>(op);
    switch (code) {
        case Opcode::i:
            return push_complex(ctx, 0.0, 1.0);
        case Opcode::int16_imaginary:
            *ip = w + 1;
            return push_complex(ctx, 0.0, w[0]);
        case Opcode::double_imaginary:
            *ip = w + 4;
            return push_complex(ctx, 0.0, read_double(w));
        case Opcode::single_real:
        case Opcode::single_imaginary:
            *ip = w + 4;
            return push_single_literal(ctx, read_double(w), code == Opcode::single_imaginary);
        case Opcode::int8_literal:  // the element takes the low byte
        case Opcode::uint8_literal:
            *ip = w + 1;
            return push_int_literal(ctx, 1, code == Opcode::uint8_literal, w[0]);
        case Opcode::int16_class_literal:
        case Opcode::uint16_literal:
            *ip = w + 1;
            return push_int_literal(ctx, 2, code == Opcode::uint16_literal, w[0]);
        case Opcode::int32_short:  // sign-extended
        case Opcode::uint32_short:
            *ip = w + 1;
            return push_int_literal(ctx, 4, code == Opcode::uint32_short, w[0]);
        case Opcode::int32_literal:
        case Opcode::uint32_literal:
            *ip = w + 2;
            return push_int_literal(ctx, 4, code == Opcode::uint32_literal, read_int32(w));
        case Opcode::int64_short:
        case Opcode::uint64_short:
            *ip = w + 1;
            return push_int_literal(ctx, 8, code == Opcode::uint64_short, w[0]);
        case Opcode::int64_literal:
        case Opcode::uint64_literal:
            *ip = w + 4;
            return push_int64_literal(ctx, w, code == Opcode::uint64_literal);
        case Opcode::string8: {
            const uint32_t n = unsigned_word(w[0]);
            *ip = w + 1 + (n + 1) / 2;
            return push_string(ctx, static_cast<int>(n), reinterpret_cast<const char*>(w + 1));
        }
        case Opcode::string16: {
            const uint32_t n = unsigned_word(w[0]);
            *ip = w + 1 + n;
            return push_wstring(ctx, static_cast<int>(n), reinterpret_cast<const uint16_t*>(w + 1));
        }
        case Opcode::binary_data: {
            const uint32_t n = unsigned_word(w[0]) | unsigned_word(w[1]) << 16;
            *ip = w + 2 + (static_cast<uint64_t>(n) + 1) / 2;
            return push_bytes(ctx, w + 2, n);
        }
        case Opcode::no_value:
            return push_void(ctx);
        case Opcode::named_key:
            *ip = w + 1;
            return push_key_marker(ctx, w[0]);
        case Opcode::write_text8: {
            const uint32_t n = unsigned_word(w[0]);
            *ip = w + 1 + (n + 1) / 2;
            return stream_write(ctx, 1, reinterpret_cast<const char*>(w + 1), static_cast<int>(n));
        }
        case Opcode::write_text16: {
            // The characters' bytes go out unchanged, low byte first.
            const uint32_t n = unsigned_word(w[0]);
            *ip = w + 1 + n;
            return stream_write(ctx, 1, reinterpret_cast<const char*>(w + 1),
                                static_cast<int>(2 * n));
        }
        // Both reach w[0] values down the stack: compiled code stacked them, code restored
        // from a damaged image may not have.
        case Opcode::copy_values:
            *ip = w + 2;
            if (w[1] > w[0] && w[1] > 0) return err::illegal;
            if (w[1] > 0 && !values_stacked(ctx, w[0])) return refuse_uncounted_values(ctx, w[0]);
            return copy_values(ctx, w[0] - w[1], w[1]);
        case Opcode::roll_values:
            *ip = w + 2;
            if (w[1] >= 1 && w[1] != w[0] && w[1] > w[0]) return err::illegal;
            if (w[1] >= 1 && w[1] != w[0] && !values_stacked(ctx, w[0]))
                return refuse_uncounted_values(ctx, w[0]);
            roll_values(ctx, w[0], w[1]);
            return err::ok;
        case Opcode::empty_matrix:
            return push_empty(ctx);
        case Opcode::info:
            return push_string(ctx, -1, get_engine_version());
        default:
            return err::notSupported;
    }
}

}  // namespace mervato
