#include "KelvoReadRSWvFile.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "ByteOrder.h"
#include "FileDescription.h"
#include "FileStream.h"
#include "HeaderScan.h"
#include "KelvoArrayMath.h"
#include "KelvoError.h"
#include "NumberScan.h"
#include "ReadWindow.h"



namespace {

constexpr const char* kNullFileName = "Null pointer to file name.";
constexpr const char* kNullFileInfo = "Null pointer to file info.";
constexpr const char* kNoNameForInfo = "Programming error: file name must be set before calling GetFileInfo().";
constexpr const char* kOpenError = "Error opening R&S wv file.";
constexpr const char* kHeaderReadError = "Error reading from R&S wv file.";
constexpr const char* kClockMissing = "The parameter \"CLOCK\" was not found in the R&S wv file.";
constexpr const char* kHeaderNotRead =
    "Programming error: ReadHeader() must be called before calling ReadData() for R&S wv files.";
constexpr const char* kDataReadError = "Error reading data from R&S wv file.";
constexpr const char* kInvalidClock = "The parameter \"CLOCK\" in the R&S wv file is not a valid sample rate.";
constexpr const char* kNoDataStart =
    "The start of the samples (\"WAVEFORM\" followed by '#') was not found in the R&S wv file.";
constexpr const char* kSamplesOutOfRange = "The parameter \"SAMPLES\" in the R&S wv file is out of range.";

// Only this much of the file is looked at for tags; the last byte always ends
// the header text.
constexpr std::size_t kHeaderBytes = 1024;
// Bytes per sample in the file: a 16-bit I and a 16-bit Q.
constexpr std::int64_t kBytesPerSample = 4;
// More samples than any file of 64-bit size can hold.
constexpr std::int64_t kMaxFileSamples = std::numeric_limits<std::int64_t>::max() / kBytesPerSample;
// Values converted and scaled in one go, while they are in the cache.
constexpr int kConvertBlockValues = 16384;
// The stored integers are full scale at 32767.
constexpr float kSampleScale = 1.0f / 32767.0f;

constexpr std::string_view kWaveformKey = "WAVEFORM";

// Reads the number that follows the key into value; false, with value
// unchanged, when there is none.
template <class T>
bool ReadTagNumber(const char* text, const char* key, const kernel::ScanfFormat& format, T& value)
{
    const std::optional<T> read = ReadNumberAfterKey<T>(text, key, format);
    if (read) {
        value = *read;
    }
    return read.has_value();
}

const kernel::ScanfFormat& DoubleFormat()
{
    static const kernel::ScanfFormat format("%lf");
    return format;
}

const kernel::ScanfFormat& CountFormat()
{
    static const kernel::ScanfFormat format("%I64d");
    return format;
}

// Byte offset of the first sample: just after the first '#' that follows the
// first "WAVEFORM"; 0 when there is none.
std::int32_t FindDataOffset(const char* text)
{
    const char* key = std::strstr(text, kWaveformKey.data());
    if (key == nullptr) {
        return 0;
    }
    const char* hash = std::strchr(key + kWaveformKey.size(), '#');
    return hash != nullptr ? static_cast<std::int32_t>(hash - text + 1) : 0;
}

// The header text: the file's first 1023 bytes up to the first zero byte.
std::array<char, kHeaderBytes> ReadHeaderText(const wchar_t* name)
{
    kernel::FileStream file;
    if (!file.Open(name, "rb")) {
        throw new CKelvoError(kOpenError);
    }
    std::array<char, kHeaderBytes> text{};
    const std::size_t got = file.Read(text.data(), 1, text.size());
    // A read that fails part-way gives no trustworthy header: the scan ends.
    if (got == 0 || file.Error()) {
        throw new CKelvoError(kHeaderReadError);
    }
    text.back() = '\0';
    return text;
}

} // namespace

void CKelvoReadRSWvFile::SetFileName(const wchar_t* name)
{
    Traced("CKelvoReadRSWvFile::SetFileName", [&] {
        fileName = CKelvoFileName{};
        if (name == nullptr) {
            throw new CKelvoError(kNullFileName);
        }
        fileName.Set(name);
        headerRead = false;
        dataOffset = 0;
        numSamples = 0;
        sampleRate = 0.0;
        centerFrequency = 0.0;
        startTime = 0.0;
        hasDate = false;
    });
}

void CKelvoReadRSWvFile::GetFileInfo(IQFileInfo* info)
{
    Traced("CKelvoReadRSWvFile::GetFileInfo", [&] {
        if (info == nullptr) {
            throw new CKelvoError(kNullFileInfo);
        }
        if (fileName.GetWideName() == nullptr) {
            throw new CKelvoError(kNoNameForInfo);
        }
        GetFileInfo(fileName.GetWideName(), info);
    });
}

void CKelvoReadRSWvFile::GetFileInfo(const wchar_t* name, IQFileInfo* info)
{
    Traced("CKelvoReadRSWvFile::GetFileInfo", [&] {
        if (info == nullptr) {
            throw new CKelvoError(kNullFileInfo);
        }
        if (name == nullptr) {
            throw new CKelvoError(kNullFileName);
        }
        ScanHeader(name, info);
    });
}

void CKelvoReadRSWvFile::ReadHeader()
{
    Traced("CKelvoReadRSWvFile::ReadHeader", [&] {
        if (fileName.GetWideName() == nullptr) {
            throw new CKelvoError(kNullFileName);
        }
        ScanHeader(fileName.GetWideName(), nullptr);
    });
}

