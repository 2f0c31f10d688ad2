#include "platform/safefile.h"
#include "platform/writermessages.h"
#include "platform/cformat.h"
#include "platform/fileops.h"
#include "platform/stringtable.h"
#include "support/helpers/faulty_disk.h"
#include "support/helpers/forced_owner.h"
#include "support/helpers/lock_holder.h"
#include "support/helpers/temp_folder.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>

namespace {

std::string Content(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// One commit of "new" over "old" at path (kept in backup where given) on a disk
// that setUp plays, where nothing happens meanwhile: the number of the operation
// on path that `step` names ("Exchange ", "Rename "), and of the first look that
// finds the new content under the name; 0 where there was none.
struct Undisturbed {
    int step = 0, lookAfter = 0;
};
Undisturbed UndisturbedCommit(const std::string& path, const std::string& backup, const std::string& step,
                              const std::function<void(kvtest::FaultyDisk&)>& setUp) {
    Undisturbed u;
    std::ofstream(path) << "old";
    kvtest::FaultyDisk disk;
    setUp(disk);
    kv::ReplacingFileWriter w(path, backup);
    if (!w.File()) return u;
    for (int n = 1; n < 200; ++n)
        disk.AtLook(n, [&, n] {
            if (!u.lookAfter && Content(path) == "new") u.lookAfter = n;
        });
    disk.Arm(0, kvtest::Fault::None);
    std::fputs("new", w.File());
    if (!w.Commit()) return {};
    const std::vector<std::string>& log = disk.Log();
    const auto at = std::find(log.begin(), log.end(), step + path);
    if (at != log.end()) u.step = int(at - log.begin()) + 1;
    return u;
}

class SafeFileTest : public ::testing::Test {
protected:
    int Files() const {
        int n = 0;
        for (const auto& e : std::filesystem::directory_iterator(dir_)) n += e.is_regular_file();
        return n;
    }
    kvtest::TempFolder folder_{"kv-safefile-test"};
    std::string dir_ = folder_.str();
};

TEST_F(SafeFileTest, TheTargetChangesOnlyOnCommit) {
    const std::string path = dir_ + "/doc.kv3";
    std::ofstream(path) << "old";
    {
        kv::ReplacingFileWriter w(path);
        ASSERT_NE(w.File(), nullptr);
        std::fputs("new", w.File());
        EXPECT_EQ(Content(path), "old");
    }  // dropped without commit
    EXPECT_EQ(Content(path), "old");
    EXPECT_EQ(Files(), 1);

    kv::ReplacingFileWriter w(path);
    std::fputs("new", w.File());
    EXPECT_TRUE(w.Commit());
    EXPECT_EQ(Content(path), "new");
    EXPECT_EQ(Files(), 1);
    EXPECT_FALSE(w.Commit());

    kv::ReplacingFileWriter nowhere(dir_ + "/no/such/dir/x");
    EXPECT_EQ(nowhere.File(), nullptr);
    EXPECT_FALSE(nowhere.Commit());
}

// Runs body with no file growing past limit bytes; a write past it fails.
template <class Body>
void WithFileSizeLimit(rlim_t limit, Body body) {
    struct rlimit before;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    struct rlimit small = before;
    small.rlim_cur = limit;
    void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    body();
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, previous);
}

bool Write(const std::string& path, const std::string& backup, const std::string& content) {
    kv::ReplacingFileWriter w(path, backup);
    return w.File() && std::fwrite(content.data(), 1, content.size(), w.File()) == content.size() && w.Commit();
}

// Whether a file may be written is judged by the file held, not by its name:
// right after a writer holds the file it found, another program removes it,
// moves its folder, or moves a write-protected file of its own over it, and the
// file held may still be written; only that file's own protection counts.
TEST_F(SafeFileTest, WriteProtectionIsJudgedByTheFileHeld) {
    KVTEST_SKIP_UNLESS_FOLDER_CAN(PermissionBits);
    const std::string in = dir_ + "/in", path = in + "/g.kv3", theirs = dir_ + "/theirs";
    const struct {
        const char* what;
        std::function<void()> act;
        bool isProtected;
    } acts[] = {
        {"nothing done", [] {}, false},
        {"the file removed", [&] { ASSERT_EQ(::unlink(path.c_str()), 0); }, false},
        {"its folder moved", [&] { ASSERT_EQ(::rename(in.c_str(), (dir_ + "/moved").c_str()), 0); }, false},
        {"a write-protected file moved over it", [&] { ASSERT_EQ(::rename(theirs.c_str(), path.c_str()), 0); }, false},
        {"the file held made read-only", [&] { ASSERT_EQ(::chmod(path.c_str(), 0444), 0); }, true},
    };
    for (const auto& a : acts) {
        SCOPED_TRACE(a.what);
        std::filesystem::remove_all(in);
        std::filesystem::remove_all(dir_ + "/moved");
        std::filesystem::create_directories(in);
        std::ofstream(path) << "ours";
        std::ofstream(theirs) << "theirs";
        ASSERT_EQ(::chmod(theirs.c_str(), 0444), 0);
        const kv::Descriptor folder(kv::fileops::OpenFolder(in.c_str()));
        const kv::Descriptor held(kv::fileops::HoldAt(folder.get(), "g.kv3"));
        a.act();
        struct stat st;
        ASSERT_EQ(::fstat(held.get(), &st), 0);
        EXPECT_EQ(kv::WriteProtected(held.get(), st), a.isProtected);
    }
}

// Runs act once, right after the file under path is held: before the next look
// any writer takes, whatever it looks at.
class RightAfterTheHold : public kv::fileops::Interceptor {
public:
    RightAfterTheHold(std::string path, std::function<void()> act)
        : path_(std::move(path)), act_(std::move(act)), previous_(kv::fileops::Intercept(this)) {}
    ~RightAfterTheHold() override { kv::fileops::Intercept(previous_); }
    RightAfterTheHold(const RightAfterTheHold&) = delete;
    RightAfterTheHold& operator=(const RightAfterTheHold&) = delete;
    bool Done() const { return done_; }

