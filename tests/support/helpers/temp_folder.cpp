#include "support/helpers/temp_folder.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace kvtest {

namespace {

constexpr const char* kNamed = "KVTEST_TEMP_FOLDER";  // "pid:path"

// Where a new folder goes: in the live folder of the process this one was started
// from, where the environment names one, else in the environment's temporary
// folder (which throws where TMPDIR names no folder: a test must not fall back
// to somewhere the caller did not ask for). The parent's folder is taken when
// the process first asks, and kept: the process's own folders then name
// themselves to its children in the environment, and a child that runs the test
// main again makes its home first, whose name must not send the folders made
// after it (the fixture's, in a death test) out of the parent's into TMPDIR,
// where a child that never reaches its destructors would leave them. A process
// forked from this one asks afresh, and finds this one's folder named.
std::filesystem::path Base() {
    static pid_t askedBy = 0;
    static std::filesystem::path parent;
    if (askedBy != ::getpid()) {
        askedBy = ::getpid();
        parent.clear();
        if (const char* named = std::getenv(kNamed)) {
            const std::string value = named;
            const std::size_t colon = value.find(':');
            std::error_code ec;
            if (colon != std::string::npos && value.substr(0, colon) != std::to_string(askedBy) &&
                std::filesystem::is_directory(value.substr(colon + 1), ec))
                parent = value.substr(colon + 1);
        }
    }
    return parent.empty() ? std::filesystem::temp_directory_path() : parent;
}

// A folder of this user's that a test closed to its owner (no read or search
// permission), opened for its entries: taken by its place alone (O_PATH) and
// given the owner's permissions through the descriptor's own name in /proc,
// which no other user can point elsewhere meanwhile; -1 where it is not this
// user's or stays closed.
int OpenClosedFolder(int parent, const char* name) {
    const int place = ::openat(parent, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (place < 0) return -1;
    struct stat st;
    int fd = -1;
    if (::fstat(place, &st) == 0 && st.st_uid == ::geteuid() &&
        ::chmod(("/proc/self/fd/" + std::to_string(place)).c_str(), 0700) == 0)
        fd = ::openat(place, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(place);
    return fd;
}

std::function<void(int, const char*)> beforeFolderOpens;

// Removes the entry name of the open folder parent, with everything in it. No
// link is followed and nothing is taken by a path another user could change
// meanwhile: a folder is opened without following a link, its entries removed
// relative to it, and only what is open has its mode changed.
void RemoveEntry(int parent, const char* name, std::error_code& ec) {
    struct stat st;
    if (::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT && !ec) ec.assign(errno, std::generic_category());
        return;
    }
    if (!S_ISDIR(st.st_mode)) {
        if (::unlinkat(parent, name, 0) != 0 && errno != ENOENT && !ec) ec.assign(errno, std::generic_category());
        return;
    }
    if (beforeFolderOpens) beforeFolderOpens(parent, name);
    int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == EACCES) fd = OpenClosedFolder(parent, name);
    if (fd >= 0) {
        RemoveInside(fd, ec);
        ::close(fd);
    }
    if (::unlinkat(parent, name, AT_REMOVEDIR) != 0 && errno != ENOENT && !ec)
        ec.assign(errno, std::generic_category());
}

// Makes an empty file; true when it is there.
bool MakeFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

// Whether mode is what stat shows of path after chmod.
bool TakesMode(const std::string& path, mode_t mode) {
    struct stat st;
    return ::chmod(path.c_str(), mode) == 0 && ::stat(path.c_str(), &st) == 0 && (st.st_mode & 07777) == mode;
}

// Tries need on a file in a scratch folder of its own: a call that fails, or
// succeeds and changes nothing (as chmod on exFAT), is a no.
bool Try(Need need, const std::string& dir) {
    const std::string file = dir + "/f";
    if (!MakeFile(file)) return false;
    struct stat st;
    switch (need) {
        case Need::HardLinks:
            return ::link(file.c_str(), (dir + "/g").c_str()) == 0;
        case Need::SymbolicLinks: {
            const std::string link = dir + "/l";
            return ::symlink("f", link.c_str()) == 0 && ::lstat(link.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
        }
        case Need::PermissionBits:
            return TakesMode(file, 0640) && TakesMode(file, 0400);
        case Need::StickyFolders: {
            const std::string folder = dir + "/s";
            return ::mkdir(folder.c_str(), 0700) == 0 && TakesMode(folder, 01777);
        }
        case Need::NamedPipes: {
            const std::string pipe = dir + "/p";
            return ::mkfifo(pipe.c_str(), 0600) == 0 && ::lstat(pipe.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
        }
        case Need::Ownership:
            return ::chown(file.c_str(), 12345, 12345) == 0 && ::stat(file.c_str(), &st) == 0 && st.st_uid == 12345 &&
                   st.st_gid == 12345;
        case Need::AnyNameCharacter: {
            const std::string odd = dir + "/a\\b*?\"<>|:\t\n\x01.x";
            return MakeFile(odd) && ::stat(odd.c_str(), &st) == 0;
        }
        case Need::CaseSensitiveNames:
            return MakeFile(dir + "/F");
        case Need::NamesOf255Bytes: {
            std::string name;  // 85 characters of three bytes each
            for (int i = 0; i < 85; ++i) name += "\u30B0";
            return MakeFile(dir + "/" + name) && !MakeFile(dir + "/a" + name) && errno == ENAMETOOLONG;
        }
        case Need::SettingTimes: {
            const struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
            return ::utimensat(AT_FDCWD, file.c_str(), times, 0) == 0 && ::stat(file.c_str(), &st) == 0 &&
                   st.st_mtim.tv_sec == 1000000000;
        }
        case Need::ExchangingNames: {
            const std::string other = dir + "/o";
            return MakeFile(other) && ::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, other.c_str(), RENAME_EXCHANGE) == 0;
        }
        case Need::DeepFolders: {
            // 24 folders of 200 bytes: 4,824 bytes below the scratch folder. A
            // FUSE daemon that reaches its files by their full names refuses them
            // past its own limit, however the caller names them.
            const std::string level(200, 'd');
            int at = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            for (int depth = 0; depth < 24 && at >= 0; ++depth) {
                const int next = ::mkdirat(at, level.c_str(), 0700) == 0
                                     ? ::openat(at, level.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                                     : -1;
                ::close(at);
                at = next;
            }
            if (at < 0) return false;
            ::close(at);
            return true;
        }
    }
    return false;
}

bool Probe(Need need) {
    std::string pattern;
    try {
        pattern = (Base() / "kvtest-probe-XXXXXX").string();
    } catch (const std::filesystem::filesystem_error&) {
        return false;
    }
    if (!::mkdtemp(pattern.data())) return false;
    const bool can = Try(need, pattern);
    RemoveAll(pattern);
    return can;
}

}  // namespace

bool FolderCan(Need need) {
    static std::mutex mutex;
    static std::optional<bool> known[int(Need::DeepFolders) + 1];
    const std::lock_guard<std::mutex> lock(mutex);
    std::optional<bool>& can = known[int(need)];
    if (!can) can = Probe(need);
    return *can;
}

std::string WhyNot(Need need) {
    std::string where;
    try {
        where = Base().string();
    } catch (const std::filesystem::filesystem_error&) {
        return "there is no temporary folder to try it in";
    }
    const std::string fs = "the file system of the temporary folder (" + where + ") ";
    switch (need) {
        case Need::HardLinks: return fs + "makes no hard links";
        case Need::SymbolicLinks: return fs + "makes no symbolic links";
        case Need::PermissionBits:
            return fs + "keeps no permission bits (chmod changes nothing, or is refused where every file shows as "
                        "another user's)";
        case Need::StickyFolders: return fs + "keeps no sticky bit on a folder";
        case Need::NamedPipes: return fs + "makes no named pipes";
        case Need::Ownership:
            if (::geteuid() != 0) return "only the superuser can give files to other users";
            return fs + "gives no file to another user (chown)";
        case Need::AnyNameCharacter: return fs + "takes no names with \\ * ? \" < > | : or control characters";
        case Need::CaseSensitiveNames: return fs + "does not tell names apart by case";
        case Need::NamesOf255Bytes: return fs + "limits a name otherwise than to 255 bytes (exFAT: to 255 characters)";
        case Need::SettingTimes:
            return fs + "keeps no times this user sets on a file (only a file's owner may, and a file system without "
                        "owners shows every file as another user's)";
        case Need::ExchangingNames: return fs + "makes no exchange of two names (RENAME_EXCHANGE)";
        case Need::DeepFolders:
            return fs + "makes no folder whose full name is longer than the system takes (PATH_MAX), even made in "
                        "the folder above held open (a FUSE daemon that reaches files by their full names)";
    }
    return fs + "lacks what the test needs";
}

bool PartCan(Need need) {
    if (FolderCan(need)) return true;
    std::printf("[ left out ] a part of the test: %s\n", WhyNot(need).c_str());
    return false;
}

std::uint64_t FreeBytes(const std::filesystem::path& path) {
    struct statvfs st;
    if (::statvfs(path.c_str(), &st) != 0) return std::numeric_limits<std::uint64_t>::max();
    return std::uint64_t(st.f_bavail) * st.f_frsize;
}

void SetBeforeFolderOpens(std::function<void(int parent, const char* name)> hook) {
    beforeFolderOpens = std::move(hook);
}

void RemoveInside(int folder, std::error_code& ec) {
    struct stat st;
    if (::fstat(folder, &st) != 0) {
        ec.assign(errno, std::generic_category());
        return;
    }
    // Closed to everyone else first: what is in it can then be changed by no
    // other user while it is emptied (nor added to).
    if (st.st_uid == ::geteuid() && (st.st_mode & 07777) != 0700) ::fchmod(folder, 0700);
    for (const std::string& name : EntryNames(folder, ec)) RemoveEntry(folder, name.c_str(), ec);
}

std::vector<std::string> EntryNames(int folder, std::error_code& ec) {
    std::vector<std::string> names;
    const int listed = ::dup(folder);
    if (listed < 0) {
        ec.assign(errno, std::generic_category());
        return names;
    }
    DIR* dir = ::fdopendir(listed);
    if (!dir) {
        ec.assign(errno, std::generic_category());
        ::close(listed);
        return names;
    }
    while (const dirent* entry = ::readdir(dir))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) names.push_back(entry->d_name);
    ::closedir(dir);
    return names;
}

bool RemoveFolderStillNamed(int parent, const std::string& name, int folder, std::error_code& ec) {
    struct stat held, named;
    if (::fstat(folder, &held) != 0 || ::fstatat(parent, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        named.st_dev != held.st_dev || named.st_ino != held.st_ino)
        return false;
    if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0) return true;
    ec.assign(errno, std::generic_category());
    return false;
}

void RemoveAll(const std::filesystem::path& path, std::error_code& ec) {
    ec.clear();
    // The folder path lies in is taken as named (TMPDIR may lie behind a link);
    // nothing below it is.
    const std::filesystem::path named = path.has_filename() ? path : path.parent_path();
    const std::filesystem::path parent = named.has_parent_path() ? named.parent_path() : ".";
    const int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT) ec.assign(errno, std::generic_category());
        return;
    }
    RemoveEntry(fd, named.filename().c_str(), ec);
    ::close(fd);
}

void RemoveAll(const std::filesystem::path& path) {
    std::error_code ec;
    RemoveAll(path, ec);
    if (ec) ADD_FAILURE() << "left behind: " << path << " (" << ec.message() << ")";
}

std::FILE* TempFile() {
    std::string pattern = (Base() / "kvtest-file-XXXXXX").string();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) return nullptr;
    ::unlink(pattern.c_str());
    std::FILE* f = ::fdopen(fd, "w+b");
    if (!f) ::close(fd);
    return f;
}

TempFolder::TempFolder(const std::string& stem) : TempFolder(stem, Base()) {}

TempFolder::TempFolder(const std::string& stem, const std::filesystem::path& in) {
    std::string pattern = (in / (stem + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    path_ = pattern;
    named_.emplace(kNamed, std::to_string(::getpid()) + ":" + pattern);
}

TempFolder::~TempFolder() {
    named_.reset();
    RemoveAll(path_);
}

}  // namespace kvtest
