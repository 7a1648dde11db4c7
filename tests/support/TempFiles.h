#pragma once
// Temporary folders, folder listings and whole-file reads and writes for
// tests.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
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

// Folder names, each as long as the file system takes, that make a path of
// exactly `length` bytes, each with the slash before it.
inline std::vector<std::string> DeepFolderNames(std::size_t length)
{
    constexpr std::size_t kLongestName = 255;
    std::vector<std::string> names;
    for (std::size_t made = 0; made < length;) {
        const std::size_t left = length - made - 1; // after the next slash
        std::size_t part = std::min(left, kLongestName);
        if (left - part == 1) {
            --part; // a name of one byte rather than none follows
        }
        names.emplace_back(part, 'd');
        made += 1 + part;
    }
    return names;
}

// What a folder holds, by entry name: each file's bytes, or the target of a
// symbolic link.
inline std::map<std::string, std::string> FolderState(const std::filesystem::path& folder)
{
    std::map<std::string, std::string> state;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        state[entry.path().filename().string()] = entry.is_symlink()
                                                      ? "link to " + std::filesystem::read_symlink(entry.path()).string()
                                                      : ReadAll(entry.path());
    }
    return state;
}

// Makes folders below base, as deep as needed, such that the path of a file
// called name in the deepest one is exactly length bytes long, and returns
// that folder. The folders' names are as long as the file system takes.
inline std::filesystem::path DeepFolderFor(const std::filesystem::path& base, const std::string& name,
                                           std::size_t length)
{
    std::string folder = base.string();
    const std::size_t folderLength = length - 1 - name.size();
    if (folderLength < folder.size()) {
        throw std::invalid_argument("the base folder's path is longer than that");
    }
    for (const std::string& part : DeepFolderNames(folderLength - folder.size())) {
        folder += '/';
        folder += part;
    }
    std::filesystem::create_directories(folder);
    return folder;
}

// Folders below base whose path from base, Relative(), has `length` bytes,
// so that their whole path is longer than one path argument takes: they are
// made one within the other, and their files written and read through the
// deepest one's descriptor. Removed, with the files in them, when the object
// goes.
class FolderBeyondPathMax {
public:
    FolderBeyondPathMax(const std::filesystem::path& base, std::size_t length)
        : names_(DeepFolderNames(length + 1))
    {
        folders_.push_back(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        for (const std::string& name : names_) {
            if (folders_.back() < 0 || (::mkdirat(folders_.back(), name.c_str(), 0755) != 0 && errno != EEXIST)) {
                throw std::runtime_error("cannot make the folder " + name);
            }
            folders_.push_back(::openat(folders_.back(), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        }
        if (folders_.back() < 0) {
            throw std::runtime_error("cannot open the deepest folder");
        }
    }
    ~FolderBeyondPathMax()
    {
        if (DIR* entries = ::fdopendir(::dup(folders_.back()))) {
            ::rewinddir(entries);
            while (const dirent* entry = ::readdir(entries)) {
                ::unlinkat(folders_.back(), entry->d_name, 0);
            }
            ::closedir(entries);
        }
        for (std::size_t i = names_.size(); i > 0; --i) {
            ::close(folders_[i]);
            ::unlinkat(folders_[i - 1], names_[i - 1].c_str(), AT_REMOVEDIR);
        }
        ::close(folders_.front());
    }
    FolderBeyondPathMax(const FolderBeyondPathMax&) = delete;
    FolderBeyondPathMax& operator=(const FolderBeyondPathMax&) = delete;

    // The outermost folder's name, in base.
    const std::string& Top() const { return names_.front(); }
    // The path of the file called name in the deepest folder, from base.
    std::string Relative(const std::string& name) const
    {
        std::string path;
        for (const std::string& folder : names_) {
            path += folder + '/';
        }
        return path + name;
    }
    void Write(const std::string& name, const std::string& bytes) const
    {
        const int fd = ::openat(folders_.back(), name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const bool written = fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
        if (fd >= 0) {
            ::close(fd);
        }
        if (!written) {
            throw std::runtime_error("cannot write " + name);
        }
    }
    std::string Read(const std::string& name) const
    {
        std::string bytes;
        const int fd = ::openat(folders_.back(), name.c_str(), O_RDONLY | O_CLOEXEC);
        char buffer[4096];
        for (ssize_t got; fd >= 0 && (got = ::read(fd, buffer, sizeof buffer)) > 0;) {
            bytes.append(buffer, static_cast<std::size_t>(got));
        }
        if (fd >= 0) {
            ::close(fd);
        }
        return bytes;
    }
    // The names of the files in the deepest folder, sorted.
    std::vector<std::string> FileNames() const
    {
        std::vector<std::string> names;
        if (DIR* entries = ::fdopendir(::dup(folders_.back()))) {
            ::rewinddir(entries); // the copy shares its place with the folder's descriptor
            while (const dirent* entry = ::readdir(entries)) {
                if (std::string_view(entry->d_name) != "." && std::string_view(entry->d_name) != "..") {
                    names.emplace_back(entry->d_name);
                }
            }
            ::closedir(entries);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::vector<std::string> names_;
    // base, then each folder in turn.
    std::vector<int> folders_;
};

} // namespace test
