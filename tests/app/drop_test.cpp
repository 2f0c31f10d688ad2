// Files dropped on the main frame: one graph file is opened after the close check,
// a graph file among other names changes nothing, data files become series of the
// current axis set through the data-reading, plot-style and multi-file dialogs.

#include "app_fixture.h"

#include "dialogs/kit/controls.h"
#include "platform/stringtable.h"

#include "chart/winlayer/escapepoll.h"
#include "render/output.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QImage>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <vector>

namespace {

using apptest::AppTest;
using apptest::InFolder;
using apptest::ModalScript;

constexpr int kDataReadDialog = 3;
constexpr int kPlotDialog = 4;
constexpr int kMultiReadDialog = 13;
constexpr int kIndividual = 102, kCommon = 103;  // the multi-file dialog's choices

struct AxisRange {
    double start, end, inc;
    bool operator==(const AxisRange&) const = default;
};
void PrintTo(const AxisRange& r, std::ostream* os) { *os << r.start << " to " << r.end << " by " << r.inc; }
// Bottom, left, top and right.
std::vector<AxisRange> Ranges(const BoxFrame& set) {
    std::vector<AxisRange> out;
    for (const AxisUnit* a : {&set.BottomAxis, &set.LeftAxis, &set.TopAxis, &set.RightAxis})
        out.push_back({a->RangeStart, a->RangeEnd, a->RangeInc});
    return out;
}

class Drop : public AppTest {
protected:
    // Five rows of y = i * scale.
    std::string Data(const std::string& name, double scale) {
        const std::string path = PathIn(name);
        std::ofstream out(path);
        for (int i = 1; i <= 5; ++i) out << i << "," << i * scale << "\n";
        return path;
    }
    int Series() const { return chart()->Document.Current->PlotList.GetItemsInContainer(); }
    double LeftEnd() const { return chart()->Document.Current->LeftAxis.RangeEnd; }
    // The whole client area waits to be painted.
    bool Repaints() const {
        const TRect r = chart()->GetClientRect();
        return !r.IsEmpty() && chart()->GetInvalidRegion().contains(QRect(r.left, r.top, r.Width(), r.Height()));
    }
    static ModalScript::Action Choose(int radio) {
        return [radio](PDialog& d) {
            d.CheckItem(kIndividual, radio == kIndividual ? BF_CHECKED : BF_UNCHECKED);
            d.CheckItem(kCommon, radio == kCommon ? BF_CHECKED : BF_UNCHECKED);
            ModalScript::Press(IDOK)(d);
        };
    }
};

TEST_F(Drop, ASingleGraphFileIsOpenedAfterTheCloseCheck) {
    Start();
    const std::string graph = WriteGraph("A.KV3", 2);
    chart()->Document.Modified = 1;
    boxes.Answer(IDCANCEL);
    app->EvDropFiles({graph});
    ASSERT_EQ(boxes.Shown().size(), 1u);  // the save question, cancelled
    EXPECT_EQ(chart()->FileName, "Untitled.kv3");
    EXPECT_EQ(chart()->Document.AxisSets.GetItemsInContainer(), 1);

    boxes.Answer(IDNO);
    app->EvDropFiles({graph});
    EXPECT_EQ(chart()->FileName, graph);
    EXPECT_EQ(chart()->Document.AxisSets.GetItemsInContainer(), 2);
    EXPECT_EQ(chart()->Document.Modified, 0);
    EXPECT_EQ(app->History[0], graph);
}

TEST_F(Drop, AGraphFileAmongOtherNamesChangesNothing) {
    Start();
    const std::string graph = WriteGraph("g.kv3"), other = WriteGraph("h.KV3"), data = Data("d.dat", 1);
    for (const std::vector<std::string>& names : {std::vector<std::string>{graph, other},
                                                  std::vector<std::string>{data, graph}}) {
        ModalScript script;  // no dialog may open
        app->EvDropFiles(names);
        EXPECT_TRUE(script.Seen().empty());
    }
    EXPECT_TRUE(boxes.Shown().empty());
    EXPECT_EQ(chart()->FileName, "Untitled.kv3");
    EXPECT_EQ(chart()->Document.AxisSets.GetItemsInContainer(), 1);
    EXPECT_EQ(Series(), 0);
    EXPECT_EQ(chart()->Document.Modified, 0);
}

TEST_F(Drop, AnyOtherNameIsReadAsData) {
    Start();
    // The extension counts only in the two spellings the program writes.
    const std::string odd = Data("a.Kv3", 100);
    ModalScript script;
    script.Then(kDataReadDialog, ModalScript::Press(IDOK)).Then(kPlotDialog, ModalScript::Press(IDOK));
    app->EvDropFiles({odd});
    EXPECT_EQ(Series(), 1);
    EXPECT_EQ(chart()->Document.Modified, 1);
    EXPECT_GE(LeftEnd(), 500.0);  // the empty axis set was scaled to it
}

// The mask rows chosen for the first file mask its rows only: the copies for the
// others, made without a dialog, are shown whole, as the command line's are.
TEST_F(Drop, CommonSettingsReadTheOthersLikeTheFirstAndScaleAnEmptySetOnce) {
    const auto masked = [](const TPlot* p) {
        std::vector<int> rows;
        for (int i = 0; i < p->XData.GetItemsInContainer(); ++i)
            if (p->XData[i].Flag & DataFlagMasked) rows.push_back(i + 1);
        return rows;
    };
    for (const bool startEmpty : {true, false}) {
        SCOPED_TRACE(startEmpty ? "empty axis set" : "axis set with a series");
        Start();
        const std::string a = Data("a.dat", 1), b = Data("b.dat", 10), c = Data("c.dat", 100);
        if (!startEmpty) {
            auto p = std::make_unique<TPlot>();
            p->IsFileData = 0;
            ASSERT_TRUE(chart()->Document.Current->PlotList.Add(p));
        }
        const double before = LeftEnd();
        ModalScript script;
        script.Then(kMultiReadDialog, Choose(kCommon))
            .Then(kDataReadDialog, ModalScript::Press(IDOK))
            .Then(kPlotDialog, [](PDialog& d) {
                d.SetItemText(101, QStringLiteral("2-3"));  // the mask rows
                ModalScript::Press(IDOK)(d);
            });
        app->EvDropFiles({a, b, c});
        const int first = startEmpty ? 1 : 2;
        ASSERT_EQ(Series(), first + 2);
        const auto& list = chart()->Document.Current->PlotList;
        EXPECT_STREQ(list.At(first + 2)->DataFileName, c.c_str());
        EXPECT_EQ(masked(list.At(first)), (std::vector<int>{2, 3}));
        for (const int copy : {first + 1, first + 2}) {
            EXPECT_EQ(list.At(copy)->XData.GetItemsInContainer(), 5) << copy;
            EXPECT_TRUE(masked(list.At(copy)).empty()) << copy;
        }
        EXPECT_EQ(chart()->Document.Modified, 1);
        if (startEmpty) EXPECT_GE(LeftEnd(), 500.0);
        else EXPECT_EQ(LeftEnd(), before);
        EXPECT_TRUE(boxes.Shown().empty());
        Stop();
    }
}

TEST_F(Drop, CancelInTheMultiFileDialogReadsNothing) {
    Start();
    ModalScript script;
    script.Then(kMultiReadDialog, ModalScript::Press(IDCANCEL));
    app->EvDropFiles({Data("a.dat", 1), Data("b.dat", 10)});
    EXPECT_EQ(Series(), 0);
    EXPECT_EQ(chart()->Document.Modified, 0);
}

// A run that stops on a file keeps the series read before it, but neither scales
// the axis set (although it was empty), nor clears the selection; the page is
// repainted all the same, or it would go on showing the graph without them.
TEST_F(Drop, AFileThatStopsTheRunKeepsTheSeriesBeforeItUnscaledAndShown) {
    struct Case {
        const char* what;
        int choice;
        bool secondReadable;  // else the second file does not exist
        int message;          // 0: none
    };
    const Case cases[] = {
        {"each file through its own dialogs, the second reading cancelled", kIndividual, true, 0},
        {"common settings, the second file unreadable", kCommon, false, 35},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Start();
        const std::string a = Data("a.dat", 1000), c = Data("c.dat", 100);
        const std::string b = k.secondReadable ? Data("b.dat", 10) : PathIn("missing.dat");
        chart()->AxisSelected = 1;
        const BoxFrame& set = *chart()->Document.Current;
        const std::vector<AxisRange> before = Ranges(set);
        chart()->UpdateWindow();
        ASSERT_FALSE(Repaints());
        {
            ModalScript script;
            script.Then(kMultiReadDialog, Choose(k.choice))
                .Then(kDataReadDialog, ModalScript::Press(IDOK))
                .Then(kPlotDialog, ModalScript::Press(IDOK));
            if (k.choice == kIndividual) script.Then(kDataReadDialog, ModalScript::Press(IDCANCEL));
            app->EvDropFiles({a, b, c});
        }
        ASSERT_EQ(Series(), 1);
        EXPECT_STREQ(set.PlotList.At(1)->DataFileName, a.c_str());
        EXPECT_EQ(Ranges(set), before);
        EXPECT_EQ(chart()->AxisSelected, 1);
        EXPECT_EQ(chart()->Document.Modified, 1);  // by the series that was added
        EXPECT_TRUE(Repaints());
        if (k.message) {
            ASSERT_EQ(boxes.Shown().size(), 1u);
            EXPECT_EQ(boxes.Shown()[0].text, kv::LoadString(k.message) + "\n" + b);
        } else {
            EXPECT_TRUE(boxes.Shown().empty());
        }
        Stop();
        boxes.Clear();
    }
}

TEST_F(Drop, ANameTheSeriesCannotHoldStopsBeforeAnyDialog) {
    Start();
    const std::string tooLong = Dir() + "/" + std::string(300, 'n') + ".dat";
    ModalScript script;
    app->EvDropFiles({Data("a.dat", 1), tooLong});
    EXPECT_TRUE(script.Seen().empty());
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text, kv::LoadString(1161) + "\n" + tooLong);
    EXPECT_EQ(Series(), 0);
}

