// The benchmark's table of file I/O per target, from Wine's relay trace of one run (with
// +timestamp, and CreateFileA, ReadFile, WriteFile and CloseHandle of KERNEL32 in
// RelayInclude), and the time from opening the game's key to calling MessageBoxA.
// Usage: relay_report TRACE INSTALL_DIR (both Windows paths; INSTALL_DIR ends with "\")
#include <stdio.h>
#include <windows.h>

#include <string>

#include "RelayTrace.h"

namespace {

bool ReadWholeFile(const char* path, std::string& bytes) {
    HANDLE file =
        CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    char chunk[65536];
    DWORD got = 0;
    while (ReadFile(file, chunk, sizeof(chunk), &got, nullptr) && got > 0)
        bytes.append(chunk, got);
    CloseHandle(file);
    return true;
}

DWORD Sum(const std::vector<DWORD>& sizes) {
    DWORD sum = 0;
    for (DWORD size : sizes)
        sum += size;
    return sum;
}

// "1000", or "400+600" when the bytes went in more than one call.
std::string Joined(const std::vector<DWORD>& sizes) {
    std::string joined;
    for (DWORD size : sizes)
        joined += (joined.empty() ? "" : "+") + std::to_string(size);
    return joined;
}

}  // namespace

int main(int argc, char** argv) {
    std::string trace;
    if (argc != 3 || !ReadWholeFile(argv[1], trace)) {
        fprintf(stderr, "usage: relay_report TRACE INSTALL_DIR (the trace must be readable)\n");
        return 2;
    }
    const std::string dir = argv[2];
    printf("  %-16s %10s %10s %11s %18s %22s %7s\n", "target", "read opens", "write opens",
           "other opens", "reads (bytes)", "writes (bytes)", "closes");
    int targets = 0;
    for (const RelayFileIo& file : RelayFileActivity(trace)) {
        if (_strnicmp(file.path.c_str(), dir.c_str(), dir.size()) != 0)
            continue;
        ++targets;
        std::string name = file.path.substr(file.path.find_last_of('\\') + 1);
        // The game folder itself, opened by its name with a "." or a "\" behind it.
        if (name.empty() || name == ".")
            name = "(the folder)";
        printf("  %-16s %10u %10u %11u %10u (%6lu) %10u (%9s) %7u\n", name.c_str(), file.readOpens,
               file.writeOpens, file.otherOpens, unsigned(file.reads.size()),
               static_cast<unsigned long>(Sum(file.reads)), unsigned(file.writes.size()),
               Joined(file.writes).c_str(), file.closes);
    }
    double ms = RelayMillisBetween(trace, "advapi32.RegCreateKeyExA", "user32.MessageBoxA");
    if (ms >= 0)
        printf(
            "  from opening the key to calling MessageBoxA: %.0f ms, relay tracing included (the "
            "trace counts whole ms)\n",
            ms);
    return targets > 0 ? 0 : 1;
}
