// Every writer of a file the user names, given another user's symbolic link in a
// folder with the sticky bit that everyone may write (as /tmp), to a file of the
// user's or to none: the writer refuses it with a message of its own, or none
// where it shows no messages, and nothing is written through it. The user's own
// link there is followed, as everywhere.
#include "model/graphfile.h"
#include "platform/messagebox.h"
#include "platform/profile.h"
#include "platform/stringtable.h"
#include "render/filterlist.h"
#include "render/pageexport.h"
#include "support/helpers/child_report.h"
#include "support/helpers/faulty_disk.h"
#include "support/helpers/sample_document.h"
#include "support/helpers/temp_folder.h"
#include "support/helpers/test_run.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

// User and group id used as the other user; it only has to differ from the superuser the test runs
// as.
constexpr uid_t kOther = 65534;

// One writer under test: a label for the trace, a call that writes to a path, and the exact
// message texts it must show when it refuses.
struct Writer {
    const char* what;
    std::function<bool(const std::string&)> write;  // true when it reports success
    // Empty for the filter list and profile writers, so any message box from them fails the
    // comparison.
    std::vector<std::string> told;                  // where it refuses another user's link
};

// The lambdas hold doc and page by reference, so both must outlive the returned writers; the
// filter string is copied in.
std::vector<Writer> Writers(GraphDocument& doc, const ExportPage& page, const std::string& filter) {
    const std::string graph = kv::LoadString(1470), file = kv::LoadString(1471);
    return {
        {"graph save", [&doc](const std::string& p) { return WriteGraphFile(doc, p) == 1; }, {graph}},
        {"metafile export", [&page](const std::string& p) { return ExportPlaceableMetafile(page, p) == 1; }, {file}},
        {"vector file export", [&page](const std::string& p) { return ExportVectorFile(page, p) == 1; }, {file}},
        {"filter export", [&page, filter](const std::string& p) { return RunExportFilter(page, filter, p, "") == 1; },
         {file}},
        {"filter list",
         [](const std::string& p) { return WriteFilterIni(p, {{"EPS", "conv", "-e", FilterExternalProgram}}); }, {}},
        {"profile", [](const std::string& p) { return WritePrivateProfileStringA("Other", "Key", "1", p.c_str()) != 0; },
         {}},
    };
}

TEST(OthersLink, EveryWriterRefusesAnotherUsersLinkInAStickyFolderOpenToAll) {
    KVTEST_SKIP_UNLESS_FOLDER_CAN(SymbolicLinks);
    // Making a link owned by another user needs switching to that user's id, which only the
    // superuser can do.
    if (::geteuid() != 0) GTEST_SKIP() << "another user's links are made only where the tests run as the superuser";
    std::string why;
    const std::filesystem::path in = kvtest::TestRun::Reachable(&why);
    if (in.empty()) GTEST_SKIP() << why;
    const kvtest::TempFolder place("kv-otherslink", in);
    // 0711 lets the other user pass through to the shared folder without listing this one.
    ASSERT_EQ(::chmod(place.str().c_str(), 0711), 0);
    const std::string shared = place / "shared", mine = place / "mine", link = shared + "/out.kv3";
    ASSERT_EQ(::mkdir(shared.c_str(), 01777), 0);
    // mkdir's mode is reduced by the umask, so the sticky, open-to-all mode is set again
    // explicitly.
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    ASSERT_EQ(::mkdir(mine.c_str(), 0700), 0);
    GraphDocument doc;
    doc.AxisSets[1]->PlotList.Add(kvtest::MakeSampleSeries(5).release());
    const ExportPage page = MakeExportPage(doc, 60, nullptr);
    // The script writes "new" to its second argument with a leading -o removed, so a followed link
    // changes or creates page.kv3.
    std::ofstream(mine + "/conv.sh") << "printf new > \"${2#-o}\"\n";
    const std::string filter = "/bin/sh \"" + mine + "/conv.sh\"";
    // Six writers, each with both link owners and both targets: 24 cases.
    for (const Writer& w : Writers(doc, page, filter))
        for (const bool byOther : {true, false})
            for (const bool there : {true, false}) {
                SCOPED_TRACE(std::string(w.what) + (byOther ? ", another user's link" : ", the user's own link") +
                             (there ? " to a file of the user's" : " to no file"));
                // Each case starts without the link, its "~" name or the target, so earlier writes
                // cannot leak in.
                std::filesystem::remove(link);
                std::filesystem::remove(link + "~");
                std::filesystem::remove(mine + "/page.kv3");
                // Without the target the link dangles, and a writer that followed it would create
                // the file.
                if (there) std::ofstream(mine + "/page.kv3") << "private";
                const auto put = [&]() -> std::string {
                    return ::symlink((mine + "/page.kv3").c_str(), link.c_str()) == 0 ? "" : "no link";
                };
                // A failed switch yields "?" rather than an empty string, so the assertion fails
                // instead of passing.
                ASSERT_EQ(byOther ? kvtest::AsUser(kOther, kOther, {kOther}, put).value_or("?") : put(), "");
                // Taken after the link exists, so a refusal must leave the folder tree, link
                // included, exactly as it was.
                const auto before = kvtest::Snapshot(place.str());
                kv::ScriptedMessageBoxes boxes;
                const bool wrote = w.write(link);
                std::vector<std::string> told;
                for (const kv::MessageBoxRequest& m : boxes.Shown()) told.push_back(m.text);
                // Success is required exactly for the user's own link, whether or not its target
                // exists.
                EXPECT_EQ(wrote, !byOther);
                if (byOther) {
                    EXPECT_EQ(told, w.told);
                    EXPECT_EQ(kvtest::Snapshot(place.str()), before);
                } else {
                    EXPECT_TRUE(kvtest::ContentOf(mine + "/page.kv3").value_or("") != (there ? "private" : ""));
                    struct stat st;
                    // Writing must go through the link, not replace it with a regular file.
                    EXPECT_TRUE(::lstat(link.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) << "the link stays";
                }
            }
}

}  // namespace
