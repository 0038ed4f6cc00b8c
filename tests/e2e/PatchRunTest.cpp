// The patcher started as a player starts it, against an installation in this Wine prefix.
// The tests run in a 32-bit prefix and in a 64-bit one (VESKARN_WINE_ARCH), where the patcher,
// a 32-bit program, sees the registry's 32-bit view.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BoxProbe.h"
#include "RelayTrace.h"
#include "support/ProcessKeys.h"
#include "support/TestSupport.h"

namespace {

const char kGameKey[] = "SOFTWARE\\Brask\\Veskarn";

// What the boxes must say, held here rather than taken from the program.
const wchar_t kSuccessCaption[] = L"Все отлично!";
const wchar_t kSuccessText[] = L"Установленная версия игры 'Вескарн' успешно исправлена.";
const wchar_t kFailureCaption[] = L"Ошибка!";
const wchar_t kFailureText[] = L"Либо игра не установлена, либо уже исправлена.";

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
const size_t kTargetCount = sizeof(kTargets) / sizeof(kTargets[0]);

bool InWow64() {
    BOOL wow64 = FALSE;
    return IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

// The registry as a 32-bit installer writes it, and as the patcher must read it. On 32-bit
// Windows both flags are ignored, and there is one view only.
const REGSAM kView32 = KEY_WOW64_32KEY;
const REGSAM kView64 = KEY_WOW64_64KEY;

// The run creates the whole path volatile, so the vendor's key goes too, in both views.
void DeleteGameKey() {
    for (REGSAM view : {kView32, kView64}) {
        HKEY software = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, KEY_ALL_ACCESS | view, &software) ==
            ERROR_SUCCESS) {
            RegDeleteTreeA(software, "Brask");
            RegCloseKey(software);
        }
    }
}

// AppPath written with these exact bytes under the game's key in one view.
void WriteAppPath(REGSAM view, const std::string& bytes, DWORD type = REG_SZ) {
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, kGameKey, 0, nullptr, 0,
                                             KEY_ALL_ACCESS | view, nullptr, &key, nullptr));
    ASSERT_EQ(ERROR_SUCCESS,
              RegSetValueExA(key, "AppPath", 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                             static_cast<DWORD>(bytes.size())));
    RegCloseKey(key);
}

// The bytes of AppPath in one view; "(absent)" when there is no such value.
std::string ReadAppPath(REGSAM view) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kGameKey, 0, KEY_READ | view, &key) != ERROR_SUCCESS)
        return "(absent)";
    BYTE data[1024];
    DWORD size = sizeof(data);
    LONG status = RegQueryValueExA(key, "AppPath", nullptr, nullptr, data, &size);
    RegCloseKey(key);
    return status == ERROR_SUCCESS ? std::string(reinterpret_cast<const char*>(data), size)
                                   : "(absent)";
}

// Wine's relay trace of each run logs these calls with their arguments (RelayTrace.h).
class RelayEnvironment : public testing::Environment {
public:
    void SetUp() override {
        HKEY key = nullptr;
        ASSERT_EQ(ERROR_SUCCESS,
                  RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Wine\\Debug", 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &key, nullptr));
        const char include[] =
            "user32.MessageBoxA;advapi32.RegCreateKeyExA;"
            "KERNEL32.CreateFileA;KERNEL32.WriteFile;KERNEL32.CloseHandle;"
            "KERNEL32.SetDefaultDllDirectories;KERNELBASE.SetDefaultDllDirectories;"
            "KERNEL32.SetDllDirectoryA;KERNELBASE.SetDllDirectoryA";
        ASSERT_EQ(ERROR_SUCCESS,
                  RegSetValueExA(key, "RelayInclude", 0, REG_SZ,
                                 reinterpret_cast<const BYTE*>(include), sizeof(include)));
        RegCloseKey(key);
    }
    void TearDown() override {
        RegDeleteKeyValueA(HKEY_CURRENT_USER, "Software\\Wine\\Debug", "RelayInclude");
    }
};
// GoogleTest's own way to register an environment: a global that nothing else can catch for.
testing::Environment* const g_relay =  // NOLINT(cert-err58-cpp)
    testing::AddGlobalTestEnvironment(new RelayEnvironment);

class PatchRunTest : public testing::Test {
protected:
    PatchRunTest() { DeleteGameKey(); }
    ~PatchRunTest() override { DeleteGameKey(); }

