#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HoldOpen.h"
#include "app/PatchTargets.h"
#include "patch/PatchFile.h"
#include "support/FailingWrites.h"
#include "support/LinkSwap.h"
#include "support/TestSupport.h"
#include "test_payloads.h"

namespace {

class PatchFileTest : public testing::Test {
protected:
    void SetUp() override {
        payload = ResourceBytes(nullptr, kSmallPayloadId);
        ASSERT_EQ(kSmallPayloadSize, payload.size()) << "the test executable lacks its payload";
    }

    // How the file at `path` differs from `bytes`, in one line; "" when it holds exactly them.
    static std::string ContentsDiffer(const std::string& path, const std::string& bytes) {
        std::string now;
        if (!ReadBytes(path, now))
            return "cannot read " + path;
        if (now.size() != bytes.size())
            return path + " holds " + std::to_string(now.size()) + " bytes, not " +
                   std::to_string(bytes.size());
        return now == bytes ? "" : path + " holds other bytes of the same size";
    }

    // `differ` after `prefix`; "" when `differ` is "".
    static std::string Told(const char* prefix, std::string differ) {
        if (!differ.empty())
            differ.insert(0, prefix);
        return differ;
    }

    // Expects the file at `path` to hold exactly `bytes`: one failure, however it differs.
    static void ExpectContents(const std::string& path, const std::string& bytes,
                               const std::string& where) {
        EXPECT_EQ("", ContentsDiffer(path, bytes)) << where;
    }

    ScratchDir dir;
    std::string path = dir / "Li13_01_84.mp3";
    std::string payload;
};

// The unpatched size the tests agree on. It must differ from kSmallPayloadSize: otherwise a
// patched file would pass the size test again, and the second call in ReplacesOnlyAtTheExactSize
// would return 0.
const DWORD kExpected = 3000;

}  // namespace

TEST_F(PatchFileTest, ReplacesOnlyAtTheExactSize) {
    enum Outcome { kUnchanged, kReplaced, kEmptied };
    struct Case {
        std::string before;
        DWORD expectedSize;
        UINT payloadId;
        DWORD payloadSize;
        int result;
        Outcome after;
    } cases[] = {
        {PatternBytes(kExpected + 1, 1), kExpected, kSmallPayloadId, kSmallPayloadSize, -1,
         kUnchanged},
        {PatternBytes(kExpected - 1, 2), kExpected, kSmallPayloadId, kSmallPayloadSize, -1,
         kUnchanged},
        {"", kExpected, kSmallPayloadId, kSmallPayloadSize, -1, kUnchanged},
        {PatternBytes(kExpected, 3), kExpected, kSmallPayloadId, kSmallPayloadSize, 0, kReplaced},
        {std::string(kExpected, '\0'), kExpected, kSmallPayloadId, kSmallPayloadSize, 0, kReplaced},
        // Already patched: it now has the payload's size.
        {ResourceBytes(nullptr, kSmallPayloadId), kExpected, kSmallPayloadId, kSmallPayloadSize, -1,
         kUnchanged},
        // No "BINARY" resource with this ID.
        {PatternBytes(kExpected, 4), kExpected, 101, kSmallPayloadSize, -1, kUnchanged},
        // Only the low 16 bits name the resource.
        {PatternBytes(kExpected, 5), kExpected, 0x10000 | kSmallPayloadId, kSmallPayloadSize, 0,
         kReplaced},
        {PatternBytes(kExpected, 6), kExpected, kSmallPayloadId, 0, 0, kEmptied},
        // Growing as well as shrinking.
        {PatternBytes(200, 7), 200, kSmallPayloadId, kSmallPayloadSize, 0, kReplaced},
        {"", 0, kSmallPayloadId, kSmallPayloadSize, 0, kReplaced},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        const Case& c = cases[i];
        std::string row = "row " + std::to_string(i);
        ASSERT_TRUE(WriteBytes(path, c.before)) << row;
        const std::string& after = c.after == kUnchanged  ? c.before
                                   : c.after == kReplaced ? payload
                                                          : std::string();
        // One failure a row, the first thing that went wrong; what follows from it is not told.
        std::string wrong;
        int result = PatchFile(path.c_str(), c.payloadId, c.expectedSize, c.payloadSize);
        if (result != c.result)
            wrong = "returned " + std::to_string(result) + ", not " + std::to_string(c.result);
        else
            wrong = Told("after the call, ", ContentsDiffer(path, after));
        if (wrong.empty() && c.after == kReplaced) {
            // A second call finds the new size and changes nothing.
            result = PatchFile(path.c_str(), c.payloadId, c.expectedSize, c.payloadSize);
            if (result != -1)
                wrong = "a second call returned " + std::to_string(result) + ", not -1";
            else
                wrong = Told("after a second call, ", ContentsDiffer(path, payload));
        }
        EXPECT_EQ("", wrong) << row;
    }
}

