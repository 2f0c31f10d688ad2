// The page on the clipboard (a placeable metafile and an image of the widened
// drawing extent), numeric clipboard text pasted as a new series, the show/hide
// and option dialogs, and one series' information text and editor.

#include "chart_fixture.h"
#include "modal_script.h"

#include "chart/chartclip.h"
#include "dialogs/datamanager.h"
#include "dialogs/kit/controls.h"
#include "model/datafile.h"
#include "platform/cformat.h"
#include "platform/cp932.h"
#include "platform/escape.h"
#include "platform/filedialog.h"
#include "platform/fileops.h"
#include "platform/messagebox.h"
#include "platform/metafile.h"
#include "platform/stringtable.h"
#include "render/graphdraw.h"
#include "render/output.h"
#include "support/helpers/faulty_disk.h"
#include "support/helpers/sample_document.h"
#include "support/helpers/temp_folder.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using charttest::MakeChart;
using charttest::ModalScript;
using charttest::TestApp;

namespace {

constexpr int kReadDialog = 3;
constexpr int kStyleDialog = 4;

TEST(ClipboardPicture, ExtentWidenedByTheMarginAndSizedInHundredthsOfAMillimetre) {
    const TRect a4(-340, -283, 11565, 16554), tall(0, 0, 11905, 40000);
    struct Case {
        TRect extent;
        int margin;
        TRect sheet;
        TRect window;
        int xExt, yExt;
        bool fits, cut;
    };
    const Case cases[] = {
        {TRect(0, 0, 400, 200), 60, a4, TRect(-60, -60, 460, 260), 915, 563, true, false},
        {TRect(100, 50, 500, 250), 0, a4, TRect(100, 50, 500, 250), 704, 352, true, false},
        {TRect(0, 0, 0, 0), 0, a4, TRect(0, 0, 1, 1), 1, 1, true, false},
        // Wider than 16 bits: the sheet's part and as much of the rest as they hold.
        {TRect(-20000, 0, 20000, 100), 60, a4, TRect(-12707, -60, 20060, 160), 57669, 387, true, true},
        {TRect(0, 0, 32000, 100), 1000, a4, TRect(-1000, -1000, 31767, 1100), 57669, 3696, true, true},
        // A sheet whose own drawing is taller than 16 bits hold.
        {TRect(1000, 500, 8000, 39000), 60, tall, TRect(940, 440, 8060, 39060), 12531, 67971, false, false},
    };
    for (const Case& c : cases) {
        const ClipboardPictureGeometry g = ClipboardPictureFor(c.extent, c.margin, c.sheet);
        EXPECT_EQ(g.Window, c.window);
        EXPECT_EQ(g.XExt, c.xExt);
        EXPECT_EQ(g.YExt, c.yExt);
        EXPECT_EQ(g.FitsMetafile, c.fits);
        EXPECT_EQ(g.Cut, c.cut);
    }
}

class ClipboardCommands : public ::testing::Test {
protected:
    void SetUp() override {
        charttest::ResetEscape();
        ASSERT_TRUE(dir.isValid());
        w = MakeChart();
        w->CmZoom50();
        w->UpdateWindow();
        QGuiApplication::clipboard()->clear();
    }
    void TearDown() override {
        AbortRequested = 0;
        QCoreApplication::processEvents();
    }
    std::string Path(const std::string& name) const {
        return QDir(dir.path()).filePath(QString::fromStdString(name)).toStdString();
    }
    static std::string Contents(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static void SetClipboardText(const QString& text) { QGuiApplication::clipboard()->setText(text); }
    // The text pasted into the file chosen as `path`; the data-reading and
    // plot-style dialogs answered with OK, or the reading dialog with Cancel.
    void Paste(const std::string& path, bool readOk = true) {
        kv::ScriptedFileDialogs files;
        files.Choose({path});
        ModalScript script;
        if (readOk) {
            script.Then(kReadDialog, ModalScript::Ok()).Then(kStyleDialog, ModalScript::Ok());
        } else {
            script.Then(kReadDialog, ModalScript::Cancel());
        }
        w->ProcessCommand(CM_PASTEDATA);
        ASSERT_EQ(files.Shown().size(), 1u);
        request = files.Shown()[0];
    }
    int Count() const { return w->Document.Current->PlotList.GetItemsInContainer(); }
    // Hidden ones and folders too: what a paste keeps aside is both.
    int FilesInDir() const {
        return int(QDir(dir.path()).entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot).size());
    }

