// The command line's data files: the first through the data-reading and
// plot-style dialogs, the others with a copy of its settings, then autoscale.

#include "app_fixture.h"

#include "chart/chartwindow.h"
#include "platform/stringtable.h"
#include "support/helpers/temp_folder.h"

#include <filesystem>
#include <fstream>
#include <functional>

namespace {

using apptest::AppTest;
using apptest::InFolder;
using apptest::ModalScript;

constexpr int kDataReadDialog = 3;
constexpr int kPlotDialog = 4;

class CommandLineData : public AppTest {
protected:
    std::string Data(const std::string& name, double scale) {
        const std::string path = PathIn(name);
        std::ofstream out(path);
        for (int i = 1; i <= 5; ++i) out << i << "," << i * scale << "\n";
        return path;
    }
};

TEST_F(CommandLineData, FirstFileThroughItsDialogsTheOthersAlikeThenAutoscale) {
    const std::string a = Data("a.dat", 1), b = Data("b.dat", 10), c = Data("c.dat", 100);
    ModalScript script;
    script.Then(kDataReadDialog, ModalScript::Press(IDOK)).Then(kPlotDialog, ModalScript::Press(IDOK));
    Start({a, b, c});
    EXPECT_EQ(script.Seen(), (std::vector<int>{kDataReadDialog, kPlotDialog}));
    ASSERT_EQ(chart()->Document.Current->PlotList.GetItemsInContainer(), 3);
    EXPECT_EQ(chart()->Document.Modified, 1);
    EXPECT_TRUE(boxes.Shown().empty());
    // The series of c.dat reaches 500: the left axis now covers it.
    EXPECT_GE(chart()->Document.Current->LeftAxis.RangeEnd, 500.0);
    EXPECT_EQ(chart()->FileName, "Untitled.kv3");
}

TEST_F(CommandLineData, AFileThatCannotBeReadStopsTheRestWithoutAutoscale) {
    const std::string a = Data("a.dat", 1), c = Data("c.dat", 100);
    ModalScript script;
    script.Then(kDataReadDialog, ModalScript::Press(IDOK)).Then(kPlotDialog, ModalScript::Press(IDOK));
    Start({a, PathIn("missing.dat"), c});
    ASSERT_EQ(chart()->Document.Current->PlotList.GetItemsInContainer(), 1);
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text, kv::LoadString(35) + "\n" + PathIn("missing.dat"));
    EXPECT_LT(chart()->Document.Current->LeftAxis.RangeEnd, 100.0);
}

TEST_F(CommandLineData, APathTooLongForTheSeriesStopsLikeAFailedRead) {
    const std::string a = Data("a.dat", 1);
    const std::string tooLong = Dir() + "/" + std::string(300, 'n') + ".dat";
    ModalScript script;
    script.Then(kDataReadDialog, ModalScript::Press(IDOK)).Then(kPlotDialog, ModalScript::Press(IDOK));
    Start({a, tooLong, Data("c.dat", 100)});
    EXPECT_EQ(chart()->Document.Current->PlotList.GetItemsInContainer(), 1);
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text, kv::LoadString(1161) + "\n" + tooLong);
    EXPECT_LT(chart()->Document.Current->LeftAxis.RangeEnd, 100.0);
}

TEST_F(CommandLineData, AFullSeriesListKeepsWhatItHoldsAndStops) {
    Start();
    for (int i = 0; i < 997; ++i) {
        auto p = std::make_unique<TPlot>();
        p->IsFileData = 0;
        ASSERT_TRUE(chart()->Document.Current->PlotList.Add(p));
    }
    std::string a = Data("a.dat", 1), b = Data("b.dat", 10), c = Data("c.dat", 100);
    char* argv[] = {const_cast<char*>("korvida"), a.data(), b.data(), c.data()};
    korvidaApp::SetArguments(4, argv);
    ModalScript script;
    script.Then(kDataReadDialog, ModalScript::Press(IDOK)).Then(kPlotDialog, ModalScript::Press(IDOK));
    app->ProcessCommandLine();
    EXPECT_EQ(chart()->Document.Current->PlotList.GetItemsInContainer(), 999);
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text, kv::LoadString(1180));
    EXPECT_LT(chart()->Document.Current->LeftAxis.RangeEnd, 100.0);
}

