#include "support/helpers/temp_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <system_error>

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

// Gives every folder under path (path itself included) the owner's read, write
// and search permissions, so that its entries can be listed and removed.
void Open(const std::filesystem::path& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
    if ((st.st_mode & S_IRWXU) != S_IRWXU) ::chmod(path.c_str(), (st.st_mode & 07777) | S_IRWXU);
    std::error_code ec;
    for (std::filesystem::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
        Open(it->path());
}

}  // namespace

std::uint64_t FreeBytes(const std::filesystem::path& path) {
    struct statvfs st;
    if (::statvfs(path.c_str(), &st) != 0) return std::numeric_limits<std::uint64_t>::max();
    return std::uint64_t(st.f_bavail) * st.f_frsize;
}

void RemoveAll(const std::filesystem::path& path) {
    Open(path);
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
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
    if (const char* named = std::getenv(kNamed)) {
        previous_ = named;
        hadPrevious_ = true;
    }
    ::setenv(kNamed, (std::to_string(::getpid()) + ":" + pattern).c_str(), 1);
}

TempFolder::~TempFolder() {
    if (hadPrevious_)
        ::setenv(kNamed, previous_.c_str(), 1);
    else
        ::unsetenv(kNamed);
    RemoveAll(path_);
}

}  // namespace kvtest
