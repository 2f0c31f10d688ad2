#include "platform/metafile.h"

#include "platform/color.h"
#include "platform/measure.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <optional>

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

// A point as a record holds it.
TPoint Recorded(const TPoint& p) { return TPoint(std::int16_t(S16(p.x)), std::int16_t(S16(p.y))); }

// A polygon's points as a record holds them, without those that repeat the one
// before and those inside each run along one vertical or horizontal line: a
// path there and back along a line encloses nothing, so the ring fills what the
// polygon fills, by either rule. A dense area, many points to a unit of x,
// keeps two a unit (and only the room they take is touched).
std::vector<TPoint> FillRing(const TPoint* pts, std::size_t n) {
    // Whether p, after kept and before next, goes.
    auto goes = [](const TPoint& kept, const TPoint& p, const TPoint* next, bool vertical) {
        auto line = [vertical](const TPoint& q) { return vertical ? q.x : q.y; };
        return kept == p || (next && line(kept) == line(p) && line(*next) == line(p));
    };
    std::vector<TPoint> out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const TPoint p = Recorded(pts[i]);
        TPoint next;
        if (i + 1 < n) next = Recorded(pts[i + 1]);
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
            const double t = double(at - along(a)) / double(along(b) - along(a));
            const int c = int(std::lround(across(a) + t * double(across(b) - across(a))));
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

// One record being built: the parameter words after the size and function.
class RecordBuilder {
public:
    explicit RecordBuilder(std::uint16_t function) : function_(function) {}
    RecordBuilder& W(std::uint16_t w) {
        words_.push_back(w);
        return *this;
    }
    RecordBuilder& I(long long v) { return W(S16(v)); }
    RecordBuilder& Reserve(std::size_t words) {
        words_.reserve(words);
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
    const std::vector<std::uint16_t>& Words() const { return words_; }

private:
    std::uint16_t function_;
    std::vector<std::uint16_t> words_;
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
    void SyncFont();
    void SyncRop();
    void SyncBackground();
    void SyncText();
    void Start();
    void EmitPolyline(const TPoint* pts, int n);
    // A polygon with its pen, brush and background.
    void EmitPolygon(const TPoint* pts, int n);
    void EmitPolygonRecord(const TPoint* pts, std::size_t n);
    void EmitLongPolygon(const TPoint* pts, std::size_t n);
    void EmitFillParts(const std::vector<TPoint>& ring, int overlap);
    void EmitText(int x, int y, std::string_view text);
    // The moves that wait for the record drawing from the last of them.
    void EmitMoves();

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
    const std::vector<std::uint16_t>& params = r.Words();
    const std::size_t total = 3 + params.size();
    std::uint8_t head[6];
    Put32(&head[0], std::uint32_t(total));
    Put16(&head[4], r.Function());
    Write(head, sizeof head);
    if constexpr (std::endian::native == std::endian::little) {
        // The words as they lie in memory are the format's.
        if (!params.empty()) Write(params.data(), params.size() * 2);
    } else {
        std::vector<std::uint8_t> buf(params.size() * 2);
        for (std::size_t i = 0; i < params.size(); ++i) Put16(&buf[2 * i], params[i]);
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

void Recorder::SyncFont() {
    const LOGFONT& lf = dc_->GetFont().GetLogFont();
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

void Recorder::SyncText() {
    SyncFont();
    const COLORREF c = ResolveColor(dc_->GetTextColor());
    if (cur_.textColor != c) {
        Emit(RecordBuilder(META_SETTEXTCOLOR).D(c));
        cur_.textColor = c;
    }
    const UINT align = dc_->GetTextAlign();
    if (cur_.textAlign != align) {
        Emit(RecordBuilder(META_SETTEXTALIGN).W(std::uint16_t(align)));
        cur_.textAlign = align;
    }
    SyncBackground();
}

void Recorder::EmitPolyline(const TPoint* pts, int n) {
    // Pieces of at most kMaxPoints points, each starting where the last ended.
    for (int start = 0; start + 1 < n;) {
        const int count = int(std::min<std::size_t>(kMaxPoints, std::size_t(n - start)));
        RecordBuilder r(META_POLYLINE);
        r.Reserve(1 + 2 * std::size_t(count)).W(std::uint16_t(count));
        for (int i = start; i < start + count; ++i) r.I(pts[i].x).I(pts[i].y);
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
    EmitPolygonRecord(pts, std::size_t(n));
}

void Recorder::EmitPolygonRecord(const TPoint* pts, std::size_t n) {
    RecordBuilder r(META_POLYGON);
    r.Reserve(1 + 2 * n).W(std::uint16_t(n));
    for (std::size_t i = 0; i < n; ++i) r.I(pts[i].x).I(pts[i].y);
    Emit(r);
}

void Recorder::EmitFillParts(const std::vector<TPoint>& ring, int overlap) {
    if (ring.size() <= kMaxPoints) {
        EmitPolygonRecord(ring.data(), ring.size());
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
    EmitPolygonRecord(thin.data(), thin.size());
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
        const std::vector<TPoint> fill = FillRing(pts, n);
        // Parts that overlap are painted twice there.
        if (fill.size() >= 3) EmitFillParts(fill, RepaintsAlike(*cur_.rop2) ? kPartOverlap : 0);
    }
    if (dc_->GetPen().IsNull()) return;
    SyncPen();
    // Back to the first point; a point that repeats the one before goes.
    std::vector<TPoint> outline;
    outline.reserve(n + 1);
    for (std::size_t i = 0; i <= n; ++i) {
        const TPoint p = Recorded(pts[i % n]);
        if (outline.empty() || !(outline.back() == p)) outline.push_back(p);
    }
    EmitPolyline(outline.data(), int(outline.size()));
}

void Recorder::EmitText(int x, int y, std::string_view text) {
    // A 16-bit length; the program's texts come one character at a time.
    std::size_t n = std::min<std::size_t>(text.size(), INT16_MAX);
    std::vector<FontChar> chars;
    std::vector<int> advances;
    kv::MeasureChars(dc_->GetFont(), text.data(), int(n), chars, &advances);
    if (!chars.empty() && std::size_t(chars.back().offset + chars.back().length) > n)
        chars.pop_back();
    if (chars.empty()) return;
    n = std::size_t(chars.back().offset + chars.back().length);
    if (chars.size() == 1) {
        RecordBuilder r(META_TEXTOUT);
        r.W(std::uint16_t(n)).B(text.data(), n).I(y).I(x);
        Emit(r);
        return;
    }
    // Several characters: each placed by its measured advance, as on every other
    // device, whatever widths the player's fonts have.
    std::vector<std::uint16_t> dx(n, 0);
    for (std::size_t i = 0; i < chars.size(); ++i)
        dx[std::size_t(chars[i].offset)] = S16(advances[i]);
    RecordBuilder r(META_EXTTEXTOUT);
    r.I(y).I(x).W(std::uint16_t(n)).W(0).B(text.data(), n);
    for (std::uint16_t d : dx) r.W(d);
    Emit(r);
}

void Recorder::EmitMoves() {
    for (const TPoint& p : moves_) Emit(RecordBuilder(META_MOVETO).I(p.y).I(p.x));
    moves_.clear();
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
    case TDCOp::SetWindowOrg: Emit(RecordBuilder(META_SETWINDOWORG).I(a[1]).I(a[0])); break;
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
        // The player's objects are the restored state's now; whatever only the
        // dropped states held goes.
        PlayerState old = cur_;
        cur_ = saved_[std::size_t(index)];
        std::vector<PlayerState> dropped(saved_.begin() + index + 1, saved_.end());
        saved_.resize(std::size_t(index));
        for (int slot : {old.penSlot, old.brushSlot, old.fontSlot}) Release(slot);
        for (const PlayerState& s : dropped)
            for (int slot : {s.penSlot, s.brushSlot, s.fontSlot}) Release(slot);
        break;
    }
    case TDCOp::IntersectClipRect:
        Emit(RecordBuilder(META_INTERSECTCLIPRECT).I(a[3]).I(a[2]).I(a[1]).I(a[0]));
        break;
    case TDCOp::MoveToEx: moves_.emplace_back(a[0], a[1]); break;
    case TDCOp::LineTo:
        Start();
        SyncRop();
        SyncPen();
        EmitMoves();
        Emit(RecordBuilder(META_LINETO).I(a[1]).I(a[0]));
        break;
    case TDCOp::Polyline:
        Start();
        SyncRop();
        SyncPen();
        EmitPolyline(c.points, c.pointCount);
        break;
    case TDCOp::Polygon:
        Start();
        SyncRop();
        EmitPolygon(c.points, c.pointCount);
        break;
    case TDCOp::Rectangle:
    case TDCOp::Ellipse:
    case TDCOp::RoundRect:
        Start();
        SyncRop();
        SyncPen();
        SyncBrush();
        SyncBackground();
        if (c.op == TDCOp::RoundRect)
            Emit(RecordBuilder(META_ROUNDRECT).I(a[5]).I(a[4]).I(a[3]).I(a[2]).I(a[1]).I(a[0]));
        else
            Emit(RecordBuilder(c.op == TDCOp::Rectangle ? META_RECTANGLE : META_ELLIPSE)
                     .I(a[3]).I(a[2]).I(a[1]).I(a[0]));
        break;
    case TDCOp::SetPixel:
        Start();
        Emit(RecordBuilder(META_SETPIXEL).D(ResolveColor(COLORREF(a[2]))).I(a[1]).I(a[0]));
        break;
    case TDCOp::TextOut:
        if (c.text.empty()) break;
        Start();
        SyncRop();
        SyncText();
        if (*cur_.textAlign & TA_UPDATECP) EmitMoves();
        EmitText(a[0], a[1], c.text);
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

const std::vector<std::uint8_t>& TMetaFileDC::Bytes() const {
    static const std::vector<std::uint8_t> none;
    return recorder_ ? recorder_->Bytes() : none;
}
