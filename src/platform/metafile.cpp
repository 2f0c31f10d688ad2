#include "platform/metafile.h"

#include "platform/color.h"
#include "platform/measure.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <numbers>
#include <optional>
#include <utility>

namespace kv::wmf {

namespace {

constexpr std::size_t kMaxPoints = 32767;  // a 16-bit count

std::uint16_t S16(long long v) {
    return std::uint16_t(std::int16_t(std::clamp<long long>(v, INT16_MIN, INT16_MAX)));
}

void Put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}

void Put32(std::uint8_t* p, std::uint32_t v) {
    Put16(p, std::uint16_t(v));
    Put16(p + 2, std::uint16_t(v >> 16));
}

std::uint16_t Get16(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }
std::uint32_t Get32(const std::uint8_t* p) { return Get16(p) | (std::uint32_t(Get16(p + 2)) << 16); }

// How far the parts of a long polygon's fill reach into each other's side of a
// cut: a reader that smooths edges would show a seam where they only met. A
// forty-eighth of an inch on either side is a pixel of a screen showing the page
// at a quarter of its size.
constexpr int kPartOverlap = 30;

// A point as a record holds it, relative to the records' origin.
TPoint Recorded(const TPoint& p, const TPoint& origin) {
    return TPoint(std::int16_t(S16((long long)p.x - origin.x)), std::int16_t(S16((long long)p.y - origin.y)));
}

// A polygon's points as a record holds them, without those that repeat the one
// before and those inside each run along one vertical or horizontal line: a
// path there and back along a line encloses nothing, so the ring fills what the
// polygon fills, by either rule. A dense area, many points to a unit of x,
// keeps two a unit (and only the room they take is touched).
std::vector<TPoint> FillRing(const TPoint* pts, std::size_t n, const TPoint& origin) {
    // Whether p, after kept and before next, goes.
    auto goes = [](const TPoint& kept, const TPoint& p, const TPoint* next, bool vertical) {
        auto line = [vertical](const TPoint& q) { return vertical ? q.x : q.y; };
        return kept == p || (next && line(kept) == line(p) && line(*next) == line(p));
    };
    std::vector<TPoint> out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const TPoint p = Recorded(pts[i], origin);
        TPoint next;
        if (i + 1 < n) next = Recorded(pts[i + 1], origin);
        if (out.empty() || !goes(out.back(), p, i + 1 < n ? &next : nullptr, true)) out.push_back(p);
    }
    std::size_t m = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const TPoint p = out[i];
        if (m == 0 || !goes(out[m - 1], p, i + 1 < out.size() ? &out[i + 1] : nullptr, false)) out[m++] = p;
    }
    out.resize(m);
    return out;
}

// A ring of points, none the same as the one before it, cut by the line x = at
// (Vertical) or y = at: the part on its low side (coordinates <= at) or its high
// side (>= at), where the line crosses an edge a point rounded to the unit.
// Filled by either rule it covers what the ring covers on that side.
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

void CutRing(const std::vector<TPoint>& ring, bool vertical, int at, bool low, std::vector<TPoint>& out) {
    if (vertical)
        low ? CutRingAt<true, true>(ring, at, out) : CutRingAt<true, false>(ring, at, out);
    else
        low ? CutRingAt<false, true>(ring, at, out) : CutRingAt<false, false>(ring, at, out);
}

struct RingCut {
    bool vertical = true;
    int low = 0;   // the low part: coordinates <= low
    int high = 0;  // the high part: coordinates >= high
    // The number of points CutRing gives each part at most: the ring's points
    // on that side and one for each edge the line crosses.
    std::size_t lowSize = 0;
    std::size_t highSize = 0;
    std::size_t Larger() const { return std::max(lowSize, highSize); }
};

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

// A cut at the median of the ring's points across x (an area's run) or, where
// that leaves a part much larger than half, whichever of x and y leaves the
// larger part smaller; the parts overlap by twice `overlap` where that still
// leaves them shorter. None where no cut leaves both parts an eighth shorter
// than the ring: a ring that crosses itself throughout.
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

// Raster operations under which painting a pixel twice gives what painting it
// once does.
bool RepaintsAlike(int rop) {
    switch (rop) {
    case R2_BLACK:
    case R2_WHITE:
    case R2_NOP:
    case R2_COPYPEN:
    case R2_NOTCOPYPEN:
    case R2_MASKPEN:
    case R2_MERGEPEN:
    case R2_MASKNOTPEN:
    case R2_MERGENOTPEN: return true;
    default: return false;
    }
}

// ---- Cutting shapes at a rectangle (closed: its edges are inside).

int RoundToInt(double v) {
    return int(std::lround(std::clamp(v, double(INT_MIN), double(INT_MAX))));
}

// The box of n > 0 points.
TRect BoundsOf(const TPoint* pts, std::size_t n) {
    int l = pts[0].x, t = pts[0].y, r = l, b = t;
    for (std::size_t i = 1; i < n; ++i) {
        l = std::min(l, pts[i].x), r = std::max(r, pts[i].x);
        t = std::min(t, pts[i].y), b = std::max(b, pts[i].y);
    }
    return TRect(l, t, r, b);
}

// The part of the line from a to b inside k, where it has length: an end inside
// keeps its own coordinates, a crossing of an edge is rounded to the nearest
// unit.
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

// The runs of the polyline pts that lie inside k, each a polyline of its own.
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

// The ring pts cut at k: what it covers inside k, by either fill rule, with the
// edges of k where it crosses them. Fewer than three points where it covers
// nothing there.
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

// The outline of the ellipse inscribed in the box (l, t, r, b), as the page view
// draws it, finely enough where it comes near k.
std::vector<TPoint> EllipseOutline(const TRect& box, const TRect& k) {
    const TRect b = box.Normalized();
    std::vector<TPoint> out;
    ArcPoints arc(k, out);
    arc.Arc((double(b.left) + b.right) / 2, (double(b.top) + b.bottom) / 2, (double(b.right) - b.left) / 2,
            (double(b.bottom) - b.top) / 2, 0.0, 2 * std::numbers::pi);
    out.pop_back();  // the first point again
    return out;
}

// The outline of the rectangle box with corners of an ellipse cw by ch.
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

