// Every output of one page holds the same lines: the exported metafile, the
// clipboard's metafile, the exported kvx file and a recording of the drawing,
// read back record by record, for pages whose ticks and grid lines come in
// every kind; and the page view, which may leave out a line that would change
// none of its pixels, shows the picture of every line drawn. In a metafile every
// move leads straight to its line, and an area too long for one record keeps
// every point in its fill and its outline.
//
// Every shape a copy of the page holds lies inside its picture with the pen that
// strokes it, filled areas, bars and legend samples that nothing else covers
// included, up to the limit that confines unclipped drawing; the picture reaches
// no further than what is drawn; and an outline wider than its shape (a circle
// marker, an ellipse, a rounded rectangle, a rectangle, a closed polyline) shows
// as the solid shape it covers on every output, without a hole of fill or paper.

#include "chart_fixture.h"

#include "../render/kvx_records.h"
#include "chart/chartclip.h"
#include "dialogs/filterdialog.h"
#include "platform/messagebox.h"
#include "platform/metafile.h"
#include "platform/stringtable.h"
#include "render/axisdraw.h"
#include "render/axislabels.h"
#include "render/output.h"
#include "render/pageexport.h"
#include "render/styledline.h"
#include "render/textlayout.h"
#include "support/helpers/fill_cover.h"
#include "support/helpers/recording_dc.h"
#include "support/helpers/sample_document.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QTemporaryDir>
#include <QVariant>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using charttest::MakeChart;
using charttest::TestApp;

