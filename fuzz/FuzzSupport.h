#pragma once
// What every fuzz target needs around its reader: a scratch file that holds
// the input, and a way to run a step whose CKelvoError is expected.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <string_view>
#include <unistd.h>

#include "KelvoError.h"
#include "TextConversion.h"

namespace fuzz {

// The folder of this fuzzing process's scratch files, made on first use and
// removed (with what is left in it) when the process ends. It lies in memory
// (/dev/shm) where that exists: every input goes through a file, so files on
// a disk would cost most of each run.
inline const std::string& ScratchFolder()
{
    struct Folder {
        std::string path;
        Folder()
        {
            for (const char* root : {"/dev/shm", "/tmp"}) {
                std::string pattern = std::string(root) + "/kelvo-fuzz-XXXXXX";
                if (mkdtemp(pattern.data()) != nullptr) {
                    path = pattern;
                    return;
                }
            }
            std::abort();
        }
        ~Folder() { std::filesystem::remove_all(path); }
    };
    static const Folder folder;
    return folder.path;
}

// Writes size bytes to path, replacing the file; stops the fuzzer when that
// fails, as no input could be tested then.
inline void WriteBytes(const std::string& path, const std::uint8_t* bytes, std::size_t size)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::abort();
    }
    std::size_t done = 0;
    while (done < size) {
        const ssize_t put = ::write(fd, bytes + done, size - done);
        if (put <= 0) {
            std::abort();
        }
        done += static_cast<std::size_t>(put);
    }
    ::close(fd);
}

// One scratch file "<tag>" in the scratch folder.
class ScratchFile {
public:
    explicit ScratchFile(std::string_view tag)
        : path_(ScratchFolder() + "/" + std::string(tag)), wide_(kernel::FileNameToWide(path_))
    {
    }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    void Write(const std::uint8_t* data, std::size_t size) const { WriteBytes(path_, data, size); }
    const char* Utf8() const { return path_.c_str(); }
    const wchar_t* Wide() const { return wide_.c_str(); }

private:
    std::string path_;
    std::wstring wide_;
};

// Runs body; a CKelvoError it raises is deleted and reported as false.
template <class Body>
bool Succeeds(Body&& body)
{
    try {
        body();
        return true;
    } catch (CKelvoError* e) {
        delete e;
        return false;
    }
}

// Reads windows of 5 samples around the edges and the middle of the file
// through a reader that carries a read window (enabled, start, length), then
// switches the window off again. Errors are expected and dropped.
template <class Reader>
void ReadWindows(Reader& reader)
{
    const std::int64_t n = reader.numSamples;
    const std::int64_t starts[] = {-3, n - 2, n / 2, n + 1};
    for (const std::int64_t start : starts) {
        reader.enabled = true;
        reader.start = start;
        reader.length = 5;
        Succeeds([&] { reader.ReadFromFile(); });
    }
    reader.enabled = false;
}

} // namespace fuzz
