#include "profile.h"

#include "profilecache.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

std::atomic<std::uint64_t> parses{0};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

bool IsLeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// Section and key names compare without ASCII case. The second byte of a CP932
// double-byte character may be an ASCII letter; it is kept exactly, so two
// different Japanese names never collide. Two names are equal exactly when their
// folded forms are; FoldedBytes gives a name's folded form byte by byte.
class FoldedBytes {
public:
    explicit FoldedBytes(std::string_view s) : s_(s) {}
    char Next() {
        const char c = s_[i_++];
        if (trail_) {
            trail_ = false;
            return c;
        }
        if (IsLeadByte((unsigned char)c) && i_ < s_.size()) {
            trail_ = true;
            return c;
        }
        return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
    }

private:
    std::string_view s_;
    std::size_t i_ = 0;
    bool trail_ = false;
};

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    FoldedBytes fa(a), fb(b);
    for (std::size_t i = 0; i < a.size(); ++i)
        if (fa.Next() != fb.Next()) return false;
    return true;
}

std::uint32_t NameHash(std::string_view name) {
    std::uint64_t h = 14695981039346656037u;  // FNV-1a over the folded bytes
    FoldedBytes f(name);
    for (std::size_t i = 0; i < name.size(); ++i) h = (h ^ (unsigned char)f.Next()) * 1099511628211u;
    return std::uint32_t(h ^ (h >> 32));
}

enum class LineKind : std::uint8_t { Other, Blank, Comment, Section, Key, Dropped };

// One line of the file: where its text is (in the bytes read or in a line the
// program wrote) and what it is. Names and values are taken from the text when
// asked for, so that a large file costs one pass and a few bytes a line.
struct Line {
    const char* data = nullptr;  // the content, followed by its line end
    std::uint32_t size = 0;      // the content's length, without the line end
    std::uint8_t eol = 0;        // the line end's length: 0 (a last line), 1 "\n", 2 "\r\n"
    LineKind kind = LineKind::Other;
    bool owned = false;          // written by the program (not from the file read)

    std::string_view Content() const { return {data, size}; }
    std::string_view Whole() const { return {data, std::size_t(size) + eol}; }
};

LineKind Classify(std::string_view content) {
    std::string_view s = Trim(content);
    if (s.empty()) return LineKind::Blank;
    if (s.front() == ';') return LineKind::Comment;
    if (s.front() == '[' && s.rfind(']') != std::string_view::npos) return LineKind::Section;
    std::size_t eq = s.find('=');
    if (eq != std::string_view::npos && !Trim(s.substr(0, eq)).empty()) return LineKind::Key;
    return LineKind::Other;
}

// A section line's name, blanks trimmed.
std::string_view SectionName(const Line& l) {
    std::string_view s = Trim(l.Content());
    return Trim(s.substr(1, s.rfind(']') - 1));
}

// A key line's name and value, blanks trimmed, quotes kept.
std::string_view KeyName(const Line& l) {
    std::string_view s = Trim(l.Content());
    return Trim(s.substr(0, s.find('=')));
}
std::string_view KeyValue(const Line& l) {
    std::string_view s = Trim(l.Content());
    return Trim(s.substr(s.find('=') + 1));
}

// One pair of enclosing quotes (double or single) comes off a value on reading.
std::string_view Unquote(std::string_view v) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return v.substr(1, v.size() - 2);
    return v;
}

// A value may not break the line structure: it ends at the first line break.
std::string_view OneLine(std::string_view v) {
    std::size_t cut = v.find_first_of("\r\n");
    return cut == std::string_view::npos ? v : v.substr(0, cut);
}

bool ValidName(std::string_view name, bool isKey) {
    if (name.find_first_of("\r\n") != std::string_view::npos) return false;
    if (!isKey) return true;
    // A key that would read back as a section, a comment or another key is refused.
    return !name.empty() && name.find('=') == std::string_view::npos && name.front() != '[' &&
           name.front() != ';';
}

// An open-addressing table from folded names to 64-bit values. The table keeps
// only hashes and values; the caller's nameOf(value) gives the name back, so a
// large file's names are never copied.
class NameTable {
public:
    static constexpr std::uint64_t kNone = ~std::uint64_t(0);

    void Clear() {
        slots_.clear();
        used_ = 0;
    }

    // Room for n names without growing.
    void Reserve(std::size_t n) {
        std::size_t size = 16;
        while (size * 3 < n * 4 + 4) size *= 2;
        if (size > slots_.size()) Rehash(size);
    }