    TestApp app;
    QTemporaryDir dir;
    std::unique_ptr<TChartWindow> w;
    kv::FileDialogRequest request;
};

TEST_F(ClipboardCommands, CopyPutsAMetafileOfTheWidenedExtentAndAnImage) {
    // Two axis sets apart; the picture holds both even while only one is shown.
    w->Document.AxisSets.Flush();
    w->Document.AxisSets.Add(kvtest::MakeSampleBoxFrame().release());
    auto far = kvtest::MakeSampleBoxFrame();
    far->Frame.OriginX += 6000;
    far->Frame.OriginY += 3000;
    w->Document.AxisSets.Add(far.release());
    w->Document.CurrentNo = 1;
    w->Document.Current = w->Document.AxisSets[1];
    w->CurrentOnly = 1;
    w->Settings.WMFMargin = 60;

    TRect extent(0, 0, 0, 0);
    TDC none;
    ::DrawGraph(w->Document.AxisSets, OUT_EXTENT, none, nullptr, &extent);
    ASSERT_GT(extent.right - extent.left, 6000);
    const ClipboardPictureGeometry g = ClipboardPictureFor(extent, 60, w->Document.Env->SheetRect());

    kv::ScriptedMessageBoxes boxes;
    EXPECT_TRUE(w->ProcessCommand(CM_COPYTOCLIPBOARD));
    EXPECT_TRUE(boxes.Shown().empty());
    EXPECT_EQ(w->Document.Modified, 0);

    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(mime, nullptr);
    ASSERT_TRUE(mime->hasFormat(MetafileMimeType));
    const QByteArray wmf = mime->data(MetafileMimeType);
    kv::wmf::Metafile parsed;
    std::string error;
    ASSERT_TRUE(kv::wmf::ParseMetafile(wmf.constData(), std::size_t(wmf.size()), &parsed, &error)) << error;
    EXPECT_TRUE(parsed.placeable);
    EXPECT_EQ(parsed.box.unitsPerInch, 1440);
    EXPECT_EQ(parsed.box.right - parsed.box.left, g.Window.right - g.Window.left);
    EXPECT_EQ(parsed.box.bottom - parsed.box.top, g.Window.bottom - g.Window.top);
    bool ext = false, org = false;
    int drawing = 0;
    for (const kv::wmf::Record& r : parsed.records) {
        // Parameters are stored in the reverse order of the call's arguments.
        if (r.function == kv::wmf::META_SETWINDOWEXT) {
            ext = true;
            EXPECT_EQ(r.Int(1), g.Window.right - g.Window.left);
            EXPECT_EQ(r.Int(0), g.Window.bottom - g.Window.top);
        } else if (r.function == kv::wmf::META_SETWINDOWORG) {
            org = true;
            EXPECT_EQ(r.Int(1), g.Window.left);
            EXPECT_EQ(r.Int(0), g.Window.top);
        } else if (r.function == kv::wmf::META_POLYLINE || r.function == kv::wmf::META_LINETO ||
                   r.function == kv::wmf::META_EXTTEXTOUT || r.function == kv::wmf::META_TEXTOUT) {
            ++drawing;
        }
    }
    EXPECT_TRUE(ext);
    EXPECT_TRUE(org);
    EXPECT_GT(drawing, 10);

    ASSERT_TRUE(mime->hasImage());
    ASSERT_TRUE(mime->hasFormat("image/png"));
    QImage image;
    ASSERT_TRUE(image.loadFromData(mime->data("image/png"), "PNG"));
    // The image covers the picture at its resolution: its physical width is the
    // window's width in twips.
    const double inches = double(image.width()) / (image.dotsPerMeterX() * 0.0254);
    EXPECT_NEAR(inches * 1440, g.Window.right - g.Window.left, 20);
    int dark = 0;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            if (qGray(image.pixel(x, y)) < 128) ++dark;
    EXPECT_GT(dark, 50);
}

TEST_F(ClipboardCommands, PictureBeyondTheMetafileGoesAsTheImageAloneWithAMessage) {
    // Far off the sheet, but no wider than 16 bits hold: a metafile.
    w->Document.Current->Frame.OriginX = 40000;
    {
        kv::ScriptedMessageBoxes boxes;
        w->CmCopyToClipboard();
        EXPECT_TRUE(boxes.Shown().empty());
        const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
        ASSERT_NE(mime, nullptr);
        EXPECT_TRUE(mime->hasFormat(MetafileMimeType));
    }
    // A frame taller than 16 bits hold on a sheet taller still.
    w->Document.Current->Frame.OriginX = 1000;
    w->Document.Env->PaperHeight = 50000;
    w->Document.Current->Frame.FrameLengthY = 34000;
    kv::ScriptedMessageBoxes boxes;
    w->CmCopyToClipboard();
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text, kv::LoadString(1404));
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(mime, nullptr);
    EXPECT_FALSE(mime->hasFormat(MetafileMimeType));
    EXPECT_TRUE(mime->hasImage());
}

