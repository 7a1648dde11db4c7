// Runs the SIQ reader on an arbitrary header file and data file: the header
// read, the whole data, then a short read window. The input is
//   bytes 0-1  length of the header file (little-endian, cut to what is there)
//   byte  2    the read window: low nibble - 8 is its start, high nibble + 1 its length
//   then       the header file, then the data file.
// The header text also goes through the name rules and the TimeRefWallTime
// parser directly.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "FuzzSupport.h"
#include "IQFileInfo.h"
#include "KelvoDateTime.h"
#include "KelvoFileUtils.h"
#include "KelvoSIQFile.h"
#include "TextConversion.h"

namespace {

// The pair's two files in the scratch folder.
class ScratchPair {
public:
    ScratchPair() : base_(fuzz::ScratchFolder() + "/rec") {}

    void Write(const std::uint8_t* header, std::size_t headerSize, const std::uint8_t* data,
               std::size_t dataSize) const
    {
        fuzz::WriteBytes(base_ + ".siqh", header, headerSize);
        fuzz::WriteBytes(base_ + ".siqd", data, dataSize);
    }
    const std::string& Base() const { return base_; }

private:
    std::string base_;
};

using fuzz::Succeeds;

// The static helpers on the header text: as a line, and as a file name.
void RunTextHelpers(const std::uint8_t* header, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(header), size);
    CKelvoDateTime t;
    CKelvoSIQFile::ParseTimeRefWallTime(text.c_str(), &t);

    const std::wstring name = kernel::Utf8ToWide(text.substr(0, kMaxPathChars));
    CKelvoSIQFile::IsSIQFile(name.c_str());
    std::array<wchar_t, kPathBufferChars> buffer{};
    const std::size_t kept = std::min(name.size(), kMaxPathChars);
    Succeeds([&] {
        name.copy(buffer.data(), kept);
        CKelvoSIQFile::MakeHeaderFileName(buffer.data());
    });
    Succeeds([&] {
        buffer.fill(L'\0');
        name.copy(buffer.data(), kept);
        CKelvoSIQFile::MakeDataFileName(buffer.data());
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 3) {
        return 0;
    }
    const std::size_t rest = size - 3;
    const std::size_t headerSize = std::min<std::size_t>(data[0] | (std::size_t{data[1]} << 8), rest);
    const std::uint8_t* header = data + 3;
    static const ScratchPair pair;
    pair.Write(header, headerSize, header + headerSize, rest - headerSize);
    RunTextHelpers(header, headerSize);

    CKelvoSIQFile siq;
    IQFileInfo info;
    if (!Succeeds([&] {
            siq.SetFileName(kernel::FileNameToWide(pair.Base()).c_str());
            siq.GetFileInfo(&info);
        })) {
        return 0;
    }
    Succeeds([&] { siq.ReadData(); });
    siq.enabled = true;
    siq.start = (data[2] & 0x0F) - 8;
    siq.length = (data[2] >> 4) + 1;
    Succeeds([&] { siq.ReadData(); });
    return 0;
}
