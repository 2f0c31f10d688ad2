// The page export writers: the kvx file of a sample document, placeable metafiles
// (header, window, the drawing's records), their failures, and external filters
// run as small shell scripts (success, an error exit, a crash, a missing program,
// one that never ends until Escape), with the temporary files gone afterwards.

#include "render/pageexport.h"

#include "kvx_records.h"
#include "platform/cformat.h"
#include "platform/escape.h"
#include "platform/fileops.h"
#include "platform/messagebox.h"
#include "platform/metafile.h"
#include "platform/safefile.h"
#include "platform/writermessages.h"
#include "platform/stringtable.h"
#include "render/graphdraw.h"
#include "render/kvx.h"
#include "render/output.h"
#include "support/helpers/child_report.h"
#include "support/helpers/faulty_disk.h"
#include "support/helpers/forced_owner.h"
#include "support/helpers/sample_document.h"
#include "support/helpers/scoped_env.h"
#include "support/helpers/temp_folder.h"
#include "support/helpers/test_run.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iomanip>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// Why a filter told its name through /proc may fail: a sandbox cannot reach it.
constexpr int kToldThroughProc = 1450;

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteAll(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Whether folder lies on a file system in user space over another folder
// (bindfs), whose program shows the owners and bits it chooses and finds names
// by their paths anew.
bool OverAnotherFolder(const std::string& folder) {
    struct stat st, source;
    kv::fileops::FileSystemKind kind;
    return ::stat(folder.c_str(), &st) == 0 &&
           kv::fileops::FileSystemOf(folder.c_str(), st.st_dev, &kind) == 0 &&
           kind.type == kv::fileops::kFuseFileSystem && ::stat(kind.source.c_str(), &source) == 0 &&
           S_ISDIR(source.st_mode);
}

// Whether an export filter should be told the plain name of a folder made in
// folder: no other user may rename on the way to it, as its folders show
// themselves (each the user's or the superuser's, and writable by nobody else
// or sticky), on a file system whose bits shown hold. exFAT or NTFS mounted
// with umask 0 shows every folder open to all, whatever chmod was asked, and
// there the name leads through /proc; so it does over another folder.
bool PlainNameTold(const std::string& folder) {
    if (OverAnotherFolder(folder)) return false;
    const std::filesystem::path real = std::filesystem::canonical(folder);
    std::filesystem::path way;
    for (const std::filesystem::path& part : real) {
        way /= part;
        struct stat st;
        if (::lstat(way.c_str(), &st) != 0 || (st.st_uid != ::geteuid() && st.st_uid != 0)) return false;
        if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0) return false;
    }
    return true;
}

// A private temporary folder (TMPDIR) and output folder for every test, so that
// leftover temporary files show; message boxes answered and recorded.
class PageExport : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid() && out.isValid());
        tmpdir.emplace("TMPDIR", tmp.path().toLocal8Bit().toStdString());
        ASSERT_EQ(QDir::tempPath(), tmp.path());
        doc.AxisSets.Flush();
        doc.AxisSets.Add(kvtest::MakeSampleBoxFrame().release());
        doc.Env->PrintableWidth = 11338;
        doc.Env->PrintableHeight = 16270;
        AbortRequested = 0;
    }
    void TearDown() override {
        kv::SetKeyMessageSource({});
        AbortRequested = 0;
    }
    std::string Out(const char* name) const { return QDir(out.path()).filePath(name).toStdString(); }
    // A filter's failure as told for an output in the test's folder: with why a
    // filter told its name through /proc may fail, where it was told that one.
    std::string FailureInOut(const std::string& message) const {
        return PlainNameTold(out.path().toStdString()) ? message
                                                       : message + "\n" + kv::LoadString(kToldThroughProc);
    }
    QStringList TempLeft() const { return QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden); }
    // Files and folders, hidden ones too.
    QStringList OutLeft() const {
        return QDir(out.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> t;
        for (const auto& r : boxes.Shown()) t.push_back(r.text);
        return t;
    }
    // Escape pressed once the export has polled n times.
    void EscapeAfter(int n) {
        kv::SetKeyMessageSource([n](kv::KeyMessage* m) mutable {
            if (--n > 0) return false;
            m->message = WM_KEYDOWN;
            m->key = VK_ESCAPE;
            return true;
        });
    }
    // A page whose drawing is one rectangle, or several.
    static ExportPage BoxPage(TRect r) { return BoxPage(std::vector<TRect>{r}); }
    static ExportPage BoxPage(std::vector<TRect> rs) {
        ExportPage page;
        page.PrintableWidth = 11338;
        page.PrintableHeight = 16270;
        page.DrawGraph = [rs](int mode, TDC& dc, FILE* file, TRect* extent) {
            OutSelectPen(mode, dc, TColor(0), 0, file);
            for (const TRect& r : rs) {
                const TPoint pts[4] = {{r.left, r.top}, {r.right, r.top}, {r.right, r.bottom},
                                       {r.left, r.bottom}};
                OutPolygon(mode, pts, 4, dc, file, extent, -2, false);  // no inflation
            }
        };
        return page;
    }

    QTemporaryDir tmp, out;
    std::optional<kvtest::ScopedEnv> tmpdir;
    GraphDocument doc;
    kv::ScriptedMessageBoxes boxes;
};

TEST_F(PageExport, KvxFileOfTheSampleDocument) {
    const ExportPage page = MakeExportPage(doc, 60, nullptr);
    const std::string path = Out("page.kvx");
    ASSERT_EQ(ExportVectorFile(page, path), 1);
    EXPECT_TRUE(boxes.Shown().empty());
    // Looked at before the scratch file below is open: on a FUSE file system an
    // open file without a name still shows in its folder.
    EXPECT_TRUE(TempLeft().empty());
    const std::string text = ReadAll(path);

    // The same as the drawing layer writes it by hand: header, page, box, drawing,
    // footer.
    TDC none;
    TRect extent;
    DrawGraph(doc.AxisSets, OUT_EXTENT, none, nullptr, &extent);
    kvxtest::ScratchFile f;
    OutFileHeader(1340, f);
    OutPageInfo(11338, 16270, f);
    OutBoundingBox(extent.left, extent.top, extent.right, extent.bottom, f);
    DrawGraph(doc.AxisSets, OUT_VECTOR, none, f, &extent);
    OutFileFooter(f);
    EXPECT_EQ(text, f.Text());

    EXPECT_EQ(text.rfind("% Korvida kvx format file exported by Korvida version 1.34\r\n/PAI\r\n"
                         "11338,16270\r\n/BBX\r\n",
                         0),
              0u);
    const std::string box = std::to_string(extent.left) + "," +
                            std::to_string(16270 - extent.bottom) + "," +
                            std::to_string(extent.right) + "," +
                            std::to_string(16270 - extent.top) + "\r\n";
    EXPECT_EQ(text.find(box), text.find("/BBX\r\n") + 6);
    const std::string footer = "% End of Korvida kvx format file\r\n";
    EXPECT_EQ(text.size() - text.rfind(footer), footer.size());
    const auto records = kvxtest::Records(text);
    EXPECT_GT(records.size(), 100u);
    // Nothing but the file itself beside it.
    EXPECT_EQ(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"page.kvx"});
}

TEST_F(PageExport, MetafileOfTheSampleDocument) {
    const ExportPage page = MakeExportPage(doc, 60, nullptr);
    const std::string path = Out("page.wmf");
    ASSERT_EQ(ExportPlaceableMetafile(page, path), 1);
    EXPECT_TRUE(boxes.Shown().empty());
    const std::string bytes = ReadAll(path);
    kv::wmf::Metafile mf;
    std::string why;
    ASSERT_TRUE(kv::wmf::ParseMetafile(bytes.data(), bytes.size(), &mf, &why)) << why;

    const TRect e = MeasurePage(page);
    const int w = e.Width() + 120, h = e.Height() + 120;
    ASSERT_TRUE(mf.placeable);
    EXPECT_EQ(mf.box.left, 0);
    EXPECT_EQ(mf.box.top, 0);
    EXPECT_EQ(mf.box.right, w);
    EXPECT_EQ(mf.box.bottom, h);
    EXPECT_EQ(mf.box.unitsPerInch, 1440);
    EXPECT_EQ(mf.checksum, 0x5711 ^ w ^ h ^ 0x05A0);
    EXPECT_EQ(mf.type, kv::wmf::DISKMETAFILE);
    ASSERT_GT(mf.records.size(), 3u);
    EXPECT_EQ(mf.records[0].function, kv::wmf::META_SETMAPMODE);
    EXPECT_EQ(mf.records[0].Int(0), MM_ANISOTROPIC);
    EXPECT_EQ(mf.records[1].function, kv::wmf::META_SETWINDOWEXT);
    EXPECT_EQ(mf.records[1].Int(0), h);
    EXPECT_EQ(mf.records[1].Int(1), w);
    EXPECT_EQ(mf.records[2].function, kv::wmf::META_SETWINDOWORG);
    EXPECT_EQ(mf.records[2].Int(0), e.top - 60);
    EXPECT_EQ(mf.records[2].Int(1), e.left - 60);
    // The page's texts, figures and series are all there.
    int text = 0, lines = 0, ellipses = 0, polygons = 0;
    for (const auto& r : mf.records) {
        text += r.function == kv::wmf::META_TEXTOUT || r.function == kv::wmf::META_EXTTEXTOUT;
        lines += r.function == kv::wmf::META_LINETO;
        ellipses += r.function == kv::wmf::META_ELLIPSE;
        polygons += r.function == kv::wmf::META_POLYGON;
    }
    EXPECT_GT(text, 10);
    EXPECT_GT(lines, 50);
    EXPECT_GT(ellipses, 0);
    EXPECT_GT(polygons, 0);
    EXPECT_TRUE(TempLeft().empty());
}

TEST_F(PageExport, MetafileWindowIsTheDrawingWithItsMargin) {
    ExportPage page = BoxPage(TRect(1000, 2000, 6000, 5000));
    const std::string path = Out("box.wmf");
    ASSERT_EQ(ExportPlaceableMetafile(page, path), 1);
    std::string bytes = ReadAll(path);
    kv::wmf::Metafile mf;
    ASSERT_TRUE(kv::wmf::ParseMetafile(bytes.data(), bytes.size(), &mf));
    EXPECT_EQ(mf.box.right, 5120);
    EXPECT_EQ(mf.box.bottom, 3120);
    EXPECT_EQ(mf.records[1].params, (std::vector<std::uint16_t>{3120, 5120}));
    EXPECT_EQ(mf.records[2].params, (std::vector<std::uint16_t>{1940, 940}));

    // No margin, and a drawing that is one point: a picture of one twip.
    page = BoxPage(TRect(300, 300, 300, 300));
    page.WMFMargin = 0;
    ASSERT_EQ(ExportPlaceableMetafile(page, path), 1);
    bytes = ReadAll(path);
    ASSERT_TRUE(kv::wmf::ParseMetafile(bytes.data(), bytes.size(), &mf));
    EXPECT_EQ(mf.box.right, 1);
    EXPECT_EQ(mf.box.bottom, 1);
}

// A window for a failure's message.
std::string Shown(const TRect& r) {
    std::ostringstream s;
    s << "(" << r.left << ", " << r.top << ")-(" << r.right << ", " << r.bottom << ")";
    return s.str();
}

// Sheets of A4 and of 40,000 twips in height.
const TRect kA4(-340, -283, 11565, 16554), kTall(0, 0, 11905, 40000);