    template <class NameOf>
    std::uint64_t Find(std::string_view name, NameOf nameOf) const {
        return slots_.empty() ? kNone : slots_[Probe(name, NameHash(name), nameOf)].value;
    }

    // Sets the value of name, adding it when absent.
    template <class NameOf>
    void Put(std::string_view name, std::uint64_t value, NameOf nameOf) {
        if ((used_ + 1) * 4 > slots_.size() * 3) Grow();
        const std::uint32_t h = NameHash(name);
        Slot& s = slots_[Probe(name, h, nameOf)];
        if (s.value == kNone) ++used_;
        s = {h, value};
    }

    // Adds name unless present; false when it was present (the value kept).
    template <class NameOf>
    bool Add(std::string_view name, std::uint64_t value, NameOf nameOf) {
        return Add(name, NameHash(name), value, nameOf);
    }
    // The same with the name's hash already known.
    template <class NameOf>
    bool Add(std::string_view name, std::uint32_t h, std::uint64_t value, NameOf nameOf) {
        if ((used_ + 1) * 4 > slots_.size() * 3) Grow();
        Slot& s = slots_[Probe(name, h, nameOf)];
        if (s.value != kNone) return false;
        s = {h, value};
        ++used_;
        return true;
    }

    // Asks the processor to fetch the slot where a name of hash h starts looking.
    void Prefetch(std::uint32_t h) const {
        if (!slots_.empty()) __builtin_prefetch(&slots_[h & Mask()]);
    }

private:
    struct Slot {
        std::uint32_t hash = 0;
        std::uint64_t value = kNone;
    };
    std::size_t Mask() const { return slots_.size() - 1; }
    // The slot holding name (of hash h), or the empty one where it would go.
    template <class NameOf>
    std::size_t Probe(std::string_view name, std::uint32_t h, NameOf nameOf) const {
        std::size_t i = h & Mask();
        while (slots_[i].value != kNone && !(slots_[i].hash == h && SameName(nameOf(slots_[i].value), name)))
            i = (i + 1) & Mask();
        return i;
    }
    void Grow() { Rehash(std::max<std::size_t>(16, slots_.size() * 2)); }
    void Rehash(std::size_t size) {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(size, Slot());
        for (const Slot& s : old) {
            if (s.value == kNone) continue;
            std::size_t i = s.hash & Mask();
            while (slots_[i].value != kNone) i = (i + 1) & Mask();
            slots_[i] = s;
        }
    }
    std::vector<Slot> slots_;
    std::size_t used_ = 0;
};

constexpr std::uint32_t kNoIndex = ~std::uint32_t(0);

// An update of keys from their values (kv::UpdateProfileValues).
struct KeysUpdate {
    std::vector<std::string> keys;
    kv::ProfileValuesUpdate make;
};

// A profile file held in memory. The lines are kept in one array in file order;
// a section is a run of it until the program adds a line to it, when it gets
// its own copy. Sections of the same name (compared without case) form a group,
// found through a table of names; a group's keys get a table of their own at the
// first lookup. Untouched lines stay views of the bytes read and are written
// back byte for byte.
class Document final : public kv::profilecache::Parsed {
public:
    enum class State { Ok, Missing, Failed };

    // A file that is missing (empty) or could not be read.
    explicit Document(State state) : state_(state) { sections_.emplace_back(); }

    // The bytes of a file read.
    explicit Document(std::string text) : state_(State::Ok), text_(std::move(text)) {
        parses.fetch_add(1, std::memory_order_relaxed);
        Parse();
    }
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    // A document that could not be read never changes.
    bool Readable() const { return state_ != State::Failed; }
    bool Changed() const override { return changed_; }
    // The bytes the lines not written by the program are views of.
    const std::string& Source() const override { return text_; }

    // The document stays when it is what a reading of the text would give, and
    // while the lines it no longer uses take little room. It is not a reading
    // of the text when a line end was put after a line that had none (a reading
    // would see it as part of that line), or when the text's first line end is
    // not the one new lines get (a reading would take that one for new lines).
    bool Written(std::string_view text, bool lineEndAdded) override {
        changed_ = false;
        asked_.clear();
        if (lineEndAdded || ownedBytes_ > std::max<std::size_t>(text_.size(), 1u << 16)) return false;
        const std::size_t nl = text.find('\n', bom_.size());
        const bool crlf = nl != std::string_view::npos && nl > bom_.size() && text[nl - 1] == '\r';
        return eol_ == (crlf ? "\r\n" : "\n");
    }

