#pragma once
// MAT files written by libmatio itself, linked directly: level 5 and 7.3
// (HDF5) files as other programs write them, for the tests of the MAT-file
// layer and the MATLAB reader, and for the MATLAB fuzz seeds.

#include <matio.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace test {

// One numeric variable or structure field: a double or single array of the
// given size (column-major), complex when `imag` is given, or a structure
// (`fields`, the same for every element) when `classId` is MAT_C_STRUCT.
struct MatioValue {
    std::string name;
    matio_classes classId = MAT_C_DOUBLE;
    std::vector<std::size_t> dims{1, 1};
    std::vector<double> real;
    std::vector<double> imag;
    std::vector<MatioValue> fields;
};

// A 1 x 1 double.
inline MatioValue Scalar(const char* name, double value)
{
    MatioValue scalar;
    scalar.name = name;
    scalar.real = {value};
    return scalar;
}

// The structure "waveStruct" of that size, every element holding the fields.
inline MatioValue WaveStruct(std::vector<MatioValue> fields, std::vector<std::size_t> dims = {1, 1})
{
    MatioValue waveStruct;
    waveStruct.name = "waveStruct";
    waveStruct.classId = MAT_C_STRUCT;
    waveStruct.dims = std::move(dims);
    waveStruct.fields = std::move(fields);
    return waveStruct;
}

namespace detail {

// A new variable holding a copy of the value.
inline matvar_t* CreateMatioVar(const MatioValue& value)
{
    std::vector<std::size_t> dims = value.dims;
    if (value.classId == MAT_C_STRUCT) {
        std::vector<const char*> names;
        for (const MatioValue& field : value.fields) {
            names.push_back(field.name.c_str());
        }
        matvar_t* var = Mat_VarCreateStruct(value.name.c_str(), static_cast<int>(dims.size()), dims.data(),
                                            names.data(), static_cast<unsigned>(names.size()));
        std::size_t elements = 1;
        for (const std::size_t d : dims) {
            elements *= d;
        }
        for (std::size_t e = 0; var != nullptr && e < elements; ++e) {
            for (const MatioValue& field : value.fields) {
                Mat_VarSetStructFieldByName(var, field.name.c_str(), e, CreateMatioVar(field));
            }
        }
        return var;
    }
    const bool single = value.classId == MAT_C_SINGLE;
    // libmatio copies the data when the variable is created.
    const std::vector<float> singleReal(value.real.begin(), value.real.end());
    const std::vector<float> singleImag(value.imag.begin(), value.imag.end());
    const void* real = single ? static_cast<const void*>(singleReal.data()) : value.real.data();
    const void* imag = single ? static_cast<const void*>(singleImag.data()) : value.imag.data();
    const matio_types type = single ? MAT_T_SINGLE : MAT_T_DOUBLE;
    const int rank = static_cast<int>(dims.size());
    if (value.imag.empty()) {
        return Mat_VarCreate(value.name.c_str(), value.classId, type, rank, dims.data(), const_cast<void*>(real), 0);
    }
    mat_complex_split_t parts{const_cast<void*>(real), const_cast<void*>(imag)};
    return Mat_VarCreate(value.name.c_str(), value.classId, type, rank, dims.data(), &parts, MAT_F_COMPLEX);
}

} // namespace detail

// Writes the variables to a new file of that version (MAT_FT_MAT5 or
// MAT_FT_MAT73), compressed or not; false when libmatio fails.
inline bool WriteWithMatio(const std::string& path, mat_ft version, const std::vector<MatioValue>& variables,
                           bool compressed = false)
{
    mat_t* mat = Mat_CreateVer(path.c_str(), nullptr, version);
    if (mat == nullptr) {
        return false;
    }
    bool ok = true;
    for (const MatioValue& value : variables) {
        matvar_t* var = detail::CreateMatioVar(value);
        ok = ok && var != nullptr &&
             Mat_VarWrite(mat, var, compressed ? MAT_COMPRESSION_ZLIB : MAT_COMPRESSION_NONE) == 0;
        Mat_VarFree(var);
    }
    return Mat_Close(mat) == 0 && ok;
}

} // namespace test
