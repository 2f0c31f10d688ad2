// On every sheet a printer gives, from A4 to a 1,000 mm square, what lies near the
// sheet's far corner is drawn where it lies in every output: an axis set with its
// ticks, axis lines, grid lines (solid and dashed) and numeric labels; figures of
// every kind, dashed and solid, with arrow heads; series with and without a clip
// (a dashed line, bars of both kinds, steps, markers, error bars) and a legend's
// dashed sample. Each output is read back (the kvx file, the printer's drawing,
// the exported and the clipboard's metafile) or looked at (the page view, the
// clipboard's image) at the places the scene puts things on the paper, worked
// out here from the frame and the values, not from the drawing code.

#include "chart_fixture.h"

#include "../render/kvx_records.h"

#include "chart/chartclip.h"
#include "dialogs/filterdialog.h"
#include "platform/messagebox.h"
#include "platform/metafile.h"
#include "render/axislabels.h"
#include "render/output.h"
#include "render/pageexport.h"
#include "render/textlayout.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

using charttest::MakeChart;
using charttest::TestApp;

namespace {

// ---- What an output draws, as geometry in page twips with its colours.

struct Drawn {
    struct Stroke {
        double ax, ay, bx, by;
        COLORREF colour;
    };
    struct Fill {
        std::vector<TPoint> pts;
        COLORREF colour;
    };
    struct Text {
        TPoint at;  // the left end of its baseline
        COLORREF colour;
    };
    std::vector<Stroke> strokes;
    std::vector<Fill> fills;
    std::vector<Text> texts;

    // A closed shape: filled where fill is set, outlined where pen is.
    void Shape(const std::vector<TPoint>& pts, std::optional<COLORREF> pen, std::optional<COLORREF> fill) {
        if (pts.empty()) return;
        if (fill) fills.push_back({pts, *fill});
        if (pen)
            for (std::size_t i = 0; i < pts.size(); ++i) {
                const TPoint a = pts[i], b = pts[(i + 1) % pts.size()];
                strokes.push_back({double(a.x), double(a.y), double(b.x), double(b.y), *pen});
            }
    }
    static std::vector<TPoint> Box(TRect r) {
        r = r.Normalized();
        return {{r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}, {r.left, r.bottom}};
    }
    static std::vector<TPoint> Oval(TRect r) {
        r = r.Normalized();
        std::vector<TPoint> pts;
        const double cx = (double(r.left) + r.right) / 2, cy = (double(r.top) + r.bottom) / 2;
        const double rx = (double(r.right) - r.left) / 2, ry = (double(r.bottom) - r.top) / 2;
        for (int i = 0; i < 72; ++i) {
            const double t = i * std::numbers::pi / 36;
            pts.emplace_back(int(std::lround(cx + rx * std::cos(t))), int(std::lround(cy + ry * std::sin(t))));
        }
        return pts;
    }
    void Line(TPoint a, TPoint b, std::optional<COLORREF> pen) {
        if (pen) strokes.push_back({double(a.x), double(a.y), double(b.x), double(b.y), *pen});
    }
};

double SegmentDistance(const Drawn::Stroke& s, double x, double y) {
    const double dx = s.bx - s.ax, dy = s.by - s.ay, l2 = dx * dx + dy * dy;
    const double t = l2 == 0 ? 0 : std::clamp(((x - s.ax) * dx + (y - s.ay) * dy) / l2, 0.0, 1.0);
    return std::hypot(x - (s.ax + t * dx), y - (s.ay + t * dy));
}

bool Inside(const std::vector<TPoint>& poly, double x, double y) {
    bool in = false;
    for (std::size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        const double xi = poly[i].x, yi = poly[i].y, xj = poly[j].x, yj = poly[j].y;
        if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) in = !in;
    }
    return in;
}

std::optional<COLORREF> RgbOf(const std::string& values) {
    int first = 0, r = 0, g = 0, b = 0;
    std::sscanf(values.c_str(), "%d,%d,%d,%d", &first, &r, &g, &b);
    if (first == -2) return std::nullopt;
    return RGB(r, g, b);
}

// A kvx file: its pens, brushes, text colour, moves, lines, polygons, ellipses,
// rounded rectangles and texts, y turned back into the page's.
Drawn FromKvx(const std::string& text) {
    Drawn d;
    std::optional<COLORREF> pen = COLORREF(0), brush = COLORREF(0xFFFFFF);
    COLORREF textColour = 0;
    TPoint at;
    for (const std::string& rec : kvxtest::Records(text)) {
        std::istringstream in(rec);
        std::string tag, first, word;
        in >> tag >> first;
        std::vector<TPoint> pts;
        TPoint p;
        for (std::istringstream words(rec); words >> word;)
            if (std::sscanf(word.c_str(), "%d,%d", &p.x, &p.y) == 2) pts.push_back(p);
        TRect r;
        std::sscanf(first.c_str(), "%d,%d,%d,%d", &r.left, &r.top, &r.right, &r.bottom);
        // The records that the reader leaves as written: y from the file's bottom.
        const TRect flipped(r.left, PageHeight - r.top, r.right, PageHeight - r.bottom);
        if (tag == "PEN") pen = RgbOf(first);
        if (tag == "BRS") brush = RgbOf(first);
        if (tag == "TCR") textColour = RgbOf(first).value_or(0);
        if (tag == "MVT" && !pts.empty()) at = pts[0];
        if (tag == "LNT" && !pts.empty()) {
            d.Line(at, pts[0], pen);
            at = pts[0];
        }
        if (tag == "PLY") d.Shape(pts, pen, brush);
        if (tag == "ELS") d.Shape(Drawn::Oval(r), pen, brush);
        if (tag == "RRT") d.Shape(Drawn::Box(flipped), pen, brush);
        if (tag == "TXO" && !pts.empty()) d.texts.push_back({TPoint(pts[0].x, PageHeight - pts[0].y), textColour});
    }
    return d;
}

