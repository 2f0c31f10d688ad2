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

}  // namespace kv
