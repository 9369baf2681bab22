// Constant folding of one expression's code: short constant sequences become literals. Before
// the first jump the code is compacted (nops dropped, rewrites shorter, doubles realigned);
// from the first jump on every instruction keeps its length and no instruction that a jump
// lands on is folded into the one before it, so every offset and target stays exact.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "compiler/compiler.h"

namespace mervato {

namespace {

constexpr int32_t kOpUplus = op_of(Opcode::uplus);
constexpr int32_t kOpUminus = op_of(Opcode::uminus);
constexpr int32_t kOpConj = op_of(Opcode::conj);
constexpr int32_t kOpReal = op_of(Opcode::real);
constexpr int32_t kOpImag = op_of(Opcode::imag);
constexpr int32_t kOpAbs = op_of(Opcode::abs);
constexpr int32_t kOpSign = op_of(Opcode::sign);
constexpr int32_t kOpExp = op_of(Opcode::exp);
constexpr int32_t kOpSin = op_of(Opcode::sin);
constexpr int32_t kOpCos = op_of(Opcode::cos);
constexpr int32_t kOpTan = op_of(Opcode::tan);
constexpr int32_t kOpAtan = op_of(Opcode::atan);
constexpr int32_t kOpSqrt = op_of(Opcode::sqrt);
constexpr int32_t kOpDouble = op_of(Opcode::double_);
constexpr int32_t kOpFirstIntegerConversion = op_of(Opcode::int8);  // int8 .. uint64
constexpr int32_t kOpLastIntegerConversion = op_of(Opcode::uint64);
constexpr int32_t kOpMtimes = op_of(Opcode::mtimes);

constexpr int32_t kDoubleWords = 4;

bool is_double_literal(int32_t op) {
    return op >= op_of(Opcode::double_real) && op <= op_of(Opcode::single_imaginary);
}
bool is_expression_jump(int32_t op) {
    return op == op_of(Opcode::jump) || op == op_of(Opcode::jump_if_false) ||
           op == op_of(Opcode::or_else) || op == op_of(Opcode::and_then);
}

// The typed literal of an integer conversion applied to c, as the run-time conversion gives
// it: rounded (c is whole already) and saturated to the class range.
void integer_literal(int32_t conversion, int32_t c, CodeWord* out) {
    struct Target {
        Opcode literal;
        int32_t low;
        int32_t high;
    };
    static constexpr Target kTargets[] = {
        {Opcode::int8_literal, INT8_MIN, INT8_MAX},
        {Opcode::int16_class_literal, INT16_MIN, INT16_MAX},
        {Opcode::int32_short, INT16_MIN, INT16_MAX},
        {Opcode::uint8_literal, 0, UINT8_MAX},
        {Opcode::uint16_literal, 0, INT16_MAX},
        {Opcode::uint32_short, 0, INT16_MAX},
        {Opcode::int64_short, INT16_MIN, INT16_MAX},
        {Opcode::uint64_short, 0, INT16_MAX},
    };
    const Target& t = kTargets[conversion - kOpFirstIntegerConversion];
    out[0] = static_cast<CodeWord>(t.literal);
    out[1] = static_cast<CodeWord>(c < t.low ? t.low : c > t.high ? t.high : c);
}

// One folding rewrite: the instructions it replaces and the words that replace them.
struct Rewrite {
    int32_t consumed = 0;  // words read; 0 when no pattern matches
    int32_t count = 0;     // instructions read
    CodeWord words[1 + kDoubleWords] = {};
    int32_t length = 0;
};

void set_small(Rewrite* r, int32_t op, int32_t operand) {
    r->words[0] = static_cast<CodeWord>(op);
    r->words[1] = static_cast<CodeWord>(operand);
    r->length = 2;
}
void set_single(Rewrite* r, int32_t op) {
    r->words[0] = static_cast<CodeWord>(op);
    r->length = 1;
}
void set_double(Rewrite* r, int32_t op, double x) {
    r->words[0] = static_cast<CodeWord>(op);
    std::memcpy(&r->words[1], &x, sizeof x);
    r->length = 1 + kDoubleWords;
}

// The double that a folded elementary function gives, computed as at run time.
bool fold_real_function(int32_t op, double x, double* out) {
    switch (op) {
        case kOpAbs:
            *out = std::fabs(x);
            return true;
        case kOpExp:
            *out = std::exp(x);
            return true;
        case kOpSin:
            *out = std::sin(x);
            return true;
        case kOpCos:
            *out = std::cos(x);
            return true;
        case kOpTan:
            *out = std::tan(x);
            return true;
        case kOpAtan:
            *out = std::atan(x);
            return true;
        default:
            return false;
    }
}

class Folder {
  public:
    Folder(CodeWord* code, int32_t start, int32_t end) : code_(code), start_(start), end_(end) {}

