/*
 * Helpers for tests that work with files, links, environment variables and resources. ScratchDir
 * makes its folder with MakeDirs and clears it with RemoveTree. MakeSymbolicLinkW builds on
 * several of the others: it converts the names to Unix paths, has a shell run ln, and polls with
 * ReadBytes for the exit status that the shell leaves in a ScratchDir. The ANSI forms of the link,
 * path and tree functions widen their names and pass them to the wide ones.
 */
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
    // The process id keeps test programs running side by side apart, and the counter keeps apart
    // the folders that one process makes within the same tick. The backslash at the end lets
    // operator/ simply append a name.
    snprintf(name, sizeof(name), "veskarn-test-%lu-%u-%lu\\", GetCurrentProcessId(), ++counter,
             GetTickCount());
    m_path = base + name;
    // Clears what an earlier run may have left under the same name, so that the folder starts
    // empty.
    RemoveTree(m_path);
    MakeDirs(m_path);
}

ScratchDir::~ScratchDir() {
    RemoveTree(m_path);
}

namespace {
std::wstring Widened(const std::string& text, UINT codePage) {
    // With a length of -1 the count includes the terminating null: "abc" gives 4, and the resize
    // below cuts the string back to 3. When the conversion fails, n is 0 and the result is an
    // empty string.
    int n = MultiByteToWideChar(codePage, 0, text.c_str(), -1, nullptr, 0);
    std::wstring wide(n > 0 ? n : 1, L'\0');
    MultiByteToWideChar(codePage, 0, text.c_str(), -1, &wide[0], n);
    wide.resize(wcslen(wide.c_str()));
    return wide;
}

// In wide names, so that a name the ANSI code page cannot write goes too.
// A folder tree's depth is its recursion's. NOLINTNEXTLINE(misc-no-recursion)
void RemoveTreeW(const std::wstring& dir) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((dir + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = found.cFileName;
            // Following these entries would lead back into the folder itself or up into its
            // parent.
            if (name == L"." || name == L"..")
                continue;
            std::wstring child = dir + L"\\" + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTreeW(child);
            } else {
                // DeleteFileW refuses a read-only file, so its attributes are reset first.
                SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(child.c_str());
            }
        } while (FindNextFileW(search, &found));
        // The search must be closed, and the children gone, before the folder itself can be
        // removed.
        FindClose(search);
    }
    RemoveDirectoryW(dir.c_str());
}
}  // namespace

void RemoveTree(const std::string& path) {
    std::string dir = path;
    // RemoveTreeW adds its own separators.
    if (!dir.empty() && dir.back() == '\\')
        dir.pop_back();
    RemoveTreeW(Widened(dir, CP_ACP));
}

bool MakeDirs(const std::string& path) {
    // Starts behind the drive's "C:\". For "C:\a\b" it makes "C:\a", then "C:\a\b"; a backslash at
    // the end only asks for the last folder again, which then already exists.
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
    // An empty string needs no write: the file was already created or cut to nothing, and written
    // stays 0, which matches the size.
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
    // An offset equal to the length is allowed and gives no bytes; one past it fails.
    if (from > length || SetFilePointer(h, static_cast<LONG>(from), nullptr, FILE_BEGIN) ==
                             INVALID_SET_FILE_POINTER) {
        CloseHandle(h);
        return false;
    }
    // Read to the end rather than to the size: /proc's files give theirs as 0.
    bytes.clear();
    bytes.reserve(length - from);
    char chunk[65536];
    DWORD got = 0;
    BOOL ok = TRUE;
    // The end of the file is a read that succeeds with 0 bytes, so ok is false after the loop only
    // when a read failed.
    while ((ok = ReadFile(h, chunk, sizeof(chunk), &got, nullptr)) && got > 0)
        bytes.append(chunk, got);
    CloseHandle(h);
    // A file that ends before the size it gave counts as a failure; one that gave 0, or that grew
    // meanwhile, passes.
    return ok && bytes.size() >= length - from;
}

DWORD FileSize(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data))
        return INVALID_FILE_SIZE;
    return data.nFileSizeLow;
}

