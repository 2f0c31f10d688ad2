// Every writer of a file the user names, given a chain of symbolic links longer
// than the system follows (no loop): the system opens none of it, so the writer
// refuses it as it refuses links that lead round in a circle, and every link and
// the file at the chain's end stay as they were.
#include "model/graphfile.h"
#include "platform/messagebox.h"
#include "platform/profile.h"
#include "platform/stringtable.h"
#include "render/filterlist.h"
#include "render/pageexport.h"
#include "support/helpers/faulty_disk.h"
#include "support/helpers/sample_document.h"
#include "support/helpers/temp_folder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

TEST(LinkChain, EveryWriterRefusesAChainTheSystemDoesNotFollow) {
    KVTEST_SKIP_UNLESS_FOLDER_CAN(SymbolicLinks);
    GraphDocument doc;
    doc.AxisSets[1]->PlotList.Add(kvtest::MakeSampleSeries(5).release());
    const ExportPage page = MakeExportPage(doc, 60, nullptr);
    const kvtest::TempFolder tools("kv-linkchain-tools");
    std::ofstream(tools / "conv.sh") << "printf new > \"${2#-o}\"\n";
    // Run by the shell: a file system that keeps no bits may let no file run itself.
    const std::string filter = "/bin/sh \"" + tools / "conv.sh" + "\"";

    struct Writer {
        const char* what;
        std::function<bool(const std::string&)> write;  // true when it reports success
        std::vector<std::string> told;
    };
    const Writer writers[] = {
        {"graph save", [&](const std::string& p) { return WriteGraphFile(doc, p) == 1; }, {kv::LoadString(1428)}},
        {"metafile export", [&](const std::string& p) { return ExportPlaceableMetafile(page, p) == 1; },
         {"File Open Error"}},
        {"vector file export", [&](const std::string& p) { return ExportVectorFile(page, p) == 1; },
         {"File open error!!"}},
        {"filter export", [&](const std::string& p) { return RunExportFilter(page, filter, p, "") == 1; },
         {"File open error!!"}},
        {"filter list", [](const std::string& p) { return WriteFilterIni(p, {{"EPS", "conv", "-e", FilterExternalProgram}}); }, {}},
        {"profile", [](const std::string& p) { return WritePrivateProfileStringA("Other", "Key", "1", p.c_str()) != 0; },
         {}},
    };
    for (const bool end : {true, false}) {
        for (const Writer& w : writers) {
            SCOPED_TRACE(std::string(w.what) + (end ? ", the chain's end a file" : ", no file at the chain's end"));
            // c0 -> c1 -> ... -> c41: one link more than the system follows.
            const kvtest::TempFolder folder("kv-linkchain");
            const auto name = [&](int i) { return folder / ("c" + std::to_string(i) + ".kv3"); };
            for (int i = 0; i < 41; ++i)
                ASSERT_EQ(::symlink(("c" + std::to_string(i + 1) + ".kv3").c_str(), name(i).c_str()), 0);
            if (end) std::ofstream(name(41)) << "end";
            const std::map<std::string, std::string> before = kvtest::Snapshot(folder.str());

            kv::ScriptedMessageBoxes boxes;
            EXPECT_FALSE(w.write(name(0)));
            std::vector<std::string> told;
            for (const kv::MessageBoxRequest& m : boxes.Shown()) told.push_back(m.text);
            EXPECT_EQ(told, w.told);
            EXPECT_EQ(kvtest::Snapshot(folder.str()), before);
        }
    }
}

}  // namespace
