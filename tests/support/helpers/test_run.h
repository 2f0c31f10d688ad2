#pragma once
// The folders a test program's run keeps everything in, and the check that each
// test leaves nothing in them.
//
// The test main makes one folder for the run in the caller's temporary folder
// (TMPDIR, else /tmp), kvtest-run-<pid>-XXXXXX, and names folders inside it as
// the run's HOME (with the XDG folders), TMPDIR and runtime folder, so that
// nothing a test, Qt or a child process writes lands anywhere else. Each is the
// runner's alone (0700), whatever the caller's TMPDIR lets others do: where
// TMPDIR is shared, no other user can put anything in them, or swap what is
// there for a link while it is removed. Nor can another user take the run
// folder itself: it goes only where no other user may rename what the place
// holds (SafePlace), since whoever may rename it away and put folders of theirs
// under its name has the run's files made in them. Where the caller's TMPDIR
// is not such a place the run does not start, and the test main says why. Where
// that file system keeps no permission bits (exFAT, NTFS), which Qt needs of a
// runtime folder, the runtime folder goes into a run folder of the same kind in
// /dev/shm (else /tmp). Every test is checked where it runs: what it leaves in
// the run's HOME, TMPDIR or runtime folder fails it by its own name, and is
// removed so that the next test starts clean. The run's caches and Qt's own
// settings lie beside those, unchecked: any program fills a cache when it first
// needs one, and Qt writes its settings whenever one of its dialogs closes.
//
// The superuser's tests that act as other users need a folder those users
// reach, which no run folder above lets them: the run makes, when first asked
// (Reachable), one more run folder in a place they pass through, which they
// may pass through too but neither list nor add to, holding a folder of a
// name nobody can guess. Another user sees only that run folder's name, and
// can come upon nothing in it.
//
// The run holds a lock on its folders for as long as it lives (a process it
// forks shares it). A run that is killed (CTest's time limit kills the test
// program and its children with SIGKILL) cannot remove them: every test
// program at its start, and the CTest cleanup after the suite, removes the run
// folders of the caller's whose lock is free and whose process is gone.
//
// A process started by a test of a live run (a death test's child, the test
// program run again as a child) finds the run named in the environment
// (KVTEST_RUN, with the process that made it) and keeps the run's TMPDIR and
// runtime folder, with a home of its own made as any test's folder is: what it
// leaves counts against the parent's test.

