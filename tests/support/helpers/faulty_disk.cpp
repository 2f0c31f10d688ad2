#include "support/helpers/faulty_disk.h"

#include "platform/cformat.h"
#include "platform/messagebox.h"
#include "platform/safefile.h"
#include "platform/writermessages.h"
#include "platform/stringtable.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <system_error>
#include <tuple>
#include <utility>

namespace kvtest {

using kv::fileops::Op;
using kv::fileops::Verdict;

namespace {

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

// True where folder, or a folder above it, is one of folders.
bool InOrUnder(const std::set<std::string>& folders, std::string folder) {
    for (;;) {
        if (folders.count(folder)) return true;
        const std::size_t slash = folder.rfind('/');
        if (slash == std::string::npos || slash == 0) return false;
        folder.resize(slash);
    }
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
    case Op::RenameNoReplace: return "RenameNoReplace";
    case Op::Exchange: return "Exchange";
    case Op::Link: return "Link";
    case Op::Unlink: return "Unlink";
    case Op::MakeFolder: return "MakeFolder";
    case Op::RemoveFolder: return "RemoveFolder";
    case Op::Attributes: return "Attributes";
    case Op::LookUp: return "LookUp";
    case Op::Look: return "Look";
    }
    return "?";
}

FaultyDisk::FaultyDisk() : previous_(kv::fileops::Intercept(this)) {}

FaultyDisk::~FaultyDisk() { kv::fileops::Intercept(previous_); }

void FaultyDisk::TakesNoNewFile(const std::string& folder) { rules_.closed.insert(folder); }
void FaultyDisk::MakesNoLinks(const std::string& folder) { rules_.noLinks.insert(folder); }
void FaultyDisk::RenamesOnlyOver(const std::string& folder) { rules_.plainRenames.insert(folder); }
void FaultyDisk::MakesNoExchange(const std::string& folder) { rules_.noExchange.insert(folder); }
bool FaultyDisk::Exchanges(const std::string& folder) const {
    return !rules_.noExchange.count(folder) && FolderCan(Need::ExchangingNames);
}
bool FaultyDisk::Links(const std::string& folder) const {
    return !InOrUnder(rules_.noLinks, folder) && FolderCan(Need::HardLinks);
}
void FaultyDisk::CannotBeRead(const std::string& folder) { rules_.unreadable.insert(folder); }
void FaultyDisk::ForAction(const std::function<void(FaultyDisk&)>& setup) {
    Rules ours = std::move(rules_);
    rules_ = Rules{};
    setup(*this);
    actionRules_ = std::move(rules_);
    rules_ = std::move(ours);
}
void FaultyDisk::At(int n, std::function<void()> action) { actions_[n] = std::move(action); }

void FaultyDisk::AtLook(int n, std::function<void()> action) { lookActions_[n] = std::move(action); }

void FaultyDisk::AtFirst(Op op, std::function<void()> action) { atFirst_.emplace(op, std::move(action)); }

void FaultyDisk::Act(const std::map<int, std::function<void()>>& actions, int n) {
    if (const auto action = actions.find(n); action != actions.end() && action->second) {
        inAction_ = true;
        struct timespec start {};
        ::clock_gettime(CLOCK_REALTIME_COARSE, &start);
        std::vector<Held> before = HoldWhatIsThere();
        action->second();
        GiveNumbers(std::move(before), start);
        inAction_ = false;
    }
}

void FaultyDisk::GivesNumbersAgain(const std::string& folder) { numbersAgain_.insert(folder); }

void FaultyDisk::AnswersFromCache(const std::string& folder) { cached_.insert(folder); }

std::vector<FaultyDisk::Held> FaultyDisk::HoldWhatIsThere() const {
    std::vector<Held> held;
    for (const std::string& folder : numbersAgain_) {
        std::error_code ec;
        for (auto it = std::filesystem::directory_iterator(folder, ec);
             !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
            const int fd = ::open(it->path().c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
            struct stat st;
            if (fd < 0) continue;
            if (::fstat(fd, &st) != 0) {
                ::close(fd);
                continue;
            }
            const auto given = givenAgain_.find({st.st_dev, st.st_ino});
            held.push_back({folder, fd, given == givenAgain_.end() ? st.st_ino : given->second});
        }
    }
    return held;
}

void FaultyDisk::GiveNumbers(std::vector<Held> before, const struct timespec& start) {
    // The numbers of what had no name left once the action was done are free.
    // (The file system under the folder may itself be one in user space that
    // knows its files by their names, NTFS through ntfs-3g: it answers ENOENT of
    // a file held once it has no name left.)
    std::set<std::pair<dev_t, ino_t>> there;
    for (const Held& h : before) {
        struct stat st;
        if (::fstat(h.fd, &st) == 0) {
            there.insert({st.st_dev, st.st_ino});
            if (st.st_nlink == 0) freed_[h.folder].push_back(h.number);
        } else if (errno == ENOENT) {
            freed_[h.folder].push_back(h.number);
        }
        ::close(h.fd);
    }
    // What the action made in the folder takes them, the first made the first
    // freed: what is new there and, where the file system tells when a file was
    // made, made since the action began (a file moved there keeps its number).
    for (const std::string& folder : numbersAgain_) {
        struct Made {
            std::pair<dev_t, ino_t> number;
            std::tuple<long long, unsigned, ino_t> when;
        };
        std::vector<Made> made;
        std::error_code ec;
        for (auto it = std::filesystem::directory_iterator(folder, ec);
             !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
            struct statx x;
            if (::statx(AT_FDCWD, it->path().c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &x) != 0)
                continue;
            const std::pair<dev_t, ino_t> number{makedev(x.stx_dev_major, x.stx_dev_minor), ino_t(x.stx_ino)};
            const bool born = x.stx_mask & STATX_BTIME;
            const struct statx_timestamp t = born ? x.stx_btime : x.stx_ctime;
            if (there.count(number) || givenAgain_.count(number)) continue;
            if (born && std::tie(t.tv_sec, t.tv_nsec) < std::tie(start.tv_sec, start.tv_nsec)) continue;
            made.push_back({number, {t.tv_sec, t.tv_nsec, number.second}});
        }
        std::sort(made.begin(), made.end(), [](const Made& a, const Made& b) { return a.when < b.when; });
        std::vector<ino_t>& free = freed_[folder];
        for (const Made& m : made) {
            if (free.empty()) break;
            givenAgain_[m.number] = free.front();
            free.erase(free.begin());
        }
    }
}

bool FaultyDisk::FileSystem(const char* path, kv::fileops::FileSystemKind* kind) {
    for (std::string folder = path;;) {
        if (const auto it = rules_.fileSystems.find(folder); it != rules_.fileSystems.end()) {
            *kind = it->second;
            return true;
        }
        const std::size_t slash = folder.rfind('/');
        if (slash == std::string::npos || slash == 0) return false;
        folder.resize(slash);
    }
}

void FaultyDisk::After(const char* path, bool anew, struct stat* st) {
    if (const auto given = givenAgain_.find({st->st_dev, st->st_ino}); given != givenAgain_.end())
        st->st_ino = given->second;
    if (!cached_.count(FolderOf(path))) return;
    const auto kept = kept_.find(path);
    if (anew || kept == kept_.end()) kept_[path] = *st;
    else *st = kept->second;
}

void FaultyDisk::TakesEntriesUpTo(const std::string& folder, int n) { rules_.entryLimit[folder] = n; }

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
    looks_ = 0;
    lookLog_.clear();
}

std::optional<int> FaultyDisk::Refusal(Op op, const std::string& path, const std::string& from) const {
    const Rules& r = inAction_ && actionRules_ ? *actionRules_ : rules_;
    const std::string folder = FolderOf(path);
    const bool adds = op == Op::Create || op == Op::Link || op == Op::MakeFolder;
    const bool renames = op == Op::Rename || op == Op::RenameNoReplace || op == Op::Exchange;
    const bool changesFolder = adds || renames || op == Op::Unlink || op == Op::RemoveFolder;
    if (changesFolder && (r.closed.count(folder) || (renames && r.closed.count(FolderOf(from))))) return EACCES;
    if (op == Op::Link && InOrUnder(r.noLinks, folder)) return EPERM;
    if (op == Op::RenameNoReplace && r.plainRenames.count(folder)) return EINVAL;
    if (op == Op::Exchange && r.noExchange.count(folder)) return EINVAL;
    if (adds) {
        const auto limit = r.entryLimit.find(folder);
        if (limit != r.entryLimit.end() && Entries(folder) >= limit->second) return ENOSPC;
    }
    if (op == Op::Reserve && r.noReservation) return EOPNOTSUPP;
    if (op == Op::Attributes && r.noModes && from == "mode") return EPERM;
    if (op == Op::Open && r.unreadable.count(path)) return EACCES;
    if (const auto all = r.refused.find(op); all != r.refused.end()) return all->second;
    return std::nullopt;
}

bool FaultyDisk::Ignores(Op op, const std::string& path, const std::string& from) const {
    const auto folder = rules_.ignored.find(FolderOf(path));
    return op == Op::Attributes && folder != rules_.ignored.end() && folder->second.count(from) > 0;
}

Verdict FaultyDisk::Before(Op op, const char* path, const char* from) {
    // A look-up changes nothing on the disk: no step that could fail or end there.
    if (op == Op::LookUp) return {};
    const std::string name = path ? path : "", other = from ? from : "";
    // The program's own change through a name reaches the file through it: no
    // look at the name answers from before it. (An open changes nothing.)
    if (op != Op::Look && op != Op::Open && !kept_.empty()) {
        kept_.erase(name);
        kept_.erase(other);
    }
    if (op == Op::Look) {
        if (inAction_) return {};
        if (crashed_) return {Verdict::Fail, EIO};
        Act(lookActions_, looks_ + 1);
        lookLog_.push_back("Look " + name);
        ++looks_;
        return lookFailsAt_ > 0 && looks_ >= lookFailsAt_ && looks_ <= lookFailsTo_ ? Verdict{Verdict::Fail, lookError_}
                                                                                    : Verdict{};
    }
    if (const std::optional<int> error = Refusal(op, name, other)) return {Verdict::Fail, *error};
    if (inAction_) return {op == Op::Sync ? Verdict::Pretend : Verdict::Proceed, 0};
    if (crashed_) return {Verdict::Fail, EIO};  // the process has ended: nothing more happens
    Act(actions_, count_ + 1);
    if (atFirst_ && atFirst_->first == op) {
        const std::map<int, std::function<void()>> once{{0, std::move(atFirst_->second)}};
        atFirst_.reset();
        Act(once, 0);
    }
    ++count_;
    log_.push_back(std::string(OpName(op)) + " " + name);
    // A sync is counted, not made (only the order matters); so is a change the
    // file system takes without making it.
    const bool pretended = op == Op::Sync || Ignores(op, name, other);
    if (count_ == crashAt_ && crashAt_ > armedAt_) crashed_ = true;
    const bool hit = armedOp_ ? !faultedOp_ && op == *armedOp_ && name == armedPath_ : count_ == armedAt_;
    if (!hit || fault_ == Fault::None) return {pretended ? Verdict::Pretend : Verdict::Proceed, 0};
    faultedOp_ = op;
    faultedPath_ = name;
    if (endAfterFault_) crashed_ = true;
    switch (fault_) {
    case Fault::Crash:
        crashed_ = true;
        return {pretended ? Verdict::Pretend : Verdict::Proceed, 0};
    // A device, a full disk or a limit may each have taken part of a write.
    case Fault::Eio: return {Verdict::Fail, EIO, true};
    case Fault::Enospc: return {Verdict::Fail, ENOSPC, true};
    case Fault::Efbig: return {Verdict::Fail, EFBIG, true};
    case Fault::None: break;
    }
    return {};
}

std::string KeptNoteFor(const std::string& path, int note) {
    return kv::Format(kv::LoadString(note).c_str(), path.c_str());
}

bool IsKeptNote(const std::string& text) {
    for (const int id : {kKeptNote, kKeptByDiskFailureNote, kExportKeptNote, kExportKeptByDiskFailureNote}) {
        const std::string& words = kv::LoadString(id);
        if (text.rfind(words.substr(0, words.find('%')), 0) == 0) return true;
    }
    return false;
}

std::string AnothersNoteFor(const std::string& path, int note) {
    return kv::Format(kv::LoadString(note).c_str(), path.c_str());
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
    // "." + a name + ".%08x.tmp", and the name's extension again where it is kept.
    static const std::regex temporary(R"(\..*\.[0-9a-f]{8}\.tmp(\.[^.]*)?)");
    // A temporary folder, named as such a file, and all in it.
    static const std::regex folder(R"((.*/)?\.[^/]*\.[0-9a-f]{8}\.tmp(/.*)?)");
    return std::regex_match(name, temporary) || std::regex_match(path, folder);
}

std::string ThingsPutThereStay(const std::string& folder, std::size_t put, const std::vector<std::string>& names,
                               const std::function<bool(const std::string& path)>& theirs) {
    std::size_t there = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
        const std::string path = e.path().string();
        if (std::find(names.begin(), names.end(), path) == names.end() && theirs(path)) {
            ++there;
            continue;
        }
        const bool holdsTheirs =
            e.is_directory() && std::any_of(std::filesystem::recursive_directory_iterator(path),
                                            std::filesystem::recursive_directory_iterator(),
                                            [&](const auto& in) { return theirs(in.path().string()); });
        if (IsTemporaryName(path) && !holdsTheirs) return "a temporary name left: " + path;
    }
    return there < put ? "what was put there is not all there" : "";
}

