/*
 * Checks how an IniFile looks up, changes and saves settings, and how the number and text helpers
 * beside it treat odd input. Most tests put exact bytes into a fresh temporary folder, open an
 * IniFile on them, change it and compare the bytes on disk, so blanks, comments, line ends and
 * section order count as much as the values. A change is on disk as soon as its call returns true;
 * no test makes a separate save call. The helpers parseIniInt and iniTextAsUtf8 are also tested
 * alone, without a file.
 */
#include "core/ini_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace {

class IniFileTest : public ::testing::Test {
protected:
    // mkdtemp replaces the X's in the string itself, so pattern has to be writable and holds the
    // real folder name afterwards.
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "ini_file_test.XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        path = dir / "VELMIX.INI";
    }
    // The error_code overloads keep a failed clean-up from throwing. Owner rights come first,
    // because remove_all cannot empty a folder it may not write to.
    void TearDown() override {
        std::error_code error;
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, error);
        fs::remove_all(dir, error);
    }

    // Binary mode keeps "\r\n" and stray bytes exactly as given. The stream truncates an existing
    // file and closes on return, so an IniFile opened next sees the complete contents.
    void put(const fs::path& file, std::string_view bytes) {
        std::ofstream out(file, std::ios::binary);
        out << bytes;
    }
    void put(std::string_view bytes) { put(path, bytes); }
    std::string contents(const fs::path& file) const {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    std::string contents() const { return contents(path); }
    std::vector<std::string> folderEntries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
        // directory_iterator gives no fixed order, so the names are sorted to make the comparison
        // stable.
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir;
    fs::path path;
};

// ---- look-up ----------------------------------------------------------------

constexpr std::string_view kLookupFile =
    "; settings\n"
    "stray=outside any section\n"
    "[Orvane]\n"
    "BaseOctave = -3\n"
    "baseoctave=7\n"
    "  Spaced Key  =  spaced value  \n"
    "Empty=\n"
    "Formula=a=b\n"
    "NoEquals line\n"
    ";Commented=1\n"
    "[ other ]\n"
    "Key=other section\n"
    "[ORVANE]\n"
    "Late=in the second section of that name\n";

// An expected nullopt means the key is not found, which differs from an empty string: "Empty=" is
// found and has the value "".
struct LookupCase {
    std::string_view section;
    std::string_view key;
    std::optional<std::string> expected;
};

// Names and values are trimmed, so "[ other ]" answers to OTHER. The stray line stands before any
// header and therefore belongs to no section, and a commented line cannot be reached even by a key
// that includes its semicolon.
TEST_F(IniFileTest, LooksUpWithoutCaseAndTakesTheFirstMatch) {
    put(kLookupFile);
    const IniFile file(path);
    const LookupCase cases[] = {
        {"Orvane", "BaseOctave", "-3"},
        {"orvane", "BASEOCTAVE", "-3"},          // first of two spellings
        {"ORVANE", "spaced key", "spaced value"},
        {"Orvane", "Empty", ""},
        {"Orvane", "Formula", "a=b"},            // the first "=" separates
        {"OTHER", "key", "other section"},
        {"Orvane", "NoEquals line", std::nullopt},
        {"Orvane", "Commented", std::nullopt},
        {"Orvane", ";Commented", std::nullopt},
        {"Orvane", "Late", std::nullopt},        // only the first [Orvane] counts
        {"Orvane", "stray", std::nullopt},
        {"Orvane", "Key", std::nullopt},
        {"Missing", "Key", std::nullopt},
    };
    for (const LookupCase& c : cases) {
        EXPECT_EQ(file.readString(c.section, c.key), c.expected) << c.section << " / " << c.key;
    }
    EXPECT_TRUE(file.hasSection("other"));
    EXPECT_FALSE(file.hasSection("Missing"));
}

// Repeats are dropped without regard to case and the first spelling is the one reported, so
// baseoctave and [ORVANE] do not appear. Late is not listed either, which matches readString: a
// key that is listed can also be read.
TEST_F(IniFileTest, ListsSectionsAndKeysInFileOrderEachOnce) {
    put(kLookupFile);
    const IniFile file(path);
    EXPECT_EQ(file.sectionNames(), (std::vector<std::string>{"Orvane", "other"}));
    EXPECT_EQ(file.keyNames("orvane"),
              (std::vector<std::string>{"BaseOctave", "Spaced Key", "Empty", "Formula"}));
    EXPECT_EQ(file.keyNames("Other"), (std::vector<std::string>{"Key"}));
    EXPECT_TRUE(file.keyNames("Missing").empty());
}