TEST(MetafileWindow, HoldsTheSheetsDrawingAndAsMuchOfTheRestAsSixteenBitsSpan) {
    struct Case {
        const char* name;
        TRect extent, sheet, window;
        bool fits, cut;
    };
    const Case cases[] = {
        {"inside the sheet", TRect(1000, 1000, 5000, 4000), kA4, TRect(940, 940, 5060, 4060), true, false},
        {"exactly 16 bits wide", TRect(0, 0, 32647, 100), kA4, TRect(-60, -60, 32707, 160), true, false},
        {"a twip wider", TRect(0, 0, 32648, 100), kA4, TRect(-60, -60, 32707, 160), true, true},
        {"up to -30,000", TRect(1000, -30000, 8000, 6000), kA4, TRect(940, -26707, 8060, 6060), true, true},
        {"left to -30,000", TRect(-30000, 1000, 8873, 6000), kA4, TRect(-23834, 940, 8933, 6060), true, true},
        {"far up and far down: the spare length shared", TRect(1000, -30000, 8000, 30000), kA4,
         TRect(940, -8248, 8060, 24519), true, true},
        {"far up and a little below the sheet: the rest goes up", TRect(1000, -30000, 8000, 18000), kA4,
         TRect(940, -14707, 8060, 18060), true, true},

        {"a small drawing at the foot of a tall sheet, beyond 16 bits", TRect(1000, 30000, 4000, 32761), kTall,
         TRect(940, 29940, 4060, 32821), true, false},
        {"a drawing far off the sheet, no longer than 16 bits hold", TRect(40000, -90000, 50000, -80000), kA4,
         TRect(39940, -90060, 50060, -79940), true, false},
        {"far down from the foot of a tall sheet", TRect(1000, 30000, 4000, 90000), kTall,
         TRect(940, 29940, 4060, 62707), true, true},

        {"the sheet's own drawing taller than 16 bits", TRect(1000, 500, 8000, 39000), kTall,
         TRect(940, 440, 8060, 39060), false, false},
        {"that, and a figure far to the left: the side as long as the sheet's drawing alone, the other reaching "
         "toward the figure as a metafile's does",
         TRect(-200000, 500, 8000, 39000), kTall, TRect(-24707, 440, 8060, 39060), false, true},
        {"nothing on the sheet: the picture begins at the edge nearest it", TRect(-60000, 1000, -1000, 6000), kA4,
         TRect(-33707, 940, -940, 6060), true, true},
    };
    for (const Case& c : cases) {
        const MetafileWindow w = MetafileWindowFor(c.extent, 60, c.sheet);
        EXPECT_EQ(w.Window, c.window) << c.name << ": " << Shown(w.Window);
        EXPECT_EQ(w.Fits, c.fits) << c.name;
        EXPECT_EQ(w.Cut, c.cut) << c.name;
        if (w.Fits) {
            EXPECT_LE(w.Window.right - w.Window.left, INT16_MAX) << c.name;
            EXPECT_LE(w.Window.bottom - w.Window.top, INT16_MAX) << c.name;
        }
    }
}

// Where the window cuts the drawing, every side ends at the ink inside it, with
// the margin, along both axes: a drawing far above and far below the sheet's, or
// far to the left of it and below, leaves no band of blank paper between the
// window's edge and the sheet's drawing. On a sheet longer than 16 bits hold,
// what is drawn on it is its ink, not the extent's part up to its edge.
TEST(MetafileWindow, EverySideOfACutWindowEndsAtTheInkInsideIt) {
    // Squares, lines, and whether Escape stops the drawing.
    using Lines = std::vector<std::pair<TPoint, TPoint>>;
    auto drawing = [](std::vector<TRect> squares, Lines lines, bool stop = false) {
        return [squares, lines, stop](TDC& dc) {
            for (const TRect& s : squares) {
                const TPoint pts[4] = {{s.left, s.top}, {s.right, s.top}, {s.right, s.bottom}, {s.left, s.bottom}};
                dc.Polygon(pts, 4);
            }
            for (const auto& [from, to] : lines) {
                dc.MoveToEx(from.x, from.y);
                dc.LineTo(to.x, to.y);
            }
            return !stop;
        };
    };
    // A box on the sheet, squares far above and below it.
    const TRect box(1000, 2000, 6000, 5000), above(3000, -20000, 3100, -19900), below(3000, 30000, 3100, 30100);
    const TRect upDown(1000, -20000, 6000, 30100);
    const TRect cut(940, -8248, 6060, 24519);  // an even share of 16 bits each way from the sheet
    const TRect boxInk(940, 1939, 6060, 5061);
    // Far to the left of the box and below it, at the end of a line from it.
    const TRect leftBelow(-100000, 9000, -99000, 10000);
    const Lines toLeftBelow = {{TPoint(1000, 3000), TPoint(-100000, 3000)}};
    // A tall box on a sheet taller than 16 bits hold, a square far to its left.
    const TRect tallBox(1000, 500, 8000, 39000), farLeft(-200000, 1000, -199000, 2000);
    const TRect farBelow(3000, 200000, 3100, 200100);
    struct Case {
        const char* name;
        TRect extent, sheet;
        std::function<bool(TDC&)> draw;
        TRect window;
        bool fits, stopped;
    };
    const Case cases[] = {
        {"not drawn", upDown, kA4, {}, cut, true, false},
        {"nothing drawn next to the cuts: the sides at the box's ink", upDown, kA4,
         drawing({box, above, below}, {}), boxInk, true, false},
        {"a line up through the top cut: that side stays", upDown, kA4,
         drawing({box, above, below}, {{TPoint(2000, 2000), TPoint(2000, -20000)}}), TRect(940, -8248, 6060, 5061),
         true, false},
        {"Escape stopped the drawing", upDown, kA4, drawing({box, above, below}, {}, true), cut, true, true},
        {"cut on the left only: the foot, held by a square out there, at the ink too",
         TRect(-100000, 2000, 6000, 10000), kA4, drawing({box, leftBelow}, toLeftBelow),
         TRect(-26707, 1940, 6060, 5061), true, false},
        {"the sheet's own drawing taller than 16 bits and a figure far left: the image's window at the ink",
         TRect(-200000, 500, 8000, 39000), kTall, drawing({tallBox, farLeft}, {}), TRect(939, 440, 8060, 39060),
         false, false},
        {"a small drawing on a sheet taller than 16 bits, a figure far below it: fits", TRect(1000, 2000, 6000, 200100),
         kTall, drawing({box, farBelow}, {}), TRect(940, 1940, 6060, 5061), true, false},
        {"that, stopped before the sheet's ink is known", TRect(1000, 2000, 6000, 200100), kTall,
         drawing({box, farBelow}, {}, true), TRect(940, 1940, 6060, 40060), false, true},
    };
    for (const Case& c : cases) {
        const MetafileWindow w = MetafileWindowFor(c.extent, 60, c.sheet, c.draw);
        EXPECT_EQ(w.Window, c.window) << c.name << ": " << Shown(w.Window);
        EXPECT_EQ(w.Fits, c.fits) << c.name;
        EXPECT_TRUE(w.Cut) << c.name;
        EXPECT_EQ(w.Stopped, c.stopped) << c.name;
    }
}

TEST_F(PageExport, MetafileCutsWhatRunsOffAndRefusesASheetBeyondSixteenBits) {
    const std::string path = Out("big.wmf");
    ExportPage page = BoxPage(TRect(1000, -30000, 8000, 6000));
    page.Sheet = kA4;
    ASSERT_EQ(ExportPlaceableMetafile(page, path), 1);
    EXPECT_TRUE(Texts().empty());
    std::string bytes = ReadAll(path);
    kv::wmf::Metafile mf;
    ASSERT_TRUE(kv::wmf::ParseMetafile(bytes.data(), bytes.size(), &mf));
    EXPECT_EQ(mf.box.right, 7120);
    EXPECT_EQ(mf.box.bottom, 32767);
    ASSERT_GT(mf.records.size(), 4u);
    EXPECT_EQ(mf.records[1].params, (std::vector<std::uint16_t>{32767, 7120}));
    // The window (940, -26707)-(8060, 6060), recorded about its centre (4500,
    // -10323); the drawing is cut at its edges.
    EXPECT_EQ(mf.records[2].params, (std::vector<std::uint16_t>{std::uint16_t(-16384), std::uint16_t(-3560)}));
    EXPECT_EQ(mf.records[3].function, kv::wmf::META_INTERSECTCLIPRECT);
    EXPECT_EQ(mf.records[3].params,
              (std::vector<std::uint16_t>{16383, 3560, std::uint16_t(-16384), std::uint16_t(-3560)}));

    // Where the window holds all of it, nothing is cut.
    page = BoxPage(TRect(1000, 2000, 6000, 5000));
    page.Sheet = kA4;
    ASSERT_EQ(ExportPlaceableMetafile(page, path), 1);
    bytes = ReadAll(path);
    ASSERT_TRUE(kv::wmf::ParseMetafile(bytes.data(), bytes.size(), &mf));
    for (const kv::wmf::Record& r : mf.records) EXPECT_NE(r.function, kv::wmf::META_INTERSECTCLIPRECT);

    // A small drawing beyond 16 bits, at the foot of a tall sheet: recorded
    // about its window's centre, nothing cut.
    page = BoxPage(TRect(1000, 30000, 4000, 32761));
    page.Sheet = kTall;
    ASSERT_EQ(ExportPlaceableMetafile(page, path), 1);
    EXPECT_TRUE(Texts().empty());
    bytes = ReadAll(path);
    ASSERT_TRUE(kv::wmf::ParseMetafile(bytes.data(), bytes.size(), &mf));
    EXPECT_EQ(mf.box.right, 3120);
    EXPECT_EQ(mf.box.bottom, 2881);
    EXPECT_EQ(mf.records[2].params, (std::vector<std::uint16_t>{std::uint16_t(-1440), std::uint16_t(-1560)}));
    for (const kv::wmf::Record& r : mf.records) {
        EXPECT_NE(r.function, kv::wmf::META_INTERSECTCLIPRECT);
        if (r.function == kv::wmf::META_POLYGON) {
            EXPECT_EQ(r.params, (std::vector<std::uint16_t>{4, std::uint16_t(-1500), std::uint16_t(-1380), 1500,
                                                            std::uint16_t(-1380), 1500, 1381, std::uint16_t(-1500),
                                                            1381}));
        }
    }

    // A small drawing on that sheet and a figure far below it: the sheet's ink
    // fits, the figure is cut away.
    page = BoxPage({TRect(1000, 2000, 6000, 5000), TRect(3000, 200000, 3100, 200100)});
    page.Sheet = kTall;
    ASSERT_EQ(ExportPlaceableMetafile(page, path), 1);
    EXPECT_TRUE(Texts().empty());
    bytes = ReadAll(path);
    ASSERT_TRUE(kv::wmf::ParseMetafile(bytes.data(), bytes.size(), &mf));
    EXPECT_EQ(mf.box.right, 5120);
    EXPECT_EQ(mf.box.bottom, 3121);

    WriteAll(path, "old");
    page = BoxPage(TRect(1000, 500, 8000, 39000));
    page.Sheet = kTall;
    EXPECT_EQ(ExportPlaceableMetafile(page, path), 0);
    EXPECT_EQ(Texts(), std::vector<std::string>{kv::LoadString(1404)});
    EXPECT_EQ(ReadAll(path), "old");
    EXPECT_TRUE(TempLeft().empty());
}

TEST_F(PageExport, OutputThatCannotBeOpened) {
    const ExportPage page = MakeExportPage(doc, 60, nullptr);
    for (std::string name : {std::string(), out.path().toStdString(), Out("no/such/dir/x")}) {
        boxes.Clear();
        EXPECT_EQ(ExportPlaceableMetafile(page, name), 0) << name;
        EXPECT_EQ(ExportVectorFile(page, name), 0) << name;
        EXPECT_EQ(Texts(), (std::vector<std::string>{"File Open Error", "File open error!!"}));
        for (const auto& r : boxes.Shown()) EXPECT_EQ(r.flags, MB_OK | MB_ICONSTOP);
    }
    EXPECT_TRUE(TempLeft().empty());
}

