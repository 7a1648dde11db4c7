#pragma once
// Writer of plain text files of sample columns, one sample per line, in the
// layouts of TxtDataFormat 1 to 6.

#include "KelvoCArrayTD.h"
#include "KelvoFileName.h"
#include "TxtDataFormat.h"

class CKelvoGenericTxtIQOutputFile {
public:
    // Copies the name; an empty name leaves none.
    void SetFileName(const wchar_t* name);
    // Writes the signal's points (and, in the timed layouts, their times) to
    // the named file in the layout of dataFormat.
    void WriteToFile(const CKelvoCArrayTD* a);

    // Factor applied to the values of TxtFormatIThenQ before they are rounded.
    float fullScale = 32767.0f;
    TxtDataFormat dataFormat = TxtFormatNone;

private:
    CKelvoFileName fileName;
};
