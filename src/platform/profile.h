#pragma once
// Private-profile (INI) files with the Windows semantics the program's profile,
// filter.ini and .nls files rely on: sections and keys compare without case,
// lines the program does not touch are kept as they are, values are neither
// quoted nor escaped. Paths are local file-system paths (UTF-8). Only a regular
// file is read (a pipe or a device reads as a file that cannot be read, without
// waiting), and at most 16 MB of it.

#include "wintypes.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The signed decimal prefix of the value ("12abc" -> 12), or def when the file,
// section or key is missing.
UINT GetPrivateProfileIntA(const char* section, const char* key, int def, const char* path);

// Copies the value (surrounding blanks trimmed, one pair of enclosing quotes
// removed) or def into buf, cut to size-1 characters; returns the characters
// copied. A null section or key lists the section names or a section's keys,
// each zero-terminated, ended by an extra zero.
DWORD GetPrivateProfileStringA(const char* section, const char* key, const char* def,
                               char* buf, DWORD size, const char* path);

// Sets key=value in section, creating the file, section and key as needed. A null
// value deletes the key; a null key deletes the section. Returns 0 on failure; a
// write-protected file, or one in a folder that takes no new file, is not
// changed (0).
BOOL WritePrivateProfileStringA(const char* section, const char* key, const char* value,
                                const char* path);

namespace kv {
// Convenience for callers that want the whole value with no buffer limit.
std::string GetProfileString(const char* section, const char* key, const char* def,
                             const char* path);

// True when a value written with WritePrivateProfileStringA reads back as the
// same bytes (given a buffer large enough): a line break would cut it, a zero
// byte end it, blanks at either end or a pair of enclosing quotes come off on
// reading.
bool ProfileKeepsValue(std::string_view value);

// The calls above keep the files they read parsed in memory (the last few paths)
// and parse a file again only when it changed: each call compares the file's
// device, inode, size and modification and change times (to the nanosecond) with
// those the kept copy was read under, and while the change time is too recent
// for that to prove anything (a change within the same clock tick can leave them
// all as they were) the file's bytes are compared with the kept ones. Each change
// outside a batch rewrites the file.
//
// Where many keys are read or written together (the whole profile at start-up
// and at a passed close check), a batch on the path makes the calls on that exact
// path share the kept copy as it was at the batch's first call, without looking
// at the file again, and keep their changes in memory; Flush, or the end of the
// last batch open on the path, writes the file once, and only when something
// changed (through a temporary file, as a single call does). Batches on one path
// may nest. A file that could not be read is never written, in a batch or not.
//
// Other programs (other copies of this one) may write the same file meanwhile:
// every write, a single call's or a batch's, waits its turn behind theirs, then
// makes its changes (those of the batch's calls, in order) on the file as it is
// by then, so that none of theirs is lost, nor is a write refused because they
// wrote.
//
// A batch of the program's own settings (Settings: the start-up's reading, the
// close check's writing) remembers, for the rest of the run, the value each
// call in it read of a key (or that the key was missing) and the value each
// call wrote, once the batch has written it; a call that writes a key the value
// remembered for it is no change of the program's and is left out (it reports
// success). So a close check writes only the settings the program changed, and
// what another copy wrote of the others meanwhile stays. The values are
// compared as the file holds them ("+7" is not "7", nor "\"a\"" "a"), so that
// a value the reading took otherwise than it stands is written as the program
// holds it, as a write of every key would.
class ProfileBatch {
public:
    enum Use { Plain, Settings };
    explicit ProfileBatch(std::string path, Use use = Plain);
    ~ProfileBatch();
    ProfileBatch(const ProfileBatch&) = delete;
    ProfileBatch& operator=(const ProfileBatch&) = delete;

    // Writes the changes gathered so far; false when they could not be written.
    // They are then dropped, not written at the end of the batch behind the
    // caller's back: the batch goes on from the file as it is. *keptAs (where
    // given): after a failure, the full name under which the file found stays
    // where it could not go back under its name (ReplacingFileWriter::KeptAs),
    // else empty.
    bool Flush(std::string* keptAs = nullptr);

private:
    std::string path_;
    Use use_;
};

// What an update of keys makes of their values: given each one's value as the
// file holds it then (as GetProfileString gives it, "" where it is missing), the
// values to write, in the same order.
using ProfileValuesUpdate = std::function<std::vector<std::string>(const std::vector<std::string>& now)>;

// Sets the keys of section to what update makes of their values: within a batch
// on the file as it is when the batch writes it (update then runs again on each
// newer reading, and the values of its last run are those written), otherwise at
// once. Returns 0 where the change was not accepted or, outside a batch, not
// written, as WritePrivateProfileStringA. Values are cut to one line. update runs
// while the profile calls of every thread wait: it may call none of them, and
// keeps copies of what it uses, since it may run after the caller has returned.
BOOL UpdateProfileValues(const char* path, const char* section, const std::vector<std::string>& keys,
                         ProfileValuesUpdate update);

// How many times this process has parsed the text of a profile file.
std::uint64_t ProfileParseCount();
}  // namespace kv