TEST_F(PageExport, EscapeLeavesAFramedFile) {
    const ExportPage page = MakeExportPage(doc, 60, nullptr);
    const std::string kvx = Out("cut.kvx"), wmf = Out("cut.wmf");
    EscapeAfter(3);
    EXPECT_EQ(ExportVectorFile(page, kvx), 0);
    EXPECT_EQ(Texts(), std::vector<std::string>{kv::LoadString(108)});
    const std::string text = ReadAll(kvx);
    EXPECT_EQ(text.rfind("% Korvida kvx", 0), 0u);
    EXPECT_NE(text.find("/BBX"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 34), "% End of Korvida kvx format file\r\n");

    boxes.Clear();
    EscapeAfter(3);
    EXPECT_EQ(ExportPlaceableMetafile(page, wmf), 1);
    EXPECT_EQ(Texts(), std::vector<std::string>{kv::LoadString(108)});
    const std::string bytes = ReadAll(wmf);
    kv::wmf::Metafile mf;
    EXPECT_TRUE(kv::wmf::ParseMetafile(bytes.data(), bytes.size(), &mf));
    EXPECT_TRUE(TempLeft().empty());

    // Escape during the drawing that ends a cut window at its ink: the picture
    // is not drawn, and the user is told.
    boxes.Clear();
    ExportPage cut = BoxPage(TRect(1000, -30000, 8000, 6000));
    cut.Sheet = kA4;
    int drawn = 0;
    const auto box = cut.DrawGraph;
    cut.DrawGraph = [&drawn, box](int mode, TDC& dc, FILE* file, TRect* extent) {
        box(mode, dc, file, extent);
        if (mode == OUT_DC && ++drawn == 1) AbortRequested = 1;
    };
    EXPECT_EQ(ExportPlaceableMetafile(cut, wmf), 1);
    EXPECT_EQ(drawn, 1);
    EXPECT_EQ(Texts(), std::vector<std::string>{kv::LoadString(108)});
    const std::string framed = ReadAll(wmf);
    ASSERT_TRUE(kv::wmf::ParseMetafile(framed.data(), framed.size(), &mf));
    for (const kv::wmf::Record& r : mf.records) EXPECT_NE(r.function, kv::wmf::META_POLYGON);

    // Escape during the drawing that tells whether a long sheet's drawing fits a
    // metafile, before it could: the user is told, and nothing is written.
    boxes.Clear();
    WriteAll(wmf, "old");
    ExportPage tall = BoxPage({TRect(1000, 2000, 6000, 5000), TRect(3000, 200000, 3100, 200100)});
    tall.Sheet = kTall;
    const auto boxes2 = tall.DrawGraph;
    tall.DrawGraph = [boxes2](int mode, TDC& dc, FILE* file, TRect* extent) {
        boxes2(mode, dc, file, extent);
        if (mode == OUT_DC) AbortRequested = 1;
    };
    EXPECT_EQ(ExportPlaceableMetafile(tall, wmf), 0);
    EXPECT_EQ(Texts(), std::vector<std::string>{kv::LoadString(108)});
    EXPECT_EQ(ReadAll(wmf), "old");
    EXPECT_TRUE(TempLeft().empty());
}

// ---- external filters ----

TEST(FilterCommand, ArgumentsStayWhole) {
    QTemporaryDir dir;
    const std::string spaced = QDir(dir.path()).filePath("my conv").toStdString();
    WriteAll(spaced, "");
    struct Case {
        std::string program, output, option;
        std::string wantProgram;
        std::vector<std::string> wantArgs;
    };
    const std::vector<Case> cases = {
        {"conv", "/o/a b.eps", "-e -r 300", "conv", {"/t/k.tmp", "-o/o/a b.eps", "-e", "-r", "300"}},
        {"conv", "", "", "conv", {"/t/k.tmp", "-o"}},
        {"sh /x/f.sh", "o", "\"two words\" x", "sh", {"/x/f.sh", "/t/k.tmp", "-oo", "two words", "x"}},
        {spaced, "o", "", spaced, {"/t/k.tmp", "-oo"}},
        {"C:\\tools\\conv.exe", "o", "-a,b", "/tools/conv.exe", {"/t/k.tmp", "-oo", "-a,b"}},
        {"", "o", "", "", {"/t/k.tmp", "-oo"}},
    };
    for (const Case& c : cases) {
        const FilterCommand cmd = MakeFilterCommand(c.program, "/t/k.tmp", c.output, c.option);
        EXPECT_EQ(cmd.program, c.wantProgram) << c.program;
        EXPECT_EQ(cmd.arguments, c.wantArgs) << c.program;
    }
}

class ExportFilter : public PageExport {
protected:
    // A shell script as the filter, run by the shell (a file system that keeps
    // no bits may let no file run itself); it records its arguments one per
    // line.
    std::string Script(const char* name, const std::string& body) {
        const std::string path = Out(name);
        WriteAll(path, "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + Out("args.txt") + "\"\n" + body);
        return "/bin/sh \"" + path + "\"";
    }
    std::vector<std::string> Args() const {
        std::vector<std::string> lines;
        std::istringstream in(ReadAll(Out("args.txt")));
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    }
};

TEST_F(ExportFilter, ConvertsTheTemporaryKvxFile) {
    // Copies its input (first argument) to the file after -o.
    const std::string filter = Script("conv.sh", "out=${2#-o}\ncp \"$1\" \"$out\"\n");
    const ExportPage page = MakeExportPage(doc, 60, nullptr);
    const std::string target = Out("result file.eps");
    ASSERT_EQ(RunExportFilter(page, filter, target, "-e  -r 300"), 1);
    EXPECT_TRUE(boxes.Shown().empty());

    const auto args = Args();
    ASSERT_EQ(args.size(), 5u);
    EXPECT_EQ(QFileInfo(QString::fromStdString(args[0])).absolutePath(), tmp.path());
    EXPECT_EQ(QFileInfo(QString::fromStdString(args[0])).fileName().left(3), "kvx");
    // The filter writes a file of the output's own name in a folder of this
    // export's own, in a new folder beside the output. Where nobody else may
    // rename in the output's folder it is told their plain names; where the
    // folder shows itself open to all (exFAT or NTFS mounted with umask 0), the
    // new folder's name through the program's hold on it.
    ASSERT_EQ(args[1].rfind("-o", 0), 0u);
    const std::filesystem::path written(args[1].substr(2));
    const std::filesystem::path folder = written.parent_path().parent_path();
    EXPECT_EQ(written.filename(), "result file.eps");
    if (PlainNameTold(out.path().toStdString())) {
        EXPECT_EQ(folder.parent_path().string(), QFileInfo(out.path()).canonicalFilePath().toStdString());
        EXPECT_EQ(folder.filename().string().rfind(".result file.eps.", 0), 0u) << folder;
        EXPECT_EQ(folder.extension(), ".tmp") << folder;
    } else {
        EXPECT_EQ(folder.parent_path().string(), "/proc/" + std::to_string(::getpid()) + "/fd") << folder;
    }
    EXPECT_EQ(written.parent_path().filename().string().rfind(".result file.eps.", 0), 0u) << written;
    EXPECT_EQ(std::vector<std::string>(args.begin() + 2, args.end()),
              (std::vector<std::string>{"-e", "-r", "300"}));
    // The filter saw the whole kvx file, and its file took the output's name; the
    // temporary files are gone.
    const std::string converted = ReadAll(target);
    EXPECT_EQ(converted.rfind("% Korvida kvx", 0), 0u);
    EXPECT_EQ(converted.substr(converted.size() - 34), "% End of Korvida kvx format file\r\n");
    EXPECT_FALSE(QFile::exists(QString::fromStdString(args[0])));
    // The name through /proc holds no folder once the export is over.
    EXPECT_FALSE(std::filesystem::is_directory(folder)) << folder;
    EXPECT_FALSE(std::filesystem::exists(written)) << written;
    EXPECT_TRUE(TempLeft().empty());
    EXPECT_EQ(OutLeft(), (QStringList{"args.txt", "conv.sh", "result file.eps"}));

    // An empty output name is no file of the user's: the filter is told "-o" alone.
    ASSERT_EQ(RunExportFilter(page, Script("plain.sh", ""), "", ""), 1);
    const auto plain = Args();
    ASSERT_EQ(plain.size(), 2u);
    EXPECT_EQ(plain[1], "-o");
}

// A filter is told a name that is free, of the output's own file name, in a folder
// beside the output that only the user may enter: a filter that will not write
// over a file exports to a new name and over an existing one alike, and nobody
// else reads the new content of a private output while the filter writes it. The
// new file keeps what the old one had beyond its bytes, and the bits the filter
// gave its file where they let in no one whom the old file's keep out; a new
// output where they let in no one whom the bits of any new file the program makes
// (0666 less the umask) keep out. Otherwise it gets the two's common part: no
// program bit, nothing the umask or the old file takes away.
TEST_F(ExportFilter, TheFilterIsToldAFreeNameOfItsOwnInAPrivateFolder) {
    KVTEST_SKIP_UNLESS_FOLDER_CAN(PermissionBits);
    // Its option, where there is one, is the mode it gives its file.
    const std::string filter =
        Script("careful.sh", "out=${2#-o}\n"
                             "{ stat -L -c %a \"${out%/*}\"; [ -e \"$out\" ] && echo there || echo free; "
                             "realpath \"${out%/*/*}\"; } > \"" +
                                 Out("seen.txt") + "\"\nset -o noclobber\ncat \"$1\" > \"$out\"\n"
                                                   "[ -z \"$3\" ] || chmod \"$3\" \"$out\"\n");
    const ExportPage page = MakeExportPage(doc, 60, nullptr);
    ASSERT_EQ(::chmod(out.path().toLocal8Bit().constData(), 0755), 0);  // the filter's own folder is private
    std::string longName;  // 251 bytes: the folder's name, longer still, is cut
    for (int i = 0; i < 82; ++i) longName += "\xE3\x81\x82";
    longName += "x.eps";
    struct Case {
        std::string name;
        bool oldFile;       // with mode 0640
        std::string chmod;  // the mode the filter gives its file; empty: it gives none
        mode_t umask;
        mode_t want;  // the output's mode; 0: the export fails, the output as it was
        bool modesRefused = false;  // the file system changes no file's bits
    };
    const Case cases[] = {
        {"new.eps", false, "", 022, 0644},
        {"new.eps", false, "4777", 022, 0644},
        {"new.eps", false, "0666", 022, 0644},
        {"new.eps", false, "4777", 077, 0600},
        {"new.eps", false, "0666", 077, 0600},
        {"new.eps", false, "2700", 007, 0600},
        {"new.eps", false, "0600", 022, 0600},
        {"new.eps", false, "0604", 027, 0600},
        // A replaced output keeps its own bits, whatever the umask, or the
        // filter's where they are narrower.
        {"old.eps", true, "", 022, 0640},
        {"old.eps", true, "4777", 077, 0640},
        {"old.eps", true, "0600", 022, 0600},
        {"old.eps", true, "0604", 022, 0600},
        {longName, true, "", 022, 0640},
        // Where no file's bits can be changed, the filter's are taken only where
        // they let in no one whom the output's own would keep out.
        {"new.eps", false, "0600", 022, 0600, true},
        {"new.eps", false, "0666", 022, 0, true},
        {"old.eps", true, "0640", 022, 0640, true},
        {"old.eps", true, "0600", 022, 0600, true},
        {"old.eps", true, "0644", 022, 0, true},
    };
    const auto octal = [](mode_t m) {
        std::ostringstream s;
        s << std::oct << std::setfill('0') << std::setw(4) << m;
        return s.str();
    };
    struct UmaskFor {
        explicit UmaskFor(mode_t m) : was(::umask(m)) {}
        ~UmaskFor() { ::umask(was); }
        const mode_t was;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + ", the filter's mode " + (c.chmod.empty() ? "its own" : c.chmod) +
                     ", umask " + octal(c.umask));
        const std::string target = Out(c.name.c_str());
        // An attribute the user gave the old file, where the file system keeps them.
        bool marked = false;
        if (c.oldFile) {
            WriteAll(target, "old");
            ::chmod(target.c_str(), 0640);
            marked = ::setxattr(target.c_str(), "user.kv-test", "kept", 4, 0) == 0;
        }
        boxes.Clear();
        {
            const UmaskFor mask(c.umask);
            std::optional<kvtest::FaultyDisk> disk;
            if (c.modesRefused) disk.emplace().RefusesModes();
            ASSERT_EQ(RunExportFilter(page, filter, target, c.chmod), c.want ? 1 : 0);
        }
        if (!c.want) {
            EXPECT_EQ(boxes.Shown().size(), 1u);
            EXPECT_EQ(c.oldFile ? ReadAll(target) : std::string(), c.oldFile ? "old" : "");
            EXPECT_EQ(QFile::exists(QString::fromStdString(target)), c.oldFile);
            std::remove(target.c_str());
            std::remove(Out("seen.txt").c_str());
            std::remove(Out("args.txt").c_str());
            EXPECT_EQ(OutLeft(), QStringList{"careful.sh"});
            continue;
        }
        EXPECT_TRUE(boxes.Shown().empty());
        EXPECT_EQ(ReadAll(target).rfind("% Korvida kvx", 0), 0u);
        std::istringstream seen(ReadAll(Out("seen.txt")));
        std::string mode, free, folder;
        std::getline(seen, mode);
        std::getline(seen, free);
        std::getline(seen, folder);
        EXPECT_EQ(mode, "700");
        EXPECT_EQ(free, "free");
        const std::string told = Args().at(1).substr(2);
        const std::size_t slash = told.rfind('/');
        ASSERT_NE(slash, std::string::npos);
        EXPECT_EQ(told.substr(slash + 1), c.name);
        const std::string folderName = folder.substr(folder.rfind('/') + 1);
        EXPECT_EQ(folder.substr(0, folder.rfind('/')), QFileInfo(out.path()).canonicalFilePath().toStdString());
        EXPECT_LE(folderName.size(), 255u);
        EXPECT_EQ(folderName.rfind("." + c.name.substr(0, 200), 0), 0u) << folderName;
        // Cut at a character's start.
        EXPECT_EQ(QString::fromUtf8(folderName.c_str()).toUtf8().toStdString(), folderName);
        struct stat st;
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        EXPECT_EQ(octal(st.st_mode & 07777), octal(c.want));
        if (marked) {
            char value[8] = {};
            EXPECT_EQ(::getxattr(target.c_str(), "user.kv-test", value, sizeof value), 4);
            EXPECT_STREQ(value, "kept");
        }
        EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(folder)));
        std::remove(target.c_str());
        std::remove(Out("seen.txt").c_str());
        std::remove(Out("args.txt").c_str());
        EXPECT_EQ(OutLeft(), QStringList{"careful.sh"});
    }
}

