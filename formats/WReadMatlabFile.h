#pragma once
// MATLAB ".mat" input in either variable layout (MatlabFileFormat): the
// system's own, which the MATLAB writer produces, or the waveform generator's
// "waveStruct". Every operation opens the file, reads what it needs and
// closes it again.
//
// Reading: SetFileName, then GetFileInfo and/or ReadFromFile; the samples are
// in `result`. The waveform-generator file information does not look into the
// file: it is all zeros.

#include <cstdint>
#include <memory>

#include "IQFileInfo.h"
#include "KelvoCArrayTD.h"
#include "KelvoFileName.h"
#include "MatFile.h"
#include "MatlabFileFormat.h"

class CWReadMatlabFile {
public:
    CWReadMatlabFile() = default;
    CWReadMatlabFile(const CWReadMatlabFile&) = delete;
    CWReadMatlabFile& operator=(const CWReadMatlabFile&) = delete;

    // Stores the name; a null name is an error.
    void SetFileName(const wchar_t* name);
    // Fills info for the layout in `format` (left as it was on any failure).
    void GetFileInfo(IQFileInfo* info);
    // Reads the samples of the layout in `format` into `result`; a
    // waveform with a dimension of 0 gives a signal without points.
    void ReadFromFile();

    // True when the file's own name (not its folders) contains ".MAT"
    // anywhere, ignoring the case of a-z.
    static bool IsMatlabFile(const wchar_t* name);

    // The steps behind GetFileInfo and ReadFromFile, one per layout.
    void GetKelvoFileInfo(IQFileInfo* info);
    void GetWavegenFileInfo(IQFileInfo* info);
    void ReadKelvoFile();
    void ReadWavegenFile();

    // Opens the file for reading. False when the MAT-file library cannot be
    // loaded (handle stays empty); otherwise true, with an empty handle when
    // the file cannot be opened.
    bool OpenMatFile(const char* utf8Name, matfile::FilePtr& handle);

    // The layout to read; the engine and the input preview use the waveform
    // generator's.
    std::int32_t format = MatlabFormatWavegen;
    // Created by the first SetFileName.
    std::unique_ptr<CKelvoFileName> fileName;
    // The delivered samples; created by the first data read, reused by the next.
    std::unique_ptr<CKelvoCArrayTD> result;

private:
    // The stored UTF-8 name; raises an error when none is set.
    const char* RequireFileName() const;
    // Opens the named file, raising the library or open error.
    matfile::FilePtr OpenForReading(const char* utf8Name);
    CKelvoCArrayTD& ResultArray();
};
