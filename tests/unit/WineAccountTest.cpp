#include <gtest/gtest.h>

#include <string>

#include "support/TestSupport.h"

namespace {
// The `index`th colon-separated field of a passwd or group line, 0 the first.
std::string Field(const std::string& line, int index) {
    size_t begin = 0;
    for (int i = 0; i < index; ++i) {
        begin = line.find(':', begin);
        if (begin == std::string::npos)
            return std::string();
        ++begin;
    }
    return line.substr(begin, line.find(':', begin) - begin);
}

// A file read to its end; /proc's files give their size as 0.
std::string ReadToEnd(const char* path) {
    HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    std::string bytes;
    if (h == INVALID_HANDLE_VALUE)
        return bytes;
    char chunk[4096];
    DWORD got = 0;
    while (ReadFile(h, chunk, sizeof(chunk), &got, nullptr) && got > 0)
        bytes.append(chunk, got);
    CloseHandle(h);
    return bytes;
}
}  // namespace

// Wine runs as a uid of the sandbox's own, which no account and no group has: a file that Wine
// leaves is nobody's, and no one's session or files are Wine's to reach.
TEST(WineAccountTest, WineRunsAsAUidThatNoAccountHas) {
    if (EnvVar("VESKARN_SANDBOX") != "1")
        GTEST_SKIP() << "outside tools/test.sh's sandbox Wine runs as whoever started ctest";
    std::string status = ReadToEnd("Z:\\proc\\self\\status");
    size_t at = status.find("\nUid:\t");
    ASSERT_NE(std::string::npos, at) << status;
    std::string uid = status.substr(at + 6, status.find('\t', at + 6) - at - 6);
    ASSERT_FALSE(uid.empty());
    for (const char* file : {"Z:\\etc\\passwd", "Z:\\etc\\group"}) {
        std::string entries = ReadToEnd(file);
        ASSERT_FALSE(entries.empty()) << file;
        size_t begin = 0;
        while (begin < entries.size()) {
            size_t end = entries.find('\n', begin);
            std::string line = entries.substr(begin, end == std::string::npos ? end : end - begin);
            begin = end == std::string::npos ? entries.size() : end + 1;
            EXPECT_NE(uid, Field(line, 2)) << file << " has an entry for Wine's uid: " << line;
        }
    }
}
