// Runs the R&S wv reader on arbitrary file contents: the file information,
// the header and the whole data, then a short read window whose place is
// taken from the input, and the DATE parser on the input as text. The input
// is the file itself, so the seed corpus holds ordinary .wv files.

#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "IQFileInfo.h"
#include "KelvoDateTime.h"
#include "KelvoReadRSWvFile.h"

using fuzz::Succeeds;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const fuzz::ScratchFile file("rswv");
    file.Write(data, size);

    CKelvoReadRSWvFile reader;
    IQFileInfo info;
    Succeeds([&] { reader.SetFileName(file.Wide()); });
    if (Succeeds([&] { reader.GetFileInfo(&info); }) && Succeeds([&] { reader.ReadHeader(); })) {
        Succeeds([&] { reader.ReadData(); });
        reader.enabled = true;
        reader.start = static_cast<std::int64_t>(size % 11) - 5;
        reader.length = size > 0 ? data[size - 1] % 16 + 1 : 1;
        Succeeds([&] { reader.ReadData(); });
    }

    const std::string text(reinterpret_cast<const char*>(data), size);
    CKelvoDateTime date;
    CKelvoReadRSWvFile::ParseDateTag(text.c_str(), &date);
    return 0;
}
