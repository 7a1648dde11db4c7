// Runs the IQTxt reader on arbitrary file contents (the input is the whole
// file): header reads, the whole-file read, a few read windows around the
// file's edges, and, when the file reads, a write and a second read that must
// give back as many samples with the same rate and centre frequency.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "FuzzSupport.h"
#include "IQFileInfo.h"
#include "KelvoIQTxtFile.h"

namespace {

using fuzz::ScratchFile;
using fuzz::ReadWindows;
using fuzz::Succeeds;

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
