// Linear least squares in quadruple precision for the fit tests: the exact
// solution of a problem, how far its data determine it, and how far the
// solver's method can miss it, computed here on their own and not by the
// solver's code.
//
// Every model is a straight line or a polynomial in the fitted variables
// (w = x or ln x, t = y or ln y), optionally constrained to pass through
// (w0, t0). It is solved in the basis the solver's method fits in: z = (w - m) / s
// with m the middle of the w as a double (0 when they hold 0) and s a power of
// two; the columns z^j, or through a fixed point (z - z0) z^j fitted to
// t - t0 ell(z), where ell = 1, or T_n(z) / T_n(z0) for |z0| > 1. The normal
// equations are solved in quadruple precision and refined from the residuals.
#pragma once

#include "fitting/linearfit.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace linexact {

using Quad = __float128;

inline Quad Abs(Quad v) { return v < 0 ? -v : v; }

// Square root: long double's, then one Newton step.
inline Quad Sqrt(Quad v) {
    if (!(v > 0)) return 0;
    const Quad r = std::sqrt((long double)v);
    return (r + v / r) / 2;
}

inline bool LogOfX(int model) { return model == FitModelLogarithmic || model == FitModelPower; }
inline bool LogOfY(int model) {
    return model == FitModelExponential || model == FitModelGeometric || model == FitModelPower;
}

struct Problem {
    int model = FitModelPolynomial;
    int degree = 1;
    bool fixed = false;
    double x0 = 0, y0 = 0;
    std::vector<double> x, y;
};

// The unit of the solver's working precision (long double) and how many of
// them its reflections move a column or the target by, relative to its length,
// for N points: backward stable, they answer a problem so changed; their
// rounding grows with the blocks of points folded into the triangle.
constexpr long double kMethodUnit = LDBL_EPSILON / 2;
inline double MethodSteps(std::size_t N) { return 4 + std::sqrt(double(N)) / 8; }

// The coefficients compared: A0 .. An of a polynomial; for models 2 to 5 the
// intercept and slope of the line in the fitted variables (ln A for the models
// through ln y, ln B for the geometric one).
struct Exact {
    bool solved = false;
    std::vector<Quad> coeff;
    // What one unit in the last place of every stored value (each x and y, and
    // x0 and y0 of a fixed point) can move each coefficient, each value moving
    // the way that moves it most: how far the data determine it.
    std::vector<Quad> change;
    // How far the method can miss each: the first-order change when its
    // columns and target move by MethodSteps(N) units of their lengths, each in
    // the direction that moves the coefficient most; the rounding of z (and of
    // ln x), of ln y, of the fixed point; and of carrying the polynomial in z
    // to powers of w.
    std::vector<Quad> method;
};

// The spacing of doubles at |v|.
inline Quad Unit(double v) {
    const double a = std::fabs(v);
    return Quad(std::nextafter(a, HUGE_VAL)) - Quad(a);
}

