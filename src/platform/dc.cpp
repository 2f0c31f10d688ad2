/*
 * Keeps the drawing state of a Windows GDI-style device context and sends the resulting geometry,
 * in device coordinates, to a backend. That state covers the mapping mode, origins and extents,
 * the selected pen, brush and font, the text and background attributes, the clip region, the
 * current point and a stack of saved states. Most public calls follow the same order: emit a trace
 * record if the backend asked for one, update the state, then, if Drawing() allows, map the points
 * with exact integer rounding clamped to a 27-bit range and pass them on. Marks draws one shape at
 * many centres in batches, using per-mapping tables cached in MarkMap, and falls back to one call
 * per mark when tracing, when there is no backend, while an abort procedure is set, or for centres
 * the tables cannot place. The file ends with the pixel rules for hatch patterns.
 */
#include "platform/dc.h"

#include "platform/winmath.h"

#include <QPaintDevice>

#include <algorithm>
#include <atomic>
#include <chrono>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <tuple>
#include <vector>

namespace kv::detail {
// Creates the backend for the QPaintDevice and QPainter constructors below; each of them passes
// one of device or painter and null for the other.
std::unique_ptr<TDCBackend> MakePainterBackend(QPaintDevice* device, QPainter* painter,
                                               const TDeviceInfo& info);
// Reached through kv::ReleaseDrawingStamps at the end of this file.
void ReleaseStamps();
}

namespace {

// Device coordinates stay inside the range Windows' GDI accepts (27 bits), which
// also keeps the rasteriser's floating point exact.
constexpr long long kDeviceLimit = (1LL << 27) - 1;

// round(org2 + (v - org1) * ext2 / ext1), halves upward, in exact integers.
long long MapRound(long long v, long long org1, long long ext1, long long ext2, long long org2) {
    // The same in 64 bits while the products stay well inside them (always, for
    // the int coordinates and extents of a context).
    long long prod;
    // The fast path needs the product below 2^60 and the divisor below 2^40 so that 2 * n + d
    // cannot overflow 64 bits; a zero ext1 is also sent to the 128-bit path.
    if (!__builtin_mul_overflow(v - org1, ext2, &prod) && prod > -(1LL << 60) && prod < (1LL << 60) &&
        ext1 > -(1LL << 40) && ext1 < (1LL << 40) && ext1 != 0) {
        long long n = prod, d = ext1;
        // Negating both makes the divisor positive, which the floor correction below depends on;
        // the quotient is unchanged.
        if (d < 0) {
            n = -n;
            d = -d;
        }
        // Adding half the divisor before flooring rounds halves upward; for example v 5, org1 0,
        // ext1 2, ext2 3, org2 0 gives n2 32, d2 4, q 8, which is round(7.5).
        const long long n2 = 2 * n + d, d2 = 2 * d;
        long long q = n2 / d2;
        // Integer division truncates toward zero, so a negative inexact quotient is lowered by one
        // to reach the floor: n2 -3, d2 4 gives 0 and then -1.
        if (n2 % d2 != 0 && n2 < 0) q -= 1;
        return q + org2;
    }
    // The same steps in 128 bits, for products too large for the fast path.
    __int128 num = (__int128)(v - org1) * ext2;
    __int128 den = ext1;
    if (den < 0) {
        num = -num;
        den = -den;
    }
    __int128 n2 = 2 * num + den;
    __int128 d2 = 2 * den;
    __int128 q = n2 / d2;
    if (n2 % d2 != 0 && n2 < 0) q -= 1;
    q += org2;
    // The result saturates at a quarter of the 64-bit range; callers then pass it through Clamp to
    // the device or int limit.
    if (q > LLONG_MAX / 4) return LLONG_MAX / 4;
    if (q < LLONG_MIN / 4) return LLONG_MIN / 4;
    return (long long)q;
}

// floor(n2 / d2) for d2 > 0 and |n2| < 2^52, with inv = 1 / d2: the estimate in
// doubles is within one of the floor, and corrected to it without a division.
[[gnu::always_inline]] inline long long FloorQuotient(long long n2, long long d2, double inv) {
    // Below 2^52 the doubles are exact, so the truncated estimate is at most one away from the
    // floor and each loop runs at most once; n2 32, d2 4, inv 0.25 gives 8 directly.
    long long q = (long long)(double(n2) * inv);
    while (q * d2 > n2) --q;
    while ((q + 1) * d2 <= n2) ++q;
    return q;
}

// MapRound for one axis of a mapping, for many values: the quotient estimated
// with a reciprocal worked out once and corrected to the exact floor, so that a
// shape's points cost no integer division each; values whose products are large
// go to MapRound.
struct AxisRound {
    // d is |ext1| and d2 is 2d, the divisor MapRound ends up with after its sign flip.
    long long org1, ext1, ext2, org2, d, d2;
    double inv;
    // inv: 1 / (2 |e1|), 0 for e1 0.
    AxisRound(long long o1, long long e1, long long e2, long long o2, double inv_)
        : org1(o1), ext1(e1), ext2(e2), org2(o2), d(e1 < 0 ? -e1 : e1), d2(2 * d), inv(inv_) {}
    // The results match MapRound. The bound here is 2^52 instead of 2^60, so FloorQuotient's
    // double estimate stays exact; larger products and a zero ext1 go to MapRound.
    long long operator()(long long v) const {
        long long prod;
        if (ext1 != 0 && !__builtin_mul_overflow(v - org1, ext2, &prod) && prod > -(1LL << 52) &&
            prod < (1LL << 52)) {
            // Flipping the numerator's sign when ext1 is negative stands in for MapRound's
            // negation of both terms, since d is already positive.
            const long long n = ext1 < 0 ? -prod : prod;
            return FloorQuotient(2 * n + d, d2, inv) + org2;
        }
        return MapRound(v, org1, ext1, ext2, org2);
    }
};

// Saturates symmetrically to [-limit, limit], so -limit is the lowest value even when limit is
// INT_MAX.
int Clamp(long long v, long long limit) {
    return int(v > limit ? limit : (v < -limit ? -limit : v));
}

// Gives the magnitude of v * scale rounded to the nearest integer, with halves away from zero (3 *
// 1.5 gives 5). Results of 1e9 or more, infinity and NaN all give 1e9, because the comparison
// fails for each of them.
int RoundScaled(int v, double scale) {
    double d = std::fabs(double(v) * scale);
    if (!(d < 1e9)) return 1000000000;
    return int(std::lround(d));
}

// Incremented on every IntersectClipRect so that each new clip region stored in a state carries
// its own serial.
int gClipSerial = 0;

}  // namespace

