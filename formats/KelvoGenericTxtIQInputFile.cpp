#include "KelvoGenericTxtIQInputFile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "FileDescription.h"
#include "FileStream.h"
#include "KelvoArrayMath.h"
#include "KelvoError.h"
#include "NumberScan.h"
#include "ReadWindow.h"
#include "TextFileChunks.h"
#include "TextLineScan.h"
#include "TextLineSource.h"

namespace {

// Lines are read through a buffer of this size to start with; a longer line
// is still read whole.
constexpr int kLineBufferSize = 1024;

// The most points one buffer of the vector library can hold (it serves at
// most 2^31 - 1 bytes).
constexpr std::int64_t kMaxBufferPoints = 0x7FFFFFFF / static_cast<std::int64_t>(sizeof(Complex));

constexpr const char* kReadError = "Error reading data from file.";

bool IsReadableFormat(TxtDataFormat format) { return format >= TxtFormatValue && format <= TxtFormatTimeIQ; }

// The scanf format of each readable data format's lines.
constexpr const char* ScanFormatOf(TxtDataFormat format)
{
    switch (format) {
    case TxtFormatTimeValue: return "%lf%f";
    case TxtFormatIQ: return "%f%f";
    case TxtFormatTimeIQ: return "%lf%f%f";
    default: return "%f"; // TxtFormatValue, TxtFormatIThenQ
    }
}

// The numbers that one data line gives; `second` only in the I/Q formats.
struct LineValues {
    double time = 0.0;
    float first = 0.0f;
    float second = 0.0f;
};

// The data lines of a file, or of one range of it, in one data format, in
// file order: the lines of the source (commas taken as blanks) that hold all
// of the format's numbers; every other line is passed over.
class TxtDataLines {
public:
    TxtDataLines(TextLineSource& lines, TxtDataFormat format)
        : lines_(lines), format_(format), scan_(ScanFormatOf(format))
    {
    }

    // The next data line's values; false at the end of the file or range.
    bool Next(LineValues& v)
    {
        while (const char* line = lines_.Next()) {
            if (Scan(line, v)) {
                return true;
            }
        }
        // A failed read is no end of file: what follows it is unknown.
        if (lines_.Failed()) {
            throw new CKelvoError(kReadError);
        }
        return false;
    }

private:
    bool Scan(const char* line, LineValues& v) const
    {
        switch (format_) {
        case TxtFormatTimeValue: return ScanAllNumbers(scan_, line, &v.time, &v.first);
        case TxtFormatIQ: return ScanAllNumbers(scan_, line, &v.first, &v.second);
        case TxtFormatTimeIQ: return ScanAllNumbers(scan_, line, &v.time, &v.first, &v.second);
        default: return ScanAllNumbers(scan_, line, &v.first);
        }
    }

    TextLineSource& lines_;
    TxtDataFormat format_;
    kernel::ScanfFormat scan_;
};

// Opens the named file from its start for the data lines.
void OpenInput(TextLineSource& lines, const char* utf8Name)
{
    if (!lines.Open(utf8Name)) {
        throw new CKelvoError("Error opening input file.");
    }
}

// The ranges that begin at the given offsets, the last one to the file's end.
std::vector<TextChunk> RangesFrom(const std::vector<std::int64_t>& starts)
{
    std::vector<TextChunk> ranges(starts.size());
    for (std::size_t k = 0; k < starts.size(); ++k) {
        ranges[k].begin = starts[k];
        ranges[k].end = k + 1 < starts.size() ? starts[k + 1] : TextChunk::kToEndOfFile;
    }
    return ranges;
}

// What the first pass finds in a file, or in one range of it.
struct RowCount {
    std::int64_t rows = 0;
    double firstTime = 0.0; // time of the first data row
    double lastTime = 0.0;  // time of the last data row
};

RowCount CountRows(TxtDataLines& lines)
{
    RowCount count;
    LineValues v;
    while (lines.Next(v)) {
        if (count.rows == 0) {
            count.firstTime = v.time;
        }
        count.lastTime = v.time;
        ++count.rows;
    }
    return count;
}

// The counts of consecutive ranges as one: the first time is that of the
// first data row of the file, the last time that of its last data row.
RowCount Combine(const std::vector<RowCount>& parts)
{
    RowCount whole;
    for (const RowCount& part : parts) {
        if (part.rows == 0) {
            continue;
        }
        if (whole.rows == 0) {
            whole.firstTime = part.firstTime;
        }
        whole.lastTime = part.lastTime;
        whole.rows += part.rows;
    }
    return whole;
}

} // namespace

