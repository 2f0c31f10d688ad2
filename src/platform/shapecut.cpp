#include "platform/shapecut.h"

#include <climits>
#include <cmath>
#include <numbers>

namespace kv::cut {

namespace {

// CutRing for one line and side: where the line crosses an edge, a point
// rounded to the unit.
template <bool Vertical, bool Low>
void CutRingAt(const std::vector<TPoint>& ring, int at, std::vector<TPoint>& out) {
    auto along = [](const TPoint& p) { return Vertical ? p.x : p.y; };
    auto across = [](const TPoint& p) { return Vertical ? p.y : p.x; };
    auto kept = [at, along](const TPoint& p) { return Low ? along(p) <= at : along(p) >= at; };
    out.clear();
    TPoint a = ring.back();
    bool aKept = kept(a);
    for (const TPoint& b : ring) {
        const bool bKept = kept(b);
        if (aKept != bKept) [[unlikely]] {
            // In doubles: a ring cut at a window may span the whole int range.
            const double t = (double(at) - along(a)) / (double(along(b)) - along(a));
            const int c = int(std::lround(across(a) + t * (double(across(b)) - across(a))));
            const TPoint cross = Vertical ? TPoint(at, c) : TPoint(c, at);
            if (out.empty() || !(out.back() == cross)) out.push_back(cross);
            if (bKept && !(out.back() == b)) out.push_back(b);
        } else if (bKept) {
            out.push_back(b);  // after a, which it differs from
        }
        a = b;
        aKept = bKept;
    }
    while (out.size() > 1 && out.front() == out.back()) out.pop_back();
}

void CountCut(const std::vector<TPoint>& ring, RingCut& cut) {
    std::size_t low = 0, high = 0;
    auto coord = [&cut](const TPoint& p) { return cut.vertical ? p.x : p.y; };
    const int last = coord(ring.back());
    bool aLow = last <= cut.low, aHigh = last >= cut.high;
    for (const TPoint& b : ring) {
        const int v = coord(b);
        const bool bLow = v <= cut.low, bHigh = v >= cut.high;
        low += std::size_t(bLow) + std::size_t(aLow != bLow);
        high += std::size_t(bHigh) + std::size_t(aHigh != bHigh);
        aLow = bLow;
        aHigh = bHigh;
    }
    cut.lowSize = low;
    cut.highSize = high;
}

// The outline of a curved shape as points (y downward): arcs of the ellipse
// about (cx, cy) with radii rx, ry, from angle a0 to a1, whose chords stray less
// than a quarter unit from the curve wherever they come near k, and elsewhere
// are as long as that leaves them.
class ArcPoints {
public:
    ArcPoints(const TRect& k, std::vector<TPoint>& out) : k_(k), out_(out) {}

    void Arc(double cx, double cy, double rx, double ry, double a0, double a1) {
        cx_ = cx, cy_ = cy, rx_ = rx, ry_ = ry;
        const int pieces = std::max(1, int(std::ceil((a1 - a0) / (std::numbers::pi / 4) - 1e-9)));
        TPoint p = At(a0);
        out_.push_back(p);
        for (int i = 0; i < pieces; ++i) {
            const double b0 = a0 + (a1 - a0) * i / pieces, b1 = a0 + (a1 - a0) * (i + 1) / pieces;
            const TPoint q = At(b1);
            Piece(b0, p, b1, q, 0);
            p = q;
        }
    }

private:
    static constexpr double kTolerance = 0.25;

    TPoint At(double a) const { return TPoint(RoundToInt(cx_ + rx_ * std::cos(a)), RoundToInt(cy_ + ry_ * std::sin(a))); }

    // The arc from a0 to a1 lies within its chord's box grown by how far the
    // arc of a circle of the larger radius strays from its chord over that angle.
    void Piece(double a0, const TPoint& p0, double a1, const TPoint& p1, int depth) {
        const double s = std::sin((a1 - a0) / 4);
        const double stray = 2.0 * std::max(rx_, ry_) * s * s;
        if (stray > kTolerance && depth < 64 && Near(p0, p1, stray + 1.0)) {
            const double am = (a0 + a1) / 2;
            const TPoint pm = At(am);
            Piece(a0, p0, am, pm, depth + 1);
            Piece(am, pm, a1, p1, depth + 1);
            return;
        }
        out_.push_back(p1);
    }