TEST_F(ClipboardCommands, EscapeWaitingStopsTheCopyWithTheInterruptMessage) {
    w->show();
    QCoreApplication::processEvents();
    SetClipboardText("kept");
    QCoreApplication::postEvent(w->ClientWidget(), new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    kv::ScriptedMessageBoxes boxes;
    w->CmCopyToClipboard();
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text, kv::LoadString(108));
    EXPECT_EQ(boxes.Shown()[0].flags, MB_OK | MB_ICONSTOP);
    // Nothing was drawn yet: the clipboard keeps what it held.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "kept");
}

TEST_F(ClipboardCommands, PastedNumbersBecomeASeriesReadFromTheChosenFile) {
    const QString text = "1\t10\r\n2\t40\r\n3\t90\r\n";
    SetClipboardText(text);
    const std::string path = Path("pasted.dat");
    const double endBefore = w->Document.Current->LeftAxis.RangeEnd;
    Paste(path);

    EXPECT_EQ(request.kind, kv::FileDialogKind::Save);
    EXPECT_EQ(request.title, "Save Data from clipboard");
    ASSERT_EQ(request.filters.size(), 1u);
    EXPECT_EQ(request.filters[0].description, "(*.dat)");
    EXPECT_EQ(request.filters[0].pattern, "*.dat");
    EXPECT_EQ(request.defExt, "dat");
    EXPECT_TRUE(request.flags & OFN_OVERWRITEPROMPT);

    EXPECT_EQ(Contents(path), text.toStdString());
    ASSERT_EQ(Count(), 1);
    const TPlot& plot = *w->Document.Current->PlotList[1];
    EXPECT_EQ(std::string(plot.DataFileName), path);
    ASSERT_EQ(plot.YData.GetItemsInContainer(), 3);
    EXPECT_EQ(plot.YData[2].Value, 90);
    // The axis set had no series: it is scaled to the data.
    EXPECT_NE(w->Document.Current->LeftAxis.RangeEnd, endBefore);
    EXPECT_GE(w->Document.Current->LeftAxis.RangeEnd, 90);
    EXPECT_EQ(w->Document.Modified, 1);

    // Into a set that has series: no autoscale.
    w->Document.Current->LeftAxis.RangeEnd = 5;
    SetClipboardText("1 1000\n2 2000\n");
    Paste(Path("second.dat"));
    EXPECT_EQ(Count(), 2);
    EXPECT_EQ(w->Document.Current->LeftAxis.RangeEnd, 5);
}

TEST_F(ClipboardCommands, TextIsWrittenUpToItsFirstNulInTheDocumentsCodePage) {
    SetClipboardText(QString::fromUtf8("' 測定\n1 2\n3 4\n") + QChar(0) + "garbage\xff");
    const std::string path = Path("nul.dat");
    Paste(path);
    EXPECT_EQ(Contents(path), *kv::Utf8ToCp932("' 測定\n1 2\n3 4\n"));
    EXPECT_EQ(Count(), 1);

    // An empty text is still text: the file is made empty and goes to the reading
    // dialog, whose Cancel then takes it away again.
    SetClipboardText("");
    const std::string empty = Path("empty.dat");
    std::string seen = "not read";
    {
        kv::ScriptedFileDialogs files;
        files.Choose({empty});
        kv::ScriptedMessageBoxes boxes;
        ModalScript script;
        script.Then(kReadDialog, [&](PDialog& d) {
            seen = QFile::exists(QString::fromStdString(empty)) ? Contents(empty) : "missing";
            ModalScript::Cancel()(d);
        });
        w->PasteDataFromClipboard();
        EXPECT_TRUE(boxes.Shown().empty());
    }
    EXPECT_EQ(seen, "");
    EXPECT_FALSE(QFile::exists(QString::fromStdString(empty)));
    EXPECT_EQ(Count(), 1);
}

