// Every output of one page holds the same lines: the exported metafile, the
// clipboard's metafile, the exported kvx file and a recording of the drawing,
// read back record by record, for pages whose ticks and grid lines come in
// every kind; and the page view, which may leave out a line that would change
// none of its pixels, shows the picture of every line drawn.

#include "chart_fixture.h"

#include "../render/kvx_records.h"
#include "chart/chartclip.h"
#include "dialogs/filterdialog.h"
#include "platform/messagebox.h"
#include "platform/metafile.h"
#include "render/axisdraw.h"
#include "render/output.h"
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

#include <cstdio>
#include <fstream>
#include <functional>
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

// A metafile's lines in its logical units, the page's twips (parameters come in
// the reverse order of the call's arguments; a polyline's are its count, then x
// and y of each point).
Lines MetafileLines(const void* data, std::size_t size) {
    kv::wmf::Metafile mf;
    std::string why;
    EXPECT_TRUE(kv::wmf::ParseMetafile(data, size, &mf, &why)) << why;
    LineCollector c;
    for (const kv::wmf::Record& r : mf.records) {
        if (r.function == kv::wmf::META_MOVETO) c.Move(r.Int(1), r.Int(0));
        if (r.function == kv::wmf::META_LINETO) c.LineTo(r.Int(1), r.Int(0));
        if (r.function == kv::wmf::META_POLYLINE) {
            std::vector<TPoint> pts;
            for (int i = 0; i < r.Int(0); ++i) pts.emplace_back(r.Int(1 + 2 * i), r.Int(2 + 2 * i));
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
    void TearDown() override {
        SetRepeatedLineSkipping(true);
        AbortRequested = 0;
        QCoreApplication::processEvents();
    }
    std::string Out(const char* name) const { return QDir(dir.path()).filePath(name).toStdString(); }

    Lines ExportedMetafile() {
        const std::string path = Out("page.wmf");
        EXPECT_EQ(ExportPlaceableMetafile(MakeChartExportPage(w.get(), 1340), path), 1);
        const std::string bytes = ReadAll(path);
        return MetafileLines(bytes.data(), bytes.size());
    }
    Lines ExportedKvx() {
        const std::string path = Out("page.kvx");
        EXPECT_EQ(ExportVectorFile(MakeChartExportPage(w.get(), 1340), path), 1);
        return KvxLines(ReadAll(path));
    }
    Lines ClipboardMetafile() {
        EXPECT_TRUE(w->ProcessCommand(CM_COPYTOCLIPBOARD));
        const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
        if (!mime || !mime->hasFormat(MetafileMimeType)) {
            ADD_FAILURE() << "no metafile on the clipboard";
            return {};
        }
        const QByteArray wmf = mime->data(MetafileMimeType);
        return MetafileLines(wmf.constData(), std::size_t(wmf.size()));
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

        const Lines kvx = ExportedKvx();
        ASSERT_GT(kvx.size(), 20u);
        const struct {
            const char* output;
            Lines lines;
        } outputs[] = {{"exported metafile", ExportedMetafile()},
                       {"clipboard metafile", ClipboardMetafile()},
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

}  // namespace
