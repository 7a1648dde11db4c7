#include "KelvoIQTxtFile.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "FileDescription.h"
#include "FileStream.h"
#include "KelvoError.h"
#include "KelvoFileUtils.h"
#include "NumberFormat.h"
#include "NumberScan.h"
#include "ReadWindow.h"
#include "SignalToWrite.h"
#include "TextFileChunks.h"
#include "TextLineSource.h"
#include "TextLineScan.h"
#include "TextLineWriter.h"
#include "TextConversion.h"
#include "WorkBuffer.h"

namespace {

constexpr int kLineBufferSize = 1024;
constexpr int kHeaderLines = 4;


constexpr const char* kIdentification = "IQTxt v1";
constexpr const char* kReadDataError = "Error reading data from IQTxt file.";

// The three value lines of the header, in file order.
struct HeaderKey {
    const char* key;
    const char* missingKey;
    const char* missingNumber;
};
constexpr HeaderKey kNumSamplesKey{"NumSamples", "Error reading from IQTxt file. (Error reading NumSamples.)",
                                   "Error reading from IQTxt file. (Error parsing NumSamples.)"};
constexpr HeaderKey kSampleRateKey{"SampleRate", "Error reading from IQTxt file. (Error reading SampleRate.)",
                                   "Error reading from IQTxt file. (Error parsing SampleRate.)"};
constexpr HeaderKey kCenterFreqKey{"CenterFreq", "Error reading from IQTxt file. (Error reading CenterFreq.)",
                                   "Error reading from IQTxt file. (Error parsing CenterFreq.)"};

void OpenForReading(TextLineSource& lines, const char* utf8Name)
{
    if (!lines.Open(utf8Name)) {
        throw new CKelvoError("Error opening IQTxt input file.");
    }
}

const char* HeaderLine(TextLineSource& lines)
{
    const char* line = lines.Next();
    if (line == nullptr) {
        throw new CKelvoError("Error reading from IQTxt file. (Error reading header.)");
    }
    return line;
}

// The number right after the key, white space before it allowed.
template <class T>
T ReadHeaderValue(const char* line, const HeaderKey& key, const kernel::ScanfFormat& format)
{
    const char* found = std::strstr(line, key.key);
    if (found == nullptr) {
        throw new CKelvoError(key.missingKey);
    }
    T value{};
    if (format.Scan(found + std::strlen(key.key), &value) != 1) {
        throw new CKelvoError(key.missingNumber);
    }
    return value;
}

struct TxtHeader {
    std::int64_t numSamples = 0;
    double sampleRate = 0.0;
    double centerFrequency = 0.0;
};

TxtHeader ParseHeader(TextLineSource& lines)
{
    // The count is read 64 bits wide so that a count beyond 32 bits is
    // rejected instead of wrapping round to a small or negative number.
    static const kernel::ScanfFormat kCountFormat("%lld");
    static const kernel::ScanfFormat kValueFormat("%lf");

    const char* first = lines.Next();
    if (first == nullptr) {
        throw new CKelvoError("Error reading from IQTxt file. (Error reading first line.)");
    }
    if (std::strstr(first, kIdentification) == nullptr) {
        throw new CKelvoError("File is not a correctly formatted IQTxt file. (First line should be \"IQTxt v1\".)");
    }
    TxtHeader h;
    h.numSamples = ReadHeaderValue<std::int64_t>(HeaderLine(lines), kNumSamplesKey, kCountFormat);
    h.sampleRate = ReadHeaderValue<double>(HeaderLine(lines), kSampleRateKey, kValueFormat);
    h.centerFrequency = ReadHeaderValue<double>(HeaderLine(lines), kCenterFreqKey, kValueFormat);
    return h;
}

void SkipHeader(TextLineSource& lines)
{
    if (lines.Next() == nullptr) {
        throw new CKelvoError("Error reading from IQTxt file. (Error reading first line.)");
    }
    for (int k = 1; k < kHeaderLines; ++k) {
        HeaderLine(lines);
    }
}

// Fewest bytes that `skipped` lines and then `samples` sample lines can take:
// a skipped line holds at least one character; a sample line holds two
// numbers (at least three characters, as in "1-1") and, unless it is the
// file's last, a line end.
std::int64_t MinimumBytes(std::int64_t skipped, std::int64_t samples)
{
    return skipped + (samples > 0 ? 4 * samples - 1 : 0);
}

[[noreturn]] void ThrowBadSampleLine(std::int64_t lineNumber)
{
    std::array<char, 160> text{};
    kernel::FormatPrintf(text.data(), text.size(),
                         "Error reading data from IQTxt file. (Line %lld does not hold an I and a Q value.)",
                         static_cast<long long>(lineNumber));
    throw new CKelvoError(text.data());
}

// Reads `count` sample lines into I and Q.
void ReadSampleLines(TextLineSource& lines, float* I, float* Q, std::int64_t count)
{
    static const kernel::ScanfFormat kSampleFormat("%f%f");
    for (std::int64_t k = 0; k < count; ++k) {
        const char* line = lines.Next();
        if (line == nullptr) {
            throw new CKelvoError(kReadDataError);
        }
        // A line without two numbers is an error rather than a sample of
        // unknown value.
        if (!ScanAllNumbers(kSampleFormat, line, &I[k], &Q[k])) {
            ThrowBadSampleLine(lines.LineNumber());
        }
    }
}

// The lines of one range, counted twice: as the reader delivers them
// (`pieces`) and by the line numbers it gives them (`lines`). Lines arrive
// whole, so the two agree.
struct RangeCount {
    std::int64_t pieces = 0;
    std::int64_t lines = 0;
};

RangeCount CountRange(TextLineSource& lines)
{
    RangeCount count;
    while (lines.Next() != nullptr) {
        ++count.pieces;
        count.lines = lines.LineNumber();
    }
    return count;
}

// Where the pieces of a range stand in the file, and which of them are sample
// lines: pieces sampleBegin .. sampleEnd - 1, counted over the whole file,
// give samples 0 .. sampleEnd - sampleBegin - 1.
struct RangePlace {
    std::int64_t firstPiece = 0;
    std::int64_t firstLine = 0; // file lines before the range
    std::int64_t pieces = 0;    // as counted
    std::int64_t sampleBegin = 0;
    std::int64_t sampleEnd = 0;
};

// What reading the sample lines of a range found: the file line of its first
// line without an I and a Q value (0 for none), and whether the range still
// held the pieces counted in it.
struct RangeSamples {
    std::int64_t badLine = 0;
    bool asCounted = true;
};

RangeSamples ReadRangeSamples(TextLineSource& lines, const RangePlace& at, float* I, float* Q)
{
    static const kernel::ScanfFormat kSampleFormat("%f%f");
    RangeSamples read;
    const std::int64_t rangeEnd = at.firstPiece + at.pieces;
    if (at.firstPiece >= at.sampleEnd || rangeEnd <= at.sampleBegin) {
        return read; // no sample line needed from this range
    }
    for (std::int64_t piece = at.firstPiece; piece < at.sampleEnd; ++piece) {
        const char* line = lines.Next();
        if (line == nullptr || piece == rangeEnd) {
            read.asCounted = line == nullptr && piece == rangeEnd && !lines.Failed();
            return read;
        }
        // Pieces before the sample lines (the header, the lines skipped
        // before a read window) are passed over unread.
        const std::int64_t k = piece - at.sampleBegin;
        if (k >= 0 && !ScanAllNumbers(kSampleFormat, line, &I[k], &Q[k])) {
            read.badLine = at.firstLine + lines.LineNumber();
            return read;
        }
    }
    return read;
}

enum class RangeReadOutcome { OneRange, Read, FileChanged };

// Reads the `count` sample lines that follow the header and `skipped` further
// lines of a large file in ranges, one thread each: a first pass counts the
// pieces and lines of every range, which places each range's sample lines and
// line numbers, and a second pass scans them. Fails as one reader from the
// file's start would: at the first sample line without an I and a Q value, or
// when the file ends before the last sample line. OneRange for a file too
// small to split (or that cannot be opened again); FileChanged when a range
// was not read as counted (the file changed, or a read failed), leaving I and
// Q partly written.
RangeReadOutcome ReadSampleLinesByRange(const char* utf8Name, std::int64_t skipped, float* I, float* Q,
                                        std::int64_t count)
{
    std::vector<TextChunk> ranges;
    {
        kernel::FileStream file;
        if (file.Open(utf8Name, "rt")) {
            ranges = SplitForReading(file);
        }
    }
    if (ranges.size() < 2) {
        return RangeReadOutcome::OneRange;
    }
    std::vector<RangeCount> counts(ranges.size());
    if (!ReadRangesInParallel(utf8Name, ranges, kLineBufferSize, false,
                              [&](int k, TextLineSource& lines) { counts[k] = CountRange(lines); })) {
        return RangeReadOutcome::FileChanged;
    }

    std::vector<RangePlace> places(ranges.size());
    RangePlace next;
    next.sampleBegin = kHeaderLines + skipped;
    next.sampleEnd = next.sampleBegin + count;
    for (std::size_t k = 0; k < ranges.size(); ++k) {
        next.pieces = counts[k].pieces;
        places[k] = next;
        next.firstPiece += counts[k].pieces;
        next.firstLine += counts[k].lines;
    }
    std::vector<RangeSamples> reads(ranges.size());
    if (!ReadRangesInParallel(utf8Name, ranges, kLineBufferSize, false, [&](int k, TextLineSource& lines) {
            reads[k] = ReadRangeSamples(lines, places[k], I, Q);
        }) ||
        std::any_of(reads.begin(), reads.end(), [](const RangeSamples& r) { return !r.asCounted; })) {
        return RangeReadOutcome::FileChanged;
    }
    const auto bad = std::find_if(reads.begin(), reads.end(), [](const RangeSamples& r) { return r.badLine != 0; });
    if (bad != reads.end()) {
        ThrowBadSampleLine(bad->badLine);
    }
    if (next.firstPiece < next.sampleEnd) {
        throw new CKelvoError(kReadDataError);
    }
    return RangeReadOutcome::Read;
}

} // namespace