// A metafile whose window lies at window (page twips): its objects as a player
// keeps them (a new one in the lowest free slot), and what they draw.
Drawn FromMetafile(const void* data, std::size_t size, const TRect& window) {
    kv::wmf::Metafile mf;
    std::string why;
    EXPECT_TRUE(kv::wmf::ParseMetafile(data, size, &mf, &why)) << why;
    TPoint shift;
    for (const kv::wmf::Record& r : mf.records)
        if (r.function == kv::wmf::META_SETWINDOWORG) shift = TPoint(window.left - r.Int(1), window.top - r.Int(0));
    struct Object {
        bool pen = false;
        std::optional<COLORREF> colour;
    };
    std::vector<std::optional<Object>> table;
    std::optional<COLORREF> pen = COLORREF(0), brush = COLORREF(0xFFFFFF);
    COLORREF textColour = 0;
    TPoint at;
    Drawn d;
    auto p = [&](const kv::wmf::Record& r, std::size_t i) { return TPoint(r.Int(i + 1), r.Int(i)) + shift; };
    auto points = [&](const kv::wmf::Record& r) {
        std::vector<TPoint> pts;
        for (int i = 0; i < r.Int(0); ++i) pts.push_back(TPoint(r.Int(1 + 2 * i), r.Int(2 + 2 * i)) + shift);
        return pts;
    };
    auto box = [&](const kv::wmf::Record& r, std::size_t i) {
        return TRect(r.Int(i + 3), r.Int(i + 2), r.Int(i + 1), r.Int(i)).Offset(shift.x, shift.y);
    };
    auto create = [&](Object o) {
        for (auto& slot : table)
            if (!slot) return void(slot = o);
        table.push_back(o);
    };
    for (const kv::wmf::Record& r : mf.records) {
        switch (r.function) {
        case kv::wmf::META_CREATEPENINDIRECT:
            create({true, r.Int(0) == PS_NULL ? std::nullopt : std::optional<COLORREF>(r.Dword(3))});
            break;
        case kv::wmf::META_CREATEBRUSHINDIRECT:
            create({false, r.Int(0) == BS_NULL ? std::nullopt : std::optional<COLORREF>(r.Dword(1))});
            break;
        case kv::wmf::META_CREATEFONTINDIRECT: create({false, std::nullopt}); break;
        case kv::wmf::META_DELETEOBJECT:
            if (std::size_t(r.Int(0)) < table.size()) table[std::size_t(r.Int(0))].reset();
            break;
        case kv::wmf::META_SELECTOBJECT:
            if (std::size_t(r.Int(0)) < table.size() && table[std::size_t(r.Int(0))]) {
                const Object& o = *table[std::size_t(r.Int(0))];
                (o.pen ? pen : brush) = o.colour;
            }
            break;
        case kv::wmf::META_SETTEXTCOLOR: textColour = r.Dword(0); break;
        case kv::wmf::META_MOVETO: at = p(r, 0); break;
        case kv::wmf::META_LINETO: d.Line(at, p(r, 0), pen), at = p(r, 0); break;
        case kv::wmf::META_POLYLINE: {
            const std::vector<TPoint> pts = points(r);
            for (std::size_t i = 1; i < pts.size(); ++i) d.Line(pts[i - 1], pts[i], pen);
            break;
        }
        case kv::wmf::META_POLYGON: d.Shape(points(r), pen, brush); break;
        case kv::wmf::META_RECTANGLE: d.Shape(Drawn::Box(box(r, 0)), pen, brush); break;
        case kv::wmf::META_ROUNDRECT: d.Shape(Drawn::Box(box(r, 2)), pen, brush); break;
        case kv::wmf::META_ELLIPSE: d.Shape(Drawn::Oval(box(r, 0)), pen, brush); break;
        case kv::wmf::META_TEXTOUT: d.texts.push_back({p(r, 1 + (std::size_t(r.Int(0)) + 1) / 2), textColour}); break;
        case kv::wmf::META_EXTTEXTOUT: d.texts.push_back({p(r, 0), textColour}); break;
        default: break;
        }
    }
    return d;
}

// A printer of the printable area at 1,440 dots an inch, so that its device
// pixels are the page's twips: it keeps what reaches it, as a printer's driver
// would get it (every call, nothing made into pixels on the way).
class PrinterGeometry final : public TDCBackend {
public:
    PrinterGeometry(Drawn& d, int width, int height) : d_(d), width_(width), height_(height) {}
    int GetDeviceCaps(int index) const override {
        switch (index) {
        case LOGPIXELSX:
        case LOGPIXELSY: return 1440;
        case HORZRES:
        case PHYSICALWIDTH: return width_;
        case VERTRES:
        case PHYSICALHEIGHT: return height_;
        case TECHNOLOGY: return DT_RASPRINTER;
        default: return 0;
        }
    }
    bool WantsTrace() const override { return false; }
    void Line(const TDC& dc, TPoint a, TPoint b) override { d_.Line(a, b, Pen(dc)); }
    void Polyline(const TDC& dc, const TPoint* pts, int n) override {
        for (int i = 1; i < n; ++i) d_.Line(pts[i - 1], pts[i], Pen(dc));
    }
    void Polygon(const TDC& dc, const TPoint* pts, int n) override {
        d_.Shape(std::vector<TPoint>(pts, pts + n), Pen(dc), Brush(dc));
    }
    void Rectangle(const TDC& dc, const TRect& r) override { d_.Shape(Drawn::Box(r), Pen(dc), Brush(dc)); }
    void RoundRect(const TDC& dc, const TRect& r, TSize) override { d_.Shape(Drawn::Box(r), Pen(dc), Brush(dc)); }
    void Ellipse(const TDC& dc, const TRect& r) override { d_.Shape(Drawn::Oval(r), Pen(dc), Brush(dc)); }
    void Text(const TDC& dc, const TTextGlyph& g) override { d_.texts.push_back({g.origin, dc.GetTextColor()}); }

private:
    static std::optional<COLORREF> Pen(const TDC& dc) {
        return dc.GetPen().IsNull() ? std::nullopt : std::optional<COLORREF>(dc.GetPen().GetColor());
    }
    static std::optional<COLORREF> Brush(const TDC& dc) {
        return dc.GetBrush().IsNull() ? std::nullopt : std::optional<COLORREF>(dc.GetBrush().GetColor());
    }
    Drawn& d_;
    int width_, height_;
};

