#pragma once
// What the Agilent and ADI VSA text files have in common: a header of
// key/value lines ("InputZoom", "InputCenter", "XDelta", "XDomain", "XUnit",
// "FreqValidMax", "FreqValidMin", "XStart", "Y") followed by one I/Q sample
// per line. The two classes differ only in the few points their
// VSATxtVariant lists; CKelvoAgilentVSATxtFile and CKelvoADIVSATxtFile are
// this class with their variant.
//
// Reading takes three passes over the file, each from its start, line by
// line: the header scan, the count of sample lines (both in
// ReadHeader) and the samples themselves (ReadData). A sample line is any
// line from which "%f%f" reads two numbers; the header is every line before
// the first one.

#include <cstdint>
#include <memory>
#include <vector>

#include "IQFileInfo.h"
#include "KelvoCArrayTD.h"
#include "KelvoFileName.h"

// The differences between the twin formats, one constant per class.
struct VSATxtVariant {
    // Call-stack names of the public operations.
    const char* setFileNameName;
    const char* getFileInfoName;
    const char* readHeaderName;
    const char* readDataName;
    const char* writeToFileName;

    // Reading: every ',' of a line is taken as a blank (so that
    // comma-separated samples read), and samples whose largest magnitude
    // exceeds 10 are taken as integers on a 32767 full scale.
    bool commasAreBlanks;
    bool scalesIntegerSamples;

    // Writing: the format of one sample line, I then Q.
    const char* sampleLineFormat;

    // Messages.
    const char* headerOpenFailed;
    const char* xDeltaMissing;
    const char* headerNotRead;
    const char* dataOpenFailed;
    const char* noData;
    const char* tooManySamples;
    const char* readFailed;
    const char* createFailed;
    const char* headerWriteFailed;
    const char* dataWriteFailed;
};

class CKelvoVSATxtFile {
public:
    CKelvoVSATxtFile(const CKelvoVSATxtFile&) = delete;
    CKelvoVSATxtFile& operator=(const CKelvoVSATxtFile&) = delete;

    // Names the file to read or write; forgets any header read before.
    void SetFileName(const wchar_t* name);
    // Reads the header (always anew) and describes the file in *info. The
    // file read is the one named by SetFileName; utf8Name is only tested.
    // On failure *info is left as it was.
    void GetFileInfo(const char* utf8Name, IQFileInfo* info);
    // Scans the header for its keys and counts the sample lines.
    void ReadHeader();
    // Reads every counted sample into `result`; needs ReadHeader since the
    // last SetFileName. A file that now holds fewer sample lines than were
    // counted fails as a read that failed, and `result` keeps what it held.
    void ReadData();
    // Creates (or empties) the named file and writes the header and every
    // point of the array.
    void WriteToFile(const CKelvoCArrayTD* array);

    // The header of the current file has been read.
    bool headerRead = false;
    // Number of sample lines, counted by ReadHeader.
    std::int64_t numSamples = 0;
    // 1 / "XDelta" (times the rate multiplier of the ADI class), Hz.
    double sampleRate = 0.0;
    // From "FreqValidMin" and "FreqValidMax", else the sample rate, Hz.
    double bandwidth = 0.0;
    // "InputCenter", else 0, Hz.
    double centerFrequency = 0.0;
    // Minus "XStart", else 0, seconds.
    double startTime = 0.0;
    CKelvoFileName fileName;
    // The samples of the last ReadData, with their rate, start time, centre
    // frequency and bandwidth; null before the first ReadData.
    std::unique_ptr<CKelvoCArrayTD> result;

protected:
    explicit CKelvoVSATxtFile(const VSATxtVariant& variant) : variant(variant) {}
    // Not deleted through this class: only the two format classes exist.
    ~CKelvoVSATxtFile() = default;

    // Factor applied to the sample rate read; only the ADI class lets its
    // users change it.
    double rateMultiplier = 1.0;

private:
    const VSATxtVariant& variant;
    // The sample lines of each range in which ReadHeader counted a large file
    // (see TextFileChunks.h); ReadData reads the samples in one pass while
    // the file still holds as many.
    std::vector<std::int64_t> sampleLinesByRange;
};
