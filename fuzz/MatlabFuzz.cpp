// Runs the MATLAB reader, in both variable layouts, on arbitrary file contents
// (the input is the whole ".mat" file), through the MAT-file layer, which
// loads libmatio on the first input. Samples that read are written with the
// MATLAB writer and read back, which must give the same bits.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "FuzzSupport.h"
#include "IQFileInfo.h"
#include "WReadMatlabFile.h"
#include "WWriteMatlabFile.h"

namespace {

using fuzz::ScratchFile;
using fuzz::Succeeds;

bool SameBits(const void* a, const void* b, std::size_t bytes) { return std::memcmp(a, b, bytes) == 0; }

// Writes the signal in the system's layout, reads it back and stops the fuzzer
// on any difference.
void CheckRoundTrip(const CKelvoCArrayTD& signal, const ScratchFile& out)
{
    CWWriteMatlabFile writer;
    if (!Succeeds([&] {
            writer.SetFileName(out.Wide());
            writer.format = MatlabFormatKelvo;
            writer.WriteToFile(&signal);
        })) {
        std::abort();
    }
    CWReadMatlabFile reader;
    if (!Succeeds([&] {
            reader.SetFileName(out.Wide());
            reader.format = MatlabFormatKelvo;
            reader.ReadFromFile();
        })) {
        std::abort();
    }
    const CKelvoCArrayTD& back = *reader.result;
    const auto bytes = static_cast<std::size_t>(signal.GetNumPoints()) * sizeof(Complex);
    if (back.GetNumPoints() != signal.GetNumPoints() || !SameBits(back.GetData(), signal.GetData(), bytes) ||
        !SameBits(&back.sampleRate, &signal.sampleRate, sizeof(double)) ||
        !SameBits(&back.centerFrequency, &signal.centerFrequency, sizeof(double))) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const ScratchFile in("matlab-in");
    static const ScratchFile out("matlab-out");
    in.Write(data, size);

    CWReadMatlabFile wavegen;
    wavegen.SetFileName(in.Wide());
    wavegen.format = MatlabFormatWavegen;
    if (Succeeds([&] { wavegen.ReadFromFile(); })) {
        CheckRoundTrip(*wavegen.result, out);
    }

    CWReadMatlabFile kelvo;
    kelvo.SetFileName(in.Wide());
    kelvo.format = MatlabFormatKelvo;
    IQFileInfo info;
    Succeeds([&] { kelvo.GetFileInfo(&info); });
    if (Succeeds([&] { kelvo.ReadFromFile(); })) {
        CheckRoundTrip(*kelvo.result, out);
    }
    return 0;
}
