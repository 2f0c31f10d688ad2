/*
 * Forks a child that opens the file and tries to take the requested lock without waiting. The
 * child reports over one pipe whether it got the lock, then blocks reading a second pipe while the
 * parent runs the test body. Once the parent closes its end of that pipe, the child's read returns
 * and it exits, releasing the lock, and the parent reaps it.
 */
#include "support/helpers/lock_holder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kvtest {

namespace {

bool Reads(Lock lock) { return lock == Lock::PosixRead || lock == Lock::OfdRead || lock == Lock::FlockShared; }

bool Take(int fd, Lock lock) {
    struct flock l {};
    l.l_whence = SEEK_SET;
    l.l_type = Reads(lock) ? F_RDLCK : F_WRLCK;
    switch (lock) {
    case Lock::PosixRead:
    // With l_start and l_len left at zero, the lock covers the whole file.
    case Lock::PosixWrite: return ::fcntl(fd, F_SETLK, &l) == 0;
    // lockf locks three bytes from the current offset, which is 0 just after open.
    case Lock::Lockf: return ::lockf(fd, F_TLOCK, 3) == 0;
    case Lock::OfdPart:
        l.l_start = 1;
        l.l_len = 2;
        return ::fcntl(fd, F_OFD_SETLK, &l) == 0;
    case Lock::OfdRead:
    case Lock::LikeASave: return ::fcntl(fd, F_OFD_SETLK, &l) == 0;
    case Lock::FlockShared: return ::flock(fd, LOCK_SH | LOCK_NB) == 0;
    case Lock::FlockExclusive: return ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    }
    return false;
}

}  // namespace

void WhileAnotherProcessHolds(const std::string& path, Lock lock, const std::function<void()>& body) {
    int ready[2], done[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(done), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        ::close(done[1]);
        // Reader's locks need only read access, so the file is opened read-only for those kinds.
        const int fd = ::open(path.c_str(), Reads(lock) ? O_RDONLY : O_RDWR);
        const char taken = fd >= 0 && Take(fd, lock) ? 'y' : 'n';
        (void)!::write(ready[1], &taken, 1);
        char end;
        (void)!::read(done[0], &end, 1);
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(done[0]);
    char taken = 'n';
    (void)!::read(ready[0], &taken, 1);
    ::close(ready[0]);
    EXPECT_EQ(taken, 'y') << "the other process could not take its lock";
    if (taken == 'y') body();
    ::close(done[1]);
    int status = 0;
    ::waitpid(child, &status, 0);
}

}  // namespace kvtest
