#include "support/helpers/test_run.h"

#include "support/helpers/temp_folder.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace kvtest {

namespace {

namespace fs = std::filesystem;

constexpr const char* kRunNamed = "KVTEST_RUN";  // "pid:path"
constexpr const char* kRootStem = "kvtest-run-";

TestRun* current = nullptr;  // the run this process made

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

// Whether the open folder fd is this user's and shows mode after fchmod to it:
// file systems that keep no permission bits show every folder open to all.
bool TakesMode(int fd, mode_t mode) {
    struct stat st;
    return ::fchmod(fd, mode) == 0 && ::fstat(fd, &st) == 0 && (st.st_mode & 07777) == mode &&
           st.st_uid == ::geteuid();
}

// Makes the folder path in the open folder parent, the runner's alone (0700)
// or of mode, whatever the umask; throws where it cannot be made. Whether the
// folder shows so, as Qt requires of a runtime folder.
bool MakeFolder(int parent, const fs::path& path, mode_t mode = 0700) {
    const std::string name = path.filename().string();
    if (::mkdirat(parent, name.c_str(), 0700) != 0)
        throw std::system_error(errno, std::generic_category(), "mkdir " + path.string());
    const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "open " + path.string());
    const bool shows = TakesMode(fd, mode);
    ::close(fd);
    return shows;
}

