#include "platform/profile.h"
#include "platform/profilecache.h"
#include "support/helpers/fifo_watchdog.h"
#include "support/helpers/temp_folder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    std::string PathOf(const char* name) const {
        return dir_.path().toStdString() + "/" + name;
    }
    void WriteBytes(const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    std::string ReadBytes(const std::string& path) const {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string Get(const char* section, const char* key, const char* def, DWORD size = 255) {
        std::string buf(size, '#');
        DWORD n = GetPrivateProfileStringA(section, key, def, buf.data(), size, path_.c_str());
        EXPECT_EQ(buf[n], '\0');
        return buf.substr(0, n);
    }
    int GetInt(const char* section, const char* key, int def) {
        return int(GetPrivateProfileIntA(section, key, def, path_.c_str()));
    }
    BOOL Write(const char* section, const char* key, const char* value) {
        return WritePrivateProfileStringA(section, key, value, path_.c_str());
    }

    QTemporaryDir dir_;
    std::string path_ = PathOf("korvida.ini");
};

// A profile as people and old versions leave it: comments, blank lines, spacing
// around names and values, quotes, CP932 bytes, a repeated section.
const char kSample[] =
    "; settings\n"
    "[Axis]\n"
    "FrameType=3\n"
    "  OriginX =  2000.5  \n"
    "\t Tabbed\t=\tv\t\n"
    "Face=\"Times New Roman\"\n"
    "Single='abc'\n"
    "Unbalanced=\"abc\n"
    "Inner=\"  x  \"\n"
    "Lone=\"\n"
    "Empty=\n"
    "Blanks=   \n"
    "NoEquals\n"
    "Neg=-360\n"
    "Prefix=12abc\n"
    "Garbage=abc\n"
    "Plus=+7\n"
    "Spaced=  42  \n"
    "QuotedNum=\"12\"\n"
    "Big=4294967295\n"
    "\x83\x41=kana\n"
    "\n"
    "[Other]\n"
    "Editor=C:\\tools\\edit.exe\n"
    "Text=\x93\xfa\x96\x7b\x8c\xea\n"
    "[axis]\n"
    "Dup=second\n";

TEST_F(ProfileTest, ReadsValuesTrimmedUnquotedAndWithoutCase) {
    WriteBytes(path_, kSample);
    struct Case {
        const char* section;
        const char* key;
        const char* def;
        std::string want;
    } cases[] = {
        {"Axis", "FrameType", "d", "3"},
        {"AXIS", "frametype", "d", "3"},
        {"axis", "OriginX", "d", "2000.5"},
        {"Axis", "Tabbed", "d", "v"},
        {"Axis", "Face", "d", "Times New Roman"},
        {"Axis", "Single", "d", "abc"},
        {"Axis", "Unbalanced", "d", "\"abc"},
        {"Axis", "Inner", "d", "  x  "},
        {"Axis", "Lone", "d", "\""},
        {"Axis", "Empty", "d", ""},  // present but empty is not missing
        {"Axis", "Blanks", "d", ""},
        {"Axis", "NoEquals", "d", "d"},
        {"Axis", "Missing", "dflt", "dflt"},
        {"Axis", "Missing", "dflt  \t", "dflt"},  // the default loses trailing blanks
        {"Axis", "Missing", nullptr, ""},
        {"Nowhere", "FrameType", "d", "d"},
        {" Axis ", " FrameType ", "d", "3"},
        {"Other", "Editor", "d", "C:\\tools\\edit.exe"},
        {"other", "TEXT", "d", "\x93\xfa\x96\x7b\x8c\xea"},
        {"Axis", "Dup", "d", "second"},  // the repeated section is searched too
        {"Axis", "\x83\x41", "d", "kana"},
        // The second byte of a double-byte name is not an ASCII letter to fold.
        {"Axis", "\x83\x61", "d", "d"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Get(c.section, c.key, c.def), c.want) << c.section << "/" << c.key;
}

TEST_F(ProfileTest, IntReadsSignedDecimalPrefix) {
    WriteBytes(path_, kSample);
    struct Case {
        const char* key;
        int def;
        int want;
    } cases[] = {
        {"FrameType", 99, 3}, {"Neg", 99, -360},      {"Prefix", 99, 12},
        {"Garbage", 99, 0},   {"Plus", 99, 7},        {"Spaced", 99, 42},
        {"QuotedNum", 99, 12}, {"Big", 99, -1},       {"Missing", -2, -2},
        {"Empty", 5, 5},      {"Blanks", 5, 5},       {"OriginX", 99, 2000},
    };
    for (const Case& c : cases) EXPECT_EQ(GetInt("axis", c.key, c.def), c.want) << c.key;
    EXPECT_EQ(GetPrivateProfileIntA("Axis", "Neg", 0, path_.c_str()), UINT(-360));
    EXPECT_EQ(GetInt("Nowhere", "FrameType", 100), 100);
    path_ = PathOf("absent.ini");
    EXPECT_EQ(GetInt("Axis", "FrameType", -1), -1);
    EXPECT_EQ(Get("Axis", "FrameType", "7000"), "7000");
}

TEST_F(ProfileTest, ResultIsCutToBufferSizeMinusOne) {
    std::string longValue(300, 'x');
    longValue[0] = 'a';
    ASSERT_TRUE(Write("Text", "Face", longValue.c_str()));
    EXPECT_EQ(Get("Text", "Face", "", 255), longValue.substr(0, 254));
    EXPECT_EQ(Get("Text", "Face", "", 32), longValue.substr(0, 31));
    EXPECT_EQ(Get("Text", "Face", "", 1), "");
    EXPECT_EQ(Get("Text", "Missing", "0123456789", 4), "012");
    EXPECT_EQ(kv::GetProfileString("Text", "Face", "", path_.c_str()), longValue);
    EXPECT_EQ(kv::GetProfileString("Text", "Missing", "def ", path_.c_str()), "def");

    // Nothing is written past the buffer.
    char buf[8];
    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(GetPrivateProfileStringA("Text", "Face", "", buf, 4, path_.c_str()), 3u);
    EXPECT_EQ(std::string(buf, 8), std::string("axx\0####", 8));
    EXPECT_EQ(GetPrivateProfileStringA("Text", "Face", "", buf, 0, path_.c_str()), 0u);
    EXPECT_EQ(buf[0], 'a');
}

TEST_F(ProfileTest, WritingCreatesFileSectionAndKey) {
    ASSERT_TRUE(Write("Window", "Left", "10"));
    EXPECT_EQ(ReadBytes(path_), "[Window]\nLeft=10\n");
    ASSERT_TRUE(Write("Window", "Top", "-20"));
    ASSERT_TRUE(Write("History", "File1", "D:\\data\\x.kv3"));
    ASSERT_TRUE(Write("window", "LEFT", "11"));  // in place, the stored spelling kept
    EXPECT_EQ(ReadBytes(path_),
              "[Window]\nLeft=11\nTop=-20\n[History]\nFile1=D:\\data\\x.kv3\n");
    EXPECT_EQ(GetInt("WINDOW", "top", 0), -20);
}

TEST_F(ProfileTest, WritingKeepsEveryOtherLineByteForByte) {
    // CR LF line ends, odd spacing, comments, CP932 bytes and a last line without
    // a line end.
    const std::string original =
        "; user settings\r\n"
        "[Window]\r\n"
        "  Left = 10 \r\n"
        "; keep me\r\n"
        "Top=20\r\n"
        "\r\n"
        "[Other]\r\n"
        "Name=\x93\xfa\x96\x7b\r\n"
        "editor=C:\\x.exe";
    WriteBytes(path_, original);

    ASSERT_TRUE(Write("WINDOW", "top", "-360"));
    std::string want = original;
    want.replace(want.find("Top=20"), 6, "Top=-360");
    EXPECT_EQ(ReadBytes(path_), want);

    // A new key goes after the section's last line, before the blank separator.
    ASSERT_TRUE(Write("Window", "Width", "640"));
    want.insert(want.find("\r\n\r\n[Other]") + 2, "Width=640\r\n");
    EXPECT_EQ(ReadBytes(path_), want);

    // In the last section, after a last line that had no line end.
    ASSERT_TRUE(Write("Other", "Font", "\x82\x6c\x82\x72 Gothic"));
    want += "\r\nFont=\x82\x6c\x82\x72 Gothic\r\n";
    EXPECT_EQ(ReadBytes(path_), want);

    ASSERT_TRUE(Write("New", "k", "v"));
    want += "[New]\r\nk=v\r\n";
    EXPECT_EQ(ReadBytes(path_), want);

    // Writing the value a key already has leaves the file as it is, spacing too.
    ASSERT_TRUE(Write("Window", "Left", "10"));
    EXPECT_EQ(ReadBytes(path_), want);
}

TEST_F(ProfileTest, ValuesAreWrittenAsTheyAre) {
    const char* raw = "\"a b\" = c\\d ;e %s";
    ASSERT_TRUE(Write("S", "k", raw));
    ASSERT_TRUE(Write("S", "q", "'quoted'"));
    ASSERT_TRUE(Write("S", "blank", "  padded  "));
    EXPECT_EQ(ReadBytes(path_),
              "[S]\nk=\"a b\" = c\\d ;e %s\nq='quoted'\nblank=  padded  \n");
    EXPECT_EQ(Get("S", "k", ""), raw);
    EXPECT_EQ(Get("S", "q", ""), "quoted");
    EXPECT_EQ(Get("S", "blank", ""), "padded");
}

// Whether a value comes back as written, as the file is really written and read:
// the answer callers use to keep out of the profile a value that would come back
// as another (a file name cut at a line break, or stripped of a blank or quotes).
TEST_F(ProfileTest, TellsWhichValuesComeBackAsWritten) {
    const std::string values[] = {
        "/g/a.kv3",       "",           "/g/a b=c;d[e].kv3", "/g/\"q\".kv3", "/g/x\t\x7F\xE9.kv3",
        "a.kv3\nz.kv3",   "a.kv3\rz.kv3", "a.kv3\r\nz.kv3",    " a.kv3",         "a.kv3\t",
        "\"a.kv3\"",       "'a.kv3'",    std::string("a.kv3\0z", 7),
    };
    for (const std::string& v : values) {
        SCOPED_TRACE(::testing::PrintToString(v));
        ASSERT_TRUE(Write("History", "file1", v.c_str()));
        const bool back = Get("History", "file1", "", 4096) == v;
        EXPECT_EQ(kv::ProfileKeepsValue(v), back);
        // The table holds both kinds: every value but the first five is changed.
        EXPECT_EQ(back, &v - values < 5);
    }
}

TEST_F(ProfileTest, NullValueDeletesKeyAndNullKeyDeletesSection) {
    WriteBytes(path_, "[A]\nx=1\ny=2\n; note\n[B]\nx=3\n[a]\nX=4\nz=5\n");
    ASSERT_TRUE(Write("a", "x", nullptr));
    EXPECT_EQ(ReadBytes(path_), "[A]\ny=2\n; note\n[B]\nx=3\n[a]\nz=5\n");
    EXPECT_EQ(Get("A", "x", "gone"), "gone");

    // Deleting what is not there succeeds and does not touch the file.
    ASSERT_TRUE(Write("A", "nothing", nullptr));
    ASSERT_TRUE(Write("Nothing", nullptr, nullptr));
    EXPECT_EQ(ReadBytes(path_), "[A]\ny=2\n; note\n[B]\nx=3\n[a]\nz=5\n");

    ASSERT_TRUE(Write("A", nullptr, nullptr));
    EXPECT_EQ(ReadBytes(path_), "[B]\nx=3\n");
    EXPECT_EQ(Get("A", "y", "gone"), "gone");
    EXPECT_EQ(GetInt("B", "x", 0), 3);
}

TEST_F(ProfileTest, ListsSectionsAndKeys) {
    WriteBytes(path_, "[A]\nx=1\n;c=2\ny=2\n[B]\n[a]\nX=3\nz=4\n");
    EXPECT_EQ(Get(nullptr, nullptr, "ignored", 64), std::string("A\0B\0", 4));
    EXPECT_EQ(Get("a", nullptr, "ignored", 64), std::string("x\0y\0z\0", 6));
    EXPECT_EQ(Get("B", nullptr, "ignored", 64), "");

    char buf[7];
    EXPECT_EQ(GetPrivateProfileStringA("A", nullptr, "", buf, 7, path_.c_str()), 6u);
    EXPECT_EQ(std::string(buf, 7), std::string("x\0y\0z\0\0", 7));
    // Too small: the last name is cut and two zeros end the buffer.
    EXPECT_EQ(GetPrivateProfileStringA("A", nullptr, "", buf, 5, path_.c_str()), 3u);
    EXPECT_EQ(std::string(buf, 5), std::string("x\0y\0\0", 5));
}

TEST_F(ProfileTest, RefusesWritesThatWouldBreakTheFile) {
    ASSERT_TRUE(Write("S", "k", "first\r\n[Injected]\r\nx=1"));
    EXPECT_EQ(ReadBytes(path_), "[S]\nk=first\n");
    EXPECT_FALSE(Write("S", "a=b", "1"));
    EXPECT_FALSE(Write("S", "[T]", "1"));
    EXPECT_FALSE(Write("S", "", "1"));
    EXPECT_FALSE(Write("S\nT", "k", "1"));
    EXPECT_FALSE(Write(nullptr, "k", "1"));
    EXPECT_EQ(ReadBytes(path_), "[S]\nk=first\n");

    EXPECT_FALSE(WritePrivateProfileStringA("S", "k", "1", PathOf("no/such/dir.ini").c_str()));
    EXPECT_FALSE(WritePrivateProfileStringA("S", "k", "1", dir_.path().toStdString().c_str()));
}

TEST_F(ProfileTest, ReplacesTheFileWholeAndKeepsLinkAndMode) {
    KVTEST_SKIP_UNLESS_FOLDER_CAN(SymbolicLinks);
    KVTEST_SKIP_UNLESS_FOLDER_CAN(PermissionBits);
    std::string real = PathOf("real.ini");
    WriteBytes(real, "[S]\nk=1\n");
    ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
    ASSERT_EQ(::symlink(real.c_str(), path_.c_str()), 0);

    ASSERT_TRUE(Write("S", "k", "2"));
    struct stat st;
    ASSERT_EQ(::lstat(path_.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(::stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(ReadBytes(real), "[S]\nk=2\n");
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::System | QDir::Hidden).size(), 2);
}

TEST_F(ProfileTest, BinaryGarbageIsKeptAndNeverCrashes) {
    const char raw[] = "\0\x01[\xff\n\r\r\n=\n[]]\n\x82=\n\0k=v\n[\n";
    std::string junk(raw, sizeof raw - 1);
    WriteBytes(path_, junk);
    EXPECT_EQ(Get("S", "k", "d"), "d");
    EXPECT_EQ(GetInt("", "k", 1), 1);
    ASSERT_TRUE(Write("S", "k", "v"));
    EXPECT_EQ(ReadBytes(path_), junk + "[S]\nk=v\n");
    EXPECT_EQ(Get("S", "k", "d"), "v");

    // A leading UTF-8 byte-order mark is not part of the first section's name.
    WriteBytes(path_, "\xEF\xBB\xBF[A]\nk=v\n");
    EXPECT_EQ(Get("A", "k", "d"), "v");
    ASSERT_TRUE(Write("A", "k", "w"));
    EXPECT_EQ(ReadBytes(path_), "\xEF\xBB\xBF[A]\nk=w\n");
}

TEST_F(ProfileTest, ManyKeysWrittenOneByOne) {
    // The whole-profile save rewrites every key of every section each time.
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 300; ++i) {
            std::string key = "Key" + std::to_string(i);
            std::string value = std::to_string(i * 10 + round);
            ASSERT_TRUE(Write(i % 2 ? "Odd" : "Even", key.c_str(), value.c_str()));
        }
    }
    for (int i = 0; i < 300; ++i) {
        std::string key = "key" + std::to_string(i);
        EXPECT_EQ(GetInt(i % 2 ? "odd" : "even", key.c_str(), -1), i * 10 + 1);
    }
    std::string text = ReadBytes(path_);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 302);
}

