#include "model/graphfile.h"

#include "model/plot.h"
#include "platform/cformat.h"
#include "platform/messagebox.h"
#include "platform/safefile.h"
#include "platform/writermessages.h"
#include "platform/stringtable.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

namespace {

// String-table ids of the messages.
constexpr int IdsNotGraphFile = 16;
constexpr int IdsNoMemory = 17;
constexpr int IdsCannotOpen = 18;
constexpr int IdsNewerVersion = 19;
constexpr int IdsCannotCreate = 24;
constexpr int IdsNotSaved = 25;
constexpr int IdsNoBackupInPlace = 1420;
constexpr int IdsSaveBusy = 1421;
constexpr int IdsNameTaken = 1422;
constexpr int IdsCutWithBackup = 1423;
constexpr int IdsCut = 1424;
constexpr int IdsBackupNameTooLong = 1426;
constexpr int IdsBackupNotOurs = 1427;
constexpr int IdsLinkLoop = 1428;
constexpr int IdsAnothersLink = 1470;
constexpr int IdsInUse = 1429;
constexpr int IdsBackupInUse = 1430;
constexpr int IdsGoOnWithoutBackup = 1431;
constexpr int IdsGoneNoNewFile = 1432;
constexpr int IdsFolderGone = 1433;
constexpr int IdsFolderClosed = 1434;
constexpr int IdsFolderReadOnly = 1435;
constexpr int IdsAsideTaken = 1436;
constexpr int IdsFolderGoneNewKept = 1437;
constexpr int IdsInBackupAlone = 1439;
constexpr int IdsNewTaken = 1442;
constexpr int IdsNotNarrowed = 1445;
constexpr int IdsNewNotNarrowed = 1454;

constexpr unsigned kExclamation = MB_OK | MB_ICONEXCLAMATION;
constexpr unsigned kStop = MB_OK | MB_ICONSTOP;

void Show(const GraphFileHooks& hooks, const std::string& text, unsigned flags) {
    kv::MessageBox(hooks.Owner, text, nullptr, flags);
}

void Show(const GraphFileHooks& hooks, int id, unsigned flags) {
    Show(hooks, kv::LoadString(id), flags);
}

// The first bytes of every graph file: the stream header and the tag.
const std::string& GraphFileStart() {
    static const std::string start = [] {
        opstream os;
        os.writeString(GraphFileTag);
        return os.buffer();
    }();
    return start;
}

// Reads the file into content. False when the file cannot be opened, is empty or
// its stream header cannot be read. The stream takes the file's bytes as the
// records need them: a huge file that is no graph file, or whose counts ask for
// more than its bytes hold, is refused after a few bytes, and one whose records
// the process cannot take into memory is refused before they are made. A graph
// whose save was cut off while it wrote the file over in place is Cut.
bool ReadFileContent(const std::string& path, GraphFileContent& content, GraphReadStatus& status,
                     const std::function<void()>& opened) {
    kv::UniqueFile file(kv::OpenRegularFile(path));
    if (file && kv::CutWhileWrittenInPlace(fileno(file.get()), GraphFileStart(), &content.Backup)) {
        if (opened) opened();
        status = GraphReadStatus::Cut;
        return true;
    }
    ipstream is(file.get());
    is.readVersion();
    if (!is.good()) return false;
    if (opened) opened();
    status = ReadGraphContent(is, content);
    return true;
}

// The data of parameter-only axis sets come from their data files again; a
// series whose file is gone or unreadable simply has no data.
void RereadParameterOnly(TIArrayAsVector<BoxFrame>& sets) {
    for (BoxFrame* set : sets)
        if (set->IsOnlyParameter == 1)
            for (TPlot* p : set->PlotList) p->ReadData();
}

// Reports a content that cannot be used; true when it can. path: the file's name.
bool Usable(GraphReadStatus status, const GraphFileContent& content, const std::string& path,
            const GraphFileHooks& hooks, unsigned refusedFlags) {
    switch (status) {
    case GraphReadStatus::Ok:
        return true;
    case GraphReadStatus::Cut: {
        // Its last whole version is in its backup, where there is one: the user is
        // sent there, and nothing on the disk changes. The cut save named the
        // backup it made (beside the name it saved through, which may be a link
        // from another folder); a file cut by an older save has it beside itself.
        const std::string backup = content.Backup.empty() ? GraphBackupName(path) : content.Backup;
        struct stat st;
        if (::stat(backup.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            Show(hooks, kv::Format(kv::LoadString(IdsCutWithBackup).c_str(), backup.c_str()), refusedFlags);
        else
            Show(hooks, IdsCut, refusedFlags);
        return false;
    }
    case GraphReadStatus::NotGraphFile:
        Show(hooks, IdsNotGraphFile, refusedFlags);
        return false;
    case GraphReadStatus::NewerVersion:
        Show(hooks, IdsNewerVersion, refusedFlags);
        return false;
    case GraphReadStatus::Damaged:
        Show(hooks, IdsCannotOpen, refusedFlags);
        return false;
    case GraphReadStatus::Unregistered:
        Show(hooks, kv::Format("%s\n%s", kv::LoadString(IdsCannotOpen).c_str(), content.Why.c_str()),
             refusedFlags);
        return false;
    case GraphReadStatus::TooLarge:
    case GraphReadStatus::NoMemory:
        Show(hooks, IdsNoMemory, kStop);
        return false;
    }
    return false;
}

// The user's own backup, or the new version, which the disk would leave open to
// whom the graph keeps out: no other user's doing. The backup is named only where
// there is one: without it, only the new version was at stake.
void ShowNotNarrowed(const GraphFileHooks& hooks, const std::string& path) {
    const std::string backup = GraphBackupName(path);
    struct stat st;
    if (::lstat(backup.c_str(), &st) == 0)
        Show(hooks, kv::Format(kv::LoadString(IdsNotNarrowed).c_str(), backup.c_str()), kStop);
    else
        Show(hooks, IdsNewNotNarrowed, kStop);
}

// Tells why a save was refused rather than failed.
void ShowRefusal(const GraphFileHooks& hooks, kv::Refusal why, const std::string& path) {
    switch (why) {
    case kv::Refusal::NoBackup:
        Show(hooks, kv::Format(kv::LoadString(IdsNoBackupInPlace).c_str(), GraphBackupName(path).c_str()), kStop);
        return;
    case kv::Refusal::BackupNameTooLong:
        Show(hooks, kv::Format(kv::LoadString(IdsBackupNameTooLong).c_str(), GraphBackupName(path).c_str()), kStop);
        return;
    case kv::Refusal::BackupNotOurs:
        Show(hooks, kv::Format(kv::LoadString(IdsBackupNotOurs).c_str(), GraphBackupName(path).c_str()), kStop);
        return;
    case kv::Refusal::NotNarrowed:
        ShowNotNarrowed(hooks, path);
        return;
    case kv::Refusal::LinkLoop:
    case kv::Refusal::AnothersLink:
        Show(hooks, why == kv::Refusal::LinkLoop ? IdsLinkLoop : IdsAnothersLink, kStop);
        return;
    case kv::Refusal::Busy:
        Show(hooks, IdsSaveBusy, kStop);
        return;
    case kv::Refusal::InUse:
        Show(hooks, IdsInUse, kStop);
        return;
    case kv::Refusal::BackupInUse:
        Show(hooks, kv::Format(kv::LoadString(IdsBackupInUse).c_str(), GraphBackupName(path).c_str()), kStop);
        return;
    case kv::Refusal::NameTaken:
        Show(hooks, IdsNameTaken, kStop);
        return;
    case kv::Refusal::GoneNoNewFile:
        Show(hooks, IdsGoneNoNewFile, kStop);
        return;
    case kv::Refusal::FolderGone:
        Show(hooks, IdsFolderGone, kStop);
        return;
    case kv::Refusal::FolderClosed:
        Show(hooks, IdsFolderClosed, kStop);
        return;
    case kv::Refusal::FolderReadOnly:
        Show(hooks, IdsFolderReadOnly, kStop);
        return;
    case kv::Refusal::AsideTaken:
        Show(hooks, IdsAsideTaken, kStop);
        return;
    case kv::Refusal::FolderGoneNewKept:
        Show(hooks, IdsFolderGoneNewKept, kStop);
        return;
    case kv::Refusal::NewTaken:
        Show(hooks, IdsNewTaken, kStop);
        return;
    case kv::Refusal::BackupNotMade:
        // The question before it said why, and that nothing would change.
    case kv::Refusal::LookFailed:  // never given by Refused(): a failing disk
    case kv::Refusal::None:
        return;
    }
}

// Where a save that failed leaves the graph it found, where that could not get
// its name back: under the save's temporary name or a second name of its own,
// told by why it could not, or in the backup alone (1437 says so of a folder
// moved at the step). After a save that succeeded: where a file another program
// put there stays.
void ShowWhereTheGraphIs(const GraphFileHooks& hooks, const kv::ReplacingFileWriter& out, const std::string& path) {
    if (const std::string note = kv::KeptNote(out); !note.empty())
        Show(hooks, note, kExclamation);
    else if (out.InBackupAlone() && out.Refused() != kv::Refusal::FolderGoneNewKept)
        Show(hooks, kv::Format(kv::LoadString(IdsInBackupAlone).c_str(), GraphBackupName(path).c_str()), kExclamation);
}

}  // namespace

int GridMenuItemFor(const TEnv& env) {
    if (env.IsGrid == 0) return GridMenuNone;
    switch (env.GridPitch) {
    case 100: return GridMenu5;
    case 200: return GridMenu10;
    case 300: return GridMenu15;
    case 400: return GridMenu20;
    default: return 0;
    }
}

GraphDocument::GraphDocument() : Env(std::make_unique<TEnv>()) {
    AxisSets.Add(new BoxFrame);
    Current = AxisSets[1];
    CurrentNo = 1;
    UpdatePageReach();
}

void GraphDocument::UpdatePageReach() {
    const PageReach reach = Env ? Env->Reach() : PageReach();
    for (BoxFrame* set : AxisSets) set->Reach = reach;
}

// ---------------------------------------------------------------- stream content

GraphReadStatus ReadGraphContent(ipstream& is, GraphFileContent& out) {
    try {
        // The tag is read into room for 9 characters: a longer one is skipped
        // unread and leaves the room empty, like a null or missing one.
        char tag[10] = {};
        is.readString(tag, sizeof tag);
        if (std::strcmp(tag, GraphFileTag) != 0) return GraphReadStatus::NotGraphFile;
        out.FileVersion = int(std::int32_t(is.readWord()));
        if (out.FileVersion > GraphFileVersion) return GraphReadStatus::NewerVersion;

        out.Env = std::make_unique<TEnv>();
        is >> *out.Env;
        const std::uint32_t n = is.readWord();
        out.AxisSets.Flush();
        if (is.expectItems(n, MinRecordBytes(is, "BoxFrame", 0))) {
            for (std::uint32_t i = 0; i < n && is.good(); ++i) {
                if (!is.expectMemory(1, sizeof(BoxFrame))) break;
                auto set = std::make_unique<BoxFrame>();
                is >> *set;
                if (is.good()) out.AxisSets.Add(set);
            }
        }
        if (is.tooLarge()) return GraphReadStatus::TooLarge;
        return is.good() ? GraphReadStatus::Ok : GraphReadStatus::Damaged;
    } catch (const xmsg& e) {
        out.Why = std::string(e.what());
        return GraphReadStatus::Unregistered;
    } catch (const std::bad_alloc&) {
        return GraphReadStatus::NoMemory;
    } catch (const std::length_error&) {
        return GraphReadStatus::Damaged;
    }
}

void WriteGraphContent(opstream& os, const TEnv& env, const TIArrayAsVector<BoxFrame>& sets) {
    os.writeString(GraphFileTag);
    os.writeWord32(std::uint32_t(GraphFileVersion));
    os << env;
    os.writeWord32(std::uint32_t(sets.GetItemsInContainer()));
    for (const BoxFrame* set : sets) os << *set;
}

// ---------------------------------------------------------------- operations

std::string GraphBackupName(const std::string& path) { return path + "~"; }

int WriteGraphFile(GraphDocument& doc, const std::string& path, const GraphFileHooks& hooks) {
    // A file that cannot be written, or is write-protected, is refused before
    // anything on the disk changes, its backup included. The writer keeps the
    // last version saved whole on the disk whatever fails (safefile.h).
    kv::ReplacingFileWriter out(path, GraphBackupName(path));
    // Where the backup cannot take the file's old content, that version would be
    // in no file once the new one has the name: the user decides. No is the
    // default, so that where no one can be asked the old file stays.
    out.GoOnWithoutBackup([&hooks, &path] {
        const std::string text =
            kv::Format(kv::LoadString(IdsGoOnWithoutBackup).c_str(), GraphBackupName(path).c_str());
        return kv::MessageBox(hooks.Owner, text, nullptr, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
    });
    if (!out.File()) {
        if (out.Refused() != kv::Refusal::None) {
            ShowRefusal(hooks, out.Refused(), path);
        } else {
            Show(hooks, IdsCannotCreate, kExclamation);
            Show(hooks, IdsNotSaved, kStop);
        }
        return 0;
    }
    bool ok = true;
    try {
        opstream os(out.File());
        WriteGraphContent(os, *doc.Env, doc.AxisSets);
        ok = os.flush() && os.good();
    } catch (const xmsg&) {
        ok = false;
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    if (!(ok && out.Commit())) {
        // A refusal is told by its reason; a failed write sends the user to the
        // disk's free space.
        if (out.Refused() != kv::Refusal::None)
            ShowRefusal(hooks, out.Refused(), path);
        else
            Show(hooks, IdsNotSaved, kStop);
        ShowWhereTheGraphIs(hooks, out, path);
        out.Abort();
        return 0;
    }
    ShowWhereTheGraphIs(hooks, out, path);
    doc.Modified = 0;
    return 1;
}

int ReadGraphFile(GraphDocument& doc, const std::string& path, const GraphFileHooks& hooks) {
    GraphFileContent content;
    GraphReadStatus status = GraphReadStatus::Damaged;
    try {
        // The selection goes once the file opened, also when it is then refused.
        if (!ReadFileContent(path, content, status, hooks.ClearFeedback)) {
            Show(hooks, IdsCannotOpen, MB_OKCANCEL);
            return 0;
        }
        // The document never goes without an axis set.
        if (status == GraphReadStatus::Ok && content.AxisSets.IsEmpty()) status = GraphReadStatus::Damaged;
        if (!Usable(status, content, path, hooks, kExclamation)) return 0;
        RereadParameterOnly(content.AxisSets);
    } catch (const std::bad_alloc&) {
        // The document is still the old one.
        Show(hooks, IdsNoMemory, kStop);
        return 0;
    }
    doc.Env = std::move(content.Env);
    doc.AxisSets = std::move(content.AxisSets);
    doc.Current = doc.AxisSets[1];
    doc.CurrentNo = 1;
    doc.UpdatePageReach();
    // The layout measures on the window and reads the new page settings. Without
    // memory for it a text keeps the layout its record stored.
    try {
        for (BoxFrame* set : doc.AxisSets) RelayoutTexts(*set);
    } catch (const std::bad_alloc&) {
    }
    if (hooks.SetGridMenu) hooks.SetGridMenu(GridMenuItemFor(*doc.Env));
    return 1;
}

int AddGraphFile(GraphDocument& doc, const std::string& path, const GraphFileHooks& hooks) {
    GraphFileContent content;
    GraphReadStatus status = GraphReadStatus::Damaged;
    try {
        if (!ReadFileContent(path, content, status, {})) {
            Show(hooks, IdsCannotOpen, kStop);
            return 0;
        }
        if (!Usable(status, content, path, hooks, kStop)) return 0;
        RereadParameterOnly(content.AxisSets);
    } catch (const std::bad_alloc&) {
        Show(hooks, IdsNoMemory, kStop);
        return 0;
    }
    // The sets join the document's sheet, not the one their file was saved on.
    // Where the two reach differently, an automatic label stands where the file's
    // sheet mapped its tick: those it put off their ticks are made again where the
    // document's sheet puts them at their ticks, as on a printer's new sheet. All
    // others stay as stored, the user's edits with them, also on a smaller sheet.
    const PageReach reach = doc.Env ? doc.Env->Reach() : PageReach();
    const PageReach fileReach = content.Env ? content.Env->Reach() : PageReach();
    while (!content.AxisSets.IsEmpty()) {
        std::unique_ptr<BoxFrame> set(content.AxisSets.Detach(1));
        set->Reach = reach;
        if (fileReach != reach && hooks.UpdateAxisLabelsFromSheet) {
            // Without memory for them an axis keeps the labels stored; the next
            // change of its scale makes them all.
            try {
                hooks.UpdateAxisLabelsFromSheet(set.get(), fileReach);
            } catch (const std::bad_alloc&) {
            }
        }
        if (!doc.AxisSets.Add(set)) break;
        if (hooks.Repaint) hooks.Repaint();
    }
    return 1;
}