// Opening a path with no file is not an error. The tests that create a file by its first write
// depend on this.
TEST_F(IniFileTest, MissingFileReadsAsEmpty) {
    const IniFile file(dir / "none.ini");
    EXPECT_TRUE(file.sectionNames().empty());
    EXPECT_EQ(file.readString("Orvane", "BaseOctave"), std::nullopt);
}

// ---- numbers ------------------------------------------------------------------

struct NumberCase {
    std::string_view text;
    std::optional<int> asUnsigned;
    std::optional<int> asSigned;
};

// Unsigned16 accepts 0 to 65535 and Signed16 accepts -32768 to 32767. A number outside the range
// is refused, not wrapped: 65535 does not become -1 when signed, and -7 does not become 65529 when
// unsigned. Blanks around the number are allowed, but anything else left over, as in "12abc" or "1
// 2", refuses the whole text.
TEST(IniNumberTest, ParsesWholeDecimalNumbersWithinTheirRange) {
    const NumberCase cases[] = {
        {"42", 42, 42},
        {"  42\t", 42, 42},
        {"+5", 5, 5},
        {"-7", std::nullopt, -7},
        {"0", 0, 0},
        {"-0", 0, 0},
        {"65535", 65535, std::nullopt},
        {"65536", std::nullopt, std::nullopt},
        {"32767", 32767, 32767},
        {"-32768", std::nullopt, -32768},
        {"-32769", std::nullopt, std::nullopt},
        {"99999999999999999999999", std::nullopt, std::nullopt},
        {"12abc", std::nullopt, std::nullopt},
        {"1 2", std::nullopt, std::nullopt},
        {"0x10", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"-", std::nullopt, std::nullopt},
        {"abc", std::nullopt, std::nullopt},
    };
    for (const NumberCase& c : cases) {
        EXPECT_EQ(parseIniInt(c.text, IniInt::Unsigned16), c.asUnsigned) << '"' << c.text << '"';
        EXPECT_EQ(parseIniInt(c.text, IniInt::Signed16), c.asSigned) << '"' << c.text << '"';
    }
}

// A missing key, a value that is no number and a number out of range all give nullopt, so a caller
// cannot tell them apart from the result.
TEST_F(IniFileTest, ReadIntGoesThroughTheSameRules) {
    put("[Control Bar]\nX=-20\nY=oops\n");
    const IniFile file(path);
    EXPECT_EQ(file.readInt("control bar", "x", IniInt::Signed16), -20);
    EXPECT_EQ(file.readInt("Control Bar", "X", IniInt::Unsigned16), std::nullopt);
    EXPECT_EQ(file.readInt("Control Bar", "Y", IniInt::Signed16), std::nullopt);
    EXPECT_EQ(file.readInt("Control Bar", "Z", IniInt::Signed16), std::nullopt);
}

// ---- changes keep every other byte ----------------------------------------

constexpr std::string_view kCrlfFile =
    "; Lumeno settings\r\n"
    "[Orvane]\r\n"
    "BaseOctave = 3\r\n"
    "  ; a note\r\n"
    "RewindAtEnd=1\r\n"
    "\r\n"
    "[Tools]\r\n"
    "Tool0=Editor;vi";   // no line break at the end

// The changes are lambdas without captures, which convert to plain function pointers, so each row
// can carry its own call.
struct ChangeCase {
    const char* name;
    bool (*change)(IniFile&);
    std::string_view expected;
};

