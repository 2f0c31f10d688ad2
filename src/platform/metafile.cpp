#include "platform/metafile.h"

#include "platform/color.h"
#include "platform/measure.h"
#include "platform/shapecut.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <numbers>
#include <optional>
#include <utility>

namespace kv::wmf {

namespace cut = kv::cut;

namespace {

constexpr std::size_t kMaxPoints = 32767;  // a 16-bit count

// How far the parts of a long polygon's fill reach into each other's side of a
// cut: a reader that smooths edges would show a seam where they only met. A
// forty-eighth of an inch on either side is a pixel of a screen showing the page
// at a quarter of its size.
constexpr int kPartOverlap = 30;

// A point as a record holds it, relative to the records' origin.
TPoint Recorded(const TPoint& p, const TPoint& origin) {
    return TPoint(std::int16_t(Saturate16((long long)p.x - origin.x)), std::int16_t(Saturate16((long long)p.y - origin.y)));
}

// A polygon's points as a record holds them, without those that fill nothing.
std::vector<TPoint> FillRing(const TPoint* pts, std::size_t n, const TPoint& origin) {
    std::vector<TPoint> ring;
    ring.reserve(n);
    for (std::size_t i = 0; i < n; ++i) ring.push_back(Recorded(pts[i], origin));
    cut::DropRunInsides(ring);
    return ring;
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

}  // namespace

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
    // A pen or a raster operation was written since the last move: readers end
    // a stroke there and begin the next one only at a move, so the next line
    // starts with its move even where the player is already at its start.
    bool moveDue_ = false;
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
    moveDue_ = true;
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
    moveDue_ = true;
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
    if (const std::optional<cut::RingCut> line = cut::ChooseCut(ring, overlap)) {
        // The low part first; a part of fewer than three points covers nothing.
        // Each part is an eighth shorter at least: few levels.
        std::vector<TPoint> part;
        part.reserve(line->lowSize);
        cut::CutRing(ring, line->vertical, line->low, true, part);
        if (part.size() >= 3) EmitFillParts(part, overlap);
        part.reserve(line->highSize);
        cut::CutRing(ring, line->vertical, line->high, false, part);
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
    const TRect b = cut::BoundsOf(pts, n);
    AddInk(b.left, b.top, b.right, b.bottom, grow);
}

void Recorder::DrawCutLine(const TPoint& from, const TPoint& to) {
    const std::optional<int> reach = PenReach();
    // The moves before lead to no line: nothing draws from them.
    moves_.clear();
    const auto seg = cut::CutSegment(from, to, StrokeCut(reach));
    if (!seg) return;
    Start();
    SyncRop();
    SyncPen();
    if (moveDue_ || cur_.at != seg->first) EmitMove(seg->first);
    Emit(RecordBuilder(META_LINETO).I(RY(seg->second.y)).I(RX(seg->second.x)));
    cur_.at = seg->second;
    if (reach) AddInk(&seg->first, 2, *reach);
}

void Recorder::DrawPolyline(const TPoint* pts, int n) {
    const std::optional<int> reach = PenReach();
    const TRect bounds = cut::BoundsOf(pts, std::size_t(n));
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
    const std::vector<std::vector<TPoint>> runs = cut::CutRuns(pts, n, StrokeCut(reach));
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
    const TRect b = cut::BoundsOf(pts, n);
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
        const std::vector<TPoint> ring = cut::CutRingTo(pts, n, cut_);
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
        outline = cut::EllipseOutline(box, near);
    else
        outline = cut::RoundRectOutline(box, a[4], a[5], near);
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
        dx[std::size_t(placed.chars[i].offset)] = Saturate16(placed.advances[i]);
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
            const TPoint p(cut::RoundToInt(placed.x[i]), cut::RoundToInt(placed.y[i]));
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
    moveDue_ = false;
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
        if (moveDue_ || !cur_.at || !(*cur_.at == from)) [[unlikely]]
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
    const auto header = MakeHeader(memory_ ? MEMORYMETAFILE : DISKMETAFILE, words_, slotsUsed_, maxRecord_);
    if (memory_) {
        std::memcpy(bytes_.data(), header.data(), header.size());
    } else if (file_) {
        if (std::fflush(file_) != 0 || std::fseek(file_, 0, SEEK_SET) != 0 ||
            std::fwrite(header.data(), 1, header.size(), file_) != header.size())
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
