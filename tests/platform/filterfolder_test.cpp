// The export filter's folder under a failing disk, each step and each look in
// turn, the filter played in this process (it writes through the name it is
// told, as a filter program would).

#include "platform/filterfolder.h"

#include "platform/fileops.h"
#include "platform/safefile.h"
#include "support/helpers/child_report.h"
#include "support/helpers/faulty_disk.h"
#include "support/helpers/forced_owner.h"
#include "support/helpers/temp_folder.h"
#include "support/helpers/test_run.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

void WriteAll(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The names in a folder, hidden ones too.
std::vector<std::string> NamesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// An export through a filter that writes its file through the name it is told,
// a second file and a log beside it, and a folder of its own with a file in it;
// whether the export succeeded.
bool ExportThroughFilter(const std::string& output, const std::string& content) {
    kv::FilterFolder folder(output);
    if (!folder.Made()) return false;
    const std::string told = folder.Path();
    const std::string in = told.substr(0, told.rfind('/'));
    WriteAll(told, content);
    WriteAll(told + ".aux", "aux");
    WriteAll(in + "/filter.log", "log");
    (void)::mkdir((in + "/sub").c_str(), 0700);
    WriteAll(in + "/sub/c", "c");
    return folder.Take() == kv::FilterTake::Done;
}

// Every step of the export, and every look it takes, fails in turn, in every
// layout of the output. The output is old or new whole, and nothing of the
// filter's is left beside it unless the process ended, a removal failed or the
// look before it got no answer. (Another program's files put under the names
// are the real filter's walk's, tests/render/writerwalk_test.cpp: all that is in
// the filter's folder here is the filter's, removed with it.)
TEST(WriterWalk, FilterFolderIsOldOrNewWhole) {
    kvtest::WriterWalk walk;
    for (kvtest::WriterLayout& layout : walk.layouts) layout.plants = false;
    walk.name = "page.eps";
    walk.old = "old picture";
    walk.isNew = [](const std::string& bytes, const auto&) { return bytes == "new picture"; };
    const kvtest::WalkResult r =
        kvtest::WalkWriter(walk, [](const std::string& path) { return ExportThroughFilter(path, "new picture"); });
    EXPECT_TRUE(r.broken.empty()) << r.brokenCount << " cases broke the promise:" << r.Text();
    std::printf("[ walk     ] filter folder: %s\n", r.Size().c_str());
}

// The looks the export takes from the one right after the step that puts the
// filter's file under the output's name on get no answer, the first one, two,
// three... of them and then every one to the export's end, and the disk answers
// again afterwards: the output found is never lost. It is under its name, or,
// where the export could not take its step back or tell where it is, in the
// filter's folder, which then stays, under the name KeptAs gives; on a file
// system without the exchange of names (bindfs, where this test may run), under
// the second name it kept beside the output through the plain rename, which
// KeptAs names then.
TEST(FilterFolder, LooksWithoutAnAnswerAfterTheStepLoseNotTheOutputFound) {
    kvtest::TempFolder dir("kv-filterfolder-looks");
    const std::string output = dir.str() + "/page.eps";
    const auto contentOf = [](const std::string& path) { return kvtest::ContentOf(path).value_or("(nothing)"); };
    // With the exchange of names, and as on a file system without it (played,
    // where the real one has it) but with hard links.
    for (const bool plain : {false, true}) {
        SCOPED_TRACE(plain ? "by a plain rename" : "by the exchange");
        bool exchanges = true, links = true;
        // Runs one export with looks from to to unanswered: whether it succeeded,
        // what KeptAs named; *lookAfter (where asked) the first look after the step.
        const auto run = [&](int from, int to, int* lookAfter, std::string* kept) {
            WriteAll(output, "old picture");
            kvtest::FaultyDisk disk;
            if (plain) disk.MakesNoExchange(dir.str());
            exchanges = disk.Exchanges(dir.str());
            links = disk.Links(dir.str());
            if (lookAfter)
                for (int n = 1; n < 400; ++n)
                    disk.AtLook(n, [&, n] {
                        if (!*lookAfter && contentOf(output) == "new picture") *lookAfter = n;
                    });
            disk.Arm(0, kvtest::Fault::None);
            disk.FailLooks(from, to);
            kv::FilterFolder folder(output);
            if (!folder.Made()) return false;
            WriteAll(folder.Path(), "new picture");
            const bool done = folder.Take() == kv::FilterTake::Done;
            *kept = folder.KeptAs();
            return done;
        };
        int first = 0;
        std::string kept;
        ASSERT_TRUE(run(0, 0, &first, &kept));
        ASSERT_GT(first, 0);
        int named = 0;
        for (int to = first; to <= first + 40; ++to) {
            SCOPED_TRACE("looks " + std::to_string(first) + " to " + std::to_string(to) + " unanswered");
            for (const auto& e : std::filesystem::directory_iterator(dir.str())) std::filesystem::remove_all(e.path());
            const bool done = run(first, to, nullptr, &kept);
            if (done) {
                EXPECT_EQ(contentOf(output), "new picture");
                continue;
            }
            named += !kept.empty();
            if (contentOf(output) != "old picture" && (exchanges || links)) {
                EXPECT_EQ(contentOf(kept), "old picture") << "the output found neither under its name nor where named";
            }
        }
        if (exchanges || links) {
            EXPECT_GT(named, 0);
        }
    }
}

// Makes an export into folder (its own name realFolder) whose filter writes
// through the name it is told: that name is the folder's plain name, or one
// through /proc, as plain says, and either leads into the folder made.
void ExportToldPlainOrNot(const std::string& folder, const std::string& realFolder, bool plain) {
    WriteAll(folder + "/page.eps", "old");
    {
        kv::FilterFolder made(folder + "/page.eps");
        ASSERT_TRUE(made.Made());
        EXPECT_EQ(made.Plain(), plain);
        const std::string told = made.Path();
        if (plain) {
            EXPECT_EQ(told.rfind(realFolder + "/.page.eps.", 0), 0u) << told;
        } else {
            EXPECT_EQ(told.rfind("/proc/" + std::to_string(::getpid()) + "/fd/", 0), 0u) << told;
        }
        WriteAll(told, "new");
        EXPECT_EQ(made.Take(), kv::FilterTake::Done);
    }
    EXPECT_EQ(ReadAll(folder + "/page.eps"), "new");
    EXPECT_EQ(NamesIn(folder), std::vector<std::string>{"page.eps"});
}

// The groups a folder may be given, where the superuser may give it any: the
// user's own (the group of the user's name, with no other member, nobody else's
// primary group), one other users have as their primary group, and one that
// lists another member; none of a kind the system has not.
struct Groups {
    std::optional<gid_t> own, othersPrimary, withAnotherMember;
};

Groups GroupsHere() {
    Groups g;
    const struct passwd* me = ::getpwuid(::geteuid());
    if (!me) return g;
    const std::string name = me->pw_name;
    const gid_t mine = me->pw_gid;
    std::map<gid_t, int> primaryOf;  // how many users have each group as their primary one
    ::setpwent();
    while (const struct passwd* p = ::getpwent()) ++primaryOf[p->pw_gid];
    ::endpwent();
    ::setgrent();
    bool ownIsPrivate = false;
    while (const struct group* gr = ::getgrent()) {
        bool another = false;
        for (char** m = gr->gr_mem; *m; ++m) another = another || name != *m;
        if (gr->gr_gid == mine) ownIsPrivate = !another && name == gr->gr_name && primaryOf[mine] == 1;
        if (another && gr->gr_gid != mine && !g.withAnotherMember) g.withAnotherMember = gr->gr_gid;
        if (!another && gr->gr_gid != mine && primaryOf[gr->gr_gid] > 0 && !g.othersPrimary)
            g.othersPrimary = gr->gr_gid;
    }
    ::endgrent();
    if (ownIsPrivate) g.own = mine;
    return g;
}

// An access list that lets user uid, besides the folder's owner and group,
// write in a folder (mode 0775 with it).
std::string ListLettingInUser(std::uint32_t uid) {
    std::string acl;
    const auto put = [&acl](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) acl += char((v >> (8 * i)) & 0xFF);
    };
    put(2, 4);
    const std::uint32_t none = 0xFFFFFFFF;
    const std::uint16_t entries[][2] = {{0x01, 7}, {0x02, 7}, {0x04, 7}, {0x10, 7}, {0x20, 5}};
    for (const auto& e : entries) {
        put(e[0], 2);
        put(e[1], 2);
        put(e[0] == 0x02 ? uid : none, 4);
    }
    return acl;
}

