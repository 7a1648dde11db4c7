// Runs the Agilent and the ADI VSA text readers on arbitrary file contents.
// Whatever one of them reads is written again by the same class and read
// back: the second read must give the same number of points.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "IQFileInfo.h"
#include "KelvoADIVSATxtFile.h"
#include "KelvoAgilentVSATxtFile.h"
#include "KelvoError.h"
#include "TextConversion.h"

namespace {

// One scratch file per fuzzing process, removed when it ends.
class ScratchFile {
public:
    explicit ScratchFile(const char* tag)
    {
        std::string pattern = std::string("/tmp/fuzz-vsatxt-") + tag + "-XXXXXX";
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

    void Write(const std::uint8_t* data, std::size_t size) const
    {
        FILE* f = std::fopen(path_.c_str(), "wb");
        if (f == nullptr || (size > 0 && std::fwrite(data, 1, size, f) != size) || std::fclose(f) != 0) {
            std::abort();
        }
    }
    const wchar_t* Name() const { return wide_.c_str(); }

private:
    std::string path_;
    std::wstring wide_;
};

// Reads the file with a fresh object of the class; the number of points read,
// or -1 when the reader refused the file.
template <class File>
std::int64_t Read(const wchar_t* name, File& file)
{
    try {
        file.SetFileName(name);
        IQFileInfo info;
        file.GetFileInfo("fuzz", &info);
        if (info.numSamples != file.numSamples) {
            std::abort();
        }
        file.ReadData();
        return file.result->GetNumPoints();
    } catch (CKelvoError* e) {
        delete e;
        return -1;
    }
}

template <class File>
void ReadAndWriteBack(const ScratchFile& input, const ScratchFile& output)
{
    File reader;
    const std::int64_t points = Read(input.Name(), reader);
    if (points < 0) {
        return;
    }
    // Rates so extreme that the reciprocal of the printed XDelta overflows
    // do not come back; everything else must.
    const double rate = reader.result->sampleRate;
    if (!(rate > 1e-300 && rate < 1e300)) {
        return;
    }
    File writer;
    try {
        writer.SetFileName(output.Name());
        writer.WriteToFile(reader.result.get());
    } catch (CKelvoError* e) {
        delete e;
        std::abort();
    }
    File again;
    if (Read(output.Name(), again) != points) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const ScratchFile input("in");
    static const ScratchFile output("out");
    input.Write(data, size);
    ReadAndWriteBack<CKelvoAgilentVSATxtFile>(input, output);
    ReadAndWriteBack<CKelvoADIVSATxtFile>(input, output);
    return 0;
}