    // The first line holding key in any section called section, in file order.
    const Line* Find(std::string_view section, std::string_view key) {
        const std::uint32_t g = GroupNamed(section);
        if (g == kNoIndex) return nullptr;
        const std::uint64_t at = KeysOf(g).Find(key, [&](std::uint64_t v) { return KeyName(LineAt(v)); });
        return at == NameTable::kNone ? nullptr : &LineAt(at);
    }

    std::vector<std::string> SectionNames() const {
        std::vector<std::string> names;
        std::vector<bool> seen(groups_.size());
        for (const Section& sec : sections_) {
            if (sec.group == kNoIndex || sec.dropped || seen[sec.group]) continue;
            seen[sec.group] = true;
            names.emplace_back(SectionName(sec.header));
        }
        return names;
    }

    std::vector<std::string> KeyNames(std::string_view section) {
        std::vector<std::string> names;
        const std::uint32_t g = GroupNamed(section);
        if (g == kNoIndex) return names;
        NameTable seen;
        std::vector<std::string_view> spelled;
        auto nameOf = [&](std::uint64_t v) { return spelled[std::size_t(v)]; };
        for (std::uint32_t s = groups_[g].first; s != kNoIndex; s = sections_[s].nextSame) {
            const Section& sec = sections_[s];
            for (std::uint32_t i = 0; i < BodySize(sec); ++i) {
                const Line& l = Body(sec, i);
                if (l.kind != LineKind::Key) continue;
                const std::string_view name = KeyName(l);
                spelled.push_back(name);
                if (seen.Add(name, spelled.size() - 1, nameOf)) names.emplace_back(name);
            }
        }
        return names;
    }

    bool ChangesAsked() const override { return !asked_.empty(); }
    void MakeChangesOn(kv::profilecache::Parsed& newer) const override {
        // The cache holds only documents ParseFile made.
        Document& doc = static_cast<Document&>(newer);
        for (const Asked& a : asked_) {
            switch (a.kind) {
            case Asked::Kind::Set: doc.Set(a.section, a.key, a.value); break;
            case Asked::Kind::DeleteKey: doc.DeleteKey(a.section, a.key); break;
            case Asked::Kind::DeleteSection: doc.DeleteSection(a.section); break;
            case Asked::Kind::Update: doc.Update(a.section, a.update); break;
            }
        }
    }
    void ForgetChanges() override { asked_.clear(); }

    // Sets key=value (value already cut to one line); the key keeps its spelling
    // where it is already present.
    void Set(std::string_view section, std::string_view key, std::string_view value) {
        Ask(Asked::Kind::Set, section, key, value);
        SetValue(section, key, value);
    }

    // Sets the keys of the update to what it makes of their values now.
    void Update(std::string_view section, const std::shared_ptr<const KeysUpdate>& update) {
        Ask(Asked::Kind::Update, section, {}, {});
        asked_.back().update = update;
        std::vector<std::string> now;
        now.reserve(update->keys.size());
        for (const std::string& key : update->keys) {
            const Line* line = Find(section, key);
            std::string value(line ? Unquote(KeyValue(*line)) : std::string_view());
            value.resize(std::strlen(value.c_str()));  // as a reader's C string ends
            now.push_back(std::move(value));
        }
        const std::vector<std::string> values = update->make(now);
        for (std::size_t i = 0; i < update->keys.size() && i < values.size(); ++i)
            SetValue(section, update->keys[i], OneLine(values[i]));
    }

    // Removes every line of the key in every section of that name.
    void DeleteKey(std::string_view section, std::string_view key) {
        Ask(Asked::Kind::DeleteKey, section, key, {});
        const std::uint32_t g = GroupNamed(section);
        if (g == kNoIndex) return;
        if (KeysOf(g).Find(key, [&](std::uint64_t v) { return KeyName(LineAt(v)); }) == NameTable::kNone) return;
        for (std::uint32_t s = groups_[g].first; s != kNoIndex; s = sections_[s].nextSame) {
            Section& sec = sections_[s];
            for (std::uint32_t i = 0; i < BodySize(sec); ++i) {
                Line& l = Body(sec, i);
                if (l.kind == LineKind::Key && SameName(KeyName(l), key)) l.kind = LineKind::Dropped;
            }
        }
        groups_[g].keysBuilt = false;
        groups_[g].keys.Clear();
        changed_ = true;
    }

    // Removes every section of that name with all its lines.
    void DeleteSection(std::string_view section) {
        Ask(Asked::Kind::DeleteSection, section, {}, {});
        const std::uint32_t g = GroupNamed(section);
        if (g == kNoIndex) return;
        groups_[g].dropped = true;
        for (std::uint32_t s = groups_[g].first; s != kNoIndex; s = sections_[s].nextSame) sections_[s].dropped = true;
        changed_ = true;
    }

