// Runs the R&S wv reader on arbitrary file contents: the file information,
// the header and the whole data, then a short read window whose place is
// taken from the input, and the DATE parser on the input as text. The input
// is the file itself, so the seed corpus holds ordinary .wv files.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "IQFileInfo.h"
#include "KelvoError.h"
#include "KelvoReadRSWvFile.h"
#include "TextConversion.h"

namespace {

// One scratch file per fuzzing process, removed when it ends.
class ScratchFile {
public:
    ScratchFile()
    {
        char pattern[] = "/tmp/fuzz-rswv-XXXXXX";
        const int fd = mkstemp(pattern);
        if (fd < 0) {
            std::abort();
        }
        close(fd);
        path_ = kernel::Utf8ToWide(pattern);
        utf8Path_ = pattern;
    }
    ~ScratchFile() { std::remove(utf8Path_.c_str()); }

    void Write(const std::uint8_t* data, std::size_t size) const
    {
        FILE* f = std::fopen(utf8Path_.c_str(), "wb");
        if (f == nullptr || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0) {
            std::abort();
        }
    }
    const wchar_t* Path() const { return path_.c_str(); }

private:
    std::wstring path_;
    std::string utf8Path_;
};

// Runs one step; the reader's errors are expected and released.
template <class Step>
bool Try(Step&& step)
{
    try {
        step();
        return true;
    } catch (CKelvoError* e) {
        delete e;
        return false;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const ScratchFile file;
    file.Write(data, size);

    CKelvoReadRSWvFile reader;
    IQFileInfo info;
    Try([&] { reader.SetFileName(file.Path()); });
    if (Try([&] { reader.GetFileInfo(&info); }) && Try([&] { reader.ReadHeader(); })) {
        Try([&] { reader.ReadData(); });
        reader.enabled = true;
        reader.start = static_cast<std::int64_t>(size % 11) - 5;
        reader.length = size > 0 ? data[size - 1] % 16 + 1 : 1;
        Try([&] { reader.ReadData(); });
    }

    const std::string text(reinterpret_cast<const char*>(data), size);
    CKelvoDateTime date;
    CKelvoReadRSWvFile::ParseDateTag(text.c_str(), &date);
    return 0;
}
