#include "KelvoSIQFile.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "ByteOrder.h"
#include "FileDescription.h"
#include "FileReplacement.h"
#include "HeaderScan.h"
#include "KelvoArrayMath.h"
#include "KelvoError.h"
#include "KelvoFileUtils.h"
#include "NumberFormat.h"
#include "NumberScan.h"
#include "ReadWindow.h"
#include "SignalToWrite.h"
#include "SystemTime.h"
#include "TextConversion.h"
#include "TextLineSource.h"
#include "TextLineWriter.h"



namespace {

constexpr std::wstring_view kHeaderExtension = L".siqh";
constexpr std::wstring_view kDataExtension = L".siqd";

// Two 16-bit values per sample.
constexpr std::int64_t kBytesPerSample = 4;
// The writer stores -32767 to 32767, so that the scale is the same both ways.
constexpr float kLargestStored = 32767.0f;
// Values the writer scales in one pass: a stretch that stays in the cache
// between the passes, instead of a float copy of the whole signal.
constexpr std::int64_t kScaledValuesPerPass = std::int64_t{1} << 16;
// Header lines are read through a buffer of this size to start with.
constexpr int kLineBufferSize = 128;

constexpr const char* kNameTooLong = "The SIQ file name is too long.";
constexpr const char* kInvalidDataScale = "The parameter \"DataScale\" in the SIQ file is not a valid scale factor.";
constexpr const char* kScaleNotFinite =
    "The signal cannot be written to a SIQ file: its scale factor (DataScale) is not a finite number. "
    "The signal may hold infinite or NaN values.";
constexpr const char* kSampleNotFinite =
    "The signal cannot be written to a SIQ file: it holds an infinite or NaN sample, which the file's 16-bit "
    "integers cannot store.";

// A DataScale that turns the stored integers into values: neither 0 nor
// infinite nor NaN. (A negative one only turns the signal over.)
bool IsUsableScale(float scale) { return scale != 0.0f && std::isfinite(scale); }

// Length of the base name within name: up to the last '.' of the file's own
// name when that name carries a SIQ extension anywhere, else the whole name.
// The folders stay whole, so the pair lands in the folder the name gives.
// The cut is made once, on the name given: a base name that still holds a
// SIQ extension ("meas.siqd" of "meas.siqd.txt") is never cut again.
std::size_t BaseNameLength(const wchar_t* name)
{
    const std::wstring_view text(name);
    return CKelvoSIQFile::IsSIQFile(name) ? LastDotOfFileName(text) : text.size();
}

// The SIQ extension nearest the end of the file's own name, as written
// there; empty when that name holds none.
std::wstring_view SiqExtensionOf(std::wstring_view name)
{
    const std::size_t header = LastInFileNameUpper(name, L".SIQH");
    const std::size_t data = LastInFileNameUpper(name, L".SIQD");
    if (header == std::wstring_view::npos && data == std::wstring_view::npos) {
        return {};
    }
    const std::size_t at = header == std::wstring_view::npos ? data
                           : data == std::wstring_view::npos ? header
                                                             : std::max(header, data);
    return name.substr(at, kHeaderExtension.size());
}

// The pair's extension (".siqh" or ".siqd") in the case of `model`, the SIQ
// extension of the name given: each letter upper-case where the model's is.
// Mirrored letter by letter, rather than one case chosen for the whole
// extension, so that a name ending in a SIQ extension of any case is always
// a file of its own pair.
std::wstring ExtensionInCaseOf(std::wstring_view extension, std::wstring_view model)
{
    std::wstring result(extension);
    for (std::size_t i = 0; i < result.size() && i < model.size(); ++i) {
        if (model[i] >= L'A' && model[i] <= L'Z' && result[i] >= L'a' && result[i] <= L'z') {
            result[i] = static_cast<wchar_t>(result[i] - L'a' + L'A');
        }
    }
    return result;
}

// One file of the pair, named from a base name or either file's name, of
// any length.
std::wstring PairFileName(const std::wstring& name, std::wstring_view extension)
{
    return name.substr(0, BaseNameLength(name.c_str())).append(ExtensionInCaseOf(extension, SiqExtensionOf(name)));
}

// The buffer rule of the static name helpers: the result must fit the
// caller's buffer of kPathBufferChars.
void AppendExtension(wchar_t* name, std::wstring_view extension)
{
    const std::wstring result = PairFileName(name, extension);
    if (result.size() > kMaxPathChars) {
        throw new CKelvoError(kNameTooLong);
    }
    result.copy(name, result.size());
    name[result.size()] = L'\0';
}

// True when header and data are the header file and the data file of one pair.
bool IsPair(const std::wstring& header, const std::wstring& data)
{
    return PairFileName(header, kHeaderExtension) == header && PairFileName(header, kDataExtension) == data;
}

// The file that writing to name replaces: the end of a symbolic link; empty
// for a link that cannot be followed.
std::wstring WriteTarget(const std::wstring& name)
{
    return kernel::FileNameToWide(kernel::ResolvedTarget(kernel::WideToFileName(name).c_str()));
}

// Opens one file of the pair; a name the file system refuses as too long
// gives that message, any other failure the given one.
void OpenPairFile(kernel::FileStream& file, const std::wstring& name, const char* mode, const std::wstring& failure)
{
    if (!file.Open(name.c_str(), mode)) {
        throw new CKelvoError(errno == ENAMETOOLONG ? kernel::AnsiToWide(kNameTooLong).c_str() : failure.c_str());
    }
}

// ---- Header scan -------------------------------------------------------------

// The items the header read looks for.
struct HeaderValues {
    bool designation = false;
    bool numberFormat = false;
    std::optional<double> sampleRate;
    std::optional<double> dataScale; // read in single precision, held exactly
    std::optional<double> centerFrequency;
    std::optional<double> bandwidth;
    std::optional<CKelvoDateTime> wallTime;
};

// Items found by the presence of their text anywhere in a line.
struct PresenceItem {
    const char* text;
    bool HeaderValues::*found;
};
constexpr PresenceItem kPresenceItems[] = {
    {"RSASIQHT:", &HeaderValues::designation},
    {"NumberFormat:IQ-Int16", &HeaderValues::numberFormat},
};

// Numbers that follow their key on the same line.
struct NumberItem {
    const char* key;
    bool singlePrecision;
    std::optional<double> HeaderValues::*value;
};
constexpr NumberItem kNumberItems[] = {
    {"SampleRate", false, &HeaderValues::sampleRate},
    {"DataScale", true, &HeaderValues::dataScale},
    {"CenterFrequency", false, &HeaderValues::centerFrequency},
    {"AcqBandwidth", false, &HeaderValues::bandwidth},
};

std::optional<double> FindNumber(const char* line, const NumberItem& item)
{
    if (item.singlePrecision) {
        static const kernel::ScanfFormat floatFormat("%f");
        const auto value = ReadNumberAfterKey<float>(line, item.key, floatFormat);
        return value ? std::optional<double>(*value) : std::nullopt;
    }
    static const kernel::ScanfFormat doubleFormat("%lf");
    return ReadNumberAfterKey<double>(line, item.key, doubleFormat);
}

// Looks in one line for every item not found yet; the first line that
// yields an item wins.
void ExamineLine(const char* line, HeaderValues& values)
{
    for (const PresenceItem& item : kPresenceItems) {
        if (!(values.*item.found) && std::strstr(line, item.text) != nullptr) {
            values.*item.found = true;
        }
    }
    for (const NumberItem& item : kNumberItems) {
        if (!(values.*item.value)) {
            values.*item.value = FindNumber(line, item);
        }
    }
    if (!values.wallTime) {
        CKelvoDateTime wallTime;
        if (CKelvoSIQFile::ParseTimeRefWallTime(line, &wallTime)) {
            values.wallTime = wallTime;
        }
    }
}

bool AllFound(const HeaderValues& v)
{
    return v.designation && v.numberFormat && v.sampleRate && v.dataScale && v.centerFrequency && v.bandwidth &&
           v.wallTime;
}

HeaderValues ScanHeader(const std::wstring& headerName)
{
    TextLineSource lines(kLineBufferSize);
    if (!lines.Open(headerName.c_str())) {
        // A name the file system refuses as too long gives that message.
        throw new CKelvoError(errno == ENAMETOOLONG ? kNameTooLong : "Error opening SIQ header file.");
    }
    HeaderValues values;
    while (!AllFound(values)) {
        const char* line = lines.Next();
        if (line == nullptr) {
            // The end of the file, or a read that failed: either way no
            // further line can be had, and a header cut short by a failing
            // disk must not pass for a complete one.
            if (lines.Failed()) {
                throw new CKelvoError("Error reading SIQ header file.");
            }
            break;
        }
        ExamineLine(line, values);
    }
    return values;
}

// The required items, tested in this order.
void CheckRequiredItems(const HeaderValues& v)
{
    if (!v.designation) {
        throw new CKelvoError("The file designation \"RSASIQHT\" was not found in the SIQ file.");
    }
    if (!v.numberFormat) {
        throw new CKelvoError("The number format was not found, or was not a known format, in the SIQ file.");
    }
    if (!v.sampleRate) {
        throw new CKelvoError("The parameter \"SampleRate\" was not found in the SIQ file.");
    }
    if (!v.dataScale) {
        throw new CKelvoError("The parameter \"DataScale\" was not found in the SIQ file.");
    }
}

// ---- Data ---------------------------------------------------------------------

// The count of a section as the vector library and the arrays count it.
std::int32_t PointCount(std::int64_t count) { return static_cast<std::int32_t>(count); }

} // namespace