// Added lines take over the file's "\r\n". A new key goes below the last line of its section that
// is not blank, and "Tool0=Editor;vi" first gets the line break it lacked, or Tool1 would run on
// from it. Deleting a section takes everything from its header up to the next one, while the
// comment above the header stays. A change with nothing to do still returns true.
TEST_F(IniFileTest, ChangesTouchOnlyTheirOwnLines) {
    const ChangeCase cases[] = {
        {"existing key keeps its spelling and blanks",
         [](IniFile& f) { return f.writeString("orvane", "baseoctave", "5"); },
         "; Lumeno settings\r\n[Orvane]\r\nBaseOctave = 5\r\n  ; a note\r\nRewindAtEnd=1\r\n\r\n"
         "[Tools]\r\nTool0=Editor;vi"},
        {"new key after the section's last line, before the blank one",
         [](IniFile& f) { return f.writeString("Orvane", "MaxUndoSteps", "64"); },
         "; Lumeno settings\r\n[Orvane]\r\nBaseOctave = 3\r\n  ; a note\r\nRewindAtEnd=1\r\nMaxUndoSteps=64\r\n"
         "\r\n[Tools]\r\nTool0=Editor;vi"},
        {"new key in the last section ends the old last line",
         [](IniFile& f) { return f.writeString("Tools", "Tool1", "x"); },
         "; Lumeno settings\r\n[Orvane]\r\nBaseOctave = 3\r\n  ; a note\r\nRewindAtEnd=1\r\n\r\n"
         "[Tools]\r\nTool0=Editor;vi\r\nTool1=x\r\n"},
        {"new section at the end after a blank line",
         [](IniFile& f) { return f.writeInt("Control Bar", "X", -20); },
         "; Lumeno settings\r\n[Orvane]\r\nBaseOctave = 3\r\n  ; a note\r\nRewindAtEnd=1\r\n\r\n"
         "[Tools]\r\nTool0=Editor;vi\r\n\r\n[Control Bar]\r\nX=-20\r\n"},
        {"deleted key",
         [](IniFile& f) { return f.deleteKey("ORVANE", "rewindatend"); },
         "; Lumeno settings\r\n[Orvane]\r\nBaseOctave = 3\r\n  ; a note\r\n\r\n[Tools]\r\nTool0=Editor;vi"},
        {"deleted section with its comment and blank line",
         [](IniFile& f) { return f.deleteSection("orvane"); },
         "; Lumeno settings\r\n[Tools]\r\nTool0=Editor;vi"},
        {"deleting a missing key changes nothing",
         [](IniFile& f) { return f.deleteKey("Orvane", "Nothing"); }, kCrlfFile},
        {"deleting a missing section changes nothing",
         [](IniFile& f) { return f.deleteSection("Nothing"); }, kCrlfFile},
        {"writing the stored value changes nothing",
         [](IniFile& f) { return f.writeString("Orvane", "RewindAtEnd", "1"); }, kCrlfFile},
    };
    // The file is put back before each case and opened anew, so no case builds on the one before
    // it.
    for (const ChangeCase& c : cases) {
        put(kCrlfFile);
        IniFile file(path);
        EXPECT_TRUE(c.change(file)) << c.name;
        EXPECT_EQ(contents(), c.expected) << c.name;
        EXPECT_EQ(file.text(), c.expected) << c.name;
    }
}

// With no file to copy the style from, lines end in "\n", and the first section gets no blank line
// above it. The second write finds the section and adds to it.
TEST_F(IniFileTest, NewFileGetsItsSectionAndKey) {
    IniFile file(path);
    ASSERT_TRUE(file.writeString("Orvane", "BaseOctave", "2"));
    ASSERT_TRUE(file.writeString("Orvane", "PostRedraws", "0"));
    EXPECT_EQ(contents(), "[Orvane]\nBaseOctave=2\nPostRedraws=0\n");
}

// Look-up stops at the first section of a name, so a key added under the later [a] could not be
// read back.
TEST_F(IniFileTest, NewKeyGoesToTheFirstSectionOfItsName) {
    put("[A]\nx=1\n\n[B]\ny=2\n[a]\nz=3\n");
    IniFile file(path);
    ASSERT_TRUE(file.writeString("a", "w", "4"));
    EXPECT_EQ(contents(), "[A]\nx=1\nw=4\n\n[B]\ny=2\n[a]\nz=3\n");
}

// Look-up takes the first match, so removing just k=1 would bring K=2 to light, and removing just
// the first [A] would make [a] the first section of that name. Deletion therefore takes all
// spellings, and [B] keeps its own k.
TEST_F(IniFileTest, DeletionRemovesEveryCopySoTheNameIsGone) {
    put("[A]\nk=1\nK=2\nother=3\n[B]\nk=4\n[a]\nk=5\nlate=6\n");
    IniFile file(path);
    ASSERT_TRUE(file.deleteKey("A", "k"));
    EXPECT_EQ(file.readString("A", "k"), std::nullopt);   // the second spelling does not show through
    EXPECT_EQ(file.readString("B", "k"), "4");
    ASSERT_TRUE(file.deleteSection("A"));
    EXPECT_EQ(file.readString("A", "late"), std::nullopt);   // neither does the second [a]
    EXPECT_EQ(contents(), "[B]\nk=4\n");
}