inline Exact Solve(const Problem& p) {
    const bool poly = p.model == FitModelPolynomial, logX = LogOfX(p.model), logY = LogOfY(p.model);
    const int n = poly ? p.degree : 1, q = n + 1, u = p.fixed ? n : q;
    const std::size_t N = p.x.size();
    const Quad unit = Quad(kMethodUnit);
    Exact out;
    if (N == 0) return out;
    auto wOf = [&](double v) { return logX ? std::log((long double)v) : (long double)v; };
    auto tOf = [&](double v) { return logY ? Quad(std::log((long double)v)) : Quad(v); };
    // How far w and t move when x and y move by one unit.
    auto wUnit = [&](double v) { return logX ? Unit(v) / Quad(v) : Unit(v); };
    auto tUnit = [&](double v) { return logY ? Unit(v) / Quad(v) : Unit(v); };

    long double lo = wOf(p.x[0]), hi = lo;
    for (double v : p.x) {
        lo = std::min(lo, wOf(v));
        hi = std::max(hi, wOf(v));
    }
    double mid = double((lo + hi) / 2);
    long double half = (hi - lo) / 2;
    if (lo <= 0 && hi >= 0) {
        mid = 0;
        half = std::max(-lo, hi);
    }
    int e = 0;
    if (half > 0) std::frexp(half, &e);
    const Quad m = mid, s = Quad(std::ldexp(1.0L, e));
    auto zOf = [&](double v) { return (Quad(wOf(v)) - m) / s; };
    const Quad z0 = p.fixed ? zOf(p.x0) : 0, t0 = p.fixed ? tOf(p.y0) : 0;
    const bool chebyshev = p.fixed && Abs(z0) > 1;
    auto chebyshevT = [&](Quad z) {
        Quad before = 1, t = z;
        for (int k = 1; k < n; ++k) {
            const Quad next = 2 * z * t - before;
            before = t;
            t = next;
        }
        return t;
    };
    const Quad atZ0 = chebyshev ? chebyshevT(z0) : 1;
    auto ell = [&](Quad z) { return chebyshev ? chebyshevT(z) / atZ0 : Quad(1); };
    // A point's columns, their slopes in z, and its target.
    auto columns = [&](Quad z, Quad* c, Quad* dc) {
        Quad power = 1, before = 0;
        for (int j = 0; j < u; ++j) {
            c[j] = p.fixed ? (z - z0) * power : power;
            dc[j] = p.fixed ? power + Quad(j) * (z - z0) * before : Quad(j) * before;
            before = power;
            power *= z;
        }
    };
    auto target = [&](std::size_t i) { return tOf(p.y[i]) - t0 * ell(zOf(p.x[i])); };

    // The normal equations by Cholesky, refined from the residuals.
    Quad g[12][12] = {}, c[12], dc[12];
    for (std::size_t i = 0; i < N; ++i) {
        columns(zOf(p.x[i]), c, dc);
        for (int r = 0; r < u; ++r)
            for (int k = 0; k < u; ++k) g[r][k] += c[r] * c[k];
    }
    Quad chol[12][12] = {};
    for (int i = 0; i < u; ++i)
        for (int j = 0; j <= i; ++j) {
            Quad v = g[i][j];
            for (int k = 0; k < j; ++k) v -= chol[i][k] * chol[j][k];
            if (i == j && !(v > 0)) return out;
            chol[i][j] = i == j ? Sqrt(v) : v / chol[j][j];
        }
    auto solve = [&](const Quad* rhs, Quad* x) {
        Quad v[12];
        for (int i = 0; i < u; ++i) {
            v[i] = rhs[i];
            for (int k = 0; k < i; ++k) v[i] -= chol[i][k] * v[k];
            v[i] /= chol[i][i];
        }
        for (int i = u - 1; i >= 0; --i) {
            for (int k = i + 1; k < u; ++k) v[i] -= chol[k][i] * v[k];
            v[i] /= chol[i][i];
        }
        std::copy(v, v + u, x);
    };
    Quad b[12] = {};
    for (int pass = 0; pass < 4; ++pass) {
        Quad rhs[12] = {}, step[12];
        for (std::size_t i = 0; i < N; ++i) {
            columns(zOf(p.x[i]), c, dc);
            Quad r = target(i);
            for (int j = 0; j < u; ++j) r -= c[j] * b[j];
            for (int j = 0; j < u; ++j) rhs[j] += c[j] * r;
        }
        solve(rhs, step);
        for (int j = 0; j < u; ++j) b[j] += step[j];
    }

    // The polynomial in z (theta), from b and t0 ell, and the coefficients: theta
    // divided by s^j, then moved from powers of w - m to powers of w.
    Quad ellPowers[12] = {1};
    if (chebyshev) {
        Quad before[12] = {1}, now[12] = {0, 1}, next[12];
        for (int k = 1; k < n; ++k) {
            for (int j = 0; j <= k + 1; ++j) next[j] = (j > 0 ? 2 * now[j - 1] : 0) - before[j];
            std::copy(now, now + 12, before);
            std::copy(next, next + k + 2, now);
        }
        for (int j = 0; j < q; ++j) ellPowers[j] = now[j] / atZ0;
    }
    auto toTheta = [&](const Quad* bb, Quad tt0, Quad* theta) {
        for (int j = 0; j < q; ++j)
            theta[j] = p.fixed ? tt0 * ellPowers[j] + (j >= 1 ? bb[j - 1] : 0) - (j < n ? z0 * bb[j] : 0) : bb[j];
    };
    auto shift = [&](Quad* a, Quad centre) {
        Quad sj = 1;
        for (int j = 0; j < q; ++j, sj *= s) a[j] /= sj;
        for (int i = 0; i < n; ++i)
            for (int j = n - 1; j >= i; --j) a[j] -= centre * a[j + 1];
    };
    Quad theta[12];
    toTheta(b, t0, theta);
    out.coeff.assign(theta, theta + q);
    shift(out.coeff.data(), m);
    // L = (b to the coefficients) G^-1, by columns: a change g of the gradient
    // C'(t - C b) moves the coefficients by L g.
    Quad L[12][12];
    for (int j = 0; j < u; ++j) {
        Quad ej[12] = {}, col[12], a[12];
        ej[j] = 1;
        solve(ej, col);
        toTheta(col, 0, a);
        shift(a, m);
        for (int k = 0; k < q; ++k) L[k][j] = a[k];
    }

    // Point by point. A change of t_i moves the gradient by c_i, so the
    // coefficients by h_i = L c_i; one of z_i by dc_i r_i - c_i p'(z_i), p the
    // whole fit (t0 ell included).
    out.change.assign(std::size_t(q), 0);
    out.method.assign(std::size_t(q), 0);
    Quad colSq[12] = {}, tSq = 0, rr = 0, hh[12] = {}, rh[12] = {}, hEll[12] = {}, residuals = 0;
    for (std::size_t i = 0; i < N; ++i) {
        const Quad z = zOf(p.x[i]);
        columns(z, c, dc);
        const Quad t = target(i);
        Quad r = t, slope = 0, power = 1;
        for (int j = 0; j < u; ++j) r -= c[j] * b[j];
        for (int j = 1; j <= n; ++j, power *= z) slope += Quad(j) * theta[j] * power;
        for (int j = 0; j < u; ++j) colSq[j] += c[j] * c[j];
        tSq += t * t;
        rr += r * r;
        residuals += r;
        // The method's rounding of z: relative, and for ln x that of ln x.
        const Quad zRounding = unit * (Abs(z) + (logX ? 2 * Abs(Quad(wOf(p.x[i]))) / s : 0));
        const Quad tRounding = logY ? 2 * unit * Abs(tOf(p.y[i])) : 0;
        for (int k = 0; k < q; ++k) {
            Quad h = 0, gz = 0;
            for (int j = 0; j < u; ++j) {
                h += L[k][j] * c[j];
                gz += L[k][j] * (dc[j] * r - c[j] * slope);
            }
            hh[k] += h * h;
            rh[k] += r * h;
            hEll[k] += h * ell(z);
            out.change[std::size_t(k)] += Abs(h) * tUnit(p.y[i]) + Abs(gz) * wUnit(p.x[i]) / s;
            out.method[std::size_t(k)] += Abs(h) * tRounding + Abs(gz) * zRounding;
        }
    }
    for (int k = 0; k < q; ++k) {
        // |dt| |h_k| + sum_j |dC_j| |L_kj r - b_j h_k|, the lengths over the points.
        Quad sum = Sqrt(tSq) * Sqrt(hh[k]);
        for (int j = 0; j < u; ++j)
            sum += Sqrt(colSq[j]) * Sqrt(L[k][j] * L[k][j] * rr - 2 * L[k][j] * b[j] * rh[k] + b[j] * b[j] * hh[k]);
        out.method[std::size_t(k)] += Quad(MethodSteps(N)) * unit * sum;
    }
    // Through a fixed point, t0 moves the coefficients by T v, v the fit
    // through (z0, 1) of targets 0: ell less the fit of ell; z0 by the
    // constraint's multiplier (the sum of the residuals) times L z0^j, and by
    // p'(z0) T v.
    if (p.fixed) {
        const Quad dz0 = (Abs(Quad(wOf(p.x0)) - m - Quad((long double)wOf(p.x0) - (long double)mid)) +
                          (logX ? 2 * unit * Abs(Quad(wOf(p.x0))) : 0)) /
                         s;
        const Quad dt0 = logY ? 2 * unit * Abs(t0) : 0;
        Quad tEll[12], slope0 = 0;
        std::copy(ellPowers, ellPowers + q, tEll);
        shift(tEll, m);
        for (int j = n; j >= 1; --j) slope0 = slope0 * z0 + Quad(j) * theta[j];
        for (int k = 0; k < q; ++k) {
            const Quad v = tEll[k] - hEll[k];
            Quad viaPowers = 0, power = 1;
            for (int j = 0; j < u; ++j, power *= z0) viaPowers += L[k][j] * power;
            const Quad byZ0 = Abs(residuals * viaPowers + slope0 * v);
            out.change[std::size_t(k)] += byZ0 * wUnit(p.x0) / s + Abs(v) * tUnit(p.y0);
            out.method[std::size_t(k)] += byZ0 * dz0 + Abs(v) * dt0;
        }
    }
    // Carrying theta to powers of w: each step rounds a sum no larger than the
    // same shift makes of the magnitudes.
    Quad size[12];
    for (int j = 0; j < q; ++j) size[j] = Abs(theta[j]);
    shift(size, -Abs(m));
    for (int k = 0; k < q; ++k) out.method[std::size_t(k)] += 2 * n * unit * size[k];
    // Through (0, y0) the constant term is y0 itself.
    if (poly && p.fixed && p.x0 == 0) {
        out.coeff[0] = t0;
        out.method[0] = 0;
    }
    out.solved = true;
    return out;
}