// ---- objects ----

TPen TPen::Stock(int id) {
    // Width 0. NULL_PEN gets PS_NULL and every other id a solid style; only WHITE_PEN gets
    // 0xFFFFFF, the rest 0.
    TPen p(id == WHITE_PEN ? 0xFFFFFF : 0, 0, id == NULL_PEN ? PS_NULL : PS_SOLID);
    // A set stock id tells SelectObject not to record this pen as the one to restore.
    p.stockId_ = id;
    return p;
}

TBrush TBrush::Stock(int id) {
    // Ids 0 through 5 index this table, and any other id gets 0xFFFFFF; NULL_BRUSH also gets the
    // BS_NULL style below.
    static constexpr COLORREF colours[] = {0xFFFFFF, 0xC0C0C0, 0x808080, 0x404040, 0x000000, 0};
    TBrush b(id >= 0 && id <= 5 ? colours[id] : 0xFFFFFF);
    if (id == NULL_BRUSH) b.style_ = BS_NULL;
    b.stockId_ = id;
    return b;
}

// ---- call tracing ----

const char* TDCOpName(TDCOp op) {
    // The names follow TDCOp's order, so the op's underlying value indexes the table directly; a
    // new op needs its name at the same position.
    static const char* const names[] = {
        "SetMapMode", "SetWindowOrg", "SetWindowExt", "SetViewportOrg", "SetViewportExt",
        "SelectPen", "SelectBrush", "SelectFont", "SelectStockObject",
        "RestorePen", "RestoreBrush", "RestoreFont",
        "SetTextColor", "SetBkColor", "SetBkMode", "SetTextAlign", "SetROP2",
        "SaveDC", "RestoreDC", "IntersectClipRect",
        "MoveToEx", "LineTo", "Polyline", "Polygon", "Rectangle", "Ellipse", "RoundRect",
        "SetPixel", "TextOut", "DeviceLine",
    };
    return names[int(op)];
}

// Builds one text line for a traced call: the name, then the integer arguments, then the points
// joined by ';', then any quoted text. A traced Polyline of (1,2) and (3,4) reads
// "Polyline(1,2;3,4)".
std::string FormatDCCall(const TDCCall& c) {
    // Marks which argument holds a COLORREF; the indices match the argument order that the Trace
    // calls for these ops use.
    auto isColour = [&](int i) {
        switch (c.op) {
        case TDCOp::SelectPen:
        case TDCOp::SelectBrush:
        case TDCOp::SetPixel: return i == 2;
        case TDCOp::SetTextColor:
        case TDCOp::SetBkColor: return i == 0;
        default: return false;
        }
    };
    std::string s = TDCOpName(c.op);
    s += '(';
    char buf[32];
    bool first = true;
    // Puts a comma before every field except the first, so the arguments, the point list and the
    // text are separated the same way.
    auto sep = [&] {
        if (!first) s += ',';
        first = false;
    };
    for (int i = 0; i < c.argCount; ++i) {
        sep();
        if (isColour(i)) {
            COLORREF v = COLORREF(c.args[i]);
            // A value with anything in its top byte is not a plain RGB triple, so it is printed
            // raw in hex; plain colours print as #RRGGBB, so 0x0000FF prints as #FF0000.
            if (v >> 24)
                std::snprintf(buf, sizeof buf, "0x%08X", v);
            else
                std::snprintf(buf, sizeof buf, "#%02X%02X%02X", GetRValue(v), GetGValue(v), GetBValue(v));
        } else {
            std::snprintf(buf, sizeof buf, "%d", c.args[i]);
        }
        s += buf;
    }
    for (int i = 0; i < c.pointCount; ++i) {
        // Points are separated from the arguments by a comma and from each other by ';', because
        // each point already contains a comma.
        if (i == 0)
            sep();
        else
            s += ';';
        std::snprintf(buf, sizeof buf, "%d,%d", c.points[i].x, c.points[i].y);
        s += buf;
    }
    if (c.op == TDCOp::TextOut || c.op == TDCOp::SelectFont) {
        sep();
        s += '"';
        s.append(c.text);
        s += '"';
    }
    s += ')';
    return s;
}

// ---- the device context ----

// What Marks keeps for the marks of one shape under one mapping. A point at the
// centre c plus the offset o maps to floor((n2(c) + 2 o e) / d2), the division
// that LPtoDP rounds with (n2(c) = 2 (c - org1) e + d, e the viewport extent
// signed by the window extent's sign, d = |window extent|, d2 = 2 d), so its
// device offset from the centre's device point depends only on the remainder
// r of n2(c) over d2: floor((r + 2 o e) / d2). Each axis maps a mark's centre
// once and looks up the offsets of all its points by that remainder.
struct TDC::MarkMap {
    // At most 64 distinct offset tuples per axis, so shapeOf can be indexed by the pair of tuple
    // numbers (64 x 64 entries) and a tuple number fits in a short. kMaxRemainders limits the
    // per-remainder table, so a window extent above 2^16 in size makes Set fail.
    static constexpr int kMaxTuples = 64;
    static constexpr long long kMaxRemainders = 1 << 17;

    struct Axis {
        // The defaults are those of an identity axis that has no offsets.
        long long org1 = 0, e = 0, d = 1, d2 = 2, org2 = 0, limit = 0;
        // The centres whose points all stay inside the coordinates: a point
        // beyond them saturates one at a time, which the tables cannot show.
        long long lowest = INT_MIN, highest = INT_MAX;
        double inv = 0.5;
        std::vector<int> offsets;                // the distinct offsets on this axis
        std::vector<short> tupleOf;              // by remainder; -1 not worked out yet
        std::vector<std::vector<int>> tuples;    // device offsets of the offsets
        std::vector<long long> reach;            // each tuple's largest offset in size

