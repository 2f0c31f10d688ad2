// Saving a graph that another program holds a lock on: the save is refused, and
// the message says who holds it: another save of the program, or another program
// (also one that only reads the file).
#include "model/graphfile.h"

#include "platform/cformat.h"
#include "platform/stringtable.h"
#include "support/helpers/faulty_disk.h"
#include "support/helpers/temp_folder.h"
#include "points_document.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs body while another process (forked) holds a lock of type type (F_RDLCK, or
// F_WRLCK) over the whole of path: a lock of the process, or where ofd, of its
// open file, as a save takes it.
template <class Body>
void WhileLocked(const std::string& path, short type, bool ofd, Body body) {
    int ready[2], done[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(done), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        ::close(done[1]);
        const int fd = ::open(path.c_str(), type == F_RDLCK ? O_RDONLY : O_RDWR);
        struct flock lock {};
        lock.l_type = type;
        lock.l_whence = SEEK_SET;
        const char taken = fd >= 0 && ::fcntl(fd, ofd ? F_OFD_SETLK : F_SETLK, &lock) == 0 ? 'y' : 'n';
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

TEST(SaveLockTest, ALockedGraphIsRefusedNamingWhoHoldsIt) {
    const kvtest::TempFolder folder("kv-savelock-test");
    const std::string path = folder / "g.kv3", backup = GraphBackupName(path);
    const std::string old = Serialized(Points(3)), older = Serialized(Points(2));
    struct Case {
        const char* what;
        bool onBackup;
        short type;
        bool ofd;
        bool inPlace;  // the folder takes no new file
        std::string told;
    };
    const Case cases[] = {
        {"a reader's lock", false, F_RDLCK, false, false, kv::LoadString(1429)},
        {"a reader's lock, in place", false, F_RDLCK, false, true, kv::LoadString(1429)},
        {"a writer's lock", false, F_WRLCK, false, false, kv::LoadString(1429)},
        {"another save", false, F_WRLCK, true, false, kv::LoadString(1421)},
        {"a reader's lock on the backup, in place", true, F_RDLCK, false, true,
         kv::Format(kv::LoadString(1430).c_str(), backup.c_str())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << old;
        std::ofstream(backup, std::ios::binary | std::ios::trunc) << older;
        SaveResult r;
        WhileLocked(c.onBackup ? backup : path, c.type, c.ofd, [&] {
            kvtest::FaultyDisk disk;
            if (c.inPlace) {
                disk.TakesNoNewFile(folder.str());
                disk.TakesNoNewFile(std::filesystem::canonical(folder.path()).string());
            }
            GraphDocument doc = Points(20);
            r = SaveDocument(path, doc);
        });
        EXPECT_EQ(r.result, 0);
        EXPECT_EQ(r.shown, std::vector<std::string>{c.told});
        EXPECT_EQ(r.modified, 1);
        EXPECT_EQ(ReadFile(path), old);
        EXPECT_EQ(ReadFile(backup), older);
    }
}

}  // namespace
