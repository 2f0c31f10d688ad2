// The save's promise, tried against every step that can fail: for every layout of
// a graph file and its ".kv3~" backup, every operation of a save in turn meets an
// I/O error, a full disk or a file-size limit, or is the last one that reaches the
// disk (the process ends there); then the same again for a save that follows each
// different state a failed save left. After each, the bytes on the disk are held
// to the rule of safefile.h: a save that reports success has the new version
// whole in the file and the last version saved whole in its backup; one that
// fails or is cut off leaves that version whole in one of the two, says so, and
// keeps the graph modified; no other file changes. A save by rename whose backup
// cannot take the last version asks first: answered no (as every save here is
// by default) it changes no file; each such save is made again answered yes, and
// then goes on without the backup, the old one as it was.
#include "model/graphfile.h"

#include "model/boxframe.h"
#include "model/plot.h"
#include "platform/cformat.h"
#include "platform/messagebox.h"
#include "platform/safefile.h"
#include "platform/writermessages.h"
#include "platform/stringtable.h"
#include "support/helpers/faulty_disk.h"
#include "support/helpers/temp_folder.h"
#include "points_document.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

using kv::fileops::Op;
using kvtest::Fault;
using kvtest::FaultyDisk;

std::string Serialized(int points) { return Serialized(Points(points)); }

// The content under a name (through a symbolic link), or nothing.
std::optional<std::string> Content(const std::string& path) {
    std::string bytes;
    if (kv::ReadRegularFile(path, bytes) != kv::FileReadStatus::Ok) return std::nullopt;
    return bytes;
}