    // One pass; true when a pattern was rewritten. The new end goes to *end.
    bool pass(int32_t* end) {
        bool changed = false;
        int32_t r = start_;
        w_ = start_;
        compacting_ = true;
        while (r < end_) {
            const int32_t op = code_[r];
            const int32_t n = instruction_length(code_ + r);
            if (compacting_ && op == op_of(Opcode::nop)) {
                ++r;
                continue;
            }
            if (compacting_ && is_expression_jump(op)) {
                compacting_ = false;
                while ((r - w_) % 4 != 0)
                    code_[w_++] = op_of(Opcode::nop);
                delta_ = r - w_;
            }
            Rewrite rw;
            match(r, &rw);
            if (rw.consumed > 0) {
                changed = true;
                write(rw.words, rw.length, rw.consumed);
                r += rw.consumed;
            } else {
                // Copied unchanged (memmove: the ranges may overlap while compacting).
                if (compacting_ && is_double_literal(op)) align_double();
                std::memmove(code_ + w_, code_ + r, static_cast<size_t>(n) * sizeof(CodeWord));
                if (!compacting_ && is_expression_jump(op)) note_target(r + 2 + code_[w_ + 1]);
                w_ += n;
                r += n;
            }
        }
        end_ = w_;
        *end = w_;
        return changed;
    }

  private:
    void align_double() {
        while ((reinterpret_cast<uintptr_t>(code_ + w_ + 1) & 7) != 0)
            code_[w_++] = op_of(Opcode::nop);
    }

    void write(const CodeWord* words, int32_t length, int32_t consumed) {
        if (compacting_) {
            if (is_double_literal(words[0])) align_double();
            std::memcpy(code_ + w_, words, static_cast<size_t>(length) * sizeof(CodeWord));
            w_ += length;
            return;
        }
        std::memcpy(code_ + w_, words, static_cast<size_t>(length) * sizeof(CodeWord));
        for (int32_t i = length; i < consumed; ++i)
            code_[w_ + i] = op_of(Opcode::nop);
        w_ += consumed;
    }

    // Remembers where a copied jump lands (a read position). Jumps in expression code only go
    // forward, and a target already passed is never asked for again, so the list holds the
    // targets still ahead: few, as each belongs to a construct still open at that point.
    void note_target(int32_t target) {
        int32_t kept = 0;
        bool known = false;
        for (int32_t i = 0; i < target_count_; ++i) {
            if (targets_[i] < w_ + delta_) continue;
            known = known || targets_[i] == target;
            targets_[kept++] = targets_[i];
        }
        target_count_ = kept;
        if (known) return;
        if (target_count_ < kMostTargets) {
            targets_[target_count_++] = target;
        } else {
            targets_overflow_ = true;
        }
    }

    // True when a jump already copied lands on the read position `at`. Jumps in expression
    // code only go forward, so only those before the read position can land there.
    bool is_jump_target(int32_t at) const {
        if (compacting_) return false;
        if (!targets_overflow_) {
            for (int32_t i = 0; i < target_count_; ++i)
                if (targets_[i] == at) return true;
            return false;
        }
        for (int32_t p = start_; p < w_; p += instruction_length(code_ + p)) {
            if (!is_expression_jump(code_[p])) continue;
            if (p + 2 + code_[p + 1] + delta_ == at) return true;
        }
        return false;
    }

    // The instruction that follows an instruction at `at` (read positions), or -1 when it is
    // past the end or a jump lands on it. Nops left by earlier rewrites are stepped over.
    int32_t next(int32_t at) const {
        int32_t p = at + instruction_length(code_ + at);
        for (;;) {
            if (p >= end_ || is_jump_target(p)) return -1;
            if (code_[p] != op_of(Opcode::nop)) return p;
            ++p;
        }
    }