TEST_F(ClipboardCommands, CancelledReadingDeletesTheNewFileAndRestoresAReplacedOne) {
    SetClipboardText("1 2\n");
    const std::string fresh = Path("fresh.dat");
    Paste(fresh, false);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(fresh)));
    EXPECT_EQ(Count(), 0);
    EXPECT_EQ(w->Document.Modified, 0);

    // A file the user chose to replace comes back as it was.
    const std::string old = Path("old.dat");
    std::ofstream(old) << "5 6\n7 8\n";
    Paste(old, false);
    EXPECT_EQ(Contents(old), "5 6\n7 8\n");
    EXPECT_EQ(FilesInDir(), 1);

    // Replaced for good once the series is in; nothing is left beside it.
    Paste(old, true);
    EXPECT_EQ(Contents(old), "1 2\n");
    EXPECT_EQ(FilesInDir(), 1);
    EXPECT_EQ(Count(), 1);

    // A name that is a symbolic link, to a file or to none yet, is still that
    // link afterwards.
    KVTEST_SKIP_UNLESS_FOLDER_CAN(SymbolicLinks);
    const std::string other = Path("elsewhere.dat");
    for (const bool target : {false, true}) {
        SCOPED_TRACE(target ? "a link to a file" : "a link to no file yet");
        QFile::remove(QString::fromStdString(other));
        if (target) std::ofstream(other) << "9 9\n";
        const std::string link = Path("link.dat");
        QFile::remove(QString::fromStdString(link));
        ASSERT_TRUE(QFile::link(QString::fromStdString(other), QString::fromStdString(link)));
        Paste(link, false);
        EXPECT_EQ(QFileInfo(QString::fromStdString(link)).symLinkTarget().toStdString(), other);
        EXPECT_EQ(QFile::exists(QString::fromStdString(other)), target);
        if (target) {
            EXPECT_EQ(Contents(other), "9 9\n");
        }
    }
    EXPECT_EQ(Count(), 1);
}

// Waits for the clock that stamps a file's changes to move on, so that the next
// change gives the file another change time, also where those times are coarse.
void NextTick() {
    struct timespec start {}, now {};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &start);
    do {
        QThread::usleep(500);
        ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    } while (now.tv_sec == start.tv_sec && now.tv_nsec == start.tv_nsec);
}

// Where the file system makes no rename that leaves a taken name (NTFS through its
// user-space driver), a new name takes the pasted file as a second name, and the
// first one goes; a file system in user space then answers a plain look at the
// name with what it found while both names were there, its count of names and its
// change time from before. The paste knows the file it left all the same: a
// cancelled reading takes it away, and nothing is left beside the name.
TEST_F(ClipboardCommands, ACancelledPasteTakesAwayTheFileItGaveANewNameAsASecondName) {
    KVTEST_SKIP_UNLESS_FOLDER_CAN(HardLinks);
    SetClipboardText("1 2\n3 4\n");
    const std::string folder = std::filesystem::canonical(dir.path().toStdString()).string();
    const std::string path = folder + "/fresh.dat";
    std::vector<std::string> log;
    {
        kvtest::FaultyDisk disk;
        disk.RenamesOnlyOver(folder);
        disk.AnswersFromCache(folder);
        // Each step at a later tick: the second name's going changes the file's
        // change time.
        for (int n = 1; n <= 64; ++n) disk.At(n, NextTick);
        disk.Arm(0, kvtest::Fault::None);
        kv::ScriptedMessageBoxes boxes;
        Paste(path, false);
        EXPECT_TRUE(boxes.Shown().empty());
        log = disk.Log();
    }
    ASSERT_NE(std::find(log.begin(), log.end(), "Link " + path), log.end()) << ::testing::PrintToString(log);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path))) << "the pasted file stays";
    EXPECT_EQ(FilesInDir(), 0);
    EXPECT_EQ(Count(), 0);
}