// A folder on the way to the output's: its bits, its group (the kinds above)
// and its owner where the superuser may give them, and an access list.
enum class Group { AsMade, Own, OthersPrimary, WithAnotherMember };
struct WayFolder {
    const char* name;
    mode_t mode;
    Group group = Group::AsMade;
    uid_t owner = 0;          // another user's, where not 0
    bool othersList = false;  // an access list that lets another user write
};
struct PlainCase {
    const char* what;
    std::vector<WayFolder> way;  // from the root down, the last the output's
    bool plain;
};

const std::vector<PlainCase>& PlainCases() {
    static const std::vector<PlainCase> cases = {
        {"a private folder", {{"a", 0700}}, true},
        {"a folder others may read", {{"a", 0755}}, true},
        {"a folder all may write, with the sticky bit", {{"a", 01777}}, true},
        {"a folder all may write", {{"a", 0777}}, false},
        {"a folder the user's own group may write", {{"a", 0775, Group::Own}}, true},
        {"a private folder in one the user's own group may write", {{"a", 0775, Group::Own}, {"b", 0700}}, true},
        {"a folder the user's own group may write, and another user by its list",
         {{"a", 0775, Group::Own, 0, true}}, false},
        {"a folder the user's own group and all may write", {{"a", 0777, Group::Own}}, false},
        {"a folder a group others have as theirs may write", {{"a", 0775, Group::OthersPrimary}}, false},
        {"a folder a group with another member may write", {{"a", 0775, Group::WithAnotherMember}}, false},
        {"a private folder in a folder all may write", {{"a", 0777}, {"b", 0700}}, false},
        {"a private folder in a folder with the sticky bit", {{"a", 01777}, {"b", 0700}}, true},
        {"another user's folder", {{"a", 0755, Group::AsMade, 65534}}, false},
        {"another user's folder with the sticky bit", {{"a", 01777, Group::AsMade, 65534}}, false},
    };
    return cases;
}

