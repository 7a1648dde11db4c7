// Runs the Agilent and the ADI VSA text readers on arbitrary file contents.
// Whatever one of them reads is written again by the same class and read
// back: the second read must give the same number of points.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "FuzzSupport.h"
#include "IQFileInfo.h"
#include "KelvoADIVSATxtFile.h"
#include "KelvoAgilentVSATxtFile.h"

namespace {

using fuzz::ScratchFile;
using fuzz::Succeeds;

// Reads the file with a fresh object of the class; the number of points read,
// or -1 when the reader refused the file.
template <class File>
std::int64_t Read(const wchar_t* name, File& file)
{
    std::int64_t points = -1;
    Succeeds([&] {
        file.SetFileName(name);
        IQFileInfo info;
        file.GetFileInfo("fuzz", &info);
        if (info.numSamples != file.numSamples) {
            std::abort();
        }
        file.ReadData();
        points = file.result->GetNumPoints();
    });
    return points;
}

template <class File>
void ReadAndWriteBack(const ScratchFile& input, const ScratchFile& output)
{
    File reader;
    const std::int64_t points = Read(input.Wide(), reader);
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
    if (!Succeeds([&] {
            writer.SetFileName(output.Wide());
            writer.WriteToFile(reader.result.get());
        })) {
        std::abort();
    }
    File again;
    if (Read(output.Wide(), again) != points) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const ScratchFile input("vsatxt-in");
    static const ScratchFile output("vsatxt-out");
    input.Write(data, size);
    ReadAndWriteBack<CKelvoAgilentVSATxtFile>(input, output);
    ReadAndWriteBack<CKelvoADIVSATxtFile>(input, output);
    return 0;
}