    kv::fileops::Verdict Before(kv::fileops::Op op, const char* path, const char*) override {
        if (op != kv::fileops::Op::Look || done_) return {};
        if (held_) {
            done_ = true;
            act_();
        } else {
            held_ = path == path_;
        }
        return {};
    }

private:
    std::string path_;
    std::function<void()> act_;
    kv::fileops::Interceptor* previous_;
    bool held_ = false, done_ = false;
};

// A writer judges whether it may write the file by the file it holds, not by
// what its name leads to when it judges: another program's file moved over the
// name right after the hold, write-protected over a writable file, leaves the
// writer writing (its commit then refused, that file kept); writable over a
// write-protected one lets it write nothing.
TEST_F(SafeFileTest, AWriterJudgesWritabilityByTheFileItHolds) {
    KVTEST_SKIP_UNLESS_FOLDER_CAN(PermissionBits);
    const std::string path = dir_ + "/g.kv3", theirs = dir_ + "/theirs";
    const struct {
        const char* what;
        mode_t found, put;
        bool writes;
    } cases[] = {{"a write-protected file over a writable one", 0644, 0444, true},
                 {"a writable file over a write-protected one", 0444, 0644, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(path) << "ours";
        std::ofstream(theirs) << "theirs";
        ASSERT_EQ(::chmod(path.c_str(), c.found), 0);
        ASSERT_EQ(::chmod(theirs.c_str(), c.put), 0);
        const RightAfterTheHold swap(path, [&] { ASSERT_EQ(::rename(theirs.c_str(), path.c_str()), 0); });
        kv::ReplacingFileWriter w(path);
        EXPECT_TRUE(swap.Done());
        EXPECT_EQ(w.File() != nullptr, c.writes);
        if (w.File()) {
            std::fputs("new", w.File());
            EXPECT_FALSE(w.Commit());
            EXPECT_EQ(w.Refused(), kv::Refusal::NameTaken);
        }
        EXPECT_EQ(Content(path), "theirs");
        std::filesystem::remove(path);
    }
}

TEST_F(SafeFileTest, TheBackupTakesTheOldContentOnceTheNewIsWhole) {
    const std::string path = dir_ + "/doc.kv3", backup = dir_ + "/doc.kv3~";
    ASSERT_TRUE(Write(path, backup, "first"));  // nothing to keep yet
    EXPECT_EQ(Files(), 1);
    std::ofstream(backup) << "older";
    ASSERT_TRUE(Write(path, backup, "second"));
    EXPECT_EQ(Content(backup), "first");
    EXPECT_EQ(Content(path), "second");

    // A new content that cannot be written whole (the disk takes no more than 16
    // KiB per file) changes neither the file nor its backup.
    bool written = true;
    WithFileSizeLimit(1 << 14, [&] { written = Write(path, backup, std::string(1 << 16, 'n')); });
    EXPECT_FALSE(written);
    EXPECT_EQ(Content(path), "second");
    EXPECT_EQ(Content(backup), "first");
    EXPECT_EQ(Files(), 2);

    // A backup that already is the file (a second name of it) stays so; the old
    // content survives the rename under that name.
    KVTEST_SKIP_UNLESS_FOLDER_CAN(HardLinks);
    std::filesystem::remove(backup);
    ASSERT_EQ(::link(path.c_str(), backup.c_str()), 0);
    ASSERT_TRUE(Write(path, backup, "third"));
    EXPECT_EQ(Content(backup), "second");
    EXPECT_EQ(Content(path), "third");
    EXPECT_EQ(Files(), 2);
}

// A group other than our own that we may give a file: any, for the superuser;
// else one of the groups we belong to. Nothing where there is none.
std::optional<gid_t> AnotherGroup() {
    if (::geteuid() == 0) return gid_t(::getegid() == 12345 ? 12346 : 12345);
    std::vector<gid_t> groups(std::size_t(std::max(0, ::getgroups(0, nullptr))));
    groups.resize(std::size_t(std::max(0, ::getgroups(int(groups.size()), groups.data()))));
    for (const gid_t g : groups)
        if (g != ::getegid()) return g;
    return std::nullopt;
}

// An access list as the system stores it: the format's version, then each entry's
// tag, permissions and id.
struct AclEntry {
    std::uint16_t tag, perm;
    std::uint32_t id;
};
std::string AccessList(std::initializer_list<AclEntry> entries) {
    std::string acl(4, '\0');
    acl[0] = 2;
    for (const AclEntry& e : entries) acl.append(reinterpret_cast<const char*>(&e), sizeof e);
    return acl;
}

std::optional<std::string> Attribute(const std::string& path, const char* name) {
    std::string value(4096, '\0');
    const ssize_t n = ::getxattr(path.c_str(), name, value.data(), value.size());
    if (n < 0) return std::nullopt;
    value.resize(std::size_t(n));
    return value;
}

// A file replaced by a new one keeps what it had beyond its bytes: its group, its
// permission bits, the user's extended attributes and its access list.
TEST_F(SafeFileTest, AReplacedFileKeepsItsGroupAndAttributes) {
    KVTEST_SKIP_UNLESS_FOLDER_CAN(PermissionBits);
    const std::string path = dir_ + "/doc.kv3";
    std::ofstream(path) << "old";
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    const std::optional<gid_t> group = AnotherGroup();
    if (group) {
        ASSERT_EQ(::chown(path.c_str(), uid_t(-1), *group), 0);
    }
    const bool attributes = ::setxattr(path.c_str(), "user.note", "kept", 4, 0) == 0;
    // Read and write for the owner, read for user 4242 and the group, nothing for
    // others.
    const std::string acl = AccessList({{0x01, 6, ~0u}, {0x02, 4, 4242}, {0x04, 4, ~0u}, {0x10, 4, ~0u}, {0x20, 0, ~0u}});
    const bool accessList = ::setxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;
    struct stat before{};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);

    kv::ReplacingFileWriter w(path);
    ASSERT_NE(w.File(), nullptr);
    std::fputs("new", w.File());
    ASSERT_TRUE(w.Commit());

    struct stat after{};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << "replaced by a new file";
    EXPECT_EQ(Content(path), "new");
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
    if (attributes) {
        EXPECT_EQ(Attribute(path, "user.note"), "kept");
    }
    if (accessList) {
        const std::optional<std::string> kept = Attribute(path, "system.posix_acl_access");
        ASSERT_TRUE(kept);
        EXPECT_TRUE(*kept == acl) << "the access list differs";
    }
    if (!group || !attributes || !accessList)
        std::printf("[ note     ] not tried here:%s%s%s\n", group ? "" : " another group", attributes ? "" : " user attributes",
                    accessList ? "" : " access lists");
}

// Watches the files a writer makes beside its target (names starting with "."):
// each one's permission bits at every operation on it. Where asked, the file
// system makes no second names, so that whatever is kept is copied.
class NewFileWatch : public kv::fileops::Interceptor {
public:
    NewFileWatch(std::string folder, bool links) : folder_(std::move(folder)), links_(links) {
        previous_ = kv::fileops::Intercept(this);
    }
    ~NewFileWatch() override { kv::fileops::Intercept(previous_); }
    kv::fileops::Verdict Before(kv::fileops::Op op, const char* path, const char*) override {
        using kv::fileops::Op;
        if (op == Op::Link && !links_) return {kv::fileops::Verdict::Fail, EPERM};
        const std::string name = path ? path : "";
        struct stat st;
        if (name.rfind(folder_ + "/.", 0) == 0 && ::lstat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            seen_.push_back({name, op, mode_t(st.st_mode & 0777)});
        return {};
    }
    // Every operation on a new file, up to its last write, at which others than
    // the user could have opened it.
    std::vector<std::string> OpenToOthers() const {
        std::vector<std::string> open;
        for (std::size_t i = 0; i < seen_.size(); ++i) {
            bool laterWrite = false;
            for (std::size_t j = i; j < seen_.size(); ++j)
                laterWrite = laterWrite || (seen_[j].name == seen_[i].name && seen_[j].op == kv::fileops::Op::Write);
            char mode[8];
            std::snprintf(mode, sizeof mode, "%04o", unsigned(seen_[i].mode));
            if (laterWrite && (seen_[i].mode & 077) != 0)
                open.push_back(seen_[i].name + " mode " + mode + " at op " + std::to_string(int(seen_[i].op)));
        }
        return open;
    }
    int Writes() const {
        return int(std::count_if(seen_.begin(), seen_.end(), [](const Seen& s) { return s.op == kv::fileops::Op::Write; }));
    }

private:
    struct Seen {
        std::string name;
        kv::fileops::Op op;
        mode_t mode;
    };
    std::string folder_;
    bool links_;
    kv::fileops::Interceptor* previous_ = nullptr;
    std::vector<Seen> seen_;
};

// A folder's default access list gives every new file in it entries of its own.
// A replaced file gets exactly the old file's list, none where it had none: the
// default list lets no one read the new version who could not read the old. So
// does a backup copy (a file system without hard links).
TEST_F(SafeFileTest, AFoldersDefaultAccessListOpensNoReplacedFile) {
    // An access list's mask is the group's bits: a folder that keeps no bits
    // (NTFS without user mapping, which still takes the list) has none to keep.
    KVTEST_SKIP_UNLESS_FOLDER_CAN(PermissionBits);
    // Read and write for user 65533, as `setfacl -d -m u:65533:rw` leaves it.
    const std::string acl =
        AccessList({{0x01, 7, ~0u}, {0x02, 6, 65533}, {0x04, 5, ~0u}, {0x10, 7, ~0u}, {0x20, 5, ~0u}});
    if (::setxattr(dir_.c_str(), "system.posix_acl_default", acl.data(), acl.size(), 0) != 0)
        GTEST_SKIP() << "the test's folder takes no access lists here";
    const std::string path = dir_ + "/doc.kv3", backup = dir_ + "/doc.kv3~";
    for (const bool links : {true, false}) {
        SCOPED_TRACE(links ? "a second name as the backup" : "a copy as the backup");
        std::filesystem::remove(backup);
        std::ofstream(path, std::ios::trunc) << "old";
        // The old file as the user left it: no list of its own, its group's alone.
        ASSERT_EQ(::removexattr(path.c_str(), "system.posix_acl_access"), 0);
        ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
        {
            NewFileWatch watch(dir_, links);
            kv::ReplacingFileWriter w(path, backup);
            ASSERT_NE(w.File(), nullptr);
            std::fputs("new", w.File());
            ASSERT_TRUE(w.Commit());
        }
        EXPECT_EQ(Content(path), "new");
        EXPECT_EQ(Content(backup), "old");
        for (const std::string& name : {path, backup}) {
            struct stat st{};
            ASSERT_EQ(::stat(name.c_str(), &st), 0);
            EXPECT_FALSE(Attribute(name, "system.posix_acl_access")) << name << " has an access list";
            EXPECT_EQ(st.st_mode & 0777, 0640u) << name;
        }
    }
}

// Every file made beside a user's file is the user's alone while its content is
// written (another user who opens each new name at once gets nothing), and gets
// the old file's bits only once whole. A file where there was none is made as any
// other, with the umask's bits.
TEST_F(SafeFileTest, ANewFileIsTheUsersAloneUntilItIsWhole) {
    KVTEST_SKIP_UNLESS_FOLDER_CAN(PermissionBits);
    const mode_t umaskWas = ::umask(022);
    const std::string path = dir_ + "/secret.kv3", backup = dir_ + "/secret.kv3~";
    struct Case {
        const char* what;
        bool links;
        std::function<void()> write;
        std::string made;  // the file that holds the new content or copy afterwards
    };
    std::string kept;
    const Case cases[] = {
        {"the new version", true, [&] { EXPECT_TRUE(Write(path, "", "new")); }, path},
        {"a backup copied where no second name can be made", false,
         [&] { EXPECT_TRUE(Write(path, backup, "new")); }, backup},
        {"the kept copy of a file", false,
         [&] {
             const kv::KeptBeside k(path);
             EXPECT_FALSE(k.Failed());
             kept = k.Name();
         },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(backup);
        std::ofstream(path) << "old";
        ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
        {
            NewFileWatch watch(dir_, c.links);
            c.write();
            EXPECT_GT(watch.Writes(), 0);
            EXPECT_EQ(watch.OpenToOthers(), std::vector<std::string>{});
        }
        const std::string made = c.made.empty() ? kept : c.made;
        struct stat st{};
        ASSERT_EQ(::stat(made.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        if (!kept.empty()) std::filesystem::remove(kept);
        kept.clear();
    }
    std::filesystem::remove(path);
    ASSERT_TRUE(Write(path, "", "first"));
    struct stat st{};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    ::umask(umaskWas);
}

// A copy kept beside a file, where its file system makes no second name of it,
// holds no descriptor once it goes, made or failed: one per paste would run the
// program out of them, and keep a removed copy's room taken until it ends. One
// that failed leaves nothing beside the file.
TEST_F(SafeFileTest, AKeptCopyHoldsNoDescriptor) {
    const std::string path = dir_ + "/data.dat";
    std::ofstream(path) << "old";
    const auto descriptors = [] {
        return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {});
    };
    const auto before = descriptors();
    int steps = 0;
    for (int at = 0; at == 0 || at <= steps; ++at) {
        SCOPED_TRACE("step " + std::to_string(at) + " fails");
        {
            kvtest::FaultyDisk disk;
            disk.MakesNoLinks(dir_);
            if (at > 0) disk.Arm(at, kvtest::Fault::Eio);
            kv::KeptBeside kept(path);
            if (at == 0) steps = disk.Operations();
            EXPECT_EQ(!kept.Failed(), at == 0);
            if (!kept.Failed()) {
                struct stat st {};
                ASSERT_EQ(::stat(kept.Name().c_str(), &st), 0);
                EXPECT_EQ(st.st_nlink, 1u) << "not a copy";
                EXPECT_EQ(Content(kept.Name()), "old");
            }
            kept.Drop();
        }
        std::vector<std::string> left;
        for (const auto& e : std::filesystem::directory_iterator(dir_))
            if (e.path() != path) left.push_back(e.path());
        EXPECT_TRUE(left.empty()) << ::testing::PrintToString(left);
        for (const auto& e : std::filesystem::directory_iterator(dir_))
            if (e.path() != path) std::filesystem::remove(e.path());
        EXPECT_EQ(descriptors(), before);
    }
    EXPECT_GT(steps, 2);
}

// A name that fills the folder's limit: the names made beside it fit, keep the
// extension where asked, and are cut at a character's start.
TEST_F(SafeFileTest, NamesBesideTheLongestNameFit) {
    std::string name = "x";
    for (int i = 0; i < 83; ++i) name += "\u30B0";  // three bytes each
    name += ".eps0";
    ASSERT_EQ(name.size(), 255u);
    const std::string path = dir_ + "/" + name;
    std::ofstream(path) << "old";
    const auto fits = [this](const std::string& made) {
        const std::string base = made.substr(dir_.size() + 1);
        EXPECT_LE(base.size(), 255u) << base;
        EXPECT_EQ(base[0], '.');
        EXPECT_TRUE(QString::fromUtf8(base.data(), qsizetype(base.size())).toUtf8() ==
                    QByteArray(base.data(), qsizetype(base.size())))
            << "not cut at a character's start: " << base;
        return base;
    };

    {
        kv::KeptBeside kept(path);
        ASSERT_FALSE(kept.Failed());
        const std::string in = kept.Name();
        EXPECT_TRUE(fits(in).ends_with(".tmp")) << in;
        EXPECT_EQ(Content(in), "old");
        kept.Drop();
    }

    kv::ReplacingFileWriter out(path);
    ASSERT_NE(out.File(), nullptr);
    std::fputs("new", out.File());
    ASSERT_TRUE(out.Commit());
    EXPECT_EQ(Content(path), "new");
    EXPECT_EQ(Files(), 1);
}

TEST_F(SafeFileTest, WholeFilesAndExtensions) {
    std::string bytes;
    EXPECT_FALSE(kv::ReadWholeFile(dir_ + "/missing", bytes));
    EXPECT_FALSE(kv::ReadWholeFile(dir_, bytes));
    // A pipe without a writer is refused at once instead of waited on.
    if (kvtest::PartCan(kvtest::Need::NamedPipes)) {
        ASSERT_EQ(::mkfifo((dir_ + "/pipe").c_str(), 0600), 0);
        EXPECT_FALSE(kv::ReadWholeFile(dir_ + "/pipe", bytes));
        EXPECT_EQ(kv::OpenRegularFile(dir_ + "/pipe"), nullptr);
    }
    const std::string path = dir_ + "/bin";
    std::ofstream(path, std::ios::binary) << std::string("a\0b\r\n", 5);
    ASSERT_TRUE(kv::ReadWholeFile(path, bytes));
    EXPECT_EQ(bytes, std::string("a\0b\r\n", 5));
    std::ofstream(path, std::ios::trunc);
    ASSERT_TRUE(kv::ReadWholeFile(path, bytes));
    EXPECT_TRUE(bytes.empty());
}

using kvtest::Lock;
using kvtest::WhileAnotherProcessHolds;

// While another process holds a lock on a file, every save of it is refused
// (written over in place, by rename beside a backup, or by rename without one):
// by the lock a save takes, as another save's; by any other lock, a reader's
// too, as another program's. The file and its backup stay as they were. A lock
// on the old backup matters only where the backup is written over in place.
TEST_F(SafeFileTest, ALockOfAnotherProgramIsToldFromAnotherSave) {
    const std::string path = dir_ + "/doc.kv3", backup = dir_ + "/doc.kv3~";
    struct Case {
        const char* what;
        Lock lock;
        bool onBackup;
        kv::Refusal byRename, inPlace;  // None: saved
    };
    using R = kv::Refusal;
    const Case cases[] = {
        {"a reader's fcntl lock", Lock::PosixRead, false, R::InUse, R::InUse},
        {"a writer's fcntl lock", Lock::PosixWrite, false, R::InUse, R::InUse},
        {"a lockf lock on the first bytes", Lock::Lockf, false, R::InUse, R::InUse},
        {"a reader's lock of an open file", Lock::OfdRead, false, R::InUse, R::InUse},
        {"a writer's lock of an open file on some bytes", Lock::OfdPart, false, R::InUse, R::InUse},
        {"a reader's flock", Lock::FlockShared, false, R::InUse, R::InUse},
        {"a writer's flock", Lock::FlockExclusive, false, R::InUse, R::InUse},
        {"another save", Lock::LikeASave, false, R::Busy, R::Busy},
        {"a reader's fcntl lock on the backup", Lock::PosixRead, true, R::None, R::BackupInUse},
        {"a reader's flock on the backup", Lock::FlockShared, true, R::None, R::BackupInUse},
        {"another save on the backup", Lock::LikeASave, true, R::None, R::Busy},
    };
    const std::string canonical = std::filesystem::canonical(dir_).string();
    enum class Save { ByRename, InPlace, WithoutABackup };
    for (const Save save : {Save::ByRename, Save::InPlace, Save::WithoutABackup}) {
        const bool inPlace = save == Save::InPlace, backedUp = save != Save::WithoutABackup;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (inPlace    ? ", written over in place"
                                                : backedUp ? ", by rename"
                                                           : ", by rename without a backup"));
            std::ofstream(path, std::ios::trunc) << "old";
            std::ofstream(backup, std::ios::trunc) << "older";
            bool saved = false;
            kv::Refusal refused = kv::Refusal::None;
            WhileAnotherProcessHolds(c.onBackup ? backup : path, c.lock, [&] {
                kvtest::FaultyDisk disk;
                if (inPlace) {
                    disk.TakesNoNewFile(dir_);
                    disk.TakesNoNewFile(canonical);
                }
                kv::ReplacingFileWriter w(path, backedUp ? backup : std::string());
                saved = w.File() && std::fputs("new", w.File()) >= 0 && w.Commit();
                refused = w.Refused();
            });
            const kv::Refusal wanted = inPlace ? c.inPlace : backedUp || !c.onBackup ? c.byRename : R::None;
            EXPECT_EQ(int(refused), int(wanted));
            EXPECT_EQ(saved, wanted == R::None);
            EXPECT_EQ(Content(path), saved ? "new" : "old");
            EXPECT_EQ(Content(backup), saved && backedUp ? "old" : "older");
            EXPECT_EQ(Files(), 2);
        }
    }
}

// A save without a backup meets another that has put its new file under the
// name and has not ended yet, and so still holds its locks: one that begins then
// finds the new file locked, and is refused as busy; one that began before, and
// so found the file the other has replaced (still locked by it), is refused as
// the name taken, as it would be once the other had ended. Either way the first
// save stands with its version under the name.
TEST_F(SafeFileTest, ASaveRightAfterAnothersStepIsToldBusyOrTheNameTaken) {
    const std::string path = dir_ + "/out.txt";
    for (const bool madeBefore : {false, true}) {
        SCOPED_TRACE(madeBefore ? "the second writer made before the first commits" : "made right after its step");
        std::ofstream(path, std::ios::trunc) << "old";
        kvtest::FaultyDisk disk;
        bool acted = false, secondSaved = false;
        kv::Refusal second = kv::Refusal::None;
        std::optional<kv::ReplacingFileWriter> early;
        if (madeBefore) early.emplace(path);
        for (int n = 1; n < 200; ++n)
            disk.AtLook(n, [&] {
                if (acted || Content(path) != "first") return;  // the step not yet taken
                acted = true;
                std::optional<kv::ReplacingFileWriter> late;
                kv::ReplacingFileWriter& w = madeBefore ? *early : late.emplace(path);
                secondSaved = w.File() && std::fputs("second", w.File()) >= 0 && w.Commit();
                second = w.Refused();
            });
        disk.Arm(0, kvtest::Fault::None);
        {
            kv::ReplacingFileWriter w(path);
            ASSERT_NE(w.File(), nullptr);
            std::fputs("first", w.File());
            EXPECT_TRUE(w.Commit());
        }
        early.reset();
        ASSERT_TRUE(acted);
        EXPECT_FALSE(secondSaved);
        EXPECT_EQ(int(second), int(madeBefore ? kv::Refusal::NameTaken : kv::Refusal::Busy));
        EXPECT_EQ(Content(path), "first");
        EXPECT_EQ(Files(), 1);
    }
}

// On a file system in user space without a rename that leaves a taken name
// (bindfs), a new file takes an empty name as a second name, and then its first
// name goes: the status the writer tells of it (Written), by which a caller such
// as the paste knows the file as its own later, is the one it keeps under the
// name, also once the writer has let it go.
TEST_F(SafeFileTest, ANewFileKeepsTheStatusTheWriterToldOnAFileSystemInUserSpace) {
    const kvtest::ForcedOwnerFolder fuse(std::filesystem::canonical(dir_).string());
    if (fuse.str().empty()) GTEST_SKIP() << "no file system in user space can be mounted here: " << fuse.Why();
    const std::string path = fuse.str() + "/new.dat";
    struct stat told {};
    {
        kv::ReplacingFileWriter w(path);
        ASSERT_NE(w.File(), nullptr);
        std::fputs("new", w.File());
        ASSERT_TRUE(w.Commit());
        ASSERT_TRUE(w.Written(&told));
    }
    // What the file system does once a file is closed reaches its daemon a moment
    // later; the status is asked of the daemon, not of the kernel's cache.
    ::usleep(200000);
    const kv::Descriptor folder(kv::fileops::OpenFolder(fuse.str().c_str()));
    struct stat now {};
    ASSERT_EQ(kv::fileops::LookAnew(folder.get(), "new.dat", &now), 0);
    EXPECT_EQ(now.st_ino, told.st_ino);
    EXPECT_EQ(now.st_nlink, told.st_nlink);
    EXPECT_EQ(now.st_ctim.tv_sec, told.st_ctim.tv_sec);
    EXPECT_EQ(now.st_ctim.tv_nsec, told.st_ctim.tv_nsec);
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(fuse.str())) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"new.dat"});
}

