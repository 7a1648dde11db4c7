#pragma once
// The structure check of a MAT level 5 file, made before libmatio reads it.
// libmatio trusts the sizes a file states: a damaged file can make it read
// outside its buffers, loop without end, allocate far more than the file holds
// or hand back data it never read. The check walks every element of the file
// (inflating compressed variables) and accepts only files whose every size
// agrees with what it contains.

#include <cstdint>
#include <string>
#include <vector>

namespace matfile::detail {

// The top-level variable names of a file that passed the check, in file
// order, and for each the most elements any one array in it states.
struct MatFileContents {
    std::vector<std::string> names;
    std::vector<std::uint64_t> largestArrays;
};

// True when the named file is a little-endian MAT level 5 file that passes the
// check (its names are then in contents).
bool CheckMatFile(const std::string& fileName, MatFileContents& contents);

// True when the named file is a little-endian MAT 7.3 file: the MAT header
// with version 0x0200, then an HDF5 file whose superblock starts at byte 512
// (the header fills HDF5's user block). HDF5 files are read by libmatio's
// HDF5 reader, which this check does not replace.
bool IsMat73File(const std::string& fileName);

} // namespace matfile::detail