// Both objects are opened before the file exists, so second knows nothing of A. Its write has to
// start from what is on disk by then; saving its own old copy would lose A=1.
TEST_F(IniFileTest, ChangesThroughAnotherObjectAreKept) {
    IniFile first(path);
    IniFile second(path);
    ASSERT_TRUE(first.writeString("Orvane", "A", "1"));
    ASSERT_TRUE(second.writeString("Orvane", "B", "2"));
    const IniFile fresh(path);
    EXPECT_EQ(fresh.readString("Orvane", "A"), "1");
    EXPECT_EQ(fresh.readString("Orvane", "B"), "2");
}

struct RefusedCase {
    std::string_view section;
    std::string_view key;
    std::string_view value;
};

// Each name would read back as something else: "a=b" splits at its first equals sign, "[x" looks
// like a header, ";x" is a comment, " padded" loses its blank, and a line break cuts the entry in
// two. A refused write returns false and leaves the file's bytes as they were.
TEST_F(IniFileTest, RefusesNamesAndValuesThatWouldBreakTheFile) {
    put("[Orvane]\nA=1\n");
    const RefusedCase cases[] = {
        {"Orvane", "", "1"},        {"Orvane", "a=b", "1"},   {"Orvane", "[x", "1"},
        {"Orvane", ";x", "1"},      {"Orvane", "a\nb", "1"},  {"Orvane", " padded", "1"},
        {"Orvane", "A", "one\ntwo"}, {"Orvane", "A", "one\rtwo"}, {"", "A", "1"},
        {"a]b", "A", "1"},           {"a\nb", "A", "1"},
    };
    for (const RefusedCase& c : cases) {
        IniFile file(path);
        EXPECT_FALSE(file.writeString(c.section, c.key, c.value)) << c.section << " / " << c.key;
        EXPECT_EQ(contents(), "[Orvane]\nA=1\n");
    }
}

// ---- saving -------------------------------------------------------------------

TEST_F(IniFileTest, SavingLeavesNoTemporaryFile) {
    IniFile file(path);
    ASSERT_TRUE(file.writeString("Orvane", "A", "1"));
    ASSERT_TRUE(file.writeString("Orvane", "A", "2"));
    ASSERT_TRUE(file.deleteKey("Orvane", "A"));
    // The whole folder listing is compared, so a leftover under any name fails the test.
    EXPECT_EQ(folderEntries(), (std::vector<std::string>{"VELMIX.INI"}));
}

// A save that simply renamed a new file over path would replace the link with a plain file and
// could lose the mode 0640. The link has to be resolved first and the mode carried over.
TEST_F(IniFileTest, SavingKeepsTheFileModeAndFollowsALink) {
    fs::create_directory(dir / "real");
    const fs::path target = dir / "real" / "settings.ini";
    put(target, "[Orvane]\nA=1\n");
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink(target, path);

    IniFile file(path);
    ASSERT_TRUE(file.writeString("Orvane", "A", "2"));
    EXPECT_TRUE(fs::is_symlink(path));
    EXPECT_EQ(contents(target), "[Orvane]\nA=2\n");
    EXPECT_EQ(fs::status(target).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// Ways to make a save fail that also hold for root.
enum class Obstacle { TargetIsFolder, FolderIsFile, FileSizeLimit, ReadOnlyFolder };

struct ObstacleCase {
    const char* name;
    Obstacle obstacle;
};

// Every case must end the same way: writeString returns false, text() is what it was before the
// call, an old file keeps its bytes, and the folder holds nothing extra. The first two obstacles
// have no regular file at the target, so there the byte comparison is skipped.
TEST_F(IniFileTest, FailedSaveReturnsFalseAndKeepsTheOldFile) {
    const ObstacleCase cases[] = {
        {"target is a folder", Obstacle::TargetIsFolder},
        {"folder is a file", Obstacle::FolderIsFile},
        {"file size limit (a full disk)", Obstacle::FileSizeLimit},
        {"read-only folder", Obstacle::ReadOnlyFolder},
    };
    const std::string old = "; keep me\n[Orvane]\nA=1\n";
    for (const ObstacleCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.obstacle == Obstacle::ReadOnlyFolder && ::geteuid() == 0) continue;   // root writes anyway
        // All cases share one folder name, so it is emptied and made again each time. This also
        // relies on the read-only case giving the folder its rights back.
        const fs::path folder = dir / "case";
        fs::remove_all(folder);
        fs::create_directory(folder);
        fs::path target = folder / "VELMIX.INI";
        if (c.obstacle == Obstacle::TargetIsFolder) fs::create_directory(target);
        if (c.obstacle == Obstacle::FolderIsFile) {
            put(folder / "plain", "not a folder");
            // A path that goes through a plain file cannot be opened or created by any user, root
            // included.
            target = folder / "plain" / "VELMIX.INI";
        }
        if (c.obstacle == Obstacle::FileSizeLimit || c.obstacle == Obstacle::ReadOnlyFolder) put(target, old);

        IniFile file(target);
        const std::string before = file.text();
        bool written = true;
        if (c.obstacle == Obstacle::FileSizeLimit) {
            rlimit saved{};
            ::getrlimit(RLIMIT_FSIZE, &saved);
            // Only the soft limit is lowered. The hard limit stays as it was, so the process may
            // raise the soft one again. At 16 bytes not even the old 23-byte file could be written
            // anew.
            rlimit small = saved;
            small.rlim_cur = 16;
            // Going over the limit raises SIGXFSZ, which ends the process by default. When it is
            // ignored, the write fails with an error that the save can report.
            auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
            ::setrlimit(RLIMIT_FSIZE, &small);
            written = file.writeString("Orvane", "Longer", "a value well past the sixteen bytes allowed");
            ::setrlimit(RLIMIT_FSIZE, &saved);
            // Limit and handler apply to the whole process, so both are restored before the checks
            // below can print anything.
            std::signal(SIGXFSZ, oldHandler);
        } else if (c.obstacle == Obstacle::ReadOnlyFolder) {
            // Read and execute still allow the old file to be found and read, but no entry can be
            // created, renamed or removed in the folder.
            fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
            written = file.writeString("Orvane", "A", "2");
            fs::permissions(folder, fs::perms::owner_all);
        } else {
            written = file.writeString("Orvane", "A", "2");
        }

        EXPECT_FALSE(written);
        EXPECT_EQ(file.text(), before);   // the object still holds what the file holds
        if (fs::is_regular_file(target)) {
            EXPECT_EQ(contents(target), old);
        }
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(folder)) left.push_back(entry.path().filename().string());
        // Each case leaves exactly one entry: the folder named VELMIX.INI, the file plain, or the
        // old file.
        EXPECT_EQ(left.size(), 1u) << "a temporary file was left behind";
    }
}

