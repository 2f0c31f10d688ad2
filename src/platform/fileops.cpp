#include "platform/fileops.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <unordered_map>

namespace kv::fileops {

namespace {

std::atomic<Interceptor*> installed{nullptr};

// The names descriptors were opened under, kept only while an interceptor looks.
std::mutex namesLock;
std::unordered_map<int, std::string>& Names() {
    static std::unordered_map<int, std::string> names;
    return names;
}

std::string NameOf(int fd) {
    std::lock_guard<std::mutex> hold(namesLock);
    const auto it = Names().find(fd);
    return it == Names().end() ? std::string() : it->second;
}

// The interceptor's verdict on op, or Proceed without one.
Verdict Ask(Op op, const char* path, const char* from = nullptr) {
    Interceptor* i = installed.load(std::memory_order_acquire);
    return i ? i->Before(op, path, from) : Verdict{};
}

Verdict AskFd(Op op, int fd, const char* what = nullptr) {
    if (!installed.load(std::memory_order_acquire)) return Verdict{};
    return Ask(op, NameOf(fd).c_str(), what);
}

// The path an interceptor is told for a name in an open folder.
std::string InFolder(int folder, const char* name) { return NameOf(folder) + "/" + name; }

// Shows the status a look found under name in an open folder (AT_FDCWD: name is
// a path) to the interceptor, which may change it; r: the look's result.
int Answered(int r, int folder, const char* name, bool anew, struct stat* st) {
    if (r != 0) return r;
    if (Interceptor* i = installed.load(std::memory_order_acquire))
        i->After(folder == AT_FDCWD ? name : InFolder(folder, name).c_str(), anew, st);
    return 0;
}

// The verdict on op on names in an open folder (from: the other name, or null).
Verdict AskAt(Op op, int folder, const char* name, const char* from = nullptr) {
    if (!installed.load(std::memory_order_acquire)) return Verdict{};
    const std::string other = from ? InFolder(folder, from) : std::string();
    return Ask(op, InFolder(folder, name).c_str(), from ? other.c_str() : nullptr);
}

// The verdict on op from the name from in one open folder to the name `to` in
// another.
Verdict AskBetween(Op op, int fromFolder, const char* from, int toFolder, const char* to) {
    if (!installed.load(std::memory_order_acquire)) return Verdict{};
    const std::string other = InFolder(fromFolder, from);
    return Ask(op, InFolder(toFolder, to).c_str(), other.c_str());
}

void Remember(int fd, std::string name) {
    if (fd < 0 || !installed.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> hold(namesLock);
    Names()[fd] = std::move(name);
}

// The result of an operation that was not let happen: -1 with errno, or 0.
int Refused(const Verdict& v) {
    if (v.kind == Verdict::Pretend) return 0;
    errno = v.error;
    return -1;
}

// The result of an operation whose answer cannot be pretended (a look, an open, a
// folder to use) that was not let happen: -1 with errno, EIO where pretended.
int Withheld(const Verdict& v) {
    errno = v.kind == Verdict::Fail ? v.error : EIO;
    return -1;
}

// The name under which the file open or held as fd is reached itself.
std::string SelfPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// renameat2's flags.
constexpr unsigned kNoReplace = 1, kExchange = 2;

// renameat2, its flags given; a kernel without the call is a file
// system without the step (EINVAL).
int RenameAt2(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags) {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 28))
    const int r = ::renameat2(fromFolder, from, toFolder, to, flags);
#else
    const int r = int(::syscall(SYS_renameat2, fromFolder, from, toFolder, to, flags));
#endif
    if (r != 0 && errno == ENOSYS) errno = EINVAL;
    return r;
}

// The call's result, made again while a signal cuts it short.
template <class Call> auto Retried(Call call) {
    decltype(call()) r;
    do {
        r = call();
    } while (r < 0 && errno == EINTR);
    return r;
}

// The call's result where the interceptor lets the operation happen, else what
// its verdict makes of it.
template <class Call> int Let(const Verdict& v, Call call) { return v.kind == Verdict::Proceed ? call() : Refused(v); }

// Let, for an operation whose answer cannot be pretended (Withheld).
template <class Call> int LetAnswer(const Verdict& v, Call call) {
    return v.kind == Verdict::Proceed ? call() : Withheld(v);
}

// The stream of WriteStream: its descriptor and where the next write goes.
struct Cookie {
    int fd;
    off_t at;
};

ssize_t CookieWrite(void* c, const char* data, std::size_t n) {
    auto* cookie = static_cast<Cookie*>(c);
    if (!WriteAllAt(cookie->fd, data, n, cookie->at)) return 0;  // the stream marks the error
    cookie->at += off_t(n);
    return ssize_t(n);
}

int CookieSeek(void* c, off64_t* offset, int whence) {
    auto* cookie = static_cast<Cookie*>(c);
    off_t base = 0;
    if (whence == SEEK_CUR) {
        base = cookie->at;
    } else if (whence == SEEK_END) {
        struct stat st;
        if (::fstat(cookie->fd, &st) != 0) return -1;
        base = st.st_size;
    } else if (whence != SEEK_SET) {
        errno = EINVAL;
        return -1;
    }
    if (*offset < -base) {
        errno = EINVAL;
        return -1;
    }
    cookie->at = base + off_t(*offset);
    *offset = cookie->at;
    return 0;
}

int CookieClose(void* c) {
    auto* cookie = static_cast<Cookie*>(c);
    const int r = Close(cookie->fd);
    delete cookie;
    return r;
}

}  // namespace