        // Derives the signed division that LPtoDP uses from the origins and extents; ext1 -3 and
        // ext2 5 give e -5, d 3, d2 6. It fails on a zero window extent or when the remainder
        // table would be too large.
        bool Set(long long o1, long long ext1, long long ext2, long long o2) {
            if (ext1 == 0) return false;
            org1 = o1, org2 = o2;
            e = ext1 < 0 ? -ext2 : ext2;
            d = ext1 < 0 ? -ext1 : ext1;
            d2 = 2 * d;
            if (d2 > kMaxRemainders) return false;
            inv = 1.0 / double(d2);
            // n2 stays below 2^52 in size, where the estimate of its quotient is
            // within one of the floor.
            limit = (1LL << 50) / std::max<long long>(std::llabs(e), 1);
            // One entry for each remainder 0 to d2 - 1, all marked as not worked out yet.
            tupleOf.assign(std::size_t(d2), -1);
            return true;
        }
        // The device point of v and the tuple of its offsets; false when v lies
        // outside the range worked out here or the offsets are too varied.
        [[gnu::always_inline]] bool Map(long long v, long long& q, int& tuple) {
            // Checks the range, then floors n2 over d2. The remainder r lies in [0, d2) because q
            // is the floor, so r indexes tupleOf directly.
            const long long u = v - org1;
            if (u > limit || u < -limit || v < lowest || v > highest) [[unlikely]]
                return false;
            const long long n2 = 2 * u * e + d;
            q = FloorQuotient(n2, d2, inv);
            const long long r = n2 - q * d2;
            int t = tupleOf[std::size_t(r)];
            if (t < 0 && (t = TupleOf(r)) < 0) [[unlikely]]
                return false;
            tuple = t;
            q += org2;
            // Accepts the centre only if the centre plus its widest offset stays within
            // kDeviceLimit, so no point of the mark would have been clamped by LPtoDP.
            return std::llabs(q) + reach[std::size_t(t)] <= kDeviceLimit;
        }
        // The tuple of the remainder r, worked out; -1 when there are too many.
        [[gnu::noinline]] int TupleOf(long long r) {
            std::vector<int> rel;
            long long most = 0;
            for (int o : offsets) {
                const long long num = r + 2 * (long long)o * e;
                long long f = num / d2;
                if (num % d2 != 0 && num < 0) --f;
                rel.push_back(int(f));
                most = std::max(most, std::llabs(f));
            }
            auto it = std::find(tuples.begin(), tuples.end(), rel);
            if (it == tuples.end()) {
                // On overflow the remainder's entry stays -1, so each later centre with that
                // remainder calls here again and is drawn one by one.
                if (int(tuples.size()) >= kMaxTuples) return -1;
                tuples.push_back(std::move(rel));
                reach.push_back(most);
                it = tuples.end() - 1;
            }
            const int t = int(it - tuples.begin());
            tupleOf[std::size_t(r)] = short(t);
            return t;
        }
        // Returns offsets.size() when o is absent, which Add uses as its test.
        int IndexOf(int o) const { return int(std::find(offsets.begin(), offsets.end(), o) - offsets.begin()); }
        // Records a distinct offset and narrows the centres allowed on this axis so that centre
        // plus offset stays an int; offset -5 raises lowest to INT_MIN + 5.
        void Add(int o) {
            if (IndexOf(o) == int(offsets.size())) offsets.push_back(o);
            lowest = std::max(lowest, (long long)INT_MIN - std::min(o, 0));
            highest = std::min(highest, (long long)INT_MAX - std::max(o, 0));
        }
    };

    // What it was made for: the mapping and the parts.
    std::vector<long long> key;
    // Taken from a process-wide counter and passed to the backend with each batch, so it can tell
    // one set of tables from another.
    unsigned serial = 0;
    // False when either axis could not be set up or an offset exceeds 2^24 in size; every mark
    // then goes through MarkOneByOne.
    bool usable = false;
    Axis x, y;
    // The number of points across all parts, taken in part order; every shape holds this many
    // entries in shapeOffsets.
    int points = 0;
    std::vector<int> ix, iy;          // each point's offset on each axis
    // For each pair of axis tuples, the shape number: shape k takes shapeOffsets[k * points] to [k
    // * points + points - 1].
    std::vector<int> shapeOf;         // by the tuples on both axes; -1 not made yet
    std::vector<TPoint> shapeOffsets;
    // The marks gathered for the backend.
    std::vector<TPoint> logical, centres;
    std::vector<int> shapes;

    // Reads the extents through the getters, so MM_TEXT is keyed as 1 by 1 whatever is stored.
    // Each part's kind, count, group counts and offsets follow.
    static std::vector<long long> KeyOf(const TDC& dc, const TDCMarkPart* parts, int partCount) {
        const TPoint wo = dc.GetWindowOrg(), vo = dc.GetViewportOrg();
        const TSize we = dc.GetWindowExt(), ve = dc.GetViewportExt();
        std::vector<long long> k{wo.x, wo.y, vo.x, vo.y, we.cx, we.cy, ve.cx, ve.cy, partCount};
        for (int p = 0; p < partCount; ++p) {
            k.push_back(parts[p].kind);
            k.push_back(parts[p].count);
            k.push_back(parts[p].groups);
            for (int g = 0; g < parts[p].groups; ++g) k.push_back(parts[p].counts[g]);
            for (int i = 0; i < parts[p].count; ++i) {
                k.push_back(parts[p].offsets[i].x);
                k.push_back(parts[p].offsets[i].y);
            }
        }
        return k;
    }

    // Rebuilds every table from scratch. The pending batch vectors are left as they are, because
    // Marks and FlushMarks clear them.
    void Make(const TDC& dc, const TDCMarkPart* parts, int partCount) {
        const TPoint wo = dc.GetWindowOrg(), vo = dc.GetViewportOrg();
        const TSize we = dc.GetWindowExt(), ve = dc.GetViewportExt();
        x = Axis();
        y = Axis();
        ix.clear();
        iy.clear();
        shapeOffsets.clear();
        points = 0;
        usable = x.Set(wo.x, we.cx, ve.cx, vo.x) && y.Set(wo.y, we.cy, ve.cy, vo.y);
        for (int p = 0; p < partCount && usable; ++p)
            for (int i = 0; i < parts[p].count; ++i) {
                const TPoint o = parts[p].offsets[i];
                if (std::abs(o.x) > (1 << 24) || std::abs(o.y) > (1 << 24)) usable = false;
                // Each point records, for each axis, the index of its offset among that axis's
                // distinct offsets, so one tuple lookup gives the device offsets of all points.
                for (auto [axis, v, index] : {std::tuple{&x, o.x, &ix}, std::tuple{&y, o.y, &iy}}) {
                    axis->Add(v);
                    index->push_back(axis->IndexOf(v));
                }
                ++points;
            }
        // All 64 x 64 shape slots start as not made.
        shapeOf.assign(std::size_t(kMaxTuples * kMaxTuples), -1);
    }

