#pragma once
// MATLAB ".mat" output in the converter's own variable layout: "KelvoFileFormat"
// (int32, 1), "NumSamples" (int32), "SampleRate", "CenterFreq", "ValidSpan"
// (doubles) and "IQData" (n x 1 complex single), written as a MAT level 5
// file. Both values of `format` write this layout.
//
// Writing: SetFileName, then WriteToFile.

#include <cstdint>
#include <memory>

#include "KelvoCArrayTD.h"
#include "KelvoFileName.h"
#include "MatFile.h"
#include "MatlabFileFormat.h"

class CWWriteMatlabFile {
public:
    CWWriteMatlabFile() = default;
    CWWriteMatlabFile(const CWWriteMatlabFile&) = delete;
    CWWriteMatlabFile& operator=(const CWWriteMatlabFile&) = delete;

    // Stores the name; a null name is an error.
    void SetFileName(const wchar_t* name);
    // Writes the signal by `format`; a signal without points writes no file.
    void WriteToFile(const CKelvoCArrayTD* a);

    // The same file for either layout value; they differ only in the name
    // they add to an error's call stack.
    void WriteKelvoFile(const CKelvoCArrayTD* a);
    void WriteWavegenFile(const CKelvoCArrayTD* a);

    // Creates the file (replacing an existing one). False when the MAT-file
    // library cannot be loaded (handle stays empty); otherwise true, with an
    // empty handle when the file cannot be created.
    bool OpenMatFile(const char* utf8Name, matfile::FilePtr& handle);

    // The engine sets MatlabFormatKelvo before writing.
    std::int32_t format = MatlabFormatWavegen;
    // Created by the first SetFileName.
    std::unique_ptr<CKelvoFileName> fileName;

private:
    void WriteVariables(const CKelvoCArrayTD* a);
};