bool MoveIfFree(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL) return false;
    if (::link(from.c_str(), to.c_str()) == 0) return ::unlink(from.c_str()) == 0;
    struct stat st;
    return ::lstat(to.c_str(), &st) != 0 && ::rename(from.c_str(), to.c_str()) == 0;
}

std::set<std::string> NamesOf(const std::string& root, const struct stat& st) {
    std::set<std::string> names;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        struct stat other;
        if (::lstat(it->path().c_str(), &other) == 0 && other.st_dev == st.st_dev && other.st_ino == st.st_ino)
            names.insert(it->path().string());
    }
    return names;
}

std::optional<std::string> ContentOf(const std::string& path) {
    std::string bytes;
    if (kv::ReadRegularFile(path, bytes) != kv::FileReadStatus::Ok) return std::nullopt;
    return bytes;
}

namespace {

void Put(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The old file behind a symbolic link from a into b.
void LinkedFile(const WriterScene& s, const std::string& old) {
    Put(s.b + "/real", old);
    std::filesystem::create_symlink(s.b + "/real", s.path);
}

}  // namespace

std::vector<WriterLayout> WriterLayouts() {
    const auto file = [](const WriterScene& s, const std::string& old) { Put(s.path, old); };
    return {
        {"an ordinary folder", true, file, [](const WriterScene&, FaultyDisk&) {}, {}, true},
        {"an ordinary folder, no file yet", true, [](const WriterScene&, const std::string&) {},
         [](const WriterScene&, FaultyDisk&) {}, {}, true},
        {"a file system without the exchange of two names", true, file,
         [](const WriterScene& s, FaultyDisk& d) { d.MakesNoExchange(s.a); }, {}, true},
        {"a folder that takes no new file", false, file,
         [](const WriterScene& s, FaultyDisk& d) { d.TakesNoNewFile(s.a); }},
        {"a link out of a folder that takes no new file", true, LinkedFile,
         [](const WriterScene& s, FaultyDisk& d) { d.TakesNoNewFile(s.a); }, {Need::SymbolicLinks}},
        {"a link into a folder that takes no new file", false, LinkedFile,
         [](const WriterScene& s, FaultyDisk& d) { d.TakesNoNewFile(s.b); }, {Need::SymbolicLinks}},
        {"a write-protected file", false,
         [](const WriterScene& s, const std::string& old) {
             Put(s.path, old);
             std::filesystem::permissions(s.path, std::filesystem::perms(0444));
         },
         [](const WriterScene&, FaultyDisk&) {}, {Need::PermissionBits}},
        // Where the real file system has no exchange of names (bindfs), the file
        // found's second name through the plain rename finds no room there: the
        // write fails as on a full disk.
        {"a folder with room for one more entry", FolderCan(Need::ExchangingNames), file,
         [](const WriterScene& s, FaultyDisk& d) { d.TakesEntriesUpTo(s.a, 2); }},
    };
}

std::string WalkResult::Text() const {
    std::string t;
    for (const std::string& b : broken) t += "\n  " + b;
    const int more = brokenCount - int(broken.size());
    if (more > 0) t += "\n  ... and " + std::to_string(more) + " more";
    return t;
}

std::string WalkResult::Size() const {
    std::string t = std::to_string(layouts.size()) + " layouts (";
    for (std::size_t i = 0; i < layouts.size(); ++i) t += (i ? "; " : "") + layouts[i];
    t += "), " + std::to_string(cases) + " cases";
    for (const std::string& l : left) t += "; left out: " + l;
    return t;
}

namespace {

// Where a write is cut: the operation that fails (0: none) and how, and the one
// after which the process ends while the writer deals with the failure (0: none).
struct Cut {
    int at = 0;
    Fault fault = Fault::None;
    int crashAt = 0;
    int look = 0;  // the look that gets no answer (0: none)
    bool Fails() const { return fault != Fault::None || look > 0; }
    std::string Text() const {
        if (look > 0) return "look " + std::to_string(look) + " without an answer";
        if (at == 0) return "nothing failing";
        std::string t = "step " + std::to_string(at) + " " + FaultName(fault);
        if (crashAt > 0) t += ", the end at step " + std::to_string(crashAt);
        return t;
    }
};

struct Observed {
    bool ok = false;
    std::vector<std::string> shown;
    bool crashed = false;
    std::optional<Op> faulted;
    int operations = 0;
    std::string failedLook;  // "Look /path" of the look that got no answer
    bool exchanges = true;   // folder a's file system trades two names in one step
    bool links = true;       // and makes hard links
};

std::string Describe(const std::optional<std::string>& bytes, const std::optional<std::string>& old,
                     const WriterWalk& walk) {
    if (!bytes) return "nothing";
    if (bytes == old) return "the old content";
    if (walk.isNew(*bytes, old)) return "the new content";
    return std::to_string(bytes->size()) + " other bytes";
}

// Every folder under root (symbolic links not followed).
std::set<std::string> Folders(const std::string& root) {
    std::set<std::string> folders;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root))
        if (e.is_directory() && !e.is_symlink()) folders.insert(e.path().string());
    return folders;
}

