#pragma once
// Temporary folders, folder listings and whole-file reads and writes for
// tests.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

#include "TextConversion.h"

namespace test {

// A fresh folder under the system's temporary folder, removed at the end of
// the test.
class TempDir {
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "kelvo-test-XXXXXX").string();
        char* made = mkdtemp(pattern.data());
        if (made == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        path_ = made;
    }
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// The names of a folder's entries, sorted.
inline std::vector<std::string> FileNamesIn(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

inline std::string ReadAll(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteAll(const std::filesystem::path& p, const std::string& bytes)
{
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::wstring Wide(const std::filesystem::path& p) { return kernel::FileNameToWide(p.string()); }

// Makes folders below base, as deep as needed, such that the path of a file
// called name in the deepest one is exactly length bytes long, and returns
// that folder. The folders' names are as long as the file system takes.
inline std::filesystem::path DeepFolderFor(const std::filesystem::path& base, const std::string& name,
                                           std::size_t length)
{
    constexpr std::size_t kLongestName = 255;
    std::string folder = base.string();
    const std::size_t folderLength = length - 1 - name.size();
    if (folderLength < folder.size()) {
        throw std::invalid_argument("the base folder's path is longer than that");
    }
    while (folder.size() < folderLength) {
        const std::size_t left = folderLength - folder.size() - 1; // after the next slash
        std::size_t part = std::min(left, kLongestName);
        if (left - part == 1) {
            --part; // a name of one byte rather than none follows
        }
        folder += '/';
        folder.append(part, 'd');
    }
    std::filesystem::create_directories(folder);
    return folder;
}

} // namespace test