// Two programs saving one file at once without a backup (an export, a series
// saved as text, pasted data), each writer made before either commits, so that
// both found the same file: never do both succeed. One is refused, as busy where
// it met the other's locks (or as the name taken, where the other had ended
// before it looked), the name holds the other's version, and nothing is left
// beside it. The second program commits a little later each round, so that its
// commit meets each step of the first's in turn.
TEST_F(SafeFileTest, TwoSavesWithoutABackupAtOnceNeverBothSucceed) {
    constexpr int kRounds = 300, kStaggers = 25, kStagger = 40;  // microseconds
    const std::string path = dir_ + "/out.txt";
    // The other program: told a round, makes its writer and says so; told to
    // commit, commits and tells how it went.
    int go[2], told[2];
    ASSERT_EQ(::pipe(go), 0);
    ASSERT_EQ(::pipe(told), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(go[1]);
        ::close(told[0]);
        int round;
        while (::read(go[0], &round, sizeof round) == sizeof round) {
            kv::ReplacingFileWriter w(path);
            const bool made = w.File() && std::fputs(("theirs " + std::to_string(round)).c_str(), w.File()) >= 0;
            char result[2] = {made ? 'm' : '-', 0};
            int commit;
            if (::write(told[1], result, 1) != 1 || ::read(go[0], &commit, sizeof commit) != sizeof commit) break;
            ::usleep(useconds_t(kStagger * (round % kStaggers)));
            result[0] = made && w.Commit() ? '1' : '0';
            result[1] = char('A' + int(w.Refused()));
            if (::write(told[1], result, 2) != 2) break;
        }
        ::_exit(0);
    }
    ::close(go[0]);
    ::close(told[1]);
    ASSERT_GT(pid, 0);
    std::vector<std::string> broken;
    std::map<std::string, int> refusals;
    for (int round = 0; round < kRounds && broken.size() < 10; ++round) {
        std::ofstream(path, std::ios::trunc) << "old";
        char theirs[2] = {};
        ASSERT_EQ(::write(go[1], &round, sizeof round), ssize_t(sizeof round));
        ASSERT_EQ(::read(told[0], theirs, 1), 1);
        ASSERT_EQ(theirs[0], 'm');
        kv::ReplacingFileWriter w(path);
        ASSERT_NE(w.File(), nullptr);
        std::fputs(("ours " + std::to_string(round)).c_str(), w.File());
        ASSERT_EQ(::write(go[1], &round, sizeof round), ssize_t(sizeof round));
        const bool ours = w.Commit();
        const kv::Refusal ourRefusal = w.Refused();
        ASSERT_EQ(::read(told[0], theirs, 2), 2);
        const bool theirsSaved = theirs[0] == '1';
        const kv::Refusal theirRefusal = kv::Refusal(theirs[1] - 'A');
        const std::string now = Content(path);
        std::string why;
        if (ours && theirsSaved) why = "both succeeded";
        else if (!ours && !theirsSaved) why = "neither succeeded";
        else if (now != (ours ? "ours " : "theirs ") + std::to_string(round))
            why = "the name does not hold the version of the save that succeeded";
        else if (Files() != 1) why = "something is left beside the file";
        const kv::Refusal refused = ours ? theirRefusal : ourRefusal;
        if (why.empty() && refused != kv::Refusal::Busy && refused != kv::Refusal::NameTaken)
            why = "refused otherwise than as busy or the name taken: " + std::to_string(int(refused));
        if (!why.empty()) broken.push_back("round " + std::to_string(round) + ": " + why);
        ++refusals[refused == kv::Refusal::Busy ? "busy" : refused == kv::Refusal::NameTaken ? "the name taken" : "other"];
        for (const auto& e : std::filesystem::directory_iterator(dir_))
            if (e.path() != path) std::filesystem::remove(e.path());
    }
    ::close(go[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ::close(told[0]);
    EXPECT_TRUE(broken.empty()) << ::testing::PrintToString(broken);
    std::printf("[ refused  ] %s\n", ::testing::PrintToString(refusals).c_str());
}

// Makes c0 -> c1 -> ... -> c<links> in folder, each link naming the next by its
// relative name, the last name a file holding "end" where end is true. c0's name.
std::string MakeChain(const std::string& folder, int links, bool end) {
    const auto name = [](int i) { return "c" + std::to_string(i) + ".kv3"; };
    for (int i = 0; i < links; ++i) EXPECT_EQ(::symlink(name(i + 1).c_str(), (folder + "/" + name(i)).c_str()), 0);
    if (end) std::ofstream(folder + "/" + name(links)) << "end";
    return folder + "/" + name(0);
}

// A chain of links is followed as far as the system follows it (40 links): there
// a save writes the file at its end, or makes it. One link more and the system
// follows none of it: the name is given back unresolved, a save is refused as
// for links that lead round in a circle, and every link stays.
TEST_F(SafeFileTest, ALinkChainIsFollowedOnlyAsFarAsTheSystemFollowsIt) {
    KVTEST_SKIP_UNLESS_FOLDER_CAN(SymbolicLinks);
    struct Case {
        int links;
        bool end;  // the last name is a file
        bool followed;
    };
    const Case cases[] = {{40, true, true}, {40, false, true}, {41, true, false}, {41, false, false}};
    for (const Case& c : cases) {
        for (const bool withBackup : {false, true}) {
            SCOPED_TRACE(std::to_string(c.links) + " links to " + (c.end ? "a file" : "no file") +
                         (withBackup ? ", with a backup" : ""));
            const kvtest::TempFolder folder("kv-chain");
            const std::string c0 = MakeChain(folder.str(), c.links, c.end);
            const std::string last = folder / ("c" + std::to_string(c.links) + ".kv3");
            const std::map<std::string, std::string> before = kvtest::Snapshot(folder.str());
            const std::string real = kv::RealPath(c0);
            EXPECT_EQ(real, c.followed ? std::filesystem::canonical(folder.path()).string() +
                                             "/c" + std::to_string(c.links) + ".kv3"
                                       : c0);
            kv::ReplacingFileWriter w(c0, withBackup ? c0 + "~" : std::string());
            const bool saved = w.File() && std::fputs("new", w.File()) >= 0 && w.Commit();
            EXPECT_EQ(saved, c.followed);
            EXPECT_EQ(int(w.Refused()), int(c.followed ? kv::Refusal::None : kv::Refusal::LinkLoop));
            std::map<std::string, std::string> after = kvtest::Snapshot(folder.str());
            if (c.followed) {
                EXPECT_EQ(Content(last), "new");
                after.erase(last);
                after.erase(c0 + "~");
                std::map<std::string, std::string> links = before;
                links.erase(last);
                EXPECT_EQ(after, links);
            } else {
                EXPECT_EQ(after, before);
            }
        }
    }
}

// A link to a file whose full name is longer than the system takes (in a folder
// deeper than that, reached through links to folders): the name cannot be
// resolved to the file's own, yet the system follows it. The file is written
// through the links, and the link stays a link.
TEST_F(SafeFileTest, ALinkToAFileOfATooLongFullNameStaysALink) {
    KVTEST_SKIP_UNLESS_FOLDER_CAN(SymbolicLinks);
    KVTEST_SKIP_UNLESS_FOLDER_CAN(DeepFolders);
    // dir_/x1 -> 4 folders; in the 4th, x2 -> 4 more; and so on to x6, whose
    // folder is the 24th; the file in the 23rd, x1/x2/x3/x4/x5/x6/../T. Each
    // link's target is 803 bytes: some file systems (XFS) take no more than
    // 1,023, while the file's full name is over 4,600.
    constexpr int kPerLink = 4, kLinks = 6, kDepth = kPerLink * kLinks;
    const std::string folder(200, 'd');
    std::string four = folder;
    for (int i = 1; i < kPerLink; ++i) four += "/" + folder;
    std::vector<int> opened = {::open(dir_.c_str(), O_RDONLY | O_DIRECTORY)};
    for (int i = 0; i < kDepth; ++i) {
        ASSERT_EQ(::mkdirat(opened.back(), folder.c_str(), 0700), 0);
        opened.push_back(::openat(opened.back(), folder.c_str(), O_RDONLY | O_DIRECTORY));
        ASSERT_GE(opened.back(), 0);
    }
    std::string through;  // x1/x2/.../x6
    for (int k = 0; k < kLinks; ++k) {
        const std::string name = "x" + std::to_string(k + 1);
        ASSERT_EQ(::symlinkat(four.c_str(), opened[std::size_t(k * kPerLink)], name.c_str()), 0)
            << name << ": " << std::strerror(errno);
        through += name + "/";
    }
    {
        const int fd = ::openat(opened[kDepth - 1], "T", O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "old", 3), 3);
        ::close(fd);
    }
    const std::string link = dir_ + "/L", file = dir_ + "/" + through + "../T";
    ASSERT_EQ(::symlink((through + "../T").c_str(), link.c_str()), 0);
    ASSERT_EQ(Content(link), "old");
    // The full name is too long to be resolved (else this tests nothing).
    char* resolved = ::realpath(link.c_str(), nullptr);
    EXPECT_EQ(resolved, nullptr) << resolved;
    std::free(resolved);

    struct stat st;
    EXPECT_TRUE(::lstat(kv::RealPath(link).c_str(), &st) == 0 && S_ISREG(st.st_mode)) << kv::RealPath(link);
    for (const bool withBackup : {false, true}) {
        SCOPED_TRACE(withBackup ? "with a backup" : "without a backup");
        kv::ReplacingFileWriter w(link, withBackup ? link + "~" : std::string());
        ASSERT_NE(w.File(), nullptr);
        std::fputs(withBackup ? "newer" : "new", w.File());
        EXPECT_TRUE(w.Commit());
        EXPECT_TRUE(::lstat(link.c_str(), &st) == 0 && S_ISLNK(st.st_mode));
        EXPECT_EQ(Content(file), withBackup ? "newer" : "new");
    }

    // The folders go from the deepest up: their full names are too long to be
    // removed by name.
    ::unlinkat(opened[kDepth - 1], "T", 0);
    for (int k = 0; k < kLinks; ++k)
        ::unlinkat(opened[std::size_t(k * kPerLink)], ("x" + std::to_string(k + 1)).c_str(), 0);
    for (int i = kDepth; i > 0; --i) {
        ::close(opened[std::size_t(i)]);
        EXPECT_EQ(::unlinkat(opened[std::size_t(i) - 1], folder.c_str(), AT_REMOVEDIR), 0);
    }
    ::close(opened[0]);
}

// A writer without a backup replaces only the file it found under the name when
// it began, or, where it found none, takes the name only while it is empty: the
// file it found taken away (or none there), another program puts a file, a
// second name of a file elsewhere, a symbolic link, a pipe or a folder under the
// empty name at any step up to the one that gives the name its file. Its commit
// is refused as the name taken, and that thing stays under the name as it was; so
// on a file system without renames that leave a taken name (a hard link takes the
// name), and on one without hard links either, where the empty name is looked at
// before a plain rename. A thing put there as the file found goes right before
// the exchange of names that puts the new file in its place is taken aside by
// that exchange: it stays under the writer's temporary name, and the commit
// stands. Only a thing put there at a plain rename itself is replaced: as the
// file found goes, on a file system without the exchange; after the look at the
// empty name, on one with neither a rename that leaves a taken name nor hard
// links.
TEST_F(SafeFileTest, AWriterReplacesOnlyTheFileItFound) {
    const std::string path = dir_ + "/new.txt", theirs = dir_ + "/theirs.txt";
    const struct {
        const char* what;
        std::function<bool()> put;  // where nothing is under the name
        std::optional<kvtest::Need> need;
    } things[] = {
        {"a file", [&] { return kvtest::MoveIfFree(theirs, path); }, kvtest::Need::HardLinks},
        {"a second name", [&] { return ::link(theirs.c_str(), path.c_str()) == 0; }, kvtest::Need::HardLinks},
        {"a symbolic link", [&] { return ::symlink("theirs.txt", path.c_str()) == 0; }, kvtest::Need::SymbolicLinks},
        {"a pipe", [&] { return ::mkfifo(path.c_str(), 0644) == 0; }, kvtest::Need::NamedPipes},
        {"a folder", [&] { return ::mkdir(path.c_str(), 0755) == 0; }, std::nullopt},
    };
    const auto underTheName = [&](const std::string& what) {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0) return false;
        if (what == "a file" || what == "a second name")
            return S_ISREG(st.st_mode) && Content(path) == "theirs" &&
                   kvtest::NamesOf(dir_, st) ==
                       (what == "a file" ? std::set<std::string>{path} : std::set<std::string>{path, theirs});
        if (what == "a symbolic link") return S_ISLNK(st.st_mode);
        if (what == "a folder") return S_ISDIR(st.st_mode) && std::filesystem::is_empty(path);
        return S_ISFIFO(st.st_mode);
    };
    const struct {
        const char* what;
        std::function<void(kvtest::FaultyDisk&)> disk;
        bool window;
    } disks[] = {
        {"any file system", [](kvtest::FaultyDisk&) {}, false},
        {"no rename that leaves a taken name", [&](kvtest::FaultyDisk& d) { d.RenamesOnlyOver(dir_); }, false},
        {"neither that nor hard links",
         [&](kvtest::FaultyDisk& d) {
             d.RenamesOnlyOver(dir_);
             d.MakesNoLinks(dir_);
         },
         true},
        {"no exchange of names", [&](kvtest::FaultyDisk& d) { d.MakesNoExchange(dir_); }, false},
        {"none of the three",
         [&](kvtest::FaultyDisk& d) {
             d.RenamesOnlyOver(dir_);
             d.MakesNoLinks(dir_);
             d.MakesNoExchange(dir_);
         },
         true},
    };
    for (const auto& thing : things) {
        if (thing.need && !kvtest::FolderCan(*thing.need)) {
            std::printf("[ note     ] not put there: %s (%s)\n", thing.what, kvtest::WhyNot(*thing.need).c_str());
            continue;
        }
        for (const auto& d : disks)
            for (const bool found : {false, true}) {
                SCOPED_TRACE(std::string(thing.what) + ", " + d.what +
                             (found ? ", the file found taken away" : ", a new name"));
                int refused = 0;
                for (int at = 1;; ++at) {
                    std::filesystem::remove(path);
                    std::ofstream(theirs) << "theirs";
                    if (found) std::ofstream(path) << "old";
                    bool planted = false, ok = false, exchanges = false;
                    kv::Refusal why = kv::Refusal::None;
                    std::vector<std::string> log;
                    {
                        kvtest::FaultyDisk disk;
                        d.disk(disk);
                        exchanges = disk.Exchanges(dir_);
                        kv::ReplacingFileWriter w(path);
                        ASSERT_NE(w.File(), nullptr);
                        // The file found, not the new one once that has the name.
                        struct stat st {};
                        ::lstat(path.c_str(), &st);
                        const ino_t old = st.st_ino;
                        disk.At(at, [&, old] {
                            struct stat now {};
                            if (found && ::lstat(path.c_str(), &now) == 0 && now.st_ino == old) ::unlink(path.c_str());
                            planted = thing.put();
                        });
                        disk.Arm(0, kvtest::Fault::None);
                        std::fputs("new", w.File());
                        ok = w.Commit();
                        why = w.Refused();
                        log = disk.Log();
                    }
                    if (at > int(log.size())) break;
                    // (Not at the exchange that a file system without it refuses
                    // before: the second name the file found gets next, and the
                    // look at the name after it, come between that and the rename.)
                    const bool plainRename = log[std::size_t(at - 1)] == "Rename " + path;
                    const bool atTheExchange = found && exchanges && log[std::size_t(at - 1)] == "Exchange " + path;
                    // (No rename puts a file in a folder's place.)
                    if (planted && plainRename && (found ? !exchanges : d.window) &&
                        std::string(thing.what) != "a folder") {
                        EXPECT_TRUE(ok) << "put there at the plain rename, step " << at;
                    } else if (planted && atTheExchange) {
                        EXPECT_TRUE(ok && Content(path) == "new") << "put there right before the exchange, step " << at;
                        std::vector<std::string> aside;
                        for (const auto& e : std::filesystem::directory_iterator(dir_))
                            if (kvtest::IsTemporaryName(e.path().string())) aside.push_back(e.path().string());
                        ASSERT_EQ(aside.size(), 1u) << ::testing::PrintToString(aside);
                        // Seen where it stays, under the writer's temporary name.
                        std::filesystem::remove(path);
                        ASSERT_EQ(::rename(aside[0].c_str(), path.c_str()), 0);
                        EXPECT_TRUE(underTheName(thing.what)) << "step " << at;
                        std::filesystem::remove_all(path);
                    } else if (planted) {
                        ++refused;
                        EXPECT_FALSE(ok) << "step " << at;
                        EXPECT_EQ(why, kv::Refusal::NameTaken) << "step " << at;
                        EXPECT_TRUE(underTheName(thing.what)) << "step " << at;
                    } else {
                        EXPECT_TRUE(ok && Content(path) == "new") << "step " << at;
                    }
                    std::filesystem::remove(path);
                    std::filesystem::remove(theirs);
                    EXPECT_EQ(Files(), 0) << "step " << at;
                }
                EXPECT_GT(refused, 0);
            }
    }
}