int Open(const char* path, int flags, mode_t mode) { return OpenAt(AT_FDCWD, path, flags, mode); }

ssize_t PWrite(int fd, const void* data, std::size_t n, off_t at) {
    const Verdict v = AskFd(Op::Write, fd);
    if (v.kind == Verdict::Pretend) return ssize_t(n);
    if (v.kind == Verdict::Fail) {
        constexpr off_t kPage = 4096;
        const off_t upTo = (at + off_t(n / 2)) / kPage * kPage;
        if (v.partWay && upTo > at) (void)::pwrite(fd, data, std::size_t(upTo - at), at);
        errno = v.error;
        return -1;
    }
    return ::pwrite(fd, data, n, at);
}

int Reserve(int fd, off_t size) {
    // The limit is the process's, and the write past it fails on every file
    // system; a reservation past it does not: some refuse it at once, others set
    // the room aside and leave the write to be cut part way. Refused here alike,
    // so that a file that cannot grow to its size is found before a byte of it
    // changes, wherever it lies.
    struct rlimit limit;
    if (size > 0 && ::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        rlim_t(size) > limit.rlim_cur) {
        errno = EFBIG;
        return -1;
    }
    return Let(AskFd(Op::Reserve, fd),
               [&] { return Retried([&] { return ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, size); }); });
}

int Truncate(int fd, off_t size) {
    return Let(AskFd(Op::Truncate, fd), [&] { return Retried([&] { return ::ftruncate(fd, size); }); });
}

int Sync(int fd) {
    return Let(AskFd(Op::Sync, fd), [&] { return Retried([&] { return ::fsync(fd); }); });
}

int SyncFileSystem(int fd) {
    return Let(AskFd(Op::Sync, fd), [&] { return Retried([&] { return ::syncfs(fd); }); });
}

int ChangeOwner(int fd, uid_t owner, gid_t group) {
    return Let(AskFd(Op::Attributes, fd, "owner"), [&] { return ::fchown(fd, owner, group); });
}

int ChangeMode(int fd, mode_t mode) {
    return Let(AskFd(Op::Attributes, fd, "mode"), [&] { return ::fchmod(fd, mode); });
}

int SetAttribute(int fd, const char* name, const void* value, std::size_t size) {
    return Let(AskFd(Op::Attributes, fd, name), [&] { return ::fsetxattr(fd, name, value, size, 0); });
}

