#pragma once
// Writer of ADI DPG integer text: one signed integer per line, the I and Q of
// every point scaled to a full-scale integer value, in one of two orders.

#include "KelvoCArray.h"
#include "KelvoFileName.h"
#include "TxtDataFormat.h"

class CKelvoADIDpgTxtFile {
public:
    // Copies the name; an empty name leaves none.
    void SetFileName(const wchar_t* name);
    // Writes the points of `a` scaled by fullScale, lowered by backoffDb
    // decibels (the sign does not matter), in the order of dataFormat.
    // Points holding an infinite or NaN value are refused, as any failure is:
    // no file is left and a previous file of that name stays as it was.
    void WriteToFile(const CKelvoCArray* a, float backoffDb);

    // The integer that a sample value of 1.0 becomes at 0 dB back-off.
    float fullScale = 1.0f;
    DpgDataFormat dataFormat = DpgFormatInterleaved;

private:
    CKelvoFileName fileName;
};
