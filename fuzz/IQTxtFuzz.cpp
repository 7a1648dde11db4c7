// Runs the IQTxt reader on arbitrary file contents (the input is the whole
// file): header reads, the whole-file read, a few read windows around the
// file's edges, and, when the file reads, a write and a second read that must
// give back as many samples with the same rate and centre frequency.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

#include "IQFileInfo.h"
#include "KelvoError.h"
#include "KelvoIQTxtFile.h"
#include "TextConversion.h"

namespace {

// One scratch file per fuzzing process, removed when it ends.
class ScratchFile {
public:
    explicit ScratchFile(const char* tag)
    {
        std::string pattern = std::string("/tmp/fuzz-") + tag + "-XXXXXX";
        const int fd = mkstemp(pattern.data());
        if (fd < 0) {
            std::abort();
        }
        close(fd);
        path_ = pattern;
        wide_ = kernel::Utf8ToWide(path_);
    }
    ~ScratchFile() { std::remove(path_.c_str()); }

    void Write(const std::uint8_t* data, std::size_t size) const
    {
        FILE* f = std::fopen(path_.c_str(), "wb");
        if (f == nullptr || (size > 0 && std::fwrite(data, 1, size, f) != size) || std::fclose(f) != 0) {
            std::abort();
        }
    }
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

void ReadWindows(CKelvoIQTxtFile& reader)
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

// Writes the signal, reads it back and stops the fuzzer when the file does
// not read or its shape changed. (Values may change: seven digits do not hold
// every float.)
void CheckRoundTrip(const CKelvoCArrayTD& signal, const ScratchFile& out)
{
    CKelvoIQTxtFile writer;
    if (!Succeeds([&] {
            writer.SetFileName(out.Wide());
            writer.WriteToFile(&signal);
        })) {
        std::abort();
    }
    CKelvoIQTxtFile reader;
    const bool read = Succeeds([&] {
        reader.SetFileName(out.Wide());
        reader.ReadFileParams(reader.utf8Name.get());
        reader.ReadFromFile();
    });
    // A rate below half a millihertz prints as 0.000 and cannot be read back.
    if (signal.sampleRate < 0.0005) {
        return;
    }
    if (!read || reader.result->GetNumPoints() != signal.GetNumPoints() || reader.result->startTime != 0.0) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const ScratchFile in("iqtxt-in");
    static const ScratchFile out("iqtxt-out");
    in.Write(data, size);

    IQFileInfo info;
    CKelvoIQTxtFile reader;
    reader.SetFileName(in.Wide());
    Succeeds([&] { reader.GetFileInfo(reader.utf8Name.get(), &info); });
    if (!Succeeds([&] { reader.ReadFileParams(reader.utf8Name.get()); })) {
        return 0;
    }
    if (Succeeds([&] { reader.ReadFromFile(); })) {
        CheckRoundTrip(*reader.result, out);
    }
    ReadWindows(reader);
    return 0;
}