    void SetUp() override {
        std::string arch = EnvVar("VESKARN_WINE_ARCH");
        ASSERT_TRUE(arch == "win32" || arch == "win64")
            << "VESKARN_WINE_ARCH is \"" << arch << "\"";
        ASSERT_EQ(arch == "win64", InWow64()) << "this is not a " << arch << " prefix";
        wow64 = arch == "win64";
        if (wow64) {
            // Another installation, named in the view a 32-bit program does not see.
            decoyDir = MakeInstallation("Decoy\\", decoyOriginal, 7);
            decoyValue = decoyDir + std::string(1, '\0');
            WriteAppPath(kView64, decoyValue);
        }
    }

    void TearDown() override {
        if (!wow64)
            return;
        EXPECT_EQ(decoyValue, ReadAppPath(kView64)) << "the 64-bit view's AppPath was changed";
        for (size_t i = 0; i < kTargetCount; ++i) {
            std::string now;
            EXPECT_TRUE(ReadBytes(decoyDir + kTargets[i].relativePath, now) &&
                        now == decoyOriginal[i])
                << "target " << i + 1
                << " of the installation named in the 64-bit view was changed";
        }
    }

    // An unpatched game below `folder` (relative to the scratch folder, with a trailing
    // backslash): every target at its unpatched size, with contents of its own.
    std::string MakeInstallation(const std::string& folder, std::string (&contents)[kTargetCount],
                                 unsigned seed) {
        std::string dir = scratch / folder;
        for (size_t i = 0; i < kTargetCount; ++i) {
            std::string path = dir + kTargets[i].relativePath;
            MakeDirs(path.substr(0, path.rfind('\\')));
            contents[i] = PatternBytes(kTargets[i].unpatchedSize, static_cast<unsigned>(seed + i));
            EXPECT_TRUE(WriteBytes(path, contents[i])) << path;
        }
        return dir;
    }
    std::string MakeInstallation(const std::string& folder) {
        return MakeInstallation(folder, original, 1);
    }