// One record being built: the parameter words after the size and function.
// Most records are a few words: those stay in the builder itself, so that the
// million lines of a long series cost no allocation each.
class RecordBuilder {
public:
    explicit RecordBuilder(std::uint16_t function) : function_(function) {}
    RecordBuilder& W(std::uint16_t w) {
        if (size_ < kInline) [[likely]]
            inline_[size_] = w;
        else
            Spill(w);
        ++size_;
        return *this;
    }
    RecordBuilder& I(long long v) { return W(S16(v)); }
    RecordBuilder& Reserve(std::size_t words) {
        if (words > kInline) heap_.reserve(words);
        return *this;
    }
    RecordBuilder& D(std::uint32_t v) { return W(std::uint16_t(v)).W(std::uint16_t(v >> 16)); }
    // Bytes, padded with a zero to a whole word.
    RecordBuilder& B(const void* data, std::size_t n) {
        const auto* p = static_cast<const std::uint8_t*>(data);
        for (std::size_t i = 0; i < n; i += 2)
            W(std::uint16_t(p[i] | (i + 1 < n ? p[i + 1] << 8 : 0)));
        return *this;
    }
    std::uint16_t Function() const { return function_; }
    const std::uint16_t* Words() const { return size_ <= kInline ? inline_.data() : heap_.data(); }
    std::size_t Size() const { return size_; }

private:
    static constexpr std::size_t kInline = 16;
    void Spill(std::uint16_t w) {
        if (size_ == kInline) heap_.assign(inline_.begin(), inline_.end());
        heap_.push_back(w);
    }

    std::uint16_t function_;
    std::size_t size_ = 0;
    std::array<std::uint16_t, kInline> inline_;
    std::vector<std::uint16_t> heap_;
};

}  // namespace

std::uint16_t PlaceableChecksum(const std::uint8_t* header) {
    std::uint16_t sum = 0;
    for (int i = 0; i < 10; ++i) sum ^= Get16(header + 2 * i);
    return sum;
}

std::array<std::uint8_t, kPlaceableHeaderBytes> MakePlaceableHeader(const PlaceableBox& box) {
    std::array<std::uint8_t, kPlaceableHeaderBytes> h{};
    Put32(&h[0], kPlaceableKey);
    Put16(&h[4], 0);
    Put16(&h[6], std::uint16_t(box.left));
    Put16(&h[8], std::uint16_t(box.top));
    Put16(&h[10], std::uint16_t(box.right));
    Put16(&h[12], std::uint16_t(box.bottom));
    Put16(&h[14], box.unitsPerInch);
    Put32(&h[16], 0);
    Put16(&h[20], PlaceableChecksum(h.data()));
    return h;
}

std::vector<std::uint8_t> MakePlaceable(const std::vector<std::uint8_t>& metafile,
                                        const PlaceableBox& box) {
    const auto header = MakePlaceableHeader(box);
    std::vector<std::uint8_t> out(header.size() + metafile.size());
    std::memcpy(out.data(), header.data(), header.size());
    if (!metafile.empty()) std::memcpy(out.data() + header.size(), metafile.data(), metafile.size());
    return out;
}

std::string Record::Bytes(std::size_t i, std::size_t n) const {
    std::string s;
    for (; i < params.size() && s.size() < n; ++i) {
        s += char(params[i] & 0xFF);
        if (s.size() < n) s += char(params[i] >> 8);
    }
    return s;
}

bool ParseMetafile(const void* data, std::size_t size, Metafile* out, std::string* error) {
    auto fail = [&](const char* why) {
        if (error) *error = why;
        return false;
    };
    if (!out) return fail("no result");
    *out = Metafile();
    const auto* p = static_cast<const std::uint8_t*>(data);
    if (!p) return fail("no data");
    std::size_t pos = 0;
    if (size >= 4 && Get32(p) == kPlaceableKey) {
        if (size < std::size_t(kPlaceableHeaderBytes)) return fail("short placeable header");
        out->placeable = true;
        out->box.left = std::int16_t(Get16(p + 6));
        out->box.top = std::int16_t(Get16(p + 8));
        out->box.right = std::int16_t(Get16(p + 10));
        out->box.bottom = std::int16_t(Get16(p + 12));
        out->box.unitsPerInch = Get16(p + 14);
        out->checksum = Get16(p + 20);
        if (out->checksum != PlaceableChecksum(p)) return fail("placeable checksum");
        pos = kPlaceableHeaderBytes;
    }
    if (size - pos < std::size_t(kHeaderBytes)) return fail("short header");
    const std::uint8_t* h = p + pos;
    out->type = Get16(h);
    out->headerWords = Get16(h + 2);
    out->version = Get16(h + 4);
    out->sizeWords = Get32(h + 6);
    out->objects = Get16(h + 10);
    out->maxRecordWords = Get32(h + 12);
    if ((out->type != MEMORYMETAFILE && out->type != DISKMETAFILE) || out->headerWords != 9)
        return fail("header type or size");
    pos += kHeaderBytes;

    std::uint32_t largest = 0;
    bool ended = false;
    while (!ended) {
        if (size - pos < 6) return fail("record past the end");
        const std::uint32_t words = Get32(p + pos);
        if (words < 3) return fail("record shorter than its header");
        if ((size - pos) / 2 < words) return fail("record past the end");
        Record r;
        r.offset = pos;
        r.function = Get16(p + pos + 4);
        r.params.reserve(words - 3);
        for (std::uint32_t i = 3; i < words; ++i) r.params.push_back(Get16(p + pos + 2 * i));
        largest = std::max(largest, words);
        ended = r.function == META_EOF;
        pos += std::size_t(words) * 2;
        out->records.push_back(std::move(r));
    }
    const std::size_t start = out->placeable ? kPlaceableHeaderBytes : 0;
    if ((pos - start) / 2 != out->sizeWords) return fail("header size disagrees");
    if (largest != out->maxRecordWords) return fail("header largest record disagrees");
    return true;
}

// ---- the recorder ----

// The attributes and objects the player's device context holds: what the records
// so far have set. Empty optionals: not set yet (the player's own defaults).
struct ObjectKey {
    int style = 0;
    int size = 0;  // pen width, brush hatch
    COLORREF color = 0;
    bool operator==(const ObjectKey&) const = default;
};

struct PlayerState {
    std::optional<ObjectKey> pen;
    int penSlot = -1;
    std::optional<ObjectKey> brush;
    int brushSlot = -1;
    std::optional<LOGFONT> font;
    int fontSlot = -1;
    std::optional<COLORREF> textColor;
    std::optional<COLORREF> bkColor;
    std::optional<int> bkMode;
    std::optional<UINT> textAlign;
    std::optional<int> rop2;
    // The player's current position, in the drawing's logical units; none where
    // only the player knows it.
    std::optional<TPoint> at = TPoint(0, 0);
    // The drawing's clip rectangle, for the ink.
    std::optional<TRect> clip;
};

// A text as the device context places it: its characters and their advances,
// and the corners of its box (the character cells from the top of the ascent to
// the bottom of the descent along the whole advance), turned with the font.
struct PlacedText {
    std::vector<FontChar> chars;
    std::vector<int> advances;
    std::size_t bytes = 0;  // the bytes of the characters
    TPoint ref;             // the point its alignment names
    // Top left, bottom left, bottom right, top right (as the text reads).
    double x[4] = {}, y[4] = {};
    double Min(const double* v) const { return *std::min_element(v, v + 4); }
    double Max(const double* v) const { return *std::max_element(v, v + 4); }
};

