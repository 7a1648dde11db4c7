// The file half of the MAT-file layer, over libmatio, against files written by
// scipy (tests/data/mat/make_fixtures.py), h5py and hdf5storage
// (make_hdf5_fixtures.py) and by the layer itself.

#include <gtest/gtest.h>

#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

#include "ChildProcesses.h"
#include "MatArrayData.h"
#include "MatFile.h"
#include "MatFileTesting.h"
#include "MatTestSupport.h"
#include "MatioWriter.h"
#include "Sanitizers.h"
#include "TempFiles.h"

namespace {

std::string Fixture(const std::string& name) { return std::string(KELVO_TEST_DATA_DIR) + "/mat/" + name; }

matfile::FilePtr Open(const std::string& name, const char* mode, MatOpenStatus& status)
{
    return matfile::FilePtr(matOpen(name.c_str(), mode, status));
}

matfile::FilePtr OpenForReading(const std::string& name)
{
    MatOpenStatus status = MatOpenStatus::Opened;
    matfile::FilePtr file = Open(name, "r", status);
    EXPECT_EQ(status, file ? MatOpenStatus::Opened : MatOpenStatus::CannotOpen);
    return file;
}

template <class T>
std::vector<T> Elements(const mxArray* array, std::size_t count)
{
    const auto* data = static_cast<const T*>(mxGetData(array));
    return data ? std::vector<T>(data, data + count) : std::vector<T>();
}

class MatFileClassesTest : public testing::TestWithParam<const char*> {};

// scipy stores [[3, 5], [7, 9]] in every numeric class, complex [3+4i, -1-2i],
// a logical, a string, a cell and a nested structure.
TEST_P(MatFileClassesTest, ReadsWhatScipyWroteInEveryClass)
{
    const matfile::FilePtr file = OpenForReading(Fixture(GetParam()));
    ASSERT_NE(file, nullptr);

    const std::pair<const char*, mxClassID> numeric[] = {
        {"r_float64", mxDOUBLE_CLASS}, {"r_float32", mxSINGLE_CLASS}, {"r_int8", mxINT8_CLASS},
        {"r_uint8", mxUINT8_CLASS},    {"r_int16", mxINT16_CLASS},    {"r_uint16", mxUINT16_CLASS},
        {"r_int32", mxINT32_CLASS},    {"r_uint32", mxUINT32_CLASS},  {"r_int64", mxINT64_CLASS},
        {"r_uint64", mxUINT64_CLASS},
    };
    for (const auto& [name, classId] : numeric) {
        SCOPED_TRACE(name);
        const matfile::ArrayPtr array(matGetVariable(file.get(), name));
        ASSERT_NE(array, nullptr);
        EXPECT_EQ(mxGetClassID(array.get()), classId);
        EXPECT_FALSE(mxIsComplex(array.get()));
        ASSERT_EQ(mxGetNumberOfElements(array.get()), 4u);
        EXPECT_EQ(mxGetScalar(array.get()), 3.0);
    }
    // Column-major order, as MATLAB keeps its arrays.
    const matfile::ArrayPtr int16s(matGetVariable(file.get(), "r_int16"));
    EXPECT_EQ(Elements<std::int16_t>(int16s.get(), 4), (std::vector<std::int16_t>{3, 7, 5, 9}));

    const matfile::ArrayPtr c64(matGetVariable(file.get(), "c_float64"));
    ASSERT_NE(c64, nullptr);
    EXPECT_EQ(mxGetClassID(c64.get()), mxDOUBLE_CLASS);
    EXPECT_TRUE(mxIsComplex(c64.get()));
    EXPECT_EQ(Elements<double>(c64.get(), 4), (std::vector<double>{3, 4, -1, -2}));
    const matfile::ArrayPtr c32(matGetVariable(file.get(), "c_float32"));
    ASSERT_NE(c32, nullptr);
    EXPECT_EQ(mxGetClassID(c32.get()), mxSINGLE_CLASS);
    EXPECT_EQ(Elements<float>(c32.get(), 4), (std::vector<float>{3, 4, -1, -2}));

    const matfile::ArrayPtr logical(matGetVariable(file.get(), "logical"));
    ASSERT_NE(logical, nullptr);
    EXPECT_EQ(mxGetClassID(logical.get()), mxLOGICAL_CLASS);
    EXPECT_EQ(Elements<std::uint8_t>(logical.get(), 3), (std::vector<std::uint8_t>{1, 0, 1}));

    // Character and cell arrays keep their class and size only.
    const matfile::ArrayPtr text(matGetVariable(file.get(), "text"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(mxGetClassID(text.get()), mxCHAR_CLASS);
    EXPECT_EQ(mxGetNumberOfElements(text.get()), 5u);
    EXPECT_EQ(mxGetData(text.get()), nullptr);
    const matfile::ArrayPtr cells(matGetVariable(file.get(), "cells"));
    ASSERT_NE(cells, nullptr);
    EXPECT_EQ(mxGetClassID(cells.get()), mxCELL_CLASS);
    EXPECT_EQ(mxGetNumberOfElements(cells.get()), 2u);

    const matfile::ArrayPtr nested(matGetVariable(file.get(), "nested"));
    ASSERT_NE(nested, nullptr);
    EXPECT_EQ(mxGetClassID(nested.get()), mxSTRUCT_CLASS);
    const mxArray* inner = mxGetField(nested.get(), 0, "inner");
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(mxGetScalar(mxGetField(inner, 0, "value")), 42.0);
    const mxArray* empty = mxGetField(nested.get(), 0, "empty");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(mxGetNumberOfElements(empty), 0u);
    EXPECT_EQ(mxGetField(nested.get(), 0, "absent"), nullptr);
    EXPECT_EQ(mxGetField(nested.get(), 1, "inner"), nullptr);

    EXPECT_EQ(matGetVariable(file.get(), "absent"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(PlainAndCompressed, MatFileClassesTest,
                         testing::Values("classes.mat", "classes_compressed.mat"));

TEST(MatFileTest, EveryNumericClassRoundTripsBitForBit)
{
    const test::TempDir dir;
    const std::string name = (dir / "round.mat").string();
    std::mt19937 random(7);
    struct Written {
        std::string name;
        mxClassID classId;
        bool complex;
        std::vector<unsigned char> bytes;
    };
    std::vector<Written> written;
    {
        MatOpenStatus status;
        matfile::FilePtr file = Open(name, "w", status);
        ASSERT_NE(file, nullptr);
        for (int id = mxDOUBLE_CLASS; id <= mxUINT64_CLASS; ++id) {
            for (const mxComplexity complexity : {mxREAL, mxCOMPLEX}) {
                const auto classId = static_cast<mxClassID>(id);
                const matfile::ArrayPtr array(mxCreateNumericMatrix(3, 4, classId, complexity));
                ASSERT_NE(array, nullptr);
                // Element bytes of double, single, int8, uint8, ... uint64.
                constexpr std::size_t kSizes[] = {8, 4, 1, 1, 2, 2, 4, 4, 8, 8};
                const std::size_t size = kSizes[id - mxDOUBLE_CLASS];
                std::vector<unsigned char> bytes(12 * size * (complexity == mxCOMPLEX ? 2 : 1));
                for (unsigned char& b : bytes) {
                    b = static_cast<unsigned char>(random());
                }
                std::memcpy(mxGetData(array.get()), bytes.data(), bytes.size());
                std::string variable = "v";
                variable += std::to_string(id);
                variable += complexity == mxCOMPLEX ? 'c' : 'r';
                Written w{variable, classId, complexity == mxCOMPLEX, bytes};
                ASSERT_EQ(matPutVariable(file.get(), w.name.c_str(), array.get()), 0) << w.name;
                written.push_back(std::move(w));
            }
        }
        ASSERT_EQ(matClose(file.release()), 0);
    }
    const matfile::FilePtr file = OpenForReading(name);
    ASSERT_NE(file, nullptr);
    for (const Written& w : written) {
        SCOPED_TRACE(w.name);
        const matfile::ArrayPtr array(matGetVariable(file.get(), w.name.c_str()));
        ASSERT_NE(array, nullptr);
        EXPECT_EQ(mxGetClassID(array.get()), w.classId);
        EXPECT_EQ(mxIsComplex(array.get()), w.complex);
        EXPECT_EQ(mxGetDimensions(array.get())[0], 3u);
        EXPECT_EQ(mxGetDimensions(array.get())[1], 4u);
        EXPECT_EQ(Elements<unsigned char>(array.get(), w.bytes.size()), w.bytes);
    }
}

TEST(MatFileTest, RefusesFilesItCannotReadSafely)
{
    const test::TempDir dir;
    const std::string wave = test::ReadAll(Fixture("wave.mat"));
    auto variant = [&](const std::string& name, std::string bytes) {
        const std::string path = (dir / name).string();
        test::WriteAll(path, bytes);
        return path;
    };
    std::string bigEndian = wave;
    bigEndian[126] = 'M';
    bigEndian[127] = 'I';
    std::string level73 = wave;
    level73[124] = 0x00;
    level73[125] = 0x02;
    std::string trailing = wave + std::string(8, '\0');
    const std::string cases[] = {
        (dir / "absent.mat").string(),
        dir.path().string(),
        Fixture("level4.mat"),
        Fixture("damaged_dims.mat"),
        Fixture("damaged_dims_compressed.mat"),
        variant("empty.mat", ""),
        variant("text.mat", "KelvoFileFormat = 1\n"),
        variant("header_only.mat", wave.substr(0, 100)),
        variant("big_endian.mat", bigEndian),
        variant("level73.mat", level73),
        variant("trailing.mat", trailing),
    };
    for (const std::string& path : cases) {
        MatOpenStatus status = MatOpenStatus::Opened;
        EXPECT_EQ(Open(path, "r", status), nullptr) << path;
        EXPECT_EQ(status, MatOpenStatus::CannotOpen) << path;
    }
}

// Every cut through the single variable of a file leaves it unreadable; none
// may reach libmatio, which would read past the end or deliver zeros.
TEST(MatFileTest, RefusesEveryTruncationOfAVariable)
{
    const test::TempDir dir;
    const std::string path = (dir / "cut.mat").string();
    for (const char* fixture : {"wave.mat", "wave_compressed.mat"}) {
        const std::string bytes = test::ReadAll(Fixture(fixture));
        // Densely through the tags at the front, sparsely through the data.
        for (std::size_t size = 128 + 1; size < bytes.size(); size += size < 512 ? 7 : 509) {
            test::WriteAll(path, bytes.substr(0, size));
            EXPECT_EQ(matOpen(path.c_str(), "r"), nullptr) << fixture << " cut to " << size;
        }
    }
}

// Without the structure check, the truncated compressed variable reaches
// libmatio, which fills the missing part with zeros and only logs a warning:
// the layer turns that warning into a failed read.
TEST(MatFileTest, ReadThatLibmatioOnlyWarnsAboutFails)
{
    const test::TempDir dir;
    const std::string path = (dir / "cut.mat").string();
    const std::string bytes = test::ReadAll(Fixture("wave_compressed.mat"));
    test::WriteAll(path, bytes.substr(0, bytes.size() - 10));
    matfile::testing::SetStructureCheck(false);
    const matfile::FilePtr cut(matOpen(path.c_str(), "r"));
    const matfile::FilePtr intact(matOpen(Fixture("wave_compressed.mat").c_str(), "r"));
    matfile::testing::SetStructureCheck(true);
    ASSERT_NE(cut, nullptr);
    ASSERT_NE(intact, nullptr);
    EXPECT_EQ(matGetVariable(cut.get(), "waveStruct"), nullptr);
    const matfile::ArrayPtr whole(matGetVariable(intact.get(), "waveStruct"));
    EXPECT_NE(whole, nullptr);
}

// MAT 7.3 files are HDF5 files behind the MAT header; libmatio writes them.
class MatFile73Test : public testing::Test {
protected:
    // "c": complex double 3 x 4 (element k: k + 0.5, -k), "s": single 1 x 3,
    // "nested": a structure holding "Fs" 2e6 and an inner structure.
    std::string WriteSample(bool compressed)
    {
        test::MatioValue complex;
        complex.name = "c";
        complex.dims = {3, 4};
        for (int k = 0; k < 12; ++k) {
            complex.real.push_back(k + 0.5);
            complex.imag.push_back(-k);
        }
        test::MatioValue single;
        single.name = "s";
        single.classId = MAT_C_SINGLE;
        single.dims = {1, 3};
        single.real = {1.5, -2.5, 3.25};
        test::MatioValue fs;
        fs.name = "Fs";
        fs.real = {2e6};
        test::MatioValue inner;
        inner.name = "inner";
        inner.classId = MAT_C_STRUCT;
        inner.fields = {fs};
        test::MatioValue nested;
        nested.name = "nested";
        nested.classId = MAT_C_STRUCT;
        nested.fields = {fs, inner};
        const std::string path = (dir / (compressed ? "z73.mat" : "p73.mat")).string();
        EXPECT_TRUE(test::WriteWithMatio(path, MAT_FT_MAT73, {complex, single, nested}, compressed));
        return path;
    }
    test::TempDir dir;
};

TEST_F(MatFile73Test, ReadsWhatLibmatioWrote)
{
    for (const bool compressed : {false, true}) {
        SCOPED_TRACE(compressed ? "compressed" : "plain");
        matfile::FilePtr file = OpenForReading(WriteSample(compressed));
        ASSERT_NE(file, nullptr);
        const matfile::ArrayPtr c(matGetVariable(file.get(), "c"));
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(mxGetClassID(c.get()), mxDOUBLE_CLASS);
        EXPECT_TRUE(mxIsComplex(c.get()));
        EXPECT_EQ(mxGetDimensions(c.get())[0], 3u);
        EXPECT_EQ(mxGetDimensions(c.get())[1], 4u);
        std::vector<double> interleaved;
        for (int k = 0; k < 12; ++k) {
            interleaved.insert(interleaved.end(), {k + 0.5, -static_cast<double>(k)});
        }
        EXPECT_EQ(Elements<double>(c.get(), 24), interleaved);

        const matfile::ArrayPtr s(matGetVariable(file.get(), "s"));
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(mxGetClassID(s.get()), mxSINGLE_CLASS);
        EXPECT_EQ(mxGetNumberOfElements(s.get()), 3u);
        EXPECT_EQ(Elements<float>(s.get(), 3), (std::vector<float>{1.5f, -2.5f, 3.25f}));

        const matfile::ArrayPtr nested(matGetVariable(file.get(), "nested"));
        ASSERT_NE(nested, nullptr);
        EXPECT_EQ(mxGetScalar(mxGetField(nested.get(), 0, "Fs")), 2e6);
        EXPECT_EQ(mxGetScalar(mxGetField(mxGetField(nested.get(), 0, "inner"), 0, "Fs")), 2e6);
        EXPECT_EQ(matGetVariable(file.get(), "absent"), nullptr);
        EXPECT_EQ(matClose(file.release()), 0);
    }
}

// Every cut of the 7.3 file's bytes, written to cutPath, is refused at the
// open or gives none of the variables: HDF5 finds the file shorter than its
// superblock says.
void ExpectEveryCutRefused(const std::string& bytes, const std::string& cutPath,
                           const std::vector<const char*>& variables)
{
    for (std::size_t size = 0; size < bytes.size(); size += size < 1024 ? 13 : 97) {
        SCOPED_TRACE(size);
        test::WriteAll(cutPath, bytes.substr(0, size));
        MatOpenStatus status = MatOpenStatus::Opened;
        const matfile::FilePtr file = Open(cutPath, "r", status);
        if (file) {
            for (const char* name : variables) {
                EXPECT_EQ(matGetVariable(file.get(), name), nullptr) << name;
            }
        } else {
            EXPECT_EQ(status, MatOpenStatus::CannotOpen);
        }
    }
}

// Six elements of one part of a complex array, as bytes: the real part
// counts up, the imaginary part down (or from 100 in an unsigned class).
template <class T>
std::vector<unsigned char> PartBytes(bool imaginary)
{
    std::vector<unsigned char> bytes;
    for (int k = 0; k < 6; ++k) {
        const int value = !imaginary ? 7 * k + 1 : std::is_signed_v<T> ? -(k + 2) : k + 100;
        const T element = static_cast<T>(value);
        const auto* p = reinterpret_cast<const unsigned char*>(&element);
        bytes.insert(bytes.end(), p, p + sizeof element);
    }
    return bytes;
}

// Every numeric class, real and complex, and a logical array, as libmatio
// writes them in a 7.3 file (plain and compressed), arrive element for
// element; so do an empty array, a structure array, and a structure that
// holds a cell array (of which the class and size are kept).
TEST_F(MatFile73Test, ReadsEveryClassLibmatioWrites)
{
    struct ClassCase {
        matio_classes matioClass;
        matio_types type;
        mxClassID classId;
        std::size_t size;
        std::vector<unsigned char> (*part)(bool imaginary);
    };
    const ClassCase cases[] = {
        {MAT_C_DOUBLE, MAT_T_DOUBLE, mxDOUBLE_CLASS, 8, &PartBytes<double>},
        {MAT_C_SINGLE, MAT_T_SINGLE, mxSINGLE_CLASS, 4, &PartBytes<float>},
        {MAT_C_INT8, MAT_T_INT8, mxINT8_CLASS, 1, &PartBytes<std::int8_t>},
        {MAT_C_UINT8, MAT_T_UINT8, mxUINT8_CLASS, 1, &PartBytes<std::uint8_t>},
        {MAT_C_INT16, MAT_T_INT16, mxINT16_CLASS, 2, &PartBytes<std::int16_t>},
        {MAT_C_UINT16, MAT_T_UINT16, mxUINT16_CLASS, 2, &PartBytes<std::uint16_t>},
        {MAT_C_INT32, MAT_T_INT32, mxINT32_CLASS, 4, &PartBytes<std::int32_t>},
        {MAT_C_UINT32, MAT_T_UINT32, mxUINT32_CLASS, 4, &PartBytes<std::uint32_t>},
        {MAT_C_INT64, MAT_T_INT64, mxINT64_CLASS, 8, &PartBytes<std::int64_t>},
        {MAT_C_UINT64, MAT_T_UINT64, mxUINT64_CLASS, 8, &PartBytes<std::uint64_t>},
    };
    std::size_t dims[] = {2, 3};
    for (const bool compressed : {false, true}) {
        SCOPED_TRACE(compressed ? "compressed" : "plain");
        const std::string path = (dir / "classes.mat").string();
        std::filesystem::remove(path);
        mat_t* mat = Mat_CreateVer(path.c_str(), nullptr, MAT_FT_MAT73);
        ASSERT_NE(mat, nullptr);
        const auto write = [&](matvar_t* var) {
            EXPECT_NE(var, nullptr);
            EXPECT_EQ(Mat_VarWrite(mat, var, compressed ? MAT_COMPRESSION_ZLIB : MAT_COMPRESSION_NONE), 0);
            Mat_VarFree(var);
        };
        for (std::size_t c = 0; c < std::size(cases); ++c) {
            std::vector<unsigned char> re = cases[c].part(false);
            std::vector<unsigned char> im = cases[c].part(true);
            mat_complex_split_t parts{re.data(), im.data()};
            write(Mat_VarCreate(("real" + std::to_string(c)).c_str(), cases[c].matioClass, cases[c].type, 2, dims,
                                re.data(), 0));
            write(Mat_VarCreate(("complex" + std::to_string(c)).c_str(), cases[c].matioClass, cases[c].type, 2, dims,
                                &parts, MAT_F_COMPLEX));
        }
        std::vector<unsigned char> truth = {1, 0, 0, 1, 1, 0};
        write(Mat_VarCreate("truth", MAT_C_UINT8, MAT_T_UINT8, 2, dims, truth.data(), MAT_F_LOGICAL));
        std::size_t emptyDims[] = {0, 3};
        write(Mat_VarCreate("empty", MAT_C_DOUBLE, MAT_T_DOUBLE, 2, emptyDims, nullptr, 0));
        write(test::detail::CreateMatioVar(test::WaveStruct({test::Scalar("Fs", 5e6)}, {1, 2})));
        double one = 1.0;
        double two = 2.0;
        std::size_t scalarDims[] = {1, 1};
        std::size_t cellDims[] = {1, 2};
        matvar_t* cellValues[] = {Mat_VarCreate(nullptr, MAT_C_DOUBLE, MAT_T_DOUBLE, 2, scalarDims, &one, 0),
                                  Mat_VarCreate(nullptr, MAT_C_DOUBLE, MAT_T_DOUBLE, 2, scalarDims, &two, 0)};
        matvar_t* cells = Mat_VarCreate("cells", MAT_C_CELL, MAT_T_CELL, 2, cellDims, cellValues, 0);
        const char* holderFields[] = {"cells", "rate"};
        matvar_t* holder = Mat_VarCreateStruct("holder", 2, scalarDims, holderFields, 2);
        Mat_VarSetStructFieldByName(holder, "cells", 0, cells);
        Mat_VarSetStructFieldByName(holder, "rate", 0,
                                    Mat_VarCreate("rate", MAT_C_DOUBLE, MAT_T_DOUBLE, 2, scalarDims, &two, 0));
        write(holder);
        ASSERT_EQ(Mat_Close(mat), 0);

        const matfile::FilePtr file = OpenForReading(path);
        ASSERT_NE(file, nullptr);
        for (std::size_t c = 0; c < std::size(cases); ++c) {
            SCOPED_TRACE(c);
            const std::vector<unsigned char> re = cases[c].part(false);
            const std::vector<unsigned char> im = cases[c].part(true);
            std::vector<unsigned char> interleaved;
            const auto size = static_cast<std::ptrdiff_t>(cases[c].size);
            for (std::ptrdiff_t k = 0; k < 6; ++k) {
                interleaved.insert(interleaved.end(), re.begin() + k * size, re.begin() + (k + 1) * size);
                interleaved.insert(interleaved.end(), im.begin() + k * size, im.begin() + (k + 1) * size);
            }
            for (const bool complex : {false, true}) {
                const matfile::ArrayPtr array(
                    matGetVariable(file.get(), ((complex ? "complex" : "real") + std::to_string(c)).c_str()));
                ASSERT_NE(array, nullptr);
                EXPECT_EQ(mxGetClassID(array.get()), cases[c].classId);
                EXPECT_EQ(mxIsComplex(array.get()), complex);
                ASSERT_EQ(mxGetNumberOfDimensions(array.get()), 2u);
                EXPECT_EQ(mxGetDimensions(array.get())[0], 2u);
                EXPECT_EQ(mxGetDimensions(array.get())[1], 3u);
                EXPECT_EQ(Elements<unsigned char>(array.get(), complex ? interleaved.size() : re.size()),
                          complex ? interleaved : re);
            }
        }
        const matfile::ArrayPtr readTruth(matGetVariable(file.get(), "truth"));
        ASSERT_NE(readTruth, nullptr);
        EXPECT_EQ(mxGetClassID(readTruth.get()), mxLOGICAL_CLASS);
        EXPECT_EQ(Elements<unsigned char>(readTruth.get(), 6), truth);

        const matfile::ArrayPtr empty(matGetVariable(file.get(), "empty"));
        ASSERT_NE(empty, nullptr);
        EXPECT_EQ(mxGetClassID(empty.get()), mxDOUBLE_CLASS);
        EXPECT_EQ(mxGetDimensions(empty.get())[0], 0u);
        EXPECT_EQ(mxGetDimensions(empty.get())[1], 3u);

        const matfile::ArrayPtr waveStruct(matGetVariable(file.get(), "waveStruct"));
        ASSERT_NE(waveStruct, nullptr);
        ASSERT_EQ(mxGetNumberOfElements(waveStruct.get()), 2u);
        EXPECT_EQ(mxGetScalar(mxGetField(waveStruct.get(), 1, "Fs")), 5e6);

        const matfile::ArrayPtr readHolder(matGetVariable(file.get(), "holder"));
        ASSERT_NE(readHolder, nullptr);
        const mxArray* readCells = mxGetField(readHolder.get(), 0, "cells");
        ASSERT_NE(readCells, nullptr);
        EXPECT_EQ(mxGetClassID(readCells), mxCELL_CLASS);
        EXPECT_EQ(mxGetNumberOfElements(readCells), 2u);
        EXPECT_EQ(mxGetScalar(mxGetField(readHolder.get(), 0, "rate")), 2.0);
    }
}

// A variable of megabytes (whose data the child hands over in shared
// memory) arrives whole, inside a structure as the waveform generator's files
// hold it.
TEST_F(MatFile73Test, LargeVariableArrivesWhole)
{
    constexpr int kSamples = 200'000;
    test::MatioValue waveform;
    waveform.name = "waveform";
    waveform.dims = {kSamples, 1};
    std::vector<double> interleaved;
    for (int k = 0; k < kSamples; ++k) {
        waveform.real.push_back(k * 0.25 - 3.0);
        waveform.imag.push_back(1.0 / (k + 1));
        interleaved.insert(interleaved.end(), {waveform.real.back(), waveform.imag.back()});
    }
    for (const bool compressed : {false, true}) {
        SCOPED_TRACE(compressed ? "compressed" : "plain");
        const std::string path = (dir / "large.mat").string();
        ASSERT_TRUE(test::WriteWithMatio(path, MAT_FT_MAT73,
                                         {test::WaveStruct({test::Scalar("Fs", 2e6), waveform})}, compressed));
        const matfile::FilePtr file = OpenForReading(path);
        ASSERT_NE(file, nullptr);
        const matfile::ArrayPtr waveStruct(matGetVariable(file.get(), "waveStruct"));
        ASSERT_NE(waveStruct, nullptr);
        const mxArray* read = mxGetField(waveStruct.get(), 0, "waveform");
        ASSERT_NE(read, nullptr);
        ASSERT_TRUE(mxIsComplex(read));
        EXPECT_EQ(Elements<double>(read, 2 * kSamples), interleaved);
        EXPECT_EQ(mxGetScalar(mxGetField(waveStruct.get(), 0, "Fs")), 2e6);
    }
}

// A cut 7.3 file is refused at the open or gives no variable: HDF5 finds the
// file shorter than its superblock says.
TEST_F(MatFile73Test, RefusesEveryTruncation)
{
    const std::string cutPath = (dir / "cut.mat").string();
    for (const bool compressed : {false, true}) {
        ExpectEveryCutRefused(test::ReadAll(WriteSample(compressed)), cutPath, {"c", "nested"});
    }
}

// Only a 7.3 header followed by an HDF5 superblock at byte 512 goes to HDF5.
TEST_F(MatFile73Test, HeaderAndSignatureMustBothBeThere)
{
    const std::string bytes = test::ReadAll(WriteSample(false));
    auto variant = [&](const std::string& name, std::size_t offset, char value) {
        std::string changed = bytes;
        changed[offset] = value;
        const std::string path = (dir / name).string();
        test::WriteAll(path, changed);
        return path;
    };
    const std::string cases[] = {
        variant("level5_version.mat", 125, 0x01),
        variant("big_endian.mat", 126, 'M'),
        variant("no_signature.mat", 513, 'X'),
    };
    for (const std::string& path : cases) {
        MatOpenStatus status = MatOpenStatus::Opened;
        EXPECT_EQ(Open(path, "r", status), nullptr) << path;
        EXPECT_EQ(status, MatOpenStatus::CannotOpen) << path;
    }
}

// MAT 7.3 files that other programs write in MATLAB's layout
// (tests/data/mat/make_hdf5_fixtures.py): padded class names, and structures
// without MATLAB_fields, whose fields are then the group's members by name.
struct OtherWriter {
    const char* folder;
    std::vector<std::string> waveFields; // of wave.mat's waveStruct, in order
};

std::ostream& operator<<(std::ostream& out, const OtherWriter& w) { return out << w.folder; }

class MatFile73OtherWritersTest : public testing::TestWithParam<OtherWriter> {
protected:
    matfile::FilePtr OpenFixture(const std::string& name)
    {
        return OpenForReading(Fixture(std::string(GetParam().folder) + "/" + name));
    }
};

TEST_P(MatFile73OtherWritersTest, StructuresKeepEveryFieldAndValue)
{
    const matfile::FilePtr file = OpenFixture("wave.mat");
    ASSERT_NE(file, nullptr);
    const matfile::ArrayPtr wave(matGetVariable(file.get(), "waveStruct"));
    ASSERT_NE(wave, nullptr);
    EXPECT_EQ(mxGetClassID(wave.get()), mxSTRUCT_CLASS);
    EXPECT_EQ(wave->fieldNames, GetParam().waveFields);
    EXPECT_EQ(mxGetScalar(mxGetField(wave.get(), 0, "Fs")), 1e6);
    EXPECT_EQ(mxGetScalar(mxGetField(wave.get(), 0, "Fc")), 2.4e9);
    const mxArray* name = mxGetField(wave.get(), 0, "name");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(mxGetClassID(name), mxCHAR_CLASS);
    EXPECT_EQ(mxGetNumberOfElements(name), 9u); // "test tone"
    const mxArray* waveform = mxGetField(wave.get(), 0, "waveform");
    ASSERT_NE(waveform, nullptr);
    ASSERT_TRUE(mxIsComplex(waveform));
    ASSERT_EQ(mxGetNumberOfDimensions(waveform), 2u);
    EXPECT_EQ(mxGetDimensions(waveform)[0], 1000u);
    EXPECT_EQ(mxGetDimensions(waveform)[1], 1u);
    std::vector<double> expected;
    for (int k = 0; k < 1000; ++k) {
        expected.insert(expected.end(), {(k - 500) / 7.0 * 1.5, 1000.0 / (k + 3) - 0.125 * k});
    }
    EXPECT_EQ(Elements<double>(waveform, 2000), expected);

    // A 1 x 2 structure array, each field a dataset of references to the values.
    matfile::FilePtr two = OpenFixture("wave_two.mat");
    ASSERT_NE(two, nullptr);
    const matfile::ArrayPtr array(matGetVariable(two.get(), "waveStruct"));
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(mxGetDimensions(array.get())[0], 1u);
    EXPECT_EQ(mxGetDimensions(array.get())[1], 2u);
    EXPECT_EQ(mxGetScalar(mxGetField(array.get(), 0, "Fs")), 1e6);
    EXPECT_EQ(mxGetScalar(mxGetField(array.get(), 1, "Fs")), 2e6);
    EXPECT_EQ(mxGetNumberOfElements(mxGetField(array.get(), 1, "waveform")), 4u);
    EXPECT_EQ(matGetVariable(two.get(), "absent"), nullptr);
    EXPECT_EQ(matClose(two.release()), 0);
}

// Every cut of such a file is refused at the open or gives no variable.
TEST_P(MatFile73OtherWritersTest, RefusesEveryTruncation)
{
    const test::TempDir dir;
    ExpectEveryCutRefused(test::ReadAll(Fixture(std::string(GetParam().folder) + "/wave_two.mat")),
                          (dir / "cut.mat").string(), {"waveStruct"});
}

INSTANTIATE_TEST_SUITE_P(Writers, MatFile73OtherWritersTest,
                         testing::Values(OtherWriter{"hdf5storage", {"Fc", "Fs", "name", "waveform"}},
                                         OtherWriter{"h5py", {"Fs", "waveform", "name", "Fc"}},
                                         OtherWriter{"h5py_no_fields", {"Fc", "Fs", "name", "waveform"}}),
                         [](const testing::TestParamInfo<OtherWriter>& info) {
                             return std::string(info.param.folder);
                         });

// Space-padded class names read; a structure whose fields refer to itself,
// and a waveform stating far more samples than its file could hold, are
// refused rather than followed without end or allocated, and the child that
// refused them ended well: the file's other variable still reads.
TEST(MatFile73OtherWritersLimits, PaddingReadsCyclesAndStatedSizesAreRefused)
{
    const matfile::FilePtr padded = OpenForReading(Fixture("h5py_edge/wave_space_padded.mat"));
    ASSERT_NE(padded, nullptr);
    const matfile::ArrayPtr wave(matGetVariable(padded.get(), "waveStruct"));
    ASSERT_NE(wave, nullptr);
    EXPECT_EQ(mxGetScalar(mxGetField(wave.get(), 0, "Fs")), 1e6);
    const mxArray* waveform = mxGetField(wave.get(), 0, "waveform");
    ASSERT_NE(waveform, nullptr);
    EXPECT_EQ(mxGetClassID(waveform), mxDOUBLE_CLASS);
    EXPECT_TRUE(mxIsComplex(waveform));
    EXPECT_EQ(mxGetNumberOfElements(waveform), 16u);

    for (const char* name : {"h5py_edge/wave_cycle.mat", "h5py_edge/wave_huge.mat"}) {
        SCOPED_TRACE(name);
        const matfile::FilePtr file = OpenForReading(Fixture(name));
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(matGetVariable(file.get(), "waveStruct"), nullptr);
        const matfile::ArrayPtr fs(matGetVariable(file.get(), "Fs"));
        ASSERT_NE(fs, nullptr);
        EXPECT_EQ(mxGetScalar(fs.get()), 1e6);
    }
}

// An array that states more elements than the caller takes is refused from
// the size it states, nested in a structure as well, in every version; one
// at the limit reads. The variable "n" of the same file still reads.
TEST(MatFileElementLimit, ArrayPastTheLimitIsRefusedFromItsStatedSize)
{
    struct Version {
        const char* label;
        mat_ft version;
        bool compressed;
    };
    const Version versions[] = {
        {"level 5", MAT_FT_MAT5, false}, {"level 5 compressed", MAT_FT_MAT5, true}, {"7.3", MAT_FT_MAT73, true}};
    constexpr std::size_t kSamples = 40;
    test::MatioValue waveform;
    waveform.name = "waveform";
    waveform.dims = {kSamples, 1};
    waveform.real.assign(kSamples, 0.5);
    waveform.imag.assign(kSamples, -0.25);
    const test::MatioValue wave = test::WaveStruct({test::Scalar("Fs", 1e6), waveform});
    test::TempDir dir;
    for (const Version& v : versions) {
        SCOPED_TRACE(v.label);
        const std::string path = (dir / (std::string(v.label) + ".mat")).string();
        ASSERT_TRUE(test::WriteWithMatio(path, v.version, {wave, test::Scalar("n", 7)}, v.compressed));
        const matfile::FilePtr file = OpenForReading(path);
        ASSERT_NE(file, nullptr);
        MatReadStatus status = MatReadStatus::Read;
        EXPECT_EQ(matGetVariable(file.get(), "waveStruct", status, kSamples - 1), nullptr);
        EXPECT_EQ(status, MatReadStatus::TooManyElements);
        const matfile::ArrayPtr read(matGetVariable(file.get(), "waveStruct", status, kSamples));
        EXPECT_EQ(status, MatReadStatus::Read);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(mxGetNumberOfElements(mxGetField(read.get(), 0, "waveform")), kSamples);
        const matfile::ArrayPtr n(matGetVariable(file.get(), "n", status, 1));
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(mxGetScalar(n.get()), 7.0);
    }
}

// Tests on files of tests/data/mat/make_reference_cases.py, written when
// they run; skipped without a Python that has h5py and scipy.
class MatReferenceCases : public testing::Test {
protected:
    void SetUp() override
    {
        if (python.empty()) {
            GTEST_SKIP() << "no Python with h5py and scipy to write the files";
        }
    }

    // The file of that case, with n, in the test's folder; its path.
    std::string Write(const std::string& kind, std::size_t n) const
    {
        const std::string path = (dir / (kind + "_" + std::to_string(n) + ".mat")).string();
        const test::CommandResult made = test::RunCommand(python + " " + Fixture("make_reference_cases.py") + " '" +
                                                          kind + "' '" + path + "' " + std::to_string(n));
        EXPECT_EQ(made.status, 0) << made.output;
        return path;
    }

    const std::string python = test::PythonWith("h5py, scipy.io");
    const test::TempDir dir;
};

// With a samples field, only that field's value is held to the element
// limit: a uint8 field of 5,000 elements beside a 1,000-sample waveform reads
// with a limit of 1,000, from 7.3 (also beside a cell array, whose values
// are not read) and from level 5 alike; the waveform past
// the limit is still refused from its stated size, and without a samples
// field every array is held to the limit, as before.
TEST_F(MatReferenceCases, OnlyTheSamplesFieldIsHeldToTheLimit)
{
    constexpr std::size_t kSamples = 1000;
    constexpr std::size_t kBytes = 5000;
    for (const char* kind : {"bytes", "bytes+cell", "bytes5"}) {
        SCOPED_TRACE(kind);
        const matfile::FilePtr file = OpenForReading(Write(kind, kBytes));
        ASSERT_NE(file, nullptr);
        MatReadStatus status = MatReadStatus::NotRead;
        const matfile::ArrayPtr wave(matGetVariable(file.get(), "waveStruct", status, kSamples, "waveform"));
        EXPECT_EQ(status, MatReadStatus::Read);
        ASSERT_NE(wave, nullptr);
        EXPECT_EQ(mxGetNumberOfElements(mxGetField(wave.get(), 0, "waveform")), kSamples);
        const mxArray* bytes = mxGetField(wave.get(), 0, "bytes");
        ASSERT_NE(bytes, nullptr);
        EXPECT_EQ(mxGetClassID(bytes), mxUINT8_CLASS);
        EXPECT_EQ(Elements<std::uint8_t>(bytes, kBytes), std::vector<std::uint8_t>(kBytes, 0));

        EXPECT_EQ(matGetVariable(file.get(), "waveStruct", status, kSamples - 1, "waveform"), nullptr);
        EXPECT_EQ(status, MatReadStatus::TooManyElements);
        EXPECT_EQ(matGetVariable(file.get(), "waveStruct", status, kSamples), nullptr);
        EXPECT_EQ(status, MatReadStatus::TooManyElements);
    }
}

// A structure variable whose samples lie in a field holds one signal: a
// 1 x 128 structure array whose 128 waveform references all name one
// 1,000,000-sample dataset is refused before any value is read (each
// reference would otherwise be read as a copy of its own), as is a 1 x 2
// one; read without a samples field, the 1 x 2 one still reads.
TEST_F(MatReferenceCases, StructureArrayWithASamplesFieldIsRefusedUnread)
{
    const std::string files[] = {Write("shared", 128), Fixture("hdf5storage/wave_two.mat"),
                                 Fixture("wave_two.mat")};
    for (const std::string& name : files) {
        SCOPED_TRACE(name);
        const matfile::FilePtr file = OpenForReading(name);
        ASSERT_NE(file, nullptr);
        MatReadStatus status = MatReadStatus::NotRead;
        const matfile::ArrayPtr wave(matGetVariable(file.get(), "waveStruct", status, 1 << 28, "waveform"));
        // A level 5 file's structure array is data the file holds (its
        // caller refuses it once read); it is refused unread only where its
        // stated sizes pass the limit.
        const bool level5 = name == files[2];
        EXPECT_EQ(status, level5 ? MatReadStatus::Read : MatReadStatus::NotScalar);
        EXPECT_EQ(wave != nullptr, level5);
    }
    const matfile::FilePtr two = OpenForReading(files[1]);
    ASSERT_NE(two, nullptr);
    const matfile::ArrayPtr wave(matGetVariable(two.get(), "waveStruct"));
    ASSERT_NE(wave, nullptr);
    EXPECT_EQ(mxGetNumberOfElements(wave.get()), 2u);
}

// A value holding data that 128 references name (one 1,000,000-sample
// dataset, 16 MB) would be read as 128 copies (2 GB): refused as needing too
// much memory where it would be read, the references of a structure array
// and of a cell array that libmatio reads (null-terminated class names);
// the values of a cell array the direct reader keeps unread, as before.
TEST_F(MatReferenceCases, ValueNamedByManyReferencesIsRefusedWhereItWouldBeReadAgain)
{
    struct Case {
        const char* kind;
        MatReadStatus status;
    };
    const Case cases[] = {{"shared", MatReadStatus::OutOfMemory},
                          {"sharedcells+cell", MatReadStatus::OutOfMemory},
                          {"sharedcells", MatReadStatus::Read}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const matfile::FilePtr file = OpenForReading(Write(c.kind, 128));
        ASSERT_NE(file, nullptr);
        MatReadStatus status = MatReadStatus::NotRead;
        const matfile::ArrayPtr wave(matGetVariable(file.get(), "waveStruct", status));
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(wave != nullptr, c.status == MatReadStatus::Read);
    }
}

// Nesting counts one level per MATLAB level, in the screening, the direct
// reader, libmatio's reading (a 7.3 variable holding a cell array) and the
// child's reply alike: a field of 16 or 31 nested 1 x 1 structure arrays
// (each field a dataset of references) reads to its innermost value, and
// 32, whose innermost value lies 33 levels down, is refused.
TEST_F(MatReferenceCases, EachMatlabLevelCountsOnce)
{
    struct Case {
        const char* kind;
        int levels;
        bool reads;
    };
    const Case cases[] = {{"nested", 16, true},       {"nested", 31, true},       {"nested", 32, false},
                          {"nested+cell", 16, true}, {"nested+cell", 31, true}, {"nested+cell", 32, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.levels));
        const matfile::FilePtr file = OpenForReading(Write(c.kind, static_cast<std::size_t>(c.levels)));
        ASSERT_NE(file, nullptr);
        MatReadStatus status = MatReadStatus::Read;
        const matfile::ArrayPtr wave(matGetVariable(file.get(), "waveStruct", status));
        EXPECT_EQ(status, c.reads ? MatReadStatus::Read : MatReadStatus::NotRead);
        if (!c.reads) {
            EXPECT_EQ(wave, nullptr);
            continue;
        }
        ASSERT_NE(wave, nullptr);
        const mxArray* value = wave.get();
        for (int level = 0; level < c.levels && value != nullptr; ++level) {
            value = mxGetField(value, 0, "inner");
            EXPECT_EQ(mxGetClassID(value), mxSTRUCT_CLASS);
        }
        value = value != nullptr ? mxGetField(value, 0, "inner") : nullptr;
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(mxGetScalar(value), 7.0);
    }
}

// A cell field of 20,000 1 x 1 doubles (a list, as hdf5storage writes it)
// reads within a margin of 48 MiB: screening opens every value, and HDF5
// keeps the header of each object opened in its metadata cache, which is
// held at a fixed size rather than grown with the objects (80 MB for these).
TEST_F(MatReferenceCases, CellOfManyValuesReadsWithinASmallMargin)
{
    if (test::kAddressSanitizer) {
        GTEST_SKIP() << "AddressSanitizer's shadow memory takes no address-space limit";
    }
    constexpr std::size_t kCells = 20000;
    const std::string path = Write("cells", kCells);
    // A fresh copy of the test program, whose heap earlier tests have not
    // grown, gives the margin its meaning.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto read = [&path] {
        const test::Mat73AddressSpaceMargin margin(48 * 1024 * 1024);
        const matfile::FilePtr file = OpenForReading(path);
        MatReadStatus status = MatReadStatus::NotRead;
        const matfile::ArrayPtr wave(file ? matGetVariable(file.get(), "waveStruct", status) : nullptr);
        const mxArray* values = wave ? mxGetField(wave.get(), 0, "values") : nullptr;
        // Exit codes: 1 not read, 2 read as something else.
        if (values == nullptr) {
            return 1;
        }
        return mxGetClassID(values) == mxCELL_CLASS && mxGetNumberOfElements(values) == kCells ? 0 : 2;
    };
    EXPECT_EXIT(std::_Exit(read()), ::testing::ExitedWithCode(0), "");
}

// A structure read for its samples field keeps the class and size of a cell
// field of 10,000 1 x 1 doubles without reading its values, in hdf5storage's
// layout and in MATLAB's own (null-terminated class names, which libmatio
// would read, looking up each value's name by a walk through the whole file:
// past the child's CPU time).
TEST_F(MatReferenceCases, CellFieldBesideTheSamplesIsKeptUnreadInEitherLayout)
{
    constexpr std::size_t kCells = 10000;
    for (const char* kind : {"cells", "cells+cell"}) {
        SCOPED_TRACE(kind);
        const matfile::FilePtr file = OpenForReading(Write(kind, kCells));
        ASSERT_NE(file, nullptr);
        MatReadStatus status = MatReadStatus::NotRead;
        const matfile::ArrayPtr wave(matGetVariable(file.get(), "waveStruct", status, 1 << 28, "waveform"));
        EXPECT_EQ(status, MatReadStatus::Read);
        ASSERT_NE(wave, nullptr);
        EXPECT_EQ(mxGetNumberOfElements(mxGetField(wave.get(), 0, "waveform")), 1000u);
        const mxArray* values = mxGetField(wave.get(), 0, "values");
        ASSERT_NE(values, nullptr);
        EXPECT_EQ(mxGetClassID(values), mxCELL_CLASS);
        EXPECT_EQ(mxGetNumberOfElements(values), kCells);
    }
}

// A 7.3 dataset of more chunks than one read covers is read in slices whose
// every element lands in its place (complex int8, 3 x 4097, one chunk per
// column, written by h5py).
TEST(MatFile73Storage, DatasetOfManyChunksReadsWhole)
{
    const matfile::FilePtr file = OpenForReading(Fixture("h5py_edge/many_chunks.mat"));
    ASSERT_NE(file, nullptr);
    const matfile::ArrayPtr x(matGetVariable(file.get(), "x"));
    ASSERT_NE(x, nullptr);
    ASSERT_EQ(mxGetNumberOfDimensions(x.get()), 2u);
    EXPECT_EQ(mxGetDimensions(x.get())[0], 3u);
    EXPECT_EQ(mxGetDimensions(x.get())[1], 4097u);
    ASSERT_EQ(mxGetClassID(x.get()), mxINT8_CLASS);
    ASSERT_TRUE(mxIsComplex(x.get()));
    const std::vector<std::int8_t> values = Elements<std::int8_t>(x.get(), 2 * 3 * 4097);
    ASSERT_EQ(values.size(), 2u * 3 * 4097);
    int wrong = 0;
    for (int k = 0; k < 3 * 4097; ++k) {
        wrong += values[2 * k] != k % 251 - 125 || values[2 * k + 1] != k % 127 - 63 ? 1 : 0;
    }
    EXPECT_EQ(wrong, 0);
}

// A chunk far larger than its dataset (4 samples in a deflated chunk of
// 32 MiB) would make HDF5 unpack all of it: the variable is refused as
// needing too much memory, by the direct reader and libmatio alike, and the
// child that refused it ended well.
TEST(MatFile73Storage, ChunkFarLargerThanItsDatasetIsRefused)
{
    const matfile::FilePtr file = OpenForReading(Fixture("h5py_edge/wave_big_chunk.mat"));
    ASSERT_NE(file, nullptr);
    MatReadStatus status = MatReadStatus::Read;
    EXPECT_EQ(matGetVariable(file.get(), "waveStruct", status), nullptr);
    EXPECT_EQ(status, MatReadStatus::OutOfMemory);
    EXPECT_EQ(matGetVariable(file.get(), "none", status), nullptr);
    EXPECT_EQ(status, MatReadStatus::NotRead);
}

// A read that needs more memory than the child's address space allows is
// refused as out of memory: with a margin of 3 MiB, HDF5's records of the
// 4096 chunks one read of many_chunks.mat covers do not fit, while a small
// variable of few chunks still reads.
TEST(MatFile73Storage, ReadPastTheChildsAddressSpaceIsRefusedAsOutOfMemory)
{
    if (test::kAddressSanitizer) {
        GTEST_SKIP() << "AddressSanitizer's shadow memory takes no address-space limit";
    }
    // The child is forked from this process and may reuse the free heap it
    // inherits, which earlier tests of this binary leave behind; a fresh
    // copy of the test program gives the margin its meaning.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto readBoth = [] {
        const test::Mat73AddressSpaceMargin margin(3 * 1024 * 1024);
        const matfile::FilePtr small = OpenForReading(Fixture("h5py/wave.mat"));
        const matfile::ArrayPtr wave(small ? matGetVariable(small.get(), "waveStruct") : nullptr);
        const matfile::FilePtr file = OpenForReading(Fixture("h5py_edge/many_chunks.mat"));
        MatReadStatus status = MatReadStatus::Read;
        const matfile::ArrayPtr x(file ? matGetVariable(file.get(), "x", status) : nullptr);
        // Exit codes: 1 the small variable did not read, 2 the large one did.
        return wave == nullptr ? 1 : (x != nullptr || status != MatReadStatus::OutOfMemory ? 2 : 0);
    };
    EXPECT_EXIT(std::_Exit(readBoth()), ::testing::ExitedWithCode(0), "");
}

// A complex row of 2^17 elements stored one per chunk (written when the test
// runs, by make_small_chunks.py) reads whole within the child's usual
// address space: HDF5's records of that many chunks, some kilobytes each,
// would take far more than its margin were they all read at once.
TEST(MatFile73Storage, RowOfOneElementChunksReadsWithinTheChildsAddressSpace)
{
    if (test::kAddressSanitizer) {
        GTEST_SKIP() << "AddressSanitizer's shadow memory takes no address-space limit";
    }
    const std::string python = test::PythonWith("h5py, scipy.io");
    if (python.empty()) {
        GTEST_SKIP() << "no Python with h5py to write the file";
    }
    constexpr std::size_t kElements = std::size_t{1} << 17;
    test::TempDir dir;
    const std::string path = (dir / "chunks.mat").string();
    const test::CommandResult made = test::RunCommand(python + " " + Fixture("make_small_chunks.py") + " '" + path +
                                                      "' " + std::to_string(kElements));
    ASSERT_EQ(made.status, 0) << made.output;
    const matfile::FilePtr file = OpenForReading(path);
    ASSERT_NE(file, nullptr);
    MatReadStatus status = MatReadStatus::NotRead;
    const matfile::ArrayPtr x(matGetVariable(file.get(), "x", status));
    EXPECT_EQ(status, MatReadStatus::Read);
    ASSERT_NE(x, nullptr);
    ASSERT_EQ(mxGetNumberOfElements(x.get()), kElements);
    ASSERT_TRUE(mxIsComplex(x.get()));
    const std::vector<double> values = Elements<double>(x.get(), 2 * kElements);
    std::size_t wrong = 0;
    for (std::size_t k = 0; k < kElements; ++k) {
        const auto expected = static_cast<double>(k);
        wrong += values[2 * k] != expected || values[2 * k + 1] != -expected ? 1 : 0;
    }
    EXPECT_EQ(wrong, 0u);
}

// A waveStruct stored in chunks of an unusual but valid layout, written by
// make_chunked_waves.py when the test runs (most are too large to commit).
struct ChunkLayout {
    const char* layout;
    std::size_t samples;
};

// Writes the layout's file into dir; empty when it could not (a failure of
// the script fails the test).
std::string WriteChunkLayout(const test::TempDir& dir, const ChunkLayout& c)
{
    std::string output;
    const std::string path = test::WriteChunkedWave(dir.path(), c.layout, c.samples, output);
    EXPECT_TRUE(!path.empty() || output.empty()) << output;
    return path;
}

// The script's noise(k): the top 53 bits of k times 2^64 / phi, as a fraction, less 0.5.
double Noise(std::uint64_t k)
{
    return static_cast<double>((k * 0x9E3779B97F4A7C15ULL) >> 11) / 9007199254740992.0 - 0.5;
}

// How many of the complex waveform's elements (any shape, MATLAB's order)
// are not the script's samples, noise(k) - noise(k + n) i.
std::size_t WrongSamples(const mxArray* waveform)
{
    const std::size_t n = mxGetNumberOfElements(waveform);
    const std::vector<double> values = Elements<double>(waveform, 2 * n);
    if (values.size() != 2 * n || !mxIsComplex(waveform)) {
        return n + 1;
    }
    std::size_t wrong = 0;
    for (std::size_t k = 0; k < n; ++k) {
        wrong += values[2 * k] != Noise(k) || values[2 * k + 1] != -Noise(k + n) ? 1 : 0;
    }
    return wrong;
}

bool HasSize(const mxArray* array, std::size_t rows, std::size_t columns)
{
    return mxGetNumberOfDimensions(array) == 2 && mxGetDimensions(array)[0] == rows &&
           mxGetDimensions(array)[1] == columns;
}

// Reads the layout's waveStruct and checks every value bit for bit: 0 when
// all is well, else what went wrong (as an exit code of a test run apart).
int ReadChunkLayout(const std::string& path, const ChunkLayout& c)
{
    const matfile::FilePtr file = OpenForReading(path);
    MatReadStatus status = MatReadStatus::NotRead;
    const matfile::ArrayPtr wave(file ? matGetVariable(file.get(), "waveStruct", status) : nullptr);
    if (!wave) {
        return 10 + static_cast<int>(status);
    }
    const std::string_view layout(c.layout);
    const bool table = layout == "table";
    const bool matrix = layout.starts_with("matrix");
    const mxArray* waveform = mxGetField(wave.get(), 0, "waveform");
    const std::size_t rows = table ? 1000 : c.samples;
    if (waveform == nullptr || !HasSize(waveform, rows, matrix ? 2 : 1)) {
        return 2;
    }
    if (WrongSamples(waveform) != 0) {
        return 3;
    }
    if (table) {
        const mxArray* values = mxGetField(wave.get(), 0, "table");
        if (values == nullptr || !HasSize(values, c.samples, 4) || mxIsComplex(values)) {
            return 4;
        }
        const std::vector<double> elements = Elements<double>(values, 4 * c.samples);
        for (std::size_t r = 0; r < c.samples; ++r) {
            for (std::size_t col = 0; col < 4; ++col) {
                if (elements[col * c.samples + r] != static_cast<double>(r * 4 + col)) {
                    return 5;
                }
            }
        }
    }
    return 0;
}

// Valid files read bit-exact within the child's address space: a chunk
// larger than its (resizable) dataset; a waveStruct with a cell field, read
// by libmatio in one read of 100,000 chunks; and 100,000 or more chunks
// across two dimensions, read in slices cut along either (a 200000 x 4
// field chunked 2 x 4; a 100000 x 2 waveform chunked 1 x 2, which arrives
// as the matrix it is; a 5000 x 2 one stored one per chunk, whose slices
// take one column at a time).
TEST(MatFile73Storage, UnusualChunkLayoutsReadBitExact)
{
    if (test::kAddressSanitizer) {
        GTEST_SKIP() << "AddressSanitizer's shadow memory takes no address-space limit";
    }
    const ChunkLayout layouts[] = {
        {"grown", 3000000},  {"cell_small_chunks", 100000}, {"table", 200000},
        {"matrix", 100000}, {"matrix_one_each", 5000}};
    const test::TempDir dir;
    for (const ChunkLayout& c : layouts) {
        SCOPED_TRACE(c.layout);
        const std::string path = WriteChunkLayout(dir, c);
        if (path.empty()) {
            GTEST_SKIP() << "no Python with h5py to write the files";
        }
        EXPECT_EQ(ReadChunkLayout(path, c), 0);
        std::filesystem::remove(path);
    }
}

// The child's address space holds what HDF5 needs to inflate a deflated
// chunk (about three times the chunk), not only a fixed margin: a waveform
// of 2^22 hard-to-compress samples in one chunk of 64 MiB reads with a margin
// of 16 MiB, by the direct reader and, beside a cell field, by libmatio.
// Each runs in a fresh copy of the test program, whose heap earlier tests
// have not grown.
TEST(MatFile73Storage, OneLargeDeflatedChunkReadsWithinWhatItsInflationNeeds)
{
    if (test::kAddressSanitizer) {
        GTEST_SKIP() << "AddressSanitizer's shadow memory takes no address-space limit";
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const test::TempDir dir;
    for (const ChunkLayout& c : {ChunkLayout{"one_chunk", 1u << 22}, ChunkLayout{"cell_one_chunk", 1u << 22}}) {
        SCOPED_TRACE(c.layout);
        const std::string path = WriteChunkLayout(dir, c);
        if (path.empty()) {
            GTEST_SKIP() << "no Python with h5py to write the files";
        }
        const auto read = [&] {
            const test::Mat73AddressSpaceMargin margin(16 * 1024 * 1024);
            return ReadChunkLayout(path, c);
        };
        EXPECT_EXIT(std::_Exit(read()), ::testing::ExitedWithCode(0), "");
        std::filesystem::remove(path);
    }
}

// Every child this process forks gets no CPU for its first two seconds, as
// on a machine busy with other work, while g_childrenStartLate is set.
std::atomic<bool> g_childrenStartLate{false};

void StartLateInChild()
{
    if (g_childrenStartLate) {
        timespec left{2, 0};
        while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
        }
    }
}

// The time a 7.3 file may take is CPU time: a child kept from the CPU for
// longer than its whole CPU time still reads the file.
TEST_F(MatFile73Test, ChildKeptFromTheCpuStillReads)
{
    static const int registered = ::pthread_atfork(nullptr, nullptr, &StartLateInChild);
    ASSERT_EQ(registered, 0);
    const std::string path = WriteSample(true);
    const test::Mat73BaseTime base(std::chrono::seconds(1));
    g_childrenStartLate = true;
    matfile::FilePtr file = OpenForReading(path);
    const matfile::ArrayPtr c(file ? matGetVariable(file.get(), "c") : nullptr);
    g_childrenStartLate = false;
    ASSERT_NE(file, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(mxGetNumberOfElements(c.get()), 12u);
}

// A file on which HDF5 loops opens (its open is sound), but its variable
// runs out of time, and so do later variables, at once.
TEST(MatFile73LoopTest, LoopingReadRunsOutOfTime)
{
    const test::Mat73BaseTime base(std::chrono::seconds(1));
    const matfile::FilePtr file = OpenForReading(test::LoopingMat73File());
    ASSERT_NE(file, nullptr);
    for (const char* name : {"waveStruct", "other"}) {
        SCOPED_TRACE(name);
        MatReadStatus status = MatReadStatus::Read;
        EXPECT_EQ(matGetVariable(file.get(), name, status), nullptr);
        EXPECT_EQ(status, MatReadStatus::OutOfTime);
    }
}

// Opens the looping file and reads its variable, in a forked copy of this
// program whose children have baseTime of CPU.
void ReadLoopingFile(std::chrono::seconds baseTime)
{
    matfile::testing::SetMat73BaseTime(baseTime);
    const matfile::FilePtr file(matOpen(test::LoopingMat73File().c_str(), "r"));
    if (file) {
        matfile::ArrayPtr(matGetVariable(file.get(), "waveStruct"));
    }
}

// The child that HDF5 keeps busy ends soon after the program that started it,
// however that program ends, long before its own CPU time is used up.
TEST(MatFile73LoopTest, ChildEndsWithTheProgram)
{
    const test::OrphanReaper reaper;
    for (const int signal : {SIGKILL, SIGTERM, SIGINT}) {
        SCOPED_TRACE(::strsignal(signal));
        const test::ForkedProcess program([] { ReadLoopingFile(std::chrono::minutes(10)); });
        const pid_t reader = test::WaitForBusyChild(program.Pid(), std::chrono::milliseconds(300));
        ASSERT_GT(reader, 0) << "no child busy reading";
        ASSERT_EQ(::kill(program.Pid(), signal), 0);
        const bool ended = test::WaitForChildEnd(reader, std::chrono::seconds(60)).has_value();
        EXPECT_TRUE(ended) << "the child outlived its program";
        if (!ended) {
            ::kill(reader, SIGKILL);
            ::waitpid(reader, nullptr, 0);
        }
    }
}

// While the program is stopped, its child still ends when its own CPU time is up.
TEST(MatFile73LoopTest, ChildEndsWhileTheProgramIsStopped)
{
    const test::ForkedProcess program([] { ReadLoopingFile(std::chrono::seconds(1)); });
    const pid_t reader = test::WaitForBusyChild(program.Pid(), std::chrono::milliseconds(100));
    ASSERT_GT(reader, 0) << "no child busy reading";
    ASSERT_EQ(::kill(program.Pid(), SIGSTOP), 0);
    // Ended: a zombie until its stopped parent reaps it.
    EXPECT_TRUE(test::WaitUntil([&] { return test::ProcessState(reader) == 'Z'; }, std::chrono::seconds(60)));
    ::kill(reader, SIGKILL);
}

// Complex data whose parts are named otherwise than MATLAB's "real" and
// "imag" (h5py's default "r" and "i" among them), with MATLAB's own
// null-terminated class names: HDF5 reads such data into a buffer of
// MATLAB's parts without writing a byte of it, so the variable is refused
// unread, wherever it holds them (a cell array, which only libmatio reads,
// included). The refusal is no failure of the file: its other variable reads.
TEST(MatFile73ScreeningTest, ComplexPartsNamedOtherwiseAreRefused)
{
    struct Case {
        const char* file;
        const char* variable;
        const char* other;
    };
    const Case cases[] = {
        {"wave_parts_re_im.mat", "waveStruct", "Fs"},   {"wave_parts_r_i.mat", "waveStruct", "Fs"},
        {"wave_parts_in_cell.mat", "waveStruct", "Fs"}, {"kelvo_parts_re_im.mat", "IQData", "NumSamples"},
        {"kelvo_parts_r_i.mat", "IQData", "NumSamples"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const matfile::FilePtr file = OpenForReading(Fixture(std::string("h5py_edge/") + c.file));
        ASSERT_NE(file, nullptr);
        MatReadStatus status = MatReadStatus::Read;
        EXPECT_EQ(matGetVariable(file.get(), c.variable, status), nullptr);
        EXPECT_EQ(status, MatReadStatus::NotMatlabComplex);
        const matfile::ArrayPtr other(matGetVariable(file.get(), c.other, status));
        ASSERT_NE(other, nullptr);
        EXPECT_EQ(status, MatReadStatus::Read);
        EXPECT_NE(mxGetScalar(other.get()), 0.0);
    }
}

// A variable that refers to data in another file, anywhere in it (the
// variable itself or a field an external link, a field in a cell array, a
// virtual dataset, raw data stored in another file), is refused without
// the other file being opened, whether that file holds other samples or is
// a named pipe whose opening would wait for a writer. A soft link is refused
// as well. The file's plain Fs still reads; withCell, which libmatio looks
// up past waveStruct's external link, is refused rather than followed.
TEST(MatFile73ScreeningTest, DataInOtherFilesIsRefusedWithoutOpeningThem)
{
    struct Case {
        const char* file;
        const char* variable;
        MatReadStatus status;
    };
    const Case cases[] = {
        {"wave_link.mat", "waveStruct", MatReadStatus::OtherFile},
        {"wave_link.mat", "withCell", MatReadStatus::NotRead},
        {"wave_link_field.mat", "waveStruct", MatReadStatus::OtherFile},
        {"wave_link_in_cell.mat", "waveStruct", MatReadStatus::OtherFile},
        {"wave_virtual.mat", "waveStruct", MatReadStatus::OtherFile},
        {"wave_external_storage.mat", "waveStruct", MatReadStatus::OtherFile},
        {"wave_link_soft.mat", "waveStruct", MatReadStatus::NotRead},
    };
    std::vector<std::string> files;
    for (const Case& c : cases) {
        if (std::find(files.begin(), files.end(), c.file) == files.end()) {
            files.emplace_back(c.file);
        }
    }
    const test::TempDir pipeBeside;
    ASSERT_TRUE(test::CopyLinkFixturesBesideAPipe(files, pipeBeside.path()));
    for (const std::filesystem::path& folder : {test::LinkFixtures(), pipeBeside.path()}) {
        for (const Case& c : cases) {
            SCOPED_TRACE((folder / c.file).string() + " " + c.variable);
            const matfile::FilePtr file = OpenForReading((folder / c.file).string());
            ASSERT_NE(file, nullptr);
            MatReadStatus status = MatReadStatus::Read;
            EXPECT_EQ(matGetVariable(file.get(), c.variable, status), nullptr);
            EXPECT_EQ(status, c.status);
            const matfile::ArrayPtr fs(matGetVariable(file.get(), "Fs", status));
            ASSERT_NE(fs, nullptr);
            EXPECT_EQ(mxGetScalar(fs.get()), 1e6);
        }
    }
}

TEST(MatFileTest, SecondVariableOfANameIsRefusedAndTheFirstKept)
{
    const test::TempDir dir;
    const std::string path = (dir / "twice.mat").string();
    MatOpenStatus status;
    matfile::FilePtr file = Open(path, "w", status);
    ASSERT_NE(file, nullptr);
    const matfile::ArrayPtr first(mxCreateDoubleScalar(1.0));
    const matfile::ArrayPtr second(mxCreateDoubleScalar(2.0));
    EXPECT_EQ(matPutVariable(file.get(), "A", first.get()), 0);
    EXPECT_NE(matPutVariable(file.get(), "A", second.get()), 0);
    EXPECT_EQ(matPutVariable(file.get(), "B", second.get()), 0);
    EXPECT_EQ(matClose(file.release()), 0);

    const matfile::FilePtr back = OpenForReading(path);
    ASSERT_NE(back, nullptr);
    const matfile::ArrayPtr a(matGetVariable(back.get(), "A"));
    EXPECT_EQ(mxGetScalar(a.get()), 1.0);
    const matfile::ArrayPtr b(matGetVariable(back.get(), "B"));
    EXPECT_EQ(mxGetScalar(b.get()), 2.0);
}

// libmatio writes a variable of more than 2^31 - 1 bytes corrupt and reports
// success; the layer refuses it and the file stays sound.
TEST(MatFileTest, VariableBeyondTheLevel5LimitIsRefused)
{
    const test::TempDir dir;
    const std::string path = (dir / "large.mat").string();
    MatOpenStatus status;
    matfile::FilePtr file = Open(path, "w", status);
    ASSERT_NE(file, nullptr);
    // 48 bytes of tags and header, then 8 bytes per element: 2^31 bytes.
    const matfile::ArrayPtr large(mxCreateNumericMatrix(268435450, 1, mxDOUBLE_CLASS, mxREAL));
    if (!large) {
        GTEST_SKIP() << "cannot reserve 2 GiB of address space";
    }
    const matfile::ArrayPtr small(mxCreateDoubleScalar(5.0));
    EXPECT_NE(matPutVariable(file.get(), "X", large.get()), 0);
    EXPECT_EQ(matPutVariable(file.get(), "Y", small.get()), 0);
    EXPECT_EQ(matClose(file.release()), 0);
    const matfile::FilePtr back = OpenForReading(path);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(matGetVariable(back.get(), "X"), nullptr);
    const matfile::ArrayPtr y(matGetVariable(back.get(), "Y"));
    EXPECT_EQ(mxGetScalar(y.get()), 5.0);
}

// The size check a writer makes before it builds an array follows the bytes
// a level 5 variable states: array flags and dimensions (32 bytes), the name
// (8 bytes in its tag up to 4 characters, else 16 up to 8), then each part's
// tag and data padded to 8 bytes, at most 2^31 - 1 in all.
TEST(MatFileTest, VariableFitsUpToTheLevel5Limit)
{
    struct Case {
        const char* name;
        mwSize m;
        mwSize n;
        mxClassID classId;
        mxComplexity complexity;
        bool fits;
    };
    constexpr mwSize kMostRows = (mwSize{1} << 31) - 1;
    const Case cases[] = {
        // n x 1 complex single "IQData": 48 + 2 (8 + 4n, padded) bytes.
        {"IQData", 1, 1, mxSINGLE_CLASS, mxCOMPLEX, true},
        {"IQData", 268'435'446, 1, mxSINGLE_CLASS, mxCOMPLEX, true},  // 2,147,483,632 bytes
        {"IQData", 268'435'447, 1, mxSINGLE_CLASS, mxCOMPLEX, false}, // 2^31: each odd part padded by 4
        {"IQData", 1, 268'435'447, mxSINGLE_CLASS, mxCOMPLEX, false},
        {"IQData", 268'435'455, 1, mxSINGLE_CLASS, mxCOMPLEX, false},
        {"IQData", 268'435'447, 1, mxSINGLE_CLASS, mxREAL, true},
        // n x 1 real double "X": 40 + 8 + 8n bytes (the refused array above has n = 268,435,450).
        {"X", 268'435'449, 1, mxDOUBLE_CLASS, mxREAL, true},
        {"X", 268'435'450, 1, mxDOUBLE_CLASS, mxREAL, false},
        // A size beyond 32 bits, even without elements; a count of elements
        // beyond 32 bits, whatever its dimensions.
        {"X", 0, kMostRows, mxDOUBLE_CLASS, mxREAL, true},
        {"X", 0, kMostRows + 1, mxDOUBLE_CLASS, mxREAL, false},
        {"X", 65'536, 65'536, mxINT8_CLASS, mxREAL, false},
        {"X", kMostRows, kMostRows, mxINT8_CLASS, mxREAL, false},
        // Only numeric arrays are written.
        {"X", 1, 1, mxCHAR_CLASS, mxREAL, false},
        {"X", 1, 1, mxSTRUCT_CLASS, mxREAL, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(matfile::VariableFits(c.name, c.m, c.n, c.classId, c.complexity), c.fits)
            << c.name << " " << c.m << " x " << c.n << ", class " << c.classId << ", complexity " << c.complexity;
    }
}

// A level 5 file states each dimension in 32 bits: an empty array with a
// larger dimension cannot be written truthfully and is refused.
TEST(MatFileTest, DimensionBeyond32BitsIsRefused)
{
    const test::TempDir dir;
    const std::string path = (dir / "wide.mat").string();
    MatOpenStatus status;
    matfile::FilePtr file = Open(path, "w", status);
    ASSERT_NE(file, nullptr);
    const matfile::ArrayPtr wide(mxCreateNumericMatrix(0, mwSize{1} << 31, mxDOUBLE_CLASS, mxREAL));
    ASSERT_NE(wide, nullptr);
    const matfile::ArrayPtr widest(mxCreateNumericMatrix(0, (mwSize{1} << 31) - 1, mxDOUBLE_CLASS, mxREAL));
    ASSERT_NE(widest, nullptr);
    EXPECT_NE(matPutVariable(file.get(), "W", wide.get()), 0);
    EXPECT_EQ(matPutVariable(file.get(), "V", widest.get()), 0);
    EXPECT_EQ(matClose(file.release()), 0);
    const matfile::FilePtr back = OpenForReading(path);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(matGetVariable(back.get(), "W"), nullptr);
    const matfile::ArrayPtr v(matGetVariable(back.get(), "V"));
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(mxGetDimensions(v.get())[1], (mwSize{1} << 31) - 1);
}

// libmatio ignores failed writes; closing the file finds it short.
TEST(MatFileTest, WriteCutShortByAFullDiskFailsAtClose)
{
    const test::TempDir dir;
    const std::string path = (dir / "full.mat").string();
    const matfile::ArrayPtr array(mxCreateNumericMatrix(100000, 1, mxDOUBLE_CLASS, mxREAL));
    ASSERT_NE(array, nullptr);
    int put = -1;
    int closed = 0;
    {
        const test::FileSizeLimit limit(64 * 1024);
        MATFile* file = matOpen(path.c_str(), "w");
        ASSERT_NE(file, nullptr);
        put = matPutVariable(file, "X", array.get());
        closed = matClose(file);
    }
    EXPECT_EQ(put, 0) << "the short write is only found at close";
    EXPECT_EQ(closed, EOF);
}

TEST(MatFileTest, OpenReportsAMissingLibrary)
{
    const test::TempDir dir;
    {
        const test::MissingMatLibrary missing;
        MatOpenStatus status = MatOpenStatus::Opened;
        EXPECT_EQ(Open(Fixture("wave.mat"), "r", status), nullptr);
        EXPECT_EQ(status, MatOpenStatus::LibraryNotFound);
        status = MatOpenStatus::Opened;
        EXPECT_EQ(Open((dir / "new.mat").string(), "w", status), nullptr);
        EXPECT_EQ(status, MatOpenStatus::LibraryNotFound);
        EXPECT_FALSE(std::filesystem::exists(dir / "new.mat"));
    }
    // The usual library is bound again once the names are restored.
    MatOpenStatus status = MatOpenStatus::CannotOpen;
    EXPECT_NE(Open(Fixture("wave.mat"), "r", status), nullptr);
    EXPECT_EQ(status, MatOpenStatus::Opened);
}

TEST(MatFileTest, CallsOutsideTheirModeAreRefused)
{
    const test::TempDir dir;
    MatOpenStatus status = MatOpenStatus::Opened;
    EXPECT_EQ(Open((dir / "no-such-folder" / "x.mat").string(), "w", status), nullptr);
    EXPECT_EQ(status, MatOpenStatus::CannotOpen);
    EXPECT_EQ(Open(Fixture("wave.mat"), "u", status), nullptr);
    EXPECT_EQ(status, MatOpenStatus::CannotOpen);
    EXPECT_EQ(matOpen(nullptr, "r"), nullptr);
    EXPECT_EQ(matClose(nullptr), EOF);

    const matfile::FilePtr reading = OpenForReading(Fixture("wave.mat"));
    ASSERT_NE(reading, nullptr);
    const matfile::ArrayPtr scalar(mxCreateDoubleScalar(1.0));
    EXPECT_NE(matPutVariable(reading.get(), "X", scalar.get()), 0);
    const matfile::ArrayPtr waveStruct(matGetVariable(reading.get(), "waveStruct"));
    ASSERT_NE(waveStruct, nullptr);

    matfile::FilePtr writing = Open((dir / "w.mat").string(), "w", status);
    ASSERT_NE(writing, nullptr);
    EXPECT_EQ(matGetVariable(writing.get(), "X"), nullptr);
    EXPECT_NE(matPutVariable(writing.get(), "S", waveStruct.get()), 0) << "structures are not written";
    EXPECT_NE(matPutVariable(writing.get(), "", scalar.get()), 0);
    EXPECT_NE(matPutVariable(writing.get(), nullptr, scalar.get()), 0);
    EXPECT_NE(matPutVariable(writing.get(), "X", nullptr), 0);
    EXPECT_EQ(matClose(writing.release()), 0);
}

TEST(MatFileTest, ThreadsReadingAtOnceAllGetTheirData)
{
    std::vector<std::thread> threads;
    std::vector<int> good(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&good, t] {
            for (int i = 0; i < 20; ++i) {
                const matfile::FilePtr file(matOpen(Fixture(t % 2 ? "wave.mat" : "wave_compressed.mat").c_str(), "r"));
                const matfile::ArrayPtr ws(file ? matGetVariable(file.get(), "waveStruct") : nullptr);
                const mxArray* waveform = mxGetField(ws.get(), 0, "waveform");
                if (waveform != nullptr && mxGetDimensions(waveform)[0] == 1000 &&
                    mxGetScalar(mxGetField(ws.get(), 0, "Fs")) == 1e6) {
                    ++good[t];
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(good, std::vector<int>(4, 20));
}

} // namespace
