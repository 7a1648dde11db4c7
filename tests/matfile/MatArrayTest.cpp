// The array half of the MAT-file layer: plain objects, no library involved.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "MatFile.h"

namespace {

// Pairs each numeric class with the bytes one real element takes, so the tests can size the
// expected storage without asking the layer.
struct NumericClass {
    mxClassID id;
    std::size_t elementBytes;
};

// Holds the ten numeric classes from double to uint64. Logical and char are not listed because the
// next test shows that mxCreateNumericMatrix refuses them.
constexpr NumericClass kNumericClasses[] = {
    {mxDOUBLE_CLASS, 8}, {mxSINGLE_CLASS, 4}, {mxINT8_CLASS, 1},  {mxUINT8_CLASS, 1},  {mxINT16_CLASS, 2},
    {mxUINT16_CLASS, 2}, {mxINT32_CLASS, 4},  {mxUINT32_CLASS, 4}, {mxINT64_CLASS, 8}, {mxUINT64_CLASS, 8},
};

TEST(MatArrayTest, NumericMatrixHasItsShapeAndZeroedStorageForEveryPart)
{
    for (const NumericClass& c : kNumericClasses) {
        for (const mxComplexity complexity : {mxREAL, mxCOMPLEX}) {
            SCOPED_TRACE(testing::Message() << "class " << c.id << " complexity " << complexity);
            const matfile::ArrayPtr array(mxCreateNumericMatrix(3, 5, c.id, complexity));
            ASSERT_NE(array, nullptr);
            EXPECT_EQ(mxGetClassID(array.get()), c.id);
            EXPECT_EQ(mxIsComplex(array.get()), complexity == mxCOMPLEX);
            ASSERT_EQ(mxGetNumberOfDimensions(array.get()), 2u);
            EXPECT_EQ(mxGetDimensions(array.get())[0], 3u);
            EXPECT_EQ(mxGetDimensions(array.get())[1], 5u);
            EXPECT_EQ(mxGetNumberOfElements(array.get()), 15u);
            // Complex elements are interleaved, so the storage holds both parts of all 15.
            const std::size_t bytes = 15 * c.elementBytes * (complexity == mxCOMPLEX ? 2 : 1);
            // For example, complex int16 at 3 x 5 gives 15 * 2 * 2 = 60 bytes, and every one of
            // them must be zero.
            const auto* data = static_cast<const unsigned char*>(mxGetData(array.get()));
            ASSERT_NE(data, nullptr);
            EXPECT_EQ(std::vector<unsigned char>(data, data + bytes), std::vector<unsigned char>(bytes, 0));
        }
    }
}

TEST(MatArrayTest, NumericMatrixRefusesOtherClassesAndImpossibleSizes)
{
    for (const mxClassID id : {mxUNKNOWN_CLASS, mxCELL_CLASS, mxSTRUCT_CLASS, mxLOGICAL_CLASS, mxCHAR_CLASS,
                               mxVOID_CLASS, mxFUNCTION_CLASS}) {
        EXPECT_EQ(mxCreateNumericMatrix(2, 2, id, mxREAL), nullptr) << "class " << id;
    }
    // A complexity value other than mxREAL or mxCOMPLEX is refused rather than read as either one.
    EXPECT_EQ(mxCreateNumericMatrix(2, 2, mxDOUBLE_CLASS, static_cast<mxComplexity>(2)), nullptr);
    // max/4 rows times 3 columns times 8 bytes goes past mwSize's range, so the byte count would
    // wrap. Creation must return null instead of allocating a wrapped size.
    constexpr mwSize kHuge = std::numeric_limits<mwSize>::max() / 4;
    EXPECT_EQ(mxCreateNumericMatrix(kHuge, 3, mxDOUBLE_CLASS, mxREAL), nullptr);
    // kHuge/8 is max/32 elements of 16 bytes each, about half of mwSize's range. This size does
    // not wrap, yet creation still returns null.
    EXPECT_EQ(mxCreateNumericMatrix(kHuge / 8, 1, mxDOUBLE_CLASS, mxCOMPLEX), nullptr);
}

TEST(MatArrayTest, EmptyMatrixKeepsItsShapeWithoutStorage)
{
    // Zero rows give zero elements, so no storage exists even though two complex parts were asked
    // for. The 7 columns are still kept.
    const matfile::ArrayPtr array(mxCreateNumericMatrix(0, 7, mxSINGLE_CLASS, mxCOMPLEX));
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(mxGetNumberOfElements(array.get()), 0u);
    EXPECT_EQ(mxGetDimensions(array.get())[1], 7u);
    EXPECT_EQ(mxGetData(array.get()), nullptr);
    // With no data, mxGetScalar gives 0.0 instead of reading storage.
    EXPECT_EQ(mxGetScalar(array.get()), 0.0);
}

TEST(MatArrayTest, DoubleScalarHoldsTheValueBitForBit)
{
    // The values include -0.0 and the subnormal 2.5e-310, which == cannot tell apart from 0.0 and
    // tiny values. That is why the check compares bytes.
    for (const double value : {0.0, -0.0, 2.5e-310, -1.0e308, std::numeric_limits<double>::infinity(), 1e6}) {
        const matfile::ArrayPtr array(mxCreateDoubleScalar(value));
        ASSERT_NE(array, nullptr);
        EXPECT_EQ(mxGetClassID(array.get()), mxDOUBLE_CLASS);
        EXPECT_FALSE(mxIsComplex(array.get()));
        EXPECT_EQ(mxGetNumberOfElements(array.get()), 1u);
        double stored = 0.0;
        // memcpy reads the stored bytes without a typed access through the void data pointer.
        std::memcpy(&stored, mxGetData(array.get()), sizeof stored);
        EXPECT_EQ(std::memcmp(&stored, &value, sizeof value), 0) << value;
        const double scalar = mxGetScalar(array.get());
        EXPECT_EQ(std::memcmp(&scalar, &value, sizeof value), 0) << value;
    }
}

// Copies the value's bytes to the start of the array's data. The array needs storage of at least
// sizeof(T).
template <class T>
void StoreFirst(mxArray* array, T value)
{
    std::memcpy(mxGetData(array), &value, sizeof value);
}

TEST(MatArrayTest, ScalarIsTheFirstRealPartInEveryNumericClass)
{
    struct Case {
        mxClassID id;
        // Captureless lambdas convert to this plain pointer, so each case can store a value of its
        // own type.
        void (*store)(mxArray*);
        double expected;
    };
    const Case cases[] = {
        {mxDOUBLE_CLASS, [](mxArray* a) { StoreFirst(a, -2.75); }, -2.75},
        {mxSINGLE_CLASS, [](mxArray* a) { StoreFirst(a, 0.1f); }, static_cast<double>(0.1f)},
        {mxINT8_CLASS, [](mxArray* a) { StoreFirst<std::int8_t>(a, -128); }, -128.0},
        {mxUINT8_CLASS, [](mxArray* a) { StoreFirst<std::uint8_t>(a, 255); }, 255.0},
        {mxINT16_CLASS, [](mxArray* a) { StoreFirst<std::int16_t>(a, -32768); }, -32768.0},
        {mxUINT16_CLASS, [](mxArray* a) { StoreFirst<std::uint16_t>(a, 65535); }, 65535.0},
        {mxINT32_CLASS, [](mxArray* a) { StoreFirst<std::int32_t>(a, -2000000000); }, -2e9},
        {mxUINT32_CLASS, [](mxArray* a) { StoreFirst<std::uint32_t>(a, 4000000000u); }, 4e9},
        {mxINT64_CLASS, [](mxArray* a) { StoreFirst<std::int64_t>(a, -(std::int64_t{1} << 53)); }, -9007199254740992.0},
        {mxUINT64_CLASS, [](mxArray* a) { StoreFirst<std::uint64_t>(a, std::uint64_t{1} << 63); }, 9223372036854775808.0},
    };
    for (const Case& c : cases) {
        for (const mxComplexity complexity : {mxREAL, mxCOMPLEX}) {
            // For a complex array, the parts are interleaved, so byte 0 is still element 0's real
            // part. mxGetScalar must return that part.
            const matfile::ArrayPtr array(mxCreateNumericMatrix(2, 1, c.id, complexity));
            ASSERT_NE(array, nullptr);
            c.store(array.get());
            EXPECT_EQ(mxGetScalar(array.get()), c.expected) << "class " << c.id;
        }
    }
}

TEST(MatArrayTest, NullAndNonStructureArgumentsAreHarmless)
{
    // Destroying null must do nothing. Each getter below then gives its empty value: null, 0 or
    // mxUNKNOWN_CLASS.
    mxDestroyArray(nullptr);
    EXPECT_EQ(mxGetData(nullptr), nullptr);
    EXPECT_EQ(mxGetDimensions(nullptr), nullptr);
    EXPECT_EQ(mxGetNumberOfElements(nullptr), 0u);
    EXPECT_EQ(mxGetScalar(nullptr), 0.0);
    EXPECT_EQ(mxGetClassID(nullptr), mxUNKNOWN_CLASS);
    EXPECT_FALSE(mxIsComplex(nullptr));
    const matfile::ArrayPtr scalar(mxCreateDoubleScalar(1.0));
    // A double scalar has no fields, so looking one up gives null.
    EXPECT_EQ(mxGetField(scalar.get(), 0, "Fs"), nullptr);
    EXPECT_EQ(mxGetField(nullptr, 0, "Fs"), nullptr);
}

} // namespace