TEST_F(Drop, TheFrameHandsDroppedLocalFilesOnAfterTheDrop) {
    Start();
    const std::string graph = WriteGraph("dropped.kv3", 3);
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(graph)), QUrl("https://example.org/x.kv3")});
    // As a drag arrives: it enters the frame, then it is dropped there.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(app->Frame, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(app->Frame, &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(chart()->FileName, "Untitled.kv3");  // not yet: after the drop
    QCoreApplication::processEvents();
    EXPECT_EQ(chart()->FileName, graph);
    EXPECT_EQ(chart()->Document.AxisSets.GetItemsInContainer(), 3);
}

// A drag source may name files by relative file URLs ("file:a.dat"): the series
// keep them by their absolute names all the same, the copies of common settings
// too.
TEST_F(Drop, RelativelyNamedDroppedFilesAreKeptByTheirAbsoluteNames) {
    Start();
    InFolder in(PathIn("here"));
    Data("here/a.dat", 1);
    Data("here/b.dat", 10);
    const std::string here = std::filesystem::current_path().string();
    QMimeData mime;
    mime.setUrls({QUrl("file:a.dat"), QUrl("file:./b.dat")});
    ModalScript script;
    script.Then(kMultiReadDialog, Choose(kCommon))
        .Then(kDataReadDialog, ModalScript::Press(IDOK))
        .Then(kPlotDialog, ModalScript::Press(IDOK));
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(app->Frame, &enter);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(app->Frame, &drop);
    QCoreApplication::processEvents();
    ASSERT_EQ(Series(), 2);
    EXPECT_STREQ(chart()->Document.Current->PlotList.At(1)->DataFileName, (here + "/a.dat").c_str());
    EXPECT_STREQ(chart()->Document.Current->PlotList.At(2)->DataFileName, (here + "/b.dat").c_str());
}

