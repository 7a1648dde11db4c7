#include "KelvoReadRSWvFile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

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
constexpr const char* kEncrypted = "The waveform in the R&S wv file is encrypted and cannot be converted.";
constexpr const char* kSamplesMissing = "The parameter \"SAMPLES\" was not found in the R&S wv file.";
constexpr const char* kBlockTooShort =
    "The waveform block (\"WAVEFORM\") of the R&S wv file holds fewer samples than \"SAMPLES\" states.";
constexpr const char* kSegmentClocksDiffer =
    "The segments of the multi-segment R&S wv file have different clocks (\"MWV_SEGMENT_CLOCK\") and cannot be "
    "converted as one signal.";

// The most bytes of tag text (everything but the contents of binary tags) the
// walk reads before it gives up: far more than any generator writes, and a
// bound on what a damaged file can make the walk read.
constexpr std::int64_t kMaxTagTextBytes = std::int64_t{16} << 20;
// Bytes per sample in the file: a 16-bit I and a 16-bit Q.
constexpr std::int64_t kBytesPerSample = 4;
// More samples than any file of 64-bit size can hold.
constexpr std::int64_t kMaxFileSamples = std::numeric_limits<std::int64_t>::max() / kBytesPerSample;
// The stored integers are full scale at 32767.
constexpr float kSampleScale = 1.0f / 32767.0f;

constexpr std::string_view kWaveformKey = "WAVEFORM";

// The text tags the reader uses, by name. The walk keeps the first tag of
// each of these names and passes over every other tag without keeping it, so
// that a header of millions of tags costs no more memory than one of a few.
enum class UsedTag { Clock, Frequency, Date, Samples, SegmentClocks, Count };
constexpr std::string_view kUsedTagNames[] = {"CLOCK", "FREQUENCY", "DATE", "SAMPLES",
                                              // The clocks of the segments of a multi-segment file, comma-separated.
                                              "MWV_SEGMENT_CLOCK"};
static_assert(std::size(kUsedTagNames) == static_cast<std::size_t>(UsedTag::Count));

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

// What a header scan found, before anything is stored.
struct HeaderValues {
    bool clockFound = false;
    double clock = 0.0;
    double frequency = 0.0;
    bool dateFound = false;
    CKelvoDateTime date;
    bool samplesFound = false;
    std::int64_t samples = 0;
    // 0 when no data start was found.
    std::int32_t dataOffset = 0;
    // The samples the WAVEFORM tag's byte count makes room for; -1 without a count.
    std::int64_t blockSamples = -1;
    bool encrypted = false;
    bool segmentClocksDiffer = false;
};

// Whether the clocks of a multi-segment file's segments, a comma-separated
// list, are not all the same. Entries without a number are passed over.
bool SegmentClocksDiffer(std::string_view list)
{
    std::optional<double> first;
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        const std::string entry(list.substr(0, comma));
        list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
        double clock = 0.0;
        if (DoubleFormat().Scan(entry.c_str(), &clock) != 1) {
            continue;
        }
        if (!first) {
            first = clock;
        } else if (clock != *first) {
            return true;
        }
    }
    return false;
}

// The tags of a header that the reader uses: the first text tag of each used
// name, "<name>:<value>", the text between its braces.
struct WalkedHeader {
    std::optional<std::string> tags[static_cast<std::size_t>(UsedTag::Count)];
    // Just after the '#' of the WAVEFORM tag; 0 when the walk did not reach it.
    std::int32_t dataOffset = 0;
    // The byte count of that WAVEFORM tag, when it has one.
    std::optional<std::int64_t> blockBytes;
    // The samples are those of a "WWAVEFORM" tag.
    bool encrypted = false;

    const std::optional<std::string>& Tag(UsedTag tag) const { return tags[static_cast<std::size_t>(tag)]; }
    // Where the value of a text tag of this name goes: null when the reader
    // does not use the name or already has its first tag.
    std::optional<std::string>* Keeps(std::string_view name)
    {
        const auto* found = std::find(std::begin(kUsedTagNames), std::end(kUsedTagNames), name);
        if (found == std::end(kUsedTagNames)) {
            return nullptr;
        }
        std::optional<std::string>& kept = tags[found - std::begin(kUsedTagNames)];
        return kept ? nullptr : &kept;
    }
};