int RemoveAttribute(int fd, const char* name) {
    return Let(AskFd(Op::Attributes, fd, name), [&] { return ::fremovexattr(fd, name); });
}

int LookUp(const char* path) {
    struct stat st;
    return Let(Ask(Op::LookUp, path), [&] { return ::lstat(path, &st); });
}

int Look(int folder, const char* name, struct stat* st, bool follow) {
    const Verdict v = folder == AT_FDCWD ? Ask(Op::Look, name) : AskAt(Op::Look, folder, name);
    if (v.kind != Verdict::Proceed) return Withheld(v);
    const int r = Retried([&] { return ::fstatat(folder, name, st, follow ? 0 : AT_SYMLINK_NOFOLLOW); });
    return Answered(r, folder, name, false, st);
}

int LookAnew(int folder, const char* name, struct stat* st) {
    const Verdict v = AskAt(Op::Look, folder, name);
    if (v.kind != Verdict::Proceed) return Withheld(v);
    struct statx x;
    const int r = Retried(
        [&] { return ::statx(folder, name, AT_SYMLINK_NOFOLLOW | AT_STATX_FORCE_SYNC, STATX_BASIC_STATS, &x); });
    // A kernel without the call, or a file system that takes no such flag,
    // answers from what it has.
    if (r != 0 && (errno == ENOSYS || errno == EINVAL)) return Look(folder, name, st);
    if (r != 0) return r;
    *st = {};
    st->st_dev = makedev(x.stx_dev_major, x.stx_dev_minor);
    st->st_rdev = makedev(x.stx_rdev_major, x.stx_rdev_minor);
    st->st_ino = x.stx_ino;
    st->st_mode = x.stx_mode;
    st->st_nlink = x.stx_nlink;
    st->st_uid = x.stx_uid;
    st->st_gid = x.stx_gid;
    st->st_size = off_t(x.stx_size);
    st->st_blksize = blksize_t(x.stx_blksize);
    st->st_blocks = blkcnt_t(x.stx_blocks);
    st->st_atim = {time_t(x.stx_atime.tv_sec), long(x.stx_atime.tv_nsec)};
    st->st_mtim = {time_t(x.stx_mtime.tv_sec), long(x.stx_mtime.tv_nsec)};
    st->st_ctim = {time_t(x.stx_ctime.tv_sec), long(x.stx_ctime.tv_nsec)};
    return Answered(0, folder, name, true, st);
}

int LookHeld(int fd, struct stat* st) {
    const Verdict v = AskFd(Op::Look, fd);
    if (v.kind != Verdict::Proceed) return Withheld(v);
    if (::fstat(fd, st) != 0) return -1;
    if (Interceptor* i = installed.load(std::memory_order_acquire)) i->After(NameOf(fd).c_str(), false, st);
    return 0;
}

int Access(int fd, int mode) {
    return LetAnswer(AskFd(Op::Look, fd),
                     [&] { return ::faccessat(AT_FDCWD, SelfPath(fd).c_str(), mode, AT_EACCESS); });
}

namespace {

// getxattr of the file open or held as fd: by its descriptor where it is open,
// else (held: O_PATH takes no fgetxattr) through its descriptor's name in /proc.
ssize_t GetAttribute(int fd, const char* name, void* value, std::size_t size) {
    const ssize_t got = ::fgetxattr(fd, name, value, size);
    if (got >= 0 || errno != EBADF) return got;
    return ::getxattr(SelfPath(fd).c_str(), name, value, size);
}

// listxattr of the file open or held as fd, as GetAttribute.
ssize_t ListAttributes(int fd, char* names, std::size_t size) {
    const ssize_t got = ::flistxattr(fd, names, size);
    if (got >= 0 || errno != EBADF) return got;
    return ::listxattr(SelfPath(fd).c_str(), names, size);
}

}  // namespace

