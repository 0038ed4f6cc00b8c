/*
 * Runs CRegistryKey against the live registry of the current user and checks how it opens or
 * creates a key, reads a value as text and closes. The fixture gives each test its own path in
 * m_path. SetRaw stores values there through the plain Windows API and the tests read them back
 * through QueryString, so an error in the class cannot be hidden by a matching one in the set-up.
 * Where a value is seeded, SetRaw runs before Open, so Open meets a key that already exists.
 */
#include <gtest/gtest.h>
#include <stdio.h>

#include <string>

#include "registry/RegistryKey.h"

namespace {

// A key of its own for each test below HKCU, removed with everything below it.
class CRegistryKeyTest : public testing::Test {
protected:
    CRegistryKeyTest() {
        char name[96];
        // GoogleTest builds a new fixture object for each test, so the counter has to be static to
        // go on counting. In process 1234 the second test gets a path ending in "-1234-2", and the
        // process id keeps runs at the same time apart.
        static unsigned counter = 0;
        snprintf(name, sizeof(name), "Software\\VeskarnTest-%lu-%u", GetCurrentProcessId(),
                 ++counter);
        m_path = name;
        // Process ids are reused, so a run that ended without its destructor may have left this
        // very path behind. The result is ignored because the key is normally absent.
        RegDeleteTreeA(HKEY_CURRENT_USER, m_path.c_str());
    }
    ~CRegistryKeyTest() override { RegDeleteTreeA(HKEY_CURRENT_USER, m_path.c_str()); }

    // A value written with exactly these bytes, terminator or not.
    void SetRaw(const char* name, DWORD type, const std::string& data) {
        HKEY key = nullptr;
        // Options of 0 make a lasting key, which the test for existing keys depends on. If the key
        // is already there it is just opened, so repeated calls replace the value. A failed ASSERT
        // leaves this helper but not the test that called it.
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, m_path.c_str(), 0, nullptr, 0,
                                                 KEY_ALL_ACCESS, nullptr, &key, nullptr));
        // RegSetValueExA counts in a terminator that directly follows a string's data, so
        // a marker byte stands behind it.
        std::string guarded = data + "G";
        // The size passed leaves the marker out: for "abc" the buffer holds "abcG" and 3 bytes are
        // stored. Without the marker, the byte behind the data would be std::string's own zero.
        ASSERT_EQ(ERROR_SUCCESS,
                  RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(guarded.data()),
                                 static_cast<DWORD>(data.size())));
        DWORD stored = 0;
        // With no data buffer the call reports just the stored size.
        EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, name, nullptr, nullptr, nullptr, &stored));
        EXPECT_EQ(data.size(), stored) << "the value was not stored with exactly the bytes given";
        RegCloseKey(key);
    }

    // Opening, unlike creating, leaves an absent key absent, so the check does not disturb what it
    // checks.
    bool KeyExists(const std::string& path) {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
            return false;
        RegCloseKey(key);
        return true;
    }

    std::string m_path;
};

// Fills the stack below us with a marker, so a read past the delivered bytes shows.
__attribute__((noinline)) void PaintStack() {
    // Nothing reads the array, so without volatile the compiler could drop the writes.
    volatile char area[4096];
    for (size_t i = 0; i < sizeof(area); ++i)
        area[i] = 'X';
}

LONG QueryPainted(const CRegistryKey& key, const char* name, CString& out) {
    // Nothing may run between these two calls: QueryString's frame then falls on the stack area
    // that was just painted.
    PaintStack();
    return key.QueryString(name, out);
}

}  // namespace