// ---- Names ----------------------------------------------------------------------

bool CKelvoSIQFile::IsSIQFile(const wchar_t* name)
{
    return FileNameContainsUpper(name, L".SIQH") || FileNameContainsUpper(name, L".SIQD");
}

void CKelvoSIQFile::MakeBaseFileName(wchar_t* name)
{
    Traced("CKelvoSIQFile::MakeBaseFileName", [&] {
        if (name == nullptr) {
            throw new CKelvoError("Null pointer to file name.");
        }
        name[BaseNameLength(name)] = L'\0';
    });
}

void CKelvoSIQFile::MakeHeaderFileName(wchar_t* name)
{
    Traced("CKelvoSIQFile::MakeHeaderFileName", [&] {
        if (name == nullptr) {
            throw new CKelvoError("Null pointer to file name.");
        }
        AppendExtension(name, kHeaderExtension);
    });
}

void CKelvoSIQFile::MakeDataFileName(wchar_t* name)
{
    Traced("CKelvoSIQFile::MakeDataFileName", [&] {
        if (name == nullptr) {
            throw new CKelvoError("Null pointer to file name.");
        }
        AppendExtension(name, kDataExtension);
    });
}

void CKelvoSIQFile::SetFileName(const wchar_t* name)
{
    Traced("CKelvoSIQFile::SetFileName", [&] {
        baseName.reset();
        siqExtension.clear();
        if (name == nullptr) {
            throw new CKelvoError("Null pointer to file name.");
        }
        headerFile.Discard();
        // A name that is nothing but a SIQ extension (".siqh") has an empty
        // base, as the name helpers give it: its pair is ".siqh" + ".siqd".
        std::wstring base(name, BaseNameLength(name));
        if (*name != L'\0') {
            siqExtension = SiqExtensionOf(name);
            baseName.emplace(std::move(base));
        }
    });
}

