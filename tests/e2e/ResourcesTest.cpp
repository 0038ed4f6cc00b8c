// What VeskarnPatch.exe carries, read through the resource API from the file itself.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>

#include "support/TestSupport.h"

namespace {

// A resource name is either an integer stored in the pointer value itself or a pointer to text.
// Reading the integer kind as text would access an invalid address, so it becomes "#" plus the
// number: id 102 gives "#102".
std::string NameOf(LPCSTR name) {
    return IS_INTRESOURCE(name) ? "#" + std::to_string(reinterpret_cast<ULONG_PTR>(name))
                                : std::string(name);
}

using Entry = std::tuple<std::string, std::string, WORD>;  // type, name, language

// Innermost of three nested callbacks: OnType enumerates names, OnName enumerates languages, and
// this one records the triple. The set's address travels through all three as param. Returning
// TRUE keeps each enumeration going.
BOOL CALLBACK OnLanguage(HMODULE, LPCSTR type, LPCSTR name, WORD language, LONG_PTR param) {
    reinterpret_cast<std::set<Entry>*>(param)->insert(Entry(NameOf(type), NameOf(name), language));
    return TRUE;
}
BOOL CALLBACK OnName(HMODULE module, LPCSTR type, LPSTR name, LONG_PTR param) {
    EnumResourceLanguagesA(module, type, name, OnLanguage, param);
    return TRUE;
}
BOOL CALLBACK OnType(HMODULE module, LPSTR type, LONG_PTR param) {
    EnumResourceNamesA(module, type, OnName, param);
    return TRUE;
}

class ResourcesTest : public testing::Test {
protected:
    void SetUp() override {
        // Mapped as data, the patcher's code does not run, and the handle serves for resource
        // lookups.
        exe = LoadLibraryExA(WindowsPathOf(EnvVar("VESKARN_PATCH_EXE")).c_str(), nullptr,
                             LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(nullptr, exe) << "cannot load the patcher as data, error " << GetLastError();
    }
    void TearDown() override {
        // TearDown also runs after the assertion in SetUp fails, when exe is still null.
        if (exe)
            FreeLibrary(exe);
    }

    // Copies by explicit length, so zero bytes inside the payload survive. A missing resource
    // yields the 8-character "(absent)", which fails the callers' size checks instead of
    // dereferencing null.
    std::string Bytes(LPCSTR type, UINT id, WORD language) {
        HRSRC resource = FindResourceExA(exe, type, MAKEINTRESOURCEA(id), language);
        if (!resource)
            return "(absent)";
        const char* data = static_cast<const char*>(LockResource(LoadResource(exe, resource)));
        return std::string(data, SizeofResource(exe, resource));
    }

    static std::string InputFile(const char* name) {
        std::string bytes;
        EXPECT_TRUE(ReadBytes(WindowsPathOf(EnvVar("VESKARN_RESOURCE_DIR") + "/" + name), bytes))
            << name;
        return bytes;
    }

    HMODULE exe = nullptr;
};

const WORD kRussian = MAKELANGID(LANG_RUSSIAN, SUBLANG_DEFAULT);

}  // namespace

TEST_F(ResourcesTest, ExactlyTheFivePayloadAndIconResourcesInRussian) {
    std::set<Entry> found;
    ASSERT_TRUE(EnumResourceTypesA(exe, OnType, reinterpret_cast<LONG_PTR>(&found)));
    std::set<Entry> expected = {
        Entry("BINARY", "#102", kRussian),
        Entry("BINARY", "#103", kRussian),
        Entry("BINARY", "#104", kRussian),
        Entry("#" + std::to_string(reinterpret_cast<ULONG_PTR>(RT_GROUP_ICON)), "#106", kRussian),
        Entry("#" + std::to_string(reinterpret_cast<ULONG_PTR>(RT_ICON)), "#1", kRussian),
    };
    // Comparing whole sets catches both a missing resource and an extra one, whatever order the
    // enumeration used.
    EXPECT_EQ(expected, found);
    // Primary language 0x19 with sublanguage 1 shifted left by 10 bits gives 0x419.
    EXPECT_EQ(0x419, kRussian);
}

TEST_F(ResourcesTest, PayloadsAreTheInputFilesByteForByte) {
    struct Case {
        UINT id;
        const char* file;
        size_t size;
    } cases[] = {
        {102, "Sound.txt", 129099},
        {103, "Sc1Gen_09.mp3", 7837},
        {104, "Li13_01_84.mp3", 16196},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        std::string bytes = Bytes("BINARY", cases[i].id, kRussian);
        // The fixed size catches a changed input file, which the comparison below would miss if
        // the patcher had been rebuilt from it.
        EXPECT_EQ(cases[i].size, bytes.size()) << "row " << i;
        EXPECT_TRUE(bytes == InputFile(cases[i].file))
            << "row " << i << ": differs from " << cases[i].file;
    }
}

TEST_F(ResourcesTest, NoOtherIdOrTypeFindsAPayload) {
    // Id 106 does exist, but as an icon group, so this also shows that lookups keep types apart.
    for (UINT id : {101u, 105u, 0u, 106u})
        EXPECT_EQ(nullptr, FindResourceA(exe, MAKEINTRESOURCEA(id), "BINARY")) << "BINARY " << id;
    for (LPCSTR type : {RT_RCDATA, RT_STRING, RT_HTML, MAKEINTRESOURCEA(24) /* manifest */})
        EXPECT_EQ(nullptr, FindResourceA(exe, MAKEINTRESOURCEA(102), type))
            << "type " << NameOf(type);
    EXPECT_EQ(nullptr, FindResourceA(exe, "binary102", "BINARY"));
}

TEST_F(ResourcesTest, IconIsOne32By32ImageOf256Colours) {
    std::string group = Bytes(RT_GROUP_ICON, 106, kRussian);
    // Directory: reserved 0, type 1, count 1; entry: 32, 32, 0 colours (256), reserved,
    // 1 plane, 8 bits, 2216 bytes, image 1.
    const unsigned char expectedGroup[20] = {0, 0, 1, 0, 1,    0,    32, 32, 0, 0,
                                             1, 0, 8, 0, 0xA8, 0x08, 0,  0,  1, 0};
    ASSERT_EQ(20u, group.size());
    EXPECT_TRUE(group == std::string(reinterpret_cast<const char*>(expectedGroup), 20));

    std::string image = Bytes(RT_ICON, 1, kRussian);
    // 40 header bytes + 256 palette entries of 4 + 32 x 32 pixels + a 32 x 4 byte mask = 2216.
    // Stopping here on a mismatch protects the header cast below.
    ASSERT_EQ(2216u, image.size());
    std::string icoFile = InputFile("VeskarnPatch.ico");
    // Skips the .ico file's 6-byte header and single 16-byte directory entry; the rest must be
    // exactly this image.
    EXPECT_TRUE(image == icoFile.substr(22)) << "the image is not the icon file's";
    const BITMAPINFOHEADER* info = reinterpret_cast<const BITMAPINFOHEADER*>(image.data());
    EXPECT_EQ(40u, info->biSize);
    EXPECT_EQ(32, info->biWidth);
    // An icon's height counts the colour bitmap and the mask together: 32 + 32.
    EXPECT_EQ(64, info->biHeight);
    EXPECT_EQ(8, info->biBitCount);
    EXPECT_EQ(static_cast<DWORD>(BI_RGB), info->biCompression);

    // The shell can make an icon of it.
    HICON icon = CreateIconFromResourceEx(reinterpret_cast<BYTE*>(&image[0]), 2216, TRUE,
                                          0x00030000, 32, 32, 0);
    EXPECT_NE(nullptr, icon);
    if (icon)
        DestroyIcon(icon);
}