class Recorder final : public TDCBackend {
public:
    // Onto an open file (null: one that could not be opened), or into memory.
    Recorder(std::FILE* file, bool memory)
        : file_(file), memory_(memory), opened_(memory || file) {
        // Room for the header, completed when the recording ends.
        std::uint8_t header[kHeaderBytes] = {};
        Write(header, sizeof header);
    }
    ~Recorder() override { Close(); }

    void Attach(const TDC* dc) { dc_ = dc; }
    bool IsOpen() const { return opened_; }
    const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

    int GetDeviceCaps(int index) const override {
        switch (index) {
        case TECHNOLOGY: return DT_METAFILE;
        case LOGPIXELSX:
        case LOGPIXELSY: return 1440;
        case PLANES: return 1;
        case BITSPIXEL: return 32;
        case NUMCOLORS: return -1;
        default: return 0;
        }
    }

    void Trace(const TDCCall& c) override;

    bool Close();
    void CutTo(const TRect& window);
    void KeepInk() { keepInk_ = true; }
    std::optional<TRect> InkBox() {
        FlushLineInk();
        return hasInk_ ? std::optional<TRect>(ink_) : std::nullopt;
    }

private:
    void Write(const void* data, std::size_t n);
    void Emit(const RecordBuilder& r);
    int NewSlot();
    void Release(int slot);
    void Retain(int slot) {
        if (slot >= 0) ++refs_[std::size_t(slot)];
    }
    // Brings the player's attributes to the device context's for a drawing call.
    void SyncPen();
    void SelectPen(const ObjectKey& key);
    void SyncBrush();
    // shiftJis: for a text with characters of the Japanese code page.
    void SyncFont(bool shiftJis);
    void SyncRop();
    void SyncBackground();
    void SyncText(bool shiftJis, UINT align);
    void Start();
    // Points relative to origin (the records' origin for the drawing's points).
    void EmitPolyline(const TPoint* pts, int n, const TPoint& origin);
    // A polygon with its pen, brush and background.
    void EmitPolygon(const TPoint* pts, int n);
    void EmitPolygonRecord(const TPoint* pts, std::size_t n, const TPoint& origin);
    void EmitLongPolygon(const TPoint* pts, std::size_t n);
    void EmitFillParts(const std::vector<TPoint>& ring, int overlap);
    // A polygon, a rectangle's, an ellipse's or a rounded rectangle's outline,
    // cut where it leaves the cut rectangle.
    void DrawPolygon(const TPoint* pts, std::size_t n);
    void DrawCutPolygon(const TPoint* pts, std::size_t n);
    // A line that leaves the cut rectangle.
    void DrawCutLine(const TPoint& from, const TPoint& to);
    void DrawPolyline(const TPoint* pts, int n);
    // The runs of a polyline inside the cut rectangle, each a polyline of its
    // own with the pen in force, whose reach (none: the null pen) grows the ink.
    void EmitCutRuns(const TPoint* pts, std::size_t n, const std::optional<int>& reach);
    void DrawBox(const TDCCall& c);
    void DrawText(const TDCCall& c);
    PlacedText Place(int x, int y, std::string_view text) const;
    void EmitText(int x, int y, std::string_view text, const PlacedText& placed, bool advances);
    // The moves that wait for the record drawing from the last of them; those
    // outside the cut rectangle are only the current position.
    void EmitMoves();
    void EmitMove(const TPoint& p);

    // Whether the cut rectangle holds p: once per point of every line, so
    // without branches.
    bool InCut(const TPoint& p) const {
        return (std::uint64_t(std::int64_t(p.x) - cut_.left) <= cutWidth_) &
               (std::uint64_t(std::int64_t(p.y) - cut_.top) <= cutHeight_);
    }
    // The records' coordinates.
    long long RX(long long x) const { return x - origin_.x; }
    long long RY(long long y) const { return y - origin_.y; }
    // Whether the records hold the point.
    bool Holds(long long x, long long y) const {
        return RX(x) >= INT16_MIN && RX(x) <= INT16_MAX && RY(y) >= INT16_MIN && RY(y) <= INT16_MAX;
    }
    // Where a stroke with a pen of the given reach is cut: beyond the cut
    // rectangle by the reach, as far as the records hold, so that the part of a
    // wide stroke that lies across the edge still shows (the player's clip of the
    // window cuts it there); the cut rectangle itself for the null pen.
    TRect StrokeCut(const std::optional<int>& reach) const {
        if (!reach) return cut_;
        const long long r = *reach;
        return TRect(int(std::max<long long>(held_.left, cut_.left - r)),
                     int(std::max<long long>(held_.top, cut_.top - r)),
                     int(std::min<long long>(held_.right, cut_.right + r)),
                     int(std::min<long long>(held_.bottom, cut_.bottom + r)));
    }
    // The pen's reach beyond a stroke's geometry; none for the null pen.
    std::optional<int> PenReach() const {
        const TPen& pen = dc_->GetPen();
        if (pen.IsNull()) return std::nullopt;
        return std::max(0, pen.GetWidth()) / 2 + 1;
    }
    // The same of the pen the player holds.
    std::optional<int> HeldPenReach() const {
        if (cur_.pen->style == PS_NULL) return std::nullopt;
        return cur_.pen->size / 2 + 1;
    }
    // Adds box (logical, grown by grow) to the ink, within the cut rectangle and
    // the clip. Called for every shape: kept cheap.
    void AddInk(long long l, long long t, long long r, long long b, long long grow = 0) {
        if (!keepInk_) return;
        l = std::max<long long>(l - grow, inkClip_.left), t = std::max<long long>(t - grow, inkClip_.top);
        r = std::min<long long>(r + grow, inkClip_.right), b = std::min<long long>(b + grow, inkClip_.bottom);
        if (l > r || t > b) return;
        if (!hasInk_) {
            hasInk_ = true;
            ink_ = TRect(int(l), int(t), int(r), int(b));
            return;
        }
        ink_.left = std::min(ink_.left, int(l)), ink_.top = std::min(ink_.top, int(t));
        ink_.right = std::max(ink_.right, int(r)), ink_.bottom = std::max(ink_.bottom, int(b));
    }
    void AddInk(const TPoint* pts, std::size_t n, long long grow);
    // Where ink counts: the cut rectangle within the clip.
    void ClipChanged() { inkClip_ = cur_.clip ? cut_.Intersected(*cur_.clip) : cut_; }
    // Lines are many: their end points are boxed together while the pen's reach
    // and the clip stay, and that box goes into the ink when either changes.
    void AddLineInk(const TPoint& a, const TPoint& b, int reach) {
        if (!keepInk_) return;
        if (reach != lineReach_) {
            FlushLineInk();
            lineReach_ = reach;
        }
        lines_.left = std::min({lines_.left, a.x, b.x}), lines_.right = std::max({lines_.right, a.x, b.x});
        lines_.top = std::min({lines_.top, a.y, b.y}), lines_.bottom = std::max({lines_.bottom, a.y, b.y});
    }
    void FlushLineInk() {
        if (lines_.left <= lines_.right) AddInk(lines_.left, lines_.top, lines_.right, lines_.bottom, lineReach_);
        lines_ = TRect(INT_MAX, INT_MAX, INT_MIN, INT_MIN);
    }

