#pragma once
// The graph document file (".kv3"): one object stream holding the tag "korvida",
// the file version, the page settings and every axis set. The document is what
// the chart window holds; the window side (selection feedback, the grid menu,
// repaints, the owner of message boxes) is reached through GraphFileHooks, so the
// application's file commands only pass their window's document and hooks.
//
// Paths are local (UTF-8) file names.

#include "model/boxframe.h"
#include "model/records.h"
#include "platform/containers.h"
#include "platform/objstrm.h"

#include <functional>
#include <memory>
#include <string>

// The version this program writes and the highest it reads.
constexpr int GraphFileVersion = 1340;
inline constexpr const char* GraphFileTag = "korvida";

// The grid items of the main frame's menu whose check marks follow a read file.
constexpr int GridMenuNone = 106;
constexpr int GridMenu5 = 116;
constexpr int GridMenu10 = 117;
constexpr int GridMenu15 = 118;
constexpr int GridMenu20 = 119;

// The item to check for page settings: GridMenuNone without a grid, else the
// item of the pitch (100, 200, 300, 400 twips), 0 for any other pitch.
int GridMenuItemFor(const TEnv& env);

// The open document: page settings, the owning 1-based list of axis sets (never
// empty) with the current one, and the modified flag.
struct GraphDocument {
    // Default page settings and one new axis set, current.
    GraphDocument();

    // Gives every axis set the reach of the sheet the page settings name
    // (TEnv::Reach); called whenever they or the list of axis sets change.
    void UpdatePageReach();

    std::unique_ptr<TEnv> Env;
    TIArrayAsVector<BoxFrame> AxisSets{1, 10};
    BoxFrame* Current = nullptr;
    int CurrentNo = 0;
    int Modified = 0;
};

// What the file operations ask of the window around the document. Empty
// functions are skipped.
struct GraphFileHooks {
    void* Owner = nullptr;                // owner of the message boxes
    std::function<void()> ClearFeedback;  // read: selection and feedback cleared
    // read: uncheck the five grid items, then check this one (0: none)
    std::function<void(int item)> SetGridMenu;
    std::function<void()> Repaint;        // add: after each appended axis set
    // add: before an axis set from a sheet of another reach (`from`, its file's) is
    // appended, the automatic labels that sheet put off their ticks made again
    // where the document's sheet puts them at their ticks; all others kept
    std::function<void(BoxFrame* set, const PageReach& from)> UpdateAxisLabelsFromSheet;
};

// The name a graph file's old content is kept under: the name followed by "~",
// which for a name ending in ".kv3" is the same name with the extension ".kv3~".
// Any other name keeps its own extension in it, so that two graph files of one
// stem (run.kv3 and run.old) never share a backup.
std::string GraphBackupName(const std::string& path);

// Writes the document. A write-protected file at path is refused (the cannot-
// create message). The new content is written whole beside the file and takes
// its place; the file's old content is kept under its backup name
// (GraphBackupName: a second name of the old file, or a copy). In a folder that
// takes no new file a writable file is written over in place, and only once its
// backup holds its whole old content: without one, while another save writes it
// or when another file takes its name meanwhile, the save is refused before any
// file changes, with a message that says which. Where the backup cannot take the
// file's old content in a save by rename, the user is asked (No by default, also
// where no one can answer) before that version goes: declined, no file changes.
// Whatever fails, the last version saved whole stays on the disk in the file or
// its backup (safefile.h). 1 and Modified cleared when written; 0 after a message
// (or the question declined), Modified unchanged.
int WriteGraphFile(GraphDocument& doc, const std::string& path, const GraphFileHooks& hooks = {});

// Replaces the document by the file's content: 1 when replaced (axis set 1
// current, parameter-only axis sets' data read again, every text laid out again,
// the grid menu set); 0 after a message, the document as it was (the selection
// is cleared once the file opened). A file left cut by a save that wrote it over
// in place is told as such, with the name of its backup where there is one.
int ReadGraphFile(GraphDocument& doc, const std::string& path, const GraphFileHooks& hooks = {});

// Appends the file's axis sets (their data read again when parameter-only) after
// the document's; the page settings, the current set, the selection and the texts'
// stored layout stay. Sets from a sheet that reaches otherwise than the document's
// (TEnv::Reach) have the automatic labels that their sheet put off their ticks made
// again where the document's sheet puts them at their ticks
// (hooks.UpdateAxisLabelsFromSheet). 1 when appended; 0 after a message, nothing
// appended.
int AddGraphFile(GraphDocument& doc, const std::string& path, const GraphFileHooks& hooks = {});

// ---- The stream content, for the operations above and for tests and fuzzing.

enum class GraphReadStatus {
    Ok,
    NotGraphFile,  // tag missing, too long or different
    NewerVersion,
    Damaged,       // the stream failed: cut short, a bad record, a count it cannot hold
    Unregistered,  // a record of a class this program does not know
    TooLarge,      // its records would need more memory than the process can still take
    NoMemory,      // an allocation failed all the same
    Cut,           // a save cut off while it wrote the file over in place left it
};

struct GraphFileContent {
    std::unique_ptr<TEnv> Env;
    TIArrayAsVector<BoxFrame> AxisSets{1, 10};
    int FileVersion = 0;
    std::string Why;  // the stream's text for Unregistered
    std::string Backup;  // for Cut: the backup its cut save named, empty where none
};

// Reads everything after the stream header (read by the caller) into new objects.
// Ok may come with no axis set. Never throws.
GraphReadStatus ReadGraphContent(ipstream& is, GraphFileContent& out);
// Writes the tag, the version, the page settings and the axis sets (the stream
// header has been written by the stream). Throws xmsg for an unregistered record.
void WriteGraphContent(opstream& os, const TEnv& env, const TIArrayAsVector<BoxFrame>& sets);
