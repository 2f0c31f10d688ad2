#pragma once
// The file history: the five most recently used graph files, entry 1 the most
// recent, "" a free entry.

#include <array>
#include <string>
#include <vector>

namespace kv::app {

constexpr int HistorySize = 5;
using History = std::array<std::string, HistorySize>;

// A path with its drive letter ("c:") in upper case; anything else unchanged.
std::string NormaliseHistoryName(const std::string& name);

// Puts the normalised name at the top. An equal entry (exact comparison; the last
// of several) moves to the top and the entries above it move down one place;
// without one every entry moves down and the last is dropped.
void PushHistory(History& history, const std::string& name);

// The names a copy of the program used since it last read the history from the
// profile or wrote it there, normalised, the most recent last, each once.
using UsedNames = std::vector<std::string>;

// Notes a name as the most recent one used. Only the last HistorySize names can
// reach the history; older ones are dropped.
void NoteUsed(UsedNames& used, const std::string& name);

// The history a close check writes. Where the profile still holds (stored) what
// the copy read or last wrote there (base), the copy's entries (shown), which
// grew from it. Otherwise another copy wrote meanwhile: the names this copy used
// since go in front of what the profile holds now, in the order used, each as
// PushHistory puts a name, and what the other copy opened stays behind them.
History MergeHistory(const History& stored, const History& base, const History& shown, const UsedNames& used);

// The text of history menu item k (1..5): "&k." followed by the entry.
std::string HistoryMenuText(int k, const std::string& entry);

// True when the path's extension is exactly ".kv3" or ".KV3".
bool IsGraphFile(const std::string& path);

}  // namespace kv::app