// ---- Where the scene puts things, and how each output is asked about them.

struct Probe {
    enum Kind { Stroke, Fill, Text } kind;
    std::string name;
    COLORREF colour;
    double x, y;     // a stroke passes within r of it, a fill covers it, a text starts there
    double r = 20;   // twips
    TRect box;       // a text: the box its pixels lie in
};

// An image of part of the page: its pixel of a page point.
struct Picture {
    QImage image;
    std::function<QPointF(double x, double y)> pixel;
    double twipsPerPixel = 15;
};

bool Holds(const Drawn& d, const Probe& p) {
    switch (p.kind) {
    case Probe::Stroke:
        for (const Drawn::Stroke& s : d.strokes)
            if (s.colour == p.colour && SegmentDistance(s, p.x, p.y) <= p.r) return true;
        return false;
    case Probe::Fill:
        for (const Drawn::Fill& f : d.fills)
            if (f.colour == p.colour && Inside(f.pts, p.x, p.y)) return true;
        return false;
    case Probe::Text:
        for (const Drawn::Text& t : d.texts)
            if (t.colour == p.colour && std::hypot(t.at.x - p.x, t.at.y - p.y) <= p.r) return true;
        return false;
    }
    return false;
}

// A pixel of the colour, or for a text one of the colour over the paper, as its
// smoothed edges blend it.
bool Shows(const Picture& pic, const Probe& p) {
    const QImage& im = pic.image;
    auto check = [&](int x, int y) {
        if (x < 0 || y < 0 || x >= im.width() || y >= im.height()) return false;
        const QRgb c = im.pixel(x, y);
        const int r = qRed(c), g = qGreen(c), b = qBlue(c);
        const int R = GetRValue(p.colour), G = GetGValue(p.colour), B = GetBValue(p.colour);
        if (p.kind != Probe::Text) return r == R && g == G && b == B;
        // Paper blended toward the colour by at least a third, each channel alike.
        const double k = (765.0 - r - g - b) / std::max(1.0, 765.0 - R - G - B);
        return k >= 0.33 && std::abs(r - (255 - k * (255 - R))) < 40 && std::abs(g - (255 - k * (255 - G))) < 40 &&
               std::abs(b - (255 - k * (255 - B))) < 40;
    };
    if (p.kind == Probe::Text) {
        const QPointF a = pic.pixel(p.box.left, p.box.top), b = pic.pixel(p.box.right, p.box.bottom);
        for (int y = int(std::floor(a.y())); y <= int(std::ceil(b.y())); ++y)
            for (int x = int(std::floor(a.x())); x <= int(std::ceil(b.x())); ++x)
                if (check(x, y)) return true;
        return false;
    }
    const QPointF c = pic.pixel(p.x, p.y);
    const int reach = p.kind == Probe::Fill ? 1 : int(std::ceil(p.r / pic.twipsPerPixel)) + 1;
    for (int dy = -reach; dy <= reach; ++dy)
        for (int dx = -reach; dx <= reach; ++dx)
            if (check(int(std::lround(c.x())) + dx, int(std::lround(c.y())) + dy)) return true;
    return false;
}

// The colours of the scene, each its own.
constexpr COLORREF kTick = RGB(200, 0, 0), kSolidGrid = RGB(0, 160, 0), kDashedGrid = RGB(0, 120, 120),
                   kLabel = RGB(160, 0, 160), kDashedLine = RGB(230, 120, 0), kClippedLine = RGB(120, 60, 0),
                   kBarFill = RGB(250, 200, 0), kStepFill = RGB(255, 150, 150), kMarkerFill = RGB(0, 200, 255),
                   kErrorBar = RGB(100, 0, 200), kClippedBars = RGB(150, 255, 150),
                   kClippedDashes = RGB(255, 0, 120), kClippedMarker = RGB(200, 200, 255), kEdge = RGB(90, 90, 0),
                   kSolidFigure = RGB(10, 90, 200), kDashedFigure = RGB(200, 90, 10), kRectPen = RGB(60, 0, 60),
                   kRectFill = RGB(255, 230, 120), kRoundPen = RGB(0, 60, 60), kRoundFill = RGB(180, 255, 255),
                   kEllipsePen = RGB(60, 60, 0), kEllipseFill = RGB(255, 200, 255), kCutFill = RGB(220, 120, 220),
                   kSplinePen = RGB(70, 140, 70), kSplineFill = RGB(200, 255, 200), kOpenPolyline = RGB(140, 0, 60),
                   kClosedPen = RGB(0, 80, 160), kClosedFill = RGB(255, 255, 160);

struct Sheet {
    const char* name;
    int paperWidth, paperHeight;  // twips
};

// 5 mm margins all round.
constexpr int kMargin = 283;

const Sheet kSheets[] = {
    {"A4", 11906, 16838},
    {"A2", 23811, 33676},
    {"A1 landscape", 47679, 33676},
    {"A0", 47679, 67408},
    {"1,000 mm square", 56693, 56693},
};

// The printer of a sheet, 5 mm margins all round, 1,440 dots an inch.
std::unique_ptr<kv::win::TPrinterPage> PrinterOf(const Sheet& sheet) {
    auto page = std::make_unique<kv::win::TPrinterPage>();
    page->LogPixelsX = page->LogPixelsY = 1440;
    page->PhysicalWidth = sheet.paperWidth;
    page->PhysicalHeight = sheet.paperHeight;
    page->HorzRes = sheet.paperWidth - 2 * kMargin;
    page->VertRes = sheet.paperHeight - 2 * kMargin;
    page->PrintOffsetX = page->PrintOffsetY = kMargin;
    return page;
}

class BigSheets : public ::testing::Test {
protected:
    void TearDown() override {
        AbortRequested = 0;
        QCoreApplication::processEvents();
    }

