// Runs the generic text reader on arbitrary file contents. The first two
// bytes choose the data format and the read window; the rest is the file.

#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "IQFileInfo.h"
#include "KelvoGenericTxtIQInputFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2) {
        return 0;
    }
    static const fuzz::ScratchFile file("generictxt");
    file.Write(data + 2, size - 2);

    CKelvoGenericTxtIQInputFile reader;
    reader.dataFormat = static_cast<TxtDataFormat>(data[0] % 6); // 0 to 5: "not set" included
    reader.enabled = (data[0] & 0x80) != 0;
    reader.start = (data[1] & 0x0F) - 8;
    reader.length = (data[1] >> 4) + 1;
    fuzz::Succeeds([&] {
        reader.SetFileName(file.Wide());
        IQFileInfo info;
        reader.GetFileInfo(&info);
        reader.ReadData();
    });
    return 0;
}