    // AppPath where a 32-bit installer writes it.
    void SetAppPath(const std::string& bytes, DWORD type = REG_SZ) {
        WriteAppPath(kView32, bytes, type);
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

    // Starts `exe` (the patcher when empty) with Wine's relay trace on, answers its box and
    // checks what every run shows: one box, exit 0.
    MessageBoxView Run(const std::string& arguments = std::string(),
                       const char* currentDir = nullptr, const std::string& exe = std::string(),
                       const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
        lastRun = "run " + std::to_string(++runs) + " of this test, arguments \"" + arguments +
                  "\"" + (exe.empty() ? std::string() : ", " + exe.substr(exe.rfind('\\') + 1));
        testing::ScopedTrace called(file, line, lastRun + ": called here");
        std::string program = exe.empty() ? WindowsPathOf(EnvVar("VESKARN_PATCH_EXE")) : exe;
        RunOptions options;
        options.currentDir = currentDir;
        options.environment = extraEnvironment;
        options.environment.push_back("WINEDEBUG=+relay");
        // Wine writes a process's debug output to the standard error it inherited: ours.
        std::string log = WindowsPathOf(EnvVar("VESKARN_STDERR_LOG"));
        DWORD logged = FileSize(log);
        EXPECT_NE(INVALID_FILE_SIZE, logged) << "no log of our standard error (VESKARN_STDERR_LOG)";
        keyOpenDuringBox = false;
        keyAccessDuringBox = 0;
        ProbedRun run =
            RunAndAnswer("\"" + program + "\"" + arguments, options,
                         [this](const MessageBoxView&, const PROCESS_INFORMATION& process) {
                             LookForTheGameKey(process.dwProcessId);
                         });
        EXPECT_TRUE(run.started) << "cannot start " << program << ", error " << run.startError;
        EXPECT_EQ("", run.problem);
        EXPECT_EQ(1u, run.boxes.size()) << "the run must show exactly one message box";
        EXPECT_TRUE(run.exited);
        EXPECT_EQ(0u, run.exitCode);
        trace.clear();
        EXPECT_TRUE(ReadBytes(log, trace, logged)) << log;
        // Not one of the patcher's calls in its trace is Wine's tracing failing, not the
        // patcher: say so once, and leave out the checks that read the trace.
        traced = RelayFirstCallIndex(trace, {"user32.MessageBoxA", "advapi32.RegCreateKeyExA",
                                             "KERNEL32.CreateFileA"}) >= 0;
        EXPECT_TRUE(traced) << "Wine's relay trace of this run holds no call of the patcher at "
                               "all: tracing did not take, so the checks that read it are left "
                               "out. What it holds:\n"
                            << trace.substr(0, 4000);
        return run.boxes.empty() ? MessageBoxView() : run.boxes.front();
    }

    // Whether the process holds the game's key, named as our own handle to it in the 32-bit
    // view names it, and with what access.
    void LookForTheGameKey(DWORD pid) {
        HKEY ours = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kGameKey, 0, KEY_READ | kView32, &ours) !=
            ERROR_SUCCESS)
            return;
        std::wstring gameKeyName = KeyObjectName(ours);
        RegCloseKey(ours);
        for (const OpenKey& key : OpenKeys(pid)) {
            if (!gameKeyName.empty() && _wcsicmp(key.name.c_str(), gameKeyName.c_str()) == 0) {
                keyOpenDuringBox = true;
                keyAccessDuringBox = key.access;
            }
        }
    }

    // The box as the patcher asked for it: one MessageBoxA call with no owner and `style`.
    void ExpectOneMessageBoxA(DWORD style) {
        if (!traced)
            return;
        std::vector<std::vector<std::string>> calls = RelayCalls(trace, "user32.MessageBoxA");
        ASSERT_EQ(1u, calls.size()) << "MessageBoxA calls in the relay trace:\n" << trace;
        ASSERT_EQ(4u, calls[0].size());
        EXPECT_EQ(0u, RelayNumber(calls[0][0])) << "the box has an owner window";
        EXPECT_EQ(style, RelayNumber(calls[0][3])) << "style " << calls[0][3];
    }

    // The game's key opened, or created volatile, with full access, once.
    void ExpectKeyOpenedWithFullAccess() {
        if (!traced)
            return;
        std::vector<std::vector<std::string>> calls = RelayCalls(trace, "advapi32.RegCreateKeyExA");
        ASSERT_EQ(1u, calls.size()) << "RegCreateKeyExA calls in the relay trace:\n" << trace;
        const std::vector<std::string>& call = calls[0];
        ASSERT_EQ(9u, call.size());
        EXPECT_EQ(0x80000002u, RelayNumber(call[0])) << "root: " << call[0];
        EXPECT_EQ(kGameKey, RelayText(call[1]));
        EXPECT_EQ(DWORD(REG_OPTION_VOLATILE), RelayNumber(call[4])) << "options: " << call[4];
        EXPECT_EQ(DWORD(KEY_ALL_ACCESS), RelayNumber(call[5])) << "access: " << call[5];
        EXPECT_EQ(0u, RelayNumber(call[6])) << "security attributes: " << call[6];
    }

    // The DLL search is restricted before anything else that the run does: before the first
    // registry call, and so before any DLL that the registry or the box may load.
    void ExpectDllSearchRestrictedFirst() {
        if (!traced)
            return;
        int restricted = RelayFirstCallIndex(
            trace, {"KERNEL32.SetDefaultDllDirectories", "KERNELBASE.SetDefaultDllDirectories",
                    "KERNEL32.SetDllDirectoryA", "KERNELBASE.SetDllDirectoryA"});
        int key = RelayFirstCallIndex(trace, {"advapi32.RegCreateKeyExA"});
        ASSERT_GE(restricted, 0) << "the DLL search was never restricted; relay trace:\n" << trace;
        ASSERT_GE(key, 0) << "the game's key was never opened; relay trace:\n" << trace;
        EXPECT_LT(restricted, key) << "the DLL search was restricted after the first registry call";
    }