// What the program does to a profile, as a list of calls: a null value deletes a
// key, a null key a section.
struct Call {
    const char* section;
    const char* key;
    const char* value;
};
const Call kCalls[] = {
    {"window", "TOP", "-360"},          // in place, the stored spelling kept
    {"Window", "Width", "640"},         // a new key before the blank separator
    {"Other", "Font", "\x82\x6c Gothic"},  // after a last line without a line end
    {"New", "k", "v"},                  // a new section at the end
    {"new", "K", "w"},                  // the new line changed again
    {"Window", "Left", "10"},           // the value it has: nothing changes
    {"Other", "editor", nullptr},       // a key deleted
    {"Gone", nullptr, nullptr},         // a section deleted, both of its copies
    {"Window", "Top", "1"},
    {"Later", "x", "1"},
};
const std::string kCalledOn =
    "; user settings\r\n"
    "[Window]\r\n"
    "  Left = 10 \r\n"
    "Top=20\r\n"
    "\r\n"
    "[Gone]\r\n"
    "a=1\r\n"
    "[Other]\r\n"
    "Name=\x93\xfa\x96\x7b\r\n"
    "[gone]\r\n"
    "b=2\r\n"
    "[Other]\r\n"
    "editor=C:\\x.exe";

TEST_F(ProfileTest, ABatchReadsOnceAndWritesOnceWhatSingleCallsWrite) {
    const std::string single = PathOf("single.ini");
    WriteBytes(single, kCalledOn);
    WriteBytes(path_, kCalledOn);
    for (const Call& c : kCalls) ASSERT_TRUE(WritePrivateProfileStringA(c.section, c.key, c.value, single.c_str()));
    {
        kv::ProfileBatch batch(path_);
        for (const Call& c : kCalls) ASSERT_TRUE(Write(c.section, c.key, c.value));
        // Read back from memory; the file has not changed yet.
        EXPECT_EQ(GetInt("WINDOW", "top", 0), 1);
        EXPECT_EQ(Get("New", "k", ""), "w");
        EXPECT_EQ(Get("Other", "editor", "none"), "none");
        EXPECT_EQ(Get(nullptr, nullptr, "", 64), std::string("Window\0Other\0New\0Later\0", 23));
        EXPECT_EQ(ReadBytes(path_), kCalledOn);
    }
    EXPECT_EQ(ReadBytes(path_), ReadBytes(single));
    EXPECT_NE(ReadBytes(path_), kCalledOn);

    // The file is read at the first call only: what changes on the disk later is
    // not read again within the batch.
    {
        kv::ProfileBatch batch(path_);
        EXPECT_EQ(GetInt("Window", "Top", 0), 1);
        WriteBytes(path_, "[Window]\nTop=2\n");
        EXPECT_EQ(GetInt("Window", "Top", 0), 1);
    }
    EXPECT_EQ(ReadBytes(path_), "[Window]\nTop=2\n");  // nothing changed, nothing written
}