// The promise, held to one write: a text of what it broke, or empty.
std::string Broken(const std::string& real, const WriterLayout& layout, const WriterWalk& walk, const Cut& cut,
                   const Observed& o, const std::map<std::string, std::string>& before,
                   const std::map<std::string, std::string>& after, const std::set<std::string>& foldersBefore,
                   const std::set<std::string>& foldersAfter) {
    // The name whose look got no answer.
    const std::string unseen = o.failedLook.rfind("Look ", 0) == 0 ? o.failedLook.substr(5) : std::string();
    // A temporary folder that name is in: where what is under a name in it
    // cannot be told (the export's filter's folder, after a put that failed,
    // may hold the output found there), the folder stays with all in it.
    const std::string unseenIn = unseen.empty() ? std::string() : unseen.substr(0, unseen.rfind('/'));
    const bool keptWhole = !unseenIn.empty() && IsTemporaryName(unseenIn);
    const auto inKeptWhole = [&](const std::string& path) {
        return keptWhole && path.rfind(unseenIn + "/", 0) == 0;
    };
    for (const std::string& folder : foldersAfter) {
        if (foldersBefore.count(folder)) continue;
        if (!IsTemporaryName(folder)) return "a new folder: " + folder;
        // Where the look before the removal of something in it, or of a folder
        // it is in, got no answer, it stays.
        const bool unseenThere = !unseen.empty() && (unseen == folder || unseen.rfind(folder + "/", 0) == 0 ||
                                                     folder.rfind(unseen + "/", 0) == 0 || inKeptWhole(folder));
        if (!o.crashed && o.faulted != Op::Unlink && o.faulted != Op::RemoveFolder && !unseenThere)
            return "a temporary folder left: " + folder;
    }
    for (const std::string& folder : foldersBefore)
        if (!foldersAfter.count(folder)) return "a folder gone: " + folder;
    for (const auto& [path, bytes] : after) {
        if (path == real) continue;
        const auto was = before.find(path);
        if (was == before.end()) {
            if (!IsTemporaryName(path)) return "a new file: " + path;
            // Where the look before its removal got no answer, a name stays.
            if (!o.crashed && o.faulted != Op::Unlink && o.failedLook != "Look " + path &&
                !(o.failedLook.rfind("Look ", 0) == 0 && IsTemporaryName(o.failedLook.substr(5)) &&
                  path.rfind(o.failedLook.substr(5) + "/", 0) == 0) &&
                !inKeptWhole(path))
                return "a temporary file left: " + path;
        } else if (was->second != bytes) {
            return "another file changed: " + path;
        }
    }
    for (const auto& [path, bytes] : before)
        if (path != real && !after.count(path)) return "a file gone: " + path;

    const auto at = [&real](const std::map<std::string, std::string>& files) {
        const auto it = files.find(real);
        return it == files.end() ? std::optional<std::string>() : it->second;
    };
    const std::optional<std::string> old = at(before), now = at(after);
    const bool isOld = now == old, isNew = now && walk.isNew(*now, old);
    const std::string found = "the file holds " + Describe(now, old, walk);
    if (o.crashed) return isOld || isNew ? "" : "cut off: " + found;

    std::string shown;
    std::vector<std::string> told;  // the writer's own messages
    const auto in = [](const std::vector<std::string>& texts, const std::string& m) {
        return std::find(texts.begin(), texts.end(), m) != texts.end();
    };
    for (const std::string& m : o.shown) {
        shown += " \"" + m + "\"";
        if (!in(walk.asideTexts, m) && !IsKeptNote(m)) told.push_back(m);
    }
    if (o.ok) {
        if (!isNew) return "success reported, " + found;
        if (!told.empty()) return "success with messages:" + shown;
        if (!cut.Fails() && !layout.writes) return "written where it must be refused";
        return "";
    }
    if (!cut.Fails() && layout.writes) return "failed with nothing failing:" + shown;
    for (const std::string& m : told)
        if (!in(walk.failureTexts, m)) return "a failure told by a message not the writer's:" + shown;
    if (walk.failureTexts.empty() ? !o.shown.empty() : told.empty())
        return "a failure told by" + (shown.empty() ? std::string(" no message") : shown);
    // Only a failed sync may leave the new content in place with a failure: it is
    // there, but a crash may still lose it. So may a look after a plain rename
    // (a file system without the exchange) that got no answer, where the file
    // system makes no hard links: the file found, which the rename took the last
    // name of, cannot have it back (with them, it keeps a second name until that
    // look has passed).
    if (!isOld && !(isNew && (o.faulted == Op::Sync || (!o.failedLook.empty() && !o.exchanges && !o.links))))
        return "failure reported, " + found;
    return "";
}

}  // namespace