std::wstring CKelvoSIQFile::StoredFileName(std::wstring_view extension) const
{
    // The stored base name is the name given cut once, and it stays whole
    // here: cutting it again where it still holds a SIQ extension would make
    // "meas.siqd.txt" name the pair "meas", and a text export of that
    // recording would replace the recording itself.
    return *baseName + ExtensionInCaseOf(extension, siqExtension);
}

void CKelvoSIQFile::CheckWriteTargets() const
{
    // Each file is replaced where its name leads. Through links, the two
    // names may lead to files of different pairs (a link "ln.siqh" to
    // "real.siqh" beside a plain "ln.siqd"): writing there would leave one
    // recording's header over another's data.
    const std::wstring header = StoredFileName(kHeaderExtension);
    const std::wstring data = StoredFileName(kDataExtension);
    const std::wstring headerTarget = WriteTarget(header);
    const std::wstring dataTarget = WriteTarget(data);
    // A link that cannot be followed to its end (none) is refused by the
    // open of its own file, before the pair takes its names.
    if (headerTarget.empty() || dataTarget.empty() || (headerTarget == header && dataTarget == data) ||
        IsPair(headerTarget, dataTarget)) {
        return;
    }
    // One line for each name, so that the error dialog shows long paths whole.
    throw new CKelvoError((L"The SIQ header and data files cannot be written: through a symbolic link,\n"
                           L"their names lead to \"" +
                           headerTarget + L"\"\nand \"" + dataTarget +
                           L"\",\nwhich are not the two files of one SIQ pair. Writing them would mix two recordings.")
                              .c_str());
}

bool CKelvoSIQFile::ParseTimeRefWallTime(const char* line, CKelvoDateTime* out)
{
    if (line == nullptr || out == nullptr || *line == '\0') {
        return false;
    }
    return ReadDateAfterKey(line, "TimeRefWallTime", 'T', out);
}

