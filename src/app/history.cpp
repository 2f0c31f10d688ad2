/*
 * Maintains the five-entry history array and the list of names used since the last read or write:
 * each name is normalised, pushed to the front of the history or noted as used, merged with the
 * profile's copy when closing, and turned into menu text.
 */
#include "app/history.h"

#include "platform/paths.h"

namespace kv::app {

std::string NormaliseHistoryName(const std::string& name) {
    // Only a drive prefix changes; splitting and joining the whole path would cut
    // long parts.
    std::string out = name;
    if (out.size() >= 2 && out[1] == ':' && out[0] >= 'a' && out[0] <= 'z') out[0] = char(out[0] - 'a' + 'A');
    return out;
}

void PushHistory(History& history, const std::string& name) {
    const std::string entry = NormaliseHistoryName(name);
    int found = -1;
    for (int k = 0; k < HistorySize; ++k)
        if (history[std::size_t(k)] == entry) found = k;
    // With a match at index 2, entries 0 and 1 shift to 1 and 2; without one, last is 4 and entry
    // 4 is overwritten.
    const int last = found >= 0 ? found : HistorySize - 1;
    for (int k = last; k > 0; --k) history[std::size_t(k)] = history[std::size_t(k - 1)];
    history[0] = entry;
}

void NoteUsed(UsedNames& used, const std::string& name) {
    const std::string entry = NormaliseHistoryName(name);
    // Erasing before appending keeps each name once, so the size cap then drops only the oldest,
    // at the front.
    std::erase(used, entry);
    used.push_back(entry);
    if (used.size() > std::size_t(HistorySize)) used.erase(used.begin());
}

History MergeHistory(const History& stored, const History& base, const History& shown, const UsedNames& used) {
    if (stored == base) return shown;
    History merged = stored;
    for (const std::string& name : used) PushHistory(merged, name);
    return merged;
}

std::string HistoryMenuText(int k, const std::string& entry) {
    return "&" + std::to_string(k) + "." + entry;
}

bool IsGraphFile(const std::string& path) {
    const std::string ext = SplitFilePath(path).ext;
    return ext == ".kv3" || ext == ".KV3";
}

}  // namespace kv::app