// ---- text -----------------------------------------------------------------------

TEST(IniTextTest, ValidUtf8StaysAndAnythingElseIsLatin1) {
    struct Case {
        std::string_view bytes;
        std::string_view utf8;
    };
    // In the Latin-1 rows each byte above 0x7F becomes two: 0xE9 is U+00E9 and is stored as C3 A9.
    // This holds for every such byte of a malformed sequence, so the three bytes of the surrogate
    // turn into six.
    const Case cases[] = {
        {"plain", "plain"},
        {"Caf\xC3\xA9 \xE2\x99\xAF \xF0\x9D\x84\x9E", "Caf\xC3\xA9 \xE2\x99\xAF \xF0\x9D\x84\x9E"},
        {"Caf\xE9", "Caf\xC3\xA9"},
        {"\xC0\xAF", "\xC3\x80\xC2\xAF"},                 // an overlong form is not UTF-8
        {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80"},      // nor is a surrogate
        {"\xC3", "\xC3\x83"},                              // nor a cut sequence
        {"\xFF\xB6", "\xC3\xBF\xC2\xB6"},
    };
    for (const Case& c : cases) EXPECT_EQ(iniTextAsUtf8(c.bytes), c.utf8);
}

// The conversion covers the whole text, not just the changed line: writing BaseOctave also saves
// the untouched WorkFileDir line as UTF-8.
TEST_F(IniFileTest, Latin1FileIsReadAndSavedAsUtf8) {
    put("[Orvane]\nWorkFileDir=/home/jos\xE9/Songs\n");
    IniFile file(path);
    EXPECT_EQ(file.readString("Orvane", "WorkFileDir"), "/home/jos\xC3\xA9/Songs");
    ASSERT_TRUE(file.writeString("Orvane", "BaseOctave", "1"));
    EXPECT_EQ(contents(), "[Orvane]\nWorkFileDir=/home/jos\xC3\xA9/Songs\nBaseOctave=1\n");
}

// If the three mark bytes counted as text, the first line would not start with "[" and the section
// would not be found. They are left out of the look-up but go back in front when the file is
// saved.
TEST_F(IniFileTest, ByteOrderMarkIsSkippedAndKept) {
    put("\xEF\xBB\xBF[Orvane]\nA=1\n");
    IniFile file(path);
    EXPECT_EQ(file.readString("Orvane", "A"), "1");
    ASSERT_TRUE(file.writeString("Orvane", "A", "2"));
    EXPECT_EQ(contents(), "\xEF\xBB\xBF[Orvane]\nA=2\n");
}

}  // namespace