    // The run still holds the game's key while the success box shows...
    void ExpectSuccessBox(const MessageBoxView& box, const char* file = __builtin_FILE(),
                          int line = __builtin_LINE()) {
        testing::ScopedTrace called(file, line, "after " + lastRun + ": called here");
        // In UTF-8, which googletest prints as text, where it prints wide strings as escapes.
        EXPECT_EQ(WideToUtf8(kSuccessCaption), WideToUtf8(box.caption));
        EXPECT_EQ(WideToUtf8(kSuccessText), WideToUtf8(box.text));
        EXPECT_FALSE(box.hasIcon) << "the success box shows no icon";
        ExpectOneMessageBoxA(MB_OK);
        ExpectKeyOpenedWithFullAccess();
        ExpectDllSearchRestrictedFirst();
        EXPECT_TRUE(keyOpenDuringBox) << "the key was closed before the success box";
        EXPECT_EQ(DWORD(KEY_ALL_ACCESS), keyAccessDuringBox)
            << "access granted to the run's key handle";
    }

    // ...and has closed it before the failure box.
    void ExpectFailureBox(const MessageBoxView& box, const char* file = __builtin_FILE(),
                          int line = __builtin_LINE()) {
        testing::ScopedTrace called(file, line, "after " + lastRun + ": called here");
        EXPECT_EQ(WideToUtf8(kFailureCaption), WideToUtf8(box.caption));
        EXPECT_EQ(WideToUtf8(kFailureText), WideToUtf8(box.text));
        EXPECT_TRUE(box.hasIcon) << "the failure box shows the warning icon";
        ExpectOneMessageBoxA(MB_ICONWARNING);
        ExpectKeyOpenedWithFullAccess();
        ExpectDllSearchRestrictedFirst();
        EXPECT_FALSE(keyOpenDuringBox) << "the key was still open during the failure box";
    }

    // What the last run did to target i (0-based) below `dir`, by the relay trace; null when
    // it never opened it.
    const RelayFileIo* TargetIo(const std::vector<RelayFileIo>& activity, const std::string& dir,
                                size_t i) {
        std::string path = dir + kTargets[i].relativePath;
        for (const RelayFileIo& file : activity) {
            if (_stricmp(file.path.c_str(), path.c_str()) == 0)
                return &file;
        }
        return nullptr;
    }

    // The last run rewrote every target below `dir`: one open for writing and one WriteFile
    // of the whole payload each.
    void ExpectEachTargetWrittenInOneWrite(const std::string& dir,
                                           const char* file = __builtin_FILE(),
                                           int line = __builtin_LINE()) {
        testing::ScopedTrace called(file, line, "after " + lastRun + ": called here");
        if (!traced)
            return;
        std::vector<RelayFileIo> activity = RelayFileActivity(trace);
        for (size_t i = 0; i < kTargetCount; ++i) {
            const RelayFileIo* io = TargetIo(activity, dir, i);
            ASSERT_NE(nullptr, io) << "target " << i + 1 << " was never opened; relay trace:\n"
                                   << trace;
            EXPECT_EQ(1u, io->writeOpens) << "target " << i + 1;
            EXPECT_EQ(0u, io->otherOpens) << "target " << i + 1;
            ASSERT_EQ(1u, io->writes.size()) << "target " << i + 1 << ": the payload went in "
                                             << io->writes.size() << " WriteFile calls, not one";
            EXPECT_EQ(kTargets[i].payloadSize, io->writes[0]) << "target " << i + 1;
        }
    }