// Where the values of data row g (counted from 0 over the file's data rows)
// go among the delivered points: rows first to first + count - 1 give points
// 0 to count - 1; in format 4 they give the I values, and the rows numSamples
// further on the Q values of the same points.
struct TxtRowPlacement {
    Complex* out;
    std::int64_t first;
    std::int64_t count;
    std::int64_t numSamples;
    TxtDataFormat format;
    float fullScale;

    // One past the last data row needed.
    std::int64_t End() const
    {
        if (count == 0) {
            return 0;
        }
        return format == TxtFormatIThenQ ? numSamples + first + count : first + count;
    }

    void Put(std::int64_t row, const LineValues& v) const
    {
        if (format == TxtFormatIThenQ) {
            if (row >= first && row < first + count) {
                out[row - first].I = v.first / fullScale;
            } else if (row >= numSamples + first && row < End()) {
                out[row - numSamples - first].Q = v.first / fullScale;
            }
            return;
        }
        if (row >= first && row < first + count) {
            const bool hasQ = format == TxtFormatIQ || format == TxtFormatTimeIQ;
            out[row - first] = Complex{v.first, hasQ ? v.second : 0.0f};
        }
    }
};

void CKelvoGenericTxtIQInputFile::SetFileName(const wchar_t* name)
{
    Traced("CKelvoGenericTxtIQInputFile::SetFileName", [&] {
        if (name == nullptr) {
            throw new CKelvoError("Null pointer to file name.");
        }
        fileName.Set(name);
        paramsRead = false;
    });
}

void CKelvoGenericTxtIQInputFile::GetFileInfo(IQFileInfo* info)
{
    Traced("CKelvoGenericTxtIQInputFile::GetFileInfo", [&] {
        if (info == nullptr) {
            throw new CKelvoError("Null pointer to file info.");
        }
        if (!paramsRead) {
            ReadFileParams();
        }
        CKelvoDateTime stamp;
        stamp.seconds = firstTime;
        FillFileInfo(*info, {.numSamples = numSamples,
                             .sampleRate = paramSampleRate,
                             .centerFrequency = paramCenterFrequency,
                             .bandwidth = paramBandwidth,
                             .isComplex = dataFormat != TxtFormatValue && dataFormat != TxtFormatTimeValue,
                             .dateTime = stamp});
    });
}

void CKelvoGenericTxtIQInputFile::ReadFileParams()
{
    Traced("CKelvoGenericTxtIQInputFile::ReadFileParams", [&] {
        const char* name = fileName.GetUtf8Name();
        if (name == nullptr) {
            throw new CKelvoError("Programming error: File name must be set before calling ReadFileParams().");
        }
        if (!IsReadableFormat(dataFormat)) {
            throw new CKelvoError("Programming error: Data format be set before calling ReadFileParams().");
        }
        TextLineSource lines(kLineBufferSize, true);
        OpenInput(lines, name);
        kernel::FileStream& stream = lines.Stream();
        if (!stream.Seek(0, SEEK_END)) {
            throw new CKelvoError("Error determining total file size.");
        }
        const std::vector<TextChunk> split = SplitForReading(stream);
        if (!stream.Seek(0, SEEK_SET)) {
            throw new CKelvoError("Error determining total file size.");
        }

        // The first and last times are those of the first and last data row;
        // other lines, wherever they stand, do not count.
        std::vector<RowCount> counts(split.size());
        if (split.size() == 1) {
            TxtDataLines rows(lines, dataFormat);
            counts[0] = CountRows(rows);
        } else if (!ReadRangesInParallel(name, split, kLineBufferSize, true, [&](int k, TextLineSource& part) {
                       TxtDataLines rows(part, dataFormat);
                       counts[k] = CountRows(rows);
                   })) {
            throw new CKelvoError(kReadError);
        }
        const RowCount whole = Combine(counts);

        // Format 4 holds every I, then every Q: an odd last value has no partner.
        const std::int64_t n = dataFormat == TxtFormatIThenQ ? whole.rows / 2 : whole.rows;
        if (n == 0) {
            throw new CKelvoError("No valid data found in input file.");
        }
        const bool timed = dataFormat == TxtFormatTimeValue || dataFormat == TxtFormatTimeIQ;
        double rate = paramSampleRate;
        if (timed) {
            rate = static_cast<double>(n - 1) / (whole.lastTime - whole.firstTime);
            // Times so far apart or so close that no finite, positive rate
            // follows are as unusable as times that do not increase.
            if (!(whole.lastTime > whole.firstTime) || !IsValidSampleRate(rate)) {
                throw new CKelvoError("Invalid time values in input file.");
            }
        }

        std::vector<std::int64_t> rows(counts.size());
        std::transform(counts.begin(), counts.end(), rows.begin(), [](const RowCount& c) { return c.rows; });
        numSamples = n;
        paramSampleRate = rate;
        paramCenterFrequency = 0.0;
        paramBandwidth = rate;
        firstTime = timed ? whole.firstTime : 0.0;
        rangeStarts.resize(split.size());
        std::transform(split.begin(), split.end(), rangeStarts.begin(), [](const TextChunk& c) { return c.begin; });
        rangeRows = std::move(rows);
        paramsRead = true;
    });
}

