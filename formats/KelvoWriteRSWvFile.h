#pragma once
// Writes a sample array as a waveform file of Rohde & Schwarz signal
// generators (".wv"): the tags TYPE, DATE, CLOCK, LEVEL OFFS and FREQUENCY,
// then SAMPLES and WAVEFORM with the samples as interleaved signed 16-bit
// little-endian I/Q values and a closing brace, all without separators.
// WriteHeader starts the file with the first three tags; WriteData writes the
// rest, since LEVEL OFFS states the level of the samples as written (RMS and
// peak in dB below full scale). The samples are scaled so that the largest I
// or Q magnitude becomes 32767.
//
// Use: SetFileName; set sampleRate and centerFrequency (and dateTime if
// wanted); WriteHeader; then WriteData once with all samples. The file is
// written beside its name and put in place by WriteData, once it is whole: a
// file of that name keeps its old contents until then, and a failed write
// leaves it untouched (WriteData without WriteHeader appends in place).

#include <cstdint>
#include <memory>
#include <optional>

#include "FileStream.h"
#include "KelvoCArray.h"
#include "KelvoDateTime.h"
#include "KelvoFileName.h"
#include "WorkBuffer.h"

class CKelvoWriteRSWvFile {
public:
    CKelvoWriteRSWvFile() = default;
    CKelvoWriteRSWvFile(const CKelvoWriteRSWvFile&) = delete;
    CKelvoWriteRSWvFile& operator=(const CKelvoWriteRSWvFile&) = delete;

    // Stores the name; null is an error, an empty name leaves the object
    // without one.
    void SetFileName(const wchar_t* name);
    // Starts the file and writes the header tags.
    void WriteHeader();
    // Appends the samples and the closing tags and puts the file in place.
    // The array's samples are normalised in place (largest I or Q magnitude
    // 1). An empty array writes no samples: the file holds the header alone.
    // Samples holding an infinite or NaN value are refused, as any failure
    // is (the array may be left normalised).
    void WriteData(CKelvoCArray* samples);

    // True when the file's own name (not its folders), upper-cased, contains
    // ".WV" but neither ".WVD" nor ".WVH", anywhere in it.
    static bool IsRSWvFile(const wchar_t* name);

    // Written as CLOCK and FREQUENCY.
    double sampleRate = 0.0;
    double centerFrequency = 0.0;
    // The DATE to write; the current UTC time is written when it is null,
    // carries no date or holds exactly midnight.
    std::unique_ptr<CKelvoDateTime> dateTime;

    // A block of scaled floats and their 16-bit values (2 n values, or
    // fewer for long signals); kept for the next write.
    WorkBuffer<float> floatBuffer;
    WorkBuffer<std::int16_t> shortBuffer;

private:
    // Scales the samples and writes them with their tags; closes the file.
    void WriteSamples(CKelvoCArray& samples);
    // Writes the LEVEL OFFS tag with the signal's RMS and peak offsets (dB
    // below full scale) and the FREQUENCY tag that WriteHeader left to
    // follow it; nothing after a WriteData without WriteHeader.
    void WriteLevelAndFrequency(double rmsOffset, double peakOffset);

    CKelvoFileName fileName;
    // The file from WriteHeader on, until WriteData puts it in place.
    kernel::FileStream file;
    // The FREQUENCY of the header, from WriteHeader until WriteData writes
    // it after the level of the samples.
    std::optional<double> pendingFrequency;
};