    // The device centre and the shape of a mark at logical centre c; false when
    // it is to be drawn one call at a time.
    [[gnu::always_inline]] bool Place(TPoint c, TPoint& centre, int& shape) {
        long long qx, qy;
        int tx, ty;
        if (!x.Map(c.x, qx, tx) || !y.Map(c.y, qy, ty)) [[unlikely]]
            return false;
        int& s = shapeOf[std::size_t(tx * kMaxTuples + ty)];
        if (s < 0) [[unlikely]] {
            // Marks checks that every part has at least one point, so points is positive; max only
            // keeps the division defined.
            s = int(shapeOffsets.size()) / std::max(points, 1);
            for (int i = 0; i < points; ++i)
                shapeOffsets.emplace_back(x.tuples[std::size_t(tx)][std::size_t(ix[std::size_t(i)])],
                                          y.tuples[std::size_t(ty)][std::size_t(iy[std::size_t(i)])]);
        }
        centre = TPoint(int(qx), int(qy));
        shape = s;
        return true;
    }
};

TDC::TDC() = default;

// Whether to trace is decided once, here; without a backend nothing is traced.
TDC::TDC(std::unique_ptr<TDCBackend> backend)
    : backend_(std::move(backend)), traces_(backend_ && backend_->WantsTrace()) {}

// A null device leaves the context without a backend; its state is still kept.
TDC::TDC(QPaintDevice* device, const TDeviceInfo& info)
    : backend_(device ? kv::detail::MakePainterBackend(device, nullptr, info) : nullptr),
      traces_(backend_ && backend_->WantsTrace()) {}

TDC::TDC(QPainter* painter, const TDeviceInfo& info)
    : backend_(painter ? kv::detail::MakePainterBackend(nullptr, painter, info) : nullptr),
      traces_(backend_ && backend_->WantsTrace()) {}

// Pushes out whatever the backend still holds before it is destroyed.
TDC::~TDC() {
    if (backend_) backend_->Flush();
}

// Builds the record only when tracing is on, so untraced calls pay only this check.
void TDC::Trace(TDCOp op, std::initializer_list<int> args, const TPoint* pts, int npts,
                std::string_view text) const {
    if (!traces_) return;
    TDCCall c;
    c.op = op;
    for (int a : args) {
        // At most six integer arguments are kept; any more are dropped.
        if (c.argCount == 6) break;
        c.args[c.argCount++] = a;
    }
    c.points = pts;
    c.pointCount = npts;
    c.text = text;
    backend_->Trace(c);
}

// -- mapping --

int TDC::SetMapMode(int mode) {
    Trace(TDCOp::SetMapMode, {mode});
    if (mode != MM_TEXT && mode != MM_ANISOTROPIC) return 0;
    int old = st_.mapMode;
    st_.mapMode = mode;
    // Resetting the stored extents means a later switch to MM_ANISOTROPIC starts from a one-to-one
    // mapping.
    if (mode == MM_TEXT) {
        st_.winExt = TSize(1, 1);
        st_.vpExt = TSize(1, 1);
    }
    return old;
}

// In MM_TEXT the extents always read 1 by 1, whatever is stored.
TSize TDC::GetWindowExt() const { return st_.mapMode == MM_TEXT ? TSize(1, 1) : st_.winExt; }
TSize TDC::GetViewportExt() const { return st_.mapMode == MM_TEXT ? TSize(1, 1) : st_.vpExt; }

bool TDC::SetWindowOrg(const TPoint& p, TPoint* old) {
    Trace(TDCOp::SetWindowOrg, {p.x, p.y});
    if (old) *old = st_.winOrg;
    st_.winOrg = p;
    return true;
}

bool TDC::SetViewportOrg(const TPoint& p, TPoint* old) {
    Trace(TDCOp::SetViewportOrg, {p.x, p.y});
    if (old) *old = st_.vpOrg;
    st_.vpOrg = p;
    return true;
}

// In MM_TEXT the call is ignored but reports success. A zero component fails, so stored extents
// are never zero. old is filled even when the call fails.
bool TDC::SetWindowExt(const TSize& s, TSize* old) {
    Trace(TDCOp::SetWindowExt, {s.cx, s.cy});
    if (old) *old = GetWindowExt();
    if (st_.mapMode == MM_TEXT) return true;
    if (s.cx == 0 || s.cy == 0) return false;
    st_.winExt = s;
    return true;
}

bool TDC::SetViewportExt(const TSize& s, TSize* old) {
    Trace(TDCOp::SetViewportExt, {s.cx, s.cy});
    if (old) *old = GetViewportExt();
    if (st_.mapMode == MM_TEXT) return true;
    if (s.cx == 0 || s.cy == 0) return false;
    st_.vpExt = s;
    return true;
}

// Maps each point by rounding halves upward and clamps it to the 27-bit device range. With window
// origin 0, window extent 10, viewport extent 3 and viewport origin 0, x 5 maps to round(1.5) = 2.
bool TDC::LPtoDP(TPoint* pts, int count) const {
    if (!pts || count < 0) return false;
    TSize we = GetWindowExt(), ve = GetViewportExt();
    // The reciprocals are kept for the window extents they were worked out for.
    if (invFor_[0] != we.cx || invFor_[1] != we.cy) {
        invFor_[0] = we.cx;
        invFor_[1] = we.cy;
        inv_[0] = we.cx != 0 ? 1.0 / (2.0 * std::fabs(double(we.cx))) : 0.0;
        inv_[1] = we.cy != 0 ? 1.0 / (2.0 * std::fabs(double(we.cy))) : 0.0;
    }
    const AxisRound mx(st_.winOrg.x, we.cx, ve.cx, st_.vpOrg.x, inv_[0]);
    const AxisRound my(st_.winOrg.y, we.cy, ve.cy, st_.vpOrg.y, inv_[1]);
    for (int i = 0; i < count; ++i) {
        pts[i].x = Clamp(mx(pts[i].x), kDeviceLimit);
        pts[i].y = Clamp(my(pts[i].y), kDeviceLimit);
    }
    return true;
}

// The inverse mapping, always through MapRound and clamped to the int range. Both directions
// round, so there and back need not return the point: 5 maps to 2 at a ratio of 3/10, and 2 maps
// back to round(6.67) = 7.
bool TDC::DPtoLP(TPoint* pts, int count) const {
    if (!pts || count < 0) return false;
    TSize we = GetWindowExt(), ve = GetViewportExt();
    for (int i = 0; i < count; ++i) {
        pts[i].x = Clamp(MapRound(pts[i].x, st_.vpOrg.x, ve.cx, we.cx, st_.winOrg.x), INT_MAX);
        pts[i].y = Clamp(MapRound(pts[i].y, st_.vpOrg.y, ve.cy, we.cy, st_.winOrg.y), INT_MAX);
    }
    return true;
}

