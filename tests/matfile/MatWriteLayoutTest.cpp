// The variables the layer writes itself are laid out byte for byte as
// libmatio lays out the same arrays, so files stay what MATLAB, scipy and
// earlier versions of the program read. libmatio is linked directly here to
// write the reference files.

#include <gtest/gtest.h>
#include <matio.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "MatArrayData.h"
#include "MatFile.h"
#include "TempFiles.h"

namespace {

struct Case {
    mxClassID classId;
    bool complex;
    std::vector<mwSize> dims;
};

// libmatio's class and data type of each numeric class, by mxClassID - mxDOUBLE_CLASS.
constexpr matio_classes kClasses[] = {MAT_C_DOUBLE, MAT_C_SINGLE, MAT_C_INT8,  MAT_C_UINT8,  MAT_C_INT16,
                                      MAT_C_UINT16, MAT_C_INT32,  MAT_C_UINT32, MAT_C_INT64, MAT_C_UINT64};
constexpr matio_types kTypes[] = {MAT_T_DOUBLE, MAT_T_SINGLE, MAT_T_INT8,  MAT_T_UINT8,  MAT_T_INT16,
                                  MAT_T_UINT16, MAT_T_INT32,  MAT_T_UINT32, MAT_T_INT64, MAT_T_UINT64};
constexpr std::size_t kSizes[] = {8, 4, 1, 1, 2, 2, 4, 4, 8, 8};

// Every numeric class, real and complex, in shapes whose parts need padding
// or none, empty ones and one of three dimensions; names of 1 to 9
// characters (up to 4 they sit in their tag).
std::vector<Case> Cases()
{
    const std::vector<std::vector<mwSize>> shapes = {{1, 1}, {3, 1}, {1, 5}, {2, 3}, {0, 0}, {0, 4}, {2, 1, 3}};
    std::vector<Case> cases;
    for (int id = mxDOUBLE_CLASS; id <= mxUINT64_CLASS; ++id) {
        for (const bool complex : {false, true}) {
            for (const auto& dims : shapes) {
                cases.push_back({static_cast<mxClassID>(id), complex, dims});
            }
        }
    }
    return cases;
}

std::string NameOf(std::size_t index)
{
    const std::string letters = "abcdefghi";
    return letters.substr(0, 1 + index % 9) + std::to_string(index);
}

struct Filled {
    matfile::ArrayPtr array;
    std::vector<unsigned char> interleaved;
};

Filled MakeArray(const Case& c, std::mt19937& random)
{
    std::size_t numel = 1;
    for (const mwSize d : c.dims) {
        numel *= d;
    }
    // mxCreateNumericMatrix makes two-dimensional arrays; a third dimension
    // is given by reshaping the data of an n x 1 array.
    Filled f;
    f.array.reset(mxCreateNumericMatrix(c.dims[0], numel == 0 ? 0 : numel / c.dims[0], c.classId,
                                        c.complex ? mxCOMPLEX : mxREAL));
    const std::size_t bytes = numel * kSizes[c.classId - mxDOUBLE_CLASS] * (c.complex ? 2 : 1);
    f.interleaved.resize(bytes);
    for (unsigned char& b : f.interleaved) {
        b = static_cast<unsigned char>(random());
    }
    if (bytes != 0) {
        std::memcpy(mxGetData(f.array.get()), f.interleaved.data(), bytes);
    }
    return f;
}

// The same array through libmatio, its complex data split into two parts.
void WriteWithLibmatio(mat_t* mat, const std::string& name, const Case& c, const std::vector<unsigned char>& data)
{
    const std::size_t index = c.classId - mxDOUBLE_CLASS;
    const std::size_t size = kSizes[index];
    const std::size_t numel = data.size() / size / (c.complex ? 2 : 1);
    std::vector<unsigned char> re(numel * size);
    std::vector<unsigned char> im(numel * size);
    mat_complex_split_t split{nullptr, nullptr};
    void* payload = numel == 0 ? nullptr : const_cast<unsigned char*>(data.data());
    if (c.complex) {
        for (std::size_t k = 0; k < numel; ++k) {
            std::memcpy(&re[k * size], &data[2 * k * size], size);
            std::memcpy(&im[k * size], &data[(2 * k + 1) * size], size);
        }
        if (numel != 0) {
            split = {re.data(), im.data()};
        }
        payload = &split;
    }
    std::vector<std::size_t> dims(c.dims.begin(), c.dims.end());
    matvar_t* var = Mat_VarCreate(name.c_str(), kClasses[index], kTypes[index], static_cast<int>(dims.size()),
                                  dims.data(), payload, MAT_F_DONT_COPY_DATA | (c.complex ? MAT_F_COMPLEX : 0));
    ASSERT_NE(var, nullptr) << name;
    EXPECT_EQ(Mat_VarWrite(mat, var, MAT_COMPRESSION_NONE), 0) << name;
    Mat_VarFree(var);
}

TEST(MatWriteLayoutTest, VariablesMatchLibmatioByteForByte)
{
    const test::TempDir dir;
    const std::string ours = (dir / "ours.mat").string();
    const std::string reference = (dir / "libmatio.mat").string();
    const std::vector<Case> cases = Cases();
    std::mt19937 random(11);

    MATFile* file = matOpen(ours.c_str(), "w");
    ASSERT_NE(file, nullptr);
    mat_t* mat = Mat_CreateVer(reference.c_str(), nullptr, MAT_FT_MAT5);
    ASSERT_NE(mat, nullptr);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const std::string name = NameOf(i);
        Filled f = MakeArray(c, random);
        ASSERT_NE(f.array, nullptr) << name;
        // The third dimension of a reshaped array.
        f.array->dims = c.dims;
        EXPECT_EQ(matPutVariable(file, name.c_str(), f.array.get()), 0) << name;
        WriteWithLibmatio(mat, name, c, f.interleaved);
    }
    EXPECT_EQ(matClose(file), 0);
    Mat_Close(mat);

    // The 116 bytes of header text carry the time of writing; the rest of
    // the header and every variable must be the same.
    const std::string got = test::ReadAll(ours);
    const std::string want = test::ReadAll(reference);
    ASSERT_GT(want.size(), 128u);
    ASSERT_EQ(got.size(), want.size());
    EXPECT_EQ(got.substr(0, 20), want.substr(0, 20));
    for (std::size_t at = 116; at < want.size(); ++at) {
        ASSERT_EQ(got[at], want[at]) << "first difference at byte " << at;
    }
}

} // namespace
