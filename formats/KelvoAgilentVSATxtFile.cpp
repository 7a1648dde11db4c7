/*
 * Sets up the shared VSA text reader and writer for Agilent's files: the class only hands
 * kAgilentVSATxt to CKelvoVSATxtFile, so all reading and writing is done by the base, driven by
 * these switches and texts.
 */
#include "KelvoAgilentVSATxtFile.h"

namespace {

// Commas are left as they stand, so a comma-separated sample line is no
// sample line; samples are taken as they stand.
constexpr VSATxtVariant kAgilentVSATxt = {
    .setFileNameName = "CKelvoAgilentVSATxtFile::SetFileName",
    .getFileInfoName = "CKelvoAgilentVSATxtFile::GetFileInfo",
    .readHeaderName = "CKelvoAgilentVSATxtFile::ReadHeader",
    .readDataName = "CKelvoAgilentVSATxtFile::ReadData",
    .writeToFileName = "CKelvoAgilentVSATxtFile::WriteToFile",
    .commasAreBlanks = false,
    .scalesIntegerSamples = false,
    .sampleLineFormat = "%e\t%e\n",
    .headerOpenFailed = "Error opening Agilent txt file.",
    .xDeltaMissing = "The parameter \"XDelta\" was not found in the Agilent txt file.",
    .headerNotRead = "Programming error: ReadHeader() must be called before calling ReadData() for Agilent txt files.",
    .dataOpenFailed = "Error opening Agilent txt file.",
    .noData = "No valid data found in Agilent txt file.",
    .tooManySamples = "Too many samples in Agilent txt file.",
    .readFailed = "Error reading Agilent txt file.",
    .createFailed = "Error creating Agilent txt file.",
    .headerWriteFailed = "Error writing header to Agilent txt file.",
    .dataWriteFailed = "Error writing data to Agilent txt file.",
};

} // namespace

CKelvoAgilentVSATxtFile::CKelvoAgilentVSATxtFile() : CKelvoVSATxtFile(kAgilentVSATxt) {}
