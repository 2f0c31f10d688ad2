#include "platform/writermessages.h"

#include "platform/cformat.h"
#include "platform/stringtable.h"

#include <string>

namespace kv {

namespace {

constexpr int kKeptAs = 1438;               // another program used the name
constexpr int kAnothersKeptAs = 1440;       // another program's file came aside; the save stands
constexpr int kKeptByDiskFailure = 1441;    // the disk failed as the step was taken back
constexpr int kWriteBusy = 1446;            // another save is writing the file
constexpr int kWriteInUse = 1447;           // another program holds a lock on it
constexpr int kWriteAnothersLink = 1471;    // the name leads through another user's link

}  // namespace

std::string KeptNote(const std::string& kept, bool byDiskFailure) {
    return kept.empty() ? std::string()
                        : Format(LoadString(byDiskFailure ? kKeptByDiskFailure : kKeptAs).c_str(), kept.c_str());
}

std::string AnothersNote(const std::string& aside) {
    return aside.empty() ? std::string() : Format(LoadString(kAnothersKeptAs).c_str(), aside.c_str());
}

int RefusedWriteMessage(Refusal why) {
    switch (why) {
    case Refusal::Busy: return kWriteBusy;
    case Refusal::InUse: return kWriteInUse;
    case Refusal::AnothersLink: return kWriteAnothersLink;
    default: return 0;
    }
}

std::string KeptNote(const ReplacingFileWriter& out) {
    if (!out.KeptAs().empty()) return KeptNote(out.KeptAs(), out.KeptByDiskFailure());
    return AnothersNote(out.AnothersKeptAs());
}

}  // namespace kv
