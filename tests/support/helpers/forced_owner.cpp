/*
 * Builds test folders whose files show another owner than the one who wrote them, either by
 * running bindfs over a scratch folder or by mounting exFAT or NTFS images through their
 * user-space drivers. Each constructor runs the tools in order through the shell and stops at the
 * first step that fails. That failure leaves a reason in why_ and makes str() empty. Each
 * destructor undoes only what was done, unmounting before the folders and image are removed.
 */
#include "support/helpers/forced_owner.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <system_error>

namespace kvtest {

std::string SystemTool(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream folders(std::string(path ? path : "") + ":/usr/sbin:/sbin");
    for (std::string folder; std::getline(folders, folder, ':');)
        if (!folder.empty() && ::access((folder + "/" + name).c_str(), X_OK) == 0) return folder + "/" + name;
    return name;
}

ForcedOwnerFolder::ForcedOwnerFolder(const std::string& beside, const std::string& perms, bool asTheUser)
    : real_(beside + "/real"), at_(beside + "/shown") {
    const std::string bindfs = SystemTool("bindfs");
    if (bindfs.find('/') == std::string::npos) {
        why_ = "bindfs is not installed";
        return;
    }
    if (::mkdir(real_.c_str(), 0755) != 0 || ::mkdir(at_.c_str(), 0755) != 0) {
        why_ = "no folders to mount";
        return;
    }
    // With asTheUser, the forced owner is the user's own id. Otherwise it is 65534 for the
    // superuser and 0 for anyone else, so it always differs from the effective user.
    const std::string other = asTheUser ? std::to_string(::geteuid()) : ::geteuid() == 0 ? "65534" : "0";
    const std::string command = bindfs + " --force-user=" + other + " --force-group=" + other +
                                (perms.empty() ? "" : " --perms=" + perms) + " '" + real_ + "' '" + at_ +
                                "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) {
        why_ = "FUSE cannot mount here";
        return;
    }
    struct stat st {};
    // Set before the owner check, so the destructor still unmounts when why_ is set below.
    mounted_ = true;
    if (::stat(at_.c_str(), &st) != 0 || (st.st_uid == ::geteuid()) != asTheUser)
        why_ = asTheUser ? "the mount shows another owner" : "the mount shows the user's own owner";
}

ForcedOwnerFolder::~ForcedOwnerFolder() {
    if (mounted_)
        (void)std::system(
            ("umount '" + at_ + "' >/dev/null 2>&1 || fusermount -u '" + at_ + "' >/dev/null 2>&1").c_str());
    std::error_code ec;
    // Removed only after unmounting, so nothing is deleted through the mount. The mount point, now
    // empty, is removed on its own.
    std::filesystem::remove_all(real_, ec);
    std::filesystem::remove(at_, ec);
}

namespace {

// What command prints, without its line's end; empty where it fails.
std::string Output(const std::string& command) {
    std::string out;
    if (std::FILE* p = ::popen(command.c_str(), "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, p)) out += line;
        // A nonzero exit status discards everything read, so a failing command yields an empty
        // string.
        if (::pclose(p) != 0) out.clear();
    }
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

}  // namespace

LoopMount::LoopMount(const std::string& beside, const std::string& kind, const std::string& options, bool overImage)
    : image_(beside + "/stick.img"), at_(beside + "/stick") {
    const bool ntfs = kind == "ntfs";
    // The suffix carries the closing and opening quotes. Wrapped below, it gives 'path/mkfs.ntfs'
    // -F -Q 'image' or 'path/mkfs.exfat' 'image'.
    const std::string mkfs = SystemTool("mkfs." + kind) + (ntfs ? "' -F -Q '" : "' '");
    const std::string mount = SystemTool(ntfs ? "ntfs-3g" : "mount." + kind + "-fuse");
    // Each step is reached only when the one before succeeded. The first failure sets why_, and
    // the steps after it are skipped.
    if (::geteuid() != 0) why_ = "mounts are the superuser's";
    else if (mkfs.find('/') == std::string::npos || mount.find('/') == std::string::npos)
        why_ = "the tools for " + kind + " are not installed";
    else if (std::system(("truncate -s 16M '" + image_ + "' && '" + mkfs + image_ + "' >/dev/null 2>&1").c_str()) != 0)
        why_ = "no " + kind + " image made";
    else if (!overImage && (device_ = Output("losetup -f --show '" + image_ + "' 2>/dev/null")).empty())
        why_ = "no loop device set up";
    else if (::mkdir(at_.c_str(), 0755) != 0 ||
             std::system(("'" + mount + "' -o " + options + " '" + (overImage ? image_ : device_) + "' '" + at_ +
                          "' >/dev/null 2>&1").c_str()) != 0)
        why_ = "the " + kind + " file system cannot be mounted here";
    else mounted_ = true;
}

LoopMount::~LoopMount() {
    if (mounted_) (void)std::system(("umount '" + at_ + "' >/dev/null 2>&1").c_str());
    // The loop device is detached only after the file system on it is unmounted.
    if (!device_.empty()) (void)std::system(("losetup -d '" + device_ + "' >/dev/null 2>&1").c_str());
    std::error_code ec;
    std::filesystem::remove(at_, ec);
    std::filesystem::remove(image_, ec);
}

}  // namespace kvtest
