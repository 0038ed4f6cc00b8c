#pragma once

#include <windows.h>

#include <string>

// A folder of its own for one test, made empty and removed with everything in it.
class ScratchDir {
public:
    // Below the temporary folder, or below `parent` when given.
    explicit ScratchDir(const std::string& parent = std::string());
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    // With a trailing backslash.
    const std::string& Path() const { return m_path; }
    std::string operator/(const std::string& relative) const { return m_path + relative; }

private:
    std::string m_path;
};

// Removes a folder tree; read-only files too.
void RemoveTree(const std::string& path);
// Makes every missing folder of `path`.
bool MakeDirs(const std::string& path);

bool WriteBytes(const std::string& path, const std::string& bytes);
// The file's bytes from offset `from` to its end, read to the end (a file of /proc too). False
// when the file cannot be opened or read, or is shorter than `from`.
bool ReadBytes(const std::string& path, std::string& bytes, DWORD from = 0);
// INVALID_FILE_SIZE when there is no such file; files here stay below 4 GiB.
DWORD FileSize(const std::string& path);
bool FileExists(const std::string& path);
// A string of `size` bytes that differs from a shifted copy of itself: a byte that lands in
// the wrong place shows.
std::string PatternBytes(size_t size, unsigned seed);

// The Windows form of a Unix path, through Wine's Z: drive.
std::string WindowsPathOf(const std::string& unixPath);
// The Unix path that Wine gives a Windows one (wine_get_unix_file_name); empty when it cannot.
std::string UnixPathOf(const std::string& windowsPath);
// A Unix symbolic link at `link` leading to `target`, both Windows paths, made on Wine's host
// side (Wine follows such a link as Windows follows its own, and makes none itself). A
// relative `target` is kept relative to the link's folder. False when it cannot be made.
bool MakeSymbolicLink(const std::string& target, const std::string& link);
// The same for names that the ANSI code page cannot write, and the wide form of an ANSI name.
std::wstring WideOf(const std::string& ansi);
bool MakeSymbolicLinkW(const std::wstring& target, const std::wstring& link);
std::string UnixPathOfW(const std::wstring& windowsPath);

// An environment variable of the test run; empty when unset.
std::string EnvVar(const char* name);

// The bytes of one of this executable's "BINARY" resources.
std::string ResourceBytes(HMODULE module, UINT id);
