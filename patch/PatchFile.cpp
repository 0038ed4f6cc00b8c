#include "patch/PatchFile.h"

#include <string.h>

#include "platform/File.h"
#include "platform/FinalPath.h"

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

// Longer final paths are refused: whoever made the link chose them.
const DWORD kMaxFinalPath = 1024;

bool IsFolderEnd(char c) {
    return c == '\\' || c == '/' || c == ':';
}

// Whether the open `file` is the one that `path` names below the game folder `installDir`,
// which `path` begins with: its final path is the folder's own followed by the rest of `path`,
// letter case aside, and it has no second name. A link anywhere below the folder leads
// elsewhere and fails the first test, a hard link the second; links above it are the folder's.
bool IsBelowGameFolder(const CFile& file, const char* path, const char* installDir) noexcept {
    GetFinalPathNameByHandleAFn getFinalPathName = FindGetFinalPathName();
    if (!getFinalPathName)
        return true;
    size_t dirLength = strlen(installDir);
    if (strncmp(path, installDir, dirLength) != 0)
        return false;
    // The folder is AppPath up to its last separator; the rest of `path` is names below it.
    size_t cut = dirLength;
    while (cut > 0 && !IsFolderEnd(installDir[cut - 1]))
        --cut;
    // "" is the current folder, and "D:" that of drive D:. The folder's name is made where
    // its final path goes next.
    char expected[kMaxFinalPath];
    char actual[kMaxFinalPath];
    if (cut + 2 > sizeof(expected))
        return false;
    memcpy(expected, installDir, cut);
    expected[cut] = '.';
    expected[cut + (cut == 0 || installDir[cut - 1] == ':' ? 1 : 0)] = '\0';
    unique_hfile folder(CreateFileA(expected, FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!folder)
        return false;

    DWORD length = ReadFinalPath(getFinalPathName, folder.Get(), expected, sizeof(expected));
    DWORD actualLength = ReadFinalPath(getFinalPathName, file.GetHandle(), actual, sizeof(actual));
    if (length == 0 || actualLength == 0)
        return false;
    // A drive's root ("\\?\C:\") is the one final path that ends in a backslash.
    if (expected[length - 1] != '\\')
        expected[length++] = '\\';
    const char* rest = path + cut;
    size_t restLength = strlen(rest);
    if (length + restLength != actualLength)
        return false;
    memcpy(expected + length, rest, restLength);
    // The file system matches names by letter case alone, and CharUpperBuffA folds case alike
    // in every language (it maps "i" to "I" even in a Turkish one).
    CharUpperBuffA(expected, actualLength);
    CharUpperBuffA(actual, actualLength);
    if (memcmp(expected, actual, actualLength) != 0)
        return false;

    BY_HANDLE_FILE_INFORMATION info;
    return GetFileInformationByHandle(file.GetHandle(), &info) && info.nNumberOfLinks == 1;
}

}  // namespace

int PatchFile(const char* path, UINT payloadId, DWORD expectedSize, DWORD payloadSize,
              const char* installDir) {
    CFile file;
    if (!file.Open(path, CFile::modeRead))
        return -1;

    try {
        if (file.GetLength() != expectedSize ||
            (installDir && !IsBelowGameFolder(file, path, installDir))) {
            file.Close();
            return -1;
        }
        OldContents old(expectedSize);
        old.ReadFrom(file);
        file.Close();

        try {
            const void* payload = FindPayload(payloadId);
            if (!file.Open(path, CFile::modeCreate | CFile::modeWrite))
                return -1;
            try {
                file.Write(payload, payloadSize);
            } catch (const CFileException&) {
                old.RestoreTo(file);
                file.Abort();
                return -1;
            }
            file.Close();
        } catch (int) {
            file.Abort();
            return -1;
        }
    } catch (const CFileException&) {
        file.Abort();
        return -1;
    }
    return 0;
}
