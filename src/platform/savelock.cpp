// The locks by which a save keeps every other save, and every other program's
// lock, off the files it acts on, and the opening of the file found under them.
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

int LockOwn(int fd) {
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    // No one else knows the file yet: a lock in the way is no reason to stop.
    if (own >= 0) (void)LockForWriting(own);
    return own;
}

// The save's lock on the open file `locked`, taken again through the name `at`
// where that is a second name of it and the lock taken through one name does not
// reach the other: a FUSE file system may give each name of a file a node of its
// own, whose locks are its own. Its descriptor, to be kept as long as the lock;
// -1 where none could be taken that way: the name holds another file now, cannot
// be opened for writing, or the lock there is held by another (the lock through
// locked then being the one the save has).
int LockedByName(const NameIn& at, int locked) {
    const int fd = OpenRegularAt(at, O_WRONLY);
    struct stat named, open;
    if (fd >= 0 && fo::LookHeld(fd, &named) == 0 && fo::LookHeld(locked, &open) == 0 && SameFile(named, open) &&
        LockForWriting(fd) == Holder::None)
        return fd;
    if (fd >= 0) fo::Close(fd);
    return -1;
}

// Opens the file found (found: its status) under its name `at` (access: O_RDWR,
// O_WRONLY or O_RDONLY) and, for writing, takes the lock on it: its descriptor
// while the name still holds it, once locked. -1 with *why None where it cannot
// be opened or is no longer there (the name empty, or holding what no such open
// takes: a link, a pipe); with *why NameTaken where the name holds another file
// (which is neither locked nor looked at further, whoever's it is); with *why
// telling who holds the lock where it could not be taken, or LookFailed where
// the name could not be looked at after the lock.
int OpenFound(const NameIn& at, const struct stat& found, int access, Refusal* why) {
    *why = Refusal::None;
    const int fd = OpenRegularAt(at, access);
    if (fd < 0) return -1;
    struct stat st;
    const auto giveUp = [fd, why](Refusal r) {
        fo::Close(fd);
        *why = r;
        return -1;
    };
    if (fo::LookHeld(fd, &st) != 0) return giveUp(Refusal::LookFailed);
    if (!SameFile(st, found)) return giveUp(Refusal::NameTaken);
    if (access == O_RDONLY) return fd;
    if (const Holder holder = LockForWriting(fd); holder != Holder::None) return giveUp(RefusalFor(holder));
    // Another program may have put a file of its own there between the open and
    // the lock (another save its new version); an empty name is the caller's to
    // judge.
    if (fo::Look(at.folder, at.name.c_str(), &st) != 0)
        return giveUp(NothingThere(errno) ? Refusal::None : Refusal::LookFailed);
    return SameFile(st, found) ? fd : giveUp(Refusal::NameTaken);
}

}  // namespace savesteps
}  // namespace kv
