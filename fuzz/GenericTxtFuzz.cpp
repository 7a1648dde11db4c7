// Runs the generic text reader on arbitrary file contents. The first two
// bytes choose the data format and the read window; the rest is the file.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "IQFileInfo.h"
#include "KelvoError.h"
#include "KelvoGenericTxtIQInputFile.h"
#include "TextConversion.h"

namespace {

// One scratch file per fuzzing process, removed when it ends.
class ScratchFile {
public:
    ScratchFile()
    {
        char pattern[] = "/tmp/fuzz-generictxt-XXXXXX";
        const int fd = mkstemp(pattern);
        if (fd < 0) {
            std::abort();
        }
        close(fd);
        path_ = pattern;
    }
    ~ScratchFile() { std::remove(path_.c_str()); }

    void Write(const std::uint8_t* data, std::size_t size) const
    {
        FILE* f = std::fopen(path_.c_str(), "wb");
        if (f == nullptr || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0) {
            std::abort();
        }
    }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2) {
        return 0;
    }
    static const ScratchFile file;
    file.Write(data + 2, size - 2);

    CKelvoGenericTxtIQInputFile reader;
    reader.dataFormat = static_cast<TxtDataFormat>(data[0] % 6); // 0 to 5: "not set" included
    reader.enabled = (data[0] & 0x80) != 0;
    reader.start = (data[1] & 0x0F) - 8;
    reader.length = (data[1] >> 4) + 1;
    try {
        reader.SetFileName(kernel::Utf8ToWide(file.Path()).c_str());
        IQFileInfo info;
        reader.GetFileInfo(&info);
        reader.ReadData();
    } catch (CKelvoError* e) {
        delete e;
    }
    return 0;
}
