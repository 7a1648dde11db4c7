#pragma once
// libmatio, bound at run time: the functions the file layer calls, typed from
// the library's own header. The library is loaded on first use and never
// unloaded, so the program runs without it until a MAT file is opened.

#include <matio.h>

#include <cstdint>
#include <string>
#include <vector>

#include "MatHdf5Reader.h"

namespace matfile::detail {

struct MatioApi {
    decltype(&Mat_Open) Open = nullptr;
    decltype(&Mat_CreateVer) CreateVer = nullptr;
    decltype(&Mat_Close) Close = nullptr;
    decltype(&Mat_GetVersion) GetVersion = nullptr;
    decltype(&Mat_VarRead) VarRead = nullptr;
    decltype(&Mat_VarReadInfo) VarReadInfo = nullptr;
    decltype(&Mat_VarFree) VarFree = nullptr;
    decltype(&Mat_VarGetNumberOfFields) VarGetNumberOfFields = nullptr;
    decltype(&Mat_VarGetStructFieldnames) VarGetStructFieldnames = nullptr;
    decltype(&Mat_VarGetStructFieldByIndex) VarGetStructFieldByIndex = nullptr;
    decltype(&Mat_LogInitFunc) LogInitFunc = nullptr;
    // HDF5's H5Eset_auto2, from the HDF5 library libmatio reads 7.3 files
    // with; null when libmatio was built without HDF5. Typed here so that
    // HDF5's headers are not needed: hid_t is int64_t and herr_t int since
    // HDF5 1.10.
    using Hdf5ErrorHandler = int (*)(std::int64_t errorStack, void* clientData);
    int (*Hdf5SetAutoErrors)(std::int64_t errorStack, Hdf5ErrorHandler handler, void* clientData) = nullptr;
    // HDF5's H5Ewalk2 and the minor error codes of a failed allocation
    // (H5E_NOSPACE, H5E_CANTALLOC), to tell an HDF5 call that ran out of
    // memory; null where the library lacks them. An error record starts with
    // its class, major and minor codes.
    using Hdf5ErrorVisitor = int (*)(unsigned n, const void* error, void* clientData);
    int (*Hdf5WalkErrors)(std::int64_t errorStack, int direction, Hdf5ErrorVisitor visit, void* clientData) = nullptr;
    const std::int64_t* hdf5NoSpace = nullptr;
    const std::int64_t* hdf5CannotAllocate = nullptr;
    // The rest of HDF5's interface that the layer's own 7.3 reader calls
    // (MatHdf5Reader.h), from the same library; valid only when hasHdf5 is
    // true, which needs every function and type.
    Hdf5Api hdf5;
    bool hasHdf5 = false;
};

// The library's functions, loading the library first when needed; null when
// it cannot be loaded or lacks one of them. Its log messages go to
// OnMatioLog. Callers hold the layer's I/O lock.
const MatioApi* BindMatio();

// Replaces the names BindMatio tries (empty: the usual ones); the next
// BindMatio binds anew. Callers hold the layer's I/O lock.
void SetMatioLibraryNames(std::vector<std::string> names);

// Receives every message libmatio logs.
void OnMatioLog(int level, char* message);

// Receives every error of an HDF5 call libmatio or the layer's reader makes;
// clientData is the MatioApi.
int OnHdf5Error(std::int64_t errorStack, void* clientData);

} // namespace matfile::detail
