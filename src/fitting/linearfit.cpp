#include "fitting/linearfit.h"

#include "fitting/householder.h"
#include "fitting/spacing.h"
#include "platform/mathpolicy.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <vector>

namespace {

using Real = long double;

constexpr double kMax = std::numeric_limits<double>::max();
constexpr int kMaxUnknowns = LSQ_MAX_DEGREE + 1;
// A coefficient that matters must be right to this relative accuracy; one
// matters unless its whole term is this small against the data.
constexpr Real kFourDigits = 1e-4L;
constexpr Real kNegligible = 1e-7L;
// The unit of long double's precision, and how many of them the reflections'
// rounding moves a column or the target by, relative to its length, for N
// points: the rounding of the triangle grows with the blocks folded into it.
// Measured against quadruple precision from ten to a million points, the
// errors stay below 0.4 of the bound this gives.
constexpr Real kUnit = LDBL_EPSILON / 2;
inline Real Steps(std::size_t N) { return 4 + std::sqrt(Real(N)) / 8; }

// A value that is infinite, or not a number (which an overflow produces as soon
// as two infinities meet), ends the fit.
inline bool Overflows(double v) { return !(std::fabs(v) < kMax); }

bool UsesLogOfY(int model) {
    return model == FitModelExponential || model == FitModelGeometric || model == FitModelPower;
}
bool UsesLogOfX(int model) { return model == FitModelLogarithmic || model == FitModelPower; }

// The fitted value (for the output curve) of models 2 to 5 at x.
double ModelValue(int model, double a, double b, double x) {
    switch (model) {
    case FitModelExponential: return a * kv::math::Exp(x * b);
    case FitModelLogarithmic: return a + b * kv::math::Log(x);
    case FitModelGeometric: return a * kv::math::Exp(x * kv::math::Log(b));
    case FitModelPower: return a * kv::math::Exp(kv::math::Log(x) * b);
    default: return 0.0;
    }
}

// Every model is fitted as a polynomial t = A0 + A1 w + ... in the fitted
// variables (w = x or ln x, t = y or ln y; models 2 to 5 are straight lines),
// solved in z = (w - m) / s, the data centred and scaled to [-1, 1] (only scaled
// when they hold w = 0, where the powers of w are the natural basis).
//
// A free fit solves for the coefficients of z^j. Through a fixed point (z0, t0)
// the polynomial is t0 ell(z) + (z - z0) sum b_j z^j, with ell(z0) = 1, and the
// columns (z - z0) z^j are fitted to t - t0 ell(z). ell is 1 when the fixed point
// lies among the data; beyond them it is T_n(z) / T_n(z0), the smallest
// polynomial on [-1, 1] with that value (Chebyshev), so that however far the
// point and however large t0, the targets stay of the size of the data and so
// does their rounding.
struct Basis {
    int n = 0;      // degree in w
    bool fixed = false;
    bool chebyshev = false;  // ell = T_n(z) / T_n(z0)
    double m = 0;   // centre
    Real s = 1;     // scale, a power of two
    Real z0 = 0, t0 = 0;
    Real ell[kMaxUnknowns] = {1};  // ell in powers of z
    Real atZ0 = 1;                 // T_n(z0)

    void Through(Real z, Real t) {
        fixed = true;
        z0 = z;
        t0 = t;
        chebyshev = std::fabs(z0) > 1;
        if (!chebyshev) return;
        Real before[kMaxUnknowns] = {1}, next[kMaxUnknowns];
        std::fill(ell, ell + kMaxUnknowns, Real(0));
        ell[1] = 1;
        for (int k = 1; k < n; ++k) {  // T_(k+1) = 2 z T_k - T_(k-1)
            for (int j = 0; j <= k + 1; ++j) next[j] = (j > 0 ? 2 * ell[j - 1] : 0) - before[j];
            std::copy(ell, ell + k + 1, before);
            std::copy(next, next + k + 2, ell);
        }
        atZ0 = Chebyshev(z0);
        for (int j = 0; j <= n; ++j) ell[j] /= atZ0;
    }
    Real Chebyshev(Real z) const {
        Real before = 1, t = z;
        for (int k = 1; k < n; ++k) {
            const Real next = 2 * z * t - before;
            before = t;
            t = next;
        }
        return t;
    }
    Real Ell(Real z) const { return chebyshev ? Chebyshev(z) / atZ0 : Real(1); }

