// Convolution along one dimension (conv), two-dimensional convolution (conv2), polynomial
// division (deconv) and polynomial addition (addpol) on plain double matrices, real or complex.
#include <algorithm>
#include <cstring>

#include "builtins/builtins.h"
#include "engine/unwind.h"

namespace mervato {

namespace {

// Convolves, divides and adds coefficient data that lies on the engine's value stack. Optional
// arguments are popped first, which brings the two operands to depths 1 and 0, where they are read
// as raw pointers into row-major real and imaginary planes. A new result is pushed above the
// operands, and drop_below then takes them out from under it; division also uses the dividend's
// storage as its workspace, and addition can reuse an operand as the result. The convolution loops
// report their work to a poll, so a user break ends them with err::halted.
enum class Shape { full, same, valid };

// The size must be read while the descriptor is still on top, so the data is released before
// descriptor_top moves.
void pop_value(EngineContext* ctx) {
    ctx->data_used -= value_descriptor(ctx, 0)->size;
    ctx->descriptor_top -= kDescriptorWords;
}

// Reads and pops the shape string on top: "", "f", "full", "s", "same", "v" or "valid".
int pop_shape(EngineContext* ctx, Shape* shape) {
    char text[8];
    int length = 0;
    if (get_string_into(ctx, 0, text, sizeof text, &length) != 0) return err::unknownOpt;
    // The whole word is matched before its first letter decides below, so a word such as "fish" is
    // refused and not taken for "full".
    static constexpr const char* kAccepted[] = {"", "f", "full", "s", "same", "v", "valid"};
    bool known = false;
    for (const char* a : kAccepted)
        known = known || str_equal(text, length, a, static_cast<int>(std::strlen(a)), false);
    if (!known) return err::unknownOpt;
    *shape = length == 0 || text[0] == 'f' ? Shape::full
             : text[0] == 's'              ? Shape::same
                                           : Shape::valid;
    // Popped only on success; on both error returns the string is still on the stack.
    pop_value(ctx);
    return err::ok;
}

// One strided signal of one plane.
struct Strided {
    const double* p;
    // Distance in doubles between neighbouring elements: 1 along a row, the column count of the
    // matrix down a column.
    int64_t step;
    double operator[](int64_t i) const { return p[i * step]; }
};

// r[k] += v[j]·u[i] with k = i + j - o, for the k inside [0, t); each inner loop starts at the
// first j that reaches the window and stops at the first k past it.
void convolve_real(Strided u, int32_t nu, Strided v, int32_t nv, double* r, int64_t rstep,
                   int32_t t, int32_t o, WorkPoll* poll) {
    for (int32_t i = 0; i < nu; ++i) {
        const double ui = u[i];
        // Example with nu = 5, nv = 3, t = 5, o = 1: i = 0 takes j = 1..2 and writes k = 0..1,
        // while i = 4 takes j = 0..1 and writes k = 3..4. The upper bound is formed in 64 bits
        // because t + o may exceed int32_t.
        const int32_t j0 = std::max(0, o - i);
        const int32_t j1 = static_cast<int32_t>(std::min<int64_t>(nv, int64_t{t} + o - i));
        // Stopping here leaves r partly summed, so the caller has to test poll.broken() before
        // using it.
        if (poll->add(j1 > j0 ? j1 - j0 : 1)) return;
        // Only r and v are walked in the inner loop, so u may have any stride here. The start i +
        // j0 - o cannot be negative, since j0 is at least o - i.
        if (rstep == 1 && v.step == 1) {
            double* out = r + (i + j0 - o);
            const double* vp = v.p + j0;
            for (int32_t j = 0; j < j1 - j0; ++j)
                out[j] += vp[j] * ui;
        } else {
            for (int32_t j = j0; j < j1; ++j)
                r[(i + j - o) * rstep] += v[j] * ui;
        }
    }
}

// Same window rule as convolve_real, with both planes updated in one sweep. Both inputs need an
// imaginary plane; a mix of real and complex is handled by calls of convolve_real.
void convolve_complex(Strided ur, Strided ui, int32_t nu, Strided vr, Strided vi, int32_t nv,
                      double* rr, double* ri, int64_t rstep, int32_t t, int32_t o,
                      WorkPoll* poll) {
    for (int32_t i = 0; i < nu; ++i) {
        const double a = ur[i], b = ui[i];
        const int32_t j0 = std::max(0, o - i);
        const int32_t j1 = static_cast<int32_t>(std::min<int64_t>(nv, int64_t{t} + o - i));
        // Each element pair costs four multiplications and is charged as four units of work.
        if (poll->add(j1 > j0 ? 4 * (j1 - j0) : 1)) return;
        for (int32_t j = j0; j < j1; ++j) {
            const int64_t k = (i + j - o) * rstep;
            rr[k] += vr[j] * a - vi[j] * b;
            ri[k] += vr[j] * b + a * vi[j];
        }
    }
}

// A view into a value on the stack, owning nothing. A null im marks a real matrix, and the
// handlers choose their arithmetic by it.
struct Operand {
    int32_t rows = 0, cols = 0;
    double* re = nullptr;
    double* im = nullptr;
};

Operand read_operand(EngineContext* ctx, int depth) {
    Operand m;
    get_matrix(ctx, depth, &m.rows, &m.cols, &m.re, &m.im);
    return m;
}

// Adds the smaller matrix s into the larger d, aligned at the bottom-right corner.
void add_aligned(const double* s, int32_t sr, int32_t sc, double* d, int32_t dr, int32_t dc) {
    // Needs sr <= dr and sc <= dc. With the highest power first, the right alignment pairs equal
    // powers: a 1x2 s added to a 1x3 d touches columns 1 and 2 and leaves column 0 alone.
    for (int32_t i = 0; i < sr; ++i)
        for (int32_t j = 0; j < sc; ++j)
            d[static_cast<int64_t>(i + dr - sr) * dc + (j + dc - sc)] +=
                s[static_cast<int64_t>(i) * sc + j];
}

}  // namespace

int conv(EngineContext* ctx, int nargin) {
    if (int e = check_args(ctx, nargin, "CC*")) return e;
    Shape shape = Shape::full;
    // The shape is the last argument and so lies on top, above an optional dimension. With just
    // two arguments the top value is v itself, hence the test of nargin.
    if (nargin > 2 && is_string(ctx, 0)) {
        if (int e = pop_shape(ctx, &shape)) return e;
        --nargin;
    }
    if (nargin > 3) return err::tooManyArgin;
    int dim = 1;
    const bool dim_given = nargin == 3;
    if (dim_given) {
        int32_t d = 0;
        if (int e = pop_int_scalar(ctx, false, &d)) return e;
        if (d != 1 && d != 2) return err::badDim;
        dim = d;
    }
    const Operand u = read_operand(ctx, 1), v = read_operand(ctx, 0);
    if (u.rows == 0 || v.rows == 0) {
        pop_value(ctx);
        pop_value(ctx);
        return push_empty(ctx);
    }
    // Two row vectors without a given dimension are convolved along the row: 1x3 with 1x2 gives
    // 1x4. Along dimension 1 they would be columns of length 1.
    if (!dim_given && u.rows == 1 && v.rows == 1) dim = 2;
    // Along dimension 1 the signals are columns, along 2 rows; "across" counts the signals.
    const bool by_rows = dim == 2;
    const int32_t nu = by_rows ? u.cols : u.rows, nv = by_rows ? v.cols : v.rows;
    const int32_t au = by_rows ? u.rows : u.cols, av = by_rows ? v.rows : v.cols;
    // The signal counts must agree unless one operand has a single signal, which is then reused
    // for each signal of the other.
    if (au != av && au != 1 && av != 1) return err::incompSize;
    const int32_t signals = std::max(au, av);
    // t is the result length and o the index in the full convolution where it starts. For nu = 5
    // and nv = 3: full gives t = 7, o = 0; same gives t = 5, o = 1; valid gives t = 3, o = 2. A v
    // longer than u makes the valid length 0, and the loops are skipped.
    int32_t t = nu + nv - 1, o = 0;
    if (shape == Shape::same) {
        t = nu;
        o = (nv - 1) / 2;
    } else if (shape == Shape::valid) {
        t = std::max(0, nu - nv + 1);
        o = nv - 1;
    }
    const bool complex = u.im || v.im;
    const int32_t rrows = by_rows ? signals : t, rcols = by_rows ? t : signals;
    // The result must start at zero because the convolve functions only add to it. The pointers in
    // u and v were taken before this push and remain in use after it.
    if (int e = push_zeros(ctx, rrows, rcols, complex)) return e;
    if (t > 0) {
        const Operand r = read_operand(ctx, 0);
        // Element i of signal s: along rows at s·cols + i, along columns at i·cols + s.
        const int64_t ustep = by_rows ? 1 : u.cols, vstep = by_rows ? 1 : v.cols;
        const int64_t rstep = by_rows ? 1 : rcols;
        WorkPoll poll(ctx);
        for (int32_t s = 0; s < signals && !poll.broken(); ++s) {
            // Offset 0 for every s is what repeats a lone signal.
            const int64_t us = au == 1 ? 0 : s, vs = av == 1 ? 0 : s;
            const int64_t uo = by_rows ? us * u.cols : us, vo = by_rows ? vs * v.cols : vs;
            const int64_t ro = by_rows ? static_cast<int64_t>(s) * rcols : s;
            const Strided ur{u.re + uo, ustep}, vr{v.re + vo, vstep};
            if (u.im && v.im) {
                const Strided ui{u.im + uo, ustep}, vi{v.im + vo, vstep};
                convolve_complex(ur, ui, nu, vr, vi, nv, r.re + ro, r.im + ro, rstep, t, o,
                                 &poll);
                continue;
            }
            // At most one operand is complex here, so the product splits into real convolutions:
            // one for the real plane and, if either im is set, one more for the imaginary plane.
            convolve_real(ur, nu, vr, nv, r.re + ro, rstep, t, o, &poll);
            if (u.im)
                convolve_real({u.im + uo, ustep}, nu, vr, nv, r.im + ro, rstep, t, o, &poll);
            if (v.im)
                convolve_real(ur, nu, {v.im + vo, vstep}, nv, r.im + ro, rstep, t, o, &poll);
        }
        // The partial result is popped, which leaves u and v on the stack.
        if (poll.broken()) {
            pop_value(ctx);
            return err::halted;
        }
    }
    drop_below(ctx, 1, 2);
    return err::ok;
}

int conv2(EngineContext* ctx, int nargin) {
    if (int e = check_args(ctx, nargin, "CC[S")) return e;
    Shape shape = Shape::full;
    if (nargin == 3) {
        if (int e = pop_shape(ctx, &shape)) return e;
    }
    const Operand A = read_operand(ctx, 1), B = read_operand(ctx, 0);
    const int32_t ma = A.rows, na = A.cols, mb = B.rows, nb = B.cols;
    // Popping B leaves A as the result, so an empty kernel returns A unchanged.
    if (ma == 0 || na == 0 || mb == 0 || nb == 0) {
        pop_value(ctx);
        return err::ok;
    }
    // ro and co shift the window: result row f and window row h meet at row f + h + ro of A, and
    // columns likewise. In the full shape with mb = 3, ro is -2, so result row 0 reaches A only
    // through h = 2.
    int32_t rows = ma + mb - 1, cols = na + nb - 1, ro = 1 - mb, co = 1 - nb;
    if (shape == Shape::same) {
        rows = ma;
        cols = na;
        // Starts at full row mb - 1 - mb / 2, the same offset as (nv - 1) / 2 in conv: 1 for mb =
        // 3 and also for mb = 4.
        ro = -(mb / 2);
        co = -(nb / 2);
    } else if (shape == Shape::valid) {
        rows = ma - mb + 1;
        cols = na - nb + 1;
        ro = co = 0;
        if (rows < 1 || cols < 1) {
            pop_value(ctx);
            pop_value(ctx);
            return push_empty(ctx);
        }
    }
    const bool complex = A.im || B.im;
    double *rr = nullptr, *ri = nullptr;
    // No zeroed push is needed, since pass clears each result row before adding to it.
    if (int e = push_matrix(ctx, rows, cols, &rr, complex ? &ri : nullptr)) return e;
    // One pass over the result: element (f, g) sums, over the kernel rows h and columns l in
    // ascending order, the flipped kernel times the window of the planes a and b; with bi and
    // ai both given the products are complex. Each kernel element is added across a whole
    // result row at once, which keeps every element's order of terms. Besides the break poll
    // after each row, a long row counts its work against a WorkPoll.
    WorkPoll poll(ctx);
    auto pass = [&](const double* a, const double* b, const double* ai, const double* bi,
                    double* out, double* out_im) -> int {
        for (int32_t f = 0; f < rows; ++f) {
            double* o = out + static_cast<int64_t>(f) * cols;
            double* oi = ai ? out_im + static_cast<int64_t>(f) * cols : nullptr;
            std::fill(o, o + cols, 0.0);
            if (oi) std::fill(oi, oi + cols, 0.0);
            // Clips the window to the rows of A, so that 0 <= f + h + ro < ma holds for each h
            // used.
            const int32_t h0 = std::max(0, -(f + ro)), h1 = std::min(mb, ma - f - ro);
            for (int32_t h = h0; h < h1; ++h) {
                if (poll.add(int64_t{nb} * cols)) return err::halted;
                // Index of the last element in the flipped kernel row; krow - l then walks that
                // row backwards.
                const int64_t krow = static_cast<int64_t>(mb - 1 - h) * nb + (nb - 1);
                const int64_t arow = static_cast<int64_t>(f + h + ro) * na + co;
                for (int32_t l = 0; l < nb; ++l) {
                    // Keeps column g + l + co inside A. With na = 5, nb = 3 and the full shape (co
                    // = -2, cols = 7), l = 0 covers g = 2..6 and l = 2 covers g = 0..4.
                    const int32_t g0 = std::max(0, -(l + co)), g1 = std::min(cols, na - l - co);
                    const double* w = a + arow + l;
                    const double c = b[krow - l];
                    if (!ai) {
                        for (int32_t g = g0; g < g1; ++g)
                            o[g] += c * w[g];
                        continue;
                    }
                    const double* wi = ai + arow + l;
                    const double ci = bi[krow - l];
                    for (int32_t g = g0; g < g1; ++g) {
                        o[g] += c * w[g] - ci * wi[g];
                        oi[g] += ci * w[g] + c * wi[g];
                    }
                }
            }
            if (poll_abort(ctx)) return err::halted;
        }
        return err::ok;
    };
    int e = err::ok;
    // Two complex operands need the combined pass. Otherwise one real pass fills rr, and a second
    // fills ri from the only imaginary plane there is, provided the first was not halted.
    if (A.im && B.im) {
        e = pass(A.re, B.re, A.im, B.im, rr, ri);
    } else {
        e = pass(A.re, B.re, nullptr, nullptr, rr, nullptr);
        if (e == err::ok && (A.im || B.im))
            e = A.im ? pass(A.im, B.re, nullptr, nullptr, ri, nullptr)
                     : pass(A.re, B.im, nullptr, nullptr, ri, nullptr);
    }
    if (e) return e;
    drop_below(ctx, 1, 2);
    return err::ok;
}

// Polynomial long division of the value at depth 1 by the one on top. The dividend's data is
// overwritten step by step until its tail holds the remainder.
int deconv(EngineContext* ctx, int nargout) {
    ValueDescriptor* bd = value_descriptor(ctx, 1);
    const ValueDescriptor* ad = value_descriptor(ctx, 0);
    if (!is_plain_double(*bd) || !is_plain_double(*ad)) return err::wrongType46;
    const int32_t rb = matrix_rows(*bd), cb = matrix_cols(*bd);
    const int32_t ra = matrix_rows(*ad), ca = matrix_cols(*ad);
    int32_t nb = 0, na = 0;
    if (rb == 1) {
        nb = cb;
    } else if (cb <= 1) {
        nb = rb;
    } else {
        return err::incompSize;
    }
    if (ra == 1) {
        na = ca;
    } else if (ca == 1) {
        na = ra;
    } else {
        return err::incompSize;
    }
    const bool a_complex = is_complex(*ad), complex = a_complex || is_complex(*bd);
    if (a_complex && !is_complex(*bd) && nb > 0) {
        // The dividend gets a zero imaginary plane: the divisor moves up to make room.
        if (!data_fits(ctx, nb)) return err::dataOverflow;
        // The dividend's data lies directly below the divisor's. With nb = 3 and a divisor of two
        // complex elements, its 4 words move up by 3 and the 3 words left behind become the zero
        // plane. The ranges can overlap, hence memmove.
        uint64_t* a_data = value_data(ctx, 0);
        std::memmove(a_data + nb, a_data, 8 * static_cast<size_t>(ad->size));
        std::memset(a_data, 0, 8 * static_cast<size_t>(nb));
        bd->kind = kind_bit(ValueKind::complex);
        // Size and data_used must grow together with the move, as popping a value releases exactly
        // its size.
        bd->size *= 2;
        ctx->data_used += nb;
    }
    // The dividend alone sets the orientation of both results; a scalar dividend gives rows.
    const bool rows = rb < 2;
    const int32_t nq = std::max(0, nb - na + 1);
    const int keep = nargout >= 2 ? 2 : 1;
    // The remainder is pushed before the quotient, so the quotient ends on top. The operands are
    // then found at depths keep and keep + 1.
    if (keep == 2) {
        if (int e = push_zeros(ctx, rows ? 1 : na - 1, rows ? na - 1 : 1, complex)) return e;
    }
    if (int e = push_zeros(ctx, rows ? 1 : nq, rows ? nq : 1, complex)) return e;
    const Operand q = read_operand(ctx, 0);
    const Operand a = read_operand(ctx, keep);
    Operand b = read_operand(ctx, keep + 1);
    // The imaginary plane starts nb doubles after the real one, which is where the zero plane was
    // inserted above.
    if (complex && !b.im && nb > 0) b.im = b.re + nb;
    // Each step divides the leading remaining coefficient by a[0] and subtracts that multiple of
    // the divisor. For b = [1 5 6] and a = [1 2]: q[0] = 1 turns b into [1 3 6], then q[1] = 3
    // makes the last element 0, the remainder.
    for (int32_t i = 0; i < nq; ++i) {
        if (!a.im) {
            q.re[i] = b.re[i] / a.re[0];
            for (int32_t j = 1; j < na; ++j)
                b.re[i + j] -= a.re[j] * q.re[i];
            if (b.im) {
                q.im[i] = b.im[i] / a.re[0];
                for (int32_t j = 1; j < na; ++j)
                    b.im[i + j] -= a.re[j] * q.im[i];
            }
            continue;
        }
        const double a0r = a.re[0], a0i = a.im[0];
        // Complex division: multiply by the conjugate of a[0], then divide by its squared
        // magnitude w.
        const double w = a0r * a0r + a0i * a0i;
        const double qr = (b.re[i] * a0r + b.im[i] * a0i) / w;
        const double qi = (b.im[i] * a0r - b.re[i] * a0i) / w;
        q.re[i] = qr;
        q.im[i] = qi;
        // Starts at j = 1 because b[i] is not read again: later steps and the remainder use higher
        // indices only.
        for (int32_t j = 1; j < na; ++j) {
            b.re[i + j] -= qr * a.re[j] - qi * a.im[j];
            b.im[i + j] -= qr * a.im[j] + qi * a.re[j];
        }
    }
    if (keep == 2) {
        const Operand r = read_operand(ctx, 1);
        for (int32_t k = 0; k < na - 1; ++k) {
            // The remainder is the last na - 1 coefficients of b. A dividend shorter than that
            // leaves leading zeros: nb = 2 and na = 4 give from = -1, 0, 1, so r = [0 b0 b1].
            const int32_t from = nb - na + 1 + k;
            if (from < 0) continue;
            r.re[k] = b.re[from];
            if (r.im) r.im[k] = b.im ? b.im[from] : 0.0;
        }
    }
    drop_below(ctx, keep, 2);
    return err::ok;
}

int addpol(EngineContext* ctx) {
    const ValueDescriptor pd = *value_descriptor(ctx, 1), qd = *value_descriptor(ctx, 0);
    if (!is_plain_double(pd) || !is_plain_double(qd)) return err::wrongType46;
    // An empty operand counts as zero, and the other one becomes the result without being copied.
    if (matrix_numel(qd) == 0) {
        pop_value(ctx);
        return err::ok;
    }
    if (matrix_numel(pd) == 0) {
        drop_below(ctx, 1, 1);
        return err::ok;
    }
    const Operand p = read_operand(ctx, 1), q = read_operand(ctx, 0);
    const int32_t R = std::max(p.rows, q.rows), C = std::max(p.cols, q.cols);
    const bool p_holds = p.rows == R && p.cols == C, q_holds = q.rows == R && q.cols == C;
    const bool one_complex = (p.im != nullptr) != (q.im != nullptr);
    // A new matrix is needed when neither operand has the full R x C size, as with 1x3 plus 3x1
    // giving 3x3, or when just one is complex, since a real operand has no plane to take the
    // imaginary part.
    if (one_complex || (!p_holds && !q_holds)) {
        double *rr = nullptr, *ri = nullptr;
        if (int e = push_matrix(ctx, R, C, &rr, p.im || q.im ? &ri : nullptr)) return e;
        const int64_t n = static_cast<int64_t>(R) * C;
        // One fill clears both planes, relying on the imaginary plane following the real one
        // directly.
        std::fill(rr, rr + (ri ? 2 * n : n), 0.0);
        for (const Operand& m : {p, q}) {
            add_aligned(m.re, m.rows, m.cols, rr, R, C);
            if (m.im) add_aligned(m.im, m.rows, m.cols, ri, R, C);
        }
        drop_below(ctx, 1, 2);
        return err::ok;
    }
    // One operand is known to have the full size here, so if q is smaller in either dimension it
    // must be p. With equal sizes the sum goes into q.
    const bool into_p = q.rows < p.rows || q.cols < p.cols;
    const Operand& s = into_p ? q : p;
    const Operand& d = into_p ? p : q;
    add_aligned(s.re, s.rows, s.cols, d.re, R, C);
    // Both operands are real or both complex at this point, so d.im exists whenever s.im does.
    if (s.im) add_aligned(s.im, s.rows, s.cols, d.im, R, C);
    // If the sum is in p, popping q exposes it; if it is in q, p has to be removed from beneath.
    if (into_p) {
        pop_value(ctx);
    } else {
        drop_below(ctx, 1, 1);
    }
    return err::ok;
}

}  // namespace mervato