    std::FILE* file_ = nullptr;
    bool memory_ = false;
    bool opened_ = false;
    bool closed_ = false;
    bool failed_ = false;
    bool closeResult_ = false;
    std::vector<std::uint8_t> bytes_;
    std::uint64_t words_ = 0;
    std::uint32_t maxRecord_ = 0;
    const TDC* dc_ = nullptr;
    bool started_ = false;
    PlayerState cur_;
    std::vector<PlayerState> saved_;
    std::vector<int> refs_;  // per handle-table slot: the states referring to it; -1 free
    std::size_t slotsUsed_ = 0;
    // A move is written just before the record that draws from it, after the
    // objects and attributes that record needs (a move that the next one
    // replaces, with it): a reader may take a move, then a line, as one stroke
    // only when nothing comes between them.
    std::vector<TPoint> moves_;
    // The records hold logical coordinates less origin_; what is drawn is cut at
    // cut_, which the records hold.
    TPoint origin_;
    TRect cut_{INT16_MIN, INT16_MIN, INT16_MAX, INT16_MAX};
    // What the records hold: the 16-bit range about origin_.
    TRect held_ = cut_;
    std::uint64_t cutWidth_ = INT16_MAX - INT16_MIN, cutHeight_ = INT16_MAX - INT16_MIN;
    TRect inkClip_ = cut_;
    TRect lines_{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
    int lineReach_ = 0;
    bool keepInk_ = false;
    bool hasInk_ = false;
    TRect ink_;  // its edges included
};

void Recorder::Write(const void* data, std::size_t n) {
    if (closed_) return;
    if (memory_) {
        const auto* p = static_cast<const std::uint8_t*>(data);
        bytes_.insert(bytes_.end(), p, p + n);
    } else if (!file_ || std::fwrite(data, 1, n, file_) != n) {
        failed_ = true;
    }
}

void Recorder::Emit(const RecordBuilder& r) {
    const std::uint16_t* params = r.Words();
    const std::size_t size = r.Size();
    const std::size_t total = 3 + size;
    std::uint8_t head[6];
    Put32(&head[0], std::uint32_t(total));
    Put16(&head[4], r.Function());
    Write(head, sizeof head);
    if constexpr (std::endian::native == std::endian::little) {
        // The words as they lie in memory are the format's.
        if (size > 0) Write(params, size * 2);
    } else {
        std::vector<std::uint8_t> buf(size * 2);
        for (std::size_t i = 0; i < size; ++i) Put16(&buf[2 * i], params[i]);
        Write(buf.data(), buf.size());
    }
    words_ += total;
    maxRecord_ = std::max<std::uint32_t>(maxRecord_, std::uint32_t(total));
}

int Recorder::NewSlot() {
    // The player puts a new object into the lowest free slot of its table.
    for (std::size_t i = 0; i < refs_.size(); ++i) {
        if (refs_[i] < 0) {
            refs_[i] = 1;
            return int(i);
        }
    }
    refs_.push_back(1);
    slotsUsed_ = std::max(slotsUsed_, refs_.size());
    return int(refs_.size()) - 1;
}

void Recorder::Release(int slot) {
    if (slot < 0 || std::size_t(slot) >= refs_.size() || refs_[std::size_t(slot)] <= 0) return;
    if (--refs_[std::size_t(slot)] == 0) {
        Emit(RecordBuilder(META_DELETEOBJECT).W(std::uint16_t(slot)));
        refs_[std::size_t(slot)] = -1;
    }
}

void Recorder::Start() {
    if (started_) return;
    started_ = true;
    // The device context fills polygons alternately; the player may have been
    // told otherwise.
    Emit(RecordBuilder(META_SETPOLYFILLMODE).W(ALTERNATE));
}

void Recorder::SyncPen() {
    const TPen& p = dc_->GetPen();
    ObjectKey key{p.IsNull() ? PS_NULL : p.GetStyle(), std::max(0, p.GetWidth()),
                  ResolveColor(p.GetColor())};
    if (key.style == PS_NULL) key.size = 0, key.color = 0;
    SelectPen(key);
}

void Recorder::SelectPen(const ObjectKey& key) {
    if (cur_.pen == key) return;
    const int slot = NewSlot();
    Emit(RecordBuilder(META_CREATEPENINDIRECT)
             .W(std::uint16_t(key.style))
             .I(key.size)
             .I(0)
             .D(key.color));
    Emit(RecordBuilder(META_SELECTOBJECT).W(std::uint16_t(slot)));
    Release(cur_.penSlot);
    cur_.pen = key;
    cur_.penSlot = slot;
}

void Recorder::SyncBrush() {
    const TBrush& b = dc_->GetBrush();
    ObjectKey key{b.GetStyle(), b.GetStyle() == BS_HATCHED ? b.GetHatch() : 0,
                  ResolveColor(b.GetColor())};
    if (key.style == BS_NULL) key.color = 0;
    if (cur_.brush == key) return;
    const int slot = NewSlot();
    Emit(RecordBuilder(META_CREATEBRUSHINDIRECT)
             .W(std::uint16_t(key.style))
             .D(key.color)
             .W(std::uint16_t(key.size)));
    Emit(RecordBuilder(META_SELECTOBJECT).W(std::uint16_t(slot)));
    Release(cur_.brushSlot);
    cur_.brush = key;
    cur_.brushSlot = slot;
}

void Recorder::SyncFont(bool shiftJis) {
    const LOGFONT& own = dc_->GetFont().GetLogFont();
    // Japanese characters under the ANSI character set are other letters, or
    // none, to a player outside a Japanese code page.
    std::optional<LOGFONT> japanese;
    if (shiftJis && own.lfCharSet == ANSI_CHARSET) {
        japanese = own;
        japanese->lfCharSet = SHIFTJIS_CHARSET;
    }
    const LOGFONT& lf = japanese ? *japanese : own;
    if (cur_.font && *cur_.font == lf) return;
    const int slot = NewSlot();
    RecordBuilder r(META_CREATEFONTINDIRECT);
    r.I(lf.lfHeight).I(lf.lfWidth).I(lf.lfEscapement).I(lf.lfOrientation).I(lf.lfWeight);
    const std::uint8_t bytes[8] = {lf.lfItalic,       lf.lfUnderline,     lf.lfStrikeOut,
                                   lf.lfCharSet,      lf.lfOutPrecision,  lf.lfClipPrecision,
                                   lf.lfQuality,      lf.lfPitchAndFamily};
    r.B(bytes, sizeof bytes);
    char face[LF_FACESIZE] = {};
    std::memcpy(face, lf.lfFaceName, LF_FACESIZE - 1);  // always terminated
    r.B(face, sizeof face);
    Emit(r);
    Emit(RecordBuilder(META_SELECTOBJECT).W(std::uint16_t(slot)));
    Release(cur_.fontSlot);
    cur_.font = lf;
    cur_.fontSlot = slot;
}

void Recorder::SyncRop() {
    const int rop = dc_->GetROP2();
    if (cur_.rop2 == rop) return;
    Emit(RecordBuilder(META_SETROP2).W(std::uint16_t(rop)));
    cur_.rop2 = rop;
}

void Recorder::SyncBackground() {
    const int mode = dc_->GetBkMode();
    if (cur_.bkMode != mode) {
        Emit(RecordBuilder(META_SETBKMODE).W(std::uint16_t(mode)));
        cur_.bkMode = mode;
    }
    const COLORREF c = ResolveColor(dc_->GetBkColor());
    if (cur_.bkColor != c) {
        Emit(RecordBuilder(META_SETBKCOLOR).D(c));
        cur_.bkColor = c;
    }
}

void Recorder::SyncText(bool shiftJis, UINT align) {
    SyncFont(shiftJis);
    const COLORREF c = ResolveColor(dc_->GetTextColor());
    if (cur_.textColor != c) {
        Emit(RecordBuilder(META_SETTEXTCOLOR).D(c));
        cur_.textColor = c;
    }
    if (cur_.textAlign != align) {
        Emit(RecordBuilder(META_SETTEXTALIGN).W(std::uint16_t(align)));
        cur_.textAlign = align;
    }
    SyncBackground();
}

void Recorder::EmitPolyline(const TPoint* pts, int n, const TPoint& origin) {
    // Pieces of at most kMaxPoints points, each starting where the last ended.
    for (int start = 0; start + 1 < n;) {
        const int count = int(std::min<std::size_t>(kMaxPoints, std::size_t(n - start)));
        RecordBuilder r(META_POLYLINE);
        r.Reserve(1 + 2 * std::size_t(count)).W(std::uint16_t(count));
        for (int i = start; i < start + count; ++i)
            r.I((long long)pts[i].x - origin.x).I((long long)pts[i].y - origin.y);
        Emit(r);
        start += count - 1;
    }
}

void Recorder::EmitPolygon(const TPoint* pts, int n) {
    std::vector<TPoint> kept;
    if (std::size_t(n) > kMaxPoints) {
        // Points that repeat their predecessor go first.
        std::size_t distinct = 1;
        for (int i = 1; i < n; ++i) distinct += !(pts[i] == pts[i - 1]);
        if (distinct > kMaxPoints) {
            EmitLongPolygon(pts, std::size_t(n));
            return;
        }
        kept.reserve(distinct);
        for (int i = 0; i < n; ++i)
            if (kept.empty() || !(kept.back() == pts[i])) kept.push_back(pts[i]);
        pts = kept.data();
        n = int(kept.size());
    }
    SyncPen();
    SyncBrush();
    SyncBackground();
    EmitPolygonRecord(pts, std::size_t(n), origin_);
}

void Recorder::EmitPolygonRecord(const TPoint* pts, std::size_t n, const TPoint& origin) {
    RecordBuilder r(META_POLYGON);
    r.Reserve(1 + 2 * n).W(std::uint16_t(n));
    for (std::size_t i = 0; i < n; ++i) r.I((long long)pts[i].x - origin.x).I((long long)pts[i].y - origin.y);
    Emit(r);
}

void Recorder::EmitFillParts(const std::vector<TPoint>& ring, int overlap) {
    if (ring.size() <= kMaxPoints) {
        EmitPolygonRecord(ring.data(), ring.size(), TPoint());
        return;
    }
    if (const std::optional<RingCut> cut = ChooseCut(ring, overlap)) {
        // The low part first; a part of fewer than three points covers nothing.
        // Each part is an eighth shorter at least: few levels.
        std::vector<TPoint> part;
        part.reserve(cut->lowSize);
        CutRing(ring, cut->vertical, cut->low, true, part);
        if (part.size() >= 3) EmitFillParts(part, overlap);
        part.reserve(cut->highSize);
        CutRing(ring, cut->vertical, cut->high, false, part);
        if (part.size() >= 3) EmitFillParts(part, overlap);
        return;
    }
    // No cut shortens a ring that crosses itself throughout: its fill is
    // thinned evenly, its first and last points kept.
    std::vector<TPoint> thin;
    thin.reserve(kMaxPoints);
    const double step = double(ring.size() - 1) / double(kMaxPoints - 1);
    for (std::size_t i = 0; i < kMaxPoints; ++i)
        thin.push_back(ring[std::min(ring.size() - 1, std::size_t(double(i) * step + 0.5))]);
    EmitPolygonRecord(thin.data(), thin.size(), TPoint());
}

void Recorder::EmitLongPolygon(const TPoint* pts, std::size_t n) {
    // The fill without the pen, which would stroke the cuts, in parts that
    // each fit a record where it still does not after the points that enclose
    // nothing have gone; then the outline whole, as polylines. Every point
    // stays, as on every other device.
    if (!dc_->GetBrush().IsNull()) {
        SelectPen(ObjectKey{PS_NULL, 0, 0});
        SyncBrush();
        SyncBackground();
        const std::vector<TPoint> fill = FillRing(pts, n, origin_);
        // Parts that overlap are painted twice there.
        if (fill.size() >= 3) EmitFillParts(fill, RepaintsAlike(*cur_.rop2) ? kPartOverlap : 0);
    }
    if (dc_->GetPen().IsNull()) return;
    SyncPen();
    // Back to the first point; a point that repeats the one before goes.
    std::vector<TPoint> outline;
    outline.reserve(n + 1);
    for (std::size_t i = 0; i <= n; ++i) {
        const TPoint p = Recorded(pts[i % n], origin_);
        if (outline.empty() || !(outline.back() == p)) outline.push_back(p);
    }
    EmitPolyline(outline.data(), int(outline.size()), TPoint());
}

void Recorder::AddInk(const TPoint* pts, std::size_t n, long long grow) {
    if (n == 0) return;
    const TRect b = BoundsOf(pts, n);
    AddInk(b.left, b.top, b.right, b.bottom, grow);
}

void Recorder::DrawCutLine(const TPoint& from, const TPoint& to) {
    const std::optional<int> reach = PenReach();
    // The moves before lead to no line: nothing draws from them.
    moves_.clear();
    const auto seg = CutSegment(from, to, StrokeCut(reach));
    if (!seg) return;
    Start();
    SyncRop();
    SyncPen();
    if (cur_.at != seg->first) EmitMove(seg->first);
    Emit(RecordBuilder(META_LINETO).I(RY(seg->second.y)).I(RX(seg->second.x)));
    cur_.at = seg->second;
    if (reach) AddInk(&seg->first, 2, *reach);
}

void Recorder::DrawPolyline(const TPoint* pts, int n) {
    const std::optional<int> reach = PenReach();
    const TRect bounds = BoundsOf(pts, std::size_t(n));
    if (InCut(bounds.TopLeft()) && InCut(bounds.BottomRight())) {
        Start();
        SyncRop();
        SyncPen();
        EmitPolyline(pts, n, origin_);
        if (reach) AddInk(bounds.left, bounds.top, bounds.right, bounds.bottom, *reach);
        return;
    }
    EmitCutRuns(pts, std::size_t(n), reach);
}

void Recorder::EmitCutRuns(const TPoint* pts, std::size_t n, const std::optional<int>& reach) {
    const std::vector<std::vector<TPoint>> runs = CutRuns(pts, n, StrokeCut(reach));
    if (runs.empty()) return;
    Start();
    SyncRop();
    SyncPen();
    for (const std::vector<TPoint>& run : runs) {
        EmitPolyline(run.data(), int(run.size()), origin_);
        if (reach) AddInk(run.data(), run.size(), *reach);
    }
}

void Recorder::DrawPolygon(const TPoint* pts, std::size_t n) {
    const TRect b = BoundsOf(pts, n);
    if (!InCut(b.TopLeft()) || !InCut(b.BottomRight())) {
        DrawCutPolygon(pts, n);
        return;
    }
    Start();
    SyncRop();
    EmitPolygon(pts, int(n));
    const std::optional<int> reach = PenReach();
    if (reach || !dc_->GetBrush().IsNull()) AddInk(b.left, b.top, b.right, b.bottom, reach.value_or(0));
}

void Recorder::DrawCutPolygon(const TPoint* pts, std::size_t n) {
    if (!dc_->GetBrush().IsNull()) {
        // Cut, the polygon fills what it fills inside, by either rule; the
        // pen would stroke the cut.
        const std::vector<TPoint> ring = CutRingTo(pts, n, cut_);
        if (!ring.empty()) {
            Start();
            SyncRop();
            SelectPen(ObjectKey{PS_NULL, 0, 0});
            SyncBrush();
            SyncBackground();
            const std::vector<TPoint> fill = FillRing(ring.data(), ring.size(), origin_);
            if (fill.size() >= 3) EmitFillParts(fill, RepaintsAlike(*cur_.rop2) ? kPartOverlap : 0);
            AddInk(ring.data(), ring.size(), 0);
        }
    }
    const std::optional<int> reach = PenReach();
    if (!reach) return;
    std::vector<TPoint> outline(pts, pts + n);
    outline.push_back(pts[0]);
    EmitCutRuns(outline.data(), outline.size(), reach);
}

void Recorder::DrawBox(const TDCCall& c) {
    const int* a = c.args;
    if (Holds(a[0], a[1]) && Holds(a[2], a[3])) {
        // What lies beyond the cut rectangle the player's clip cuts.
        Start();
        SyncRop();
        SyncPen();
        SyncBrush();
        SyncBackground();
        if (c.op == TDCOp::RoundRect)
            Emit(RecordBuilder(META_ROUNDRECT)
                     .I(a[5]).I(a[4]).I(RY(a[3])).I(RX(a[2])).I(RY(a[1])).I(RX(a[0])));
        else
            Emit(RecordBuilder(c.op == TDCOp::Rectangle ? META_RECTANGLE : META_ELLIPSE)
                     .I(RY(a[3])).I(RX(a[2])).I(RY(a[1])).I(RX(a[0])));
        const std::optional<int> reach = HeldPenReach();
        if (reach || cur_.brush->style != BS_NULL) {
            AddInk(std::min(a[0], a[2]), std::min(a[1], a[3]), std::max(a[0], a[2]), std::max(a[1], a[3]),
                   reach.value_or(0));
        }
        return;
    }
    const TRect box = TRect(a[0], a[1], a[2], a[3]).Normalized();
    const std::optional<int> reach = PenReach();
    const bool fills = !dc_->GetBrush().IsNull();
    if (c.op == TDCOp::Rectangle && !reach) {
        const TRect cut = box.Intersected(cut_);
        if (!fills || cut.left > cut.right || cut.top > cut.bottom) return;
        Start();
        SyncRop();
        SyncPen();
        SyncBrush();
        SyncBackground();
        Emit(RecordBuilder(META_RECTANGLE).I(RY(cut.bottom)).I(RX(cut.right)).I(RY(cut.top)).I(RX(cut.left)));
        AddInk(cut.left, cut.top, cut.right, cut.bottom);
        return;
    }
    // Fine where the stroke or the fill may show.
    const TRect near = StrokeCut(reach);
    std::vector<TPoint> outline;
    if (c.op == TDCOp::Rectangle)
        outline = {box.TopLeft(), TPoint(box.right, box.top), box.BottomRight(), TPoint(box.left, box.bottom)};
    else if (c.op == TDCOp::Ellipse)
        outline = EllipseOutline(box, near);
    else
        outline = RoundRectOutline(box, a[4], a[5], near);
    DrawPolygon(outline.data(), outline.size());
}

PlacedText Recorder::Place(int x, int y, std::string_view text) const {
    PlacedText p;
    // A 16-bit length; the program's texts come one character at a time.
    const std::size_t n = std::min<std::size_t>(text.size(), INT16_MAX);
    kv::MeasureChars(dc_->GetFont(), text.data(), int(n), p.chars, &p.advances);
    if (!p.chars.empty() && std::size_t(p.chars.back().offset + p.chars.back().length) > n) {
        p.chars.pop_back();
        p.advances.resize(p.chars.size());
    }
    if (!p.chars.empty()) p.bytes = std::size_t(p.chars.back().offset + p.chars.back().length);
    double total = 0.0;
    for (int adv : p.advances) total += adv;
    // As the device context places it.
    const TEXTMETRIC tm = kv::MeasureTextMetrics(dc_->GetFont());
    const UINT align = dc_->GetTextAlign();
    const TPoint ref = p.ref = (align & TA_UPDATECP) ? dc_->GetCurrentPosition() : TPoint(x, y);
    const TTextStart start = TextStart(align, total, tm);
    const double u = start.along, v = start.across;
    const double rad = dc_->GetFont().GetLogFont().lfEscapement / 10.0 * std::numbers::pi / 180.0;
    const double c = std::cos(rad), s = std::sin(rad);
    const double along[4] = {u, u, u + total, u + total};
    const double across[4] = {v - tm.tmAscent, v + tm.tmDescent, v + tm.tmDescent, v - tm.tmAscent};
    for (int i = 0; i < 4; ++i) {
        p.x[i] = ref.x + along[i] * c + across[i] * s;
        p.y[i] = ref.y - along[i] * s + across[i] * c;
    }
    return p;
}

void Recorder::EmitText(int x, int y, std::string_view text, const PlacedText& placed, bool advances) {
    if (placed.chars.empty()) return;
    const std::size_t n = placed.bytes;
    if (placed.chars.size() == 1 && !advances) {
        RecordBuilder r(META_TEXTOUT);
        r.W(std::uint16_t(n)).B(text.data(), n).I(RY(y)).I(RX(x));
        Emit(r);
        return;
    }
    // Several characters: each placed by its measured advance, as on every other
    // device, whatever widths the player's fonts have.
    std::vector<std::uint16_t> dx(n, 0);
    for (std::size_t i = 0; i < placed.chars.size(); ++i)
        dx[std::size_t(placed.chars[i].offset)] = S16(placed.advances[i]);
    RecordBuilder r(META_EXTTEXTOUT);
    r.I(RY(y)).I(RX(x)).W(std::uint16_t(n)).W(0).B(text.data(), n);
    for (std::uint16_t d : dx) r.W(d);
    Emit(r);
}

void Recorder::DrawText(const TDCCall& c) {
    const int* a = c.args;
    const PlacedText placed = Place(a[0], a[1], c.text);
    const double left = placed.Min(placed.x), right = placed.Max(placed.x);
    const double top = placed.Min(placed.y), bottom = placed.Max(placed.y);
    // None of it shows.
    if (right < cut_.left || left > cut_.right || bottom < cut_.top || top > cut_.bottom) return;
    bool shiftJis = false;
    for (const FontChar& ch : placed.chars) {
        const auto first = static_cast<unsigned char>(c.text[std::size_t(ch.offset)]);
        // Double-byte characters, and the single-byte kana of the code page.
        shiftJis = shiftJis || ch.length == 2 || (first >= 0xA1 && first <= 0xDF);
    }
    const UINT align = dc_->GetTextAlign();
    const bool held = Holds(placed.ref.x, placed.ref.y);
    std::optional<std::pair<TPoint, UINT>> corner;
    if (!held) {
        // Placed by a corner of its box that the records hold, its width the
        // sum of the advances given with it.
        constexpr UINT kCorners[4] = {TA_TOP | TA_LEFT, TA_BOTTOM | TA_LEFT, TA_BOTTOM | TA_RIGHT,
                                      TA_TOP | TA_RIGHT};
        for (int i = 0; i < 4 && !corner; ++i) {
            const TPoint p(RoundToInt(placed.x[i]), RoundToInt(placed.y[i]));
            if (Holds(p.x, p.y)) corner = std::pair{p, kCorners[i]};
        }
        if (!corner) return;
    }
    Start();
    SyncRop();
    SyncText(shiftJis, corner ? corner->second : align);
    if (corner) {
        EmitText(corner->first.x, corner->first.y, c.text, placed, true);
    } else {
        const bool updatesPosition = *cur_.textAlign & TA_UPDATECP;
        if (updatesPosition) EmitMoves();
        EmitText(a[0], a[1], c.text, placed, false);
        // The player moves on by widths of its own.
        if (updatesPosition) cur_.at.reset();
    }
    if (!placed.chars.empty())
        AddInk((long long)std::floor(left), (long long)std::floor(top), (long long)std::ceil(right),
               (long long)std::ceil(bottom));
}

void Recorder::EmitMove(const TPoint& p) {
    Emit(RecordBuilder(META_MOVETO).I(RY(p.y)).I(RX(p.x)));
    cur_.at = p;
}

void Recorder::EmitMoves() {
    for (const TPoint& p : moves_)
        if (InCut(p)) EmitMove(p);
    moves_.clear();
}

void Recorder::CutTo(const TRect& window) {
    const TRect w = window.Normalized();
    const TPoint old = origin_;
    origin_ = TPoint(int(((long long)w.left + w.right) / 2), int(((long long)w.top + w.bottom) / 2));
    const TRect held(int(std::max<long long>(INT_MIN, (long long)origin_.x + INT16_MIN)),
                     int(std::max<long long>(INT_MIN, (long long)origin_.y + INT16_MIN)),
                     int(std::min<long long>(INT_MAX, (long long)origin_.x + INT16_MAX)),
                     int(std::min<long long>(INT_MAX, (long long)origin_.y + INT16_MAX)));
    FlushLineInk();
    held_ = held;
    cut_ = w.Intersected(held);
    cutWidth_ = std::uint64_t(std::int64_t(cut_.right) - cut_.left);
    cutHeight_ = std::uint64_t(std::int64_t(cut_.bottom) - cut_.top);
    ClipChanged();
    // The player's position stays where its records put it.
    if (cur_.at) cur_.at = TPoint(int((long long)cur_.at->x - old.x + origin_.x), int((long long)cur_.at->y - old.y + origin_.y));
}

void Recorder::Trace(const TDCCall& c) {
    if (closed_ || !dc_) return;
    const int* a = c.args;
    // The mapping, and the states that SaveDC keeps and RestoreDC brings back,
    // hold the current position: waiting moves go before them.
    switch (c.op) {
    case TDCOp::SetMapMode:
    case TDCOp::SetWindowOrg:
    case TDCOp::SetViewportOrg:
    case TDCOp::SetWindowExt:
    case TDCOp::SetViewportExt:
    case TDCOp::SaveDC:
    case TDCOp::RestoreDC: EmitMoves(); break;
    default: break;
    }
    switch (c.op) {
    case TDCOp::SetMapMode:
        if (a[0] == MM_TEXT || a[0] == MM_ANISOTROPIC)
            Emit(RecordBuilder(META_SETMAPMODE).W(std::uint16_t(a[0])));
        break;
    case TDCOp::SetWindowOrg: Emit(RecordBuilder(META_SETWINDOWORG).I(RY(a[1])).I(RX(a[0]))); break;
    // The viewport is in device units.
    case TDCOp::SetViewportOrg: Emit(RecordBuilder(META_SETVIEWPORTORG).I(a[1]).I(a[0])); break;
    case TDCOp::SetWindowExt:
        if (a[0] != 0 && a[1] != 0) Emit(RecordBuilder(META_SETWINDOWEXT).I(a[1]).I(a[0]));
        break;
    case TDCOp::SetViewportExt:
        if (a[0] != 0 && a[1] != 0) Emit(RecordBuilder(META_SETVIEWPORTEXT).I(a[1]).I(a[0]));
        break;
    case TDCOp::SaveDC:
        Emit(RecordBuilder(META_SAVEDC));
        saved_.push_back(cur_);
        Retain(cur_.penSlot);
        Retain(cur_.brushSlot);
        Retain(cur_.fontSlot);
        break;
    case TDCOp::RestoreDC: {
        // The device context's rule: a level from 1, or a count back from the top.
        const long long n = a[0];
        const long long index = n < 0 ? (long long)saved_.size() + n : n - 1;
        if (n == 0 || index < 0 || index >= (long long)saved_.size()) break;
        Emit(RecordBuilder(META_RESTOREDC).I(n));
        FlushLineInk();
        // The player's objects are the restored state's now; whatever only the
        // dropped states held goes.
        PlayerState old = cur_;
        cur_ = saved_[std::size_t(index)];
        std::vector<PlayerState> dropped(saved_.begin() + index + 1, saved_.end());
        saved_.resize(std::size_t(index));
        for (int slot : {old.penSlot, old.brushSlot, old.fontSlot}) Release(slot);
        for (const PlayerState& s : dropped)
            for (int slot : {s.penSlot, s.brushSlot, s.fontSlot}) Release(slot);
        ClipChanged();
        break;
    }
    case TDCOp::IntersectClipRect: {
        // Cut to what the records hold: a clip beyond them all leaves nothing,
        // and is still written.
        auto x = [this](int v) { return std::clamp<long long>(RX(v), INT16_MIN, INT16_MAX); };
        auto y = [this](int v) { return std::clamp<long long>(RY(v), INT16_MIN, INT16_MAX); };
        Emit(RecordBuilder(META_INTERSECTCLIPRECT).I(y(a[3])).I(x(a[2])).I(y(a[1])).I(x(a[0])));
        const TRect r = TRect(a[0], a[1], a[2], a[3]).Normalized();
        FlushLineInk();
        cur_.clip = cur_.clip ? cur_.clip->Intersected(r) : r;
        ClipChanged();
        break;
    }
    case TDCOp::MoveToEx: moves_.emplace_back(a[0], a[1]); break;
    case TDCOp::LineTo: {
        // The device context has not moved yet: its position is where the line
        // starts. Lines come by the million: those inside go straight here.
        const TPoint from = dc_->GetCurrentPosition(), to(a[0], a[1]);
        if (!(InCut(from) && InCut(to))) [[unlikely]] {
            DrawCutLine(from, to);
            break;
        }
        Start();
        SyncRop();
        SyncPen();
        EmitMoves();
        if (!cur_.at || !(*cur_.at == from)) [[unlikely]]
            EmitMove(from);
        Emit(RecordBuilder(META_LINETO).I(RY(to.y)).I(RX(to.x)));
        cur_.at = to;
        if (keepInk_) {
            if (const std::optional<int> reach = HeldPenReach()) AddLineInk(from, to, *reach);
        }
        break;
    }
    case TDCOp::Polyline: DrawPolyline(c.points, c.pointCount); break;
    case TDCOp::Polygon: DrawPolygon(c.points, std::size_t(c.pointCount)); break;
    case TDCOp::Rectangle:
    case TDCOp::Ellipse:
    case TDCOp::RoundRect: DrawBox(c); break;
    case TDCOp::SetPixel:
        if (!InCut(TPoint(a[0], a[1]))) break;
        Start();
        Emit(RecordBuilder(META_SETPIXEL).D(ResolveColor(COLORREF(a[2]))).I(RY(a[1])).I(RX(a[0])));
        AddInk(a[0], a[1], a[0], a[1]);
        break;
    case TDCOp::TextOut:
        if (c.text.empty()) break;
        DrawText(c);
        break;
    default:
        // Objects, colours and modes are written when a drawing needs them.
        break;
    }
}

bool Recorder::Close() {
    if (closed_) return closeResult_;
    EmitMoves();  // draws nothing, but the records stay the drawing's calls
    Emit(RecordBuilder(META_EOF));
    std::uint8_t header[kHeaderBytes] = {};
    Put16(&header[0], memory_ ? MEMORYMETAFILE : DISKMETAFILE);
    Put16(&header[2], kHeaderBytes / 2);
    Put16(&header[4], kMetafileVersion);
    Put32(&header[6], std::uint32_t(std::min<std::uint64_t>(words_ + kHeaderBytes / 2, UINT32_MAX)));
    Put16(&header[10], std::uint16_t(std::min<std::size_t>(slotsUsed_, UINT16_MAX)));
    Put32(&header[12], maxRecord_);
    Put16(&header[16], 0);
    if (memory_) {
        std::memcpy(bytes_.data(), header, sizeof header);
    } else if (file_) {
        if (std::fflush(file_) != 0 || std::fseek(file_, 0, SEEK_SET) != 0 ||
            std::fwrite(header, 1, sizeof header, file_) != sizeof header)
            failed_ = true;
        if (std::fclose(file_) != 0) failed_ = true;
        file_ = nullptr;
    } else {
        failed_ = true;
    }
    closed_ = true;
    closeResult_ = !failed_;
    return closeResult_;
}

}  // namespace kv::wmf

