#include "WReadMatlabFile.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "FileDescription.h"
#include "KelvoArrayMath.h"
#include "KelvoError.h"
#include "KelvoFileUtils.h"
#include "KelvoUtils.h"
#include "MatlabFileOpen.h"

static_assert(sizeof(Complex) == 2 * sizeof(float), "complex single elements are read straight into the points");

namespace {

constexpr const char* kNullFileInfo = "Null pointer to file info.";
constexpr const char* kNoFileName = "No file name has been set for Matlab input file.";
constexpr const char* kUnknownFormat = "Unknown file format for a Matlab input file.";
constexpr const char* kOpenError = "Error opening Matlab input file.";
constexpr const char* kUnhandledVersion = "The KelvoFileFormat in the Matlab input file, is not a handled version.";
constexpr const char* kBadWaveStruct = "The waveStruct in the Matlab input file, is not correctly formatted.";
constexpr const char* kNoFs = "The Fs field in the Matlab input file was not found.";
constexpr const char* kNoWaveform = "The waveform field in the Matlab input file was not found.";
// The file holds data of a kind the layouts do not allow; reading it as the
// layout says would misread it or read past it.
constexpr const char* kIQDataNotComplexSingle =
    "The IQData in the Matlab input file is not complex single-precision data.";
constexpr const char* kIQDataTooShort = "The IQData in the Matlab input file holds fewer samples than NumSamples.";
constexpr const char* kWaveformNotComplexDouble =
    "The waveform in the Matlab input file is not complex double-precision data.";
constexpr const char* kWaveformTooShort =
    "The waveform in the Matlab input file holds fewer samples than its number of rows.";
constexpr const char* kWaveformTooLong = "The waveform in the Matlab input file has too many samples.";
// What a 7.3 variable refused unread holds, after "The <name>".
constexpr const char* kNotMatlabComplex =
    " in the Matlab input file holds data that is not complex data in MATLAB's layout.";
constexpr const char* kInAnotherFile = " in the Matlab input file refers to data in another file.";

constexpr std::int32_t kHandledKelvoVersion = 1;

// Values that single precision cannot reach become its largest value of their
// sign, as the conversion of the waveform is to do; infinities stay infinite.
void SaturateBeyondFloatRange(const double* source, float* converted, std::int32_t count)
{
    constexpr float kLargest = std::numeric_limits<float>::max();
    for (std::int32_t k = 0; k < count; ++k) {
        if (std::isinf(converted[k]) && std::isfinite(source[k])) {
            converted[k] = std::copysign(kLargest, converted[k]);
        }
    }
}

// The samples of a waveform: an array with at most one dimension above 1 is
// one vector of samples, whatever its orientation (an N x 1 column, a 1 x N
// row as other programs write a plain list, or 1 x 1 x N). An array with two
// or more dimensions above 1 holds more than one vector (such as one column
// per channel); reading one of them would drop the others, so it is refused
// with its size.
mwSize WaveformSamples(const mxArray* waveform)
{
    const mwSize* dims = mxGetDimensions(waveform);
    const mwSize rank = mxGetNumberOfDimensions(waveform);
    mwSize samples = 0;
    int longDimensions = 0;
    std::string size;
    for (mwSize d = 0; d < rank; ++d) {
        if (dims[d] > 1) {
            samples = dims[d];
            ++longDimensions;
        }
        if (d != 0) {
            size += 'x';
        }
        size += std::to_string(dims[d]);
    }
    if (longDimensions > 1) {
        const std::string message = "The waveform in the Matlab input file is a " + size +
                                    " array, not a single vector of samples.";
        throw new CKelvoError(message.c_str());
    }
    // No dimension above 1: one sample, or none when a dimension is 0.
    return longDimensions == 1 ? samples : mxGetNumberOfElements(waveform);
}

// The variable, or "Error reading <name> from Matlab input file." when the
// file has none of that name (or it cannot be read), or the out-of-time or
// out-of-memory message when reading it took far too long or far too much
// memory. A variable holding an array of more elements than a signal holds
// points is refused from its stated size, before its data is read: no
// array of it could become a signal. A 7.3 variable is refused unread, with
// what it holds, when it holds complex data whose parts are named otherwise
// than MATLAB names them, which has no samples to read, or data in another
// file, which is not opened. With samplesField, the variable is a structure
// whose samples lie in that field: only that field is held to the number
// of points a signal holds, and a structure that is not 1 x 1 is refused as
// badly formatted before its values are read.
matfile::ArrayPtr GetVariable(MATFile* file, const char* name, const char* samplesField = nullptr)
{
    MatReadStatus status = MatReadStatus::NotRead;
    matfile::ArrayPtr array(
        matGetVariable(file, name, status, static_cast<std::size_t>(kMaxSignalPoints), samplesField));
    switch (status) {
    case MatReadStatus::OutOfTime:
        throw new CKelvoError(kMatlabReadOutOfTime);
    case MatReadStatus::OutOfMemory:
        throw new CKelvoError(kMatlabReadOutOfMemory);
    case MatReadStatus::TooManyElements:
        throw new CKelvoError(kTooManySamplesMessage);
    case MatReadStatus::NotMatlabComplex:
        throw new CKelvoError((std::string("The ") + name + kNotMatlabComplex).c_str());
    case MatReadStatus::OtherFile:
        throw new CKelvoError((std::string("The ") + name + kInAnotherFile).c_str());
    case MatReadStatus::NotScalar:
        throw new CKelvoError(kBadWaveStruct);
    default:
        break;
    }
    if (!array) {
        const std::string message = std::string("Error reading ") + name + " from Matlab input file.";
        throw new CKelvoError(message.c_str());
    }
    return array;
}

// Samples may be taken from the array only when it holds n complex elements
// of the class the layout names.
void RequireComplexElements(const mxArray* array, mxClassID classId, std::int32_t n, const char* wrongKind,
                            const char* tooShort)
{
    if (mxGetClassID(array) != classId || !mxIsComplex(array)) {
        throw new CKelvoError(wrongKind);
    }
    if (mxGetNumberOfElements(array) < static_cast<std::size_t>(n)) {
        throw new CKelvoError(tooShort);
    }
}

} // namespace