void Put(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The versions: the backup's older one, the last one saved whole, and those saved.
const int kOlder = 30, kSaved = 50;

// Where a layout puts its files: two folders a and b under a root of their own.
struct Scene {
    std::string root, a, b;
    std::string path, backup;  // the graph as the user names it, and its backup
};

struct Layout {
    const char* name;
    bool saves;  // a save with nothing failing succeeds
    std::function<void(const Scene&)> files;
    std::function<void(const Scene&, FaultyDisk&)> disk = [](const Scene&, FaultyDisk&) {};
    // What the files need of the real file system; the layout is skipped where
    // the temporary folder's lacks it.
    std::vector<kvtest::Need> needs = {};
};

// The files of the layouts.
void Graph(const Scene& s) { Put(s.a + "/g.kv3", Serialized(kSaved)); }
void Backup(const Scene& s) { Put(s.a + "/g.kv3~", Serialized(kOlder)); }
void GraphAndBackup(const Scene& s) {
    Graph(s);
    Backup(s);
}
// g.kv3 a symbolic link from folder a to b/real.kv3.
void LinkedGraph(const Scene& s) {
    Put(s.b + "/real.kv3", Serialized(kSaved));
    std::filesystem::create_symlink(s.b + "/real.kv3", s.path);
}
void LinkedGraphAndBackup(const Scene& s) {
    LinkedGraph(s);
    Backup(s);
}
void BackupAHardLink(const Scene& s) {
    Graph(s);
    std::filesystem::create_hard_link(s.path, s.backup);
}
void BackupLinkedElsewhere(const Scene& s) {
    Graph(s);
    Put(s.b + "/other.kv3", Serialized(kOlder));
    std::filesystem::create_symlink(s.b + "/other.kv3", s.backup);
}

// g.kv3~ a second name of another graph, a/h.kv3.
void BackupAnotherGraphsName(const Scene& s) {
    Graph(s);
    Put(s.a + "/h.kv3", Serialized(kOlder));
    std::filesystem::create_hard_link(s.a + "/h.kv3", s.backup);
}
// The state a save left that was cut while it wrote g.kv3 over in place (a folder
// that takes no new file): its backup refreshed, then g.kv3's first write done
// and the process ended (the whole mark); or, torn as a device may tear a page
// when the power goes, only the first half of the mark reached the disk over the
// graph's own start.
void CutInPlace(const Scene& s, bool torn) {
    GraphAndBackup(s);
    {
        FaultyDisk disk;
        disk.TakesNoNewFile(s.a);
        disk.ArmOn(Op::Write, s.path, Fault::Crash);
        kv::ScriptedMessageBoxes boxes;
        GraphDocument doc = Points(80);
        WriteGraphFile(doc, s.path);
    }
    if (torn) {
        std::fstream f(s.path, std::ios::binary | std::ios::in | std::ios::out);
        f.seekp(8);
        f.write(Serialized(80).data() + 8, 8);
    }
}

// What the disk plays.
void AsItIs(const Scene&, FaultyDisk&) {}
void ClosedA(const Scene& s, FaultyDisk& d) { d.TakesNoNewFile(s.a); }
void ClosedB(const Scene& s, FaultyDisk& d) { d.TakesNoNewFile(s.b); }

const std::vector<Layout>& Layouts() {
    static const std::vector<Layout> layouts = {
        {"an ordinary folder", true, GraphAndBackup},
        {"an ordinary folder, no backup yet", true, Graph},
        {"a file system without hard links", true, GraphAndBackup,
         [](const Scene& s, FaultyDisk& d) { d.MakesNoLinks(s.a); }},
        {"a file system without the exchange of two names", true, GraphAndBackup,
         [](const Scene& s, FaultyDisk& d) { d.MakesNoExchange(s.a); }},
        {"a folder that takes no new file", true, GraphAndBackup, ClosedA},
        {"a folder that takes no new file, on a disk that reserves no room", true, GraphAndBackup,
         [](const Scene& s, FaultyDisk& d) {
             d.TakesNoNewFile(s.a);
             d.ReservesNoRoom();
         }},
        {"a folder that takes no new file, no backup", false, Graph, ClosedA},
        {"a folder with room for one more file and no hard links", true, GraphAndBackup,
         [](const Scene& s, FaultyDisk& d) {
             d.MakesNoLinks(s.a);
             d.TakesEntriesUpTo(s.a, 3);
         }},
        {"a link out of a folder that takes no new file", true, LinkedGraphAndBackup, ClosedA, {kvtest::Need::SymbolicLinks}},
        {"a link into a folder that takes no new file", true, LinkedGraphAndBackup, ClosedB, {kvtest::Need::SymbolicLinks}},
        {"a link into a folder that takes no new file, no backup yet", true, LinkedGraph, ClosedB, {kvtest::Need::SymbolicLinks}},
        {"the backup a hard link to the graph", true, BackupAHardLink, AsItIs, {kvtest::Need::HardLinks}},
        {"the backup a hard link to the graph, in a folder that takes no new file", false, BackupAHardLink, ClosedA,
         {kvtest::Need::HardLinks}},
        {"the backup a symbolic link to another file", true, BackupLinkedElsewhere, AsItIs, {kvtest::Need::SymbolicLinks}},
        {"the backup a symbolic link to another file, in a folder that takes no new file", false,
         BackupLinkedElsewhere, ClosedA, {kvtest::Need::SymbolicLinks}},
        {"the backup a symbolic link to the graph", true,
         [](const Scene& s) {
             Graph(s);
             std::filesystem::create_symlink("g.kv3", s.backup);
         },
         AsItIs, {kvtest::Need::SymbolicLinks}},
        {"the backup a second name of another graph", true, BackupAnotherGraphsName, AsItIs, {kvtest::Need::HardLinks}},
        {"the backup a second name of another graph, in a folder that takes no new file", false,
         BackupAnotherGraphsName, ClosedA, {kvtest::Need::HardLinks}},
        {"the graph's mark torn half way by a write over it in place", true,
         [](const Scene& s) { CutInPlace(s, true); }},
        {"the graph cut while written over in place", true, [](const Scene& s) { CutInPlace(s, false); }},
        {"a folder that cannot be read", true, GraphAndBackup,
         [](const Scene& s, FaultyDisk& d) { d.CannotBeRead(s.a); }},
        {"a file system that refuses permission bits", true, GraphAndBackup,
         [](const Scene&, FaultyDisk& d) { d.RefusesModes(); }},
        {"a write-protected graph", false,
         [](const Scene& s) {
             GraphAndBackup(s);
             std::filesystem::permissions(s.path, std::filesystem::perms(0444));
         },
         AsItIs, {kvtest::Need::PermissionBits}},
    };
    return layouts;
}

// One save and what it told.
struct Outcome : SaveResult {
    bool yes = false;  // the question whether to go on without a backup answered yes
    bool crashed = false;
    std::optional<Op> faulted;
    std::string faultedPath;
    int operations = 0;
    bool writingAside = false;  // every step up to the cut one was on the new content aside
};

// Where a save is cut: the operation that fails (0: none) and how, and the one
// after which the process ends while it deals with the failure (0: none).
struct Cut {
    int at = 0;
    Fault fault = Fault::None;
    int crashAt = 0;
    bool operator<(const Cut& o) const {
        return std::tie(at, fault, crashAt) < std::tie(o.at, o.fault, o.crashAt);
    }
    std::string Text() const {
        if (at == 0) return "nothing failing";
        std::string t = "step " + std::to_string(at) + " " + kvtest::FaultName(fault);
        if (crashAt > 0) t += ", the end at step " + std::to_string(crashAt);
        return t;
    }
};

Outcome Save(const Scene& scene, const Layout& layout, int points, const Cut& cut, bool yes = false) {
    FaultyDisk disk;
    layout.disk(scene, disk);
    disk.Arm(cut.at, cut.fault, cut.crashAt);
    Outcome o;
    o.yes = yes;
    GraphDocument doc = Points(points);
    static_cast<SaveResult&>(o) = SaveDocument(scene.path, doc, yes ? std::vector<int>{IDYES} : std::vector<int>{});
    o.crashed = disk.Crashed();
    o.faulted = disk.FaultedOp();
    o.faultedPath = disk.FaultedPath();
    o.operations = disk.Operations();
    // The new content is written aside in a new file beside the graph's own file,
    // or in an anonymous one (its folder, outside the scene, names it).
    std::string real = scene.path;
    if (std::filesystem::is_symlink(scene.path)) real = std::filesystem::read_symlink(scene.path).string();
    const std::string temp = real.substr(0, real.rfind('/') + 1) + "." + real.substr(real.rfind('/') + 1) + ".";
    const std::vector<std::string>& log = disk.Log();
    // Up to the last step that reached the disk: a failure the save goes on from
    // (a folder it tried and removes again) is not where it was cut.
    const int last = std::max(cut.at, cut.crashAt);
    o.writingAside = cut.at > 0 && last <= int(log.size());
    for (int i = 0; o.writingAside && i < last; ++i) {
        const std::string path = log[std::size_t(i)].substr(log[std::size_t(i)].find(' ') + 1);
        o.writingAside = path.rfind(temp, 0) == 0 ||
                         (path.rfind(scene.root, 0) != 0 && std::filesystem::is_directory(path));
    }
    return o;
}

// A file's modification and change times (through a symbolic link), or "".
std::string Times(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return "";
    return std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + " " +
           std::to_string(st.st_ctim.tv_sec) + "." + std::to_string(st.st_ctim.tv_nsec);
}

// What the disk held around one save.
struct State {
    std::optional<std::string> file, backup;
    std::map<std::string, std::string> all;
    std::string fileTimes, backupTimes;
};

State Look(const Scene& s) {
    return {Content(s.path), Content(s.backup), kvtest::Snapshot(s.root), Times(s.path), Times(s.backup)};
}

// The message of a save refused before anything changed: a write-protected file
// cannot be created; any other is written over in place without a backup that
// can take its old content.
std::vector<std::string> RefusalOf(const Scene& s) {
    struct stat st;
    if (::stat(s.path.c_str(), &st) == 0 && (st.st_mode & 0222) == 0)
        return {kv::LoadString(24), kv::LoadString(25)};
    return {kv::Format(kv::LoadString(1420).c_str(), s.backup.c_str())};
}

// True where the save asked whether to go on without a backup (it asks before it
// tells anything else).
bool Asked(const Scene& s, const SaveResult& o) {
    return !o.shown.empty() && o.shown.front() == kv::Format(kv::LoadString(1431).c_str(), s.backup.c_str());
}

// What the save told beyond that question.
SaveResult BeyondTheQuestion(const Scene& s, SaveResult o) {
    if (Asked(s, o)) o.shown.erase(o.shown.begin());
    return o;
}

// The temporary names in a folder.
std::vector<std::string> TemporariesIn(const std::string& folder) {
    std::vector<std::string> temporaries;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (kvtest::IsTemporaryName(e.path().string())) temporaries.push_back(e.path().string());
    return temporaries;
}

// The versions a state holds: the last one saved whole, in the file or the backup.
std::string Describe(const std::optional<std::string>& bytes, const std::map<std::string, int>& known) {
    if (!bytes) return "nothing";
    for (const auto& [content, points] : known)
        if (*bytes == content) return std::to_string(points) + " points";
    return std::to_string(bytes->size()) + " other bytes";
}

// The rule, held to one save: a text of what it broke, or empty.
std::string Broken(const Scene& scene, const Layout& layout, const State& before, const std::string& whole,
                   const std::string& saved, Fault fault, const Outcome& o, const State& after) {
    const bool isNew = after.file == saved;
    const bool wholeKept = after.file == whole || after.backup == whole;
    // No other file changes; temporary files stay only where a removal failed or
    // the process ended.
    std::string real = scene.path;
    if (std::filesystem::is_symlink(scene.path)) real = std::filesystem::read_symlink(scene.path).string();
    for (const auto& [path, bytes] : after.all) {
        if (path == real || path == scene.backup) continue;
        if (kvtest::IsTemporaryName(path)) {
            if (!before.all.count(path) && !o.crashed && o.faulted != Op::Unlink) return "a temporary file left: " + path;
            continue;
        }
        const auto was = before.all.find(path);
        if (was == before.all.end()) return "a new file: " + path;
        if (was->second != bytes) return "another file changed: " + path;
    }
    for (const auto& [path, bytes] : before.all)
        if (path != real && path != scene.backup && !kvtest::IsTemporaryName(path) && !after.all.count(path))
            return "a file gone: " + path;

    // A save that fails or is cut off while its new content is still being written
    // aside (a new file beside the graph, or gathered in an anonymous one) has
    // changed nothing.
    if (o.writingAside && o.result != 1) {
        for (const auto& [path, bytes] : after.all)
            if (!kvtest::IsTemporaryName(path) && (!before.all.count(path) || before.all.at(path) != bytes))
                return "a save cut while writing its new content changed " + path;
    }

    // A save asks only where something failed and there is a version to lose.
    const bool asked = Asked(scene, o);
    std::vector<std::string> told = o.shown;
    if (asked) told.erase(told.begin());
    if (asked && (fault == Fault::None || !before.file)) return "asked where no version could be lost";
    const auto entry = [&](const State& st) {
        const auto it = st.all.find(scene.backup);
        return it == st.all.end() ? std::optional<std::string>() : it->second;
    };
    if (o.crashed) return isNew || wholeKept ? "" : "the last whole version is lost";
    const std::vector<std::string> notSaved = {kv::LoadString(25)};
    const std::vector<std::string> cannotCreate = {kv::LoadString(24), kv::LoadString(25)};
    if (o.result == 1) {
        if (!isNew) return "success reported, the new version not in the file";
        if (!told.empty() || o.modified != 0) return "success with messages or still modified";
        if (asked && !o.yes) return "success, though going on without the backup was declined";
        if (after.backup == whole) return "";
        // A backup that could not be made: the save went on only as the user
        // agreed, the old one as it was (a symbolic link the same link).
        if (asked && entry(after) == entry(before)) return "";
        return asked ? "success without the backup, the old one changed"
                     : "success unasked, the backup holds not the last whole version";
    }
    if (o.result != 0) return "no result";
    if (fault == Fault::None && layout.saves) return "a save with nothing failing failed";
    if (asked && !o.yes) {
        // Declined: the save ends there, and no file has changed.
        if (!told.empty() || o.modified != 1) return "declined, then told more or no longer modified";
        if (after.file != before.file || after.backup != before.backup || entry(after) != entry(before))
            return "declined, and the file or its backup changed";
        return "";
    }
    const std::vector<std::string> refused = RefusalOf(scene);
    if (fault == Fault::None && told != refused) return "a refusal not told by its reason";
    if (told != notSaved && told != cannotCreate && told != refused)
        return "failure without the failed-save messages";
    if (o.modified != 1) return "failure, the graph no longer modified";
    if (!wholeKept) return "failure, the last whole version is lost";
    // A file that was whole is whole again after a failure: its old content, put
    // back from the backup where it was being written over in place.
    if (before.file == whole && after.file != whole && !isNew) return "failure, the file left cut";
    // Only a failed sync leaves the new version in place with a failure: the file
    // or the folder after the rename could not be synced, and a crash may still
    // lose it.
    if (isNew && o.faulted != Op::Sync)
        return "failure reported, the new version in the file";
    if (fault == Fault::None && (after.file != before.file || after.backup != before.backup ||
                                 after.fileTimes != before.fileTimes || after.backupTimes != before.backupTimes))
        return "a refused save changed the files or their times";
    return "";
}

// Each test's scenes under a root of its own.
class Scenes : public ::testing::Test {
protected:

    // A fresh scene of the layout.
    Scene Fresh(const std::function<void(const Scene&)>& files) {
        std::error_code ec;
        std::filesystem::remove_all(root_ + "/s", ec);
        Scene s;
        s.root = root_ + "/s";
        s.a = s.root + "/a";
        s.b = s.root + "/b";
        std::filesystem::create_directories(s.a);
        std::filesystem::create_directories(s.b);
        s.path = s.a + "/g.kv3";
        s.backup = s.a + "/g.kv3~";
        files(s);
        return s;
    }

    kvtest::TempFolder folder_{"kv-savewalk"};
    std::string root_ = folder_.str();
};

// A layout, and the points of the version saved.
class SaveWalk : public Scenes, public ::testing::WithParamInterface<std::tuple<std::size_t, int>> {};

// One layout and one size of the version saved (a larger and a smaller one than
// the graph's) a test, so that the walk's parts run side by side, and each is
// short enough on a slow file system too (a user-space one, such as NTFS).
TEST_P(SaveWalk, NoFailingStepLosesTheLastWholeVersion) {
    const Layout& layout = Layouts()[std::get<0>(GetParam())];
    const int points = std::get<1>(GetParam());
    for (const kvtest::Need need : layout.needs)
        if (!kvtest::FolderCan(need)) GTEST_SKIP() << kvtest::WhyNot(need);
    const std::map<std::string, int> known = {{Serialized(kOlder), kOlder}, {Serialized(kSaved), kSaved},
                                              {Serialized(80), 80},         {Serialized(20), 20},
                                              {Serialized(65), 65}};
    const std::string whole = Serialized(kSaved);
    int cases = 0, states = 0, asked = 0;
    std::vector<std::string> broken;
    auto report = [&](const std::string& what, const std::string& why) {
        if (!why.empty() && broken.size() < 20) broken.push_back(what + ": " + why);
    };

    // Every cut of a save that takes `steps` operations when nothing fails: each
    // step meets each fault; and each failure is followed by the end of the
    // process at each later step of what the program then does.
    auto cutsOf = [](int steps, const std::function<int(const Cut&)>& operations) {
        std::vector<Cut> cuts = {Cut{}};
        for (int at = 1; at <= steps; ++at) {
            for (const Fault fault : kvtest::kFaults) cuts.push_back({at, fault, 0});
            const int after = operations({at, Fault::Eio, 0});
            for (int end = at + 1; end <= after; ++end) cuts.push_back({at, Fault::Eio, end});
        }
        return cuts;
    };

    const std::string saved = Serialized(points);
    auto operations = [&](const Cut& cut) { return Save(Fresh(layout.files), layout, points, cut).operations; };
    const int steps = operations(Cut{});
    // The states that failed saves leave, each with one cut that left it.
    std::map<std::map<std::string, std::string>, Cut> left;
    for (const Cut& cut : cutsOf(steps, operations)) {
        const Scene s = Fresh(layout.files);
        const State before = Look(s);
        const Outcome o = Save(s, layout, points, cut);
        const State after = Look(s);
        ++cases;
        report(std::string(layout.name) + ", " + std::to_string(points) + " points, " + cut.Text(),
               Broken(s, layout, before, whole, saved, cut.fault, o, after));
        if (Asked(s, o) && !o.crashed) {
            const Scene again = Fresh(layout.files);
            const State before2 = Look(again);
            const Outcome yes = Save(again, layout, points, cut, true);
            ++cases;
            ++asked;
            report(std::string(layout.name) + ", " + std::to_string(points) + " points, " + cut.Text() +
                       ", answered yes",
                   Broken(again, layout, before2, whole, saved, cut.fault, yes, Look(again)));
        }
        if (o.result != 1 || o.crashed) {
            std::map<std::string, std::string> key;
            for (const auto& [path, bytes] : after.all)
                if (!kvtest::IsTemporaryName(path)) key[path] = bytes;
            left.emplace(key, cut);
        }
    }
    // A save after each, cut in turn at each step: the last whole version
    // is the new one where the cut-off save got as far as its rename.
    const std::string saved2 = Serialized(65);
    for (const auto& [key, first] : left) {
        ++states;
        auto fresh = [&] {
            const Scene s = Fresh(layout.files);
            Save(s, layout, points, first);
            return s;
        };
        const std::string whole2 = Content(fresh().path) == saved ? saved : whole;
        const int steps2 = Save(fresh(), layout, 65, Cut{}).operations;
        for (int at = 0; at <= steps2; ++at) {
            for (const Fault fault : kvtest::kFaults) {
                if (at == 0 && fault != Fault::Eio) continue;
                const Cut cut{at, at == 0 ? Fault::None : fault, 0};
                const Scene s = fresh();
                const State before = Look(s);
                const Outcome o = Save(s, layout, 65, cut);
                const State after = Look(s);
                ++cases;
                const std::string what = std::string(layout.name) + ", after " + std::to_string(points) +
                                         " points cut at " + first.Text() + " (file: " +
                                         Describe(before.file, known) + ", backup: " +
                                         Describe(before.backup, known) + "), " + cut.Text();
                report(what, Broken(s, layout, before, whole2, saved2, cut.fault, o, after));
                if (Asked(s, o) && !o.crashed) {
                    const Scene again = fresh();
                    const State before2 = Look(again);
                    const Outcome yes = Save(again, layout, 65, cut, true);
                    ++cases;
                    ++asked;
                    report(what + ", answered yes",
                           Broken(again, layout, before2, whole2, saved2, cut.fault, yes, Look(again)));
                }
            }
        }
    }
    std::ostringstream list;
    for (const std::string& b : broken) list << "\n  " << b;
    EXPECT_TRUE(broken.empty()) << broken.size() << "+ cases broke the rule:" << list.str();
    RecordProperty("cases", cases);
    RecordProperty("states_after_failed_saves", states);
    std::printf("[ walk     ] %s: %d steps (%d points), %d cases, %d states left by failed saves, "
                "%d saves asked to go on without a backup\n",
                layout.name, steps, points, cases, states, asked);
}

// One save of a graph of `points` points, as the program makes it.
SaveResult SaveGraph(const std::string& path, int points) {
    GraphDocument doc = Points(points);
    return SaveDocument(path, doc);
}

// A failed save says so with the save's messages, a refused one with its reason
// (another save holds the file, or another file took its name), and either keeps
// the graph modified.
std::string FailureTold(const SaveResult& t) {
    const std::vector<std::vector<std::string>> told = {{kv::LoadString(25)},
                                                        {kv::LoadString(24), kv::LoadString(25)},
                                                        {kv::LoadString(1421)},
                                                        {kv::LoadString(1422)}};
    if (std::find(told.begin(), told.end(), t.shown) == told.end()) return "failure without the failed-save messages";
    return t.modified == 1 ? "" : "failure, the graph no longer modified";
}

// The steps of a save of 80 points of g.kv3 on the disk that disk sets up (by
// default a folder that takes no new file, where g.kv3 is written over in
// place), with nothing else happening.
int Steps(const Scene& s, const std::function<void(const Scene&, FaultyDisk&)>& disk = ClosedA) {
    FaultyDisk d;
    disk(s, d);
    d.Arm(0, Fault::None);
    EXPECT_EQ(SaveGraph(s.path, 80).result, 1);
    return d.Operations();
}

// A save by rename of 80 points of g.kv3 on the disk that disk sets up: the first
// step that puts the new file under the name (1-based), and whether the disk
// trades two names there (the step is then that exchange, else a plain rename or
// an exchange the file system refuses before it). rename: the step that puts the
// file there in fact: the exchange, or the plain rename, which need not come
// right after the exchange refused (a file system without hard links refuses the
// second name the file found is given between the two).
struct ThePut {
    int step = 0;
    bool exchanges = false;
    int rename = 0;
};
ThePut StepThatPutsTheNewFile(const Scene& s, const std::function<void(const Scene&, FaultyDisk&)>& disk = AsItIs) {
    FaultyDisk d;
    disk(s, d);
    d.Arm(0, Fault::None);
    EXPECT_EQ(SaveGraph(s.path, 80).result, 1);
    ThePut put;
    put.exchanges = d.Exchanges(s.a);
    const auto step = std::find_if(d.Log().begin(), d.Log().end(), [&](const std::string& op) {
        return op == "Exchange " + s.path || op == "Rename " + s.path;
    });
    EXPECT_NE(step, d.Log().end()) << ::testing::PrintToString(d.Log());
    put.step = int(step - d.Log().begin()) + 1;
    put.rename = put.step;
    if (!put.exchanges) {
        const auto rename = std::find(step, d.Log().end(), "Rename " + s.path);
        EXPECT_NE(rename, d.Log().end()) << ::testing::PrintToString(d.Log());
        put.rename = int(rename - d.Log().begin()) + 1;
    }
    return put;
}

// The string-table ids of the messages shown, for a failure's report.
std::string Ids(const std::vector<std::string>& shown) {
    std::string ids;
    for (const std::string& text : shown) {
        std::string id = "?";
        for (int n : {24, 25, 1420, 1421, 1422, 1429, 1431, 1432, 1433, 1434, 1435, 1436, 1437, 1438, 1439, 1440, 1441,
                      1442}) {
            // A message that names a file is known by its words before the name.
            const std::string& words = kv::LoadString(n);
            if (!words.empty() && (text == words || text.rfind(words.substr(0, words.find('%')), 0) == 0))
                id = std::to_string(n);
        }
        ids += (ids.empty() ? "" : ", ") + id;
    }
    return "{" + ids + "}";
}

// A save made by another process (fork): what it told, through a pipe.
SaveResult InAnotherProcess(const std::function<SaveResult()>& save) {
    int pipe[2];
    if (::pipe(pipe) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipe[0]);
        const SaveResult r = save();
        std::string out = std::to_string(r.result) + "\n" + std::to_string(r.modified) + "\n";
        for (const std::string& m : r.shown) out += m + '\0';
        (void)!::write(pipe[1], out.data(), out.size());
        ::_exit(0);
    }
    ::close(pipe[1]);
    std::string in;
    char block[4096];
    for (ssize_t n; pid > 0 && (n = ::read(pipe[0], block, sizeof block)) > 0;) in.append(block, std::size_t(n));
    ::close(pipe[0]);
    if (pid > 0) ::waitpid(pid, nullptr, 0);
    SaveResult r;
    std::istringstream lines(in);
    lines >> r.result >> r.modified;
    lines.get();
    for (std::string m; std::getline(lines, m, '\0');) r.shown.push_back(m);
    return r;
}

