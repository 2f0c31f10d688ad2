/*
 * Reads and writes the user's external export filters kept as comma-separated lines in filter.ini,
 * and streams single filter entries. ParseFilterLine splits one line. ReadFilterIni feeds it the
 * file byte by byte, capping both the line length and the number of filters taken. WriteFilterIni
 * writes only the external entries back through a replacing writer that commits at the end.
 * MakeFilterList puts the two fixed export ways ahead of whatever the file yields.
 */
#include "render/filterlist.h"

#include "platform/safefile.h"
#include "platform/writermessages.h"

#include <QFile>
#include <QString>

#include <cstdio>
#include <cstring>
#include <memory>

KV_REGISTER_STREAMABLE(FilterEntry);

FilterEntry::~FilterEntry() = default;

void FilterEntry::Streamer::Write(opstream& os) const {
    const FilterEntry* e = GetObject();
    os.writeString(e->Name);
    os.writeString(e->Program);
    os.writeString(e->Option);
    os.writeWord32(std::uint32_t(e->Type));
}

// Fields come back in exactly the order Write puts them out; the version argument is not
// consulted.
void FilterEntry::Streamer::Read(ipstream& is, std::uint32_t) const {
    FilterEntry* e = GetObject();
    is.readString(e->Name);
    is.readString(e->Program);
    is.readString(e->Option);
    e->Type = int(is.readWord32());
}

namespace {

std::string Local(const std::string& utf8) {
    // The UTF-8 path is turned into the local file-name encoding through Qt before it reaches the
    // C file functions.
    return QFile::encodeName(QString::fromStdString(utf8)).toStdString();
}

// A text on one line of the file.
std::string OneLine(std::string s) {
    for (char& c : s)
        if (c == '\r' || c == '\n') c = ' ';
    return s;
}

}  // namespace

std::string FilterIniPath(const std::string& appDirectory) {
    std::string path = appDirectory;
    if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
    return path + "filter.ini";
}

bool ParseFilterLine(std::string_view line, FilterEntry& out) {
    // Over-long lines and lines with a zero byte are rejected before any splitting.
    if (line.size() > kMaxFilterLineBytes || line.find('\0') != std::string_view::npos) return false;
    const std::size_t first = line.find(',');
    if (first == std::string_view::npos) return false;
    const std::size_t second = line.find(',', first + 1);
    // A third comma also rejects the line, so "A,b,c" gives Name "A", Program "b", Option "c",
    // while "A,b" and "A,b,c,d" give nothing; ",," gives three empty texts.
    if (second == std::string_view::npos || line.find(',', second + 1) != std::string_view::npos)
        return false;
    out = FilterEntry(std::string(line.substr(0, first)),
                      std::string(line.substr(first + 1, second - first - 1)),
                      std::string(line.substr(second + 1)), FilterExternalProgram);
    return true;
}

bool ReadFilterIni(const std::string& path, std::vector<FilterEntry>& list) {
    std::FILE* f = kv::OpenRegularFile(Local(path));
    if (!f) return false;
    // The file is closed on every return path.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(f, &std::fclose);
    std::size_t found = 0;
    std::string line;
    bool tooLong = false;
    auto take = [&] {
        // The trailing CR is dropped so CR LF lines parse like LF lines; a line marked too long is
        // discarded whole.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        FilterEntry e;
        if (!tooLong && ParseFilterLine(line, e)) {
            list.push_back(std::move(e));
            ++found;
        }
        line.clear();
        tooLong = false;
    };
    int c;
    // Reading stops once kMaxFilters filters are taken; rejected lines do not count toward that
    // limit.
    while (found < kMaxFilters && (c = std::getc(f)) != EOF) {
        if (c == '\n') {
            take();
        } else if (!tooLong) {
            // One byte over the limit and a CR allowed for; more marks the line.
            if (line.size() > kMaxFilterLineBytes) {
                // The kept bytes are dropped, and later bytes are ignored until the next LF.
                tooLong = true;
                line.clear();
            } else {
                line += char(c);
            }
        }
    }
    // A last line without LF is still taken; a too-long one only resets the state.
    if (found < kMaxFilters && (!line.empty() || tooLong)) take();
    // True even when the file held no filters.
    return true;
}

bool WriteFilterIni(const std::string& path, const std::vector<FilterEntry>& list, kv::Refusal* refused,
                    std::string* keptNote) {
    kv::ReplacingFileWriter w(Local(path));
    const auto failed = [&w, refused, keptNote] {
        if (refused) *refused = w.Refused();
        if (keptNote) *keptNote = kv::KeptNote(w);
        return false;
    };
    if (!w.File()) return failed();
    for (const FilterEntry& e : list) {
        // The fixed entries are never written.
        if (e.Type != FilterExternalProgram) continue;
        const std::string line =
            OneLine(e.Name) + ',' + OneLine(e.Program) + ',' + OneLine(e.Option) + "\r\n";
        if (std::fwrite(line.data(), 1, line.size(), w.File()) != line.size()) return failed();
    }
    // failed runs only when Commit returns false, filling the outputs and giving false.
    return w.Commit() || failed();
}

std::vector<FilterEntry> MakeFilterList(const std::string& filterIniPath) {
    std::vector<FilterEntry> list;
    list.emplace_back("Windows Metafile", "", "", FilterWindowsMetafile);
    list.emplace_back("Korvida Vector Format", "", "", FilterVectorFile);
    // Its result is ignored, so a missing file leaves just the two fixed entries.
    ReadFilterIni(filterIniPath, list);
    return list;
}