// The file read byte by byte for the walk, with a bound on the bytes read.
class TagBytes {
public:
    explicit TagBytes(kernel::FileStream& file) : file_(file), size_(file.Size()) {}

    // The next byte; -1 at the end of the file, after a failed read, and
    // once the walk has read as much tag text as it may.
    int Next()
    {
        unsigned char c = 0;
        if (read_ >= kMaxTagTextBytes || file_.Read(&c, 1, 1) != 1) {
            return -1;
        }
        ++read_;
        ++position_;
        return c;
    }
    // Steps over the contents of a binary tag; false when they run past the
    // end of the file.
    bool Skip(std::int64_t count)
    {
        if (count < 0 || count > size_ - position_) {
            return false;
        }
        position_ += count;
        return file_.Seek(position_, SEEK_SET);
    }
    std::int64_t Position() const { return position_; }
    // Whether any byte was read: not when the file is empty or its first read
    // failed.
    bool AnyRead() const { return read_ > 0; }

private:
    kernel::FileStream& file_;
    std::int64_t size_;
    std::int64_t position_ = 0;
    std::int64_t read_ = 0;
};

// The byte count of a tag named "<key>-<count>", or of any "<name>-<count>"
// when key is empty; nothing when the name is not of that form.
std::optional<std::int64_t> TagByteCount(std::string_view name, std::string_view key = {})
{
    const std::size_t dash = name.rfind('-');
    if (dash == std::string_view::npos || dash + 1 == name.size() || (!key.empty() && name.substr(0, dash) != key)) {
        return std::nullopt;
    }
    std::int64_t count = 0;
    for (const char c : name.substr(dash + 1)) {
        if (c < '0' || c > '9' || count > (std::numeric_limits<std::int64_t>::max() - 9) / 10) {
            return std::nullopt;
        }
        count = count * 10 + (c - '0');
    }
    return count;
}

// Whether the tag's name is key, alone or with a byte count.
bool IsTagNamed(std::string_view name, std::string_view key)
{
    return name == key || TagByteCount(name, key).has_value();
}

// Walks the header from the start of the file tag by tag up to the tag that
// starts the samples, "{WAVEFORM-<count>:#" (or an encrypted "{WWAVEFORM"):
// a text tag runs from its '{' to the next '}', a binary tag
// "{<name>-<count>:#...}" holds count - 1 bytes after its '#' (which may be
// zeros or braces) and is stepped over by its count, and bytes between tags
// are passed over. When the walk does not reach that tag (the file ends
// first, a binary tag runs past its end or lacks its closing brace, the
// samples' tag has no '#' after its ':' and blanks, or the tag text grows
// beyond its bound), the header holds the tags before that point and no data
// start.
WalkedHeader WalkTags(TagBytes& bytes)
{
    WalkedHeader header;
    int c = bytes.Next();
    for (;;) {
        while (c != '{') {
            if (c < 0) {
                return header;
            }
            c = bytes.Next();
        }
        // A second '{' before the name ends starts the tag again.
        std::string name;
        for (c = bytes.Next(); c >= 0 && c != ':' && c != '}'; c = bytes.Next()) {
            if (c == '{') {
                name.clear();
            } else {
                name += static_cast<char>(c);
            }
        }
        if (c < 0) {
            return header;
        }
        if (IsTagNamed(name, "WWAVEFORM")) {
            header.encrypted = true;
            return header;
        }
        const bool waveform = IsTagNamed(name, kWaveformKey);
        if (c == '}') {
            if (waveform) {
                return header;
            }
            c = bytes.Next();
            continue;
        }
        c = bytes.Next();
        if (waveform) {
            while (c == ' ') {
                c = bytes.Next();
            }
            if (c != '#' || bytes.Position() > std::numeric_limits<std::int32_t>::max()) {
                return header;
            }
            header.dataOffset = static_cast<std::int32_t>(bytes.Position());
            header.blockBytes = TagByteCount(name, kWaveformKey);
            return header;
        }
        // Only the text of a tag the reader uses is kept.
        std::optional<std::string>* kept = header.Keeps(name);
        std::string value;
        const auto take = [&](int byte) {
            if (kept != nullptr) {
                value += static_cast<char>(byte);
            }
        };
        // A binary tag's contents start at a '#' right after the ':' or after one blank.
        if (c == ' ') {
            take(c);
            c = bytes.Next();
        }
        const std::optional<std::int64_t> count = TagByteCount(name);
        if (c == '#' && count) {
            if (*count < 1 || !bytes.Skip(*count - 1) || bytes.Next() != '}') {
                return header;
            }
            c = bytes.Next();
            continue;
        }
        for (; c >= 0 && c != '}'; c = bytes.Next()) {
            take(c);
        }
        if (c < 0) {
            return header;
        }
        if (kept != nullptr) {
            *kept = name + ':' + value;
        }
        c = bytes.Next();
    }
}