void CWReadMatlabFile::SetFileName(const wchar_t* name)
{
    Traced("CWReadMatlabFile::SetFileName", [&] {
        if (!fileName) {
            fileName = std::make_unique<CKelvoFileName>();
        }
        if (name == nullptr) {
            throw new CKelvoError("Null pointer to file name.");
        }
        fileName->Set(name);
    });
}

void CWReadMatlabFile::GetFileInfo(IQFileInfo* info)
{
    Traced("CWReadMatlabFile::GetFileInfo", [&] {
        switch (format) {
        case MatlabFormatKelvo:
            GetKelvoFileInfo(info);
            break;
        case MatlabFormatWavegen:
            GetWavegenFileInfo(info);
            break;
        default:
            throw new CKelvoError(kUnknownFormat);
        }
    });
}

void CWReadMatlabFile::ReadFromFile()
{
    Traced("CWReadMatlabFile::ReadFromFile", [&] {
        switch (format) {
        case MatlabFormatKelvo:
            ReadKelvoFile();
            break;
        case MatlabFormatWavegen:
            ReadWavegenFile();
            break;
        default:
            throw new CKelvoError(kUnknownFormat);
        }
    });
}

bool CWReadMatlabFile::IsMatlabFile(const wchar_t* name) { return FileNameContainsUpper(name, L".MAT"); }

bool CWReadMatlabFile::OpenMatFile(const char* utf8Name, matfile::FilePtr& handle)
{
    return OpenMatlabFile(utf8Name, "r", handle);
}

const char* CWReadMatlabFile::RequireFileName() const
{
    const char* name = fileName ? fileName->GetUtf8Name() : nullptr;
    if (name == nullptr) {
        throw new CKelvoError(kNoFileName);
    }
    return name;
}

matfile::FilePtr CWReadMatlabFile::OpenForReading(const char* utf8Name)
{
    return RequireMatlabFile(utf8Name, "r", kOpenError);
}

CKelvoCArrayTD& CWReadMatlabFile::ResultArray()
{
    if (!result) {
        result = std::make_unique<CKelvoCArrayTD>();
    }
    return *result;
}

