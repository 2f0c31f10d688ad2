// Saving a graph file where the file or its folder is protected: a write-protected
// file is refused before anything changes; a writable file in a folder that takes
// no new file is written in place, and only beside a whole copy of what it held.
#include "model/graphfile.h"

#include "model/boxframe.h"
#include "model/plot.h"
#include "platform/fileops.h"
#include "platform/cformat.h"
#include "platform/messagebox.h"
#include "platform/safefile.h"
#include "platform/stringtable.h"
#include "support/helpers/child_report.h"
#include "support/helpers/faulty_disk.h"
#include "support/helpers/forced_owner.h"
#include "support/helpers/scoped_env.h"
#include "support/helpers/temp_folder.h"
#include "support/helpers/test_run.h"
#include "points_document.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <grp.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const std::string& path, const std::string& bytes, mode_t mode) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    // Where the file system keeps no bits, tests that need them skip.
    if (kvtest::FolderCan(kvtest::Need::PermissionBits)) {
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    }
}

// Whether what is left under name is one of a save's own temporary names,
// holding one of the contents given: a file, or a folder of the save's own with
// only such files in it (or none).
bool SavesOwn(const std::string& name, const std::vector<std::string>& contents) {
    if (!kvtest::IsTemporaryName(name)) return false;
    if (!std::filesystem::is_directory(name))
        return std::find(contents.begin(), contents.end(), ReadFile(name)) != contents.end();
    for (const auto& e : std::filesystem::directory_iterator(name))
        if (!SavesOwn(e.path().string(), contents)) return false;
    return true;
}

ino_t Inode(const std::string& path) {
    struct stat st{};
    ::stat(path.c_str(), &st);
    return st.st_ino;
}

mode_t Mode(const std::string& path) {
    struct stat st{};
    ::stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

std::vector<std::string> Names(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The messages a failed save shows, in order.
const std::vector<std::string>& CannotCreate() {
    static const std::vector<std::string> texts = {kv::LoadString(24), kv::LoadString(25)};
    return texts;
}

// The message of a save refused for want of a backup to take the old content.
std::vector<std::string> NoBackupFor(const std::string& backup) {
    return {kv::Format(kv::LoadString(1420).c_str(), backup.c_str())};
}

// The question a save by rename asks where its backup cannot take the old content.
std::string GoOnWithoutBackup(const std::string& backup) {
    return kv::Format(kv::LoadString(1431).c_str(), backup.c_str());
}

// A file's modification and change times.
std::string Times(const std::string& path) {
    struct stat st{};
    ::stat(path.c_str(), &st);
    return std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + " " +
           std::to_string(st.st_ctim.tv_sec) + "." + std::to_string(st.st_ctim.tv_nsec);
}

SaveResult Save(const std::string& path) {
    GraphDocument doc;
    doc.Env->Zoom = 175;
    return SaveDocument(path, doc);
}

// Runs body with no file growing past limit bytes, as on a disk that fills up
// there: a write past it fails instead of ending the process.
template <class Body>
auto UnderFileSizeLimit(rlim_t limit, Body body) {
    struct rlimit before;
    ::getrlimit(RLIMIT_FSIZE, &before);
    struct rlimit small = before;
    small.rlim_cur = limit;
    void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
    ::setrlimit(RLIMIT_FSIZE, &small);
    const auto r = body();
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, previous);
    return r;
}

SaveResult SaveWithFileSizeLimit(const std::string& path, GraphDocument& doc, rlim_t limit,
                                 std::vector<int> answers = {}) {
    return UnderFileSizeLimit(limit, [&] { return SaveDocument(path, doc, std::move(answers)); });
}

// Runs body where permission bits bind: directly for an ordinary user, and for
// the superuser in a child process inside a new user namespace, where the test's
// files belong to no mapped user. The body reports by its return value (0 = as
// expected), since a child's test assertions go nowhere. Nothing when the system
// offers no user namespaces to the superuser.
std::optional<int> WithPermissionsBinding(const std::function<int()>& body) {
    if (::geteuid() != 0) return body();
    const pid_t pid = ::fork();
    if (pid < 0) return std::nullopt;
    if (pid == 0) {
        if (::unshare(CLONE_NEWUSER) != 0) ::_exit(200);
        ::_exit(body());
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return 1000;
    if (WEXITSTATUS(status) == 200) return std::nullopt;
    return WEXITSTATUS(status);
}

using kvtest::AsUser;

class GraphSaveTest : public ::testing::Test {
protected:
    // Open to all where the file system keeps permission bits (one that keeps
    // none may show the folder as another user's, whose bits this user may not
    // change).
    void SetUp() override {
        if (kvtest::FolderCan(kvtest::Need::PermissionBits)) {
            ASSERT_EQ(::chmod(dir_.c_str(), 0777), 0);
        }
    }
    std::string Path(const char* name) const { return dir_ + "/" + name; }

    // For the superuser's tests that act as other users: a folder of the test's,
    // open to all (0777), in the run's folder that those users reach and no
    // other user can find; empty, with why in *why, where there is none.
    std::string ReachableFolder(std::string* why) {
        const std::filesystem::path in = kvtest::TestRun::Reachable(why);
        if (in.empty()) return {};
        reachable_.emplace("kv-graphsave-test", in);
        if (::chmod(reachable_->str().c_str(), 0777) == 0) return reachable_->str();
        *why = "a folder made in " + in.string() + " takes no mode 0777";
        reachable_.reset();
        return {};
    }

    // For the superuser's tests of a graph of a group its user is not in: the
    // folder they work in, or empty with why in *why where they cannot run here.
    std::string ForeignGroupFolder(std::string* why) {
        if (::geteuid() != 0) {
            *why = "only the superuser can give a file a group its user is not in here";
            return {};
        }
        for (const kvtest::Need need : {kvtest::Need::Ownership, kvtest::Need::PermissionBits}) {
            if (!kvtest::FolderCan(need)) {
                *why = kvtest::WhyNot(need);
                return {};
            }
        }
        return ReachableFolder(why);
    }

    // Opened again for its removal where a test closed it.
    kvtest::TempFolder folder_{"kv-graphsave-test"};
    std::string dir_ = folder_.str();
    std::optional<kvtest::TempFolder> reachable_;
};

TEST_F(GraphSaveTest, AWriteProtectedFileIsRefusedBeforeAnythingChanges) {
    KVTEST_SKIP_UNLESS_FOLDER_CAN(PermissionBits);
    // No write bit at all: refused for every user, the superuser included.
    const std::string path = Path("locked.kv3"), backup = Path("locked.kv3~");
    WriteFile(path, "old content", 0444);
    WriteFile(backup, "older content", 0644);
    const SaveResult r = Save(path);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.shown, CannotCreate());
    EXPECT_EQ(r.modified, 1);
    EXPECT_EQ(ReadFile(path), "old content");
    EXPECT_EQ(Mode(path), 0444u);
    EXPECT_EQ(ReadFile(backup), "older content");
    EXPECT_EQ(Names(dir_), (std::vector<std::string>{"locked.kv3", "locked.kv3~"}));

    // A write bit back on: saved as usual, the backup holding the old content.
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    EXPECT_EQ(Save(path).result, 1);
    EXPECT_EQ(ReadFile(backup), "old content");
}

TEST_F(GraphSaveTest, InAFolderThatTakesNoNewFileOnlyAWritableFileWithABackupIsWrittenInPlace) {
    KVTEST_SKIP_UNLESS_FOLDER_CAN(PermissionBits);
    const std::string open = Path("open.kv3"), openBackup = Path("open.kv3~");
    const std::string mine = Path("mine.kv3"), closed = Path("closed.kv3");
    WriteFile(open, "old content", 0666);  // writable by anyone
    WriteFile(openBackup, "older", 0666);
    WriteFile(mine, "mine", 0666);
    // Writable by its owner only, another user. An ordinary user cannot give a
    // file away: for it the file carries no write bit instead.
    WriteFile(closed, "not ours", 0644);
    if (::geteuid() == 0) ASSERT_EQ(::chown(closed.c_str(), 12345, 12345), 0);
    else ASSERT_EQ(::chmod(closed.c_str(), 0444), 0);
    const ino_t inode = Inode(open);
    const auto mineTimes = Times(mine);
    GraphDocument expected;
    expected.Env->Zoom = 175;
    const std::string want = Serialized(expected);
    ASSERT_EQ(::chmod(dir_.c_str(), 0555), 0);

    // Each step's failure has its own code: the child's assertions go nowhere.
    const std::optional<int> failed = WithPermissionsBinding([&]() -> int {
        const SaveResult inPlace = Save(open);
        if (inPlace.result != 1 || !inPlace.shown.empty() || inPlace.modified != 0) return 1;
        if (ReadFile(open) != want) return 2;
        // Only the backup already there can take the old content.
        if (ReadFile(openBackup) != "old content") return 3;
        // Without a backup to take its old content, a file is not written over,
        // and the refusal says so and leaves the file as it was, times included.
        const SaveResult noBackup = Save(mine);
        if (noBackup.result != 0 || noBackup.shown != NoBackupFor(mine + "~") || ReadFile(mine) != "mine") return 4;
        if (Times(mine) != mineTimes) return 7;
        const SaveResult refused = Save(closed);
        if (refused.result != 0 || refused.shown != CannotCreate() || refused.modified != 1) return 5;
        const SaveResult fresh = Save(Path("new.kv3"));
        if (fresh.result != 0 || fresh.shown != CannotCreate()) return 6;
        return 0;
    });
    if (!failed) GTEST_SKIP() << "running as the superuser without user namespaces: a folder's "
                                 "permission bits cannot stop a write here";
    EXPECT_EQ(*failed, 0) << "the step that failed";
    EXPECT_EQ(Inode(open), inode) << "the same file, written over";
    EXPECT_EQ(Mode(open), 0666u);
    EXPECT_EQ(ReadFile(closed), "not ours");
    // No backup of mine.kv3 and no temporary file could be made.
    EXPECT_EQ(Names(dir_), (std::vector<std::string>{"closed.kv3", "mine.kv3", "open.kv3", "open.kv3~"}));
}

// g.kv3 holds a 500-point version and g.kv3~ an older one of 300 points, in a
// folder that takes no new file. Whatever fails, the 500-point version stays
// whole in one of the two, and a save that could not keep it says it failed: an
// old backup the disk gives no answer for is the disk's failure (25), not one that
// cannot take the content (1420).
TEST_F(GraphSaveTest, InPlaceTheDocumentChangesOnlyWhenItsBackupIsWhole) {
    KVTEST_SKIP_UNLESS_FOLDER_CAN(PermissionBits);
    const std::string path = Path("g.kv3"), backup = Path("g.kv3~");
    const std::string v300 = Serialized(Points(300)), v500 = Serialized(Points(500));
    const std::string v200 = Serialized(Points(200));
    ASSERT_LT(v200.size() + 1000, v500.size());
    const std::vector<std::string> notSaved = {kv::LoadString(25)};
    const rlim_t none = RLIM_INFINITY;

    enum class Backup { Older, SameFile };
    struct Case {
        const char* what;
        Backup before;
        int points;      // of the version saved
        rlim_t limit;    // no file grows past it
        int result;
        std::vector<std::string> shown;
        std::string file, backup;  // afterwards; empty: anything
        bool backupOpenFails = false;  // the old backup's open gets no answer (a failing device)
    };
    const Case cases[] = {
        {"the backup's refresh would pass a file-size limit", Backup::Older, 200, (v200.size() + v500.size()) / 2, 0, notSaved, v500, ""},
        {"the backup is the document", Backup::SameFile, 200, none, 0, NoBackupFor(backup), v500, v500},
        {"the old backup's open gets no answer", Backup::Older, 200, none, 0, notSaved, v500, v300, true},
        {"nothing fails", Backup::Older, 200, none, 1, {}, v200, v500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.before == Backup::SameFile && !kvtest::PartCan(kvtest::Need::HardLinks)) continue;
        ASSERT_EQ(::chmod(dir_.c_str(), 0777), 0);
        std::filesystem::remove(backup);
        WriteFile(path, v500, 0666);
        if (c.before == Backup::Older) WriteFile(backup, v300, 0666);
        else ASSERT_EQ(::link(path.c_str(), backup.c_str()), 0);
        ASSERT_EQ(::chmod(dir_.c_str(), 0555), 0);

        const std::optional<int> failed = WithPermissionsBinding([&]() -> int {
            GraphDocument doc = Points(c.points);
            std::optional<kvtest::FaultyDisk> disk;
            if (c.backupOpenFails) disk.emplace().ArmOn(kv::fileops::Op::Open, backup, kvtest::Fault::Eio);
            const SaveResult r = SaveWithFileSizeLimit(path, doc, c.limit);
            if (r.result != c.result) return 1;
            if (r.shown != c.shown) return 2;
            if (r.modified != 1 - c.result) return 3;
            return 0;
        });
        if (!failed) GTEST_SKIP() << "running as the superuser without user namespaces: a folder's "
                                     "permission bits cannot stop a write here";
        EXPECT_EQ(*failed, 0) << "1: result, 2: messages, 3: modified flag";
        if (!c.file.empty()) {
            EXPECT_TRUE(ReadFile(path) == c.file) << ReadFile(path).size() << " bytes";
        }
        if (!c.backup.empty()) {
            EXPECT_TRUE(ReadFile(backup) == c.backup) << ReadFile(backup).size() << " bytes";
        }
        EXPECT_EQ(Names(dir_), (std::vector<std::string>{"g.kv3", "g.kv3~"}));
    }
}

// The document's own write over it in place is cut (after its backup took the
// whole 500-point version), and saves follow: the 500-point version is never
// written over while it is the only whole copy, and the first save that succeeds
// leaves the new version in g.kv3 and the 500 points in g.kv3~.
TEST_F(GraphSaveTest, ACutWriteOverTheDocumentAndTheSavesAfterIt) {
    KVTEST_SKIP_UNLESS_FOLDER_CAN(PermissionBits);
    const std::string path = Path("g.kv3"), backup = Path("g.kv3~");
    const std::string v300 = Serialized(Points(300)), v500 = Serialized(Points(500));
    const std::string v200 = Serialized(Points(200));
    const std::vector<std::string> notSaved = {kv::LoadString(25)};
    struct Case {
        const char* what;
        bool programEnds;  // in the middle of the write, before it can do more
    };
    for (const Case c : {Case{"the write fails", false}, Case{"the program ends in the middle of the write", true}}) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(::chmod(dir_.c_str(), 0777), 0);
        WriteFile(path, v500, 0666);
        WriteFile(backup, v300, 0666);
        ASSERT_EQ(::chmod(dir_.c_str(), 0555), 0);
        // Each step's failure has its own code: the child's assertions go nowhere.
        const std::optional<int> failed = WithPermissionsBinding([&]() -> int {
            {
                kvtest::FaultyDisk disk;
                disk.ArmOn(kv::fileops::Op::Write, path, c.programEnds ? kvtest::Fault::Crash : kvtest::Fault::Eio);
                GraphDocument doc = Points(800);
                const SaveResult r = SaveDocument(path, doc);
                if (!c.programEnds && (r.result != 0 || r.shown != notSaved || r.modified != 1)) return 1;
                if (ReadFile(backup) != v500) return 2;
                // Its old content put back; where the program ended, the file is cut.
                if ((ReadFile(path) == v500) == c.programEnds) return 3;
            }
            {
                // The next save fails the same way: the backup is not refreshed
                // from the cut file.
                kvtest::FaultyDisk disk;
                disk.ArmOn(kv::fileops::Op::Write, path, kvtest::Fault::Eio);
                GraphDocument doc = Points(800);
                const SaveResult r = SaveDocument(path, doc);
                if (r.result != 0 || r.shown != notSaved || r.modified != 1) return 4;
                if (ReadFile(backup) != v500) return 5;
            }
            GraphDocument doc = Points(200);
            const SaveResult r = SaveDocument(path, doc);
            if (r.result != 1 || !r.shown.empty() || r.modified != 0) return 6;
            if (ReadFile(path) != v200 || ReadFile(backup) != v500) return 7;
            return 0;
        });
        if (!failed) GTEST_SKIP() << "running as the superuser without user namespaces: a folder's "
                                     "permission bits cannot stop a write here";
        EXPECT_EQ(*failed, 0) << "the step that failed";
        EXPECT_EQ(Names(dir_), (std::vector<std::string>{"g.kv3", "g.kv3~"}));
    }
}