TEST_F(PatchFileTest, SizeOverFourGigabytesIsNotTakenForTheLowBits) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    LARGE_INTEGER end;
    // 4 GiB plus 3000: the high half of the size is 1 and the low half is exactly kExpected, so a
    // comparison of the low 32 bits alone would take the file for an unpatched one.
    end.QuadPart = 0x100000000LL + kExpected;
    ASSERT_TRUE(SetFilePointerEx(h, end, nullptr, FILE_BEGIN));
    ASSERT_TRUE(SetEndOfFile(h));
    CloseHandle(h);
    EXPECT_EQ(-1, PatchFile(path.c_str(), kSmallPayloadId, kExpected, kSmallPayloadSize));
    WIN32_FILE_ATTRIBUTE_DATA data;
    ASSERT_TRUE(GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data));
    EXPECT_EQ(1u, data.nFileSizeHigh);
    EXPECT_EQ(kExpected, data.nFileSizeLow);
}

TEST_F(PatchFileTest, MissingFileIsNotCreated) {
    // The size must be taken through an open that requires the file to exist: an open with
    // modeCreate would leave an empty file behind.
    EXPECT_EQ(-1, PatchFile(path.c_str(), kSmallPayloadId, kExpected, kSmallPayloadSize));
    EXPECT_FALSE(FileExists(path));
}

TEST_F(PatchFileTest, DirectoryAtThePathIsLeftAlone) {
    ASSERT_TRUE(CreateDirectoryA(path.c_str(), nullptr));
    // Size 0 is expected here, so a directory reported as 0 bytes long could not be refused by its
    // size alone.
    EXPECT_EQ(-1, PatchFile(path.c_str(), kSmallPayloadId, 0, kSmallPayloadSize));
    DWORD attributes = GetFileAttributesA(path.c_str());
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, attributes);
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

TEST_F(PatchFileTest, FileHeldOpenByAnotherProcessIsLeftAlone) {
    std::string before = PatternBytes(kExpected, 8);
    // A reader and a writer in turn. The holder itself allows every kind of sharing, so the
    // refusal has to come from PatchFile asking for the file alone.
    for (bool forWriting : {false, true}) {
        ASSERT_TRUE(WriteBytes(path, before));
        {
            OtherProcessHolding holder(path, forWriting);
            ASSERT_TRUE(holder.Holding()) << "writing " << forWriting;
            EXPECT_EQ(-1, PatchFile(path.c_str(), kSmallPayloadId, kExpected, kSmallPayloadSize))
                << "writing " << forWriting << ": the open must share the file with nobody";
        }
        ExpectContents(path, before, "writing " + std::to_string(forWriting));
    }
    // Once let go, the same file is patched: it was the other process that stopped us.
    EXPECT_EQ(0, PatchFile(path.c_str(), kSmallPayloadId, kExpected, kSmallPayloadSize));
    ExpectContents(path, payload, "after release");
}

TEST_F(PatchFileTest, ReadOnlyFileIsLeftAlone) {
    std::string before = PatternBytes(kExpected, 9);
    ASSERT_TRUE(WriteBytes(path, before));
    ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(-1, PatchFile(path.c_str(), kSmallPayloadId, kExpected, kSmallPayloadSize))
        << "a read-only file was written (are the tests running as root?)";
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    ExpectContents(path, before, "read-only");
}