// A chain of more symbolic links than the system follows (no loop) names no file:
// the paste is refused as for links that lead round in a circle, whether or not a
// file is at the chain's end, and every link stays.
TEST_F(ClipboardCommands, AChainOfLinksTheSystemDoesNotFollowIsRefusedAndStays) {
    KVTEST_SKIP_UNLESS_FOLDER_CAN(SymbolicLinks);
    SetClipboardText("1 2\n");
    for (const bool end : {true, false}) {
        SCOPED_TRACE(end ? "the chain's end a file" : "no file at the chain's end");
        QTemporaryDir chain;
        ASSERT_TRUE(chain.isValid());
        const auto name = [&](int i) { return chain.filePath(QString("c%1.dat").arg(i)).toStdString(); };
        for (int i = 0; i < 41; ++i)
            ASSERT_EQ(::symlink(("c" + std::to_string(i + 1) + ".dat").c_str(), name(i).c_str()), 0);
        if (end) std::ofstream(name(41)) << "5 6\n";
        const auto before = kvtest::Snapshot(chain.path().toStdString());
        kv::ScriptedFileDialogs files;
        files.Choose({name(0)});
        kv::ScriptedMessageBoxes boxes;
        // A paste that went on would read the file in a dialog: cancelled.
        bool read = false;
        QTimer cancel;
        QObject::connect(&cancel, &QTimer::timeout, [&read] {
            if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                read = true;
                d->reject();
            }
        });
        cancel.start(5);
        w->PasteDataFromClipboard();
        cancel.stop();
        EXPECT_FALSE(read);
        ASSERT_EQ(boxes.Shown().size(), 1u);
        EXPECT_EQ(boxes.Shown()[0].text, kv::LoadString(26));
        EXPECT_EQ(kvtest::Snapshot(chain.path().toStdString()), before);
        EXPECT_EQ(Count(), 0);
    }
}

// Another program acts on the file a write commits (from) as the commit renames
// it onto the name (path), or trades the two names: `act` does it (told which
// step it is), and says how that step ends. afterTheStep: it acts instead just
// before the operation that follows that step (the step and the writer's look
// at both its sides done), told that operation.
class AtTheCommit : public kv::fileops::Interceptor {
public:
    using Act = std::function<kv::fileops::Verdict(kv::fileops::Op op, const char* from, const char* path)>;
    AtTheCommit(std::string name, Act act, bool afterTheStep = false)
        : name_(std::move(name)), act_(std::move(act)), afterTheStep_(afterTheStep),
          previous_(kv::fileops::Intercept(this)) {}
    ~AtTheCommit() override { kv::fileops::Intercept(previous_); }
    AtTheCommit(const AtTheCommit&) = delete;
    AtTheCommit& operator=(const AtTheCommit&) = delete;

    bool Done() const { return done_; }

    kv::fileops::Verdict Before(kv::fileops::Op op, const char* path, const char* from) override {
        // (Where the file system refuses a rename that leaves a taken name alone,
        // a second name made right after it is the step.)
        const bool step = ((op == kv::fileops::Op::Rename || op == kv::fileops::Op::RenameNoReplace ||
                            op == kv::fileops::Op::Exchange) &&
                           std::filesystem::path(path).filename() == std::filesystem::path(name_).filename()) ||
                          (afterTheStep_ && op == kv::fileops::Op::Link && path == name_);
        // Looks are the writer's own judgement of the step, which the act follows.
        if (op == kv::fileops::Op::Look) return {};
        if (pending_ && !step) {
            pending_ = false;
            // A step the file system refused (the exchange, or the rename that
            // replaces nothing, on a file system in user space: EINVAL) put
            // nothing under the name: the step is still to come (the rename, or
            // the second name, that follows).
            struct stat now {};
            if (stepFile_ && (::lstat(name_.c_str(), &now) != 0 || now.st_dev != stepFile_->st_dev ||
                              now.st_ino != stepFile_->st_ino))
                return {};
            done_ = true;
            return act_(op, from, path);
        }
        if (done_ || !step) return {};
        // The step goes as it goes (a file system without the exchange: the
        // rename that follows is the step).
        if (afterTheStep_) {
            pending_ = true;
            struct stat written {};
            stepFile_.reset();
            if (from && ::lstat(from, &written) == 0) stepFile_ = written;
            return {};
        }
        const kv::fileops::Verdict v = act_(op, from, path);
        // A file system without the exchange: the rename that follows is the step.
        done_ = !(op == kv::fileops::Op::Exchange && v.kind == kv::fileops::Verdict::Fail && v.error == EINVAL);
        return v;
    }

private:
    std::string name_;
    Act act_;
    bool afterTheStep_;
    kv::fileops::Interceptor* previous_;
    bool done_ = false, pending_ = false;
    std::optional<struct stat> stepFile_;  // what the pending step was to put under the name
};

