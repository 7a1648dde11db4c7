// Runs the MATLAB reader on arbitrary MAT 7.3 file contents (MatlabReaders.h):
// its seeds are HDF5 files behind the MAT header, as libmatio writes them
// (fuzz/seeds/make_matlab_seeds.sh), so that the mutations reach libmatio's HDF5
// reader and HDF5 itself.

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "MatFileTesting.h"
#include "MatlabReaders.h"

// A child that HDF5 sends into a loop is given up after a second, so that
// the few children of one input end well within libFuzzer's time limit;
// a child reading one of these small files needs milliseconds.
extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/)
{
    matfile::testing::SetMat73BaseTime(std::chrono::seconds(1));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::RunMatlabReaders(data, size);
    return 0;
}
