#pragma once
// IQTxt (".iqtxt"), the converter's own text format: four header lines
//     IQTxt v1
//     NumSamples            n
//     SampleRate 1000000.000
//     CenterFreq 100.000
// then one sample per line, "I Q" in %.6e notation. Lines end in CR LF when
// written and in CR LF or LF when read. No start time is stored: a signal
// read from IQTxt starts at time 0.
//
// Reading: SetFileName, ReadFileParams or GetFileInfo (with the object's own
// utf8Name), then ReadFromFile; the samples are in `result`.
// Writing: SetFileName, then WriteToFile.

#include <cstdint>
#include <memory>

#include "IQFileInfo.h"
#include "KelvoCArrayTD.h"

class CKelvoIQTxtFile {
public:
    CKelvoIQTxtFile() = default;
    CKelvoIQTxtFile(const CKelvoIQTxtFile&) = delete;
    CKelvoIQTxtFile& operator=(const CKelvoIQTxtFile&) = delete;

    // Stores the name as UTF-8 (none for an empty name; a null name is an
    // error) and forgets any header read before. The window is kept.
    void SetFileName(const wchar_t* name);
    // ReadFileParams, then fills info (left as it was on any failure).
    void GetFileInfo(const char* utf8Name, IQFileInfo* info);
    // Reads and checks the header of the named file.
    void ReadFileParams(const char* utf8Name);
    // Reads the samples of the file named by utf8Name (the whole file, or the
    // read window when `enabled` is set) into `result`.
    void ReadFromFile();
    // Creates the file named by utf8Name and writes the signal.
    void WriteToFile(const CKelvoCArrayTD* a);

    // True when the file's own name (not its folders) contains ".IQTXT"
    // anywhere, ignoring the case of a-z.
    static bool IsIQTxtFile(const wchar_t* name);

    // The read window: with `enabled` set, ReadFromFile delivers `length`
    // points from sample `start` on (which may be negative), zero points where
    // the window lies outside the file.
    bool enabled = false;
    // Set by a successful header read; cleared by SetFileName.
    bool paramsRead = false;
    std::int32_t length = 0;
    std::int64_t start = 0;

    // Header values of the last successful header read.
    std::int64_t numSamples = 0;
    double sampleRate = 0.0;
    double centerFrequency = 0.0;

    // The name given to SetFileName as zero-terminated UTF-8; null while no
    // name is set. Readers pass utf8Name.get() to ReadFileParams/GetFileInfo.
    std::unique_ptr<char[]> utf8Name;
    // The delivered samples; created by the first ReadFromFile.
    std::unique_ptr<CKelvoCArrayTD> result;
};