// Makes the folders of way in *folder (its own name *real), each appended to
// both: empty, or why the case cannot be played here.
std::string MakeWay(const std::vector<WayFolder>& way, const Groups& groups, std::string* folder, std::string* real) {
    const bool superuser = ::geteuid() == 0;
    for (const WayFolder& f : way) {
        const std::optional<gid_t> group = f.group == Group::Own             ? groups.own
                                           : f.group == Group::OthersPrimary ? groups.othersPrimary
                                                                             : groups.withAnotherMember;
        if (f.group != Group::AsMade && !group) return "the system has no such group";
        if ((f.owner != 0 || (f.group != Group::AsMade && f.group != Group::Own)) && !superuser)
            return "the tests do not run as the superuser";
        *folder += std::string("/") + f.name;
        *real += std::string("/") + f.name;
        if (::mkdir(folder->c_str(), 0700) != 0) return "no folder made";
        if (::chown(folder->c_str(), f.owner ? f.owner : uid_t(-1), f.group == Group::AsMade ? gid_t(-1) : *group) != 0)
            return "the folder takes no such owner or group";
        if (f.othersList) {
            const std::string acl = ListLettingInUser(65534);
            if (::setxattr(folder->c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0)
                return "the file system keeps no access lists";
        }
        if (::chmod(folder->c_str(), f.mode) != 0) return "the folder takes no such bits";
    }
    return {};
}

// The filter is told the folder's plain name where no other user may rename or
// remove it, nor any folder on the way to it: the output's folder is the
// user's (or the superuser's) and lets no one else write in it, or its group
// alone where that group is the user's own and no access list lets in more,
// or it has the sticky bit. Elsewhere, the name leads through the program's own
// hold on the folder. Folders of another user's, and of the system's groups,
// are played where the tests run as the superuser.
TEST(FilterFolder, TheNameToldIsPlainWhereNoOtherUserMayRenameOnTheWay) {
    KVTEST_SKIP_UNLESS_FOLDER_CAN(PermissionBits);
    kvtest::TempFolder root("kv-filtername");
    const std::string real = std::filesystem::canonical(root.path()).string();
    const Groups groups = GroupsHere();
    for (const PlainCase& c : PlainCases()) {
        SCOPED_TRACE(c.what);
        std::string folder = root.str(), realFolder = real;
        const std::string why = MakeWay(c.way, groups, &folder, &realFolder);
        if (why.empty()) ExportToldPlainOrNot(folder, realFolder, c.plain);
        else std::printf("[ skipped  ] %s: %s\n", c.what, why.c_str());
        std::error_code ec;
        std::filesystem::remove_all(root.path() / c.way.front().name, ec);
    }
}

// The file system types a share or a file system in user space shows, played
// where none can be mounted: a private folder on any of them gets the name
// through /proc, but on a file system in user space over a disk (a block device
// the system mounts it over, or an image file only its owner may write).
TEST(FilterFolder, TheNameToldLeadsThroughProcOnSharesAndFileSystemsInUserSpace) {
    // The image files' bits decide, and a private folder's do where the type
    // shown lets them.
    KVTEST_SKIP_UNLESS_FOLDER_CAN(PermissionBits);
    kvtest::TempFolder root("kv-filtershare");
    const std::string real = std::filesystem::canonical(root.path()).string();
    const std::string image = real + "/ntfs.img", openImage = real + "/open.img";
    WriteAll(image, "");
    WriteAll(openImage, "");
    ASSERT_EQ(::chmod(image.c_str(), 0644), 0);
    ASSERT_EQ(::chmod(openImage.c_str(), 0666), 0);
    constexpr unsigned long kFuse = kv::fileops::kFuseFileSystem;
    struct Case {
        const char* what;
        unsigned long type;
        std::string mount, source;
        bool plain;
    };
    const Case cases[] = {
        {"NFS", 0x6969, "", "", false},
        {"SMB (CIFS)", 0xFF534D42, "", "", false},
        {"SMB 2", 0xFE534D42, "", "", false},
        {"sshfs", kFuse, "fuse.sshfs", "user@host:/srv", false},
        {"bindfs, over a folder", kFuse, "fuse", real, false},
        {"FUSE of a mount the table does not name", kFuse, "", "", false},
        {"NTFS through FUSE over an image file of the user's", kFuse, "fuse", image, true},
        {"NTFS through FUSE over an image file others may write", kFuse, "fuse", openImage, false},
        {"exFAT through FUSE over a block device", kFuse, "fuseblk", "/dev/sdz1", true},
        {"ext4", 0xEF53, "", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = root / "a";
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        {
            kvtest::FaultyDisk disk;
            disk.ShowsFileSystem(folder, c.type, c.mount, c.source);
            ExportToldPlainOrNot(folder, real + "/a", c.plain);
        }
        std::filesystem::remove_all(folder);
    }
}

// Real mounts: bindfs showing every folder as another user's (the superuser's
// where the tests do not run as the superuser), or as the user's own and
// closed to others, as a share mounted for the user shows them; and exFAT on a
// loop device and NTFS on an image file, both through FUSE, which keep the
// owner and bits they are mounted with.
TEST(FilterFolder, TheNameToldOnRealMounts) {
    kvtest::TempFolder root("kv-filtermounts");
    const std::string real = std::filesystem::canonical(root.path()).string();
    for (const bool asTheUser : {false, true}) {
        SCOPED_TRACE(asTheUser ? "bindfs showing the user's own" : "bindfs showing another owner");
        const kvtest::ForcedOwnerFolder shown(real, asTheUser ? "go-w" : "", asTheUser);
        if (shown.str().empty()) {
            std::printf("[ skipped  ] a bindfs mount: %s\n", shown.Why().c_str());
            continue;
        }
        ExportToldPlainOrNot(shown.str(), shown.str(), false);
    }
    for (const bool ntfs : {false, true}) {
        SCOPED_TRACE(ntfs ? "NTFS through ntfs-3g over an image file" : "exFAT through FUSE over a loop device");
        const kvtest::LoopMount stick(real, ntfs ? "ntfs" : "exfat", "umask=022", ntfs);
        if (stick.str().empty()) {
            std::printf("[ skipped  ] a stick: %s\n", stick.Why().c_str());
            continue;
        }
        ExportToldPlainOrNot(stick.str(), stick.str(), true);
    }
}

// The folder an export made in folder beside the output named output: its
// name there, or empty.
std::string FolderMadeIn(const std::string& folder, const std::string& output) {
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (name.rfind("." + output + ".", 0) == 0 && e.is_directory() && !e.is_symlink()) return name;
    }
    return {};
}

// A share mounted for the user (bindfs showing every folder as the user's and
// closed to others) over a folder all may write: another user renames the
// filter's folder away there once the export has made it, and puts a link to a
// folder of the user's own under its name. A filter that makes the folders on
// its way (mkdir -p) and writes through the name it was told reaches nothing of
// the user's, nor does the removal of the filter's folder (bindfs finds every
// name by its path anew, so that what is held leads through the link too: the
// export may fail, the output as it was).
TEST(FilterFolder, AnotherUserOfAShareMountedForTheUserReachesNothingOfTheUsers) {
    if (::geteuid() != 0) GTEST_SKIP() << "another user acts only where the tests run as the superuser";
    std::string why;
    const std::filesystem::path in = kvtest::TestRun::Reachable(&why);
    if (in.empty()) GTEST_SKIP() << why;
    kvtest::TempFolder place("kv-filtershare", in);
    ASSERT_EQ(::chmod(place.str().c_str(), 0711), 0);
    const kvtest::ForcedOwnerFolder shown(place.str(), "go-w", true);
    if (shown.str().empty()) GTEST_SKIP() << shown.Why();
    ASSERT_EQ(::chmod(shown.Real().c_str(), 0777), 0);
    kvtest::TempFolder mine("kv-filtermine");
    WriteAll(mine / "page.eps", "private");
    const auto mineWas = kvtest::Snapshot(mine.str());
    const std::string output = shown.str() + "/page.eps";
    WriteAll(output, "old");
    bool done = false;
    {
        kv::FilterFolder made(output);
        ASSERT_TRUE(made.Made());
        const std::string name = FolderMadeIn(shown.Real(), "page.eps"), real = shown.Real();
        ASSERT_FALSE(name.empty());
        const std::string swapped = kvtest::AsUser(65534, 65534, {}, [&]() -> std::string {
            if (::rename((real + "/" + name).c_str(), (real + "/away").c_str()) != 0) return "not renamed away";
            return ::symlink(mine.str().c_str(), (real + "/" + name).c_str()) == 0 ? "" : "no link put there";
        }).value_or("not the superuser");
        ASSERT_EQ(swapped, "");
        const std::string told = made.Path();
        std::error_code ec;
        std::filesystem::create_directories(told.substr(0, told.rfind('/')), ec);
        WriteAll(told, "new");
        done = made.Take() == kv::FilterTake::Done;
    }
    EXPECT_EQ(kvtest::Snapshot(mine.str()), mineWas) << "the user's own folder changed";
    EXPECT_EQ(ReadAll(output), done ? "new" : "old");
}

// A save of the output that begins right after the filter's file took its name,
// or while the export holds the output found, meets the export's lock and is
// refused as busy: it neither takes the filter's file for the one it found nor
// writes over the output the export is replacing.
TEST(FilterFolder, ASaveOfTheOutputMeetsTheExportsLock) {
    kvtest::TempFolder folder("kv-filterlock");
    const std::string output = folder / "page.eps";
    // One export, a save of the output made at look `at` (0: none): whether the
    // export took the name, and the last look before the step that puts the
    // filter's file under the output's name and the first after it.
    struct Run {
        bool taken = false, acted = false, secondSaved = false;
        kv::Refusal second = kv::Refusal::None;
        int before = 0, after = 0;
    };
    const auto run = [&](int at) {
        Run r;
        WriteAll(output, "old");
        kvtest::FaultyDisk disk;
        for (int n = 1; n < 200; ++n)
            disk.AtLook(n, [&, n] {
                if (ReadAll(output) == "old") r.before = n;
                else if (!r.after) r.after = n;
                if (n != at) return;
                r.acted = true;
                kv::ReplacingFileWriter w(output);
                r.secondSaved = w.File() && std::fputs("second", w.File()) >= 0 && w.Commit();
                r.second = w.Refused();
            });
        disk.Arm(0, kvtest::Fault::None);
        kv::FilterFolder made(output);
        if (!made.Made()) return r;
        WriteAll(made.Path(), "new");
        r.taken = made.Take() == kv::FilterTake::Done;
        return r;
    };
    const Run plain = run(0);
    ASSERT_TRUE(plain.taken);
    ASSERT_GT(plain.after, 0);
    for (const int at : {plain.before, plain.after}) {
        SCOPED_TRACE(at == plain.after ? "right after the step" : "right before it");
        const Run r = run(at);
        ASSERT_TRUE(r.acted);
        EXPECT_FALSE(r.secondSaved);
        EXPECT_EQ(int(r.second), int(kv::Refusal::Busy));
        EXPECT_TRUE(r.taken);
        EXPECT_EQ(ReadAll(output), "new");
    }
    EXPECT_EQ(NamesIn(folder.str()), std::vector<std::string>{"page.eps"});
}

// Two exports to one output at once: the second's file does not take the name
// the first's took, and it says why; the first's output stays.
TEST(FilterFolder, TheSecondOfTwoExportsAtOnceFindsTheNameTaken) {
    kvtest::TempFolder folder("kv-filtertwo");
    for (const bool old : {true, false}) {
        SCOPED_TRACE(old ? "over an old output" : "a new output");
        const std::string output = folder / "page.eps";
        std::remove(output.c_str());
        if (old) WriteAll(output, "old");
        kv::FilterFolder first(output), second(output);
        ASSERT_TRUE(first.Made() && second.Made());
        WriteAll(first.Path(), "first");
        WriteAll(second.Path(), "second");
        EXPECT_EQ(first.Take(), kv::FilterTake::Done);
        EXPECT_EQ(second.Take(), kv::FilterTake::NameTaken);
        EXPECT_EQ(second.KeptAs(), "");
        second.Drop();
        EXPECT_EQ(ReadAll(output), "first");
        EXPECT_EQ(NamesIn(folder.str()), std::vector<std::string>{"page.eps"});
    }
}

// The export removes only what the filter or the export made: a filter that
// moves the output found into its folder and fails leaves it there, whole.
TEST(FilterFolder, TheOutputFoundIsNeverRemovedWithTheFolder) {
    kvtest::TempFolder folder("kv-filterspare");
    const std::string output = folder / "page.eps";
    WriteAll(output, "old picture");
    {
        kv::FilterFolder made(output);
        ASSERT_TRUE(made.Made());
        const std::string told = made.Path();
        ASSERT_EQ(::rename(output.c_str(), (told.substr(0, told.rfind('/')) + "/moved").c_str()), 0);
        WriteAll(told, "partial");
    }
    std::vector<std::string> kept;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder.path()))
        if (!e.is_directory()) kept.push_back(ReadAll(e.path().string()));
    EXPECT_EQ(kept, std::vector<std::string>{"old picture"});
}

