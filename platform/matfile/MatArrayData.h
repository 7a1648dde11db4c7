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

// Releases element data: with free, or with the release function of the
// memory it lies in (a mapping of memory shared with a child process).
struct DataDeleter {
    void (*release)(void* data, std::size_t bytes) = nullptr;
    std::size_t bytes = 0;
    void operator()(void* p) const noexcept
    {
        if (release != nullptr) {
            release(p, bytes);
        } else {
            std::free(p);
        }
    }
};
// Element data, from calloc (large buffers report failure as a null result
// rather than through the process's new handler) or mapped shared memory.
using RawBuffer = std::unique_ptr<unsigned char[], DataDeleter>;

// Zero-filled element data of that many bytes; null when it cannot be had.
// Large data comes from the allocator set with SetLargeDataAllocator where
// there is one (in a child that reads a 7.3 file: memory its parent maps).
RawBuffer AllocateData(std::size_t bytes);

// The data of at least this many bytes that AllocateData takes from the
// large-data allocator.
constexpr std::size_t kLargeDataBytes = 1024 * 1024;

// Zero-filled memory of that many bytes, or null (then AllocateData takes it
// from calloc). Set only in a child process, which has one thread.
using LargeDataAllocator = RawBuffer (*)(std::size_t bytes);
void SetLargeDataAllocator(LargeDataAllocator allocator);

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
