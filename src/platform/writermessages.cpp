#include "platform/writermessages.h"

#include "platform/cformat.h"
#include "platform/stringtable.h"

#include <string>

namespace kv {

namespace {

// The notes on what a write left where, in a save's words and in an export's.
struct Notes {
    int keptAs;             // another program used the name
    int anothersKeptAs;     // another program's file came aside; the write stands
    int keptByDiskFailure;  // the disk failed as the step was taken back
};
constexpr Notes kSaveNotes{1438, 1440, 1441};
constexpr Notes kExportNotes{1451, 1452, 1453};

const Notes& NotesIn(WriterWords words) { return words == WriterWords::Export ? kExportNotes : kSaveNotes; }

constexpr int kWriteBusy = 1446;         // another save is writing the file
constexpr int kWriteInUse = 1447;        // another program holds a lock on it
constexpr int kWriteNameTaken = 1448;    // another program's file came under the name
constexpr int kExportNameTaken = 1408;   // the same, in an export's words
constexpr int kWriteAnothersLink = 1471; // the name leads through another user's link

}  // namespace

std::string KeptNote(const std::string& kept, bool byDiskFailure, WriterWords words) {
    const Notes& notes = NotesIn(words);
    return kept.empty()
               ? std::string()
               : Format(LoadString(byDiskFailure ? notes.keptByDiskFailure : notes.keptAs).c_str(), kept.c_str());
}

std::string AnothersNote(const std::string& aside, WriterWords words) {
    return aside.empty() ? std::string() : Format(LoadString(NotesIn(words).anothersKeptAs).c_str(), aside.c_str());
}

int RefusedWriteMessage(Refusal why, WriterWords words) {
    switch (why) {
    case Refusal::Busy: return kWriteBusy;
    case Refusal::InUse: return kWriteInUse;
    case Refusal::NameTaken: return words == WriterWords::Export ? kExportNameTaken : kWriteNameTaken;
    case Refusal::AnothersLink: return kWriteAnothersLink;
    default: return 0;
    }
}

int WriteFailureMessage(Refusal why, int otherwise, WriterWords words) {
    const int refused = RefusedWriteMessage(why, words);
    return refused ? refused : otherwise;
}

std::string KeptNote(const ReplacingFileWriter& out, WriterWords words) {
    if (!out.KeptAs().empty()) return KeptNote(out.KeptAs(), out.KeptByDiskFailure(), words);
    return AnothersNote(out.AnothersKeptAs(), words);
}

}  // namespace kv
