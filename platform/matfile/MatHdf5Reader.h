#pragma once
// A reader of MAT 7.3 variables straight from HDF5, run in the child process
// that reads a 7.3 file: for the variables that libmatio misreads, and for
// every variable it takes in full, because it reads faster than libmatio.
//
// Programs other than MATLAB write the MATLAB layout of a 7.3 file too
// (hdf5storage, h5py by hand), with two differences libmatio 1.5.23 cannot
// take: their MATLAB_class attributes are null-padded (or space-padded)
// strings, which libmatio reads one character short ("struc", "doubl"), and
// their structures may lack the MATLAB_fields attribute, where libmatio sees
// only the first field. A variable that holds either is read here instead,
// through HDF5's own C API from the HDF5 library libmatio loaded.
//
// libmatio reads the real and the imaginary part of a complex dataset one
// after the other (unpacking each compressed chunk twice), and its split
// parts must then be interleaved in a copy. This reader reads a complex
// dataset once, with a memory type of the two parts side by side, straight
// into the array's data (for large data: the memory the parent maps). So
// it reads any variable whose every value it takes in full; a variable that
// holds a cell array (whose values libmatio reads and checks, and this
// reader does not) or anything this reader refuses is left to libmatio.
//
// What is read, in the MATLAB layout: a dataset whose MATLAB_class names a
// numeric class, "logical", "char" or "cell" (the last two keep only class
// and size, as the file layer keeps them), empty arrays (MATLAB_empty, their
// size stored as the data), and structures: a group of class "struct" whose
// fields are its members (a scalar structure) or datasets of object
// references of the structure's size (a structure array). Anything else
// (sparse arrays, objects, function handles) is refused, like the level 5
// check refuses it.
//
// Before anyone reads a variable, everything it holds is screened, the
// values its cell arrays and structure arrays refer to as well, for what
// neither this reader nor libmatio may be given: data in another file (an
// external link, a virtual dataset, raw data stored outside the file),
// which would be read from there (and a named pipe in its place would block
// the read), soft links, which MATLAB's layout never holds, and compound
// data whose parts are not MATLAB's "real" and "imag", whose read succeeds
// without writing a byte into the buffer it is given. Such a variable is
// refused whole; no one opens what it refers to.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "MatArrayData.h"

namespace matfile::detail {

// HDF5's C functions and predefined types that the reader calls, bound at
// run time from the library libmatio was loaded with (MatioLibrary.cpp).
// Typed here so that HDF5's headers are not needed: every signature and
// constant used is the same in HDF5 1.10, 1.12 and 1.14 (hid_t is int64_t,
// herr_t and htri_t int, hsize_t unsigned 64-bit, enumerations int).
struct Hdf5Api {
    using hid_t = std::int64_t;
    using hsize_t = unsigned long long;

    int (*Open)() = nullptr;
    hid_t (*FileOpen)(const char* name, unsigned flags, hid_t accessList) = nullptr;
    int (*FileClose)(hid_t file) = nullptr;
    // H5Fget_mdc_config and H5Fset_mdc_config: the file's metadata cache,
    // whose size is bounded (MatHdf5Reader.cpp, MetadataCacheConfig).
    int (*FileGetCacheConfig)(hid_t file, void* config) = nullptr;
    int (*FileSetCacheConfig)(hid_t file, const void* config) = nullptr;
    int (*LinkExists)(hid_t location, const char* name, hid_t accessList) = nullptr;
    // H5Lget_info2 or, before HDF5 1.12, H5Lget_info: both structures start
    // with the link's type, the only member read.
    int (*LinkGetInfo)(hid_t location, const char* name, void* info, hid_t accessList) = nullptr;
    long (*LinkGetNameByIndex)(hid_t location, const char* group, int indexType, int order, hsize_t n, char* name,
                               std::size_t size, hid_t accessList) = nullptr;
    int (*GroupGetInfo)(hid_t group, void* info) = nullptr;
    hid_t (*ObjectOpen)(hid_t location, const char* name, hid_t accessList) = nullptr;
    int (*ObjectClose)(hid_t object) = nullptr;
    int (*IdGetType)(hid_t id) = nullptr;
    int (*AttributeExists)(hid_t object, const char* name) = nullptr;
    hid_t (*AttributeOpen)(hid_t object, const char* name, hid_t accessList) = nullptr;
    int (*AttributeClose)(hid_t attribute) = nullptr;
    hid_t (*AttributeGetType)(hid_t attribute) = nullptr;
    hid_t (*AttributeGetSpace)(hid_t attribute) = nullptr;
    int (*AttributeRead)(hid_t attribute, hid_t memoryType, void* buffer) = nullptr;
    hid_t (*DatasetGetType)(hid_t dataset) = nullptr;
    hid_t (*DatasetGetSpace)(hid_t dataset) = nullptr;
    int (*DatasetRead)(hid_t dataset, hid_t memoryType, hid_t memorySpace, hid_t fileSpace, hid_t transferList,
                       void* buffer) = nullptr;
    int (*SpaceGetType)(hid_t space) = nullptr;
    int (*SpaceGetRank)(hid_t space) = nullptr;
    int (*SpaceGetDims)(hid_t space, hsize_t* dims, hsize_t* maxDims) = nullptr;
    long long (*SpaceGetPoints)(hid_t space) = nullptr;
    int (*SpaceClose)(hid_t space) = nullptr;
    int (*TypeGetClass)(hid_t type) = nullptr;
    std::size_t (*TypeGetSize)(hid_t type) = nullptr;
    int (*TypeIsVariableString)(hid_t type) = nullptr;
    int (*TypeGetStringPadding)(hid_t type) = nullptr;
    hid_t (*TypeGetSuper)(hid_t type) = nullptr;
    int (*TypeGetMemberCount)(hid_t type) = nullptr;
    int (*TypeGetMemberIndex)(hid_t type, const char* name) = nullptr;
    int (*TypeGetMemberClass)(hid_t type, unsigned member) = nullptr;
    hid_t (*TypeCreate)(int typeClass, std::size_t size) = nullptr;
    int (*TypeInsert)(hid_t compound, const char* name, std::size_t offset, hid_t member) = nullptr;
    hid_t (*TypeCopy)(hid_t type) = nullptr;
    int (*TypeClose)(hid_t type) = nullptr;
    hid_t (*Dereference)(hid_t object, hid_t accessList, int referenceType, const void* reference) = nullptr;
    int (*FreeMemory)(void* memory) = nullptr;
    // What bounds the memory of a read: a chunked dataset's chunk size, and
    // reads of a dataset in slices; and where a dataset's data lies.
    hid_t (*DatasetGetCreateList)(hid_t dataset) = nullptr;
    int (*ListGetLayout)(hid_t list) = nullptr;
    int (*ListGetChunk)(hid_t list, int maxRank, hsize_t* dims) = nullptr;
    int (*ListGetExternalCount)(hid_t list) = nullptr;
    int (*ListClose)(hid_t list) = nullptr;
    hid_t (*SpaceCreateSimple)(int rank, const hsize_t* dims, const hsize_t* maxDims) = nullptr;
    int (*SpaceSelectHyperslab)(hid_t space, int op, const hsize_t* start, const hsize_t* stride,
                                const hsize_t* count, const hsize_t* block) = nullptr;
    int (*LinkUnregister)(int linkType) = nullptr;

