// The test main's run (tests/support/helpers/test_run.h): every folder Qt and the
// program write the user's files in lies in the run's own, a test that leaves
// anything in the run's folders fails by its own name, every folder of a run is
// its runner's alone, the folder for the tests that act as other users is found
// by no other user, and a killed run's folders go at the next start of a test
// program, never while the run lives nor another user's. The program
// runs itself as the caller would, with tests of its own that only such a child
// has (KVTEST_RUN_CHILD_TESTS).

#include "support/helpers/child_report.h"
#include "support/helpers/temp_folder.h"
#include "support/helpers/test_run.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

constexpr const char* kChildTests = "KVTEST_RUN_CHILD_TESTS";

// Whether path lies in folder (or is it).
bool Inside(const fs::path& path, const fs::path& folder) {
    const std::string rel = fs::weakly_canonical(path).lexically_relative(fs::weakly_canonical(folder)).string();
    return !rel.empty() && rel.rfind("..", 0) != 0;
}

// The run folder the test main made for this process.
fs::path RunFolder() {
    const char* named = std::getenv("KVTEST_RUN");
    if (!named) return {};
    const std::string value = named;
    if (value.substr(0, value.find(':')) != std::to_string(::getpid())) return {};
    return value.substr(value.find(':') + 1);
}

fs::path Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? fs::path(value) : fs::path();
}

// What Qt and the program write for the user, and where they write it, lies in
// the run's folders: nothing reaches the caller's home or temporary folder.
TEST(TestRun, EveryFolderOfTheUsersLiesInTheRuns) {
    const fs::path run = RunFolder();
    ASSERT_FALSE(run.empty()) << "this process made no run of its own";
    const std::pair<const char*, QString> places[] = {
        {"HOME", QDir::homePath()},
        {"the temporary folder", QDir::tempPath()},
        {"Qt's own settings", QSettings(QSettings::UserScope, QStringLiteral("QtProject")).fileName()},
        {"the program's settings", QSettings().fileName()},
        {"configuration", QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)},
        {"the program's configuration", QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)},
        {"data", QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)},
        {"the program's data", QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)},
        {"caches", QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)},
        {"the program's cache", QStandardPaths::writableLocation(QStandardPaths::CacheLocation)},
        {"the profile's folder (HOME)", QString::fromLocal8Bit(std::getenv("HOME"))},
        {"XDG_STATE_HOME", QString::fromLocal8Bit(std::getenv("XDG_STATE_HOME"))},
    };
    for (const auto& [what, where] : places)
        EXPECT_TRUE(!where.isEmpty() && Inside(where.toStdString(), run)) << what << ": " << where.toStdString()
                                                                          << " is not in " << run;
    // The runtime folder is the run's own and Qt takes it (where it refuses one,
    // it makes its own in the temporary folder's parent and keeps it): in the run's
    // folder, or in a run folder of this process's in the shared memory.
    const fs::path runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation).toStdString();
    EXPECT_EQ(runtime, Env("XDG_RUNTIME_DIR"));
    const std::string own = "kvtest-run-" + std::to_string(::getpid()) + "-";
    EXPECT_TRUE(Inside(runtime, run) || runtime.parent_path().filename().string().rfind(own, 0) == 0) << runtime;
}

// ---- a child run, started as the caller starts a test program

// The child's tests, which exist only in a child started with kChildTests.
class ChildTest : public ::testing::Test {
public:
    explicit ChildTest(std::function<void()> body) : body_(std::move(body)) {}
    void TestBody() override { body_(); }

private:
    std::function<void()> body_;
};

void Write(const fs::path& path) { std::ofstream(path) << "left"; }

