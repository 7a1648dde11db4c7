// Runs the MATLAB reader on arbitrary MAT 7.3 file contents (MatlabReaders.h):
// its seeds are HDF5 files behind the MAT header, as libmatio writes them
// (fuzz/seeds/make_matlab_seeds.sh), so that the mutations reach libmatio's HDF5
// reader and HDF5 itself.

#include <cstddef>
#include <cstdint>

#include "MatlabReaders.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::RunMatlabReaders(data, size);
    return 0;
}