TEST_F(CommandLineData, CancelledFirstDialogReadsNothing) {
    const std::string a = Data("a.dat", 1), b = Data("b.dat", 10);
    ModalScript script;
    script.Then(kDataReadDialog, ModalScript::Press(IDCANCEL));
    Start({a, b});
    EXPECT_EQ(chart()->Document.Current->PlotList.GetItemsInContainer(), 0);
    EXPECT_EQ(chart()->Document.Modified, 0);
}

// Names typed relative to the folder the program starts in: the series keep them
// absolute, so that the graph, saved with its series to be read again from their
// files, finds them when it is opened from another folder.
TEST_F(CommandLineData, RelativeNamesAreKeptAbsoluteAndFoundFromAnotherFolder) {
    const std::string folder = PathIn("start");
    const std::string graph = PathIn("g.kv3");
    {
        InFolder in(folder);
        Data("start/a.dat", 1);
        Data("start/b.dat", 10);
        const std::string here = std::filesystem::current_path().string();
        ModalScript script;
        script.Then(kDataReadDialog, ModalScript::Press(IDOK)).Then(kPlotDialog, ModalScript::Press(IDOK));
        Start({"a.dat", "./b.dat"});
        ASSERT_EQ(chart()->Document.Current->PlotList.GetItemsInContainer(), 2);
        EXPECT_STREQ(chart()->Document.Current->PlotList.At(1)->DataFileName, (here + "/a.dat").c_str());
        EXPECT_STREQ(chart()->Document.Current->PlotList.At(2)->DataFileName, (here + "/b.dat").c_str());
        chart()->Document.Current->SetParameterOnly(1);
        ASSERT_EQ(app->WriteGraphFile(graph), 1);
        Stop();
    }
    InFolder elsewhere(PathIn("elsewhere"));
    Start();
    ASSERT_EQ(app->ReadGraphFile(graph), 1);
    ASSERT_EQ(chart()->Document.Current->PlotList.GetItemsInContainer(), 2);
    EXPECT_EQ(chart()->Document.Current->PlotList.At(1)->YData.GetItemsInContainer(), 5);
    EXPECT_EQ(chart()->Document.Current->PlotList.At(2)->YData.GetItemsInContainer(), 5);
    EXPECT_TRUE(boxes.Shown().empty());
}