TEST_F(ProfileTest, NestedBatchesWriteAtTheEndOfTheLastOrOnFlush) {
    WriteBytes(path_, "[S]\nk=1\n");
    {
        kv::ProfileBatch outer(path_);
        {
            kv::ProfileBatch inner(path_);
            ASSERT_TRUE(Write("S", "k", "2"));
        }
        EXPECT_EQ(ReadBytes(path_), "[S]\nk=1\n");
        ASSERT_TRUE(Write("S", "j", "3"));
        EXPECT_TRUE(outer.Flush());
        EXPECT_EQ(ReadBytes(path_), "[S]\nk=2\nj=3\n");
        // Written already: the end of the batch does not write it again.
        WriteBytes(path_, "changed by hand\n");
    }
    EXPECT_EQ(ReadBytes(path_), "changed by hand\n");

    // A batch that could not read its file never writes it.
    const std::string folder = PathOf("folder.ini");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    {
        kv::ProfileBatch batch(folder);
        EXPECT_FALSE(WritePrivateProfileStringA("S", "k", "1", folder.c_str()));
        EXPECT_TRUE(batch.Flush());
    }
    struct stat st;
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST_F(ProfileTest, LargeSectionsAndManySectionsOfOneName) {
    // 3,000 keys in one section, then 2,000 sections of the same name, each
    // repeating one of those keys and holding one of its own.
    std::string text = "[Big]\r\n";
    for (int i = 0; i < 3000; ++i) text += "Key" + std::to_string(i) + "=" + std::to_string(i) + "\r\n";
    for (int s = 0; s < 2000; ++s) {
        const std::string n = std::to_string(s);
        text += "[big]\r\nkey" + n + "=dup\r\nOwn" + n + "=" + n + "\r\n";
    }
    WriteBytes(path_, text);
    for (int i = 0; i < 3000; i += 7) EXPECT_EQ(GetInt("BIG", ("key" + std::to_string(i)).c_str(), -1), i) << i;
    for (int s = 0; s < 2000; s += 13) EXPECT_EQ(GetInt("Big", ("own" + std::to_string(s)).c_str(), -1), s) << s;
    std::string keys(1 << 16, '#');
    const DWORD n = GetPrivateProfileStringA("big", nullptr, "", keys.data(), DWORD(keys.size()), path_.c_str());
    EXPECT_EQ(std::count(keys.begin(), keys.begin() + n, '\0'), 5000);

    ASSERT_TRUE(Write("big", "New", "1"));  // in the first section, after its last key
    ASSERT_TRUE(Write("BIG", "key5", "five"));
    ASSERT_TRUE(Write("Big", "Own1999", "last"));
    std::string want = text;
    want.replace(want.find("Key5=5\r\n"), 8, "Key5=five\r\n");
    want.insert(want.find("[big]"), "New=1\r\n");
    want.replace(want.find("Own1999=1999"), 12, "Own1999=last");
    EXPECT_EQ(ReadBytes(path_), want);
    EXPECT_EQ(Get("Big", "key1999", ""), "1999");
    EXPECT_EQ(Get("Big", "new", ""), "1");
}

// A batch's changes are made on the file as it is when the batch writes it, not on
// what its first call read: what another program changed meanwhile stays, but
// for the keys the batch set too, which take the batch's later values (also one
// the batch set to the value it had read).
TEST_F(ProfileTest, ABatchMakesItsChangesOnTheFileAsItIsWhenItWrites) {
    WriteBytes(path_, "[Window]\nTop=1\nLeft=1\n[Gone]\na=1\n");
    {
        kv::ProfileBatch batch(path_);
        EXPECT_EQ(GetInt("Window", "Top", 0), 1);
        // Another program writes the file as every writer does: a new file in its place.
        WriteBytes(path_ + ".new", "[Window]\nTop=2\nLeft=2\nTheirs=3\n[Gone]\na=1\n[Other]\nx=1\n");
        ASSERT_EQ(std::rename((path_ + ".new").c_str(), path_.c_str()), 0);
        ASSERT_TRUE(Write("Window", "Top", "1"));
        ASSERT_TRUE(Write("Window", "Width", "640"));
        ASSERT_TRUE(Write("Gone", nullptr, nullptr));
        ASSERT_TRUE(Write("Other", "x", nullptr));
        EXPECT_EQ(GetInt("Window", "Left", 0), 1) << "the batch reads what its first call read";
    }
    EXPECT_EQ(ReadBytes(path_), "[Window]\nTop=1\nLeft=2\nTheirs=3\nWidth=640\n[Other]\n");
}

// The program's settings: a write of a key whose value is the one the program
// read or last wrote is left out, so that another program's newer value stays;
// the others are set, also a value read in another form than the program writes
// ("+2", a quoted one) and a key that was missing.
TEST_F(ProfileTest, ASettingsBatchWritesOnlyTheValuesTheProgramChanged) {
    WriteBytes(path_, "[W]\na=1\nb=+2\nc=\"3\"\n[O]\nx=1\n");
    {
        kv::ProfileBatch batch(path_, kv::ProfileBatch::Settings);
        for (const char* key : {"a", "b", "c", "m"}) GetInt("W", key, 0);
        EXPECT_EQ(Get("o", "X", ""), "1");
    }
    auto another = [&](const std::string& text) {
        WriteBytes(path_ + ".new", text);
        ASSERT_EQ(std::rename((path_ + ".new").c_str(), path_.c_str()), 0);
    };
    another("[W]\na=10\nb=+2\nc=\"3\"\n[O]\nx=10\ny=1\n");
    auto save = [&](const char* x) {
        kv::ProfileBatch batch(path_, kv::ProfileBatch::Settings);
        for (const auto& [key, value] : {std::pair{"a", "1"}, {"b", "2"}, {"c", "3"}, {"m", "7"}})
            EXPECT_TRUE(Write("w", key, value));
        EXPECT_TRUE(Write("O", "x", x));
    };
    save("5");
    EXPECT_EQ(ReadBytes(path_), "[W]\na=10\nb=2\nc=3\nm=7\n[O]\nx=5\ny=1\n");
    // What this program wrote counts as read: another program's later values stay.
    another("[W]\na=20\nb=2\nc=3\nm=8\n[O]\nx=30\ny=1\n");
    save("5");
    EXPECT_EQ(ReadBytes(path_), "[W]\na=20\nb=2\nc=3\nm=8\n[O]\nx=30\ny=1\n");
    // Within a batch, the value asked last counts: a key changed there and changed
    // back ends with the value it came back to, not the one in between.
    {
        kv::ProfileBatch batch(path_, kv::ProfileBatch::Settings);
        EXPECT_TRUE(Write("O", "x", "9"));
        EXPECT_TRUE(Write("O", "x", "5"));
    }
    EXPECT_EQ(GetInt("O", "x", 0), 5);
    // A batch of other keys sets every key it is asked to.
    {
        kv::ProfileBatch batch(path_);
        EXPECT_TRUE(Write("W", "a", "1"));
    }
    EXPECT_EQ(GetInt("W", "a", 0), 1);
}

// An update of keys runs on the file as it is when it is written: another
// program's change made after the batch read the file is what it builds on.
TEST_F(ProfileTest, AnUpdateOfKeysBuildsOnTheValuesTheFileHoldsWhenWritten) {
    WriteBytes(path_, "[H]\nf1=a\nf2=b\n");
    auto update = [](const std::vector<std::string>& now) {
        return std::vector<std::string>{"mine\nz", now[0], now[1]};
    };
    {
        kv::ProfileBatch batch(path_);
        EXPECT_EQ(Get("H", "f1", ""), "a");
        WriteBytes(path_ + ".new", "[H]\nf1=theirs\n");
        ASSERT_EQ(std::rename((path_ + ".new").c_str(), path_.c_str()), 0);
        EXPECT_TRUE(kv::UpdateProfileValues(path_.c_str(), "H", {"f1", "f2", "f3"}, update));
    }
    EXPECT_EQ(ReadBytes(path_), "[H]\nf1=mine\nf2=theirs\nf3=\n");
    EXPECT_TRUE(kv::UpdateProfileValues(path_.c_str(), "H", {"f1", "f2"}, update));
    EXPECT_EQ(ReadBytes(path_), "[H]\nf1=mine\nf2=mine\nf3=\n");
    EXPECT_FALSE(kv::UpdateProfileValues(path_.c_str(), "H", {"f=1"}, update));
}

// Runs body(0) in this process and body(1) in a forked child (another copy of the
// program) at the same moment: what each told, empty where all went well.
std::array<std::string, 2> InTwoProgramsAtOnce(const std::function<std::string(int which)>& body) {
    int go[2], told[2];
    if (::pipe(go) != 0) return {"no pipe", ""};
    if (::pipe(told) != 0) {
        ::close(go[0]);
        ::close(go[1]);
        return {"no pipe", ""};
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(go[1]);
        ::close(told[0]);
        char c;
        const std::string r = ::read(go[0], &c, 1) == 1 ? body(1) : "not told to go";
        (void)!::write(told[1], r.data(), r.size());
        ::_exit(0);
    }
    ::close(go[0]);
    ::close(told[1]);
    std::array<std::string, 2> r;
    if (pid < 0) {
        r[1] = "no child";
    } else {
        (void)!::write(go[1], "g", 1);
        r[0] = body(0);
        char buffer[512];
        for (ssize_t n; (n = ::read(told[0], buffer, sizeof buffer)) > 0;) r[1].append(buffer, std::size_t(n));
        int status = 0;
        if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) r[1] += " the child did not end well";
    }
    ::close(go[1]);
    ::close(told[0]);
    return r;
}