// Whether a user of none of the tests' groups reaches folder by its path but
// cannot list the folder hidden: tried as that user in a child process, which
// only the superuser can start.
bool StrangerReachesOnly(const fs::path& folder, const fs::path& hidden) {
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
        constexpr uid_t kStranger = 4299;
        const bool only = ::setgroups(0, nullptr) == 0 && ::setresgid(kStranger, kStranger, kStranger) == 0 &&
                          ::setresuid(kStranger, kStranger, kStranger) == 0 && ::access(folder.c_str(), X_OK) == 0 &&
                          ::access(hidden.c_str(), R_OK) != 0 && errno == EACCES;
        ::_exit(only ? 0 : 1);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A name nobody can guess: 128 random bits; empty where the system gives none.
std::string RandomName() {
    unsigned char bits[16];
    if (::getrandom(bits, sizeof bits, 0) != ssize_t(sizeof bits)) return {};
    std::string name;
    for (const unsigned char b : bits) {
        name += "0123456789abcdef"[b >> 4];
        name += "0123456789abcdef"[b & 15];
    }
    return name;
}

// The system's shared temporary folders, where run folders go besides the
// caller's: that of a runtime folder, and that of a folder other users reach.
const char* const kSharedPlaces[] = {"/tmp", "/var/tmp", "/dev/shm"};

// Where run folders are looked for: the caller's temporary folder, and the
// shared ones.
std::vector<fs::path> RunPlaces() {
    std::vector<fs::path> places;
    std::error_code ec;
    const fs::path tmp = fs::temp_directory_path(ec);
    if (!ec) places.push_back(tmp);
    places.insert(places.end(), std::begin(kSharedPlaces), std::end(kSharedPlaces));
    return places;
}

// The mkdtemp pattern of this process's run folders in place.
std::string RunPattern(const fs::path& place) {
    return (place / (kRootStem + std::to_string(::getpid()) + "-XXXXXX")).string();
}

// The owner that a folder this process makes in place shows: its own user,
// except where the file system keeps no owners (NTFS, exFAT mounted for
// another user) and shows the mount's for every file.
uid_t OwnerShownIn(int place, const fs::path& path) {
    // Named as a run is, so that a probe this process leaves when killed goes
    // at the next start.
    std::string probe = RunPattern(path);
    if (!::mkdtemp(probe.data())) return ::geteuid();
    const std::string name = fs::path(probe).filename().string();
    struct stat st;
    const uid_t shown = ::fstatat(place, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ? st.st_uid : ::geteuid();
    ::unlinkat(place, name.c_str(), AT_REMOVEDIR);
    return shown;
}

// Where a runtime folder goes when the run's own file system keeps no
// permission bits: the first of /dev/shm and /tmp that is a SafePlace.
fs::path SharedMemoryPlace() {
    std::string why, told;
    for (const char* shared : {"/dev/shm", "/tmp"}) {
        if (fs::path place = SafePlace(shared, &why); !place.empty()) return place;
        told += "\n  " + why;
    }
    throw std::runtime_error("TMPDIR's file system keeps no permission bits, which a runtime folder needs, and "
                             "neither /dev/shm nor /tmp serves in its stead:" + told);
}

// What the mount table tells of a FUSE file system.
struct FuseMount {
    long user = -1;  // the user whose program serves it
    bool allowOther = false, defaultPermissions = false;
};

// The FUSE file system on the device dev, from the mount table mounts (as
// /proc/self/mountinfo); none where dev is of another kind.
std::optional<FuseMount> FuseMountOf(dev_t dev, const fs::path& mounts) {
    const std::string id = std::to_string(major(dev)) + ":" + std::to_string(minor(dev));
    std::ifstream table(mounts);
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string mountId, parentId, device;
        const std::size_t dash = line.find(" - ");
        if (!(fields >> mountId >> parentId >> device) || device != id || dash == std::string::npos) continue;
        std::istringstream tail(line.substr(dash + 3));
        std::string type, source, options;
        tail >> type >> source >> options;
        if (type != "fuse" && type != "fuseblk" && type.rfind("fuse.", 0) != 0) return std::nullopt;
        FuseMount fuse;
        std::istringstream list(options);
        for (std::string option; std::getline(list, option, ',');) {
            if (option == "allow_other") fuse.allowOther = true;
            if (option == "default_permissions") fuse.defaultPermissions = true;
            if (option.rfind("user_id=", 0) == 0) fuse.user = std::atol(option.c_str() + 8);
        }
        return fuse;
    }
    return std::nullopt;
}

// Why other users may rename what the folder at holds (seen as st), on a file
// system of its own kind; empty where none may. *closed tells where nobody else
// reaches anything in it.
std::string OthersMayRenameIn(const fs::path& at, const struct stat& st, const fs::path& mounts, bool* closed) {
    const auto ours = [me = ::geteuid()](long uid) { return uid == 0 || uid == long(me); };
    if (const std::optional<FuseMount> fuse = FuseMountOf(st.st_dev, mounts)) {
        if (!ours(fuse->user))
            return at.string() + " lies on a FUSE file system that user " + std::to_string(fuse->user) +
                   "'s program serves, which decides what it holds";
        if (!fuse->allowOther) {  // nobody but its user enters it
            *closed = true;
            return {};
        }
        if (!fuse->defaultPermissions)
            return at.string() + " lies on a FUSE file system that other users enter (allow_other) and whose own "
                                 "program, not the permission bits it shows, decides who may rename what (no "
                                 "default_permissions)";
    }
    if (!ours(st.st_uid))
        return at.string() + " is user " + std::to_string(st.st_uid) + "'s, who may rename anything in it";
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) && !(st.st_mode & S_ISVTX)) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", unsigned(st.st_mode & 07777));
        return "users besides its owner may write in " + at.string() + " (mode " + mode +
               "), which is not sticky: they may rename anything in it";
    }
    *closed = !(st.st_mode & (S_IXGRP | S_IXOTH));
    return {};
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

fs::path SafePlace(const fs::path& place, std::string* why, const fs::path& mounts) {
    std::error_code ec;
    const fs::path real = fs::canonical(place, ec);
    if (ec) {
        *why = place.string() + ": " + ec.message();
        return {};
    }
    // From the root down: once a folder on the way is found to be renamed in by
    // nobody else, what it holds on the way stays as found.
    fs::path at;
    for (const fs::path& part : real) {
        at /= part;
        struct stat st;
        if (::lstat(at.c_str(), &st) != 0) {
            *why = at.string() + ": " + std::strerror(errno);
            return {};
        }
        if (!S_ISDIR(st.st_mode)) {
            *why = at.string() + " is not a folder";
            return {};
        }
        bool closed = false;
        *why = OthersMayRenameIn(at, st, mounts, &closed);
        if (!why->empty()) return {};
        if (closed) break;
    }
    return real;
}

std::vector<fs::path> ClearDeadRuns() { return ClearDeadRuns(RunPlaces()); }