void CKelvoIQTxtFile::SetFileName(const wchar_t* name)
{
    Traced("CKelvoIQTxtFile::SetFileName", [&] {
        if (name == nullptr) {
            throw new CKelvoError("Null pointer to file name.");
        }
        utf8Name.reset();
        const std::string utf8 = kernel::WideToFileName(name);
        if (!utf8.empty()) {
            utf8Name = std::make_unique<char[]>(utf8.size() + 1);
            std::copy_n(utf8.c_str(), utf8.size() + 1, utf8Name.get());
        }
        paramsRead = false;
    });
}

void CKelvoIQTxtFile::GetFileInfo(const char* utf8NameIn, IQFileInfo* info)
{
    Traced("CKelvoIQTxtFile::GetFileInfo", [&] {
        if (info == nullptr) {
            throw new CKelvoError("Null pointer to file info.");
        }
        ReadFileParams(utf8NameIn);
        FillFileInfo(*info, {.numSamples = numSamples,
                             .sampleRate = sampleRate,
                             .centerFrequency = centerFrequency,
                             .bandwidth = sampleRate});
    });
}

void CKelvoIQTxtFile::ReadFileParams(const char* utf8NameIn)
{
    Traced("CKelvoIQTxtFile::ReadFileParams", [&] {
        paramsRead = false;
        if (utf8NameIn == nullptr) {
            throw new CKelvoError("Null pointer to file name.");
        }
        TextLineSource lines(kLineBufferSize);
        OpenForReading(lines, utf8NameIn);
        const TxtHeader h = ParseHeader(lines);
        // The format's count is a 32-bit number; a larger one is no count
        // this format can hold.
        if (h.numSamples < 0 || h.numSamples > std::numeric_limits<std::int32_t>::max()) {
            throw new CKelvoError("Invalid number of samples for an IQTxt file.");
        }
        if (!IsValidSampleRate(h.sampleRate)) {
            throw new CKelvoError("Invalid sample rate for an IQTxt file.");
        }
        numSamples = h.numSamples;
        sampleRate = h.sampleRate;
        centerFrequency = h.centerFrequency;
        paramsRead = true;
    });
}