std::vector<std::string> NamesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Two programs (two copies of this one) writing one profile at once, each its own
// keys, in a section of its own and in one they share, a call at a time or in
// batches: every key of both is in the file at the end, no write was told it
// failed, and nothing is left beside the profile.
TEST_F(ProfileTest, TwoProgramsWritingOneProfileAtOnceLoseNothing) {
    constexpr int kKeys = 200;
    for (const int perWrite : {1, 10}) {
        SCOPED_TRACE(perWrite == 1 ? "a call a write" : "batches of ten calls");
        const std::string folder = PathOf(perWrite == 1 ? "calls" : "batches");
        ASSERT_TRUE(std::filesystem::create_directory(folder));
        const std::string path = folder + "/user.korvida";
        WriteBytes(path, "; kept\n[Shared]\nold=1\n");
        const std::array<std::string, 2> told = InTwoProgramsAtOnce([&](int which) {
            std::string failed;
            for (int i = 0; i < kKeys; i += perWrite) {
                std::optional<kv::ProfileBatch> batch;
                if (perWrite > 1) batch.emplace(path);
                for (int k = i; k < i + perWrite; ++k) {
                    const std::string key = "p" + std::to_string(which) + "k" + std::to_string(k);
                    const char* section = k % 2 ? "Shared" : which ? "One" : "Zero";
                    if (!WritePrivateProfileStringA(section, key.c_str(), std::to_string(k).c_str(), path.c_str()))
                        failed += " " + key;
                }
                if (batch && !batch->Flush()) failed += " the batch from " + std::to_string(i);
            }
            return failed.empty() ? std::string() : "told it failed:" + failed;
        });
        EXPECT_EQ(told[0], "");
        EXPECT_EQ(told[1], "");
        int lost = 0;
        std::string first;
        for (int which = 0; which < 2; ++which) {
            for (int k = 0; k < kKeys; ++k) {
                const std::string key = "p" + std::to_string(which) + "k" + std::to_string(k);
                const char* section = k % 2 ? "Shared" : which ? "One" : "Zero";
                if (int(GetPrivateProfileIntA(section, key.c_str(), -1, path.c_str())) == k) continue;
                if (lost++ == 0) first = key;
            }
        }
        EXPECT_EQ(lost, 0) << "of " << 2 * kKeys << " keys, the first " << first;
        EXPECT_EQ(GetPrivateProfileIntA("Shared", "old", 0, path.c_str()), 1u);
        EXPECT_EQ(ReadBytes(path).rfind("; kept\n", 0), 0u);
        EXPECT_EQ(NamesIn(folder), std::vector<std::string>{"user.korvida"});
    }
}

