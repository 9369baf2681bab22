// The display format built-in, the rat built-in and the continued-fraction routine under both
// the rat built-in and the "rat" display format. format changes the DisplayOptions only when
// its whole argument list is understood; rat replaces x in place, so it needs no room beyond
// the numerator array of its two-result form.
#include <cmath>
#include <string_view>

#include "vm/vm.h"

namespace mervato {

namespace {

// Terms of the continued fractions: the rat built-in and the rational display of doubles.
constexpr int kRatTerms = 21;
constexpr int kDisplayRationalTerms = 9;
// The default tolerance is this fraction of the sum of the magnitudes.
constexpr double kDefaultRelativeTolerance = 1e-6;

// The new display options of one format call, or err::unknownOpt.
int choose_format(std::string_view w1, std::string_view w2, bool two, DisplayOptions* o) {
    if (two && w1 != "int" && w2 != "e" && w2 != "g" && w2 != "eng") return err::unknownOpt;
    // "short", "long" and "bank" take their second word as a conversion letter ("eng": 'n',
    // or for "bank" its first character).
    if (w1 == "compact" && !two) {
        o->loose = 0;
    } else if (w1 == "loose" && !two) {
        o->loose = 1;
    } else if (w1 == "short" || w1 == "long") {
        o->format = !two ? 'f' : (w2 == "eng" ? 'n' : w2[0]);
        o->precision = w1 == "short" ? kShortPrecision : kLongPrecision;
    } else if (w1 == "int") {
        if (two && w2 != "d" && w2 != "u" && w2 != "o" && w2 != "x" && w2 != "b")
            return err::unknownOpt;
        o->format = two ? w2[0] : 'd';
        o->precision = kIntPrecision;
    } else if (w1 == "bank") {
        o->format = two ? w2[0] : 'F';
        o->precision = kBankPrecision;
    } else if (w1 == "rat") {
        o->format = '/';
        o->precision = kShortPrecision;
    } else if (w1 == "+") {
        o->format = '+';
        o->precision = kShortPrecision;
    } else if ((w1 == "i" || w1 == "j") && !two) {
        o->second_format = w1[0];
    } else {
        return err::unknownOpt;
    }
    return err::ok;
}

// A numerator or denominator: a 64-bit decimal, or the fmt_real text of a non-finite value.
void put_part(char* buf, int* pos, double x, FmtFlags flags, int limit) {
    if (std::isfinite(x)) {
        fmt_int64_dec(buf, pos, saturate_int64(x), 0, flags, 1, limit);
    } else {
        fmt_real(buf, pos, x, 0, 'g', 0, flags, limit);
    }
}

void put_char(char* buf, int* pos, char c, int limit) {
    if (*pos < limit) buf[(*pos)++] = c;
}

void put_denominator(char* buf, int* pos, double den, int limit) {
    if (den == 1) return;
    put_char(buf, pos, '/', limit);
    put_part(buf, pos, den, kFmtNone, limit);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// format

int format(EngineContext* ctx, int nargin) {
    if (nargin > 2) return err::tooManyArgin;
    std::string_view words[2];
    for (int k = 0; k < nargin; ++k) {
        char* text = nullptr;
        int length = 0;
        if (int e = get_string(ctx, nargin - 1 - k, &text, &length)) return e;
        words[k] = std::string_view(text, static_cast<size_t>(length));
    }
    DisplayOptions options = ctx->display;
    if (nargin == 0) {
        options.format = 'f';
        options.precision = kShortPrecision;
    } else if (int e = choose_format(words[0], words[1], nargin == 2, &options)) {
        return e;
    }
    ctx->display = options;
    drop_below(ctx, 0, nargin);
    return err::ok;
}

// ---------------------------------------------------------------------------------------------
// Continued fractions

void rat_approx(double x, double tol, double* num, double* den, double* terms, int max_terms) {
    if (x == 0) {
        *num = 0;
        *den = 1;
        return;
    }
    const bool negative = x < 0;
    const double magnitude = std::fabs(x);
    if (max_terms < 1) max_terms = 1;
    double e = magnitude;
    int n = 0;
    while (n < max_terms) {
        const double a = std::floor(e);
        terms[n++] = a;
        const double remainder = e - a;
        double g = a;
        for (int j = n - 2; j >= 0; --j)
            g = 1 / g + terms[j];
        const double difference = std::fabs(g - magnitude);
        // An exact fraction leaves no remainder: going on would divide by zero and carry
        // infinite and NaN terms into the result.
        if (remainder == 0 || std::isnan(difference) || difference < tol) break;
        e = 1 / remainder;
    }
    double p = terms[n - 1];
    double q = 1;
    for (int j = n - 2; j >= 0; --j) {
        const double next = terms[j] * p + q;
        q = p;
        p = next;
    }
    *num = negative ? -p : p;
    *den = q;
}

void fmt_rational(EngineContext* ctx, char* buf, int* pos, double re, double im, double tol,
                  bool sign_space, int limit) {
    if (tol < 0) tol = kDefaultRelativeTolerance * (std::fabs(re) + std::fabs(im));
    double terms[kDisplayRationalTerms];
    double num = 0, den = 1;
    rat_approx(re, tol, &num, &den, terms, kDisplayRationalTerms);
    if (num == 0) {
        rat_approx(im, tol, &num, &den, terms, kDisplayRationalTerms);
        if (num == 0) {
            put_char(buf, pos, '0', limit);
            return;
        }
    } else {
        put_part(buf, pos, num, sign_space ? kFmtSpace : kFmtNone, limit);
        put_denominator(buf, pos, den, limit);
        if (im == 0) return;
        rat_approx(im, tol, &num, &den, terms, kDisplayRationalTerms);
        if (!(im < 0)) put_char(buf, pos, '+', limit);
    }
    // The imaginary part: the unit letter stands between numerator and denominator.
    put_part(buf, pos, num, kFmtNone, limit);
    put_char(buf, pos, ctx->display.second_format, limit);
    put_denominator(buf, pos, den, limit);
}

// ---------------------------------------------------------------------------------------------
// rat

int rat(EngineContext* ctx, int nargin, int nargout) {
    double tol = -1;
    double named = 0;
    if (int e = take_named_real(ctx, nargin, ctx->keyword_tol, &named); e == err::ok) {
        tol = named;
        nargin -= 2;
    } else if (e != err::unknownNamedArg) {
        return e;
    }
    if (nargin > 2) return err::tooManyArgin;
    if (nargin < 1) return err::tooFewArgin;
    if (nargin == 2) {
        if (int e = pop_real_scalar(ctx, &tol)) return e;
    }
    if (view_array(ctx, 0).family == ArrayFamily::single) return err::wrongType;
    if (int e = convert_to_float(ctx, 0, false, nullptr)) return e;
    const ArrayView x = view_array(ctx, 0);
    if (x.family != ArrayFamily::plain_double && x.family != ArrayFamily::nd_double)
        return err::wrongType;
    auto* re = static_cast<double*>(x.elements);
    if (tol < 0) {
        double sum = 0;
        for (int32_t k = 0; k < x.numel; ++k)
            sum += std::fabs(re[k]);
        tol = kDefaultRelativeTolerance * sum;
    }

    double terms[kRatTerms];
    double* numerators = nullptr;
    if (nargout == 2) {
        if (int e = push_nd_double(ctx, x.ndims, x.dims(), &numerators, nullptr)) return e;
    }
    for (int32_t k = 0; k < x.numel; ++k) {
        double num = 0, den = 1;
        rat_approx(re[k], tol, &num, &den, terms, kRatTerms);
        if (numerators) {
            numerators[k] = num;
            re[k] = den;
        } else {
            re[k] = num / den;
        }
    }
    return err::ok;
}

}  // namespace mervato