// A save cut off while it wrote g.kv3 over in place left it starting with the
// mark of an unfinished write (all of it, or, torn as a device may tear a page
// when the power goes, half of it over the graph's own start). Opening or adding it says so and names the backup that holds the last
// whole version, where there is one; nothing changes, on the disk or in the
// document.
TEST_F(GraphSaveTest, AGraphCutByAnUnfinishedSaveIsToldAsSuch) {
    const std::string path = Path("g.kv3"), backup = Path("g.kv3~");
    const std::string cutWith = kv::Format(kv::LoadString(1423).c_str(), backup.c_str());
    const std::string cutAlone = kv::LoadString(1424);
    struct Case {
        const char* what;
        bool torn;
        bool keepBackup;
    };
    const Case cases[] = {
        {"the whole mark, the backup there", false, true},
        {"half the mark, the backup there", true, true},
        {"the whole mark, no backup", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(backup);
        WriteFile(path, Serialized(Points(500)), 0666);
        WriteFile(backup, Serialized(Points(300)), 0666);
        {
            kvtest::FaultyDisk disk;
            disk.TakesNoNewFile(dir_);
            disk.ArmOn(kv::fileops::Op::Write, path, kvtest::Fault::Crash);
            GraphDocument doc = Points(800);
            SaveDocument(path, doc);
        }
        if (c.torn) {
            std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
            f.seekp(8);
            f.write(Serialized(Points(800)).data() + 8, 8);
        }
        if (!c.keepBackup) std::filesystem::remove(backup);
        const std::string before = ReadFile(path), times = Times(path);
        ASSERT_NE(before.substr(0, 1), ":") << "the save did not cut the file";
        const std::vector<std::string> told = {c.keepBackup ? cutWith : cutAlone};

        for (const bool add : {false, true}) {
            GraphDocument doc = Points(20);
            doc.Env->Zoom = 175;
            const std::string wanted = Serialized(doc);
            kv::ScriptedMessageBoxes boxes;
            EXPECT_EQ(add ? AddGraphFile(doc, path) : ReadGraphFile(doc, path), 0);
            std::vector<std::string> shown;
            for (const kv::MessageBoxRequest& m : boxes.Shown()) shown.push_back(m.text);
            EXPECT_EQ(shown, told) << (add ? "add" : "open");
            EXPECT_TRUE(Serialized(doc) == wanted) << "the document changed";
        }
        EXPECT_TRUE(ReadFile(path) == before);
        EXPECT_EQ(Times(path), times);
        EXPECT_EQ(Names(dir_), c.keepBackup ? (std::vector<std::string>{"g.kv3", "g.kv3~"})
                                            : (std::vector<std::string>{"g.kv3"}));
    }
    // A file that is no graph is still told as such.
    WriteFile(path, std::string(64, 'x'), 0666);
    kv::ScriptedMessageBoxes boxes;
    GraphDocument doc;
    EXPECT_EQ(ReadGraphFile(doc, path), 0);
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text, kv::LoadString(16));
}

// Ends the program right after the nth operation op (on the file at path, where
// one is given): nothing after it reaches the disk. The disk installed before it
// plays the folders. Tells how many such operations there were.
class EndAfter : public kv::fileops::Interceptor {
public:
    EndAfter(kv::fileops::Op op, int n, std::string path = {}) : op_(op), path_(std::move(path)), n_(n) {
        below_ = kv::fileops::Intercept(this);
    }
    ~EndAfter() override { kv::fileops::Intercept(below_); }
    kv::fileops::Verdict Before(kv::fileops::Op op, const char* path, const char* from) override {
        if (ended_) return {kv::fileops::Verdict::Fail, EIO};
        const kv::fileops::Verdict v = below_ ? below_->Before(op, path, from) : kv::fileops::Verdict{};
        if (op == op_ && (path_.empty() || (path && path_ == path)) && ++seen_ == n_) ended_ = true;
        return v;
    }
    int Seen() const { return seen_; }

private:
    kv::fileops::Op op_;
    std::string path_;
    int n_, seen_ = 0;
    bool ended_ = false;
    kv::fileops::Interceptor* below_ = nullptr;
};

// Refuses every change of one extended attribute, as a file system that keeps it
// but lets no one change it; the interceptor installed before it plays the rest.
class RefusesAttribute : public kv::fileops::Interceptor {
public:
    explicit RefusesAttribute(std::string name) : name_(std::move(name)) { below_ = kv::fileops::Intercept(this); }
    ~RefusesAttribute() override { kv::fileops::Intercept(below_); }
    kv::fileops::Verdict Before(kv::fileops::Op op, const char* path, const char* from) override {
        if (op == kv::fileops::Op::Attributes && from && name_ == from) return {kv::fileops::Verdict::Fail, EOPNOTSUPP};
        return below_ ? below_->Before(op, path, from) : kv::fileops::Verdict{};
    }

private:
    std::string name_;
    kv::fileops::Interceptor* below_ = nullptr;
};

// An old backup refreshed in place (the folder takes no new file) takes the graph's
// old content: it lets no one use it there whom the graph kept out, and keeps
// what it gave fewer. An access list on it goes (unless it is the graph's own),
// after its bits are narrowed, which keeps the list's mask from letting anyone in
// on the way. Where that cannot be done, the save is refused and both files stay
// as they were: another user's backup, whose bits we may not change or whose
// owner reads it whatever they are (1427); the user's own, on a file system that
// refuses the change, or takes it without making it, as bindfs's chmod-ignore
// does (1445). Where nothing needs doing, another user's backup is refreshed as
// any other.
TEST_F(GraphSaveTest, ABackupRefreshedInPlaceLetsInNoOneTheGraphKeptOut) {
    KVTEST_SKIP_UNLESS_FOLDER_CAN(PermissionBits);
    constexpr uid_t kUser = 4242, kOther = 4243, kReader = 4245;
    constexpr gid_t kOwnGroup = 4242;
    // Which files carry an access list that lets kReader read, its owning group
    // getting listGroup and its mask read.
    enum class List { None, Backup, Graph, Both };
    // What the file system lets no one change, or takes without making.
    enum class Refuses { Nothing, Bits, List, IgnoresBits, IgnoresList };
    struct Case {
        const char* what;
        mode_t graph, backup;
        mode_t after;  // of the backup; 0: the save is refused
        bool otherGroup = false;  // the backup is of another group than the graph
        List list = List::None;
        std::uint16_t listGroup = 0;
        bool othersBackup = false;  // kOther's, of the graph's group, and kUser saves kUser's graph
        Refuses refuses = Refuses::Nothing;
    };
    const Case cases[] = {
        {"a private graph, an open backup", 0600, 0666, 0600},
        {"a graph for its group, an open backup", 0640, 0644, 0640},
        {"a backup closer than the graph", 0644, 0600, 0600},
        {"a backup of another group", 0644, 0664, 0644, true},
        {"a private graph, a backup of another group", 0660, 0660, 0600, true},
        {"a backup whose access list lets another user read", 0640, 0640, 0640, false, List::Backup, 4},
        {"a backup whose list gives its group less than its mask", 0640, 0640, 0600, false, List::Backup, 0},
        {"a graph shared with one user by its list, a backup for its group", 0640, 0640, 0600, false, List::Graph, 0},
        {"a graph and its backup with one list", 0640, 0640, 0640, false, List::Both, 0},
        {"another user's open backup", 0640, 0666, 0, false, List::None, 0, true},
        {"another user's backup of a graph others may not read", 0660, 0660, 0, false, List::None, 0, true},
        {"another user's backup of a graph everyone may read", 0664, 0664, 0664, false, List::None, 0, true},
        {"an open backup where no bits can be changed", 0600, 0666, 0, false, List::None, 0, false, Refuses::Bits},
        {"a backup whose list cannot be taken away", 0600, 0640, 0, false, List::Backup, 0, false, Refuses::List},
        {"an open backup whose change of bits is taken and not made", 0640, 0644, 0, false, List::None, 0, false,
         Refuses::IgnoresBits},
        {"a backup whose list's removal is taken and not made", 0640, 0640, 0, false, List::Backup, 4, false,
         Refuses::IgnoresList},
        {"a backup whose list goes, its bits' change taken and not made", 0600, 0640, 0, false, List::Backup, 0,
         false, Refuses::IgnoresBits},
    };
    // An access list as the system stores it (a 4-byte header, then entries of a
    // 2-byte tag, 2-byte permissions and a 4-byte id).
    const auto listWith = [](std::uint16_t group) {
        struct Entry {
            std::uint16_t tag, perm;
            std::uint32_t id;
        };
        const Entry entries[] = {
            {0x01, 6, ~0u}, {0x02, 4, kReader}, {0x04, group, ~0u}, {0x10, 4, ~0u}, {0x20, 0, ~0u}};
        std::string acl(4, '\0');
        acl[0] = 2;
        for (const Entry& e : entries) acl.append(reinterpret_cast<const char*>(&e), sizeof e);
        return acl;
    };
    const auto give = [&listWith](const std::string& name, std::uint16_t group) {
        const std::string acl = listWith(group);
        return ::setxattr(name.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;
    };
    const auto listOf = [](const std::string& name) {
        std::string list(1024, '\0');
        const ssize_t n = ::getxattr(name.c_str(), "system.posix_acl_access", list.data(), list.size());
        list.resize(n > 0 ? std::size_t(n) : 0);
        return list;
    };
    const std::string old = Serialized(Points(300)), older = Serialized(Points(100));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Another user's backup: the superuser gives it away and saves as kUser,
        // in a folder that user reaches.
        std::string folder = dir_, why;
        if (c.othersBackup) {
            if (::geteuid() != 0 || !kvtest::FolderCan(kvtest::Need::Ownership)) {
                std::printf("[ note     ] not tried here: %s (only the superuser can give a file to another user "
                            "and save as that user)\n", c.what);
                continue;
            }
            folder = reachable_ ? reachable_->str() : ReachableFolder(&why);
            if (folder.empty()) {
                std::printf("[ note     ] not tried here: %s (%s)\n", c.what, why.c_str());
                continue;
            }
        }
        const std::string path = folder + "/g.kv3", backup = folder + "/g.kv3~", tmp = folder + "/tmp";
        std::filesystem::remove(path);
        std::filesystem::remove(backup);
        WriteFile(path, old, c.graph);
        WriteFile(backup, older, c.backup);
        if (c.otherGroup && ::chown(backup.c_str(), uid_t(-1), ::getegid() + 1) != 0) {
            std::printf("[ note     ] not tried here: %s\n", c.what);
            continue;
        }
        if (((c.list == List::Graph || c.list == List::Both) && !give(path, c.listGroup)) ||
            ((c.list == List::Backup || c.list == List::Both) && !give(backup, c.listGroup))) {
            std::printf("[ note     ] not tried here: %s (the file system keeps no access lists)\n", c.what);
            continue;
        }
        if (c.othersBackup) {
            ASSERT_EQ(::chown(path.c_str(), kUser, kOwnGroup), 0);
            ASSERT_EQ(::chown(backup.c_str(), kOther, kOwnGroup), 0);
            std::filesystem::create_directory(tmp);
            ASSERT_EQ(::chmod(tmp.c_str(), 0777), 0);
        }
        const std::string backupList = listOf(backup), graphTimes = Times(path), backupTimes = Times(backup);
        const mode_t backupMode = Mode(backup);
        // Another user's backup is theirs to keep as it is; the user's own the
        // file system keeps so.
        const int message = c.othersBackup ? 1427 : 1445;
        const std::vector<std::string> refused = {kv::Format(kv::LoadString(message).c_str(), backup.c_str())};
        const auto save = [&]() -> std::string {
            kvtest::FaultyDisk disk;
            disk.TakesNoNewFile(folder);
            if (c.refuses == Refuses::Bits) disk.RefusesModes();
            if (c.refuses == Refuses::IgnoresBits) disk.IgnoresChanges(folder, "mode");
            if (c.refuses == Refuses::IgnoresList) disk.IgnoresChanges(folder, "system.posix_acl_access");
            std::optional<RefusesAttribute> keepsList;
            if (c.refuses == Refuses::List) keepsList.emplace("system.posix_acl_access");
            const SaveResult r = Save(path);
            if (c.after != 0 && (r.result != 1 || !r.shown.empty())) return "not saved";
            if (c.after == 0 && (r.result != 0 || r.shown != refused))
                return "not refused: " + ::testing::PrintToString(r.shown);
            return "";
        };
        std::optional<std::string> told = "";
        if (c.othersBackup) {
            told = kvtest::AsUser(kUser, kOwnGroup, {kOwnGroup}, [&] {
                const kvtest::ScopedEnv tmpdir("TMPDIR", tmp);
                return save();
            });
            ASSERT_TRUE(told) << "no user to save as";
        } else {
            told = save();
        }
        EXPECT_EQ(*told, "");
        if (c.after == 0) {
            EXPECT_TRUE(ReadFile(path) == old) << "the graph changed";
            EXPECT_TRUE(ReadFile(backup) == older) << "the backup changed";
            EXPECT_EQ(Mode(backup), backupMode);
            EXPECT_EQ(listOf(backup), backupList);
            EXPECT_EQ(Times(path), graphTimes);
            // Its change time may tell of a change tried and undone.
            const auto modified = [](const std::string& times) { return times.substr(0, times.find(' ')); };
            EXPECT_EQ(modified(Times(backup)), modified(backupTimes));
        } else {
            EXPECT_TRUE(ReadFile(backup) == old);
            EXPECT_EQ(Mode(backup), c.after);
            EXPECT_EQ(listOf(backup), c.list == List::Both ? backupList : "") << "the backup's access list";
        }
        std::filesystem::remove(tmp);
    }

    // The bits go down before the list goes: a save that ends right after its
    // first change of the backup leaves it letting in no one more than before
    // (the list's mask closed, not its group given the mask's read).
    std::filesystem::remove(Path("g.kv3~"));
    WriteFile(Path("g.kv3"), old, 0600);
    WriteFile(Path("g.kv3~"), older, 0640);
    if (!give(Path("g.kv3~"), 0)) return;
    {
        kvtest::FaultyDisk disk;
        disk.TakesNoNewFile(dir_);
        disk.ArmOn(kv::fileops::Op::Attributes, Path("g.kv3~"), kvtest::Fault::Crash);
        Save(Path("g.kv3"));
        ASSERT_TRUE(disk.Crashed());
    }
    EXPECT_EQ(Mode(Path("g.kv3~")) & 077, 0u) << "the backup cut part way lets in its group or the user its list names";
}

