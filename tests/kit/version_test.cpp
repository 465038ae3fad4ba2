// Reads the version resource of the built Quorvel.DLL back, as Explorer and
// installers do, and checks the header's version against the project's.
#include <gtest/gtest.h>

#include <windows.h>

#include "quorvel.h"

#include <string>
#include <vector>

namespace {

// An empty block stands for every failure, whether the size or the data could not be had. The
// tests assert that it is not empty before they query it.
std::vector<char> VersionBlock()
{
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA("Quorvel.DLL", &ignored);
    std::vector<char> block(size);
    if (size == 0 || !GetFileVersionInfoA("Quorvel.DLL", 0, size, block.data()))
        block.clear();
    return block;
}

// Looks in one fixed string table, so a value stored under another table name also counts as
// missing. VerQueryValueA points into the block; the returned string is a copy that does not
// depend on it.
std::string Text(std::vector<char> &block, const char *name)
{
    const std::string query = std::string("\\StringFileInfo\\040904B0\\") + name;
    char *value = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(block.data(), query.c_str(), reinterpret_cast<void **>(&value), &length) || value == nullptr)
        return "(missing)";
    return std::string(value);
}

TEST(VersionResource, NamesTheLibraryAndItsVersion)
{
    std::vector<char> block = VersionBlock();
    ASSERT_FALSE(block.empty()) << "no version resource";
    EXPECT_EQ(Text(block, "OriginalFilename"), "Quorvel.DLL");
    EXPECT_EQ(Text(block, "ProductName"), "Quorvel");
    EXPECT_EQ(Text(block, "CompanyName"), "Quorvel");
    EXPECT_EQ(Text(block, "FileDescription"), "Quorvel USB transfer library");
    EXPECT_EQ(Text(block, "FileVersion"), QUORVEL_PROJECT_VERSION);
    EXPECT_EQ(Text(block, "ProductVersion"), QUORVEL_PROJECT_VERSION);
}

TEST(VersionResource, FixedPartCarriesTheSameNumbers)
{
    std::vector<char> block = VersionBlock();
    ASSERT_FALSE(block.empty());
    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT length = 0;
    // The query "\\" asks for the root of the resource, which is its fixed part. The pointer leads
    // into block, so block must outlive it.
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\", reinterpret_cast<void **>(&fixed), &length));
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    // Each DWORD packs two numbers of 16 bits. Version 1.2.3 is held as 0x00010002 and 0x00030000,
    // which gives "1.2.3" here; the fourth number is left out.
    const std::string numbers = std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
                                std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
                                std::to_string(HIWORD(fixed->dwFileVersionLS));
    EXPECT_EQ(numbers, QUORVEL_PROJECT_VERSION);
    EXPECT_EQ(fixed->dwFileVersionMS, fixed->dwProductVersionMS);
    EXPECT_EQ(fixed->dwFileVersionLS, fixed->dwProductVersionLS);
    EXPECT_EQ(fixed->dwFileType, DWORD(VFT_DLL));
}

TEST(Header, VersionIsTheProjectVersion)
{
    const std::string header = std::to_string(QUORVEL_VERSION_MAJOR) + "." + std::to_string(QUORVEL_VERSION_MINOR) +
                               "." + std::to_string(QUORVEL_VERSION_PATCH);
    EXPECT_EQ(header, QUORVEL_PROJECT_VERSION);
}

// Client code may include quorvel.h without windows.h, so the header has a constant of its own
// that must stay equal to INFINITE.
TEST(Header, InfiniteIsTheWindowsValue)
{
    EXPECT_EQ(QUORVEL_INFINITE, INFINITE);
}

} // namespace
