#pragma once
// Opening a MATLAB ".mat" file through the MAT-file layer, shared by the
// MATLAB reader and writer.

#include "MatFile.h"

// Opens the file in the mode ("r" to read, "w" to create or replace). False
// when the MAT-file library cannot be loaded (handle stays empty); otherwise
// true, with an empty handle when the file cannot be opened.
bool OpenMatlabFile(const char* utf8Name, const char* mode, matfile::FilePtr& handle);

// Opens the file in the mode, raising the missing-library message, the
// out-of-time message or openFailed when that fails.
matfile::FilePtr RequireMatlabFile(const char* utf8Name, const char* mode, const char* openFailed);

// Said when reading a (7.3) file takes far longer than a sound file takes.
inline constexpr const char* kMatlabReadOutOfTime =
    "The Matlab input file could not be read in time; it may be damaged.";

// Said when reading a (7.3) file needs far more memory than the data it states.
inline constexpr const char* kMatlabReadOutOfMemory =
    "The Matlab input file could not be read within the memory its data needs; it may be damaged.";