// Through a file system in user space that shows the numbers of the one under it
// (bindfs), a removed file's number goes to the next thing made in its folder,
// whatever still holds the file: the file a writer found taken away, a symbolic
// link, a pipe or a folder made under the emptied name shows that file's number,
// and only its kind tells it from the file found. It is never taken for it, by a
// writer with a backup or without, on a file system with the exchange of names
// or without: made at any step up to the one that gives the name the new file,
// it refuses the commit as the name taken and stays under the name as it was
// made. One made right before the exchange is taken aside by it and stays under
// the writer's temporary name, the commit standing; only a plain rename (where
// the file system makes no exchange) replaces one.
TEST_F(SafeFileTest, AThingGivenTheNumberOfTheFileFoundIsNotTakenForIt) {
    const std::string path = dir_ + "/new.txt", backup = dir_ + "/new.txt~";
    const struct {
        const char* what;
        std::function<bool()> make;
        mode_t kind;
        std::optional<kvtest::Need> need;
    } things[] = {
        {"a symbolic link", [&] { return ::symlink("theirs.txt", path.c_str()) == 0; }, S_IFLNK,
         kvtest::Need::SymbolicLinks},
        {"a pipe", [&] { return ::mkfifo(path.c_str(), 0644) == 0; }, S_IFIFO, kvtest::Need::NamedPipes},
        {"a folder", [&] { return ::mkdir(path.c_str(), 0755) == 0; }, S_IFDIR, std::nullopt},
    };
    for (const auto& thing : things) {
        if (thing.need && !kvtest::FolderCan(*thing.need)) {
            std::printf("[ note     ] not made there: %s (%s)\n", thing.what, kvtest::WhyNot(*thing.need).c_str());
            continue;
        }
        for (const bool withBackup : {false, true})
            for (const bool exchanges : {true, false}) {
                SCOPED_TRACE(std::string(thing.what) + (withBackup ? ", a backup kept" : ", no backup") +
                             (exchanges ? "" : ", no exchange of names"));
                int refused = 0, shownAsFound = 0;
                for (int at = 1;; ++at) {
                    std::ofstream(path) << "old";
                    bool made = false, ok = false, exchanged = false;
                    kv::Refusal why = kv::Refusal::None;
                    std::vector<std::string> log;
                    struct stat shown {};
                    {
                        kvtest::FaultyDisk disk;
                        disk.GivesNumbersAgain(dir_);
                        if (!exchanges) disk.MakesNoExchange(dir_);
                        exchanged = disk.Exchanges(dir_);
                        kv::ReplacingFileWriter w(path, withBackup ? backup : std::string());
                        ASSERT_NE(w.File(), nullptr);
                        struct stat found {};
                        ASSERT_EQ(::lstat(path.c_str(), &found), 0);
                        disk.At(at, [&] {
                            struct stat now {};
                            if (::lstat(path.c_str(), &now) != 0 || now.st_ino != found.st_ino) return;
                            ::unlink(path.c_str());
                            made = thing.make();
                        });
                        disk.Arm(0, kvtest::Fault::None);
                        std::fputs("new", w.File());
                        ok = w.Commit();
                        why = w.Refused();
                        log = disk.Log();
                        // What a look shows under the name, where the thing stays there.
                        if (kv::fileops::Look(AT_FDCWD, path.c_str(), &shown) == 0 && made &&
                            (shown.st_mode & S_IFMT) == thing.kind && shown.st_ino == found.st_ino)
                            ++shownAsFound;
                    }
                    if (at > int(log.size())) break;
                    const std::string& step = log[std::size_t(at - 1)];
                    // (Not at the exchange that a file system without it refuses
                    // before: the look at the name after the file found's second
                    // name comes between that and the rename.)
                    const bool plainRename = step == "Rename " + path;
                    struct stat st {};
                    const bool under = ::lstat(path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == thing.kind;
                    // (No rename puts a file in a folder's place.)
                    if (made && plainRename && thing.kind != S_IFDIR) {
                        EXPECT_TRUE(ok && Content(path) == "new") << "made there at the plain rename, step " << at;
                    } else if (made && exchanged && step == "Exchange " + path) {
                        EXPECT_TRUE(ok && Content(path) == "new") << "made there right before the exchange, step " << at;
                        std::vector<std::string> aside;
                        for (const auto& e : std::filesystem::directory_iterator(dir_)) {
                            struct stat a {};
                            if (kvtest::IsTemporaryName(e.path().string()) && ::lstat(e.path().c_str(), &a) == 0 &&
                                (a.st_mode & S_IFMT) == thing.kind)
                                aside.push_back(e.path().string());
                        }
                        EXPECT_EQ(aside.size(), 1u) << "what the exchange took aside stays, step " << at;
                    } else if (made) {
                        ++refused;
                        EXPECT_FALSE(ok) << "step " << at;
                        EXPECT_EQ(why, kv::Refusal::NameTaken) << "step " << at;
                        EXPECT_TRUE(under) << "the thing made is not under the name, step " << at;
                    } else {
                        EXPECT_TRUE(ok && Content(path) == "new") << "step " << at;
                    }
                    // A backup holds the file found, if anything.
                    if (withBackup && std::filesystem::exists(backup)) {
                        EXPECT_EQ(Content(backup), "old") << "step " << at;
                    }
                    for (const auto& e : std::filesystem::directory_iterator(dir_)) std::filesystem::remove_all(e.path());
                }
                EXPECT_GT(refused, 0);
                EXPECT_GT(shownAsFound, 0) << "no look showed the thing with the number of the file found";
            }
    }
}

// A file kept aside (KeptBeside) goes back, or away, only while its names lead
// where they did. Another program renames a file of its own over the name as the
// kept file is put back, or over the kept name before it is put back or dropped:
// no file of theirs is removed, or left under the name the user was told holds
// the old file. The old file comes back only in place of the file that replaced
// it, else stays where it was kept; so also on a file system without the
// exchange of two names, where it comes back by a rename. Their file that the
// exchange brought aside stays there, and is named (as every writer names it).
TEST_F(SafeFileTest, AKeptFileGoesBackOrAwayOnlyWhileItsNamesLeadToIt) {
    const std::string path = dir_ + "/data.dat", theirs = dir_ + "/theirs", pasted = dir_ + "/pasted";
    enum class Other { AtTheExchange, OverTheKeptNameThenDropped, OverTheKeptNameThenPutBack };
    const struct {
        const char* what;
        Other other;
        const char *under, *kept;  // what the name and the kept name hold afterwards
        bool back;                 // the old file is back under the name
    } cases[] = {
        {"their file renamed over the name as the old file comes back", Other::AtTheExchange, "old", "theirs",
         true},
        {"their file renamed over the kept name, the old file dropped", Other::OverTheKeptNameThenDropped, "new",
         "theirs", false},
        {"their file renamed over the kept name, the old file put back", Other::OverTheKeptNameThenPutBack, "new",
         "theirs", false},
    };
    for (const bool exchanges : {true, false})
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.what) + (exchanges ? "" : ", no exchange of names"));
        // Without the exchange, the moment at the rename stays open.
        if (c.other == Other::AtTheExchange && !(exchanges && kvtest::PartCan(kvtest::Need::ExchangingNames)))
            continue;
        std::ofstream(path) << "old";
        std::ofstream(theirs) << "theirs";
        // The disk the folder is held on from the start.
        std::optional<kvtest::FaultyDisk> disk(std::in_place);
        if (!exchanges) disk->MakesNoExchange(dir_);
        kv::KeptBeside kept(path);
        ASSERT_FALSE(kept.Failed());
        const std::string keptName = kept.Name();
        EXPECT_TRUE(kvtest::IsTemporaryName(keptName)) << keptName;
        // A paste's file takes the name.
        std::ofstream(pasted) << "new";
        ASSERT_EQ(::rename(pasted.c_str(), path.c_str()), 0);
        struct stat written {};
        ASSERT_EQ(::stat(path.c_str(), &written), 0);
        if (c.other != Other::AtTheExchange) {
            ASSERT_EQ(::rename(theirs.c_str(), keptName.c_str()), 0);
        }
        bool back = false;
        disk->Arm(0, kvtest::Fault::None);
        if (c.other == Other::AtTheExchange)
            disk->At(1, [&] { ASSERT_EQ(::rename(theirs.c_str(), path.c_str()), 0); });
        if (c.other == Other::OverTheKeptNameThenDropped) kept.Drop();
        else back = kept.PutBack(&written);
        if (c.other == Other::AtTheExchange) {
            ASSERT_FALSE(disk->Log().empty());
            EXPECT_EQ(disk->Log()[0].rfind("Exchange ", 0), 0u) << disk->Log()[0];
        }
        disk.reset();
        EXPECT_EQ(back, c.back);
        EXPECT_EQ(Content(path), c.under);
        EXPECT_EQ(Content(keptName), c.kept);
        EXPECT_EQ(kept.AnothersKeptAs(), c.back ? keptName : "");
        // Never naming their file as the old one.
        EXPECT_EQ(kept.Name(), "");
        for (const auto& e : std::filesystem::directory_iterator(dir_)) std::filesystem::remove_all(e.path());
    }
}