// What makes a coefficient matter: its whole term at the farthest w against the
// largest |t|, and whether it is compared as a logarithm (an absolute error).
struct Weights {
    std::vector<Quad> influence;
    std::vector<bool> logScale;
    Quad size = 1;
};

inline Weights WeightsOf(const Problem& p) {
    const bool poly = p.model == FitModelPolynomial;
    auto wOf = [&](double v) { return LogOfX(p.model) ? std::log((long double)v) : (long double)v; };
    long double wAbs = p.fixed ? std::fabs(wOf(p.x0)) : 0, yAbs = p.fixed ? std::fabs(p.y0) : 0;
    for (double v : p.x) wAbs = std::max(wAbs, std::fabs(wOf(v)));
    for (double v : p.y) yAbs = std::max<long double>(yAbs, std::fabs(v));
    Weights w;
    const int q = poly ? p.degree + 1 : 2;
    Quad influence = 1;
    for (int i = 0; i < q; ++i, influence *= Quad(wAbs)) w.influence.push_back(influence);
    w.logScale.assign(std::size_t(q), false);
    if (!poly) {
        w.logScale[0] = LogOfY(p.model);
        w.logScale[1] = p.model == FitModelGeometric;
    }
    w.size = poly || !LogOfY(p.model) ? Quad(yAbs) : Quad(1);
    return w;
}

