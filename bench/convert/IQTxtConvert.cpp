// IQTxt reader and writer for kelvo-convert-bench, used as the engine uses them.

#include "ConvertRegistry.h"
#include "KelvoIQTxtFile.h"

namespace {

std::unique_ptr<CKelvoCArrayTD> ReadIQTxt(const std::wstring& name)
{
    CKelvoIQTxtFile file;
    file.SetFileName(name.c_str());
    file.ReadFileParams(file.utf8Name.get());
    file.enabled = false;
    file.ReadFromFile();
    return std::move(file.result);
}

void WriteIQTxt(const std::wstring& name, const CKelvoCArrayTD& in)
{
    CKelvoIQTxtFile file;
    file.SetFileName(name.c_str());
    file.WriteToFile(&in);
}

const convert::ReaderRegistrar kReader("iqtxt", ReadIQTxt);
const convert::WriterRegistrar kWriter("iqtxt", WriteIQTxt);

} // namespace