// The corners are mapped as they are, with no reordering, unlike ToDeviceRect.
bool TDC::LPtoDP(TRect& r) const {
    TPoint p[2] = {r.TopLeft(), r.BottomRight()};
    LPtoDP(p, 2);
    r = TRect(p[0], p[1]);
    return true;
}

bool TDC::DPtoLP(TRect& r) const {
    TPoint p[2] = {r.TopLeft(), r.BottomRight()};
    DPtoLP(p, 2);
    r = TRect(p[0], p[1]);
    return true;
}

// The size of the logical-to-device ratio, without its sign. Pen widths, round-rect corners and
// glyph sizes use it.
double TDC::ScaleX() const {
    TSize we = GetWindowExt(), ve = GetViewportExt();
    return std::fabs(double(ve.cx) / double(we.cx));
}

double TDC::ScaleY() const {
    TSize we = GetWindowExt(), ve = GetViewportExt();
    return std::fabs(double(ve.cy) / double(we.cy));
}

TPoint TDC::ToDevice(const TPoint& p) const {
    TPoint d = p;
    LPtoDP(&d, 1);
    return d;
}

// A negative extent swaps the mapped corners on its axis, so the rectangle is Normalized after
// mapping.
TRect TDC::ToDeviceRect(int l, int t, int r, int b) const {
    TPoint p[2] = {TPoint(l, t), TPoint(r, b)};
    LPtoDP(p, 2);
    return TRect(p[0], p[1]).Normalized();
}

// -- objects --

void TDC::SelectObject(const TPen& pen) {
    // Style, width and colour in this order; FormatDCCall prints argument 2 as a colour.
    Trace(TDCOp::SelectPen, {pen.GetStyle(), pen.GetWidth(), int(pen.GetColor())});
    if (pen.GetStockId() < 0 && !initialPen_) initialPen_ = st_.pen;
    st_.pen = pen;
}

void TDC::SelectObject(const TBrush& brush) {
    Trace(TDCOp::SelectBrush, {brush.GetStyle(), brush.GetHatch(), int(brush.GetColor())});
    if (brush.GetStockId() < 0 && !initialBrush_) initialBrush_ = st_.brush;
    st_.brush = brush;
}

void TDC::SelectObject(const TFont& font) {
    const LOGFONT& lf = font.GetLogFont();
    Trace(TDCOp::SelectFont,
          {lf.lfHeight, lf.lfEscapement, lf.lfWeight, lf.lfItalic, lf.lfCharSet},
          nullptr, 0, std::string_view(lf.lfFaceName, strnlen(lf.lfFaceName, LF_FACESIZE)));
    if (font.GetStockId() < 0 && !initialFont_) initialFont_ = st_.font;
    st_.font = font;
}

// The id ranges decide which object the id replaces; 15 is excluded from the font range, and ids
// outside every range change nothing. Stock selections leave the saved pen, brush and font alone.
void TDC::SelectStockObject(int id) {
    Trace(TDCOp::SelectStockObject, {id});
    if (id >= WHITE_BRUSH && id <= NULL_BRUSH)
        st_.brush = TBrush::Stock(id);
    else if (id >= WHITE_PEN && id <= NULL_PEN)
        st_.pen = TPen::Stock(id);
    else if (id >= OEM_FIXED_FONT && id <= DEFAULT_GUI_FONT && id != 15)
        st_.font = TFont::Stock(id);
}

// Does nothing if no pen was recorded. Clearing the record lets the next non-stock selection
// record again.
void TDC::RestorePen() {
    Trace(TDCOp::RestorePen, {});
    if (!initialPen_) return;
    st_.pen = *initialPen_;
    initialPen_.reset();
}

void TDC::RestoreBrush() {
    Trace(TDCOp::RestoreBrush, {});
    if (!initialBrush_) return;
    st_.brush = *initialBrush_;
    initialBrush_.reset();
}

void TDC::RestoreFont() {
    Trace(TDCOp::RestoreFont, {});
    if (!initialFont_) return;
    st_.font = *initialFont_;
    initialFont_.reset();
}

void TDC::RestoreObjects() {
    RestorePen();
    RestoreBrush();
    RestoreFont();
}

// A device width of 1 or less reports 0, as does any width of 0 or less. Logical width 3 at scale
// 0.25 gives 0.75, which rounds to 1 and so reports 0; at scale 2 it gives 6.
int TDC::DevicePenWidth() const {
    int w = st_.pen.GetWidth();
    if (w <= 0) return 0;
    // Asked several times for every shape drawn: kept for the last width and
    // horizontal mapping.
    const TSize we = GetWindowExt(), ve = GetViewportExt();
    // The cache key is the pen width plus the two horizontal extents, which together determine
    // ScaleX.
    if (penWidthFor_[0] == w && penWidthFor_[1] == we.cx && penWidthFor_[2] == ve.cx) return penWidth_;
    int d = RoundScaled(w, ScaleX());
    penWidth_ = d <= 1 ? 0 : d;
    penWidthFor_[0] = w;
    penWidthFor_[1] = we.cx;
    penWidthFor_[2] = ve.cx;
    return penWidth_;
}

// -- attributes --

COLORREF TDC::SetTextColor(COLORREF c) {
    Trace(TDCOp::SetTextColor, {int(c)});
    COLORREF old = st_.textColor;
    st_.textColor = c;
    return old;
}

COLORREF TDC::SetBkColor(COLORREF c) {
    Trace(TDCOp::SetBkColor, {int(c)});
    COLORREF old = st_.bkColor;
    st_.bkColor = c;
    return old;
}

int TDC::SetBkMode(int mode) {
    Trace(TDCOp::SetBkMode, {mode});
    // Modes other than TRANSPARENT and OPAQUE return 0 and leave the state alone.
    if (mode != TRANSPARENT && mode != OPAQUE) return 0;
    int old = st_.bkMode;
    st_.bkMode = mode;
    return old;
}

UINT TDC::SetTextAlign(UINT align) {
    Trace(TDCOp::SetTextAlign, {int(align)});
    UINT old = st_.textAlign;
    st_.textAlign = align;
    return old;
}