    // A page view on a printer of the sheet, its current axis set holding the scene
    // at the printable area's far corner F: the frame ends 4,000 twips left of F and
    // 250 above it, figures fill the 3,800 twips to its right, and what hangs
    // below the frame reaches F's height.
    void Show(const Sheet& sheet) {
        app.printer = PrinterOf(sheet);
        w = MakeChart();
        w->Settings.WMFMargin = 60;
        fx = w->Document.Env->PrintableWidth;
        fy = w->Document.Env->PrintableHeight;
        probes.clear();
        BoxFrame& set = *w->Document.Current;
        set.PlotList.Flush();
        set.ZukeiList.Flush();
        set.TextList.Flush();
        Frame& f = set.Frame;
        f.OriginX = fx - 9000;
        f.OriginY = fy - 3350;
        f.FrameLengthX = 5000;  // 500 twips a unit
        f.FrameLengthY = 3100;  // 310 twips a unit
        f.FrameType = 1;        // X-Y: the axes stand where the other crosses 0
        f.FrameBackPaint = 0;
        f.TickLengthRate = 100;
        f.LineThickRate = 20;
        f.MarkerThickRate = 20;
        f.MarkerSizeRate = 100;
        f.ZukeiLineRate = 100;
        f.YasenLength = 200;
        for (AxisUnit* a : {&set.BottomAxis, &set.LeftAxis, &set.TopAxis, &set.RightAxis}) {
            a->IsVisible = 1;
            a->Scaling = 0;
            a->RangeStart = 0;
            a->RangeEnd = 10;
            a->RangeInc = 2;
            a->ScaleInv = 0;
            a->DispRegionStart = 0;
            a->DispRegionEnd = 100;
            a->AutoCrossPoint = 0;
            a->CrossPointValue = 0;
            a->TickInside = a->TickOutside = 1;
            a->TickLength = 100;
            a->TickWidth = 100;
            a->TickColor = kTick;
            a->MinorTickDivision = 2;
            a->MajorTickLineStyle = a->MinorTickLineStyle = 0;
            a->MajorTickLineWidth = 0;
            a->LabelFormat = 1;
            a->LabelFontColor = kLabel;
            a->LabelFont.lfHeight = -160;
            a->LabelPositionAdjust = 0;
            a->IsAutoLabel = 1;
            a->ZeroCommon = 0;  // a label of 0 on each axis
        }
        set.BottomAxis.MajorTickLineStyle = 1;
        set.BottomAxis.MajorTickLineColor = kSolidGrid;
        set.LeftAxis.MajorTickLineStyle = 3;  // dashes of 100 twips
        set.LeftAxis.MajorTickLineColor = kDashedGrid;

        AddSeries(set);
        AddFigures(set);
        w->UpdateAxisLabels(&set);
        AddAxisProbes(set);

        w->Document.Env->ViewCenterX = fx - 4900;
        w->Document.Env->ViewCenterY = fy - 1600;
        w->CmZoom100();
        QGuiApplication::clipboard()->clear();
    }

    // A page view on a printer of the sheet whose axis set's frame stands at x
    // originX (40,000 twips: off A4, on A1 landscape), its bottom axis 0 to 10 by 2
    // over 5,000 twips, labelled.
    BoxFrame& ShowFarAxis(const Sheet& sheet, double originX = 40000) {
        app.printer = PrinterOf(sheet);
        w = MakeChart();
        BoxFrame& set = *w->Document.Current;
        set.Frame.FrameType = 0;
        set.Frame.OriginX = originX;
        set.Frame.FrameLengthX = 5000;
        set.BottomAxis.RangeStart = 0;
        set.BottomAxis.RangeEnd = 10;
        set.BottomAxis.RangeInc = 2;
        set.BottomAxis.LabelFormat = 1;
        set.BottomAxis.IsAutoLabel = 1;
        set.BottomAxis.ZeroCommon = 0;
        w->UpdateAxisLabels(&set);
        return set;
    }

    // Page positions of values on the bottom and left axes.
    double X(double v) const { return fx - 9000 + 500 * v; }
    double Y(double v) const { return fy - 250 - 310 * v; }

    void Expect(Probe::Kind kind, const std::string& name, COLORREF colour, double x, double y, double r = 20) {
        probes.push_back({kind, name, colour, x, y, r, {}});
    }

    TPlot& AddSeries(BoxFrame& set, int form, int line, COLORREF colour, int clipping,
                     std::initializer_list<std::pair<double, double>> pts) {
        auto p = std::make_unique<TPlot>();
        for (const auto& [x, y] : pts) {
            p->AddX(TDataElement(x));
            p->AddY(TDataElement(y));
        }
        TPlotStyle& s = p->Style;
        s.MarkerStyle = form;
        s.LineStyle = line;
        s.LineWidth = 0;
        s.LineColor = colour;
        s.MarkerInsideColor = colour;
        s.MarkerEdgeColor = kEdge;
        s.MarkerSize = 100;
        s.OutLineWidth = 0;
        s.Clipping = clipping;
        TPlot& ref = *p;
        set.PlotList.Add(p.release());
        return ref;
    }

