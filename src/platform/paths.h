#pragma once
// Paths as the document stores them: possibly Windows paths from old files
// ("D:\data\x.dat"). The splitter knows a drive prefix, both separators and the
// extension; opening a stored path on Linux drops the drive prefix and turns
// backslashes into slashes.

#include <string>
#include <string_view>

namespace kv {

struct SplitPath {
    std::string drive;  // "C:" when the second character is ':', else empty
    std::string dir;    // up to and including the last '\' or '/'
    std::string name;   // the file name without extension
    std::string ext;    // from the last '.' of the name, including it
};

// Splits like the C runtime's fnsplit; each part is cut to 255 characters. A final
// "." or ".." belongs to the directory.
SplitPath SplitFilePath(std::string_view path);
// The same for CP932 bytes: the second byte of a double-byte character (0x5C in
// many Japanese names) is never taken for a separator.
SplitPath SplitFilePathCp932(std::string_view path);
// Joins the parts, adding a drive's ':', a separator after the directory (when a
// name or extension follows) and an extension's '.' where they are missing.
std::string MergeFilePath(const SplitPath& parts);

// A stored (possibly Windows) path made usable on this system: "C:" dropped,
// backslashes turned into slashes. A path with neither is returned unchanged.
// Takes UTF-8: convert a CP932 stored path first, or its second bytes 0x5C would
// turn into slashes too.
std::string ToLocalPath(std::string_view stored);

// A local (UTF-8) path as an absolute one, made lexically against the current
// directory: "." steps and repeated separators go, ".." stays (the system resolves
// it after any link on the way, as it did for the relative name). A path already
// absolute, also in the stored Windows forms ("C:...", "\\..."), and an empty one
// come back unchanged; so does every path when the current directory is unknown.
std::string AbsoluteLocalPath(std::string_view path);
// The same for a name given on this system (the command line, a dialog, a dropped
// file): '/' is its only separator, as for the system, so a backslash or a "C:"
// start is part of a file's name. "." steps and repeated slashes go, ".." stays;
// a name starting with '/' and an empty one come back unchanged, and so does
// every name when the current directory is unknown.
std::string AbsoluteNativePath(std::string_view path);

// True when the exact path names an existing file (no pattern matching).
bool FileExists(std::string_view localPath);
// True when the exact path names anything at all: a file of any kind, a folder,
// a symbolic link (also one that leads nowhere).
bool EntryExists(std::string_view localPath);

}  // namespace kv