int TDC::SetROP2(int rop) {
    Trace(TDCOp::SetROP2, {rop});
    // Codes outside R2_BLACK..R2_WHITE return 0 and leave the state alone.
    if (rop < R2_BLACK || rop > R2_WHITE) return 0;
    int old = st_.rop2;
    st_.rop2 = rop;
    return old;
}

// -- state --

int TDC::SaveDC() {
    Trace(TDCOp::SaveDC, {});
    saved_.push_back(st_);
    return int(saved_.size());
}

// A positive n restores saved state n and discards it and every later one. A negative n counts
// back from the latest: with three saved, -1 restores the third and leaves two. 0 and out-of-range
// values fail and change nothing.
bool TDC::RestoreDC(int saved) {
    Trace(TDCOp::RestoreDC, {saved});
    long long index = saved < 0 ? (long long)saved_.size() + saved : (long long)saved - 1;
    if (saved == 0 || index < 0 || index >= (long long)saved_.size()) return false;
    st_ = saved_[size_t(index)];
    saved_.resize(size_t(index));
    return true;
}

// The rectangle is mapped to device space at once, so later mapping changes do not move the clip.
// It intersects any existing clip or becomes the first one; a negative size becomes an empty
// region.
int TDC::IntersectClipRect(const TRect& r) {
    Trace(TDCOp::IntersectClipRect, {r.left, r.top, r.right, r.bottom});
    TRect d = ToDeviceRect(r.left, r.top, r.right, r.bottom);
    QRegion rect(d.left, d.top, std::max(0, d.Width()), std::max(0, d.Height()));
    st_.clip = st_.clip ? st_.clip->intersected(rect) : rect;
    st_.clipSerial = ++gClipSerial;
    if (st_.clip->isEmpty()) return NULLREGION;
    return st_.clip->rectCount() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

// -- drawing --

bool TDC::MoveToEx(int x, int y, TPoint* old) {
    Trace(TDCOp::MoveToEx, {x, y});
    if (old) *old = st_.cp;
    st_.cp = TPoint(x, y);
    return true;
}

// The current point advances even when nothing is drawn.
bool TDC::LineTo(int x, int y) {
    Trace(TDCOp::LineTo, {x, y});
    TPoint from = st_.cp;
    st_.cp = TPoint(x, y);
    if (Drawing()) backend_->Line(*this, ToDevice(from), ToDevice(st_.cp));
    return true;
}

// The points are already device coordinates and are not mapped.
bool TDC::DeviceLine(const TPoint& a, const TPoint& b) {
    Trace(TDCOp::DeviceLine, {a.x, a.y, b.x, b.y});
    if (Drawing()) backend_->Line(*this, a, b);
    return true;
}

// False without a backend and after the abort procedure has stopped the job.
bool TDC::LineCoversDevice(const TPoint& a, const TPoint& b) const {
    if (!backend_ || aborted_) return false;
    return backend_->LineCoversDevice(*this, ToDevice(a), ToDevice(b));
}

bool TDC::Rasterises() const { return backend_ && backend_->Rasterises(); }

// Fewer than two points fails before tracing. The trace gets the logical points, and the reused
// scratch_ buffer gets the mapped copy.
bool TDC::Polyline(const TPoint* pts, int count) {
    if (!pts || count < 2) return false;
    Trace(TDCOp::Polyline, {}, pts, count);
    if (!Drawing()) return true;
    scratch_.assign(pts, pts + count);
    LPtoDP(scratch_.data(), count);
    backend_->Polyline(*this, scratch_.data(), count);
    return true;
}

// A group with no points fails the whole call. When tracing, with no backend, or above 64 points
// in total, each group is replayed as one MoveToEx and its LineTo calls, so every segment is
// traced and drawn on its own.
bool TDC::Strokes(const TPoint* pts, const int* counts, int groups) {
    if (!pts || !counts || groups <= 0) return false;
    long long total = 0;
    for (int g = 0; g < groups; ++g) {
        if (counts[g] < 1) return false;
        total += counts[g];
    }
    if (traces_ || !backend_ || total > 64) {
        // The increment moves pts to the first point of the next group.
        for (int g = 0; g < groups; pts += counts[g++]) {
            MoveToEx(pts[0].x, pts[0].y);
            for (int k = 1; k < counts[g]; ++k) LineTo(pts[k].x, pts[k].y);
        }
        return true;
    }
    // The batch leaves the current point where the last LineTo would have left it.
    st_.cp = pts[total - 1];
    // The abort procedure counts every line, as it would one at a time.
    if (abortProc_) abortCount_ += int(total) - groups - 1;
    if (!Drawing()) return true;
    scratch_.assign(pts, pts + total);
    LPtoDP(scratch_.data(), int(total));
    backend_->Strokes(*this, scratch_.data(), counts, groups);
    return true;
}

// Checks every part before anything is drawn or traced. An Ellipse part must be exactly its two
// corners, and a Strokes part's group counts must each be at least 1 and sum to its point count.
bool TDC::Marks(const TDCMarkPart* parts, int partCount, const TPoint* centres, int count) {
    if (!parts || partCount <= 0 || !centres || count <= 0) return false;
    for (int p = 0; p < partCount; ++p) {
        const TDCMarkPart& part = parts[p];
        if (!part.offsets || part.count < 1 || part.count > kMaxMarkPoints) return false;
        if (part.kind == TDCMarkPart::Ellipse && part.count != 2) return false;
        if (part.kind == TDCMarkPart::Strokes) {
            long long total = 0;
            // A null count array or a count below 1 adds -2^40, so the total cannot match and the
            // call fails.
            for (int g = 0; g < part.groups; ++g) total += part.counts && part.counts[g] >= 1 ? part.counts[g] : -1LL << 40;
            if (part.groups <= 0 || total != part.count) return false;
        }
    }
    // A print job's abort procedure asks now and then between calls: there, and
    // on a recording backend, the calls themselves.
    if (traces_ || !backend_ || abortProc_) {
        for (int k = 0; k < count; ++k) MarkOneByOne(parts, partCount, centres[k]);
        return true;
    }
    // The cached tables are reused only for an identical mapping and identical parts.
    std::vector<long long> key = MarkMap::KeyOf(*this, parts, partCount);
    if (!marks_ || marks_->key != key) {
        // A repaint draws the same marks again: the tables of the last few.
        thread_local std::vector<std::shared_ptr<MarkMap>> recent;
        // Shared across threads, so tables made on different threads never share a serial.
        static std::atomic<unsigned> serials{0};
        auto it = std::find_if(recent.begin(), recent.end(), [&](const auto& r) { return r->key == key; });
        if (it != recent.end()) {
            marks_ = *it;
            recent.erase(it);
        } else {
            marks_ = std::make_shared<MarkMap>();
            marks_->key = std::move(key);
            marks_->serial = ++serials;
            marks_->Make(*this, parts, partCount);
        }
        recent.insert(recent.begin(), marks_);
        if (recent.size() > 8) recent.pop_back();
    }
    MarkMap& m = *marks_;
    m.logical.clear();
    m.centres.clear();
    m.shapes.clear();
    m.logical.reserve(std::size_t(count));
    m.centres.reserve(std::size_t(count));
    m.shapes.reserve(std::size_t(count));
    for (int k = 0; k < count; ++k) {
        TPoint centre;
        int shape;
        // The likely case is a centre that can be placed; it joins the pending batch.
        if (m.usable && m.Place(centres[k], centre, shape)) [[likely]] {
            m.logical.push_back(centres[k]);
            m.centres.push_back(centre);
            m.shapes.push_back(shape);
            continue;
        }
        // Far off, or a mapping too fine for the tables: as the calls themselves.
        FlushMarks(parts, partCount);
        MarkOneByOne(parts, partCount, centres[k]);
    }
    FlushMarks(parts, partCount);
    // Strokes leave the pen at their last point.
    for (int p = partCount - 1; p >= 0; --p)
        if (parts[p].kind == TDCMarkPart::Strokes) {
            const TPoint c = centres[count - 1], o = parts[p].offsets[parts[p].count - 1];
            st_.cp = TPoint(int(std::clamp<long long>((long long)c.x + o.x, INT_MIN, INT_MAX)),
                            int(std::clamp<long long>((long long)c.y + o.y, INT_MIN, INT_MAX)));
            break;
        }
    return true;
}

// The batch points into the MarkMap's vectors, so they stay unchanged until the backend returns.
// If the backend declines, each pending mark is redrawn one call at a time from its logical
// centre.
void TDC::FlushMarks(const TDCMarkPart* parts, int partCount) {
    MarkMap& m = *marks_;
    if (m.centres.empty()) return;
    if (Drawing()) {
        TDCMarks batch;
        batch.parts = parts;
        batch.partCount = partCount;
        batch.points = m.points;
        batch.centres = m.centres.data();
        batch.shapes = m.shapes.data();
        batch.count = int(m.centres.size());
        batch.offsets = m.shapeOffsets.data();
        batch.serial = m.serial;
        if (!backend_->Marks(*this, batch))
            for (const TPoint& c : m.logical) MarkOneByOne(parts, partCount, c);
    }
    m.logical.clear();
    m.centres.clear();
    m.shapes.clear();
}

// Turns each part back into its own public call with absolute logical points, so it is traced,
// mapped and checked like any other call.
void TDC::MarkOneByOne(const TDCMarkPart* parts, int partCount, TPoint centre) {
    TPoint pts[kMaxMarkPoints];
    for (int p = 0; p < partCount; ++p) {
        const TDCMarkPart& part = parts[p];
        const int n = part.count;
        // The points saturate, as a shape's own do far off.
        for (int i = 0; i < n; ++i)
            pts[i] = TPoint(int(std::clamp<long long>((long long)centre.x + part.offsets[i].x, INT_MIN, INT_MAX)),
                            int(std::clamp<long long>((long long)centre.y + part.offsets[i].y, INT_MIN, INT_MAX)));
        switch (part.kind) {
        case TDCMarkPart::Polygon: Polygon(pts, n); break;
        case TDCMarkPart::Ellipse:
            if (n >= 2) Ellipse(pts[0].x, pts[0].y, pts[1].x, pts[1].y);
            break;
        case TDCMarkPart::Strokes: Strokes(pts, part.counts, part.groups); break;
        }
    }
}

// Fewer than two points fails before tracing; the rest follows Polyline.
bool TDC::Polygon(const TPoint* pts, int count) {
    if (!pts || count < 2) return false;
    Trace(TDCOp::Polygon, {}, pts, count);
    if (!Drawing()) return true;
    scratch_.assign(pts, pts + count);
    LPtoDP(scratch_.data(), count);
    backend_->Polygon(*this, scratch_.data(), count);
    return true;
}

bool TDC::Rectangle(int l, int t, int r, int b) {
    Trace(TDCOp::Rectangle, {l, t, r, b});
    if (Drawing()) backend_->Rectangle(*this, ToDeviceRect(l, t, r, b));
    return true;
}

bool TDC::Ellipse(int l, int t, int r, int b) {
    Trace(TDCOp::Ellipse, {l, t, r, b});
    if (Drawing()) backend_->Ellipse(*this, ToDeviceRect(l, t, r, b));
    return true;
}

// The corner sizes are scaled separately on each axis and keep only their size, without sign.
bool TDC::RoundRect(int l, int t, int r, int b, int cw, int ch) {
    Trace(TDCOp::RoundRect, {l, t, r, b, cw, ch});
    if (Drawing())
        backend_->RoundRect(*this, ToDeviceRect(l, t, r, b),
                            TSize(RoundScaled(cw, ScaleX()), RoundScaled(ch, ScaleY())));
    return true;
}

// Returns CLR_INVALID when nothing can be drawn; otherwise returns the backend's result.
COLORREF TDC::SetPixel(int x, int y, COLORREF c) {
    Trace(TDCOp::SetPixel, {x, y, int(c)});
    if (!Drawing()) return CLR_INVALID;
    return backend_->SetPixel(*this, ToDevice(TPoint(x, y)), c);
}

// Gives the starting offset along the baseline and across it from the reference point. TA_CENTER
// contains TA_RIGHT's bit and TA_BASELINE contains TA_BOTTOM's, so each is tested first and in
// full. A centred string 100 wide starts at -50; top-aligned text starts one ascent across.
TTextStart TextStart(UINT align, double total, const TEXTMETRIC& tm) {
    TTextStart s;
    if ((align & TA_CENTER) == TA_CENTER)
        s.along = -total / 2.0;
    else if (align & TA_RIGHT)
        s.along = -total;
    if ((align & TA_BASELINE) == TA_BASELINE)
        s.across = 0.0;
    else if (align & TA_BOTTOM)
        s.across = -double(tm.tmDescent);
    else
        s.across = double(tm.tmAscent);
    return s;
}

// A negative count means the whole string up to its terminator. The trace comes before measuring,
// and an empty string stops after the trace.
bool TDC::TextOut(int x, int y, const char* s, int count) {
    if (!s) return false;
    if (count < 0) count = int(std::strlen(s));
    Trace(TDCOp::TextOut, {x, y}, nullptr, 0, std::string_view(s, size_t(count)));
    if (count == 0) return true;

    std::vector<kv::FontChar> chars;
    std::vector<int> advances;
    kv::MeasureChars(st_.font, s, count, chars, &advances);
    TEXTMETRIC tm = kv::MeasureTextMetrics(st_.font);
    long long total = 0;
    for (int a : advances) total += a;

    const UINT align = st_.textAlign;
    // With TA_UPDATECP the current point is the reference and x and y are ignored.
    const TPoint ref = (align & TA_UPDATECP) ? st_.cp : TPoint(x, y);
    const TTextStart start = TextStart(align, double(total), tm);
    const double u = start.along, v = start.across;

    // lfEscapement is in tenths of a degree. y grows downward, so the baseline direction is (cos,
    // -sin): at 900 an advance of du moves the point by -du in y.
    const double angle = st_.font.GetLogFont().lfEscapement / 10.0;
    const double rad = angle * std::numbers::pi / 180.0;
    const double c = std::cos(rad), sn = std::sin(rad);
    // Places a glyph du along the baseline and v across it, rounded with halves upward and
    // saturated to int, in logical coordinates.
    auto place = [&](double du) {
        double lx = ref.x + du * c + v * sn;
        double ly = ref.y - du * sn + v * c;
        return TPoint(TruncToIntSaturated(std::floor(lx + 0.5)),
                      TruncToIntSaturated(std::floor(ly + 0.5)));
    };

    if (Drawing()) {
        // Glyph origins are mapped one by one. Heights scale with ScaleY and advances with ScaleX,
        // so an anisotropic mapping stretches text as it does shapes.
        const double sx = ScaleX(), sy = ScaleY();
        const double em = st_.font.EmHeight();
        double cum = 0.0;
        for (size_t i = 0; i < chars.size(); ++i) {
            TTextGlyph g;
            g.origin = ToDevice(place(u + cum));
            g.angle = angle;
            g.text = chars[i].text;
            g.face = chars[i].face;
            g.pixelSize = em * sy;
            g.advance = advances[i] * sx;
            g.ascent = tm.tmAscent * sy;
            g.descent = tm.tmDescent * sy;
            backend_->Text(*this, g);
            cum += advances[i];
        }
    }
    // The current point moves by the whole advance along the baseline from the reference, whatever
    // the horizontal alignment.
    if (align & TA_UPDATECP) {
        double lx = ref.x + double(total) * c, ly = ref.y - double(total) * sn;
        st_.cp = TPoint(TruncToIntSaturated(std::floor(lx + 0.5)),
                        TruncToIntSaturated(std::floor(ly + 0.5)));
    }
    return true;
}

// -- measuring --

bool TDC::GetTextExtentPoint(const char* s, int count, TSize* size) const {
    if (!s || !size) return false;
    if (count < 0) count = int(std::strlen(s));
    *size = kv::MeasureTextExtent(st_.font, s, count);
    return true;
}

TSize TDC::GetTextExtent(const char* s, int count) const {
    TSize size;
    GetTextExtentPoint(s, count, &size);
    return size;
}

bool TDC::GetTextMetrics(TEXTMETRIC& tm) const {
    tm = kv::MeasureTextMetrics(st_.font);
    return true;
}

// Without a backend these fixed values answer, and any other index gives 0.
int TDC::GetDeviceCaps(int index) const {
    if (backend_) return backend_->GetDeviceCaps(index);
    switch (index) {
    case LOGPIXELSX:
    case LOGPIXELSY: return 1440;
    case TECHNOLOGY: return DT_RASDISPLAY;
    case PLANES: return 1;
    case BITSPIXEL: return 32;
    case NUMCOLORS: return -1;
    default: return 0;
    }
}

// False without a backend.
bool TDC::NewPage() { return backend_ && backend_->NewPage(); }

void TDC::SetAbortProc(std::function<bool()> proc) {
    abortProc_ = std::move(proc);
    // abortAsked_ 0 means the procedure has not been asked yet, so AskAbortProc does not throttle
    // the first request.
    abortCount_ = kAbortEvery;  // the first drawing asks at once
    abortAsked_ = 0;
}

// Resets the call counter on every entry. Once aborted, the procedure is never asked again.
void TDC::AskAbortProc() {
    abortCount_ = 0;
    if (aborted_) return;
    using namespace std::chrono;
    const long long now = duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
    // Asks at most once every 30 ms; a request inside that window returns without calling the
    // procedure.
    if (abortAsked_ != 0 && now - abortAsked_ < 30'000'000) return;
    abortAsked_ = now;
    // A false answer from the procedure stops drawing for good.
    if (!abortProc_()) aborted_ = true;
}

void TDC::Flush() {
    if (backend_) backend_->Flush();
}

// ---- hatches ----

namespace kv {

// 8 pixels at 96 dpi, scaled with dpi and never below 2; 300 dpi gives 25. A dpi of 0 or less
// counts as 96.
int HatchPeriod(int dpi) {
    if (dpi <= 0) dpi = 96;
    return std::max(2, int(std::lround(8.0 * dpi / 96.0)));
}

// One pixel per 96 dpi, rounded and never below 1; 300 dpi gives 3.
int HatchThickness(int dpi) {
    if (dpi <= 0) dpi = 96;
    return std::max(1, int(std::lround(dpi / 96.0)));
}

bool HatchPixel(int hatch, int x, int y, int period, int thickness) {
    // Keeps the remainder in [0, period) for negative coordinates: -3 with period 8 gives 5.
    auto mod = [period](int v) { return ((v % period) + period) % period; };
    bool horizontal = mod(y) < thickness;
    bool vertical = mod(x) < thickness;
    bool fdiag = mod(x - y) < thickness;  // top left to bottom right
    bool bdiag = mod(x + y) < thickness;  // bottom left to top right
    switch (hatch) {
    case HS_HORIZONTAL: return horizontal;
    case HS_VERTICAL: return vertical;
    case HS_FDIAGONAL: return fdiag;
    case HS_BDIAGONAL: return bdiag;
    case HS_CROSS: return horizontal || vertical;
    case HS_DIAGCROSS: return fdiag || bdiag;
    // An unknown hatch style fills every pixel.
    default: return true;
    }
}

void ReleaseDrawingStamps() { detail::ReleaseStamps(); }

}  // namespace kv