TEST_F(CRegistryKeyTest, OpenCreatesAnAbsentKeyEmptyAndVolatileWithItsParents) {
    // Two levels below m_path, which is itself absent, so Open has to create the parents too.
    std::string path = m_path + "\\Brask\\Veskarn";
    ASSERT_FALSE(KeyExists(m_path));
    {
        CRegistryKey key;
        ASSERT_EQ(ERROR_SUCCESS, key.Open(HKEY_CURRENT_USER, path.c_str()));
        EXPECT_NE(nullptr, key.GetHandle());
        EXPECT_STREQ(path.c_str(), key.GetSubKey().GetString());

        // Starting at 99 shows that the zeros checked below came from the query.
        DWORD values = 99, subKeys = 99;
        ASSERT_EQ(ERROR_SUCCESS,
                  RegQueryInfoKeyA(key.GetHandle(), nullptr, nullptr, nullptr, &subKeys, nullptr,
                                   nullptr, &values, nullptr, nullptr, nullptr, nullptr));
        EXPECT_EQ(0u, values);
        EXPECT_EQ(0u, subKeys);

        // Only a volatile key refuses a lasting child.
        HKEY child = nullptr;
        EXPECT_EQ(ERROR_CHILD_MUST_BE_VOLATILE,
                  RegCreateKeyExA(key.GetHandle(), "Lasting", 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  KEY_ALL_ACCESS, nullptr, &child, nullptr));
    }
    EXPECT_TRUE(KeyExists(path)) << "closing must not delete the key";
}

TEST_F(CRegistryKeyTest, OpenLeavesAnExistingKeyAsItWas) {
    // The explicit length of 9 covers 8 characters and the zero; built from the bare literal, the
    // string would stop before the zero.
    SetRaw("AppPath", REG_SZ, std::string("C:\\Game\\\0", 9));
    CRegistryKey key;
    ASSERT_EQ(ERROR_SUCCESS, key.Open(HKEY_CURRENT_USER, m_path.c_str()));
    HKEY child = nullptr;
    // This succeeds only below a lasting key; below a volatile one it would give
    // ERROR_CHILD_MUST_BE_VOLATILE, as in the test above.
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExA(key.GetHandle(), "Lasting", 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_ALL_ACCESS, nullptr, &child, nullptr))
        << "an existing key must not turn volatile";
    RegCloseKey(child);
    CString out;
    EXPECT_EQ(ERROR_SUCCESS, key.QueryString("AppPath", out));
    EXPECT_STREQ("C:\\Game\\", out.GetString());
}

TEST_F(CRegistryKeyTest, FailedOpenHoldsNothingAndKeepsThePath) {
    CRegistryKey key;
    LONG status =
        key.Open(reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x12345678)), "SOFTWARE\\Nowhere");
    EXPECT_NE(ERROR_SUCCESS, status);
    EXPECT_EQ(nullptr, key.GetHandle());
    EXPECT_STREQ("SOFTWARE\\Nowhere", key.GetSubKey().GetString());
}

TEST_F(CRegistryKeyTest, MissingValueGivesNotFoundAndLeavesOutAlone) {
    CRegistryKey key;
    ASSERT_EQ(ERROR_SUCCESS, key.Open(HKEY_CURRENT_USER, m_path.c_str()));
    // Text put in beforehand tells an untouched string from one that was cleared.
    CString out("marker");
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, key.QueryString("AppPath", out));
    EXPECT_STREQ("marker", out.GetString());
}

