#include "platform/profilecache.h"

#include "platform/savesteps.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <unistd.h>

namespace kv::profilecache {

namespace {

// Profiles are a few kilobytes; anything far larger is not a profile, and reading
// it whole could exhaust memory. Such a file reads as missing and is never rewritten.
constexpr std::size_t kMaxProfileBytes = 16u << 20;

constexpr std::size_t kKeptFiles = 8;

std::int64_t Nanoseconds(const timespec& t) { return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

FileStamp StampOfStatus(const struct stat& st) { return FileStamp(st); }

timespec ClockNow() {
    timespec t{};
    ::clock_gettime(CLOCK_REALTIME, &t);
    return t;
}

Senses senses{&StampOfStatus, &ClockNow};

FileStamp StampOf(const struct stat& st) { return senses.stampOf(st); }
timespec Now() { return senses.now(); }

}  // namespace

// Every change of a file sets its change time to the clock of that moment, cut
// to the file system's granularity; a change made within the same tick as the
// one before can leave the stamp as it was (same size, same times). So the
// stamp only counts once the change time lies further back than a tick and the
// granularity before the moment the content was read. The granularity is at
// most the largest power of ten dividing the change time's nanoseconds, and is
// taken as two seconds (FAT's) when they are 0. Until then the content is
// compared byte for byte at each use.
bool Settled(const FileStamp& st, const timespec& before) {
    std::int64_t granularity = 2'000'000'000;
    if (long ns = st.ctime.tv_nsec; ns != 0) {
        granularity = 1;
        while (ns % 10 == 0) {
            ns /= 10;
            granularity *= 10;
        }
    }
    constexpr std::int64_t kTick = 50'000'000;  // far more than the kernel's clock tick
    return Nanoseconds(st.ctime) + granularity + kTick < Nanoseconds(before);
}

Senses UseSenses(Senses next) { return std::exchange(senses, next); }

struct FileRead {
    FileReadStatus status = FileReadStatus::Refused;
    std::string bytes;
    bool stamped = false;  // the bytes are the file's content under stamp
    FileStamp stamp;
    timespec before{};     // the clock before the file was opened
};

namespace {

FileRead Unread(FileReadStatus status) {
    FileRead r;
    r.status = status;
    return r;
}

// The file's bytes with the stamp they were read under: the stamp is taken
// before and after the read, and a file that changed meanwhile is read again
// (after three tries its bytes are used unstamped, so that the next use reads
// them again).
FileRead ReadProfileFile(const std::string& path) {
    FileRead r;
    for (int attempt = 0; attempt < 3; ++attempt) {
        r.before = Now();
        struct stat first, last;
        const bool known = ::stat(path.c_str(), &first) == 0;
        r.status = ReadRegularFile(path, r.bytes, kMaxProfileBytes);
        if (r.status != FileReadStatus::Ok) return r;
        if (known && ::stat(path.c_str(), &last) == 0 && StampOf(first) == StampOf(last) &&
            r.bytes.size() == std::size_t(first.st_size)) {
            r.stamped = true;
            r.stamp = StampOf(first);
            return r;
        }
    }
    return r;
}

// Whether the file still holds known under stamp, read piece by piece beside
// the known bytes (no copy of the whole file is made). before: the clock before
// the file was opened.
bool HoldsStill(const std::string& path, const FileStamp& stamp, std::string_view known, timespec& before) {
    before = Now();
    Descriptor fd(OpenRegularFileDescriptor(path));
    struct stat st;
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !(StampOf(st) == stamp) ||
        std::size_t(st.st_size) != known.size())
        return false;
    static std::vector<char> piece(1u << 18);  // the lock is held
    std::size_t have = 0;
    for (;;) {
        const ssize_t n = ::read(fd.get(), piece.data(), piece.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        if (have + std::size_t(n) > known.size() ||
            std::memcmp(piece.data(), known.data() + have, std::size_t(n)) != 0)
            return false;
        have += std::size_t(n);
    }
    return have == known.size() && ::fstat(fd.get(), &st) == 0 && StampOf(st) == stamp;
}

// How long a write waits for another program's write of a profile in the same
// folder, or for a lock another program holds on the file, before it goes on
// without (the lock) or gives up (the file): far longer than any write takes.
constexpr auto kWaitForOthers = std::chrono::seconds(3);

// A short pause between two tries, growing up to a few milliseconds.
void Pause(std::chrono::microseconds& pause) {
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::microseconds(4000));
}

// One wait in the kernel's queue for a folder's lock (WaitForFolderLock).
struct FolderWait {
    int fd = -1;                     // the folder, open; locked where the wait ended with the lock
    std::pair<dev_t, ino_t> folder;  // which folder
    bool ended = false;              // the thread's flock returned
    bool took = false;               // ... with the lock
    bool wanted = true;              // a write waits for it now
    std::condition_variable changed;
};

// The waits that writes gave up while their threads still wait, at most one a
// folder: a later write on that folder waits on the same thread instead of
// starting another. Never destroyed: a thread may still wait as the program ends.
struct GivenUpWaits {
    std::mutex lock;
    std::map<std::pair<dev_t, ino_t>, std::shared_ptr<FolderWait>> waits;
};

GivenUpWaits& GivenUp() {
    static GivenUpWaits* const waits = [] {
        auto* made = new GivenUpWaits;
        // A child forked meanwhile has none of the threads: it forgets their waits
        // and closes its copies of their folders, which would otherwise hold the
        // lock that a thread takes in the parent, past the parent's letting it go.
        ::pthread_atfork([] { GivenUp().lock.lock(); }, [] { GivenUp().lock.unlock(); },
                         [] {
                             GivenUpWaits& g = GivenUp();
                             for (auto& entry : g.waits) ::close(entry.second->fd);
                             g.waits.clear();
                             g.lock.unlock();
                         });
        return made;
    }();
    return *waits;
}

// The waiting thread: a blocking flock, which the kernel wakes the moment the
// lock is let go. A wait given up meanwhile lets the lock go at once.
void AwaitFolderLock(const std::shared_ptr<FolderWait>& w) {
    int r;
    do {
        r = ::flock(w->fd, LOCK_EX);
    } while (r != 0 && errno == EINTR);
    GivenUpWaits& g = GivenUp();
    const std::lock_guard<std::mutex> guard(g.lock);
    w->ended = true;
    w->took = r == 0;
    if (w->wanted) {
        w->changed.notify_all();
        return;
    }
    const auto it = g.waits.find(w->folder);
    if (it != g.waits.end() && it->second == w) g.waits.erase(it);
    ::close(w->fd);
    w->fd = -1;
}

// Waits in the kernel's queue for the lock of the folder open as fd, until the
// time given: the descriptor that then holds the lock (fd, or another of the same
// folder), or -1 where it is not had by then. fd is used up either way.
//
// The wait is a blocking flock on a thread of its own, which this thread waits
// for with a bound. flock itself takes no time limit; the other way to bound it,
// a timer's signal that interrupts it, needs a handler for that signal in the
// whole process, shared with Qt and every library, and never ends a wait in a
// thread that blocks the signal. A thread costs nothing where the lock is free
// (the caller tries that first); a wait given up leaves its thread in the queue,
// to let the lock go the moment it gets it.
int WaitForFolderLock(int fd, std::chrono::steady_clock::time_point until) {
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return -1;
    }
    const std::pair<dev_t, ino_t> folder(st.st_dev, st.st_ino);
    GivenUpWaits& g = GivenUp();
    std::unique_lock<std::mutex> guard(g.lock);
    std::shared_ptr<FolderWait> w;
    if (const auto it = g.waits.find(folder); it != g.waits.end()) {
        w = std::move(it->second);
        g.waits.erase(it);
        ::close(fd);
    } else {
        w = std::make_shared<FolderWait>();
        w->fd = fd;
        w->folder = folder;
        try {
            std::thread([w] { AwaitFolderLock(w); }).detach();
        } catch (const std::system_error&) {
            ::close(fd);
            return -1;
        }
    }
    w->wanted = true;
    if (w->changed.wait_until(guard, until, [&] { return w->ended; })) {
        if (w->took) return w->fd;
        ::close(w->fd);
        return -1;
    }
    w->wanted = false;
    g.waits.emplace(folder, w);
    return -1;
}

// The lock that guards every write of a profile file in one folder, by any copy
// of the program: each holds it while it reads the file as it is, makes its
// changes on it and writes it. It closes the race of two writes of one file
// that each read it before the other wrote: the later one would write its
// changes on the reading it began from, and the earlier one's change would be
// lost. Only the profile's own writes (FileCache) honour it: a text editor, a
// sync client or any other program that writes the file takes no part in it,
// and readers need none, since every write replaces the file whole. It is taken
// on the folder, never on the file: the writer (ReplacingFileWriter) takes the
// save's locks on the file it found and on its new file through descriptors of
// its own, and a lock of ours on that file through another descriptor would
// keep the writer off as another save's (Refusal::Busy), so that every write
// refused itself; and the file is replaced at each write, so that a lock on it
// would stay on the old file while the next program finds the new one. The
// folder stays where it is, takes no lock from any writer, and no file is left
// for the lock's sake.
//
// A write that finds the folder held waits in the kernel's queue, which wakes
// it the moment the holder lets go: a copy writing setting after setting no
// longer takes the lock back while the other sleeps between two tries (only
// within the instant the waiting one takes to wake). A folder held longer than
// kWaitForOthers (a program stopped in the middle of its write) is given up; so
// is one where no lock can be taken (a folder we may not read, a file system
// without such locks): the write then goes on without it, as it would without
// other programs.
class ProfileWritersLock {
public:
    explicit ProfileWritersLock(const std::string& path) {
        fd_ = ::open(savesteps::FolderOf(RealPath(path)).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd_ < 0 || ::flock(fd_, LOCK_EX | LOCK_NB) == 0) return;
        if (errno == EWOULDBLOCK || errno == EINTR) {
            fd_ = WaitForFolderLock(fd_, std::chrono::steady_clock::now() + kWaitForOthers);
            return;
        }
        ::close(fd_);
        fd_ = -1;
    }
    ~ProfileWritersLock() {
        if (fd_ >= 0) ::close(fd_);  // the lock goes with it
    }
    ProfileWritersLock(const ProfileWritersLock&) = delete;
    ProfileWritersLock& operator=(const ProfileWritersLock&) = delete;

private:
    int fd_ = -1;
};

// How a replacement of the file ended.
struct Replaced {
    bool ok = false;
    Refusal refused = Refusal::None;
    std::string keptAs;  // ReplacingFileWriter::KeptAs
};

// Replaces the file's contents as every writer of a whole file does
// (ReplacingFileWriter): a new file beside it, synced and put in its place, so that
// a crash mid-write or after it leaves either the old profile or the new one,
// never a half or an empty file. A symbolic link is followed, so the link itself
// survives; a write-protected file, and one in a folder that takes no new file,
// are refused. stamp: the new file's stamp, when it could be told (stamped): that
// of the file the writer left under the name, as it left it (Written), where
// that holds as many bytes as were written; the bytes compared at the next uses
// confirm it until the stamp is settled. Not ok also when the folder could not
// be synced: the new content is in place, but a crash may still lose it.
Replaced ReplaceFile(const std::string& path, std::string_view data, FileStamp& stamp, bool& stamped) {
    stamped = false;
    Replaced r;
    ReplacingFileWriter out(path);
    r.ok = out.File() && std::fwrite(data.data(), 1, data.size(), out.File()) == data.size() && out.Commit();
    r.refused = out.Refused();
    r.keptAs = out.KeptAs();
    if (!r.ok) return r;
    struct stat written;
    if (out.Written(&written) && std::size_t(written.st_size) == data.size()) {
        stamp = StampOf(written);
        stamped = true;
    }
    return r;
}

// A write refused because another save is writing the file, or another program
// holds a lock on it, which the next try may find gone: made again on the file as
// it is then. (A file another program put under the name while the write went
// on stays as it is, as any writer leaves it, and so does the write's failure.)
bool TryAgain(const Replaced& r) { return r.refused == Refusal::Busy || r.refused == Refusal::InUse; }

}  // namespace