WalkResult WalkWriter(const WriterWalk& walk, const std::function<bool(const std::string& path)>& write) {
    WalkResult result;
    // Gone with everything in it however the walk ends (a layout's files may throw).
    std::optional<TempFolder> folder;
    try {
        folder.emplace("kv-writerwalk");
    } catch (const std::system_error& e) {
        result.broken.push_back(std::string("no folder for the walk: ") + e.what());
        result.brokenCount = 1;
        return result;
    }
    const std::string root = folder->str();
    int scenes = 0;

    for (const WriterLayout& layout : walk.layouts) {
        const auto lacking = std::find_if(layout.needs.begin(), layout.needs.end(),
                                          [](Need need) { return !FolderCan(need); });
        if (lacking != layout.needs.end()) {
            result.left.push_back(layout.name + " (" + WhyNot(*lacking) + ")");
            continue;
        }
        // A scene of its own for each write (a new folder each time, so that
        // nothing a writer keeps by the file's name carries over).
        const auto scene = [&] {
            WriterScene s;
            s.root = root + "/" + std::to_string(++scenes);
            s.a = s.root + "/a";
            s.b = s.root + "/b";
            s.path = s.a + "/" + walk.name;
            std::filesystem::create_directories(s.a);
            std::filesystem::create_directories(s.b);
            layout.files(s, walk.old);
            return s;
        };
        // One write, the disk looked at before and after.
        std::vector<std::string> undisturbed;  // the steps of a write where nothing fails
        int looks = 0;                         // and its looks
        const auto run = [&](const Cut& cut) {
            const WriterScene s = scene();
            const std::string real =
                std::filesystem::is_symlink(s.path) ? std::filesystem::read_symlink(s.path).string() : s.path;
            const std::map<std::string, std::string> before = Snapshot(s.root);
            const std::set<std::string> foldersBefore = Folders(s.root);
            Observed o;
            {
                FaultyDisk disk;
                layout.disk(s, disk);
                o.exchanges = disk.Exchanges(s.a);
                o.links = disk.Links(s.a);
                disk.Arm(cut.at, cut.fault, cut.crashAt);
                disk.FailLook(cut.look);
                kv::ScriptedMessageBoxes boxes;
                o.ok = write(s.path);
                for (const kv::MessageBoxRequest& m : boxes.Shown()) o.shown.push_back(m.text);
                o.crashed = disk.Crashed();
                o.faulted = disk.FaultedOp();
                o.operations = disk.Operations();
                if (disk.LookFailed()) o.failedLook = disk.LookLog()[std::size_t(cut.look - 1)];
                if (!cut.Fails()) {
                    undisturbed = disk.Log();
                    looks = disk.Looks();
                }
            }
            ++result.cases;
            const std::string why =
                Broken(real, layout, walk, cut, o, before, Snapshot(s.root), foldersBefore, Folders(s.root));
            if (!why.empty() && ++result.brokenCount <= 20)
                result.broken.push_back(layout.name + ", " + cut.Text() +
                                        (o.failedLook.empty() ? "" : " (" + o.failedLook + ")") + ": " + why);
            std::error_code ec;
            std::filesystem::remove_all(s.root, ec);
            return o.operations;
        };

        const int steps = run(Cut{});
        result.layouts.push_back(layout.name + ": " + std::to_string(steps) + " steps");
        for (int at = 1; at <= steps; ++at) {
            int after = 0;  // the operations of a write whose step `at` failed
            for (const Fault fault : kFaults) {
                const int operations = run({at, fault, 0});
                if (fault == Fault::Eio) after = operations;
            }
            for (int end = at + 1; end <= after; ++end) run({at, Fault::Eio, end});
        }
        // Each look in turn gets no answer: it is taken for none.
        for (int look = 1; look <= looks; ++look) run({0, Fault::None, 0, look});

        // One write with another program acting before its step at: what it
        // told, whether folder a's file system exchanges two names, and its steps.
        const auto actedUpon = [&](const WriterScene& s, int at, const std::function<void()>& act, bool* exchanges,
                                   std::vector<std::string>* log) {
            Observed o;
            FaultyDisk disk;
            layout.disk(s, disk);
            *exchanges = disk.Exchanges(s.a);
            disk.At(at, act);
            disk.Arm(0, Fault::None);
            kv::ScriptedMessageBoxes boxes;
            o.ok = write(s.path);
            for (const kv::MessageBoxRequest& m : boxes.Shown()) o.shown.push_back(m.text);
            *log = disk.Log();
            ++result.cases;
            return o;
        };
        // Whether it told a failure with one of the writer's own messages.
        const auto toldByWriter = [&](const Observed& o) {
            return std::any_of(o.shown.begin(), o.shown.end(), [&](const std::string& m) {
                return std::find(walk.failureTexts.begin(), walk.failureTexts.end(), m) != walk.failureTexts.end();
            });
        };

        // Another program's file put under the name at step at, the file found
        // taken away first.
        const auto planted = [&](int at) {
            const WriterScene s = scene();
            const std::string theirs = "another program's file";
            Put(s.b + "/theirs", theirs);
            struct stat st {};
            const bool found = ::lstat(s.path.c_str(), &st) == 0;
            const ino_t old = st.st_ino;
            bool put = false, exchanges = false;
            std::vector<std::string> log;
            const Observed o = actedUpon(
                s, at,
                [&] {
                    struct stat now {};
                    if (found && ::lstat(s.path.c_str(), &now) == 0 && now.st_ino == old) ::unlink(s.path.c_str());
                    put = MoveIfFree(s.b + "/theirs", s.path);
                },
                &exchanges, &log);
            const std::optional<std::string> now = ContentOf(s.path);
            const bool told = toldByWriter(o);
            std::string why;
            if (!put) {
                if (!o.ok || !now || !walk.isNew(*now, found ? std::optional(walk.old) : std::nullopt))
                    why = "nothing put there, and not written";
            } else if (at <= int(log.size()) &&
                       (log[std::size_t(at - 1)] == "Rename " + s.path ||
                        (!exchanges && log[std::size_t(at - 1)] == "Exchange " + s.path)) &&
                       (!found || !exchanges)) {
                // A plain rename replaces what came right before it (or before the
                // exchange the file system refused just before it): as the file
                // found went, where the file system makes no exchange of two
                // names, or after the look at an empty name where it has no step
                // that leaves a taken name as it is.
            } else if (o.ok && exchanges && found && at <= int(log.size()) &&
                       log[std::size_t(at - 1)] == "Exchange " + s.path) {
                // The exchange took it aside, under the writer's temporary name,
                // where it stays (the writer cannot tell it from a file put there
                // right after the exchange), and a writer that shows messages
                // says where.
                // (A writer that puts its file in a folder of its own beside the
                // name, as the export filter does, finds it there.)
                std::string aside;
                for (const auto& e : std::filesystem::recursive_directory_iterator(s.a))
                    if (e.path() != s.path && e.is_regular_file() && ContentOf(e.path().string()) == theirs)
                        aside = e.path().string();
                const std::vector<std::string> told =
                    walk.failureTexts.empty() ? std::vector<std::string>{}
                                              : std::vector{AnothersNoteFor(aside, walk.anothersNote)};
                if (!now || !walk.isNew(*now, walk.old)) why = "success, the name does not hold the new content";
                else if (ThingsPutThereStay(s.a, 1, {s.path}, [&](const std::string& path) {
                             return ContentOf(path) == theirs;
                         }) != "")
                    why = "success, the file put there not beside the name as it was";
                else if (o.shown != told)
                    why = "success, where the file put there stays not told so: " + std::to_string(o.shown.size()) +
                          " messages";
                std::error_code ec;
                std::filesystem::remove_all(s.root, ec);
                if (!why.empty() && ++result.brokenCount <= 20)
                    result.broken.push_back(layout.name + ", a file put there at step " + std::to_string(at) + ": " +
                                            why);
                return;
            } else if (o.ok) {
                why = "success, the file put there replaced";
            } else if (now != theirs) {
                why = "failed, the file put there not under the name as it was";
            } else if (walk.failureTexts.empty() ? !o.shown.empty() : !told) {
                why = "a failure not told by the writer's message";
            }
            for (const auto& [path, bytes] : Snapshot(s.root))
                if (why.empty() && IsTemporaryName(path)) why = "a temporary name left: " + path;
            if (!why.empty() && ++result.brokenCount <= 20)
                result.broken.push_back(layout.name + ", a file put there at step " + std::to_string(at) + ": " + why);
            std::error_code ec;
            std::filesystem::remove_all(s.root, ec);
        };
        // From the writer's first step on its new file: what came before is what
        // it found (a writer may read the file first).
        int first = 1;
        while (first <= steps && !IsTemporaryName(undisturbed[std::size_t(first - 1)].substr(
                                     undisturbed[std::size_t(first - 1)].find(' ') + 1)))
            ++first;
        if (layout.plants)
            for (int at = first; at <= steps; ++at) planted(at);

        // Another program's file, or a symbolic link to one, renamed over each
        // temporary file of the writer's at step at: only the writer's own file
        // takes the name, and only its own names go.
        const auto overTemporaries = [&](int at, bool link) {
            const WriterScene s = scene();
            const std::string theirs = "another program's file";
            Put(s.b + "/theirs", theirs);
            const bool found = ContentOf(s.path).has_value(), wasLink = std::filesystem::is_symlink(s.path);
            std::vector<std::string> put;
            bool exchanges = false;
            std::vector<std::string> log;
            const Observed o = actedUpon(
                s, at,
                [&] {
                    int n = 0;
                    std::vector<std::string> names;
                    for (const auto& e : std::filesystem::recursive_directory_iterator(s.a))
                        if (!e.is_directory() && IsTemporaryName(e.path().string())) names.push_back(e.path().string());
                    for (const std::string& name : names) {
                        const std::string mine = s.b + "/theirs." + std::to_string(n++);
                        if (link) (void)::symlink((s.b + "/theirs").c_str(), mine.c_str());
                        else Put(mine, theirs);
                        if (::rename(mine.c_str(), name.c_str()) == 0) put.push_back(name);
                    }
                },
                &exchanges, &log);
            const std::optional<std::string> now = ContentOf(s.path);
            const bool told = toldByWriter(o);
            std::string why;
            struct stat st {};
            const std::string step = at <= int(log.size()) ? log[std::size_t(at - 1)] : "";
            const auto isTheirs = [&](const std::string& path) {
                return ::lstat(path.c_str(), &st) == 0 && (link ? S_ISLNK(st.st_mode) : ContentOf(path) == theirs);
            };
            // A name of the writer's is looked at right before it is removed: what
            // is put there in between goes.
            const bool beforeRemoval =
                step.rfind("Unlink ", 0) == 0 && std::find(put.begin(), put.end(), step.substr(7)) != put.end();
            // A file the writer did not make itself (a filter's output) is the
            // one under its name when the writer opens it.
            const bool beforeOpen =
                step.rfind("Open ", 0) == 0 && std::find(put.begin(), put.end(), step.substr(5)) != put.end();
            // The step that puts the writer's file under the name carries what
            // was put under that file's name right before it there, and the
            // writer cannot tell it from a thing put there right after: it moves
            // nothing there, and fails. The file found stays under the temporary
            // name it came to by an exchange (the writer's message names it), or
            // after a plain rename has no name left.
            const bool atTheStep = !put.empty() && !o.ok &&
                                   ((exchanges && step == "Exchange " + s.path) || step == "Rename " + s.path ||
                                    (!found && (step == "RenameNoReplace " + s.path || step == "Link " + s.path)));
            if (atTheStep) {
                std::vector<std::string> kept;
                for (const auto& [path, bytes] : Snapshot(s.a))
                    if (IsTemporaryName(path) && !isTheirs(path)) kept.push_back(bytes == walk.old ? path : "");
                const bool named = kept.size() == 1 && !kept.front().empty() &&
                                   (walk.failureTexts.empty() ||
                                    std::count(o.shown.begin(), o.shown.end(),
                                               KeptNoteFor(kept.front(), walk.keptNote)) == 1);
                if (!isTheirs(s.path)) why = "failed at the step, the thing put there not under the name";
                else if (!(named || (kept.empty() && (!found || !exchanges))))
                    why = "failed at the step, the file found not under a temporary name its message names";
                else if (walk.failureTexts.empty() ? !o.shown.empty() : !told)
                    why = "a failure not told by the writer's message";
                std::error_code ec;
                std::filesystem::remove_all(s.root, ec);
                if (!why.empty() && ++result.brokenCount <= 20)
                    result.broken.push_back(layout.name + (link ? ", a link" : ", a file") +
                                            " put over its temporary files at step " + std::to_string(at) + ": " + why);
                return;
            }
            if (beforeRemoval || beforeOpen) {
                why = "";
            } else if (!wasLink && ::lstat(s.path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
                why = "the name is a symbolic link now";
            else if (o.ok && !(now && walk.isNew(*now, found ? std::optional(walk.old) : std::nullopt)))
                why = "success, the name does not hold the new content";
            else if (!o.ok && now != (found ? std::optional(walk.old) : std::nullopt))
                why = "failed, the name not as it was";
            else if (!o.ok && (walk.failureTexts.empty() ? !o.shown.empty() : !told))
                why = "a failure not told by the writer's message";
            // What was put there stays, under the name it was put or (out of the
            // writer's own folder) beside the file; nothing else of the writer's
            // is left but its folder that holds such a thing.
            if (why.empty()) why = ThingsPutThereStay(s.a, put.size(), {s.path}, isTheirs);
            if (beforeRemoval || beforeOpen) why.clear();
            if (!why.empty() && ++result.brokenCount <= 20)
                result.broken.push_back(layout.name + (link ? ", a link" : ", a file") +
                                        " put over its temporary files at step " + std::to_string(at) + ": " + why);
            std::error_code ec;
            std::filesystem::remove_all(s.root, ec);
        };
        if (layout.plants)
            for (const bool link : {false, true})
                if (!link || FolderCan(Need::SymbolicLinks))
                    for (int at = first; at <= steps; ++at) overTemporaries(at, link);
    }
    return result;
}

}  // namespace kvtest