// It writes as many bytes of its own into the written file as the commit renames
// it, and sets its modification time back: the file then has the size and times
// the writer knows it by, and only its bytes tell.
kv::fileops::Verdict WriteAsManyIntoTheFile(const std::string& theirs, const char* from) {
    const int fd = ::open(from, O_WRONLY | O_CLOEXEC);
    struct stat st{};
    EXPECT_EQ(::fstat(fd, &st), 0);
    EXPECT_EQ(st.st_size, off_t(theirs.size()));
    EXPECT_EQ(::pwrite(fd, theirs.data(), theirs.size(), 0), ssize_t(theirs.size()));
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    EXPECT_EQ(::futimens(fd, times), 0);
    ::close(fd);
    return {};
}

TEST_F(ClipboardCommands, WhatAnotherProgramDidToTheNameMeanwhileStaysWhenNoSeriesComesOfIt) {
    // While the reading dialog is open another program renames its own file onto
    // the chosen name, writes into the paste's file, or removes the name; or it
    // renames its file there right after the paste's file took the name, so that
    // the paste never knows the name for its own. The paste then ends without a
    // series, cancelled or with a reading that fails (the other program's bytes
    // have one column). What the other program left under the name stays. The
    // file the paste replaced comes back only under a name that was removed; else
    // its content stays under the second name it was kept under, and a message
    // names that file, with the stop icon of every message of the paste. Where
    // the other program wrote as many bytes into the paste's file and its times
    // are as the paste left them (a file system whose times are coarse, or a
    // program that set them back), the bytes are what tell.
    enum class Other { Renames, Writes, WritesAsMany, Removes, RenamesAtTheCommit, WritesAsManyAtTheCommit };
    struct Case {
        const char* what;
        const char* old;  // the file the name held before the paste; null: none
        bool read;        // OK in the reading dialog, else Cancel
        Other other = Other::Renames;
    };
    const char* old = "5 6\n7 8\n";
    const Case cases[] = {
        {"a new name, a file renamed onto it, cancelled", nullptr, false},
        {"a replaced file, a file renamed onto it, cancelled", old, false},
        {"a new name, a file renamed onto it, reading failed", nullptr, true},
        {"a replaced file, a file renamed onto it, reading failed", old, true},
        {"a new name, written into, cancelled", nullptr, false, Other::Writes},
        {"a replaced file, written into, cancelled", old, false, Other::Writes},
        {"a replaced file, written into, reading failed", old, true, Other::Writes},
        {"a new name, as many bytes written into it, cancelled", nullptr, false, Other::WritesAsMany},
        {"a replaced file, as many bytes written into it, cancelled", old, false, Other::WritesAsMany},
        {"a replaced file, the name removed, cancelled", old, false, Other::Removes},
        {"a new name, a file renamed onto it at the commit, cancelled", nullptr, false,
         Other::RenamesAtTheCommit},
        {"a replaced file, a file renamed onto it at the commit, cancelled", old, false,
         Other::RenamesAtTheCommit},
        {"a replaced file, a file renamed onto it at the commit, reading failed", old, true,
         Other::RenamesAtTheCommit},
        {"a new name, as many bytes written into it at the commit, its time set back, cancelled", nullptr, false,
         Other::WritesAsManyAtTheCommit},
        {"a replaced file, as many bytes written into it at the commit, its time set back, cancelled", old, false,
         Other::WritesAsManyAtTheCommit},
        {"a replaced file, as many bytes written into it at the commit, its time set back, reading failed", old,
         true, Other::WritesAsManyAtTheCommit},
    };
    const std::string pasted = "1 2\n3 4\n";
    SetClipboardText(QString::fromStdString(pasted));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The old file comes back under a removed name as a second name of it.
        if (c.other == Other::Removes && !kvtest::PartCan(kvtest::Need::HardLinks)) continue;
        if (c.other == Other::WritesAsManyAtTheCommit && !kvtest::PartCan(kvtest::Need::SettingTimes)) continue;
        const std::string path = Path("chosen.dat");
        // One column: a reading of two fails.
        const bool asMany = c.other == Other::WritesAsMany || c.other == Other::WritesAsManyAtTheCommit;
        const std::string theirs = asMany ? "1\n2\n3\n4\n" : "1\n2\n3\n";
        ASSERT_EQ(theirs.size() == pasted.size(), asMany);
        if (c.old) std::ofstream(path, std::ios::binary) << c.old;
        kv::ScriptedFileDialogs files;
        files.Choose({path});
        kv::ScriptedMessageBoxes boxes;
        const std::string made = Path("theirs.tmp");
        std::optional<AtTheCommit> atCommit;
        if (c.other == Other::RenamesAtTheCommit) {
            std::ofstream(made, std::ios::binary) << theirs;
            // Right after the commit put the written file under the name, and
            // the writer looked at what went there and what came aside.
            atCommit.emplace(
                path,
                [&made, &path](kv::fileops::Op, const char*, const char*) {
                    EXPECT_EQ(std::rename(made.c_str(), path.c_str()), 0);
                    return kv::fileops::Verdict{};
                },
                true);
        }
        if (c.other == Other::WritesAsManyAtTheCommit)
            atCommit.emplace(path, [&theirs](kv::fileops::Op, const char* from, const char*) {
                return WriteAsManyIntoTheFile(theirs, from);
            });
        {
            ModalScript script;
            script.Then(kReadDialog, [&](PDialog& d) {
                EXPECT_EQ(Contents(path), atCommit ? theirs : pasted);
                switch (c.other) {
                case Other::RenamesAtTheCommit:
                case Other::WritesAsManyAtTheCommit:
                    EXPECT_TRUE(atCommit->Done());
                    break;
                case Other::Renames:
                    std::ofstream(made, std::ios::binary) << theirs;
                    EXPECT_EQ(std::rename(made.c_str(), path.c_str()), 0);
                    break;
                case Other::WritesAsMany:
                    // Past the clock's step: only the file's times tell.
                    QThread::msleep(30);
                    [[fallthrough]];
                case Other::Writes:
                    std::ofstream(path, std::ios::binary | std::ios::trunc) << theirs;
                    break;
                case Other::Removes:
                    EXPECT_EQ(std::remove(path.c_str()), 0);
                    break;
                }
                (c.read ? ModalScript::Ok() : ModalScript::Cancel())(d);
            });
            w->PasteDataFromClipboard();
        }
        atCommit.reset();
        EXPECT_EQ(Count(), 0);
        EXPECT_EQ(Contents(path), c.other == Other::Removes ? c.old : theirs);
        std::vector<std::string> names;
        // The old file kept beside the name, under a temporary name.
        std::string kept;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path().toStdString())) {
            names.push_back(entry.path().filename().string());
            if (names.back().front() != '.') continue;
            EXPECT_TRUE(kvtest::IsTemporaryName(entry.path().string())) << names.back();
            EXPECT_TRUE(entry.is_regular_file()) << names.back();
            kept = entry.path().string();
        }
        std::sort(names.begin(), names.end());
        const bool keeps = c.old && c.other != Other::Removes;
        EXPECT_EQ(names.size(), keeps ? 2u : 1u);
        EXPECT_TRUE(std::find(names.begin(), names.end(), "chosen.dat") != names.end());
        std::vector<std::string> told;
        if (c.read) told.push_back(kv::LoadString(35));
        if (keeps) {
            EXPECT_EQ(Contents(kept), c.old);
            told.push_back(kv::Format(kv::LoadString(1425).c_str(), kept.c_str()));
        }
        std::vector<std::string> shown;
        for (const auto& b : boxes.Shown()) {
            shown.push_back(b.text);
            EXPECT_EQ(b.flags, MB_OK | MB_ICONSTOP) << b.text;
        }
        EXPECT_EQ(shown, told);
        for (const std::string& name : names) std::filesystem::remove_all(Path(name.c_str()));
    }
}