// From the exchange of names that puts the filter's file in the output's place
// on, the first n looks get no answer (a network file system's passing
// failure), and later ones answer again.
class LooksFailAfterTheExchange : public kv::fileops::Interceptor {
public:
    // skip: the looks after the exchange that still answer, before the n that
    // do not.
    LooksFailAfterTheExchange(std::string output, int n, int skip = 0)
        : output_(std::move(output)), n_(n), skip_(skip), previous_(kv::fileops::Intercept(this)) {}
    ~LooksFailAfterTheExchange() override { kv::fileops::Intercept(previous_); }
    LooksFailAfterTheExchange(const LooksFailAfterTheExchange&) = delete;
    LooksFailAfterTheExchange& operator=(const LooksFailAfterTheExchange&) = delete;
    kv::fileops::Verdict Before(kv::fileops::Op op, const char* path, const char*) override {
        if (op == kv::fileops::Op::Exchange && path == output_) exchanged_ = true;
        if (op != kv::fileops::Op::Look || !exchanged_ || failed_ >= n_) return {};
        if (skip_ > 0) {
            --skip_;
            return {};
        }
        ++failed_;
        return {kv::fileops::Verdict::Fail, EIO};
    }
    bool Exchanged() const { return exchanged_; }
    int Failed() const { return failed_; }

private:
    std::string output_;
    int n_, skip_, failed_ = 0;
    bool exchanged_ = false;
    kv::fileops::Interceptor* previous_;
};

