#pragma once
// The VSA text file of Agilent's vector signal analysis software: the VSA
// header followed by tab-separated samples ("%e\t%e"). File type 10, offered
// as "Agilent VSA".

#include "KelvoVSATxtFile.h"

class CKelvoAgilentVSATxtFile : public CKelvoVSATxtFile {
public:
    CKelvoAgilentVSATxtFile();
};