TEST_F(ClipboardCommands, FailuresAreToldAndWriteNothing) {
    struct Case {
        const char* what;
        std::function<void()> prepare;
        std::string path;
        int message;  // 0: none
    };
    const std::string longName = Path(std::string(300, 'a') + ".dat");
    const Case cases[] = {
        {"image only",
         [] {
             QImage img(4, 4, QImage::Format_RGB32);
             img.fill(Qt::red);
             QGuiApplication::clipboard()->setImage(img);
         },
         Path("img.dat"), 40},
        {"name beyond the document's path field", [] { SetClipboardText("1 2\n"); }, longName, 1161},
        {"folder that does not exist", [] { SetClipboardText("1 2\n"); }, Path("none/x.dat"), 26},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.prepare();
        kv::ScriptedFileDialogs files;
        files.Choose({c.path});
        kv::ScriptedMessageBoxes boxes;
        w->PasteDataFromClipboard();
        ASSERT_EQ(boxes.Shown().size(), 1u);
        EXPECT_EQ(boxes.Shown()[0].text, kv::LoadString(c.message));
        EXPECT_EQ(boxes.Shown()[0].flags, MB_OK | MB_ICONSTOP);
        EXPECT_EQ(FilesInDir(), 0);
        EXPECT_EQ(Count(), 0);
    }
    // A cancelled save dialog ends quietly.
    SetClipboardText("1 2\n");
    kv::ScriptedFileDialogs files;
    files.Cancel();
    kv::ScriptedMessageBoxes boxes;
    w->PasteDataFromClipboard();
    EXPECT_TRUE(boxes.Shown().empty());
    EXPECT_EQ(FilesInDir(), 0);
}

