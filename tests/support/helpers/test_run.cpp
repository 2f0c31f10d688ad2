#include "support/helpers/test_run.h"

#include "support/helpers/temp_folder.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <system_error>
#include <utility>

namespace kvtest {

namespace {

namespace fs = std::filesystem;

constexpr const char* kRunNamed = "KVTEST_RUN";  // "pid:path"
constexpr const char* kRootStem = "kvtest-run-";

// Whether the process pid is there (a process of another user counts).
bool Alive(pid_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

// The run folder of another process that lives, named in the environment: this
// process was started by one of its tests.
bool InsideAnotherRun() {
    const char* named = std::getenv(kRunNamed);
    if (!named) return false;
    const std::string value = named;
    const std::size_t colon = value.find(':');
    if (colon == std::string::npos) return false;
    const pid_t pid = pid_t(std::atol(value.substr(0, colon).c_str()));
    std::error_code ec;
    return pid != ::getpid() && Alive(pid) && fs::is_directory(value.substr(colon + 1), ec);
}

// Whether Qt takes folder as a runtime folder: the user's own, 0700.
bool Private(const fs::path& folder) {
    struct stat st;
    return ::chmod(folder.c_str(), 0700) == 0 && ::stat(folder.c_str(), &st) == 0 && (st.st_mode & 07777) == 0700 &&
           st.st_uid == ::geteuid();
}

void MakeFolder(const fs::path& path, mode_t mode) {
    if (::mkdir(path.c_str(), 0700) != 0)
        throw std::system_error(errno, std::generic_category(), "mkdir " + path.string());
    ::chmod(path.c_str(), mode);
}

// Where run folders are looked for: the caller's temporary folder, and the
// places runtime folders go.
std::vector<fs::path> RunPlaces() {
    std::vector<fs::path> places;
    std::error_code ec;
    const fs::path tmp = fs::temp_directory_path(ec);
    if (!ec) places.push_back(tmp);
    places.emplace_back("/dev/shm");
    places.emplace_back("/tmp");
    return places;
}

// The mkdtemp pattern of this process's run folders in place.
std::string RunPattern(const fs::path& place) {
    return (place / (kRootStem + std::to_string(::getpid()) + "-XXXXXX")).string();
}

// The owner that a folder this process makes in place shows: its own user,
// except where the file system keeps no owners (NTFS, exFAT mounted for
// another user) and shows the mount's for every file.
uid_t OwnerShownIn(const fs::path& place) {
    // Named as a run is, so that a probe this process leaves when killed goes
    // at the next start.
    std::string probe = RunPattern(place);
    if (!::mkdtemp(probe.data())) return ::geteuid();
    struct stat st;
    const uid_t shown = ::stat(probe.c_str(), &st) == 0 ? st.st_uid : ::geteuid();
    ::rmdir(probe.c_str());
    return shown;
}

// Where a runtime folder goes when the run's own file system keeps no
// permission bits.
fs::path SharedMemoryPlace() {
    std::error_code ec;
    return fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::path("/tmp");
}

// Names home as HOME, with the XDG folders inside it, so that what Qt keeps for
// the user lands there; cache, where given, holds the caches instead. Before the
// application, whose settings fix their folders when first used.
void NameHome(const fs::path& home, const fs::path& cache = {}) {
    ::setenv("HOME", home.c_str(), 1);
    for (const auto& [variable, folder] : {std::pair{"XDG_CONFIG_HOME", ".config"}, std::pair{"XDG_DATA_HOME", ".local/share"},
                                           std::pair{"XDG_CACHE_HOME", ".cache"}, std::pair{"XDG_STATE_HOME", ".local/state"}})
        ::setenv(variable, (home / folder).c_str(), 1);
    if (!cache.empty()) ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
}

}  // namespace

std::set<fs::path> Listing(const std::vector<fs::path>& folders) {
    std::set<fs::path> found;
    std::vector<fs::path> open(folders.begin(), folders.end());
    while (!open.empty()) {
        const fs::path folder = std::move(open.back());
        open.pop_back();
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            found.insert(it->path());
            std::error_code type;
            if (it->symlink_status(type).type() == fs::file_type::directory) open.push_back(it->path());
        }
    }
    return found;
}

std::vector<fs::path> ClearDeadRuns() { return ClearDeadRuns(RunPlaces()); }

std::vector<fs::path> ClearDeadRuns(const std::vector<fs::path>& places) {
    std::vector<fs::path> removed;
    std::set<std::pair<dev_t, ino_t>> seen;
    for (const fs::path& place : places) {
        struct stat st;
        if (::stat(place.c_str(), &st) != 0 || !seen.insert({st.st_dev, st.st_ino}).second) continue;
        std::optional<uid_t> shown;
        std::error_code ec;
        for (fs::directory_iterator it(place, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (name.rfind(kRootStem, 0) != 0) continue;
            const pid_t pid = pid_t(std::atol(name.c_str() + std::char_traits<char>::length(kRootStem)));
            if (pid <= 0 || pid == ::getpid() || Alive(pid)) continue;
            struct stat run;
            if (::lstat(it->path().c_str(), &run) != 0 || !S_ISDIR(run.st_mode)) continue;
            if (run.st_uid != ::geteuid()) {
                // Another user's run stays, unless the file system cannot tell
                // whose it is: then a run that is dead and unlocked goes,
                // whoever made it, as this user's own killed run must.
                if (!shown) shown = OwnerShownIn(place);
                if (*shown == ::geteuid() || run.st_uid != *shown) continue;
            }
            // The lock tells a run that lives where its number does not (a
            // process of another PID namespace sharing the folder).
            const int fd = ::open(it->path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) continue;
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK) {
                std::error_code gone;
                RemoveAll(it->path(), gone);
                if (!fs::exists(it->path(), gone)) removed.push_back(it->path());
            }
            ::close(fd);
        }
    }
    return removed;
}

TestRun::Root TestRun::MakeRoot(const fs::path& in) {
    std::string pattern = RunPattern(in);
    if (!::mkdtemp(pattern.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    Root root{pattern, ::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (root.lock >= 0) ::flock(root.lock, LOCK_EX | LOCK_NB);
    return root;
}

TestRun::TestRun() {
    if (InsideAnotherRun()) {
        // Made as a test's folder is: inside the folder of the parent's test that
        // lives (the fixture's, in a death test), which goes with it whether or
        // not this process reaches its end.
        childHome_ = std::make_unique<TempFolder>("kvtest-home");
        NameHome(childHome_->path());
        return;
    }
    ClearDeadRuns();
    ::unsetenv("KVTEST_TEMP_FOLDER");
    // Throws where TMPDIR names no folder: the tests must not go somewhere the
    // caller did not ask for.
    const fs::path callers = fs::temp_directory_path();
    struct stat st;
    if (::stat(callers.c_str(), &st) != 0)
        throw std::system_error(errno, std::generic_category(), "stat " + callers.string());
    roots_.push_back(MakeRoot(callers));
    const fs::path root = roots_.back().path;
    // The run's TMPDIR lets other users as far as the caller's does (the tests
    // that act as other users give them a folder there).
    ::chmod(root.c_str(), (st.st_mode & S_IXOTH) ? 0711 : 0700);
    const fs::path tmp = root / "tmp", home = root / "home", cache = root / "cache";
    settings_ = root / "settings";
    MakeFolder(tmp, st.st_mode & 07777);
    for (const fs::path& folder : {home, cache, settings_}) MakeFolder(folder, 0700);
    fs::path runtime = root / "runtime";
    MakeFolder(runtime, 0700);
    if (!Private(runtime)) {
        // exFAT and NTFS show every folder open to all, which Qt refuses as a
        // runtime folder (and then makes its own in the temporary folder, for good).
        ::rmdir(runtime.c_str());
        roots_.push_back(MakeRoot(SharedMemoryPlace()));
        runtime = roots_.back().path / "runtime";
        MakeFolder(runtime, 0700);
    }
    ::setenv("TMPDIR", tmp.c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    // A cache holds only what any program may make again when it first needs it
    // (fontconfig's, where the system's is out of date): no test's leftover.
    NameHome(home, cache);
    ::setenv(kRunNamed, (std::to_string(::getpid()) + ":" + root.string()).c_str(), 1);
    watched_ = {{"HOME", home}, {"TMPDIR", tmp}, {"runtime folder", runtime}};
}

bool TestRun::Close() {
    bool clean = true;
    if (Own()) {
        const std::set<fs::path> left = Listing({watched_[1].second, watched_[2].second});
        if (!left.empty()) {
            clean = false;
            std::fprintf(stderr, "[ LEFTOVER ] outside the tests, in the run's TMPDIR or runtime folder:\n");
            for (const fs::path& p : left) std::fprintf(stderr, "  %s\n", p.c_str());
        }
    }
    childHome_.reset();
    std::vector<fs::path> folders;
    for (Root& root : roots_) folders.push_back(root.path);
    for (const fs::path& folder : folders) {
        std::error_code ec;
        RemoveAll(folder, ec);
        if (ec || fs::exists(folder, ec)) {
            clean = false;
            std::fprintf(stderr, "[ LEFTOVER ] could not remove %s: %s\n", folder.c_str(), ec.message().c_str());
        }
    }
    for (Root& root : roots_)
        if (root.lock >= 0) ::close(std::exchange(root.lock, -1));
    roots_.clear();
    return clean;
}

TestRun::~TestRun() {
    if (Own()) Close();
}

std::vector<fs::path> LeftoverCheck::Folders() const {
    std::vector<fs::path> folders;
    for (const auto& [what, folder] : watched_) folders.push_back(folder);
    return folders;
}

void LeftoverCheck::OnTestStart(const ::testing::TestInfo&) { before_ = Listing(Folders()); }

void LeftoverCheck::OnTestEnd(const ::testing::TestInfo& test) {
    const std::set<fs::path> after = Listing(Folders());
    std::vector<fs::path> left;
    for (const fs::path& p : after)
        if (!before_.count(p)) left.push_back(p);
    if (left.empty()) return;
    std::string told;
    for (const auto& [what, folder] : watched_) {
        std::string here;
        for (const fs::path& p : left)
            if (p.native().rfind(folder.native() + "/", 0) == 0) here += "\n  " + p.string();
        if (!here.empty()) told += "\nin the run's " + what + " (" + folder.string() + "):" + here;
    }
    // At the test's own line: the listener's is of no help.
    ADD_FAILURE_AT(test.file() ? test.file() : "", test.line()) << "the test left behind what it made" << told;
    // Only the outermost of what is new, so that the next test starts clean.
    for (const fs::path& p : left)
        if (!after.count(p.parent_path()) || before_.count(p.parent_path())) {
            std::error_code ec;
            RemoveAll(p, ec);
        }
}

}  // namespace kvtest