// The nth read of one extended attribute of the file held or open under the name
// path gets no answer (EIO), as a network file system's passing failure gives;
// the interceptor installed before it plays the rest.
class AttributeReadFails : public kv::fileops::Interceptor {
public:
    AttributeReadFails(std::string path, std::string name, int n)
        : path_(std::move(path)), name_(std::move(name)), n_(n) {
        below_ = kv::fileops::Intercept(this);
    }
    ~AttributeReadFails() override { kv::fileops::Intercept(below_); }
    kv::fileops::Verdict Before(kv::fileops::Op op, const char* path, const char* from) override {
        if (op == kv::fileops::Op::Look && path && from && path_ == path && name_ == from && ++seen_ == n_)
            return {kv::fileops::Verdict::Fail, EIO};
        return below_ ? below_->Before(op, path, from) : kv::fileops::Verdict{};
    }
    bool Met() const { return seen_ >= n_; }

private:
    std::string path_, name_;
    int n_, seen_ = 0;
    kv::fileops::Interceptor* below_ = nullptr;
};

// An access list as the system stores it: a 4-byte header, then entries of a
// 2-byte tag, 2-byte permissions and a 4-byte id. The owner and the mask rw, the
// reader user rights reader, the group rights group, others nothing.
constexpr std::uint32_t kListReader = 4245;
constexpr char kAccessList[] = "system.posix_acl_access";

std::string AccessList(std::uint16_t group, std::uint16_t reader) {
    struct Entry {
        std::uint16_t tag, perm;
        std::uint32_t id;
    };
    const Entry entries[] = {{0x01, 6, ~0u}, {0x02, reader, kListReader}, {0x04, group, ~0u}, {0x10, 6, ~0u},
                             {0x20, 0, ~0u}};
    std::string acl(4, '\0');
    acl[0] = 2;
    for (const Entry& e : entries) acl.append(reinterpret_cast<const char*>(&e), sizeof e);
    return acl;
}

std::string AccessListOn(const std::string& name) {
    std::string list(1024, '\0');
    const ssize_t n = ::getxattr(name.c_str(), kAccessList, list.data(), list.size());
    list.resize(n > 0 ? std::size_t(n) : 0);
    return list;
}

// A graph with an access list of its own that shuts its group out and lets one
// user in (0660, the group's entry empty, the mask rw), or, under a folder's
// default list, none; and how its save meets the disk.
struct AccessCase {
    const char* what;
    bool inPlace;       // the folder takes no new file
    int readFails;      // the read of the graph's list that gets no answer (0: none)
    bool ignoresLists;  // a change of a list is taken and not made
    bool defaultList;   // the folder's default list lets the reader in; the graph has no list
    int message;
    const char* read = kAccessList;  // the attribute whose read gets no answer
    bool backup = true;              // an older backup is there
};

class NewVersionAccess : public GraphSaveTest {
protected:
    // Lays the graph (and its backup) out for c: false, with a note, where this
    // file system cannot hold what c needs.
    bool Lay(const AccessCase& c) {
        if (c.defaultList) {
            const std::string folderList = AccessList(6, 6);
            if (::setxattr(dir_.c_str(), "system.posix_acl_default", folderList.data(), folderList.size(), 0) != 0) {
                std::printf("[ note     ] not tried here: %s (the folder takes no default list)\n", c.what);
                return false;
            }
        }
        std::filesystem::remove(path_);
        std::filesystem::remove(backup_);
        WriteFile(path_, old_, 0660);
        if (c.backup) WriteFile(backup_, older_, 0600);
        // The files' own lists, not the folder's.
        (void)::removexattr(path_.c_str(), kAccessList);
        (void)::removexattr(backup_.c_str(), kAccessList);
        EXPECT_EQ(::chmod(path_.c_str(), c.defaultList ? 0640 : 0660), 0);
        if (c.backup) {
            EXPECT_EQ(::chmod(backup_.c_str(), 0600), 0);
        }
        const std::string graphList = AccessList(0, 6);
        if (!c.defaultList && ::setxattr(path_.c_str(), kAccessList, graphList.data(), graphList.size(), 0) != 0) {
            std::printf("[ note     ] not tried here: %s (the file system keeps no access lists)\n", c.what);
            return false;
        }
        if (::setxattr(path_.c_str(), "user.note", "kept", 4, 0) != 0 && std::string(c.read) == "user.note") {
            std::printf("[ note     ] not tried here: %s (the file system keeps no user's attributes)\n", c.what);
            return false;
        }
        return true;
    }
    // Saves the graph laid out for c: refused with c's message, everything as it was.
    void SaveAndSeeNothingChanged(const AccessCase& c);

    const std::string path_ = Path("g.kv3"), backup_ = Path("g.kv3~");
    const std::string old_ = Serialized(Points(300)), older_ = Serialized(Points(100));
};

void NewVersionAccess::SaveAndSeeNothingChanged(const AccessCase& c) {
    const std::string listBefore = AccessListOn(path_), times = Times(path_), backupTimes = Times(backup_);
    const mode_t modeBefore = Mode(path_);
    SaveResult r;
    bool met = true;
    {
        kvtest::FaultyDisk disk;
        if (c.inPlace) disk.TakesNoNewFile(dir_);
        if (c.ignoresLists) disk.IgnoresChanges(dir_, kAccessList);
        std::optional<AttributeReadFails> fails;
        if (c.readFails > 0) fails.emplace(path_, c.read, c.readFails);
        r = Save(path_);
        met = !fails || fails->Met();
    }
    EXPECT_TRUE(met) << "the read was never taken";
    EXPECT_EQ(r.result, 0);
    const std::string told = c.message == 1445 ? kv::Format(kv::LoadString(c.message).c_str(), backup_.c_str())
                                               : kv::LoadString(c.message);
    EXPECT_EQ(r.shown, std::vector<std::string>{told});
    EXPECT_EQ(r.modified, 1);
    EXPECT_TRUE(ReadFile(path_) == old_) << "the graph changed";
    EXPECT_EQ(Mode(path_), modeBefore);
    EXPECT_EQ(AccessListOn(path_), listBefore) << "the graph's access list";
    EXPECT_EQ(Times(path_), times);
    if (c.backup) {
        EXPECT_TRUE(ReadFile(backup_) == older_) << "the backup changed";
        EXPECT_EQ(Times(backup_), backupTimes);
        EXPECT_EQ(Names(dir_), (std::vector<std::string>{"g.kv3", "g.kv3~"}));
    } else {
        EXPECT_EQ(Names(dir_), std::vector<std::string>{"g.kv3"});
    }
}

// A new version lets in no one the graph kept out. Where the first or the second
// read of the graph's list gets no answer (its size, then the list), by rename or
// written over in place, the save fails as the disk's failure (25): the list is
// never taken for none, which would give the new version to the group; so does
// one of the user's attributes read without an answer, which is never left out.
// Where the file system takes the change of the new version's list without
// making it (the list given; a folder's default list taken away, over a graph
// without one), the save is refused (1445, which names the backup; without one,
// 1454 names none). Each leaves the graph, its backup and the folder as they
// were.
TEST_F(NewVersionAccess, ANewVersionLetsInNoOneTheGraphKeptOut) {
    KVTEST_SKIP_UNLESS_FOLDER_CAN(PermissionBits);
    const AccessCase cases[] = {
        {"the first read of the graph's list without an answer", false, 1, false, false, 25},
        {"the second read of the graph's list without an answer", false, 2, false, false, 25},
        {"the first read of the graph's list without an answer, in place", true, 1, false, false, 25},
        {"the second read of the graph's list without an answer, in place", true, 2, false, false, 25},
        {"the new version's list taken and not made", false, 0, true, false, 1445},
        {"a folder's default list taken from the new version and staying", false, 0, true, true, 1445},
        {"the new version's list taken and not made, without a backup", false, 0, true, false, 1454, kAccessList,
         false},
        {"the read of a user's attribute of the graph without an answer", false, 1, false, false, 25, "user.note"},
    };
    for (const AccessCase& c : cases) {
        SCOPED_TRACE(c.what);
        if (!Lay(c)) continue;
        SaveAndSeeNothingChanged(c);
        if (c.defaultList) {
            ASSERT_EQ(::removexattr(dir_.c_str(), "system.posix_acl_default"), 0);
        }
    }
}

// A save through a symbolic link from another folder writes the graph over in
// place (its folder takes no new file) and is cut right after each of its syncs
// in turn: its backup is beside the link's name, and wherever the graph is left
// cut, that is the name it tells, whichever name it is opened by (also where the
// save was given a relative name, and where a save through the graph's own name
// is cut again before it could write a backup of its own; never the older backup
// beside the graph). Where that backup has gone, the cut is told without one.
TEST_F(GraphSaveTest, ACutGraphNamesTheBackupItsSaveMadeWhateverNameItIsOpenedBy) {
    KVTEST_SKIP_UNLESS_FOLDER_CAN(SymbolicLinks);
    const std::string real = Path("real"), links = Path("d");
    ASSERT_EQ(::mkdir(real.c_str(), 0777), 0);
    ASSERT_EQ(::mkdir(links.c_str(), 0777), 0);
    const std::string graph = real + "/g.kv3", beside = real + "/g.kv3~";
    const std::string link = links + "/lnk.kv3", linkBackup = links + "/lnk.kv3~";
    ASSERT_EQ(::symlink(graph.c_str(), link.c_str()), 0);
    const std::string v500 = Serialized(Points(500)), v800 = Serialized(Points(800));
    // Saves path, the program ending right after its nth sync (none: 0); the
    // number of syncs it made.
    const auto cutSave = [&](const std::string& path, int n) {
        kvtest::FaultyDisk disk;
        disk.TakesNoNewFile(real);
        EndAfter end(kv::fileops::Op::Sync, n);
        GraphDocument doc = Points(800);
        SaveDocument(path, doc);
        return end.Seen();
    };
    const auto fresh = [&] {
        WriteFile(graph, v500, 0666);
        WriteFile(beside, Serialized(Points(300)), 0666);
        std::filesystem::remove(linkBackup);
    };
    // What opening and adding the cut graph by name tell.
    const auto told = [](const std::string& name) {
        std::vector<std::string> shown;
        for (const bool add : {false, true}) {
            GraphDocument doc;
            kv::ScriptedMessageBoxes boxes;
            EXPECT_EQ(add ? AddGraphFile(doc, name) : ReadGraphFile(doc, name), 0);
            for (const kv::MessageBoxRequest& m : boxes.Shown()) shown.push_back(m.text);
        }
        return shown;
    };
    const auto cutWith = [](const std::string& backup) {
        const std::string text = kv::Format(kv::LoadString(1423).c_str(), backup.c_str());
        return std::vector<std::string>{text, text};
    };
    fresh();
    const int syncs = cutSave(link, 0);
    ASSERT_GE(syncs, 3) << "the backup, the graph's mark and its content each synced";
    int cuts = 0;
    std::string cutOnce;
    for (const bool relative : {false, true}) {
        for (int n = 1; n <= syncs; ++n) {
            SCOPED_TRACE((relative ? "saved by a relative name, the end after sync " : "the end after sync ") +
                         std::to_string(n));
            fresh();
            if (relative) {
                const std::string here = std::filesystem::current_path().string();
                ASSERT_EQ(::chdir(dir_.c_str()), 0);
                cutSave("d/lnk.kv3", n);
                ASSERT_EQ(::chdir(here.c_str()), 0);
            } else {
                cutSave(link, n);
            }
            const std::string now = ReadFile(graph);
            if (now == v500 || now == v800) continue;  // whole: nothing to name
            ++cuts;
            ASSERT_TRUE(ReadFile(linkBackup) == v500) << "the last whole version";
            EXPECT_EQ(told(graph), cutWith(linkBackup));
            EXPECT_EQ(told(link), cutWith(linkBackup));
            // Cut again by a save through its own name, which takes no backup of a
            // cut file, at each of its syncs.
            if (relative) continue;
            cutOnce = ReadFile(graph);
            for (int again = 1; again <= syncs; ++again) {
                std::ofstream(graph, std::ios::binary | std::ios::trunc) << cutOnce;
                cutSave(graph, again);
                if (ReadFile(graph) != v800) {
                    EXPECT_EQ(told(graph), cutWith(linkBackup)) << "cut again at " << again;
                }
            }
        }
    }
    EXPECT_GE(cuts, 2) << "the graph was left cut at too few of the syncs";
    std::ofstream(graph, std::ios::binary | std::ios::trunc) << cutOnce;
    std::filesystem::remove(linkBackup);
    EXPECT_EQ(told(graph), (std::vector<std::string>{kv::LoadString(1424), kv::LoadString(1424)}));
}