TEST_F(ClipboardCommands, ShowHideAndOptionsDialogs) {
    w->Document.Current->PlotList.Add(kvtest::MakeSampleSeries(3).release());
    w->TextSelected = 1;
    {
        ModalScript script;
        script.Then(19, ModalScript::Cancel());
        w->ProcessCommand(CM_SHOWHIDE);
    }
    EXPECT_EQ(w->Document.Modified, 0);
    EXPECT_EQ(w->TextSelected, 1);
    {
        ModalScript script;
        script.Then(19, ModalScript::Ok());
        w->ProcessCommand(CM_SHOWHIDE);
    }
    EXPECT_EQ(w->Document.Modified, 1);
    EXPECT_EQ(w->TextSelected, 0);

    // Options belong to the profile, not the document; the handle size takes
    // effect at the present zoom, the drive in the data-file reader and the
    // precision in the read-out formats.
    w->Document.Modified = 0;
    w->Settings.DataPrecision = 1;
    w->SetReadoutFormat();
    w->UpdateWindow();
    const int before = w->HandleSize;
    {
        ModalScript script;
        script.Then(20, [](PDialog& d) {
            d.Control<PEdit>(101)->setText("30");
            d.Control<PComboBox>(102)->SetSelIndex(6);  // G:
            d.Control<PComboBox>(108)->SetSelIndex(0);  // short read-outs
            ModalScript::Ok()(d);
        });
        w->ProcessCommand(CM_OPTIONS);
    }
    EXPECT_EQ(w->Settings.HandleSizeSetting, 30);
    EXPECT_NE(w->HandleSize, before);
    EXPECT_STREQ(w->Settings.DataDrive, "G:");
    EXPECT_STREQ(GetDataDrive(), "G:");
    ::SetDataDrive("A:");
    EXPECT_STREQ(w->PlotReadoutFormat, "[ %s ] %%i=%d %%c=%d (%G, %G)");
    EXPECT_STREQ(w->WatchReadoutFormat, "X=%G Y=%G");
    EXPECT_EQ(w->Document.Modified, 0);
    EXPECT_TRUE(w->GetInvalidRegion().contains(QRect(0, 0, 800, 600)));
}

TEST_F(ClipboardCommands, AnEditedInformationTextMarksTheGraph) {
    auto plot = kvtest::MakeSampleSeries(3);
    plot->Info = "old";
    {
        ModalScript script;
        script.Then(26, [](PDialog& d) {
            auto* edit = d.findChild<QPlainTextEdit*>();
            ASSERT_NE(edit, nullptr);
            edit->setPlainText("new note");
            ModalScript::Press(2)(d);
        });
        w->ShowSeriesInfo(plot.get());
    }
    EXPECT_EQ(plot->Info, "new note");
    EXPECT_EQ(w->Document.Modified, 1);

    // A memory series has no file for the editor.
    plot->IsFileData = 0;
    kv::ScriptedMessageBoxes boxes;
    w->EditDataFile(plot.get());
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text, kv::LoadString(41));
}

}  // namespace
