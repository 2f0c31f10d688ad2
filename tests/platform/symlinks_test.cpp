// Symbolic links another user put where the user's files are named: in a folder
// with the sticky bit that everyone may write (as /tmp), the writers follow a
// link only where the system's rule against links planted by others would,
// whatever the system is set to: the user's own links, and those of the
// folder's owner. Another user's link there is refused, and nothing is written
// through it, whether it names the file or a folder on the way to it, and
// whether the file it leads to is there or not.

#include "platform/filterfolder.h"
#include "platform/safefile.h"
#include "support/helpers/child_report.h"
#include "support/helpers/faulty_disk.h"
#include "support/helpers/temp_folder.h"
#include "support/helpers/test_run.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr uid_t kOther = 65534;

// Where the links are put: folders of every kind the rule tells apart, and a
// private folder of the user's that they lead into, in a folder the other user
// reaches.
class Scene {
public:
    explicit Scene(const std::filesystem::path& in) : place_("kv-links", in) {}

    // Empty, or why the folders cannot be made.
    std::string Make() {
        if (::chmod(place_.str().c_str(), 0711) != 0) return "the place takes no bits";
        struct Made {
            const char* name;
            mode_t mode;
            uid_t owner;
            gid_t group;
        };
        const Made folders[] = {{"sticky", 01777, 0, 0},
                                {"theirs", 01777, kOther, kOther},
                                {"open", 0777, 0, 0},
                                {"group", 01775, 0, kOther},
                                {"mine", 0700, 0, 0}};
        for (const Made& f : folders) {
            const std::string at = Path(f.name);
            if (::mkdir(at.c_str(), 0700) != 0 || ::chown(at.c_str(), f.owner, f.group) != 0 ||
                ::chmod(at.c_str(), f.mode) != 0)
                return std::string("no folder ") + f.name;
        }
        struct stat st;
        if (::stat(Path("sticky").c_str(), &st) != 0 || (st.st_mode & 07777) != 01777)
            return "the file system keeps no sticky bit";
        return {};
    }
    std::string Path(const std::string& name) const { return place_ / name; }
    // The user's own files, as they were before each case.
    void Fresh() const {
        std::filesystem::remove_all(Path("mine") + "/new.kv3");
        std::ofstream(Path("mine") + "/page.kv3", std::ios::trunc) << "private";
        ::chmod((Path("mine") + "/page.kv3").c_str(), 0600);
        for (const char* folder : {"sticky", "theirs", "open", "group"})
            for (const auto& e : std::filesystem::directory_iterator(Path(folder))) std::filesystem::remove(e.path());
        for (const auto& e : std::filesystem::directory_iterator(Path("mine")))
            if (e.is_symlink()) std::filesystem::remove(e.path());
    }
    std::map<std::string, std::string> Files() const { return kvtest::Snapshot(place_.str()); }

private:
    kvtest::TempFolder place_;
};

struct LinkCase {
    const char* what;
    const char* folder;  // where the link is
    bool byOther;        // another user's link, else the user's
    const char* to;      // what it leads to, in the user's folder
    const char* after;   // what follows the link in the name the writers are given
    bool followed;
};

const LinkCase kCases[] = {
    {"another user's link to the user's file", "sticky", true, "page.kv3", "", false},
    {"another user's link to no file", "sticky", true, "new.kv3", "", false},
    {"another user's link to the user's folder, on the way", "sticky", true, "", "/page.kv3", false},
    {"the user's own link", "sticky", false, "page.kv3", "", true},
    {"the user's own link to no file", "sticky", false, "new.kv3", "", true},
    {"the folder owner's link", "theirs", true, "page.kv3", "", true},
    {"another user's link in a folder without the sticky bit", "open", true, "page.kv3", "", true},
    {"another user's link in a sticky folder only its group may write", "group", true, "page.kv3", "", true},
};

// Puts the case's link, and gives the name the writers are given: the link
// itself, or where through is set, the user's own link in the user's folder
// that leads to it. Empty where it could not be put.
std::string PutLink(const Scene& scene, const LinkCase& c, bool through) {
    const std::string link = scene.Path(c.folder) + "/link", to = scene.Path("mine") + (*c.to ? "/" : "") + c.to;
    const auto put = [&]() -> std::string { return ::symlink(to.c_str(), link.c_str()) == 0 ? "" : "no link"; };
    const std::string told =
        c.byOther ? kvtest::AsUser(kOther, kOther, {kOther}, put).value_or("not the superuser") : put();
    if (!told.empty()) return {};
    if (!through) return link + c.after;
    const std::string mine = scene.Path("mine") + "/through";
    return ::symlink(link.c_str(), mine.c_str()) == 0 ? mine + c.after : std::string();
}

// The file the name leads to where the link is followed.
std::string Reached(const Scene& scene, const LinkCase& c) {
    return scene.Path("mine") + "/" + (*c.to && std::string(c.to) != "page.kv3" ? c.to : "page.kv3");
}

// Each case, given straight or through a link of the user's own: RealPath tells
// another user's link that the rule keeps from being followed, and the
// writers, with a backup and without, and the filter's folder, refuse it with
// that reason and leave every file as it was; they follow every other link.
TEST(PlantedLinks, AreRefusedWhereTheSystemsRuleWouldNotFollowThem) {
    KVTEST_SKIP_UNLESS_FOLDER_CAN(SymbolicLinks);
    if (::geteuid() != 0) GTEST_SKIP() << "another user's links are made only where the tests run as the superuser";
    std::string why;
    const std::filesystem::path in = kvtest::TestRun::Reachable(&why);
    if (in.empty()) GTEST_SKIP() << why;
    Scene scene(in);
    if (const std::string made = scene.Make(); !made.empty()) GTEST_SKIP() << made;
    for (const LinkCase& c : kCases)
        for (const bool through : {false, true})
            for (const char* writer : {"a writer", "a writer with a backup", "the filter's folder"}) {
                SCOPED_TRACE(std::string(c.what) + (through ? ", through the user's own link, " : ", ") + writer);
                scene.Fresh();
                const std::string name = PutLink(scene, c, through);
                ASSERT_FALSE(name.empty());
                const auto before = scene.Files();
                bool anothers = false;
                (void)kv::RealPath(name, &anothers);
                EXPECT_EQ(anothers, !c.followed);
                bool wrote = false;
                if (std::string(writer) == "the filter's folder") {
                    kv::FilterFolder folder(name);
                    EXPECT_EQ(folder.AnothersLink(), !c.followed);
                    EXPECT_EQ(folder.Made(), c.followed);
                    if (folder.Made()) {
                        std::ofstream(folder.Path()) << "new";
                        wrote = folder.Take() == kv::FilterTake::Done;
                    }
                } else {
                    kv::ReplacingFileWriter w(name, std::string(writer) == "a writer" ? "" : name + "~");
                    EXPECT_EQ(int(w.Refused()), int(c.followed ? kv::Refusal::None : kv::Refusal::AnothersLink));
                    wrote = w.File() && std::fputs("new", w.File()) >= 0 && w.Commit();
                }
                EXPECT_EQ(wrote, c.followed);
                if (c.followed) {
                    EXPECT_EQ(kvtest::ContentOf(Reached(scene, c)).value_or("(nothing)"), "new");
                } else {
                    EXPECT_EQ(scene.Files(), before) << "a file changed";
                }
            }
}

}  // namespace