void CKelvoIQTxtFile::ReadFromFile()
{
    Traced("CKelvoIQTxtFile::ReadFromFile", [&] {
        StartReadFromFile(utf8Name.get(), paramsRead, enabled, length, result);
        const double r = sampleRate;
        if (enabled && PlanReadWindow(numSamples, start, length).count == 0) {
            // The window lies wholly outside the file: zeros only, no file access.
            result->Clear();
            result->sampleRate = r;
            result->startTime = static_cast<double>(start) / r;
            result->centerFrequency = centerFrequency;
            result->AppendZeroData(length);
            return;
        }
        const ReadWindowPlan plan = enabled ? PlanReadWindow(numSamples, start, length) : PlanWholeFile(numSamples);
        const std::int64_t n = plan.count;

        TextLineSource lines(kLineBufferSize);
        OpenForReading(lines, utf8Name.get());
        SkipHeader(lines);
        kernel::FileStream& file = lines.Stream();
        // A file far too short for its count fails here, before work arrays
        // of the header's size are allocated for lines that are not there.
        if (file.Size() - file.Tell() < MinimumBytes(plan.first, n)) {
            throw new CKelvoError(kReadDataError);
        }
        WorkBuffer<float> I;
        WorkBuffer<float> Q;
        I.Ensure(n);
        Q.Ensure(n);
        // A large file is read by several threads; a small one, or one that
        // changed while it was read so, by this one reader from the header on.
        const std::int64_t afterHeader = file.Tell();
        const RangeReadOutcome byRange = ReadSampleLinesByRange(utf8Name.get(), plan.first, I.Get(), Q.Get(), n);
        if (byRange != RangeReadOutcome::Read) {
            if (byRange == RangeReadOutcome::FileChanged && !file.Seek(afterHeader, SEEK_SET)) {
                throw new CKelvoError(kReadDataError);
            }
            for (std::int64_t k = 0; k < plan.first; ++k) {
                if (lines.Next() == nullptr) {
                    throw new CKelvoError(kReadDataError);
                }
            }
            ReadSampleLines(lines, I.Get(), Q.Get(), n);
        }
        file.Close();

        result->Set(I.Get(), Q.Get(), static_cast<std::int32_t>(n), r, static_cast<double>(plan.first) / r);
        result->centerFrequency = centerFrequency;
        PadToReadWindow(*result, plan);
    });
}