    // The polynomial in powers of z of the columns' coefficients b, plus
    // t0Term ell through the fixed point.
    void PowersOfZ(const Real* b, Real t0Term, Real* theta) const {
        if (!fixed) {
            std::copy(b, b + n + 1, theta);
            return;
        }
        for (int j = 0; j <= n; ++j)
            theta[j] = t0Term * ell[j] + (j >= 1 ? b[j - 1] : 0) - (j < n ? z0 * b[j] : 0);
    }
    // Powers of z as powers of w: divided by s^j, then moved from w - m to w.
    void PowersOfW(Real* a) const {
        Real sj = 1;
        for (int j = 0; j <= n; ++j, sj *= s) a[j] /= sj;
        for (int i = 0; i < n; ++i)
            for (int j = n - 1; j >= i; --j) a[j] -= Real(m) * a[j + 1];
    }
    // The same on magnitudes: a bound on each sum PowersOfW forms.
    void MagnitudesOfW(Real* a) const {
        Real sj = 1;
        for (int j = 0; j <= n; ++j, sj *= s) a[j] /= sj;
        for (int i = 0; i < n; ++i)
            for (int j = n - 1; j >= i; --j) a[j] += std::fabs(m) * a[j + 1];
    }
};

}  // namespace

bool LinearLeastSquaresFit(const FitPointList* x, const FitPointList* y, FitPointList* outX,
                           FitPointList* outY, int count, int degree, int model, double outStart,
                           double outEnd, int divisions, double* coeff, double* corr, double x0,
                           double y0, std::int16_t fixed, int spacing, int rangeStart,
                           int rangeEnd) {
    if (divisions > LSQ_MAX_DIVISIONS) return false;
    if (!x || !y || !outX || !outY || !coeff || !corr) return false;
    if (divisions < 1 || degree < 0 || degree > LSQ_MAX_DEGREE || model < FitModelPolynomial ||
        model > FitModelPower || (fixed != 0 && fixed != 1) || spacing < DivisionLinear ||
        spacing > DivisionInverse || rangeStart < 1)
        return false;

    try {
        const bool isFixed = fixed == 1;
        const bool poly = model == FitModelPolynomial;
        const bool logX = UsesLogOfX(model), logY = UsesLogOfY(model);
        const int n = poly ? degree : 1;
        if (isFixed && n == 0) return false;
        count = std::min({count, x->GetItemsInContainer(), y->GetItemsInContainer()});

        // The points of the fitting range whose two values are finite: the lists
        // themselves where every pair is, else a copy of those that are.
        const int last = (rangeEnd == -1 || rangeEnd > count) ? count : rangeEnd;
        const std::size_t span = last >= rangeStart ? std::size_t(last - rangeStart + 1) : 0;
        const double* px = span ? x->data() + (rangeStart - 1) : nullptr;
        const double* py = span ? y->data() + (rangeStart - 1) : nullptr;
        double xMin = kMax, xMax = -kMax, yMin = kMax, yMax = -kMax;
        std::size_t N = 0;
        for (std::size_t k = 0; k < span; ++k) {
            if (Overflows(px[k]) || Overflows(py[k])) continue;
            ++N;
            xMin = std::min(xMin, px[k]);
            xMax = std::max(xMax, px[k]);
            yMin = std::min(yMin, py[k]);
            yMax = std::max(yMax, py[k]);
        }
        if (N == 0) return false;
        std::vector<double> keptX, keptY;
        if (N < span) {
            keptX.reserve(N);
            keptY.reserve(N);
            for (std::size_t k = 0; k < span; ++k) {
                if (Overflows(px[k]) || Overflows(py[k])) continue;
                keptX.push_back(px[k]);
                keptY.push_back(py[k]);
            }
            px = keptX.data();
            py = keptY.data();
        }

        // Logarithms of values that are not positive: under the program's
        // math-error rule ln gives +INF there, which fails the fit at its first
        // overflow test; refused here before any work.
        if (isFixed && logX && !(x0 > 0)) return false;
        if (isFixed && logY && !(y0 > 0)) return false;
        if (logX && !(xMin > 0)) return false;
        if (logY && !(yMin > 0)) return false;
        auto W = [&](double v) { return logX ? std::log(Real(v)) : Real(v); };
        auto T = [&](double v) { return logY ? std::log(Real(v)) : Real(v); };

        Basis basis;
        basis.n = n;
        const int u = isFixed ? n : n + 1, q = n + 1;
        const Real wMin = W(xMin), wMax = W(xMax);
        Real half = (wMax - wMin) / 2;
        basis.m = double((wMin + wMax) / 2);
        if (wMin <= 0 && wMax >= 0) {
            basis.m = 0;
            half = std::max(-wMin, wMax);
        }
        int e = 0;
        if (half > 0) std::frexp(half, &e);
        basis.s = std::ldexp(Real(1), e);
        const Real is = 1 / basis.s, m = basis.m;
        const Real w0 = isFixed ? W(x0) : 0;
        // z0 and what its subtraction rounded away (exactly, by the sum's
        // error-free transformation); ln x0 has a rounding of its own.
        const Real offset = w0 - m, offsetPart = offset - w0;
        const Real offsetError = (w0 - (offset - offsetPart)) + (-m - offsetPart);
        const Real dz0 = (std::fabs(offsetError) + (logX ? 2 * kUnit * std::fabs(w0) : 0)) * is;
        if (isFixed) basis.Through(offset * is, T(y0));
        const Real z0 = basis.z0, t0 = basis.t0;

        // The least squares by Householder reflections in long double: the
        // condition of the basis enters the solution once, not squared as in
        // the normal equations.
        HouseholderLsq factor(u);
        for (std::size_t k = 0; k < N; ++k) {
            const Real z = (W(px[k]) - m) * is;
            if (isFixed) factor.AddPowers(z - z0, z, T(py[k]) - t0 * basis.Ell(z));
            else factor.AddPowers(1, z, T(py[k]));
        }
        factor.Finish();
        Real b[kMaxUnknowns];
        if (!factor.Solve(b)) return false;
        Real theta[kMaxUnknowns], A[kMaxUnknowns];
        basis.PowersOfZ(b, t0, theta);
        std::copy(theta, theta + q, A);
        basis.PowersOfW(A);

        // How far the answer can be from the exact least squares of the data as
        // stored. The reflections are backward stable: b solves exactly a
        // problem whose columns C_j and target t moved by a few units of long
        // double's precision of their lengths. To first order, with G = R'R and
        // r = t - C b, such changes dC, dt move the coefficient A_k by
        //   sum_j dC_j . (L_kj r - b_j h_k) + dt . h_k,
        // with L = T G^-1 (T carries b to the coefficients) and h_k = C L_k'.
        // As C'r = 0, |L_kj r - b_j h_k|^2 = L_kj^2 |r|^2 + b_j^2 |h_k|^2, and
        // |h_k|^2 = (T G^-1 T')_kk: the bound needs R, not the points again.
        Real rInv[kMaxUnknowns][kMaxUnknowns] = {};
        for (int i = u - 1; i >= 0; --i) {
            rInv[i][i] = 1 / factor.R(i, i);
            for (int j = i + 1; j < u; ++j) {
                Real sum = 0;
                for (int k = i + 1; k <= j; ++k) sum += factor.R(i, k) * rInv[k][j];
                rInv[i][j] = -sum * rInv[i][i];
            }
        }
        Real toA[kMaxUnknowns][kMaxUnknowns], L[kMaxUnknowns][kMaxUnknowns], h[kMaxUnknowns];
        for (int j = 0; j < u; ++j) {
            Real unit[kMaxUnknowns] = {}, a[kMaxUnknowns];
            unit[j] = 1;
            basis.PowersOfZ(unit, 0, a);
            basis.PowersOfW(a);
            for (int k = 0; k < q; ++k) toA[k][j] = a[k];
        }
        for (int k = 0; k < q; ++k) {
            Real M[kMaxUnknowns];  // row k of T R^-1
            h[k] = 0;
            for (int l = 0; l < u; ++l) {
                Real sum = 0;
                for (int j = 0; j <= l; ++j) sum += toA[k][j] * rInv[j][l];
                M[l] = sum;
                h[k] += sum * sum;
            }
            h[k] = std::sqrt(h[k]);
            for (int j = 0; j < u; ++j) {
                Real sum = 0;
                for (int l = j; l < u; ++l) sum += M[l] * rInv[j][l];
                L[k][j] = sum;
            }
        }
        // The reflections' own rounding: kSteps units of each column's length
        // and of the target's. The targets also carry the rounding of ln y and
        // of t0 ell(z) (T_n by its recurrence); the basis that of z (relative,
        // and for ln x one of ln x itself), which moves a point as its target
        // moving by p'(z_i) dz_i would (p the whole fit), and the columns by
        // their slopes times dz_i, against the residual. Bounds taken per point
        // are summed over the N of them: times sqrt N for a length.
        const Real rootN = std::sqrt(Real(N)), rho = factor.ResidualNorm(), kSteps = Steps(N);
        const Real wAbs = std::max(std::fabs(wMin), std::fabs(wMax));
        const Real dzAbs = logX ? 2 * wAbs * is : 0;  // of dz, beyond |z|, in units
        const Real ellMax = basis.chebyshev ? 1 / std::fabs(basis.atZ0) : 1;
        // The length over the points of a polynomial P in z (degree <= n): in
        // the columns' coefficients a its values are Q R a; through a fixed
        // point P = P(z0) ell + (z - z0) a.
        auto length = [&](const Real* P) {
            Real a[kMaxUnknowns] = {}, beside = 0;
            if (!isFixed) {
                std::copy(P, P + q, a);
            } else {
                Real rest[kMaxUnknowns] = {}, atZ0 = 0;
                for (int j = n; j >= 0; --j) atZ0 = atZ0 * z0 + P[j];
                for (int j = 0; j <= n; ++j) rest[j] = P[j] - atZ0 * basis.ell[j];
                // rest / (z - z0), from the end that keeps its digits.
                if (std::fabs(z0) <= 1) {
                    a[n - 1] = rest[n];
                    for (int j = n - 1; j >= 1; --j) a[j - 1] = rest[j] + z0 * a[j];
                } else {
                    a[0] = -rest[0] / z0;
                    for (int j = 1; j < n; ++j) a[j] = (a[j - 1] - rest[j]) / z0;
                }
                beside = std::fabs(atZ0) * rootN * ellMax;
            }
            Real sum = 0;
            for (int i = 0; i < u; ++i) {
                Real v = 0;
                for (int j = i; j < u; ++j) v += factor.R(i, j) * a[j];
                sum += v * v;
            }
            return std::sqrt(sum) + beside;
        };
        // z P' and P' of a polynomial P in z: how far the rounding of z moves it.
        auto moved = [&](const Real* P) {
            Real zSlope[kMaxUnknowns], slope[kMaxUnknowns] = {};
            for (int j = 0; j <= n; ++j) zSlope[j] = j * P[j];
            for (int j = 0; j < n; ++j) slope[j] = (j + 1) * P[j + 1];
            return kUnit * (length(zSlope) + (logX ? dzAbs * length(slope) : 0));
        };
        Real colNorm[kMaxUnknowns];
        for (int j = 0; j < u; ++j) {
            Real sum = 0;
            for (int i = 0; i <= j; ++i) sum += factor.R(i, j) * factor.R(i, j);
            colNorm[j] = std::sqrt(sum);
        }
        Real tNorm = rho * rho;
        for (int i = 0; i < u; ++i) tNorm += factor.Z(i) * factor.Z(i);
        tNorm = std::sqrt(tNorm);
        const Real tLog = logY ? std::max(std::fabs(T(yMin)), std::fabs(T(yMax))) : 0;
        Real tErr = kUnit * (kSteps * tNorm + rootN * 2 * tLog) + moved(theta);
        if (basis.chebyshev) tErr += kUnit * rootN * std::fabs(t0) * ellMax * (n * n + 2);
        Real err[kMaxUnknowns];
        for (int k = 0; k < q; ++k) {
            Real sum = tErr * h[k], columns[kMaxUnknowns];
            for (int j = 0; j < u; ++j)
                sum += kUnit * kSteps * colNorm[j] * std::sqrt(L[k][j] * L[k][j] * rho * rho + b[j] * b[j] * h[k] * h[k]);
            basis.PowersOfZ(L[k], 0, columns);
            err[k] = sum + rho * moved(columns);
        }
        // Through a fixed point its own rounding moves the curve's constraint:
        // t0 moves the coefficients by T v, v the fit of (z0, 1) to targets
        // -ell(z) (|T v| <= |T ell| + |h| |ell| over the points); z0 by the
        // slope p'(z0) times that, and by the constraint's multiplier (the sum
        // of the residuals, at most sqrt N |r|) times L z0^j.
        if (isFixed) {
            Real tEll[kMaxUnknowns], slope0 = 0;
            std::copy(basis.ell, basis.ell + q, tEll);
            basis.PowersOfW(tEll);
            for (int j = n; j >= 1; --j) slope0 = slope0 * z0 + Real(j) * theta[j];
            const Real dt0 = logY ? 2 * kUnit * std::fabs(t0) : 0;
            for (int k = 0; k < q; ++k) {
                const Real v = std::fabs(tEll[k]) + h[k] * rootN * ellMax;
                Real viaPowers = 0, power = 1;
                for (int j = 0; j < u; ++j, power *= z0) viaPowers += L[k][j] * power;
                err[k] += dz0 * (rootN * rho * std::fabs(viaPowers) + std::fabs(slope0) * v) + dt0 * v;
            }
        }
        // The rounding of carrying the polynomial in z to powers of w: each
        // step of the shift by m rounds a sum of terms no larger than those of
        // the same shift on their magnitudes.
        {
            Real size[kMaxUnknowns], wrong[kMaxUnknowns];
            for (int j = 0; j < q; ++j) {
                size[j] = std::fabs(theta[j]);
                wrong[j] = 0;
                if (isFixed)
                    wrong[j] = std::fabs(t0 * basis.ell[j]) * (n + 2) + 2 * (j >= 1 ? std::fabs(b[j - 1]) : 0) +
                               2 * (j < n ? std::fabs(z0 * b[j]) : 0);
            }
            basis.MagnitudesOfW(size);
            basis.MagnitudesOfW(wrong);
            for (int k = 0; k < q; ++k) err[k] += kUnit * (2 * n * size[k] + wrong[k]);
        }
        // Through a fixed point at x = 0 the constant term is y0 itself.
        if (poly && isFixed && x0 == 0) {
            A[0] = Real(y0);
            err[0] = 0;
        }

        // The coefficients as doubles, each with the error it can have, its
        // own rounding included: a coefficient that matters must be right to 4
        // significant digits. One matters unless its whole term (at the
        // farthest w) stays below 1e-7 of the largest |t|, as do the zero
        // coefficients of an even or odd curve, which rounding leaves as tiny
        // numbers. The intercept of the models through ln y is ln A, whose
        // absolute error is a relative one of A; the same for ln B of the
        // geometric model.
        Real tAbs = logY ? 1 : Real(std::max(std::fabs(yMin), std::fabs(yMax)));
        Real wFar = wAbs;
        if (isFixed) {
            wFar = std::max(wFar, std::fabs(w0));
            if (!logY) tAbs = std::max(tAbs, std::fabs(t0));
        }
        Real influence = 1;
        for (int i = 0; i < q; ++i, influence *= wFar) {
            const bool logScale = !poly && ((i == 0 && logY) || (i == 1 && model == FitModelGeometric));
            const Real v = logScale ? std::exp(A[i]) : A[i];
            if (!(std::fabs(v) <= Real(kMax))) return false;
            const double shown = double(v);
            const Real rounding = std::fabs(Real(shown) - v);
            bool right;
            if (logScale) {
                right = err[i] + 2 * kUnit + rounding / v <= kFourDigits;
            } else {
                const Real e = err[i] + rounding, a = std::fabs(v);
                right = e <= kFourDigits * a || (a + e) * influence <= kNegligible * tAbs;
            }
            if (!right) return false;
            coeff[i] = shown;
        }

        // The fitted curve. A polynomial is evaluated in the basis it was
        // fitted in: its power form about x = 0 can hold terms far larger than
        // the curve (data far from the origin), whose rounding would swamp it.
        if (!FitOutputPositions(outX, outStart, outEnd, divisions, spacing, false)) return false;
        outY->Flush();
        const int points = outX->GetItemsInContainer();
        for (int k = 0; k < points; ++k) {
            const double xv = (*outX)[outX->LowerBound() + k];
            double yv;
            if (poly) {
                const Real z = (Real(xv) - m) * is;
                Real v = 0;
                for (int j = u - 1; j >= 0; --j) v = v * z + b[j];
                yv = double(isFixed ? t0 * basis.Ell(z) + (z - z0) * v : v);
            } else {
                yv = ModelValue(model, coeff[0], coeff[1], xv);
            }
            if (Overflows(yv)) return false;
            outY->Add(yv);
        }

        // Correlation coefficient of a free fit, in the fitted variables (for
        // models 2, 4 and 5 in ln y). The first column is constant, so the
        // reflections' target beyond it holds the values about their mean: the
        // spread is its length, the residual what no column explains. Data
        // without spread is reproduced exactly by every free model: 0/0 there,
        // and a rounding excess of SSres over SStot, would otherwise give no
        // number or +INF.
        if (!isFixed) {
            const Real resid = factor.ResidualNorm();
            Real spread = resid * resid;
            for (int j = 1; j < u; ++j) spread += factor.Z(j) * factor.Z(j);
            double r = 1.0;
            if (yMin != yMax && spread > 0) {
                const Real ratio = 1 - resid * resid / spread;
                r = ratio > 0 ? double(std::sqrt(ratio)) : 0.0;
            }
            *corr = r;
        }
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}