    // Target i (0-based) below `dir` holds its payload when `patched[i]`, else what
    // MakeInstallation put there. A patched target that the last run opened for writing got
    // its payload in one WriteFile.
    void ExpectTargets(const std::string& dir, const std::vector<bool>& patched,
                       const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
        testing::ScopedTrace called(file, line, "after " + lastRun + ": called here");
        ASSERT_EQ(kTargetCount, patched.size()) << "an expectation for each target of the table";
        std::vector<RelayFileIo> activity = RelayFileActivity(trace);
        size_t i = 0;
        for (bool isPatched : patched) {
            std::string now;
            ASSERT_TRUE(ReadBytes(dir + kTargets[i].relativePath, now)) << "target " << i + 1;
            if (isPatched) {
                const RelayFileIo* io = TargetIo(activity, dir, i);
                if (io && io->writeOpens > 0) {
                    EXPECT_EQ(std::vector<DWORD>{kTargets[i].payloadSize}, io->writes)
                        << "target " << i + 1
                        << ": the payload is not one WriteFile of all its bytes";
                }
                std::string payload;
                ASSERT_TRUE(ReadBytes(
                    WindowsPathOf(EnvVar("VESKARN_RESOURCE_DIR") + "/" + kTargets[i].payloadFile),
                    payload));
                ASSERT_EQ(kTargets[i].payloadSize, payload.size());
                EXPECT_EQ(payload.size(), now.size()) << "target " << i + 1;
                EXPECT_TRUE(now == payload) << "target " << i + 1 << " is not its payload";
            } else {
                EXPECT_TRUE(now == original[i]) << "target " << i + 1 << " was changed";
            }
            ++i;
        }
    }
    void ExpectUntouched(const std::string& dir, const char* file = __builtin_FILE(),
                         int line = __builtin_LINE()) {
        ExpectTargets(dir, std::vector<bool>(kTargetCount, false), file, line);
    }
    void ExpectPatched(const std::string& dir, const char* file = __builtin_FILE(),
                       int line = __builtin_LINE()) {
        ExpectTargets(dir, std::vector<bool>(kTargetCount, true), file, line);
    }

    ScratchDir scratch;
    std::string original[kTargetCount];
    bool wow64 = false;
    std::string decoyDir;
    std::string decoyOriginal[kTargetCount];
    std::string decoyValue;
    std::string trace;    // the relay trace of the last run
    std::string lastRun;  // which run of the test it was, for failures
    int runs = 0;
    bool traced = false;  // whether the relay trace of the last run holds the patcher's calls
    std::vector<std::string> extraEnvironment;  // "NAME=value" for the patcher's runs
    bool keyOpenDuringBox = false;
    ACCESS_MASK keyAccessDuringBox = 0;
};

}  // namespace

// This file's own copy of the targets is the oracle of every test here: it must name the
// build's targets (patch-targets.txt, made from resources/PatchTargets.cmake), no more, no fewer.
TEST(PatchTargetTable, TheTestsCopyIsTheBuildsTable) {
    std::string table;
    ASSERT_TRUE(ReadBytes(WindowsPathOf(EnvVar("VESKARN_PATCH_TARGETS")), table))
        << "VESKARN_PATCH_TARGETS=" << EnvVar("VESKARN_PATCH_TARGETS");
    std::string ours;
    for (const Target& target : kTargets) {
        std::string path = target.relativePath;
        for (char& c : path)
            c = c == '\\' ? '/' : c;
        ours += path + " " + std::to_string(target.unpatchedSize) + " " +
                std::to_string(target.payloadSize) + " ";
    }
    std::string theirs;
    size_t at = 0;
    while (at < table.size()) {
        size_t end = table.find('\n', at);
        std::string row = table.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? table.size() : end + 1;
        // The payload's resource ID, the row's last field, is not the tests' business.
        theirs += row.substr(0, row.rfind(' ') + 1);
    }
    EXPECT_EQ(ours, theirs) << "tests/e2e/PatchRunTest.cpp's kTargets against the build's table";
}