// Only a filter that ends with exit code 0 replaces the output; one that fails,
// crashes or does not start leaves it byte for byte as it was, or absent, whatever
// it wrote first. No new file is left beside it.
TEST_F(ExportFilter, TheOutputChangesOnlyWhenTheFilterSucceeds) {
    const ExportPage page = MakeExportPage(doc, 60, nullptr);
    const std::string target = Out("out.eps");
    const std::string old(1800, 'o');
    // Writes 39 bytes to its file, then ends as told.
    const auto filter = [&](const char* name, const std::string& end) {
        return Script(name, "printf '%039d' 0 > \"${2#-o}\"\n" + end);
    };
    const std::string written(39, '0');
    // Another file of the user's, which no filter's doing may change.
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    const std::string other = QDir(elsewhere.path()).filePath("other.txt").toStdString();
    WriteAll(other, "other");
    const bool modes = kvtest::PartCan(kvtest::Need::PermissionBits);
    if (modes) {
        ASSERT_EQ(::chmod(other.c_str(), 0604), 0);
    }
    struct stat otherWas {};
    ASSERT_EQ(::stat(other.c_str(), &otherWas), 0);
    struct Case {
        std::string program;
        bool oldFile;
        int result;
        std::string message;  // empty: none
        bool writes = true;   // the filter writes its file
        std::optional<kvtest::Need> needs = {};  // of the file system, for what the filter does
    };
    const std::string missing = Out("no-such-filter");
    const std::vector<Case> cases = {
        {filter("fails.sh", "exit 1\n"), true, 0, FailureInOut(kv::Format(kv::LoadString(1402).c_str(), 1))},
        {filter("fails.sh", "exit 1\n"), false, 0, FailureInOut(kv::Format(kv::LoadString(1402).c_str(), 1))},
        {filter("crashes.sh", "kill -KILL $$\n"), true, 0, kv::LoadString(1403)},
        {missing, true, 0, kv::Format(kv::LoadString(1401).c_str(), missing.c_str())},
        {filter("works.sh", "exit 0\n"), true, 1, ""},
        {filter("works.sh", "exit 0\n"), false, 1, ""},
        // One that ends well without making its file has failed.
        {Script("silent.sh", "exit 0\n"), true, 0, FailureInOut(kv::LoadString(1406)), false},
        {Script("silent.sh", "exit 0\n"), false, 0, FailureInOut(kv::LoadString(1406)), false},
        // One that leaves several files and a folder of its own, closed.
        {Script("many.sh", "out=${2#-o}\nprintf a > \"$out\"\nprintf b > \"$out.aux\"\n"
                           "mkdir \"${out%/*}/sub\"\nprintf c > \"${out%/*}/sub/c\"\n"
                           "chmod 0 \"${out%/*}/sub\"\nexit 1\n"),
         true, 0, FailureInOut(kv::Format(kv::LoadString(1402).c_str(), 1)), false},
        // A link in place of its file, symbolic or a second name of another file,
        // is no file of its own: taking it would give that file the output's name
        // and bits.
        {Script("folder.sh", "mkdir \"${2#-o}\"\n"), true, 0, kv::LoadString(1407), false},
        {Script("link.sh", "ln -s \"" + other + "\" \"${2#-o}\"\n"), true, 0, kv::LoadString(1407), false,
         kvtest::Need::SymbolicLinks},
        {Script("hardlink.sh", "ln \"" + other + "\" \"${2#-o}\"\n"), true, 0, kv::LoadString(1407), false,
         kvtest::Need::HardLinks},
        {Script("hardlink.sh", "ln \"" + other + "\" \"${2#-o}\"\n"), false, 0, kv::LoadString(1407), false,
         kvtest::Need::HardLinks},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program + (c.oldFile ? " over an old file" : " with no file"));
        if (c.needs && !kvtest::PartCan(*c.needs)) continue;
        std::remove(target.c_str());
        if (c.oldFile) {
            WriteAll(target, old);
            ::chmod(target.c_str(), 0640);
        }
        struct stat was {};
        ASSERT_EQ(::stat(target.c_str(), &was) == 0, c.oldFile);
        boxes.Clear();
        EXPECT_EQ(RunExportFilter(page, c.program, target, ""), c.result);
        EXPECT_EQ(Texts(), c.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.message});
        const bool there = QFile::exists(QString::fromStdString(target));
        if (c.result == 1 && c.writes) {
            EXPECT_EQ(ReadAll(target), written);
        } else if (c.oldFile) {
            const std::string now = ReadAll(target);
            EXPECT_TRUE(now == old) << "the output holds " << now.size() << " other bytes";
            // The very file, untouched.
            struct stat is {};
            EXPECT_EQ(::lstat(target.c_str(), &is), 0);
            EXPECT_EQ(is.st_ino, was.st_ino);
            EXPECT_EQ(is.st_mtim.tv_sec, was.st_mtim.tv_sec);
            EXPECT_EQ(is.st_mtim.tv_nsec, was.st_mtim.tv_nsec);
            EXPECT_EQ(is.st_ctim.tv_nsec, was.st_ctim.tv_nsec);
        } else {
            EXPECT_FALSE(there);
        }
        struct stat st;
        if (modes && c.oldFile && ::stat(target.c_str(), &st) == 0) {
            EXPECT_EQ(st.st_mode & 07777, 0640u);
        }
        for (const QString& name : OutLeft())
            EXPECT_FALSE(name.startsWith('.')) << "left beside the output: " << name.toStdString();
        EXPECT_TRUE(TempLeft().empty());
        struct stat otherIs {};
        ASSERT_EQ(::stat(other.c_str(), &otherIs), 0);
        EXPECT_EQ(ReadAll(other), "other");
        if (modes) {
            EXPECT_EQ(otherIs.st_mode & 07777, 0604u);
        }
        EXPECT_EQ(otherIs.st_nlink, 1u) << "another name of it left";
        EXPECT_EQ(otherIs.st_gid, otherWas.st_gid);
    }
}

