/*
 * Tests version-information reading from ELF files. A block is built with VersionBlockSize and
 * WriteVersionBlock and stored in the section named kVersionSectionName between two other
 * sections. It is read back through GetFileVersionInfoSizeW, GetFileVersionInfoW and
 * VerQueryValueW. The size call reports the section's byte count without checking the block.
 * GetFileVersionInfoW copies the block only into a buffer at least that large and rejects
 * malformed blocks. A bare file name is looked up along PATH and not in the current folder.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "ElfFiles.h"
#include "Environment.h"
#include "KnownFolders.h"
#include "TempFiles.h"
#include "VersionInfo.h"

namespace fs = std::filesystem;
using namespace kernel;

namespace {

constexpr VersionValue kValues[] = {
    {L"StringFileInfo\\040904e4\\CompanyName", L"Kelvo Systems"},
    {L"StringFileInfo\\040904e4\\FileVersion", L"3.14.15.92"},
    {L"StringFileInfo\\040904e4\\Comments", L"Größe µs"},
    {L"StringFileInfo\\040904e4\\Empty", L""},
};

std::string Block(std::span<const VersionValue> values)
{
    // The size is asked first so the string holds exactly the block that WriteVersionBlock fills.
    std::string bytes(VersionBlockSize(values), '\0');
    WriteVersionBlock(values, std::span(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size()));
    return bytes;
}

std::string ElfWithBlock(const std::string& block)
{
    // The version section is the second of three; the past-end case below patches the third
    // section header on that order.
    return test::MakeElfFile({{".text", std::string(100, '\x90')}, {std::string(kVersionSectionName), block},
                              {".data", "xyz"}});
}

// The version block of a file as GetFileVersionInfoW gives it, in a buffer
// sized and allocated as start-up does; empty when it cannot be read.
std::vector<std::uint32_t> ReadBlock(const fs::path& file)
{
    const std::wstring name = test::Wide(file);
    // Starts nonzero so the check below shows the call sets it to zero.
    std::uint32_t handle = 7;
    const std::uint32_t size = GetFileVersionInfoSizeW(name.c_str(), &handle);
    EXPECT_EQ(handle, 0u);
    if (size == 0) {
        return {};
    }
    // Rounds size plus four up to whole 32-bit words, which also keeps the buffer aligned: a size
    // of 157 gives (157+4+3)/4 = 41 words, 164 bytes, room for the 161 passed.
    std::vector<std::uint32_t> buffer((size + 4 + 3) / 4);
    if (!GetFileVersionInfoW(name.c_str(), 0, size + 4, buffer.data())) {
        return {};
    }
    return buffer;
}

std::optional<std::wstring> Query(const std::vector<std::uint32_t>& block, const wchar_t* path, unsigned* length = nullptr)
{
    void* value = nullptr;
    if (!VerQueryValueW(block.data(), path, &value, length)) {
        return std::nullopt;
    }
    // The value points at a zero-terminated wide string inside the block.
    return std::wstring(static_cast<const wchar_t*>(value));
}

} // namespace

TEST(VersionInfo, ValuesReadBackFromAnExecutableFile)
{
    test::TempDir temp;
    const std::string block = Block(kValues);
    test::WriteAll(temp / "program", ElfWithBlock(block));

    std::uint32_t handle = 1;
    // The reported size is the block's byte count exactly.
    EXPECT_EQ(GetFileVersionInfoSizeW(test::Wide(temp / "program").c_str(), &handle), block.size());
    const std::vector<std::uint32_t> read = ReadBlock(temp / "program");
    ASSERT_FALSE(read.empty());

    unsigned length = 0;
    EXPECT_EQ(Query(read, L"\\StringFileInfo\\040904e4\\FileVersion", &length), L"3.14.15.92");
    // The length counts characters including the terminating zero: ten characters plus one; the
    // empty value below gives just the one.
    EXPECT_EQ(length, 11u);
    // Lookup ignores case and needs no leading backslash.
    EXPECT_EQ(Query(read, L"StringFileInfo\\040904E4\\fileversion"), L"3.14.15.92");
    EXPECT_EQ(Query(read, L"\\StringFileInfo\\040904e4\\Comments"), L"Größe µs");
    EXPECT_EQ(Query(read, L"\\StringFileInfo\\040904e4\\Empty", &length), L"");
    EXPECT_EQ(length, 1u);
    // Another code page, a path that stops short of a value, a trailing backslash, the root and an
    // empty path all find nothing.
    for (const wchar_t* missing : {L"\\StringFileInfo\\040904b0\\FileVersion", L"\\StringFileInfo\\040904e4",
                                   L"\\StringFileInfo\\040904e4\\FileVersion\\", L"\\", L""}) {
        EXPECT_EQ(Query(read, missing), std::nullopt) << kernel::WideToUtf8(missing);
    }
}

TEST(VersionInfo, BareNameIsSearchedInTheProgramFolderThenInPath)
{
    test::TempDir temp;
    fs::create_directories(temp / "bin");
    test::WriteAll(temp / "bin/kelvo-probe-file", ElfWithBlock(Block(kValues)));
    {
        // Empty entries and a missing folder are passed over before the bin folder is reached.
        test::ScopedEnv path("PATH", "::/nonexistent:" + (temp / "bin").string());
        EXPECT_NE(GetFileVersionInfoSizeW(L"kelvo-probe-file", nullptr), 0u);
    }
    // Not on the path, and the current folder is not searched.
    test::ScopedEnv path("PATH", "/nonexistent:");
    const fs::path before = fs::current_path();
    fs::current_path(temp / "bin");
    // Even with an empty PATH entry and the file in the current folder, nothing is found.
    EXPECT_EQ(GetFileVersionInfoSizeW(L"kelvo-probe-file", nullptr), 0u);
    fs::current_path(before);
    // A folder of that name is not the file.
    fs::create_directories(temp / "dir/kelvo-probe-file");
    EXPECT_EQ(GetFileVersionInfoSizeW(test::Wide(temp / "dir/kelvo-probe-file").c_str(), nullptr), 0u);
    EXPECT_EQ(GetFileVersionInfoSizeW(L"", nullptr), 0u);
    EXPECT_EQ(GetFileVersionInfoSizeW(nullptr, nullptr), 0u);
}

TEST(VersionInfo, FilesWithoutAUsableSectionHaveNoVersionInformation)
{
    const std::string block = Block(kValues);
    std::string badTable = ElfWithBlock(block);
    const std::uint64_t beyond = badTable.size();
    // Points the section table offset at the file's end, so the table lies beyond it.
    std::memcpy(badTable.data() + test::kElfSectionTableOffsetField, &beyond, 8);
    std::string class32 = ElfWithBlock(block);
    // Byte 4 of an ELF header is its class; 1 marks a 32-bit file.
    class32[4] = 1;
    // The version section's header is the third; make its data run past the end.
    std::string pastEnd = ElfWithBlock(block);
    std::uint64_t tableOffset = 0;
    std::memcpy(&tableOffset, pastEnd.data() + test::kElfSectionTableOffsetField, 8);
    const std::uint64_t hugeSize = pastEnd.size();
    // In a 64-bit section header the size field is at byte 32; setting it to the whole file size
    // makes the section's data run past the end.
    std::memcpy(pastEnd.data() + tableOffset + 2 * test::kElfSectionHeaderBytes + 32, &hugeSize, 8);

    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"empty file", ""},
        {"text file", "FileVersion 1.0.0.0\n"},
        {"no version section", test::MakeElfFile({{".text", "abc"}, {".kelvo_versions", block}})},
        {"section table beyond the end", badTable},
        {"32-bit file", class32},
        {"section data past the end", pastEnd},
        {"section smaller than a block header", ElfWithBlock("KVIB")},
        {"section larger than a version block", ElfWithBlock(std::string(0x10000, 'K'))},
        {"truncated", ElfWithBlock(block).substr(0, 150)},
    };
    test::TempDir temp;
    for (const Case& c : cases) {
        test::WriteAll(temp / "program", c.bytes);
        EXPECT_EQ(GetFileVersionInfoSizeW(test::Wide(temp / "program").c_str(), nullptr), 0u) << c.what;
        std::vector<std::uint32_t> buffer(0x10000);
        // 0x10000 words are 0x40000 bytes, so the length passed matches the buffer.
        EXPECT_FALSE(GetFileVersionInfoW(test::Wide(temp / "program").c_str(), 0, 0x40000, buffer.data())) << c.what;
    }
    EXPECT_EQ(GetFileVersionInfoSizeW(test::Wide(temp / "missing").c_str(), nullptr), 0u);
    // The test program itself is found, yet carries no version section.
    EXPECT_EQ(GetFileVersionInfoSizeW(GetExecutablePath().c_str(), nullptr), 0u) << "this test program has no block";
}

TEST(VersionInfo, MalformedBlocksAreNotRead)
{
    const std::string good = Block(kValues);
    // Copies the good block and overwrites four bytes at the given offset.
    auto patched = [&](std::size_t at, std::uint32_t value) {
        std::string b = good;
        std::memcpy(b.data() + at, &value, 4);
        return b;
    };
    // The first entry's path holds 36 characters and its value 14.
    const std::size_t firstEntry = kVersionBlockHeaderBytes;
    // The first path is 35 characters plus a zero and its value 13 plus a zero, each character
    // four bytes after an 8-byte entry header; subtracting 4 lands on the value's terminating
    // zero.
    const std::size_t firstValueEnd = firstEntry + 8 + 4 * (36 + 14) - 4;
    struct Case {
        const char* what;
        std::string block;
    };
    const Case cases[] = {
        {"magic", patched(0, 0x4249564C)},
        {"total length", patched(4, static_cast<std::uint32_t>(good.size() + 4))},
        {"more entries than present", patched(8, 5)},
        {"fewer entries than present", patched(8, 3)},
        {"empty path without its zero", patched(firstEntry, 0)},
        {"value longer than the block", patched(firstEntry + 4, 0x40000000)},
        {"value without its zero", patched(firstValueEnd, L'x')},
    };
    test::TempDir temp;
    for (const Case& c : cases) {
        test::WriteAll(temp / "program", ElfWithBlock(c.block));
        const std::uint32_t size = GetFileVersionInfoSizeW(test::Wide(temp / "program").c_str(), nullptr);
        // The size call still reports the section's length; only the full read checks the block
        // and fails.
        EXPECT_EQ(size, c.block.size()) << c.what;
        EXPECT_TRUE(ReadBlock(temp / "program").empty()) << c.what;
    }
}

TEST(VersionInfo, BlockMustFitTheGivenBuffer)
{
    test::TempDir temp;
    const std::string block = Block(kValues);
    test::WriteAll(temp / "program", ElfWithBlock(block));
    const std::wstring name = test::Wide(temp / "program");
    // Filled with a marker and one word longer than the block, so any write can be seen.
    std::vector<std::uint32_t> buffer(block.size() / 4 + 1, 0xEEEEEEEEu);
    const auto size = static_cast<std::uint32_t>(block.size());
    EXPECT_FALSE(GetFileVersionInfoW(name.c_str(), 0, size - 1, buffer.data()));
    EXPECT_EQ(buffer[0], 0xEEEEEEEEu) << "nothing is written into a buffer that is too small";
    ASSERT_TRUE(GetFileVersionInfoW(name.c_str(), 0, size, buffer.data()));
    // The last word keeps its marker, so the copy stays within the block's length.
    EXPECT_EQ(buffer.back(), 0xEEEEEEEEu);
    EXPECT_EQ(std::memcmp(buffer.data(), block.data(), block.size()), 0);
    // A null buffer is refused even when the length is large enough.
    EXPECT_FALSE(GetFileVersionInfoW(name.c_str(), 0, size, nullptr));
}
