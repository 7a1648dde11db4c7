#include "KelvoGenericTxtIQInputFile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

#include "FileStream.h"
#include "KelvoArrayMath.h"
#include "KelvoError.h"
#include "NumberScan.h"
#include "ReadWindow.h"
#include "TextLineScan.h"

namespace {

// Lines are read through a buffer of this size; a longer line arrives as
// several pieces, each examined as a line of its own.
constexpr int kLineBufferSize = 1024;

// The most points one buffer of the vector library can hold (it serves at
// most 2^31 - 1 bytes).
constexpr std::int64_t kMaxBufferPoints = 0x7FFFFFFF / static_cast<std::int64_t>(sizeof(Complex));

// Files of at least twice this size are read in ranges of at least this size,
// one thread each: scanning the numbers is what takes the time.
constexpr std::int64_t kMinRangeBytes = std::int64_t{4} << 20;
constexpr unsigned kMaxReadThreads = 8;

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
// file order: every line is read through the fixed buffer, its commas are
// taken as blanks, and the lines that do not hold all of the format's numbers
// are passed over.
class TxtLineSource {
public:
    TxtLineSource(const std::wstring& name, TxtDataFormat format) : format_(format), scan_(ScanFormatOf(format))
    {
        if (!stream_.Open(name.c_str(), "rt")) {
            throw new CKelvoError("Error opening input file.");
        }
    }

    // The lines from the range's beginning up to its end.
    TxtLineSource(const std::wstring& name, TxtDataFormat format, const TextChunk& range) : TxtLineSource(name, format)
    {
        if (!stream_.Seek(range.begin, SEEK_SET)) {
            throw new CKelvoError(kReadError);
        }
        end_ = range.end;
    }

    kernel::FileStream& Stream() { return stream_; }

    // Whether a line starts at `begin`: the file's start, or right after a '\n'.
    bool LineStartsAt(std::int64_t begin)
    {
        char c = '\n';
        if (begin > 0 && (!stream_.Seek(begin - 1, SEEK_SET) || stream_.Read(&c, 1, 1) != 1)) {
            return false;
        }
        return c == '\n' && stream_.Seek(begin, SEEK_SET);
    }

    // The next data line's values; false at the end of the file or range.
    bool Next(LineValues& v)
    {
        while ((end_ == TextChunk::kToEndOfFile || stream_.Tell() < end_) &&
               stream_.GetLine(line_, kLineBufferSize) != nullptr) {
            CommasToBlanks(line_);
            if (Scan(v)) {
                return true;
            }
        }
        // A failed read is no end of file: what follows it is unknown.
        if (stream_.Error()) {
            throw new CKelvoError(kReadError);
        }
        return false;
    }

private:
    bool Scan(LineValues& v) const
    {
        switch (format_) {
        case TxtFormatTimeValue: return ScanAllNumbers(scan_, line_, &v.time, &v.first);
        case TxtFormatIQ: return ScanAllNumbers(scan_, line_, &v.first, &v.second);
        case TxtFormatTimeIQ: return ScanAllNumbers(scan_, line_, &v.time, &v.first, &v.second);
        default: return ScanAllNumbers(scan_, line_, &v.first);
        }
    }

    kernel::FileStream stream_;
    std::int64_t end_ = TextChunk::kToEndOfFile;
    TxtDataFormat format_;
    kernel::ScanfFormat scan_;
    char line_[kLineBufferSize];
};

// What the first pass finds in a file, or in one range of it.
struct RowCount {
    std::int64_t rows = 0;
    double firstTime = 0.0; // time of the first data row
    double lastTime = 0.0;  // time of the last data row
};

RowCount CountRows(TxtLineSource& lines)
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
        fileName.reset();
        if (*name != L'\0') {
            fileName.emplace(name);
        }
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
        info->isComplex = dataFormat != TxtFormatValue && dataFormat != TxtFormatTimeValue;
        info->numSamples = numSamples;
        info->dataScale = 1.0f;
        info->sampleRate = paramSampleRate;
        info->centerFrequency = paramCenterFrequency;
        info->bandwidth = paramBandwidth;
        CKelvoDateTime stamp;
        stamp.seconds = firstTime;
        info->dateTimes[0] = stamp;
        info->dateTimes[1] = stamp;
    });
}

void CKelvoGenericTxtIQInputFile::ReadFileParams()
{
    Traced("CKelvoGenericTxtIQInputFile::ReadFileParams", [&] {
        if (!fileName) {
            throw new CKelvoError("Programming error: File name must be set before calling ReadFileParams().");
        }
        if (!IsReadableFormat(dataFormat)) {
            throw new CKelvoError("Programming error: Data format be set before calling ReadFileParams().");
        }
        TxtLineSource lines(*fileName, dataFormat);
        kernel::FileStream& stream = lines.Stream();
        if (!stream.Seek(0, SEEK_END)) {
            throw new CKelvoError("Error determining total file size.");
        }
        std::vector<TextChunk> split = SplitAtLineStarts(stream, ReadThreadCount(kMaxReadThreads), kMinRangeBytes);
        if (!stream.Seek(0, SEEK_SET)) {
            throw new CKelvoError("Error determining total file size.");
        }

        // The first and last times are those of the first and the last data
        // row; other lines, wherever they stand, do not count.
        std::vector<RowCount> counts(split.size());
        if (split.size() == 1) {
            counts[0] = CountRows(lines);
        } else {
            RunInParallel(static_cast<int>(split.size()), [&](int k) {
                TxtLineSource part(*fileName, dataFormat, split[static_cast<std::size_t>(k)]);
                counts[static_cast<std::size_t>(k)] = CountRows(part);
            });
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
            if (!(whole.lastTime > whole.firstTime) || !std::isfinite(rate) || !(rate > 0.0)) {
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
        ranges = std::move(split);
        rangeRows = std::move(rows);
        paramsRead = true;
    });
}

bool CKelvoGenericTxtIQInputFile::ReadRowsByRange(const TxtRowPlacement& rows) const
{
    std::vector<std::int64_t> firstRows(rangeRows.size());
    std::exclusive_scan(rangeRows.begin(), rangeRows.end(), firstRows.begin(), std::int64_t{0});
    const auto last = static_cast<int>(ranges.size()) - 1;
    std::vector<char> matches(ranges.size(), 1);
    RunInParallel(last + 1, [&](int k) {
        const auto part = static_cast<std::size_t>(k);
        std::int64_t row = firstRows[part];
        if (row >= rows.End()) {
            return; // no row needed from here on
        }
        TxtLineSource lines(*fileName, dataFormat, ranges[part]);
        if (!lines.LineStartsAt(ranges[part].begin)) {
            matches[part] = 0;
            return;
        }
        // Every range but the last must hold exactly the rows the first pass
        // found in it, or the rows after it would be put in the wrong places.
        const std::int64_t stop = firstRows[part] + rangeRows[part];
        LineValues v;
        while (lines.Next(v)) {
            if (k != last && row == stop) {
                matches[part] = 0;
                return;
            }
            rows.Put(row++, v);
            if (row >= rows.End()) {
                return; // every row needed has its place
            }
        }
        matches[part] = k != last && row == stop;
    });
    return std::find(matches.begin(), matches.end(), 0) == matches.end();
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
        TxtLineSource lines(*fileName, dataFormat);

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
        if (ranges.size() < 2 || !ReadRowsByRange(rows)) {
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
