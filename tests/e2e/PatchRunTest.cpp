// The patcher started as a player starts it, against an installation in this Wine prefix.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BoxProbe.h"
#include "app/Messages.h"
#include "support/ProcessKeys.h"
#include "support/TestSupport.h"

namespace {

const char kGameKey[] = "SOFTWARE\\Brask\\Veskarn";

// What the game's installer leaves, and what the patch puts in its place.
struct Target {
    const char* relativePath;
    DWORD unpatchedSize;
    const char* payloadFile;  // in the build's resources folder
    DWORD payloadSize;
};
const Target kTargets[] = {
    {"Sound\\Li13_01_84.mp3", 47889, "Li13_01_84.mp3", 16196},
    {"Sound\\Sc1Gen_09.mp3", 22849, "Sc1Gen_09.mp3", 7837},
    {"Models\\Sound.txt", 83730, "Sound.txt", 129099},
};

// The run creates the whole path volatile, so the vendor's key goes too.
void DeleteGameKey() {
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Brask");
}

class PatchRunTest : public testing::Test {
protected:
    PatchRunTest() { DeleteGameKey(); }
    ~PatchRunTest() override { DeleteGameKey(); }

    // An unpatched game below `folder` (relative to the scratch folder, with a trailing
    // backslash): every target at its unpatched size, with contents of its own.
    std::string MakeInstallation(const std::string& folder) {
        std::string dir = scratch / folder;
        for (size_t i = 0; i < 3; ++i) {
            std::string path = dir + kTargets[i].relativePath;
            MakeDirs(path.substr(0, path.rfind('\\')));
            original[i] = PatternBytes(kTargets[i].unpatchedSize, static_cast<unsigned>(i + 1));
            EXPECT_TRUE(WriteBytes(path, original[i])) << path;
        }
        return dir;
    }

    // AppPath written with these exact bytes under the game's key.
    void SetAppPath(const std::string& bytes, DWORD type = REG_SZ) {
        HKEY key = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, kGameKey, 0, nullptr, 0,
                                                 KEY_ALL_ACCESS, nullptr, &key, nullptr));
        ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, "AppPath", 0, type,
                                                reinterpret_cast<const BYTE*>(bytes.data()),
                                                static_cast<DWORD>(bytes.size())));
        RegCloseKey(key);
    }
    void SetAppPathText(const std::string& text) { SetAppPath(text + std::string(1, '\0')); }

    // The same folder named by exactly `length` characters: "dir\.\.\" and, for an odd
    // count, one doubled backslash, which the system folds back into one.
    static std::string PaddedTo(const std::string& dir, size_t length) {
        std::string padded = dir;
        if ((length - padded.size()) % 2 == 1)
            padded += "\\";
        while (padded.size() < length)
            padded += ".\\";
        EXPECT_EQ(length, padded.size());
        return padded;
    }

    // Starts the patcher, answers its box and checks what every run shows: one box, exit 0.
    MessageBoxView Run(const std::string& arguments = std::string(), const char* currentDir = nullptr) {
        std::string exe = WindowsPathOf(EnvVar("VESKARN_PATCH_EXE"));
        keyOpenDuringBox = false;
        ProbedRun run = RunAndAnswer("\"" + exe + "\"" + arguments, currentDir, 60000,
                                     [this](const MessageBoxView&, const PROCESS_INFORMATION& process) {
                                         for (const std::wstring& name : OpenKeyNames(process.dwProcessId))
                                             if (_wcsicmp(name.c_str(), L"\\REGISTRY\\MACHINE\\SOFTWARE\\Brask\\Veskarn") == 0)
                                                 keyOpenDuringBox = true;
                                     });
        EXPECT_TRUE(run.started) << "cannot start " << exe << ", error " << run.startError;
        EXPECT_EQ("", run.problem);
        EXPECT_EQ(1u, run.boxes.size()) << "the run must show exactly one message box";
        EXPECT_TRUE(run.exited);
        EXPECT_EQ(0u, run.exitCode);
        return run.boxes.empty() ? MessageBoxView() : run.boxes.front();
    }

    // The run still holds the game's key while the success box shows...
    void ExpectSuccessBox(const MessageBoxView& box) {
        EXPECT_EQ(VESKARN_SUCCESS_CAPTION, box.caption);
        EXPECT_EQ(VESKARN_SUCCESS_TEXT, box.text);
        EXPECT_FALSE(box.hasIcon) << "the success box shows no icon";
        EXPECT_TRUE(keyOpenDuringBox) << "the key was closed before the success box";
    }

    // ...and has closed it before the failure box.
    void ExpectFailureBox(const MessageBoxView& box) {
        EXPECT_EQ(VESKARN_FAILURE_CAPTION, box.caption);
        EXPECT_EQ(VESKARN_FAILURE_TEXT, box.text);
        EXPECT_TRUE(box.hasIcon) << "the failure box shows the warning icon";
        EXPECT_FALSE(keyOpenDuringBox) << "the key was still open during the failure box";
    }

    // Target i (0-based) below `dir` holds its payload when `patched[i]`, else what
    // MakeInstallation put there.
    void ExpectTargets(const std::string& dir, std::initializer_list<bool> patched) {
        size_t i = 0;
        for (bool isPatched : patched) {
            std::string now;
            ASSERT_TRUE(ReadBytes(dir + kTargets[i].relativePath, now)) << "target " << i + 1;
            if (isPatched) {
                std::string payload;
                ASSERT_TRUE(ReadBytes(WindowsPathOf(EnvVar("VESKARN_RESOURCE_DIR") + "/" +
                                                    kTargets[i].payloadFile), payload));
                ASSERT_EQ(kTargets[i].payloadSize, payload.size());
                EXPECT_EQ(payload.size(), now.size()) << "target " << i + 1;
                EXPECT_TRUE(now == payload) << "target " << i + 1 << " is not its payload";
            } else {
                EXPECT_TRUE(now == original[i]) << "target " << i + 1 << " was changed";
            }
            ++i;
        }
    }
    void ExpectUntouched(const std::string& dir) { ExpectTargets(dir, {false, false, false}); }
    void ExpectPatched(const std::string& dir) { ExpectTargets(dir, {true, true, true}); }

    ScratchDir scratch;
    std::string original[3];
    bool keyOpenDuringBox = false;
};

}  // namespace

