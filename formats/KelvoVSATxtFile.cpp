#include "KelvoVSATxtFile.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <numeric>
#include <optional>
#include <vector>

#include "FileDescription.h"
#include "FileStream.h"
#include "HeaderScan.h"
#include "KelvoArrayMath.h"
#include "KelvoError.h"
#include "NumberFormat.h"
#include "NumberScan.h"
#include "SignalToWrite.h"
#include "TextFileChunks.h"
#include "TextLineSource.h"
#include "TextLineWriter.h"

namespace {

// Lines are read through a buffer of this size to start with; a longer line
// is still read whole.
constexpr int kLineBufferSize = 128;

// Samples above this magnitude mark an ADI file holding integers on a 32767
// full scale.
constexpr float kIntegerSampleLimit = 10.0f;
constexpr float kIntegerSampleScale = static_cast<float>(1.0 / 32767.0);

// The peak search and the scaling of ADI samples run over pieces of this many
// values, so that counts stay within the vector library's int and its
// temporary buffer stays small.
constexpr std::int64_t kValuesPerPiece = 1 << 18;

// The sample of a line: I and Q when "%f%f" reads two numbers from it.
bool ReadSample(const char* line, Complex& point)
{
    static const kernel::ScanfFormat sample("%f%f");
    return sample.Scan(line, &point.I, &point.Q) == 2;
}

bool IsSampleLine(const char* line)
{
    Complex ignored;
    return ReadSample(line, ignored);
}

// ---- Header keys -----------------------------------------------------------------

enum HeaderKey : std::size_t { XDelta, InputCenter, FreqValidMin, FreqValidMax, XStart, kNumHeaderKeys };

// In the order in which a line is searched for them.
constexpr std::array<const char*, kNumHeaderKeys> kHeaderKeyNames = {
    "XDelta", "InputCenter", "FreqValidMin", "FreqValidMax", "XStart",
};

using HeaderValues = std::array<std::optional<double>, kNumHeaderKeys>;

// The value of key in the line: read with "%lf" where the number after the
// key's first occurrence starts, wherever that is in the line.
std::optional<double> ReadKeyValue(const char* line, const char* key)
{
    static const kernel::ScanfFormat number("%lf");
    return ReadNumberAfterKey<double>(line, key, number);
}

// Reads the header, the lines before the first sample line, and takes the
// first readable value of each key. Ends at the first sample line, at the end
// of the file (or a failing read) and once every key is found.
HeaderValues ScanHeader(TextLineSource& in)
{
    HeaderValues values;
    while (const char* line = in.Next()) {
        if (IsSampleLine(line)) {
            break;
        }
        for (std::size_t key = 0; key < kNumHeaderKeys; ++key) {
            if (!values[key]) {
                values[key] = ReadKeyValue(line, kHeaderKeyNames[key]);
            }
        }
        const bool allFound = std::all_of(values.begin(), values.end(), [](const auto& v) { return v.has_value(); });
        if (allFound || in.AtEnd()) {
            break;
        }
    }
    return values;
}

std::int64_t CountSampleLines(TextLineSource& in)
{
    std::int64_t count = 0;
    while (const char* line = in.Next()) {
        if (IsSampleLine(line)) {
            ++count;
        }
    }
    return count;
}

// Reads the samples of the file into points, at most n; returns how many.
std::int32_t ReadSamples(TextLineSource& in, Complex* points, std::int32_t n)
{
    std::int32_t stored = 0;
    while (stored < n) {
        const char* line = in.Next();
        if (line == nullptr) {
            break;
        }
        if (ReadSample(line, points[stored])) {
            ++stored;
        }
    }
    return stored;
}

// The sample lines of each range, or nothing when a read failed. A single
// range (the whole file) is read through `in` from its start; several are
// read at the same time through sources of their own.
std::optional<std::vector<std::int64_t>> CountSampleLinesByRange(TextLineSource& in, const char* name,
                                                                 const std::vector<TextChunk>& ranges,
                                                                 bool commasAreBlanks)
{
    if (ranges.size() == 1) {
        if (!in.Rewind()) {
            return std::nullopt;
        }
        const std::int64_t count = CountSampleLines(in);
        return in.Failed() ? std::nullopt : std::optional(std::vector{count});
    }
    std::vector<std::int64_t> counts(ranges.size(), 0);
    const bool read = ReadRangesInParallel(name, ranges, kLineBufferSize, commasAreBlanks,
                                           [&](int k, TextLineSource& part) { counts[k] = CountSampleLines(part); });
    return read ? std::optional(counts) : std::nullopt;
}

// What a read of the ranges found: the sample lines each range holds now,
// and whether every range gave all the samples it was asked for.
struct RangesRead {
    std::vector<std::int64_t> found;
    bool whole = false;
};

// Reads the first n samples into points, each range's samples at the place
// that the counts of the ranges before it give; nothing when a read failed.
std::optional<RangesRead> ReadRanges(const char* name, bool commasAreBlanks, const std::vector<TextChunk>& ranges,
                                     const std::vector<std::int64_t>& counts, Complex* points, std::int32_t n)
{
    const std::vector<std::int64_t> firsts = FirstOfEachRange(counts);
    std::vector<std::int64_t> found(ranges.size(), 0);
    std::vector<char> complete(ranges.size(), 0);
    const bool read =
        ReadRangesInParallel(name, ranges, kLineBufferSize, commasAreBlanks, [&](int k, TextLineSource& part) {
            const std::int64_t first = std::min<std::int64_t>(firsts[k], n);
            const auto wanted = static_cast<std::int32_t>(std::min<std::int64_t>(counts[k], n - first));
            const std::int32_t stored = ReadSamples(part, points + first, wanted);
            complete[k] = stored == wanted;
            found[k] = stored + CountSampleLines(part);
        });
    if (!read) {
        return std::nullopt;
    }
    const std::int64_t total = std::accumulate(counts.begin(), counts.end(), std::int64_t{0});
    const bool whole = total >= n && std::all_of(complete.begin(), complete.end(), [](char c) { return c != 0; });
    return RangesRead{std::move(found), whole};
}

// Reads the first n samples of the file into points; false when a read
// failed or the file now holds fewer than n samples (it lost sample lines
// since they were counted). `counted` are the sample lines of each range
// when the header was read: while the file holds as many in each range, the
// samples are read in one pass.
bool ReadSamplesByRange(TextLineSource& in, const char* name, bool commasAreBlanks,
                        const std::vector<std::int64_t>& counted, Complex* points, std::int32_t n)
{
    const std::vector<TextChunk> ranges = SplitForReading(in.Stream());
    if (ranges.size() == 1) {
        return in.Rewind() && ReadSamples(in, points, n) == n && !in.Failed();
    }
    if (counted.size() == ranges.size()) {
        const auto read = ReadRanges(name, commasAreBlanks, ranges, counted, points, n);
        if (read && read->found == counted) {
            return true;
        }
    }
    // The file changed since its lines were counted, or a range could not be
    // read as it was: count them again.
    const auto counts = CountSampleLinesByRange(in, name, ranges, commasAreBlanks);
    if (!counts || std::accumulate(counts->begin(), counts->end(), std::int64_t{0}) < n) {
        return false;
    }
    const auto read = ReadRanges(name, commasAreBlanks, ranges, *counts, points, n);
    return read && read->whole;
}

// The narrower of the valid frequency span and the sample rate; the sample
// rate when the span is unknown or the narrower value is 0.
double BandwidthOf(const HeaderValues& values, double sampleRate)
{
    if (!values[FreqValidMin] || !values[FreqValidMax]) {
        return sampleRate;
    }
    const double span = std::fabs(*values[FreqValidMax] - *values[FreqValidMin]);
    const double narrower = span < sampleRate ? span : sampleRate;
    return narrower == 0.0 ? sampleRate : narrower;
}

// ---- ADI integer samples ---------------------------------------------------------

// Applies op(first value, count) to the 2 n values of the points, piece by piece.
template <class Op>
void ForEachPiece(Complex* points, std::int32_t n, Op op)
{
    float* values = &points[0].I;
    const std::int64_t total = 2 * static_cast<std::int64_t>(n);
    for (std::int64_t done = 0; done < total; done += kValuesPerPiece) {
        op(values + done, static_cast<int>(std::min(kValuesPerPiece, total - done)));
    }
}

// Scales every I and Q by 1/32767 when any of them exceeds 10 in magnitude:
// such files hold integers, not sample values. All or nothing.
void ScaleIntegerSamples(Complex* points, std::int32_t n)
{
    float peak = 0.0f;
    ForEachPiece(points, n, [&](const float* values, int count) {
        const float m = CKelvoArrayMath::FindMaxAbs(values, count);
        if (m > peak) {
            peak = m;
        }
    });
    if (peak > kIntegerSampleLimit) {
        ForEachPiece(points, n, [](float* values, int count) {
            CKelvoArrayMath::ArrayScalarMult(values, kIntegerSampleScale, count);
        });
    }
}

// ---- Writing ---------------------------------------------------------------------

// Header lines 1 to 9, the last one "Y" before the samples.
void WriteHeaderLines(TextLineWriter& out, const CKelvoCArrayTD& signal)
{
    const double center = signal.centerFrequency;
    const double span = signal.bandwidth > 0.0 ? signal.bandwidth : signal.sampleRate;
    out.Text("InputZoom\tTRUE\n");
    out.Line(kernel::PrintfFormat("InputCenter\t%.1lf\n"), center);
    out.Line(kernel::PrintfFormat("XDelta\t%.9lE\n"), 1.0 / signal.sampleRate);
    out.Text("XDomain\t2\nXUnit\tSec\n");
    out.Line(kernel::PrintfFormat("FreqValidMax\t%.1lf\n"), center + span * 0.5);
    out.Line(kernel::PrintfFormat("FreqValidMin\t%.1lf\n"), center - span * 0.5);
    if (signal.startTime == 0.0) {
        out.Text("XStart\t0.0\n");
    } else {
        out.Line(kernel::PrintfFormat("XStart\t%.9lE\n"), -signal.startTime);
    }
    out.Text("Y\n");
}

} // namespace

