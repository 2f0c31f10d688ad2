// The filter list and the export writers under a failing disk: every step of a
// write, in every layout of the file the user named, fails or ends the process in
// turn (faulty_disk.h); the file keeps its old content or takes the new one whole,
// and a failure says so with the writer's own message.

#include "render/filterlist.h"
#include "render/pageexport.h"

#include "model/graphfile.h"
#include "platform/stringtable.h"
#include "support/helpers/faulty_disk.h"
#include "support/helpers/sample_document.h"
#include "support/helpers/scoped_env.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

TEST(WriterWalk, FilterListIsOldOrNewWhole) {
    const std::vector<FilterEntry> list = {{"Windows Metafile", "", "", FilterWindowsMetafile},
                                           {"EPS", "conv", "-e", FilterExternalProgram},
                                           {"SVG", "tosvg", "", FilterExternalProgram}};
    kvtest::WriterWalk walk;
    walk.name = "filter.ini";
    walk.old = "Old,old.exe,-x\r\n";
    walk.isNew = [](const std::string& bytes, const auto&) { return bytes == "EPS,conv,-e\r\nSVG,tosvg,\r\n"; };
    const kvtest::WalkResult r =
        kvtest::WalkWriter(walk, [&](const std::string& path) { return WriteFilterIni(path, list); });
    EXPECT_TRUE(r.broken.empty()) << r.brokenCount << " cases broke the promise:" << r.Text();
    std::printf("[ walk     ] filter list: %s\n", r.Size().c_str());
}

// The exports of a small page: a fault-free export's bytes are the new content.
class ExportWalk : public ::testing::Test {
protected:
    void SetUp() override {
        doc.AxisSets[1]->PlotList.Add(kvtest::MakeSampleSeries(5).release());
        page = MakeExportPage(doc, 60, nullptr);
    }
    void Walk(const char* name, const std::function<int(const std::string&)>& write,
              std::vector<std::string> failureTexts,
              std::vector<kvtest::WriterLayout> layouts = kvtest::WriterLayouts()) {
        kvtest::WriterWalk walk;
        walk.name = name;
        walk.layouts = std::move(layouts);
        walk.old = "old picture";
        const std::string reference = std::string(::testing::TempDir()) + "/kv-writerwalk-" + name;
        ASSERT_EQ(write(reference), 1);
        const std::optional<std::string> fresh = kvtest::ContentOf(reference);
        std::remove(reference.c_str());
        ASSERT_TRUE(fresh && !fresh->empty());
        walk.isNew = [&](const std::string& bytes, const auto&) { return bytes == *fresh; };
        walk.failureTexts = std::move(failureTexts);
        walk.keptNote = kvtest::kExportKeptNote;
        walk.anothersNote = kvtest::kExportAnothersNote;
        const kvtest::WalkResult r =
            kvtest::WalkWriter(walk, [&](const std::string& path) { return write(path) == 1; });
        EXPECT_TRUE(r.broken.empty()) << r.brokenCount << " cases broke the promise:" << r.Text();
        std::printf("[ walk     ] %s: %s\n", name, r.Size().c_str());
    }

    GraphDocument doc;
    ExportPage page;
};

TEST_F(ExportWalk, PlaceableMetafileIsOldOrNewWhole) {
    Walk("page.wmf", [&](const std::string& path) { return ExportPlaceableMetafile(page, path); },
         {"File Open Error", kv::LoadString(26), kv::LoadString(27), kv::LoadString(1408)});
}

TEST_F(ExportWalk, VectorFileIsOldOrNewWhole) {
    Walk("page.kvx", [&](const std::string& path) { return ExportVectorFile(page, path); },
         {"File open error!!", kv::LoadString(26), kv::LoadString(1408)});
}

// The program's own steps of an export through a filter: the kvx file for it, the
// new file beside the output, and that file synced and renamed over the output
// once the filter (a script that copies the kvx file into its file) has ended.
// Every write starts the filter, which makes this walk many times longer than
// the others: one layout a test, so that its parts run side by side, and each
// is short enough on a slow file system (a user-space one, such as NTFS) or a
// busy machine too.
class FilterExportWalk : public ExportWalk, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(FilterExportWalk, IsOldOrNewWhole) {
    const kvtest::WriterLayout layout = kvtest::WriterLayouts()[GetParam()];
    for (const kvtest::Need need : layout.needs)
        if (!kvtest::FolderCan(need)) GTEST_SKIP() << kvtest::WhyNot(need);
    QTemporaryDir tools, tmp;
    ASSERT_TRUE(tools.isValid() && tmp.isValid());
    const std::string script = tools.filePath("conv.sh").toStdString();
    std::ofstream(script) << "cp \"$1\" \"${2#-o}\"\n";
    // Run by the shell: a file system that keeps no bits may let no file run itself.
    const std::string filter = "/bin/sh \"" + script + "\"";
    // The kvx files in a folder of their own.
    const kvtest::ScopedEnv tmpdir("TMPDIR", tmp.path().toLocal8Bit().toStdString());
    // What the exchange brings aside stays in the filter's folder, which stays
    // beside the output, and the export says where.
    Walk("page.eps", [&](const std::string& path) { return RunExportFilter(page, filter, path, ""); },
         {"File open error!!", kv::LoadString(26), kv::LoadString(27), kv::LoadString(1408)}, {layout});
}

INSTANTIATE_TEST_SUITE_P(Layouts, FilterExportWalk, ::testing::Range(std::size_t(0), kvtest::WriterLayouts().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             const std::string layout = kvtest::WriterLayouts()[info.param].name;
                             std::string name;
                             for (const char c : layout)
                                 if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                                 else if (!name.empty() && name.back() != '_') name += '_';
                             return std::to_string(info.param) + "_" + name;
                         });

}  // namespace
