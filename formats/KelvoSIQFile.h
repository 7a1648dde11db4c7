#pragma once
// SIQ recordings of RSA-series signal analysers: a pair of files sharing one
// base name. The header file (base name + ".siqh") holds text lines of the
// form key:value; the data file (base name + ".siqd") holds the samples as
// little-endian 16-bit integers, I then Q, which DataScale turns into values.
//
// Names: a name whose own name holds a SIQ extension (".siqh" or ".siqd" in
// any case, anywhere) names one file of a pair, whose base name is that name
// cut once, at the last '.' of its own name: "meas.siqd.txt" is the pair
// "meas.siqd.siqh" + "meas.siqd.siqd". Any other name is the base name itself.
// The pair's extensions take, letter by letter, the case of the SIQ extension
// nearest the end of the name given, so that a name ending in one is always a
// file of its pair: "REC.SIQD" is "REC.SIQH" + "REC.SIQD", "x.SiqH" is
// "x.SiqH" + "x.SiqD"; other names get ".siqh" and ".siqd".
//
// Reading: SetFileName, GetFileInfo, then ReadData; the samples are in `result`.
// Writing: SetFileName, set dataScale, sampleRate, centerFrequency and
// bandwidth, then WriteHeader and WriteData (once or more; later calls append).
// A pair is written through symbolic links only when its two names lead to
// the two files of one pair; any other link on either name is refused
// before a byte is written, so that no pair on disk is ever left with the
// header of one recording and the data of another.
// Both files are written beside their names and put in place together by
// the first WriteData, once its section is written: until then files of
// those names keep their old contents, and a write that fails leaves both
// files as they were before the call. The data file stays open between
// calls and is closed by the destructor or by the next OpenDataFile /
// CreateDataFile; a header never followed by WriteData is dropped. Names
// may be as long as the file system allows.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "FileStream.h"
#include "IQFileInfo.h"
#include "KelvoCArrayTD.h"
#include "KelvoDateTime.h"
#include "WorkBuffer.h"

class CKelvoSIQFile {
public:
    CKelvoSIQFile() = default;
    CKelvoSIQFile(const CKelvoSIQFile&) = delete;
    CKelvoSIQFile& operator=(const CKelvoSIQFile&) = delete;

    // Stores the base name of the pair, derived from either file's name or
    // the base name itself. The old name is dropped first, so a failed call
    // leaves none; an empty name stores none.
    void SetFileName(const wchar_t* name);
    // Copies t into the time-origin record (created on first use); null does nothing.
    void SetTimeOrigin(const CKelvoDateTime* t);
    // Reads the header of the stored base name.
    void GetFileInfo(IQFileInfo* info);
    // Reads the named header (base name or either file's name); the data
    // file, whose size gives the sample count, is named from the stored base
    // name. info and the object change only when everything succeeded.
    void GetFileInfo(const wchar_t* headerName, IQFileInfo* info);
    // Closes an open data file and opens the data file for reading / creates it.
    void OpenDataFile();
    void CreateDataFile();
    // Reads the whole recording from the data file's position, or the read
    // window, into `result`.
    void ReadData();
    // Writes the eleven header lines to the header file, which waits for
    // WriteData to put it in place.
    void WriteHeader();
    // Appends data's points to the data file as integers of dataScale (an
    // empty array adds none) and puts the waiting header in place. Points
    // holding an infinite or NaN value are refused, as any failure is.
    void WriteData(const CKelvoCArray* data);

    // True when the file's own name (not its folders) contains ".SIQH" or
    // ".SIQD", ignoring the case of a-z.
    static bool IsSIQFile(const wchar_t* name);
    // Cuts a name whose own name contains a SIQ extension at the last '.' of
    // that own name; others stay.
    static void MakeBaseFileName(wchar_t* name);
    // The pair's header / data file name of a given name (see Names above),
    // in place in a buffer of kPathBufferChars; a result beyond kMaxPathChars
    // raises an error and leaves the buffer as it was.
    static void MakeHeaderFileName(wchar_t* name);
    static void MakeDataFileName(wchar_t* name);
    // Reads "TimeRefWallTime ... year-month-dayThour:minute:seconds" from one
    // header line into out; false (out untouched) when the line holds none.
    static bool ParseTimeRefWallTime(const char* line, CKelvoDateTime* out);

    // The read window: with `enabled` set, ReadData delivers `length` points
    // from file sample `start` on (which may be negative), zero points where
    // the window lies outside the file.
    bool enabled = false;
    std::int32_t length = 0;
    std::int64_t start = 0;

    // Samples in the data file, from the header read.
    std::int64_t numSamples = 0;
    // Header values; a writer's caller sets them before WriteHeader / WriteData.
    float dataScale = 0.0f;
    double sampleRate = 0.0;
    double centerFrequency = 0.0;
    double bandwidth = 0.0;
    // Start time given to the samples read; 0 after a header read.
    double startTime = 0.0;
    // Wall-clock time of the first sample; created by the first header read
    // or SetTimeOrigin.
    std::unique_ptr<CKelvoDateTime> timeOrigin;
    // The base name of the pair; none until SetFileName stores one.
    std::optional<std::wstring> baseName;
    // The data file, kept open (with its position) between calls.
    kernel::FileStream dataFile;
    // The stored 16-bit values of the section read or written, a block at
    // a time.
    WorkBuffer<std::int16_t> shortBuffer;
    // The scaled and limited values of the section written, a stretch of
    // at most 65536 values at a time.
    WorkBuffer<float> floatBuffer;
    // The samples read; created by the first ReadData and kept by the object.
    std::unique_ptr<CKelvoCArrayTD> result;

private:
    // A header read succeeded on this object: the header values are the file's.
    bool headerRead = false;
    // The SIQ extension of the name SetFileName stored, as written there
    // (".SIQD", say), whose case the pair's extensions take; empty when that
    // name had none.
    std::wstring siqExtension;

    bool HasBaseName() const { return baseName.has_value(); }
    // The stored pair's file with the extension (".siqh" or ".siqd").
    std::wstring StoredFileName(std::wstring_view extension) const;
    // Refuses a pair whose names lead through symbolic links to files that
    // are not one pair; called once a file is open and before a byte of it
    // is written.
    void CheckWriteTargets() const;
    // Opens the data file named from the base name in the mode; `method`
    // names the caller in the programming-error message.
    void OpenDataFileAs(const char* mode, const char* method, const wchar_t* failureFormat);
    void ReadSection(std::int64_t first, std::int64_t count, double t);
    void WriteSection(const CKelvoCArray* data);

    // The header file from WriteHeader on, until WriteData puts it in place.
    kernel::FileStream headerFile;
};
