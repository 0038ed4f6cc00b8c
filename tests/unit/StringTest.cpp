/*
 * Checks that CString keeps its own zero-terminated copy of a text through construction, copying,
 * assignment and concatenation. Results are read back through GetString and GetLength. The tests
 * share no state, so they can run in any order.
 */
#include <gtest/gtest.h>
#include <string.h>

#include "platform/String.h"

TEST(CString, StartsEmptyAndZeroTerminated) {
    CString s;
    EXPECT_EQ(0, s.GetLength());
    EXPECT_TRUE(s.IsEmpty());
    ASSERT_NE(nullptr, s.GetString());
    EXPECT_EQ('\0', s.GetString()[0]);
}

TEST(CString, TakesExactlyTheGivenBytesOfAnUnterminatedSource) {
    // With no zero in the source, a constructor that ignored the length would read past the array.
    const char source[] = {'a', 'b', 'c', 'X', 'Y', 'Z'};  // no zero anywhere
    CString s(source, 3);
    EXPECT_EQ(3, s.GetLength());
    EXPECT_STREQ("abc", s.GetString());
    EXPECT_EQ('\0', s.GetString()[3]) << "the byte past the text must be its terminator";
}

TEST(CString, ConcatenationPutsTheSecondTextStraightBehindTheFirst) {
    // No separator is added: the second row, without a trailing backslash, runs both parts
    // together as "VeskarnSound".
    struct Case {
        const char* left;
        const char* right;
        const char* joined;
    } cases[] = {
        {"C:\\Games\\Veskarn\\", "Sound\\a.mp3", "C:\\Games\\Veskarn\\Sound\\a.mp3"},
        {"C:\\Games\\Veskarn", "Sound\\a.mp3", "C:\\Games\\VeskarnSound\\a.mp3"},
        {"", "Models\\Sound.txt", "Models\\Sound.txt"},
        {"dir\\", "", "dir\\"},
        {"", "", ""},
        {"Вескарн\\", "Звук", "Вескарн\\Звук"},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        CString left(cases[i].left);
        CString joined = left + cases[i].right;
        EXPECT_STREQ(cases[i].joined, joined.GetString()) << "row " << i;
        EXPECT_EQ(static_cast<int>(strlen(cases[i].joined)), joined.GetLength()) << "row " << i;
        EXPECT_STREQ(cases[i].left, left.GetString())
            << "row " << i << ": the left operand changed";
    }
}

TEST(CString, EachCopyOwnsItsText) {
    char source[] = "first";
    CString a(source);
    source[0] = 'X';
    EXPECT_STREQ("first", a.GetString()) << "the string must copy its source";

    CString b(a);
    CString c;
    c = a;
    // Changing `a` after both copies shows whether either still shares its buffer.
    a = "second";
    EXPECT_STREQ("first", b.GetString());
    EXPECT_STREQ("first", c.GetString());
    EXPECT_STREQ("second", a.GetString());
}

TEST(CString, AssignmentFromItselfOrItsOwnTextKeepsTheText) {
    CString s("Sound\\Li13_01_84.mp3");
    CString& alias = s;
    s = alias;
    EXPECT_STREQ("Sound\\Li13_01_84.mp3", s.GetString());
    // The source is the string's own buffer, so it must not be released or overwritten before its
    // text has been copied.
    s = s.GetString();
    EXPECT_STREQ("Sound\\Li13_01_84.mp3", s.GetString());
    // Skips the 6 characters of "Sound\", so the source begins inside the buffer and overlaps the
    // destination.
    s = s.GetString() + 6;
    EXPECT_STREQ("Li13_01_84.mp3", s.GetString());
}

TEST(CString, AssigningNullOrEmptyGivesTheEmptyString) {
    CString s("text");
    s = static_cast<const char*>(nullptr);
    EXPECT_TRUE(s.IsEmpty());
    // Filled again so that the empty literal has something to clear.
    s = "text";
    s = "";
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_STREQ("", s.GetString());
}