bool FileExists(const std::string& path) {
    // True for a folder too.
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string PatternBytes(size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    // Unsigned arithmetic wraps, so the same size and seed give the same bytes every time. The
    // bytes come from bit 16 upwards because the lowest bits of such a generator repeat after a
    // few steps.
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

std::string UnixPathOfW(const std::wstring& windowsPath) {
    using WineGetUnixFileNameFn = char*(CDECL*)(const WCHAR*);
    // Wine alone exports this function, so it is looked up at run time; without it the result is
    // an empty string.
    FARPROC found = GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name");
    auto wineGetUnixFileName =
        reinterpret_cast<WineGetUnixFileNameFn>(reinterpret_cast<void (*)()>(found));
    if (!wineGetUnixFileName || windowsPath.empty())
        return std::string();
    char* unixPath = wineGetUnixFileName(windowsPath.c_str());
    if (!unixPath)
        return std::string();
    std::string result = unixPath;
    // Wine allocates the name on the process heap and leaves it to the caller to free, hence the
    // copy first.
    HeapFree(GetProcessHeap(), 0, unixPath);
    return result;
}

std::string UnixPathOf(const std::string& windowsPath) {
    return UnixPathOfW(Widened(windowsPath, CP_ACP));
}

bool MakeSymbolicLinkW(const std::wstring& target, const std::wstring& link) {
    // Unix paths come from Wine in UTF-8; a relative target is kept as it is given.
    bool relative = target.size() < 2 || target[1] != L':';
    std::wstring unixTarget;
    if (relative) {
        unixTarget = target;
        for (wchar_t& c : unixTarget)
            if (c == L'\\')
                c = L'/';
    } else {
        unixTarget = Widened(UnixPathOfW(target), CP_UTF8);
    }
    // The shell's word goes to a file of an ANSI name, whatever the link's name holds.
    ScratchDir word;
    std::string done = word / "made";
    std::wstring unixLink = Widened(UnixPathOfW(link), CP_UTF8);
    std::wstring unixDone = Widened(UnixPathOf(done), CP_UTF8);
    if (unixTarget.empty() || unixLink.empty() || unixDone.empty())
        return false;
    // Inside single quotes the shell takes all but the quote itself literally. A quote therefore
    // closes the string, adds an escaped one and opens it again: it's becomes 'it'\''s'.
    auto quoted = [](const std::wstring& text) {
        std::wstring q = L"'";
        for (wchar_t c : text)
            q += c == L'\'' ? std::wstring(L"'\\''") : std::wstring(1, c);
        return q + L"'";
    };
    // Wine starts a Unix program as it starts a Windows one, its arguments in the locale's
    // encoding; the shell takes one, and says when ln is done, and how it went.
    std::wstring command = L"Z:\\bin\\sh -c \"ln -s -- " + quoted(unixTarget) + L" " +
                           quoted(unixLink) + L"; echo $? >" + quoted(unixDone) + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    // CreateProcessW may write into its command line, so it gets the string's own buffer and not a
    // constant.
    if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
        return false;
    // Wine hands back no handle that a Unix child can be waited on by: wait for its word.
    if (process.hThread)
        CloseHandle(process.hThread);
    if (process.hProcess)
        CloseHandle(process.hProcess);
    std::string status;
    // The word is whole once its line has ended.
    for (int waited = 0; waited < 10000; waited += 10) {
        if (ReadBytes(done, status) && !status.empty() && status.back() == '\n')
            break;
        // Drops a half-written word, so that running out of time leaves an empty status, which the
        // comparison below takes as a failure.
        status.clear();
        Sleep(10);
    }
    if (status.compare(0, 1, "0") != 0) {
        fprintf(stderr, "ln did not make %ls (exit status \"%s\", within 10 s)\n", link.c_str(),
                status.c_str());
        return false;
    }
    return GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::wstring WideOf(const std::string& ansi) {
    return Widened(ansi, CP_ACP);
}

bool MakeSymbolicLink(const std::string& target, const std::string& link) {
    return MakeSymbolicLinkW(Widened(target, CP_ACP), Widened(link, CP_ACP));
}

std::string EnvVar(const char* name) {
    char value[4096] = "";
    DWORD n = GetEnvironmentVariableA(name, value, sizeof(value));
    // For a value that does not fit, n is the size needed, not the length copied; such a variable
    // reads as empty, as an unset one does.
    return n > 0 && n < sizeof(value) ? std::string(value, n) : std::string();
}

std::string ResourceBytes(HMODULE module, UINT id) {
    HRSRC resource = FindResourceA(module, MAKEINTRESOURCEA(id), "BINARY");
    if (!resource)
        return std::string();
    HGLOBAL data = LoadResource(module, resource);
    const char* bytes = static_cast<const char*>(LockResource(data));
    // The resource's memory belongs to the module, so its bytes are copied, by size because they
    // may contain zeros.
    return std::string(bytes, SizeofResource(module, resource));
}