bool CKelvoGenericTxtIQInputFile::ReadRowsByRange(const TxtRowPlacement& rows) const
{
    const std::vector<std::int64_t> firstRows = FirstOfEachRange(rangeRows);
    const std::vector<TextChunk> ranges = RangesFrom(rangeStarts);
    const auto last = static_cast<int>(ranges.size()) - 1;
    std::vector<char> matches(ranges.size(), 1);
    const bool read = ReadRangesInParallel(
        fileName.GetUtf8Name(), ranges, kLineBufferSize, true, [&](int k, TextLineSource& part) {
            std::int64_t row = firstRows[k];
            if (row >= rows.End()) {
                return; // no row needed from here on
            }
            // Every range but the last must hold exactly the rows the first
            // pass found in it, or the rows after it would be put in the wrong
            // places.
            const std::int64_t stop = firstRows[k] + rangeRows[k];
            TxtDataLines lines(part, dataFormat);
            LineValues v;
            while (lines.Next(v)) {
                if (k != last && row == stop) {
                    matches[k] = 0;
                    return;
                }
                rows.Put(row++, v);
                if (row >= rows.End()) {
                    return; // every row needed has its place
                }
            }
            matches[k] = k != last && row == stop;
        });
    return read && std::find(matches.begin(), matches.end(), 0) == matches.end();
}

void CKelvoGenericTxtIQInputFile::ReadData()
{
    Traced("CKelvoGenericTxtIQInputFile::ReadData", [&] {
        if (!paramsRead) {
            ReadFileParams();
        }
        // The format may have been changed since the first pass; without one
        // the samples cannot be read.
        if (!IsReadableFormat(dataFormat)) {
            throw new CKelvoError("Programming error: Data format be set before calling ReadFileParams().");
        }
        TextLineSource source(kLineBufferSize, true);
        OpenInput(source, fileName.GetUtf8Name());
        TxtDataLines lines(source, dataFormat);

        sampleRate = paramSampleRate;
        centerFrequency = paramCenterFrequency;
        timeOrigin = CKelvoDateTime{};
        timeOrigin.seconds = firstTime;

        // Counts the vector library cannot serve in one buffer (none, or more
        // than it holds) fail as its allocation does, before anything is read.
        const std::int64_t points = enabled ? std::int64_t{length} : numSamples;
        if (points < 1 || points > kMaxBufferPoints) {
            throw new CKelvoError(ErrorAllocatingMemory, "CKelvoArrayMath::AllocComplex");
        }
        const ReadWindowPlan plan = enabled ? PlanReadWindow(numSamples, start, length) : PlanWholeFile(numSamples);
        SetSize(static_cast<std::int32_t>(points));
        Complex* data = GetData();
        CKelvoArrayMath::ZeroFill(data, static_cast<int>(plan.leading));
        CKelvoArrayMath::ZeroFill(data + plan.leading + plan.count, static_cast<int>(plan.trailing));

        // The data rows in the ranges the first pass used, all at once; when
        // the file has changed since, from its start as one reader would.
        const TxtRowPlacement rows{data + plan.leading, plan.first, plan.count, numSamples, dataFormat, fullScale};
        if (rangeStarts.size() < 2 || !ReadRowsByRange(rows)) {
            std::int64_t row = 0;
            LineValues v;
            while (row < rows.End()) {
                if (!lines.Next(v)) {
                    throw new CKelvoError(kReadError);
                }
                rows.Put(row++, v);
            }
        }

        // The file's first time is carried in the time origin only.
        startTime = enabled && sampleRate > 0.0 ? start / sampleRate : 0.0;
    });
}
