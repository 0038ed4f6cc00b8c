#include "platform/File.h"

namespace {
[[noreturn]] void ThrowLastError() {
    DWORD error = GetLastError();
    throw CFileException(error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL
                             ? CFileException::diskFull
                             : CFileException::genericException,
                         error);
}
}  // namespace

BOOL CFile::Open(const char* path, UINT openFlags, CFileException* error) {
    Abort();

    DWORD access = GENERIC_READ;
    if (openFlags & modeWrite)
        access = GENERIC_WRITE;
    else if (openFlags & modeReadWrite)
        access = GENERIC_READ | GENERIC_WRITE;
    DWORD disposition = (openFlags & modeCreate) ? CREATE_ALWAYS : OPEN_EXISTING;

    HANDLE h = CreateFileA(path, access, 0 /* no sharing */, nullptr, disposition,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        if (error) {
            error->m_lOsError = GetLastError();
            error->m_cause = CFileException::genericException;
        }
        return FALSE;
    }
    m_hFile.Reset(h);
    return TRUE;
}

void CFile::Seek(LONGLONG distance, DWORD method, ULONGLONG* newPosition) const {
    LARGE_INTEGER move;
    move.QuadPart = distance;
    LARGE_INTEGER reached;
    if (!SetFilePointerEx(m_hFile.Get(), move, &reached, method))
        ThrowLastError();
    if (newPosition)
        *newPosition = static_cast<ULONGLONG>(reached.QuadPart);
}

ULONGLONG CFile::GetLength() const {
    ULONGLONG position = 0;
    ULONGLONG length = 0;
    Seek(0, FILE_CURRENT, &position);
    Seek(0, FILE_END, &length);
    Seek(static_cast<LONGLONG>(position), FILE_BEGIN);
    return length;
}

UINT CFile::Read(void* buffer, UINT count) {
    DWORD read = 0;
    if (count != 0 && !ReadFile(m_hFile.Get(), buffer, count, &read, nullptr))
        ThrowLastError();
    return read;
}

void CFile::Write(const void* buffer, UINT count) {
    if (count == 0)
        return;
    DWORD written = 0;
    if (!WriteFile(m_hFile.Get(), buffer, count, &written, nullptr))
        ThrowLastError();
    if (written != count)
        throw CFileException(CFileException::diskFull, ERROR_DISK_FULL);
}

void CFile::SeekToBegin() {
    Seek(0, FILE_BEGIN);
}

void CFile::SetLength(ULONGLONG length) {
    Seek(static_cast<LONGLONG>(length), FILE_BEGIN);
    if (!SetEndOfFile(m_hFile.Get()))
        ThrowLastError();
}

void CFile::Close() {
    if (!m_hFile.Reset())
        ThrowLastError();
}