// However many of the looks after that exchange get no answer, the export
// never removes the output it found with its folder once the disk answers
// again: the output holds it, or it stays under the name KeptAs gives, in the
// filter's folder; and nothing else of the export's is left.
TEST(FilterFolder, AFailedExportKeepsTheOutputItFoundAndNamesIt) {
    KVTEST_SKIP_UNLESS_FOLDER_CAN(ExchangingNames);
    kvtest::TempFolder folder("kv-filterlooks");
    const std::string output = std::filesystem::canonical(folder.path()).string() + "/page.eps";
    // How many looks the export takes from the exchange on while none answers.
    int looks = 0;
    {
        WriteAll(output, "old picture");
        LooksFailAfterTheExchange disk(output, 1000);
        kv::FilterFolder made(output);
        WriteAll(made.Path(), "new picture");
        (void)made.Take();
        ASSERT_TRUE(disk.Exchanged());
        looks = disk.Failed();
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(folder.path())) std::filesystem::remove_all(e, ec);
    }
    std::vector<std::string> broken;
    for (int n = 1; n <= looks; ++n) {
        WriteAll(output, "old picture");
        kv::FilterTake took;
        std::string kept;
        {
            LooksFailAfterTheExchange disk(output, n);
            kv::FilterFolder made(output);
            WriteAll(made.Path(), "new picture");
            WriteAll(made.Path() + ".aux", "aux");
            took = made.Take();
            kept = made.KeptAs();
        }
        const std::string now = ReadAll(output);
        std::string why;
        if (took == kv::FilterTake::Done && now != "new picture") why = "done, the output not the filter's";
        else if (took != kv::FilterTake::Done && now == "old picture" && !kept.empty()) why = "named, yet back";
        else if (took != kv::FilterTake::Done && now != "old picture" && kept.empty()) why = "the output found lost";
        else if (!kept.empty() && ReadAll(kept) != "old picture") why = "the name given holds no output found";
        else {
            // Beside the output, only the filter's folder that holds the output found.
            std::vector<std::string> left;
            for (const auto& e : std::filesystem::recursive_directory_iterator(folder.path()))
                if (!e.is_directory() && e.path() != output) left.push_back(e.path().string());
            if (left != (kept.empty() ? std::vector<std::string>{} : std::vector<std::string>{kept}))
                why = "left beside the output: " + ::testing::PrintToString(left);
        }
        if (!why.empty()) broken.push_back(std::to_string(n) + " looks without an answer: " + why);
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(folder.path())) std::filesystem::remove_all(e, ec);
    }
    EXPECT_GT(looks, 1);
    EXPECT_TRUE(broken.empty()) << ::testing::PrintToString(broken);
}

