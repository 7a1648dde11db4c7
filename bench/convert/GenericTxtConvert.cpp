// Generic text and comma-separated readers and writers for
// kelvo-convert-bench, used as the engine uses them: every kind is read with
// data format 5 (time, I, Q, commas taken as blanks) and written with its own.

#include <memory>

#include "ConvertRegistry.h"
#include "KelvoGenericTxtIQInputFile.h"
#include "KelvoGenericTxtIQOutputFile.h"

namespace {

std::unique_ptr<CKelvoCArrayTD> ReadTimeIQ(const std::wstring& name)
{
    CKelvoGenericTxtIQInputFile file;
    file.SetFileName(name.c_str());
    file.dataFormat = TxtFormatTimeIQ;
    file.enabled = false;
    file.ReadData();
    // The reader is the signal itself: the engine copies it.
    auto out = std::make_unique<CKelvoCArrayTD>();
    out->Set(&file);
    return out;
}

template <TxtDataFormat format>
void WriteText(const std::wstring& name, const CKelvoCArrayTD& in)
{
    CKelvoGenericTxtIQOutputFile file;
    file.SetFileName(name.c_str());
    file.dataFormat = format;
    file.WriteToFile(&in);
}

const convert::ReaderRegistrar kTimeIQReader("txt-time-iq", ReadTimeIQ);
const convert::WriterRegistrar kTimeIQWriter("txt-time-iq", WriteText<TxtFormatTimeIQ>);
const convert::WriterRegistrar kIQWriter("txt-iq", WriteText<TxtFormatIQ>);
const convert::ReaderRegistrar kCsvReader("csv", ReadTimeIQ);
const convert::WriterRegistrar kCsvWriter("csv", WriteText<TxtFormatTimeIQComma>);

} // namespace
