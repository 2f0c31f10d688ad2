// The locks by which a save keeps every other save, and every other program's
// lock, off the files it acts on, and the opening of the file found under them
// (FoundName::Open).
#include "platform/fileops.h"
#include "platform/safefile.h"
#include "platform/savesteps.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace kv {

namespace fo = fileops;

namespace savesteps {

namespace {

// True for the lock a save takes (below), as F_OFD_GETLK tells a conflicting one.
bool IsSavesLock(const struct flock& held) {
    return held.l_type == F_WRLCK && held.l_pid == -1 && held.l_whence == SEEK_SET && held.l_start == 0 &&
           held.l_len == 0;
}

// True while another open file holds a whole-file lock (flock) on fd's file.
// Such a lock is taken along with a save's own, and held as long: a program that
// reads or writes under it is kept off while the save acts. The one a save that
// just ended still holds goes a moment after its other lock, and is waited out.
bool FlockedElsewhere(int fd) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return false;
        if (errno != EWOULDBLOCK && errno != EINTR) return false;  // a file system without them
        const struct timespec pause{0, 1000000};
        ::nanosleep(&pause, nullptr);
    }
    return true;
}

// Why a save is refused where a lock could not be taken.
Refusal RefusalFor(Holder holder) {
    switch (holder) {
    case Holder::None: return Refusal::None;
    case Holder::AnotherSave: return Refusal::Busy;
    case Holder::AnotherProgram: return Refusal::InUse;
    }
    return Refusal::Busy;
}

}  // namespace

// Takes the lock that keeps every other save off a file while this one acts on
// it: writes it over in place, or makes it its backup and renames another file
// over its name. Held on the open file itself (not the process), so that two
// saves in one process exclude each other too; a write lock over the whole file,
// which tells it from the locks of other programs. Any other program's lock
// (a reader's too) keeps the save off as well: a save in place would write over
// what it reads, and one by rename would make its backup of a file that program
// may be writing. A file system without such locks is written without.
Holder LockForWriting(int fd) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        struct flock lock{};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        // Taken, or a file system without such locks.
        if (::fcntl(fd, F_OFD_SETLK, &lock) == 0 || (errno != EAGAIN && errno != EACCES))
            return FlockedElsewhere(fd) ? Holder::AnotherProgram : Holder::None;
        // The lock in the way; gone meanwhile, the lock is tried again.
        struct flock held{};
        held.l_type = F_WRLCK;
        held.l_whence = SEEK_SET;
        if (::fcntl(fd, F_OFD_GETLK, &held) != 0) return Holder::AnotherSave;
        if (held.l_type != F_UNLCK) return IsSavesLock(held) ? Holder::AnotherSave : Holder::AnotherProgram;
    }
    return Holder::AnotherSave;
}

}  // namespace savesteps

int FoundName::Open(int access, Refusal* why) {
    using namespace savesteps;
    *why = Refusal::None;
    if (!existed_) {
        errno = ENOENT;
        return -1;
    }
    const int fd = fo::Reopen(fileFound_, access);
    if (fd < 0) return -1;
    const auto giveUp = [fd, why](Refusal r) {
        fo::Close(fd);
        *why = r;
        return -1;
    };
    // A file system in user space that knows its files by their names may open
    // whatever has taken the name since.
    struct stat st;
    if (fo::LookHeld(fd, &st) != 0) return giveUp(Refusal::LookFailed);
    if (!SameFile(st, found_)) return giveUp(Refusal::NameTaken);
    if (access == O_RDONLY) return fd;
    // Every caller looks at the name right after: whether another program put
    // a file of its own there meanwhile (another save its new version), and
    // whether it is empty now. A lock held by another save is told as busy only
    // while the name still holds the file: one that has already put its own
    // file there took the name.
    const Holder holder = LockForWriting(fd);
    if (holder == Holder::None) return fd;
    switch (Holding(nullptr)) {
    case Under::Unknown: return giveUp(Refusal::LookFailed);
    case Under::Nothing: return giveUp(Refusal::None);
    case Under::TheFile: return giveUp(RefusalFor(holder));
    default: return giveUp(Refusal::NameTaken);
    }
}

}  // namespace kv
