#include "support/helpers/faulty_disk.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace kvtest {

using kv::fileops::Op;
using kv::fileops::Verdict;

namespace {

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

int Entries(const std::string& folder) {
    int n = 0;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(folder, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec))
        ++n;
    return n;
}

}  // namespace

const char* FaultName(Fault fault) {
    switch (fault) {
    case Fault::None: return "none";
    case Fault::Eio: return "EIO";
    case Fault::Enospc: return "ENOSPC";
    case Fault::Efbig: return "EFBIG";
    case Fault::Crash: return "crash";
    }
    return "?";
}

const char* OpName(Op op) {
    switch (op) {
    case Op::Open: return "Open";
    case Op::Create: return "Create";
    case Op::Write: return "Write";
    case Op::Reserve: return "Reserve";
    case Op::Truncate: return "Truncate";
    case Op::Sync: return "Sync";
    case Op::Rename: return "Rename";
    case Op::Link: return "Link";
    case Op::Unlink: return "Unlink";
    }
    return "?";
}

FaultyDisk::FaultyDisk() : previous_(kv::fileops::Intercept(this)) {}

FaultyDisk::~FaultyDisk() { kv::fileops::Intercept(previous_); }

void FaultyDisk::TakesNoNewFile(const std::string& folder) { closed_.insert(folder); }
void FaultyDisk::MakesNoLinks(const std::string& folder) { noLinks_.insert(folder); }
void FaultyDisk::TakesEntriesUpTo(const std::string& folder, int n) { entryLimit_[folder] = n; }

void FaultyDisk::ArmOn(Op op, const std::string& path, Fault fault, bool thenEnd) {
    Arm(0, fault);
    armedOp_ = op;
    armedPath_ = path;
    endAfterFault_ = thenEnd;
}

void FaultyDisk::Arm(int n, Fault fault, int crashAt) {
    count_ = 0;
    armedAt_ = n;
    crashAt_ = crashAt;
    armedOp_.reset();
    armedPath_.clear();
    endAfterFault_ = false;
    fault_ = fault;
    crashed_ = false;
    faultedOp_.reset();
    faultedPath_.clear();
    log_.clear();
}

std::optional<int> FaultyDisk::Refusal(Op op, const std::string& path, const std::string& from) const {
    const std::string folder = FolderOf(path);
    const bool changesFolder = op == Op::Create || op == Op::Link || op == Op::Rename || op == Op::Unlink;
    if (changesFolder && (closed_.count(folder) || (op == Op::Rename && closed_.count(FolderOf(from)))))
        return EACCES;
    if (op == Op::Link && noLinks_.count(folder)) return EPERM;
    if (op == Op::Create || op == Op::Link) {
        const auto limit = entryLimit_.find(folder);
        if (limit != entryLimit_.end() && Entries(folder) >= limit->second) return ENOSPC;
    }
    if (op == Op::Reserve && noReservation_) return EOPNOTSUPP;
    return std::nullopt;
}

Verdict FaultyDisk::Before(Op op, const char* path, const char* from) {
    const std::string name = path ? path : "", other = from ? from : "";
    if (const std::optional<int> error = Refusal(op, name, other)) return {Verdict::Fail, *error};
    if (crashed_) return {Verdict::Fail, EIO};  // the process has ended: nothing more happens
    ++count_;
    log_.push_back(std::string(OpName(op)) + " " + name);
    const bool sync = op == Op::Sync;
    if (count_ == crashAt_ && crashAt_ > armedAt_) crashed_ = true;
    const bool hit = armedOp_ ? !faultedOp_ && op == *armedOp_ && name == armedPath_ : count_ == armedAt_;
    if (!hit || fault_ == Fault::None) return {sync ? Verdict::Pretend : Verdict::Proceed, 0};
    faultedOp_ = op;
    faultedPath_ = name;
    if (endAfterFault_) crashed_ = true;
    switch (fault_) {
    case Fault::Crash:
        crashed_ = true;
        return {sync ? Verdict::Pretend : Verdict::Proceed, 0};
    // A device, a full disk or a limit may each have taken part of a write.
    case Fault::Eio: return {Verdict::Fail, EIO, true};
    case Fault::Enospc: return {Verdict::Fail, ENOSPC, true};
    case Fault::Efbig: return {Verdict::Fail, EFBIG, true};
    case Fault::None: break;
    }
    return {};
}

std::map<std::string, std::string> Snapshot(const std::string& root) {
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
        const std::string path = e.path().string();
        if (e.is_symlink()) {
            files[path] = "-> " + std::filesystem::read_symlink(e.path()).string();
        } else if (e.is_regular_file()) {
            std::ifstream in(path, std::ios::binary);
            std::ostringstream s;
            s << in.rdbuf();
            files[path] = s.str();
        }
    }
    return files;
}

bool IsTemporaryName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return name.size() > 4 && name[0] == '.' && name.compare(name.size() - 4, 4, ".tmp") == 0;
}

}  // namespace kvtest