// Two saves of one graph at once: the second, by another process, runs whole at
// each step of the first in turn, each committing its own way: by rename (a
// second name of the old file its backup, or a copy on a file system without hard
// links) or written over in place (a folder that takes no new file for that
// save, as for a user who may write the graph but not its folder). The file and
// its backup are each left whole, one version each; a save that does not
// succeed changes no file and its version is in no file: the second is refused
// as one whose file another save holds, the first (where the second put its
// version under the name before the first could hold the file it found) as one
// whose name another file took. Where one save succeeded, the backup holds the
// version before it, and where both did, the file holds the later one's and the
// backup the earlier one's: the second's first only where it wrote the file the
// first found over in place (it is still that file), else the second came after
// the first had put its version under the name. No temporary name is left.
//  - The third way: g.kv3 is a link out of a folder that takes no new file into
//    one with room for one more file: the first saves by rename and refreshes the
//    backup over in place, the second (no room left) writes g.kv3 over in place
//    and must not refresh the backup at the same time.
//  - Two saves of one name with no file yet: the same, with no version before
//    and no backup.
TEST_F(Scenes, TwoSavesOfOneGraphAtOnceNeverMixTheirVersions) {
    const std::string v50 = Serialized(kSaved), v80 = Serialized(80), v65 = Serialized(65);
    const std::map<std::string, int> known = {
        {Serialized(kOlder), kOlder}, {v50, kSaved}, {v80, 80}, {v65, 65}};
    struct Way {
        const char* what;
        std::function<void(const Scene&, FaultyDisk&)> disk;
        bool inPlace;
    };
    const Way ways[] = {
        {"by rename", [](const Scene&, FaultyDisk&) {}, false},
        {"by rename without hard links", [](const Scene& s, FaultyDisk& d) { d.MakesNoLinks(s.a); }, false},
        {"in place", ClosedA, true},
        {"in place, its bits refused to a new file", [](const Scene&, FaultyDisk& d) { d.RefusesModes(); }, true},
    };
    struct Case {
        std::string what;
        std::function<void(const Scene&)> files;
        std::function<void(const Scene&, FaultyDisk&)> first, second;
        bool secondInPlace;
    };
    std::vector<Case> cases;
    for (const Way& first : ways)
        for (const Way& second : ways)
            cases.push_back({std::string(first.what) + ", the other " + second.what, GraphAndBackup, first.disk,
                             second.disk, second.inPlace});
    for (const Way& way : {ways[0], ways[1]})
        cases.push_back({std::string("a new name, both ") + way.what, [](const Scene&) {}, way.disk, way.disk, false});
    const auto linkedWay = [](const Scene& s, FaultyDisk& d) {
        d.TakesNoNewFile(s.a);
        d.TakesEntriesUpTo(s.b, 2);
    };
    // (Where the file system makes no exchange of names, the first's plain rename
    // needs a second name of the graph in b, which has no room for it: the save
    // fails there as on a full disk, and the case tells nothing.)
    if (kvtest::PartCan(kvtest::Need::SymbolicLinks) && kvtest::PartCan(kvtest::Need::ExchangingNames))
        cases.push_back({"by rename, the backup over in place beside a save in place", LinkedGraphAndBackup,
                         linkedWay, linkedWay, true});
    for (const Case& c : cases) {
        const int steps = Steps(Fresh(c.files), c.first);
        // The version before both, where there was one.
        const std::optional<std::string> before = Content(Fresh(c.files).path);
        std::vector<std::string> broken;
        for (int at = 1; at <= steps; ++at) {
            const Scene s = Fresh(c.files);
            SaveResult first, second;
            bool looked = false;  // the second came between the first's look at the empty name and its rename
            {
                FaultyDisk disk;
                c.first(s, disk);
                disk.ForAction([&](FaultyDisk& d) { c.second(s, d); });
                disk.At(at, [&] { second = InAnotherProcess([&] { return SaveGraph(s.path, 65); }); });
                disk.Arm(0, Fault::None);
                first = SaveGraph(s.path, 80);
                looked = !before && at <= int(disk.Log().size()) &&
                         disk.Log()[std::size_t(at - 1)] == "Rename " + s.path;
            }
            const std::optional<std::string> file = Content(s.path), backup = Content(s.backup);
            const bool ok1 = first.result == 1, ok2 = second.result == 1;
            // A file system with neither a rename that leaves a taken name nor hard
            // links has the first look at the empty name just before a plain rename,
            // which replaces what the second put there in between.
            if (looked && ok1 && ok2 && file == v80 && !backup) continue;
            std::string why;
            if (!file || !known.count(*file)) why = "the file is no whole version: " + Describe(file, known);
            else if (before ? !backup || !known.count(*backup) : ok1 != ok2 && backup)
                why = "the backup is no whole version: " + Describe(backup, known);
            else if (!ok1 && !ok2) why = "neither save succeeded";
            else if (ok1 != ok2 && *file != (ok1 ? v80 : v65))
                why = std::string(ok1 ? "the first" : "the second") + " save succeeded alone, the file holds " +
                      Describe(file, known);
            else if (ok1 != ok2 && backup != before)
                why = "one save succeeded, the backup holds " + Describe(backup, known);
            else if (ok1 && ok2 && !(*file == v65 && backup == v80) &&
                     !(c.secondInPlace && *file == v80 && backup == v65))
                why = "both saves succeeded, the file holds " + Describe(file, known) + " and the backup " +
                      Describe(backup, known) + (before ? ": the version before both in no file" : "");
            else if (!ok1 && first.shown != std::vector<std::string>{kv::LoadString(1422)})
                why = "the first save failed, not as one whose name the second's version took: " + Ids(first.shown);
            else if (!ok1 && first.modified != 1) why = "the first save failed, the graph no longer modified";
            else if (!ok2 && !(why = FailureTold(second)).empty()) why = "the second save: " + why;
            // Nothing fails here: a save that does not succeed was refused
            // because the other holds the file or its backup.
            else if (!ok2 && second.shown != std::vector<std::string>{kv::LoadString(1421)})
                why = "the second save not told as refused while the other holds the file";
            for (const auto& [path, bytes] : kvtest::Snapshot(s.root)) {
                if (why.empty() && kvtest::IsTemporaryName(path)) why = "a temporary name left: " + path;
                if (why.empty() && !ok2 && bytes == v65) why = "the refused save's version is in " + path;
            }
            if (!why.empty()) broken.push_back("the second save at step " + std::to_string(at) + ": " + why);
        }
        EXPECT_TRUE(broken.empty()) << c.what << ": " << ::testing::PrintToString(broken);
    }
}

// Another program puts a file of its own under g.kv3 by a rename at each step of
// a save that writes g.kv3 over in place, and of one by rename up to the exchange
// of names that puts its new file there (that one included); one program keeps
// the old g.kv3 as its own backup first, under g.kv3~. The save succeeds only with
// its version under the name, the other file's content still in a file;
// otherwise it is refused as one whose name another file took, without asking
// whether to go on without a backup, its version is in no file (the file it wrote
// has its old content back, under the name the other program gave it), the other
// file is under the name, and the backup holds a version of the graph, never the
// other file.
TEST_F(Scenes, AFileRenamedOverTheGraphDuringASave) {
    const std::string v80 = Serialized(80), other = Serialized(20), whole = Serialized(kSaved);
    const struct {
        const char* what;
        bool keepsBackup;
        bool inPlace;  // the folder takes no new file
    } programs[] = {{"renames its file over the graph", false, true},
                    {"keeps the graph as its backup and renames its file over it", true, true},
                    {"renames its file over the graph saved by rename", false, false},
                    {"keeps the graph as its backup and renames its file over it, by rename", true, false}};
    for (const auto& program : programs) {
        const auto closed = [&](const Scene& s, FaultyDisk& d) {
            if (program.inPlace) d.TakesNoNewFile(s.a);
        };
        // A file that another program puts there after the exchange is replaced as
        // by any later save. Where the file system makes no exchange, a plain
        // rename gives the name up, which cannot be made on condition that the
        // name still names the old file: the walk by rename stops before it.
        const ThePut put = program.inPlace ? ThePut{} : StepThatPutsTheNewFile(Fresh(GraphAndBackup));
        const int steps = program.inPlace ? Steps(Fresh(GraphAndBackup), closed)
                                          : put.exchanges ? put.step : put.step - 1;
        std::vector<std::string> broken;
        int failures = 0;
        for (int at = 1; at <= steps; ++at) {
            const Scene s = Fresh(GraphAndBackup);
            Put(s.a + "/other.kv3", other);
            SaveResult t;
            {
                FaultyDisk disk;
                closed(s, disk);
                disk.At(at, [&] {
                    if (program.keepsBackup) {
                        ASSERT_EQ(::rename(s.path.c_str(), s.backup.c_str()), 0);
                    }
                    ASSERT_EQ(::rename((s.a + "/other.kv3").c_str(), s.path.c_str()), 0);
                });
                disk.Arm(0, Fault::None);
                t = SaveGraph(s.path, 80);
            }
            const std::optional<std::string> file = Content(s.path), backup = Content(s.backup);
            const std::map<std::string, std::string> all = kvtest::Snapshot(s.root);
            std::string why;
            if (t.result == 1) {
                if (file != v80) {
                    why = "success reported, the file holds " + std::to_string(file ? file->size() : 0) + " bytes";
                } else if (std::none_of(all.begin(), all.end(), [&](const auto& f) { return f.second == other; })) {
                    why = "success reported, the other program's file in no file";
                }
            } else {
                ++failures;
                // Refused as its name taken, or, where the graph became the backup
                // before the save chose how to take one in place, for want of a
                // backup other than the file itself.
                const std::vector<std::string> nameTaken = {kv::LoadString(1422)},
                                                noBackup = {kv::Format(kv::LoadString(1420).c_str(), s.backup.c_str())};
                if ((t.shown != nameTaken && !(program.keepsBackup && program.inPlace && t.shown == noBackup)) ||
                    t.modified != 1)
                    why = "failure not told as another file taking the name: " + ::testing::PrintToString(t.shown);
                else if (file != other) why = "the other program's file changed";
                else if (backup != whole && backup != Serialized(kOlder)) why = "the backup holds no version of the graph";
                for (const auto& [path, bytes] : all)
                    if (why.empty() && bytes == v80) why = "the refused save's version is in " + path;
            }
            if (!why.empty()) broken.push_back("at step " + std::to_string(at) + ": " + why);
        }
        EXPECT_TRUE(broken.empty()) << program.what << ": " << ::testing::PrintToString(broken);
        EXPECT_GT(failures, 0) << program.what << ": the rename never came while the save held the file open";
    }
}

// Another program takes the graph away from its name at each step of a save by
// rename, up to the one that puts the new file there (an exchange of names, which
// then finds the name empty, or a rename): it removes the graph, or renames it
// away (to a name of its own, or to the backup's). Nothing is under the name then
// that the save could lose: it succeeds, unasked, with its version under the
// name; the backup holds a version of the graph, the graph renamed away its own
// content; no temporary name is left. So with the backup a second name of the
// graph, and a copy, and on a file system without the exchange.
TEST_F(Scenes, TheGraphTakenAwayFromItsNameDuringASaveByRename) {
    const std::string v80 = Serialized(80), whole = Serialized(kSaved), older = Serialized(kOlder);
    const struct {
        const char* what;
        const char* to;  // the name it is renamed to in folder a; null: removed
    } programs[] = {{"removes the graph", nullptr},
                    {"renames the graph away", "moved.kv3"},
                    {"renames the graph to its backup's name", "g.kv3~"}};
    const struct {
        const char* what;
        std::function<void(const Scene&, FaultyDisk&)> disk;
    } ways[] = {{"the backup a second name", AsItIs},
                {"the backup a copy", [](const Scene& s, FaultyDisk& d) { d.MakesNoLinks(s.a); }},
                {"no exchange of names", [](const Scene& s, FaultyDisk& d) { d.MakesNoExchange(s.a); }}};
    for (const auto& program : programs)
        for (const auto& way : ways) {
            const int steps = StepThatPutsTheNewFile(Fresh(GraphAndBackup), way.disk).step;
            std::vector<std::string> broken;
            for (int at = 1; at <= steps; ++at) {
                const Scene s = Fresh(GraphAndBackup);
                const std::string to = program.to ? s.a + "/" + program.to : "";
                SaveResult t;
                {
                    FaultyDisk disk;
                    way.disk(s, disk);
                    disk.At(at, [&] {
                        if (program.to) {
                            ASSERT_EQ(::rename(s.path.c_str(), to.c_str()), 0);
                        } else {
                            ASSERT_EQ(::unlink(s.path.c_str()), 0);
                        }
                    });
                    disk.Arm(0, Fault::None);
                    t = SaveGraph(s.path, 80);
                }
                const std::optional<std::string> file = Content(s.path), backup = Content(s.backup);
                std::string why;
                if (t.result != 1 || !t.shown.empty() || t.modified != 0)
                    why = "not saved as where nothing happened: " +
                          (t.shown == std::vector<std::string>{kv::LoadString(1422)}
                               ? std::string("refused as another file under the name (1422)")
                               : ::testing::PrintToString(t.shown));
                else if (file != v80)
                    why = "the file holds " + std::to_string(file ? file->size() : 0) + " bytes";
                else if (backup != whole && backup != older)
                    why = "the backup holds no version of the graph";
                else if (program.to && to != s.backup && Content(to) != whole)
                    why = "the graph renamed away lost its content";
                for (const auto& [path, bytes] : kvtest::Snapshot(s.root))
                    if (why.empty() && kvtest::IsTemporaryName(path)) why = "a temporary name left: " + path;
                if (!why.empty()) broken.push_back("at step " + std::to_string(at) + ": " + why);
            }
            EXPECT_TRUE(broken.empty()) << program.what << ", " << way.what << ": "
                                        << ::testing::PrintToString(broken);
        }
}

