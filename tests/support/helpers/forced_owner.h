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
// asTheUser: every file and folder shown as the user's own instead, as a share
// mounted for the user shows them (SMB with uid=, sshfs with idmap, an export
// that squashes every user into one), whoever made them in the folder under it.
class ForcedOwnerFolder {
public:
    explicit ForcedOwnerFolder(const std::string& beside, const std::string& perms = {}, bool asTheUser = false);
    ~ForcedOwnerFolder();
    ForcedOwnerFolder(const ForcedOwnerFolder&) = delete;
    ForcedOwnerFolder& operator=(const ForcedOwnerFolder&) = delete;

    std::string str() const { return mounted_ && why_.empty() ? at_ : std::string(); }
    // The folder under the mount, as other users reach it.
    const std::string& Real() const { return real_; }
    const std::string& Why() const { return why_; }

private:
    std::string real_, at_, why_;
    bool mounted_ = false;
};

// A USB stick as the system mounts one: a file system of kind ("exfat" through
// mount.exfat-fuse, "ntfs" through ntfs-3g, both in user space) made in an image
// file beside, mounted with options for as long as the object lives, over a
// loop device on that file, or (overImage) over the image file itself; empty,
// with why, where none can be made here (only the superuser mounts them).
class LoopMount {
public:
    LoopMount(const std::string& beside, const std::string& kind, const std::string& options, bool overImage = false);
    ~LoopMount();
    LoopMount(const LoopMount&) = delete;
    LoopMount& operator=(const LoopMount&) = delete;

    std::string str() const { return why_.empty() ? at_ : std::string(); }
    const std::string& Why() const { return why_; }

private:
    std::string image_, at_, device_, why_;
    bool mounted_ = false;
};

}  // namespace kvtest