void CKelvoReadRSWvFile::ScanHeader(const wchar_t* name, IQFileInfo* info)
{
    const std::array<char, kHeaderBytes> header = ReadHeaderText(name);
    const char* text = header.data();

    double clock = 0.0;
    double frequency = 0.0;
    CKelvoDateTime date;
    std::int64_t samples = 0;
    const bool clockFound = ReadTagNumber(text, "CLOCK:", DoubleFormat(), clock);
    ReadTagNumber(text, "FREQUENCY:", DoubleFormat(), frequency);
    const bool dateFound = ParseDateTag(text, &date);
    ReadTagNumber(text, "SAMPLES:", CountFormat(), samples);
    const std::int32_t offset = FindDataOffset(text);
    if (!clockFound) {
        throw new CKelvoError(kClockMissing);
    }

    headerRead = true;
    numSamples = samples;
    sampleRate = clock;
    centerFrequency = frequency;
    startTime = 0.0;
    hasDate = dateFound;
    if (dateFound) {
        if (!dateTime) {
            dateTime = std::make_unique<CKelvoDateTime>();
        }
        *dateTime = date;
    }
    if (offset != 0) {
        dataOffset = offset;
    }

    if (info != nullptr) {
        FillFileInfo(*info, {.numSamples = samples,
                             .sampleRate = clock,
                             .centerFrequency = frequency,
                             .bandwidth = 0.8 * clock,
                             .dateTime = dateFound ? date : CKelvoDateTime{}});
    }
}

bool CKelvoReadRSWvFile::ParseDateTag(const char* text, CKelvoDateTime* out)
{
    if (text == nullptr || out == nullptr || *text == '\0') {
        return false;
    }
    return ReadDateAfterKey(text, "DATE:", ';', out);
}

void CKelvoReadRSWvFile::ReadData()
{
    Traced("CKelvoReadRSWvFile::ReadData", [&] {
        if (!headerRead && (sampleRate == 0.0 || dataOffset == 0)) {
            throw new CKelvoError(kHeaderNotRead);
        }
        // A zero, negative, infinite or NaN rate could not time the samples.
        if (!IsValidSampleRate(sampleRate)) {
            throw new CKelvoError(kInvalidClock);
        }
        if (dataOffset == 0) {
            throw new CKelvoError(kNoDataStart);
        }
        if (fileName.GetWideName() == nullptr) {
            throw new CKelvoError(kNullFileName);
        }
        // The whole file must fit the 32-bit point count of an array; a window
        // only needs the samples it covers, but no count can exceed what a
        // file of 64-bit size could hold.
        const std::int64_t most = enabled ? kMaxFileSamples : std::numeric_limits<std::int32_t>::max();
        if (numSamples < 0 || numSamples > most) {
            throw new CKelvoError(kSamplesOutOfRange);
        }
        if (!result) {
            result = std::make_unique<CKelvoCArrayTD>();
        }

        ReadWindowPlan plan = PlanWholeFile(numSamples);
        double time = startTime;
        if (enabled) {
            plan = length > 0 ? PlanReadWindow(numSamples, start, length) : ReadWindowPlan{};
            time = startTime + (static_cast<double>(start) + static_cast<double>(plan.leading)) / sampleRate;
        }

        if (enabled && plan.count == 0) {
            result->Clear();
            result->sampleRate = sampleRate;
            result->startTime = time;
        } else {
            const auto count = static_cast<std::int32_t>(plan.count);
            ReadSampleValues(plan.first, count);
            ConvertIntoResult(count, time);
        }

        result->centerFrequency = centerFrequency;
        result->timeOrigin = hasDate ? *dateTime : CKelvoDateTime{};
        PadToReadWindow(*result, plan);
    });
}

void CKelvoReadRSWvFile::ReadSampleValues(std::int64_t first, std::int32_t count)
{
    kernel::FileStream file;
    if (!file.Open(fileName.GetWideName(), "rb")) {
        throw new CKelvoError(kOpenError);
    }
    // The file must hold the samples before any memory is set aside for them,
    // so that a damaged count never costs a huge allocation. The comparisons
    // are arranged so that no product can overflow.
    const std::int64_t size = file.Size();
    const std::int64_t available = size - dataOffset;
    if (size < 0 || available < 0 || first > available / kBytesPerSample ||
        (available - first * kBytesPerSample) / kBytesPerSample < count) {
        throw new CKelvoError(kDataReadError);
    }
    const std::int64_t values = 2 * static_cast<std::int64_t>(count);
    std::int16_t* buffer = shortBuffer.Ensure(values);
    if (!file.Seek(dataOffset + first * kBytesPerSample, SEEK_SET) ||
        file.Read(buffer, sizeof(std::int16_t), static_cast<std::size_t>(values)) != static_cast<std::size_t>(values)) {
        throw new CKelvoError(kDataReadError);
    }
}

void CKelvoReadRSWvFile::ConvertIntoResult(std::int32_t count, double time)
{
    // The values go straight into the result's own buffer, I and Q of each
    // point side by side, which saves two float copies of the whole signal;
    // each block is scaled while it is still in the cache.
    try {
        result->SetSize(count);
        auto* values = reinterpret_cast<float*>(result->GetData());
        const int total = 2 * count;
        for (std::int64_t at = 0; at < total; at += kConvertBlockValues) {
            const int block = static_cast<int>(std::min<std::int64_t>(kConvertBlockValues, total - at));
            CKelvoArrayMath::CopyArray(shortBuffer.Get() + at, values + at, block);
            CKelvoArrayMath::ArrayScalarMult(values + at, kSampleScale, block);
        }
    } catch (CKelvoError*) {
        result->Clear();
        throw;
    }
    result->isComplex = true;
    result->sampleRate = sampleRate;
    result->startTime = time;
}
