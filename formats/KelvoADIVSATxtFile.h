#pragma once
// The VSA text file of ADI's transceiver software ("ADRV9009 VSA"): the VSA
// header followed by comma-separated samples ("%e,%e"). On reading every
// comma is taken as a blank, the sample rate is multiplied by rateMultiplier,
// and samples of which any exceeds 10 in magnitude are taken as integers on a
// 32767 full scale and multiplied by 1/32767.

#include "KelvoVSATxtFile.h"

class CKelvoADIVSATxtFile : public CKelvoVSATxtFile {
public:
    CKelvoADIVSATxtFile();

    // Factor applied to the sample rate read from the file; 1.0 unless the
    // caller sets it.
    using CKelvoVSATxtFile::rateMultiplier;
};
