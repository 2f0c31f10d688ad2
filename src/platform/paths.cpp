/*
 * Splits and joins stored paths that may be in Windows form, turns stored paths into local ones,
 * makes relative paths absolute and checks whether an entry exists. Split scans a path once for
 * its last separator and last dot, optionally stepping over CP932 double-byte pairs, and
 * MergeFilePath rebuilds a path from those parts. Both absolute-path functions share
 * JoinToCurrentDirectory and differ only in which characters separate steps.
 */
#include "paths.h"

#include <filesystem>
#include <system_error>

#include <sys/stat.h>

namespace kv {

namespace {

constexpr std::size_t kMaxPart = 255;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsLeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }
bool IsTrailByte(unsigned char c) { return c >= 0x40 && c <= 0xFC && c != 0x7F; }

std::string Cut(std::string_view s) { return std::string(s.substr(0, kMaxPart)); }

SplitPath Split(std::string_view path, bool cp932) {
    SplitPath r;
    std::string_view rest = path;
    // Any first byte followed by ':' counts as a drive: "D:\data\x.dat" gives drive "D:", and
    // scanning continues on "\data\x.dat".
    if (rest.size() >= 2 && rest[1] == ':') {
        r.drive = Cut(rest.substr(0, 2));
        rest.remove_prefix(2);
    }
    // Positions of the last separator and of the last dot, skipping the second
    // bytes of double-byte characters when the text is CP932.
    std::size_t lastSep = std::string_view::npos;
    std::size_t lastDot = std::string_view::npos;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        char c = rest[i];
        // A lead byte is skipped together with the next byte only when that byte is a valid trail
        // byte, so a trail byte of 0x5C never counts as a separator.
        if (cp932 && IsLeadByte((unsigned char)c) && i + 1 < rest.size() &&
            IsTrailByte((unsigned char)rest[i + 1])) {
            ++i;
            continue;
        }
        if (IsSeparator(c)) lastSep = i;
        else if (c == '.') lastDot = i;
    }
    std::size_t nameStart = lastSep == std::string_view::npos ? 0 : lastSep + 1;
    std::string_view name = rest.substr(nameStart);
    // A final "." or ".." goes entirely into dir, leaving name and ext empty.
    if (name == "." || name == "..") {
        r.dir = Cut(rest);
        return r;
    }
    r.dir = Cut(rest.substr(0, nameStart));
    // A dot before nameStart belongs to a directory: "a.b\c" has no extension. A leading dot
    // starts the extension: ".profile" gives an empty name and ext ".profile".
    if (lastDot != std::string_view::npos && lastDot >= nameStart) {
        r.name = Cut(rest.substr(nameStart, lastDot - nameStart));
        r.ext = Cut(rest.substr(lastDot));
    } else {
        r.name = Cut(name);
    }
    return r;
}

// path joined to the current directory step by step, the steps cut at each
// character isSep takes: empty and "." steps go, the others (".." too) are kept as
// they are. The path comes back unchanged when the directory is unknown.
template <typename IsSep>
std::string JoinToCurrentDirectory(std::string_view path, IsSep isSep) {
    std::error_code error;
    std::string out = std::filesystem::current_path(error).string();
    // Only a current directory starting with '/' is used; otherwise the path is returned as given.
    if (error || out.empty() || out.front() != '/') return std::string(path);
    std::size_t start = 0;
    // Using <= also visits the empty step after a trailing separator, which is then dropped. For
    // example, "a//./b" with a current directory of "/home" gives "/home/a/b".
    while (start <= path.size()) {
        std::size_t end = start;
        while (end < path.size() && !isSep(path[end])) ++end;
        const std::string_view step = path.substr(start, end - start);
        if (!step.empty() && step != ".") {
            // This avoids doubling the slash when the current directory is "/".
            if (out.back() != '/') out += '/';
            out += step;
        }
        start = end + 1;
    }
    return out;
}

}  // namespace

SplitPath SplitFilePath(std::string_view path) { return Split(path, false); }

SplitPath SplitFilePathCp932(std::string_view path) { return Split(path, true); }

std::string MergeFilePath(const SplitPath& parts) {
    std::string out = parts.drive;
    if (!out.empty() && out.back() != ':') out += ':';
    out += parts.dir;
    if (!parts.dir.empty() && !IsSeparator(parts.dir.back()) &&
        !(parts.name.empty() && parts.ext.empty())) {
        // Continue with the separator the directory already uses.
        std::size_t sep = parts.dir.find_last_of("\\/");
        // With no separator in dir, a drive chooses '\\' and no drive chooses '/'. For example,
        // "C:", "data" and "x" give "C:data\x".
        out += sep != std::string::npos ? parts.dir[sep] : (parts.drive.empty() ? '/' : '\\');
    }
    out += parts.name;
    if (!parts.ext.empty() && parts.ext.front() != '.') out += '.';
    out += parts.ext;
    return out;
}

std::string ToLocalPath(std::string_view stored) {
    std::string out(stored);
    // Unlike Split, a drive is recognized here only when the first byte is an ASCII letter.
    if (out.size() >= 2 && out[1] == ':' &&
        ((out[0] >= 'A' && out[0] <= 'Z') || (out[0] >= 'a' && out[0] <= 'z')))
        out.erase(0, 2);
    for (char& c : out)
        if (c == '\\') c = '/';
    return out;
}

std::string AbsoluteLocalPath(std::string_view path) {
    const bool hasDrive = path.size() >= 2 && path[1] == ':' &&
                          ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    if (path.empty() || IsSeparator(path.front()) || hasDrive) return std::string(path);
    return JoinToCurrentDirectory(path, IsSeparator);
}

std::string AbsoluteNativePath(std::string_view path) {
    if (path.empty() || path.front() == '/') return std::string(path);
    return JoinToCurrentDirectory(path, [](char c) { return c == '/'; });
}

bool FileExists(std::string_view localPath) {
    // An embedded zero byte would make stat see a shorter path, so such a path counts as absent.
    if (localPath.empty() || localPath.find('\0') != std::string_view::npos) return false;
    std::string p(localPath);
    struct stat st;
    // stat follows links, and S_ISREG rejects folders and devices.
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool EntryExists(std::string_view localPath) {
    if (localPath.empty() || localPath.find('\0') != std::string_view::npos) return false;
    std::string p(localPath);
    struct stat st;
    // lstat does not follow the final link, so a link that leads nowhere still counts as existing.
    return ::lstat(p.c_str(), &st) == 0;
}

}  // namespace kv
