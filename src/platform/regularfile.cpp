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
#include <cstdlib>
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

std::string RealPath(const std::string& path) {
    if (char* real = ::realpath(path.c_str(), nullptr)) {
        std::string name = real;
        std::free(real);
        return name;
    }
    // Links that the system does not follow (round in a circle, or more of them
    // than it follows) name no file: the name stays as it is, and whoever uses it
    // meets the system's own refusal.
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 && errno == ELOOP) return path;
    // A symbolic link to a file not made yet names that file: writing it must
    // make the file, not put one in the link's place. Followed link by link, as
    // the system would, to the first name that is no link; so is a link whose
    // file's full name is longer than the system takes, and that file is named
    // through the last link's folder (writing the link's own name would put a
    // file in its place).
    constexpr int kMostLinks = 40;  // as many as the system follows
    std::string name = path;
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
    // The link's file is made in its folder: that folder's own name.
    char* real = ::realpath(savesteps::FolderOf(name).c_str(), nullptr);
    if (!real) return name;
    const std::string folder = real;
    std::free(real);
    return (folder == "/" ? "" : folder) + "/" + name.substr(name.rfind('/') + 1);
}

}  // namespace kv