TMetaFileDC::TMetaFileDC() : TDC(std::make_unique<kv::wmf::Recorder>(nullptr, true)) {
    recorder_ = static_cast<kv::wmf::Recorder*>(GetBackend());
    recorder_->Attach(this);
}

TMetaFileDC::TMetaFileDC(const std::string& path)
    : TDC(std::make_unique<kv::wmf::Recorder>(std::fopen(path.c_str(), "wb"), false)) {
    recorder_ = static_cast<kv::wmf::Recorder*>(GetBackend());
    recorder_->Attach(this);
}

TMetaFileDC::~TMetaFileDC() {
    if (recorder_) recorder_->Close();
}

bool TMetaFileDC::IsOpen() const { return recorder_ && recorder_->IsOpen(); }

bool TMetaFileDC::Close() { return recorder_ && recorder_->Close(); }

void TMetaFileDC::CutTo(const TRect& window) {
    if (recorder_) recorder_->CutTo(window);
}

void TMetaFileDC::KeepInk() {
    if (recorder_) recorder_->KeepInk();
}

std::optional<TRect> TMetaFileDC::InkBox() const { return recorder_ ? recorder_->InkBox() : std::nullopt; }

const std::vector<std::uint8_t>& TMetaFileDC::Bytes() const {
    static const std::vector<std::uint8_t> none;
    return recorder_ ? recorder_->Bytes() : none;
}