[[maybe_unused]] const bool childTestsRegistered = [] {
    if (!std::getenv(kChildTests)) return false;
    const std::pair<const char*, std::function<void()>> tests[] = {
        {"LeavesAFileInTmpdir", [] { Write(fs::temp_directory_path() / "left-in-tmpdir"); }},
        {"LeavesAFolderInHome", [] { fs::create_directories(Env("XDG_DATA_HOME") / "left-in-home"); }},
        {"LeavesAFileInTheRuntimeFolder", [] { Write(Env("XDG_RUNTIME_DIR") / "left-in-runtime"); }},
        // Starts where the leaky tests before it left nothing.
        {"LeavesNothing",
         [] {
             EXPECT_TRUE(kvtest::Listing({fs::temp_directory_path(), Env("HOME"), Env("XDG_RUNTIME_DIR")}).empty());
             kvtest::TempFolder dir;
             Write(dir / "kept-in-its-folder");
         }},
        {"WaitsToBeKilled",
         [] {
             kvtest::TempFolder dir;
             Write(dir / "file");
             std::printf("waiting, runtime folder %s\n", Env("XDG_RUNTIME_DIR").c_str());
             std::fflush(stdout);
             std::this_thread::sleep_for(std::chrono::seconds(120));
         }},
        // Makes a test's folder once told to (a line on its input), telling
        // whose folder it was made in.
        {"WaitsThenMakesAFolder",
         [] {
             std::printf("waiting, run folder %s\n", RunFolder().c_str());
             std::fflush(stdout);
             std::string line;
             std::getline(std::cin, line);
             kvtest::TempFolder dir;
             struct stat st;
             ASSERT_EQ(::lstat(dir.path().parent_path().c_str(), &st), 0);
             std::printf("made %s in a folder of user %u\n", dir.str().c_str(), unsigned(st.st_uid));
         }},
        // Holds a folder of its own, in the folder for other users, as a test
        // that acts as them does.
        {"ReachesOtherUsersAndWaitsToBeKilled",
         [] {
             std::string why;
             const fs::path reached = kvtest::TestRun::Reachable(&why);
             ASSERT_FALSE(reached.empty()) << why;
             kvtest::TempFolder dir("kvtest-reached", reached);
             ASSERT_EQ(::chmod(dir.str().c_str(), 0777), 0);
             Write(dir / "file");
             std::printf("waiting, reachable folder %s\n", reached.c_str());
             std::fflush(stdout);
             std::this_thread::sleep_for(std::chrono::seconds(120));
         }},
    };
    for (const auto& [name, body] : tests)
        ::testing::RegisterTest("TestRunChild", name, nullptr, nullptr, __FILE__, __LINE__,
                                [body = body]() -> ::testing::Test* { return new ChildTest(body); });
    return true;
}();

// A child run of this program with callers as its TMPDIR, started with the
// filter given; a test program, not a child of this run.
void StartChild(QProcess& child, const fs::path& callers, const char* filter) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"KVTEST_RUN", "KVTEST_TEMP_FOLDER"}) env.remove(name);
    env.insert("TMPDIR", QString::fromStdString(callers.string()));
    env.insert(kChildTests, "1");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QString("--gtest_filter=") + filter});
    child.waitForStarted();
}

// Each leaky test fails by its own name, telling what it left and where; what it
// left goes, so the next test starts clean; the run's folders go at its end.
TEST(TestRun, ALeftoverFailsTheTestThatLeftIt) {
    kvtest::TempFolder callers("kvtest-caller");
    QProcess child;
    StartChild(child, callers.path(), "TestRunChild.Leaves*");
    ASSERT_TRUE(child.waitForFinished(120000));
    const std::string out = child.readAll().toStdString();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_NE(child.exitCode(), 0);
    std::string missing;
    for (const char* told :
         {"[  FAILED  ] TestRunChild.LeavesAFileInTmpdir (", "in the run's TMPDIR (", "/left-in-tmpdir\n",
          "[  FAILED  ] TestRunChild.LeavesAFolderInHome (", "in the run's HOME (", "/left-in-home\n",
          "[  FAILED  ] TestRunChild.LeavesAFileInTheRuntimeFolder (", "in the run's runtime folder (",
          "/left-in-runtime\n", "[       OK ] TestRunChild.LeavesNothing"})
        if (out.find(told) == std::string::npos) missing += std::string("\n  ") + told;
    EXPECT_TRUE(missing.empty()) << "the child did not tell:" << missing << "\nIt told:\n" << out;
    EXPECT_TRUE(kvtest::Listing({callers.path()}).empty()) << "the child's run left its folders";
}

