#pragma once
// Reads the waveform files of Rohde & Schwarz signal generators (".wv"): a run
// of text tags in braces ("{CLOCK:...}", "{SAMPLES:...}", ...) followed by one
// block of interleaved signed 16-bit little-endian I/Q values after
// "{WAVEFORM-<bytes>:#".
//
// The header is walked tag by tag from the start of the file up to the
// "{WAVEFORM" tag, however long it is, stepping over binary tags
// ("{<name>-<count>:#<count - 1 bytes>}", which may hold zero bytes) by their
// count. The CLOCK tag must be there; FREQUENCY, DATE and SAMPLES are used
// when present, in any order, each number read from inside its own tag, and
// everything else is ignored. Reading the samples needs SAMPLES, and a
// WAVEFORM byte count (4 bytes a sample, and 1 for the '#') that makes room
// for that many samples. A header the walk cannot follow to the samples
// gives the tags before that point and no start of the samples. Encrypted samples ("{WWAVEFORM") and
// multi-segment files whose segments have different clocks are refused; the
// segments of one clock read as one signal.
//
// Use: SetFileName; then ReadHeader or GetFileInfo; then ReadData, after which
// the samples are in `result`.

#include <cstdint>
#include <memory>

#include "IQFileInfo.h"
#include "KelvoCArrayTD.h"
#include "KelvoDateTime.h"
#include "KelvoFileName.h"
#include "WorkBuffer.h"

class CKelvoReadRSWvFile {
public:
    CKelvoReadRSWvFile() = default;
    CKelvoReadRSWvFile(const CKelvoReadRSWvFile&) = delete;
    CKelvoReadRSWvFile& operator=(const CKelvoReadRSWvFile&) = delete;

    // Stores the name (null is an error; an empty name leaves the object
    // without one) and forgets any header read before, so that ReadData never
    // reads one file with the header values of another.
    void SetFileName(const wchar_t* name);
    // The header scan of the stored file: fills info (and the header values).
    // After a scan of the stored file (ReadHeader, say) info is filled from
    // the header values read then, without reading the file again.
    void GetFileInfo(IQFileInfo* info);
    // The header scan of the named file: fills info and the header values.
    // On failure neither info nor the object is changed.
    void GetFileInfo(const wchar_t* name, IQFileInfo* info);
    // The header scan of the stored file into the header values.
    void ReadHeader();
    // Reads the samples (the whole file, or the read window when `enabled` is
    // set) into `result`, scaled by 1/32767.
    void ReadData();

    // Reads "DATE:year-month-day;hour:minute:seconds" from text. False, with
    // out unchanged, when the text holds no complete date.
    static bool ParseDateTag(const char* text, CKelvoDateTime* out);

    // The read window: with `enabled` set, ReadData delivers `length` points
    // from file sample `start` on (which may be negative), zero points where
    // the window lies outside the file.
    bool enabled = false;
    std::int32_t length = 0;
    std::int64_t start = 0;

    // Header values of the last successful header scan (all zero after
    // SetFileName). dataOffset is the byte position of the first sample, 0
    // while no "WAVEFORM...#" has been found.
    std::int32_t dataOffset = 0;
    std::int64_t numSamples = 0;
    double sampleRate = 0.0;
    double centerFrequency = 0.0;
    double startTime = 0.0;
    // The DATE of the last scan that found one; created when first needed.
    std::unique_ptr<CKelvoDateTime> dateTime;
    // Whether the last successful scan found a DATE.
    bool hasDate = false;

    // The 16-bit values between the file and `result`, a block at a time;
    // kept for the next read.
    WorkBuffer<std::int16_t> shortBuffer;
    // The delivered samples; created by the first ReadData.
    std::unique_ptr<CKelvoCArrayTD> result;

private:
    // Reads the named file's header, then stores the header values and, when
    // info is not null, fills it. Nothing is stored when any step fails.
    void ScanHeader(const wchar_t* name, IQFileInfo* info);
    // Fills info from the header values.
    void FillInfo(IQFileInfo& info) const;
    // Reads count points from file sample `first` on into `result`, timed
    // from `time`.
    void ReadSamples(std::int64_t first, std::int32_t count, double time);

    CKelvoFileName fileName;
    // A header scan succeeded since the last SetFileName.
    bool headerRead = false;
    // The last successful scan was one of the stored file.
    bool storedFileScanned = false;
    // The last successful scan found a SAMPLES number.
    bool samplesFound = false;
    // The samples the WAVEFORM tag's byte count makes room for, from the scan
    // that found dataOffset; -1 when the tag has no count.
    std::int64_t blockSamples = -1;
};