// Names given on this system have '/' as their only separator: "a\b.dat" and
// "C:x.dat" are files of the current folder, whichever way the name comes. The
// series reads that file (not a/b.dat, nor x.dat) and keeps its full name, by
// which a saved graph reads it again from anywhere. A name given here that names
// nothing is refused before it is shown or read, since the series would look
// for it as a Windows name and read a/c.dat; so is one whose CP932 form would
// name another file ("¥" is kept as "\").
TEST_F(CommandLineData, NamesGivenHereReadTheFileOfThatVeryName) {
    struct Route {
        const char* what;
        std::function<void(const std::string&)> use;
        int series;        // the given name's series in the current axis set
        bool firstDialogs;  // the given name goes through the reading dialogs
    };
    const Route routes[] = {
        {"command line", [this](const std::string& n) { Start({n}); }, 1, true},
        {"command line, a further file", [this](const std::string& n) { Start({"first.dat", n}); }, 2, false},
        {"drop",
         [this](const std::string& n) {
             Start();
             app->EvDropFiles({std::filesystem::absolute(n).string()});
         },
         1, true},
        {"Data > Open",
         [this](const std::string& n) {
             Start();
             files.Choose({std::filesystem::absolute(n).string()});
             Run(CM_DATAFILEOPEN);
         },
         1, true},
    };
    struct Name {
        std::string given;
        double scale;   // of the file read; 0 when refused
        int message;  // the refusal's
    };
    const Name names[] = {
        {"a\\b.dat", 1, 0},
        {"C:x.dat", 2, 0},
        {"a\\c.dat", 0, 35},
        {"a¥b.dat", 0, 1162},
    };
    InFolder in(PathIn("work"));
    const std::string here = std::filesystem::current_path().string();
    std::filesystem::create_directories("a");
    for (const char* other : {"work/a/b.dat", "work/a/c.dat", "work/x.dat", "work/first.dat"}) Data(other, 1000);
    // A name the folder cannot hold is left out where it refuses its characters.
    const bool anyName = kvtest::PartCan(kvtest::Need::AnyNameCharacter);
    const auto held = [&](const Name& n) {
        return anyName || n.scale == 0 || n.given.find_first_of("\\:") == std::string::npos;
    };
    for (const Name& n : names)
        if (n.scale > 0 && held(n)) Data("work/" + n.given, n.scale);
    Data("work/a¥b.dat", 3);

    for (const Name& n : names) {
        if (!held(n)) continue;
        for (const Route& r : routes) {
            SCOPED_TRACE(std::string(r.what) + " " + n.given);
            const std::string full = here + "/" + n.given;
            boxes.Clear();
            {
                ModalScript script;
                if (n.scale > 0 || !r.firstDialogs)
                    script.Then(kDataReadDialog, ModalScript::Press(IDOK)).Then(kPlotDialog, ModalScript::Press(IDOK));
                r.use(n.given);
            }
            const auto& list = chart()->Document.Current->PlotList;
            if (n.scale == 0) {
                EXPECT_EQ(list.GetItemsInContainer(), r.series - 1);
                ASSERT_EQ(boxes.Shown().size(), 1u);
                EXPECT_EQ(boxes.Shown()[0].text, kv::LoadString(n.message) + "\n" + full);
                Stop();
                continue;
            }
            ASSERT_EQ(list.GetItemsInContainer(), r.series);
            EXPECT_TRUE(boxes.Shown().empty());
            EXPECT_STREQ(list.At(r.series)->DataFileName, full.c_str());
            EXPECT_EQ(list.At(r.series)->YMax, 5 * n.scale);

            // Saved without its columns, the series reads its file again.
            const std::string graph = PathIn("g.kv3");
            chart()->Document.Current->SetParameterOnly(1);
            ASSERT_EQ(app->WriteGraphFile(graph), 1);
            Stop();
            InFolder elsewhere(PathIn("elsewhere"));
            Start();
            ASSERT_EQ(app->ReadGraphFile(graph), 1);
            ASSERT_EQ(chart()->Document.Current->PlotList.GetItemsInContainer(), r.series);
            EXPECT_EQ(chart()->Document.Current->PlotList.At(r.series)->YMax, 5 * n.scale);
            EXPECT_TRUE(boxes.Shown().empty());
            Stop();
        }
    }
}

// The absolute name must fit the series as well: one short as typed but too long
// with its folder is refused like any name too long, and stops the rest.
TEST_F(CommandLineData, ARelativeNameTooLongOnceAbsoluteIsRefused) {
    const std::string name = std::string(100, 'n') + ".dat";
    InFolder in(PathIn(std::string(200, 'f')));
    Data(std::string(200, 'f') + "/" + name, 1);
    ModalScript script;  // no dialog may open
    Start({name, "b.dat"});
    EXPECT_TRUE(script.Seen().empty());
    EXPECT_EQ(chart()->Document.Current->PlotList.GetItemsInContainer(), 0);
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text,
              kv::LoadString(1161) + "\n" + std::filesystem::current_path().string() + "/" + name);
}

}  // namespace
