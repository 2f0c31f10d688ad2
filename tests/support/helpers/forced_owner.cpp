#include "support/helpers/forced_owner.h"

#include <sys/stat.h>
#include <unistd.h>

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

ForcedOwnerFolder::ForcedOwnerFolder(const std::string& beside, const std::string& perms)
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
    const std::string other = ::geteuid() == 0 ? "65534" : "0";
    const std::string command = bindfs + " --force-user=" + other + " --force-group=" + other +
                                (perms.empty() ? "" : " --perms=" + perms) + " '" + real_ + "' '" + at_ +
                                "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) {
        why_ = "FUSE cannot mount here";
        return;
    }
    struct stat st {};
    mounted_ = true;
    if (::stat(at_.c_str(), &st) != 0 || st.st_uid == ::geteuid()) why_ = "the mount shows the user's own owner";
}

ForcedOwnerFolder::~ForcedOwnerFolder() {
    if (mounted_)
        (void)std::system(
            ("umount '" + at_ + "' >/dev/null 2>&1 || fusermount -u '" + at_ + "' >/dev/null 2>&1").c_str());
    std::error_code ec;
    std::filesystem::remove_all(real_, ec);
    std::filesystem::remove(at_, ec);
}

}  // namespace kvtest
