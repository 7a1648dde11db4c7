#include "KelvoWriteRSWvFile.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>

#include "ByteOrder.h"
#include "FileStream.h"
#include "KelvoArrayMath.h"
#include "KelvoError.h"
#include "KelvoFileUtils.h"
#include "NumberFormat.h"
#include "SignalToWrite.h"
#include "SystemTime.h"



namespace {

constexpr const char* kNullFileName = "Null pointer to file name.";
constexpr const char* kNoNameForHeader = "Programming error: file name must be set before calling WriteHeader().";
constexpr const char* kCreateError = "Error creating R&S wv file.";
constexpr const char* kTagWriteError = "Error writing to R&S wv file.";
constexpr const char* kNullInput = "Null pointer to input data.";
constexpr const char* kAppendOpenError = "Error opening R&S wv file to write data.";
constexpr const char* kBlockWriteError = "Error writing data to R&S wv file.";
constexpr const char* kSampleNotFinite =
    "The signal cannot be written to an R&S wv file: it holds an infinite or NaN sample, which the file's 16-bit "
    "integers cannot store.";

// Full scale of the stored integers; -32768 is never written.
constexpr float kFullScale = 32767.0f;
// From a largest value of 1 to full scale.
constexpr CKelvoArrayMath::SplitScale kToFullScale{1.0f, kFullScale};
// The scaled floats pass through a block this size on their way to the 16-bit
// values: the four steps run while the block is in the cache, and no float
// copy of the whole signal is needed (a third less time, 8 bytes a sample
// less memory than scaling all values at once).
constexpr int kScaleBlockValues = 16384;

// The calendar fields of the DATE tag.
struct DateFields {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// Whole seconds, the fraction dropped; values no int can hold are pinned to
// its ends and NaN gives 0, so that no conversion is undefined.
int WholeSeconds(double seconds)
{
    if (std::isnan(seconds)) {
        return 0;
    }
    const double whole = std::trunc(seconds);
    return static_cast<int>(std::clamp(whole, static_cast<double>(std::numeric_limits<int>::min()),
                                       static_cast<double>(std::numeric_limits<int>::max())));
}

// A record without a date, or at exactly midnight, is taken as not set.
bool IsUnsetDate(const CKelvoDateTime& d)
{
    const bool noDate = d.day == 0 && d.month == 0 && d.year == 0;
    const bool midnight = d.hour == 0 && d.minute == 0 && std::fabs(d.seconds) < 1e-9;
    return noDate || midnight;
}

DateFields DateToWrite(const CKelvoDateTime* source)
{
    if (source != nullptr && !IsUnsetDate(*source)) {
        return {source->year, source->month, source->day, source->hour, source->minute, WholeSeconds(source->seconds)};
    }
    const kernel::SystemTime now = kernel::GetSystemTime();
    return {now.year, now.month, now.day, now.hour, now.minute, now.second};
}

// A signal's level in dB below full scale, as LEVEL OFFS states it.
struct SignalLevel {
    double rmsOffset = 0.0;
    double peakOffset = 0.0;
};

// The level of the stored samples, x = (I + jQ) / 32767 each, in dB below
// full scale: RMS offset -20 log10(sqrt(mean |x|^2)) and peak offset
// -20 log10(max |x|), as a generator reads them from LEVEL OFFS. The peak
// may lie above full scale (a negative offset), since I and Q are scaled
// alike to 32767 at most each. A silent signal has offsets of 0. The
// samples are taken a block at a time; the sums are exact, so the blocks
// give the level of the whole.
class LevelMeter {
public:
    // Takes `values` 16-bit values, I and Q of each sample side by side.
    void Take(const std::int16_t* values, int count)
    {
        for (int k = 0; k + 1 < count; k += 2) {
            const std::int64_t power =
                std::int64_t{values[k]} * values[k] + std::int64_t{values[k + 1]} * values[k + 1];
            sum += power;
            peak = std::max(peak, power);
        }
    }