Parsed& FileCache::Doc(Entry& e) {
    if (!e.doc) {
        e.doc = parse_(FileReadStatus::Ok, std::move(e.written));
        e.written = std::string();
        e.wrote = false;
    }
    return *e.doc;
}

void FileCache::Adopt(Entry& e, FileRead&& f) {
    e.wrote = false;
    e.written = std::string();
    e.stamped = f.status == FileReadStatus::Ok && f.stamped;
    e.stamp = f.stamp;
    e.settled = e.stamped && Settled(f.stamp, f.before);
    e.doc = parse_(f.status, std::move(f.bytes));
}

// The kept entry of path, its document brought up to the file's present content.
// An entry held by a batch is left as it is. A call outside a batch looks at the
// file's stamp (one stat) and parses it again only when it changed.
FileCache::Entry& FileCache::Current(const std::string& path) {
    Entry& e = kept_[path];
    e.used = ++uses_;
    if (e.pins > 0) return e;

    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        const bool missing = errno == ENOENT || errno == ENOTDIR;
        Adopt(e, Unread(missing ? FileReadStatus::Missing : FileReadStatus::Refused));
    } else if (!S_ISREG(st.st_mode)) {
        Adopt(e, Unread(FileReadStatus::Refused));  // a pipe or a device is not opened
    } else if (e.stamped && StampOf(st) == e.stamp) {
        if (!e.settled) {
            timespec before;
            if (HoldsStill(path, e.stamp, e.Content(), before)) {
                e.settled = Settled(e.stamp, before);
                // The bytes written are needed no more once the document holds them.
                if (e.settled && e.doc && e.wrote) {
                    e.wrote = false;
                    e.written = std::string();
                }
            } else {
                Adopt(e, ReadProfileFile(path));
            }
        }
    } else {
        Adopt(e, ReadProfileFile(path));
    }

    if (kept_.size() > kKeptFiles) {
        auto oldest = kept_.end();
        for (auto it = kept_.begin(); it != kept_.end(); ++it)
            if (it->second.pins == 0 && &it->second != &e &&
                (oldest == kept_.end() || it->second.used < oldest->second.used))
                oldest = it;
        if (oldest != kept_.end()) kept_.erase(oldest);
    }
    return e;
}