    // The file's text; lineEndAdded: set when a line that had no line end got one.
    std::string Text(bool* lineEndAdded) const override {
        std::string out;
        out.reserve(text_.size() + ownedBytes_);
        out += bom_;
        // Lines read from the file that follow each other there are copied in one
        // piece.
        const char* runBegin = nullptr;
        const char* runEnd = nullptr;
        auto flush = [&] {
            if (runBegin != runEnd) out.append(runBegin, std::size_t(runEnd - runBegin));
            runBegin = runEnd = nullptr;
        };
        bool open = false;  // the last line put out has no line end
        auto emit = [&](const Line& l) {
            if (l.kind == LineKind::Dropped) return;
            if (!l.owned) {
                if (l.data != runEnd) {
                    flush();
                    runBegin = l.data;
                }
                runEnd = l.data + l.size + l.eol;
            } else {
                flush();
                // The file's last line may have had no line end; it gets one when
                // a new line now follows it.
                if (open) {
                    out += eol_;
                    if (lineEndAdded) *lineEndAdded = true;
                }
                out += l.Whole();
            }
            open = l.eol == 0;
        };
        for (const Section& sec : sections_) {
            if (sec.dropped) continue;
            if (sec.group != kNoIndex) emit(sec.header);
            for (std::uint32_t i = 0; i < BodySize(sec); ++i) emit(Body(sec, i));
        }
        flush();
        return out;
    }

private:
    // A change asked since the document was read or written, kept to be made
    // again on a newer reading of the file. One that left the document as it was
    // is kept too: the file may hold something else by then.
    struct Asked {
        enum class Kind : std::uint8_t { Set, DeleteKey, DeleteSection, Update } kind;
        std::string section, key, value;
        std::shared_ptr<const KeysUpdate> update = nullptr;
    };
    void Ask(Asked::Kind kind, std::string_view section, std::string_view key, std::string_view value) {
        asked_.push_back({kind, std::string(section), std::string(key), std::string(value)});
    }

    // Set without the record: Set and Update keep their own.
    void SetValue(std::string_view section, std::string_view key, std::string_view value) {
        const std::uint32_t g = GroupNamed(section);
        if (g == kNoIndex) {
            AddSection(section, key, value);
            return;
        }
        auto nameOf = [&](std::uint64_t v) { return KeyName(LineAt(v)); };
        const std::uint64_t at = KeysOf(g).Find(key, nameOf);
        if (at != NameTable::kNone) {
            Line& line = LineAt(at);
            if (KeyValue(line) == value) return;  // unchanged: leave the file alone
            const std::string_view eol = line.Whole().substr(line.size);
            std::string text(KeyName(line));
            text += '=';
            text += value;
            text += eol;
            line = OwnedLine(std::move(text), eol);
            changed_ = true;
            return;
        }
        // After the first such section's last non-blank line, so that a blank
        // line separating it from the next section stays where it is. Only blank
        // and deleted lines follow there, so no key changes its place.
        const std::uint32_t s = groups_[g].first;
        std::vector<Line>& body = Detach(s);
        std::size_t pos = body.size();
        while (pos > 0 && (body[pos - 1].kind == LineKind::Blank || body[pos - 1].kind == LineKind::Dropped)) --pos;
        body.insert(body.begin() + std::ptrdiff_t(pos), NewKeyLine(key, value));
        groups_[g].keys.Put(key, Where(s, std::uint32_t(pos)), nameOf);  // built by the lookup above
        changed_ = true;
    }

    struct Section {
        Line header;                      // for a section with a name
        std::uint32_t group = kNoIndex;   // none: the lines before the first section
        std::uint32_t nextSame = kNoIndex;  // the next section of the group, in file order
        std::uint32_t first = 0, count = 0;  // its lines in lines_, until it is detached
        std::unique_ptr<std::vector<Line>> own;  // its lines, once the program added one
        bool dropped = false;
    };
    struct Group {
        std::uint32_t first = kNoIndex, last = kNoIndex;  // sections, in file order
        bool dropped = false;
        bool keysBuilt = false;
        NameTable keys;  // folded key -> its first line in the group (Where)
    };

    static std::uint32_t BodySize(const Section& sec) {
        return sec.own ? std::uint32_t(sec.own->size()) : sec.count;
    }
    const Line& Body(const Section& sec, std::uint32_t i) const {
        return sec.own ? (*sec.own)[i] : lines_[sec.first + i];
    }
    Line& Body(Section& sec, std::uint32_t i) { return sec.own ? (*sec.own)[i] : lines_[sec.first + i]; }

