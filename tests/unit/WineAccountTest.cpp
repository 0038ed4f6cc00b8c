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

}  // namespace

// Wine runs as a uid of the sandbox's own, which no account and no group has: a file that Wine
// leaves is nobody's, and no one's session or files are Wine's to reach.
TEST(WineAccountTest, WineRunsAsAUidThatNoAccountHas) {
    if (EnvVar("VESKARN_SANDBOX") != "1")
        GTEST_SKIP() << "outside tools/test.sh's sandbox Wine runs as whoever started ctest";
    std::string status;
    ASSERT_TRUE(ReadBytes("Z:\\proc\\self\\status", status));
    size_t at = status.find("\nUid:\t");
    ASSERT_NE(std::string::npos, at) << status;
    std::string uid = status.substr(at + 6, status.find('\t', at + 6) - at - 6);
    ASSERT_FALSE(uid.empty());
    for (const char* file : {"Z:\\etc\\passwd", "Z:\\etc\\group"}) {
        std::string entries;
        ASSERT_TRUE(ReadBytes(file, entries) && !entries.empty()) << file;
        size_t begin = 0;
        while (begin < entries.size()) {
            size_t end = entries.find('\n', begin);
            std::string line = entries.substr(begin, end == std::string::npos ? end : end - begin);
            begin = end == std::string::npos ? entries.size() : end + 1;
            EXPECT_NE(uid, Field(line, 2)) << file << " has an entry for Wine's uid: " << line;
        }
    }
}
