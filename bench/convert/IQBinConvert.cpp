// IQBin reader and writer for kelvo-convert-bench, used as the engine uses them.

#include "ConvertRegistry.h"
#include "KelvoIQBinFile.h"

namespace {

std::unique_ptr<CKelvoCArrayTD> ReadIQBin(const std::wstring& name)
{
    CKelvoIQBinFile file;
    file.SetFileName(name.c_str());
    file.ReadFileParams();
    file.enabled = false;
    file.ReadFromFile();
    return std::move(file.result);
}

void WriteIQBin(const std::wstring& name, const CKelvoCArrayTD& in)
{
    CKelvoIQBinFile file;
    file.SetFileName(name.c_str());
    file.WriteToFile(&in);
}

const convert::ReaderRegistrar kReader("iqbin", ReadIQBin);
const convert::WriterRegistrar kWriter("iqbin", WriteIQBin);

} // namespace
