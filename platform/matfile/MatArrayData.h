#pragma once
// The inside of an mxArray, shared by the array functions and the file
// functions that build arrays from what libmatio reads.

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "MatFile.h"

namespace matfile::detail {

struct FreeDeleter {
    void operator()(void* p) const noexcept { std::free(p); }
};
// Element data, from malloc/calloc: large buffers report failure as a null
// result rather than through the process's new handler.
using RawBuffer = std::unique_ptr<unsigned char[], FreeDeleter>;

// Bytes of one element (of each part of a complex element) of a class that
// keeps element data; 0 for the other classes.
std::size_t ElementSize(mxClassID classId);

// double, single and the eight integer classes.
bool IsNumericClass(mxClassID classId);

// The product of the sizes; false when it does not fit in size_t.
bool CountElements(const std::vector<mwSize>& dims, std::size_t& count);

} // namespace matfile::detail

struct mxArray {
    mxClassID classId = mxUNKNOWN_CLASS;
    bool complex = false;
    std::vector<mwSize> dims{0, 0};
    std::size_t numel = 0;
    // numel elements of ElementSize(classId) bytes, complex ones interleaved;
    // null when the array has no elements or its class keeps no data.
    matfile::detail::RawBuffer data;
    // Structure arrays: the field names, and for each element one value per
    // field (element 0's values first).
    std::vector<std::string> fieldNames;
    std::vector<std::unique_ptr<mxArray>> fieldValues;
};

namespace matfile::detail {

// A new array of that class, shape and complexity; its data (for classes that
// keep data) zero filled. Null when the size overflows or the data cannot be
// allocated.
std::unique_ptr<mxArray> NewArray(mxClassID classId, bool complex, std::vector<mwSize> dims);

} // namespace matfile::detail
