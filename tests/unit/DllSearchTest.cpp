#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/ImportHook.h"
#include "Kernel32Seam.h"
#include "platform/DllSearch.h"

namespace {

// What RestrictDllSearch asked of the system, a call a line: "SetDefaultDllDirectories 0x800",
// "SetDllDirectoryA \"\"" (the current folder taken out), "SetDllDirectoryA null" (the default
// order back, the current folder in it).
std::vector<std::string> g_calls;
BOOL g_defaultResult = TRUE;

BOOL WINAPI RecordSetDefaultDllDirectories(DWORD flags) {
    char line[64];
    wsprintfA(line, "SetDefaultDllDirectories 0x%lx", flags);
    g_calls.push_back(line);
    return g_defaultResult;
}

BOOL WINAPI RecordSetDllDirectoryA(LPCSTR path) {
    g_calls.push_back(path ? "SetDllDirectoryA \"" + std::string(path) + "\""
                           : "SetDllDirectoryA null");
    return TRUE;
}

std::string Joined(const std::vector<std::string>& calls) {
    std::string all;
    for (const std::string& call : calls)
        all += (all.empty() ? "" : "; ") + call;
    return all.empty() ? "no call" : all;
}

}  // namespace

// Where the system lacks SetDefaultDllDirectories (Windows 7 without KB2533623), or it fails, the
// current folder still leaves the search: SetDllDirectoryA(""), never the default order.
TEST(RestrictDllSearch, TakesTheCurrentFolderOutOfTheSearchWhateverTheSystemHas) {
    struct Case {
        const char* what;
        bool present;
        BOOL result;
        const char* calls;
    } cases[] = {
        {"SetDefaultDllDirectories there and working", true, TRUE,
         "SetDefaultDllDirectories 0x800"},
        {"SetDefaultDllDirectories there but failing", true, FALSE,
         "SetDefaultDllDirectories 0x800; SetDllDirectoryA \"\""},
        {"no SetDefaultDllDirectories", false, TRUE, "SetDllDirectoryA \"\""},
    };
    ImportHook setDllDirectory("SetDllDirectoryA",
                               reinterpret_cast<void*>(&RecordSetDllDirectoryA));
    ASSERT_TRUE(setDllDirectory.Installed())
        << "the tests import no SetDllDirectoryA to stand in for";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_calls.clear();
        g_defaultResult = c.result;
        Kernel32StandIn standIn(
            "SetDefaultDllDirectories",
            // Through void (*)(), which GCC lets match every function type: a direct cast warns
            // that the types differ, and one through void* is what clang-tidy warns of.
            c.present ? reinterpret_cast<FARPROC>(
                            reinterpret_cast<void (*)()>(&RecordSetDefaultDllDirectories))
                      : nullptr);
        RestrictDllSearch();
        EXPECT_EQ(c.calls, Joined(g_calls));
    }
}
