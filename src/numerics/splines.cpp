/*
 * Samples smooth curves from the drawable input points and appends them to the output arrays. Each
 * curve routine first filters the input through CollectValid and checks the point count, the mode
 * and the sample total. It then solves for the spline coefficients (SplineSolve,
 * PeriodicSplineSolve) or blends control points directly (BSplineBlend), reserves room in the
 * outputs, and evaluates sample by sample while polling the Escape check. It stops at the first
 * failure mark or NaN. Filtered points and coefficients live in local vectors, and an
 * out-of-memory exception is turned into a 0 result.
 */
#include "numerics/splines.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <new>
#include <vector>

#include "platform/escape.h"

namespace kv {

namespace {

// Samples between two polls of the Escape check.
constexpr long long kPollInterval = 10;

// The points that can be drawn, in input order.
struct ValidPoints {
    std::vector<double> x;
    std::vector<double> y;
    int Count() const { return int(x.size()); }
};

void CollectValid(const DoubleArray& x, const DoubleArray& y, ValidPoints* out) {
    // Read no further than both arrays reach.
    int count = std::min(x.GetItemsInContainer(), y.GetItemsInContainer());
    // One slot beyond the count lets ParamSplineCurve append the first point again for a closed
    // curve without growing the vectors.
    out->x.reserve(std::size_t(count) + 1);
    out->y.reserve(std::size_t(count) + 1);
    const double* px = x.data();
    const double* py = y.data();
    for (int k = 0; k < count; ++k) {
        // A NaN passes this test, as it compares false.
        if (std::fabs(px[k]) >= DBL_MAX || std::fabs(py[k]) >= DBL_MAX) continue;
        out->x.push_back(px[k]);
        out->y.push_back(py[k]);
    }
}

// DBL_MAX is the failure mark of the evaluations; a NaN comes from a sample parameter such as 0 *
// (1 / 0).
inline bool BadSample(double v) { return v == DBL_MAX || std::isnan(v); }

// Appends one point; false when the memory for it is missing.
bool AppendPoint(DoubleArray& outX, DoubleArray& outY, double a, double b) {
    // Both a false from Add and a thrown bad_alloc count as missing memory.
    try {
        if (!outX.Add(a)) return false;
        if (!outY.Add(b)) return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Makes room for count more points at once: a long curve then neither copies
// its samples as the outputs grow nor fails half-way for lack of memory.
void ReserveOutput(DoubleArray& outX, DoubleArray& outY, long long count) {
    // The reserve adds to what the outputs already hold, since earlier content stays in front.
    outX.Reserve(std::size_t(outX.GetItemsInContainer()) + std::size_t(count));
    outY.Reserve(std::size_t(outY.GetItemsInContainer()) + std::size_t(count));
}

// The one- and two-point cases of the interpolating splines: the points are
// copied; a failed append does not count as failure.
void CopyPoints(const ValidPoints& p, DoubleArray& outX, DoubleArray& outY) {
    for (int i = 0; i < p.Count(); ++i) AppendPoint(outX, outY, p.x[i], p.y[i]);
}

// The cubic of one interval, in the order of operations the curve is defined by.
inline double IntervalCubic(double s, int i, const double* t, const double* v, const double* z) {
    // z holds second derivatives / 6, so with e = s - t[i] the value is v[i] at e = 0 and v[i + 1]
    // at e = h in exact arithmetic. A zero-width interval gives the failure mark instead of
    // dividing by zero.
    double h = t[i + 1] - t[i];
    if (h == 0.0) return DBL_MAX;
    double e = s - t[i];
    double second = (v[i + 1] - v[i]) / h - (z[i + 1] + z[i] * 2.0) * h;
    double first = (z[i] * 3.0 + ((z[i + 1] - z[i]) * e) / h) * e;
    return v[i] + (first + second) * e;
}

// The interval [t[i], t[i + 1]] that s falls into, over the points 0 .. last.
inline int FindInterval(double s, const double* t, int last) {
    // Finds the first k in 0 .. last with t[k] >= s, then steps back one. For t = {0, 1, 2, 3}, s
    // = 1.5 stops at 2 and gives interval 1, while s = 1 gives interval 0. An s below t[0] gives 0
    // and one beyond t[last] gives last - 1, so the end cubics are extended.
    int lo = 0;
    int hi = last;
    while (lo < hi) {
        int k = (lo + hi) / 2;
        if (t[k] < s)
            lo = k + 1;
        else
            hi = k;
    }
    if (lo > 0) --lo;
    return lo;
}

}  // namespace

int DrawnSplineDivisions(int m, long long segments) {
    if (m < 1) return m;
    m = std::min(m, kSplineMaxDivisions);
    segments = std::max(segments, 1LL);
    // Example: m = 5000 over 2000 segments is first cut to 1000; 2000 * 1000 + 1 exceeds
    // 1,048,576, so m becomes 1,048,575 / 2000 = 524, giving 1,048,001 points.
    if (segments * m + 1 > kSplineMaxCurvePoints)
        m = int(std::max<long long>(1, (kSplineMaxCurvePoints - 1) / segments));
    return m;
}

int SplineSolve(const double* t, const double* v, double* z, int n) {
    if (n < 2) return 0;
    z[0] = 0.0;
    z[n - 1] = 0.0;
    // With both ends zero the solution is all zeros and the value is the straight line; only the
    // interval width can fail.
    if (n == 2) return t[1] - t[0] != 0.0 ? 1 : 0;  // a straight line
    std::vector<double> h(static_cast<std::size_t>(n - 1));
    std::vector<double> d(static_cast<std::size_t>(n));
    // d[i + 1] holds the slope of interval i; from d[1] on, the same slots are later overwritten
    // by the pivots.
    for (int i = 0; i <= n - 2; ++i) {
        h[i] = t[i + 1] - t[i];
        if (h[i] == 0.0) return 0;
        d[i + 1] = (v[i + 1] - v[i]) / h[i];
    }
    // Row 1's right side is a slope difference; d[1] becomes row 1's diagonal only after its slope
    // was read.
    z[1] = (d[2] - d[1]) - z[0] * h[0];
    d[1] = (t[2] - t[0]) * 2.0;
    for (int i = 1; i <= n - 3; ++i) {
        if (d[i] == 0.0) return 0;
        double w = h[i] / d[i];
        // This reads d[i + 1] while it still holds a slope; the next statement turns that slot
        // into the pivot of row i + 1, so the two cannot swap.
        z[i + 1] = (d[i + 2] - d[i + 1]) - z[i] * w;
        d[i + 1] = (t[i + 2] - t[i]) * 2.0 - h[i] * w;
    }
    // With z[n - 1] = 0 this leaves z[n - 2] unchanged; back substitution then runs from row n - 2
    // down to 1.
    z[n - 2] = z[n - 2] - z[n - 1] * h[n - 2];
    for (int i = n - 2; i >= 1; --i) {
        if (d[i] == 0.0) return 0;
        z[i] = (z[i] - z[i + 1] * h[i]) / d[i];
    }
    return 1;
}

double SplineValue(double s, const double* t, const double* v, const double* z, int n) {
    if (n < 2) return DBL_MAX;
    return IntervalCubic(s, FindInterval(s, t, n - 1), t, v, z);
}

int SplineCurve(const DoubleArray& x, const DoubleArray& y, DoubleArray& outX, DoubleArray& outY,
                int m) {
    try {
        ValidPoints p;
        CollectValid(x, y, &p);
        int n = p.Count();
        if (n == 0) return 0;
        // A NaN abscissa has no place on the x axis; the direction test below
        // would not catch one at either end.
        for (double v : p.x)
            if (std::isnan(v)) return 0;
        if (n <= 2) {
            CopyPoints(p, outX, outY);
            return 1;
        }

        // Example: x = {3, 2, 1} has span -2, passes the strict-decrease test and is reversed with
        // y to {1, 2, 3}, as SplineSolve needs increasing t. x = {1, 3, 2} fails the increase
        // test, and x = {1, 2, 1} has zero span.
        double span = p.x[n - 1] - p.x[0];
        if (span > 0.0) {
            for (int i = 0; i <= n - 2; ++i)
                if (!(p.x[i + 1] - p.x[i] > 0.0)) return 0;
        } else if (span < 0.0) {
            for (int j = n - 1; j >= 1; --j)
                if (!(p.x[j] - p.x[j - 1] < 0.0)) return 0;
            std::reverse(p.x.begin(), p.x.end());
            std::reverse(p.y.begin(), p.y.end());
        } else {
            return 0;
        }
        const double* xs = p.x.data();
        const double* ys = p.y.data();

        // The total is formed before solving, so an oversized count fails cheaply; a product of
        // two ints cannot overflow 64 bits. For m = 0 the step below is infinite and the first
        // sample is NaN; for m < 0 the loop does not run.
        long long total = (long long)(n - 1) * m;
        if (total > kSplineMaxSamples) return 0;
        std::vector<double> z(static_cast<std::size_t>(n));
        if (!SplineSolve(xs, ys, z.data(), n)) return 0;

        if (total >= 0) ReserveOutput(outX, outY, total + 1);
        // Rounding may put the last sample a hair beyond xs[n - 1]; FindInterval then picks the
        // last cubic, which extends past its end.
        double step = (xs[n - 1] - xs[0]) / double(total);
        for (long long i = 0; i <= total; ++i) {
            // Polls at samples 0, 10, 20 and so on; a poll answering 1 leaves what was appended so
            // far.
            if (i % kPollInterval == 0 && CheckEscapeAbort() == 1) return 0;
            double a = xs[0] + step * double(i);
            double b = SplineValue(a, xs, ys, z.data(), n);
            if (BadSample(a) || BadSample(b)) return 0;
            if (!AppendPoint(outX, outY, a, b)) return 0;
        }
        return 1;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

// --- Parametric splines ------------------------------------------------------

int PeriodicSplineSolve(const double* t, const double* v, double* z, int n) {
    if (n < 2) return 0;
    std::vector<double> h(static_cast<std::size_t>(n + 1));
    std::vector<double> d(static_cast<std::size_t>(n + 1));
    std::vector<double> w(static_cast<std::size_t>(n + 1));
    for (int i = 0; i <= n - 1; ++i) {
        h[i] = t[i + 1] - t[i];
        if (h[i] == 0.0) return 0;
        w[i] = (v[i + 1] - v[i]) / h[i];
    }
    // w first holds the slopes, with w[n] repeating w[0], so that z[1 .. n] receive the slope
    // changes, z[n] the one across the closing point.
    w[n] = w[0];
    for (int i = 1; i <= n - 1; ++i) d[i] = (t[i + 1] - t[i - 1]) * 2.0;
    d[n] = (h[0] + h[n - 1]) * 2.0;
    for (int i = 1; i <= n; ++i) z[i] = w[i] - w[i - 1];
    // With the slopes used, w becomes the column that multiplies the closing unknown z[0] = z[n]:
    // h[0] in row 1, h[n - 1] in row n - 1, d[n] in row n, zero elsewhere.
    w[1] = h[0];
    w[n - 1] = h[n - 1];
    w[n] = d[n];
    for (int i = 2; i <= n - 2; ++i) w[i] = 0.0;
    for (int i = 1; i <= n - 1; ++i) {
        if (d[i] == 0.0) return 0;
        double q = h[i] / d[i];
        z[i + 1] = z[i + 1] - z[i] * q;
        d[i + 1] = d[i + 1] - h[i] * q;
        w[i + 1] = w[i + 1] - w[i] * q;
    }
    // Row n serves as row 0; the back sweep folds the rows into it, leaving w[0] q = z[0] for the
    // closing value q.
    w[0] = w[n];
    z[0] = z[n];
    for (int i = n - 2; i >= 0; --i) {
        if (d[i + 1] == 0.0) return 0;
        double q = h[i] / d[i + 1];
        z[i] = z[i] - z[i + 1] * q;
        w[i] = w[i] - w[i + 1] * q;
    }
    if (w[0] == 0.0) return 0;
    double q = z[0] / w[0];
    z[0] = q;
    z[n] = q;
    // Each remaining z[i] is solved from its eliminated row with q substituted.
    for (int i = 1; i <= n - 1; ++i) {
        if (d[i] == 0.0) return 0;
        z[i] = (z[i] - w[i] * q) / d[i];
    }
    return 1;
}

double PeriodicSplineValue(double s, const double* t, const double* v, const double* z, int n) {
    if (n < 1) return DBL_MAX;
    double period = t[n] - t[0];
    // A NaN s fails both tests, is not wrapped and yields NaN from the cubic.
    if (s > t[n] || s < t[0]) {
        // Stepping by whole periods would never end for an infinite s, a period
        // that is not positive, or an s so far out that a step leaves it equal.
        if (std::isinf(s) || !(period > 0.0)) return DBL_MAX;
        // Example: with t[0] = 0 and period 1, s = 5e6 + 0.25 becomes 0.25 in one step. fmod keeps
        // the sign, so s = -5e6 - 0.25 becomes -0.25 and the loop below adds one period to give
        // 0.75.
        if (std::fabs(s - t[0]) > 1e6 * period) s = t[0] + std::fmod(s - t[0], period);
    }
    while (s > t[n]) s = s - period;
    while (s < t[0]) s = s + period;
    return IntervalCubic(s, FindInterval(s, t, n), t, v, z);
}

int OpenParamSplineSetup(double* T, const double* X, const double* Y, double* ZX, double* ZY,
                         int n) {
    // For n = 4 the parameters are {0, 1/3, 2/3, 1}; for n = 1 the loops do not run and
    // SplineSolve refuses the single point.
    if (n < 1) return 0;
    T[0] = 0.0;
    for (int i = 1; i <= n - 1; ++i) T[i] = T[i - 1] + 1.0;
    for (int i = 1; i <= n - 1; ++i) {
        if (T[n - 1] == 0.0) return 0;
        T[i] = T[i] / T[n - 1];
    }
    if (!SplineSolve(T, X, ZX, n)) return 0;
    if (!SplineSolve(T, Y, ZY, n)) return 0;
    return 1;
}

void OpenParamSplineValue(double t, double* x, double* y, const double* T, const double* X,
                          const double* Y, const double* ZX, const double* ZY, int n) {
    *x = SplineValue(t, T, X, ZX, n);
    *y = SplineValue(t, T, Y, ZY, n);
}

int ClosedParamSplineSetup(double* T, const double* X, const double* Y, double* ZX, double* ZY,
                           int n) {
    if (n < 1) return 0;
    T[0] = 0.0;
    // For three points plus the repeated first, the parameters are {0, 1/3, 2/3, 1}, so t = 1
    // lands back on the first point.
    for (int i = 1; i <= n; ++i) T[i] = T[i - 1] + 1.0;
    for (int i = 1; i <= n; ++i) {
        if (T[n] == 0.0) return 0;
        T[i] = T[i] / T[n];
    }
    if (!PeriodicSplineSolve(T, X, ZX, n)) return 0;
    if (!PeriodicSplineSolve(T, Y, ZY, n)) return 0;
    return 1;
}

void ClosedParamSplineValue(double t, double* x, double* y, const double* T, const double* X,
                            const double* Y, const double* ZX, const double* ZY, int n) {
    *x = PeriodicSplineValue(t, T, X, ZX, n);
    *y = PeriodicSplineValue(t, T, Y, ZY, n);
}

int ParamSplineCurve(const DoubleArray& x, const DoubleArray& y, DoubleArray& outX,
                     DoubleArray& outY, int mode, int m) {
    try {
        ValidPoints p;
        CollectValid(x, y, &p);
        int n = p.Count();
        if (n == 0) return 0;
        if (n <= 2) {
            CopyPoints(p, outX, outY);
            return 1;
        }
        // The mode is checked only after the one- and two-point copy.
        if (mode != kSplineOpen && mode != kSplineClosed) return 0;
        // Samples 0 .. total: none for a negative count, which is no failure. A
        // count of 0 fails at its first sample, whose parameter 0 * (1 / 0) is
        // not a number.
        long long total = (long long)(n - 1) * m;
        if (total > kSplineMaxSamples) return 0;

        bool closed = mode == kSplineClosed;
        if (closed) {
            // n stays the original point count, which for the closed curve is its number of
            // intervals.
            p.x.push_back(p.x[0]);
            p.y.push_back(p.y[0]);
        }
        // n + 1 slots serve both setups: the open one uses n, the closed one n + 1.
        std::size_t size = std::size_t(n) + 1;
        std::vector<double> T(size), zx(size), zy(size);
        const double* X = p.x.data();
        const double* Y = p.y.data();
        int ok = closed ? ClosedParamSplineSetup(T.data(), X, Y, zx.data(), zy.data(), n)
                        : OpenParamSplineSetup(T.data(), X, Y, zx.data(), zy.data(), n);
        if (!ok) return 0;

        if (total >= 0) ReserveOutput(outX, outY, total + 1);
        // Example: n = 3 and m = 10 give total 20 and t = 0, 0.05, ..., 1. When closed, these 21
        // samples cover three intervals of width 1/3.
        double inv = 1.0 / double(total);
        for (long long i = 0; i <= total; ++i) {
            if (i % kPollInterval == 0 && CheckEscapeAbort() == 1) return 0;
            double t = double(i) * inv;
            double a, b;
            if (closed)
                ClosedParamSplineValue(t, &a, &b, T.data(), X, Y, zx.data(), zy.data(), n);
            else
                OpenParamSplineValue(t, &a, &b, T.data(), X, Y, zx.data(), zy.data(), n);
            if (BadSample(a) || BadSample(b)) return 0;
            if (!AppendPoint(outX, outY, a, b)) return 0;
        }
        return 1;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

// --- B-splines -------------------------------------------------------------

void BSplineBlend(int kind, const double* px, const double* py, double* x, double* y, double t) {
    constexpr double k6 = 1.0 / 6.0;
    constexpr double k12 = 1.0 / 12.0;
    double u = 1.0 - t;
    // c t^2 and c t^3 are formed from the left: (c t) t and ((c t) t) t.
    auto sq = [](double c, double v) { return (c * v) * v; };
    auto cu = [](double c, double v) { return ((c * v) * v) * v; };
    // (1 - 3t) + 3t^2 - t^3, the uniform first weight before its factor.
    double first = ((1.0 - 3.0 * t) + sq(3.0, t)) - cu(1.0, t);
    double w1, w2, w3, w4;
    switch (kind) {
    // At t = 0 kind 1 gives weights 1, 0, 0, 0, so the open curve starts on the first control
    // point.
    case 1:
        w1 = first;
        w2 = k12 * (((36.0 * t) - sq(54.0, t)) + cu(21.0, t));
        w3 = k12 * (sq(18.0, t) - cu(11.0, t));
        w4 = k6 * cu(1.0, t);
        break;
    case 2:
        w1 = first * 0.25;
        w2 = k12 * ((((3.0 * t) + 7.0) - sq(15.0, t)) + cu(7.0, t));
        w3 = k6 * ((((3.0 * t) + 1.0) + sq(3.0, t)) - cu(3.0, t));
        w4 = k6 * cu(1.0, t);
        break;
    // At t = 0 kind 3 gives 1/6, 4/6, 1/6, 0, the uniform weights, so it joins the preceding
    // uniform segment.
    case 3:
        w1 = k6 * first;
        w2 = k6 * ((((3.0 * u) + 1.0) + sq(3.0, u)) - cu(3.0, u));
        w3 = k12 * ((((3.0 * u) + 7.0) - sq(15.0, u)) + cu(7.0, u));
        w4 = cu(1.0, t) * 0.25;
        break;
    // At t = 1 (u = 0) kind 4 gives 0, 0, 0, 1, ending the curve on its last control point.
    case 4:
        w1 = k6 * first;
        w2 = k12 * (sq(18.0, u) - cu(11.0, u));
        w3 = k12 * (((36.0 * u) - sq(54.0, u)) + cu(21.0, u));
        w4 = cu(1.0, t);
        break;
    default:
        w1 = k6 * first;
        w2 = k6 * ((4.0 - sq(6.0, t)) + cu(3.0, t));
        w3 = k6 * ((((3.0 * t) + 1.0) + sq(3.0, t)) - cu(3.0, t));
        w4 = k6 * cu(1.0, t);
        break;
    }
    const double w[4] = {w1, w2, w3, w4};
    double sx = 0.0;
    double sy = 0.0;
    for (int k = 0; k < 4; ++k) {
        sx = sx + px[k] * w[k];
        sy = sy + py[k] * w[k];
    }
    *x = sx;
    *y = sy;
}

int BSplineGenerate(const double* X, const double* Y, DoubleArray& outX, DoubleArray& outY, int n,
                    int mode, int m) {
    if (n < 8 || m < 1 || (mode != kSplineOpen && mode != kSplineClosed)) return 0;
    // Open: n - 3 segments of m samples, the last with one more so that t = 1 is included. Closed:
    // n segments of m + 1 samples. For n = 8 and m = 10 that is 51 or 88.
    long long total = mode == kSplineOpen ? (long long)(n - 3) * m + 1 : (long long)n * (m + 1);
    if (total > kSplineMaxSamples) return 0;
    // This function is callable outside BSplineCurve's try, so the reserve catches on its own.
    try {
        ReserveOutput(outX, outY, total);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    double step = 1.0 / m;
    double px[4], py[4];
    auto segment = [&](int kind, int count) {
        for (int i = 0; i < count; ++i) {
            double a, b;
            BSplineBlend(kind, px, py, &a, &b, i * step);
            if (!AppendPoint(outX, outY, a, b)) return false;
        }
        return true;
    };
    if (mode == kSplineOpen) {
        // For n = 8 the segments j = 0 .. 4 get kinds 1, 2, 0, 3, 4, so the end kinds fall on
        // distinct segments around a uniform one.
        for (int j = 0; j <= n - 4; ++j) {
            int kind;
            if (j == 0)
                kind = 1;
            else if (j == 1)
                kind = 2;
            else if (j == n - 4)
                kind = 4;
            else if (j == n - 5)
                kind = 3;
            else
                kind = 0;
            // Polls only on uniform segments whose index is a multiple of ten; the closed loop
            // below does not poll.
            if (kind == 0 && j % 10 == 0 && CheckEscapeAbort() == 1) return 0;
            for (int k = 0; k < 4; ++k) {
                px[k] = X[j + k];
                py[k] = Y[j + k];
            }
            if (!segment(kind, j == n - 4 ? m + 1 : m)) return 0;
        }
    } else {
        for (int s = 1; s <= n; ++s) {
            for (int k = 0; k < 4; ++k) {
                // Segment s blends points s - 1 .. s + 2 modulo n: with n = 8, segment 8 uses 7,
                // 0, 1 and 2.
                px[k] = X[(s - 1 + k) % n];
                py[k] = Y[(s - 1 + k) % n];
            }
            if (!segment(0, m + 1)) return 0;
        }
    }
    return 1;
}

int BSplineCurve(const DoubleArray& x, const DoubleArray& y, DoubleArray& outX, DoubleArray& outY,
                 int mode, int m) {
    try {
        ValidPoints p;
        CollectValid(x, y, &p);
        int n = p.Count();
        // The limit of eight points is BSplineGenerate's; this test only stops the empty and
        // one-point inputs early.
        if (n < 2) return 0;
        return BSplineGenerate(p.x.data(), p.y.data(), outX, outY, n, mode, m);
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

}  // namespace kv