void CKelvoVSATxtFile::SetFileName(const wchar_t* name)
{
    Traced(variant.setFileNameName, [&] {
        if (name == nullptr) {
            throw new CKelvoError("Null pointer to file name.");
        }
        headerRead = false;
        sampleLinesByRange.clear();
        fileName.Set(name);
    });
}

void CKelvoVSATxtFile::GetFileInfo(const char* utf8Name, IQFileInfo* info)
{
    Traced(variant.getFileInfoName, [&] {
        if (utf8Name == nullptr) {
            throw new CKelvoError("Null pointer to file name.");
        }
        if (info == nullptr) {
            throw new CKelvoError("Null pointer to file info.");
        }
        ReadHeader();
        // The bandwidth is the sample rate, not the width of the valid span:
        // that one only reaches the samples read.
        FillFileInfo(*info, {.numSamples = numSamples,
                             .sampleRate = sampleRate,
                             .centerFrequency = centerFrequency,
                             .bandwidth = sampleRate});
    });
}

void CKelvoVSATxtFile::ReadHeader()
{
    Traced(variant.readHeaderName, [&] {
        headerRead = false;
        const char* name = fileName.GetUtf8Name();
        if (name == nullptr) {
            throw new CKelvoError("Programming error: file name must be set before calling ReadHeader().");
        }
        TextLineSource in(kLineBufferSize, variant.commasAreBlanks);
        if (!in.Open(name)) {
            throw new CKelvoError(variant.headerOpenFailed);
        }
        const HeaderValues values = ScanHeader(in);
        if (!values[XDelta]) {
            throw new CKelvoError(variant.xDeltaMissing);
        }
        // A rate of 0 or below is left for ReadData to reject.
        const double rate = *values[XDelta] != 0.0 ? 1.0 / *values[XDelta] * rateMultiplier : 0.0;
        const auto counts = CountSampleLinesByRange(in, name, SplitForReading(in.Stream()), variant.commasAreBlanks);
        if (!counts) {
            throw new CKelvoError(variant.readFailed);
        }
        numSamples = std::accumulate(counts->begin(), counts->end(), std::int64_t{0});
        sampleLinesByRange = *counts;
        sampleRate = rate;
        bandwidth = BandwidthOf(values, rate);
        centerFrequency = values[InputCenter].value_or(0.0);
        // 0 - x rather than -x: an "XStart" of 0 gives a start time of +0, not -0.
        startTime = values[XStart] ? 0.0 - *values[XStart] : 0.0;
        headerRead = true;
    });
}

