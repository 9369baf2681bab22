// Gregorian calendar dates and Julian dates by the integer algorithm (proleptic Gregorian
// calendar, divisions truncating toward zero, worked in 64 bits), and the histogram of small
// non-negative integers.
#include <cmath>
#include <cstdint>

#include "builtins/element_loops.h"
#include "numerics/numerics.h"

namespace mervato {

namespace {

constexpr int kFields = 6;  // year, month, day, hour, minute, second
constexpr int64_t kTenThousandthsPerDay = 864000000;

bool fits_int32(double x) {
    return x >= -2147483648.0 && x < 2147483648.0;
}

/// The Julian day number of a calendar day; months and days outside their ranges enter the
/// formula as they are.
int64_t julian_day_number(int64_t year, int64_t month, int64_t day) {
    const int64_t a = (month - 14) / 12;
    const int64_t y = year + 4800;
    return ((y + a) * 1461) / 4 + ((month - 2 - 12 * a) * 367) / 12 -
           (((y + a + 100) / 100) * 3) / 4 + day - 32075;
}

/// The fields of a date: five integers taken by truncation from the date vector or read as
/// integer scalars, and the second. err::outOfRangeArg for a field that is not finite or does
/// not fit 32 bits.
int date_fields_from_vector(const double* v, int32_t count, int64_t* f, double* second) {
    for (int k = 0; k < count; ++k)
        if (!std::isfinite(v[k]) || (k < kFields - 1 && !fits_int32(v[k])))
            return err::outOfRangeArg;
    for (int k = 0; k < kFields - 1; ++k)
        f[k] = k < count ? static_cast<int64_t>(std::trunc(v[k])) : 0;
    *second = count == kFields ? v[kFields - 1] : 0;
    return 0;
}

int date_fields_from_scalars(EngineContext* ctx, int nargin, int64_t* f, double* second) {
    const int64_t defaults[kFields - 1] = {0, 0, 1, 0, 0};
    for (int k = 0; k < kFields - 1; ++k)
        f[k] = defaults[k];
    *second = 0;
    // The last argument lies on top: the fields are read from the last one given down.
    for (int k = nargin - 1; k >= 0; --k) {
        const int depth = nargin - 1 - k;
        if (k == kFields - 1) {
            if (int e = get_real_scalar(ctx, depth, second)) return e;
            if (!std::isfinite(*second)) return err::outOfRangeArg;
        } else {
            int32_t n = 0;
            if (int e = get_int_scalar(ctx, depth, false, &n)) return e;
            f[k] = n;
        }
    }
    return 0;
}

/// The calendar date of a day number, through the inverse integer algorithm.
void calendar_date(int64_t jdn, int64_t* year, int64_t* month, int64_t* day) {
    int64_t l = jdn + 68569;
    const int64_t n = (4 * l) / 146097;
    l = l - (146097 * n + 3) / 4;
    const int64_t i = (4000 * (l + 1)) / 1461001;
    l = l - (1461 * i) / 4 + 31;
    const int64_t j = (80 * l) / 2447;
    *day = l - (2447 * j) / 80;
    l = j / 11;
    *month = j + 2 - 12 * l;
    *year = 100 * (n - 49) + i + l;
}

}  // namespace

int cal2julian_builtin(EngineContext* ctx, int nargin, int, void*) {
    if (int e = check_args(ctx, nargin, nullptr)) return e;
    int64_t f[kFields - 1];
    double second = 0;
    if (nargin == 1) {
        int32_t rows = 0, cols = 0;
        double* v = nullptr;
        if (int e = get_matrix(ctx, 0, &rows, &cols, &v, nullptr)) return e;
        const int64_t count = static_cast<int64_t>(rows) * cols;
        if (count < 3 || count > kFields) return err::badSize;
        if (int e = date_fields_from_vector(v, static_cast<int32_t>(count), f, &second)) return e;
    } else if (int e = date_fields_from_scalars(ctx, nargin, f, &second)) {
        return e;
    }
    const int64_t jdn = julian_day_number(f[0], f[1], f[2]);
    if (jdn < INT32_MIN || jdn > INT32_MAX) return err::outOfRangeArg;
    const double hours = static_cast<double>(f[3]) +
                         (static_cast<double>(f[4]) + second / 60) / 60;
    const double jd = (static_cast<double>(jdn) - 0.5) + hours / 24;
    drop_below(ctx, 0, nargin);
    return push_real(ctx, jd);
}

int julian2cal_builtin(EngineContext* ctx, int nargin, int nargout, void*) {
    if (int e = check_args(ctx, nargin, nullptr)) return e;
    double jd = 0;
    if (int e = get_real_scalar(ctx, 0, &jd)) return e == err::wrongType ? err::wrongType46 : e;
    if (!std::isfinite(jd) || !fits_int32(std::floor(jd + 0.5))) return err::outOfRangeArg;
    int64_t jdn = static_cast<int64_t>(std::floor(jd + 0.5));
    // The seconds of the day are rounded to ten-thousandths before they are split, so that a
    // rounded 60th second carries into the minute, the hour and the day.
    const double seconds = (jd - static_cast<double>(jdn) + 0.5) * 86400;
    auto ticks = static_cast<int64_t>(std::floor(seconds * 10000 + 0.5));
    if (ticks >= kTenThousandthsPerDay) {
        ticks -= kTenThousandthsPerDay;
        ++jdn;
    }
    int64_t year = 0, month = 0, day = 0;
    calendar_date(jdn, &year, &month, &day);
    const double fields[kFields] = {static_cast<double>(year),
                                    static_cast<double>(month),
                                    static_cast<double>(day),
                                    static_cast<double>(ticks / 36000000),
                                    static_cast<double>((ticks / 600000) % 60),
                                    static_cast<double>(ticks % 600000) * 0.0001};
    if (nargout <= 1) {
        double* row = nullptr;
        if (int e = push_matrix(ctx, 1, kFields, &row, nullptr)) return e;
        for (int k = 0; k < kFields; ++k)
            row[k] = fields[k];
        drop_below(ctx, 1, 1);
        return 0;
    }
    const int count = nargout < kFields ? nargout : kFields;
    for (int k = count - 1; k >= 0; --k)
        if (int e = push_real(ctx, fields[k])) return e;
    drop_below(ctx, count, 1);
    return 0;
}

int inthist_builtin(EngineContext* ctx, int nargin, int, void*) {
    if (int e = check_args(ctx, nargin, nullptr)) return e;
    int32_t ndims = 0, numel = 0, size = 0;
    int32_t dims[kMaxOperandDims];
    uint8_t is_unsigned = 0;
    void* data = nullptr;
    if (view_array(ctx, 1).ndims > kMaxOperandDims) return err::wrongType;
    if (int e = get_int_array(ctx, 1, &ndims, dims, &numel, &size, &is_unsigned, &data)) return e;
    int32_t n = 0;
    if (int e = get_int_scalar(ctx, 0, false, &n)) return e;
    if (n < 0) n = 0;
    double* counts = nullptr;
    if (int e = push_zeros(ctx, n > 0 ? 1 : 0, n, false)) return e;
    if (int e = get_matrix(ctx, 0, nullptr, nullptr, &counts, nullptr)) return e;
    const auto limit = static_cast<uint64_t>(n);
    with_int_type(size, true, [&](auto type) {
        using T = typename decltype(type)::type;
        const T* x = static_cast<const T*>(data);
        for (int32_t i = 0; i < numel; ++i) {
            const auto v = static_cast<uint64_t>(x[i]);
            if (v < limit) counts[v] += 1;
        }
    });
    drop_below(ctx, 1, 2);
    return 0;
}

}  // namespace mervato
