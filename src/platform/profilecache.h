#pragma once
// The profile files this process read or wrote lately, kept parsed. The program
// reads and writes its settings one key per call, hundreds of calls on one file;
// kept, a call costs one look at the file's stamp instead of a reading and a
// parse. For each of the last few paths the cache keeps the parsed content, the
// stamp of the bytes it came from and, until that stamp can be trusted on its
// own, the bytes themselves, to compare with the file's. It reads a file anew
// when it changed, writes the changes (a new file beside it, synced and renamed
// over it), and holds a file's content still while batches are open on its path.
//
// Several programs (the program's own copies among them) may write one file at
// once. Each write takes a lock that keeps the others' off (ProfileWritersLock in
// profilecache.cpp), waiting its turn where another holds it, reads the file as
// it is then where it changed since the content was read, makes on it the
// changes asked since (each content keeps a record of them: every key set, also
// to the value it held, every deletion and every update of keys from their
// values then, in order), and writes it: no change asked is lost to another
// program's write of an older reading, nor refused because another program
// wrote. A key that two programs set holds what the later write set, and a
// batch sets every key it is asked to, changed or not; the program's close
// check asks only for the settings it changed (ProfileBatch::Settings in
// profile.h), so that what another copy changed of the others stays.

#include "platform/safefile.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <sys/stat.h>

namespace kv::profilecache {

// What tells one content of a file from another without reading it: the file
// (device, inode), its size and its modification and change times to the
// nanosecond.
struct FileStamp {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{}, ctime{};

    FileStamp() = default;
    explicit FileStamp(const struct stat& st)
        : dev(st.st_dev), ino(st.st_ino), size(st.st_size), mtime(st.st_mtim), ctime(st.st_ctim) {}
    bool operator==(const FileStamp& o) const {
        return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
               mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
    }
};

// Whether a stamp alone tells the content read under it from any later one;
// before: a clock reading taken before the file was looked at.
bool Settled(const FileStamp& st, const timespec& before);

// Where the cache learns a file's stamp and the time. Tests put their own in
// place to present what this kernel never shows: a rewrite that leaves the
// stamp as it was, within the clock tick of the change before it.
struct Senses {
    FileStamp (*stampOf)(const struct stat& st);
    timespec (*now)();
};
// Puts senses in place; returns those in place before.
Senses UseSenses(Senses senses);

// A file's content in the form the profile calls work on (the parser's).
class Parsed {
public:
    virtual ~Parsed() = default;
    // Whether it changed since it was made or last written.
    virtual bool Changed() const = 0;
    // The text to write; lineEndAdded: set when a line that had no line end got one.
    virtual std::string Text(bool* lineEndAdded) const = 0;
    // Told that text was written: whether it still is what a reading of text
    // gives, and worth keeping (otherwise the text is parsed at the next use).
    virtual bool Written(std::string_view text, bool lineEndAdded) = 0;
    // The bytes it was made from.
    virtual const std::string& Source() const = 0;

    // Whether changes were asked since it was made or last written, also ones
    // that left it as it was (the file may have changed meanwhile, and the change
    // is then one to make on it).
    virtual bool ChangesAsked() const = 0;
    // Asks the same changes, in the same order, of another content: a newer
    // reading of the file.
    virtual void MakeChangesOn(Parsed& newer) const = 0;
    // Forgets the changes asked, where the file already holds what they made.
    virtual void ForgetChanges() = 0;
};

// Makes the content of a file from the bytes read (Ok), or that of a file that
// is missing or was refused.
using Parser = std::unique_ptr<Parsed> (*)(FileReadStatus status, std::string bytes);

struct FileRead;

class FileCache {
public:
    explicit FileCache(Parser parse) : parse_(parse) {}
    FileCache(const FileCache&) = delete;
    FileCache& operator=(const FileCache&) = delete;

    // Held around every call below.
    std::mutex& Lock() { return lock_; }

    // The content of path to read or change: while a batch is open on the path
    // (batched), the batch's, as it was at the batch's first use; otherwise the
    // kept one, brought up to the file's present content.
    Parsed& Use(const std::string& path, bool& batched);
    // Makes a change on the content of path (change: false where it may not be
    // made, as on a content that could not be read): within a batch on the batch's
    // content, else on the file's present content, written at once. False where
    // it was not made or not written.
    bool Change(const std::string& path, const std::function<bool(Parsed&)>& change);
    // Writes the changes asked of the kept content of path; false when they could
    // not be written, and the next use reads the file.
    bool Store(const std::string& path);
    // After a write that failed: where the file found under the name stays, where
    // it could not go back there (ReplacingFileWriter::KeptAs); empty otherwise.
    const std::string& KeptAs() const { return keptAs_; }

    void OpenBatch(const std::string& path);
    // The end of the last batch open on path writes what changed: whether it was
    // written, where this was the end of the last batch and it had been used.
    std::optional<bool> CloseBatch(const std::string& path);
    // Writes what changed in the batches open on path so far.
    bool Flush(const std::string& path);

private:
    struct Entry {
        // What a reading of the file gives; null when it is to be parsed from
        // `written` at its first use.
        std::unique_ptr<Parsed> doc;
        bool wrote = false;    // the content is `written`, not the document's source
        std::string written;   // the bytes last written
        bool stamped = false;  // the content is the file's under stamp (no change pending)
        FileStamp stamp;
        bool settled = false;  // the stamp alone proves it (see Settled)
        std::uint64_t used = 0;
        int pins = 0;          // open batches holding the document

        // The file's content as last read or written; kept only until the stamp
        // is settled, which is when it is needed.
        const std::string& Content() const { return wrote ? written : doc->Source(); }
    };
    struct Batch {
        int users = 0;
        bool bound = false;  // the kept document is held for the batch (from its first use on)
    };

    Entry& Current(const std::string& path);
    void Adopt(Entry& e, FileRead&& f);
    Parsed& Doc(Entry& e);
    bool Store(const std::string& path, Entry& e);
    bool StillHolds(const std::string& path, Entry& e);
    bool ReadAgain(const std::string& path, Entry& e);
    bool Write(const std::string& path, Entry& e);

    Parser parse_;
    std::mutex lock_;
    std::map<std::string, Entry> kept_;
    std::map<std::string, Batch> batches_;
    std::uint64_t uses_ = 0;
    std::string keptAs_;
};

}  // namespace kv::profilecache
