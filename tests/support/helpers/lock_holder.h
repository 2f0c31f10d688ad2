#pragma once
// Another program holding a lock on a file, for tests of what a save does
// meanwhile: a forked process takes the lock and keeps it while the test acts.

#include <functional>
#include <string>

namespace kvtest {

// How the other program locks the file.
enum class Lock {
    PosixRead,       // fcntl, a reader's lock of the process
    PosixWrite,      // fcntl, a writer's
    Lockf,           // lockf on the first bytes
    OfdRead,         // a reader's lock of the open file
    OfdPart,         // a writer's lock of the open file on some bytes
    FlockShared,     // flock, a reader's
    FlockExclusive,  // flock, a writer's
    LikeASave,       // what a save takes: a writer's lock of the open file over all of it
};

// Runs body while another process (forked) holds a lock of kind lock on path;
// the test fails, and body does not run, where that process could not take it.
void WhileAnotherProcessHolds(const std::string& path, Lock lock, const std::function<void()>& body);

}  // namespace kvtest
