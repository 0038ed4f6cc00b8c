#include <gtest/gtest.h>

#include <algorithm>

#include "platform/File.h"
#include "platform/HandleInfo.h"
#include "support/TestSupport.h"

namespace {

// True when a second open of `path` with every kind of sharing allowed is refused.
bool OthersLockedOut(const std::string& path, DWORD access) {
    // With all sharing granted here, a sharing violation can only come from what the first opener
    // allowed. OPEN_EXISTING keeps the probe from creating the file.
    HANDLE h =
        CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        CloseHandle(h);
        return false;
    }
    // Any other failure, such as a missing file, counts as not locked out, so the tests make sure
    // the file exists first.
    return GetLastError() == ERROR_SHARING_VIOLATION;
}

class CFileTest : public testing::Test {
protected:
    // The path below is built from dir, and members are initialised in declaration order, so dir
    // has to stay first.
    ScratchDir dir;
    std::string path = dir / "target.bin";
};

}  // namespace

TEST_F(CFileTest, EveryModeSharesTheFileWithNobody) {
    ASSERT_TRUE(WriteBytes(path, "contents"));
    struct Case {
        UINT mode;
        DWORD otherAccess;
    } cases[] = {
        {CFile::modeRead, GENERIC_READ},
        {CFile::modeRead, GENERIC_WRITE},
        {CFile::modeCreate | CFile::modeWrite, GENERIC_READ},
        {CFile::modeCreate | CFile::modeWrite, GENERIC_WRITE},
        {CFile::modeRead, DELETE},
        {CFile::modeCreate | CFile::modeWrite, DELETE},
        // The patcher's rewriting open.
        {CFile::modeReadWrite, GENERIC_READ},
        {CFile::modeReadWrite, GENERIC_WRITE},
        {CFile::modeReadWrite, DELETE},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        CFile file;
        ASSERT_TRUE(file.Open(path.c_str(), cases[i].mode)) << "row " << i;
        EXPECT_TRUE(OthersLockedOut(path, cases[i].otherAccess)) << "row " << i;
        file.Close();
        EXPECT_FALSE(OthersLockedOut(path, cases[i].otherAccess))
            << "row " << i << ": still held after Close";
    }
}

// Neither while its size is taken nor while it is rewritten may the target be deleted or
// renamed under the patcher: both need an open for DELETE, which no sharing allows.
TEST_F(CFileTest, AnOpenFileCannotBeDeletedOrRenamed) {
    const std::string moved = dir / "moved.bin";
    struct Case {
        UINT mode;
        bool rename;
    } cases[] = {
        {CFile::modeRead, false},
        {CFile::modeRead, true},
        {CFile::modeCreate | CFile::modeWrite, false},
        {CFile::modeCreate | CFile::modeWrite, true},
        {CFile::modeReadWrite, false},
        {CFile::modeReadWrite, true},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        ASSERT_TRUE(WriteBytes(path, "contents")) << "row " << i;
        CFile file;
        ASSERT_TRUE(file.Open(path.c_str(), cases[i].mode)) << "row " << i;
        SetLastError(0xDEADBEEF);
        BOOL done =
            cases[i].rename ? MoveFileA(path.c_str(), moved.c_str()) : DeleteFileA(path.c_str());
        DWORD error = GetLastError();
        file.Close();
        EXPECT_FALSE(done) << "row " << i;
        EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), error) << "row " << i;
        EXPECT_TRUE(FileExists(path)) << "row " << i;
        EXPECT_FALSE(FileExists(moved)) << "row " << i;
    }
}

TEST_F(CFileTest, ReadOpenOfAMissingFileFailsWithoutRaisingOrCreating) {
    CFile file;
    // Given an exception object, Open reports by returning FALSE and filling it in; the marker
    // shows that m_lOsError was really set.
    CFileException error(CFileException::none, 0xDEADBEEF);
    EXPECT_FALSE(file.Open(path.c_str(), CFile::modeRead, &error));
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), error.m_lOsError);
    EXPECT_FALSE(FileExists(path));
}

TEST_F(CFileTest, CreateOpenEmptiesAnExistingFileAndMakesAMissingOne) {
    ASSERT_TRUE(WriteBytes(path, PatternBytes(5000, 1)));
    {
        CFile file;
        ASSERT_TRUE(file.Open(path.c_str(), CFile::modeCreate | CFile::modeWrite));
        EXPECT_EQ(0u, file.GetLength());
    }
    std::string other = dir / "new.bin";
    CFile file;
    ASSERT_TRUE(file.Open(other.c_str(), CFile::modeCreate | CFile::modeWrite));
    file.Close();
    EXPECT_TRUE(FileExists(other));
}

TEST_F(CFileTest, GetLengthLeavesThePositionWhereItWas) {
    std::string bytes = PatternBytes(3000, 2);
    ASSERT_TRUE(WriteBytes(path, bytes));
    CFile file;
    ASSERT_TRUE(file.Open(path.c_str(), CFile::modeRead));
    char head[100];
    ASSERT_EQ(100u, file.Read(head, sizeof(head)));
    // The read above left the position at 100. If GetLength moved to the end and stayed there, the
    // next read would give 0 bytes instead of bytes 100 to 109.
    EXPECT_EQ(3000u, file.GetLength());
    char next[10];
    ASSERT_EQ(10u, file.Read(next, sizeof(next)));
    EXPECT_EQ(bytes.substr(100, 10), std::string(next, 10));
}