    static std::uint64_t Where(std::uint32_t section, std::uint32_t line) {
        return (std::uint64_t(section) << 32) | line;
    }
    Line& LineAt(std::uint64_t where) { return Body(sections_[std::size_t(where >> 32)], std::uint32_t(where)); }

    std::vector<Line>& Detach(std::uint32_t s) {
        Section& sec = sections_[s];
        if (!sec.own) {
            sec.own = std::make_unique<std::vector<Line>>(lines_.begin() + sec.first,
                                                          lines_.begin() + sec.first + sec.count);
        }
        return *sec.own;
    }

    std::string_view GroupName(std::uint64_t g) const { return SectionName(sections_[groups_[g].first].header); }

    // The group of that name, unless there is none or it was deleted.
    std::uint32_t GroupNamed(std::string_view name) const {
        const std::uint64_t g = names_.Find(name, [&](std::uint64_t v) { return GroupName(v); });
        return g == NameTable::kNone || groups_[g].dropped ? kNoIndex : std::uint32_t(g);
    }

    // Adds a section to the group of its name, or to a new group.
    void AddToGroup(std::uint32_t s) {
        const std::string_view name = SectionName(sections_[s].header);
        auto nameOf = [&](std::uint64_t v) { return GroupName(v); };
        const std::uint64_t found = names_.Find(name, nameOf);
        if (found != NameTable::kNone && !groups_[found].dropped) {
            Group& g = groups_[found];
            sections_[g.last].nextSame = s;
            g.last = s;
            sections_[s].group = std::uint32_t(found);
            return;
        }
        groups_.emplace_back();
        groups_.back().first = groups_.back().last = s;
        sections_[s].group = std::uint32_t(groups_.size() - 1);
        names_.Put(name, groups_.size() - 1, nameOf);
    }

    NameTable& KeysOf(std::uint32_t g) {
        Group& group = groups_[g];
        if (!group.keysBuilt) {
            group.keys.Clear();
            // The keys with their hashes first, in file order; then the table is
            // filled with its slots fetched a few keys ahead, since a large
            // table's slots are rarely in the cache.
            struct Key {
                std::string_view name;
                std::uint32_t hash;
                std::uint64_t where;
            };
            std::vector<Key> keys;
            for (std::uint32_t s = group.first; s != kNoIndex; s = sections_[s].nextSame) {
                const Section& sec = sections_[s];
                for (std::uint32_t i = 0; i < BodySize(sec); ++i) {
                    const Line& l = Body(sec, i);
                    if (l.kind != LineKind::Key) continue;
                    const std::string_view name = KeyName(l);
                    keys.push_back({name, NameHash(name), Where(s, i)});
                }
            }
            group.keys.Reserve(keys.size());
            auto nameOf = [&](std::uint64_t v) { return KeyName(LineAt(v)); };
            constexpr std::size_t kAhead = 16;
            for (std::size_t k = 0; k < keys.size(); ++k) {
                if (k + kAhead < keys.size()) group.keys.Prefetch(keys[k + kAhead].hash);
                group.keys.Add(keys[k].name, keys[k].hash, keys[k].where, nameOf);
            }
            group.keysBuilt = true;
        }
        return group.keys;
    }

    void AddSection(std::string_view section, std::string_view key, std::string_view value) {
        std::string header = "[";
        header += section;
        header += ']';
        header += eol_;
        sections_.emplace_back();
        Section& sec = sections_.back();
        sec.header = OwnedLine(std::move(header), eol_);
        sec.own = std::make_unique<std::vector<Line>>();
        sec.own->push_back(NewKeyLine(key, value));
        AddToGroup(std::uint32_t(sections_.size() - 1));
        changed_ = true;
    }

    void Parse() {
        std::string_view rest = text_;
        if (rest.substr(0, 3) == "\xEF\xBB\xBF") {
            bom_ = rest.substr(0, 3);
            rest.remove_prefix(3);
        }
        sections_.emplace_back();  // the lines before the first section
        bool eolChosen = false;
        while (!rest.empty()) {
            const char* nl = static_cast<const char*>(std::memchr(rest.data(), '\n', rest.size()));
            Line line;
            line.data = rest.data();
            if (nl) {
                std::size_t size = std::size_t(nl - rest.data());
                line.eol = 1;
                if (size > 0 && rest[size - 1] == '\r') {
                    --size;
                    line.eol = 2;
                }
                line.size = std::uint32_t(size);
                // New lines follow the convention the file already uses.
                if (!eolChosen) {
                    eol_ = line.eol == 2 ? "\r\n" : "\n";
                    eolChosen = true;
                }
                rest.remove_prefix(std::size_t(nl - rest.data()) + 1);
            } else {
                line.size = std::uint32_t(rest.size());
                rest = {};
            }
            line.kind = Classify(line.Content());
            if (line.kind == LineKind::Section) {
                sections_.emplace_back();
                Section& sec = sections_.back();
                sec.header = line;
                sec.first = std::uint32_t(lines_.size());
                AddToGroup(std::uint32_t(sections_.size() - 1));
            } else {
                lines_.push_back(line);
                ++sections_.back().count;
            }
        }
    }