// What the exchange of names brings aside that is not the file found stays
// under the writer's temporary name: another program's file renamed over the
// name right before the exchange (the commit stands, the new file under the
// name, and the writer names where their file stays: AnothersKeptAs). Where the
// writer's own step must be taken back and cannot be, the file found is never
// removed with the temporary name it came to: it stays there, and the writer
// names it (KeptAs), by its cause. So where another file is renamed over the
// name right after the exchange (refused as the name taken, that file under the
// name); where the look after the exchange gets no answer and the exchange back
// fails too (a network file system's failures one after the other: a failing
// disk, the new file under the name); and where every look after the exchange
// gets no answer, the disk answering again only later: the writer cannot tell
// where the file found is, and names where it may be.
TEST_F(SafeFileTest, WhatTheExchangeBringsAsideStays) {
    KVTEST_SKIP_UNLESS_FOLDER_CAN(ExchangingNames);
    const std::string path = dir_ + "/new.txt", theirs = dir_ + "/theirs.txt";
    // The step of the exchange, and the first look after it, where nothing
    // happens meanwhile.
    const Undisturbed undisturbed = UndisturbedCommit(path, "", "Exchange ", [](kvtest::FaultyDisk&) {});
    const int exchange = undisturbed.step, lookAfter = undisturbed.lookAfter;
    ASSERT_GT(exchange, 0);
    ASSERT_GT(lookAfter, 0);
    enum class When { BeforeTheExchange, AfterIt, NoAnswerThenNoExchangeBack, NoAnswerFromTheExchangeOn };
    const struct {
        const char* what;
        When when;
        bool ok;
        const char *underTheName, *aside;
        int note;  // the message that names the temporary name
    } cases[] = {{"their file renamed over the name right before the exchange", When::BeforeTheExchange, true, "new",
                  "theirs", kvtest::kAnothersNote},
                 {"their file renamed over the name right after the exchange", When::AfterIt, false, "theirs", "old",
                  kvtest::kKeptNote},
                 {"the look after the exchange unanswered, the exchange back failing", When::NoAnswerThenNoExchangeBack,
                  false, "new", "old", kvtest::kKeptByDiskFailureNote},
                 {"every look after the exchange unanswered until the writer has ended",
                  When::NoAnswerFromTheExchangeOn, false, "new", "old", kvtest::kKeptByDiskFailureNote}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(path, std::ios::trunc) << "old";
        std::ofstream(theirs) << "theirs";
        std::string kept, note;
        {
            kvtest::FaultyDisk disk;
            kv::ReplacingFileWriter w(path);
            ASSERT_NE(w.File(), nullptr);
            const auto rename = [&] { ASSERT_EQ(::rename(theirs.c_str(), path.c_str()), 0); };
            if (c.when == When::BeforeTheExchange) disk.At(exchange, rename);
            if (c.when == When::AfterIt) disk.AtLook(lookAfter, rename);
            // The exchange back is the step right after the exchange.
            disk.Arm(c.when == When::NoAnswerThenNoExchangeBack ? exchange + 1 : 0, kvtest::Fault::Eio);
            if (c.when == When::NoAnswerThenNoExchangeBack) disk.FailLook(lookAfter);
            if (c.when == When::NoAnswerFromTheExchangeOn) disk.FailLooks(lookAfter, 1000);
            std::fputs("new", w.File());
            EXPECT_EQ(w.Commit(), c.ok);
            EXPECT_EQ(w.Refused(), c.when == When::AfterIt ? kv::Refusal::NameTaken : kv::Refusal::None);
            EXPECT_FALSE(w.InBackupAlone());
            kept = c.ok ? w.AnothersKeptAs() : w.KeptAs();
            EXPECT_EQ(c.ok ? w.KeptAs() : w.AnothersKeptAs(), "");
            note = kv::KeptNote(w);
        }
        EXPECT_EQ(Content(path), c.underTheName);
        std::vector<std::string> aside;
        for (const auto& e : std::filesystem::directory_iterator(dir_))
            if (e.path() != path && e.path() != theirs) aside.push_back(e.path().string());
        ASSERT_EQ(aside.size(), 1u) << ::testing::PrintToString(aside);
        EXPECT_TRUE(kvtest::IsTemporaryName(aside[0])) << aside[0];
        EXPECT_EQ(Content(aside[0]), c.aside);
        std::filesystem::remove(theirs);
        EXPECT_EQ(kept, aside[0]) << "where the file stays, as the writer names it";
        EXPECT_EQ(note, kv::Format(kv::LoadString(c.note).c_str(), aside[0].c_str())) << "told by its cause";
        std::filesystem::remove(aside[0]);
    }
}