// Whether the kernel lists process pid as waiting in its queue for a flock on
// the folder (a line "n: -> FLOCK ... <pid> <device>:<inode> ..." of /proc/locks).
bool QueuedForFolderLock(const std::string& folder, pid_t pid) {
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0) return false;
    std::ifstream locks("/proc/locks");
    const std::string inode = ":" + std::to_string(st.st_ino);
    for (std::string line; std::getline(locks, line);) {
        std::istringstream fields(line);
        std::string number, arrow, kind, advisory, mode, who, where;
        fields >> number >> arrow >> kind >> advisory >> mode >> who >> where;
        if (arrow == "->" && kind == "FLOCK" && who == std::to_string(pid) && where.size() > inode.size() &&
            where.compare(where.size() - inode.size(), inode.size(), inode) == 0)
            return true;
    }
    return false;
}

// Another program busy with a profile: what it takes (true where it could),
// and what it does then, while it still holds it (what it saw), for a writer in
// process writer.
struct BusyProgram {
    const char* what;
    std::function<bool(const std::string& path, int* held)> take;
    std::function<char(const std::string& path, pid_t writer)> finish;
    const char* theirs;  // its change, as the file holds it at the end
};

std::vector<BusyProgram> BusyPrograms(const std::string& folder) {
    return {
        {"another copy writing it",
         [folder](const std::string&, int* held) {
             *held = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
             return *held >= 0 && ::flock(*held, LOCK_EX | LOCK_NB) == 0;
         },
         [folder](const std::string& path, pid_t writer) {
             const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
             bool queued = false;
             while (!(queued = QueuedForFolderLock(folder, writer)) && std::chrono::steady_clock::now() < until)
                 ::usleep(1000);
             std::ofstream(path + ".theirs", std::ios::binary) << "[S]\nk=1\ntheirs=1\n";
             (void)!std::rename((path + ".theirs").c_str(), path.c_str());
             return queued ? 'y' : 'n';
         },
         "1"},
        {"another save holding it",
         [](const std::string& path, int* held) {
             *held = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
             struct flock lock {};
             lock.l_type = F_WRLCK;
             lock.l_whence = SEEK_SET;
             return *held >= 0 && ::fcntl(*held, F_OFD_SETLK, &lock) == 0 && ::flock(*held, LOCK_EX | LOCK_NB) == 0;
         },
         [](const std::string& path, pid_t) {
             ::usleep(300000);
             std::ifstream in(path, std::ios::binary);
             std::ostringstream s;
             s << in.rdbuf();
             return s.str() == "[S]\nk=1\n" ? 'y' : 'n';
         },
         "none"},
    };
}

