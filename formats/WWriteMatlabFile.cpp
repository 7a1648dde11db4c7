#include "WWriteMatlabFile.h"

#include <array>
#include <cstring>
#include <string>
#include <unistd.h>

#include "FileReplacement.h"
#include "KelvoArrayMath.h"
#include "KelvoError.h"
#include "MatlabFileOpen.h"
#include "MemoryPrefault.h"
#include "SignalToWrite.h"

static_assert(sizeof(Complex) == 2 * sizeof(float), "the points are copied as complex single elements");

namespace {

constexpr const char* kNoFileName = "No file name has been set for Matlab output file.";
constexpr const char* kNullData = "Null pointer to input data.";
constexpr const char* kUnknownFormat = "Unknown file format for a Matlab output file.";
constexpr const char* kCreateError = "Error creating Matlab output file.";
// The variables were handed over, but the file on disk does not hold them
// all (a full disk, a failing device).
constexpr const char* kIncompleteFile = "Error writing Matlab output file.";

// A level 5 variable holds at most 2^31 - 1 bytes: IQData, n x 1 complex
// single with each part padded to 8 bytes, holds at most 268,435,446 points.
constexpr const char* kTooLargeForMat =
    "The signal cannot be written to a Matlab file: its IQData would pass the file's limit of 2,147,483,647 bytes "
    "per variable (at most 268,435,446 samples).";

constexpr std::int32_t kKelvoVersion = 1;
constexpr const char* kSampleVariable = "IQData";

// A new array, or the out-of-memory error when it cannot be made.
matfile::ArrayPtr Require(mxArray* array)
{
    if (array == nullptr) {
        throw new CKelvoError(ErrorAllocatingMemory);
    }
    return matfile::ArrayPtr(array);
}

matfile::ArrayPtr Int32Scalar(std::int32_t value)
{
    matfile::ArrayPtr array = Require(mxCreateNumericMatrix(1, 1, mxINT32_CLASS, mxREAL));
    std::memcpy(mxGetData(array.get()), &value, sizeof value);
    return array;
}

matfile::ArrayPtr DoubleScalar(double value) { return Require(mxCreateDoubleScalar(value)); }

// n x 1 complex single, the points copied as they are.
matfile::ArrayPtr SampleArray(const CKelvoCArrayTD& a)
{
    const std::int32_t n = a.GetNumPoints();
    matfile::ArrayPtr array = Require(mxCreateNumericMatrix(static_cast<mwSize>(n), 1, mxSINGLE_CLASS, mxCOMPLEX));
    auto* points = static_cast<Complex*>(mxGetData(array.get()));
    // Filled at once: a large array is mapped in one go rather than a page
    // fault at a time.
    kernel::PrefaultMemory(points, static_cast<std::size_t>(n) * sizeof(Complex));
    CKelvoArrayMath::CopyArray(a.GetData(), points, n);
    return array;
}

struct Variable {
    const char* name;
    matfile::ArrayPtr array;
};

// The temporary file's descriptor, kept open while the library works on the
// file by a name that reaches it through this descriptor: that name opens
// the file that was made, and never makes another one. A temporary file
// removed meanwhile (by the handler of a signal that ends the process) is
// then not made again under its old name, and the write fails when it would
// take the target's name.
class TemporaryFile {
public:
    explicit TemporaryFile(int fd) : fd_(fd) {}
    ~TemporaryFile() { ::close(fd_); }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    std::string Name() const { return "/proc/self/fd/" + std::to_string(fd_); }

private:
    int fd_;
};

} // namespace

void CWWriteMatlabFile::SetFileName(const wchar_t* name)
{
    Traced("CWWriteMatlabFile::SetFileName", [&] {
        if (!fileName) {
            fileName = std::make_unique<CKelvoFileName>();
        }
        if (name == nullptr) {
            throw new CKelvoError("Null pointer to file name.");
        }
        fileName->Set(name);
    });
}

void CWWriteMatlabFile::WriteToFile(const CKelvoCArrayTD* a)
{
    Traced("CWWriteMatlabFile::WriteToFile", [&] {
        switch (format) {
        case MatlabFormatKelvo:
            WriteKelvoFile(a);
            break;
        case MatlabFormatWavegen:
            WriteWavegenFile(a);
            break;
        default:
            throw new CKelvoError(kUnknownFormat);
        }
    });
}

void CWWriteMatlabFile::WriteKelvoFile(const CKelvoCArrayTD* a)
{
    Traced("CWWriteMatlabFile::WriteKelvoFile", [&] { WriteVariables(a); });
}

void CWWriteMatlabFile::WriteWavegenFile(const CKelvoCArrayTD* a)
{
    Traced("CWWriteMatlabFile::WriteWavegenFile", [&] { WriteVariables(a); });
}

bool CWWriteMatlabFile::OpenMatFile(const char* utf8Name, matfile::FilePtr& handle)
{
    return OpenMatlabFile(utf8Name, "w", handle);
}

void CWWriteMatlabFile::WriteVariables(const CKelvoCArrayTD* a)
{
    const char* name = fileName ? fileName->GetUtf8Name() : nullptr;
    if (name == nullptr) {
        throw new CKelvoError(kNoFileName);
    }
    CheckArrayGiven(a, kNullData);
    const std::int32_t n = a->GetNumPoints();
    if (n == 0) {
        return;
    }
    // Refused before the file is created or the points are copied.
    if (!matfile::VariableFits(kSampleVariable, static_cast<mwSize>(n), 1, mxSINGLE_CLASS, mxCOMPLEX)) {
        throw new CKelvoError(kTooLargeForMat);
    }
    // The library writes by name: it writes a new file beside the target,
    // which takes the target's place only once it was closed and checked.
    kernel::FileReplacement replacement;
    const int fd = replacement.Begin(name);
    if (fd < 0) {
        throw new CKelvoError(kCreateError);
    }
    const TemporaryFile temporary(fd);
    matfile::FilePtr file = RequireMatlabFile(temporary.Name().c_str(), "w", kCreateError);

    // A span below 1 Hz is taken as no span: the whole sampled band is usable.
    const double validSpan = a->bandwidth < 1.0 ? a->sampleRate : a->bandwidth;
    std::array<Variable, 6> variables = {{
        {"KelvoFileFormat", Int32Scalar(kKelvoVersion)},
        {"NumSamples", Int32Scalar(n)},
        {"SampleRate", DoubleScalar(a->sampleRate)},
        {"CenterFreq", DoubleScalar(a->centerFrequency)},
        {"ValidSpan", DoubleScalar(validSpan)},
        {kSampleVariable, SampleArray(*a)},
    }};
    for (const Variable& variable : variables) {
        if (matPutVariable(file.get(), variable.name, variable.array.get()) != 0) {
            const std::string message = std::string("Error writing ") + variable.name + " to Matlab output file.";
            throw new CKelvoError(message.c_str());
        }
    }
    for (Variable& variable : variables) {
        variable.array.reset();
    }
    if (matClose(file.release()) != 0 || !replacement.Commit()) {
        throw new CKelvoError(kIncompleteFile);
    }
}