void CKelvoVSATxtFile::ReadData()
{
    Traced(variant.readDataName, [&] {
        if (fileName.GetUtf8Name() == nullptr) {
            throw new CKelvoError("Programming error: file name must be set before calling ReadData().");
        }
        if (!headerRead) {
            throw new CKelvoError(variant.headerNotRead);
        }
        if (!result) {
            result = std::make_unique<CKelvoCArrayTD>();
        }
        TextLineSource in(kLineBufferSize, variant.commasAreBlanks);
        if (!in.Open(fileName.GetUtf8Name())) {
            throw new CKelvoError(variant.dataOpenFailed);
        }
        if (numSamples <= 0) {
            throw new CKelvoError(variant.noData);
        }
        if (numSamples > std::numeric_limits<std::int32_t>::max()) {
            throw new CKelvoError(variant.tooManySamples);
        }
        if (std::isinf(sampleRate)) {
            // An "XDelta" too small for a double's reciprocal.
            throw new CKelvoError("Invalid sample rate.");
        }
        const auto n = static_cast<std::int32_t>(numSamples);
        const VectorBuffer<Complex> work(CKelvoArrayMath::AllocComplex(n));
        // A file that lost sample lines since they were counted is a failed read.
        if (!ReadSamplesByRange(in, fileName.GetUtf8Name(), variant.commasAreBlanks, sampleLinesByRange, work.get(),
                                n)) {
            throw new CKelvoError(variant.readFailed);
        }
        if (variant.scalesIntegerSamples) {
            ScaleIntegerSamples(work.get(), n);
        }
        result->Set(work.get(), n, sampleRate, startTime);
        result->centerFrequency = centerFrequency;
        result->bandwidth = bandwidth;
    });
}