// On a file system without the exchange of names (bindfs, NTFS through
// ntfs-3g) the new file takes the name by a plain rename, which takes the file
// found's name: that file keeps a second name beside it until the look after the
// rename has passed, with or without a backup, so that it can come back. Where
// another program moves the new file away right then, the file found is back
// under its name and the write is refused as one whose new file was taken
// (NewTaken); where another file came under the name by the rename (renamed over
// the new file's temporary name right before it), the file found stays under
// its second name, named; where every look after the rename gets no answer, it
// may be there, named by the disk's cause. Only without hard links has it no name
// left: its content then in the backup alone, where there is one, and otherwise in
// no file.
TEST_F(SafeFileTest, TheFileFoundKeepsASecondNameThroughAPlainRename) {
    KVTEST_SKIP_UNLESS_FOLDER_CAN(HardLinks);
    const std::string path = dir_ + "/new.txt", backup = path + "~", moved = dir_ + "/moved.txt",
                      theirs = dir_ + "/theirs.txt";
    enum class Act { MoveAway, NoAnswer, OverTheTemporaryName };
    const struct {
        const char* what;
        Act act;
        bool links, backedUp;
        const char* under;  // what the name holds after (null: nothing)
        const char* kept;   // what a temporary name holds, which the writer names (null: none is left)
        kv::Refusal why;
        int note;  // the message that names it (0: none)
        bool inBackupAlone;
    } cases[] = {
        {"the new file moved away", Act::MoveAway, true, false, "old", nullptr, kv::Refusal::NewTaken, 0, false},
        {"the new file moved away, with a backup", Act::MoveAway, true, true, "old", nullptr, kv::Refusal::NewTaken, 0,
         false},
        {"every look after the rename unanswered", Act::NoAnswer, true, false, "new", "old", kv::Refusal::None,
         kvtest::kKeptByDiskFailureNote, false},
        {"their file renamed over the new file's name right before the rename", Act::OverTheTemporaryName, true, false,
         "theirs", "old", kv::Refusal::NameTaken, kvtest::kKeptNote, false},
        {"no hard links either, the new file moved away", Act::MoveAway, false, false, nullptr, nullptr,
         kv::Refusal::NewTaken, 0, false},
        {"no hard links either, the new file moved away, with a backup", Act::MoveAway, false, true, nullptr, nullptr,
         kv::Refusal::NewTaken, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto disk = [&](kvtest::FaultyDisk& d) {
            d.MakesNoExchange(dir_);
            if (!c.links) d.MakesNoLinks(dir_);
        };
        // The rename, and the first look after it, where nothing happens meanwhile.
        const Undisturbed undisturbed = UndisturbedCommit(path, c.backedUp ? backup : "", "Rename ", disk);
        const int rename = undisturbed.step, lookAfter = undisturbed.lookAfter;
        ASSERT_GT(rename, 0);
        ASSERT_GT(lookAfter, 0);
        for (const auto& e : std::filesystem::directory_iterator(dir_)) std::filesystem::remove(e.path());
        std::ofstream(path) << "old";
        std::ofstream(theirs) << "theirs";
        bool ok = true, inBackupAlone = false;
        kv::Refusal why = kv::Refusal::None;
        std::string keptAs, note;
        {
            kvtest::FaultyDisk d;
            disk(d);
            kv::ReplacingFileWriter w(path, c.backedUp ? backup : "");
            ASSERT_NE(w.File(), nullptr);
            if (c.act == Act::MoveAway) d.AtLook(lookAfter, [&] { ASSERT_EQ(::rename(path.c_str(), moved.c_str()), 0); });
            if (c.act == Act::NoAnswer) d.FailLooks(lookAfter, 1000);
            if (c.act == Act::OverTheTemporaryName)
                d.At(rename, [&] {
                    for (const auto& e : std::filesystem::directory_iterator(dir_))
                        if (kvtest::IsTemporaryName(e.path().string()) && Content(e.path().string()) == "new") {
                            ASSERT_EQ(::rename(theirs.c_str(), e.path().c_str()), 0);
                            break;
                        }
                });
            d.Arm(0, kvtest::Fault::None);
            std::fputs("new", w.File());
            ok = w.Commit();
            why = w.Refused();
            keptAs = w.KeptAs();
            inBackupAlone = w.InBackupAlone();
            note = kv::KeptNote(w);
        }
        EXPECT_FALSE(ok);
        EXPECT_EQ(why, c.why);
        EXPECT_EQ(std::filesystem::exists(path) ? std::optional(Content(path)) : std::nullopt,
                  c.under ? std::optional<std::string>(c.under) : std::nullopt);
        if (c.act == Act::MoveAway) {
            EXPECT_EQ(Content(moved), "new") << "the new file where the other program moved it";
        }
        if (c.backedUp) {
            EXPECT_EQ(Content(backup), "old");
        }
        std::vector<std::string> temporaries;
        for (const auto& e : std::filesystem::directory_iterator(dir_))
            if (kvtest::IsTemporaryName(e.path().string())) temporaries.push_back(e.path().string());
        EXPECT_EQ(temporaries.size(), c.kept ? 1u : 0u) << ::testing::PrintToString(temporaries);
        if (c.kept && temporaries.size() == 1) {
            EXPECT_EQ(Content(temporaries[0]), c.kept);
            EXPECT_EQ(keptAs, temporaries[0]) << "where the file found stays, as the writer names it";
            EXPECT_EQ(note, kv::Format(kv::LoadString(c.note).c_str(), temporaries[0].c_str())) << "told by its cause";
        } else {
            EXPECT_EQ(keptAs, "");
            EXPECT_EQ(note, "");
        }
        EXPECT_EQ(inBackupAlone, c.inBackupAlone);
        for (const auto& e : std::filesystem::directory_iterator(dir_)) std::filesystem::remove(e.path());
    }
}

// Where another program took the file found away itself (renamed it away from
// the name before the step, or from the temporary name the exchange brought it
// to), and then moved the new file away from the name right after the step, the
// write is refused as one whose new file was taken, and the file found is where
// that program put it: never told as in the backup alone (that is only for a
// file found that a plain rename left with no name), nor named where it is not.
TEST_F(SafeFileTest, AFileFoundTakenByAnotherProgramIsNotToldInTheBackupAlone) {
    KVTEST_SKIP_UNLESS_FOLDER_CAN(ExchangingNames);
    const std::string path = dir_ + "/new.txt", backup = path + "~", theirs = dir_ + "/theirs.txt",
                      moved = dir_ + "/moved.txt";
    for (const bool beforeTheStep : {true, false}) {
        SCOPED_TRACE(beforeTheStep ? "taken from the name before the step" : "taken from the temporary name after it");
        for (const auto& e : std::filesystem::directory_iterator(dir_)) std::filesystem::remove(e.path());
        std::ofstream(path) << "old";
        bool ok = true, inBackupAlone = true;
        kv::Refusal why = kv::Refusal::None;
        std::string keptAs;
        {
            kvtest::FaultyDisk disk;
            kv::ReplacingFileWriter w(path, backup);
            ASSERT_NE(w.File(), nullptr);
            bool acted = false;
            for (int n = 1; n < 200; ++n)
                disk.AtLook(n, [&] {
                    if (acted || Content(path) != "new") return;
                    acted = true;
                    if (!beforeTheStep)
                        for (const auto& e : std::filesystem::directory_iterator(dir_))
                            if (kvtest::IsTemporaryName(e.path().string()) && Content(e.path().string()) == "old") {
                                ASSERT_EQ(::rename(e.path().c_str(), theirs.c_str()), 0);
                            }
                    ASSERT_EQ(::rename(path.c_str(), moved.c_str()), 0);
                });
            disk.Arm(0, kvtest::Fault::None);
            // Right before the exchange, the first step on the name.
            if (beforeTheStep)
                for (int n = 1; n < 40; ++n)
                    disk.At(n, [&] {
                        if (std::filesystem::exists(theirs) || !std::filesystem::exists(backup)) return;
                        ASSERT_EQ(::rename(path.c_str(), theirs.c_str()), 0);
                    });
            std::fputs("new", w.File());
            ok = w.Commit();
            why = w.Refused();
            keptAs = w.KeptAs();
            inBackupAlone = w.InBackupAlone();
            ASSERT_TRUE(acted);
        }
        EXPECT_FALSE(ok);
        EXPECT_EQ(why, kv::Refusal::NewTaken);
        EXPECT_FALSE(inBackupAlone);
        EXPECT_EQ(keptAs, "");
        EXPECT_EQ(Content(theirs), "old") << "the file found where the other program put it";
        EXPECT_EQ(Content(moved), "new");
        EXPECT_EQ(Content(backup), "old");
        EXPECT_FALSE(std::filesystem::exists(path));
    }
}

// The file found removed at any step of a write without a backup, also right
// before it would get its second name for a plain rename (it has no name left to
// give one then): nothing is under the name that the write could lose, and its
// new file takes the name.
TEST_F(SafeFileTest, AFileFoundRemovedAtAnyStepLeavesItsNameToTheNewFile) {
    const std::string path = dir_ + "/new.txt";
    const struct {
        const char* what;
        std::function<void(kvtest::FaultyDisk&)> disk;
    } disks[] = {
        {"any file system", [](kvtest::FaultyDisk&) {}},
        {"no exchange of names", [&](kvtest::FaultyDisk& d) { d.MakesNoExchange(dir_); }},
        {"neither the exchange nor hard links",
         [&](kvtest::FaultyDisk& d) {
             d.MakesNoExchange(dir_);
             d.MakesNoLinks(dir_);
         }},
    };
    for (const auto& d : disks)
        for (int at = 1;; ++at) {
            SCOPED_TRACE(std::string(d.what) + ", step " + std::to_string(at));
            std::filesystem::remove(path);
            std::ofstream(path) << "old";
            bool ok = false;
            std::size_t steps = 0;
            {
                kvtest::FaultyDisk disk;
                d.disk(disk);
                kv::ReplacingFileWriter w(path);
                ASSERT_NE(w.File(), nullptr);
                struct stat st {};
                ::lstat(path.c_str(), &st);
                const ino_t old = st.st_ino;
                disk.At(at, [&, old] {
                    struct stat now {};
                    if (::lstat(path.c_str(), &now) == 0 && now.st_ino == old) ::unlink(path.c_str());
                });
                disk.Arm(0, kvtest::Fault::None);
                std::fputs("new", w.File());
                ok = w.Commit();
                steps = disk.Log().size();
            }
            if (at > int(steps)) break;
            EXPECT_TRUE(ok);
            EXPECT_EQ(Content(path), "new");
            EXPECT_EQ(Files(), 1) << "a temporary name left";
        }
}

}  // namespace