    // The level of the n samples taken.
    SignalLevel Level(std::int32_t n) const
    {
        if (peak == 0) {
            return {};
        }
        const auto offset = [](double magnitude) {
            const double dB = -20.0 * std::log10(magnitude / kFullScale);
            // Never "-0.000000".
            return std::fabs(dB) < 5e-7 ? 0.0 : dB;
        };
        return {offset(std::sqrt(static_cast<double>(sum) / n)), offset(std::sqrt(static_cast<double>(peak)))};
    }

private:
    // 2 * 32767^2 per sample: the sum of 2^31 samples still fits.
    std::int64_t sum = 0;
    std::int64_t peak = 0;
};

// Formats one tag and writes it; any failure raises ErrorWritingFile with the
// given message.
template <class... Args>
void WriteTag(kernel::FileStream& file, const char* failure, std::string_view format, const Args&... args)
{
    // Room for any tag of this writer: a double printed with "%.6lf" takes at
    // most 317 characters.
    std::array<char, 512> text{};
    const int n = kernel::FormatPrintf(text.data(), text.size(), format, args...);
    if (n < 1 || static_cast<std::size_t>(n) >= text.size() ||
        !file.WriteText(std::string_view(text.data(), static_cast<std::size_t>(n)))) {
        throw new CKelvoError(failure, ErrorWritingFile);
    }
}

} // namespace

void CKelvoWriteRSWvFile::SetFileName(const wchar_t* name)
{
    Traced("CKelvoWriteRSWvFile::SetFileName", [&] {
        // A file begun under the old name is dropped.
        file.Discard();
        pendingFrequency.reset();
        fileName = CKelvoFileName{};
        if (name == nullptr) {
            throw new CKelvoError(kNullFileName);
        }
        fileName.Set(name);
    });
}

void CKelvoWriteRSWvFile::WriteHeader()
{
    Traced("CKelvoWriteRSWvFile::WriteHeader", [&] {
        if (fileName.GetWideName() == nullptr) {
            throw new CKelvoError(kNoNameForHeader);
        }
        pendingFrequency.reset();
        if (!file.Open(fileName.GetWideName(), "wb")) {
            throw new CKelvoError(kCreateError);
        }
        const DateFields date = DateToWrite(dateTime.get());
        // A failed header leaves nothing behind.
        kernel::DiscardOnFailure(file, [&] {
            WriteTag(file, kTagWriteError, "{TYPE: SMU-WV,0}");
            WriteTag(file, kTagWriteError, "{DATE:%d-%d-%d;%02d:%02d:%02d}", date.year, date.month, date.day,
                     date.hour, date.minute, date.second);
            WriteTag(file, kTagWriteError, "{CLOCK:%.6lf}", sampleRate);
            // The tags are buffered: a full disk may only show when they are flushed.
            if (!file.Flush()) {
                throw new CKelvoError(kTagWriteError, ErrorWritingFile);
            }
        });
        // The level depends on the samples: LEVEL OFFS, and FREQUENCY after
        // it, are written with them.
        pendingFrequency = centerFrequency;
    });
}

void CKelvoWriteRSWvFile::WriteData(CKelvoCArray* samples)
{
    Traced("CKelvoWriteRSWvFile::WriteData", [&] {
        CheckArrayGiven(samples, kNullInput);
        // Without a file begun by WriteHeader (appending to a file written
        // before, or after a failure) no header tags are left to write.
        if (!file.IsOpen()) {
            pendingFrequency.reset();
        }
        const std::int32_t n = samples->GetNumPoints();
        if (n <= 0) {
            // The header alone, if one was written, is the whole file; no
            // samples have no level.
            kernel::DiscardOnFailure(file, [&] { WriteLevelAndFrequency(0.0, 0.0); });
            if (!file.Close()) {
                throw new CKelvoError(kTagWriteError, ErrorWritingFile);
            }
            return;
        }
        if (fileName.GetWideName() == nullptr) {
            file.Discard();
            throw new CKelvoError(kNullFileName);
        }
        if (!file.IsOpen() && !file.Open(fileName.GetWideName(), "ab")) {
            throw new CKelvoError(kAppendOpenError);
        }
        kernel::DiscardOnFailure(file, [&] { WriteSamples(*samples); });
    });
}

void CKelvoWriteRSWvFile::WriteSamples(CKelvoCArray& samples)
{
    const std::int32_t n = samples.GetNumPoints();
    // An array holds at most kMaxSignalPoints points: 2 n fits an int.
    const int total = 2 * n;
    const int block = std::min(total, kScaleBlockValues);
    float* scaled = floatBuffer.Ensure(block);
    std::int16_t* stored = shortBuffer.Ensure(block);

    // I and Q alike: the largest magnitude becomes 1 in the caller's
    // array (all-zero data stays zero), then 32767 on the way to the
    // 16-bit values. An infinite value leaves the signal unscaled and a NaN
    // one would be stored as 0, as if it were a sample: each block is
    // checked for one while it is in the cache for its scaling, and the
    // signal refused before anything of it is written.
    auto* points = reinterpret_cast<float*>(samples.GetData());
    CKelvoArrayMath::NormalizeToOne(points, total);
    // The level tag comes before the samples: a first pass over the blocks
    // measures them, a second converts them again and writes them, so that
    // no 16-bit copy of the whole signal is held.
    LevelMeter meter;
    for (int at = 0; at < total; at += block) {
        const int count = std::min(block, total - at);
        if (!CKelvoArrayMath::AllFinite(points + at, count)) {
            throw new CKelvoError(kSampleNotFinite);
        }
        StoreScaledShorts(points + at, kToFullScale, kFullScale, scaled, stored, count);
        meter.Take(stored, count);
    }

    const SignalLevel level = meter.Level(n);
    WriteLevelAndFrequency(level.rmsOffset, level.peakOffset);
    WriteTag(file, kTagWriteError, "{SAMPLES:%d}", n);
    // 4 n + 1 bytes from the '#' to the closing brace.
    WriteTag(file, kTagWriteError, "{WAVEFORM-%I64d:#", 4 * static_cast<std::int64_t>(n) + 1);
    for (int at = 0; at < total; at += block) {
        const int count = std::min(block, total - at);
        StoreScaledShorts(points + at, kToFullScale, kFullScale, scaled, stored, count);
        if (file.Write(stored, sizeof(std::int16_t), static_cast<std::size_t>(count)) !=
            static_cast<std::size_t>(count)) {
            throw new CKelvoError(kBlockWriteError, ErrorWritingFile);
        }
    }
    WriteTag(file, kTagWriteError, "}");
    // Only a whole file takes the place of the old one.
    if (!file.Close()) {
        throw new CKelvoError(kBlockWriteError, ErrorWritingFile);
    }
}

void CKelvoWriteRSWvFile::WriteLevelAndFrequency(double rmsOffset, double peakOffset)
{
    if (!pendingFrequency) {
        return;
    }
    WriteTag(file, kTagWriteError, "{LEVEL OFFS:%.6f,%.6f}", rmsOffset, peakOffset);
    WriteTag(file, kTagWriteError, "{FREQUENCY:%.6lf}", *pendingFrequency);
    pendingFrequency.reset();
}

bool CKelvoWriteRSWvFile::IsRSWvFile(const wchar_t* name)
{
    if (name == nullptr) {
        return false;
    }
    if (FileNameContainsUpper(name, L".WVD") || FileNameContainsUpper(name, L".WVH")) {
        return false;
    }
    return FileNameContainsUpper(name, L".WV");
}