TEST_F(PatchFileTest, RelativePathResolvesAgainstTheCurrentDirectory) {
    char saved[MAX_PATH] = "";
    GetCurrentDirectoryA(sizeof(saved), saved);
    ASSERT_TRUE(SetCurrentDirectoryA(dir.Path().c_str()));
    ASSERT_TRUE(WriteBytes(path, PatternBytes(kExpected, 10)));
    int result = PatchFile("Li13_01_84.mp3", kSmallPayloadId, kExpected, kSmallPayloadSize);
    // The current directory belongs to the whole process, and Windows does not remove a folder
    // that is one, so it is put back before the results are checked.
    SetCurrentDirectoryA(saved);
    EXPECT_EQ(0, result);
    ExpectContents(path, payload, "relative");
}

// A rewrite that the disk cannot take whole must put the old bytes back.
TEST_F(PatchFileTest, FullDiskRestoresTheOldBytes) {
    std::string mount = EnvVar("VESKARN_FULL_DISK");
    if (mount.empty())
        GTEST_SKIP() << "VESKARN_FULL_DISK names no small tmpfs; tools/test.sh's sandbox has one";
    ASSERT_TRUE(FileExists(WindowsPathOf(mount)))
        << "VESKARN_FULL_DISK=" << mount << " does not exist";
    ScratchDir small(WindowsPathOf(mount));
    ULARGE_INTEGER free = {};
    ASSERT_TRUE(GetDiskFreeSpaceExA(small.Path().c_str(), &free, nullptr, nullptr));
    // Free space is measured before the file is made. If the disk could hold all of
    // kLargePayloadSize, the rewrite would succeed and the restore would go untested.
    ASSERT_LT(free.QuadPart, kLargePayloadSize) << "the disk is not small enough to fill";

    std::string target = small / "Sound.txt";
    std::string before = PatternBytes(kExpected, 11);
    ASSERT_TRUE(WriteBytes(target, before));
    EXPECT_EQ(-1, PatchFile(target.c_str(), kLargePayloadId, kExpected, kLargePayloadSize));
    ExpectContents(target, before, "full disk");
}

// Run with a file-size limit below the payload (see tests/CMakeLists.txt): WriteFile then
// reports fewer bytes than asked.
TEST_F(PatchFileTest, FileSizeLimitShortWriteRestoresTheOldBytes) {
    std::string before = PatternBytes(kExpected, 12);
    // The limit has to leave room for these 3000 bytes and still be below kLargePayloadSize, so
    // that only the rewrite is cut short.
    ASSERT_TRUE(WriteBytes(path, before));
    EXPECT_EQ(-1, PatchFile(path.c_str(), kLargePayloadId, kExpected, kLargePayloadSize))
        << "the whole payload was written: is the file-size limit in place?";
    ExpectContents(path, before, "short write");
}

namespace {
// The patcher's own targets that grow, whose rewrite a full disk or a size limit can cut
// short: a player's real file must come back whole at its real size.
std::vector<PatchTarget> GrowingTargets() {
    std::vector<PatchTarget> growing;
    for (const PatchTarget& target : kPatchTargets) {
        // Where the payload is no larger than the file, a disk or limit that lets the old file be
        // made also lets the payload in, so such a target cannot be cut short.
        if (target.payloadSize > target.unpatchedSize)
            growing.push_back(target);
    }
    return growing;
}
}  // namespace

TEST_F(PatchFileTest, FullDiskRestoresARealTargetWhole) {
    std::string mount = EnvVar("VESKARN_FULL_DISK");
    if (mount.empty())
        GTEST_SKIP() << "VESKARN_FULL_DISK names no small tmpfs; tools/test.sh's sandbox has one";
    std::vector<PatchTarget> growing = GrowingTargets();
    ASSERT_FALSE(growing.empty()) << "no target grows, so no full disk can stop one";
    for (const PatchTarget& target : growing) {
        ScratchDir small(WindowsPathOf(mount));
        ULARGE_INTEGER free = {};
        ASSERT_TRUE(GetDiskFreeSpaceExA(small.Path().c_str(), &free, nullptr, nullptr));
        // The free space must lie between the two sizes: at least unpatchedSize + 4096, and less
        // than payloadSize. For a file growing from 1000 to 6000 bytes that means 5096 to 5999;
        // one growing by 4096 bytes or less could not meet both checks.
        ASSERT_GE(free.QuadPart, target.unpatchedSize + 4096)
            << target.relativePath << ": the full disk cannot hold the unpatched file";
        ASSERT_LT(free.QuadPart, target.payloadSize)
            << target.relativePath << ": the full disk holds the whole payload";
        std::string file = small / "target";
        std::string before = PatternBytes(target.unpatchedSize, 13);
        ASSERT_TRUE(WriteBytes(file, before)) << target.relativePath;
        EXPECT_EQ(
            -1, PatchFile(file.c_str(), target.payloadId, target.unpatchedSize, target.payloadSize))
            << target.relativePath;
        ExpectContents(file, before, std::string("full disk, ") + target.relativePath);
    }
}