void CKelvoVSATxtFile::WriteToFile(const CKelvoCArrayTD* array)
{
    Traced(variant.writeToFileName, [&] {
        const char* name = fileName.GetUtf8Name();
        if (name == nullptr) {
            throw new CKelvoError("Programming error: file name must be set before calling WriteToFile().");
        }
        CheckArrayGiven(array, "Null pointer to data.");
        // "XDelta" is the reciprocal of the rate; a file whose XDelta is not a
        // positive finite number could not be read back. Tested before the
        // file is touched.
        if (const double xDelta = 1.0 / array->sampleRate; !(xDelta > 0.0 && std::isfinite(xDelta))) {
            throw new CKelvoError("Invalid sample rate.");
        }
        kernel::FileStream file;
        if (!file.Open(name, "wt")) {
            throw new CKelvoError(variant.createFailed);
        }
        // Flushed at once, so that a failure is reported as the header's.
        TextLineWriter header(file, variant.headerWriteFailed, ErrorNone);
        WriteHeaderLines(header, *array);
        header.Flush();
        const kernel::PrintfFormat sampleLine(variant.sampleLineFormat);
        const Complex* points = array->GetData();
        TextLineWriter samples(file, variant.dataWriteFailed, ErrorNone);
        samples.Rows(array->GetNumPoints(), [&](LineBlock& block, std::int64_t first, std::int64_t last) {
            for (std::int64_t k = first; k < last; ++k) {
                block.Line(sampleLine, points[k].I, points[k].Q);
            }
        });
        samples.Finish();
    });
}
