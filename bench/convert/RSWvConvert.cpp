// R&S waveform (".wv") reader and writer for kelvo-convert-bench, used as the
// engine uses them.

#include "ConvertRegistry.h"
#include "KelvoCArrayTD.h"
#include "KelvoReadRSWvFile.h"
#include "KelvoWriteRSWvFile.h"

namespace {

std::unique_ptr<CKelvoCArrayTD> ReadRSWv(const std::wstring& name)
{
    CKelvoReadRSWvFile file;
    file.SetFileName(name.c_str());
    file.enabled = false;
    file.ReadHeader();
    file.ReadData();
    return std::move(file.result);
}

void WriteRSWv(const std::wstring& name, const CKelvoCArrayTD& in)
{
    CKelvoWriteRSWvFile file;
    file.SetFileName(name.c_str());
    file.sampleRate = in.sampleRate;
    file.centerFrequency = in.centerFrequency;
    file.WriteHeader();
    // The writer normalises the samples in place, as it does with the
    // engine's own array; the array handed over is the tool's own, never a
    // const object.
    file.WriteData(const_cast<CKelvoCArrayTD*>(&in));
}

const convert::ReaderRegistrar kReader("wv", ReadRSWv);
const convert::WriterRegistrar kWriter("wv", WriteRSWv);

} // namespace