// The looks answer up to some point after the exchange and none does from there
// to the export's end, on an export that succeeds or fails: wherever the
// output found is left beside the output, KeptAs names it (by the disk's
// failure, where the looks that would have told got no answer).
TEST(FilterFolder, AnOutputFoundLeftAsideAfterASuccessIsNamed) {
    KVTEST_SKIP_UNLESS_FOLDER_CAN(ExchangingNames);
    kvtest::TempFolder folder("kv-filterlate");
    const std::string output = std::filesystem::canonical(folder.path()).string() + "/page.eps";
    std::vector<std::string> broken;
    int doneAndNamed = 0;
    for (int skip = 0; skip < 12; ++skip) {
        WriteAll(output, "old picture");
        kv::FilterTake took;
        std::string kept;
        bool byDisk = false;
        {
            LooksFailAfterTheExchange disk(output, 1000, skip);
            kv::FilterFolder made(output);
            WriteAll(made.Path(), "new picture");
            took = made.Take();
            made.Drop();
            kept = made.KeptAs();
            byDisk = made.KeptByDiskFailure();
        }
        std::vector<std::string> old;
        for (const auto& e : std::filesystem::recursive_directory_iterator(folder.path()))
            if (!e.is_directory() && e.path() != output && ReadAll(e.path().string()) == "old picture")
                old.push_back(e.path().string());
        std::string why;
        if (old.size() > 1) why = "the output found in more than one place";
        else if (old.size() == 1 && kept != old[0]) why = "left at " + old[0] + ", named \"" + kept + "\"";
        if (!why.empty()) broken.push_back(std::to_string(skip) + " looks answered: " + why);
        doneAndNamed += took == kv::FilterTake::Done && !kept.empty() && byDisk;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(folder.path())) std::filesystem::remove_all(e, ec);
    }
    EXPECT_TRUE(broken.empty()) << ::testing::PrintToString(broken);
    EXPECT_GT(doneAndNamed, 0) << "no export succeeded with the output found left aside";
}