#include <gtest/gtest.h>

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kvtest {

class TempFolder;

class TestRun {
public:
    // Makes the run's folders and names them in the environment, or, in a
    // process started by a test of a live run, makes only a home of its own;
    // throws (std::runtime_error, std::system_error) where the caller's
    // temporary folder is no SafePlace, telling why and what to do, or where no
    // folder can be made.
    TestRun();
    // Removes the run's folders (a child's home), as Close does.
    ~TestRun();
    TestRun(const TestRun&) = delete;
    TestRun& operator=(const TestRun&) = delete;

    // Whether this process made the run (false in a child of another run).
    bool Own() const { return !roots_.empty(); }
    // Where Qt's own settings go (what its dialogs keep: the file dialog's
    // history, the colour dialog's custom colours), which the test main names to
    // QSettings: the run's, outside the folders each test is checked in, since Qt
    // writes them whenever one of its dialogs closes.
    const std::filesystem::path& Settings() const { return settings_; }
    // The folders each test is checked in, each with what it is to the test:
    // the run's HOME, TMPDIR and runtime folder.
    using Folders = std::vector<std::pair<std::string, std::filesystem::path>>;
    const Folders& Watched() const { return watched_; }

    // Removes the run's folders; false, with what stays printed, where anything
    // could not be removed, or where anything was left in the run's TMPDIR or
    // runtime folder outside the tests (the application's end, a static's
    // destructor...).
    bool Close();

    // For the superuser's tests whose child processes act as other users: a
    // folder of this process's run, for such a test to make its own folder in,
    // that every user reaches by its path and no other user can find or put
    // anything in. Made at the first call, in the first of the caller's
    // temporary folder, /tmp, /var/tmp and /dev/shm that a user of none of the
    // tests' groups can pass through and where no other user may rename what
    // is there (SafePlace): a run folder
    // of this process's, 0711 (others pass through it but can neither list it
    // nor add to it), holding a folder of a random 128-bit name, 0711 too. It
    // goes with the run's other folders, and, where the run is killed, with
    // them in the sweep. Empty, with why in *why, where this process made no
    // run, is not the superuser, or no place serves.
    static std::filesystem::path Reachable(std::string* why);

private:
    struct Root {
        std::filesystem::path path;
        int lock = -1;  // the open folder that holds the run's lock
    };
    Root MakeRoot(const std::filesystem::path& in, mode_t mode = 0700);
    std::filesystem::path MakeReachable(std::string* why);

    std::vector<Root> roots_;
    Folders watched_;
    std::filesystem::path settings_;
    std::filesystem::path callers_;    // the caller's temporary folder
    std::filesystem::path reachable_;  // made at the first call of Reachable
    std::string unreachable_;          // why none could be made
    std::unique_ptr<TempFolder> childHome_;  // a child's own home
};

// The folder place as a run names its folders there, where no user but the
// runner and the superuser may rename what it holds, nor what any folder on its
// way holds; empty, with why in *why, where another may. The path comes with
// its links resolved once (a link in another user's folder could be pointed
// elsewhere later): each folder on it, from the root down, must be
//  - the runner's or the superuser's: the owner of a folder may always rename
//    what it holds (it may give itself the permission, and the sticky bit
//    binds no owner); and
//  - writable by nobody else, or sticky: then others rename only what is
//    theirs, and the next folder on the way is the runner's or the
//    superuser's. Group bits count as others' (they bound what any ACL grants).
// Once a folder that passes is one nobody else may pass through (no search
// permission for its group or others), the folders below it are not looked at:
// no other user reaches them by a path. (A process of another user's already
// inside before it was closed is not looked for.)
// A folder on a FUSE file system is judged by its mount (in the mount table
// mounts): one that another user's program serves is that user's whatever it
// shows; one nobody but the mount's user enters (no allow_other) holds nothing
// others reach; where others enter one whose own program decides who may do
// what (no default_permissions), the bits it shows bind nobody; otherwise the
// kernel checks the bits shown, judged as any folder's. exFAT and NTFS mounted
// by the superuser with umask 0 (allow_other, default_permissions) show every
// folder 0777, not sticky, to all: any user may rename anything there, so such
// a mount serves only below a folder nobody else passes through.
std::filesystem::path SafePlace(const std::filesystem::path& place, std::string* why,
                                const std::filesystem::path& mounts = "/proc/self/mountinfo");

// Removes the folders of the caller's test runs that ended without removing them
// (killed) from the caller's temporary folder, /tmp, /var/tmp and /dev/shm, or
// from places; returns what it removed. A run goes only where its process is
// gone and nobody holds its lock; each is taken through the folder opened, never
// through a link, and another user's entries stay.
std::vector<std::filesystem::path> ClearDeadRuns();
std::vector<std::filesystem::path> ClearDeadRuns(const std::vector<std::filesystem::path>& places);

// Fails a test that leaves anything in the run's folders (the listing before it
// and after it differ), naming what it left, and removes what it left; the same
// for the process's environment, which it gives back as it was: a TMPDIR left
// naming a folder a test removed fails every later test of a program run whole,
// by names that tell nothing of the cause. Added to gtest's listeners after its
// printer, so that the failure is the test's own.
class LeftoverCheck : public ::testing::EmptyTestEventListener {
public:
    explicit LeftoverCheck(TestRun::Folders watched) : watched_(std::move(watched)) {}
    void OnTestStart(const ::testing::TestInfo&) override;
    void OnTestEnd(const ::testing::TestInfo& test) override;

private:
    std::vector<std::filesystem::path> Folders() const;

    TestRun::Folders watched_;
    std::set<std::filesystem::path> before_;
    std::map<std::string, std::string> environment_;
};

// Everything under the folders (the folders not included), each path once; links
// are listed, never followed, and a folder that cannot be read is listed alone.
std::set<std::filesystem::path> Listing(const std::vector<std::filesystem::path>& folders);

}  // namespace kvtest
