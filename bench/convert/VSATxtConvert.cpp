// Agilent and ADI VSA text readers and writers for kelvo-convert-bench, used
// as the engine uses them.

#include "ConvertRegistry.h"
#include "KelvoADIVSATxtFile.h"
#include "KelvoAgilentVSATxtFile.h"

namespace {

// Reads the way the engine reads a VSA text file: the header first, then the data. The reader's
// array is then handed over rather than copied.
template <class File>
std::unique_ptr<CKelvoCArrayTD> ReadVSATxt(const std::wstring& name)
{
    File file;
    file.SetFileName(name.c_str());
    file.ReadHeader();
    file.ReadData();
    return std::move(file.result);
}

// Writes `in` whole through the file class's own WriteToFile.
template <class File>
void WriteVSATxt(const std::wstring& name, const CKelvoCArrayTD& in)
{
    File file;
    file.SetFileName(name.c_str());
    file.WriteToFile(&in);
}

// Each vendor gets one reader and one writer under the same kind name, and both vendors use the
// same two templates with only the file class changed.
const convert::ReaderRegistrar kAgilentReader("vsa-agilent", ReadVSATxt<CKelvoAgilentVSATxtFile>);
const convert::WriterRegistrar kAgilentWriter("vsa-agilent", WriteVSATxt<CKelvoAgilentVSATxtFile>);
const convert::ReaderRegistrar kADIReader("vsa-adi", ReadVSATxt<CKelvoADIVSATxtFile>);
const convert::WriterRegistrar kADIWriter("vsa-adi", WriteVSATxt<CKelvoADIVSATxtFile>);

} // namespace