    // The predefined types, HDF5 variables whose values are set once the
    // library is open (H5open).
    const hid_t* nativeDouble = nullptr;
    const hid_t* nativeFloat = nullptr;
    const hid_t* nativeInt8 = nullptr;
    const hid_t* nativeUInt8 = nullptr;
    const hid_t* nativeInt16 = nullptr;
    const hid_t* nativeUInt16 = nullptr;
    const hid_t* nativeInt32 = nullptr;
    const hid_t* nativeUInt32 = nullptr;
    const hid_t* nativeInt64 = nullptr;
    const hid_t* nativeUInt64 = nullptr;
    const hid_t* objectReference = nullptr;
};

// Why a variable is refused before anyone reads it.
enum class Hdf5Refusal {
    None,
    Unreadable,       // a soft link, or what cannot be screened (damage, depth, size)
    NotMatlabComplex, // compound data whose parts are not "real" and "imag"
    OtherFile,        // data in another file: an external link, a virtual dataset, external storage
};

// What a variable states, learnt before any of its data is read.
struct Hdf5Stated {
    // Its element data and one array record per value.
    std::uint64_t dataBytes = 0;
    // The largest chunk of its chunked datasets (HDF5 holds one whole chunk
    // to unpack it), and the number of chunks they state.
    std::uint64_t largestChunkBytes = 0;
    std::uint64_t chunks = 0;
};

// What the reader found of one variable.
struct Hdf5Variable {
    // Refused before any data was read, and not to be read by libmatio
    // either: an array states more elements than the caller's limit, or its
    // storage would make HDF5 allocate far more than the data it holds (a
    // chunk far larger than the dataset), or a value holding data that more
    // than one reference names would be read once per reference.
    bool tooManyElements = false;
    bool needsTooMuchMemory = false;
    // A structure variable whose samples lie in a field is not 1 x 1: it
    // holds no single signal, and its values are not read.
    bool notScalar = false;
    // The variable holds a class attribute libmatio misreads or a structure
    // without MATLAB_fields, or everything it holds is read here in full:
    // it is read here, and `array` is the variable, null when it cannot be
    // read. False for every other variable (and for a name the file lacks),
    // which libmatio reads.
    bool readHere = false;
    std::unique_ptr<mxArray> array;
    // A variable refused by the screening: readHere is true, array null.
    Hdf5Refusal refusal = Hdf5Refusal::None;
    // What the datasets the reader went through state (not those of cell
    // arrays): for a variable libmatio reads, how large and how many its
    // chunks are.
    Hdf5Stated stated;
};

// Makes every later HDF5 call of this process that would follow an external
// link fail instead, without opening the link's target: a last guard for
// libmatio, which follows links (also those of other variables it passes
// while looking a variable up). Called in the child process, before HDF5
// opens the file; false when HDF5 refused.
bool RefuseExternalLinks(const Hdf5Api& api);

// Looks the variable up in the 7.3 file, screens it, and, when libmatio
// would misread it or this reader takes all of it, reads it. A variable the
// screening refuses must not be given to libmatio either. Its element data,
// and one array record per value, may come to at most dataLimit bytes, and
// no array that holds samples may state more than elementLimit elements:
// every array of the variable, or, with samplesField, only the value of that
// field of a structure variable (which must then be 1 x 1); beforeReading,
// when given, learns what the variable states before any of its data is
// read. Called in the child process only, after HDF5's errors have been
// routed to the layer's log record: a failed HDF5 call shows there.
Hdf5Variable ReadHdf5Variable(const Hdf5Api& api, const std::string& fileName, const char* name,
                              std::uint64_t dataLimit, std::uint64_t elementLimit, const char* samplesField,
                              const std::function<void(const Hdf5Stated& stated)>& beforeReading = {});

} // namespace matfile::detail
