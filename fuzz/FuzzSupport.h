#pragma once
// What every fuzz target needs around its reader: a scratch file that holds
// the input, and a way to run a step whose CKelvoError is expected.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>

#include "KelvoError.h"
#include "TextConversion.h"

namespace fuzz {

// Writes size bytes to path, replacing the file; stops the fuzzer when that
// fails, as no input could be tested then.
inline void WriteBytes(const std::string& path, const std::uint8_t* bytes, std::size_t size)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || (size > 0 && std::fwrite(bytes, 1, size, f) != size) || std::fclose(f) != 0) {
        std::abort();
    }
}

// One scratch file "/tmp/fuzz-<tag>-XXXXXX" per fuzzing process, removed when
// it ends.
class ScratchFile {
public:
    explicit ScratchFile(std::string_view tag)
    {
        std::string pattern = "/tmp/fuzz-" + std::string(tag) + "-XXXXXX";
        const int fd = mkstemp(pattern.data());
        if (fd < 0) {
            std::abort();
        }
        close(fd);
        path_ = pattern;
        wide_ = kernel::Utf8ToWide(path_);
    }
    ~ScratchFile() { std::remove(path_.c_str()); }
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