constexpr double kSevenDigits = 1e-7;
constexpr double kFourDigits = 1e-4;

// Whether a coefficient of this size has a whole term, at the farthest w, below
// 1e-7 of the largest |t| (for the models through ln y, of 1).
inline bool Negligible(const Weights& w, std::size_t i, Quad size) {
    return size * w.influence[i] <= Quad(kSevenDigits) * w.size;
}

// The worst relative error of the coefficients that matter (see Weights): 0 for
// one whose whole term, got or wanted, is negligible, and infinity for a wrong
// one that should be 0.
inline double WorstError(const Problem& p, const std::vector<Quad>& got, const Exact& want) {
    const Weights w = WeightsOf(p);
    double worst = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
        const Quad err = Abs(got[i] - want.coeff[i]);
        double e = 0;
        if (w.logScale[i]) e = double(err);
        else if (Negligible(w, i, std::max(Abs(got[i]), Abs(want.coeff[i])))) e = 0;
        else e = want.coeff[i] == 0 ? HUGE_VAL : double(err / Abs(want.coeff[i]));
        worst = std::max(worst, e);
    }
    return worst;
}

// The same for a bound on the change of each coefficient (Exact::change or
// Exact::method): the data determine every coefficient to 7 significant digits
// when WorstChange(p, e, e.change) is at most 1e-7.
inline double WorstChange(const Problem& p, const Exact& e, const std::vector<Quad>& change) {
    const Weights w = WeightsOf(p);
    double worst = 0;
    for (std::size_t i = 0; i < e.coeff.size(); ++i) {
        const Quad v = Abs(e.coeff[i]), d = change[i];
        double r = 0;
        if (w.logScale[i]) r = double(d);
        else if (Negligible(w, i, v + d)) r = 0;
        else r = v == 0 ? HUGE_VAL : double(d / v);
        worst = std::max(worst, r);
    }
    return worst;
}

