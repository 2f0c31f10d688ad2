#pragma once
// Folders on a file system that shows owners otherwise than they are, for the
// tests of writers there: every file and folder, those the user makes too, shown
// as another user's.

#include <string>

namespace kvtest {

// The system program of that name, found in PATH or in the sbin folders, which
// PATH may leave out; name itself where it is in none.
std::string SystemTool(const std::string& name);

// A folder that shows every file and folder in it, those the user makes too, as
// another user's (65534, or the superuser for any other user), as a USB stick
// mounted for another user, or a network file system that maps owners, does:
// bindfs with a forced owner over a folder of the test's, for as long as the
// object lives; empty, with why, where none can be mounted here. perms: bindfs's
// --perms as well (a+rwX: every file and folder shown open to all, as a FAT or
// exFAT stick mounted with umask 0 shows them), none where empty.
class ForcedOwnerFolder {
public:
    explicit ForcedOwnerFolder(const std::string& beside, const std::string& perms = {});
    ~ForcedOwnerFolder();
    ForcedOwnerFolder(const ForcedOwnerFolder&) = delete;
    ForcedOwnerFolder& operator=(const ForcedOwnerFolder&) = delete;

    std::string str() const { return mounted_ && why_.empty() ? at_ : std::string(); }
    const std::string& Why() const { return why_; }

private:
    std::string real_, at_, why_;
    bool mounted_ = false;
};

}  // namespace kvtest