std::vector<fs::path> ClearDeadRuns(const std::vector<fs::path>& places) {
    std::vector<fs::path> removed;
    std::set<std::pair<dev_t, ino_t>> seen;
    for (const fs::path& place : places) {
        // The place as named (TMPDIR may lie behind a link); each run in it is
        // taken through what is open, never by a path another user could change.
        const int at = ::open(place.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (at < 0) continue;
        struct stat st;
        if (::fstat(at, &st) != 0 || !seen.insert({st.st_dev, st.st_ino}).second) {
            ::close(at);
            continue;
        }
        std::error_code unlisted;
        std::optional<uid_t> shown;
        for (const std::string& name : EntryNames(at, unlisted)) {
            if (name.rfind(kRootStem, 0) != 0) continue;
            const pid_t pid = pid_t(std::atol(name.c_str() + std::char_traits<char>::length(kRootStem)));
            if (pid <= 0 || pid == ::getpid() || Alive(pid)) continue;
            const int fd = ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) continue;
            struct stat run;
            bool go = ::fstat(fd, &run) == 0;
            if (go && run.st_uid != ::geteuid()) {
                // Another user's run stays, unless the file system cannot tell
                // whose it is: then a run that is dead and unlocked goes,
                // whoever made it, as this user's own killed run must.
                if (!shown) shown = OwnerShownIn(at, place);
                go = *shown != ::geteuid() && run.st_uid == *shown;
            }
            // The lock tells a run that lives where its number does not (a
            // process of another PID namespace sharing the folder).
            if (go && (::flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK)) {
                std::error_code ec;
                RemoveInside(fd, ec);
                if (RemoveFolderStillNamed(at, name, fd, ec)) removed.push_back(place / name);
            }
            ::close(fd);
        }
        ::close(at);
    }
    return removed;
}