// Who may use a file stays as it was. A graph whose owner or group a new file
// could not have is written over in place, behind a whole backup, so that its
// owner, group, bits and inode stay; its backup copy gives a group other than
// the graph's only what the graph gave others. A file without a backup is
// replaced by a new one, which never hands the old group's bits to another. The
// superuser's new files keep the owner and group.
TEST_F(GraphSaveTest, ASaveKeepsWhoMayUseTheFile) {
    constexpr uid_t kUser = 4242, kOther = 4243;
    constexpr gid_t kOwnGroup = 4242, kForeignGroup = 4343, kSharedGroup = 4444;
    static const std::string kUnreachable = "the folder cannot be reached";
    if (::geteuid() != 0) GTEST_SKIP() << "only the superuser can give files to other users and act as them here";
    KVTEST_SKIP_UNLESS_FOLDER_CAN(Ownership);
    KVTEST_SKIP_UNLESS_FOLDER_CAN(PermissionBits);
    std::string why;
    const std::string folder = ReachableFolder(&why);
    if (folder.empty()) GTEST_SKIP() << why;
    const std::string path = folder + "/g.kv3", backup = folder + "/g.kv3~";
    const std::string old = Serialized(Points(300));
    struct Owned {
        uid_t uid;
        gid_t gid;
        mode_t mode;
    };
    struct Case {
        const char* what;
        Owned file;
        std::vector<gid_t> groups;  // the saving user's further groups
        bool graph;                 // saved as a graph, with its backup, else by a writer without one
        bool inPlace;
        Owned after;
        Owned backupAfter;       // of the graph's backup copy
        bool accessList = false;  // the file has one giving its group and user 4245 read
    };
    const Case cases[] = {
        {"a graph of a group the user is not in", {kUser, kForeignGroup, 0640}, {}, true, true,
         {kUser, kForeignGroup, 0640}, {kUser, kOwnGroup, 0600}},
        {"another user's graph of a group both are in", {kOther, kSharedGroup, 0660}, {kSharedGroup}, true, true,
         {kOther, kSharedGroup, 0660}, {kUser, kSharedGroup, 0660}},
        {"a graph of the user's own group", {kUser, kOwnGroup, 0640}, {}, true, false, {kUser, kOwnGroup, 0640}, {}},
        {"a file of a group the user is not in", {kUser, kForeignGroup, 0664}, {}, false, false,
         {kUser, kOwnGroup, 0644}, {}},
        {"a file of a group the user is not in, private to it", {kUser, kForeignGroup, 0640}, {}, false, false,
         {kUser, kOwnGroup, 0600}, {}},
        {"a file of a group the user is not in, with an access list", {kUser, kForeignGroup, 0640}, {}, false, false,
         {kUser, kOwnGroup, 0640}, {}, true},
    };
    // An access list as the system stores it, and the permissions of its entry of
    // a tag, or -1.
    struct Entry {
        std::uint16_t tag, perm;
        std::uint32_t id;
    };
    const Entry entries[] = {{0x01, 6, ~0u}, {0x02, 4, 4245}, {0x04, 4, ~0u}, {0x10, 4, ~0u}, {0x20, 0, ~0u}};
    std::string acl(4, '\0');
    acl[0] = 2;
    for (const Entry& e : entries) acl.append(reinterpret_cast<const char*>(&e), sizeof e);
    const auto permOf = [](const std::string& name, std::uint16_t tag) {
        std::string list(1024, '\0');
        const ssize_t n = ::getxattr(name.c_str(), "system.posix_acl_access", list.data(), list.size());
        for (ssize_t at = 4; at + 8 <= n; at += 8) {
            Entry e;
            std::memcpy(&e, list.data() + at, sizeof e);
            if (e.tag == tag) return int(e.perm);
        }
        return -1;
    };
    const auto state = [](const std::string& name, const Owned& want) -> std::string {
        struct stat st{};
        if (::stat(name.c_str(), &st) != 0) return name + " is missing. ";
        if (st.st_uid == want.uid && st.st_gid == want.gid && (st.st_mode & 07777) == want.mode) return "";
        char text[160];
        std::snprintf(text, sizeof text, "%s is %u:%u %04o, not %u:%u %04o. ", name.c_str(), unsigned(st.st_uid),
                      unsigned(st.st_gid), unsigned(st.st_mode & 07777), unsigned(want.uid), unsigned(want.gid),
                      unsigned(want.mode));
        return text;
    };
    bool ran = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(backup);
        WriteFile(path, old, c.file.mode);
        ASSERT_EQ(::chown(path.c_str(), c.file.uid, c.file.gid), 0);
        if (c.accessList &&
            ::setxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0) {
            std::printf("[ note     ] not tried here: access lists\n");
            continue;
        }
        const ino_t inode = Inode(path);
        GraphDocument doc = Points(20);
        const std::string wanted = Serialized(doc);
        std::vector<gid_t> groups = c.groups;
        groups.insert(groups.begin(), kOwnGroup);
        const std::optional<std::string> broke = AsUser(kUser, kOwnGroup, groups, [&]() -> std::string {
            if (::access(folder.c_str(), W_OK | X_OK) != 0) return kUnreachable;
            // The anonymous file an in-place save gathers its content in.
            const kvtest::ScopedEnv tmpdir("TMPDIR", folder);
            std::string report;
            if (c.graph) {
                const SaveResult r = SaveDocument(path, doc);
                if (r.result != 1) report += "the save failed. ";
            } else {
                kv::ReplacingFileWriter w(path);
                if (!w.File() || std::fwrite(wanted.data(), 1, wanted.size(), w.File()) != wanted.size() ||
                    !w.Commit())
                    report += "the write failed. ";
            }
            if (ReadFile(path) != wanted) report += "the file does not hold the new content. ";
            if ((Inode(path) == inode) != c.inPlace) report += c.inPlace ? "replaced. " : "written in place. ";
            report += state(path, c.after);
            if (c.graph && ReadFile(backup) != old) report += "the backup does not hold the old content. ";
            if (c.graph && c.inPlace) report += state(backup, c.backupAfter);
            // The list's entry for the file's group gives the new group what
            // others had; the user it names keeps what it gave.
            if (c.accessList && (permOf(path, 0x04) != 0 || permOf(path, 0x02) != 4))
                report += "the access list gives the group or user 4245 other permissions. ";
            return report;
        });
        if (!broke) break;
        if (*broke == kUnreachable) GTEST_SKIP() << "another user cannot reach the test's folder " << folder;
        ran = true;
        EXPECT_EQ(*broke, "");
    }
    if (!ran) GTEST_SKIP() << "only the superuser can act as other users and groups here";

    // The superuser's save by rename keeps the owner and group it cannot share.
    std::filesystem::remove(backup);
    WriteFile(path, old, 0640);
    ASSERT_EQ(::chown(path.c_str(), kOther, kForeignGroup), 0);
    GraphDocument doc = Points(20);
    ASSERT_EQ(SaveDocument(path, doc).result, 1);
    EXPECT_EQ(state(path, {kOther, kForeignGroup, 0640}), "");
    EXPECT_EQ(state(backup, {kOther, kForeignGroup, 0640}), "");
}

// A graph of a group the user is not in is written over in place; where another
// program removes it, or renames it away, at any step of that save, the name has
// nothing left to lose or to write over, and the folder takes new files: the
// save succeeds as a save of a new graph would, its version under the name in a
// file of the user's own group that gives it only what the old file gave others.
// The graph renamed away, and the backup, hold whole versions.
TEST_F(GraphSaveTest, AGraphTakenAwayDuringASaveInPlaceLeavesItsNameToTheNewVersion) {
    constexpr uid_t kUser = 4242;
    constexpr gid_t kOwnGroup = 4242, kForeignGroup = 4343;
    std::string why;
    const std::string folder = ForeignGroupFolder(&why);
    if (folder.empty()) GTEST_SKIP() << why;
    const std::string path = folder + "/g.kv3", backup = folder + "/g.kv3~", moved = folder + "/moved.kv3";
    const std::string old = Serialized(Points(300)), older = Serialized(Points(200));
    GraphDocument doc = Points(20);
    const std::string wanted = Serialized(doc);
    const auto fresh = [&] {
        for (const std::string& name : {path, backup, moved}) std::filesystem::remove(name);
        WriteFile(path, old, 0640);
        WriteFile(backup, older, 0600);
        return ::chown(path.c_str(), kUser, kForeignGroup) == 0 && ::chown(backup.c_str(), kUser, kOwnGroup) == 0 &&
               ::chown(folder.c_str(), kUser, kOwnGroup) == 0;
    };
    // The user's save, the other program acting before its step at; at 0 (never)
    // it tells the save's steps.
    const auto save = [&](int at, const char* program) {
        return AsUser(kUser, kOwnGroup, {kOwnGroup}, [&]() -> std::string {
            // The anonymous file an in-place save gathers its content in.
            const kvtest::ScopedEnv tmpdir("TMPDIR", folder);
            const ino_t inode = Inode(path);
            SaveResult r;
            int counted = 0;
            {
                kvtest::FaultyDisk disk;
                if (at > 0)
                    disk.At(at, [&] {
                        if (std::string(program) == "removes") (void)::unlink(path.c_str());
                        else (void)::rename(path.c_str(), moved.c_str());
                    });
                disk.Arm(0, kvtest::Fault::None);
                r = SaveDocument(path, doc);
                counted = disk.Operations();
            }
            if (at == 0) return Inode(path) == inode ? std::to_string(counted) : "not written in place";
            struct stat st {};
            std::string report;
            if (r.result != 1 || !r.shown.empty() || r.modified != 0) report += "not saved as a new graph. ";
            if (ReadFile(path) != wanted) report += "the name does not hold the new version. ";
            if (::stat(path.c_str(), &st) != 0 || st.st_gid != kOwnGroup || (st.st_mode & 07777) != 0600)
                report += "the new file is not the user's group's, 0600. ";
            const std::string kept = ReadFile(backup);
            if (kept != old && kept != older) report += "the backup holds no version. ";
            if (std::string(program) == "renames" && ReadFile(moved) != old) report += "the graph renamed away lost its content. ";
            for (const auto& entry : std::filesystem::directory_iterator(folder))
                if (kvtest::IsTemporaryName(entry.path().string())) report += "left " + entry.path().string() + ". ";
            return report;
        });
    };
    ASSERT_TRUE(fresh());
    const std::optional<std::string> counted = save(0, "");
    ASSERT_TRUE(counted);
    if (*counted == "could not become the user") GTEST_SKIP() << *counted;
    ASSERT_NE(*counted, "not written in place");
    const int steps = std::stoi(*counted);
    ASSERT_GT(steps, 3);
    std::vector<std::string> broken;
    for (const char* program : {"removes", "renames"})
        for (int at = 1; at <= steps; ++at) {
            ASSERT_TRUE(fresh());
            const std::optional<std::string> report = save(at, program);
            if (report && !report->empty())
                broken.push_back(std::string(program) + " at step " + std::to_string(at) + ": " + *report);
        }
    EXPECT_TRUE(broken.empty()) << ::testing::PrintToString(broken);
}

// Two saves of one graph at the same moment, round after round, each in a
// process of its own: its owner, who saves by rename, and a member of its group,
// who cannot give a new file the owner and so writes it over in place; in a
// shared folder of that group (set-group-ID) and in the owner's own folder, where
// the other may make no new file (the graph's backup is there to take its old
// content); and two of the owner's, both by rename. Whatever way each commits, a
// save told it failed leaves its version in no file, and the backup holds the
// version before the save that succeeded.
TEST_F(GraphSaveTest, TwoUsersSavingOneGraphAtOnceNeverLoseAVersion) {
    if (::geteuid() != 0) GTEST_SKIP() << "only the superuser can act as other users here";
    KVTEST_SKIP_UNLESS_FOLDER_CAN(Ownership);
    KVTEST_SKIP_UNLESS_FOLDER_CAN(StickyFolders);
    constexpr uid_t kOwner = 4243, kMember = 4242;
    constexpr gid_t kShared = 4444;
    constexpr int kRounds = 60, kStaggers = 20, kStagger = 150;
    // The users' processes must reach the graph's folder.
    std::string why;
    const std::string base = ReachableFolder(&why);
    if (base.empty()) GTEST_SKIP() << why;
    // Each process saves its own version of the round, when told to.
    struct Saver {
        pid_t pid = -1;
        int go = -1, told = -1;
    };
    const std::string scratch = base + "/scratch";
    ASSERT_EQ(::mkdir(scratch.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(scratch.c_str(), 01777), 0);
    // staggered: the process starts a little later each round, so that its commit
    // meets each step of the other's in turn.
    const auto start = [&](uid_t uid, const std::string& path, int versions, bool staggered) {
        int go[2], told[2];
        Saver saver;
        if (::pipe(go) != 0 || ::pipe(told) != 0) return saver;
        saver.pid = ::fork();
        if (saver.pid == 0) {
            ::close(go[1]);
            ::close(told[0]);
            const gid_t groups[] = {kShared};
            if (::setgroups(1, groups) != 0 || ::setresgid(kShared, kShared, kShared) != 0 ||
                ::setresuid(uid, uid, uid) != 0)
                ::_exit(1);
            ::setenv("TMPDIR", scratch.c_str(), 1);
            int round;
            while (::read(go[0], &round, sizeof round) == sizeof round) {
                GraphDocument doc = Points(versions + round);
                if (staggered) ::usleep(useconds_t(kStagger * (round % kStaggers)));
                const char result = char('0' + SaveDocument(path, doc).result);
                if (::write(told[1], &result, 1) != 1) break;
            }
            ::_exit(0);
        }
        ::close(go[0]);
        ::close(told[1]);
        saver.go = go[1];
        saver.told = told[0];
        return saver;
    };
    struct Case {
        const char* what;
        const char* folderName;
        mode_t folderMode;
        uid_t folderOwner;
        uid_t other;  // who saves beside the owner
    };
    const Case cases[] = {
        {"a shared folder of the group", "shared", 02775, 0, kMember},
        {"the owner's own folder", "own", 0755, kOwner, kMember},
        {"two saves of the owner by rename", "owners", 0755, kOwner, kOwner},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = base + "/" + c.folderName;
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        ASSERT_EQ(::chown(folder.c_str(), c.folderOwner, kShared), 0);
        ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
        const std::string path = folder + "/g.kv3", backup = path + "~";
        Saver owner = start(kOwner, path, 2000, true), other = start(c.other, path, 3000, false);
        ASSERT_GT(owner.pid, 0);
        ASSERT_GT(other.pid, 0);
        std::vector<std::string> broken;
        int refused = 0;
        for (int round = 0; round < kRounds && broken.size() < 10; ++round) {
            const std::string before = Serialized(Points(1000 + round));
            for (const std::string& name : {path, backup}) {
                std::filesystem::remove(name);
                WriteFile(name, name == path ? before : Serialized(Points(999)), 0664);
                ASSERT_EQ(::chown(name.c_str(), kOwner, kShared), 0);
            }
            for (const Saver* saver : {&owner, &other})
                ASSERT_EQ(::write(saver->go, &round, sizeof round), ssize_t(sizeof round));
            char results[2] = {};
            ASSERT_EQ(::read(owner.told, &results[0], 1), 1);
            ASSERT_EQ(::read(other.told, &results[1], 1), 1);
            const bool ownerSaved = results[0] == '1', otherSaved = results[1] == '1';
            const std::string ownerVersion = Serialized(Points(2000 + round));
            const std::string otherVersion = Serialized(Points(3000 + round));
            const std::string file = ReadFile(path), kept = ReadFile(backup);
            std::string why;
            if (!ownerSaved && !otherSaved) why = "neither save succeeded";
            else if (ownerSaved != otherSaved && file != (ownerSaved ? ownerVersion : otherVersion))
                why = "the file does not hold the version of the save that succeeded";
            else if (ownerSaved != otherSaved && kept != before) why = "the backup does not hold the version before";
            else if (ownerSaved && otherSaved &&
                     !((file == ownerVersion && kept == otherVersion) || (file == otherVersion && kept == ownerVersion)))
                why = "both saves succeeded, and the file and its backup are not their versions in turn";
            for (const std::string& where : {folder, scratch})
                for (const auto& [name, bytes] : kvtest::Snapshot(where))
                    if (why.empty() && ((!ownerSaved && bytes == ownerVersion) || (!otherSaved && bytes == otherVersion)))
                        why = "a refused save's version is in " + name;
            refused += !ownerSaved || !otherSaved;
            if (!why.empty()) broken.push_back("round " + std::to_string(round) + ": " + why);
        }
        // Each process ends when no one may tell it to save any more (the second
        // holds the first's pipe too).
        for (Saver* saver : {&owner, &other}) {
            ::close(saver->go);
            ::close(saver->told);
        }
        for (Saver* saver : {&owner, &other}) ::waitpid(saver->pid, nullptr, 0);
        EXPECT_TRUE(broken.empty()) << ::testing::PrintToString(broken);
        std::printf("[ race     ] %s: %d rounds, %d with a refused save\n", c.what, kRounds, refused);
    }
}

// A file system that refuses to change permission bits (some network and
// user-space ones), or takes the change without making it (bindfs's
// chmod-ignore): a graph whose bits a new file could not be given is written
// over in place behind its backup, and keeps them; a file without a backup is
// written with what could be given, narrower than before, never wider.
TEST_F(GraphSaveTest, AFileSystemThatRefusesPermissionBitsLeavesNoFileWider) {
    KVTEST_SKIP_UNLESS_FOLDER_CAN(PermissionBits);
    class RefusesModes : public kv::fileops::Interceptor {
    public:
        RefusesModes() { below_ = kv::fileops::Intercept(this); }
        ~RefusesModes() override { kv::fileops::Intercept(below_); }
        kv::fileops::Verdict Before(kv::fileops::Op op, const char*, const char* what) override {
            if (op == kv::fileops::Op::Attributes && what && std::string(what) == "mode")
                return {kv::fileops::Verdict::Fail, EPERM};
            return {};
        }

    private:
        kv::fileops::Interceptor* below_ = nullptr;
    };
    const std::string path = Path("g.kv3"), backup = Path("g.kv3~");
    const std::string old = Serialized(Points(300));
    GraphDocument doc = Points(20);
    const std::string wanted = Serialized(doc);
    struct Case {
        const char* what;
        mode_t mode;
        bool graph;  // saved as a graph, with its backup, else by a writer without one
        bool inPlace;
        mode_t after;
        bool ignores = false;  // the change is taken and not made, rather than refused
    };
    const Case cases[] = {
        {"a graph others may read", 0644, true, true, 0644},
        {"a graph of the user's alone", 0600, true, false, 0600},
        {"a file without a backup others may read", 0644, false, false, 0600},
        {"a graph others may read, its change of bits taken and not made", 0644, true, true, 0644, true},
        {"a file without a backup, its change of bits taken and not made", 0644, false, false, 0600, true},
    };
    const mode_t umaskWas = ::umask(022);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(backup);
        WriteFile(path, old, c.mode);
        const ino_t inode = Inode(path);
        std::optional<RefusesModes> refuses;
        std::optional<kvtest::FaultyDisk> ignores;
        if (c.ignores) ignores.emplace().IgnoresChanges(dir_, "mode");
        else refuses.emplace();
        if (c.graph) {
            const SaveResult r = SaveDocument(path, doc);
            EXPECT_EQ(r.result, 1);
            EXPECT_TRUE(r.shown.empty());
            EXPECT_TRUE(ReadFile(backup) == old) << "the backup";
        } else {
            kv::ReplacingFileWriter w(path);
            ASSERT_NE(w.File(), nullptr);
            ASSERT_EQ(std::fwrite(wanted.data(), 1, wanted.size(), w.File()), wanted.size());
            EXPECT_TRUE(w.Commit());
        }
        EXPECT_TRUE(ReadFile(path) == wanted) << "the new content";
        EXPECT_EQ(Inode(path) == inode, c.inPlace);
        EXPECT_EQ(Mode(path), c.after);
    }
    ::umask(umaskWas);
}