TEST_F(PatchRunTest, NoKeyGivesTheFailureBoxAndLeavesAnEmptyVolatileKey) {
    ExpectFailureBox(Run());
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, kGameKey, 0, KEY_ALL_ACCESS, &key))
        << "the run creates the key";
    DWORD values = 99;
    EXPECT_EQ(ERROR_SUCCESS, RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                              &values, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(0u, values) << "no value is ever written";
    HKEY child = nullptr;
    EXPECT_EQ(ERROR_CHILD_MUST_BE_VOLATILE,
              RegCreateKeyExA(key, "Lasting", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                              nullptr, &child, nullptr))
        << "the created key must be volatile";
    RegCloseKey(key);

    // A later run opens that empty key and fails the same way.
    ExpectFailureBox(Run());
}

TEST_F(PatchRunTest, NoAppPathValueGivesTheFailureBox) {
    std::string dir = MakeInstallation("Game\\");
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, kGameKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                                             nullptr, &key, nullptr));
    RegSetValueExA(key, "InstallDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(dir.c_str()),
                   static_cast<DWORD>(dir.size() + 1));
    RegCloseKey(key);
    ExpectFailureBox(Run());
    ExpectUntouched(dir);
}

TEST_F(PatchRunTest, AppPathTooLongForTheBufferGivesTheFailureBox) {
    // 200 characters and the terminator: one byte more than the patcher reads.
    std::string dir = MakeInstallation("Game\\");
    SetAppPathText(PaddedTo(dir, 200));
    ExpectFailureBox(Run());
    ExpectUntouched(dir);
}

TEST_F(PatchRunTest, AppPathWithoutTrailingBackslashGivesTheFailureBox) {
    std::string dir = MakeInstallation("Game\\");
    SetAppPathText(dir.substr(0, dir.size() - 1));
    ExpectFailureBox(Run());
    ExpectUntouched(dir);
}