int ReadAttribute(int fd, const char* name, std::vector<char>* value) {
    for (;;) {
        Verdict v = AskFd(Op::Look, fd, name);
        if (v.kind != Verdict::Proceed) return Withheld(v);
        const ssize_t size = GetAttribute(fd, name, nullptr, 0);
        if (size < 0) return -1;
        value->resize(std::size_t(size));
        v = AskFd(Op::Look, fd, name);
        if (v.kind != Verdict::Proceed) return Withheld(v);
        const ssize_t got = GetAttribute(fd, name, value->data(), value->size());
        if (got >= 0) {
            value->resize(std::size_t(got));
            return 0;
        }
        // Grown since its size was asked: asked again.
        if (errno != ERANGE) return -1;
    }
}

int AttributeNames(int fd, std::vector<std::string>* names) {
    const Verdict v = AskFd(Op::Look, fd);
    if (v.kind != Verdict::Proceed) return Withheld(v);
    names->clear();
    std::vector<char> listed(1024);
    ssize_t n;
    while ((n = ListAttributes(fd, listed.data(), listed.size())) < 0 && errno == ERANGE) {
        const ssize_t needed = ListAttributes(fd, nullptr, 0);
        if (needed < 0) return -1;
        listed.resize(std::size_t(needed) + 1);
    }
    if (n < 0) return -1;
    for (ssize_t at = 0; at < n;) {
        const std::string name(listed.data() + at, ::strnlen(listed.data() + at, std::size_t(n - at)));
        at += ssize_t(name.size()) + 1;
        if (!name.empty()) names->push_back(name);
    }
    return 0;
}