TEST_F(PatchFileTest, FileSizeLimitShortWriteRestoresARealTargetWhole) {
    std::vector<PatchTarget> growing = GrowingTargets();
    ASSERT_FALSE(growing.empty()) << "no target grows, so no size limit can stop one";
    for (const PatchTarget& target : growing) {
        std::string before = PatternBytes(target.unpatchedSize, 14);
        ASSERT_TRUE(WriteBytes(path, before))
            << target.relativePath << ": the size limit does not let the unpatched file be made";
        EXPECT_EQ(
            -1, PatchFile(path.c_str(), target.payloadId, target.unpatchedSize, target.payloadSize))
            << target.relativePath << ": the whole payload was written: is the limit in place?";
        ExpectContents(path, before, std::string("short write, ") + target.relativePath);
    }
}

// WriteFile refusing outright, for a cause other than a full disk: a failing device, a share
// gone, a file made read-only meanwhile. The old bytes come back through the same handle.
TEST_F(PatchFileTest, WriteErrorRestoresTheOldBytes) {
    const DWORD errors[] = {ERROR_IO_DEVICE, ERROR_NETNAME_DELETED, ERROR_ACCESS_DENIED,
                            ERROR_WRITE_FAULT};
    for (DWORD error : errors) {
        const PatchTarget& target = kPatchTargets[0];
        std::string before = PatternBytes(target.unpatchedSize, 15);
        ASSERT_TRUE(WriteBytes(path, before)) << "error " << error;
        int result = 0;
        int passedOn = 0;
        {
            FailingWrites failing(1, error);
            ASSERT_TRUE(failing.Installed()) << "no WriteFile import to make fail";
            result =
                PatchFile(path.c_str(), target.payloadId, target.unpatchedSize, target.payloadSize);
            passedOn = failing.PassedOn();
        }
        std::string wrong;
        if (result != -1)
            wrong = "returned " + std::to_string(result);
        else if (passedOn != 1)
            wrong = std::to_string(passedOn) + " writes passed on, not the restore's one";
        else
            wrong = ContentsDiffer(path, before);
        EXPECT_EQ("", wrong) << "error " << error;
    }
}

namespace {
// A game folder below a scratch folder, one target in it, and a file outside that a link may
// lead to. Each row sets up its shape, then PatchFile is called as the run calls it.
struct LinkFixture {
    // The initialisers run once, in this order, and copy: a row that later changes game or outside
    // has to set installDir or outsideFile itself where they should follow. Folder names end in a
    // backslash because they are joined by plain concatenation.
    ScratchDir scratch;
    std::string game = scratch / "Game\\";
    std::string outside = scratch / "Outside\\";
    std::string installDir = game;                   // what AppPath holds
    std::string relative = "Sound\\Li13_01_84.mp3";  // as the target list names it
    std::string outsideFile = outside + "Li13_01_84.mp3";
    std::string currentDir;  // the run's, when not empty
};

// Makes the target a plain file of `bytes` below the game folder.
bool PlainTarget(LinkFixture& f, const std::string& bytes) {
    return MakeDirs(f.game + "Sound") && WriteBytes(f.game + f.relative, bytes);
}
}  // namespace

