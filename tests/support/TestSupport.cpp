#include "TestSupport.h"

#include <stdio.h>

ScratchDir::ScratchDir(const std::string& parent) {
    std::string base = parent;
    if (base.empty()) {
        char temp[MAX_PATH] = "";
        GetTempPathA(sizeof(temp), temp);
        base = temp;
    }
    if (base.back() != '\\')
        base += '\\';
    static unsigned counter = 0;
    char name[64];
    snprintf(name, sizeof(name), "veskarn-test-%lu-%u-%lu\\", GetCurrentProcessId(), ++counter,
             GetTickCount());
    m_path = base + name;
    RemoveTree(m_path);
    MakeDirs(m_path);
}

ScratchDir::~ScratchDir() {
    RemoveTree(m_path);
}

// A folder tree's depth is its recursion's. NOLINTNEXTLINE(misc-no-recursion)
void RemoveTree(const std::string& path) {
    std::string dir = path;
    if (!dir.empty() && dir.back() == '\\')
        dir.pop_back();
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((dir + "\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::string name = found.cFileName;
            if (name == "." || name == "..")
                continue;
            std::string child = dir + "\\" + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(child);
            } else {
                SetFileAttributesA(child.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileA(child.c_str());
            }
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }
    RemoveDirectoryA(dir.c_str());
}

bool MakeDirs(const std::string& path) {
    for (size_t i = 3; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '\\') {
            std::string prefix = path.substr(0, i);
            if (!CreateDirectoryA(prefix.c_str(), nullptr) &&
                GetLastError() != ERROR_ALREADY_EXISTS)
                return false;
        }
    }
    return true;
}

bool WriteBytes(const std::string& path, const std::string& bytes) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    BOOL ok = bytes.empty() ||
              WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(h);
    return ok && written == bytes.size();
}

bool ReadBytes(const std::string& path, std::string& bytes, DWORD from) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    DWORD length = GetFileSize(h, nullptr);
    if (from > length || SetFilePointer(h, static_cast<LONG>(from), nullptr, FILE_BEGIN) ==
                             INVALID_SET_FILE_POINTER) {
        CloseHandle(h);
        return false;
    }
    DWORD size = length - from;
    bytes.assign(size, '\0');
    DWORD read = 0;
    BOOL ok = size == 0 || ReadFile(h, &bytes[0], size, &read, nullptr);
    CloseHandle(h);
    return ok && read == size;
}

DWORD FileSize(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data))
        return INVALID_FILE_SIZE;
    return data.nFileSizeLow;
}

bool FileExists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string PatternBytes(size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    unsigned x = seed * 2654435761u + 12345u;
    for (size_t i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        bytes[i] = static_cast<char>(x >> 16);
    }
    return bytes;
}

std::string WindowsPathOf(const std::string& unixPath) {
    std::string path = "Z:" + unixPath;
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}

std::string UnixPathOf(const std::string& windowsPath) {
    using WineGetUnixFileNameFn = char*(CDECL*)(const WCHAR*);
    FARPROC found = GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name");
    auto wineGetUnixFileName =
        reinterpret_cast<WineGetUnixFileNameFn>(reinterpret_cast<void (*)()>(found));
    WCHAR wide[MAX_PATH * 2];
    if (!wineGetUnixFileName ||
        !MultiByteToWideChar(CP_ACP, 0, windowsPath.c_str(), -1, wide, MAX_PATH * 2))
        return std::string();
    char* unixPath = wineGetUnixFileName(wide);
    if (!unixPath)
        return std::string();
    std::string result = unixPath;
    HeapFree(GetProcessHeap(), 0, unixPath);
    return result;
}

namespace {
// A shell word holding `text` as it is.
std::string ShellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}
}  // namespace

bool MakeSymbolicLink(const std::string& target, const std::string& link) {
    bool relative = target.size() < 2 || target[1] != ':';
    std::string unixTarget = target;
    if (relative) {
        for (char& c : unixTarget)
            if (c == '\\')
                c = '/';
    } else {
        unixTarget = UnixPathOf(target);
    }
    std::string unixLink = UnixPathOf(link);
    if (unixTarget.empty() || unixLink.empty())
        return false;
    // Wine starts a Unix program as it starts a Windows one; the shell takes one argument.
    std::string script = "ln -s -- " + ShellQuoted(unixTarget) + " " + ShellQuoted(unixLink);
    std::string command = "Z:\\bin\\sh -c \"" + script + "\"";
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
        return false;
    // Wine hands back no handle that a Unix child can be waited on by: wait for the link.
    if (process.hThread)
        CloseHandle(process.hThread);
    if (process.hProcess)
        CloseHandle(process.hProcess);
    for (int waited = 0; waited < 10000; waited += 10) {
        if (FileExists(link))
            return true;
        Sleep(10);
    }
    fprintf(stderr, "no link at %s after 10 s of: %s\n", link.c_str(), command.c_str());
    return false;
}

std::string EnvVar(const char* name) {
    char value[4096] = "";
    DWORD n = GetEnvironmentVariableA(name, value, sizeof(value));
    return n > 0 && n < sizeof(value) ? std::string(value, n) : std::string();
}

std::string ResourceBytes(HMODULE module, UINT id) {
    HRSRC resource = FindResourceA(module, MAKEINTRESOURCEA(id), "BINARY");
    if (!resource)
        return std::string();
    HGLOBAL data = LoadResource(module, resource);
    const char* bytes = static_cast<const char*>(LockResource(data));
    return std::string(bytes, SizeofResource(module, resource));
}