TEST_F(CRegistryKeyTest, ValueDataIsTakenAsTextUpToTheFirstZeroWithinWhatWasDelivered) {
    // These lengths bracket the limit of 200 stored bytes, where a terminator counts as one. 199
    // letters and a zero make 200 and pass, and so do 200 letters alone, but 200 letters and a
    // zero make 201 and give ERROR_MORE_DATA.
    const std::string c199(199, 'c'), c200(200, 'd'), c201(201, 'e');
    std::string binary200(200, 'b');
    // A distinct first byte makes text that starts at the wrong place fail the comparison.
    binary200[0] = 'B';
    // The type of a value does not decide whether it is read: binary and DWORD data come back as
    // text as well. Variables in REG_EXPAND_SZ stay unexpanded, and REG_MULTI_SZ yields its first
    // string, since the text ends at the first zero.
    struct Case {
        DWORD type;
        std::string data;
        LONG status;
        std::string text;  // expected in `out`; "marker" where it must stay untouched
    } cases[] = {
        {REG_SZ, std::string("C:\\Games\\Veskarn\\\0", 18), ERROR_SUCCESS, "C:\\Games\\Veskarn\\"},
        {REG_SZ, c199 + std::string(1, '\0'), ERROR_SUCCESS, c199},
        {REG_SZ, c200, ERROR_SUCCESS, c200},  // no terminator, and no room for one
        {REG_SZ, c200 + std::string(1, '\0'), ERROR_MORE_DATA, "marker"},
        {REG_SZ, c201, ERROR_MORE_DATA, "marker"},
        {REG_SZ, "abc", ERROR_SUCCESS, "abc"},  // stored without its terminator
        {REG_SZ, "", ERROR_SUCCESS, ""},
        {REG_SZ, std::string(1, '\0'), ERROR_SUCCESS, ""},
        {REG_EXPAND_SZ, std::string("%WINDIR%\\Game\\\0", 15), ERROR_SUCCESS, "%WINDIR%\\Game\\"},
        {REG_MULTI_SZ, std::string("one\0two\0\0", 9), ERROR_SUCCESS, "one"},
        {REG_BINARY, std::string("ab\0cd", 5), ERROR_SUCCESS, "ab"},
        {REG_BINARY, binary200, ERROR_SUCCESS, binary200},
        {REG_DWORD, std::string("ABC\0", 4), ERROR_SUCCESS, "ABC"},
        {REG_SZ, "C:\\Игры\\Вескарн\\", ERROR_SUCCESS, "C:\\Игры\\Вескарн\\"},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        // Each row overwrites the same value, so the key has to be written before it is opened and
        // read.
        SetRaw("AppPath", cases[i].type, cases[i].data);
        CRegistryKey key;
        ASSERT_EQ(ERROR_SUCCESS, key.Open(HKEY_CURRENT_USER, m_path.c_str())) << "row " << i;
        CString out("marker");
        EXPECT_EQ(cases[i].status, QueryPainted(key, "AppPath", out)) << "row " << i;
        // Building the string from GetLength also compares bytes behind an embedded zero, which a
        // plain C string comparison would miss.
        EXPECT_EQ(cases[i].text, std::string(out.GetString(), out.GetLength())) << "row " << i;
        EXPECT_EQ(static_cast<int>(cases[i].text.size()), out.GetLength()) << "row " << i;
    }
}

TEST_F(CRegistryKeyTest, CloseReleasesTheHandleOnce) {
    CRegistryKey key;
    ASSERT_EQ(ERROR_SUCCESS, key.Open(HKEY_CURRENT_USER, m_path.c_str()));
    key.Close();
    EXPECT_EQ(nullptr, key.GetHandle());
    EXPECT_STREQ(m_path.c_str(), key.GetSubKey().GetString()) << "the path outlives the handle";

    // A handle opened now may reuse the old value: a second close must not reach it.
    HKEY other = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, m_path.c_str(), 0, KEY_READ, &other));
    key.Close();
    {
        // Here the second release comes from the destructor, which runs at the end of the scope
        // after an explicit Close.
        CRegistryKey closedTwice;
        ASSERT_EQ(ERROR_SUCCESS, closedTwice.Open(HKEY_CURRENT_USER, m_path.c_str()));
        closedTwice.Close();
    }
    DWORD values = 0;
    // The query works only if `other` is still open, so it shows that none of the closes above
    // released a handle that was not theirs.
    EXPECT_EQ(ERROR_SUCCESS,
              RegQueryInfoKeyA(other, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values,
                               nullptr, nullptr, nullptr, nullptr));
    RegCloseKey(other);
}