// Another program takes the graph away from its name at each step of a save that
// writes it over in place because its folder takes no new file: it removes the
// graph, or renames it away. The name cannot take the new version then: the save
// is refused, told why (also where the graph went before the save opened it: not
// as one that could not create its file), and its version is in no file; the
// graph renamed away holds a whole version, and so does the backup.
TEST_F(Scenes, TheGraphTakenAwayFromItsNameDuringASaveInAFolderThatTakesNoNewFile) {
    const std::string v80 = Serialized(80);
    const std::set<std::string> versions = {Serialized(kSaved), Serialized(kOlder)};
    const std::vector<std::vector<std::string>> told = {{kv::LoadString(1432)}};
    for (const char* to : {static_cast<const char*>(nullptr), "moved.kv3"}) {
        const int steps = Steps(Fresh(GraphAndBackup));
        std::vector<std::string> broken;
        for (int at = 1; at <= steps; ++at) {
            const Scene s = Fresh(GraphAndBackup);
            const std::string moved = to ? s.a + "/" + to : "";
            SaveResult t;
            {
                FaultyDisk disk;
                ClosedA(s, disk);
                disk.At(at, [&] {
                    if (to) {
                        ASSERT_EQ(::rename(s.path.c_str(), moved.c_str()), 0);
                    } else {
                        ASSERT_EQ(::unlink(s.path.c_str()), 0);
                    }
                });
                disk.Arm(0, Fault::None);
                t = SaveGraph(s.path, 80);
            }
            const std::optional<std::string> backup = Content(s.backup);
            std::string why;
            if (t.result != 0 || t.modified != 1 || std::find(told.begin(), told.end(), t.shown) == told.end())
                why = "not refused as a save whose name cannot take a new file: told " + Ids(t.shown);
            else if (Content(s.path))
                why = "a file is under the name";
            else if (!backup || !versions.count(*backup))
                why = "the backup holds no version of the graph";
            else if (to && !versions.count(Content(moved).value_or("")))
                why = "the graph renamed away holds no version of it";
            for (const auto& [path, bytes] : kvtest::Snapshot(s.root)) {
                if (why.empty() && kvtest::IsTemporaryName(path)) why = "a temporary name left: " + path;
                if (why.empty() && bytes == v80) why = "the refused save's version is in " + path;
            }
            if (!why.empty()) broken.push_back("at step " + std::to_string(at) + ": " + why);
        }
        EXPECT_TRUE(broken.empty()) << (to ? "renamed away: " : "removed: ") << ::testing::PrintToString(broken);
    }
}

// Another program renames the graph's folder away at each step of a save, by
// rename and written over in place (a folder that takes no new file), and may
// make another folder under its name, or a symbolic link to another folder that
// holds a g.kv3 of its own. Where that comes before the save has put its version
// under the name (by rename: also right before the exchange of names, or the
// rename, that puts it there), the save is refused as one whose folder moved
// (1433), also where it had not opened the graph yet: the folder renamed away
// holds the graph and its backup, each a whole version, and neither the refused
// save's version nor a temporary name; the new folder stays empty and the other
// folder's file as it was. Where it comes after, the save succeeded, its version
// in the folder renamed away. On a file system with neither the exchange of two
// names nor hard links, a folder moved right at the plain rename that puts the
// version in place cannot give the graph its name back: the name never goes
// empty, the version stays under it (1437) and the backup holds the graph's old
// content.
TEST_F(Scenes, TheGraphsFolderMovedDuringASaveRefusesIt) {
    const std::string v80 = Serialized(80), theirs = Serialized(7), old = Serialized(kSaved);
    const std::set<std::string> versions = {old, Serialized(kOlder)};
    const auto neither = [](const Scene& s, FaultyDisk& d) {
        d.MakesNoExchange(s.a);
        d.MakesNoLinks(s.a);
    };
    const struct {
        const char* what;
        std::function<void(const Scene&, FaultyDisk&)> disk;
        bool byRename;
    } ways[] = {{"by rename", AsItIs, true},
                {"by rename, neither the exchange nor hard links", neither, true},
                {"in place", ClosedA, false}};
    enum class Then { Nothing, Folder, Link };
    for (const auto& way : ways)
        for (const Then then : {Then::Nothing, Then::Folder, Then::Link}) {
            if (then == Then::Link && !kvtest::FolderCan(kvtest::Need::SymbolicLinks)) continue;
            const int steps = Steps(Fresh(GraphAndBackup), way.disk);
            // The step that puts a save by rename's version under the name.
            const int put = way.byRename ? StepThatPutsTheNewFile(Fresh(GraphAndBackup), way.disk).rename : 0;
            std::vector<std::string> broken;
            int refused = 0;
            for (int at = 1; at <= steps; ++at) {
                const Scene s = Fresh(GraphAndBackup);
                Put(s.b + "/g.kv3", theirs);
                const std::string moved = s.root + "/moved";
                SaveResult t;
                bool nameBack = true;  // the file system gives the graph its name back
                {
                    FaultyDisk disk;
                    way.disk(s, disk);
                    nameBack = disk.Exchanges(s.a) || disk.Links(s.a);
                    disk.At(at, [&] {
                        ASSERT_EQ(::rename(s.a.c_str(), moved.c_str()), 0);
                        if (then == Then::Folder) {
                            ASSERT_EQ(::mkdir(s.a.c_str(), 0755), 0);
                        }
                        if (then == Then::Link) {
                            ASSERT_EQ(::symlink(s.b.c_str(), s.a.c_str()), 0);
                        }
                    });
                    disk.Arm(0, Fault::None);
                    t = SaveGraph(s.path, 80);
                }
                const std::optional<std::string> file = Content(moved + "/g.kv3"),
                                                 backup = Content(moved + "/g.kv3~");
                std::string why;
                if (t.result == 1) {
                    if (at <= put) why = "success, though the folder moved before the save's version was in place";
                    else if (file != v80) why = "success, the folder renamed away does not hold the new version";
                } else {
                    ++refused;
                    const bool newKept = t.shown == std::vector<std::string>{kv::LoadString(1437)};
                    if ((!newKept && t.shown != std::vector<std::string>{kv::LoadString(1433)}) || t.modified != 1)
                        why = "refused, told " + Ids(t.shown) + ", modified " + std::to_string(t.modified);
                    else if (newKept && (nameBack || at > put))
                        why = "told the version kept under the name, where the graph could have it back";
                    else if (newKept && (file != v80 || backup != old))
                        why = "told the version kept under the name, the graph or its backup not so";
                    else if (!newKept && (!file || !versions.count(*file)))
                        why = "the graph holds no whole version: " + std::to_string(file ? file->size() : 0) + " bytes";
                    else if (!newKept && (!backup || !versions.count(*backup)))
                        why = "the backup holds no whole version";
                }
                if (why.empty() && Content(s.b + "/g.kv3") != theirs) why = "the other folder's file changed";
                for (const auto& [path, bytes] : kvtest::Snapshot(s.root)) {
                    if (why.empty() && kvtest::IsTemporaryName(path)) why = "a temporary name left: " + path;
                    if (why.empty() && t.result != 1 && bytes == v80 && path != moved + "/g.kv3")
                        why = "the refused save's version is in " + path;
                    if (why.empty() && path.rfind(s.a + "/", 0) == 0) why = "a file in the new folder: " + path;
                    if (why.empty() && path.rfind(s.b + "/", 0) == 0 && path != s.b + "/g.kv3")
                        why = "a file in the other folder: " + path;
                }
                if (!why.empty()) broken.push_back("at step " + std::to_string(at) + ": " + why);
            }
            EXPECT_TRUE(broken.empty()) << way.what
                                        << (then == Then::Folder ? ", another folder made under its name: "
                                            : then == Then::Link ? ", a link to another folder put in its place: "
                                                                 : ": ")
                                        << ::testing::PrintToString(broken);
            EXPECT_GT(refused, 0) << way.what;
        }
}

// In a folder that takes no new file, on a disk without room for the new
// version, the save is refused before its backup is refreshed: the older backup
// stays.
TEST_F(Scenes, ASaveThatCannotFitInPlaceChangesNoFile) {
    const Scene s = Fresh(GraphAndBackup);
    const State before = Look(s);
    FaultyDisk disk;
    disk.TakesNoNewFile(s.a);
    disk.ArmOn(Op::Reserve, s.path, Fault::Enospc);
    const SaveResult t = SaveGraph(s.path, 80);
    EXPECT_EQ(t.result, 0);
    EXPECT_EQ(FailureTold(t), "");
    const std::map<std::string, int> known = {{Serialized(kOlder), kOlder}, {Serialized(kSaved), kSaved}};
    const State after = Look(s);
    EXPECT_EQ(Describe(after.file, known), Describe(before.file, known));
    EXPECT_EQ(Describe(after.backup, known), Describe(before.backup, known));
    EXPECT_TRUE(after.all == before.all) << "another file changed";
}

// A folder we may enter and write but not read cannot be opened to be synced
// after the rename: the file system is synced instead, and a failure of that
// sync fails the save.
TEST_F(Scenes, AFolderThatCannotBeReadHasItsFileSystemSynced) {
    const Scene s = Fresh(GraphAndBackup);
    int steps = 0;
    {
        FaultyDisk disk;
        disk.CannotBeRead(s.a);
        disk.Arm(0, Fault::None);
        ASSERT_EQ(SaveGraph(s.path, 80).result, 1);
        steps = disk.Operations();
        // The sync last, after the step that puts the new file in place and the
        // removals that follow it.
        std::vector<std::string> log = disk.Log();
        ASSERT_GE(log.size(), 3u);
        EXPECT_EQ(log.back().rfind("Sync ", 0), 0u) << log.back();
        log.pop_back();
        // After an exchange, the removal of the name the old file came to;
        // after a plain rename (a file system without the exchange, NTFS through
        // ntfs-3g), that of the second name the old file kept beside, where the
        // file system makes hard links.
        if (disk.Exchanges(s.a) || disk.Links(s.a)) {
            EXPECT_EQ(log.back().rfind("Unlink ", 0), 0u) << log.back();
            log.pop_back();
        }
        EXPECT_EQ(log.back(), (disk.Exchanges(s.a) ? "Exchange " : "Rename ") + s.path);
    }
    FaultyDisk disk;
    disk.CannotBeRead(s.a);
    disk.Arm(steps, Fault::Eio);
    const SaveResult t = SaveGraph(s.path, 65);
    EXPECT_EQ(t.result, 0);
    EXPECT_EQ(FailureTold(t), "");
}

// A folder where no new folder can be made (at its limit of subfolders, or no
// block left for one on the disk) takes saves as any other: a save needs no
// folder of its own, a new graph, a save over a graph and its backup, and a file
// written without a backup alike.
TEST_F(Scenes, AFolderThatTakesNoNewFolderTakesSaves) {
    const std::string v80 = Serialized(80), v50 = Serialized(kSaved);
    for (const int error : {EMLINK, ENOSPC}) {
        const struct {
            const char* what;
            std::function<void(const Scene&)> files;
        } layouts[] = {{"a new graph", [](const Scene&) {}}, {"a graph", Graph}, {"a graph and its backup", GraphAndBackup}};
        for (const auto& l : layouts) {
            SCOPED_TRACE(std::string(l.what) + ", " + std::strerror(error));
            const Scene s = Fresh(l.files);
            const bool had = Content(s.path).has_value();
            {
                FaultyDisk disk;
                disk.Refuses(Op::MakeFolder, error);
                disk.Arm(0, Fault::None);
                const SaveResult t = SaveGraph(s.path, 80);
                EXPECT_EQ(t.result, 1) << Ids(t.shown);
                kv::ReplacingFileWriter w(s.b + "/out.txt");
                ASSERT_NE(w.File(), nullptr);
                std::fputs("out", w.File());
                EXPECT_TRUE(w.Commit());
            }
            EXPECT_EQ(Content(s.path), v80);
            if (had) {
                EXPECT_EQ(Content(s.backup), v50);
            }
            EXPECT_EQ(Content(s.b + "/out.txt"), "out");
            for (const auto& [path, bytes] : kvtest::Snapshot(s.root))
                EXPECT_FALSE(kvtest::IsTemporaryName(path)) << path;
        }
    }
}

