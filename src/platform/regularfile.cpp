#include "platform/fileops.h"
#include "platform/largealloc.h"
#include "platform/safefile.h"
#include "platform/savesteps.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

namespace kv {

namespace fo = fileops;

namespace savesteps {

int RegularOnly(int fd) {
    if (fd < 0) return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        fo::Close(fd);
        errno = EINVAL;
        return -1;
    }
    // Reads and writes of a regular file wait for the disk as usual.
    (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

int OpenRegularAt(const NameIn& at, int access) {
    return RegularOnly(fo::OpenAt(at.folder, at.name.c_str(), access | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
}

}  // namespace savesteps

using savesteps::RegularOnly;

int OpenRegularFileDescriptor(const std::string& path, int access) {
    return RegularOnly(fo::Open(path.c_str(), access | O_NONBLOCK | O_CLOEXEC));
}

std::FILE* OpenRegularFile(const std::string& path) {
    const int fd = OpenRegularFileDescriptor(path);
    if (fd < 0) return nullptr;
    std::FILE* f = ::fdopen(fd, "rb");
    if (!f) fo::Close(fd);
    return f;
}

FileReadStatus ReadRegularFile(const std::string& path, std::string& out, std::size_t limit) {
    out.clear();
    const int fd = OpenRegularFileDescriptor(path);
    if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? FileReadStatus::Missing : FileReadStatus::Refused;
    struct stat st;
    if (::fstat(fd, &st) != 0 || std::size_t(st.st_size) > limit) {
        fo::Close(fd);
        return FileReadStatus::Refused;
    }
    // Read in one piece into room of the file's size (one more byte tells a
    // file that grew meanwhile, which is read on in chunks).
    std::size_t size = std::size_t(st.st_size) + 1;
    out.reserve(size);
    AdviseHugePages(out.data(), size);
    out.resize(size);
    std::size_t have = 0;
    bool ok = true;
    for (;;) {
        if (have == out.size()) {
            if (out.size() > limit) {
                ok = false;
                break;
            }
            out.resize(std::min(out.size() * 2, limit == std::size_t(-1) ? limit : limit + 1));
        }
        const ssize_t n = ::read(fd, out.data() + have, out.size() - have);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0) break;
        have += std::size_t(n);
    }
    fo::Close(fd);
    if (!ok || have > limit) {
        out.clear();
        return FileReadStatus::Refused;
    }
    out.resize(have);
    return FileReadStatus::Ok;
}

bool ReadWholeFile(const std::string& path, std::string& out) {
    return ReadRegularFile(path, out) == FileReadStatus::Ok;
}

namespace {

constexpr int kMostLinks = 40;  // as many as the system follows

// Whether the system's rule against links planted by others (protected_symlinks)
// keeps it from following a link of status link in a folder of status folder:
// in a folder with the sticky bit that everyone may write, only the user's own
// links and those of the folder's owner are followed. Applied whatever the
// system is set to: a link another user put in /tmp is theirs to point anywhere.
bool AnothersLink(const struct stat& folder, const struct stat& link) {
    return (folder.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH) && link.st_uid != ::geteuid() &&
           link.st_uid != folder.st_uid;
}

// How a walk of a name, link by link, ended.
enum class Walked {
    File,          // every part is there: the name is the file's own (or the folder's)
    Missing,       // all but the last part: the name is where that file would be made
    Unresolved,    // a folder on the way is missing, no folder, or cannot be entered
    Loop,          // more links than the system follows
    AnothersLink,  // a link the rule above keeps from being followed: the name is the link's own
};

struct Walk {
    Walked how = Walked::Unresolved;
    std::string name;
    bool followed = false;  // a link was followed on the way
};

// A folder held while the walk stands in it.
class HeldFolder {
public:
    HeldFolder() = default;
    ~HeldFolder() { Take(-1); }
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;
    int get() const { return fd_; }
    bool Take(int fd) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
        return fd_ >= 0;
    }

private:
    int fd_ = -1;
};

int HoldFolder(int at, const char* name) { return ::openat(at, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); }

// Puts the parts of path in front of those still to walk ("" and "." drop out).
void PutInFront(std::deque<std::string>* parts, const std::string& path) {
    std::deque<std::string> more;
    for (std::size_t at = 0; at <= path.size();) {
        const std::size_t slash = std::min(path.find('/', at), path.size());
        const std::string part = path.substr(at, slash - at);
        if (!part.empty() && part != ".") more.push_back(part);
        at = slash + 1;
    }
    parts->insert(parts->begin(), more.begin(), more.end());
}

std::string Joined(const std::string& folder, const std::string& part, const std::deque<std::string>& rest) {
    std::string name = folder + "/" + part;
    for (const std::string& r : rest) name += "/" + r;
    return name;
}

// Where the walk starts: the root, or for a relative name the working folder,
// by its own name.
bool StartWalk(const std::string& path, std::string* at, HeldFolder* folder) {
    if (!path.empty() && path.front() == '/') return folder->Take(HoldFolder(AT_FDCWD, "/"));
    char* here = ::getcwd(nullptr, 0);
    if (!here) return false;
    *at = std::strcmp(here, "/") == 0 ? "" : here;
    std::free(here);
    return folder->Take(HoldFolder(AT_FDCWD, "."));
}

// Reads the link named part in folder (of status link) into *to, where the rule
// above lets it be followed: Walked::File; else why not.
Walked ReadLink(int folder, const std::string& part, const struct stat& link, std::string* to) {
    struct stat here;
    if (::fstat(folder, &here) != 0) return Walked::Unresolved;
    if (AnothersLink(here, link)) return Walked::AnothersLink;
    to->assign(std::size_t(link.st_size > 0 ? link.st_size : 255) + 1, '\0');
    const ssize_t n = ::readlinkat(folder, part.c_str(), to->data(), to->size());
    if (n <= 0 || std::size_t(n) >= to->size()) return Walked::Unresolved;
    to->resize(std::size_t(n));
    return Walked::File;
}

// Walks path part by part as the system walks it, each link judged before it
// is followed, from folder to folder held (so that no name grows longer than
// the system takes). The name it names always leads through real folders.
Walk WalkLinks(const std::string& path) {
    Walk w;
    std::deque<std::string> parts;
    PutInFront(&parts, path);
    std::string at;  // the folder reached, by its own name ("" for the root)
    HeldFolder folder;
    if (!StartWalk(path, &at, &folder)) return w;
    for (int links = 0; !parts.empty();) {
        const std::string part = parts.front();
        parts.pop_front();
        struct stat st;
        if (part == "..") {
            if (!at.empty() && !folder.Take(HoldFolder(folder.get(), ".."))) return w;
            at = at.substr(0, at.empty() ? 0 : at.rfind('/'));
        } else if (::fstatat(folder.get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            w.how = parts.empty() && errno == ENOENT ? Walked::Missing : Walked::Unresolved;
            w.name = Joined(at, part, parts);
            return w;
        } else if (S_ISLNK(st.st_mode)) {
            std::string to;
            const Walked read = ++links > kMostLinks ? Walked::Loop : ReadLink(folder.get(), part, st, &to);
            if (read != Walked::File) {
                w.how = read;
                w.name = at + "/" + part;
                return w;
            }
            PutInFront(&parts, to);
            w.followed = true;
            if (to.front() == '/') {
                at.clear();
                if (!folder.Take(HoldFolder(AT_FDCWD, "/"))) return w;
            }
        } else if (!parts.empty()) {
            if (!folder.Take(HoldFolder(folder.get(), part.c_str()))) {
                w.how = Walked::Unresolved;
                w.name = Joined(at, part, parts);
                return w;
            }
            at += "/" + part;
        } else {
            w.how = Walked::File;
            w.name = at + "/" + part;
            return w;
        }
    }
    w.how = Walked::File;
    w.name = at.empty() ? "/" : at;
    return w;
}

// A name whose file's full name is longer than the system takes: followed link
// by link, as the system would, to the first name that is no link, and that
// file named through the last link's folder (writing the link's own name would
// put a file in its place). Every link on the way has passed the walk above.
std::string ThroughLastLinks(const std::string& path) {
    std::string name = path;
    struct stat st;
    for (int hops = 0;; ++hops) {
        if (::lstat(name.c_str(), &st) != 0) break;
        if (!S_ISLNK(st.st_mode)) return name;  // path itself where it is no link: left to the caller
        if (hops == kMostLinks) return path;    // the links changed meanwhile: the system refuses them again
        std::string to(std::size_t(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        const ssize_t n = ::readlink(name.c_str(), to.data(), to.size());
        if (n <= 0 || std::size_t(n) >= to.size()) return path;
        to.resize(std::size_t(n));
        const std::size_t slash = name.rfind('/');
        name = to.front() == '/' || slash == std::string::npos ? to : name.substr(0, slash + 1) + to;
    }
    if (name == path) return path;
    char* real = ::realpath(savesteps::FolderOf(name).c_str(), nullptr);
    if (!real) return name;
    const std::string folder = real;
    std::free(real);
    return (folder == "/" ? "" : folder) + "/" + name.substr(name.rfind('/') + 1);
}

}  // namespace

std::string RealPath(const std::string& path, bool* anothersLink) {
    if (anothersLink) *anothersLink = false;
    // A name the system finds with no link on the way is its own: there is no
    // link to judge (the common case, and as quick as it ever was).
    if (char* real = ::realpath(path.c_str(), nullptr)) {
        const bool own = path == real;
        std::free(real);
        if (own) return path;
    }
    const Walk w = WalkLinks(path);
    switch (w.how) {
    case Walked::AnothersLink:
        // Its own name: a writer that holds it finds a link, no file to write.
        if (anothersLink) *anothersLink = true;
        return w.name;
    case Walked::Loop:
        // Links that the system does not follow (round in a circle, or more of
        // them than it follows) name no file: the name stays as it is, and
        // whoever uses it meets the system's own refusal.
        return path;
    case Walked::File:
    case Walked::Missing:
        // A symbolic link to a file not made yet names that file: writing it
        // must make the file, not put one in the link's place. A name without
        // links is left to the caller as it was given.
        if (w.how == Walked::Missing && !w.followed) return path;
        return w.name.size() < PATH_MAX ? w.name : ThroughLastLinks(path);
    case Walked::Unresolved:
        break;
    }
    return w.followed && !w.name.empty() ? w.name : path;
}

}  // namespace kv