// A link as the output: its file changes and the link stays. The filter's folder is
// made beside the link's file, and its file named as the link, from whose
// extension the filter may choose its format, where the file has another one.
TEST_F(ExportFilter, ALinkedOutputKeepsItsLink) {
    KVTEST_SKIP_UNLESS_FOLDER_CAN(SymbolicLinks);
    const std::string filter =
        Script("conv.sh", "out=${2#-o}\nprintf new > \"$out\"\nrealpath \"${out%/*/*}\" > \"" + Out("folder.txt") +
                              "\"\n");
    const ExportPage page = MakeExportPage(doc, 60, nullptr);
    QTemporaryDir other;
    ASSERT_TRUE(other.isValid());
    const std::string file = QDir(other.path()).filePath("picture").toStdString();
    WriteAll(file, "old");
    const std::string link = Out("link.eps");
    ASSERT_EQ(::symlink(file.c_str(), link.c_str()), 0);
    ASSERT_EQ(RunExportFilter(page, filter, link, ""), 1);
    EXPECT_EQ(ReadAll(file), "new");
    EXPECT_EQ(QFileInfo(QString::fromStdString(link)).symLinkTarget().toStdString(), file);
    const QFileInfo written(QString::fromStdString(Args().at(1).substr(2)));
    EXPECT_EQ(QFileInfo(QString::fromStdString(ReadAll(Out("folder.txt"))).trimmed()).path(),
              QFileInfo(other.path()).canonicalFilePath());
    EXPECT_EQ(written.fileName(), "link.eps");
    EXPECT_EQ(QDir(other.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{"picture"});
}

// No new file can be made in a folder made for a filter: a disk with no room for
// one more file there.
class FullFilterFolder : public kv::fileops::Interceptor {
public:
    FullFilterFolder() : previous_(kv::fileops::Intercept(this)) {}
    ~FullFilterFolder() override { kv::fileops::Intercept(previous_); }
    FullFilterFolder(const FullFilterFolder&) = delete;
    FullFilterFolder& operator=(const FullFilterFolder&) = delete;
    kv::fileops::Verdict Before(kv::fileops::Op op, const char* path, const char*) override {
        const QString name = QString::fromLocal8Bit(path);
        const QString folder = QFileInfo(QFileInfo(name).path()).fileName();
        // A file of a name, or of none (O_TMPFILE, opened as the folder's ".").
        const bool makes = op == kv::fileops::Op::Create || (op == kv::fileops::Op::Open && name.endsWith("/."));
        if (makes && folder.startsWith('.') && folder.contains(".tmp")) return {kv::fileops::Verdict::Fail, ENOSPC};
        return {};
    }

private:
    kv::fileops::Interceptor* previous_;
};

// An output the other writers refuse is refused before anything is drawn: the
// filter is not started and the file stays.
TEST_F(ExportFilter, OutputsTheWritersRefuseAreRefused) {
    const std::string filter = Script("conv.sh", "printf new > \"${2#-o}\"\n");
    const ExportPage page = MakeExportPage(doc, 60, nullptr);
    const std::string locked = Out("locked.eps");
    WriteAll(locked, "old");
    ::chmod(locked.c_str(), 0444);
    const bool modes = kvtest::PartCan(kvtest::Need::PermissionBits);
    for (const std::string& name : {locked, out.path().toStdString(), out.path().toStdString() + "/",
                                    Out("no/such/dir/x.eps")}) {
        if (name == locked && !modes) continue;
        boxes.Clear();
        EXPECT_EQ(RunExportFilter(page, filter, name, ""), 0) << name;
        EXPECT_EQ(Texts(), std::vector<std::string>{"File open error!!"}) << name;
        EXPECT_FALSE(QFile::exists(QString::fromStdString(Out("args.txt")))) << name;
    }
    EXPECT_EQ(ReadAll(locked), "old");
    EXPECT_EQ(OutLeft(), (QStringList{"conv.sh", "locked.eps"}));

    // Symbolic links that lead round in a circle name no file: they stay.
    if (kvtest::PartCan(kvtest::Need::SymbolicLinks)) {
        const std::string loop = Out("loop.eps");
        ASSERT_EQ(::symlink("loop.eps", loop.c_str()), 0);
        boxes.Clear();
        EXPECT_EQ(RunExportFilter(page, filter, loop, ""), 0);
        EXPECT_EQ(Texts(), std::vector<std::string>{"File open error!!"});
        EXPECT_FALSE(QFile::exists(QString::fromStdString(Out("args.txt"))));
        EXPECT_TRUE(std::filesystem::is_symlink(loop));
        std::remove(loop.c_str());
    }

    // A folder that takes no new file makes no folder for the filter either.
    ::chmod(locked.c_str(), 0644);
    for (const std::string& name : {locked, Out("new.eps")}) {
        boxes.Clear();
        kvtest::FaultyDisk disk;
        disk.TakesNoNewFile(out.path().toStdString());
        disk.TakesNoNewFile(QFileInfo(out.path()).canonicalFilePath().toStdString());
        EXPECT_EQ(RunExportFilter(page, filter, name, ""), 0) << name;
        EXPECT_EQ(Texts(), std::vector<std::string>{"File open error!!"}) << name;
        EXPECT_FALSE(QFile::exists(QString::fromStdString(Out("args.txt")))) << name;
    }
    EXPECT_EQ(ReadAll(locked), "old");
    EXPECT_EQ(OutLeft(), (QStringList{"conv.sh", "locked.eps"}));

    // Where the filter's folder takes no file (its disk full), the bits a new
    // output would get cannot be known, and the filter could make no file there.
    {
        boxes.Clear();
        FullFilterFolder disk;
        EXPECT_EQ(RunExportFilter(page, filter, Out("new.eps"), ""), 0);
        EXPECT_EQ(Texts(), std::vector<std::string>{"File open error!!"});
        EXPECT_FALSE(QFile::exists(QString::fromStdString(Out("args.txt"))));
    }
    EXPECT_EQ(OutLeft(), (QStringList{"conv.sh", "locked.eps"}));
    EXPECT_TRUE(TempLeft().empty());
}

// Where every folder, the one the export makes too, shows another user as its
// owner (a USB stick mounted for another user, a share that maps owners; with
// every file and folder shown open to all as well, as exFAT mounted with umask 0
// shows them), an export through a filter takes the folder it made for its own:
// a new output and one over an old output are written, and nothing is left
// beside them, also of what the filter wrote beside its file. Where no file can
// be made in that folder, which tells whose the user's folders are shown to be
// (a full disk), the export is refused and the empty folder it made goes.
TEST_F(ExportFilter, WhereEveryFolderShowsAnotherOwnerTheFolderMadeIsTheExports) {
    const std::string filter =
        Script("conv.sh", "out=${2#-o}\ncp \"$1\" \"$out\"\nprintf two > \"${out%.eps}-2.eps\"\n"
                          "mkdir \"${out%/*}/sub\"\nprintf c > \"${out%/*}/sub/c\"\n");
    const ExportPage page = MakeExportPage(doc, 60, nullptr);
    using Names = std::vector<std::string>;
    const auto names = [](const std::string& folder) {
        Names n;
        for (const QString& name : QDir(QString::fromStdString(folder))
                                       .entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden))
            n.push_back(name.toStdString());
        return n;
    };
    for (const std::string perms : {"", "a+rwX"}) {
        SCOPED_TRACE(perms.empty() ? "owners shown as another's" : "owners shown as another's, bits " + perms);
        const kvtest::ForcedOwnerFolder shown(QFileInfo(out.path()).canonicalFilePath().toStdString(), perms);
        if (shown.str().empty()) GTEST_SKIP() << "no folder showing another owner can be mounted here: " << shown.Why();
        const std::string target = shown.str() + "/page.eps";
        for (const char* what : {"a new output", "over an old output"}) {
            boxes.Clear();
            EXPECT_EQ(RunExportFilter(page, filter, target, ""), 1) << what;
            EXPECT_TRUE(Texts().empty()) << what << ": " << ::testing::PrintToString(Texts());
            EXPECT_EQ(ReadAll(target).rfind("% Korvida kvx", 0), 0u) << what;
            EXPECT_EQ(names(shown.str()), Names{"page.eps"}) << what;
        }
        for (const bool old : {true, false}) {
            if (!old) std::remove(target.c_str());
            boxes.Clear();
            FullFilterFolder full;
            EXPECT_EQ(RunExportFilter(page, filter, target, ""), 0);
            EXPECT_EQ(Texts(), std::vector<std::string>{"File open error!!"});
            EXPECT_EQ(names(shown.str()), old ? Names{"page.eps"} : Names{})
                << (old ? "over an old output" : "a new output");
        }
    }
    EXPECT_TRUE(TempLeft().empty());
}

// Another program renames a file of its own over the output right before the
// exchange of names that puts the filter's file in the output's place: the
// exchange takes it aside into the filter's folder, where it stays (that folder
// is then not removed with all in it), the export stands, and says where it is.
TEST_F(ExportFilter, WhatTheExchangeBringsAsideStaysInTheFiltersFolder) {
    KVTEST_SKIP_UNLESS_FOLDER_CAN(ExchangingNames);
    const ExportPage page = MakeExportPage(doc, 60, nullptr);
    const std::string filter = Script("conv.sh", "printf new > \"${2#-o}\"\n");
    const std::string target = Out("out.eps"), theirs = Out("theirs.eps");
    const auto isExchange = [](const std::string& op) {
        return op.rfind("Exchange ", 0) == 0 && op.size() > 8 && op.substr(op.size() - 8) == "/out.eps";
    };
    int exchange = 0;
    {
        WriteAll(target, "old");
        kvtest::FaultyDisk disk;
        disk.Arm(0, kvtest::Fault::None);
        ASSERT_EQ(RunExportFilter(page, filter, target, ""), 1);
        const std::vector<std::string>& log = disk.Log();
        exchange = int(std::find_if(log.begin(), log.end(), isExchange) - log.begin()) + 1;
        ASSERT_LE(exchange, int(log.size())) << ::testing::PrintToString(log);
    }
    WriteAll(target, "old");
    WriteAll(theirs, "theirs");
    boxes.Clear();
    {
        kvtest::FaultyDisk disk;
        disk.At(exchange, [&] { ASSERT_EQ(::rename(theirs.c_str(), target.c_str()), 0); });
        disk.Arm(0, kvtest::Fault::None);
        EXPECT_EQ(RunExportFilter(page, filter, target, ""), 1);
    }
    EXPECT_EQ(ReadAll(target), "new");
    std::vector<std::string> kept;
    for (const auto& e : std::filesystem::recursive_directory_iterator(out.path().toStdString()))
        if (e.is_regular_file() && ReadAll(e.path().string()) == "theirs") kept.push_back(e.path().string());
    ASSERT_EQ(kept.size(), 1u) << "the file put there is lost";
    EXPECT_TRUE(kvtest::IsTemporaryName(kept[0])) << kept[0];
    EXPECT_EQ(Texts(), std::vector<std::string>{kvtest::AnothersNoteFor(kept[0], kvtest::kExportAnothersNote)});
    EXPECT_TRUE(TempLeft().empty());
}

// Everything under root, not following a link: each name with its kind, its
// bits and a file's bytes or a link's target.
std::map<std::string, std::string> Tree(const std::string& root) {
    std::map<std::string, std::string> tree;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        struct stat st;
        const std::string path = it->path().string();
        if (::lstat(path.c_str(), &st) != 0) continue;
        std::ostringstream what;
        what << std::oct << (st.st_mode & 07777) << ' ';
        if (S_ISLNK(st.st_mode)) what << "-> " << std::filesystem::read_symlink(path, ec).string();
        else if (S_ISDIR(st.st_mode)) what << "folder";
        else what << ReadAll(path);
        tree[path.substr(root.size())] = what.str();
    }
    return tree;
}

// The filter's folder beside output in folder, a folder (never a link): its full
// name, or empty.
std::string FiltersFolderIn(const std::string& folder, const std::string& output) {
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (name.rfind("." + output + ".", 0) == 0 && e.is_directory() && !e.is_symlink())
            return e.path().string();
    }
    return {};
}