void CWReadMatlabFile::GetKelvoFileInfo(IQFileInfo* info)
{
    Traced("CWReadMatlabFile::GetKelvoFileInfo", [&] {
        if (info == nullptr) {
            throw new CKelvoError(kNullFileInfo);
        }
        const matfile::FilePtr file = OpenForReading(RequireFileName());
        const matfile::ArrayPtr version = GetVariable(file.get(), "KelvoFileFormat");
        if (std::trunc(mxGetScalar(version.get())) != kHandledKelvoVersion) {
            throw new CKelvoError(kUnhandledVersion);
        }
        const matfile::ArrayPtr numSamples = GetVariable(file.get(), "NumSamples");
        const matfile::ArrayPtr sampleRate = GetVariable(file.get(), "SampleRate");
        const matfile::ArrayPtr centerFreq = GetVariable(file.get(), "CenterFreq");
        const matfile::ArrayPtr validSpan = GetVariable(file.get(), "ValidSpan");
        // Read only to prove that the samples are there.
        const matfile::ArrayPtr iqData = GetVariable(file.get(), "IQData");

        // The layout carries no date: the caller's date-time records stay.
        FillFileInfo(*info, {.numSamples = RoundToInt(mxGetScalar(numSamples.get())),
                             .sampleRate = mxGetScalar(sampleRate.get()),
                             .centerFrequency = mxGetScalar(centerFreq.get()),
                             .bandwidth = mxGetScalar(validSpan.get()),
                             .dateTime = std::nullopt});
    });
}

void CWReadMatlabFile::GetWavegenFileInfo(IQFileInfo* info)
{
    Traced("CWReadMatlabFile::GetWavegenFileInfo", [&] {
        if (info == nullptr) {
            throw new CKelvoError(kNullFileInfo);
        }
        RequireFileName();
        FillFileInfo(*info, {.dateTime = std::nullopt});
    });
}

void CWReadMatlabFile::ReadKelvoFile()
{
    Traced("CWReadMatlabFile::ReadKelvoFile", [&] {
        const char* name = RequireFileName();
        CKelvoCArrayTD& signal = ResultArray();
        const matfile::FilePtr file = OpenForReading(name);
        const matfile::ArrayPtr numSamples = GetVariable(file.get(), "NumSamples");
        const matfile::ArrayPtr sampleRate = GetVariable(file.get(), "SampleRate");
        const matfile::ArrayPtr centerFreq = GetVariable(file.get(), "CenterFreq");
        const matfile::ArrayPtr iqData = GetVariable(file.get(), "IQData");

        const std::int32_t n = RoundToInt(mxGetScalar(numSamples.get()));
        if (n > 0) {
            RequireComplexElements(iqData.get(), mxSINGLE_CLASS, n, kIQDataNotComplexSingle, kIQDataTooShort);
        }
        signal.SetSize(n);
        signal.sampleRate = mxGetScalar(sampleRate.get());
        signal.centerFrequency = mxGetScalar(centerFreq.get());
        CKelvoArrayMath::CopyArray(static_cast<const Complex*>(mxGetData(iqData.get())), signal.GetData(), n);
    });
}

void CWReadMatlabFile::ReadWavegenFile()
{
    Traced("CWReadMatlabFile::ReadWavegenFile", [&] {
        const char* name = RequireFileName();
        CKelvoCArrayTD& signal = ResultArray();
        const matfile::FilePtr file = OpenForReading(name);
        const matfile::ArrayPtr waveStruct = GetVariable(file.get(), "waveStruct", "waveform");
        if (mxGetNumberOfElements(waveStruct.get()) != 1) {
            throw new CKelvoError(kBadWaveStruct);
        }
        const mxArray* fs = mxGetField(waveStruct.get(), 0, "Fs");
        if (fs == nullptr) {
            throw new CKelvoError(kNoFs);
        }
        const double rate = mxGetScalar(fs);
        const mxArray* waveform = mxGetField(waveStruct.get(), 0, "waveform");
        if (waveform == nullptr) {
            throw new CKelvoError(kNoWaveform);
        }

        const mwSize samples = WaveformSamples(waveform);
        if (samples > static_cast<mwSize>(std::numeric_limits<std::int32_t>::max())) {
            throw new CKelvoError(kWaveformTooLong);
        }
        const auto n = static_cast<std::int32_t>(samples);
        if (n > 0) {
            RequireComplexElements(waveform, mxDOUBLE_CLASS, n, kWaveformNotComplexDouble, kWaveformTooShort);
        }
        signal.SetSize(n);
        // An empty waveform gives a signal without points.
        if (n > 0) {
            // I and Q of each point are the interleaved real and imaginary parts.
            const auto* values = static_cast<const double*>(mxGetData(waveform));
            auto* points = reinterpret_cast<float*>(signal.GetData());
            CKelvoArrayMath::CopyArray(values, points, 2 * n);
            SaturateBeyondFloatRange(values, points, 2 * n);
        }
        signal.sampleRate = rate;
    });
}
