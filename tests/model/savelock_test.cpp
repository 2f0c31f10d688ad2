// Saving a graph that another program holds a lock on: the save is refused, and
// the message says who holds it: another save of the program, or another program
// (also one that only reads the file). A save by rename whose old backup would be
// written over in place, and is held, asks whether to go on without it (no, by
// default: nothing changes).
#include "model/graphfile.h"

#include "platform/cformat.h"
#include "platform/stringtable.h"
#include "support/helpers/faulty_disk.h"
#include "support/helpers/lock_holder.h"
#include "support/helpers/temp_folder.h"
#include "points_document.h"

#include <gtest/gtest.h>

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

TEST(SaveLockTest, ALockedGraphIsRefusedNamingWhoHoldsIt) {
    const kvtest::TempFolder folder("kv-savelock-test");
    const std::string path = folder / "g.kv3", backup = GraphBackupName(path);
    const std::string old = Serialized(Points(3)), older = Serialized(Points(2));
    struct Case {
        const char* what;
        bool onBackup;
        kvtest::Lock lock;
        bool inPlace;  // the folder takes no new file
        std::string told;
        // g.kv3 a symbolic link out of that folder into one that takes new files:
        // saved by rename, its backup refreshed in place.
        bool linkOut = false;
        // The backup has a second name: a hidden one, as a FUSE file system keeps
        // a file that a save's rename replaced while the save held it open. It
        // cannot be written over in place, but the save holding it is the reason.
        bool hiddenName = false;
    };
    const std::string goOnWithoutBackup = kv::Format(kv::LoadString(1431).c_str(), backup.c_str());
    const Case cases[] = {
        {"a reader's lock", false, kvtest::Lock::PosixRead, false, kv::LoadString(1429)},
        {"a reader's lock, in place", false, kvtest::Lock::PosixRead, true, kv::LoadString(1429)},
        {"a writer's lock", false, kvtest::Lock::PosixWrite, false, kv::LoadString(1429)},
        {"another save", false, kvtest::Lock::LikeASave, false, kv::LoadString(1421)},
        {"a reader's lock on the backup, in place", true, kvtest::Lock::PosixRead, true,
         kv::Format(kv::LoadString(1430).c_str(), backup.c_str())},
        {"a reader's lock on the backup, by rename through a link", true, kvtest::Lock::PosixRead, true,
         goOnWithoutBackup, true},
        {"another save on the backup, by rename through a link", true, kvtest::Lock::LikeASave, true,
         goOnWithoutBackup, true},
        {"another save on the backup, in place", true, kvtest::Lock::LikeASave, true, kv::LoadString(1421)},
        {"another save on the backup, in place, the backup with a hidden second name", true,
         kvtest::Lock::LikeASave, true, kv::LoadString(1421), false, true},
        {"a reader's lock on the backup, in place, the backup with a hidden second name", true,
         kvtest::Lock::PosixRead, true, kv::Format(kv::LoadString(1420).c_str(), backup.c_str()), false, true},
    };
    const std::string hidden = folder / ".fuse_hidden0000002a00000001";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.linkOut && !kvtest::PartCan(kvtest::Need::SymbolicLinks)) continue;
        if (c.hiddenName && !kvtest::PartCan(kvtest::Need::HardLinks)) continue;
        std::filesystem::remove(path);
        if (c.linkOut) {
            std::filesystem::create_directory(folder.path() / "open");
            std::filesystem::create_symlink(folder.path() / "open" / "g.kv3", path);
        }
        std::ofstream(path, std::ios::binary | std::ios::trunc) << old;
        std::ofstream(backup, std::ios::binary | std::ios::trunc) << older;
        std::filesystem::remove(hidden);
        if (c.hiddenName) std::filesystem::create_hard_link(backup, hidden);
        SaveResult r;
        kvtest::WhileAnotherProcessHolds(c.onBackup ? backup : path, c.lock, [&] {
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