// Saves that cannot be made are refused by their reason, and change no file:
//  - a name whose symbolic links lead round in a circle (to itself, or two links
//    to each other): no file to write, and the links stay;
//  - a graph written over in place (its owner another user, whom a new file
//    could not have) whose name fills the folder's limit: its backup's name
//    would be one byte too long;
//  - a graph written over in place (of a group the user is not in) in a folder
//    where only a file's owner may replace it, whose old backup is another
//    user's;
//  - the user's own graph, saved by rename, in such a folder beside another
//    user's old backup: the save asks whether to go on without a backup, and
//    the answer by default is no.
TEST_F(GraphSaveTest, ASaveThatCannotBeMadeIsToldByItsReason) {
    KVTEST_SKIP_UNLESS_FOLDER_CAN(SymbolicLinks);
    const std::string self = Path("self.kv3"), one = Path("one.kv3"), two = Path("two.kv3");
    ASSERT_EQ(::symlink("self.kv3", self.c_str()), 0);
    ASSERT_EQ(::symlink("two.kv3", one.c_str()), 0);
    ASSERT_EQ(::symlink("one.kv3", two.c_str()), 0);
    for (const std::string& loop : {self, one}) {
        SCOPED_TRACE(loop);
        const std::vector<std::string> before = Names(dir_);
        GraphDocument doc = Points(20);
        const SaveResult r = SaveDocument(loop, doc);
        EXPECT_EQ(r.result, 0);
        EXPECT_EQ(r.shown, std::vector<std::string>{kv::LoadString(1428)});
        EXPECT_EQ(Names(dir_), before);
        EXPECT_TRUE(std::filesystem::is_symlink(loop));
    }

    constexpr uid_t kUser = 4242, kOther = 4243;
    constexpr gid_t kOwnGroup = 4242, kForeignGroup = 4343, kSharedGroup = 4444;
    const std::string old = Serialized(Points(300)), older = Serialized(Points(100));
    // The saves below are another user's, in a folder that user can reach.
    if (::geteuid() != 0) GTEST_SKIP() << "only the superuser can give files to other users and act as them here";
    KVTEST_SKIP_UNLESS_FOLDER_CAN(Ownership);
    KVTEST_SKIP_UNLESS_FOLDER_CAN(StickyFolders);
    std::string why;
    const std::string shared = ReachableFolder(&why);
    if (shared.empty()) GTEST_SKIP() << why;
    const std::string sticky = shared + "/sticky";
    ASSERT_EQ(::mkdir(sticky.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(sticky.c_str(), 01777), 0);
    const std::string longName = shared + "/" + std::string(255 - 4, 'g') + ".kv3";
    struct Case {
        const char* what;
        std::string path;
        uid_t owner;
        gid_t group;
        bool backupOfAnother;  // an older backup there, another user's
        int message;
    };
    const Case cases[] = {
        {"another user's graph, its name the longest there is", longName, kOther, kSharedGroup, false, 1426},
        {"a graph of a group the user is not in, another user's backup in a sticky folder", sticky + "/g.kv3",
         kUser, kForeignGroup, true, 1427},
        {"the user's own graph, another user's backup in a sticky folder", sticky + "/mine.kv3", kUser, kOwnGroup,
         true, 1431},
    };
    bool ran = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string backup = GraphBackupName(c.path);
        WriteFile(c.path, old, 0660);
        ASSERT_EQ(::chown(c.path.c_str(), c.owner, c.group), 0);
        if (c.backupOfAnother) {
            WriteFile(backup, older, 0644);
            ASSERT_EQ(::chown(backup.c_str(), kOther, kOther), 0);
        }
        const std::string folder = c.path.substr(0, c.path.rfind('/'));
        const std::vector<std::string> names = Names(folder);
        const std::string times = Times(c.path);
        const std::optional<std::string> broke =
            AsUser(kUser, kOwnGroup, {kOwnGroup, kSharedGroup}, [&]() -> std::string {
                if (::access(folder.c_str(), W_OK | X_OK) != 0) return "unreachable";
                const kvtest::ScopedEnv tmpdir("TMPDIR", folder);
                GraphDocument doc = Points(20);
                const SaveResult r = SaveDocument(c.path, doc);
                const std::string told = kv::Format(kv::LoadString(c.message).c_str(), backup.c_str());
                if (r.result != 0 || r.shown != std::vector<std::string>{told} || r.modified != 1)
                    return "not refused by its reason: " + ::testing::PrintToString(r.shown);
                return "";
            });
        if (!broke) break;
        if (*broke == "unreachable") GTEST_SKIP() << "another user cannot reach the folder " << folder;
        ran = true;
        EXPECT_EQ(*broke, "");
        EXPECT_TRUE(ReadFile(c.path) == old) << "the graph changed";
        EXPECT_EQ(Times(c.path), times);
        EXPECT_EQ(Names(folder), names);
        if (c.backupOfAnother) {
            EXPECT_TRUE(ReadFile(backup) == older) << "the other user's backup changed";
        }
    }
    if (!ran) GTEST_SKIP() << "only the superuser can act as other users and groups here";
}

// A cut graph's record of its backup is taken only where it names a whole,
// absolute name that ends in "~" and holds no control character: a crafted file
// cannot send the user to any other file, and is told as cut beside the backup
// of its own name.
TEST_F(GraphSaveTest, ACutGraphNamesNothingButABackup) {
    const std::string path = Path("g.kv3"), beside = Path("g.kv3~"), elsewhere = Path("other.kv3~");
    WriteFile(beside, Serialized(Points(300)), 0666);
    WriteFile(elsewhere, Serialized(Points(300)), 0666);
    // The mark of a write over a file in place, and the record after it: the
    // name's length and the name, with an FNV-1a check of both.
    const auto cut = [](const std::string& name) {
        std::string record;
        for (int i = 0; i < 4; ++i) record += char((name.size() >> (8 * i)) & 0xFF);
        record += name;
        std::uint32_t h = 2166136261u;
        for (const char ch : record) h = (h ^ static_cast<unsigned char>(ch)) * 16777619u;
        for (int i = 0; i < 4; ++i) record += char((h >> (8 * i)) & 0xFF);
        return std::string("\0KV-unfinished\0", 16) + record + std::string(400, 'x');
    };
    const auto told = [](const std::string& backup) {
        return std::vector<std::string>{kv::Format(kv::LoadString(1423).c_str(), backup.c_str())};
    };
    struct Case {
        std::string named;
        std::string backup;  // the one told
    };
    const Case cases[] = {
        {elsewhere, elsewhere},
        {"/etc/passwd", beside},
        {"/proc/self/mem", beside},
        {"other.kv3~", beside},
        {"/tmp/a\nb\x1b[2J.kv3~", beside},
        {"/tmp/a\x7f.kv3~", beside},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.named));
        WriteFile(path, cut(c.named), 0666);
        GraphDocument doc;
        kv::ScriptedMessageBoxes boxes;
        EXPECT_EQ(ReadGraphFile(doc, path), 0);
        std::vector<std::string> shown;
        for (const kv::MessageBoxRequest& m : boxes.Shown()) shown.push_back(m.text);
        EXPECT_EQ(shown, told(c.backup));
    }
}

// g.kv3 is a symbolic link out of a folder that takes no new file into one that
// does, its backup beside the link; no file may grow past 9 KB. The backup can
// only be refreshed in place there, and the 500-point version would grow it past
// the limit: the backup is not made and the old one stays as it was, on every
// file system alike (some refuse room past the limit at once, others reserve it
// and cut the write, others reserve nothing); the save asks whether to go on
// without it, and goes on by rename only on yes. Where the write of the backup is
// cut part way all the same (a limit the program cannot see), the save stops
// before the link's target changes, as the target then holds the only whole copy
// of its version.
TEST_F(GraphSaveTest, ALinkOutOfAFolderThatTakesNoNewFileUnderAFileSizeLimit) {
    KVTEST_SKIP_UNLESS_FOLDER_CAN(SymbolicLinks);
    KVTEST_SKIP_UNLESS_FOLDER_CAN(PermissionBits);
    const std::string closed = Path("closed"), open = Path("open");
    ASSERT_EQ(::mkdir(closed.c_str(), 0777), 0);
    ASSERT_EQ(::mkdir(open.c_str(), 0777), 0);
    const std::string link = closed + "/g.kv3", backup = closed + "/g.kv3~", target = open + "/g.kv3";
    const std::string v300 = Serialized(Points(300)), v500 = Serialized(Points(500));
    const std::string v200 = Serialized(Points(200));
    const rlim_t limit = 9000;
    ASSERT_LT(v200.size(), limit);
    ASSERT_GT(v500.size(), limit);
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    enum class Disk { AsItIs, ReservesNoRoom, CutsTheBackup };
    struct Case {
        const char* what;
        Disk disk;
        int answer;  // to the question whether to go on without the backup
        bool saved;
    };
    const Case cases[] = {
        {"the file system the test runs on", Disk::AsItIs, IDYES, true},
        {"the file system the test runs on, not going on without the backup", Disk::AsItIs, IDNO, false},
        {"a file system that reserves no room", Disk::ReservesNoRoom, IDYES, true},
        {"a write of the backup cut part way by a limit the program cannot see", Disk::CutsTheBackup, IDYES, false},
    };
    const std::vector<std::string> asked = {GoOnWithoutBackup(backup)};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(::chmod(closed.c_str(), 0777), 0);
        WriteFile(target, v500, 0666);
        WriteFile(backup, v300, 0666);
        ASSERT_EQ(::chmod(closed.c_str(), 0555), 0);
        // Each step's failure has its own code: the child's assertions go nowhere.
        const std::optional<int> failed = WithPermissionsBinding([&]() -> int {
            GraphDocument doc = Points(200);
            SaveResult r;
            {
                kvtest::FaultyDisk disk;
                if (c.disk == Disk::ReservesNoRoom) disk.ReservesNoRoom();
                if (c.disk == Disk::CutsTheBackup) disk.ArmOn(kv::fileops::Op::Write, backup, kvtest::Fault::Efbig);
                r = c.disk == Disk::CutsTheBackup ? SaveDocument(link, doc, {c.answer})
                                                  : SaveWithFileSizeLimit(link, doc, limit, {c.answer});
            }
            if (c.saved) {
                if (r.result != 1 || r.shown != asked || r.modified != 0) return 1;
                if (ReadFile(target) != v200) return 2;
                if (ReadFile(backup) != v300) return 3;
                return 0;
            }
            if (c.disk != Disk::CutsTheBackup) {
                if (r.result != 0 || r.shown != asked || r.modified != 1) return 1;
                if (ReadFile(target) != v500) return 2;
                if (ReadFile(backup) != v300) return 3;
                return 0;
            }
            if (r.result != 0 || r.shown != std::vector<std::string>{kv::LoadString(25)} || r.modified != 1) return 1;
            if (ReadFile(target) != v500) return 2;
            const SaveResult next = SaveDocument(link, doc);
            if (next.result != 1 || ReadFile(target) != v200 || ReadFile(backup) != v500) return 4;
            return 0;
        });
        ::chmod(closed.c_str(), 0777);
        if (!failed) GTEST_SKIP() << "running as the superuser without user namespaces: a folder's "
                                     "permission bits cannot stop a write here";
        EXPECT_EQ(*failed, 0) << "1: the save's result, messages or modified flag, 2: the target, "
                                 "3: the old backup, 4: the save after it";
        EXPECT_EQ(Names(open), (std::vector<std::string>{"g.kv3"}));
        EXPECT_EQ(Names(closed), (std::vector<std::string>{"g.kv3", "g.kv3~"}));
    }
}

