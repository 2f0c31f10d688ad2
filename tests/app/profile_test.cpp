// The profile: where it lies, the Window, History and Other sections written at a
// passed close check and read back at the next start; the history's rules.

#include "app_fixture.h"

#include "app/appenv.h"
#include "app/history.h"
#include "app/menus.h"
#include "platform/profile.h"
#include "support/helpers/fifo_watchdog.h"
#include "support/helpers/temp_folder.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QToolBar>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iostream>
#include <sstream>
#include <utility>

namespace {

using apptest::AppTest;

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The profile's path in the test's home folder.
std::string ProfileInHome() {
    return kv::app::ComputeProfilePath(std::getenv("HOME"), kv::app::LogonUserName(), "/nowhere/");
}

// Counts, through the kernel's file notifications, how often a file was read (opened
// to be read, and closed) and how often a new content took its name (a rename onto
// it, a second name given to a whole new file where the file system has no rename
// that leaves a taken name, or a write to it closed). A writer's lock holds the
// file found, and its new file past the rename, open for writing without writing
// through it: such a descriptor closed is neither.
class FileWatch {
public:
    explicit FileWatch(const std::string& path) {
        const std::size_t slash = path.rfind('/');
        name_ = path.substr(slash + 1);
        fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ok_ = fd_ >= 0 && ::inotify_add_watch(fd_, path.substr(0, slash).c_str(),
                                              IN_CLOSE_NOWRITE | IN_MODIFY | IN_MOVED_TO | IN_CREATE |
                                                  IN_CLOSE_WRITE) >= 0;
    }
    ~FileWatch() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool Ok() const { return ok_; }
    struct Counts {
        int reads = 0;
        int writes = 0;
    };
    // What happened since the last call.
    Counts Take() {
        Counts c;
        alignas(inotify_event) char buf[1 << 16];
        ssize_t n;
        while ((n = ::read(fd_, buf, sizeof buf)) > 0) {
            for (char* p = buf; p < buf + n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(p);
                if (e->len > 0 && name_ == e->name) {
                    if (e->mask & IN_CLOSE_NOWRITE) ++c.reads;
                    if (e->mask & IN_MODIFY) modified_ = true;
                    if (e->mask & (IN_MOVED_TO | IN_CREATE)) ++c.writes;
                    if (e->mask & IN_CLOSE_WRITE) c.writes += std::exchange(modified_, false) ? 1 : 0;
                }
                p += sizeof(inotify_event) + e->len;
            }
        }
        return c;
    }

private:
    int fd_ = -1;
    bool ok_ = false;
    bool modified_ = false;  // written to under the name since it was last closed after a write
    std::string name_;
};

TEST(ProfilePath, HomeDirectoryElseProgramDirectory) {
    using kv::app::ComputeProfilePath;
    EXPECT_EQ(ComputeProfilePath("/home/user1", "user1", "/opt/k/"), "/home/user1/user1.korvida");
    // The separator is always put in, as a root home shows.
    EXPECT_EQ(ComputeProfilePath("/", "user1", "/opt/k/"), "//user1.korvida");
    EXPECT_EQ(ComputeProfilePath("", "user1", "/opt/k/"), "/opt/k/user1.korvida");
    EXPECT_EQ(ComputeProfilePath(nullptr, "user1", "/opt/k/"), "/opt/k/user1.korvida");
    // No fixed field: a long home directory is kept whole.
    const std::string home = "/" + std::string(400, 'h');
    EXPECT_EQ(ComputeProfilePath(home.c_str(), "u", "/opt/k/"), home + "/u.korvida");
    EXPECT_FALSE(kv::app::LogonUserName().empty());
}

TEST(History, EntriesMoveAsTheFilesAreUsed) {
    using kv::app::History;
    History h{"a", "b", "c", "d", "e"};
    kv::app::PushHistory(h, "c");
    EXPECT_EQ(h, (History{"c", "a", "b", "d", "e"}));
    kv::app::PushHistory(h, "c");
    EXPECT_EQ(h, (History{"c", "a", "b", "d", "e"}));
    kv::app::PushHistory(h, "f");
    EXPECT_EQ(h, (History{"f", "c", "a", "b", "d"}));
    // The last of several equal entries moves; the other stays where it was.
    History dup{"1", "x", "3", "x", "5"};
    kv::app::PushHistory(dup, "x");
    EXPECT_EQ(dup, (History{"x", "1", "x", "3", "5"}));
    // A drive letter is kept in upper case; other letters are compared exactly.
    History drives{"C:\\g\\a.kv3", "", "", "", ""};
    kv::app::PushHistory(drives, "c:\\g\\a.kv3");
    EXPECT_EQ(drives, (History{"C:\\g\\a.kv3", "", "", "", ""}));
    kv::app::PushHistory(drives, "C:\\G\\a.kv3");
    EXPECT_EQ(drives, (History{"C:\\G\\a.kv3", "C:\\g\\a.kv3", "", "", ""}));
    EXPECT_EQ(kv::app::HistoryMenuText(3, ""), "&3.");
}

TEST(History, GraphFileExtension) {
    for (const char* yes : {"a.kv3", "/d/A.KV3", "C:\\x\\y.kv3"}) EXPECT_TRUE(kv::app::IsGraphFile(yes)) << yes;
    for (const char* no : {"a.Kv3", "a.kV3", "a.kv3~", "a.kv", "kv3", "d.kv3/x", ""})
        EXPECT_FALSE(kv::app::IsGraphFile(no)) << no;
}

// The history a close check writes: the copy's own where the profile holds what
// it read or last wrote there, else the names it used since in front of what the
// profile holds, each once.
TEST(History, ACloseCheckPutsItsNamesInFrontOfWhatAnotherCopyWrote) {
    using kv::app::History;
    // A profile edited to hold x twice: the copy's own entries, grown by the
    // Part's rule, differ from its used names put on what it read.
    const History base{"a", "x", "b", "x", "c"};
    History shown = base;
    kv::app::UsedNames used;
    for (const char* name : {"x", "y", "x"}) {
        kv::app::PushHistory(shown, name);
        kv::app::NoteUsed(used, name);
    }
    ASSERT_EQ(shown, (History{"x", "y", "x", "a", "b"}));
    struct Case {
        const char* what;
        History stored;
        History merged;
    };
    const Case cases[] = {
        {"nobody else wrote", base, shown},
        {"another copy opened n and m", {"m", "n", "a", "b", "c"}, {"x", "y", "m", "n", "a"}},
        {"a name both opened", {"y", "m", "a", "b", "c"}, {"x", "y", "m", "a", "b"}},
    };
    for (const Case& c : cases) EXPECT_EQ(kv::app::MergeHistory(c.stored, base, shown, used), c.merged) << c.what;

    // Each name once, the latest use last; only the last five can count.
    for (const char* name : {"c:\\1.kv3", "2", "3", "C:\\1.kv3", "4", "5", "6"}) kv::app::NoteUsed(used, name);
    EXPECT_EQ(used, (kv::app::UsedNames{"3", "C:\\1.kv3", "4", "5", "6"}));
}

TEST_F(AppTest, WithoutAProfileEverySettingTakesItsDefault) {
    Start();
    TChartWindow* w = chart();
    EXPECT_EQ(w->Settings.HandleSizeSetting, 10);
    EXPECT_EQ(w->Settings.DataHitAlgorithm, 1);
    EXPECT_STREQ(w->Settings.DataDrive, "A:");
    EXPECT_STREQ(w->Settings.Editor, "");
    EXPECT_EQ(w->Settings.ReloadDataBeforePlot, 0);
    EXPECT_EQ(w->Settings.AutoScaleMargin, 10);
    EXPECT_EQ(w->Settings.WMFMargin, 60);
    EXPECT_EQ(w->Settings.DataPrecision, 0);
    EXPECT_EQ(w->ManualRefresh, 0);
    EXPECT_EQ(w->Settings.HeaderType + w->Settings.HeaderPosition + w->Settings.FooterType +
                  w->Settings.FooterPosition,
              0);
    EXPECT_TRUE(app->Frame->CommandBar()->isVisibleTo(app->Frame));
    for (const std::string& e : app->History) EXPECT_EQ(e, "");

    // The first passed close check writes every section.
    ASSERT_TRUE(app->Frame->close());
    const std::string text = ReadAll(app->ProfilePath());
    for (const char* section : {"[Window]", "[History]", "[Other]", "[Axis]", "[LAxis]", "[TAxis]", "[RAxis]",
                                "[PlotStyle]", "[MemoryPlotStyle]", "[Text]", "[Parts]"})
        EXPECT_NE(text.find(section), std::string::npos) << section;
    // Five free history entries are five empty values.
    for (int k = 1; k <= 5; ++k) {
        const std::string key = "file" + std::to_string(k) + "=";
        const auto at = text.find(key);
        ASSERT_NE(at, std::string::npos) << k;
        const char next = text[at + key.size()];
        EXPECT_TRUE(next == '\r' || next == '\n') << k;
    }
}

TEST_F(AppTest, EveryWindowHistoryAndOtherValueComesBack) {
    Start();
    TChartWindow* w = chart();
    w->Settings.HandleSizeSetting = 30;
    w->Settings.DataHitAlgorithm = 3;
    w->SetDataDrive("D:");
    lstrcpynA(w->Settings.Editor, "/usr/bin/editor --flag", sizeof w->Settings.Editor);
    w->ManualRefresh = 1;
    w->Settings.HeaderType = 2;
    w->Settings.HeaderPosition = 1;
    w->Settings.FooterType = 1;
    w->Settings.FooterPosition = 2;
    w->Settings.ReloadDataBeforePlot = 1;
    w->Settings.AutoScaleMargin = 25;
    w->Settings.WMFMargin = 120;
    w->Settings.DataPrecision = 1;
    app->History = {"/g/one.kv3", "", "/g/three.kv3", "/g/four.kv3", "/g/five.kv3"};
    app->Frame->setGeometry(40, 50, 640, 480);
    Run(55530);  // the command bar hidden
    ASSERT_FALSE(app->Frame->CommandBar()->isVisibleTo(app->Frame));
    app->SaveSettings();
    Stop();

    Start();
    w = chart();
    EXPECT_EQ(w->Settings.HandleSizeSetting, 30);
    EXPECT_EQ(w->Settings.DataHitAlgorithm, 3);
    EXPECT_STREQ(w->Settings.DataDrive, "D:");
    EXPECT_STREQ(w->Settings.Editor, "/usr/bin/editor --flag");
    EXPECT_EQ(w->ManualRefresh, 1);
    EXPECT_TRUE(app->Frame->MenuAction(146)->isChecked());
    EXPECT_EQ(w->Settings.HeaderType, 2);
    EXPECT_EQ(w->Settings.HeaderPosition, 1);
    EXPECT_EQ(w->Settings.FooterType, 1);
    EXPECT_EQ(w->Settings.FooterPosition, 2);
    EXPECT_EQ(w->Settings.ReloadDataBeforePlot, 1);
    EXPECT_EQ(w->Settings.AutoScaleMargin, 25);
    EXPECT_EQ(w->Settings.WMFMargin, 120);
    EXPECT_EQ(w->Settings.DataPrecision, 1);
    EXPECT_EQ(app->History, (kv::app::History{"/g/one.kv3", "", "/g/three.kv3", "/g/four.kv3", "/g/five.kv3"}));
    EXPECT_EQ(app->Frame->MenuAction(137)->text().toStdString(), "&3./g/three.kv3");
    EXPECT_EQ(app->Frame->MenuAction(136)->text().toStdString(), "&2.");
    EXPECT_EQ(app->Frame->geometry(), QRect(40, 50, 640, 480));
    EXPECT_FALSE(app->Frame->CommandBar()->isVisibleTo(app->Frame));
    EXPECT_FALSE(app->Frame->MenuAction(55530)->isChecked());
}

// A graph named on the command line relative to the folder the program started
// in is found again through the history by a run started in another folder, which
// holds another file of that name. A backslash or a drive-like start is part of
// the name: the entry leads neither to the graph that "a/b.kv3" names nor to the
// other folder's file.
TEST_F(AppTest, AHistoryEntryOfARelativeNameReopensItsFileFromAnotherFolder) {
    for (const char* folder : {"a", "elsewhere/a"}) {
        std::filesystem::create_directories(PathIn(folder));
        WriteGraph(std::string(folder) + "/b.kv3", 4);
    }
    const bool anyName = kvtest::PartCan(kvtest::Need::AnyNameCharacter);
    for (const std::string name : {"G.KV3", "a\\b.kv3", "C:x.kv3"}) {
        SCOPED_TRACE(name);
        if (!anyName && name.find_first_of("\\:") != std::string::npos) continue;
        WriteGraph(name, 2);
        std::string full;
        {
            apptest::InFolder in(Dir());
            full = std::filesystem::current_path().string() + "/" + name;
            Start({name});
            ASSERT_EQ(chart()->FileName, name);
            ASSERT_TRUE(app->Frame->close());
            Stop();
        }
        apptest::InFolder elsewhere(PathIn("elsewhere"));
        WriteGraph("elsewhere/" + name, 3);
        Start();
        EXPECT_EQ(app->History[0], full);
        ASSERT_TRUE(Run(CM_HISTORY1));
        EXPECT_TRUE(boxes.Shown().empty());
        EXPECT_EQ(chart()->FileName, full);
        EXPECT_EQ(chart()->Document.AxisSets.GetItemsInContainer(), 2);
        Stop();
    }
}

// A graph whose name the profile cannot hold as one line ("a.kv3", a line break,
// "z.kv3": a legal name here) would come back at the next start as another
// file's name, the graph a.kv3 beside it, which File > 1 would then open.
// Whichever way such a graph is used, it is not remembered, as a name too long
// for the profile's field, and the history keeps what it held.
TEST_F(AppTest, AGraphNameThatIsNotOneLineOfTheProfileIsNotRemembered) {
    KVTEST_SKIP_UNLESS_FOLDER_CAN(AnyNameCharacter);
    struct Route {
        const char* what;
        std::function<void(const std::string&)> use;
    };
    const Route routes[] = {
        {"command line", [this](const std::string& n) { Start({n}); }},
        {"open",
         [this](const std::string& n) {
             Start();
             files.Choose({n});
             Run(CM_FILEOPEN);
         }},
        {"add",
         [this](const std::string& n) {
             Start();
             files.Choose({n});
             Run(CM_FILEADD);
         }},
        {"save as",
         [this](const std::string& n) {
             Start();
             files.Choose({n});
             Run(CM_FILESAVEAS);
         }},
        {"drop",
         [this](const std::string& n) {
             Start();
             app->EvDropFiles({n});
         }},
    };
    apptest::InFolder in(Dir());
    WriteGraph("a.kv3", 4);
    const std::string kept = WriteGraph("kept.kv3", 3);
    const kv::app::History history{kept, "", "", "", ""};
    Start();
    app->History = history;
    ASSERT_TRUE(app->Frame->close());
    Stop();

    for (const std::string name : {"a.kv3\nz.kv3", "a.kv3\rz.kv3", "a.kv3\r\nz.kv3"}) {
        for (const Route& r : routes) {
            SCOPED_TRACE(std::string(r.what) + " " + ::testing::PrintToString(name));
            WriteGraph(name, 2);
            r.use(name);
            // The graph was used: named after it, or added to the open one.
            EXPECT_TRUE(chart()->FileName == name || chart()->Document.AxisSets.GetItemsInContainer() == 3);
            EXPECT_TRUE(boxes.Shown().empty());
            EXPECT_EQ(app->History, history);
            EXPECT_EQ(app->Frame->MenuAction(CM_HISTORY1)->text().toStdString(), "&1." + kept);
            chart()->Document.Modified = 0;
            ASSERT_TRUE(app->Frame->close());
            Stop();

            Start();
            EXPECT_EQ(app->History, history);
            EXPECT_EQ(ReadAll(app->ProfilePath()).find("z.kv3"), std::string::npos);
            ASSERT_TRUE(Run(CM_HISTORY1));
            EXPECT_EQ(chart()->FileName, kept);
            EXPECT_EQ(chart()->Document.AxisSets.GetItemsInContainer(), 3);
            Stop();
        }
    }
}

TEST_F(AppTest, StoredValuesAreReadByTheirRules) {
    struct Case {
        const char* section;
        const char* key;
        const char* value;
    };
    const Case cases[] = {
        {"Window", "handlesize", "31"}, {"Window", "datadrive", "D:\\data"}, {"Window", "CommandBar", "abc"},
        {"Window", "left", "10"},       {"Window", "right", "10"},            {"Window", "top", "20"},
        {"Window", "bottom", "220"},
    };
    Start();
    const std::string profile = app->ProfilePath();
    Stop();
    for (const Case& c : cases) WritePrivateProfileStringA(c.section, c.key, c.value, profile.c_str());
    Start();
    EXPECT_EQ(chart()->Settings.HandleSizeSetting, 10);
    EXPECT_STREQ(chart()->Settings.DataDrive, "D:");
    EXPECT_FALSE(app->Frame->CommandBar()->isVisibleTo(app->Frame));
    // left equal to right: the frame keeps the size it had, not a width of 0.
    EXPECT_GT(app->Frame->width(), 0);
    Stop();
    WritePrivateProfileStringA("Window", "CommandBar", "2", profile.c_str());
    Start();
    EXPECT_TRUE(app->Frame->CommandBar()->isVisibleTo(app->Frame));
}

TEST_F(AppTest, StartUpReadsTheProfileOnceAndACloseCheckWritesItOnceWithoutParsing) {
    const std::string profile = ProfileInHome();
    FileWatch watch(profile);
    if (!watch.Ok()) GTEST_SKIP() << "the system gives no file notifications to count reads and writes with";
    Start();
    ASSERT_EQ(app->ProfilePath(), profile);
    ASSERT_TRUE(app->Frame->close());  // the first close check makes the file
    FileWatch::Counts c = watch.Take();
    EXPECT_EQ(c.writes, 1);
    Stop();

    // The file written moments ago may be read once more to compare its bytes
    // with those written; it is parsed at most once, and the close check that
    // follows parses nothing.
    std::uint64_t parses = kv::ProfileParseCount();
    Start();
    c = watch.Take();
    EXPECT_LE(c.reads, 1);
    EXPECT_EQ(c.writes, 0);
    EXPECT_LE(kv::ProfileParseCount() - parses, 1u);
    chart()->Settings.AutoScaleMargin = 33;
    chart()->Defaults.DefaultText.Font.lfHeight = 321;
    parses = kv::ProfileParseCount();
    ASSERT_TRUE(chart()->CanClose());
    EXPECT_EQ(kv::ProfileParseCount() - parses, 0u);
    c = watch.Take();
    EXPECT_LE(c.reads, 1);
    EXPECT_EQ(c.writes, 1);
    Stop();
    Start();
    EXPECT_EQ(chart()->Settings.AutoScaleMargin, 33);
}

// With one copy running, a close check leaves the profile as writing every
// setting would: values read in another form than the program writes them
// ("+10", a quoted face name, a handle size above 30) and missing keys are
// written, lines whose value is the program's stay as they stand, spacing and all.
TEST_F(AppTest, OneCopysCloseCheckWritesWhatWritingEverySettingWould) {
    Start();
    ASSERT_TRUE(app->Frame->close());
    const std::string profile = app->ProfilePath();
    const std::string first = ReadAll(profile);
    Stop();
    auto edited = [](std::string text, const std::vector<std::pair<std::string, std::string>>& edits) {
        for (const auto& [from, to] : edits) {
            const std::size_t at = text.find(from);
            if (at == std::string::npos) ADD_FAILURE() << "no " << from;
            else text.replace(at, from.size(), to);
        }
        return text;
    };
    const std::string odd =
        "; another tool's\n[Tool]\nSetting=1\n\n" +
        edited(first, {{"AutoScaleMargin=10\n", "AutoScaleMargin=+10\n"},
                       {"WMFMargin=60\n", ""},
                       {"datahitalgorithm=1\n", "  datahitalgorithm = 1  \n"},
                       {"handlesize=10\n", "handlesize=31\n"},
                       {"LabelFontFaceName=Times New Roman\n", "LabelFontFaceName=\"Times New Roman\"\n"}});
    std::ofstream(profile, std::ios::binary) << odd;
    const std::string graph = WriteGraph("g.kv3");
    Start({graph});
    ASSERT_TRUE(app->Frame->close());
    EXPECT_EQ(ReadAll(profile),
              edited(odd, {{"AutoScaleMargin=+10\n", "AutoScaleMargin=10\n"},
                           {"DataPrecision=0\n", "DataPrecision=0\nWMFMargin=60\n"},
                           {"handlesize=31\n", "handlesize=10\n"},
                           {"LabelFontFaceName=\"Times New Roman\"\n", "LabelFontFaceName=Times New Roman\n"},
                           {"file1=\n", "file1=" + graph + "\n"}}));
}

// A close check that could not write the profile leaves nothing of this copy's
// as written: the next one writes its settings and its history.
TEST_F(AppTest, WhatACloseCheckCouldNotWriteTheNextOneWrites) {
    KVTEST_SKIP_UNLESS_FOLDER_CAN(PermissionBits);  // the profile is made read-only
    Start();
    ASSERT_TRUE(app->Frame->close());
    const std::string profile = app->ProfilePath();
    Stop();
    const std::string graph = WriteGraph("g.kv3");
    Start({graph});
    chart()->Settings.AutoScaleMargin = 33;
    ASSERT_EQ(::chmod(profile.c_str(), 0444), 0);  // write-protected: refused, also to the superuser
    ASSERT_TRUE(app->Frame->close());
    ASSERT_EQ(GetPrivateProfileIntA("Other", "AutoScaleMargin", 0, profile.c_str()), 10u);
    ASSERT_EQ(::chmod(profile.c_str(), 0644), 0);
    ASSERT_TRUE(chart()->CanClose());
    Stop();
    Start();
    EXPECT_EQ(chart()->Settings.AutoScaleMargin, 33);
    EXPECT_EQ(app->History[0], graph);
}

// ---- Two copies of the program on one profile.

// The other copy, in a run of this test program started again as a child: the
// environment names the home of the profile and the graph it opens.
constexpr const char* kOtherCopyHome = "KVTEST_OTHER_COPY_HOME";
constexpr const char* kOtherCopyGraph = "KVTEST_OTHER_COPY_GRAPH";

// What the other copy does: starts with its graph named on the command line,
// changes two settings, tells "copy-started", and at the line "close" on its
// input closes, telling "copy-closed".
class OtherCopy : public AppTest {
public:
    void TestBody() override {
        const kvtest::ScopedEnv home("HOME", std::getenv(kOtherCopyHome));
        Start({std::getenv(kOtherCopyGraph)});
        chart()->Settings.AutoScaleMargin = 33;
        chart()->Settings.HeaderType = 2;
        std::printf("copy-started\n");
        std::fflush(stdout);
        std::string line;
        std::getline(std::cin, line);
        ASSERT_EQ(line, "close");
        ASSERT_TRUE(app->Frame->close());
        std::printf("copy-closed\n");
        std::fflush(stdout);
    }
};

[[maybe_unused]] const bool otherCopyRegistered = [] {
    if (!std::getenv(kOtherCopyHome)) return false;
    ::testing::RegisterTest("ProfileOtherCopy", "Plays", nullptr, nullptr, __FILE__, __LINE__,
                            []() -> ::testing::Test* { return new OtherCopy; });
    return true;
}();

// Waits until the other copy tells what (true), or ends or stays silent for a
// minute; all it told goes to *out.
bool OtherCopyTells(QProcess& copy, const std::string& what, std::string* out) {
    const auto started = std::chrono::steady_clock::now();
    for (;;) {
        *out += copy.readAll().toStdString();
        if (out->find(what + "\n") != std::string::npos) return true;
        if (std::chrono::steady_clock::now() - started > std::chrono::seconds(60) ||
            copy.state() != QProcess::Running)
            return false;
        copy.waitForReadyRead(1000);
    }
}

// Two copies of the program, each with a graph of its own opened, each changing
// settings of its own and one setting both change, one of them moved: whichever
// closes last, the profile keeps what each changed (the setting both changed as
// the later close left it), the moved copy's place, and both graphs in the
// history, the later close's first. The other copy is a process of its own.
TEST_F(AppTest, TwoCopiesClosingInEitherOrderKeepEachOthersSettingsAndHistory) {
    const std::string g1 = WriteGraph("g1.kv3"), g2 = WriteGraph("g2.kv3");
    const std::string h1 = WriteGraph("h1.kv3"), h2 = WriteGraph("h2.kv3");
    for (const bool thisCopyFirst : {true, false}) {
        SCOPED_TRACE(thisCopyFirst ? "this copy closes first" : "the other copy closes first");
        std::filesystem::remove(ProfileInHome());
        Start();
        app->History = {h1, h2, "", "", ""};
        ASSERT_TRUE(app->Frame->close());
        Stop();

        Start({g1});
        const QRect moved(120, 130, 700, 500);
        app->Frame->setGeometry(moved);
        chart()->Settings.WMFMargin = 120;
        chart()->Settings.HeaderType = 1;
        QProcess other;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(kOtherCopyHome, QString::fromStdString(Dir()));
        env.insert(kOtherCopyGraph, QString::fromStdString(g2));
        other.setProcessEnvironment(env);
        other.setProcessChannelMode(QProcess::MergedChannels);
        other.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=ProfileOtherCopy.*"});
        ASSERT_TRUE(other.waitForStarted(60000));
        std::string told;
        ASSERT_TRUE(OtherCopyTells(other, "copy-started", &told)) << told;
        auto closeOther = [&] {
            other.write("close\n");
            EXPECT_TRUE(OtherCopyTells(other, "copy-closed", &told)) << told;
            EXPECT_TRUE(other.waitForFinished(60000));
            EXPECT_EQ(other.exitCode(), 0) << told;
        };
        if (!thisCopyFirst) closeOther();
        ASSERT_TRUE(app->Frame->close());
        if (thisCopyFirst) closeOther();
        Stop();

        Start();
        EXPECT_EQ(app->Frame->geometry(), moved);
        EXPECT_EQ(chart()->Settings.WMFMargin, 120);
        EXPECT_EQ(chart()->Settings.AutoScaleMargin, 33);
        EXPECT_EQ(chart()->Settings.HeaderType, thisCopyFirst ? 2 : 1);
        const kv::app::History both = thisCopyFirst ? kv::app::History{g2, g1, h1, h2, ""}
                                                    : kv::app::History{g1, g2, h1, h2, ""};
        EXPECT_EQ(app->History, both);
        Stop();
    }
}

TEST_F(AppTest, AProfileThatIsAPipeGivesTheDefaultsWithoutWaiting) {
    KVTEST_SKIP_UNLESS_FOLDER_CAN(NamedPipes);
    const std::string profile = ProfileInHome();
    kvtest::MakeFifo(profile);
    kvtest::WithFifoWatchdog(profile, [&] {
        Start();
        EXPECT_EQ(chart()->Settings.HandleSizeSetting, 10);
        EXPECT_EQ(chart()->Settings.AutoScaleMargin, 10);
        EXPECT_TRUE(app->Frame->close());
        Stop();
    });
    struct stat st;
    ASSERT_EQ(::lstat(profile.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

}  // namespace