    void AddSeries(BoxFrame& set) {
        // Series 1, which the legend shows: dashed (100 on, 100 off), unclipped, on
        // down below the frame.
        AddSeries(set, 0, 3, kDashedLine, 0, {{0.5, 7}, {2.5, 3}, {3.3, -0.5}});
        const double t = 0.88;
        Expect(Probe::Stroke, "unclipped dashed series line below the frame", kDashedLine,
               X(2.5) + t * (X(3.3) - X(2.5)), Y(3) + t * (Y(-0.5) - Y(3)), 110);
        AddSeries(set, 0, 1, kClippedLine, 1, {{5.5, 6}, {9.5, 7.5}});
        Expect(Probe::Stroke, "clipped solid series line", kClippedLine, X(7.5), Y(6.75), 15);
        // Bars of the second kind, 200 twips wide, down to a base below the frame.
        AddSeries(set, 12, 0, kBarFill, 0, {{5, 2.5}}).Style.BaseValue = -0.6;
        Expect(Probe::Fill, "unclipped bar down to its base below the frame", kBarFill, X(5), Y(-0.3));
        AddSeries(set, 10, 0, kStepFill, 0, {{7, 1.5}, {7.8, 2}, {8.6, 1}}).Style.BaseValue = -0.6;
        Expect(Probe::Fill, "unclipped step down to its base below the frame", kStepFill, X(7.4), Y(-0.3));
        AddSeries(set, 1, 0, kMarkerFill, 0, {{3, -0.4}});
        Expect(Probe::Fill, "unclipped marker below the frame", kMarkerFill, X(3), Y(-0.4));
        // Error bars only: from -0.7 (below the frame) to 5, caps 100 twips each way.
        TPlot& errors = AddSeries(set, 0, 0, kErrorBar, 0, {{8.9, 4}});
        errors.PlotFile.IsYErrorBar = 1;
        errors.YMinData.Add(TDataElement(-0.7));
        errors.YMaxData.Add(TDataElement(5));
        Expect(Probe::Stroke, "unclipped error bar below the frame", kErrorBar, X(8.9), Y(-0.55), 15);
        Expect(Probe::Stroke, "its cap", kErrorBar, X(8.9) + 60, Y(-0.7), 15);
        AddSeries(set, 8, 0, kClippedBars, 1, {{0.5, 4}, {1.5, 5}, {2.5, 4.5}});
        Expect(Probe::Fill, "clipped bar", kClippedBars, X(0.8), Y(1));
        AddSeries(set, 0, 2, kClippedDashes, 1, {{5.5, 4}, {9.5, 5}});
        Expect(Probe::Stroke, "clipped dashed series line", kClippedDashes, X(7.5), Y(4.5), 210);
        AddSeries(set, 5, 0, kClippedMarker, 1, {{9.5, 2.5}});
        Expect(Probe::Fill, "clipped circle marker", kClippedMarker, X(9.5), Y(2.5));
    }

    TZukei& AddFigure(BoxFrame& set, int kind, int pen, COLORREF colour, std::optional<COLORREF> fill,
                      std::initializer_list<std::pair<double, double>> nodes) {
        auto z = std::make_unique<TZukei>();
        z->Kind = kind;
        for (const auto& [x, y] : nodes) z->Nodes.Add(DoublePoint(x - set.Frame.OriginX, y - set.Frame.OriginY));
        z->PenType = pen;
        z->PenWidth = 0;  // the thinnest visible line
        z->PenColor = colour;
        z->BrushType = fill ? -1 : -2;
        z->ForeBrushColor = fill.value_or(0);
        z->IsClosed = fill ? 1 : 0;
        z->UpdateBounds();
        TZukei& ref = *z;
        set.ZukeiList.Add(z.release());
        return ref;
    }

    // The two wing tips of an arrow head of length 200 at `at`, pointing from `from`.
    void ExpectHead(const std::string& name, COLORREF colour, double fromX, double fromY, double atX, double atY) {
        const double t = std::atan2(atY - fromY, atX - fromX), side = 15 * std::numbers::pi / 180;
        for (double s : {side, -side})
            Expect(Probe::Stroke, name, colour, atX - 200 * std::cos(t + s), atY - 200 * std::sin(t + s), 25);
    }

    // Probes along a segment at fractions of it.
    void ExpectAlong(const std::string& name, COLORREF colour, double ax, double ay, double bx, double by, double r,
                     std::initializer_list<double> at) {
        for (double t : at) Expect(Probe::Stroke, name, colour, ax + t * (bx - ax), ay + t * (by - ay), r);
    }

    void AddFigures(BoxFrame& set) {
        const double x0 = fx, y0 = fy;
        AddFigure(set, ZukeiLine, 1, kSolidFigure, {}, {{x0 - 3600, y0 - 3250}, {x0 - 300, y0 - 2900}}).Arrow = 3;
        ExpectAlong("solid line", kSolidFigure, x0 - 3600, y0 - 3250, x0 - 300, y0 - 2900, 15, {0.2, 0.5, 0.8});
        ExpectHead("its start arrow head", kSolidFigure, x0 - 300, y0 - 2900, x0 - 3600, y0 - 3250);
        ExpectHead("its end arrow head", kSolidFigure, x0 - 3600, y0 - 3250, x0 - 300, y0 - 2900);

        AddFigure(set, ZukeiRectangle, 1, kRectPen, kRectFill, {{x0 - 3600, y0 - 2600}, {x0 - 2600, y0 - 2000}});
        Expect(Probe::Fill, "rectangle", kRectFill, x0 - 3100, y0 - 2300);
        Expect(Probe::Stroke, "its outline", kRectPen, x0 - 2600, y0 - 2300, 15);
        AddFigure(set, ZukeiRoundRect, 1, kRoundPen, kRoundFill, {{x0 - 2400, y0 - 2600}, {x0 - 1400, y0 - 2000}});
        Expect(Probe::Fill, "rounded rectangle", kRoundFill, x0 - 1900, y0 - 2300);
        Expect(Probe::Stroke, "its outline", kRoundPen, x0 - 1400, y0 - 2300, 15);
        AddFigure(set, ZukeiEllipse, 1, kEllipsePen, kEllipseFill, {{x0 - 1200, y0 - 2600}, {x0 - 200, y0 - 2000}});
        Expect(Probe::Fill, "ellipse", kEllipseFill, x0 - 700, y0 - 2300);
        Expect(Probe::Stroke, "its outline", kEllipsePen, x0 - 200, y0 - 2300, 15);
        AddFigure(set, ZukeiAxisCut, 1, kCutFill, kCutFill, {{x0 - 3600, y0 - 1700}, {x0 - 3000, y0 - 1200}});
        Expect(Probe::Fill, "axis cut", kCutFill, x0 - 3300, y0 - 1450);
        TZukei& spline = AddFigure(set, ZukeiPolyline, 1, kSplinePen, kSplineFill,
                                   {{x0 - 2700, y0 - 1700}, {x0 - 1800, y0 - 1300}, {x0 - 900, y0 - 1700}, {x0 - 1800, y0 - 1000}});
        spline.IsSpline = 1;
        spline.UpdateBounds();
        Expect(Probe::Fill, "closed spline polyline", kSplineFill, x0 - 1800, y0 - 1150);

        // At the foot: a dashed line (200 on, 200 off) with arrow heads, an open
        // dashed polyline (60 on, 60 off) with one, a closed dashed polyline
        // (100 on, 100 off) and the legend of the dashed series.
        AddFigure(set, ZukeiLine, 2, kDashedFigure, {}, {{x0 - 2800, y0 - 320}, {x0 - 2000, y0 - 60}}).Arrow = 3;
        ExpectAlong("dashed line", kDashedFigure, x0 - 2800, y0 - 320, x0 - 2000, y0 - 60, 210, {0.5});
        ExpectHead("its end arrow head", kDashedFigure, x0 - 2800, y0 - 320, x0 - 2000, y0 - 60);
        AddFigure(set, ZukeiPolyline, 4, kOpenPolyline, {}, {{x0 - 1900, y0 - 320}, {x0 - 1550, y0 - 60}, {x0 - 1200, y0 - 320}})
            .Arrow = 2;
        ExpectAlong("open dashed polyline", kOpenPolyline, x0 - 1900, y0 - 320, x0 - 1550, y0 - 60, 70, {0.5});
        ExpectAlong("open dashed polyline", kOpenPolyline, x0 - 1550, y0 - 60, x0 - 1200, y0 - 320, 70, {0.4});
        ExpectHead("its arrow head", kOpenPolyline, x0 - 1550, y0 - 60, x0 - 1200, y0 - 320);
        AddFigure(set, ZukeiPolyline, 3, kClosedPen, kClosedFill, {{x0 - 1100, y0 - 330}, {x0 - 650, y0 - 40}, {x0 - 200, y0 - 330}});
        Expect(Probe::Fill, "closed dashed polyline", kClosedFill, x0 - 650, y0 - 230);
        ExpectAlong("its dashed outline", kClosedPen, x0 - 1100, y0 - 330, x0 - 650, y0 - 40, 110, {0.5});
        ExpectAlong("its dashed outline", kClosedPen, x0 - 1100, y0 - 330, x0 - 200, y0 - 330, 110, {0.5});

        // The legend holds nothing but the sample: any of its colour inside it.
        auto legend = std::make_unique<TText>();
        legend->String = "%p001";
        legend->Font.lfHeight = -160;
        legend->Position = TPoint(int(x0 - 3800 - set.Frame.OriginX), int(y0 - 330 - set.Frame.OriginY));
        ::LayoutText(legend.get(), &set);
        const TRect b = legend->BoundingBox;
        Expect(Probe::Stroke, "the legend's dashed sample", kDashedLine, x0 - 3800 + (b.left + b.right) / 2.0,
               y0 - 330 + (b.top + b.bottom) / 2.0, std::max(b.Width(), b.Height()) / 2.0);
        set.TextList.Add(legend.release());
    }