// A file system in user space that knows its files by their names (NTFS through
// ntfs-3g, bindfs) forgets the output found once another program takes it from
// its name while the filter runs: its bits and attributes, read through the
// export's hold on it, answer ENOENT. The name tells what happened, as on the
// disk under it: emptied, it takes the filter's file; holding another
// program's file, the export is refused as the name taken and that file stays.
// Nothing of the export's is left beside the output either way.
TEST(FilterFolder, AnOutputFoundThatAFileSystemInUserSpaceForgetsIsJudgedByItsName) {
    kvtest::TempFolder root("kv-filterforgets");
    const kvtest::ForcedOwnerFolder fuse(std::filesystem::canonical(root.path()).string());
    if (fuse.str().empty()) GTEST_SKIP() << "no file system in user space can be mounted here: " << fuse.Why();
    const std::string plain = root.str() + "/plain";
    ASSERT_EQ(::mkdir(plain.c_str(), 0700), 0);
    for (const std::string& folder : {plain, fuse.str()})
        for (const bool renamedOver : {false, true}) {
            SCOPED_TRACE(std::string(renamedOver ? "another file renamed over it" : "the name emptied") +
                         (folder == plain ? ", on the disk" : ", through the file system in user space"));
            const std::string output = folder + "/page.eps", theirs = folder + "/theirs";
            WriteAll(output, "old");
            if (renamedOver) WriteAll(theirs, "theirs");
            kv::FilterTake took = kv::FilterTake::Failed;
            {
                kv::FilterFolder made(output);
                ASSERT_TRUE(made.Made());
                WriteAll(made.Path(), "new");
                if (renamedOver) {
                    ASSERT_EQ(::rename(theirs.c_str(), output.c_str()), 0);
                } else {
                    ASSERT_EQ(::unlink(output.c_str()), 0);
                }
                took = made.Take();
            }
            EXPECT_EQ(int(took), int(renamedOver ? kv::FilterTake::NameTaken : kv::FilterTake::Done));
            EXPECT_EQ(ReadAll(output), renamedOver ? "theirs" : "new");
            EXPECT_EQ(NamesIn(folder), std::vector<std::string>{"page.eps"});
            std::filesystem::remove(output);
        }
}

}  // namespace