void CKelvoSIQFile::SetTimeOrigin(const CKelvoDateTime* t)
{
    Traced("CKelvoSIQFile::SetTimeOrigin", [&] {
        if (t == nullptr) {
            return;
        }
        if (!timeOrigin) {
            timeOrigin = std::make_unique<CKelvoDateTime>();
        }
        timeOrigin->Set(t);
    });
}

// ---- Header read ------------------------------------------------------------------

void CKelvoSIQFile::GetFileInfo(IQFileInfo* info)
{
    Traced("CKelvoSIQFile::GetFileInfo", [&] {
        if (info == nullptr) {
            throw new CKelvoError("Null pointer to file info.");
        }
        if (!HasBaseName()) {
            throw new CKelvoError("Programming error: file name must be set before calling GetFileInfo().");
        }
        GetFileInfo(StoredFileName(kHeaderExtension).c_str(), info);
    });
}

void CKelvoSIQFile::GetFileInfo(const wchar_t* headerName, IQFileInfo* info)
{
    Traced("CKelvoSIQFile::GetFileInfo", [&] {
        if (info == nullptr) {
            throw new CKelvoError("Null pointer to file info.");
        }
        if (headerName == nullptr) {
            throw new CKelvoError("Null pointer to file name.");
        }
        // The data file is named from the stored base name, so without one
        // there is no sample count to give.
        if (!HasBaseName()) {
            throw new CKelvoError("Programming error: file name must be set before calling GetFileInfo().");
        }
        const HeaderValues values = ScanHeader(PairFileName(headerName, kHeaderExtension));
        CheckRequiredItems(values);

        kernel::FileStream data;
        OpenPairFile(data, StoredFileName(kDataExtension), "rb", L"Error opening SIQ data file.");
        const std::int64_t bytes = data.Size();
        if (bytes < 0) {
            throw new CKelvoError("Error opening SIQ data file.");
        }
        data.Close();

        const std::int64_t samples = bytes / kBytesPerSample;
        const auto scale = static_cast<float>(*values.dataScale);
        const CKelvoDateTime wallTime = values.wallTime.value_or(CKelvoDateTime{});
        // Every header read leaves a time-origin record; it is made first, as
        // the one step that allocates, so that nothing after it can fail.
        SetTimeOrigin(&wallTime);
        const FileDescription found{.numSamples = samples,
                                    .sampleRate = *values.sampleRate,
                                    .centerFrequency = values.centerFrequency.value_or(0.0),
                                    .bandwidth = values.bandwidth.value_or(0.0),
                                    .dataScale = scale,
                                    .dateTime = wallTime};
        FillFileInfo(*info, found);

        numSamples = samples;
        headerRead = true;
        dataScale = scale;
        sampleRate = found.sampleRate;
        centerFrequency = found.centerFrequency;
        bandwidth = found.bandwidth;
        startTime = 0.0;
    });
}

// ---- Data file ----------------------------------------------------------------------

void CKelvoSIQFile::OpenDataFileAs(const char* mode, const char* method, const wchar_t* failurePrefix)
{
    // Every write flushes, so nothing is lost here; a data file being
    // written and never put in place is dropped.
    dataFile.Discard();
    if (!HasBaseName()) {
        throw new CKelvoError(
            (std::string("Programming error: file name must be set before calling ") + method + "().").c_str());
    }
    const std::wstring name = StoredFileName(kDataExtension);
    OpenPairFile(dataFile, name, mode, failurePrefix + name);
    if (std::string_view(mode) == "wb") {
        kernel::DiscardOnFailure(dataFile, [&] { CheckWriteTargets(); });
    }
}

void CKelvoSIQFile::OpenDataFile()
{
    Traced("CKelvoSIQFile::OpenDataFile",
           [&] { OpenDataFileAs("rb", "OpenDataFile", L"Error opening SIQ data file: "); });
}

void CKelvoSIQFile::CreateDataFile()
{
    Traced("CKelvoSIQFile::CreateDataFile",
           [&] { OpenDataFileAs("wb", "CreateDataFile", L"Error creating SIQ data file: "); });
}