TEST_F(PatchRunTest, UnpatchedInstallationIsPatchedAndASecondRunWritesNothing) {
    std::string dir = MakeInstallation("Game\\");
    SetAppPathText(dir);
    ExpectSuccessBox(Run());
    ExpectPatched(dir);

    WIN32_FILE_ATTRIBUTE_DATA before[3];
    for (size_t i = 0; i < 3; ++i)
        ASSERT_TRUE(GetFileAttributesExA((dir + kTargets[i].relativePath).c_str(), GetFileExInfoStandard, &before[i]));
    Sleep(20);
    ExpectFailureBox(Run());
    ExpectPatched(dir);
    for (size_t i = 0; i < 3; ++i) {
        WIN32_FILE_ATTRIBUTE_DATA after;
        ASSERT_TRUE(GetFileAttributesExA((dir + kTargets[i].relativePath).c_str(), GetFileExInfoStandard, &after));
        EXPECT_EQ(0, CompareFileTime(&before[i].ftLastWriteTime, &after.ftLastWriteTime))
            << "target " << i + 1 << " was written by the second run";
    }
}

TEST_F(PatchRunTest, CommandLineArgumentsChangeNothing) {
    for (const char* arguments : {" /S", " --force \"C:\\elsewhere\\\" -h", " /?"}) {
        std::string dir = MakeInstallation(std::string("Game") + std::to_string(strlen(arguments)) + "\\");
        SetAppPathText(dir);
        ExpectSuccessBox(Run(arguments));
        ExpectPatched(dir);
        ExpectFailureBox(Run(arguments));
    }
}

TEST_F(PatchRunTest, WrongSizeAtATargetStopsTheRunThereAndLaterRunsStopAtTheFirst) {
    struct Case {
        size_t wrong;  // 0-based target of the wrong size
        std::initializer_list<bool> patched;
    } cases[] = {
        {0, {false, false, false}},
        {1, {true, false, false}},
        {2, {true, true, false}},
    };
    for (size_t row = 0; row < sizeof(cases) / sizeof(cases[0]); ++row) {
        SCOPED_TRACE("row " + std::to_string(row));
        std::string dir = MakeInstallation("Game" + std::to_string(row) + "\\");
        std::string path = dir + kTargets[cases[row].wrong].relativePath;
        original[cases[row].wrong] += "x";
        ASSERT_TRUE(WriteBytes(path, original[cases[row].wrong]));
        SetAppPathText(dir);
        ExpectFailureBox(Run());
        ExpectTargets(dir, cases[row].patched);

        if (cases[row].wrong == 0)
            continue;
        // Mending the size does not finish a partial patch: target 1 no longer matches.
        original[cases[row].wrong].pop_back();
        ASSERT_TRUE(WriteBytes(path, original[cases[row].wrong]));
        ExpectFailureBox(Run());
        ExpectTargets(dir, cases[row].patched);
    }
}

TEST_F(PatchRunTest, InstallFolderWithCyrillicLettersAndSpaces) {
    std::string dir = MakeInstallation("Мои игры\\Вескарн 1.0\\");
    SetAppPathText(dir);
    ExpectSuccessBox(Run());
    ExpectPatched(dir);
}

TEST_F(PatchRunTest, AppPathOfTheLongestLengthTheBufferTakesWorks) {
    std::string dir = MakeInstallation("Game\\");
    SetAppPathText(PaddedTo(dir, 199));
    ExpectSuccessBox(Run());
    ExpectPatched(dir);
}

TEST_F(PatchRunTest, EmptyAppPathLooksInTheCurrentDirectory) {
    std::string dir = MakeInstallation("Game\\");
    SetAppPathText("");
    ExpectSuccessBox(Run(std::string(), dir.c_str()));
    ExpectPatched(dir);
}

TEST_F(PatchRunTest, ReadOnlyTargetStopsTheRunWithTheTargetsBeforeItPatched) {
    std::string dir = MakeInstallation("Game\\");
    std::string third = dir + kTargets[2].relativePath;
    ASSERT_TRUE(SetFileAttributesA(third.c_str(), FILE_ATTRIBUTE_READONLY));
    SetAppPathText(dir);
    ExpectFailureBox(Run());
    SetFileAttributesA(third.c_str(), FILE_ATTRIBUTE_NORMAL);
    ExpectTargets(dir, {true, true, false});
}
