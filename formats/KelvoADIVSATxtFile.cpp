/*
 * Sets up the shared VSA text reader and writer for ADI's files: the class is only
 * CKelvoVSATxtFile constructed with the kADIVSATxt settings, so all reading and writing is done by
 * the base, driven by these switches and texts.
 */
#include "KelvoADIVSATxtFile.h"

namespace {

constexpr VSATxtVariant kADIVSATxt = {
    .setFileNameName = "CKelvoADIVSATxtFile::SetFileName",
    .getFileInfoName = "CKelvoADIVSATxtFile::GetFileInfo",
    .readHeaderName = "CKelvoADIVSATxtFile::ReadHeader",
    .readDataName = "CKelvoADIVSATxtFile::ReadData",
    .writeToFileName = "CKelvoADIVSATxtFile::WriteToFile",
    .commasAreBlanks = true,
    .scalesIntegerSamples = true,
    .sampleLineFormat = "%e,%e\n",
    .headerOpenFailed = "Error opening ADI txt file.",
    .xDeltaMissing = "The parameter \"XDelta\" was not found in the ADI VSA txt file.",
    .headerNotRead = "Programming error: ReadHeader() must be called before calling ReadData() for ADI VSA txt files.",
    .dataOpenFailed = "Error opening ADI VSA txt file.",
    .noData = "No valid data found in ADI VSA txt file.",
    .tooManySamples = "Too many samples in ADI VSA txt file.",
    .readFailed = "Error reading ADI VSA txt file.",
    .createFailed = "Error creating ADI VSA txt file.",
    .headerWriteFailed = "Error writing header to ADI VSA txt file.",
    .dataWriteFailed = "Error writing data to ADI VSA txt file.",
};

} // namespace

// The settings are a constant of static storage duration, so they outlive every object.
CKelvoADIVSATxtFile::CKelvoADIVSATxtFile() : CKelvoVSATxtFile(kADIVSATxt) {}