void CKelvoSIQFile::ReadData()
{
    Traced("CKelvoSIQFile::ReadData", [&] {
        if (!headerRead && (dataScale == 0.0f || sampleRate == 0.0)) {
            throw new CKelvoError(
                "Programming error: ReadHeader() must be called before calling ReadData() for SIQ data files.");
        }
        // Header values that cannot give samples or their times: refused
        // before anything is read.
        if (!IsValidSampleRate(sampleRate)) {
            throw new CKelvoError("Invalid sample rate.");
        }
        if (!IsUsableScale(dataScale)) {
            throw new CKelvoError(kInvalidDataScale);
        }
        CheckReadWindowLength(enabled, length);
        if (!dataFile.IsOpen()) {
            OpenDataFile();
        }
        if (!result) {
            result = std::make_unique<CKelvoCArrayTD>();
        }

        ReadWindowPlan plan;
        double t = startTime;
        if (enabled) {
            plan = PlanReadWindow(numSamples, start, length);
            t = static_cast<double>(start + plan.leading) / sampleRate + startTime;
        } else {
            // The whole recording, from where the data file stands.
            if (numSamples < 1) {
                throw new CKelvoError("The SIQ data file holds no samples.");
            }
            if (numSamples > std::numeric_limits<std::int32_t>::max()) {
                throw new CKelvoError("The SIQ data file holds too many samples to be read at once.");
            }
            plan = PlanWholeFile(numSamples);
        }

        if (!enabled || plan.count > 0) {
            ReadSection(plan.first, plan.count, t);
        } else {
            result->Clear();
            result->sampleRate = sampleRate;
            result->startTime = t;
        }
        result->timeOrigin = timeOrigin ? *timeOrigin : CKelvoDateTime{};
        result->centerFrequency = centerFrequency;
        PadToReadWindow(*result, plan);
    });
}

// Reads count samples (from sample `first` with the window on, else from the
// current position) straight into the result's own points.
void CKelvoSIQFile::ReadSection(std::int64_t first, std::int64_t count, double t)
{
    const std::int64_t position = enabled ? first * kBytesPerSample : dataFile.Tell();
    // A file shorter than the header read found fails before a buffer is
    // allocated for data that is not there.
    const std::int64_t size = dataFile.Size();
    if (position < 0 || size < 0 || size - position < count * kBytesPerSample) {
        throw new CKelvoError("Error reading data from SIQ data file.");
    }
    // The stored integers pass through a small buffer a block at a time
    // (made before the result's points), each converted and scaled into the
    // result's own points.
    const std::int64_t values = 2 * count;
    shortBuffer.Ensure(std::min(values, kConvertBlockValues));
    if (enabled && !dataFile.Seek(position, SEEK_SET)) {
        throw new CKelvoError("Error reading data from SIQ data file.");
    }
    result->SetSize(PointCount(count));
    float* out = reinterpret_cast<float*>(result->GetData());
    if (!ReadScaledShorts(dataFile, shortBuffer, out, values, dataScale)) {
        // No points of unknown value are left behind.
        result->Clear();
        throw new CKelvoError("Error reading data from SIQ data file.");
    }
    result->sampleRate = sampleRate;
    result->startTime = t;
}

// ---- Writing ------------------------------------------------------------------------

void CKelvoSIQFile::WriteHeader()
{
    Traced("CKelvoSIQFile::WriteHeader", [&] {
        if (!HasBaseName()) {
            throw new CKelvoError("Programming error: file name must be set before calling WriteHeader().");
        }
        // Values that no reader could take back are refused before the file
        // is touched. A scale of 0 is written (WriteData refuses it).
        if (!std::isfinite(sampleRate)) {
            throw new CKelvoError("Invalid sample rate.");
        }
        if (!std::isfinite(dataScale)) {
            throw new CKelvoError(kScaleNotFinite);
        }
        // The header waits beside its name until the data is written. A
        // name that is no regular file is refused by the open; links that
        // lead to two pairs are refused before a byte is written.
        OpenPairFile(headerFile, StoredFileName(kHeaderExtension), "wt", L"Error creating SIQ header file.");
        kernel::DiscardOnFailure(headerFile, [&] {
            CheckWriteTargets();
            const kernel::SystemTime now = kernel::GetSystemTime();
            TextLineWriter out(headerFile, "Error writing to SIQ header file.");
            out.Text("RSASIQHT:1024,1\n");
            out.Line(kernel::PrintfFormat("FileDateTime:%d-%d-%dT%02d%02d%02d\n"), int{now.year}, int{now.month},
                     int{now.day}, int{now.hour}, int{now.minute}, int{now.second});
            out.Text("Hardware:RSA306-Q000004\nSoftware/Firmware:0.0.0021-V1.7-V1.1-V3\n");
            out.Text("ReferenceLevel:0.00\n");
            out.Line(kernel::PrintfFormat("CenterFrequency:%.2lf\n"), centerFrequency);
            out.Line(kernel::PrintfFormat("SampleRate:%.2lf\n"), sampleRate);
            out.Line(kernel::PrintfFormat("AcqBandwidth:%.2lf\n"), bandwidth);
            out.Text("NumberFormat:IQ-Int16\n");
            out.Line(kernel::PrintfFormat("DataScale:%.7e\n"), static_cast<double>(dataScale));
            out.Text("DataEndian:Little\n");
            // Reports a write that reached the disk only now.
            out.Flush();
        });
    });
}