// Another user renames the filter's folder away and puts something else under
// its name, in a folder that others may write without the sticky bit (a group's
// shared folder), before each file operation of an export through a filter, a
// new output and one over an old one: a link to a folder of the user's own that
// holds files of the names the filter writes (its output's name, a second page,
// a log; a private one among them), or a folder of that user's own (0777), empty
// or holding a file of theirs. Nothing of either is written, opened to others or
// removed, and what was put there stays as it is; the export succeeds only with
// the filter's output under the name, and where it is refused the old output is
// whole. The other user is user 65534 where the tests run as the superuser;
// otherwise another program of the user's puts the link, and the other user's
// folder is left out.
TEST_F(ExportFilter, WhatAnotherUserPutsUnderTheFiltersFolderNameIsLeftAlone) {
    KVTEST_SKIP_UNLESS_FOLDER_CAN(PermissionBits);
    KVTEST_SKIP_UNLESS_FOLDER_CAN(SymbolicLinks);
    constexpr uid_t kOther = 65534;
    const bool root = ::geteuid() == 0;
    std::optional<kvtest::TempFolder> reachable;
    std::string shared = Out("shared");
    if (root) {
        std::string why;
        const std::filesystem::path in = kvtest::TestRun::Reachable(&why);
        if (in.empty()) GTEST_SKIP() << why;
        reachable.emplace("kv-filterfolder", in);
        shared = reachable->str();
    } else {
        ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
    }
    ASSERT_EQ(::chmod(shared.c_str(), 0777), 0);
    const auto asOther = [root](const std::function<std::string()>& body) {
        return root ? kvtest::AsUser(kOther, kOther, {kOther}, body).value_or("not the superuser")
                    : kvtest::InChild(body);
    };
    const std::string filter = Script("conv.sh", "out=${2#-o}\ncp \"$1\" \"$out\"\nprintf two > \"${out%.eps}-2.eps\"\n"
                                                 "printf log > \"${out%/*}/conv.log\"\n");
    const std::string target = shared + "/page.eps", mine = Out("mine"), theirs = shared + "/theirs";
    const std::vector<std::string> messages = {"File open error!!", kv::LoadString(26), kv::LoadString(27),
                                               kv::LoadString(1406), kv::LoadString(1407)};
    struct Kind {
        const char* what;
        bool folder;  // the other user's folder; else a link to the user's own
        bool empty = false;
    };
    std::vector<Kind> kinds = {{"a link to a folder of the user's own", false}};
    if (root) {
        kinds.push_back({"a folder of another user's own", true});
        kinds.push_back({"an empty folder of another user's own", true, true});
    } else {
        std::printf("[ skipped  ] another user's folder: the tests do not run as the superuser\n");
    }
    const ExportPage page = MakeExportPage(doc, 60, nullptr);
    std::vector<std::string> broken;
    int acted = 0, open = 0;
    for (const Kind& kind : kinds)
        for (const bool old : {false, true}) {
            // One export, the act before its step at (none where 0).
            const auto run = [&](int at, std::vector<std::string>* log) {
                std::error_code ec;
                for (const auto& e : std::filesystem::directory_iterator(shared)) std::filesystem::remove_all(e, ec);
                std::filesystem::remove_all(mine, ec);
                std::filesystem::create_directories(mine + "/sub");
                WriteAll(mine + "/page.eps", "private");
                ::chmod((mine + "/page.eps").c_str(), 0600);
                WriteAll(mine + "/page-2.eps", "my second page");
                WriteAll(mine + "/conv.log", "my log");
                WriteAll(mine + "/sub/data", "my data");
                if (old) {
                    WriteAll(target, "old picture");
                    ::chmod(target.c_str(), 0640);
                }
                if (kind.folder) {
                    const std::string made = asOther([&]() -> std::string {
                        if (::mkdir(theirs.c_str(), 0777) != 0 || ::chmod(theirs.c_str(), 0777) != 0)
                            return "no folder of theirs";
                        if (kind.empty) return "";
                        WriteAll(theirs + "/theirs.txt", "theirs");
                        return ::chmod((theirs + "/theirs.txt").c_str(), 0644) == 0 ? "" : "no file of theirs";
                    });
                    EXPECT_EQ(made, "");
                }
                const auto mineWas = Tree(mine), theirsWas = Tree(theirs);
                std::string put;  // the name something was put under
                boxes.Clear();
                int result = 0;
                {
                    kvtest::FaultyDisk disk;
                    if (at > 0) {
                        disk.At(at, [&] {
                            const std::string folder = FiltersFolderIn(shared, "page.eps");
                            if (folder.empty()) return;
                            const std::string told = asOther([&]() -> std::string {
                                if (::rename(folder.c_str(), (shared + "/away").c_str()) != 0)
                                    return std::string("rename: ") + std::strerror(errno);
                                const int r = kind.folder ? ::rename(theirs.c_str(), folder.c_str())
                                                          : ::symlink(mine.c_str(), folder.c_str());
                                return r == 0 ? "" : std::string("put: ") + std::strerror(errno);
                            });
                            EXPECT_EQ(told, "");
                            put = folder;
                        });
                    }
                    disk.Arm(0, kvtest::Fault::None);
                    result = RunExportFilter(page, filter, target, "");
                    *log = disk.Log();
                }
                acted += !put.empty();
                std::string why;
                const std::optional<std::string> now = kvtest::ContentOf(target);
                const std::string theirsNow = kind.folder && !put.empty() ? put : theirs;
                struct stat st {};
                if (Tree(mine) != mineWas) why = "the user's own folder changed";
                else if (kind.folder && Tree(theirsNow) != theirsWas) why = "the other user's folder changed";
                else if (!put.empty() && (::lstat(put.c_str(), &st) != 0 || S_ISLNK(st.st_mode) == kind.folder))
                    why = "what was put there is not there as it was";
                else if (result == 1 && (!Texts().empty() || !now || now->rfind("% Korvida kvx", 0) != 0))
                    why = "success without the filter's output under the name";
                else if (result != 1 && (Texts().size() != 1 ||
                                         std::find(messages.begin(), messages.end(), Texts()[0]) == messages.end()))
                    why = "a failure told by " + ::testing::PrintToString(Texts());
                else if (result != 1 && now != (old ? std::optional<std::string>("old picture") : std::nullopt))
                    why = "refused, the output not as it was";
                else if (old && (::stat(target.c_str(), &st) != 0 || (st.st_mode & 07777 & ~0640) != 0))
                    why = "the output let in others than before";
                const std::string step = at > 0 && at <= int(log->size()) ? (*log)[std::size_t(at - 1)] : "";
                // The one moment left open: the filter's folder, emptied, is looked
                // at right before its name is removed, and an empty folder put
                // under the name in between goes in its place (no call removes a
                // name only while it names a given folder); a folder that holds
                // anything, or a link, stays.
                if (!why.empty() && kind.empty && result == 1 && step == "RemoveFolder " + put) {
                    ++open;
                    why.clear();
                }
                if (!why.empty()) {
                    broken.push_back(std::string(kind.what) + (old ? ", over an old output" : ", a new output") +
                                     ", put there at step " + std::to_string(at) + " (" + step + "): " + why);
                }
                return result;
            };
            std::vector<std::string> log;
            ASSERT_EQ(run(0, &log), 1) << ::testing::PrintToString(Texts());
            const int steps = int(log.size());
            for (int at = 1; at <= steps; ++at) run(at, &log);
        }
    EXPECT_GT(acted, 0) << "the filter's folder was never met";
    std::string listed;
    for (const std::string& b : broken) listed += "\n  " + b;
    EXPECT_TRUE(broken.empty()) << broken.size() << " of " << acted << " cases broke:" << listed;
    std::printf("[ walk     ] %d exports with something put under the filter's folder's name, %d of them an "
                "empty folder right before its removal\n",
                acted, open);
}