    // Ticks 50 twips out from the axes (the axis lines lie 50 twips away), the
    // axis lines between ticks, the grid lines where nothing covers them (the axes
    // lie over those at 0; the dashes start at the frame's left edge), and each
    // label at the left end of its baseline, worked out from its size.
    void AddAxisProbes(const BoxFrame& set) {
        for (int v = 0; v <= 10; v += 2) {
            const std::string n = std::to_string(v);
            Expect(Probe::Stroke, "bottom tick at " + n, kTick, X(v), Y(0) + 50);
            Expect(Probe::Stroke, "left tick at " + n, kTick, X(0) - 50, Y(v));
            if (v == 0) continue;
            Expect(Probe::Stroke, "solid grid line at " + n, kSolidGrid, X(v), Y(9.5));
            Expect(Probe::Stroke, "dashed grid line at " + n, kDashedGrid, X(3.3), Y(v));
        }
        Expect(Probe::Stroke, "bottom axis line", kTick, X(5.5), Y(0));
        Expect(Probe::Stroke, "left axis line", kTick, X(0), Y(4.5));
        for (const auto& [axis, labels] : {std::pair{BottomAxisNo, &set.BottomAxis.LabelTexts},
                                           std::pair{LeftAxisNo, &set.LeftAxis.LabelTexts}}) {
            ASSERT_EQ(labels->GetItemsInContainer(), 6);
            for (const TText* t : *labels) {
                const double v = std::stod(t->String);
                const double w = t->BoundingBox.Width(), h = t->BoundingBox.Height();
                // Centred under its tick, below the tick's end; or ending a quarter
                // height left of the left ticks' ends, centred on its tick.
                const double left = axis == BottomAxisNo ? X(v) - std::trunc(w / 2) : X(0) - 100 - w - std::trunc(h / 4);
                const double top = axis == BottomAxisNo ? Y(0) + 100 : Y(v) - std::trunc(h / 2);
                Probe p{Probe::Text, (axis == BottomAxisNo ? "bottom label " : "left label ") + t->String, kLabel,
                        left, top + t->Ascent, 30, {}};
                p.box = TRect(int(left), int(top), int(left + w), int(top + h));
                probes.push_back(p);
            }
        }
    }

    // The probes an output misses; inPrint: only those on the printable area.
    std::string Missing(const std::function<bool(const Probe&)>& found, bool inPrint = false) const {
        std::string missing;
        for (const Probe& p : probes) {
            if (inPrint && !(p.x > p.r && p.y > p.r && p.x + p.r < fx && p.y + p.r < fy &&
                             (p.kind != Probe::Text || (p.box.bottom < fy && p.box.right < fx))))
                continue;
            if (!found(p)) missing += "\n  " + p.name + " at (" + std::to_string(int(p.x)) + "," + std::to_string(int(p.y)) + ")";
        }
        return missing;
    }