    void match(int32_t r, Rewrite* rw) const {
        const int32_t op = code_[r];
        const int32_t p1 = next(r);
        if (p1 < 0) return;
        const int32_t op1 = code_[p1];
        const int32_t after1 = p1 + instruction_length(code_ + p1);
        auto done = [&](int32_t stop, int32_t count) {
            rw->consumed = stop - r;
            rw->count = count;
        };

        // 1. Pairs of unary plus and minus.
        if ((op == kOpUplus || op == kOpUminus) && (op1 == kOpUplus || op1 == kOpUminus)) {
            set_single(rw, op == op1 ? kOpUplus : kOpUminus);
            return done(after1, 2);
        }
        // 2. Minus one.
        if (op == op_of(Opcode::constant_one) && op1 == kOpUminus) {
            set_small(rw, op_of(Opcode::int16_real), -1);
            return done(after1, 2);
        }
        const bool conversion1 =
            op1 >= kOpFirstIntegerConversion && op1 <= kOpLastIntegerConversion;
        // 3. 0 or 1 converted to an integer class.
        if ((op == op_of(Opcode::constant_zero) || op == op_of(Opcode::constant_one)) &&
            conversion1) {
            integer_literal(op1, op == op_of(Opcode::constant_one) ? 1 : 0, rw->words);
            rw->length = 2;
            return done(after1, 2);
        }
        if (op == op_of(Opcode::int16_real)) {
            const int32_t c = code_[r + 1];
            // 4. A small integer converted, saturated to the class range.
            if (conversion1) {
                integer_literal(op1, c, rw->words);
                rw->length = 2;
                return done(after1, 2);
            }
            // 5. The square root of minus one.
            if (c == -1 && op1 == kOpSqrt) {
                set_single(rw, kOpImaginaryUnit);
                return done(after1, 2);
            }
            // 6. Unary functions of a small integer.
            if (op1 == kOpUplus || op1 == kOpDouble) {
                set_small(rw, op, c);
                return done(after1, 2);
            }
            if ((op1 == kOpUminus || op1 == kOpAbs) && c != INT16_MIN) {
                set_small(rw, op, op1 == kOpUminus || c < 0 ? -c : c);
                return done(after1, 2);
            }
            if (op1 == kOpSign) {
                set_small(rw, op, c >= 1 ? 1 : c == 0 ? 0 : -1);
                return done(after1, 2);
            }
            // 10. c times the imaginary unit.
            if (op1 == kOpImaginaryUnit) {
                const int32_t p2 = next(p1);
                if (p2 >= 0 && code_[p2] == kOpMtimes) {
                    set_small(rw, op_of(Opcode::int16_imaginary), c);
                    return done(p2 + 1, 3);
                }
            }
            return;
        }
        // 7. A negated imaginary integer.
        if (op == op_of(Opcode::int16_imaginary) && op1 == kOpUminus && code_[r + 1] != INT16_MIN) {
            set_small(rw, op, -code_[r + 1]);
            return done(after1, 2);
        }
        // 8. Functions of a real double.
        if (op == op_of(Opcode::double_real)) {
            const double x = read_double(code_ + r + 1);
            double y = 0.0;
            if (op1 == kOpUminus) {
                set_double(rw, op, -x);
            } else if (op1 == kOpConj || op1 == kOpReal) {
                set_double(rw, op, x);
            } else if (op1 == kOpImag) {
                set_single(rw, op_of(Opcode::constant_zero));
            } else if (op1 == kOpSign) {
                // sign(NaN) is left to the handler (which gives 0).
                if (std::isnan(x)) return;
                if (x > 0) {
                    set_single(rw, op_of(Opcode::constant_one));
                } else if (x == 0) {
                    set_single(rw, op_of(Opcode::constant_zero));
                } else {
                    set_small(rw, op_of(Opcode::int16_real), -1);
                }
            } else if (fold_real_function(op1, x, &y)) {
                set_double(rw, op, y);
            } else {
                return;
            }
            return done(after1, 2);
        }
        // 9. A negated imaginary double.
        if (op == op_of(Opcode::double_imaginary) && op1 == kOpUminus) {
            set_double(rw, op, -read_double(code_ + r + 1));
            return done(after1, 2);
        }
        // 10. The imaginary unit times c.
        if (op == kOpImaginaryUnit && op1 == op_of(Opcode::int16_real)) {
            const int32_t p2 = next(p1);
            if (p2 >= 0 && code_[p2] == kOpMtimes) {
                set_small(rw, op_of(Opcode::int16_imaginary), code_[p1 + 1]);
                return done(p2 + 1, 3);
            }
        }
    }

    CodeWord* code_;
    int32_t start_;
    int32_t end_;
    int32_t w_ = 0;
    int32_t delta_ = 0;  // read position minus write position after the first jump
    bool compacting_ = true;
    // Targets of the copied jumps still ahead; past kMostTargets the copied code is searched.
    static constexpr int32_t kMostTargets = 64;
    int32_t targets_[kMostTargets] = {};
    int32_t target_count_ = 0;
    bool targets_overflow_ = false;
};

}  // namespace

void fold_constants(CodeWord* code, int32_t start, int32_t* end) {
    if (code == nullptr || end == nullptr || *end <= start) return;
    // Every rewrite replaces at least two instructions by one, so the passes end.
    for (;;) {
        Folder f(code, start, *end);
        if (!f.pass(end)) break;
    }
}

}  // namespace mervato
