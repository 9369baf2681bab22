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

// The version text of the info opcode.
constexpr char kVersionText[] = "VRK 6.0";

}  // namespace

int run_literal(EngineContext* ctx, uint32_t op, const CodeWord** ip) {
    const CodeWord* w = *ip;
    switch (op) {
        case 3:
            return push_complex(ctx, 0.0, 1.0);
        case 14:
            *ip = w + 1;
            return push_complex(ctx, 0.0, w[0]);
        case 16:
            *ip = w + 4;
            return push_complex(ctx, 0.0, read_double(w));
        case 17:
        case 18:
            *ip = w + 4;
            return push_single_literal(ctx, read_double(w), op == 18);
        case 19:  // the element takes the low byte
        case 22:
            *ip = w + 1;
            return push_int_literal(ctx, 1, op == 22, w[0]);
        case 20:
        case 23:
            *ip = w + 1;
            return push_int_literal(ctx, 2, op == 23, w[0]);
        case 21:  // sign-extended
        case 24:
            *ip = w + 1;
            return push_int_literal(ctx, 4, op == 24, w[0]);
        case 25:
        case 26:
            *ip = w + 2;
            return push_int_literal(ctx, 4, op == 26, read_int32(w));
        case 27:
        case 28:
            *ip = w + 1;
            return push_int_literal(ctx, 8, op == 28, w[0]);
        case 29:
        case 30:
            *ip = w + 4;
            return push_int64_literal(ctx, w, op == 30);
        case 32: {
            const uint32_t n = unsigned_word(w[0]);
            *ip = w + 1 + (n + 1) / 2;
            return push_string(ctx, static_cast<int>(n), reinterpret_cast<const char*>(w + 1));
        }
        case 33: {
            const uint32_t n = unsigned_word(w[0]);
            *ip = w + 1 + n;
            return push_wstring(ctx, static_cast<int>(n), reinterpret_cast<const uint16_t*>(w + 1));
        }
        case 34: {
            const uint32_t n = unsigned_word(w[0]) | unsigned_word(w[1]) << 16;
            *ip = w + 2 + (static_cast<uint64_t>(n) + 1) / 2;
            return push_bytes(ctx, w + 2, n);
        }
        case 35:
            return push_void(ctx);
        case 36:
            *ip = w + 1;
            return push_key_marker(ctx, w[0]);
        case 37: {
            const uint32_t n = unsigned_word(w[0]);
            *ip = w + 1 + (n + 1) / 2;
            return stream_write(ctx, 1, reinterpret_cast<const char*>(w + 1), static_cast<int>(n));
        }
        case 38: {
            // The characters' bytes go out unchanged, low byte first.
            const uint32_t n = unsigned_word(w[0]);
            *ip = w + 1 + n;
            return stream_write(ctx, 1, reinterpret_cast<const char*>(w + 1),
                                static_cast<int>(2 * n));
        }
        case 40:
            *ip = w + 2;
            return copy_values(ctx, w[0] - w[1], w[1]);
        case 41:
            *ip = w + 2;
            roll_values(ctx, w[0], w[1]);
            return err::ok;
        case 63:
            return push_empty(ctx);
        case 344:
            return push_string(ctx, static_cast<int>(sizeof kVersionText - 1), kVersionText);
        default:
            return err::notSupported;
    }
}

}  // namespace mervato