// The backup's new name reaches the disk before the graph's name changes: its
// folder is synced after the backup takes the name there and before the step
// that puts the new version in place, also where the graph is reached through a
// symbolic link and its backup lies beside the link, in another folder, which
// nothing else syncs; and where a copy is the backup (no hard links). Else a
// power cut could keep the step and lose the backup's name, the version before
// then in no file.
TEST_F(Scenes, TheBackupsNameIsOnTheDiskBeforeTheGraphsChanges) {
    const struct {
        const char* what;
        std::function<void(const Scene&)> files;
        bool links;
        std::vector<kvtest::Need> needs;
    } cases[] = {
        {"the backup beside the graph", GraphAndBackup, true, {}},
        {"a copy for the backup", GraphAndBackup, false, {}},
        {"the graph through a link from another folder", LinkedGraphAndBackup, true, {kvtest::Need::SymbolicLinks}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (std::any_of(c.needs.begin(), c.needs.end(), [](kvtest::Need n) { return !kvtest::FolderCan(n); })) continue;
        const Scene s = Fresh(c.files);
        const std::string graph = std::filesystem::canonical(s.path).string();
        std::vector<std::string> log;
        {
            FaultyDisk disk;
            if (!c.links) disk.MakesNoLinks(s.root);
            disk.Arm(0, Fault::None);
            ASSERT_EQ(SaveGraph(s.path, 80).result, 1);
            log = disk.Log();
        }
        const auto first = [&](const std::function<bool(const std::string&)>& is, std::size_t from = 0) {
            return std::size_t(std::find_if(log.begin() + std::ptrdiff_t(from), log.end(), is) - log.begin());
        };
        const std::size_t named = first([&](const std::string& op) { return op == "Rename " + s.backup; });
        const std::size_t put = first([&](const std::string& op) {
            return op == "Exchange " + graph || op == "Rename " + graph;
        });
        const std::size_t synced = first([&](const std::string& op) { return op == "Sync " + s.a; }, named);
        ASSERT_LT(named, log.size()) << "the backup never took its name: " << ::testing::PrintToString(log);
        ASSERT_LT(put, log.size()) << ::testing::PrintToString(log);
        EXPECT_LT(synced, put) << "the backup's folder not synced between its name and the step: "
                               << ::testing::PrintToString(log);
    }
}

// Records every operation, with what an interceptor is told of it, and hands it to
// the disk installed before it.
class Recorder : public kv::fileops::Interceptor {
public:
    Recorder() { below_ = kv::fileops::Intercept(this); }
    ~Recorder() override { kv::fileops::Intercept(below_); }
    kv::fileops::Verdict Before(Op op, const char* path, const char* from) override {
        ops.push_back({op, path ? path : "", from ? from : ""});
        return below_ ? below_->Before(op, path, from) : kv::fileops::Verdict{};
    }
    struct Seen {
        Op op;
        std::string path, from;
    };
    std::vector<Seen> ops;

private:
    kv::fileops::Interceptor* below_ = nullptr;
};

// Every folder a save syncs (the graph's, once its name changed; the backup's,
// before the graph's name changes) is the folder it acted in, held since the save
// began, wherever it is by then: opened again through what is held, never by its
// name, which may lead to another folder by then. By rename, with the backup a
// second name or a copy, through a link from another folder, and in place.
TEST_F(Scenes, EveryFolderIsSyncedThroughTheFolderHeld) {
    const struct {
        const char* what;
        std::function<void(const Scene&)> files;
        std::function<void(const Scene&, FaultyDisk&)> disk;
        std::vector<kvtest::Need> needs;
    } cases[] = {
        {"by rename, the backup a second name", GraphAndBackup, AsItIs, {}},
        {"by rename, a copy for the backup", GraphAndBackup, [](const Scene& s, FaultyDisk& d) { d.MakesNoLinks(s.root); },
         {}},
        {"through a link from another folder", LinkedGraphAndBackup, AsItIs, {kvtest::Need::SymbolicLinks}},
        {"in place, its bits refused to a new file", GraphAndBackup, [](const Scene&, FaultyDisk& d) { d.RefusesModes(); },
         {}},
        {"in place, a copy for the backup through a link", LinkedGraphAndBackup,
         [](const Scene& s, FaultyDisk& d) {
             d.TakesNoNewFile(s.b);
             d.MakesNoLinks(s.root);
         },
         {kvtest::Need::SymbolicLinks}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (std::any_of(c.needs.begin(), c.needs.end(), [](kvtest::Need n) { return !kvtest::FolderCan(n); })) continue;
        const Scene s = Fresh(c.files);
        std::vector<Recorder::Seen> ops;
        {
            FaultyDisk disk;
            c.disk(s, disk);
            disk.Arm(0, Fault::None);
            Recorder recorder;
            ASSERT_EQ(SaveGraph(s.path, 80).result, 1);
            ops = recorder.ops;
        }
        int synced = 0;
        for (std::size_t i = 0; i < ops.size(); ++i) {
            if (ops[i].op != Op::Sync || (ops[i].path != s.a && ops[i].path != s.b)) continue;
            ++synced;
            const auto opened = std::find_if(ops.rbegin() + std::ptrdiff_t(ops.size() - i), ops.rend(),
                                             [&](const Recorder::Seen& o) {
                                                 return o.op == Op::Open && o.path == ops[i].path;
                                             });
            ASSERT_NE(opened, ops.rend()) << "a folder synced that was never opened: " << ops[i].path;
            EXPECT_EQ(opened->from, kv::fileops::kHeld) << "synced by its name: " << ops[i].path;
        }
        EXPECT_GT(synced, 0);
    }
}

// What another program or user puts under the graph's name once it is empty: a
// file of its own (one the saver may write), a second name of a file elsewhere,
// a symbolic link, a pipe.
enum class Planted { File, HardLink, Link, Pipe };

const char* PlantedName(Planted p) {
    switch (p) {
    case Planted::File: return "a file";
    case Planted::HardLink: return "a second name of another file";
    case Planted::Link: return "a symbolic link";
    case Planted::Pipe: return "a pipe";
    }
    return "";
}

// Puts the thing under the graph's name where the name is empty: the file
// b/theirs.kv3 renamed there, a second name of it, a symbolic link to it, or a
// pipe. True where it did.
bool PutUnder(const Scene& s, Planted p) {
    const std::string theirs = s.b + "/theirs.kv3";
    switch (p) {
    case Planted::File: return kvtest::MoveIfFree(theirs, s.path);
    case Planted::HardLink: return ::link(theirs.c_str(), s.path.c_str()) == 0;
    case Planted::Link: return ::symlink(theirs.c_str(), s.path.c_str()) == 0;
    case Planted::Pipe: return ::mkfifo(s.path.c_str(), 0644) == 0;
    }
    return false;
}

// Whether the thing is under name (the graph's, where none is given) as it was
// put there: a file with its content and its names (one, or two with
// b/theirs.kv3), nothing else.
bool UnderTheName(const Scene& s, Planted p, const std::string& theirs, const std::string& name = {}) {
    const std::string& path = name.empty() ? s.path : name;
    struct stat st, other;
    if (::lstat(path.c_str(), &st) != 0) return false;
    switch (p) {
    case Planted::File:
        return S_ISREG(st.st_mode) && kvtest::NamesOf(s.root, st).size() == 1 && Content(path) == theirs;
    case Planted::HardLink:
        return ::lstat((s.b + "/theirs.kv3").c_str(), &other) == 0 && other.st_ino == st.st_ino &&
               kvtest::NamesOf(s.root, st).size() == 2 && Content(path) == theirs;
    case Planted::Link: return S_ISLNK(st.st_mode) && std::filesystem::read_symlink(path) == s.b + "/theirs.kv3";
    case Planted::Pipe: return S_ISFIFO(st.st_mode);
    }
    return false;
}

// The temporary name beside the graph under which the thing is as it was put
// there, where nothing else of the save's is; else empty.
std::string UnderATemporaryName(const Scene& s, Planted p, const std::string& theirs) {
    std::vector<std::string> there;
    int others = 0;
    for (const auto& e : std::filesystem::directory_iterator(s.a))
        if (kvtest::IsTemporaryName(e.path().string())) {
            if (UnderTheName(s, p, theirs, e.path().string())) there.push_back(e.path().string());
            else ++others;
        }
    return there.size() == 1 && others == 0 ? there.front() : std::string();
}

// Whether the file system of folder puts a file under an empty name in one step
// that never replaces what comes there meanwhile: a rename that leaves a taken
// name as it is, or a second name. Where it has neither (exFAT), a writer looks
// at the name just before a plain rename.
bool TakesAnEmptyNameInOneStep(const std::string& folder) {
    const std::string from = folder + "/probe", to = folder + "/probed";
    Put(from, "");
    const bool renames = ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0 ||
                         errno != EINVAL;
    std::filesystem::remove(from);
    std::filesystem::remove(to);
    return renames || kvtest::FolderCan(kvtest::Need::HardLinks);
}

// Whether some file in the scene holds bytes.
bool InSomeFile(const Scene& s, const std::string& bytes) {
    const std::map<std::string, std::string> all = kvtest::Snapshot(s.root);
    return std::any_of(all.begin(), all.end(), [&](const auto& f) { return f.second == bytes; });
}

// The save kinds of the walk below: by rename, on a file system without renames
// that leave a taken name (a hard link takes the name instead), on one without
// hard links either, on one without the exchange of two names (a plain rename
// replaces the graph), written over in place (its bits refused to a new file),
// where the new version goes under the name as a new file, in place in a folder
// that takes no new file, where the thing may come before the save opens the
// graph, and by rename where the save asks whether to go on without a backup
// (the backup's name held by a folder, which no file replaces).
struct SaveKind {
    const char* what;
    std::function<void(const Scene&, FaultyDisk&)> disk;
    bool asks = false;       // the graph goes while the question is open
    bool window = false;     // a look and a plain rename: the step before the rename stays open
    bool noNewFile = false;  // a graph gone leaves the name to nothing
};

const std::vector<SaveKind>& SaveKinds() {
    static const std::vector<SaveKind> kinds = {
        {"by rename", AsItIs},
        {"by rename, no rename that leaves a taken name",
         [](const Scene& s, FaultyDisk& d) { d.RenamesOnlyOver(s.a); }},
        {"by rename, neither such a rename nor hard links",
         [](const Scene& s, FaultyDisk& d) {
             d.RenamesOnlyOver(s.a);
             d.MakesNoLinks(s.a);
         },
         false, true},
        {"by rename, no exchange of names", [](const Scene& s, FaultyDisk& d) { d.MakesNoExchange(s.a); }},
        {"by rename, none of the exchange, such a rename or hard links",
         [](const Scene& s, FaultyDisk& d) {
             d.MakesNoExchange(s.a);
             d.RenamesOnlyOver(s.a);
             d.MakesNoLinks(s.a);
         },
         false, true},
        {"in place, its bits refused to a new file", [](const Scene&, FaultyDisk& d) { d.RefusesModes(); }},
        {"in place, a folder that takes no new file", ClosedA, false, false, true},
        {"by rename, answered yes to going on without a backup", AsItIs, true},
    };
    return kinds;
}

// One save kind a test, so that each is short on a slow file system too.
class AThingPutUnderTheEmptiedName : public Scenes, public ::testing::WithParamInterface<std::size_t> {};

// The graph is taken from its name at one step of a save and another program or
// user puts a file (one the saver may write), a second name of a file elsewhere,
// a symbolic link or a pipe under the empty name at that step or any later one;
// for a save that asks whether to go on without a backup (the backup's name held
// by a folder, which no file replaces), the graph may also go while the question
// is open, which is answered yes, and is asked only while the graph is under the
// name; each save kind (SaveKinds) a test of its own. Only the file found when
// the save began is the save's to replace, back up, ask about or write over:
// whatever else is under the name when it looks, the save is refused as one
// whose name another file took (after the question, where asked), that thing
// under the name as it was put (never moved to the backup, nor written, nor
// given another name) and the save's version in no file; a save in a folder that
// takes no new file whose graph went with nothing put there is refused as such
// (1432). No temporary name is left. A thing that comes as the graph goes right
// before the exchange of names that puts the new version in its place is taken
// aside by that exchange: the save stands, and the thing stays under the save's
// temporary name, where it came (the save cannot tell it from one put there
// right after the exchange), which a message (1440) names. Only a thing put
// there at a plain rename is replaced: where the file system
// makes no such exchange, at the rename that replaces the graph, as the graph
// goes; or, on a file system with neither kind of step that never replaces an
// empty name, between the look at it and that rename: the only cases left,
// counted apart.
TEST_P(AThingPutUnderTheEmptiedName, IsNeverReplaced) {
    const SaveKind& kind = SaveKinds()[GetParam()];
    const std::string v80 = Serialized(80), theirs = Serialized(7);
    const auto files = [&](bool asks) {
        return [&theirs, asks](const Scene& s) {
            Graph(s);
            if (asks) std::filesystem::create_directory(s.backup);
            else Backup(s);
            Put(s.b + "/theirs.kv3", theirs);
        };
    };
    std::vector<Planted> plants = {Planted::File};
    for (const auto& [p, need] : {std::pair(Planted::HardLink, kvtest::Need::HardLinks),
                                  std::pair(Planted::Link, kvtest::Need::SymbolicLinks),
                                  std::pair(Planted::Pipe, kvtest::Need::NamedPipes)}) {
        if (kvtest::FolderCan(need)) plants.push_back(p);
        else std::printf("[ note     ] not put there: %s (%s)\n", PlantedName(p), kvtest::WhyNot(need).c_str());
    }
    const bool oneStep = TakesAnEmptyNameInOneStep(Fresh([](const Scene&) {}).a);
    if (!oneStep)
        std::printf("[ note     ] the folder's file system has neither a rename that leaves a taken name nor hard "
                    "links: every save looks at the name before a plain rename\n");
    // One save: the graph removed before step gone (0: while the question is
    // open), the thing put under the name before step at where it is empty.
    struct Run {
        SaveResult told;
        bool planted = false;
        bool asked = false, askedWithoutTheGraph = false;
        bool exchanges = false;  // the disk trades two names in one step
        std::vector<std::string> log;
    };
    const auto save = [&](const Scene& s, int gone, int at, Planted p) {
        Run run;
        FaultyDisk disk;
        kind.disk(s, disk);
        run.exchanges = disk.Exchanges(s.a);
        // The graph, not the new version once that has the name.
        struct stat st {};
        ::lstat(s.path.c_str(), &st);
        const ino_t graph = st.st_ino;
        const auto remove = [&s, graph] {
            struct stat now {};
            if (::lstat(s.path.c_str(), &now) == 0 && now.st_ino == graph) {
                ASSERT_EQ(::unlink(s.path.c_str()), 0);
            }
        };
        if (gone > 0) disk.At(gone, remove);
        if (at > 0) {
            disk.At(at, [&, gone, at] {
                if (at == gone) remove();
                run.planted = PutUnder(s, p);
            });
        }
        disk.Arm(0, Fault::None);
        std::vector<std::string> shown;
        const kv::MessageBoxHandler service = kv::SetMessageBoxHandler([&](const kv::MessageBoxRequest& m) {
            shown.push_back(m.text);
            if ((m.flags & MB_TYPEMASK) != MB_YESNO) return IDOK;
            struct stat now {};
            run.asked = true;
            run.askedWithoutTheGraph = ::lstat(s.path.c_str(), &now) != 0 || now.st_ino != graph;
            if (gone == 0) remove();
            return IDYES;
        });
        GraphDocument doc = Points(80);
        doc.Modified = 1;
        run.told.result = WriteGraphFile(doc, s.path);
        run.told.modified = doc.Modified;
        run.told.shown = shown;
        kv::SetMessageBoxHandler(service);
        run.log = disk.Log();
        return run;
    };
    const Scene first = Fresh(files(kind.asks));
    const Run undisturbed = save(first, kind.asks ? 0 : -1, 0, Planted::File);
    const std::vector<std::string>& log = undisturbed.log;
    const int steps = int(log.size());
    ASSERT_GT(steps, 3) << kind.what;
    // The graph goes at a step up to the last on its name, the one that puts the
    // new version there (written over in place, the graph's own file holds it).
    int last = steps;
    while (last > 0 && log[std::size_t(last - 1)].substr(log[std::size_t(last - 1)].find(' ') + 1) != first.path) --last;
    std::vector<std::string> broken;
    int refused = 0, asTheGraph = 0, open = 0, aside = 0;
    for (const Planted p : plants)
        for (int gone = kind.asks ? 0 : 1; gone <= last; ++gone)
            for (int at = std::max(gone, 1); at <= steps; ++at) {
                const Scene s = Fresh(files(kind.asks));
                const Run run = save(s, gone, at, p);
                const SaveResult& t = run.told;
                // Asked only while the graph found is under the name.
                std::vector<std::string> nameTaken = {kv::LoadString(1422)};
                if (run.asked)
                    nameTaken.insert(nameTaken.begin(), kv::Format(kv::LoadString(1431).c_str(), s.backup.c_str()));
                std::string why;
                const bool goneUnsaved = kind.noNewFile && gone > 0 && !Content(s.path);
                // What came under the name right as the exchange put the new
                // version there went under the save's temporary name, and stays
                // there, which a message says.
                const std::string step = at <= int(run.log.size()) ? run.log[std::size_t(at - 1)] : "";
                if (run.exchanges && gone == at && step == "Exchange " + s.path && run.planted && t.result == 1) {
                    const std::string where = UnderATemporaryName(s, p, theirs);
                    std::vector<std::string> told = {kv::Format(kv::LoadString(1440).c_str(), where.c_str())};
                    if (run.asked) told.insert(told.begin(), nameTaken.front());
                    if (t.modified == 0 && Content(s.path) == v80 && !where.empty() && t.shown == told) {
                        ++aside;
                        continue;
                    }
                    why = "taken aside by the exchange, not told where it stays: told " + Ids(t.shown) +
                          (where.empty() ? ", not under one temporary name alone" : ", under " + where);
                } else if (!run.planted && goneUnsaved) {
                    if (t.result != 0 || t.shown != std::vector<std::string>{kv::LoadString(1432)})
                        why = "the graph gone, nothing put there, and not refused as such: told " + Ids(t.shown);
                } else if (!run.planted) {
                    if (t.result != 1 || t.modified != 0 || Content(s.path) != v80)
                        why = "nothing put there, and not saved: told " + Ids(t.shown);
                } else if (t.result == 1) {
                    why = Content(s.path) != v80 ? "success, the name does not hold the new version"
                          : InSomeFile(s, theirs) ? "success, the thing put there moved elsewhere"
                                                     : "success, the thing put there is lost";
                } else {
                    ++refused;
                    if (t.shown != nameTaken || t.modified != 1)
                        why = "refused, told " + Ids(t.shown) + ", modified " + std::to_string(t.modified);
                    else if (!UnderTheName(s, p, theirs)) why = "refused, the thing put there is not under the name";
                }
                if (why.empty() && run.askedWithoutTheGraph)
                    why = "asked whether to go on without a backup, the graph not under the name";
                for (const auto& [path, bytes] : kvtest::Snapshot(s.root)) {
                    if (why.empty() && kvtest::IsTemporaryName(path)) why = "a temporary name left: " + path;
                    if (why.empty() && t.result != 1 && bytes == v80) why = "the refused save's version is in " + path;
                }
                if (why.empty()) continue;
                const std::string what = std::string(PlantedName(p)) + ", the graph gone " +
                                         (gone == 0 ? std::string("while asked") : "at step " + std::to_string(gone)) +
                                         ", put there at step " + std::to_string(at) + ": " + why;
                // A plain rename replaces what is under the name: the graph, where
                // it was there when the save last looked and the file system makes
                // no exchange of names (what came at the exchange it refused, just
                // before, too); or what came after the look at the empty name.
                const bool plainRename =
                    step == "Rename " + s.path || (!run.exchanges && step == "Exchange " + s.path);
                if (plainRename && (gone == at ? !run.exchanges : kind.window || !oneStep)) {
                    ++(gone == at ? asTheGraph : open);
                    continue;
                }
                broken.push_back(what);
            }
    EXPECT_TRUE(broken.empty()) << kind.what << ": " << broken.size() << " cases broke:\n  "
                                << ::testing::PrintToString(std::vector<std::string>(
                                       broken.begin(), broken.begin() + std::min<std::size_t>(broken.size(), 30)));
    EXPECT_GT(refused, 0) << kind.what << ": nothing was ever put under the empty name";
    if (kind.window) {
        EXPECT_GT(open, 0) << kind.what << ": the step before the plain rename was never met";
    }
    if (std::count(log.begin(), log.end(), "Rename " + first.path) > 0 && !undisturbed.exchanges) {
        EXPECT_GT(asTheGraph, 0) << kind.what << ": the plain rename over the graph was never met";
    }
    std::printf("[ walk     ] %s: %d steps, %d saves refused, %d things put there as the graph went at its "
                "rename, %d at its exchange%s\n",
                kind.what, steps, refused, asTheGraph, aside,
                kind.window || !oneStep ? (", " + std::to_string(open) + " put there after the look before it").c_str()
                                        : "");
}

// One save kind a test, as above.
class ATemporaryNameTaken : public Scenes, public ::testing::WithParamInterface<std::size_t> {};

// Another program acts on the temporary names a save makes beside the graph (its
// new file, the graph's second name or copy for the backup, and the name the old
// graph comes to after the exchange) at each step of a save of each kind
// (SaveKinds, answered yes where asked): renames a file of its own over each of
// them, or a symbolic link to a file of its own, or removes them. Only the save's
// own step ever moves a thing onto the graph's name, and only its own names go:
// the save succeeds (its version under the name, the graph's old content in the
// backup) or is refused as one whose file beside the graph was taken (1436), the
// graph then as it was and the backup holding what it held or the graph's
// content; every file or link put there stays where it was put, and no
// temporary name of the save's is left. A thing put there right as the step
// onto the graph's name is taken is the one the step carries there: below.
TEST_P(ATemporaryNameTaken, OnlyTheSavesOwnFileTakesTheNameAndOnlyItsOwnNamesGo) {
    const SaveKind& kind = SaveKinds()[GetParam()];
    if (kind.noNewFile) GTEST_SKIP() << "a save in a folder that takes no new file makes no temporary name there";
    const std::string v80 = Serialized(80), v50 = Serialized(kSaved), v30 = Serialized(kOlder),
                      theirs = Serialized(7);
    enum class Act { File, Link, Remove };
    std::vector<Act> acts = {Act::File, Act::Remove};
    if (kvtest::FolderCan(kvtest::Need::SymbolicLinks)) acts.push_back(Act::Link);
    const auto files = [&](const Scene& s) {
        Graph(s);
        if (kind.asks) std::filesystem::create_directory(s.backup);
        else Backup(s);
        Put(s.b + "/theirs.kv3", theirs);
    };
    // The save's temporary files in folder a as they are now, in the folders of
    // the save's own there too, which no one else may enter.
    const auto temporaries = [](const Scene& s) {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::recursive_directory_iterator(s.a)) {
            if (!kvtest::IsTemporaryName(e.path().string())) continue;
            if (!e.is_directory()) names.push_back(e.path().string());
            else if (kvtest::FolderCan(kvtest::Need::PermissionBits) &&
                     (e.status().permissions() & std::filesystem::perms::group_all &
                      std::filesystem::perms::others_all) != std::filesystem::perms::none)
                ADD_FAILURE() << "a folder of the save's own that others may enter: " << e.path();
        }
        return names;
    };
    struct Run {
        SaveResult told;
        std::vector<std::string> log;
        std::vector<std::string> put;  // the names something was put under
        bool exchanges = false, links = false;  // what the disk makes in folder a
    };
    const auto save = [&](const Scene& s, int at, Act act) {
        Run run;
        FaultyDisk disk;
        kind.disk(s, disk);
        run.exchanges = disk.Exchanges(s.a);
        run.links = disk.Links(s.a);
        if (at > 0) {
            disk.At(at, [&] {
                int n = 0;
                for (const std::string& name : temporaries(s)) {
                    const std::string mine = s.b + "/theirs." + std::to_string(n++);
                    if (act == Act::Remove) {
                        ASSERT_EQ(::unlink(name.c_str()), 0);
                        continue;
                    }
                    if (act == Act::File) Put(mine, theirs);
                    else ASSERT_EQ(::symlink((s.b + "/theirs.kv3").c_str(), mine.c_str()), 0);
                    ASSERT_EQ(::rename(mine.c_str(), name.c_str()), 0);
                    run.put.push_back(name);
                }
            });
        }
        disk.Arm(0, Fault::None);
        GraphDocument doc = Points(80);
        run.told = SaveDocument(s.path, doc, {IDYES});
        run.log = disk.Log();
        return run;
    };
    const int steps = int(save(Fresh(files), 0, Act::File).log.size());
    ASSERT_GT(steps, 3) << kind.what;
    std::vector<std::string> broken;
    int refused = 0, acted = 0, open = 0, movedIn = 0;
    for (const Act act : acts)
        for (int at = 1; at <= steps; ++at) {
            const Scene s = Fresh(files);
            const Run run = save(s, at, act);
            const SaveResult& t = run.told;
            acted += !run.put.empty();
            std::vector<std::string> taken = {kv::LoadString(1436)};
            if (!t.shown.empty() && t.shown.front() == kv::Format(kv::LoadString(1431).c_str(), s.backup.c_str()))
                taken.insert(taken.begin(), t.shown.front());
            const std::optional<std::string> file = Content(s.path), backup = Content(s.backup);
            const std::string step = at <= int(run.log.size()) ? run.log[std::size_t(at - 1)] : "";
            const bool replaced = !run.exchanges && step == "Rename " + s.path;
            const auto isTheirs = [&](const std::string& path) {
                struct stat st;
                return ::lstat(path.c_str(), &st) == 0 && (act == Act::Link ? S_ISLNK(st.st_mode) : Content(path) == theirs);
            };
            std::string why;
            // A thing put under the save's new file's name right as the step that
            // puts that file in place is taken goes under the graph's name by that
            // step, and the save cannot tell it from a thing put there right
            // after: it moves nothing there. The graph stays under the temporary
            // name it came to, or after a plain rename under the second name it
            // kept, told where; without hard links, or where that name was taken
            // too, it is in its backup alone, told so (in no file where the user
            // let the backup go).
            if (act != Act::Remove && t.result != 1 &&
                ((run.exchanges && step == "Exchange " + s.path) || replaced)) {
                std::vector<std::string> told = t.shown;
                if (!told.empty() && told.front() == kv::Format(kv::LoadString(1431).c_str(), s.backup.c_str()))
                    told.erase(told.begin());
                std::vector<std::string> kept;
                for (const auto& [path, bytes] : kvtest::Snapshot(s.a))
                    if (kvtest::IsTemporaryName(path) && !isTheirs(path)) kept.push_back(bytes == v50 ? path : "");
                std::vector<std::string> want = {kv::LoadString(1422)};
                if (kept.size() == 1 && !kept.front().empty())
                    want.push_back(kv::Format(kv::LoadString(1438).c_str(), kept.front().c_str()));
                else if (!kind.asks)
                    want.push_back(kv::Format(kv::LoadString(1439).c_str(), s.backup.c_str()));
                why = told != want || t.modified != 1            ? "refused at the step, told " + Ids(t.shown)
                      : !isTheirs(s.path)                        ? "refused at the step, the thing not under the name"
                      : kept.size() > 1 || (kept.size() == 1 && kept.front().empty()) ? "refused at the step, a temporary name left"
                      : kept.empty() && !kind.asks && backup != v50 ? "refused at the step, the graph in no file"
                                                                    : "";
                if (why.empty()) {
                    ++movedIn;
                    continue;
                }
            } else if (t.result == 1) {
                if (file != v80 || t.modified != 0) why = "success, the name does not hold the new version";
                else if (!kind.asks && backup != v50) why = "success, the backup does not hold the graph's old content";
            } else {
                ++refused;
                if (t.shown != taken || t.modified != 1) why = "refused, told " + Ids(t.shown);
                else if (file != v50) why = "refused, the graph not as it was";
                else if (!kind.asks && backup != v30 && backup != v50) why = "refused, the backup holds neither";
            }
            // What was put there stays: under the name it was put, or, where that
            // is in a folder of the save's own (or the save put back what it moved
            // and the name was taken again), under a temporary name in folder a;
            // never under the graph's name or its backup's. Nothing else of the
            // save's is left.
            if (why.empty()) why = kvtest::ThingsPutThereStay(s.a, run.put.size(), {s.path, s.backup}, isTheirs);
            struct stat st;
            if (why.empty() && ::lstat(s.path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
                why = "the graph's name is a symbolic link";
            // The one moment left open: a name of the save's is looked at right
            // before it is removed, and what is put there in between goes.
            if (!why.empty() && step.rfind("Unlink ", 0) == 0 &&
                std::find(run.put.begin(), run.put.end(), step.substr(7)) != run.put.end()) {
                ++open;
                continue;
            }
            if (!why.empty())
                broken.push_back(std::string(act == Act::File ? "a file" : act == Act::Link ? "a link" : "removed") +
                                 " at step " + std::to_string(at) + " (" +
                                 (at <= int(run.log.size()) ? run.log[std::size_t(at - 1)] : "after the save") +
                                 "): " + why);
        }
    EXPECT_TRUE(broken.empty()) << kind.what << ": " << broken.size() << " cases broke:\n  "
                                << ::testing::PrintToString(std::vector<std::string>(
                                       broken.begin(), broken.begin() + std::min<std::size_t>(broken.size(), 20)));
    EXPECT_GT(acted, 0) << kind.what << ": no temporary name was ever met";
    std::printf("[ walk     ] %s: %d steps, %d saves refused, %d put there right before a removal, %d right at the "
                "step onto the graph's name\n",
                kind.what, steps, refused, open, movedIn);
}

// One save kind a test, as above.
class ALookWithoutAnAnswer : public Scenes, public ::testing::WithParamInterface<std::size_t> {};

// Each look a save of each kind (SaveKinds, answered yes where asked) takes at a
// name, a folder or a file's access in turn gets no answer (EIO, as a network
// file system's passing failure gives): none is taken for an answer. The save
// either succeeds whole (the version under the name, the graph's old content in
// the backup), or fails as the disk's failure (25, after 24 where it could not
// begin) with the graph and its backup as they were (the backup may hold the
// graph's content) and the document still modified; only right after the plain
// rename of a file system without the exchange, where the graph has no other name
// to come back from (without hard links), is the new
// version left under the name then, the graph's content in its backup alone,
// told so (1439), or in no file where the user let the backup go. No temporary
// name is left but the one whose look before its removal got no answer.
TEST_P(ALookWithoutAnAnswer, FailsTheSaveAndLosesNoVersion) {
    const SaveKind& kind = SaveKinds()[GetParam()];
    const std::string v80 = Serialized(80), v50 = Serialized(kSaved), v30 = Serialized(kOlder);
    const auto files = [&](const Scene& s) {
        Graph(s);
        if (kind.asks) std::filesystem::create_directory(s.backup);
        else Backup(s);
    };
    struct Run {
        SaveResult told;
        std::vector<std::string> looks;
        bool failed = false;
        bool nameBack = true;  // the graph can have its name back after a rename
    };
    const auto save = [&](const Scene& s, int look) {
        Run run;
        FaultyDisk disk;
        kind.disk(s, disk);
        // After a plain rename the graph keeps a second name until the look
        // after it has passed, where the file system makes hard links.
        run.nameBack = disk.Exchanges(s.a) || disk.Links(s.a);
        disk.Arm(0, Fault::None);
        disk.FailLook(look);
        GraphDocument doc = Points(80);
        run.told = SaveDocument(s.path, doc, {IDYES});
        run.looks = disk.LookLog();
        run.failed = disk.LookFailed();
        return run;
    };
    const int looks = int(save(Fresh(files), 0).looks.size());
    ASSERT_GT(looks, 3) << kind.what << ": the save takes its looks elsewhere than through fileops";
    const std::vector<std::string> notSaved = {kv::LoadString(25)}, cannotCreate = {kv::LoadString(24), kv::LoadString(25)};
    std::vector<std::string> broken;
    int failed = 0;
    for (int at = 1; at <= looks; ++at) {
        const Scene s = Fresh(files);
        const Run run = save(s, at);
        const std::string look = at <= int(run.looks.size()) ? run.looks[std::size_t(at - 1)] : "";
        const SaveResult t = BeyondTheQuestion(s, run.told);
        const std::optional<std::string> file = Content(s.path), backup = Content(s.backup);
        std::string why;
        if (!run.failed) {
            why = "the look was never taken";
        } else if (t.result == 1) {
            if (file != v80 || t.modified != 0 || !t.shown.empty()) why = "success, the name does not hold the new version";
            else if (!kind.asks && backup != v50) why = "success, the backup does not hold the graph's old content";
        } else {
            ++failed;
            // Right after a plain rename, where the graph can have no second name,
            // the new version stays under the name, the graph in its backup, which
            // a second message says.
            const bool stays = !run.nameBack && file == v80 && (kind.asks || backup == v50);
            std::vector<std::string> told = notSaved;
            if (stays && !kind.asks) told.push_back(kv::Format(kv::LoadString(1439).c_str(), s.backup.c_str()));
            if ((t.shown != told && t.shown != cannotCreate) || t.modified != 1)
                why = "failed, told " + Ids(t.shown) + ", modified " + std::to_string(t.modified);
            else if (file != v50 && !stays) why = "failed, the graph not as it was";
            else if (!kind.asks && backup != v30 && backup != v50) why = "failed, the backup holds neither version";
        }
        for (const auto& [path, bytes] : kvtest::Snapshot(s.root))
            if (why.empty() && kvtest::IsTemporaryName(path) && look != "Look " + path)
                why = "a temporary name left: " + path;
        if (!why.empty()) broken.push_back("look " + std::to_string(at) + " (" + look + "): " + why);
    }
    EXPECT_TRUE(broken.empty()) << kind.what << ": " << broken.size() << " cases broke:\n  "
                                << ::testing::PrintToString(broken);
    EXPECT_GT(failed, 0) << kind.what;
    std::printf("[ walk     ] %s: %d looks, %d saves failed\n", kind.what, looks, failed);
}

// Where the backup can neither be a second name (no hard links) nor a copy (the
// folder has room for only the save's own new file), the old backup is written
// over in place, shut first to let in no one the graph keeps out. A look there
// that gets no answer, a read of either file's access list too, fails the save
// as the disk's failure (25), the graph and its backup as they were: it is never
// taken for a backup that cannot be made, which would ask whether to go on
// without one and, answered yes, leave the backup older than the graph.
TEST_F(Scenes, ALookWithoutAnAnswerAtAnOldBackupToWriteOverFailsTheSave) {
    const std::string v80 = Serialized(80), v50 = Serialized(kSaved), v30 = Serialized(kOlder);
    const auto save = [](const Scene& s, int look, std::vector<std::string>* looks) {
        FaultyDisk disk;
        disk.MakesNoLinks(s.a);
        disk.TakesEntriesUpTo(s.a, 3);
        disk.Arm(0, Fault::None);
        disk.FailLook(look);
        GraphDocument doc = Points(80);
        const SaveResult told = SaveDocument(s.path, doc, {IDYES});
        if (looks) *looks = disk.LookLog();
        return told;
    };
    std::vector<std::string> log;
    ASSERT_EQ(save(Fresh(GraphAndBackup), 0, &log).result, 1);
    ASSERT_EQ(Content(Fresh(GraphAndBackup).backup), v30);
    const std::vector<std::string> notSaved = {kv::LoadString(25)}, cannotCreate = {kv::LoadString(24), kv::LoadString(25)};
    std::vector<std::string> broken;
    for (int at = 1; at <= int(log.size()); ++at) {
        const Scene s = Fresh(GraphAndBackup);
        const SaveResult t = save(s, at, nullptr);
        const std::optional<std::string> file = Content(s.path), backup = Content(s.backup);
        std::string why;
        // On a file system without the exchange of names as well (exFAT, NTFS
        // through ntfs-3g, bindfs), a look that gets no answer right after the
        // plain rename has put the version under the name leaves the graph no
        // name to come back to (it has no second name without hard links): the
        // save says its content is in the backup alone (1439), and so it must be.
        const bool inBackupAlone =
            !kvtest::FolderCan(kvtest::Need::ExchangingNames) && t.result != 1 &&
            t.shown == std::vector<std::string>{notSaved.front(), kv::Format(kv::LoadString(1439).c_str(), s.backup.c_str())};
        if (inBackupAlone) {
            if (file != v80 || backup != v50 || t.modified != 1)
                why = "told the graph in its backup alone, not so";
        } else if (t.result == 1 && (file != v80 || backup != v50)) why = "success, told " + Ids(t.shown) + ", backup not the graph's";
        else if (t.result != 1 && ((t.shown != notSaved && t.shown != cannotCreate) || file != v50 || t.modified != 1))
            why = "failed, told " + Ids(t.shown);
        else if (t.result != 1 && backup != v30 && backup != v50) why = "failed, the backup holds neither version";
        if (!why.empty()) broken.push_back("look " + std::to_string(at) + " (" + log[std::size_t(at - 1)] + "): " + why);
    }
    EXPECT_TRUE(broken.empty()) << ::testing::PrintToString(broken);
}

// One save kind a test, as above.
class LooksWithoutAnAnswerAfterTheStep : public Scenes, public ::testing::WithParamInterface<std::size_t> {};

// The looks a save takes from the one right after the step that puts its new
// version under the graph's name on get no answer, the first one, two, three...
// of them and then every one to the save's end, and the disk answers again
// afterwards: each save kind that puts a new file under the name (SaveKinds),
// with its backup and without one (answered yes, the backup's name held by a
// folder). The save fails as the disk's failure (25) and loses no version: the
// graph is back under its name, or, where the save could not take its step back
// or tell where the graph is, under the temporary name it came to (after an
// exchange) or the second name it kept (after a plain rename), which a second
// message names with the disk's cause (1441); where every look got no answer it
// is there, so named. Only on a file system without hard links, after a plain
// rename, has it no name left: in the backup alone (1439), or in no file where
// the user let the backup go. No message tells another cause (1436, 1438, 1442),
// nor the backup alone where the graph may be under a temporary name.
TEST_P(LooksWithoutAnAnswerAfterTheStep, LoseNoVersionAndNameWhereTheGraphMayBe) {
    const SaveKind& kind = SaveKinds()[GetParam()];
    if (std::string(kind.what).rfind("in place", 0) == 0) GTEST_SKIP() << "a save in place puts no new file under the name";
    if (kind.asks) GTEST_SKIP() << "every kind is walked without a backup too: the same as by rename";
    const std::string v80 = Serialized(80), v50 = Serialized(kSaved), v30 = Serialized(kOlder);
    const std::vector<std::string> notSaved = {kv::LoadString(25)};
    std::vector<std::string> broken;
    int saves = 0, named = 0;
    for (const bool backedUp : {true, false}) {
        const auto files = [backedUp](const Scene& s) {
            Graph(s);
            if (backedUp) Backup(s);
            else std::filesystem::create_directory(s.backup);
        };
        struct Run {
            SaveResult told;
            int looks = 0, lookAfter = 0;
            bool links = true;
        };
        const auto save = [&](const Scene& s, int from, int to) {
            Run run;
            FaultyDisk disk;
            kind.disk(s, disk);
            run.links = disk.Links(s.a);
            for (int n = 1; n < 400; ++n)
                disk.AtLook(n, [&, n] {
                    if (!run.lookAfter && Content(s.path) == v80) run.lookAfter = n;
                });
            disk.Arm(0, Fault::None);
            disk.FailLooks(from, to);
            GraphDocument doc = Points(80);
            run.told = SaveDocument(s.path, doc, {IDYES});
            run.looks = disk.Looks();
            return run;
        };
        const Run undisturbed = save(Fresh(files), 0, 0);
        ASSERT_EQ(undisturbed.told.result, 1) << kind.what;
        ASSERT_GT(undisturbed.lookAfter, 0) << kind.what;
        const int first = undisturbed.lookAfter, last = undisturbed.looks;
        for (int to = first; to <= last + 1; ++to) {
            // The last: every look to the save's end.
            const bool every = to > last;
            const Scene s = Fresh(files);
            const Run run = save(s, first, every ? 100000 : to);
            ++saves;
            const SaveResult t = BeyondTheQuestion(s, run.told);
            const std::optional<std::string> file = Content(s.path);
            const std::vector<std::string> temporaries = TemporariesIn(s.a);
            std::string kept;  // the temporary name a message names
            if (t.shown.size() == 2 && kvtest::IsKeptNote(t.shown[1]))
                for (const std::string& path : temporaries)
                    if (t.shown[1] == kv::Format(kv::LoadString(1441).c_str(), path.c_str())) kept = path;
            const bool inBackupAlone =
                t.shown == std::vector<std::string>{notSaved.front(),
                                                    kv::Format(kv::LoadString(1439).c_str(), s.backup.c_str())};
            std::string why;
            if (t.result == 1) {
                // The looks the save takes after it stands (its removals, the
                // status of its file) may get no answer.
                if (file != v80 || t.modified != 0) why = "success, the name does not hold the new version";
            } else if (t.modified != 1) {
                why = "failed, the graph no longer modified";
            } else if (t.shown != notSaved && kept.empty() && !(inBackupAlone && !run.links && backedUp)) {
                why = "failed, told " + Ids(t.shown);
            } else if (!kept.empty() && file != v50 && Content(kept) != v50) {
                why = "the graph neither under its name nor under the temporary name named";
            } else if (kept.empty() && file != v50 && run.links) {
                why = "the graph not under its name, and no temporary name named: told " + Ids(t.shown);
            } else if (every && run.links && kept.empty()) {
                why = "every look unanswered, and the temporary name where the graph may be not named";
            } else if (backedUp && Content(s.backup) != v50 && Content(s.backup) != v30) {
                why = "the backup holds neither version";
            }
            named += !kept.empty();
            for (const std::string& path : temporaries)
                if (why.empty() && path != kept && Content(path) != v80) why = "a temporary name left: " + path;
            if (!why.empty())
                broken.push_back(std::string(backedUp ? "with a backup" : "without a backup") + ", looks " +
                                 std::to_string(first) + " to " + (every ? "the end" : std::to_string(to)) +
                                 " unanswered: " + why);
        }
    }
    EXPECT_TRUE(broken.empty()) << kind.what << ": " << broken.size() << " cases broke:\n  "
                                << ::testing::PrintToString(std::vector<std::string>(
                                       broken.begin(), broken.begin() + std::min<std::size_t>(broken.size(), 20)));
    std::printf("[ walk     ] %s: %d saves with looks unanswered from the step on, %d named the graph's temporary "
                "name\n",
                kind.what, saves, named);
}

// One save kind a test, as above.
class AnActRightAfterTheStep : public Scenes, public ::testing::WithParamInterface<std::size_t> {};

// Another program acts between the step that puts a save's new version under the
// graph's name and the look the save takes next (or at any look after): at each
// look in turn, once the name holds the new version, it
//  - moves the new version away from the name (the user's own file manager, say);
//  - renames a file of its own over the save's temporary name, where the graph
//    came aside by the exchange;
//  - puts a file of its own under the name, where the save put its version under
//    an empty one (a new graph);
//  - or saves the graph whole from a second instance of the program.
// Each save kind that puts a new file under the name (SaveKinds), without a
// backup (answered yes, the backup's name held by a folder), so that the version
// before is in no other file. The save undoes only its own step, and only while
// the names hold what it put there: where it fails, the version before is under
// the name or, where it could not go back, under the temporary name the message
// names; the other program's file stays where it put it, and where the save
// stands and its file is under the save's temporary name, a message (1440) says
// so; a second save finds the new version locked and is refused as busy (1421),
// the first then standing. A save whose new version was moved away is refused
// as such (1442), never as one whose temporary file was taken (1436); after a
// plain rename (no exchange) the version before comes back from the second name
// it kept, and only on a file system without hard links has it no name left
// (the user let it go with its backup).
TEST_P(AnActRightAfterTheStep, MovesNothingTheSaveDidNotPutThere) {
    const SaveKind& kind = SaveKinds()[GetParam()];
    if (std::string(kind.what).rfind("in place", 0) == 0) GTEST_SKIP() << "a save in place puts no new file under the name";
    if (kind.asks) GTEST_SKIP() << "every save here goes on without a backup: the same as by rename";
    const std::string v80 = Serialized(80), v50 = Serialized(kSaved), theirs = Serialized(7), v20 = Serialized(20);
    enum class Act { EmptyTheName, OverTheAside, UnderTheName, SecondSave };
    const auto actName = [](Act a) {
        return a == Act::EmptyTheName   ? "the new version moved away"
               : a == Act::OverTheAside ? "a file renamed over the temporary name"
               : a == Act::UnderTheName ? "a file put under the name of a new graph"
                                        : "a second save";
    };
    const auto files = [&](Act act) {
        return [&, act](const Scene& s) {
            if (act != Act::UnderTheName) Graph(s);
            std::filesystem::create_directory(s.backup);
            Put(s.b + "/theirs.kv3", theirs);
        };
    };
    struct Run {
        SaveResult told, second;
        bool acted = false, exchanges = false, links = false;
        int looks = 0;
        std::string aside;  // the temporary name the other program renamed its file over
    };
    const auto save = [&](const Scene& s, Act act, int at) {
        Run run;
        FaultyDisk disk;
        kind.disk(s, disk);
        run.exchanges = disk.Exchanges(s.a);
        run.links = disk.Links(s.a);
        if (at > 0) {
            disk.AtLook(at, [&] {
                if (Content(s.path) != v80) return;  // the step not yet taken
                run.acted = true;
                switch (act) {
                case Act::EmptyTheName: ASSERT_EQ(::rename(s.path.c_str(), (s.b + "/moved.kv3").c_str()), 0); break;
                case Act::OverTheAside:
                    for (const auto& e : std::filesystem::directory_iterator(s.a))
                        if (kvtest::IsTemporaryName(e.path().string())) run.aside = e.path().string();
                    if (run.aside.empty()) run.aside = s.a + "/.g.kv3.0badc0de.tmp";  // after a plain rename
                    ASSERT_EQ(::rename((s.b + "/theirs.kv3").c_str(), run.aside.c_str()), 0);
                    break;
                case Act::UnderTheName: ASSERT_EQ(::rename((s.b + "/theirs.kv3").c_str(), s.path.c_str()), 0); break;
                case Act::SecondSave:
                    run.second = InAnotherProcess([&] {
                        GraphDocument doc = Points(20);
                        return SaveDocument(s.path, doc, {IDYES});
                    });
                    break;
                }
            });
        }
        disk.Arm(0, Fault::None);
        GraphDocument doc = Points(80);
        run.told = SaveDocument(s.path, doc, {IDYES});
        run.looks = disk.Looks();
        return run;
    };
    std::vector<std::string> broken;
    int acts = 0, refused = 0, toldAside = 0;
    bool exchanges = false;
    for (const Act act : {Act::EmptyTheName, Act::OverTheAside, Act::UnderTheName, Act::SecondSave}) {
        const Run undisturbed = save(Fresh(files(act)), act, 0);
        const int looks = undisturbed.looks;
        exchanges = undisturbed.exchanges;
        for (int at = 1; at <= looks; ++at) {
            const Scene s = Fresh(files(act));
            const Run run = save(s, act, at);
            if (!run.acted) continue;
            ++acts;
            const SaveResult t = BeyondTheQuestion(s, run.told);
            const std::optional<std::string> file = Content(s.path);
            const std::vector<std::string> temporaries = TemporariesIn(s.a);
            const auto holds = [&](const std::string& path, const std::string& bytes) { return Content(path) == bytes; };
            std::string why;
            // Their file under the save's temporary name, where the save stands:
            // told where, where it came before the save's look at that name.
            const bool asideTold = act == Act::OverTheAside && t.shown == std::vector<std::string>{kv::Format(
                                                                  kv::LoadString(1440).c_str(), run.aside.c_str())};
            toldAside += asideTold;
            if (t.result == 1) {
                // The save stood; what the other program did after stays.
                if (t.modified != 0 || !(t.shown.empty() || asideTold)) why = "success told otherwise: " + Ids(t.shown);
                else if (act == Act::OverTheAside && (file != v80 || !holds(run.aside, theirs)))
                    why = "success, the new version not under the name or their file not where they put it";
                else if (act == Act::SecondSave && (file != v80 || run.second.shown != std::vector<std::string>{
                                                                                       kv::LoadString(1421)}))
                    why = "the second save not refused as busy: told " + Ids(run.second.shown) +
                          (file == v20 ? ", its version under the name" : "");
                else if (act == Act::EmptyTheName && !holds(s.b + "/moved.kv3", v80))
                    why = "success, the new version lost";
            } else {
                ++refused;
                // Where the version before could not go back, the message names
                // the temporary name it stays under.
                std::string kept;
                for (const std::string& path : temporaries)
                    if (holds(path, v50)) kept = path;
                const std::string keptNote =
                    kept.empty() ? "" : kv::Format(kv::LoadString(1438).c_str(), kept.c_str());
                const bool named = !keptNote.empty() && !t.shown.empty() && t.shown.back() == keptNote;
                if (t.modified != 1) why = "refused, the graph no longer modified";
                else if (act == Act::OverTheAside || act == Act::SecondSave)
                    why = "refused: told " + Ids(t.shown);
                else if (act == Act::UnderTheName && (!holds(s.path, theirs) || t.shown != std::vector<std::string>{
                                                                                          kv::LoadString(1422)}))
                    why = "their file not under the name, or not told 1422: told " + Ids(t.shown);
                else if (act == Act::EmptyTheName && file != v50 && !named && (run.exchanges || run.links || file))
                    why = "the version before neither under the name nor where a message names: told " +
                          Ids(t.shown) + (kept.empty() ? ", in no file" : ", in " + kept);
                else if (act == Act::EmptyTheName && (t.shown.empty() || t.shown.front() != kv::LoadString(1442)))
                    why = "the new version moved away, told " + Ids(t.shown);
            }
            for (const std::string& path : temporaries)
                if (why.empty() && !holds(path, v50) && path != run.aside) why = "a temporary name left: " + path;
            if (!why.empty())
                broken.push_back(std::string(actName(act)) + " at look " + std::to_string(at) + ": " + why);
        }
    }
    EXPECT_TRUE(broken.empty()) << kind.what << ": " << broken.size() << " cases broke:\n  "
                                << ::testing::PrintToString(std::vector<std::string>(
                                       broken.begin(), broken.begin() + std::min<std::size_t>(broken.size(), 20)));
    EXPECT_GT(acts, 0) << kind.what;
    if (exchanges) {
        EXPECT_GT(toldAside, 0) << kind.what << ": their file under the temporary name never told";
    }
    std::printf("[ walk     ] %s: %d acts after the step, %d saves refused, %d told where their file stays\n",
                kind.what, acts, refused, toldAside);
}

INSTANTIATE_TEST_SUITE_P(Layouts, SaveWalk,
                         ::testing::Combine(::testing::Range(std::size_t(0), Layouts().size()),
                                            ::testing::Values(80, 20)),
                         [](const ::testing::TestParamInfo<std::tuple<std::size_t, int>>& info) {
                             const std::size_t n = std::get<0>(info.param);
                             std::string name;
                             for (const char c : std::string(Layouts()[n].name))
                                 if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                                 else if (!name.empty() && name.back() != '_') name += '_';
                             return std::to_string(n) + "_" + name + "_" + std::to_string(std::get<1>(info.param)) +
                                    "_points";
                         });

// A save kind's test name: its number and its words.
std::string KindName(const ::testing::TestParamInfo<std::size_t>& info) {
    std::string name;
    for (const char c : std::string(SaveKinds()[info.param].what))
        if (std::isalnum(static_cast<unsigned char>(c))) name += c;
        else if (!name.empty() && name.back() != '_') name += '_';
    return std::to_string(info.param) + "_" + name;
}

INSTANTIATE_TEST_SUITE_P(Kinds, AThingPutUnderTheEmptiedName, ::testing::Range(std::size_t(0), SaveKinds().size()),
                         KindName);

INSTANTIATE_TEST_SUITE_P(Kinds, ATemporaryNameTaken, ::testing::Range(std::size_t(0), SaveKinds().size()), KindName);
INSTANTIATE_TEST_SUITE_P(Kinds, ALookWithoutAnAnswer, ::testing::Range(std::size_t(0), SaveKinds().size()), KindName);
INSTANTIATE_TEST_SUITE_P(Kinds, AnActRightAfterTheStep, ::testing::Range(std::size_t(0), SaveKinds().size()), KindName);
INSTANTIATE_TEST_SUITE_P(Kinds, LooksWithoutAnAnswerAfterTheStep, ::testing::Range(std::size_t(0), SaveKinds().size()),
                         KindName);

}  // namespace