    bool Near(const TPoint& p, const TPoint& q, double d) const {
        return std::min<double>(p.x, q.x) - d <= k_.right && std::max<double>(p.x, q.x) + d >= k_.left &&
               std::min<double>(p.y, q.y) - d <= k_.bottom && std::max<double>(p.y, q.y) + d >= k_.top;
    }

    const TRect& k_;
    std::vector<TPoint>& out_;
    double cx_ = 0, cy_ = 0, rx_ = 0, ry_ = 0;
};

}  // namespace

int RoundToInt(double v) {
    return int(std::lround(std::clamp(v, double(INT_MIN), double(INT_MAX))));
}

TRect BoundsOf(const TPoint* pts, std::size_t n) {
    int l = pts[0].x, t = pts[0].y, r = l, b = t;
    for (std::size_t i = 1; i < n; ++i) {
        l = std::min(l, pts[i].x), r = std::max(r, pts[i].x);
        t = std::min(t, pts[i].y), b = std::max(b, pts[i].y);
    }
    return TRect(l, t, r, b);
}

std::optional<std::pair<TPoint, TPoint>> CutSegment(const TPoint& a, const TPoint& b, const TRect& k) {
    const double x0 = a.x, y0 = a.y, dx = double(b.x) - a.x, dy = double(b.y) - a.y;
    double t0 = 0.0, t1 = 1.0;
    // Keeps the t with p t <= q.
    auto keep = [&](double p, double q) {
        if (p == 0.0) return q >= 0.0;
        const double r = q / p;
        if (p < 0.0) {
            if (r > t1) return false;
            t0 = std::max(t0, r);
        } else {
            if (r < t0) return false;
            t1 = std::min(t1, r);
        }
        return true;
    };
    if (!keep(-dx, x0 - k.left) || !keep(dx, k.right - x0) || !keep(-dy, y0 - k.top) || !keep(dy, k.bottom - y0))
        return std::nullopt;
    if (t0 > t1 || (t0 == t1 && !(a == b))) return std::nullopt;
    auto at = [&](double t) {
        return TPoint(std::clamp(RoundToInt(x0 + t * dx), k.left, k.right),
                      std::clamp(RoundToInt(y0 + t * dy), k.top, k.bottom));
    };
    return std::pair{t0 == 0.0 ? a : at(t0), t1 == 1.0 ? b : at(t1)};
}

std::vector<std::vector<TPoint>> CutRuns(const TPoint* pts, std::size_t n, const TRect& k) {
    std::vector<std::vector<TPoint>> runs;
    bool going = false;  // the last run ends at a point of the polyline inside k
    for (std::size_t i = 1; i < n; ++i) {
        const auto seg = CutSegment(pts[i - 1], pts[i], k);
        if (!seg) {
            going = false;
            continue;
        }
        if (!going || !(runs.back().back() == seg->first)) runs.push_back({seg->first});
        runs.back().push_back(seg->second);
        going = seg->second == pts[i];
    }
    return runs;
}

std::vector<TPoint> CutRingTo(const TPoint* pts, std::size_t n, const TRect& k) {
    std::vector<TPoint> ring, out;
    ring.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        if (ring.empty() || !(ring.back() == pts[i])) ring.push_back(pts[i]);
    while (ring.size() > 1 && ring.front() == ring.back()) ring.pop_back();
    const struct {
        bool vertical;
        int at;
        bool low;
    } sides[] = {{true, k.right, true}, {true, k.left, false}, {false, k.bottom, true}, {false, k.top, false}};
    for (const auto& side : sides) {
        if (ring.size() < 3) return {};
        CutRing(ring, side.vertical, side.at, side.low, out);
        std::swap(ring, out);
    }
    if (ring.size() < 3) return {};
    return ring;
}

void CutRing(const std::vector<TPoint>& ring, bool vertical, int at, bool low, std::vector<TPoint>& out) {
    if (vertical)
        low ? CutRingAt<true, true>(ring, at, out) : CutRingAt<true, false>(ring, at, out);
    else
        low ? CutRingAt<false, true>(ring, at, out) : CutRingAt<false, false>(ring, at, out);
}

std::optional<RingCut> ChooseCut(const std::vector<TPoint>& ring, int overlap) {
    const std::size_t n = ring.size(), limit = n - n / 8, good = n / 2 + n / 8;
    // The median of a few thousand points spread over the ring does: the
    // parts' sizes are counted, not assumed.
    const std::size_t stride = std::max<std::size_t>(1, n / 4096);
    std::vector<int> v;
    std::optional<int> medians[2];
    auto median = [&](bool vertical) {
        std::optional<int>& m = medians[vertical ? 0 : 1];
        if (!m) {
            v.clear();
            for (std::size_t i = 0; i < n; i += stride) v.push_back(vertical ? ring[i].x : ring[i].y);
            auto mid = v.begin() + std::ptrdiff_t(v.size() / 2);
            std::nth_element(v.begin(), mid, v.end());
            m = *mid;
        }
        return *m;
    };
    for (const int o : {overlap, 0}) {
        std::optional<RingCut> best;
        for (const bool vertical : {true, false}) {
            RingCut cut{vertical, median(vertical) + o, median(vertical) - o};
            CountCut(ring, cut);
            if (!best || cut.Larger() < best->Larger()) best = cut;
            if (best->Larger() <= good) break;
        }
        if (best->Larger() <= limit) return best;
        if (o == 0) break;
    }
    return std::nullopt;
}

void DropRunInsides(std::vector<TPoint>& ring) {
    // Whether p, after kept and before next, goes.
    auto goes = [](const TPoint& kept, const TPoint& p, const TPoint* next, bool vertical) {
        auto line = [vertical](const TPoint& q) { return vertical ? q.x : q.y; };
        return kept == p || (next && line(kept) == line(p) && line(*next) == line(p));
    };
    // Each pass in place: the point after the one it looks at is still the
    // ring's own.
    for (const bool vertical : {true, false}) {
        std::size_t m = 0;
        for (std::size_t i = 0; i < ring.size(); ++i) {
            const TPoint p = ring[i];
            if (m == 0 || !goes(ring[m - 1], p, i + 1 < ring.size() ? &ring[i + 1] : nullptr, vertical)) ring[m++] = p;
        }
        ring.resize(m);
    }
}

std::vector<TPoint> EllipseOutline(const TRect& box, const TRect& k) {
    const TRect b = box.Normalized();
    std::vector<TPoint> out;
    ArcPoints arc(k, out);
    arc.Arc((double(b.left) + b.right) / 2, (double(b.top) + b.bottom) / 2, (double(b.right) - b.left) / 2,
            (double(b.bottom) - b.top) / 2, 0.0, 2 * std::numbers::pi);
    out.pop_back();  // the first point again
    return out;
}

std::vector<TPoint> RoundRectOutline(const TRect& box, int cw, int ch, const TRect& k) {
    const TRect b = box.Normalized();
    const double l = b.left, t = b.top, r = b.right, bt = b.bottom;
    const double rx = std::min(std::abs(double(cw)) / 2, (r - l) / 2);
    const double ry = std::min(std::abs(double(ch)) / 2, (bt - t) / 2);
    constexpr double pi = std::numbers::pi;
    std::vector<TPoint> out;
    ArcPoints arc(k, out);
    arc.Arc(r - rx, t + ry, rx, ry, -pi / 2, 0);
    arc.Arc(r - rx, bt - ry, rx, ry, 0, pi / 2);
    arc.Arc(l + rx, bt - ry, rx, ry, pi / 2, pi);
    arc.Arc(l + rx, t + ry, rx, ry, pi, 3 * pi / 2);
    return out;
}

}  // namespace kv::cut