TEST_F(PatchRunTest, NoKeyGivesTheFailureBoxAndLeavesAnEmptyVolatileKey) {
    ExpectFailureBox(Run());
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS,
              RegOpenKeyExA(HKEY_LOCAL_MACHINE, kGameKey, 0, KEY_ALL_ACCESS | kView32, &key))
        << "the run creates the key in the 32-bit view";
    if (wow64) {
        EXPECT_NE(std::wstring::npos, KeyObjectName(key).find(L"\\Wow6432Node\\"))
            << "the 32-bit view's key is not below Wow6432Node";
    }
    DWORD values = 99;
    EXPECT_EQ(ERROR_SUCCESS,
              RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values,
                               nullptr, nullptr, nullptr, nullptr));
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
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, kGameKey, 0, nullptr, 0,
                                             KEY_ALL_ACCESS | kView32, nullptr, &key, nullptr));
    RegSetValueExA(key, "InstallDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(dir.c_str()),
                   static_cast<DWORD>(dir.size()) + 1);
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
    ExpectEachTargetWrittenInOneWrite(dir);

    WIN32_FILE_ATTRIBUTE_DATA before[kTargetCount];
    for (size_t i = 0; i < kTargetCount; ++i)
        ASSERT_TRUE(GetFileAttributesExA((dir + kTargets[i].relativePath).c_str(),
                                         GetFileExInfoStandard, &before[i]));
    Sleep(20);
    ExpectFailureBox(Run());
    ExpectPatched(dir);
    for (size_t i = 0; i < kTargetCount; ++i) {
        WIN32_FILE_ATTRIBUTE_DATA after;
        ASSERT_TRUE(GetFileAttributesExA((dir + kTargets[i].relativePath).c_str(),
                                         GetFileExInfoStandard, &after));
        EXPECT_EQ(0, CompareFileTime(&before[i].ftLastWriteTime, &after.ftLastWriteTime))
            << "target " << i + 1 << " was written by the second run";
    }
}

TEST_F(PatchRunTest, AppPathIsUsedAsStoredWithItsPercentReferencesUnexpanded) {
    // The folder's name holds a reference to a variable of the run's environment, which
    // names another unpatched installation: the one named literally is the game.
    std::string literal = MakeInstallation("%VESKARN_GAME_FOLDER%\\");
    std::string elsewhereOriginal[kTargetCount];
    std::string elsewhere = MakeInstallation("Elsewhere\\", elsewhereOriginal, 11);
    extraEnvironment.push_back("VESKARN_GAME_FOLDER=Elsewhere");
    SetAppPathText(literal);
    ExpectSuccessBox(Run());
    ExpectPatched(literal);
    for (size_t i = 0; i < kTargetCount; ++i) {
        std::string now;
        EXPECT_TRUE(ReadBytes(elsewhere + kTargets[i].relativePath, now) &&
                    now == elsewhereOriginal[i])
            << "target " << i + 1
            << " of the folder that %VESKARN_GAME_FOLDER% expands to was changed";
    }
}

