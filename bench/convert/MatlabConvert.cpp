// MATLAB reader and writer for kelvo-convert-bench, used as the engine uses
// them. "mat" reads and writes the system's own layout (what the writer
// produces); "mat-wavegen" reads the waveform generator's "waveStruct", the
// layout the engine reads.

#include "ConvertRegistry.h"
#include "KelvoCArrayTD.h"
#include "WReadMatlabFile.h"
#include "WWriteMatlabFile.h"

namespace {

std::unique_ptr<CKelvoCArrayTD> Read(const std::wstring& name, MatlabFileFormat layout)
{
    CWReadMatlabFile file;
    file.SetFileName(name.c_str());
    file.format = layout;
    file.ReadFromFile();
    return std::move(file.result);
}

std::unique_ptr<CKelvoCArrayTD> ReadKelvo(const std::wstring& name) { return Read(name, MatlabFormatKelvo); }

std::unique_ptr<CKelvoCArrayTD> ReadWavegen(const std::wstring& name) { return Read(name, MatlabFormatWavegen); }

void WriteKelvo(const std::wstring& name, const CKelvoCArrayTD& in)
{
    CWWriteMatlabFile file;
    file.SetFileName(name.c_str());
    file.format = MatlabFormatKelvo;
    file.WriteToFile(&in);
}

const convert::ReaderRegistrar kReader("mat", ReadKelvo);
const convert::ReaderRegistrar kWavegenReader("mat-wavegen", ReadWavegen);
const convert::WriterRegistrar kWriter("mat", WriteKelvo);

} // namespace
