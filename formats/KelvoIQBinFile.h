#pragma once
// IQBin (".iqbin"), the converter's own binary format: a 32-byte header (version,
// sample count, sample rate, start time, centre frequency), in version 2 a
// 1024-byte header extra, then the samples as interleaved little-endian
// float32 I/Q pairs. Samples pass through unchanged in both directions.
//
// Reading: SetFileName, GetFileInfo or ReadFileParams, then ReadFromFile
// (with or without the read window); the samples are in `result`.
// Writing: SetFileName, then WriteToFile (always version 2).

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "IQFileInfo.h"
#include "KelvoCArrayTD.h"
#include "KelvoFileName.h"

// The first 96 bytes of a version-2 header extra, kept byte for byte as they
// appear in the file. The fields are carried from a file read to the file
// written, never interpreted: a common part (bytes 0-11 and 16-43) and, from byte 48, the fields of
// the record's kind (the int32 at byte 4).
class IQBinHeaderExtra {
public:
    static constexpr std::size_t kSize = 96;

    // A new record is a reset one.
    IQBinHeaderExtra() { Reset(); }

    // First value 1, kind 0, every other byte 0.
    void Reset();

    // Copies the common part of src and exactly the fields of src's kind; all
    // other bytes keep their values. A null src changes nothing.
    void Copy(const IQBinHeaderExtra* src);

    std::int32_t Kind() const;

    // The record as it is stored in the file.
    std::array<std::uint8_t, kSize> bytes{};
};

class CKelvoIQBinFile {
public:
    CKelvoIQBinFile() = default;
    CKelvoIQBinFile(const CKelvoIQBinFile&) = delete;
    CKelvoIQBinFile& operator=(const CKelvoIQBinFile&) = delete;

    // Stores the name (a null name is an error) and forgets any header read before.
    void SetFileName(const wchar_t* name);
    // Reads and checks the header of the named file, fills info (left as it
    // was on any failure) and the header values, and allows ReadFromFile.
    void GetFileInfo(const char* utf8Name, IQFileInfo* info);
    // The same header read on the stored name, without a file-information record.
    void ReadFileParams();
    // Reads the whole file, or the read window when `enabled` is set, into `result`.
    void ReadFromFile();
    // Writes the signal as a version-2 file to the stored name.
    void WriteToFile(const CKelvoCArrayTD* a);

    // True when the file's own name (not its folders) contains ".IQBIN"
    // anywhere, ignoring the case of a-z.
    static bool IsIQBinFile(const wchar_t* name);

    // The read window: with `enabled` set, ReadFromFile delivers `length`
    // points from file sample `start` on (which may be negative), zero points
    // where the window lies outside the file.
    bool enabled = false;
    // Set by a successful header read; cleared by SetFileName.
    bool paramsRead = false;
    std::int32_t length = 0;
    std::int64_t start = 0;

    // Header values of the last successful header read.
    std::int64_t numSamples = 0;
    double sampleRate = 0.0;
    double centerFrequency = 0.0;
    double startTime = 0.0;

    CKelvoFileName fileName;
    // Created by the first header read; written back by WriteToFile.
    std::unique_ptr<IQBinHeaderExtra> headerExtra;
    // The delivered samples; created by the first ReadFromFile.
    std::unique_ptr<CKelvoCArrayTD> result;

private:
    // The header read shared by GetFileInfo and ReadFileParams; the header
    // extra is read before the count and rate are checked exactly when
    // extraFirst is set.
    void ReadHeader(const char* utf8Name, bool extraFirst);
};