// How closely a double can show the coefficients that matter: the worst half
// spacing of doubles at one (at A and B of the models, not their logarithms),
// relative to it; infinity for one beyond a double's range. Only subnormal
// coefficients come near 4 digits.
inline double Shown(const Problem& p, const Exact& e) {
    const Weights w = WeightsOf(p);
    double worst = 0;
    for (std::size_t i = 0; i < e.coeff.size(); ++i) {
        const long double v = w.logScale[i] ? std::exp((long double)e.coeff[i]) : (long double)e.coeff[i];
        if (!w.logScale[i] && Negligible(w, i, Abs(e.coeff[i]))) continue;
        if (!(std::fabs(v) <= DBL_MAX) || v == 0) return HUGE_VAL;
        worst = std::max(worst, double(Unit(double(v)) / 2 / Quad(std::fabs(v))));
    }
    return worst;
}

// The solver's answer as the compared coefficients.
inline std::vector<Quad> Reported(const Problem& p, const double* coeff) {
    if (p.model == FitModelPolynomial) return std::vector<Quad>(coeff, coeff + p.degree + 1);
    const Quad a = LogOfY(p.model) ? Quad(std::log((long double)coeff[0])) : Quad(coeff[0]);
    const Quad b = p.model == FitModelGeometric ? Quad(std::log((long double)coeff[1])) : Quad(coeff[1]);
    return {a, b};
}

// One answer of the solver (answered or refused) against the exact solution.
struct Verdict {
    bool solved = false, answered = false;
    double data = 0;    // the worst relative change the data allow
    double method = 0;  // the worst relative error the method can make
    double shown = 0;   // the worst relative rounding a double makes of it
    double error = 0;   // the worst relative error of the answer
    // Whether a double can show the answer to 4 digits, with the slack below.
    bool Showable() const;
};

inline Verdict Judge(const Problem& p, bool answered, const double* coeff) {
    Verdict v;
    const Exact want = Solve(p);
    v.solved = want.solved;
    v.answered = answered;
    if (!v.solved) return v;
    v.shown = Shown(p, want);
    v.data = WorstChange(p, want, want.change);
    v.method = WorstChange(p, want, want.method);
    if (answered) v.error = WorstError(p, Reported(p, coeff), want);
    return v;
}

// What is wrong with a verdict, or "": a refusal where the method and a double
// give the answer to 4 digits (the solver's own bound of the method's error may
// exceed the one here by up to kBoundSlack), or an answer wrong in its fourth
// digit or short of the digits the data give, up to 7 (and up to what a double
// can show).
constexpr double kBoundSlack = 2;

inline bool Verdict::Showable() const { return shown * kBoundSlack <= kFourDigits; }

inline std::string Fault(const Verdict& v) {
    char text[160] = "";
    if (!v.solved)
        std::snprintf(text, sizeof text, "the exact solution could not be found");
    else if (!v.answered && (v.method + v.shown) * kBoundSlack <= kFourDigits)
        std::snprintf(text, sizeof text, "refused, though the method answers it to %.2f digits", -std::log10(v.method));
    else if (v.answered && (v.error > kFourDigits || v.error > std::max(kSevenDigits, v.data) + v.shown))
        std::snprintf(text, sizeof text, "relative error %.3g where the data allow %.3g and the method %.3g", v.error,
                      v.data, v.method);
    return text;
}

}  // namespace linexact