namespace {

struct Line {
    int x1, y1, x2, y2;
    bool operator==(const Line&) const = default;
};
using Lines = std::vector<Line>;

std::ostream& operator<<(std::ostream& os, const Line& l) {
    return os << '(' << l.x1 << ',' << l.y1 << ")-(" << l.x2 << ',' << l.y2 << ')';
}

// Where two lists of lines part, for a failure's message.
std::string FirstDifference(const Lines& got, const Lines& want) {
    std::ostringstream s;
    std::size_t i = 0;
    while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
    s << got.size() << " lines against " << want.size() << "; from line " << i << ": ";
    if (i < got.size()) s << got[i];
    s << " against ";
    if (i < want.size()) s << want[i];
    return s.str();
}

// A move sets the pen's place; a line draws from there and moves it; a polyline
// draws its segments in turn.
class LineCollector {
public:
    void Move(int x, int y) { at_ = {x, y}; }
    void LineTo(int x, int y) {
        lines.push_back({at_.x, at_.y, x, y});
        at_ = {x, y};
    }
    void Polyline(const std::vector<TPoint>& pts) {
        for (std::size_t i = 1; i < pts.size(); ++i)
            lines.push_back({pts[i - 1].x, pts[i - 1].y, pts[i].x, pts[i].y});
    }
    Lines lines;

private:
    TPoint at_;
};

// A metafile's records. Their parameters come in the reverse order of the
// call's arguments; a polyline's or polygon's are its count, then x and y of each
// point.
std::vector<kv::wmf::Record> MetafileRecords(const void* data, std::size_t size) {
    kv::wmf::Metafile mf;
    std::string why;
    EXPECT_TRUE(kv::wmf::ParseMetafile(data, size, &mf, &why)) << why;
    return mf.records;
}

std::vector<TPoint> RecordPoints(const kv::wmf::Record& r) {
    std::vector<TPoint> pts;
    for (int i = 0; i < r.Int(0); ++i) pts.emplace_back(r.Int(1 + 2 * i), r.Int(2 + 2 * i));
    return pts;
}

// How far a metafile's records lie from the page's twips: a picture whose
// window (page twips) lies beyond 16 bits, or cuts the drawing, holds the
// drawing relative to it.
TPoint RecordShift(const std::vector<kv::wmf::Record>& records, const TRect& window) {
    for (const kv::wmf::Record& r : records)
        if (r.function == kv::wmf::META_SETWINDOWORG) return TPoint(window.left - r.Int(1), window.top - r.Int(0));
    return TPoint();
}

// A metafile's lines in the page's twips; window: the picture's, in page twips.
Lines MetafileLines(const void* data, std::size_t size, const TRect& window) {
    LineCollector c;
    const std::vector<kv::wmf::Record> records = MetafileRecords(data, size);
    const TPoint d = RecordShift(records, window);
    for (const kv::wmf::Record& r : records) {
        if (r.function == kv::wmf::META_MOVETO) c.Move(r.Int(1) + d.x, r.Int(0) + d.y);
        if (r.function == kv::wmf::META_LINETO) c.LineTo(r.Int(1) + d.x, r.Int(0) + d.y);
        if (r.function == kv::wmf::META_POLYLINE) {
            std::vector<TPoint> pts = RecordPoints(r);
            for (TPoint& p : pts) p += d;
            c.Polyline(pts);
        }
    }
    return c.lines;
}

std::vector<TPoint> Points(std::istringstream& in) {
    std::vector<TPoint> pts;
    std::string word;
    while (in >> word) {
        TPoint p;
        if (std::sscanf(word.c_str(), "%d,%d", &p.x, &p.y) == 2) pts.push_back(p);
    }
    return pts;
}

// A kvx file's lines, its y turned back into the page's.
Lines KvxLines(const std::string& text) {
    LineCollector c;
    for (const std::string& rec : kvxtest::Records(text)) {
        std::istringstream in(rec);
        std::string tag;
        in >> tag;
        if (tag != "MVT" && tag != "LNT" && tag != "PLY") continue;
        const std::vector<TPoint> pts = Points(in);
        if (pts.empty()) continue;
        if (tag == "MVT") c.Move(pts[0].x, pts[0].y);
        if (tag == "LNT") c.LineTo(pts[0].x, pts[0].y);
        if (tag == "PLY") c.Polyline(pts);
    }
    return c.lines;
}

// The lines of a recorded drawing: "MoveToEx(x,y)", "LineTo(x,y)",
// "Polyline(x,y;x,y;...)".
Lines RecordedLines(const RecordingDC& dc) {
    LineCollector c;
    for (std::string call : dc.Calls()) {
        int x = 0, y = 0;
        if (std::sscanf(call.c_str(), "MoveToEx(%d,%d)", &x, &y) == 2) c.Move(x, y);
        if (std::sscanf(call.c_str(), "LineTo(%d,%d)", &x, &y) == 2) c.LineTo(x, y);
        if (call.rfind("Polyline(", 0) == 0) {
            for (char& ch : call)
                if (ch == ';' || ch == '(' || ch == ')') ch = ' ';
            std::istringstream in(call.substr(8));
            c.Polyline(Points(in));
        }
    }
    return c.lines;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void Axes(BoxFrame& set, const std::function<void(AxisUnit&)>& change) {
    for (AxisUnit* a : {&set.BottomAxis, &set.LeftAxis, &set.TopAxis, &set.RightAxis}) change(*a);
}

struct Page {
    const char* name;
    std::function<void(BoxFrame&)> make;
    void (TChartWindow::*zoom)();
};

const Page kPages[] = {
    {"default axes and five points", [](BoxFrame&) {}, &TChartWindow::CmZoom50},
    {"five minor divisions, solid major and minor grid lines on four axes",
     [](BoxFrame& set) {
         Axes(set, [](AxisUnit& a) {
             a.MinorTickDivision = 5;
             a.MajorTickLineStyle = 1;
             a.MinorTickLineStyle = 1;
         });
     },
     &TChartWindow::CmZoom50},
    {"twenty minor divisions, ticks both ways",
     [](BoxFrame& set) {
         Axes(set, [](AxisUnit& a) {
             a.MinorTickDivision = 20;
             a.TickInside = a.TickOutside = 1;
         });
     },
     &TChartWindow::CmZoom100},
    {"dashed major and dotted minor grid lines, wide",
     [](BoxFrame& set) {
         Axes(set, [](AxisUnit& a) {
             a.MinorTickDivision = 4;
             a.MajorTickLineStyle = 3;
             a.MinorTickLineStyle = 2;
             a.MajorTickLineWidth = 300;
         });
     },
     &TChartWindow::CmZoom75},
    {"decade and inverse axes with their grid lines",
     [](BoxFrame& set) {
         Axes(set, [](AxisUnit& a) {
             a.Scaling = 1;
             a.RangeStart = 0.5;
             a.RangeEnd = 2000;
             a.MinorTickDivision = 10;
             a.MajorTickLineStyle = 1;
             a.MinorTickLineStyle = 4;
         });
         set.LeftAxis.Scaling = set.RightAxis.Scaling = 2;
         set.BottomAxis.Scaling = 3;
         set.BottomAxis.RangeStart = 1;
         set.BottomAxis.RangeInc = 10;
         set.BottomAxis.RangeEnd = 100;
     },
     &TChartWindow::CmZoom50},
    {"ticks and grid lines denser than a pixel at a small zoom",
     [](BoxFrame& set) {
         Axes(set, [](AxisUnit& a) {
             a.RangeStart = 0;
             a.RangeEnd = 600;
             a.RangeInc = 1;
             a.MinorTickDivision = 5;
             a.MajorTickLineStyle = 1;
             a.MinorTickLineStyle = 1;
         });
     },
     &TChartWindow::CmZoom25},
    {"ticks and grid lines with a pen wider than the view",
     [](BoxFrame& set) {
         Axes(set, [](AxisUnit& a) {
             a.RangeStart = 0;
             a.RangeEnd = 50;
             a.RangeInc = 1;
             a.MinorTickDivision = 2;
             a.TickWidth = 65535;
             a.MajorTickLineStyle = 1;
             a.MajorTickLineWidth = 65535;
         });
     },
     &TChartWindow::CmZoom400},
};

// Filled forms draw polygons, which the line lists above leave out.
const Page kEveryForm = {
    "a series of every form, with lines of every style and connection, error bars and grid lines",
     [](BoxFrame& set) {
         Axes(set, [](AxisUnit& a) {
             a.RangeStart = 0;
             a.RangeEnd = 40;
             a.RangeInc = 10;
             a.MajorTickLineStyle = 1;
             a.MinorTickLineStyle = 2;
         });
         for (int form = 0; form <= 15; ++form) {
             std::unique_ptr<TPlot> p = kvtest::MakeSampleSeries(5, form * 0.3);
             p->Style.MarkerStyle = form;
             p->Style.LineStyle = form % 8;
             p->Style.LineInterpolate = form % 7;
             p->Style.LineColor = RGB(form * 15, 0, 255 - form * 15);
             p->Style.BaseValue = form;
             p->Style.Clipping = form % 2;
             set.PlotList.Add(p.release());
         }
     },
     &TChartWindow::CmZoom50};

// ---- What a picture holds: its window and the box of each shape, cut to the
// clip in force (a shape the clip leaves no room is left out).

struct Held {
    TRect window;
    std::vector<TRect> shapes;
    // The first shape that reaches out of the window, described. What lies beyond
    // the rectangle that confines unclipped drawing is off every page: a picture
    // holds a shape up to it.
    std::string Outside() const {
        for (TRect b : shapes) {
            b = b.Intersected(kUnclippedLimit);
            if (b.left > b.right || b.top > b.bottom) continue;
            if (b.left >= window.left && b.top >= window.top && b.right <= window.right &&
                b.bottom <= window.bottom)
                continue;
            std::ostringstream s;
            s << "(" << b.left << "," << b.top << ")-(" << b.right << "," << b.bottom << ") outside ("
              << window.left << "," << window.top << ")-(" << window.right << "," << window.bottom << ")";
            return s.str();
        }
        return {};
    }
};

// Each shape's box takes in half the width of the pen that strokes it.
class ShapeCollector {
public:
    explicit ShapeCollector(Held& held) : held_(held) {}
    // keepObjects: the pen and brush are not part of the state a restore brings back.
    void Save() { saved_.push_back({clip_, pen_, fills_}); }
    void Restore(bool keepObjects = false) {
        if (saved_.empty()) return;
        clip_ = saved_.back().clip;
        if (!keepObjects) {
            pen_ = saved_.back().pen;
            fills_ = saved_.back().fills;
        }
        saved_.pop_back();
    }
    // width: none for the null pen, which draws nothing.
    void Pen(std::optional<int> width) { pen_ = width ? std::max(0, *width) : -1; }
    void Brush(bool fills) { fills_ = fills; }
    void Clip(TRect r) {
        clip_ = clip_ ? r.Normalized().Intersected(*clip_) : r.Normalized();
    }
    // closed: a filled shape, drawn by its brush as well as its pen.
    void Points(const std::vector<TPoint>& pts, bool closed = false) {
        if (pts.empty()) return;
        TRect b(pts[0], pts[0]);
        for (const TPoint& p : pts)
            b = TRect(std::min(b.left, p.x), std::min(b.top, p.y), std::max(b.right, p.x), std::max(b.bottom, p.y));
        Box(b, closed);
    }
    // A shape that neither pen nor brush draws leaves no mark.
    void Box(TRect b, bool closed = true) {
        if (pen_ < 0 && !(closed && fills_)) return;
        b = b.Normalized();
        const long long h = std::max(0, pen_) / 2;
        b = TRect(Sat(b.left - h), Sat(b.top - h), Sat(b.right + h), Sat(b.bottom + h));
        if (clip_) {
            b = b.Intersected(*clip_);
            if (b.left > b.right || b.top > b.bottom) return;
        }
        held_.shapes.push_back(b);
    }
    void Move(TPoint p) { at_ = p; }
    void LineTo(TPoint p) {
        Points({at_, p}, false);
        at_ = p;
    }

private:
    static int Sat(long long v) { return int(std::clamp<long long>(v, INT_MIN, INT_MAX)); }
    struct State {
        std::optional<TRect> clip;
        int pen;
        bool fills;
    };
    Held& held_;
    std::optional<TRect> clip_;
    int pen_ = 0;
    bool fills_ = true;
    std::vector<State> saved_;
    TPoint at_;
};

// The objects of a metafile player's table: a new object takes the lowest free
// slot, as the player puts it. Pens keep their widths (none for the null pen),
// brushes whether they fill.
class ObjectTable {
public:
    struct Object {
        enum { Pen, Brush, Other } kind = Other;
        std::optional<int> penWidth;
        bool fills = false;
    };
    void Create(const Object& o) {
        for (auto& slot : slots_)
            if (!slot) {
                slot = o;
                return;
            }
        slots_.push_back(o);
    }
    void Delete(int slot) {
        if (slot >= 0 && std::size_t(slot) < slots_.size()) slots_[std::size_t(slot)].reset();
    }
    std::optional<Object> At(int slot) const {
        return slot >= 0 && std::size_t(slot) < slots_.size() ? slots_[std::size_t(slot)] : std::nullopt;
    }
    // Follows the pens a record makes, deletes or selects: *pen tells whether
    // the selected one strokes. False for a record of another kind.
    bool FollowPen(const kv::wmf::Record& r, bool* pen) {
        switch (r.function) {
        case kv::wmf::META_CREATEPENINDIRECT:
            Create({Object::Pen, r.Int(0) == PS_NULL ? std::nullopt : std::optional<int>(r.Int(1))});
            return true;
        case kv::wmf::META_CREATEBRUSHINDIRECT:
        case kv::wmf::META_CREATEFONTINDIRECT: Create({}); return true;
        case kv::wmf::META_DELETEOBJECT: Delete(r.Int(0)); return true;
        case kv::wmf::META_SELECTOBJECT:
            if (const auto o = At(r.Int(0)); o && o->kind == Object::Pen) *pen = o->penWidth.has_value();
            return true;
        default: return false;
        }
    }

private:
    std::vector<std::optional<Object>> slots_;
};

// A metafile's window and shapes in the page's twips; window: the picture's, in
// page twips.
Held MetafileHeld(const void* data, std::size_t size, const TRect& window) {
    Held held;
    ShapeCollector c(held);
    ObjectTable objects;
    using Object = ObjectTable::Object;
    TPoint org, ext;
    const std::vector<kv::wmf::Record> records = MetafileRecords(data, size);
    const TPoint d = RecordShift(records, window);
    auto corners = [d](const kv::wmf::Record& r) {
        return TRect(r.Int(3) + d.x, r.Int(2) + d.y, r.Int(1) + d.x, r.Int(0) + d.y);
    };
    auto points = [d](const kv::wmf::Record& r) {
        std::vector<TPoint> pts = RecordPoints(r);
        for (TPoint& p : pts) p += d;
        return pts;
    };
    for (const kv::wmf::Record& r : records) {
        switch (r.function) {
        case kv::wmf::META_SETWINDOWORG: org = TPoint(r.Int(1), r.Int(0)) + d; break;
        case kv::wmf::META_SETWINDOWEXT: ext = TPoint(r.Int(1), r.Int(0)); break;
        case kv::wmf::META_CREATEPENINDIRECT:
            objects.Create({Object::Pen, r.Int(0) == PS_NULL ? std::nullopt : std::optional<int>(r.Int(1))});
            break;
        case kv::wmf::META_CREATEBRUSHINDIRECT: objects.Create({Object::Brush, {}, r.Int(0) != BS_NULL}); break;
        case kv::wmf::META_CREATEFONTINDIRECT: objects.Create({}); break;
        case kv::wmf::META_DELETEOBJECT: objects.Delete(r.Int(0)); break;
        case kv::wmf::META_SELECTOBJECT:
            if (const std::optional<Object> o = objects.At(r.Int(0))) {
                if (o->kind == Object::Pen) c.Pen(o->penWidth);
                if (o->kind == Object::Brush) c.Brush(o->fills);
            }
            break;
        case kv::wmf::META_SAVEDC: c.Save(); break;
        case kv::wmf::META_RESTOREDC:
            for (int n = r.Int(0); n < 0; ++n) c.Restore();
            break;
        case kv::wmf::META_INTERSECTCLIPRECT: c.Clip(corners(r)); break;
        case kv::wmf::META_MOVETO: c.Move(TPoint(r.Int(1), r.Int(0)) + d); break;
        case kv::wmf::META_LINETO: c.LineTo(TPoint(r.Int(1), r.Int(0)) + d); break;
        case kv::wmf::META_POLYGON: c.Points(points(r), true); break;
        case kv::wmf::META_POLYLINE: c.Points(points(r)); break;
        case kv::wmf::META_ELLIPSE:
        case kv::wmf::META_RECTANGLE: c.Box(corners(r)); break;
        case kv::wmf::META_ROUNDRECT: c.Box(TRect(r.Int(5), r.Int(4), r.Int(3), r.Int(2)).Offset(d.x, d.y)); break;
        default: break;
        }
    }
    held.window = TRect(org.x, org.y, org.x + ext.x, org.y + ext.y);
    return held;
}

// A kvx file's bounding box and shapes, y turned back into the page's.
Held KvxHeld(const std::string& text) {
    Held held;
    ShapeCollector c(held);
    auto rect = [](const std::string& values) {
        TRect r;
        std::sscanf(values.c_str(), "%d,%d,%d,%d", &r.left, &r.top, &r.right, &r.bottom);
        return TRect(r.left, PageHeight - r.top, r.right, PageHeight - r.bottom).Normalized();
    };
    for (const std::string& rec : kvxtest::Records(text)) {
        std::istringstream in(rec);
        std::string tag, rest;
        in >> tag;
        std::getline(in >> std::ws, rest);
        std::istringstream values(rest);
        if (tag == "BBX") held.window = rect(rest);
        if (tag == "SCP") {
            c.Save();
            c.Clip(rect(rest));
        }
        if (tag == "RCP") c.Restore(true);
        if (tag == "PEN") {
            std::string colour;
            int width = 0;
            values >> colour >> width;
            c.Pen(colour.starts_with("-2") ? std::nullopt : std::optional<int>(width));
        }
        if (tag == "BRS") c.Brush(!rest.starts_with("-2"));
        if (tag == "MVT" || tag == "LNT") {
            const std::vector<TPoint> pts = Points(values);
            if (pts.empty()) continue;
            if (tag == "MVT") c.Move(pts[0]);
            else c.LineTo(pts[0]);
        }
        if (tag == "PLY") c.Points(Points(values), true);
        if (tag == "RRT") c.Box(rect(rest));  // the corner size follows
        if (tag == "ELS") {
            TRect r;  // already in the page's y
            std::sscanf(rest.c_str(), "%d,%d,%d,%d", &r.left, &r.top, &r.right, &r.bottom);
            c.Box(r);
        }
    }
    return held;
}

// The pixels of one colour in an image: how many, and whether any lies on its edge.
struct Colour {
    int count = 0;
    bool onEdge = false;
};

Colour Pixels(const QImage& image, QRgb colour) {
    const QImage im = image.convertToFormat(QImage::Format_RGB32);
    Colour c;
    for (int y = 0; y < im.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(im.constScanLine(y));
        for (int x = 0; x < im.width(); ++x) {
            if ((line[x] & 0xFFFFFF) != (colour & 0xFFFFFF)) continue;
            ++c.count;
            if (x == 0 || y == 0 || x == im.width() - 1 || y == im.height() - 1) c.onEdge = true;
        }
    }
    return c;
}

// The pixels of the fill or the paper that pen encloses: reached from no edge of
// the image without crossing it. A wide outline shows none; a hole in it shows
// the fill or the paper. (The page view's feedback may cross a shape.)
int Enclosed(const QImage& image, QRgb pen, QRgb fill) {
    const QImage im = image.convertToFormat(QImage::Format_RGB32);
    const int w = im.width(), h = im.height();
    std::vector<char> seen(std::size_t(w) * std::size_t(h), 0);
    std::vector<std::pair<int, int>> todo;
    auto visit = [&](int x, int y) {
        if (x < 0 || y < 0 || x >= w || y >= h) return;
        char& v = seen[std::size_t(y) * std::size_t(w) + std::size_t(x)];
        if (v) return;
        v = 1;
        if ((reinterpret_cast<const QRgb*>(im.constScanLine(y))[x] & 0xFFFFFF) == (pen & 0xFFFFFF)) return;
        todo.emplace_back(x, y);
    };
    for (int x = 0; x < w; ++x) visit(x, 0), visit(x, h - 1);
    for (int y = 0; y < h; ++y) visit(0, y), visit(w - 1, y);
    while (!todo.empty()) {
        const auto [x, y] = todo.back();
        todo.pop_back();
        visit(x - 1, y), visit(x + 1, y), visit(x, y - 1), visit(x, y + 1);
    }
    int enclosed = 0;
    for (int y = 0; y < h; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(im.constScanLine(y));
        for (int x = 0; x < w; ++x)
            if (!seen[std::size_t(y) * std::size_t(w) + std::size_t(x)] &&
                ((line[x] & 0xFFFFFF) == (fill & 0xFFFFFF) || (line[x] & 0xFFFFFF) == 0xFFFFFF))
                ++enclosed;
    }
    return enclosed;
}

class PageOutputs : public ::testing::Test {
protected:
    void SetUp() override {
        charttest::ResetEscape();
        ASSERT_TRUE(dir.isValid());
    }
    // A new page view with the default axis set and five points, then the page's own.
    void Show(const Page& page) {
        w = MakeChart();
        w->Settings.WMFMargin = 60;
        w->Document.Current->PlotList.Add(kvtest::MakeSampleSeries(5).release());
        page.make(*w->Document.Current);
        (w.get()->*page.zoom)();
        QGuiApplication::clipboard()->clear();
    }
    // A new page view whose frame, width x 4,000 twips at (2000, 2000), shows 0
    // to 10 by 2 on every axis.
    BoxFrame& NewFrame(int width) {
        w = MakeChart();
        w->Settings.WMFMargin = 60;
        BoxFrame& set = *w->Document.Current;
        set.Frame.OriginX = 2000;
        set.Frame.OriginY = 2000;
        set.Frame.FrameLengthX = width;
        set.Frame.FrameLengthY = 4000;
        Axes(set, [](AxisUnit& a) {
            a.RangeStart = 0;
            a.RangeEnd = 10;
            a.RangeInc = 2;
        });
        return set;
    }
    void TearDown() override {
        SetRepeatedLineSkipping(true);
        AbortRequested = 0;
        QCoreApplication::processEvents();
    }
    std::string Out(const char* name) const { return QDir(dir.path()).filePath(name).toStdString(); }

    // The exported files' bytes, and the clipboard's metafile (and image where
    // asked for) after CM_COPYTOCLIPBOARD.
    std::string ExportedMetafile() {
        const std::string path = Out("page.wmf");
        EXPECT_EQ(ExportPlaceableMetafile(MakeChartExportPage(w.get(), 1340), path), 1);
        return ReadAll(path);
    }
    std::string ExportedKvx() {
        const std::string path = Out("page.kvx");
        EXPECT_EQ(ExportVectorFile(MakeChartExportPage(w.get(), 1340), path), 1);
        return ReadAll(path);
    }
    QByteArray ClipboardMetafile(QImage* image = nullptr) {
        EXPECT_TRUE(w->ProcessCommand(CM_COPYTOCLIPBOARD));
        const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
        if (!mime || !mime->hasFormat(MetafileMimeType) || (image && !mime->hasImage())) {
            ADD_FAILURE() << "no metafile" << (image ? " and image" : "") << " on the clipboard";
            return {};
        }
        if (image) *image = qvariant_cast<QImage>(mime->imageData());
        return mime->data(MetafileMimeType);
    }
    // The window of the page's metafile copies in page twips, as the export and
    // the clipboard choose it.
    TRect CopyWindow() {
        const ExportPage page = MakeChartExportPage(w.get(), 1340);
        return MetafileWindowFor(MeasurePage(page), page.WMFMargin, page.Sheet, [&page](TDC& dc) {
                   page.DrawGraph(OUT_DC, dc, nullptr, nullptr);
                   return true;
               }).Window;
    }
    // The records of the exported metafile and of the clipboard's.
    struct Copy {
        const char* output;
        std::vector<kv::wmf::Record> records;
    };
    std::vector<Copy> MetafileCopies() {
        const std::string wmf = ExportedMetafile();
        const QByteArray copied = ClipboardMetafile();
        return {{"exported metafile", MetafileRecords(wmf.data(), wmf.size())},
                {"clipboard metafile", MetafileRecords(copied.constData(), std::size_t(copied.size()))}};
    }
    Lines Recorded() {
        RecordingDC dc;
        w->DrawGraph(OUT_DC, dc, nullptr, nullptr);
        return RecordedLines(dc);
    }
    QImage View() {
        w->Invalidate();
        w->UpdateWindow();
        return w->BackingImage().copy();
    }


    TestApp app;
    QTemporaryDir dir;
    std::unique_ptr<TChartWindow> w;
};

TEST_F(PageOutputs, EveryOutputHoldsTheLinesOfTheVectorFile) {
    kv::ScriptedMessageBoxes boxes;
    for (const Page& page : kPages) {
        SCOPED_TRACE(page.name);
        Show(page);

        const Lines kvx = KvxLines(ExportedKvx());
        ASSERT_GT(kvx.size(), 20u);
        const std::string wmf = ExportedMetafile();
        const QByteArray copied = ClipboardMetafile();
        const TRect window = CopyWindow();
        const struct {
            const char* output;
            Lines lines;
        } outputs[] = {{"exported metafile", MetafileLines(wmf.data(), wmf.size(), window)},
                       {"clipboard metafile", MetafileLines(copied.constData(), std::size_t(copied.size()), window)},
                       {"recorded drawing", Recorded()}};
        for (const auto& [output, lines] : outputs) {
            SCOPED_TRACE(output);
            EXPECT_TRUE(lines == kvx) << FirstDifference(lines, kvx);
        }

        // The view leaves out what changes none of its pixels, and only that.
        const QImage shown = View();
        SetRepeatedLineSkipping(false);
        EXPECT_TRUE(shown == View());
        SetRepeatedLineSkipping(true);
    }
    EXPECT_TRUE(boxes.Shown().empty());
}

// A metafile reader may join a move and a line into one stroke only where nothing
// comes between them: every move of a copy leads straight to its line (or to
// another move), its pen and raster operation set before it.
TEST_F(PageOutputs, EveryMoveOfACopyLeadsStraightToItsLine) {
    kv::ScriptedMessageBoxes boxes;
    std::vector<Page> pages(std::begin(kPages), std::end(kPages));
    pages.push_back(kEveryForm);
    for (const Page& page : pages) {
        SCOPED_TRACE(page.name);
        Show(page);
        for (const auto& [output, records] : MetafileCopies()) {
            SCOPED_TRACE(output);
            int moves = 0, astray = 0;
            std::ostringstream first;
            for (std::size_t i = 0; i + 1 < records.size(); ++i) {
                if (records[i].function != kv::wmf::META_MOVETO) continue;
                ++moves;
                const std::uint16_t next = records[i + 1].function;
                if (next == kv::wmf::META_LINETO || next == kv::wmf::META_MOVETO) continue;
                if (astray++ == 0) first << "record " << i + 1 << " is 0x" << std::hex << next;
            }
            EXPECT_GT(moves, 0);
            EXPECT_EQ(astray, 0) << "of " << moves << " moves; " << first.str();
        }
    }
    EXPECT_TRUE(boxes.Shown().empty());
}

// ---- Filled shapes and wide outlines in every copy of the page.

constexpr COLORREF kYellow = RGB(255, 255, 0), kCyan = RGB(0, 255, 255), kMagenta = RGB(255, 0, 255),
                   kBlue = RGB(0, 0, 255);

QRgb ToQRgb(COLORREF c) { return qRgb(GetRValue(c), GetGValue(c), GetBValue(c)); }

// A series of form (a marker code or a filled form) through pts, without a line.
TPlot& AddForm(BoxFrame& set, int form, COLORREF fill, std::initializer_list<DoublePoint> pts) {
    auto plot = std::make_unique<TPlot>();
    for (const DoublePoint& p : pts) {
        plot->XData.Add(TDataElement(p.X));
        plot->YData.Add(TDataElement(p.Y));
    }
    plot->Style.LineStyle = 0;
    plot->Style.MarkerStyle = form;
    plot->Style.MarkerInsideColor = fill;
    plot->Style.MarkerEdgeColor = kBlue;
    TPlot& p = *plot;
    set.PlotList.Add(plot.release());
    return p;
}

// Neither axis lines nor labels.
void HideAxes(BoxFrame& set) {
    Axes(set, [](AxisUnit& a) {
        a.IsVisible = 0;
        a.LabelFormat = 0;
    });
}

// How far a picture reaches.
enum class Reach {
    Shapes,     // as far as its shapes, pens included
    Tight,      // no further than its shapes' bare geometry and the margin
    Bare,       // as far as the page without the picture's series
    Limit,      // shapes run on to the coordinate limit: cut there, as far as a line goes
    Off,        // the drawing is wider or taller than a metafile holds: a copy's window is
                // as large as 16 bits allow, holds the sheet's drawing, and cuts the rest
};

struct Picture {
    const char* name;
    std::function<void(BoxFrame&)> make;
    std::vector<COLORREF> fills;  // filled shapes every picture shows whole
    COLORREF covered = 0;         // a fill that a wider outline covers, when not 0
    Reach reach = Reach::Shapes;
};

// A legend text showing the sample of series n, at (x, y) from the frame's origin.
void AddLegend(BoxFrame& set, int n, int x, int y) {
    auto t = std::make_unique<TText>();
    t->String = "%p00" + std::to_string(n);
    t->Position = TPoint(x, y);
    ::LayoutText(t.get(), &set);
    set.TextList.Add(t.release());
}

// A figure of kind in the box of size twips at (x, y) from the frame's origin
// (a closed polyline: a diamond), outlined in blue with a pen of penWidth twips
// and filled yellow.
void AddFigure(BoxFrame& set, int kind, double x, double y, double size, int penWidth) {
    auto z = std::make_unique<TZukei>();
    z->Kind = kind;
    if (kind == ZukeiPolyline) {
        z->IsClosed = 1;
        for (const DoublePoint& p : {DoublePoint(x + size / 2, y), DoublePoint(x + size, y + size / 2),
                                     DoublePoint(x + size / 2, y + size), DoublePoint(x, y + size / 2)})
            z->Nodes.Add(p);
    } else {
        z->Nodes.Add(DoublePoint(x, y));
        z->Nodes.Add(DoublePoint(x + size, y + size));
    }
    z->PenColor = kBlue;
    set.Frame.ZukeiLineRate = 100;
    z->PenWidth = penWidth;
    z->BrushType = -1;
    z->ForeBrushColor = kYellow;
    z->UpdateBounds();
    set.ZukeiList.Add(z.release());
}

// Figures of one kind, 60 to 300 twips, each with pens of 400 to 1,500 twips (from
// a third wider than it to 25 times its size), far enough apart that no two
// outlines meet.
void AddFigureGrid(BoxFrame& set, int kind) {
    HideAxes(set);
    const double sizes[] = {60, 150, 300};
    const int pens[] = {400, 600, 1500};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) AddFigure(set, kind, 2000.0 * j - 1000, 2000.0 * i - 500, sizes[i], pens[j]);
}

// Bars and steps, on a decade Y axis from 1 to 1000, whose base has no position.
TPlot& AddDecadeForm(BoxFrame& set, int form, COLORREF fill, double base) {
    set.LeftAxis.Scaling = set.RightAxis.Scaling = 1;
    for (AxisUnit* a : {&set.LeftAxis, &set.RightAxis}) {
        a->RangeStart = 1;
        a->RangeEnd = 1000;
    }
    TPlot& p = AddForm(set, form, fill, {{1, 3}, {3, 30}, {5, 300}, {7, 10}});
    p.Style.BaseValue = base;
    p.Style.Clipping = 0;
    return p;
}

const Picture kPictures[] = {
    {"axes hidden: an area, bars and a text",
     [](BoxFrame& set) {
         HideAxes(set);
         AddForm(set, 6, kCyan, {{1, 2}, {3, 4}, {5, 3}});
         AddForm(set, 12, kYellow, {{6, 5}, {7, 8}, {8, 6}, {9, 7}}).Style.MarkerSize = 400;
         auto t = std::make_unique<TText>();
         t->String = "T";
         t->Position = TPoint(2000, 1000);
         ::LayoutText(t.get(), &set);
         set.TextList.Add(t.release());
     },
     {kCyan, kYellow}},
    {"bars hanging 2,800 twips below the frame, clipping off",
     [](BoxFrame& set) {
         TPlot& bars = AddForm(set, 12, kYellow, {{2, 2}, {4, 6}, {6, 3}, {8, 5}});
         bars.Style.BaseValue = -7;
         bars.Style.Clipping = 0;
         bars.Style.MarkerSize = 400;
     },
     {kYellow}},
    {"axes hidden: an area down to a base far below, clipping off",
     [](BoxFrame& set) {
         HideAxes(set);
         TPlot& area = AddForm(set, 6, kCyan, {{1, 6}, {4, 9}, {9, 7}});
         area.Style.BaseValue = -100;
         area.Style.Clipping = 0;
     },
     {kCyan}},
    {"axes hidden: bars of both kinds past the frame, clipping on",
     [](BoxFrame& set) {
         HideAxes(set);
         AddForm(set, 9, kMagenta, {{4, 1}, {14, 3}, {7, 5}, {12, 7}, {3, 9}});
         AddForm(set, 8, kYellow, {{-3, 2}, {2, 12}, {5, 3}, {15, 1}});
     },
     {kMagenta, kYellow}},
    {"circle markers with outlines wider than themselves",
     [](BoxFrame& set) {
         TPlot& circles = AddForm(set, 5, kYellow, {{2, 2}, {4, 6}, {6, 3}, {8, 5}});
         circles.Style.MarkerSize = 100;     // radius 50 twips
         circles.Style.OutLineWidth = 1000;  // 200 twips
     },
     {}, kYellow},
    {"an ellipse 200 twips across with a 300-twip outline",
     [](BoxFrame& set) { AddFigure(set, ZukeiEllipse, 1000, 1000, 200, 300); }, {}, kYellow},
    {"axes hidden: rounded rectangles 60 to 300 twips, pens of 400 to 1,500",
     [](BoxFrame& set) { AddFigureGrid(set, ZukeiRoundRect); }, {}, kYellow},
    {"axes hidden: ellipses 60 to 300 twips, pens of 400 to 1,500",
     [](BoxFrame& set) { AddFigureGrid(set, ZukeiEllipse); }, {}, kYellow},
    {"axes hidden: rectangles 60 to 300 twips, pens of 400 to 1,500",
     [](BoxFrame& set) { AddFigureGrid(set, ZukeiRectangle); }, {}, kYellow},
    {"axes hidden: closed polylines 60 to 300 twips, pens of 400 to 1,500",
     [](BoxFrame& set) { AddFigureGrid(set, ZukeiPolyline); }, {}, kYellow},
    {"circle markers with outlines narrower than themselves",
     [](BoxFrame& set) {
         TPlot& circles = AddForm(set, 5, kYellow, {{2, 2}, {4, 6}, {6, 3}, {8, 5}});
         circles.Style.MarkerSize = 400;
         circles.Style.OutLineWidth = 100;
     },
     {kYellow}},
    {"an ordinary page: bars inside the frame", [](BoxFrame& set) {
         AddForm(set, 12, kYellow, {{2, 2}, {4, 6}, {6, 3}, {8, 5}}).Style.MarkerSize = 400;
     },
     {kYellow}, 0, Reach::Bare},
    {"bars on a decade axis with the base at 0, clipping off",
     [](BoxFrame& set) { AddDecadeForm(set, 8, kYellow, 0); }, {kYellow}, 0, Reach::Limit},
    {"steps on a decade axis with the base at -5, clipping off",
     [](BoxFrame& set) { AddDecadeForm(set, 10, kCyan, -5); }, {kCyan}, 0, Reach::Limit},
    {"steps and bars through a value far off the axis, clipping off",
     [](BoxFrame& set) {
         AddForm(set, 10, kCyan, {{1, 3}, {3, -1e6}, {5, 4}, {7, 2}}).Style.Clipping = 0;
         TPlot& bars = AddForm(set, 12, kYellow, {{2, 6}, {6, -1e6}, {8, 5}});
         bars.Style.Clipping = 0;
         bars.Style.MarkerSize = 400;
     },
     {kCyan, kYellow}, 0, Reach::Limit},
    {"axes hidden: bars and an area without their 1,000-twip outlines",
     [](BoxFrame& set) {
         HideAxes(set);
         for (TPlot* p : {&AddForm(set, 12, kYellow, {{2, 6}, {6, 8}, {8, 5}}),
                          &AddForm(set, 6, kCyan, {{1, 2}, {3, 4}, {5, 3}})}) {
             p->Style.NullOutLine = 1;
             p->Style.OutLineWidth = 5000;
             p->Style.MarkerSize = 400;
         }
     },
     {kYellow, kCyan}, 0, Reach::Tight},
    {"an ordinary page and bars far below that draw nothing",
     [](BoxFrame& set) {
         AddForm(set, 12, kYellow, {{2, 2}, {4, 6}, {6, 3}, {8, 5}}).Style.MarkerSize = 400;
         TPlot& none = AddForm(set, 8, kCyan, {{1, 3}, {4, 5}, {7, 2}});
         none.Style.BaseValue = -100;
         none.Style.Clipping = 0;
         none.Style.NullOutLine = 1;
         none.Style.MarkerInsidePaint = 1;
         none.Style.OutLineWidth = 5000;
     },
     {kYellow}, 0, Reach::Bare},
    {"axes hidden: a legend sample outlined 1,000 twips wide on a 20-twip line",
     [](BoxFrame& set) {
         HideAxes(set);
         TPlot& bars = AddForm(set, 8, kYellow, {{1, 8}, {6, 9}, {9, 3}});
         bars.Style.OutLineWidth = 5000;
         bars.Style.LineStyle = 1;
         AddLegend(set, 1, 0, -1500);
     },
     {kYellow, kBlue}},
    {"bars across to a value far to the left, clipping off",
     [](BoxFrame& set) { AddForm(set, 9, kMagenta, {{4, 1}, {-1e6, 3}, {7, 5}, {3, 8}}).Style.Clipping = 0; },
     {kMagenta}, 0, Reach::Off},
    {"bars up to a value far above, clipping off",
     [](BoxFrame& set) {
         TPlot& bars = AddForm(set, 12, kYellow, {{2, 2}, {5, 1e6}, {8, 5}});
         bars.Style.Clipping = 0;
         bars.Style.MarkerSize = 400;
     },
     {kYellow}, 0, Reach::Off},
    {"bars far above and far below, clipping off",
     [](BoxFrame& set) {
         TPlot& bars = AddForm(set, 12, kYellow, {{2, 1e6}, {5, -1e6}, {8, 3}});
         bars.Style.Clipping = 0;
         bars.Style.MarkerSize = 400;
     },
     {kYellow}, 0, Reach::Off},
    {"steps up through 1.15e9, clipping off",
     [](BoxFrame& set) { AddForm(set, 10, kCyan, {{1, 3}, {3, 1.15e9}, {5, 4}, {7, 2}}).Style.Clipping = 0; },
     {kCyan}, 0, Reach::Off},
    {"bars across from a base far to the left, clipping off",
     [](BoxFrame& set) {
         TPlot& bars = AddForm(set, 13, kYellow, {{2, 2}, {6, 5}, {8, 8}});
         bars.Style.BaseValue = -1e9;
         bars.Style.Clipping = 0;
         bars.Style.MarkerSize = 400;
     },
     {kYellow}, 0, Reach::Off},
    {"a line up to 1e9 and one to the far upper left and lower right, clipping off",
     [](BoxFrame& set) {
         for (TPlot* p : {&AddForm(set, 0, 0, {{1, 2}, {4, 1e9}, {8, 3}}),
                          &AddForm(set, 0, 0, {{-1e9, 1e9}, {5, 5}, {1e9, -1e9}})}) {
             p->Style.LineStyle = 1;
             p->Style.LineColor = kBlue;
             p->Style.Clipping = 0;
         }
     },
     {}, 0, Reach::Off},
    // Shapes that draw nothing, or draw no outline, beside ink: the picture ends at the ink.
    {"axes hidden: a legend sample whose circle of radius 2,500 has neither pen nor fill",
     [](BoxFrame& set) {
         HideAxes(set);
         AddForm(set, 8, kYellow, {{1, 8}, {6, 9}, {9, 3}});
         TPlot& circles = AddForm(set, 5, kCyan, {{2, 2}, {4, 3}});
         circles.Style.LineStyle = 1;
         circles.Style.MarkerSize = 5000;
         circles.Style.NullOutLine = 1;
         circles.Style.MarkerInsidePaint = 1;
         AddLegend(set, 2, 0, -1500);
     },
     {kYellow}, 0, Reach::Tight},
    {"axes hidden: filled crosses of arm 2,500 without a pen, in their series and legend samples",
     [](BoxFrame& set) {
         HideAxes(set);
         AddForm(set, 8, kYellow, {{1, 8}, {6, 9}, {9, 3}});
         for (int code : {14, 15}) {
             TPlot& crosses = AddForm(set, code, kCyan, {{0, 0}, {10, 10}});
             crosses.Style.LineStyle = 1;
             crosses.Style.MarkerSize = 5000;
             crosses.Style.NullOutLine = 1;
         }
         AddLegend(set, 2, 0, -1500);
         AddLegend(set, 3, 0, -1000);
     },
     {kYellow}, 0, Reach::Tight},
    {"axes hidden: an ellipse without its 3,000-twip outline, a rectangle and an ellipse that draw nothing",
     [](BoxFrame& set) {
         HideAxes(set);
         AddFigure(set, ZukeiEllipse, 1000, 1000, 2000, 3000);
         AddFigure(set, ZukeiRectangle, 6000, -1800, 1500, 3000);
         AddFigure(set, ZukeiEllipse, -1800, 4500, 1500, 3000);
         for (int k = 1; k <= 3; ++k) set.ZukeiList[k]->PenType = 0;
         for (int k = 2; k <= 3; ++k) set.ZukeiList[k]->BrushType = -2;
     },
     {kYellow}, 0, Reach::Tight},
};

// The box of a picture's shapes.
TRect ShapesBox(const Held& held) {
    TRect box = held.shapes.empty() ? TRect() : held.shapes.front();
    for (const TRect& b : held.shapes)
        box = TRect(std::min(box.left, b.left), std::min(box.top, b.top), std::max(box.right, b.right),
                    std::max(box.bottom, b.bottom));
    return box;
}

TEST_F(PageOutputs, EveryShapeOfACopyLiesInsideItsPicture) {
    kv::ScriptedMessageBoxes boxes;
    for (const Picture& picture : kPictures) {
        SCOPED_TRACE(picture.name);
        BoxFrame& set = NewFrame(5000);
        UpdateAxisLabels(&set);
        const TRect bare = MeasurePage(MakeChartExportPage(w.get(), 1340));
        picture.make(set);
        UpdateAxisLabels(&set);
        // The view shows the frame and what hangs below it.
        w->Document.Env->ViewCenterX = 4500;
        w->Document.Env->ViewCenterY = 5000;
        w->CmZoom100();
        QGuiApplication::clipboard()->clear();

        QImage copied;
        const std::string wmf = ExportedMetafile();
        const QByteArray copiedWmf = ClipboardMetafile(&copied);
        const TRect window = CopyWindow();
        const struct {
            const char* output;
            Held held;
        } outputs[] = {{"exported metafile", MetafileHeld(wmf.data(), wmf.size(), window)},
                       {"clipboard metafile", MetafileHeld(copiedWmf.constData(), std::size_t(copiedWmf.size()), window)},
                       {"kvx file", KvxHeld(ExportedKvx())}};
        const TRect sheet = w->Document.Env->SheetRect();
        const Held& vector = outputs[2].held;
        if (picture.reach == Reach::Off) {
            const TRect& e = vector.window;
            ASSERT_TRUE(e.right - e.left + 120 > INT16_MAX || e.bottom - e.top + 120 > INT16_MAX)
                << "the drawing fits a metafile";
        }
        for (const auto& [output, held] : outputs) {
            SCOPED_TRACE(output);
            EXPECT_GT(held.shapes.size(), 0u);
            if (picture.reach == Reach::Off && &held != &vector) {
                // One window for both metafiles, no side longer than 16 bits span.
                const TRect& r = held.window;
                EXPECT_EQ(r, outputs[0].held.window);
                EXPECT_LE(r.right - r.left, INT16_MAX);
                EXPECT_LE(r.bottom - r.top, INT16_MAX);
                // Everything drawn on the sheet is in it.
                for (TRect b : vector.shapes) {
                    b = b.Intersected(sheet);
                    if (b.left > b.right || b.top > b.bottom) continue;
                    EXPECT_TRUE(b.left >= r.left && b.top >= r.top && b.right <= r.right && b.bottom <= r.bottom)
                        << "(" << b.left << "," << b.top << ")-(" << b.right << "," << b.bottom << ") outside ("
                        << r.left << "," << r.top << ")-(" << r.right << "," << r.bottom << ")";
                }
            }
            EXPECT_EQ(held.Outside(), "");
            const TRect shapes = ShapesBox(held);
            if (picture.reach == Reach::Tight) {
                // The margin (60 twips) and a twip of the extent's rounding.
                EXPECT_GE(held.window.left, shapes.left - 61);
                EXPECT_GE(held.window.top, shapes.top - 61);
                EXPECT_LE(held.window.right, shapes.right + 61);
                EXPECT_LE(held.window.bottom, shapes.bottom + 61);
            }
            // A side where the window cuts the drawing ends at the shapes inside it.
            if (picture.reach == Reach::Off && &held != &vector) {
                const TRect& r = held.window;
                const TRect& e = vector.window;
                EXPECT_TRUE(r.left <= e.left - 60 || r.left >= shapes.left - 61) << r.left;
                EXPECT_TRUE(r.top <= e.top - 60 || r.top >= shapes.top - 61) << r.top;
                EXPECT_TRUE(r.right >= e.right + 60 || r.right <= shapes.right + 61) << r.right;
                EXPECT_TRUE(r.bottom >= e.bottom + 60 || r.bottom <= shapes.bottom + 61) << r.bottom;
            }
            if (picture.reach == Reach::Limit) {
                EXPECT_GE(shapes.bottom, kUnclippedLimit.bottom);
                EXPECT_GE(held.window.bottom, kUnclippedLimit.bottom);
            }
        }

        // The clipboard's image shows the window of its metafile.
        if (!copied.isNull()) {
            const TRect& r = outputs[1].held.window;
            EXPECT_NEAR(copied.width(), (r.right - r.left) / 1440.0 * copied.dotsPerMeterX() * 0.0254, 2);
            EXPECT_NEAR(copied.height(), (r.bottom - r.top) / 1440.0 * copied.dotsPerMeterY() * 0.0254, 2);
        }

        const QImage view = View();
        for (const auto& [output, image] : {std::pair{"clipboard image", copied}, std::pair{"page view", view}}) {
            SCOPED_TRACE(output);
            if (image.isNull()) {
                ADD_FAILURE() << "no picture";
                continue;
            }
            for (COLORREF fill : picture.fills) {
                const Colour c = Pixels(image, ToQRgb(fill));
                EXPECT_GT(c.count, 0) << std::hex << fill;
                // The page view shows the page at its place; only a copy is
                // cut to its picture, and only at the limit is a fill cut.
                if (image == copied && picture.reach != Reach::Limit && picture.reach != Reach::Off) {
                    EXPECT_FALSE(c.onEdge) << std::hex << fill;
                }
            }
            if (picture.covered) {
                EXPECT_EQ(Pixels(image, ToQRgb(picture.covered)).count, 0);
                EXPECT_GT(Pixels(image, ToQRgb(kBlue)).count, 0);
                EXPECT_EQ(Enclosed(image, ToQRgb(kBlue), ToQRgb(picture.covered)), 0);
            }
        }

        // Shapes that lie inside the axes, and shapes that draw nothing, leave the
        // picture as it was, to the twip.
        if (picture.reach == Reach::Bare) {
            EXPECT_EQ(MeasurePage(MakeChartExportPage(w.get(), 1340)), bare);
        }
    }
    EXPECT_TRUE(boxes.Shown().empty());
}

// An area of 100,000 points with 100 spikes a point wide: each copy of the page
// fills what the kvx file's polygon fills, to the twip, and strokes every spike.
TEST_F(PageOutputs, EverySpikeOfALongAreaReachesTheMetafile) {
    kv::ScriptedMessageBoxes boxes;
    BoxFrame& set = NewFrame(8000);
    for (AxisUnit* a : {&set.BottomAxis, &set.TopAxis}) {
        a->RangeEnd = 100000;
        a->RangeInc = 20000;
    }
    auto area = std::make_unique<TPlot>();
    for (int i = 0; i < 100000; ++i) {
        area->AddX(TDataElement(i));
        area->AddY(TDataElement(i % 1000 == 500 ? 9.0 : 2.0 + (i % 37) / 100.0));
    }
    area->Style.LineStyle = 0;
    area->Style.MarkerStyle = 6;
    area->Style.MarkerInsideColor = kCyan;
    area->Style.MarkerEdgeColor = kBlue;
    set.PlotList.Add(area.release());
    UpdateAxisLabels(&set);

    // The spikes' tips: the kvx polygon's highest points.
    std::vector<TPoint> polygon;
    for (const std::string& rec : kvxtest::Records(ExportedKvx())) {
        std::istringstream in(rec);
        std::string tag;
        in >> tag;
        if (tag == "PLY" && rec.size() > 100000) polygon = Points(in);
    }
    ASSERT_GT(polygon.size(), 100000u);
    const int top = std::min_element(polygon.begin(), polygon.end(), [](TPoint a, TPoint b) { return a.y < b.y; })->y;
    std::vector<TPoint> tips;
    for (const TPoint& p : polygon)
        if (p.y == top) tips.push_back(p);
    ASSERT_EQ(tips.size(), 100u);

    auto byPlace = [](TPoint a, TPoint b) { return a.x != b.x ? a.x < b.x : a.y < b.y; };
    for (const auto& [output, records] : MetafileCopies()) {
        SCOPED_TRACE(output);
        // The polygons filled and where a pen strokes.
        std::vector<std::vector<TPoint>> fill;
        std::vector<TPoint> outline;
        ObjectTable objects;
        bool pen = true;
        for (const kv::wmf::Record& r : records) {
            if (objects.FollowPen(r, &pen)) continue;
            switch (r.function) {
            case kv::wmf::META_POLYGON:
            case kv::wmf::META_POLYLINE: {
                const std::vector<TPoint> pts = RecordPoints(r);
                if (r.function == kv::wmf::META_POLYGON) fill.push_back(pts);
                if (pen) outline.insert(outline.end(), pts.begin(), pts.end());
                break;
            }
            default: break;
            }
        }
        const kvtest::FillCover cover = kvtest::CompareFill(polygon, fill);
        EXPECT_EQ(cover.wrong, 0) << "of " << cover.inside << " twips inside";
        std::sort(outline.begin(), outline.end(), byPlace);
        int stroked = 0;
        for (const TPoint& tip : tips) stroked += std::binary_search(outline.begin(), outline.end(), tip, byPlace);
        EXPECT_EQ(stroked, 100) << "spikes stroked";
    }
    EXPECT_TRUE(boxes.Shown().empty());
}

// ---- Drawing beyond what a metafile's coordinates hold.

// The kvx file's drawing as geometry: its lines and polygon edges, ellipses and
// rounded rectangles, in the page's twips.
struct VectorDrawing {
    struct Segment {
        TPoint a, b;
    };
    struct Curve {
        TRect box;
        int cornerW = 0, cornerH = 0;  // a rounded rectangle's; 0 for an ellipse
    };
    std::vector<Segment> segments;  // lines, and polygon edges
    std::vector<Segment> strokes;   // of them, what a pen draws
    std::vector<Curve> curves;