// Whether the file under path is still the one a batch's content was read from
// (and its bytes compared with, at the batch's first use, where its stamp was too
// recent to prove them) or last written: its stamp as it was. Another program's
// write puts a new file under the name (the program's copies, and every writer of
// whole files, replace it), made while the one read is still there and so of
// another number; only a second write after it, within the same clock tick, could
// leave a file of that number, size and times there again. The bytes are not read
// again: a rewrite in place by a program that takes no lock (which within the
// same tick leaves the stamp as it was) could come right after any look as well.
bool FileCache::StillHolds(const std::string& path, Entry& e) {
    struct stat st;
    return e.stamped && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && StampOf(st) == e.stamp;
}

// Reads the file as it is now and asks of it the changes asked of e's content
// since it was read or written, which it then replaces. False, e as it was, where
// the file cannot be read: what could not be read is never written over.
bool FileCache::ReadAgain(const std::string& path, Entry& e) {
    FileRead f = ReadProfileFile(path);
    if (f.status == FileReadStatus::Refused) return false;
    const std::unique_ptr<Parsed> ours = std::move(e.doc);
    Adopt(e, std::move(f));
    ours->MakeChangesOn(*e.doc);
    return true;
}

// Writes e's content, which holds the file's present content with the changes
// asked (the lock is held), when those changed it. A write that finds the file
// busy (another save that takes no lock of ours writing it, or another program's
// lock on it) is made again on the file as it is then, for as long as
// kWaitForOthers.
bool FileCache::Write(const std::string& path, Entry& e) {
    keptAs_.clear();
    const auto until = std::chrono::steady_clock::now() + kWaitForOthers;
    std::chrono::microseconds pause(100);
    for (;;) {
        if (!e.doc->Changed()) {
            e.doc->ForgetChanges();
            return true;
        }
        bool lineEndAdded = false;
        std::string text = e.doc->Text(&lineEndAdded);
        FileStamp stamp;
        bool stamped = false;
        const Replaced r = ReplaceFile(path, text, stamp, stamped);
        if (r.ok) {
            if (!e.doc->Written(text, lineEndAdded)) e.doc.reset();
            e.wrote = true;
            e.written = std::move(text);
            e.stamped = stamped;
            e.stamp = stamp;
            e.settled = false;
            return true;
        }
        e.stamped = false;  // the document is not the file: the next use reads the file
        keptAs_ = r.keptAs;
        if (!TryAgain(r) || std::chrono::steady_clock::now() > until) return false;
        Pause(pause);
        if (!ReadAgain(path, e)) return false;
    }
}

