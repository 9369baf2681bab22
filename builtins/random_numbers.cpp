// The two generators of the engine context (uniform for rand and randi, normal for randn): each
// a 32-bit linear congruential word and a 32-bit xorshift word stepped together, their new
// values combined by exclusive or. Also the state forms of rand and randn, and randi.
#include <cmath>
#include <cstring>
#include <numbers>

#include "builtins/array_shapes.h"
#include "builtins/builtins.h"

namespace mervato {

namespace {

// Divides a word into [0, 1) in next_random_uniform and serves as the modulus in state_word. A
// double holds 2^32 and each 32-bit word exactly, so neither use rounds.
constexpr double kTwoTo32 = 4294967296.0;

double normal_sample(RandomGeneratorState* state) {
    // Box-Muller transform, keeping only the sine value: each normal sample therefore advances the
    // generator by two steps. With u1 = exp(-2) and u2 = 0.25 the radius is 2 and the sine 1,
    // which gives 2.
    const double u1 = next_random_uniform(state);
    const double u2 = next_random_uniform(state);
    return std::sqrt(-2 * std::log(u1)) * std::sin(2 * std::numbers::pi * u2);
}

// A state word given as a double: truncated toward zero and reduced modulo 2^32, so that every
// word that the state form reports (0 to 4294967295) restores exactly; NaN and infinities give 0.
int32_t state_word(double x) {
    if (!std::isfinite(x)) return 0;
    double r = std::fmod(std::trunc(x), kTwoTo32);
    // fmod keeps the sign of x, so a negative remainder is moved up: -1 becomes 4294967295, whose
    // bits are stored as the int32_t -1.
    if (r < 0) r += kTwoTo32;
    return static_cast<int32_t>(static_cast<uint32_t>(r));
}

// Class of randi's result: 0 double, -1 single, else the integer element size.
struct RandiClass {
    int element_size = 0;
    bool is_unsigned = false;
};

int read_randi_class(EngineContext* ctx, RandiClass* out) {
    char name[16];
    int length = 0;
    if (get_string_into(ctx, 0, name, sizeof name, &length) != err::ok) return err::unknownOpt;
    const auto is = [&](const char* text, int from) {
        const int n = static_cast<int>(std::strlen(text));
        return length - from == n && std::memcmp(name + from, text, static_cast<size_t>(n)) == 0;
    };
    if (length == 0 || is("double", 0)) return err::ok;
    if (is("single", 0)) {
        out->element_size = -1;
        return err::ok;
    }
    // A leading u is skipped and the rest matched as a signed name: "uint16" has from = 1, and its
    // remaining five characters equal "int16", giving size 2 and unsigned. The length must agree
    // too, so "int8x" is refused.
    const int from = name[0] == 'u' ? 1 : 0;
    out->is_unsigned = from == 1;
    const char* names[] = {"int8", "int16", "int32", "int64"};
    const int sizes[] = {1, 2, 4, 8};
    for (int k = 0; k < 4; ++k) {
        if (is(names[k], from)) {
            out->element_size = sizes[k];
            return err::ok;
        }
    }
    return err::unknownOpt;
}

bool int32_valued(double x) {
    return !std::isnan(x) && x == std::trunc(x) && x >= -2147483648.0 && x <= 2147483647.0;
}

}  // namespace

double next_random_uniform(RandomGeneratorState* state) {
    uint32_t lcg = static_cast<uint32_t>(state->state[0]);
    uint32_t x = static_cast<uint32_t>(state->state[1]);
    // Both steps run on unsigned words, where overflow wraps and right shifts bring in zeros. From
    // the state {0, 1} the first word becomes 1013904223 and the second 270369; their exclusive
    // or, 1013633918, gives about 0.236.
    lcg = lcg * 1664525U + 1013904223U;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    state->state[0] = static_cast<int32_t>(lcg);
    state->state[1] = static_cast<int32_t>(x);
    return static_cast<double>(lcg ^ x) / kTwoTo32;
}

double draw_random_sample(EngineContext* ctx, char letter) {
    // Only 'n' selects the normal generator here, while seeding and filling take any letter other
    // than 'r' as normal.
    if (letter == 'n') return normal_sample(&ctx->randn_state);
    return next_random_uniform(&ctx->rand_state);
}

void set_random_seed(EngineContext* ctx, char letter, int32_t seed) {
    if (letter == 'r') {
        // The second word starts nonzero because the xorshift step maps zero to zero.
        ctx->rand_state = {{seed, 1}};
    } else {
        ctx->randn_state = {{seed, 2}};
    }
}

void fill_random(EngineContext* ctx, char letter, double* out, int64_t count) {
    if (letter == 'r') {
        RandomGeneratorState* state = &ctx->rand_state;
        for (int64_t k = 0; k < count; ++k)
            out[k] = next_random_uniform(state);
        return;
    }
    for (int64_t k = 0; k < count; ++k)
        out[k] = normal_sample(&ctx->randn_state);
}

int random_state(EngineContext* ctx, char letter, int nargin) {
    RandomGeneratorState* state = letter == 'r' ? &ctx->rand_state : &ctx->randn_state;
    if (nargin > 2) return err::tooManyArgin;
    if (nargin == 1) {
        double* re = nullptr;
        if (int e = push_matrix(ctx, 2, 1, &re, nullptr)) return e;
        // Read as unsigned, so a stored -1 is reported as 4294967295, which state_word turns back
        // into the same bits.
        re[0] = static_cast<uint32_t>(state->state[0]);
        re[1] = static_cast<uint32_t>(state->state[1]);
        drop_below(ctx, 1, 1);
        return err::ok;
    }
    int32_t rows = 0, cols = 0;
    double* re = nullptr;
    if (int e = get_matrix(ctx, 0, &rows, &cols, &re, nullptr)) return e;
    const int64_t count = static_cast<int64_t>(rows) * cols;
    if (count != 1 && count != 2) return err::badSize;
    // The empty result is pushed before the state is written, so a failed push leaves the
    // generator unchanged.
    if (int e = push_empty(ctx)) return e;
    state->state[0] = state_word(re[0]);
    state->state[1] = count == 2 ? state_word(re[1]) : (letter == 'r' ? 1 : 2);
    drop_below(ctx, 1, 2);
    return err::ok;
}

int randi(EngineContext* ctx, int nargin) {
    if (nargin < 1) return err::tooFewArgin;
    const ArrayView range = view_array(ctx, nargin - 1);
    if ((range.family != ArrayFamily::plain_double && range.family != ArrayFamily::nd_double) ||
        range.complex)
        return err::wrongType46;
    RandiClass cls;
    int sizes = nargin - 1;
    if (nargin >= 2 && is_string(ctx, 0)) {
        if (int e = read_randi_class(ctx, &cls)) return e;
        --sizes;
    }
    // Number of class arguments above the sizes, 0 or 1. For a range, two sizes and a class,
    // nargin is 4 and sizes is 2, so this is 1 and the sizes lie at depths 1 and 2.
    const int class_args = nargin - 1 - sizes;
    for (int k = class_args; k < class_args + sizes; ++k)
        if (!is_plain_double(*value_descriptor(ctx, k))) return err::wrongType46;
    // zeros' handler draws the samples from copies of the sizes, so that a refused range leaves
    // the arguments as they were (the state stays advanced).
    if (int e = copy_values(ctx, class_args, sizes)) return e;
    if (int e = zeros(ctx, 'r', sizes)) {
        drop_below(ctx, 0, sizes);
        return e;
    }
    int32_t range_numel = 0;
    double* bounds = nullptr;
    (void)get_double_array(ctx, nargin, nullptr, nullptr, &range_numel, &bounds, nullptr);
    // One element is an upper bound and two are both bounds; an empty range or a longer one is
    // refused.
    int e = range_numel == 1 || range_numel == 2 ? err::ok : err::badSize;
    for (int32_t k = 0; k < range_numel && e == err::ok; ++k)
        if (!int32_valued(bounds[k])) e = err::nonIntArg;
    if (e) {
        drop_below(ctx, 0, 1);
        return e;
    }
    // A lone bound means 1 to that bound. With bounds 3 and 7 a sample of 0.5 becomes floor(5 x
    // 0.5) + 3 = 5; samples stay below 1, so 7 is the largest result. The class conversion comes
    // last, after this arithmetic in doubles.
    const double low = range_numel == 2 ? bounds[0] : 1;
    const double high = bounds[range_numel - 1];
    int32_t numel = 0;
    double* x = nullptr;
    (void)get_double_array(ctx, 0, nullptr, nullptr, &numel, &x, nullptr);
    for (int32_t k = 0; k < numel; ++k)
        x[k] = std::floor((high - low + 1) * x[k]) + low;
    drop_below(ctx, 1, nargin);
    if (cls.element_size < 0) return convert_to_float(ctx, 0, true, nullptr);
    if (cls.element_size > 0)
        return convert_to_int_class(ctx, 0, cls.element_size, cls.is_unsigned, false);
    return err::ok;
}

}  // namespace mervato