// How the question whether to go on without a backup was answered, or that no one
// was there to answer it (no message-box service at all); or answered yes only
// once another program has renamed a file of its own over the graph, removed the
// graph or renamed it away, as it may while the question waits for the user.
enum class Answer { Yes, No, NoOneToAsk, YesOnceTheNameIsTaken, YesOnceTheGraphIsRemoved, YesOnceTheGraphIsMoved };
constexpr Answer kAnswers[] = {Answer::Yes,
                               Answer::No,
                               Answer::NoOneToAsk,
                               Answer::YesOnceTheNameIsTaken,
                               Answer::YesOnceTheGraphIsRemoved,
                               Answer::YesOnceTheGraphIsMoved};

const char* AnswerName(Answer a) {
    switch (a) {
    case Answer::Yes: return "answered yes";
    case Answer::No: return "answered no";
    case Answer::NoOneToAsk: return "no one to ask";
    case Answer::YesOnceTheNameIsTaken: return "answered yes once another file took the graph's name";
    case Answer::YesOnceTheGraphIsRemoved: return "answered yes once the graph was removed";
    case Answer::YesOnceTheGraphIsMoved: return "answered yes once the graph was renamed away";
    }
    return "";
}

// Where a graph of no read bit can be read all the same: its folder keeps no
// permission bits.
const char* const kReadBitIgnored = "the folder keeps no permission bits: a graph without a read bit can be read";

// A save by rename of doc to folder/name whose backup may not be made: hard links
// refused in folder where noLinks (so the backup is a copy), no file growing past
// limit, the graph of the given mode. What a save asks is answered as given. Each
// way, what the disk holds afterwards is held to what the answer means: yes saves
// without the backup (the old backup as it was), no and no one to ask change no
// file, not even the graph's times, and yes after another file took the name
// changes none either (that file stays under it) and tells why; yes after the
// graph went from its name (removed, or renamed away with its old content) saves
// under the name, nothing else told; a save that asks nothing saves with the
// backup made. Empty, or what broke.
std::string SaveByRenameAnswered(const std::string& folder, const std::string& name, bool noLinks, rlim_t limit,
                                 bool asks, Answer answer, mode_t mode = 0644) {
    const std::string path = folder + "/" + name, backup = GraphBackupName(path), other = folder + "/other.kv3";
    const std::string moved = folder + "/moved.kv3";
    const std::string old = Serialized(Points(3000)), next = Serialized(Points(500)), theirs = Serialized(Points(7));
    std::error_code ec;
    std::filesystem::remove(backup, ec);  // a name too long is none
    std::filesystem::remove(path, ec);
    std::filesystem::remove(other, ec);
    std::filesystem::remove(moved, ec);
    std::ofstream(backup, std::ios::binary) << Serialized(Points(100));  // where its name can be made
    std::ofstream(path, std::ios::binary) << old;
    if (::chmod(path.c_str(), mode) != 0 && kvtest::FolderCan(kvtest::Need::PermissionBits))
        return "the graph's mode cannot be set";
    if ((mode & S_IRUSR) == 0 && ::access(path.c_str(), R_OK) == 0) return kReadBitIgnored;
    const std::string older = ReadFile(backup);
    const bool taking = answer == Answer::YesOnceTheNameIsTaken;
    // Another program at the name while the question is open.
    const bool meanwhile = taking || answer == Answer::YesOnceTheGraphIsRemoved || answer == Answer::YesOnceTheGraphIsMoved;
    const auto atTheName = [&] {
        switch (answer) {
        case Answer::YesOnceTheNameIsTaken: return ::rename(other.c_str(), path.c_str()) == 0;
        case Answer::YesOnceTheGraphIsRemoved: return ::unlink(path.c_str()) == 0;
        case Answer::YesOnceTheGraphIsMoved: return ::rename(path.c_str(), moved.c_str()) == 0;
        default: return true;
        }
    };
    if (taking) std::ofstream(other, std::ios::binary) << theirs;
    const std::vector<std::string> names = Names(folder);
    // A save declined changes not even the graph's times: what refuses it is
    // found before the graph is given a second name. The clock that stamps them
    // moves on first.
    const bool declined = asks && (answer == Answer::No || answer == Answer::NoOneToAsk);
    if (declined) ::usleep(20000);
    const std::string times = Times(path);
    GraphDocument doc = Points(500);
    SaveResult r;
    {
        kvtest::FaultyDisk disk;
        if (noLinks) disk.MakesNoLinks(folder);
        if (answer == Answer::NoOneToAsk || meanwhile) {
            std::vector<std::string> shown;
            const kv::MessageBoxHandler service =
                kv::SetMessageBoxHandler(!meanwhile ? kv::MessageBoxHandler{} : [&](const kv::MessageBoxRequest& m) {
                    shown.push_back(m.text);
                    if ((m.flags & MB_TYPEMASK) != MB_YESNO) return IDOK;
                    return atTheName() ? IDYES : IDNO;
                });
            doc.Modified = 1;
            r.result = UnderFileSizeLimit(limit, [&] { return WriteGraphFile(doc, path); });
            r.modified = doc.Modified;
            r.shown = shown;
            kv::SetMessageBoxHandler(service);
        } else {
            r = SaveWithFileSizeLimit(path, doc, limit, {answer == Answer::Yes ? IDYES : IDNO});
        }
    }
    if (declined && Times(path) != times) return "the graph's times changed";
    // The graph and its backup are read as their owner may, whatever the mode.
    (void)::chmod(path.c_str(), 0600);
    (void)::chmod(backup.c_str(), 0600);
    (void)::chmod(moved.c_str(), 0600);
    std::vector<std::string> told;
    if (asks) told.push_back(GoOnWithoutBackup(backup));
    const bool taken = taking && asks, away = answer == Answer::YesOnceTheGraphIsMoved && asks;
    if (taken) told.push_back(kv::LoadString(1422));
    const bool saved = !asks || answer == Answer::Yes || (meanwhile && !taking);
    if (r.result != (saved ? 1 : 0) || r.modified != (saved ? 0 : 1))
        return "the save's result " + std::to_string(r.result) + ", modified " + std::to_string(r.modified) +
               (r.shown == std::vector<std::string>{GoOnWithoutBackup(backup), kv::LoadString(1422)}
                    ? ", told the question and 1422"
                    : "");
    if (answer != Answer::NoOneToAsk && r.shown != told) return "shown: " + ::testing::PrintToString(r.shown);
    if (ReadFile(path) != (taken ? theirs : saved ? next : old))
        return "the graph holds " + std::to_string(ReadFile(path).size()) + " bytes";
    if (ReadFile(backup) != (asks ? older : old))
        return "the backup holds " + std::to_string(ReadFile(backup).size()) + " bytes";
    if (away && ReadFile(moved) != old) return "the graph renamed away holds " + std::to_string(ReadFile(moved).size()) + " bytes";
    std::vector<std::string> left = names;
    if (taken) left.erase(std::find(left.begin(), left.end(), "other.kv3"));
    if (away) left.insert(std::upper_bound(left.begin(), left.end(), "moved.kv3"), "moved.kv3");
    if (Names(folder) != left) return "the folder holds " + ::testing::PrintToString(Names(folder));
    return "";
}

// A name of n katakana characters (three bytes each in UTF-8).
std::string Katakana(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "\u30B0";
    return s;
}

// A graph's name of 255 bytes, 89 characters: its backup's name is 90 characters
// long, 256 bytes.
std::string NinetyCharacterBackup() { return "ab" + Katakana(83) + ".kv3"; }

// A save by rename whose backup cannot take the graph's old content asks before
// that version goes: a copy (a file system without hard links) past a file-size
// limit that the new, smaller version stays under, or of a graph the user may
// write but not read; a backup whose name is longer than the folder takes (also
// one of 90 characters, which on a file system that counts bytes is too long). A
// save whose backup is made (a second name, also of a graph the user cannot read,
// or a copy), or of a graph where there was none, asks nothing.
TEST_F(GraphSaveTest, ASaveByRenameAsksBeforeItDropsAVersionItsBackupCannotTake) {
    const std::string folder = std::filesystem::canonical(dir_).string();
    const std::size_t old = Serialized(Points(3000)).size(), next = Serialized(Points(500)).size();
    ASSERT_LT(next * 2, old);
    const long nameMax = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    const std::size_t limitBytes = std::size_t(nameMax > 0 ? nameMax : 255);
    const std::string longest = std::string(limitBytes - 4, 'g') + ".kv3";
    const std::string ninety = NinetyCharacterBackup();
    const rlim_t none = RLIM_INFINITY, between = (old + next) / 2;
    struct Case {
        const char* what;
        std::string name;
        bool noLinks;
        rlim_t limit;
        bool asks;
        mode_t mode = 0644;
    };
    const Case cases[] = {
        {"a copy past a file-size limit", "g.kv3", true, between, true},
        {"a backup's name longer than the folder takes", longest, false, none, true},
        {"a backup's name longer than the folder takes, without hard links", longest, true, none, true},
        // Too long only where the folder counts a name's bytes (NTFS counts its
        // characters).
        {"a backup's name of 90 characters, 256 bytes", ninety, false, none,
         kvtest::FolderCan(kvtest::Need::NamesOf255Bytes)},
        {"the backup a second name", "g.kv3", false, none, false},
        {"the backup a copy", "g.kv3", true, none, false},
        {"the backup a second name, under the limit", "g.kv3", false, between, false},
        {"a graph the user may write but not read, the backup a second name", "g.kv3", false, none, false, 0200},
        {"a graph the user may write but not read, the backup a copy", "g.kv3", true, none, true, 0200},
    };
    // The superuser reads every file: a graph it may not read is saved by an
    // ordinary user, in a folder that user can reach.
    std::string why, unreadableIn = folder;
    if (::geteuid() == 0) unreadableIn = ReachableFolder(&why);
    for (const Case& c : cases)
        for (const Answer a : kAnswers) {
            // The cases with links have the real file system make them.
            if (!c.noLinks && !kvtest::PartCan(kvtest::Need::HardLinks)) break;
            SCOPED_TRACE(std::string(c.what) + ", " + AnswerName(a));
            if (c.mode == 0644) {
                EXPECT_EQ(SaveByRenameAnswered(folder, c.name, c.noLinks, c.limit, c.asks, a), "");
                continue;
            }
            if (!kvtest::PartCan(kvtest::Need::PermissionBits)) break;
            if (unreadableIn.empty()) {
                std::printf("[ note     ] not tried here: %s (%s)\n", c.what, why.c_str());
                break;
            }
            const auto save = [&] {
                return SaveByRenameAnswered(unreadableIn, c.name, c.noLinks, c.limit, c.asks, a, c.mode);
            };
            const std::optional<std::string> broke = ::geteuid() == 0 ? AsUser(4242, 4242, {4242}, save) : save();
            if (broke == kReadBitIgnored) {
                std::printf("[ note     ] not tried here: %s (%s)\n", c.what, kReadBitIgnored);
                break;
            }
            EXPECT_EQ(broke, std::optional<std::string>(""));
        }
    for (const std::string& in : {folder, unreadableIn})
        for (const Case& c : cases) {
            std::error_code ec;
            if (in.empty()) continue;
            std::filesystem::remove(in + "/" + c.name, ec);
            std::filesystem::remove(in + "/" + c.name + "~", ec);
            std::filesystem::remove(in + "/other.kv3", ec);
            std::filesystem::remove(in + "/moved.kv3", ec);
        }
    // A graph saved where there was none asks nothing and makes no backup.
    GraphDocument doc = Points(20);
    const SaveResult r = SaveDocument(folder + "/new.kv3", doc);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.shown, std::vector<std::string>{});
    EXPECT_EQ(Names(folder), std::vector<std::string>{"new.kv3"});
}