bool FileCache::Store(const std::string& path, Entry& e) {
    if (!e.doc || !e.doc->ChangesAsked()) return true;
    const ProfileWritersLock lock(path);
    // Another program may have written the file since the content was read (the
    // batch's first use): the changes are made on what it holds now.
    if (!StillHolds(path, e) && !ReadAgain(path, e)) {
        e.stamped = false;
        return false;
    }
    return Write(path, e);
}

bool FileCache::Store(const std::string& path) { return Store(path, kept_[path]); }

bool FileCache::Change(const std::string& path, const std::function<bool(Parsed&)>& change) {
    bool batched;
    if (batches_.count(path)) return change(Use(path, batched));
    // The file as it is once no other program is writing it; under the lock it
    // stays so until it is written.
    const ProfileWritersLock lock(path);
    Entry& e = Current(path);
    if (!change(Doc(e))) return false;
    return Write(path, e);
}

Parsed& FileCache::Use(const std::string& path, bool& batched) {
    auto it = batches_.find(path);
    batched = it != batches_.end();
    if (!batched) return Doc(Current(path));
    if (!it->second.bound) {
        ++Current(path).pins;
        it->second.bound = true;
    }
    return Doc(kept_[path]);
}

void FileCache::OpenBatch(const std::string& path) { ++batches_[path].users; }

std::optional<bool> FileCache::CloseBatch(const std::string& path) {
    auto it = batches_.find(path);
    if (it == batches_.end() || --it->second.users > 0) return std::nullopt;
    std::optional<bool> stored;
    if (it->second.bound) {
        Entry& e = kept_[path];
        --e.pins;
        stored = Store(path, e);
    }
    batches_.erase(it);
    return stored;
}

bool FileCache::Flush(const std::string& path) {
    auto it = batches_.find(path);
    if (it == batches_.end() || !it->second.bound || Store(path)) return true;
    // The caller is told that the changes were not written; the end of the batch
    // does not write them behind its back. The batch goes on from the file as it is.
    Adopt(kept_[path], ReadProfileFile(path));
    return false;
}

}  // namespace kv::profilecache
