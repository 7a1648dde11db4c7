#pragma once
// Minimal 64-bit little-endian ELF files with named sections, for tests of
// code that reads sections back from executable files.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace test {

struct ElfSection {
    std::string name;
    std::string bytes;
};

// Offsets of the parts of a file made by MakeElfFile, for tests that damage them.
inline constexpr std::size_t kElfSectionTableOffsetField = 40;
inline constexpr std::size_t kElfSectionHeaderBytes = 64;

// A file of an ELF header, the sections' bytes, the section-name table and
// the section headers (a null header first, the name table last).
inline std::string MakeElfFile(const std::vector<ElfSection>& sections)
{
    auto put = [](std::string& out, std::size_t at, auto value) {
        std::memcpy(out.data() + at, &value, sizeof value);
    };
    std::string file(64, '\0');
    std::string names(1, '\0');
    struct Placed {
        std::uint32_t name;
        std::uint64_t offset, size;
    };
    std::vector<Placed> placed;
    for (const ElfSection& s : sections) {
        placed.push_back({static_cast<std::uint32_t>(names.size()), file.size(), s.bytes.size()});
        names += s.name + '\0';
        file += s.bytes;
    }
    const std::uint32_t namesName = static_cast<std::uint32_t>(names.size());
    names += std::string(".shstrtab") + '\0';
    placed.push_back({namesName, file.size(), names.size()});
    file += names;
    while (file.size() % 8 != 0) {
        file += '\0';
    }

    const std::uint64_t tableOffset = file.size();
    const auto count = static_cast<std::uint16_t>(placed.size() + 1);
    std::memcpy(file.data(), "\x7F" "ELF\x02\x01\x01", 7);
    put(file, 16, std::uint16_t{2});   // executable
    put(file, 18, std::uint16_t{62});  // x86-64
    put(file, 20, std::uint32_t{1});
    put(file, 40, tableOffset);
    put(file, 52, std::uint16_t{64});
    put(file, 58, std::uint16_t{kElfSectionHeaderBytes});
    put(file, 60, count);
    put(file, 62, static_cast<std::uint16_t>(count - 1));

    file += std::string(kElfSectionHeaderBytes, '\0');
    for (std::size_t i = 0; i < placed.size(); ++i) {
        std::string h(kElfSectionHeaderBytes, '\0');
        put(h, 0, placed[i].name);
        put(h, 4, std::uint32_t{i + 1 == placed.size() ? 3u : 1u});  // string table / program data
        put(h, 24, placed[i].offset);
        put(h, 32, placed[i].size);
        put(h, 48, std::uint64_t{1});
        file += h;
    }
    return file;
}

} // namespace test