// The same on a full disk: the copy of the old version finds no room on a small
// file system (tmpfs, its hard links refused) that took the new one.
TEST_F(GraphSaveTest, ASaveByRenameAsksBeforeItDropsAVersionWhoseCopyFindsNoRoom) {
    if (::geteuid() != 0) GTEST_SKIP() << "only the superuser can mount a small file system to fill here";
    const std::string folder = std::filesystem::canonical(dir_).string() + "/small";
    ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
    // Room for the older backup, the old version and the new one (in pages),
    // not for a copy of the old version besides.
    const std::size_t old = Serialized(Points(3000)).size(), next = Serialized(Points(500)).size();
    const std::size_t pages = (old + 4095) / 4096 + (next + 4095) / 4096 + 2;
    const std::string options = "size=" + std::to_string(pages * 4) + "k,mode=0777";
    if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
        GTEST_SKIP() << "no small file system can be mounted here: " << std::strerror(errno);
    struct Unmount {
        std::string at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{folder};
    for (const Answer a : kAnswers) {
        SCOPED_TRACE(AnswerName(a));
        EXPECT_EQ(SaveByRenameAnswered(folder, "g.kv3", true, RLIM_INFINITY, true, a), "");
    }
}

// A folder of a file system that counts a name's characters (in UTF-16 units, as
// exFAT and NTFS do), played on one that counts bytes: a name of more than 255
// bytes that it takes is kept under a stand-in of fewer, which the look-up of
// that name and a rename onto it reach instead (a look at it finds nothing, as
// the one below finds nothing under so long a name). An open of such a name fails as
// one refused (the save opens its backup only to lock it again, where it can);
// any other operation on it fails the test. The disk installed before it plays
// the rest.
class CountsCharacters : public kv::fileops::Interceptor {
public:
    CountsCharacters(std::string folder, std::string standIn)
        : folder_(std::move(folder)), standIn_(folder_ + "/" + standIn) {
        below_ = kv::fileops::Intercept(this);
    }
    ~CountsCharacters() override { kv::fileops::Intercept(below_); }
    CountsCharacters(const CountsCharacters&) = delete;
    CountsCharacters& operator=(const CountsCharacters&) = delete;

    kv::fileops::Verdict Before(kv::fileops::Op op, const char* path, const char* from) override {
        using kv::fileops::Op;
        using kv::fileops::Verdict;
        const std::string name = path ? path : "";
        const std::size_t slash = name.rfind('/');
        if (slash == std::string::npos || name.substr(0, slash) != folder_ || name.size() - slash - 1 <= 255 ||
            Units(name.substr(slash + 1)) > 255)
            return below_ ? below_->Before(op, path, from) : Verdict{};
        struct stat st;
        switch (op) {
        case Op::LookUp:
            if (::lstat(standIn_.c_str(), &st) == 0) return {Verdict::Pretend};
            return {Verdict::Fail, errno};
        case Op::Rename:
            if (::rename(from, standIn_.c_str()) == 0) return {Verdict::Pretend};
            return {Verdict::Fail, errno};
        case Op::Open:
            return {Verdict::Fail, EACCES};
        case Op::Look:
            // Asked of the file system below, where such a name names nothing:
            // the save looks for an old backup there before it makes one.
            return below_ ? below_->Before(op, path, from) : Verdict{};
        default:
            ADD_FAILURE() << "not played here: " << kvtest::OpName(op) << " " << name;
            return {Verdict::Fail, EIO};
        }
    }

private:
    // UTF-16 units of a UTF-8 name: one a character, two for one of four bytes.
    static std::size_t Units(const std::string& name) {
        std::size_t units = 0;
        for (const char c : name) {
            const auto b = static_cast<unsigned char>(c);
            if ((b & 0xC0) != 0x80) units += b >= 0xF0 ? 2 : 1;
        }
        return units;
    }

    std::string folder_, standIn_;
    kv::fileops::Interceptor* below_ = nullptr;
};

// Whether a backup's name is too long is the folder's to say, not its bytes': a
// folder that counts characters takes a backup's name of 90 characters, 256
// bytes, and the save by rename makes its backup there unasked, as a second name
// of the old graph or as a copy.
TEST_F(GraphSaveTest, ABackupsNameIsAsLongAsItsFolderTakes) {
    const std::string folder = std::filesystem::canonical(dir_).string();
    const std::string name = NinetyCharacterBackup(), path = folder + "/" + name, standIn = "stand-in";
    const std::string old = Serialized(Points(300)), next = Serialized(Points(20));
    for (const bool links : {true, false}) {
        SCOPED_TRACE(links ? "the backup a second name" : "the backup a copy");
        if (links && !kvtest::PartCan(kvtest::Need::HardLinks)) continue;
        std::error_code ec;
        std::filesystem::remove(folder + "/" + standIn, ec);
        WriteFile(path, old, 0644);
        GraphDocument doc = Points(20);
        SaveResult r;
        {
            kvtest::FaultyDisk disk;
            if (!links) disk.MakesNoLinks(folder);
            const CountsCharacters counts(folder, standIn);
            r = SaveDocument(path, doc);
        }
        EXPECT_EQ(r.result, 1);
        EXPECT_EQ(r.shown, std::vector<std::string>{});
        EXPECT_EQ(r.modified, 0);
        EXPECT_TRUE(ReadFile(path) == next) << "the graph is not the new version";
        EXPECT_TRUE(ReadFile(folder + "/" + standIn) == old) << "the backup is not the old version";
        EXPECT_EQ(Names(folder), (std::vector<std::string>{name, standIn}));
    }
}

// A folder of a small exFAT file system, mounted through FUSE from an image in
// the test's folder for as long as the object lives; empty, with why, where none
// can be mounted here (the superuser only, with the exFAT tools, a loop device
// and FUSE).
class ExFatFolder {
public:
    explicit ExFatFolder(const std::string& beside) : image_(beside + "/exfat.img"), at_(beside + "/exfat") {
        if (::geteuid() != 0) {
            why_ = "only the superuser can mount a file system here";
            return;
        }
        if (::mkdir(at_.c_str(), 0777) != 0) {
            why_ = "no folder to mount on";
            return;
        }
        const auto run = [](const std::string& command) {
            return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
        };
        if (!run("truncate -s 16M '" + image_ + "'") || !run(Tool("mkfs.exfat") + " '" + image_ + "'")) {
            why_ = "mkfs.exfat (exfatprogs or exfat-utils) is not installed";
            return;
        }
        if (std::FILE* p = ::popen((Tool("losetup") + " -f --show '" + image_ + "' 2>/dev/null").c_str(), "r")) {
            char line[64] = {};
            if (std::fgets(line, sizeof line, p)) device_ = std::string(line, std::strcspn(line, "\n"));
            ::pclose(p);
        }
        if (device_.empty()) {
            why_ = "no loop device can be set up";
            return;
        }
        if (!run(Tool("mount.exfat-fuse") + " '" + device_ + "' '" + at_ + "'")) {
            why_ = "mount.exfat-fuse (exfat-fuse) is not installed, or FUSE cannot mount here";
            return;
        }
        mounted_ = true;
    }
    ~ExFatFolder() {
        if (mounted_) ::umount2(at_.c_str(), 0);
        // A loop device still held by the file system's process goes once that ends.
        if (!device_.empty()) (void)std::system((Tool("losetup") + " -d '" + device_ + "' >/dev/null 2>&1").c_str());
        std::error_code ec;
        std::filesystem::remove(image_, ec);
        std::filesystem::remove(at_, ec);
    }
    ExFatFolder(const ExFatFolder&) = delete;
    ExFatFolder& operator=(const ExFatFolder&) = delete;

    std::string str() const { return mounted_ ? at_ : std::string(); }
    const std::string& Why() const { return why_; }

private:
    static std::string Tool(const std::string& name) { return kvtest::SystemTool(name); }

    std::string image_, at_, device_, why_;
    bool mounted_ = false;
};

// The names in a folder, sorted.
std::vector<std::string> NamesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Where every file and folder the user makes shows another owner, every writer
// writes as on any other folder: a new graph, a save over it that makes its
// backup and one that refreshes it, a file written without a backup, new and
// over itself, and the paste's kept file, put back; nothing is left beside them.
TEST_F(GraphSaveTest, WhereEveryFileShowsAnotherOwnerEveryWriterWrites) {
    const kvtest::ForcedOwnerFolder shown(std::filesystem::canonical(dir_).string());
    if (shown.str().empty()) GTEST_SKIP() << "no folder showing another owner can be mounted here: " << shown.Why();
    const std::string graph = shown.str() + "/g.kv3", text = shown.str() + "/out.txt";
    for (const int points : {50, 80, 65}) {
        SCOPED_TRACE(std::to_string(points) + " points");
        GraphDocument doc = Points(points);
        const SaveResult r = SaveDocument(graph, doc);
        EXPECT_EQ(r.result, 1);
        EXPECT_EQ(r.shown, std::vector<std::string>{});
    }
    EXPECT_TRUE(ReadFile(graph) == Serialized(Points(65)));
    EXPECT_TRUE(ReadFile(graph + "~") == Serialized(Points(80)));
    for (const char* content : {"first", "second"}) {
        kv::ReplacingFileWriter w(text);
        ASSERT_NE(w.File(), nullptr) << content;
        std::fputs(content, w.File());
        EXPECT_TRUE(w.Commit()) << content;
        EXPECT_EQ(ReadFile(text), content);
    }
    {
        kv::KeptBeside kept(text);
        ASSERT_FALSE(kept.Failed());
        {
            kv::ReplacingFileWriter w(text);
            ASSERT_NE(w.File(), nullptr);
            std::fputs("pasted", w.File());
            ASSERT_TRUE(w.Commit());
        }
        struct stat pasted {};
        ASSERT_EQ(::lstat(text.c_str(), &pasted), 0);
        EXPECT_TRUE(kept.PutBack(&pasted));
        EXPECT_EQ(ReadFile(text), "second");
    }
    EXPECT_EQ(NamesIn(shown.str()), (std::vector<std::string>{"g.kv3", "g.kv3~", "out.txt"}));
}

// exFAT counts a name's characters (255 UTF-16 units), not its bytes, and makes no
// hard links: a backup's name of 90 characters (256 bytes) and one of 255
// characters (755 bytes) is made there as a copy, unasked; one of 256 characters is
// too long, and the save asks.
TEST_F(GraphSaveTest, OnExFatABackupsNameIsAsLongAsItsCharactersAllow) {
    const ExFatFolder exfat(std::filesystem::canonical(dir_).string());
    if (exfat.str().empty()) GTEST_SKIP() << "no exFAT file system can be mounted here: " << exfat.Why();
    const struct {
        std::string name;
        bool asks;
    } cases[] = {{NinetyCharacterBackup(), false}, {Katakana(250) + ".kv3", false}, {Katakana(251) + ".kv3", true}};
    for (const auto& c : cases) {
        for (const Answer a : kAnswers) {
            SCOPED_TRACE(std::to_string(c.name.size() + 1) + " bytes, " + AnswerName(a));
            EXPECT_EQ(SaveByRenameAnswered(exfat.str(), c.name, false, RLIM_INFINITY, c.asks, a), "");
        }
        std::error_code ec;
        std::filesystem::remove(exfat.str() + "/" + c.name, ec);
        std::filesystem::remove(exfat.str() + "/" + c.name + "~", ec);
        std::filesystem::remove(exfat.str() + "/other.kv3", ec);
        std::filesystem::remove(exfat.str() + "/moved.kv3", ec);
    }
}

// A save past a file-size limit in a process set up as the program sets itself up
// at start: the failed-save messages, the graph kept, the process still running.
TEST_F(GraphSaveTest, AFileSizeLimitFailsTheSaveInsteadOfEndingTheProcess) {
    const std::string path = Path("big.kv3");
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        std::signal(SIGXFSZ, SIG_DFL);
        kv::fileops::KeepRunningWhenWritesFail();
        struct rlimit small;
        ::getrlimit(RLIMIT_FSIZE, &small);
        small.rlim_cur = 4096;
        ::setrlimit(RLIMIT_FSIZE, &small);
        GraphDocument doc = Points(2000);
        const SaveResult r = SaveDocument(path, doc);
        ::_exit(r.result == 0 && r.shown == std::vector<std::string>{kv::LoadString(25)} && r.modified == 1 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the save's result, messages or modified flag";
    EXPECT_EQ(Names(dir_), std::vector<std::string>{}) << "nothing written";
}


// An ordinary user's save, the graph taken from its name and a file put under
// the empty name: at each step of the save, the graph gone at the first step or
// at that same one. The user's own graph saved by rename in a folder where only a
// file's owner may replace it (the sticky bit, as in /tmp), and another user's
// graph of a group both are in, written over in place (a new file could not keep
// its owner; the file may come before the save opens the graph), in a folder
// open to all. The file put there: another user's that the saver may not write,
// another user's that it may (0666, or group-writable in a group of the
// saver's), a second name of another user's writable file, and the saver's own
// from another program. None is ever taken for the graph: the save is refused as
// one whose name another file took (1422), never told as a failing disk; that
// file is under the name as it was (its owner, content and names), never
// written, moved to the backup or given another name; the backup holds what it
// held or the graph's old content; the save's version is in no file and no
// temporary name is left. Where it comes right before the exchange of names that
// puts the save's version in the graph's place (where the folder lets the saver
// move it), that exchange takes it aside, under the save's temporary name, where
// it stays as it was, and the save stands. Only on a file system without that
// exchange is the saver's own file put there as the graph goes, right at the
// plain rename that gives up the graph, replaced by it.
TEST_F(GraphSaveTest, AnotherUsersFileUnderTheEmptiedNameIsNeverReplaced) {
    constexpr uid_t kSaver = 65534, kOther = 65533;
    constexpr gid_t kShared = 4444;
    if (::geteuid() != 0) GTEST_SKIP() << "only the superuser can act as two other users here";
    KVTEST_SKIP_UNLESS_FOLDER_CAN(Ownership);
    KVTEST_SKIP_UNLESS_FOLDER_CAN(StickyFolders);
    KVTEST_SKIP_UNLESS_FOLDER_CAN(HardLinks);
    std::string why;
    const std::string folder = ReachableFolder(&why);
    if (folder.empty()) GTEST_SKIP() << why;
    // Asked here: the saves' user may not try it in the temporary folder.
    const bool exchanges = kvtest::FolderCan(kvtest::Need::ExchangingNames);
    const std::string theirs = Serialized(Points(7)), old = Serialized(Points(300)), older = Serialized(Points(100));
    GraphDocument doc = Points(20);
    const std::string wanted = Serialized(doc);
    const struct Way {
        const char* what;
        mode_t folderMode;
        uid_t owner;
        gid_t group;
        mode_t mode;
    } ways[] = {{"the user's own graph by rename, in a sticky folder", 01777, kSaver, kSaver, 0644},
                {"another user's graph in place, in a folder open to all", 0777, kOther, kShared, 0660}};
    const struct Plant {
        const char* what;
        uid_t owner;
        gid_t group;
        mode_t mode;
        bool secondName;  // a second name of the file, which stays where it is
    } plants[] = {{"another user's file it may not write", kOther, kOther, 0644, false},
                  {"another user's file open to all (0666)", kOther, kOther, 0666, false},
                  {"another user's file its group may write", kOther, kShared, 0664, false},
                  {"a second name of another user's file open to all", kOther, kOther, 0666, true},
                  {"the user's own file from another program", kSaver, kSaver, 0644, false}};
    // Case n: its folder with the graph and the saver's backup, and the file to
    // put there, in a folder of no sticky bit that the saver may move it out of.
    const std::string from = folder + "/theirs";
    const auto caseFolder = [&](int n) { return folder + "/case" + std::to_string(n); };
    const auto prepare = [&](const Way& way, const Plant& plant, int n) {
        const std::string in = caseFolder(n), path = in + "/g.kv3", file = from + "/" + std::to_string(n);
        std::filesystem::create_directories(in);
        std::filesystem::create_directories(from);
        WriteFile(path, old, way.mode);
        WriteFile(path + "~", older, 0644);
        WriteFile(file, theirs, plant.mode);
        return ::chmod(in.c_str(), way.folderMode) == 0 && ::chmod(from.c_str(), 0777) == 0 &&
               ::chown(path.c_str(), way.owner, way.group) == 0 && ::chown((path + "~").c_str(), kSaver, kSaver) == 0 &&
               ::chown(file.c_str(), plant.owner, plant.group) == 0 && ::chmod(file.c_str(), plant.mode) == 0;
    };
    // The saves of cases first..: the graph gone before step gone, the file put
    // there before step at (0: never); each line what broke, or the steps of an
    // undisturbed save.
    struct Case {
        int gone, at;
    };
    const auto saves = [&](const Plant& plant, int first, const std::vector<Case>& cases) {
        return AsUser(kSaver, kSaver, {kSaver, kShared}, [&]() -> std::string {
            std::string report;
            int put = 0;
            for (std::size_t i = 0; i < cases.size(); ++i) {
                const int n = first + int(i);
                const std::string in = caseFolder(n), path = in + "/g.kv3", file = from + "/" + std::to_string(n);
                // The anonymous file an in-place save gathers its content in.
                const kvtest::ScopedEnv tmpdir("TMPDIR", in);
                bool planted = false;
                SaveResult r;
                int steps = 0;
                bool atTheRename = false;  // put there right before the plain rename that gives up the graph
                bool atTheExchange = false;  // right before the exchange that puts the new version in its place
                {
                    kvtest::FaultyDisk disk;
                    const Case c = cases[i];
                    // The graph, not the new version once that has the name.
                    const ino_t graph = Inode(path);
                    const auto remove = [&] {
                        if (Inode(path) == graph) (void)::unlink(path.c_str());
                    };
                    if (c.at > 0) {
                        disk.At(c.gone, remove);
                        disk.At(c.at, [&, c] {
                            if (c.at == c.gone) remove();
                            planted = plant.secondName ? ::link(file.c_str(), path.c_str()) == 0
                                                       : kvtest::MoveIfFree(file, path);
                        });
                    }
                    disk.Arm(0, kvtest::Fault::None);
                    r = SaveDocument(path, doc);
                    steps = disk.Operations();
                    atTheRename = !exchanges && c.at > 0 && c.at == c.gone && c.at <= steps &&
                                  (disk.Log()[std::size_t(c.at - 1)] == "Rename " + path ||
                                   disk.Log()[std::size_t(c.at - 1)] == "Exchange " + path);
                    atTheExchange = exchanges && c.at > 0 && c.at == c.gone && c.at <= steps &&
                                    disk.Log()[std::size_t(c.at - 1)] == "Exchange " + path;
                }
                if (cases[i].at == 0) return r.result == 1 ? std::to_string(steps) : "not saved";
                // That rename replaces what is under the name, as it means to replace
                // the graph: only where the folder lets the user replace that file.
                // (The exchange puts it back, and the save is refused.)
                if (atTheRename && r.result == 1) continue;
                put += planted;
                // The exchange takes it aside, under the save's temporary name,
                // where it stays as it was put there; the save stands.
                if (atTheExchange && planted && r.result == 1) {
                    std::vector<std::string> temporaries;
                    for (const auto& e : std::filesystem::directory_iterator(in))
                        if (kvtest::IsTemporaryName(e.path().string())) temporaries.push_back(e.path().string());
                    struct stat st {};
                    if (ReadFile(path) != wanted || temporaries.size() != 1 ||
                        ::lstat(temporaries.front().c_str(), &st) != 0 || st.st_uid != plant.owner ||
                        ReadFile(temporaries.front()) != theirs || st.st_nlink != (plant.secondName ? 2u : 1u))
                        report += "put there right at the exchange: saved, and the file put there not beside it as "
                                  "it was\n";
                    continue;
                }
                std::string broke;
                struct stat st {};
                if (!planted) {
                    if (r.result != 1 || ReadFile(path) != wanted) broke = "nothing put there, and not saved";
                } else if (r.result != 0 || r.modified != 1 || r.shown != std::vector<std::string>{kv::LoadString(1422)}) {
                    broke = "not refused as another file under the name: result " + std::to_string(r.result) +
                            (r.shown == std::vector<std::string>{kv::LoadString(25)} ? ", told 25" : "") +
                            (r.shown == CannotCreate() ? ", told 24 and 25" : "");
                } else if (::lstat(path.c_str(), &st) != 0 || st.st_uid != plant.owner || ReadFile(path) != theirs ||
                           st.st_nlink != (plant.secondName ? 2u : 1u) ||
                           (plant.secondName && Inode(file) != st.st_ino)) {
                    broke = "the file put there is not under the name as it was";
                } else if (const std::string b = ReadFile(path + "~"); b != older && b != old) {
                    broke = "the backup holds neither what it held nor the graph";
                }
                for (const auto& e : std::filesystem::directory_iterator(in)) {
                    if (broke.empty() && kvtest::IsTemporaryName(e.path().string())) broke = "left " + e.path().string();
                    if (broke.empty() && planted && ReadFile(e.path().string()) == wanted)
                        broke = "the refused save's version is in " + e.path().string();
                }
                if (!broke.empty())
                    report += "gone at step " + std::to_string(cases[i].gone) + ", put there at step " +
                              std::to_string(cases[i].at) + ": " + broke + "\n";
            }
            return put > 0 ? report : "nothing was ever put under the empty name";
        });
    };
    for (const Way& way : ways)
        for (const Plant& plant : plants) {
            SCOPED_TRACE(std::string(way.what) + ", " + plant.what);
            ASSERT_TRUE(prepare(way, plant, 0));
            const std::optional<std::string> counted = saves(plant, 0, {{0, 0}});
            ASSERT_TRUE(counted);
            if (*counted == "could not become the user") GTEST_SKIP() << *counted;
            const int steps = std::stoi(*counted);
            ASSERT_GT(steps, 3);
            std::vector<Case> cases;
            for (int at = 1; at <= steps; ++at) {
                cases.push_back({1, at});
                cases.push_back({at, at});
            }
            for (std::size_t i = 0; i < cases.size(); ++i) ASSERT_TRUE(prepare(way, plant, 1 + int(i)));
            EXPECT_EQ(saves(plant, 1, cases), std::optional<std::string>("")) << steps << " steps";
            for (std::size_t i = 0; i <= cases.size(); ++i) std::filesystem::remove_all(caseFolder(int(i)));
            std::filesystem::remove_all(from);
        }
}

// An ordinary user's save by rename of its own graph, at each step of which
// another program of the user's shuts the graph's folder: takes away the
// permission to enter the folder above it, or makes the graph's folder
// read-only. Where that comes before the save has put its version under the
// name, the save is refused and told why (1434, 1435), never as a folder moved
// nor as a failing disk, and asks nothing; the graph stays as it was and the
// backup holds what it held or the graph's content, and nothing else is left
// but, in a folder made read-only, the save's own temporary names, which it may
// no longer remove there (its new file, the graph's second name for the
// backup). Made read-only right after the exchange of names that put the save's
// version in place, it keeps the old version (in the backup too) under the
// temporary name it came to, and the save succeeds. A folder made read-only before the save made its new file is
// one that takes no new file: the graph is written over in place.
TEST_F(GraphSaveTest, AFolderShutDuringASaveIsToldAsSuch) {
    KVTEST_SKIP_UNLESS_FOLDER_CAN(PermissionBits);
    constexpr uid_t kSaver = 65534;
    std::string why;
    // The superuser's permission bits bind nothing: the saves are an ordinary
    // user's.
    const bool root = ::geteuid() == 0;
    const std::string folder = root ? ReachableFolder(&why) : dir_;
    if (folder.empty()) GTEST_SKIP() << why;
    const std::string old = Serialized(Points(300)), older = Serialized(Points(100));
    GraphDocument doc = Points(20);
    const std::string wanted = Serialized(doc);
    const struct Shut {
        const char* what;
        bool above;  // the folder above the graph's, else the graph's own
        mode_t mode;
        int told;
    } shuts[] = {{"the folder above closed", true, 0, 1434},
                 {"the graph's folder closed", false, 0, 1434},
                 {"the graph's folder made read-only", false, 0555, 1435}};
    const auto body = [&]() -> std::string {
        std::string report;
        for (const Shut& shut : shuts) {
            const std::string above = folder + "/above", in = above + "/in", path = in + "/g.kv3";
            const std::string& shutting = shut.above ? above : in;
            // The anonymous file of a save in place.
            const kvtest::ScopedEnv tmpdir("TMPDIR", above);
            const auto fresh = [&] {
                (void)::chmod(above.c_str(), 0755);
                (void)::chmod(in.c_str(), 0755);
                std::filesystem::remove_all(above);
                std::filesystem::create_directories(in);
                WriteFile(path, old, 0644);
                WriteFile(path + "~", older, 0644);
            };
            const auto save = [&](int at) {
                kvtest::FaultyDisk disk;
                if (at > 0) disk.At(at, [&] { (void)::chmod(shutting.c_str(), shut.mode); });
                disk.Arm(0, kvtest::Fault::None);
                const SaveResult r = SaveDocument(path, doc);
                (void)::chmod(shutting.c_str(), 0755);
                return std::pair(r, disk.Log());
            };
            fresh();
            const std::vector<std::string> log = save(0).second;
            const int steps = int(log.size());
            // The step after the exchange of names that put the new version in
            // place: the removal of the name the old one came to.
            const int removal = int(std::find(log.begin(), log.end(), "Exchange " + path) - log.begin()) + 2;
            int refused = 0;
            for (int at = 1; at <= steps; ++at) {
                fresh();
                const SaveResult r = save(at).first;
                std::string broke;
                std::vector<std::string> left;
                for (const auto& e : std::filesystem::directory_iterator(in))
                    if (e.path() != path && e.path() != path + "~") left.push_back(e.path().string());
                if (r.result == 1) {
                    // A folder made read-only right after the exchange, or during the
                    // removal of the old version's name that follows it (moved into a
                    // folder of the save's own, removed there, that folder removed),
                    // keeps the old version (in the backup too) under the name it
                    // came to, or that folder, empty.
                    const bool oldAside =
                        !shut.above && at >= removal && at < removal + 4 && !left.empty() &&
                        std::all_of(left.begin(), left.end(), [&](const std::string& name) {
                            return SavesOwn(name, {old});
                        });
                    if (ReadFile(path) != wanted || ReadFile(path + "~") != old) broke = "saved, not as a save";
                    else if (!left.empty() && !oldAside) broke = "saved, and left " + left.front();
                } else {
                    ++refused;
                    // What the save may no longer remove from a folder made
                    // read-only: its new file, and the graph's second name made
                    // for its backup.
                    const bool ownTemporaries =
                        !shut.above && std::all_of(left.begin(), left.end(), [&](const std::string& name) {
                            return SavesOwn(name, {wanted, old});
                        });
                    if (r.shown != std::vector<std::string>{kv::LoadString(shut.told)} || r.modified != 1)
                        broke = "not told as " + std::to_string(shut.told) + ":" +
                                (r.shown.empty() ? std::string(" nothing") : " \"" + r.shown.front() + "\"");
                    else if (ReadFile(path) != old)
                        broke = "the graph changed";
                    else if (const std::string b = ReadFile(path + "~"); b != older && b != old)
                        broke = "the backup holds neither what it held nor the graph";
                    else if (!left.empty() && !ownTemporaries)
                        broke = "left " + left.front();
                }
                if (!broke.empty())
                    report += std::string(shut.what) + " at step " + std::to_string(at) + ": " + broke + "\n";
            }
            if (refused == 0) report += std::string(shut.what) + ": no save was refused\n";
            (void)::chmod(above.c_str(), 0755);
            (void)::chmod(in.c_str(), 0755);
            std::filesystem::remove_all(above);
        }
        return report;
    };
    const std::optional<std::string> broke = root ? AsUser(kSaver, kSaver, {kSaver}, body) : body();
    ASSERT_TRUE(broke);
    if (*broke == "could not become the user") GTEST_SKIP() << *broke;
    EXPECT_EQ(*broke, "");
}

// The graph's folder is renamed away while the question whether to go on without
// a backup is open (its backup's name held by a folder, which no file replaces),
// and another folder may be made under its name; answered yes, the save is refused
// as one whose folder went (1433), and changes nothing: the folder renamed away
// holds the graph and its backup as they were, and no temporary name; the new
// folder stays empty.
TEST_F(GraphSaveTest, AFolderRenamedAwayWhileTheQuestionIsOpenRefusesTheSave) {
    const std::string old = Serialized(Points(300));
    for (const bool another : {false, true}) {
        SCOPED_TRACE(another ? "another folder under its name" : "no folder under its name");
        const std::string a = Path("a"), moved = Path("moved"), path = a + "/g.kv3";
        std::filesystem::remove_all(a);
        std::filesystem::remove_all(moved);
        std::filesystem::create_directories(a + "/g.kv3~");
        std::ofstream(path, std::ios::binary) << old;
        std::vector<std::string> shown;
        const kv::MessageBoxHandler service = kv::SetMessageBoxHandler([&](const kv::MessageBoxRequest& m) {
            shown.push_back(m.text);
            if ((m.flags & MB_TYPEMASK) != MB_YESNO) return IDOK;
            EXPECT_EQ(::rename(a.c_str(), moved.c_str()), 0);
            if (another) {
                EXPECT_EQ(::mkdir(a.c_str(), 0755), 0);
            }
            return IDYES;
        });
        GraphDocument doc = Points(20);
        doc.Modified = 1;
        EXPECT_EQ(WriteGraphFile(doc, path), 0);
        kv::SetMessageBoxHandler(service);
        EXPECT_EQ(doc.Modified, 1);
        EXPECT_EQ(shown, (std::vector<std::string>{GoOnWithoutBackup(path + "~"), kv::LoadString(1433)}));
        EXPECT_EQ(Names(moved), (std::vector<std::string>{"g.kv3", "g.kv3~"}));
        EXPECT_TRUE(ReadFile(moved + "/g.kv3") == old);
        EXPECT_EQ(std::filesystem::exists(a), another);
        if (another) {
            EXPECT_EQ(Names(a), std::vector<std::string>{});
        }
    }
}

// A graph of a group the user is not in, its bits other than a new file's (0664),
// is written over in place and taken from its name before the commit: its new
// version goes under the name as a new file, which lets no one but the user in
// while its content is written, and only once whole what the old file let in,
// for the user's own group (0644).
TEST_F(GraphSaveTest, ANewFileForAGraphTakenAwayGetsTheOldBitsOnlyOnceWhole) {
    constexpr uid_t kUser = 4242;
    constexpr gid_t kOwnGroup = 4242, kForeignGroup = 4343;
    std::string why;
    const std::string folder = ForeignGroupFolder(&why);
    if (folder.empty()) GTEST_SKIP() << why;
    const std::string path = folder + "/g.kv3", backup = path + "~";
    for (const std::string& name : {path, backup}) std::filesystem::remove(name);
    WriteFile(path, Serialized(Points(300)), 0664);
    ASSERT_EQ(::chown(path.c_str(), kUser, kForeignGroup), 0);
    ASSERT_EQ(::chown(folder.c_str(), kUser, kOwnGroup), 0);
    // What the new files beside the graph let in while written, and as they take
    // its name.
    class Watch : public kv::fileops::Interceptor {
    public:
        explicit Watch(std::string path) : path_(std::move(path)) { below_ = kv::fileops::Intercept(this); }
        ~Watch() override { kv::fileops::Intercept(below_); }
        kv::fileops::Verdict Before(kv::fileops::Op op, const char* path, const char* from) override {
            using kv::fileops::Op;
            struct stat st {};
            const std::string name = path ? path : "";
            if (op == Op::Write && kvtest::IsTemporaryName(name) && ::stat(name.c_str(), &st) == 0)
                written |= st.st_mode & 07777;
            if ((op == Op::Rename || op == Op::RenameNoReplace || op == Op::Link) && name == path_ && from &&
                ::stat(from, &st) == 0)
                placed = st.st_mode & 07777;
            return {};
        }
        mode_t written = 0, placed = 0;

    private:
        std::string path_;
        kv::fileops::Interceptor* below_ = nullptr;
    };
    const std::optional<std::string> broke = AsUser(kUser, kOwnGroup, {kOwnGroup}, [&]() -> std::string {
        // The anonymous file an in-place save gathers its content in.
        const kvtest::ScopedEnv tmpdir("TMPDIR", folder);
        ::umask(022);
        const std::string wanted = Serialized(Points(20));
        Watch watch(path);
        kv::ReplacingFileWriter w(path, backup);
        if (!w.File() || std::fwrite(wanted.data(), 1, wanted.size(), w.File()) != wanted.size())
            return "the write failed";
        ::unlink(path.c_str());
        if (!w.Commit()) return "the commit failed";
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0 || ReadFile(path) != wanted) return "the name does not hold the new version";
        char text[160];
        std::snprintf(text, sizeof text, "bits while written %04o, as it took the name %04o, after %04o, group %u",
                      unsigned(watch.written), unsigned(watch.placed), unsigned(st.st_mode & 07777),
                      unsigned(st.st_gid));
        return text;
    });
    if (!broke) GTEST_SKIP() << "only the superuser can act as another user here";
    if (*broke == "could not become the user") GTEST_SKIP() << *broke;
    EXPECT_EQ(*broke, "bits while written 0600, as it took the name 0644, after 0644, group 4242");
}

}  // namespace