// A profile another program is busy with is waited for, then written with that
// program's change kept: another copy of this one in the middle of its write, or
// another save (one that takes no lock of a profile's: a graph or an export
// saved over it) holding the file. Neither refuses the write, nor does the write
// go over the other program's change. The other program tells what it saw while
// it held its lock: another copy, whether the write waited in the kernel's queue
// for it (a write that tries again and again, pausing in between, is never seen
// there, and sleeps through the moment the lock is let go); another save,
// whether the file was still as it was when it let go.
TEST_F(ProfileTest, AProfileAnotherProgramIsWritingIsWaitedFor) {
    for (const BusyProgram& c : BusyPrograms(dir_.path().toStdString())) {
        SCOPED_TRACE(c.what);
        WriteBytes(path_, "[S]\nk=1\n");
        int told[2];
        ASSERT_EQ(::pipe(told), 0);
        const pid_t writer = ::getpid();
        const pid_t pid = ::fork();
        if (pid == 0) {
            int fd = -1;
            const bool took = c.take(path_, &fd);
            (void)!::write(told[1], took ? "h" : "-", 1);
            const char saw = took ? c.finish(path_, writer) : '-';
            (void)!::write(told[1], &saw, 1);
            ::_exit(0);
        }
        ::close(told[1]);
        char took = 0, saw = 0;
        ASSERT_EQ(::read(told[0], &took, 1), 1);
        const BOOL written = took == 'h' ? Write("S", "ours", "1") : 0;
        ASSERT_EQ(::read(told[0], &saw, 1), 1);
        ::close(told[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_EQ(took, 'h') << "the other program could not take its lock";
        EXPECT_TRUE(written);
        EXPECT_EQ(saw, 'y') << "the write did not wait for the other program";
        EXPECT_EQ(Get("S", "ours", ""), "1");
        EXPECT_EQ(Get("S", "theirs", "none"), c.theirs);
    }
}

int ThreadsOfThisProcess() {
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
}

// A program that holds the folder's lock and does not let it go (stopped in the
// middle of its write) keeps a write waiting for three seconds, no longer: the
// write then goes on without the lock. A second write waits as long again, on
// the wait the first one gave up (no thread more). Once that program ends, the
// wait given up takes the lock, lets it go at once and ends: a copy writing next
// finds it free.
TEST_F(ProfileTest, AFolderLockHeldPastTheBoundIsGivenUpAndLetGoOnceFree) {
    const std::string folder = dir_.path().toStdString();
    WriteBytes(path_, "[S]\nk=1\n");
    int told[2];
    ASSERT_EQ(::pipe(told), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int held = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const bool took = held >= 0 && ::flock(held, LOCK_EX | LOCK_NB) == 0;
        (void)!::write(told[1], took ? "h" : "-", 1);
        ::sleep(20);  // killed long before, unless a write waits for it
        ::_exit(0);
    }
    ::close(told[1]);
    char took = 0;
    ASSERT_EQ(::read(told[0], &took, 1), 1);
    ::close(told[0]);
    ASSERT_EQ(took, 'h') << "the other program could not take its lock";
    const int threads = ThreadsOfThisProcess();
    for (const char* key : {"first", "second"}) {
        SCOPED_TRACE(key);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(Write("S", key, "1"));
        const auto waited = std::chrono::steady_clock::now() - start;
        EXPECT_GE(waited, std::chrono::milliseconds(2900));
        EXPECT_LT(waited, std::chrono::seconds(8));
        EXPECT_LE(ThreadsOfThisProcess(), threads + 1);
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    bool ended = false;
    for (int tries = 0; tries < 2000 && !(ended = ThreadsOfThisProcess() <= threads); ++tries) ::usleep(1000);
    EXPECT_TRUE(ended) << "the wait given up goes on waiting";
    const int next = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(next, 0);
    EXPECT_EQ(::flock(next, LOCK_EX | LOCK_NB), 0) << "the wait given up still holds the lock";
    ::close(next);
    EXPECT_EQ(Get("S", "first", ""), "1");
    EXPECT_EQ(Get("S", "second", ""), "1");
}

TEST_F(ProfileTest, AFileIsParsedAgainOnlyWhenItChanged) {
    WriteBytes(path_, "[S]\nk=1\nname=abc\n[T]\nx=5\n");
    std::uint64_t before = kv::ProfileParseCount();
    auto parsed = [&] {
        const std::uint64_t now = kv::ProfileParseCount();
        return now - std::exchange(before, now);
    };
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(GetInt("s", "K", 0), 1);
        EXPECT_EQ(Get("T", "x", ""), "5");
    }
    EXPECT_EQ(Get(nullptr, nullptr, "", 64), std::string("S\0T\0", 4));
    {
        kv::ProfileBatch batch(path_);
        EXPECT_EQ(Get("S", "name", ""), "abc");
    }
    EXPECT_EQ(parsed(), 1u);

    // Changed by someone else: each change is seen at the next read, which
    // parses it once.
    struct Change {
        const char* how;
        std::string bytes;
        bool inPlace;
        int want;
    };
    const Change changes[] = {
        {"a new file renamed over it", "[S]\nk=2\n", false, 2},
        {"rewritten in place, same size", "[S]\nk=3\n", true, 3},
        {"rewritten in place, longer", "[S]\nk=44\n", true, 44},
        {"emptied", "", true, -1},
    };
    for (const Change& c : changes) {
        if (c.inPlace) {
            WriteBytes(path_, c.bytes);
        } else {
            WriteBytes(path_ + ".new", c.bytes);
            ASSERT_EQ(std::rename((path_ + ".new").c_str(), path_.c_str()), 0);
        }
        EXPECT_EQ(GetInt("S", "k", -1), c.want) << c.how;
        EXPECT_EQ(GetInt("S", "k", -1), c.want) << c.how;
        EXPECT_EQ(parsed(), 1u) << c.how;
    }

    // Our writes and others' rewrites of the same size in turn, as fast as they
    // come (within one tick of a coarse file-system clock, their stamps can be
    // equal); then our own write is read back without parsing.
    for (int i = 0; i < 200; ++i) {
        const std::string value = std::to_string(i % 10);
        if (i % 2) {
            WriteBytes(path_, "[S]\nk=" + value + "\n");
        } else {
            ASSERT_TRUE(Write("S", "k", value.c_str()));
        }
        ASSERT_EQ(GetInt("S", "k", -1), i % 10) << i;
    }
    ASSERT_TRUE(Write("S", "k", "7"));
    parsed();
    for (int i = 0; i < 10; ++i) EXPECT_EQ(GetInt("S", "k", -1), 7);
    EXPECT_EQ(parsed(), 0u);
}

// A file system and a clock that stand still: every file carries the same
// times, and the clock reads them too, as when changes come within one tick of
// a coarse clock. A rewrite of the same size in place then leaves a file's
// stamp as it was, and no stamp is ever old enough to be trusted on its own.
class StillClock {
public:
    StillClock() {
        ::clock_gettime(CLOCK_REALTIME, &frozen_);
        before_ = kv::profilecache::UseSenses({&Stamp, &Now});
    }
    ~StillClock() { kv::profilecache::UseSenses(before_); }

private:
    static kv::profilecache::FileStamp Stamp(const struct stat& st) {
        kv::profilecache::FileStamp s(st);
        s.mtime = s.ctime = frozen_;
        return s;
    }
    static timespec Now() { return frozen_; }
    static inline timespec frozen_{};
    kv::profilecache::Senses before_{};
};

TEST_F(ProfileTest, ARewriteUnderAnUnchangedStampIsSeenByItsBytes) {
    StillClock still;
    WriteBytes(path_, "[S]\nk=1\n");
    EXPECT_EQ(GetInt("S", "k", -1), 1);
    WriteBytes(path_, "[S]\nk=2\n");
    EXPECT_EQ(GetInt("S", "k", -1), 2) << "a rewrite of what was read";

    ASSERT_TRUE(Write("S", "k", "3"));
    EXPECT_EQ(GetInt("S", "k", -1), 3);
    WriteBytes(path_, "[S]\nk=4\n");
    EXPECT_EQ(GetInt("S", "k", -1), 4) << "a rewrite of what was written";
}

TEST(ProfileStamp, IsTrustedOnItsOwnOnceTheClockIsATickPastItsGranularity) {
    // A stamp changed at 100 s plus ns nanoseconds, looked at `after` nanoseconds
    // later. The change time's granularity follows from its trailing zeros (two
    // seconds when it has no nanoseconds at all); a tick is 50 ms.
    struct Case {
        long ns;
        std::int64_t after;
        bool settled;
    } cases[] = {
        {123456789, 49'000'000, false},     // within the tick
        {123456789, 51'000'000, true},      // a nanosecond clock, a tick later
        {500000000, 120'000'000, false},    // 100 ms granularity: not yet
        {500000000, 151'000'000, true},
        {0, 1'900'000'000, false},          // whole seconds: taken as two
        {0, 2'051'000'000, true},
        {123456789, -1'000'000'000, false},  // a change time ahead of the clock
    };
    for (const Case& c : cases) {
        kv::profilecache::FileStamp st;
        st.ctime = {100, c.ns};
        const std::int64_t at = 100'000'000'000 + c.ns + c.after;
        const timespec before{time_t(at / 1'000'000'000), long(at % 1'000'000'000)};
        EXPECT_EQ(kv::profilecache::Settled(st, before), c.settled) << c.ns << " + " << c.after;
    }
}

TEST_F(ProfileTest, APipeIsNeitherWaitedOnNorReplaced) {
    KVTEST_SKIP_UNLESS_FOLDER_CAN(NamedPipes);
    kvtest::MakeFifo(path_);
    kvtest::WithFifoWatchdog(path_, [&] {
        EXPECT_EQ(GetInt("Window", "left", 7), 7);
        EXPECT_EQ(Get("Window", "editor", "def"), "def");
        EXPECT_EQ(Get(nullptr, nullptr, "", 8), "");
        EXPECT_FALSE(Write("Window", "left", "1"));
        kv::ProfileBatch batch(path_);
        EXPECT_EQ(GetInt("Window", "left", 7), 7);
        EXPECT_FALSE(Write("Window", "left", "1"));
    });
    struct stat st;
    ASSERT_EQ(::lstat(path_.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

}  // namespace
