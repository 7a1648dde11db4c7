// The array half of the MAT-file interface: plain objects, no library needed.

#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

#include "MatArrayData.h"
#include "MatChildProcess.h"

namespace matfile::detail {

namespace {

// Element bytes by class identifier (mxUNKNOWN_CLASS .. mxFUNCTION_CLASS).
constexpr std::array<std::size_t, 17> kElementSizes = {
    0, 0, 0, 1, 0, 0, // unknown, cell, struct, logical, char, void
    8, 4,             // double, single
    1, 1, 2, 2,       // int8, uint8, int16, uint16
    4, 4, 8, 8,       // int32, uint32, int64, uint64
    0,                // function
};

// memcpy reads the first element whatever the data's alignment.
template <class T>
double FirstAsDouble(const unsigned char* data)
{
    T value;
    std::memcpy(&value, data, sizeof(T));
    return static_cast<double>(value);
}

} // namespace

std::size_t ElementSize(mxClassID classId)
{
    const auto index = static_cast<std::size_t>(classId);
    // Identifiers outside the table have size 0, as do classes that hold no element bytes, such as
    // cell and struct.
    return index < kElementSizes.size() ? kElementSizes[index] : 0;
}

bool IsNumericClass(mxClassID classId) { return classId >= mxDOUBLE_CLASS && classId <= mxUINT64_CLASS; }

bool CountElements(const std::vector<mwSize>& dims, std::size_t& count)
{
    std::size_t product = 1;
    for (const mwSize d : dims) {
        // Checked before multiplying so the product never wraps; a zero dimension makes the count
        // 0 and is never divided by.
        if (d != 0 && product > std::numeric_limits<std::size_t>::max() / d) {
            return false;
        }
        product *= d;
    }
    // Example: dims {2, 3, 4} give 24; dims {5, 0} give 0.
    count = product;
    return true;
}

namespace {

LargeDataAllocator g_largeDataAllocator = nullptr;

} // namespace

void SetLargeDataAllocator(LargeDataAllocator allocator) { g_largeDataAllocator = allocator; }

RawBuffer AllocateData(std::size_t bytes)
{
    // Only blocks of at least kLargeDataBytes go to the installed allocator; when it returns
    // nothing, the ordinary allocation below is used.
    if (g_largeDataAllocator != nullptr && bytes >= kLargeDataBytes) {
        if (RawBuffer shared = g_largeDataAllocator(bytes)) {
            return shared;
        }
    }
    // calloc leaves new element data zeroed.
    RawBuffer data(static_cast<unsigned char*>(std::calloc(bytes, 1)));
    if (!data) {
        NoteChildOutOfMemory();
    }
    return data;
}

std::unique_ptr<mxArray> NewArray(mxClassID classId, bool complex, std::vector<mwSize> dims)
{
    std::size_t numel = 0;
    // Arrays need at least two dimensions.
    if (dims.size() < 2 || !CountElements(dims, numel)) {
        return nullptr;
    }
    // A complex array holds two parts per element.
    const std::size_t parts = complex ? 2 : 1;
    const std::size_t elementBytes = ElementSize(classId) * parts;
    constexpr auto kMaxBytes = static_cast<std::size_t>(std::numeric_limits<std::ptrdiff_t>::max());
    // Example: a complex double array of 3 elements has elementBytes 16 and needs 48 bytes; sizes
    // beyond the ptrdiff_t maximum are rejected before multiplying.
    if (elementBytes != 0 && numel > kMaxBytes / elementBytes) {
        return nullptr;
    }
    auto array = std::make_unique<mxArray>();
    array->classId = classId;
    array->complex = complex;
    array->dims = std::move(dims);
    array->numel = numel;
    // Empty arrays and classes of size 0 get no data buffer, so data stays empty.
    if (numel != 0 && elementBytes != 0) {
        array->data = AllocateData(numel * elementBytes);
        if (!array->data) {
            return nullptr;
        }
    }
    return array;
}

} // namespace matfile::detail

using namespace matfile::detail;

mxArray* mxCreateDoubleScalar(double value)
{
    std::unique_ptr<mxArray> array = NewArray(mxDOUBLE_CLASS, false, {1, 1});
    if (array) {
        // Leaves the result null when NewArray failed; release then returns nullptr.
        std::memcpy(array->data.get(), &value, sizeof value);
    }
    return array.release();
}

mxArray* mxCreateNumericMatrix(mwSize m, mwSize n, mxClassID classId, mxComplexity complexity)
{
    // Only numeric classes and the two known complexity values are accepted.
    if (!IsNumericClass(classId) || (complexity != mxREAL && complexity != mxCOMPLEX)) {
        return nullptr;
    }
    return NewArray(classId, complexity == mxCOMPLEX, {m, n}).release();
}

// Taking ownership deletes the array and everything it owns; a null array does nothing.
void mxDestroyArray(mxArray* array) { std::unique_ptr<mxArray> owned(array); }

void* mxGetData(const mxArray* array) { return array ? array->data.get() : nullptr; }

const mwSize* mxGetDimensions(const mxArray* array) { return array ? array->dims.data() : nullptr; }

mwSize mxGetNumberOfDimensions(const mxArray* array) { return array ? array->dims.size() : 0; }

std::size_t mxGetNumberOfElements(const mxArray* array) { return array ? array->numel : 0; }

mxArray* mxGetField(const mxArray* array, mwIndex index, const char* fieldName)
{
    // Only struct arrays have fields, and the element index must be below numel.
    if (array == nullptr || fieldName == nullptr || array->classId != mxSTRUCT_CLASS || index >= array->numel) {
        return nullptr;
    }
    const std::size_t fieldCount = array->fieldNames.size();
    for (std::size_t f = 0; f < fieldCount; ++f) {
        if (array->fieldNames[f] == fieldName) {
            // Values are stored element by element, all fields of one element together: with 2
            // fields, element 1's first field is at slot 2.
            return array->fieldValues[index * fieldCount + f].get();
        }
    }
    return nullptr;
}

double mxGetScalar(const mxArray* array)
{
    if (array == nullptr || !array->data) {
        return 0.0;
    }
    // Only the first stored element is read and converted to double.
    const unsigned char* first = array->data.get();
    switch (array->classId) {
    case mxDOUBLE_CLASS:
        return FirstAsDouble<double>(first);
    case mxSINGLE_CLASS:
        return FirstAsDouble<float>(first);
    case mxLOGICAL_CLASS:
    case mxUINT8_CLASS:
        // Logical elements are read as single bytes, like uint8.
        return FirstAsDouble<std::uint8_t>(first);
    case mxINT8_CLASS:
        return FirstAsDouble<std::int8_t>(first);
    case mxINT16_CLASS:
        return FirstAsDouble<std::int16_t>(first);
    case mxUINT16_CLASS:
        return FirstAsDouble<std::uint16_t>(first);
    case mxINT32_CLASS:
        return FirstAsDouble<std::int32_t>(first);
    case mxUINT32_CLASS:
        return FirstAsDouble<std::uint32_t>(first);
    case mxINT64_CLASS:
        return FirstAsDouble<std::int64_t>(first);
    case mxUINT64_CLASS:
        return FirstAsDouble<std::uint64_t>(first);
    default:
        // Classes without numeric data give 0.
        return 0.0;
    }
}

mxClassID mxGetClassID(const mxArray* array) { return array ? array->classId : mxUNKNOWN_CLASS; }

bool mxIsComplex(const mxArray* array) { return array != nullptr && array->complex; }