    // A line the program wrote; text holds the content and then the line end.
    Line OwnedLine(std::string text, std::string_view eol) {
        ownedBytes_ += text.size();
        const std::string& kept = owned_.emplace_back(std::move(text));
        Line line;
        line.data = kept.data();
        line.size = std::uint32_t(kept.size() - eol.size());
        line.eol = std::uint8_t(eol.size());
        line.kind = Classify(line.Content());
        line.owned = true;
        return line;
    }

    Line NewKeyLine(std::string_view key, std::string_view value) {
        std::string text(key);
        text += '=';
        text += value;
        return OwnedLine(std::move(text) + std::string(eol_), eol_);
    }

    State state_;
    bool changed_ = false;
    std::string text_;               // the file's bytes; unchanged lines are views into it
    std::deque<std::string> owned_;  // the text of new and changed lines (stable addresses)
    std::size_t ownedBytes_ = 0;
    std::string_view bom_;
    std::string_view eol_ = "\n";    // what new lines end with
    std::vector<Line> lines_;        // the lines read, in file order, but the section lines
    std::vector<Section> sections_;  // [0]: the lines before the first section
    std::vector<Group> groups_;
    NameTable names_;                // folded section name -> group
    std::vector<Asked> asked_;       // the changes asked since the last reading or writing
};

// ---------------------------------------------------------------- the kept files

std::unique_ptr<kv::profilecache::Parsed> ParseFile(kv::FileReadStatus status, std::string bytes) {
    switch (status) {
    case kv::FileReadStatus::Ok: return std::make_unique<Document>(std::move(bytes));
    case kv::FileReadStatus::Missing: return std::make_unique<Document>(Document::State::Missing);
    case kv::FileReadStatus::Refused: break;
    }
    return std::make_unique<Document>(Document::State::Failed);
}

kv::profilecache::FileCache& Files() {
    static kv::profilecache::FileCache files(&ParseFile);
    return files;
}

// The document of path to read or change (see FileCache::Use): the cache holds
// only documents ParseFile made. The lock is held.
Document& Use(const std::string& path, bool& batched) {
    return static_cast<Document&>(Files().Use(path, batched));
}

// Runs f on the document of path: the batch's when one is open on the path,
// otherwise the kept one, brought up to the file's content.
template <class F>
auto WithDocument(const char* path, F f) -> decltype(f(std::declval<Document&>())) {
    std::lock_guard<std::mutex> guard(Files().Lock());
    if (!path || !*path) {
        Document none(Document::State::Failed);
        return f(none);
    }
    bool batched;
    return f(Use(path, batched));
}

// Applies a change; outside a batch it is written at once, made on the file as
// it is then (FileCache::Change). Returns whether the change was accepted (and,
// outside a batch, written). The lock is held.
BOOL Change(const char* path, const std::function<void(Document&)>& change) {
    return Files().Change(path, [&](kv::profilecache::Parsed& parsed) {
        Document& doc = static_cast<Document&>(parsed);
        if (!doc.Readable()) return false;  // never overwrite what could not be read
        change(doc);
        return true;
    }) ? 1 : 0;
}

// ---------------------------------------------------------------- the program's settings

// What the program read of each key of its settings on a path, or last wrote
// there (ProfileBatch::Settings), named by SettingName. Guarded by the cache's
// lock.
struct SettingsMemory {
    int open = 0;  // settings batches open on the path
    // The value as the file held it (blanks trimmed, quotes kept); none where the
    // key was missing.
    std::unordered_map<std::string, std::optional<std::string>> known;
    // What the batches asked to write and have not written yet: the value, or
    // none where it is not known here (a deletion, an update).
    std::unordered_map<std::string, std::optional<std::string>> asked;