void CKelvoSIQFile::WriteData(const CKelvoCArray* data)
{
    Traced("CKelvoSIQFile::WriteData", [&] {
        CheckArrayGiven(data, "Null pointer to input data.");
        const std::int64_t n = data->GetNumPoints();
        if (n < 1 || data->GetData() == nullptr) {
            // No samples to add: a header waiting for them is the whole write.
            if (!headerFile.Close()) {
                throw new CKelvoError("Error writing to SIQ header file.", ErrorWritingFile);
            }
            return;
        }
        if (dataScale == 0.0f) {
            headerFile.Discard();
            throw new CKelvoError(
                "Programming error: Scale factor must be set before calling WriteData() for SIQ data files.");
        }
        // 1 / inf would store every value as 0.
        if (!std::isfinite(dataScale)) {
            headerFile.Discard();
            throw new CKelvoError(kScaleNotFinite);
        }
        if (!dataFile.IsOpen()) {
            kernel::DiscardOnFailure(headerFile, [&] { CreateDataFile(); });
        }
        // A failure leaves both files as they were before this call: a first
        // section is dropped with the header waiting for it, a later one is
        // cut off the data file again.
        const bool first = dataFile.IsReplacing();
        const std::int64_t before = dataFile.Tell();
        try {
            WriteSection(data);
            // Both files are checked before either takes its name, and the
            // old data file is put back when the header cannot take its own.
            const kernel::FileStream* failed = kernel::CommitTogether(dataFile, headerFile);
            if (failed == &headerFile) {
                throw new CKelvoError("Error writing to SIQ header file.", ErrorWritingFile);
            }
            if (failed != nullptr) {
                throw new CKelvoError("Error writing data to SIQ data file.", ErrorWritingFile);
            }
        } catch (...) {
            headerFile.Discard();
            if (first) {
                dataFile.Discard();
            } else {
                dataFile.Truncate(before);
            }
            throw;
        }
    });
}

// Scales, limits and stores data's points at the data file's position.
void CKelvoSIQFile::WriteSection(const CKelvoCArray* data)
{
    const std::int64_t values = 2 * static_cast<std::int64_t>(data->GetNumPoints());
    const std::int64_t stretch = std::min(values, kScaledValuesPerPass);
    std::int16_t* stored = shortBuffer.Ensure(stretch);
    float* scaled = floatBuffer.Ensure(stretch);

    // Scaled, limited, rounded and written a cache-sized stretch at a time.
    // An infinite or NaN value would be stored as a full-scale or zero
    // integer, as if it were a sample; each stretch is checked for one while
    // it is in the cache for its scaling, and such a value is what is
    // reported even when an earlier stretch could not be written (the caller
    // drops what was written either way).
    // The scale is neither 0 nor infinite (WriteData refuses those), so it
    // has a reciprocal: 1 / dataScale in single precision, or for a scale so
    // small that this overflows, a split one that still stores every value
    // in proportion.
    const CKelvoArrayMath::SplitScale k = *CKelvoArrayMath::ReciprocalOf(dataScale);
    const float* source = reinterpret_cast<const float*>(data->GetData());
    bool written = true;
    for (std::int64_t done = 0; done < values; done += kScaledValuesPerPass) {
        const int count = static_cast<int>(std::min(kScaledValuesPerPass, values - done));
        if (!CKelvoArrayMath::AllFinite(source + done, count)) {
            throw new CKelvoError(kSampleNotFinite);
        }
        StoreScaledShorts(source + done, k, kLargestStored, scaled, stored, count);
        const auto wanted = static_cast<std::size_t>(count);
        written = written && dataFile.Write(stored, sizeof(std::int16_t), wanted) == wanted;
    }
    // The stream buffers its output: flushing here makes a full disk show
    // up as this call's failure rather than vanish later.
    if (!written || !dataFile.Flush()) {
        throw new CKelvoError("Error writing data to SIQ data file.", ErrorWritingFile);
    }
}
