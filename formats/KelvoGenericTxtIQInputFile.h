#pragma once
// Reader of plain text files of sample columns (one sample per line, numbers
// separated by blanks, tabs or commas) in the layouts of TxtDataFormat 1 to 5.
// The object is itself the time-domain array the samples are read into.
//
// Reading takes two passes over the file: ReadFileParams counts the data lines
// and derives the sample rate from the time column; ReadData reads the
// samples. Lines that do not hold the format's numbers (headings, blank lines,
// comments) are skipped wherever they stand.

#include <cstdint>
#include <vector>

#include "IQFileInfo.h"
#include "KelvoCArrayTD.h"
#include "KelvoFileName.h"
#include "TxtDataFormat.h"

struct TxtRowPlacement;

class CKelvoGenericTxtIQInputFile : public CKelvoCArrayTD {
public:
    CKelvoGenericTxtIQInputFile() = default;
    CKelvoGenericTxtIQInputFile(const CKelvoGenericTxtIQInputFile&) = delete;
    CKelvoGenericTxtIQInputFile& operator=(const CKelvoGenericTxtIQInputFile&) = delete;

    // Copies the name (an empty name leaves none) and forgets the parameters
    // of the file read before.
    void SetFileName(const wchar_t* name);
    // Fills the record, running the first pass when it has not run since the
    // last SetFileName.
    void GetFileInfo(IQFileInfo* info);
    // The first pass: counts the samples and derives the sample rate.
    void ReadFileParams();
    // The second pass (after the first when needed): the samples into this array.
    void ReadData();

    // Read window: deliver `length` points from file sample `start` on.
    bool enabled = false;
    std::int32_t start = 0;
    std::int32_t length = 0;
    // Divisor of the integers of TxtFormatIThenQ.
    float fullScale = 32767.0f;
    // The layout of the file's lines; set before the first pass.
    TxtDataFormat dataFormat = TxtFormatNone;

private:
    // Reads the data rows that `rows` asks for, range by range at the same
    // time; false when the file no longer holds the rows that the first pass
    // found in each range.
    bool ReadRowsByRange(const TxtRowPlacement& rows) const;

    bool paramsRead = false;
    std::int64_t numSamples = 0;
    double paramSampleRate = 0.0;
    double paramCenterFrequency = 0.0;
    double paramBandwidth = 0.0;
    double firstTime = 0.0;
    CKelvoFileName fileName;
    // Where the first pass split the file to read it on several threads (the
    // byte offset each range begins at), and the data rows it found in each
    // range: the data pass reads the same ranges at the same time, each into
    // its own place.
    std::vector<std::int64_t> rangeStarts;
    std::vector<std::int64_t> rangeRows;
};