    // A reading; a key asked to change keeps what it held before, since what a
    // batch reads of it is not yet in the file.
    void Read(const std::string& name, std::optional<std::string_view> value) {
        if (!asked.count(name)) known[name] = value ? std::optional<std::string>(*value) : std::nullopt;
    }
    // Whether value is the one last asked, else the one read or last written.
    bool Holds(const std::string& name, std::string_view value) const {
        if (const auto a = asked.find(name); a != asked.end()) return a->second && *a->second == value;
        const auto it = known.find(name);
        return it != known.end() && it->second && *it->second == value;
    }
    // A section deleted: what its keys hold is no longer known, and the next write
    // of any value sets them.
    void ForgetSection(const std::string& prefix) {
        auto under = [&](const auto& entry) { return entry.first.rfind(prefix, 0) == 0; };
        std::erase_if(known, under);
        std::erase_if(asked, under);
    }
};

int settingsOpen = 0;  // settings batches open on any path

std::map<std::string, SettingsMemory, std::less<>>& Memories() {
    static std::map<std::string, SettingsMemory, std::less<>> memories;
    return memories;
}

// The memory of path while a settings batch is open on it, else null.
SettingsMemory* SettingsOf(std::string_view path) {
    if (settingsOpen == 0) return nullptr;
    const auto it = Memories().find(path);
    return it != Memories().end() && it->second.open > 0 ? &it->second : nullptr;
}

void AppendFolded(std::string& to, std::string_view name) {
    FoldedBytes f(name);
    for (std::size_t i = 0; i < name.size(); ++i) to += f.Next();
}

// A key's name in a memory: its section's and its own, as they compare; a
// section's prefix where key is null.
std::string SettingName(std::string_view section, const std::string_view* key) {
    std::string name;
    AppendFolded(name, section);
    name += '\0';
    if (key) AppendFolded(name, *key);
    return name;
}
std::string SettingName(std::string_view section, std::string_view key) { return SettingName(section, &key); }

// After the batches on path wrote what they asked, or failed to.
void SettingsWritten(std::string_view path, bool written) {
    const auto it = Memories().find(path);
    if (it == Memories().end()) return;
    SettingsMemory& m = it->second;
    if (written) {
        for (auto& [name, value] : m.asked) {
            if (value) m.known[name] = std::move(value);
            else m.known.erase(name);
        }
    }
    m.asked.clear();
}

// Copies a list of names into buf as the listing form: each name zero-terminated,
// an extra zero after the last. When it does not fit, the last name is cut and two
// zeros end the buffer; the result is then size - 2.
DWORD CopyList(const std::vector<std::string>& names, char* buf, DWORD size) {
    std::string all;
    for (const std::string& n : names) {
        all += n;
        all += '\0';
    }
    if (size == 1) {
        buf[0] = '\0';
        return 0;
    }
    if (all.size() + 1 <= size) {
        all.copy(buf, all.size());
        buf[all.size()] = '\0';
        if (all.empty()) buf[1] = '\0';
        return DWORD(all.size());
    }
    all.copy(buf, size - 2);
    buf[size - 2] = '\0';
    buf[size - 1] = '\0';
    return size - 2;
}

// The stored value of the key, or nothing when the file, section or key is missing.
bool LookUp(const char* path, const char* section, const char* key, std::string& out) {
    return WithDocument(path, [&](Document& doc) {
        if (!doc.Readable()) return false;
        const std::string_view sec = Trim(section), k = Trim(key);
        const Line* line = doc.Find(sec, k);
        if (SettingsMemory* own = SettingsOf(path))
            own->Read(SettingName(sec, k), line ? std::optional<std::string_view>(KeyValue(*line)) : std::nullopt);
        if (!line) return false;
        out.assign(Unquote(KeyValue(*line)));
        return true;
    });
}

std::string DefaultValue(const char* def) {
    // The default loses its trailing blanks, as the system does.
    std::string_view d = def ? def : "";
    while (!d.empty() && IsBlank(d.back())) d.remove_suffix(1);
    return std::string(d);
}

}  // namespace

UINT GetPrivateProfileIntA(const char* section, const char* key, int def, const char* path) {
    if (!section || !key) return UINT(def);
    std::string value;
    if (!LookUp(path, section, key, value) || value.empty()) return UINT(def);
    // Leading blanks, an optional sign, then decimal digits; the value wraps modulo
    // 2^32 like the system's conversion, so "-360" comes back as the bit pattern
    // of -360.
    const char* s = value.c_str();
    while (IsBlank(*s)) ++s;
    bool negative = false;
    if (*s == '+' || *s == '-') negative = *s++ == '-';
    std::uint32_t r = 0;
    for (; *s >= '0' && *s <= '9'; ++s) r = r * 10u + std::uint32_t(*s - '0');
    return negative ? UINT(0u - r) : UINT(r);
}

