// The patcher started as a player starts it, against an installation in this Wine prefix.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BoxProbe.h"
#include "app/Messages.h"
#include "support/TestSupport.h"

namespace {

const char kGameKey[] = "SOFTWARE\\Brask\\Veskarn";

struct Target {
    const char* relativePath;
    DWORD unpatchedSize;
};
const Target kTargets[] = {
    {"Sound\\Li13_01_84.mp3", 47889},
    {"Sound\\Sc1Gen_09.mp3", 22849},
    {"Models\\Sound.txt", 83730},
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
        ProbedRun run = RunAndAnswer("\"" + exe + "\"" + arguments, currentDir);
        EXPECT_TRUE(run.started) << "cannot start " << exe << ", error " << run.startError;
        EXPECT_EQ("", run.problem);
        EXPECT_EQ(1u, run.boxes.size()) << "the run must show exactly one message box";
        EXPECT_TRUE(run.exited);
        EXPECT_EQ(0u, run.exitCode);
        return run.boxes.empty() ? MessageBoxView() : run.boxes.front();
    }

    static void ExpectFailureBox(const MessageBoxView& box) {
        EXPECT_EQ(VESKARN_FAILURE_CAPTION, box.caption);
        EXPECT_EQ(VESKARN_FAILURE_TEXT, box.text);
        EXPECT_TRUE(box.hasIcon) << "the failure box shows the warning icon";
    }

    // Each target at `dir` still holds what MakeInstallation put there.
    void ExpectUntouched(const std::string& dir) {
        for (size_t i = 0; i < 3; ++i) {
            std::string now;
            ASSERT_TRUE(ReadBytes(dir + kTargets[i].relativePath, now)) << "target " << i + 1;
            EXPECT_TRUE(now == original[i]) << "target " << i + 1 << " was changed";
        }
    }

    ScratchDir scratch;
    std::string original[3];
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

TEST_F(PatchRunTest, CommandLineArgumentsChangeNothing) {
    std::string dir = MakeInstallation("Game\\");
    SetAppPathText(dir);
    for (const char* arguments : {"", " /S", " --force \"C:\\elsewhere\\\" -h"}) {
        ExpectFailureBox(Run(arguments));
        ExpectUntouched(dir);
    }
}

TEST_F(PatchRunTest, UnpatchedInstallationWithoutPayloadsIsLeftUnchanged) {
    std::string dir = MakeInstallation("Game\\");
    SetAppPathText(dir);
    ExpectFailureBox(Run());
    ExpectUntouched(dir);
}

TEST_F(PatchRunTest, EmptyAppPathLooksInTheCurrentDirectory) {
    std::string dir = MakeInstallation("Game\\");
    SetAppPathText("");
    ExpectFailureBox(Run(std::string(), dir.c_str()));
    ExpectUntouched(dir);
}
