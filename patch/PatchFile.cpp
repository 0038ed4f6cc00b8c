#include "patch/PatchFile.h"

#include "platform/File.h"

namespace {

// The target's bytes as they were before the rewrite.
class OldContents {
public:
    explicit OldContents(DWORD size) : m_pBytes(new BYTE[size ? size : 1]), m_nSize(size) {}
    ~OldContents() { delete[] m_pBytes; }
    OldContents(const OldContents&) = delete;
    OldContents& operator=(const OldContents&) = delete;

    // Raises CFileException when the file cannot give all of them.
    void ReadFrom(CFile& file) {
        DWORD done = 0;
        while (done < m_nSize) {
            UINT got = file.Read(m_pBytes + done, m_nSize - done);
            if (got == 0)
                throw CFileException(CFileException::endOfFile, ERROR_HANDLE_EOF);
            done += got;
        }
    }

    // Best effort: the file is cut back to nothing and refilled through the handle we hold.
    void RestoreTo(CFile& file) const {
        try {
            file.SetLength(0);
            file.Write(m_pBytes, m_nSize);
        } catch (const CFileException&) {  // NOLINT(bugprone-empty-catch): best effort, as said
        }
    }

private:
    BYTE* m_pBytes;
    DWORD m_nSize;
};

const void* FindPayload(UINT payloadId) {
    HRSRC resource = FindResourceA(nullptr, MAKEINTRESOURCEA(payloadId & 0xFFFF), "BINARY");
    if (!resource)
        throw 1;
    HGLOBAL data = LoadResource(nullptr, resource);
    if (!data)
        throw 1;
    const void* bytes = LockResource(data);
    if (!bytes)
        throw 1;
    return bytes;
}

}  // namespace

int PatchFile(const char* path, UINT payloadId, DWORD expectedSize, DWORD payloadSize,
              const CGameFolder* gameFolder) {
    // Whatever the file object still holds when this returns, it closes.
    CFile file;
    if (!file.Open(path, CFile::modeRead))
        return -1;

    try {
        ULONGLONG length = file.GetLength();
        file.Close();
        if (length != expectedSize)
            return -1;

        const void* payload = FindPayload(payloadId);
        // Opened again, not emptied: the file checked below is the one that is rewritten,
        // whatever its name has come to lead to since the size was taken.
        if (!file.Open(path, CFile::modeReadWrite))
            return -1;
        if (file.GetLength() != expectedSize ||
            (gameFolder && !gameFolder->Holds(file.GetHandle())))
            return -1;
        OldContents old(expectedSize);
        old.ReadFrom(file);
        try {
            file.SetLength(0);
            file.Write(payload, payloadSize);
        } catch (const CFileException&) {
            old.RestoreTo(file);
            return -1;
        }
        file.Close();
    } catch (int) {
        return -1;
    } catch (const CFileException&) {
        return -1;
    }
    return 0;
}