void CKelvoIQTxtFile::WriteToFile(const CKelvoCArrayTD* a)
{
    Traced("CKelvoIQTxtFile::WriteToFile", [&] {
        const std::int32_t n = CheckSignalToWrite(a);
        if (!utf8Name) {
            throw new CKelvoError("Null pointer to file name.");
        }
        kernel::FileStream file;
        // Lines end in CR LF as in a text-mode file; the file is written as
        // bytes, so the formatting threads produce the finished text.
        if (!file.Open(utf8Name.get(), "wb")) {
            throw new CKelvoError("Error creating the output IQTxt file.");
        }
        static const kernel::PrintfFormat kCountLine("NumSamples %12d\r\n");
        static const kernel::PrintfFormat kRateLine("SampleRate %.3lf\r\n");
        static const kernel::PrintfFormat kFrequencyLine("CenterFreq %.3lf\r\n");
        static const kernel::PrintfFormat kSampleLine("%.6e %.6e\r\n");
        // Every write is checked, the final flush and close included, so that
        // a full disk is never reported as a written file.
        TextLineWriter out(file, CKelvoError::CodeText(ErrorWritingFile));
        out.Text("IQTxt v1\r\n");
        out.Line(kCountLine, n);
        out.Line(kRateLine, a->sampleRate);
        out.Line(kFrequencyLine, a->centerFrequency);
        const Complex* points = a->GetData();
        out.Rows(n, [&](LineBlock& block, std::int64_t first, std::int64_t last) {
            for (std::int64_t k = first; k < last; ++k) {
                block.Line(kSampleLine, points[k].I, points[k].Q);
            }
        });
        out.Finish();
    });
}

bool CKelvoIQTxtFile::IsIQTxtFile(const wchar_t* name) { return FileNameContainsUpper(name, L".IQTXT"); }