TEST_F(CFileTest, GetLengthIsNotCutToThirtyTwoBits) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    LARGE_INTEGER end;
    // 4 GiB plus 47889: the low 32 bits alone would give 47889.
    end.QuadPart = 0x100000000LL + 47889;
    ASSERT_TRUE(SetFilePointerEx(h, end, nullptr, FILE_BEGIN));
    ASSERT_TRUE(SetEndOfFile(h));  // sparse on the Unix side
    CloseHandle(h);
    CFile file;
    ASSERT_TRUE(file.Open(path.c_str(), CFile::modeRead));
    EXPECT_EQ(0x100000000ULL + 47889, file.GetLength());
}

TEST_F(CFileTest, WriteOfZeroBytesWritesNothing) {
    CFile file;
    ASSERT_TRUE(file.Open(path.c_str(), CFile::modeCreate | CFile::modeWrite));
    file.Write("ignored", 0);
    file.Write("abc", 3);
    file.Close();
    std::string bytes;
    ASSERT_TRUE(ReadBytes(path, bytes));
    EXPECT_EQ("abc", bytes);
}

TEST_F(CFileTest, WriteOnAReadOnlyHandleRaises) {
    ASSERT_TRUE(WriteBytes(path, "abc"));
    CFile file;
    ASSERT_TRUE(file.Open(path.c_str(), CFile::modeRead));
    bool raised = false;
    try {
        file.Write("xyz", 3);
    } catch (const CFileException& e) {
        raised = true;
        EXPECT_NE(0u, e.m_lOsError);
    }
    EXPECT_TRUE(raised);
}

TEST_F(CFileTest, CloseIsHarmlessOnAClosedObjectAndTheDestructorCloses) {
    ASSERT_TRUE(WriteBytes(path, "abc"));
    CFile idle;
    idle.Close();
    idle.Close();
    EXPECT_FALSE(idle.IsOpen());
    {
        CFile file;
        ASSERT_TRUE(file.Open(path.c_str(), CFile::modeRead));
        ASSERT_TRUE(OthersLockedOut(path, GENERIC_READ));
    }
    EXPECT_FALSE(OthersLockedOut(path, GENERIC_READ)) << "the destructor left the file open";
}

TEST_F(CFileTest, SetLengthCutsTheFile) {
    CFile file;
    ASSERT_TRUE(file.Open(path.c_str(), CFile::modeCreate | CFile::modeWrite));
    file.Write("0123456789", 10);
    // SetLength also moves the position to the new end: "ab" lands at offset 4 and gives 6 bytes.
    // Left at 10, it would give 12 bytes with a gap.
    file.SetLength(4);
    file.Write("ab", 2);
    file.Close();
    std::string bytes;
    ASSERT_TRUE(ReadBytes(path, bytes));
    EXPECT_EQ("0123ab", bytes);
}

namespace {
// What the stand-in for GetFinalPathNameByHandleA writes and returns.
std::string g_written;
DWORD g_returned = 0;

DWORD WINAPI ScriptedFinalPath(HANDLE, LPSTR buffer, DWORD size, DWORD) {
    // The bytes as scripted, terminator and all: not a string to terminate.
    std::copy_n(g_written.begin(), g_written.size() < size ? g_written.size() : size, buffer);
    return g_returned;
}
}  // namespace

TEST(ReadFinalPathTest, TakesOnlyWhatFitsWithItsTerminatorAndHoldsNoUnwritableName) {
    const DWORD size = 16;
    const struct {
        const char* shape;
        // Built with an explicit count where the terminator matters, since a plain literal would
        // end at the first null: 14 characters and the null make 15.
        std::string written;
        DWORD returned;
        // What ReadFinalPath must return; 0 means no path is taken. The length reported to it has
        // to be below size: 15 of 16 passes, 16 does not.
        DWORD length;
    } cases[] = {
        {"a path that fits", std::string("\\\\?\\C:\\G\\a.mp3\0", 15), 14, 14},
        {"the longest that fits", std::string("\\\\?\\C:\\Gg\\a.mp3\0", 16), 15, 15},
        // Too small a buffer: the system says the size it needs, and writes nothing.
        {"one byte too long", "", size + 1, 0},
        {"far too long", "", 4000, 0},
        {"a length of the buffer's size, with no room for the terminator", std::string(size, 'x'),
         size, 0},
        {"the call failed", "", 0, 0},
        {"a name the code page cannot write", std::string("\\\\?\\C:\\?\\a.mp3\0", 15), 14, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shape);
        g_written = c.written;
        g_returned = c.returned;
        // One byte more than ReadFinalPath is told of, as a guard: filled with 0x5A, it must still
        // hold that afterwards.
        char buffer[size + 1];
        memset(buffer, 0x5A, sizeof(buffer));
        EXPECT_EQ(c.length, ReadFinalPath(ScriptedFinalPath, nullptr, buffer, size));
        EXPECT_EQ(0x5A, buffer[size]) << "the byte past the buffer was written";
    }
}