TEST_F(PatchRunTest, CommandLineArgumentsChangeNothing) {
    for (const char* arguments : {" /S", " --force \"C:\\elsewhere\\\" -h", " /?"}) {
        SCOPED_TRACE(std::string("arguments \"") + arguments + "\"");
        std::string dir =
            MakeInstallation(std::string("Game") + std::to_string(strlen(arguments)) + "\\");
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

TEST_F(PatchRunTest, DllPlantedBesideThePatcherNeverRuns) {
    // A downloads folder holding the patcher and a uxtheme.dll of someone else's. Wine must
    // prefer a DLL it finds there to its own, as Windows does (tests/CMakeLists.txt).
    ASSERT_NE(std::string::npos, EnvVar("WINEDLLOVERRIDES").find("uxtheme=n,b"));
    ScratchDir downloads;
    std::string marker = downloads / "planted-dll-ran";
    ASSERT_TRUE(CopyFileA(WindowsPathOf(EnvVar("VESKARN_PLANTED_DLL")).c_str(),
                          (downloads / "uxtheme.dll").c_str(), FALSE));
    ASSERT_TRUE(CopyFileA(WindowsPathOf(EnvVar("VESKARN_PATCH_EXE")).c_str(),
                          (downloads / "VeskarnPatch.exe").c_str(), FALSE));
    ASSERT_TRUE(CopyFileA(WindowsPathOf(EnvVar("VESKARN_PLAIN_BOX_EXE")).c_str(),
                          (downloads / "PlainBox.exe").c_str(), FALSE));

    // A program that shows a box and does not restrict its DLL search loads the planted DLL:
    // this folder would catch the fault.
    RunOptions options;
    options.currentDir = downloads.Path().c_str();
    ProbedRun plain = RunAndAnswer("\"" + downloads / "PlainBox.exe" + "\"", options);
    ASSERT_EQ(1u, plain.boxes.size()) << plain.problem;
    ASSERT_TRUE(FileExists(marker))
        << "a program with the default DLL search did not load the planted DLL";
    ASSERT_TRUE(DeleteFileA(marker.c_str()));

    std::string dir = MakeInstallation("Game\\");
    SetAppPathText(dir);
    ExpectSuccessBox(Run(std::string(), downloads.Path().c_str(), downloads / "VeskarnPatch.exe"));
    ExpectPatched(dir);
    EXPECT_FALSE(FileExists(marker)) << "the planted uxtheme.dll ran inside the patcher";
}

TEST_F(PatchRunTest, LinkInTheGameFolderToAnOutsideFileStopsTheRunThere) {
    // Someone who can write to the game folder links a target, or its folder, to a file of
    // theirs choosing that has the unpatched size; the elevated run must not rewrite it.
    struct Case {
        const char* shape;
        const char* linkPath;  // below the game folder
        const char* leadsTo;   // below the outside folder
        size_t target;         // 0-based: the target the link stands in for
        std::initializer_list<bool> patched;
    } cases[] = {
        {"Models\\Sound.txt a symbolic link to an outside file",
         "Models\\Sound.txt",
         "Sound.txt",
         2,
         {true, true, false}},
        {"Sound a symbolic link to an outside folder", "Sound", "Sound", 0, {false, false, false}},
    };
    for (size_t row = 0; row < sizeof(cases) / sizeof(cases[0]); ++row) {
        const Case& c = cases[row];
        SCOPED_TRACE(c.shape);
        std::string dir = MakeInstallation("Game" + std::to_string(row) + "\\");
        std::string outside = scratch / ("Outside" + std::to_string(row) + "\\");
        std::string outsideFile = outside + c.leadsTo;
        if (c.target == 2) {
            ASSERT_TRUE(MakeDirs(outside));
            ASSERT_TRUE(WriteBytes(outsideFile, original[2]));
            ASSERT_TRUE(DeleteFileA((dir + c.linkPath).c_str()));
        } else {
            // The folder's targets moved out, the link left in its place.
            outsideFile += "\\Li13_01_84.mp3";
            ASSERT_TRUE(MakeDirs(outside));
            ASSERT_TRUE(MoveFileA((dir + c.linkPath).c_str(), (outside + c.leadsTo).c_str()));
        }
        ASSERT_TRUE(MakeSymbolicLink(outside + c.leadsTo, dir + c.linkPath));
        SetAppPathText(dir);
        ExpectFailureBox(Run());
        std::string now;
        ASSERT_TRUE(ReadBytes(outsideFile, now));
        EXPECT_TRUE(now == original[c.target]) << "the outside file was rewritten";
        // Read through the link, the outside file is the target: as it was.
        ExpectTargets(dir, c.patched);
    }
}

TEST_F(PatchRunTest, LinkInTheGameFolderThatStaysInsideItIsFollowed) {
    // Sound moved to Data\Sound and linked back: every file it reaches is the game's own.
    std::string dir = MakeInstallation("Game\\");
    ASSERT_TRUE(MakeDirs(dir + "Data"));
    ASSERT_TRUE(MoveFileA((dir + "Sound").c_str(), (dir + "Data\\Sound").c_str()));
    ASSERT_TRUE(MakeSymbolicLink(dir + "Data\\Sound", dir + "Sound"));
    SetAppPathText(dir);
    ExpectSuccessBox(Run());
    ExpectPatched(dir);
}

// A copy of the patcher with a fault set up at one exact point of its run
// (tests/support/FaultedPatch.cpp), started as a player starts it.
TEST_F(PatchRunTest, LinkSwappedInAfterTheSizeCheckIsNeverWritten) {
    // Models\Sound.txt, the third target, swapped at the third payload lookup: after its size
    // check and before its rewrite, the moment that someone watching the folder would choose.
    std::string dir = MakeInstallation("Game\\");
    std::string target = dir + kTargets[2].relativePath;
    std::string outsideFile = scratch / "Outside\\Sound.txt";
    std::string outsideBefore = PatternBytes(kTargets[2].unpatchedSize, 31);
    ASSERT_TRUE(MakeDirs(scratch / "Outside"));
    ASSERT_TRUE(WriteBytes(outsideFile, outsideBefore));
    extraEnvironment = {"VESKARN_FAULT=swap", "VESKARN_FAULT_AT=3",
                        "VESKARN_FAULT_TARGET=" + target, "VESKARN_FAULT_LEADS_TO=" + outsideFile};
    SetAppPathText(dir);
    ExpectFailureBox(
        Run(std::string(), nullptr, WindowsPathOf(EnvVar("VESKARN_FAULTED_PATCH_EXE"))));

    std::string now;
    ASSERT_TRUE(ReadBytes(target + ".moved", now)) << "the link was never swapped in";
    EXPECT_TRUE(now == original[2]) << "the game's own file, moved aside, was changed";
    ASSERT_TRUE(ReadBytes(outsideFile, now));
    EXPECT_TRUE(now == outsideBefore) << "the outside file was rewritten through the link";
    std::vector<RelayFileIo> activity = RelayFileActivity(trace);
    const RelayFileIo* io = TargetIo(activity, dir, 2);
    EXPECT_TRUE(!traced || (io && io->writes.empty()))
        << (io ? io->writes.size() : 0) << " writes through the swapped name; relay trace:\n"
        << trace;
    // Through the link, the third target reads as the outside file: its own bytes, unpatched.
    original[2] = outsideBefore;
    ExpectTargets(dir, {true, true, false});
}

// Out of memory, from the run's first allocation on: the failure box, as for any other failure,
// and no target touched; not a crash. A limit the run never reaches is the control: the same
// copy, its malloc hooked, patches.
TEST_F(PatchRunTest, MemoryThatRunsOutEndsTheRunWithTheFailureBox) {
    struct Case {
        const char* at;
        bool patches;
    } cases[] = {{"1", false}, {"100000", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("every allocation failing from number ") + c.at + " on");
        std::string dir = MakeInstallation(std::string("Game") + c.at + "\\");
        extraEnvironment = {"VESKARN_FAULT=alloc", std::string("VESKARN_FAULT_AT=") + c.at};
        SetAppPathText(dir);
        MessageBoxView box =
            Run(std::string(), nullptr, WindowsPathOf(EnvVar("VESKARN_FAULTED_PATCH_EXE")));
        if (c.patches) {
            ExpectSuccessBox(box);
            ExpectPatched(dir);
        } else {
            // Before the game's key is opened, whose name is the run's first allocation.
            EXPECT_EQ(WideToUtf8(kFailureCaption), WideToUtf8(box.caption));
            EXPECT_EQ(WideToUtf8(kFailureText), WideToUtf8(box.text));
            ExpectOneMessageBoxA(MB_ICONWARNING);
            ExpectUntouched(dir);
        }
    }
}

TEST_F(PatchRunTest, WriteThatFailsMidFileStopsTheRunWithTheOldBytesBack) {
    // The third payload write fills the disk halfway: Models\Sound.txt, which grows, is emptied
    // and half written before the failure.
    std::string dir = MakeInstallation("Game\\");
    extraEnvironment = {"VESKARN_FAULT=write", "VESKARN_FAULT_AT=3"};
    SetAppPathText(dir);
    ExpectFailureBox(
        Run(std::string(), nullptr, WindowsPathOf(EnvVar("VESKARN_FAULTED_PATCH_EXE"))));
    ExpectTargets(dir, {true, true, false});
}
