#pragma once

#include <windows.h>

#include "platform/UniqueHandle.h"

// Raised by CFile for a failure after a successful open; carries the system's error code.
class CFileException {
public:
    enum Cause { none, genericException, diskFull, endOfFile };

    CFileException(Cause cause = none, DWORD osError = 0) : m_cause(cause), m_lOsError(osError) {}

    Cause m_cause;
    DWORD m_lOsError;
};

// A file opened with no sharing at all: while it is open, no other open of it succeeds.
class CFile {
public:
    enum OpenFlags : UINT {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        modeCreate = 0x1000,
    };

    CFile() = default;
    // Closes a file still open, ignoring any error.
    ~CFile() { Abort(); }
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    // The path goes to CreateFileA unchanged. modeCreate empties an existing file or makes a
    // new one; without it the file must exist. Failure returns FALSE and never raises; the
    // system's error goes to `error` when one is given. A file already open is closed first.
    BOOL Open(const char* path, UINT openFlags, CFileException* error = nullptr);

    // Moves the file position to the end and back; raises CFileException on failure.
    ULONGLONG GetLength() const;
    // Returns the count read, less than asked only at the end of the file; raises on failure.
    UINT Read(void* buffer, UINT count);
    // Writes all `count` bytes in one call or raises: a short transfer raises diskFull.
    void Write(const void* buffer, UINT count);
    void SeekToBegin();
    // Cuts or extends the file at `length`; the position is left at `length`.
    void SetLength(ULONGLONG length);

    // Releases the handle; raises if the system reports an error, but holds no file either way.
    // Harmless on a closed object.
    void Close();
    // Like Close, but ignores errors.
    void Abort() { m_hFile.Reset(); }

    bool IsOpen() const { return static_cast<bool>(m_hFile); }
    HANDLE GetHandle() const { return m_hFile.Get(); }

private:
    void Seek(LONGLONG distance, DWORD method, ULONGLONG* newPosition = nullptr) const;

    unique_hfile m_hFile;
};
