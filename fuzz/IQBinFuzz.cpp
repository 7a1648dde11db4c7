// Runs the IQBin reader on arbitrary file contents (the input is the whole
// file): header reads, the whole-file read, a few read windows around the
// file's edges, and, when the file reads, a write and a second read that must
// give back the same bits.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "FuzzSupport.h"
#include "IQFileInfo.h"
#include "KelvoIQBinFile.h"

namespace {

using fuzz::ScratchFile;
using fuzz::ReadWindows;
using fuzz::Succeeds;

// Writes the signal, reads it back and stops the fuzzer on any difference.
void CheckRoundTrip(const CKelvoCArrayTD& signal, const ScratchFile& out)
{
    CKelvoIQBinFile writer;
    if (!Succeeds([&] {
            writer.SetFileName(out.Wide());
            writer.WriteToFile(&signal);
        })) {
        std::abort();
    }
    CKelvoIQBinFile reader;
    if (!Succeeds([&] {
            reader.SetFileName(out.Wide());
            reader.ReadFileParams();
            reader.ReadFromFile();
        })) {
        std::abort();
    }
    const CKelvoCArrayTD& back = *reader.result;
    const auto bytes = static_cast<std::size_t>(signal.GetNumPoints()) * sizeof(Complex);
    if (back.GetNumPoints() != signal.GetNumPoints() ||
        std::memcmp(back.GetData(), signal.GetData(), bytes) != 0 ||
        std::memcmp(&back.sampleRate, &signal.sampleRate, sizeof(double)) != 0 ||
        std::memcmp(&back.startTime, &signal.startTime, sizeof(double)) != 0 ||
        std::memcmp(&back.centerFrequency, &signal.centerFrequency, sizeof(double)) != 0) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const ScratchFile in("iqbin-in");
    static const ScratchFile out("iqbin-out");
    in.Write(data, size);

    IQFileInfo info;
    CKelvoIQBinFile reader;
    reader.SetFileName(in.Wide());
    Succeeds([&] { reader.GetFileInfo(in.Utf8(), &info); });
    if (!Succeeds([&] { reader.ReadFileParams(); })) {
        return 0;
    }
    if (Succeeds([&] { reader.ReadFromFile(); })) {
        CheckRoundTrip(*reader.result, out);
    }
    ReadWindows(reader);
    return 0;
}