// A file dropped and a timer due while a long drawing polls the Escape check: the
// drawing looks at the window system (so the drop reaches the frame meanwhile),
// but the graph is opened and the timer fires only once the drawing is over.
TEST_F(Drop, ADropAndATimerDuringALongDrawingTakeEffectAfterIt) {
    kv::win::InstallEscapePoll();  // as the program does at start-up
    Start();
    const std::string graph = WriteGraph("dropped.kv3", 3);
    auto plot = std::make_unique<TPlot>();
    for (int i = 0; i < 100000; ++i) {
        plot->AddX(TDataElement(i * 1e-4));
        plot->AddY(TDataElement((i % 7) * 1.3));
    }
    chart()->Document.Current->PlotList.Add(plot.release());
    QCoreApplication::processEvents();

    auto mime = std::make_unique<QMimeData>();
    mime->setUrls({QUrl::fromLocalFile(QString::fromStdString(graph))});
    QCoreApplication::postEvent(app->Frame, new QDragEnterEvent(QPoint(10, 10), Qt::CopyAction, mime.get(),
                                                                Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(app->Frame, new QDropEvent(QPointF(10, 10), Qt::CopyAction, mime.get(),
                                                           Qt::LeftButton, Qt::NoModifier));
    bool fired = false;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [&] { fired = true; });
    timer.start(0);

    const long long looks = kv::win::EscapePollLooks();
    QImage image(800, 600, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        TDC dc(&image);
        chart()->DrawGraph(OUT_DC, dc, nullptr, nullptr);
    }
    EXPECT_GT(kv::win::EscapePollLooks(), looks);
    EXPECT_FALSE(fired);
    EXPECT_EQ(chart()->FileName, "Untitled.kv3");
    EXPECT_EQ(chart()->Document.AxisSets.GetItemsInContainer(), 1);

    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(fired);
    EXPECT_EQ(chart()->FileName, graph);
    EXPECT_EQ(chart()->Document.AxisSets.GetItemsInContainer(), 3);
}

}  // namespace