// The folder the child tells after folder, once its test waits; empty, with all
// it told in *out, where it ends or does not come to wait within a minute.
fs::path WhenWaiting(QProcess& child, const std::string& folder, std::string* out) {
    const auto started = std::chrono::steady_clock::now();
    for (;;) {
        *out += child.readAll().toStdString();
        const std::size_t waiting = out->find("waiting");
        if (waiting != std::string::npos && out->find('\n', waiting) != std::string::npos) break;
        if (std::chrono::steady_clock::now() - started > std::chrono::seconds(60) || child.state() != QProcess::Running)
            return {};
        child.waitForReadyRead(1000);
    }
    const std::size_t at = out->find(folder) + folder.size();
    return out->substr(at, out->find('\n', at) - at);
}

// The folder the child tells (its runtime folder), once its test waits to be
// killed.
fs::path WaitForChild(QProcess& child, const std::string& folder = "runtime folder ") {
    std::string out;
    const fs::path told = WhenWaiting(child, folder, &out);
    if (told.empty()) ADD_FAILURE() << "the child did not come to wait:\n" << out;
    return told;
}

// A killed run cannot remove its folders; the next start removes them, but never
// those of a run that lives.
TEST(TestRun, AKilledRunsFoldersGoAtTheNextStartALiveOnesStay) {
    kvtest::TempFolder callers("kvtest-caller");
    QProcess child;
    StartChild(child, callers.path(), "TestRunChild.WaitsToBeKilled");
    const fs::path runtime = WaitForChild(child);
    ASSERT_FALSE(runtime.empty());
    const fs::path runtimeRoot = runtime.parent_path();
    const std::set<fs::path> made = kvtest::Listing({callers.path()});
    const std::string own = "kvtest-run-" + std::to_string(child.processId()) + "-";
    ASSERT_FALSE(made.empty());
    const fs::path run = *made.begin();
    ASSERT_EQ(run.filename().string().rfind(own, 0), 0u) << run;
    ASSERT_TRUE(fs::exists(runtime)) << runtime;
    const std::vector<fs::path> places = {callers.path(), runtimeRoot.parent_path()};

    EXPECT_TRUE(kvtest::ClearDeadRuns(places).empty());
    EXPECT_TRUE(fs::exists(run / "tmp")) << "a live run's folders were removed";
    EXPECT_TRUE(fs::exists(runtime));

    ::kill(pid_t(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished(30000));
    EXPECT_EQ(kvtest::Listing({callers.path()}), made) << "the killed run was expected to leave its folders";
    const std::vector<fs::path> removed = kvtest::ClearDeadRuns(places);
    EXPECT_THAT(removed, ::testing::Contains(run));
    EXPECT_TRUE(kvtest::Listing({callers.path()}).empty());
    EXPECT_FALSE(fs::exists(runtime)) << runtime;
    EXPECT_FALSE(fs::exists(runtimeRoot)) << runtimeRoot;
}

// Each folder of a run is its runner's alone, though the caller's TMPDIR is
// open to all and sticky (a shared /tmp) and the umask takes nothing away:
// nobody else can put anything in the run's folders, or swap what is there
// for a link while it is removed.
TEST(TestRun, EveryFolderOfARunIsItsRunnersAloneWhateverTheCallersTmpdirLets) {
    KVTEST_SKIP_UNLESS_FOLDER_CAN(PermissionBits);
    kvtest::TempFolder callers("kvtest-caller");
    ASSERT_EQ(::chmod(callers.str().c_str(), 01777), 0);
    QProcess child;
    const mode_t umaskWas = ::umask(0);
    StartChild(child, callers.path(), "TestRunChild.WaitsToBeKilled");
    ::umask(umaskWas);
    const fs::path runtime = WaitForChild(child);
    const std::set<fs::path> made = kvtest::Listing({callers.path()});
    if (!runtime.empty() && !made.empty()) {
        const fs::path run = *made.begin();
        const std::set<fs::path> folders = {run,           run / "tmp",           run / "home", run / "cache",
                                            run / "settings", runtime.parent_path(), runtime};
        for (const fs::path& folder : folders) {
            struct stat st;
            ASSERT_EQ(::lstat(folder.c_str(), &st), 0) << folder;
            char mode[8];
            std::snprintf(mode, sizeof mode, "%04o", unsigned(st.st_mode & 07777));
            EXPECT_TRUE(S_ISDIR(st.st_mode)) << folder;
            EXPECT_EQ(st.st_uid, ::geteuid()) << folder;
            EXPECT_STREQ(mode, "0700") << folder;
        }
    }
    ::kill(pid_t(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished(30000));
    kvtest::ClearDeadRuns({callers.path(), runtime.parent_path().parent_path()});
    EXPECT_TRUE(kvtest::Listing({callers.path()}).empty());
}

// The sweep takes a run folder only where both tell the run is over: its
// process is gone, and nothing holds its lock (a run of another PID namespace
// sharing the folder has a number that means nothing here). Another user's
// run is never its to take.
TEST(TestRun, TheSweepTakesOnlyARunWhoseProcessIsGoneAndWhoseLockIsFree) {
    kvtest::TempFolder callers("kvtest-caller");
    // A process that lives for the test, the number of one that has ended, and
    // the locks the test holds: all gone however the test ends.
    struct Held {
        pid_t alive = -1;
        std::vector<int> locks;
        ~Held() {
            if (alive > 0) {
                ::kill(alive, SIGKILL);
                ::waitpid(alive, nullptr, 0);
            }
            for (const int fd : locks) ::close(fd);
        }
    } held;
    held.alive = ::fork();
    ASSERT_GE(held.alive, 0);
    if (held.alive == 0) {
        ::pause();
        ::_exit(0);
    }
    const pid_t ended = ::fork();
    if (ended == 0) ::_exit(0);
    ASSERT_GT(ended, 0);
    ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
    const uid_t me = ::geteuid(), another = 4299;
    const struct {
        const char* what;
        pid_t pid;
        bool locked;
        uid_t owner;
        bool goes;
    } cases[] = {
        {"process gone, lock free", ended, false, me, true},
        {"process alive, lock free", held.alive, false, me, false},
        {"process gone, lock held", ended, true, me, false},
        {"another user's, process gone, lock free", ended, false, another, false},
    };
    std::vector<std::string> runs;
    for (const auto& c : cases) {
        runs.emplace_back();
        if (c.owner != me && !kvtest::PartCan(kvtest::Need::Ownership)) continue;
        std::string run = callers / ("kvtest-run-" + std::to_string(c.pid) + "-XXXXXX");
        ASSERT_NE(::mkdtemp(run.data()), nullptr);
        std::ofstream(run + "/file") << "left";
        if (c.owner != me) {
            ASSERT_EQ(::chown(run.c_str(), c.owner, c.owner), 0);
        }
        if (c.locked) {
            held.locks.push_back(::open(run.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            ASSERT_EQ(::flock(held.locks.back(), LOCK_EX | LOCK_NB), 0);
        }
        runs.back() = run;
    }
    const std::vector<fs::path> removed = kvtest::ClearDeadRuns({callers.path()});
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (runs[i].empty()) continue;
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(fs::exists(runs[i] + "/file"), !cases[i].goes);
        EXPECT_EQ(std::count(removed.begin(), removed.end(), fs::path(runs[i])), cases[i].goes ? 1 : 0);
    }
}

// The user the superuser's tests act as.
constexpr uid_t kAnother = 65534;

// What body, run in a child process as the user uid of no group, tells broke;
// only the superuser can start one.
std::string AsUser(uid_t uid, const std::function<std::string()>& body) {
    return kvtest::AsUser(uid, uid, {}, body).value_or("not the superuser");
}

// The folder a run makes for the tests that act as other users: they reach it
// by its path, but the run folder that holds it, whose name any user sees, can
// be neither listed nor added to by another user (not even one the tests act
// as), so nobody else comes upon it; and it goes with a killed run in the sweep.
// It goes in the caller's temporary folder where that is shared as /tmp is.
TEST(TestRun, AFolderForOtherUsersIsFoundByNoneAndGoesWithAKilledRun) {
    if (::geteuid() != 0) GTEST_SKIP() << "only the superuser can act as other users here";
    // The caller's temporary folder, where other users reach it.
    std::string why;
    const fs::path shared = kvtest::TestRun::Reachable(&why);
    if (shared.empty()) GTEST_SKIP() << why;
    kvtest::TempFolder callers("kvtest-caller", shared);
    ASSERT_EQ(::chmod(callers.str().c_str(), 01777), 0);
    QProcess child;
    StartChild(child, callers.path(), "TestRunChild.ReachesOtherUsersAndWaitsToBeKilled");
    const fs::path reached = WaitForChild(child, "reachable folder ");
    const fs::path run = reached.parent_path();
    if (!reached.empty()) {
        EXPECT_EQ(run.parent_path(), callers.path()) << reached;
        const std::string broke = AsUser(kAnother, [&] {
            std::string broke;
            if (::access(reached.c_str(), X_OK) != 0) broke += "could not reach " + reached.string() + "; ";
            for (const fs::path& hidden : {run, reached}) {
                if (DIR* dir = ::opendir(hidden.c_str())) {
                    ::closedir(dir);
                    broke += "listed " + hidden.string() + "; ";
                }
                if (::mkdir((hidden / "planted").c_str(), 0777) == 0) broke += "planted in " + hidden.string() + "; ";
            }
            return broke;
        });
        EXPECT_EQ(broke, "");
    }
    ::kill(pid_t(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished(30000));
    if (reached.empty()) return;
    EXPECT_THAT(kvtest::ClearDeadRuns({callers.path()}), ::testing::Contains(run));
    EXPECT_FALSE(fs::exists(run)) << run;
    EXPECT_TRUE(kvtest::Listing({callers.path()}).empty());
}

// Makes the folder path of the user owner and the group group, with mode
// whatever the umask; what went wrong, empty where nothing.
std::string MakeFolder(const fs::path& path, mode_t mode, uid_t owner, gid_t group) {
    if (::mkdir(path.c_str(), 0700) != 0 || ::chown(path.c_str(), owner, group) != 0 || ::chmod(path.c_str(), mode) != 0)
        return "cannot make " + path.string() + ": " + std::strerror(errno);
    return {};
}

// A run goes only where no other user may rename what its place holds, nor what
// any folder on the way to it holds: whoever may could take the run's folder
// away and put folders of theirs under its names, and the run's files would be
// made in them. Tried for real, the other user in a child of its own: once the
// run has started, it renames away what it may on the way to the run's TMPDIR
// and puts its own folders, open to all, under the names; only then does the
// run make a test's folder. Where the user may, the run must not start, and
// must say why.
TEST(TestRun, ARunGoesOnlyWhereNoOtherUserMayRenameItsFolder) {
    if (::geteuid() != 0) GTEST_SKIP() << "only the superuser can act as other users here";
    std::string why;
    const fs::path shared = kvtest::TestRun::Reachable(&why);
    if (shared.empty()) GTEST_SKIP() << why;
    struct Made {
        const char* path;
        mode_t mode;
        uid_t owner;
        gid_t group;
        const char* linkTo;  // a link to this, not a folder
    };
    const struct {
        const char* what;
        std::vector<Made> made;
        const char* tmpdir;
        const char* renamedIn;  // where the other user tries to rename
        const char* refusal;    // what the run tells where it does not start
    } cases[] = {
        {"another user's sticky folder open to all (01777)",
         {{"t", 01777, kAnother, kAnother, nullptr}}, "t", "t", "/t is user 65534's, who may rename anything in it"},
        {"the superuser's folder open to all, not sticky (0777)",
         {{"t", 0777, 0, 0, nullptr}}, "t", "t", "/t (mode 0777), which is not sticky"},
        {"the superuser's folder another user's group may write in (0770)",
         {{"t", 0770, 0, kAnother, nullptr}}, "t", "t", "/t (mode 0770), which is not sticky"},
        {"the superuser's folder (0755) in another user's sticky folder",
         {{"up", 01777, kAnother, kAnother, nullptr}, {"up/t", 0755, 0, 0, nullptr}}, "up/t", "up",
         "/up is user 65534's"},
        {"a link in another user's sticky folder to the superuser's sticky folder",
         {{"up", 01777, kAnother, kAnother, nullptr}, {"t", 01777, 0, 0, nullptr}, {"up/link", 0, 0, 0, "t"}},
         "up/link", "up", nullptr},
        {"the superuser's sticky folder open to all (01777)", {{"t", 01777, 0, 0, nullptr}}, "t", "t", nullptr},
        {"another user's folder open to all (0777) in one only the superuser passes through (0700)",
         {{"closed", 0700, 0, 0, nullptr}, {"closed/t", 0777, kAnother, kAnother, nullptr}}, "closed/t", "closed/t",
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("TMPDIR: ") + c.what);
        kvtest::TempFolder box("kvtest-box", shared);
        ASSERT_EQ(::chmod(box.str().c_str(), 0711), 0);
        for (const Made& m : c.made) {
            const fs::path path = box.path() / m.path;
            if (m.linkTo) {
                ASSERT_EQ(::symlink((box.path() / m.linkTo).c_str(), path.c_str()), 0);
            } else {
                ASSERT_EQ(MakeFolder(path, m.mode, m.owner, m.group), "");
            }
        }
        const fs::path tmpdir = box.path() / c.tmpdir, renamedIn = box.path() / c.renamedIn;
        QProcess child;
        StartChild(child, tmpdir, "TestRunChild.WaitsThenMakesAFolder");
        std::string out;
        const fs::path run = WhenWaiting(child, "run folder ", &out);
        if (run.empty()) {
            child.waitForFinished(30000);
            out += child.readAll().toStdString();
            EXPECT_TRUE(c.refusal) << "the run did not start:\n" << out;
            if (!c.refusal) continue;
            EXPECT_THAT(out, HasSubstr("TMPDIR (" + tmpdir.string() + ") is no place for the test run's folders"));
            EXPECT_THAT(out, HasSubstr(c.refusal));
            EXPECT_THAT(out, HasSubstr("Set TMPDIR to a folder of your own"));
            EXPECT_NE(child.exitCode(), 0);
            EXPECT_TRUE(kvtest::Listing({tmpdir}).empty()) << "the run made its folders where it did not start";
            continue;
        }
        if (c.refusal) ADD_FAILURE() << "the run started in " << tmpdir << ", which it should not: " << c.refusal;
        const fs::path way = (tmpdir / run.filename() / "tmp").lexically_relative(renamedIn);
        const std::string took = AsUser(kAnother, [&] {
            const fs::path first = renamedIn / *way.begin();
            if (::rename(first.c_str(), (first.string() + "-away").c_str()) != 0)
                return "could not rename " + first.string() + ": " + std::strerror(errno);
            fs::path planted = renamedIn;
            for (const fs::path& part : way) {
                planted /= part;
                if (::mkdir(planted.c_str(), 0777) != 0 || ::chmod(planted.c_str(), 0777) != 0)
                    return "could not put a folder at " + planted.string();
            }
            return std::string();
        });
        child.write("\n");
        child.closeWriteChannel();
        EXPECT_TRUE(child.waitForFinished(60000));
        out += child.readAll().toStdString();
        const std::string madeIn = " in a folder of user ";
        const std::size_t at = out.find(madeIn);
        ASSERT_NE(at, std::string::npos) << "the run made no test's folder:\n" << out;
        EXPECT_EQ(std::atol(out.c_str() + at + madeIn.size()), 0)
            << "the run's test folder was made in another user's folder, who "
            << (took.empty() ? "took the run's folder away" : took) << ":\n" << out;
    }
}

// The first of the shared temporary folders that serves a run and that others
// may pass through on the whole way to it, so that the bits of the folders a
// test makes there are judged: below the run's own folders, which nobody else
// passes through, nothing is looked at. Empty where none is.
fs::path PlaceOthersPassThrough() {
    for (const char* shared : {"/tmp", "/var/tmp", "/dev/shm"}) {
        std::string why;
        const fs::path place = kvtest::SafePlace(shared, &why);
        bool open = !place.empty();
        fs::path at;
        for (const fs::path& part : place) {
            at /= part;
            struct stat st;
            open = open && ::stat(at.c_str(), &st) == 0 && (st.st_mode & (S_IXGRP | S_IXOTH));
        }
        if (open) return place;
    }
    return {};
}

// What any runner meets, the superuser or not: a TMPDIR in a folder of the
// runner's own that others may write in and that is not sticky, also one
// reached through a chain of links, is refused, and the run does not start,
// saying why; a folder only its owner writes in, or a sticky one, serves, as
// the folder the links lead to, and so does any folder below one nobody else
// passes through.
TEST(TestRun, APlaceOthersMayWriteInRefusesTheRunOfAnyUser) {
    const fs::path place = PlaceOthersPassThrough();
    if (place.empty()) GTEST_SKIP() << "no shared temporary folder that others pass through serves a run here";
    // Named as a run's folder, so that the sweep takes it where the test is
    // killed; others pass through it but can neither list it nor add to it.
    kvtest::TempFolder box("kvtest-run-" + std::to_string(::getpid()), place);
    ASSERT_EQ(::chmod(box.str().c_str(), 0711), 0);
    struct Made {
        const char* path;
        mode_t mode;
        const char* linkTo;  // a link to this, not a folder
    };
    const struct {
        const char* what;
        std::vector<Made> made;
        const char* tmpdir;
        const char* refusal;  // what the run tells where it does not start
        const char* served;   // else the folder it goes in
    } cases[] = {
        {"the runner's folder open to all, not sticky (0777)", {{"t", 0777, nullptr}}, "t",
         "/t (mode 0777), which is not sticky", nullptr},
        {"the runner's folder its group may write in (0770)", {{"t", 0770, nullptr}}, "t",
         "/t (mode 0770), which is not sticky", nullptr},
        {"the runner's folder (0755) in one of its own open to all (0777)",
         {{"up", 0777, nullptr}, {"up/t", 0755, nullptr}}, "up/t", "/up (mode 0777), which is not sticky", nullptr},
        {"a chain of links to the runner's folder open to all (0777)",
         {{"open", 0777, nullptr}, {"second", 0, "open"}, {"first", 0, "second"}}, "first",
         "/open (mode 0777), which is not sticky", nullptr},
        {"the runner's folder others may only enter (0755)", {{"t", 0755, nullptr}}, "t", nullptr, "t"},
        {"the runner's sticky folder open to all (01777)", {{"t", 01777, nullptr}}, "t", nullptr, "t"},
        {"a chain of links to the runner's folder of its own (0700)",
         {{"own", 0700, nullptr}, {"second", 0, "own"}, {"first", 0, "second"}}, "first", nullptr, "own"},
        {"the runner's folder open to all (0777) in one nobody else passes through (0700)",
         {{"closed", 0700, nullptr}, {"closed/t", 0777, nullptr}}, "closed/t", nullptr, "closed/t"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("TMPDIR: ") + c.what);
        kvtest::TempFolder in("kvtest-place", box.path());
        ASSERT_EQ(::chmod(in.str().c_str(), 0711), 0);
        for (const Made& m : c.made) {
            const fs::path path = in.path() / m.path;
            if (m.linkTo) {
                ASSERT_EQ(::symlink((in.path() / m.linkTo).c_str(), path.c_str()), 0);
            } else {
                ASSERT_EQ(MakeFolder(path, m.mode, ::geteuid(), ::getegid()), "");
            }
        }
        const fs::path tmpdir = in.path() / c.tmpdir;
        std::string why;
        const fs::path found = kvtest::SafePlace(tmpdir, &why);
        if (c.refusal) {
            EXPECT_TRUE(found.empty()) << found;
            EXPECT_THAT(why, HasSubstr(in.str() + c.refusal));
        } else {
            EXPECT_EQ(found, in.path() / c.served) << why;
        }
        // The run of a test program with that TMPDIR.
        QProcess child;
        StartChild(child, tmpdir, "TestRunChild.LeavesNothing");
        ASSERT_TRUE(child.waitForFinished(60000));
        const std::string out = child.readAll().toStdString();
        if (c.refusal) {
            EXPECT_NE(child.exitCode(), 0) << out;
            EXPECT_THAT(out, HasSubstr("TMPDIR (" + tmpdir.string() + ") is no place for the test run's folders"));
            EXPECT_THAT(out, HasSubstr(in.str() + c.refusal));
            EXPECT_THAT(out, HasSubstr("Set TMPDIR to a folder of your own"));
        } else {
            EXPECT_EQ(child.exitCode(), 0) << out;
            EXPECT_THAT(out, HasSubstr("[  PASSED  ] 1 test"));
        }
        EXPECT_TRUE(kvtest::Listing({in.path() / c.made.back().path}).empty())
            << "the run left folders in " << c.tmpdir;
    }
}

// On a FUSE file system the bits a folder shows bind only where the kernel
// checks them (default_permissions); nobody but the mount's user enters one
// without allow_other; and another user's program decides all its file system
// holds. Told by the mount table, here one that names the folder's own device
// as each kind of mount.
TEST(TestRun, AFolderOnFuseIsJudgedByItsMount) {
    if (::geteuid() != 0) GTEST_SKIP() << "only the superuser can act as other users here";
    std::string why;
    const fs::path shared = kvtest::TestRun::Reachable(&why);
    if (shared.empty()) GTEST_SKIP() << why;
    kvtest::TempFolder box("kvtest-box", shared), table("kvtest-mounts");
    ASSERT_EQ(::chmod(box.str().c_str(), 0711), 0);
    struct stat st;
    ASSERT_EQ(::stat(box.str().c_str(), &st), 0);
    const std::string device = std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
    const struct {
        const char* mount;
        mode_t mode;
        uid_t owner;
        const char* refusal;  // none where the place serves
    } cases[] = {
        {"ext4 /dev/vda rw", 0755, 0, nullptr},
        {"ext4 /dev/vda rw", 0777, 0, "(mode 0777), which is not sticky"},
        {"fuseblk /dev/loop0 rw,user_id=0,group_id=0,default_permissions,allow_other", 0755, 0, nullptr},
        {"fuseblk /dev/loop0 rw,user_id=0,group_id=0,default_permissions,allow_other", 0777, 0,
         "(mode 0777), which is not sticky"},
        {"fuse.sshfs host: rw,user_id=0,group_id=0,allow_other", 0755, 0, "(no default_permissions)"},
        {"fuse /x.img rw,user_id=0,group_id=0,default_permissions", 0777, kAnother, nullptr},
        {"fuse.sshfs host: rw,user_id=65534,group_id=65534", 0755, 0, "that user 65534's program serves"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mount);
        const fs::path t = box.path() / "t", mounts = table.path() / "mountinfo";
        std::ofstream(mounts) << "1 0 0:1 / / rw - tmpfs tmpfs rw\n2 1 " << device << " / /x rw shared:1 - " << c.mount
                              << "\n";
        ASSERT_EQ(MakeFolder(t, c.mode, c.owner, c.owner), "");
        std::string why;
        const fs::path place = kvtest::SafePlace(t, &why, mounts);
        if (c.refusal) {
            EXPECT_TRUE(place.empty()) << place;
            EXPECT_THAT(why, HasSubstr(c.refusal));
        } else {
            EXPECT_EQ(place, t) << why;
        }
        ASSERT_EQ(::rmdir(t.c_str()), 0);
    }
}

}  // namespace