DWORD GetPrivateProfileStringA(const char* section, const char* key, const char* def,
                               char* buf, DWORD size, const char* path) {
    if (!buf || size == 0) return 0;
    if (!section || !key) {
        std::vector<std::string> names = WithDocument(path, [&](Document& doc) {
            if (!doc.Readable()) return std::vector<std::string>();
            return section ? doc.KeyNames(Trim(section)) : doc.SectionNames();
        });
        return CopyList(names, buf, size);
    }
    std::string value;
    if (!LookUp(path, section, key, value)) value = DefaultValue(def);
    // A value may hold a zero byte; the caller sees a C string up to it.
    value.resize(std::min(value.size(), std::strlen(value.c_str())));
    std::size_t n = std::min<std::size_t>(value.size(), size - 1);
    value.copy(buf, n);
    buf[n] = '\0';
    return DWORD(n);
}

BOOL WritePrivateProfileStringA(const char* section, const char* key, const char* value,
                                const char* path) {
    if (!section) return (!key && !value) ? 1 : 0;  // nothing to write
    if (!path || !*path) return 0;
    std::string_view sec = Trim(section);
    if (!ValidName(sec, false)) return 0;
    std::string_view k = key ? Trim(key) : std::string_view();
    if (key && !ValidName(k, true)) return 0;
    const std::string_view v = value ? OneLine(value) : std::string_view();

    std::lock_guard<std::mutex> guard(Files().Lock());
    SettingsMemory* own = SettingsOf(path);
    const std::string name = own ? SettingName(sec, key ? &k : nullptr) : std::string();
    // A setting the program holds as it read or last wrote it is none of its
    // changes: another program's newer value stays.
    if (own && value && own->Holds(name, v)) return 1;
    const BOOL made = Change(path, [&](Document& doc) {
        if (!key) doc.DeleteSection(sec);
        else if (!value) doc.DeleteKey(sec, k);
        else doc.Set(sec, k, v);
    });
    if (own && made) {
        if (!key) own->ForgetSection(name);
        else own->asked[name] = value ? std::optional<std::string>(v) : std::nullopt;
    }
    return made;
}

namespace kv {

std::string GetProfileString(const char* section, const char* key, const char* def,
                             const char* path) {
    std::string value;
    if (section && key && LookUp(path, section, key, value)) {
        value.resize(std::strlen(value.c_str()));
        return value;
    }
    return DefaultValue(def);
}

bool ProfileKeepsValue(std::string_view value) {
    // What the writer keeps of the value, then what the reader makes of the line's
    // text; the caller's C string ends at a zero byte.
    return value.find('\0') == std::string_view::npos && OneLine(value) == value &&
           Unquote(Trim(value)) == value;
}

std::uint64_t ProfileParseCount() { return parses.load(std::memory_order_relaxed); }

ProfileBatch::ProfileBatch(std::string path, Use use) : path_(std::move(path)), use_(use) {
    std::lock_guard<std::mutex> guard(Files().Lock());
    Files().OpenBatch(path_);
    if (use_ == Settings) {
        ++Memories()[path_].open;
        ++settingsOpen;
    }
}

ProfileBatch::~ProfileBatch() {
    std::lock_guard<std::mutex> guard(Files().Lock());
    if (const std::optional<bool> written = Files().CloseBatch(path_)) SettingsWritten(path_, *written);
    if (use_ == Settings) {
        --Memories()[path_].open;
        --settingsOpen;
    }
}

bool ProfileBatch::Flush(std::string* keptAs) {
    std::lock_guard<std::mutex> guard(Files().Lock());
    const bool written = Files().Flush(path_);
    SettingsWritten(path_, written);
    if (keptAs) *keptAs = written ? std::string() : Files().KeptAs();
    return written;
}

BOOL UpdateProfileValues(const char* path, const char* section, const std::vector<std::string>& keys,
                         ProfileValuesUpdate update) {
    if (!path || !*path || !section || !update) return 0;
    const std::string_view sec = Trim(section);
    if (!ValidName(sec, false)) return 0;
    auto made = std::make_shared<KeysUpdate>();
    for (const std::string& key : keys) {
        const std::string_view k = Trim(key);
        if (!ValidName(k, true)) return 0;
        made->keys.emplace_back(k);
    }
    made->make = std::move(update);

    std::lock_guard<std::mutex> guard(Files().Lock());
    const BOOL asked = Change(path, [&](Document& doc) { doc.Update(sec, made); });
    // What the update writes is not known here: a later write of those keys sets them.
    if (SettingsMemory* own = SettingsOf(path); own && asked)
        for (const std::string& key : made->keys) own->asked[SettingName(sec, key)] = std::nullopt;
    return asked;
}

}  // namespace kv