// A filter leaves a folder of its own in its folder, and a program of the
// user's swaps it for a link to a folder of the user's own (holding files of the
// names in it) before each file operation of the export from the filter's end
// on: the removal of what the filter left never follows the link.
TEST_F(ExportFilter, AFolderTheFilterLeftSwappedForALinkIsNotFollowed) {
    KVTEST_SKIP_UNLESS_FOLDER_CAN(SymbolicLinks);
    const std::string filter = Script("conv.sh", "out=${2#-o}\ncp \"$1\" \"$out\"\nmkdir \"${out%/*}/sub\"\n"
                                                 "printf c > \"${out%/*}/sub/c\"\nprintf d > \"${out%/*}/sub/d\"\n");
    const ExportPage page = MakeExportPage(doc, 60, nullptr);
    const std::string target = Out("page.eps"), mine = Out("mine");
    std::vector<std::string> broken;
    int acted = 0, steps = 0;
    for (int at = 0; at <= steps; ++at) {
        std::error_code ec;
        std::filesystem::remove_all(mine, ec);
        std::filesystem::create_directories(mine);
        for (const char* name : {"c", "d", "e"}) WriteAll(mine + "/" + name, std::string("my ") + name);
        const auto mineWas = Tree(mine);
        bool put = false;
        boxes.Clear();
        int result = 0;
        std::vector<std::string> log;
        {
            kvtest::FaultyDisk disk;
            if (at > 0) {
                disk.At(at, [&] {
                    // The folder the filter was told, in the filter's folder.
                    const std::string filters = FiltersFolderIn(out.path().toStdString(), "page.eps");
                    const std::string folder = filters.empty() ? filters : FiltersFolderIn(filters, "page.eps");
                    struct stat st;
                    if (folder.empty() || ::lstat((folder + "/sub").c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
                    const std::string moved = Out(("moved" + std::to_string(at)).c_str());
                    ASSERT_EQ(::rename((folder + "/sub").c_str(), moved.c_str()), 0);
                    ASSERT_EQ(::symlink(mine.c_str(), (folder + "/sub").c_str()), 0);
                    put = true;
                });
            }
            disk.Arm(0, kvtest::Fault::None);
            result = RunExportFilter(page, filter, target, "");
            log = disk.Log();
        }
        if (at == 0) {
            ASSERT_EQ(result, 1) << ::testing::PrintToString(Texts());
            steps = int(log.size());
            continue;
        }
        acted += put;
        const std::string step = at <= int(log.size()) ? log[std::size_t(at - 1)] : "";
        const std::string where = "step " + std::to_string(at) + " (" + step + "): ";
        if (Tree(mine) != mineWas) broken.push_back(where + "the user's folder changed");
        else if (result != 1 || !Texts().empty())
            broken.push_back(where + "failed, told " + ::testing::PrintToString(Texts()));
        else if (ReadAll(target).rfind("% Korvida kvx", 0) != 0)
            broken.push_back(where + "the output is not the filter's");
    }
    EXPECT_GT(acted, 0) << "the filter's folder was never met";
    EXPECT_TRUE(broken.empty()) << ::testing::PrintToString(broken);
}

// A program the filter started writes the name the filter was told a moment
// after the filter has ended (a converter or a viewer left running): once the
// export has ended and the program holds other folders of the user's, each with
// a file of that name (as a save or an open file chooser would); and while the
// next export to that name runs, after its filter made its file. It reaches none
// of them: nothing outside the filter's folder is written, the next export's
// output is its own filter's, and nothing of either export is left beside the
// output. Making the folders on its way, it writes into the next export's
// folder, which goes with all in it, where its name leads through the
// program's hold on that folder (an output in a folder others may write; over
// another folder, only that export's own inner folder goes); the
// plain name it is told elsewhere leads to a folder of its own making beside
// the output, which stays.
TEST_F(ExportFilter, ALateWriterReachesNothingOnceTheExportHasEnded) {
    QTemporaryDir cues, mine;
    ASSERT_TRUE(cues.isValid() && mine.isValid());
    const auto cue = [&](const std::string& name) { return QDir(cues.path()).filePath(name.c_str()).toStdString(); };
    // Its option names its writer, which writes once told to go, and tells how
    // each write went.
    const std::string late = Script(
        "late.sh", "out=${2#-o}\ncp \"$1\" \"$out\"\n( while [ ! -e \"" + cue("go.") +
                       "$3\" ]; do sleep 0.02; done\n"
                       "  { printf LATE > \"$out\" && echo wrote || echo refused; } 2>/dev/null >> \"" +
                       cue("report.") + "$3\"\n"
                       "  { mkdir -p \"${out%/*}\" && printf LATE > \"$out\" && echo made || echo refused; } "
                       "2>/dev/null >> \"" + cue("report.") + "$3\"\n"
                       "  : > \"" + cue("done.") + "$3\" ) > /dev/null 2>&1 &\n");
    const auto go = [&](const std::string& writer) {
        WriteAll(cue("go." + writer), "");
        for (int i = 0; i < 1000 && !QFile::exists(QString::fromStdString(cue("done." + writer))); ++i)
            ::usleep(10000);
        return ReadAll(cue("report." + writer));
    };
    const ExportPage page = MakeExportPage(doc, 60, nullptr);
    // Where the file system keeps no bits (and refuses a chmod where every file
    // shows as another user's), the name told is whichever the folder's bits as
    // shown call for.
    const bool modes = kvtest::PartCan(kvtest::Need::PermissionBits);
    for (const bool others : {false, true}) {
        SCOPED_TRACE(others ? "in a folder others may write" : "in the user's own folder");
        const std::string where = Out(others ? "shared" : "own");
        ASSERT_EQ(::mkdir(where.c_str(), 0700), 0);
        if (modes) {
            ASSERT_EQ(::chmod(where.c_str(), others ? 0777 : 0755), 0);
        }
        const std::string target = where + "/page.eps";
        const std::string run = others ? "s" : "o";

        ASSERT_EQ(RunExportFilter(page, late, target, run + "first"), 1);
        const std::string told = Args().at(1).substr(2);
        const bool shared = told.rfind("/proc/", 0) == 0;
        EXPECT_EQ(shared, !PlainNameTold(where)) << told;
        if (modes) {
            EXPECT_EQ(shared, others) << told;
        }
        std::vector<std::string> folders;
        std::vector<std::unique_ptr<kv::Descriptor>> held;
        for (int i = 0; i < 32; ++i) {
            folders.push_back(QDir(mine.path()).filePath(QString("%1%2").arg(run.c_str()).arg(i)).toStdString());
            ASSERT_EQ(::mkdir(folders.back().c_str(), 0700), 0);
            WriteAll(folders.back() + "/page.eps", "USERS-OWN");
            held.push_back(
                std::make_unique<kv::Descriptor>(::open(folders.back().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)));
        }
        const auto mineWas = Tree(mine.path().toStdString());
        EXPECT_EQ(go(run + "first"), shared ? "refused\nrefused\n" : "refused\nmade\n");
        held.clear();
        EXPECT_TRUE(Tree(mine.path().toStdString()) == mineWas) << "a folder the program held was written";
        EXPECT_EQ(ReadAll(target).rfind("% Korvida kvx", 0), 0u);
        // The plain name's folders, made again, hold what the late writer wrote.
        if (!shared) {
            EXPECT_EQ(ReadAll(told), "LATE");
        }

        // The next export's filter lets the first one's writer go once it has made
        // its file, and ends once that writer has written.
        ASSERT_EQ(RunExportFilter(page, late, target, run + "second"), 1);
        const std::string second = Args().at(1).substr(2);
        const std::string next =
            Script("next.sh", "printf SECOND > \"${2#-o}\"\n: > \"" + cue("go." + run + "second") + "\"\n"
                              "while [ ! -e \"" + cue("done." + run + "second") + "\" ]; do sleep 0.02; done\n");
        ASSERT_EQ(RunExportFilter(page, next, target, ""), 1);
        const std::string report = ReadAll(cue("report." + run + "second"));
        EXPECT_EQ(report, "refused\nmade\n");
        EXPECT_EQ(ReadAll(target), "SECOND");
        EXPECT_TRUE(Texts().empty()) << ::testing::PrintToString(Texts());
        std::vector<std::string> left;
        for (const auto& e : std::filesystem::recursive_directory_iterator(where))
            if (!e.is_directory()) left.push_back(e.path().string());
        std::sort(left.begin(), left.end());
        std::vector<std::string> want{target};
        if (!shared) want = {std::min(told, second), std::max(told, second), target};
        // Over another folder only the next export's own inner folder is taken
        // from its folder: what the late writer made there through the name
        // that led to it by then stays, in a folder of that writer's export's
        // name.
        if (shared && OverAnotherFolder(where)) {
            const std::string made = "/" + std::filesystem::path(second).parent_path().filename().string() + "/page.eps";
            const auto beside = std::find_if(left.begin(), left.end(), [&](const std::string& p) {
                return p.size() > made.size() && p.compare(p.size() - made.size(), made.size(), made) == 0 &&
                       std::filesystem::path(p).parent_path().parent_path().parent_path() == where;
            });
            if (beside != left.end()) left.erase(beside);
        }
        EXPECT_EQ(left, want);
        if (!shared) {
            EXPECT_EQ(ReadAll(second), "LATE");
        }
    }
    EXPECT_TRUE(TempLeft().empty());
}

// A filter run in a sandbox with its own users, process numbers and /proc
// (as packaged desktop programs are): it reaches the folder's plain name, told
// in the user's own folder and in one with the sticky bit; in a folder others
// may write, the name through /proc is beyond its reach, and the export is
// refused with the output whole and nothing written anywhere else.
TEST_F(ExportFilter, ASandboxedFilterWritesWhereNoOtherUserMayRename) {
    KVTEST_SKIP_UNLESS_FOLDER_CAN(PermissionBits);
    const char* const sandbox = "unshare -Urpf --mount-proc";
    {
        QProcess probe;
        probe.start("unshare", {"-Urpf", "--mount-proc", "/bin/sh", "-c", "test -d /proc/1"});
        if (!probe.waitForFinished(10000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
            GTEST_SKIP() << "no sandbox of its own users, processes and /proc here (" << sandbox
                         << "): " << probe.readAllStandardError().trimmed().toStdString()
                         << probe.errorString().toStdString();
    }
    const std::string script = Out("conv.sh");
    WriteAll(script, "cp \"$1\" \"${2#-o}\"\n");
    const std::string filter = std::string(sandbox) + " /bin/sh \"" + script + "\"";
    const ExportPage page = MakeExportPage(doc, 60, nullptr);
    struct Case {
        const char* what;
        mode_t mode;
        bool done;  // false: done or refused
    };
    for (const Case& c : {Case{"the user's own folder", 0755, true}, Case{"a folder with the sticky bit", 01777, true},
                          Case{"a folder others may write", 0777, false}}) {
        SCOPED_TRACE(c.what);
        const std::string where = Out("out");
        ASSERT_EQ(::mkdir(where.c_str(), 0700), 0);
        ASSERT_EQ(::chmod(where.c_str(), c.mode), 0);
        const std::string target = where + "/page.eps";
        WriteAll(target, "old picture");
        const auto outWas = Tree(out.path().toStdString());
        boxes.Clear();
        const int result = RunExportFilter(page, filter, target, "");
        if (c.done) {
            EXPECT_EQ(result, 1) << ::testing::PrintToString(Texts());
        }
        if (result == 1) {
            EXPECT_TRUE(Texts().empty()) << ::testing::PrintToString(Texts());
            EXPECT_EQ(ReadAll(target).rfind("% Korvida kvx", 0), 0u);
        } else {
            EXPECT_EQ(ReadAll(target), "old picture");
            ASSERT_EQ(Texts().size(), 1u);
            // Told why: the name through /proc, which its sandbox cannot reach.
            const std::string why = "\n" + kv::LoadString(kToldThroughProc);
            EXPECT_TRUE(Texts()[0].size() > why.size() && Texts()[0].substr(Texts()[0].size() - why.size()) == why)
                << Texts()[0];
        }
        if (!c.done)
            std::printf("[ sandbox  ] %s: %s\n", c.what,
                        result == 1 ? "done" : ("refused: " + (Texts().empty() ? "" : Texts()[0])).c_str());
        // Nothing but the output changed, and nothing is left beside it.
        auto outNow = Tree(out.path().toStdString());
        outNow.erase("/out/page.eps");
        auto was = outWas;
        was.erase("/out/page.eps");
        EXPECT_TRUE(outNow == was) << ::testing::PrintToString(outNow);
        EXPECT_TRUE(TempLeft().empty());
        std::error_code ec;
        std::filesystem::remove_all(where, ec);
    }
}

// From the exchange of names that puts the filter's file in the output's place
// on, every look gets no answer (a network file system's passing failure) until
// the export tells its failure; once they answer again, the export's end
// removes the filter's folder. The output found stays, under the name the
// second message gives.
class LooksFailFromTheExchange : public kv::fileops::Interceptor {
public:
    // skip: the looks after the exchange that still answer.
    explicit LooksFailFromTheExchange(std::string output, int skip = 0)
        : output_(std::move(output)), skip_(skip), previous_(kv::fileops::Intercept(this)) {}
    ~LooksFailFromTheExchange() override { kv::fileops::Intercept(previous_); }
    LooksFailFromTheExchange(const LooksFailFromTheExchange&) = delete;
    LooksFailFromTheExchange& operator=(const LooksFailFromTheExchange&) = delete;
    kv::fileops::Verdict Before(kv::fileops::Op op, const char* path, const char*) override {
        if (op == kv::fileops::Op::Exchange && path == output_ && !answering) failing_ = true;
        if (op != kv::fileops::Op::Look || !failing_ || answering) return {};
        if (skip_ > 0) {
            --skip_;
            return {};
        }
        return {kv::fileops::Verdict::Fail, EIO};
    }
    bool answering = false;

private:
    std::string output_;
    int skip_;
    bool failing_ = false;
    kv::fileops::Interceptor* previous_;
};

TEST_F(ExportFilter, AFailedExportKeepsTheOutputItFoundAndNamesIt) {
    KVTEST_SKIP_UNLESS_FOLDER_CAN(ExchangingNames);
    const std::string filter = Script("conv.sh", "printf new > \"${2#-o}\"\nprintf aux > \"${2#-o}.aux\"\n");
    const ExportPage page = MakeExportPage(doc, 60, nullptr);
    const std::string folder = QFileInfo(out.path()).canonicalFilePath().toStdString();
    const std::string target = folder + "/page.eps";
    WriteAll(target, "old picture");
    int result = 0;
    {
        LooksFailFromTheExchange disk(target);
        // The disk answers again once the first message is shown.
        kv::MessageBoxHandler recorded = kv::SetMessageBoxHandler(nullptr);
        (void)kv::SetMessageBoxHandler([&](const kv::MessageBoxRequest& r) {
            disk.answering = true;
            return recorded(r);
        });
        result = RunExportFilter(page, filter, target, "");
        (void)kv::SetMessageBoxHandler(recorded);
    }
    EXPECT_EQ(result, 0);
    // The output found, and nothing else of the export's, is beside the output.
    std::vector<std::string> kept;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
        if (!e.is_directory() && e.path().parent_path() != folder) kept.push_back(e.path().string());
    ASSERT_EQ(kept.size(), 1u) << ::testing::PrintToString(kept);
    EXPECT_EQ(ReadAll(kept[0]), "old picture");
    // The looks got no answer: it may be there, by the disk's failure.
    const std::string mayBe = kvtest::KeptNoteFor(kept[0], kvtest::kExportKeptByDiskFailureNote);
    EXPECT_EQ(Texts(), (std::vector<std::string>{kv::LoadString(26), mayBe}));
    EXPECT_EQ(ReadAll(target), "new");
    EXPECT_TRUE(TempLeft().empty());
}

// A filter that leaves the output found anywhere but under its name is told
// where it is, whatever the export ends in: moved into the filter's own folder
// (which stays, holding it), after a filter that failed or wrote nothing. A
// second name the filter gave it there while its own name still holds it goes
// with the folder: nothing of the export's is left beside the output.
TEST_F(ExportFilter, AnOutputTheFilterMovedIsNamedAndASecondNameOfItGoes) {
    KVTEST_SKIP_UNLESS_FOLDER_CAN(HardLinks);
    const ExportPage page = MakeExportPage(doc, 60, nullptr);
    const std::string target = Out("page.eps");
    const struct {
        const char* what;
        std::string body;
        int message;    // shown first
        bool moved;     // the output found is in the filter's folder, named
    } cases[] = {
        {"moved, then failed", "mv \"" + target + "\" \"$(dirname \"${2#-o}\")/moved\"\nexit 2\n", 1402, true},
        {"moved, nothing written", "mv \"" + target + "\" \"$(dirname \"${2#-o}\")/moved\"\n", 1406, true},
        {"linked as its file", "ln \"" + target + "\" \"${2#-o}\"\n", 1407, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteAll(target, "old picture");
        boxes.Clear();
        EXPECT_EQ(RunExportFilter(page, Script("conv.sh", c.body), target, ""), 0);
        std::vector<std::string> left;
        for (const auto& e : std::filesystem::recursive_directory_iterator(out.path().toStdString()))
            if (!e.is_directory() && e.path().parent_path() != out.path().toStdString())
                left.push_back(std::filesystem::canonical(e.path()).string());
        const std::vector<std::string> texts = Texts();
        ASSERT_FALSE(texts.empty());
        EXPECT_EQ(texts[0].substr(0, 20), (c.message == 1402 ? kv::Format(kv::LoadString(1402).c_str(), 2)
                                                             : kv::LoadString(c.message)).substr(0, 20));
        if (c.moved) {
            ASSERT_EQ(left.size(), 1u) << ::testing::PrintToString(left);
            EXPECT_EQ(ReadAll(left[0]), "old picture");
            EXPECT_FALSE(std::filesystem::exists(target));
            EXPECT_EQ(texts, (std::vector<std::string>{texts[0], kvtest::KeptNoteFor(left[0], kvtest::kExportKeptNote)}));
            std::filesystem::remove_all(std::filesystem::path(left[0]).parent_path().parent_path());
        } else {
            EXPECT_TRUE(left.empty()) << ::testing::PrintToString(left);
            EXPECT_EQ(texts.size(), 1u);
            EXPECT_EQ(ReadAll(target), "old picture");
        }
    }
}

// Where others may rename in the output's folder, the filter is told its file's
// name through /proc, which a filter in a sandbox of its own cannot reach: one
// that fails there, or ends without making its file, is told so with the
// filter's own message, and where the same filter works. Told the plain name (the
// user's own folder), the filter's message stands alone.
TEST_F(ExportFilter, AFilterToldItsNameThroughProcIsToldWhyItMayFail) {
    KVTEST_SKIP_UNLESS_FOLDER_CAN(PermissionBits);
    const ExportPage page = MakeExportPage(doc, 60, nullptr);
    struct Case {
        const char* what;
        std::string program, message;
    };
    const Case cases[] = {
        {"a filter that fails", Script("fails.sh", "exit 2\n"), kv::Format(kv::LoadString(1402).c_str(), 2)},
        {"a filter that writes nothing", Script("silent.sh", "exit 0\n"), kv::LoadString(1406)},
    };
    for (const bool shared : {false, true}) {
        const std::string where = Out(shared ? "shared" : "own");
        ASSERT_EQ(::mkdir(where.c_str(), 0700), 0);
        ASSERT_EQ(::chmod(where.c_str(), shared ? 0777 : 0755), 0);
        const std::string target = where + "/page.eps";
        WriteAll(target, "old picture");
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (shared ? ", in a folder others may write" : ", in the user's own"));
            boxes.Clear();
            EXPECT_EQ(RunExportFilter(page, c.program, target, ""), 0);
            ASSERT_EQ(Args().at(1).rfind("-o/proc/", 0) == 0, shared) << Args().at(1);
            const std::string told = shared ? c.message + "\n" + kv::LoadString(kToldThroughProc) : c.message;
            EXPECT_EQ(Texts(), std::vector<std::string>{told});
            EXPECT_EQ(ReadAll(target), "old picture");
        }
    }
}

// Another program renames a file of its own over the export's new file (the
// filter's, in its folder) right before the exchange that puts it in the
// output's place: the exchange brings that file under the output's name, where
// it stays, and the output found aside, where it cannot go back. The export is
// refused in its own words, and its second message names where the output found
// stays, in the export's words too.
TEST_F(ExportFilter, AnExportThatLosesTheNameAtItsStepSaysWhereTheOutputFoundStays) {
    KVTEST_SKIP_UNLESS_FOLDER_CAN(ExchangingNames);
    const ExportPage page = MakeExportPage(doc, 60, nullptr);
    const std::string filter = Script("conv.sh", "printf new > \"${2#-o}\"\n");
    struct Writer {
        const char* what;
        std::function<int(const std::string&)> write;
    };
    const Writer writers[] = {
        {"metafile", [&](const std::string& p) { return ExportPlaceableMetafile(page, p); }},
        {"kvx file", [&](const std::string& p) { return ExportVectorFile(page, p); }},
        {"through a filter", [&](const std::string& p) { return RunExportFilter(page, filter, p, ""); }},
    };
    const std::string folder = QFileInfo(out.path()).canonicalFilePath().toStdString();
    const std::string target = folder + "/page.out", theirs = Out("theirs.tmp");
    for (const Writer& w : writers) {
        SCOPED_TRACE(w.what);
        int exchange = 0;
        {
            WriteAll(target, "old");
            kvtest::FaultyDisk disk;
            disk.Arm(0, kvtest::Fault::None);
            ASSERT_EQ(w.write(target), 1);
            const std::vector<std::string>& log = disk.Log();
            exchange = int(std::find(log.begin(), log.end(), "Exchange " + target) - log.begin()) + 1;
            ASSERT_LE(exchange, int(log.size())) << ::testing::PrintToString(log);
        }
        WriteAll(target, "old");
        boxes.Clear();
        int result = 1;
        {
            kvtest::FaultyDisk disk;
            disk.At(exchange, [&] {
                for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
                    if (e.is_regular_file() && kvtest::IsTemporaryName(e.path().string())) {
                        WriteAll(theirs, "theirs");
                        ASSERT_EQ(::rename(theirs.c_str(), e.path().c_str()), 0);
                    }
            });
            disk.Arm(0, kvtest::Fault::None);
            result = w.write(target);
        }
        EXPECT_EQ(result, 0);
        EXPECT_EQ(ReadAll(target), "theirs");
        std::vector<std::string> kept;
        for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
            if (e.is_regular_file() && ReadAll(e.path().string()) == "old") kept.push_back(e.path().string());
        ASSERT_EQ(kept.size(), 1u) << "the output found is lost";
        EXPECT_EQ(Texts(), (std::vector<std::string>{kv::LoadString(1408),
                                                     kvtest::KeptNoteFor(kept[0], kvtest::kExportKeptNote)}));
        for (const auto& e : std::filesystem::directory_iterator(folder))
            if (kvtest::IsTemporaryName(e.path().string())) std::filesystem::remove_all(e.path());
    }
}

// The disk fails as the filter's file is opened once the filter has ended: told
// as the disk's failure (26), not as a file that cannot be opened (27), with the
// output as it was and nothing of the export's left beside it.
TEST_F(ExportFilter, ADiskThatFailsAtTheFiltersFileIsToldAsTheDisks) {
    const ExportPage page = MakeExportPage(doc, 60, nullptr);
    const std::string filter = Script("conv.sh", "printf new > \"${2#-o}\"\n");
    const std::string target = Out("page.eps");
    WriteAll(target, "old");
    int open = 0;
    {
        kvtest::FaultyDisk disk;
        disk.Arm(0, kvtest::Fault::None);
        ASSERT_EQ(RunExportFilter(page, filter, target, ""), 1);
        const std::vector<std::string>& log = disk.Log();
        const auto filters = std::find_if(log.begin(), log.end(), [](const std::string& op) {
            return op.rfind("Open ", 0) == 0 && kvtest::IsTemporaryName(op.substr(5)) &&
                   QFileInfo(QString::fromStdString(op.substr(5))).fileName() == "page.eps";
        });
        ASSERT_NE(filters, log.end()) << ::testing::PrintToString(log);
        open = int(filters - log.begin()) + 1;
    }
    WriteAll(target, "old");
    boxes.Clear();
    {
        kvtest::FaultyDisk disk;
        disk.Arm(open, kvtest::Fault::Eio);
        EXPECT_EQ(RunExportFilter(page, filter, target, ""), 0);
    }
    EXPECT_EQ(Texts(), std::vector<std::string>{kv::LoadString(26)});
    EXPECT_EQ(ReadAll(target), "old");
    EXPECT_EQ(OutLeft(), (QStringList{"args.txt", "conv.sh", "page.eps"}));
    EXPECT_TRUE(TempLeft().empty());
}

// The looks answer for a while after the exchange that puts the filter's file
// in place, then none does until the export's end: where the export stands and
// the output found may still be in the filter's folder, the user is told where.
TEST_F(ExportFilter, AnExportThatStandsSaysWhereTheOutputFoundMayBeLeft) {
    KVTEST_SKIP_UNLESS_FOLDER_CAN(ExchangingNames);
    const std::string filter = Script("conv.sh", "printf new > \"${2#-o}\"\n");
    const ExportPage page = MakeExportPage(doc, 60, nullptr);
    const std::string folder = QFileInfo(out.path()).canonicalFilePath().toStdString();
    const std::string target = folder + "/page.eps";
    std::vector<std::string> broken;
    int told = 0;
    for (int skip = 0; skip < 10; ++skip) {
        WriteAll(target, "old picture");
        boxes.Clear();
        int result = 0;
        {
            LooksFailFromTheExchange disk(target, skip);
            result = RunExportFilter(page, filter, target, "");
        }
        std::vector<std::string> left;
        for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
            if (e.is_regular_file() && ReadAll(e.path().string()) == "old picture") left.push_back(e.path().string());
        if (result == 1 && !left.empty()) {
            const std::string mayBe = kv::Format(kv::LoadString(1455).c_str(), left[0].c_str());
            if (Texts() != std::vector<std::string>{mayBe})
                broken.push_back(std::to_string(skip) + ": told " + ::testing::PrintToString(Texts()));
            ++told;
        }
        for (const auto& e : std::filesystem::directory_iterator(folder))
            if (kvtest::IsTemporaryName(e.path().string())) std::filesystem::remove_all(e.path());
    }
    EXPECT_TRUE(broken.empty()) << ::testing::PrintToString(broken);
    EXPECT_GT(told, 0) << "no export stood with the output found left in the filter's folder";
}

// Another file takes the output's name while the filter runs, as a second
// export to that output would put its own: the export says so, and that file
// stays.
TEST_F(ExportFilter, AnotherFileUnderTheNameIsToldAsSuch) {
    const ExportPage page = MakeExportPage(doc, 60, nullptr);
    const std::string target = Out("page.eps"), theirs = Out("theirs.eps");
    const std::string filter = Script("conv.sh", "printf new > \"${2#-o}\"\nmv \"" + theirs + "\" \"" + target + "\"\n");
    for (const bool old : {true, false}) {
        SCOPED_TRACE(old ? "over an old output" : "a new output");
        std::remove(target.c_str());
        if (old) WriteAll(target, "old");
        WriteAll(theirs, "theirs");
        boxes.Clear();
        EXPECT_EQ(RunExportFilter(page, filter, target, ""), 0);
        EXPECT_EQ(Texts(), std::vector<std::string>{kv::LoadString(1408)});
        EXPECT_EQ(ReadAll(target), "theirs");
        EXPECT_EQ(OutLeft(), (QStringList{"args.txt", "conv.sh", "page.eps"}));
    }
}

TEST_F(ExportFilter, FailuresAreReported) {
    const ExportPage page = MakeExportPage(doc, 60, nullptr);
    struct Case {
        std::string program;
        std::string message;
    };
    const std::string missing = Out("no-such-filter");
    const std::vector<Case> cases = {
        {Script("fail.sh", "exit 3\n"), FailureInOut(kv::Format(kv::LoadString(1402).c_str(), 3))},
        {Script("crash.sh", "kill -KILL $$\n"), kv::LoadString(1403)},
        {missing, kv::Format(kv::LoadString(1401).c_str(), missing.c_str())},
        {"", kv::Format(kv::LoadString(1401).c_str(), "")},
        {out.path().toStdString(),
         kv::Format(kv::LoadString(1401).c_str(), out.path().toStdString().c_str())},
    };
    for (const Case& c : cases) {
        boxes.Clear();
        EXPECT_EQ(RunExportFilter(page, c.program, Out("x.eps"), ""), 0) << c.program;
        EXPECT_EQ(Texts(), std::vector<std::string>{c.message}) << c.program;
        EXPECT_TRUE(TempLeft().empty()) << c.program;
    }
}

TEST_F(ExportFilter, EscapeEndsAFilterThatNeverEnds) {
    // It has written part of its file when Escape comes.
    const std::string filter = Script("forever.sh", "printf part > \"${2#-o}\"\nwhile :; do sleep 1; done\n");
    const ExportPage page = MakeExportPage(doc, 60, nullptr);
    const std::string target = Out("x.eps");
    WriteAll(target, "old picture");
    // The drawing polls too: the Escape comes while the filter runs.
    int polls = 0;
    kv::SetKeyMessageSource([&](kv::KeyMessage* m) {
        if (!QFile::exists(QString::fromStdString(Out("args.txt"))) || ++polls < 3) return false;
        m->message = WM_KEYDOWN;
        m->key = VK_ESCAPE;
        return true;
    });
    EXPECT_EQ(RunExportFilter(page, filter, target, ""), 0);
    EXPECT_EQ(Texts(), std::vector<std::string>{kv::LoadString(108)});
    EXPECT_EQ(ReadAll(target), "old picture");
    EXPECT_EQ(OutLeft(), (QStringList{"args.txt", "forever.sh", "x.eps"}));
    EXPECT_TRUE(TempLeft().empty());
}

TEST_F(ExportFilter, EscapeDuringTheKvxFileStartsNoFilter) {
    const std::string filter = Script("conv.sh", "");
    const ExportPage page = MakeExportPage(doc, 60, nullptr);
    EscapeAfter(2);
    EXPECT_EQ(RunExportFilter(page, filter, Out("x.eps"), ""), 0);
    EXPECT_EQ(Texts(), std::vector<std::string>{kv::LoadString(108)});
    EXPECT_FALSE(QFile::exists(QString::fromStdString(Out("args.txt"))));
    EXPECT_TRUE(TempLeft().empty());
}

}  // namespace