TestRun::Root TestRun::MakeRoot(const fs::path& in, mode_t mode) {
    std::string pattern = RunPattern(in);
    if (!::mkdtemp(pattern.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    Root root{pattern, ::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
    if (root.lock < 0) throw std::system_error(errno, std::generic_category(), "open " + pattern);
    // The runner's alone (or of the mode asked), whatever the umask: nobody
    // else may put anything in the run's folders, or turn what is there into
    // something else.
    ::fchmod(root.lock, mode);
    ::flock(root.lock, LOCK_EX | LOCK_NB);
    return root;
}

namespace {

// Empties the run folder path through lock, the folder held open, and removes
// it only where its name still names that folder; closes lock.
void RemoveRoot(const fs::path& path, int& lock, std::error_code& ec) {
    RemoveInside(lock, ec);
    const int parent = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (!ec && parent >= 0) RemoveFolderStillNamed(parent, path.filename().string(), lock, ec);
    if (parent >= 0) ::close(parent);
    ::close(std::exchange(lock, -1));
}

}  // namespace

fs::path TestRun::Reachable(std::string* why) {
    if (!current) {
        *why = "this process made no test run of its own";
        return {};
    }
    return current->MakeReachable(why);
}

fs::path TestRun::MakeReachable(std::string* why) {
    if (!reachable_.empty() || !unreachable_.empty()) {
        *why = unreachable_;
        return reachable_;
    }
    if (::geteuid() != 0) {
        *why = "only the superuser can act as other users";
        return {};
    }
    // The run's other folders are its runner's alone, and the caller's
    // temporary folder may lie in a folder of the caller's alone: a run folder
    // of its own, in the first place other users pass through. They see its
    // name but can neither list it nor add to it, so they never come upon the
    // folder inside, nor a test's folder there: nothing they do reaches a test.
    // Named as a run is, it goes in the sweep where the run is killed.
    std::string tried;
    std::vector<fs::path> places = {callers_};
    places.insert(places.end(), std::begin(kSharedPlaces), std::end(kSharedPlaces));
    for (const fs::path& named : places) {
        tried += (tried.empty() ? "" : ", ") + named.string();
        // Not where another user may rename what is there: they could put a
        // folder of theirs under the run folder's name.
        std::string unsafe;
        const fs::path place = SafePlace(named, &unsafe);
        if (place.empty()) continue;
        Root root;
        try {
            root = MakeRoot(place, 0711);
            const std::string name = RandomName();
            const fs::path folder = root.path / name;
            if (!name.empty() && TakesMode(root.lock, 0711) && MakeFolder(root.lock, folder, 0711) &&
                StrangerReachesOnly(folder, root.path)) {
                roots_.push_back(root);
                return reachable_ = folder;
            }
        } catch (const std::system_error&) {
        }
        if (root.lock >= 0) {
            std::error_code ec;
            RemoveRoot(root.path, root.lock, ec);
        }
    }
    *why = unreachable_ = "other users can reach no folder this run makes in any of " + tried;
    return {};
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
    // Throws where TMPDIR names no folder: the tests must not go somewhere the
    // caller did not ask for.
    const fs::path named = fs::temp_directory_path();
    std::string why;
    callers_ = SafePlace(named, &why);
    if (callers_.empty()) {
        const char* tmpdir = std::getenv("TMPDIR");
        throw std::runtime_error(
            (tmpdir && *tmpdir ? "TMPDIR (" + named.string() + ")" : "TMPDIR is not set, and " + named.string()) +
            " is no place for the test run's folders: " + why +
            ". Another user could take the run's folder away and put folders of theirs under its name, and the "
            "tests' files would be made in them. Set TMPDIR to a folder of your own that only you may write in, "
            "e.g. mkdir -m 700 ~/tmp && export TMPDIR=~/tmp");
    }
    ClearDeadRuns();
    ::unsetenv("KVTEST_TEMP_FOLDER");
    roots_.push_back(MakeRoot(callers_));
    current = this;
    const fs::path root = roots_.back().path;
    const int at = roots_.back().lock;
    // Every folder of the run is the runner's alone (0700), whatever the caller's
    // TMPDIR lets others do: tests that act as other users make their folders
    // in the one Reachable makes.
    const fs::path tmp = root / "tmp", home = root / "home", cache = root / "cache";
    settings_ = root / "settings";
    for (const fs::path& folder : {tmp, home, cache, settings_}) MakeFolder(at, folder);
    fs::path runtime = root / "runtime";
    if (!MakeFolder(at, runtime)) {
        // exFAT and NTFS show every folder open to all, which Qt refuses as a
        // runtime folder (and then makes its own in the temporary folder, for good).
        ::unlinkat(at, "runtime", AT_REMOVEDIR);
        roots_.push_back(MakeRoot(SharedMemoryPlace()));
        runtime = roots_.back().path / "runtime";
        MakeFolder(roots_.back().lock, runtime);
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
    for (Root& root : roots_) {
        std::error_code ec;
        RemoveRoot(root.path, root.lock, ec);
        std::error_code there;
        if (ec || fs::exists(root.path, there)) {
            clean = false;
            std::fprintf(stderr, "[ LEFTOVER ] could not remove %s: %s\n", root.path.c_str(),
                         ec ? ec.message().c_str() : "it is still there");
        }
    }
    roots_.clear();
    reachable_.clear();
    if (current == this) current = nullptr;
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

namespace {

std::map<std::string, std::string> Environment() {
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const std::size_t equals = text.find('=');
        if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
    return variables;
}

// What a test changed in the process's environment, each variable as it was
// and as it is; named again as it was, so that the next test starts as this
// one did.
std::string PutBack(const std::map<std::string, std::string>& was) {
    const std::map<std::string, std::string> now = Environment();
    std::string told;
    for (const auto& [name, value] : was) {
        const auto it = now.find(name);
        if (it != now.end() && it->second == value) continue;
        told += "\n  " + name + ": was \"" + value + "\", " +
                (it == now.end() ? "now unset" : "now \"" + it->second + "\"");
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    for (const auto& [name, value] : now)
        if (!was.count(name)) {
            told += "\n  " + name + ": was unset, now \"" + value + "\"";
            ::unsetenv(name.c_str());
        }
    return told;
}

}  // namespace

void LeftoverCheck::OnTestStart(const ::testing::TestInfo&) {
    before_ = Listing(Folders());
    environment_ = Environment();
}

void LeftoverCheck::OnTestEnd(const ::testing::TestInfo& test) {
    if (const std::string changed = PutBack(environment_); !changed.empty())
        ADD_FAILURE_AT(test.file() ? test.file() : "", test.line())
            << "the test left the process's environment changed (kvtest::ScopedEnv gives a variable back):"
            << changed;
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