    std::string Read(const std::string& path) const {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string Out(const char* name) const { return QDir(dir.path()).filePath(name).toStdString(); }

    TestApp app;
    QTemporaryDir dir;
    std::unique_ptr<TChartWindow> w;
    int fx = 0, fy = 0;  // the printable area's far corner
    std::vector<Probe> probes;
};

TEST_F(BigSheets, WhatLiesNearTheFarCornerIsDrawnWhereItLiesInEveryOutput) {
    for (const Sheet& sheet : kSheets) {
        SCOPED_TRACE(sheet.name);
        kv::ScriptedMessageBoxes boxes;
        Show(sheet);
        EXPECT_EQ(w->Document.Env->PaperWidth, sheet.paperWidth);

        const ExportPage page = MakeChartExportPage(w.get(), 1340);
        EXPECT_EQ(ExportVectorFile(page, Out("page.kvx")), 1);
        EXPECT_EQ(Missing([d = FromKvx(Read(Out("page.kvx")))](const Probe& p) { return Holds(d, p); }), "")
            << " missing from the kvx file";

        Drawn printed;
        {
            TDC dc(std::make_unique<PrinterGeometry>(printed, fx, fy));
            dc.SetMapMode(MM_ANISOTROPIC);
            dc.SetWindowExt(TSize(fx, fy));
            dc.SetViewportExt(TSize(fx, fy));
            w->DrawGraph(OUT_DC, dc, nullptr, nullptr);
        }
        EXPECT_EQ(Missing([&](const Probe& p) { return Holds(printed, p); }, true), "")
            << " missing from the printer's drawing";

        // The scene alone, far from the sheet's corner: one window holds it.
        const ClipboardPictureGeometry g = ClipboardPictureFor(MeasurePage(page), 60, w->Document.Env->SheetRect(),
                                                               [&page](TDC& dc) {
                                                                   page.DrawGraph(OUT_DC, dc, nullptr, nullptr);
                                                                   return true;
                                                               });
        ASSERT_TRUE(g.FitsMetafile);
        const TRect window = g.Window;
        EXPECT_EQ(ExportPlaceableMetafile(page, Out("page.wmf")), 1);
        const std::string wmf = Read(Out("page.wmf"));
        EXPECT_EQ(Missing([d = FromMetafile(wmf.data(), wmf.size(), window)](const Probe& p) { return Holds(d, p); }), "")
            << " missing from the exported metafile";

        ASSERT_TRUE(w->ProcessCommand(CM_COPYTOCLIPBOARD));
        const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
        ASSERT_TRUE(mime && mime->hasFormat(MetafileMimeType) && mime->hasImage());
        const QByteArray copied = mime->data(MetafileMimeType);
        EXPECT_EQ(Missing([d = FromMetafile(copied.constData(), std::size_t(copied.size()), window)](const Probe& p) {
                      return Holds(d, p);
                  }),
                  "")
            << " missing from the clipboard's metafile";
        Picture clip;
        clip.image = qvariant_cast<QImage>(mime->imageData()).convertToFormat(QImage::Format_RGB32);
        const double sx = clip.image.width() / double(window.right - window.left);
        const double sy = clip.image.height() / double(window.bottom - window.top);
        clip.pixel = [window, sx, sy](double x, double y) { return QPointF((x - window.left) * sx, (y - window.top) * sy); };
        clip.twipsPerPixel = 1 / sx;
        EXPECT_EQ(Missing([&](const Probe& p) { return Shows(clip, p); }), "") << " missing from the clipboard's image";

        w->Invalidate();
        w->UpdateWindow();
        Picture view;
        view.image = w->BackingImage().convertToFormat(QImage::Format_RGB32);
        view.pixel = [this](double x, double y) {
            TPoint p(int(std::lround(x)), int(std::lround(y)));
            w->WindowDC->LPtoDP(&p, 1);
            return QPointF(p.x, p.y);
        };
        EXPECT_EQ(Missing([&](const Probe& p) { return Shows(view, p); }), "") << " missing from the page view";
        EXPECT_TRUE(boxes.Shown().empty());
    }
}

// Each bottom label of the far axis centred on its tick, as a label of an axis on
// the page is.
void ExpectLabelsAtTicks(const BoxFrame& set) {
    const TIArrayAsVector<TText>& labels = set.BottomAxis.LabelTexts;
    ASSERT_EQ(labels.GetItemsInContainer(), 6);
    for (const TText* t : labels) {
        const double tick = 500 * std::stod(t->String);
        EXPECT_NEAR(t->Position.x + t->BoundingBox.Width() / 2.0, tick, 1.0) << t->String;
    }
}

// What the labels of an axis say and where they stand.
std::vector<std::tuple<std::string, int, int>> LabelsOf(const AxisUnit& axis) {
    std::vector<std::tuple<std::string, int, int>> labels;
    for (const TText* t : axis.LabelTexts) labels.emplace_back(t->String, t->Position.x, t->Position.y);
    return labels;
}

// A user's hand on the labels of the far axis set: the first bottom label moved
// down, the last one and the first left label reworded.
void EditLabels(BoxFrame& set) {
    ASSERT_EQ(set.BottomAxis.LabelTexts.GetItemsInContainer(), 6);
    ASSERT_GT(set.LeftAxis.LabelTexts.GetItemsInContainer(), 1);
    set.BottomAxis.LabelTexts[1]->Position.y += 500;
    set.BottomAxis.LabelTexts[6]->String = "five";
    set.LeftAxis.LabelTexts[1]->String = "nine";
}

// The far axis's bottom labels as the last sheet makes them where the user left
// them untouched: at their ticks. The first one, moved, and the last one, reworded,
// stay as stored.
std::vector<std::tuple<std::string, int, int>> RemadeAtTicks(const BoxFrame& set,
                                                             const std::vector<std::tuple<std::string, int, int>>& stored) {
    BoxFrame fresh(set);
    MakeAxisLabels(&fresh, BottomAxisNo);
    ExpectLabelsAtTicks(fresh);
    auto labels = LabelsOf(fresh.BottomAxis);
    if (labels.size() == stored.size()) {
        labels.front() = stored.front();
        labels.back() = stored.back();
    }
    return labels;
}

// The printer's sheet taken anew (page setup, or print's paper question), reaching
// otherwise. A label the old sheet put off its tick (one of the far bottom axis,
// whose ticks A4 maps to the edge of its reach) is made again at its tick where
// the new sheet reaches it. Every other label keeps what it holds: one moved and
// one reworded by hand, and every label on a sheet that cannot show it at its
// tick, so that it stands there again, as stored, on the larger sheet.
TEST_F(BigSheets, APrintersNewSheetMakesAgainOnlyTheLabelsTheOldOnePutOffTheirTicks) {
    struct Case {
        const char* name;
        std::vector<Sheet> sheets;  // the labels made on the first, then each taken in turn
        double originX;
        bool remade;  // the untouched bottom labels on the last sheet; else all as stored
    } cases[] = {
        {"far, A4 to A1 landscape", {kSheets[0], kSheets[2]}, 40000, true},
        {"far, A1 landscape to A4 and back", {kSheets[2], kSheets[0], kSheets[2]}, 40000, false},
        {"within both, A4 to A2", {kSheets[0], kSheets[1]}, 4000, false},
        {"within both, A1 landscape to A4", {kSheets[2], kSheets[0]}, 4000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BoxFrame& set = ShowFarAxis(c.sheets[0], c.originX);
        ASSERT_NO_FATAL_FAILURE(EditLabels(set));
        const auto bottom = LabelsOf(set.BottomAxis), left = LabelsOf(set.LeftAxis);
        for (std::size_t i = 1; i < c.sheets.size(); ++i) {
            const PageReach before = w->Document.Env->Reach();
            app.printer = PrinterOf(c.sheets[i]);
            w->GetPageMetrics();
            ASSERT_NE(w->Document.Env->Reach(), before);
            if (!c.remade) {
                EXPECT_EQ(LabelsOf(set.BottomAxis), bottom) << "on " << c.sheets[i].name;
            }
            EXPECT_EQ(LabelsOf(set.LeftAxis), left);  // its ticks lie alike on every sheet
        }
        if (c.remade) {
            EXPECT_EQ(LabelsOf(set.BottomAxis), RemadeAtTicks(set, bottom));
        }
    }
}

// Axis sets added from a graph of another sheet map their ticks on the sheet they
// join. A label the file's sheet put off its tick (one of the far bottom axis, off
// A4) stands at its tick again where the document's sheet reaches it; every other
// label stays as its file stored it, one moved and one reworded by hand too, also
// on a sheet too small to show it at its tick, and a save keeps it.
TEST_F(BigSheets, AxisSetsAddedFromAnotherSheetMakeAgainOnlyTheLabelsItPutOffTheirTicks) {
    struct Case {
        const char* name;
        Sheet from, into;
        double originX;
        bool remade;  // the untouched bottom labels; else all as stored
    } cases[] = {
        {"far, from A4 into A1 landscape", kSheets[0], kSheets[2], 40000, true},
        {"far, from A1 landscape into A4", kSheets[2], kSheets[0], 40000, false},
        {"within both, from A4 into A1 landscape", kSheets[0], kSheets[2], 4000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kv::ScriptedMessageBoxes boxes;
        BoxFrame& source = ShowFarAxis(c.from, c.originX);
        ASSERT_NO_FATAL_FAILURE(EditLabels(source));
        const auto bottom = LabelsOf(source.BottomAxis), left = LabelsOf(source.LeftAxis);
        ASSERT_EQ(WriteGraphFile(w->Document, Out("far.kv3")), 1);

        app.printer = PrinterOf(c.into);
        w = MakeChart();
        ASSERT_EQ(AddGraphFile(w->Document, Out("far.kv3"), w->MakeGraphFileHooks()), 1);
        ASSERT_EQ(w->Document.AxisSets.GetItemsInContainer(), 2);
        const BoxFrame& added = *w->Document.AxisSets[2];
        EXPECT_EQ(LabelsOf(added.BottomAxis), c.remade ? RemadeAtTicks(added, bottom) : bottom);
        EXPECT_EQ(LabelsOf(added.LeftAxis), left);  // its ticks lie on both sheets

        ASSERT_EQ(WriteGraphFile(w->Document, Out("sum.kv3")), 1);
        const std::string saved = Read(Out("sum.kv3"));
        EXPECT_NE(saved.find("five"), std::string::npos);
        EXPECT_NE(saved.find("nine"), std::string::npos);
        EXPECT_TRUE(boxes.Shown().empty());
    }
}

// A drag keeps what it moves within a limit beyond the sheet: on A4 at 32,400 twips
// as ever, on a 1,000 mm square past the far corner, where the sheet's drawing
// still maps it.
TEST_F(BigSheets, ADraggedTextReachesPastTheFarCornerOfALargeSheet) {
    for (const Sheet& sheet : {kSheets[0], kSheets[4]}) {
        SCOPED_TRACE(sheet.name);
        app.printer = PrinterOf(sheet);
        w = MakeChart();
        BoxFrame& set = *w->Document.Current;
        auto t = std::make_unique<TText>();
        t->String = "Far";
        t->Position = TPoint(300, 300);
        ::LayoutText(t.get(), &set);
        TText* text = t.get();
        set.TextList.Add(t.release());
        w->Document.Env->ViewCenterX = int(set.Frame.OriginX) + 300;
        w->Document.Env->ViewCenterY = int(set.Frame.OriginY) + 300;
        w->CmZoom100();
        app.ToolPalette()->SetButtonDown(ToolSelect);
        w->Invalidate(true);
        w->UpdateWindow();
        auto px = [&](TPoint page) {
            w->WindowDC->LPtoDP(&page, 1);
            return QPoint(page.x, page.y);
        };
        const TRect box0 = w->GetTextRect(&set, text).Normalized();
        const TPoint at((box0.left + box0.right) / 2, (box0.top + box0.bottom) / 2);
        QWidget* client = w->ClientWidget();
        QTest::mouseClick(client, Qt::LeftButton, {}, px(at));
        ASSERT_EQ(w->TextSelected, 1);
        QTest::mousePress(client, Qt::LeftButton, {}, px(at));
        QTest::mouseEvent(QTest::MouseMove, client, Qt::NoButton, {}, px(at) + QPoint(100000, 100000));
        QTest::mouseRelease(client, Qt::LeftButton, {}, px(at) + QPoint(100000, 100000));

        const TRect box = w->GetTextRect(&set, text).Normalized();
        // The off-page value: 32,767 on A4, as much beyond the far edge on the square.
        const TRect paper = w->Document.Env->SheetRect();
        const int offPage = paper.bottom > 30000 ? paper.bottom + 32767 : 32767;
        EXPECT_GT(box.right, paper.right + 15000);
        EXPECT_GT(box.bottom, paper.bottom + 15000);
        EXPECT_LT(box.right, offPage);
        EXPECT_LT(box.bottom, offPage);
    }
}

}  // namespace