namespace {

// The names in a folder, hidden ones too, sorted.
std::vector<std::string> NamesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// A file system in user space that knows its files by their names (NTFS through
// ntfs-3g, bindfs) forgets the file found once another program takes it from
// its name: every look at it through the writer's hold on it (its status, its
// access, its attributes through /proc) answers ENOENT from then on. That is no
// failing disk: the name tells what happened, as on the disk under it. Emptied,
// it takes the new file; holding another program's file, the save is refused
// as the name taken, that file kept; nothing is left beside it either way.
TEST_F(SafeFileTest, AFileFoundThatAFileSystemInUserSpaceForgetsIsJudgedByItsName) {
    const kvtest::ForcedOwnerFolder fuse(std::filesystem::canonical(dir_).string());
    if (fuse.str().empty()) GTEST_SKIP() << "no file system in user space can be mounted here: " << fuse.Why();
    const std::string plain = dir_ + "/plain";
    ASSERT_EQ(::mkdir(plain.c_str(), 0700), 0);
    const struct {
        const char* what;
        bool renamedOver;  // another file renamed over it, else the name emptied
        bool backup;
    } cases[] = {
        {"the name emptied", false, false},
        {"the name emptied, with a backup", false, true},
        {"another file renamed over it", true, false},
        {"another file renamed over it, with a backup", true, true},
    };
    for (const std::string& folder : {plain, fuse.str()})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (folder == plain ? ", on the disk" : ", through the file system in user space"));
            const std::string path = folder + "/out.txt", theirs = folder + "/theirs";
            std::ofstream(path) << "old";
            if (c.renamedOver) std::ofstream(theirs) << "theirs";
            bool ok = false;
            kv::Refusal why = kv::Refusal::None;
            {
                kv::ReplacingFileWriter w(path, c.backup ? path + "~" : std::string());
                ASSERT_NE(w.File(), nullptr);
                std::fputs("new", w.File());
                if (c.renamedOver) {
                    ASSERT_EQ(::rename(theirs.c_str(), path.c_str()), 0);
                } else {
                    ASSERT_EQ(::unlink(path.c_str()), 0);
                }
                ok = w.Commit();
                why = w.Refused();
            }
            if (c.renamedOver) {
                EXPECT_FALSE(ok);
                EXPECT_EQ(int(why), int(kv::Refusal::NameTaken));
                EXPECT_EQ(Content(path), "theirs");
            } else {
                EXPECT_TRUE(ok) << "refused: " << int(why);
                EXPECT_EQ(Content(path), "new");
            }
            EXPECT_EQ(NamesIn(folder), std::vector<std::string>{"out.txt"});
            std::filesystem::remove(path);
        }
}
