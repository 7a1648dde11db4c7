// Runs the MATLAB reader on arbitrary MAT level 5 file contents
// (MatlabReaders.h).

#include <cstddef>
#include <cstdint>

#include "MatlabReaders.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::RunMatlabReaders(data, size);
    return 0;
}
