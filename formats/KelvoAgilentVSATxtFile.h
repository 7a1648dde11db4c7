#pragma once
// The VSA text file of Agilent's vector signal analysis software: the VSA
// header followed by tab-separated samples ("%e\t%e").

#include "KelvoVSATxtFile.h"

class CKelvoAgilentVSATxtFile : public CKelvoVSATxtFile {
public:
    CKelvoAgilentVSATxtFile();
};