TEST_F(PatchFileTest, OnlyTheFileBelowTheGameFolderIsRewritten) {
    struct Case {
        const char* shape;
        bool (*setUp)(LinkFixture&, const std::string& bytes);
        bool patches;  // else -1, and the outside file keeps its bytes
    } cases[] = {
        {"no link", PlainTarget, true},
        {"the folder and the file named in another letter case on disk",
         [](LinkFixture& f, const std::string& bytes) {
             f.installDir = f.scratch / "game\\";
             return MakeDirs(f.game + "SOUND") &&
                    WriteBytes(f.game + "SOUND\\LI13_01_84.MP3", bytes);
         },
         true},
        {"a Cyrillic game folder, AppPath in capitals",
         [](LinkFixture& f, const std::string& bytes) {
             f.game = f.scratch / "Вескарн\\";
             f.installDir = f.scratch / "ВЕСКАРН\\";
             return PlainTarget(f, bytes);
         },
         true},
        {"the game folder reached through a symbolic link",
         [](LinkFixture& f, const std::string& bytes) {
             f.installDir = f.scratch / "Link\\";
             return PlainTarget(f, bytes) &&
                    MakeSymbolicLink(f.scratch / "Game", f.scratch / "Link");
         },
         true},
        {"the game folder in its 8.3 name, with .\\ parts",
         [](LinkFixture& f, const std::string& bytes) {
             f.game = f.scratch / "Game folder of a long name\\";
             if (!PlainTarget(f, bytes))
                 return false;
             char shortName[MAX_PATH] = "";
             DWORD n = GetShortPathNameA(f.game.c_str(), shortName, sizeof(shortName));
             f.installDir = std::string(shortName, n) + ".\\";
             return n > 0 && n < sizeof(shortName) && f.installDir.find(' ') == std::string::npos;
         },
         true},
        {"an empty AppPath: the current folder",
         [](LinkFixture& f, const std::string& bytes) {
             f.installDir = "";
             f.currentDir = f.game;
             return PlainTarget(f, bytes);
         },
         true},
        {"the target a hard link to an outside file",
         [](LinkFixture& f, const std::string& bytes) {
             return MakeDirs(f.outside) && WriteBytes(f.outsideFile, bytes) &&
                    MakeDirs(f.game + "Sound") &&
                    CreateHardLinkA((f.game + f.relative).c_str(), f.outsideFile.c_str(), nullptr);
         },
         false},
        {"the target a symbolic link to an outside file",
         [](LinkFixture& f, const std::string& bytes) {
             return MakeDirs(f.outside) && WriteBytes(f.outsideFile, bytes) &&
                    MakeDirs(f.game + "Sound") &&
                    MakeSymbolicLink(f.outsideFile, f.game + f.relative);
         },
         false},
        {"the target a relative symbolic link to an outside file",
         [](LinkFixture& f, const std::string& bytes) {
             return MakeDirs(f.outside) && WriteBytes(f.outsideFile, bytes) &&
                    MakeDirs(f.game + "Sound") &&
                    MakeSymbolicLink("..\\..\\Outside\\Li13_01_84.mp3", f.game + f.relative);
         },
         false},
        {"Sound a symbolic link to an outside folder",
         [](LinkFixture& f, const std::string& bytes) {
             f.outsideFile = f.outside + f.relative;
             return MakeDirs(f.outside + "Sound") && WriteBytes(f.outsideFile, bytes) &&
                    MakeDirs(f.game) && MakeSymbolicLink(f.outside + "Sound", f.game + "Sound");
         },
         false},
        {"Sound a symbolic link to a folder beside the game's whose name begins with its own",
         [](LinkFixture& f, const std::string& bytes) {
             std::string beside = f.scratch / "Game2\\Sound";
             f.outsideFile = beside + "\\Li13_01_84.mp3";
             return MakeDirs(beside) && WriteBytes(f.outsideFile, bytes) && MakeDirs(f.game) &&
                    MakeSymbolicLink(beside, f.game + "Sound");
         },
         false},
        // The ANSI code page writes both Ω and Σ as '?': read as text, the outside folder's
        // final path would begin with the game folder's.
        {"a game folder named with an Omega, reached through a link, whose Sound leads to an "
         "outside one named with a Sigma",
         [](LinkFixture& f, const std::string& bytes) {
             std::wstring scratch = WideOf(f.scratch.Path());
             std::wstring game = scratch + L"\x03A9game";
             std::wstring outside = scratch + L"\x03A3game";
             f.installDir = f.scratch / "Game\\";
             f.outsideFile = f.installDir + f.relative;  // through the links
             HANDLE h = INVALID_HANDLE_VALUE;
             bool made = CreateDirectoryW(game.c_str(), nullptr) &&
                         CreateDirectoryW(outside.c_str(), nullptr) &&
                         CreateDirectoryW((outside + L"\\Sound").c_str(), nullptr) &&
                         (h = CreateFileW((outside + L"\\Sound\\Li13_01_84.mp3").c_str(),
                                          GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                          FILE_ATTRIBUTE_NORMAL, nullptr)) != INVALID_HANDLE_VALUE;
             DWORD written = 0;
             made =
                 made &&
                 WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                 written == bytes.size();
             if (h != INVALID_HANDLE_VALUE)
                 CloseHandle(h);
             return made && MakeSymbolicLinkW(outside + L"\\Sound", game + L"\\Sound") &&
                    MakeSymbolicLinkW(game, scratch + L"Game");
         },
         false},
        {"Sound a symbolic link to Data\\Sound inside the game folder",
         [](LinkFixture& f, const std::string& bytes) {
             return MakeDirs(f.game + "Data\\Sound") &&
                    WriteBytes(f.game + "Data\\Sound\\Li13_01_84.mp3", bytes) &&
                    MakeSymbolicLink(f.game + "Data\\Sound", f.game + "Sound");
         },
         true},
        {"the target a relative symbolic link to a file deeper in the game folder",
         [](LinkFixture& f, const std::string& bytes) {
             return MakeDirs(f.game + "Sound\\Old\\Mono") &&
                    WriteBytes(f.game + "Sound\\Old\\Mono\\Li13.mp3", bytes) &&
                    MakeSymbolicLink("Old\\Mono\\Li13.mp3", f.game + f.relative);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shape);
        LinkFixture f;
        std::string before = PatternBytes(kExpected, 20);
        ASSERT_TRUE(c.setUp(f, before)) << "cannot make the shape";
        std::string path = f.installDir + f.relative;
        char saved[MAX_PATH] = "";
        GetCurrentDirectoryA(sizeof(saved), saved);
        if (!f.currentDir.empty()) {
            ASSERT_TRUE(SetCurrentDirectoryA(f.currentDir.c_str()));
        }
        int result = -2;
        {
            CGameFolder folder(f.installDir.c_str());
            result =
                PatchFile(path.c_str(), kSmallPayloadId, kExpected, kSmallPayloadSize, &folder);
        }
        SetCurrentDirectoryA(saved);
        // One failure a row, the first thing that went wrong.
        std::string wrong;
        if (result != (c.patches ? 0 : -1))
            wrong = "returned " + std::to_string(result);
        else if (c.patches)
            wrong = ContentsDiffer(f.currentDir + path, payload);
        else
            wrong = Told("the file outside: ", ContentsDiffer(f.outsideFile, before));
        if (wrong.empty() && !c.patches) {
            // Without the game folder the size is the only test, as it always was.
            result = PatchFile(path.c_str(), kSmallPayloadId, kExpected, kSmallPayloadSize);
            if (result != 0)
                wrong = "a call without the folder returned " + std::to_string(result);
            else
                wrong = Told("after a call without the folder, ",
                             ContentsDiffer(f.outsideFile, payload));
        }
        EXPECT_EQ("", wrong);
    }
}

// Someone who can write the game folder swaps a link in after the size check: the swap is made
// at the payload lookup, between the two opens.
TEST_F(PatchFileTest, LinkSwappedInAfterTheSizeCheckIsNotWritten) {
    const struct {
        const char* shape;
        bool inside;  // the link leads to a file in the game folder, else outside it
        // The result turns on the second open: a file of 3001 bytes is refused though the link
        // stays inside, so the size has to be taken again from the file about to be written.
        DWORD size;   // of the file it leads to
        bool withFolder;
        int result;
    } cases[] = {
        {"to an outside file of the unpatched size", false, kExpected, true, -1},
        {"to a file in the folder of another size", true, kExpected + 1, true, -1},
        {"to a file in the folder of the unpatched size", true, kExpected, true, 0},
        // The size is the only test without the folder: what the check is there to stop.
        {"to an outside file, with the size alone", false, kExpected, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shape);
        LinkFixture f;
        std::string before = PatternBytes(kExpected, 21);
        std::string otherBefore = PatternBytes(c.size, 22);
        ASSERT_TRUE(PlainTarget(f, before));
        std::string other = c.inside ? f.game + "Other.mp3" : f.outsideFile;
        ASSERT_TRUE(MakeDirs(f.outside) && WriteBytes(other, otherBefore));
        std::string path = f.installDir + f.relative;
        CGameFolder folder(f.installDir.c_str());
        int result = -2;
        int written = -1;
        {
            // At PatchFile's FindResourceA call the file at path is moved aside under the added
            // ending ".moved", and a link to other takes its name. The first open has then seen
            // 3000 bytes; the second meets the link.
            LinkSwap swap(path, other);
            ASSERT_TRUE(swap.Installed()) << "no FindResourceA import to swap the link at";
            FailingWrites counted(0, 0);
            ASSERT_TRUE(counted.Installed());
            result = PatchFile(path.c_str(), kSmallPayloadId, kExpected, kSmallPayloadSize,
                               c.withFolder ? &folder : nullptr);
            written = counted.PassedOn();
            ASSERT_TRUE(LinkSwap::Swapped()) << "the link was not swapped in";
        }
        EXPECT_EQ(c.result, result);
        // Holds in all rows, even where the patch succeeds: the write goes through the name, which
        // now leads to other.
        ExpectContents(path + ".moved", before, "the game's own file, moved aside");
        if (c.result == 0) {
            ExpectContents(other, payload, "the file the link leads to");
        } else {
            // The bytes alone would not show a write that was undone afterwards, so the count has
            // to be 0.
            EXPECT_EQ(0, written) << "a write went through the swapped name";
            ExpectContents(other, otherBefore, "the file the link leads to");
        }
    }
}

namespace {
// Stands in for GetFinalPathNameByHandleA: what the system would say of a handle.
std::string g_folderFinalPath;
std::string g_fileFinalPath;
// Tells FakeFinalPath which handle is the file's. It is set after the CGameFolder is built and the
// file is open, and cleared before the file is closed.
HANDLE g_fileHandle = nullptr;

DWORD WINAPI FakeFinalPath(HANDLE handle, LPSTR buffer, DWORD size, DWORD) {
    // The folder is opened by CGameFolder itself: any handle but the file's is the folder's.
    const std::string& path = handle == g_fileHandle ? g_fileFinalPath : g_folderFinalPath;
    auto length = static_cast<DWORD>(path.size());
    if (length + 1 > size)
        return length + 1;
    memcpy(buffer, path.c_str(), path.size() + 1);
    return length;
}

// Whether `folder` takes `file` for its own, asked on a handle of it that the stand-in above
// knows for the file's.
bool FolderHolds(const CGameFolder& folder, const std::string& file) {
    HANDLE h = CreateFileA(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        ADD_FAILURE() << "cannot open " << file;
        return false;
    }
    g_fileHandle = h;
    bool holds = folder.Holds(h);
    g_fileHandle = nullptr;
    CloseHandle(h);
    return holds;
}
}  // namespace

namespace {
// Stands in for GetFileInformationByHandleEx: FileStandardInfo with this link count, FALSE for
// any other class or when the count is 0.
DWORD g_linkCount = 0;

BOOL WINAPI FakeFileInformation(HANDLE, FILE_INFO_BY_HANDLE_CLASS infoClass, LPVOID buffer,
                                DWORD size) {
    if (infoClass != FileStandardInfo || size != sizeof(FILE_STANDARD_INFO) || g_linkCount == 0)
        return FALSE;
    FILE_STANDARD_INFO info = {};
    info.NumberOfLinks = g_linkCount;
    memcpy(buffer, &info, sizeof(info));
    return TRUE;
}
}  // namespace

// The file below the folder must have one name, as FileStandardInfo counts them; a count that
// cannot be read, the function missing included, refuses it.
TEST_F(PatchFileTest, OnlyAFileOfOneNameIsTheFolders) {
    const std::string folder = "\\\\?\\C:\\Games\\Veskarn";
    g_folderFinalPath = folder;
    g_fileFinalPath = folder + "\\Sound\\x.mp3";
    const struct {
        const char* shape;
        GetFileInformationByHandleExFn getFileInformationEx;
        DWORD links;
        bool holds;
    } cases[] = {
        {"one name", FakeFileInformation, 1, true},
        {"two names", FakeFileInformation, 2, false},
        {"the count not read", FakeFileInformation, 0, false},
        {"no GetFileInformationByHandleEx", nullptr, 1, false},
    };
    ScratchDir here;
    std::string file = here / "x.mp3";
    ASSERT_TRUE(WriteBytes(file, "x"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shape);
        g_linkCount = c.links;
        CGameFolder gameFolder(here.Path().c_str(), FakeFinalPath, c.getFileInformationEx);
        EXPECT_EQ(c.holds, FolderHolds(gameFolder, file));
    }
}

// Where the final paths are longer than the buffers, or hold a name the code page cannot write,
// nothing is taken as the folder's; without the function (before Vista) the size alone decides.
TEST_F(PatchFileTest, FinalPathsTheCheckCannotReadRefuseTheFile) {
    const DWORD max = CGameFolder::kMaxFinalPath;
    const std::string folder = "\\\\?\\C:\\Games\\Veskarn";
    const struct {
        const char* shape;
        std::string folderPath;
        std::string filePath;
        bool holds;
    } cases[] = {
        {"a file below the folder", folder, folder + "\\Sound\\x.mp3", true},
        {"a file below a drive's root", "\\\\?\\C:\\", "\\\\?\\C:\\Sound\\x.mp3", true},
        {"the folder itself", folder, folder + "\\", false},
        {"a file beside the folder", folder, folder + "2\\Sound\\x.mp3", false},
        {"a file of the longest final path read", folder,
         folder + "\\" + std::string(max - 1 - folder.size() - 1, 'a'), true},
        {"a file's final path one byte too long", folder,
         folder + "\\" + std::string(max - folder.size() - 1, 'a'), false},
        {"the folder's final path too long to end in a backslash", std::string(max - 1, 'f'),
         std::string(max - 1, 'f') + "\\x", false},
        {"a name the code page cannot write, in the folder", "\\\\?\\C:\\?game",
         "\\\\?\\C:\\?game\\x", false},
        {"a name the code page cannot write, below it", folder, folder + "\\?\\x.mp3", false},
    };
    ScratchDir here;
    std::string file = here / "x.mp3";
    ASSERT_TRUE(WriteBytes(file, "x"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shape);
        g_folderFinalPath = c.folderPath;
        g_fileFinalPath = c.filePath;
        CGameFolder gameFolder(here.Path().c_str(), FakeFinalPath);
        EXPECT_EQ(c.holds, FolderHolds(gameFolder, file));
    }

    // An AppPath longer than any final path names no folder, and is not copied past its buffer.
    std::string deep = "C:\\" + std::string(2 * max, 'd') + "\\";
    g_folderFinalPath = folder;
    g_fileFinalPath = folder + "\\x.mp3";
    CGameFolder tooDeep(deep.c_str(), FakeFinalPath);
    EXPECT_FALSE(FolderHolds(tooDeep, file)) << "an AppPath of " << deep.size() << " bytes";

    // Without the function every file is the folder's, even one it cannot name.
    CGameFolder sizeOnly(here.Path().c_str(), nullptr);
    HANDLE h = CreateFileA(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    EXPECT_TRUE(sizeOnly.Holds(h)) << "before Vista the size is the only test";
    CloseHandle(h);
    ASSERT_TRUE(WriteBytes(path, PatternBytes(kExpected, 23)));
    EXPECT_EQ(0, PatchFile(path.c_str(), kSmallPayloadId, kExpected, kSmallPayloadSize, &sizeOnly));
    ExpectContents(path, payload, "size only");
}