int NamesIn(int fd, std::vector<std::string>* names) {
    const Verdict v = AskFd(Op::Look, fd);
    if (v.kind != Verdict::Proceed) return Withheld(v);
    names->clear();
    const int listed = Retried([&] { return ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (listed < 0) return -1;
    DIR* d = ::fdopendir(listed);
    if (!d) {
        const int error = errno;
        ::close(listed);
        errno = error;
        return -1;
    }
    errno = 0;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") names->push_back(name);
        errno = 0;
    }
    const int error = errno;
    ::closedir(d);
    errno = error;
    return error == 0 ? 0 : -1;
}

int Reopen(int fd, int flags) {
    const int opened = LetAnswer(AskFd(Op::Open, fd, kHeld), [&] {
        return Retried([&] { return ::open(SelfPath(fd).c_str(), flags | O_CLOEXEC); });
    });
    if (opened >= 0) Remember(opened, NameOf(fd));
    return opened;
}

namespace {

// A field of the mount table as it names it: a blank, a tab, a line's end or
// a backslash is written there as \ and three octal digits.
std::string Unescaped(const std::string& field) {
    const auto octal = [&field](std::size_t at) { return at < field.size() && field[at] >= '0' && field[at] <= '7'; };
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
            out += char((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

// The type and the source the mount table gives the mount of the device dev;
// left empty where it names none.
void MountOf(dev_t dev, FileSystemKind* kind) {
    const std::string id = std::to_string(major(dev)) + ":" + std::to_string(minor(dev));
    std::ifstream table("/proc/self/mountinfo");
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string mount, parent, device, type, source;
        const std::size_t dash = line.find(" - ");
        if (!(fields >> mount >> parent >> device) || device != id || dash == std::string::npos) continue;
        std::istringstream(line.substr(dash + 3)) >> type >> source;
        kind->mount = type;
        kind->source = Unescaped(source);
        return;
    }
}

}  // namespace

int FileSystemOf(const char* path, dev_t dev, FileSystemKind* kind) {
    *kind = {};
    if (Interceptor* i = installed.load(std::memory_order_acquire); i && i->FileSystem(path, kind)) return 0;
    struct statfs fs;
    if (::statfs(path, &fs) != 0) return -1;
    kind->type = static_cast<unsigned long>(fs.f_type) & 0xFFFFFFFFul;
    if (kind->type == kFuseFileSystem) MountOf(dev, kind);
    return 0;
}

int OpenFolder(const char* path) {
    const int fd = Retried([&] { return ::open(path, O_PATH | O_DIRECTORY | O_CLOEXEC); });
    Remember(fd, path);
    return fd;
}

int OpenAt(int folder, const char* name, int flags, mode_t mode) {
    const Op op = (flags & O_CREAT) ? Op::Create : Op::Open;
    const Verdict v = folder == AT_FDCWD ? Ask(op, name) : AskAt(op, folder, name);
    // A pretended open has no descriptor to give.
    const int fd = LetAnswer(v, [&] { return Retried([&] { return ::openat(folder, name, flags, mode); }); });
    if (fd >= 0 && installed.load(std::memory_order_acquire))
        Remember(fd, folder == AT_FDCWD ? std::string(name) : InFolder(folder, name));
    return fd;
}

int RenameAt(int folder, const char* from, const char* to) { return RenameAt(folder, from, folder, to); }

int RenameAt(int fromFolder, const char* from, int toFolder, const char* to) {
    return Let(AskBetween(Op::Rename, fromFolder, from, toFolder, to),
               [&] { return ::renameat(fromFolder, from, toFolder, to); });
}

int RenameNoReplaceAt(int folder, const char* from, const char* to) {
    return RenameNoReplaceAt(folder, from, folder, to);
}

int RenameNoReplaceAt(int fromFolder, const char* from, int toFolder, const char* to) {
    return Let(AskBetween(Op::RenameNoReplace, fromFolder, from, toFolder, to),
               [&] { return RenameAt2(fromFolder, from, toFolder, to, kNoReplace); });
}

int ExchangeAt(int folder, const char* from, const char* to) { return ExchangeAt(folder, from, folder, to); }

int ExchangeAt(int fromFolder, const char* from, int toFolder, const char* to) {
    const int r = Let(AskBetween(Op::Exchange, fromFolder, from, toFolder, to),
                      [&] { return RenameAt2(fromFolder, from, toFolder, to, kExchange); });
    // Some file systems tell a flag they do not know so.
    if (r != 0 && errno == EOPNOTSUPP) errno = EINVAL;
    return r;
}

int MakeFolderAt(int folder, const char* name) {
    // A pretended folder is no folder to use.
    return LetAnswer(AskAt(Op::MakeFolder, folder, name), [&] { return ::mkdirat(folder, name, 0700); });
}

int RemoveFolderAt(int folder, const char* name) {
    return Let(AskAt(Op::RemoveFolder, folder, name), [&] { return ::unlinkat(folder, name, AT_REMOVEDIR); });
}

int MoveAt(int fromFolder, const char* from, int toFolder, const char* to) {
    const bool asks = installed.load(std::memory_order_acquire);
    const std::string source = asks ? InFolder(fromFolder, from) : std::string();
    const std::string target = asks ? InFolder(toFolder, to) : std::string();
    const Verdict v = asks ? Ask(Op::RenameNoReplace, target.c_str(), source.c_str()) : Verdict{};
    const int r = Let(v, [&] { return RenameAt2(fromFolder, from, toFolder, to, kNoReplace); });
    if (r == 0 || errno != EINVAL) return r;
    // A file system without such a rename: `to` is looked at just before a plain
    // one, which is made only where nothing is there.
    struct stat st;
    if (Look(toFolder, to, &st) == 0) {
        errno = EEXIST;
        return -1;
    }
    if (errno != ENOENT && errno != ENOTDIR) return -1;
    const Verdict plain = asks ? Ask(Op::Rename, target.c_str(), source.c_str()) : Verdict{};
    return Let(plain, [&] { return ::renameat(fromFolder, from, toFolder, to); });
}

int LinkAt(int folder, const char* from, const char* to) { return LinkAt(folder, from, folder, to); }

int LinkAt(int fromFolder, const char* from, int toFolder, const char* to) {
    return Let(AskBetween(Op::Link, fromFolder, from, toFolder, to),
               [&] { return ::linkat(fromFolder, from, toFolder, to, 0); });
}

int HoldAt(int folder, const char* name) {
    const int fd = LetAnswer(AskAt(Op::Look, folder, name), [&] {
        return Retried([&] { return ::openat(folder, name, O_PATH | O_NOFOLLOW | O_CLOEXEC); });
    });
    if (fd >= 0 && installed.load(std::memory_order_acquire)) Remember(fd, InFolder(folder, name));
    return fd;
}

int LinkHeldAt(int fd, int folder, const char* to) {
    if (installed.load(std::memory_order_acquire)) {
        const Verdict v = Ask(Op::Link, InFolder(folder, to).c_str(), NameOf(fd).c_str());
        if (v.kind != Verdict::Proceed) return Refused(v);
    }
    // The file itself, through its descriptor's name in /proc, which any user may
    // link as the file's own; without /proc, by the descriptor (which takes a
    // capability).
    const std::string self = SelfPath(fd);
    if (::linkat(AT_FDCWD, self.c_str(), folder, to, AT_SYMLINK_FOLLOW) == 0) return 0;
    const int error = errno;
    if (error != ENOENT || ::access("/proc/self/fd", F_OK) == 0) {
        errno = error;
        return -1;
    }
    return ::linkat(fd, "", folder, to, AT_EMPTY_PATH);
}

int ChangeModeHeld(int fd, mode_t mode) {
    return Let(AskFd(Op::Attributes, fd, "mode"), [&] { return ::chmod(SelfPath(fd).c_str(), mode); });
}

int UnlinkAt(int folder, const char* name) {
    return Let(AskAt(Op::Unlink, folder, name), [&] { return ::unlinkat(folder, name, 0); });
}

int Close(int fd) {
    if (installed.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> hold(namesLock);
        Names().erase(fd);
    }
    // Linux releases the descriptor even when close reports an error: never retried.
    return ::close(fd);
}

std::FILE* WriteStream(int fd) {
    auto* cookie = new Cookie{fd, 0};
    const cookie_io_functions_t functions{nullptr, CookieWrite, CookieSeek, CookieClose};
    std::FILE* f = ::fopencookie(cookie, "wb", functions);
    if (!f) {
        Close(fd);
        delete cookie;
        return nullptr;
    }
    // Few, large writes: a file is written in blocks of 64 KiB.
    (void)std::setvbuf(f, nullptr, _IOFBF, std::size_t(1) << 16);
    return f;
}

bool WriteAllAt(int fd, const char* data, std::size_t n, off_t at) {
    while (n > 0) {
        const ssize_t w = PWrite(fd, data, n, at);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        data += w;
        n -= std::size_t(w);
        at += w;
    }
    return true;
}

namespace {

// Catching the signal is all it takes: the write that raised it then fails with
// EFBIG or EPIPE, which the writer reports.
void WriteSignalCaught(int) {}

}  // namespace

void KeepRunningWhenWritesFail() {
    // Caught, not ignored: an ignored signal stays ignored in every program started
    // from here (an export filter, the editor), where a filter that does not check
    // its writes would then leave a cut file and report success. A caught signal
    // is back at its default after exec.
    struct sigaction caught {};
    caught.sa_handler = WriteSignalCaught;
    sigemptyset(&caught.sa_mask);
    caught.sa_flags = SA_RESTART;
    ::sigaction(SIGXFSZ, &caught, nullptr);
    ::sigaction(SIGPIPE, &caught, nullptr);
}

Interceptor* Intercept(Interceptor* interceptor) {
    if (!interceptor) {
        std::lock_guard<std::mutex> hold(namesLock);
        Names().clear();
    }
    return installed.exchange(interceptor, std::memory_order_acq_rel);
}

}  // namespace kv::fileops