    // How far (x, y) lies from the drawing, in twips.
    double Off(double x, double y) const {
        double best = 1e300;
        for (const Segment& s : segments) best = std::min(best, SegmentOff(s, x, y));
        for (const Curve& c : curves) best = std::min(best, CurveOff(c, x, y));
        return best;
    }
    static double SegmentOff(const Segment& s, double x, double y) {
        const double dx = double(s.b.x) - s.a.x, dy = double(s.b.y) - s.a.y, l2 = dx * dx + dy * dy;
        const double t = l2 == 0 ? 0 : std::clamp(((x - s.a.x) * dx + (y - s.a.y) * dy) / l2, 0.0, 1.0);
        return std::hypot(x - (s.a.x + t * dx), y - (s.a.y + t * dy));
    }
    // Near the outline, to first order.
    static double CurveOff(const Curve& c, double x, double y) {
        const TRect n = c.box.Normalized();
        double ex = x - (double(n.left) + n.right) / 2, ey = y - (double(n.top) + n.bottom) / 2;
        double a = (double(n.right) - n.left) / 2, e = (double(n.bottom) - n.top) / 2;
        if (c.cornerW) {
            const double rx = std::min(c.cornerW / 2.0, a), ry = std::min(c.cornerH / 2.0, e);
            const double sx = std::max(0.0, std::abs(ex) - (a - rx)), sy = std::max(0.0, std::abs(ey) - (e - ry));
            if (sx == 0.0) return std::abs(std::abs(ey) - e);
            if (sy == 0.0) return std::abs(std::abs(ex) - a);
            ex = sx, ey = sy, a = rx, e = ry;
        }
        const double f = ex * ex / (a * a) + ey * ey / (e * e) - 1;
        const double g = std::hypot(2 * ex / (a * a), 2 * ey / (e * e));
        return g == 0 ? 1e300 : std::abs(f) / g;
    }
};

VectorDrawing KvxDrawing(const std::string& text) {
    VectorDrawing d;
    TPoint at;
    bool pen = true;
    // Without the footer, which would read as a last record's last value.
    for (const std::string& rec : kvxtest::Records(text.substr(0, text.rfind("% End")))) {
        std::istringstream in(rec);
        std::string tag, rest;
        in >> tag;
        std::getline(in >> std::ws, rest);
        std::istringstream values(rest);
        if (tag == "PEN") pen = !rest.starts_with("-2");
        if (tag == "MVT" || tag == "LNT") {
            const std::vector<TPoint> pts = Points(values);
            if (pts.empty()) continue;
            if (tag == "LNT") {
                d.segments.push_back({at, pts[0]});
                if (pen) d.strokes.push_back({at, pts[0]});
            }
            at = pts[0];
        }
        if (tag == "PLY") {
            const std::vector<TPoint> pts = Points(values);
            for (std::size_t i = 0; i < pts.size(); ++i) {
                d.segments.push_back({pts[i], pts[(i + 1) % pts.size()]});
                if (pen) d.strokes.push_back(d.segments.back());
            }
        }
        if (tag == "ELS") {
            TRect r;
            std::sscanf(rest.c_str(), "%d,%d,%d,%d", &r.left, &r.top, &r.right, &r.bottom);
            d.curves.push_back({r});
        }
        if (tag == "RRT") {
            TRect r;
            VectorDrawing::Curve c;
            std::sscanf(rest.c_str(), "%d,%d,%d,%d %d,%d", &r.left, &r.top, &r.right, &r.bottom, &c.cornerW,
                        &c.cornerH);
            c.box = TRect(r.left, PageHeight - r.top, r.right, PageHeight - r.bottom);
            d.curves.push_back(c);
        }
    }
    return d;
}

// What a metafile draws, in the page's twips: the segments its pens stroke, the
// edges of the polygons it fills without a pen, and its ellipses and rounded
// rectangles.
struct MetafileDrawing {
    std::vector<VectorDrawing::Segment> strokes, fillEdges;
    std::vector<VectorDrawing::Curve> curves;
};

MetafileDrawing DrawnByMetafile(const std::vector<kv::wmf::Record>& records, const TRect& window) {
    MetafileDrawing m;
    const TPoint d = RecordShift(records, window);
    ObjectTable objects;
    bool pen = true;
    TPoint at;
    for (const kv::wmf::Record& r : records) {
        std::vector<TPoint> pts = RecordPoints(r);
        for (TPoint& p : pts) p += d;
        if (objects.FollowPen(r, &pen)) continue;
        switch (r.function) {
        case kv::wmf::META_MOVETO: at = TPoint(r.Int(1), r.Int(0)) + d; break;
        case kv::wmf::META_LINETO: {
            const TPoint to = TPoint(r.Int(1), r.Int(0)) + d;
            m.strokes.push_back({at, to});
            at = to;
            break;
        }
        case kv::wmf::META_POLYLINE:
            for (std::size_t i = 1; i < pts.size(); ++i) m.strokes.push_back({pts[i - 1], pts[i]});
            break;
        case kv::wmf::META_POLYGON:
            for (std::size_t i = 0; i < pts.size(); ++i)
                (pen ? m.strokes : m.fillEdges).push_back({pts[i], pts[(i + 1) % pts.size()]});
            break;
        case kv::wmf::META_ELLIPSE:
            m.curves.push_back({TRect(r.Int(3), r.Int(2), r.Int(1), r.Int(0)).Offset(d.x, d.y)});
            break;
        case kv::wmf::META_ROUNDRECT:
            m.curves.push_back({TRect(r.Int(5), r.Int(4), r.Int(3), r.Int(2)).Offset(d.x, d.y), r.Int(1), r.Int(0)});
            break;
        default: break;
        }
    }
    return m;
}

// Pages whose drawing runs far past 16 bits, each way.
struct FarPage {
    const char* name;
    std::function<void(BoxFrame&, TEnv&)> make;
};

// A figure of kind through the nodes (page twips less the frame's origin,
// 2000 by 2000), outlined in blue with pen, filled yellow where closed.
void AddFarFigure(BoxFrame& set, int kind, std::initializer_list<DoublePoint> nodes, int pen = 20) {
    auto z = std::make_unique<TZukei>();
    z->Kind = kind;
    for (const DoublePoint& p : nodes) z->Nodes.Add(p);
    z->IsClosed = kind == ZukeiPolyline;
    z->PenColor = kBlue;
    set.Frame.ZukeiLineRate = 100;
    z->PenWidth = pen;
    z->BrushType = kind == ZukeiLine ? -2 : -1;
    z->ForeBrushColor = kYellow;
    z->UpdateBounds();
    set.ZukeiList.Add(z.release());
}

const FarPage kFarPages[] = {
    {"a 1,000 mm X axis with five points, clipping on",
     [](BoxFrame& set, TEnv&) {
         set.Frame.FrameLengthX = 56000;
         set.PlotList.Add(kvtest::MakeSampleSeries(5).release());
     }},
    {"a figure line to x = 100,000",
     [](BoxFrame& set, TEnv&) { AddFarFigure(set, ZukeiLine, {{-1000, -1000}, {98000, 0}}); }},
    {"an ellipse from x = 3,440 to 71,440",
     [](BoxFrame& set, TEnv&) { AddFarFigure(set, ZukeiEllipse, {{1440, 500}, {69440, 3500}}); }},
    {"a filled closed polyline to x = 61,440",
     [](BoxFrame& set, TEnv&) { AddFarFigure(set, ZukeiPolyline, {{500, 500}, {59440, 1500}, {500, 3500}}); }},
    {"a rounded rectangle running off to the left",
     [](BoxFrame& set, TEnv&) { AddFarFigure(set, ZukeiRoundRect, {{-70000, 500}, {3000, 3500}}); }},
    {"a line running off upward with a 600-twip pen",
     [](BoxFrame& set, TEnv&) { AddFarFigure(set, ZukeiLine, {{500, 3500}, {3000, -90000}}, 600); }},
    {"an ellipse running off downward",
     [](BoxFrame& set, TEnv&) { AddFarFigure(set, ZukeiEllipse, {{500, 1000}, {4500, 80000}}); }},
    {"axes hidden: unclipped markers far above the frame, -13,560 to -28,560, and far below it, 20,000 to 28,000",
     [](BoxFrame& set, TEnv&) {
         HideAxes(set);
         AddForm(set, 8, kYellow, {{1, 2}, {5, 8}, {9, 4}});
         TPlot& far = AddForm(set, 1, kCyan, {{2, 48.9}, {4, 86.4}, {6, -35}, {8, -55}});
         far.Style.Clipping = 0;
         far.Style.MarkerSize = 400;
     }},
};

// Every segment a metafile copy strokes lies on the kvx file's drawing within
// two twips, every edge of a fill without a pen too or along the window's edge
// where the drawing runs on beyond it, and every line of the kvx file that runs
// through the window is there, each move leading straight to its line; no side
// of a copy's window where it cuts the drawing lies more than the margin beyond
// the shapes inside it.
TEST_F(PageOutputs, WhatACopyDrawsPastSixteenBitsLiesOnTheVectorFilesDrawing) {
    for (const FarPage& page : kFarPages) {
        SCOPED_TRACE(page.name);
        kv::ScriptedMessageBoxes boxes;
        BoxFrame& set = NewFrame(5000);
        page.make(set, *w->Document.Env);
        UpdateAxisLabels(&set);
        QGuiApplication::clipboard()->clear();

        const std::string kvx = ExportedKvx();
        const VectorDrawing vector = KvxDrawing(kvx);
        const TRect extent = KvxHeld(kvx).window;
        ASSERT_TRUE(extent.right - extent.left + 120 > INT16_MAX || extent.bottom - extent.top + 120 > INT16_MAX)
            << "the drawing fits a metafile";
        const TRect window = CopyWindow();
        QImage image;
        const std::string wmf = ExportedMetafile();
        const QByteArray copied = ClipboardMetafile(&image);
        const struct {
            const char* output;
            std::vector<kv::wmf::Record> records;
            Held held;
        } copies[] = {{"exported metafile", MetafileRecords(wmf.data(), wmf.size()), MetafileHeld(wmf.data(), wmf.size(), window)},
                      {"clipboard metafile", MetafileRecords(copied.constData(), std::size_t(copied.size())),
                       MetafileHeld(copied.constData(), std::size_t(copied.size()), window)}};
        for (const auto& [output, records, held] : copies) {
            SCOPED_TRACE(output);
            EXPECT_EQ(held.window, window);
            const MetafileDrawing drawn = DrawnByMetafile(records, window);
            ASSERT_FALSE(drawn.strokes.empty());
            int astray = 0;
            std::ostringstream first;
            auto check = [&](const VectorDrawing::Segment& s, bool fill) {
                for (double t : {0.0, 0.25, 0.5, 0.75, 1.0}) {
                    const double x = s.a.x + t * (s.b.x - s.a.x), y = s.a.y + t * (s.b.y - s.a.y);
                    const bool alongCut = fill && ((s.a.x == s.b.x && (s.a.x == window.left || s.a.x == window.right)) ||
                                                   (s.a.y == s.b.y && (s.a.y == window.top || s.a.y == window.bottom)));
                    if (alongCut || vector.Off(x, y) <= 2.0) continue;
                    if (astray++ == 0)
                        first << (fill ? "fill edge " : "stroke ") << Line{s.a.x, s.a.y, s.b.x, s.b.y} << " at (" << x
                              << "," << y << "), " << vector.Off(x, y) << " twips off";
                    return;
                }
            };
            for (const auto& s : drawn.strokes) check(s, false);
            for (const auto& s : drawn.fillEdges) check(s, true);
            EXPECT_EQ(astray, 0) << "of " << drawn.strokes.size() + drawn.fillEdges.size() << "; " << first.str();
            // An ellipse or rounded rectangle recorded whole is the kvx file's.
            for (const VectorDrawing::Curve& c : drawn.curves) {
                const TRect b = c.box.Normalized();
                EXPECT_TRUE(std::any_of(vector.curves.begin(), vector.curves.end(), [&](const VectorDrawing::Curve& v) {
                    return v.box.Normalized() == b && v.cornerW == c.cornerW && v.cornerH == c.cornerH;
                })) << "a curve in (" << b.left << "," << b.top << ")-(" << b.right << "," << b.bottom << ")";
            }

            // Each line of the kvx file is there as far as it runs inside the window.
            int missing = 0;
            std::ostringstream lost;
            const TRect inner(window.left + 3, window.top + 3, window.right - 3, window.bottom - 3);
            for (const auto& s : vector.strokes) {
                for (double t : {0.0, 0.25, 0.5, 0.75, 1.0}) {
                    const double x = s.a.x + t * (s.b.x - s.a.x), y = s.a.y + t * (s.b.y - s.a.y);
                    if (x < inner.left || x > inner.right || y < inner.top || y > inner.bottom) continue;
                    double best = 1e300;
                    for (const auto& m : drawn.strokes) best = std::min(best, VectorDrawing::SegmentOff(m, x, y));
                    if (best <= 2.0) continue;
                    if (missing++ == 0) lost << Line{s.a.x, s.a.y, s.b.x, s.b.y} << " at (" << x << "," << y << ")";
                    break;
                }
            }
            EXPECT_EQ(missing, 0) << "kvx lines not in the copy, first " << lost.str();

            // A move leads straight to its line, cut or not.
            for (std::size_t i = 0; i + 1 < records.size(); ++i) {
                if (records[i].function != kv::wmf::META_MOVETO) continue;
                const std::uint16_t next = records[i + 1].function;
                EXPECT_TRUE(next == kv::wmf::META_LINETO || next == kv::wmf::META_MOVETO) << "record " << i + 1;
            }

            // The sides that cut end at the shapes inside, with the margin.
            const TRect shapes = ShapesBox(held);
            const TRect& r = held.window;
            EXPECT_TRUE(r.left <= extent.left - 60 || r.left >= shapes.left - 61) << r.left << " " << shapes.left;
            EXPECT_TRUE(r.top <= extent.top - 60 || r.top >= shapes.top - 61) << r.top << " " << shapes.top;
            EXPECT_TRUE(r.right >= extent.right + 60 || r.right <= shapes.right + 61) << r.right << " " << shapes.right;
            EXPECT_TRUE(r.bottom >= extent.bottom + 60 || r.bottom <= shapes.bottom + 61)
                << r.bottom << " " << shapes.bottom;
        }
        // The image shows the same window.
        ASSERT_FALSE(image.isNull());
        EXPECT_NEAR(image.height(), (window.bottom - window.top) / 1440.0 * image.dotsPerMeterY() * 0.0254, 2);
        EXPECT_NEAR(image.width(), (window.right - window.left) / 1440.0 * image.dotsPerMeterX() * 0.0254, 2);
        EXPECT_TRUE(boxes.Shown().empty());
    }
}

// On a sheet taller than 16 bits hold (A2), a small graph at its foot lies
// beyond them: its copies hold it whole, relative to their window.
TEST_F(PageOutputs, ASmallGraphAtTheFootOfATallSheetCopies) {
    kv::ScriptedMessageBoxes boxes;
    BoxFrame& set = NewFrame(3000);
    TEnv& env = *w->Document.Env;
    env.PaperWidth = 23811;  // 420 x 594 mm
    env.PaperHeight = 33676;
    env.PrintableWidth = 23000;
    env.PrintableHeight = 33000;
    set.Frame.OriginY = 30000;
    set.Frame.FrameLengthY = 2362;  // with its labels, down to 32,761
    set.PlotList.Add(kvtest::MakeSampleSeries(5).release());
    UpdateAxisLabels(&set);

    const std::string kvx = ExportedKvx();
    const TRect extent = KvxHeld(kvx).window;
    ASSERT_GT(extent.bottom + 60, INT16_MAX);
    ASSERT_LT(extent.bottom - extent.top, 4000);
    const TRect window = CopyWindow();
    EXPECT_EQ(window, TRect(extent.left - 60, extent.top - 60, extent.right + 60, extent.bottom + 60));
    const Lines lines = KvxLines(kvx);
    ASSERT_GT(lines.size(), 20u);
    const std::string wmf = ExportedMetafile();
    const QByteArray copied = ClipboardMetafile();
    EXPECT_EQ(MetafileLines(wmf.data(), wmf.size(), window), lines);
    EXPECT_EQ(MetafileLines(copied.constData(), std::size_t(copied.size()), window), lines);
    EXPECT_TRUE(boxes.Shown().empty());
}

// ---- The window of a cut copy, and the image where the metafile is refused.

// The box of an image's pixels that are not white; empty where none is.
QRect InkedPixels(const QImage& image) {
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    int left = rgb.width(), top = rgb.height(), right = -1, bottom = -1;
    for (int y = 0; y < rgb.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x) {
            if ((line[x] & 0xFFFFFF) == 0xFFFFFF) continue;
            left = std::min(left, x), right = std::max(right, x);
            top = std::min(top, y), bottom = std::max(bottom, y);
        }
    }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

// An image shows its picture's ink out to every edge, with the margin of 60
// twips and what a text's box holds of blank paper around its letters: no band
// of blank paper along any side.
void ExpectInkToEveryEdge(const QImage& image) {
    const QRect ink = InkedPixels(image);
    ASSERT_FALSE(ink.isEmpty());
    const double margin = 300 / 1440.0 * image.dotsPerMeterX() * 0.0254;
    EXPECT_LE(ink.left(), margin);
    EXPECT_LE(ink.top(), margin);
    EXPECT_GE(ink.right(), image.width() - 1 - margin);
    EXPECT_GE(ink.bottom(), image.height() - 1 - margin) << "of " << image.height() << " rows";
}

// A figure of kind over two nodes (twips from the frame's origin), in blue.
TZukei& AddFigure(BoxFrame& set, int kind, DoublePoint from, DoublePoint to) {
    auto z = std::make_unique<TZukei>();
    z->Kind = kind;
    z->Nodes.Add(from);
    z->Nodes.Add(to);
    z->PenColor = kBlue;
    z->BrushType = kind == ZukeiLine ? -2 : -1;
    z->ForeBrushColor = kYellow;
    z->UpdateBounds();
    TZukei& figure = *z;
    set.ZukeiList.Add(z.release());
    return figure;
}

// A dashed line running 100,000 twips left from the frame's foot, its arrow head
// far out there reaching 5,000 twips above and below it: every copy is cut on the
// left, and its top and foot end at the ink inside, not at the head.
TEST_F(PageOutputs, ACopyCutOnOneAxisEndsAtItsInkOnTheOther) {
    kv::ScriptedMessageBoxes boxes;
    BoxFrame& set = NewFrame(5000);
    set.PlotList.Add(kvtest::MakeSampleSeries(5).release());
    set.Frame.YasenLength = 20000;
    UpdateAxisLabels(&set);
    const TRect graph = CopyWindow();  // of the graph alone, uncut
    TZukei& line = AddFigure(set, ZukeiLine, {0, 4000}, {-100000, 4000});
    line.PenType = LineStyleLongDash;
    line.Arrow = 2;
    QGuiApplication::clipboard()->clear();

    const TRect extent = KvxHeld(ExportedKvx()).window;
    const TRect window = CopyWindow();
    ASSERT_LT(window.left, -20000);
    ASSERT_GT(extent.bottom, graph.bottom + 4000) << "the head reaches below the graph";
    ASSERT_LT(extent.top, graph.top - 500) << "and above it";
    QImage image;
    const std::string wmf = ExportedMetafile();
    const QByteArray copied = ClipboardMetafile(&image);
    const struct {
        const char* output;
        Held held;
    } copies[] = {{"exported metafile", MetafileHeld(wmf.data(), wmf.size(), window)},
                  {"clipboard metafile", MetafileHeld(copied.constData(), std::size_t(copied.size()), window)}};
    for (const auto& [output, held] : copies) {
        SCOPED_TRACE(output);
        EXPECT_EQ(held.window, window);
        // The line inside runs along the frame's foot: the graph's own copy
        // reaches as far.
        EXPECT_LE(held.window.bottom, graph.bottom) << "the foot " << held.window.bottom - graph.bottom
                                                    << " twips below the graph's";
        EXPECT_GE(held.window.top, graph.top) << "the top " << graph.top - held.window.top
                                              << " twips above the graph's";
    }
    ASSERT_FALSE(image.isNull());
    EXPECT_NEAR(image.height(), (window.bottom - window.top) / 1440.0 * ClipboardImageDpi, 2);
    EXPECT_LE(image.height(), (graph.bottom - graph.top) / 1440.0 * ClipboardImageDpi + 2);
    ExpectInkToEveryEdge(image);
    EXPECT_TRUE(boxes.Shown().empty());
}

// On a 1,000 mm sheet, a graph and a figure far off it. Where the graph is longer
// than a metafile holds, the clipboard's image alone shows it (message 1404),
// without the figure: the sheet's drawing with its margin, at the image's
// resolution, or where that would make it longer than the image may be, at the
// resolution that makes it as long as that. Where the graph is small, the figure
// is cut away from both metafiles and the image. On A1 landscape and on A0, a
// second axis set in the sheet's far corner makes the window of a length whose
// lowered resolution gives a hair over the longest side: the image still takes
// just that many pixels.
TEST_F(PageOutputs, OnALargeSheetACopyHoldsTheSheetsDrawingWithoutAFarFigure) {
    const struct {
        const char* name;
        int width;  // the frame's
        DoublePoint far;
        bool refused;
        int dpi;  // 0: as many as make the image's longer side its longest
        int paperWidth = 56693, paperHeight = 56693;
        // 0, or the window's length along the sheet's longer side, which the
        // axis set in the far corner is moved to give.
        int longer = 0;
    } cases[] = {
        {"a graph 36,000 twips wide, a figure far right", 36000, {200000, 1000}, true, ClipboardImageDpi},
        {"a graph 52,000 twips wide, a figure far below", 52000, {1000, 200000}, true, 0},
        {"a graph 5,000 twips wide, a figure far right", 5000, {200000, 1000}, false, ClipboardImageDpi},
        {"A1 landscape, axis sets in opposite corners 45,011 twips apart", 5000, {200000, 1000}, true, 0, 47679, 33676,
         45011},
        {"A0, axis sets in opposite corners 62,000 twips apart", 5000, {200000, 1000}, true, 0, 47679, 67408, 62000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kv::ScriptedMessageBoxes boxes;
        BoxFrame& set = NewFrame(c.width);
        TEnv& env = *w->Document.Env;
        env.PaperWidth = c.paperWidth;
        env.PaperHeight = c.paperHeight;
        env.PrintableWidth = c.paperWidth - 680;
        env.PrintableHeight = c.paperHeight - 680;
        env.PrintOffsetX = env.PrintOffsetY = 340;
        set.PlotList.Add(kvtest::MakeSampleSeries(5).release());
        AddFigure(set, ZukeiRectangle, c.far, {c.far.X + 1000, c.far.Y + 1000});
        UpdateAxisLabels(&set);
        if (c.longer) {
            ASSERT_EQ(w->AddAxisSet(), 1);
            BoxFrame& corner = *w->Document.AxisSets[2];
            corner.Frame = set.Frame;
            corner.Frame.OriginX = env.PrintableWidth - 8000;
            corner.Frame.OriginY = env.PrintableHeight - 6000;
            Axes(corner, [](AxisUnit& a) {
                a.RangeStart = 0;
                a.RangeEnd = 10;
                a.RangeInc = 2;
            });
            UpdateAxisLabels(&corner);
            // Its labels keep their places on the frame as it moves.
            const bool across = c.paperWidth > c.paperHeight;
            auto length = [&] {
                const TRect r = CopyWindow();
                return across ? r.right - r.left : r.bottom - r.top;
            };
            (across ? corner.Frame.OriginX : corner.Frame.OriginY) += c.longer - length();
            ASSERT_EQ(length(), c.longer);
        }
        QGuiApplication::clipboard()->clear();

        const TRect window = CopyWindow();
        const TRect frame(2000, 2000, 2000 + c.width, 6000);
        const TRect figure(2000 + int(c.far.X), 2000 + int(c.far.Y), 3000 + int(c.far.X), 3000 + int(c.far.Y));
        EXPECT_TRUE(window.left < frame.left && window.top < frame.top && window.right > frame.right &&
                    window.bottom > frame.bottom);
        EXPECT_TRUE(window.right < figure.left || window.bottom < figure.top) << "the far figure in the window";

        ASSERT_TRUE(w->ProcessCommand(CM_COPYTOCLIPBOARD));
        const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
        ASSERT_TRUE(mime && mime->hasImage());
        EXPECT_EQ(mime->hasFormat(MetafileMimeType), !c.refused);
        EXPECT_EQ(boxes.Shown().size(), c.refused ? 1u : 0u);
        if (c.refused && !boxes.Shown().empty()) {
            EXPECT_EQ(boxes.Shown().front().text, kv::LoadString(1404));
        }
        const QImage image = qvariant_cast<QImage>(mime->imageData());
        if (c.dpi) {
            EXPECT_NEAR(image.dotsPerMeterX() * 0.0254, c.dpi, 0.1) << image.width() << " x " << image.height();
        } else {
            EXPECT_EQ(std::max(image.width(), image.height()), ClipboardImageMaxSide);
        }
        const double side = std::max(window.right - window.left, window.bottom - window.top) / 1440.0;
        const double dpi = std::min<double>(ClipboardImageDpi, ClipboardImageMaxSide / side);
        EXPECT_NEAR(image.dotsPerMeterX(), dpi / 0.0254, 1);
        EXPECT_NEAR(image.width(), (window.right - window.left) / 1440.0 * dpi, 2);
        EXPECT_NEAR(image.height(), (window.bottom - window.top) / 1440.0 * dpi, 2);
        ExpectInkToEveryEdge(image);
        if (!c.refused) {
            const std::string wmf = ExportedMetafile();
            EXPECT_EQ(MetafileHeld(wmf.data(), wmf.size(), window).window, window);
        }
    }
}

}  // namespace