// The number of a used tag, read from its own text only: the first '-',
// digit or '.' before a digit after its ':', as in any header; else right at
// the start of the value, which reads "inf" and "nan". False, with value
// unchanged, without the tag or a number in it.
template <class T>
bool ReadOwnNumber(const WalkedHeader& header, UsedTag which, const kernel::ScanfFormat& format, T& value)
{
    const std::optional<std::string>& tag = header.Tag(which);
    if (!tag) {
        return false;
    }
    const std::string key = std::string(kUsedTagNames[static_cast<std::size_t>(which)]) + ':';
    if (ReadTagNumber(tag->c_str(), key.c_str(), format, value)) {
        return true;
    }
    T read{};
    if (format.Scan(tag->c_str() + key.size(), &read) != 1) {
        return false;
    }
    value = read;
    return true;
}

// The header values of a walked header: each from its own tag.
HeaderValues ValuesOfTags(const WalkedHeader& header)
{
    HeaderValues v;
    v.encrypted = header.encrypted;
    v.clockFound = ReadOwnNumber(header, UsedTag::Clock, DoubleFormat(), v.clock);
    ReadOwnNumber(header, UsedTag::Frequency, DoubleFormat(), v.frequency);
    const std::optional<std::string>& date = header.Tag(UsedTag::Date);
    v.dateFound = date && CKelvoReadRSWvFile::ParseDateTag(date->c_str(), &v.date);
    v.samplesFound = ReadOwnNumber(header, UsedTag::Samples, CountFormat(), v.samples);
    const std::optional<std::string>& segments = header.Tag(UsedTag::SegmentClocks);
    v.segmentClocksDiffer =
        segments && SegmentClocksDiffer(std::string_view(*segments).substr(segments->find(':') + 1));
    v.dataOffset = header.dataOffset;
    if (header.blockBytes) {
        // The count takes in the '#': each sample after it holds 4 bytes.
        v.blockSamples = *header.blockBytes < 1 ? 0 : (*header.blockBytes - 1) / kBytesPerSample;
    }
    return v;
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
        storedFileScanned = false;
        samplesFound = false;
        blockSamples = -1;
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
        // The header of the stored file has been read (the engine reads it
        // before it asks for the description): its values describe the file,
        // and walking a long header again would only repeat the work.
        if (storedFileScanned) {
            FillInfo(*info);
            return;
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
    kernel::FileStream file;
    if (!file.Open(name, "rb")) {
        throw new CKelvoError(kOpenError);
    }
    // The tags are read where they stand, each number from its own tag. A
    // header the walk cannot follow to the samples (a file without samples,
    // or a damaged one) gives the tags before that point and no data start.
    // A file of which not one byte can be read is refused.
    TagBytes bytes(file);
    const WalkedHeader walked = WalkTags(bytes);
    if (file.Error() || !bytes.AnyRead()) {
        throw new CKelvoError(kHeaderReadError);
    }
    const HeaderValues v = ValuesOfTags(walked);
    if (v.encrypted) {
        throw new CKelvoError(kEncrypted);
    }
    if (v.segmentClocksDiffer) {
        throw new CKelvoError(kSegmentClocksDiffer);
    }
    if (!v.clockFound) {
        throw new CKelvoError(kClockMissing);
    }

    headerRead = true;
    storedFileScanned = fileName.GetWideName() != nullptr && std::wcscmp(name, fileName.GetWideName()) == 0;
    samplesFound = v.samplesFound;
    numSamples = v.samples;
    sampleRate = v.clock;
    centerFrequency = v.frequency;
    startTime = 0.0;
    hasDate = v.dateFound;
    if (v.dateFound) {
        if (!dateTime) {
            dateTime = std::make_unique<CKelvoDateTime>();
        }
        *dateTime = v.date;
    }
    if (v.dataOffset != 0) {
        dataOffset = v.dataOffset;
        blockSamples = v.blockSamples;
    }

    if (info != nullptr) {
        FillInfo(*info);
    }
}

void CKelvoReadRSWvFile::FillInfo(IQFileInfo& info) const
{
    FillFileInfo(info, {.numSamples = numSamples,
                        .sampleRate = sampleRate,
                        .centerFrequency = centerFrequency,
                        .bandwidth = 0.8 * sampleRate,
                        .dateTime = hasDate && dateTime ? *dateTime : CKelvoDateTime{}});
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
        // Without SAMPLES there is no count to read (a header that cannot be
        // read has none either; values set by hand are taken as they are).
        if (headerRead && !samplesFound) {
            throw new CKelvoError(kSamplesMissing);
        }
        // The whole file must fit the 32-bit point count of an array; a window
        // only needs the samples it covers, but no count can exceed what a
        // file of 64-bit size could hold.
        const std::int64_t most = enabled ? kMaxFileSamples : std::numeric_limits<std::int32_t>::max();
        if (numSamples < 0 || numSamples > most) {
            throw new CKelvoError(kSamplesOutOfRange);
        }
        // Samples beyond the block would be the bytes that follow it (later
        // tags, padding), never samples: a block too short for SAMPLES is
        // damage. A longer block gives the SAMPLES samples at its start.
        if (blockSamples >= 0 && blockSamples < numSamples) {
            throw new CKelvoError(kBlockTooShort);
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

        // No samples to read (SAMPLES:0, or a window outside the file) is an
        // empty signal, timed like any other.
        if (plan.count == 0) {
            result->Clear();
            result->sampleRate = sampleRate;
            result->startTime = time;
        } else {
            const auto count = static_cast<std::int32_t>(plan.count);
            ReadSamples(plan.first, count, time);
        }

        result->centerFrequency = centerFrequency;
        result->timeOrigin = hasDate ? *dateTime : CKelvoDateTime{};
        PadToReadWindow(*result, plan);
    });
}

void CKelvoReadRSWvFile::ReadSamples(std::int64_t first, std::int32_t count, double time)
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
    if (!file.Seek(dataOffset + first * kBytesPerSample, SEEK_SET)) {
        throw new CKelvoError(kDataReadError);
    }
    // The values go straight into the result's own buffer, I and Q of each
    // point side by side, through a small buffer a block at a time (made
    // before the result's points).
    const std::int64_t values = 2 * static_cast<std::int64_t>(count);
    shortBuffer.Ensure(std::min(values, kConvertBlockValues));
    try {
        result->SetSize(count);
        auto* points = reinterpret_cast<float*>(result->GetData());
        if (!ReadScaledShorts(file, shortBuffer, points, values, kSampleScale)) {
            throw new CKelvoError(kDataReadError);
        }
    } catch (CKelvoError*) {
        result->Clear();
        throw;
    }
    result->isComplex = true;
    result->sampleRate = sampleRate;
    result->startTime = time;
}
