#include "MatHdf5Reader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace matfile::detail {

namespace {

using hid_t = Hdf5Api::hid_t;
using hsize_t = Hdf5Api::hsize_t;

// HDF5's constants, the same in every release the layer binds.
constexpr hid_t kDefault = 0;        // H5P_DEFAULT, and H5S_ALL for a whole dataspace
constexpr unsigned kReadOnly = 0;    // H5F_ACC_RDONLY
constexpr int kIdGroup = 2;          // H5I_GROUP
constexpr int kIdDataset = 5;        // H5I_DATASET
constexpr int kLinkHard = 0;         // H5L_TYPE_HARD
constexpr int kLinkExternal = 64;    // H5L_TYPE_EXTERNAL
constexpr int kLayoutVirtual = 3;    // H5D_VIRTUAL
constexpr int kIndexByName = 0;      // H5_INDEX_NAME
constexpr int kIncreasing = 0;       // H5_ITER_INC
constexpr int kObjectReference = 0;  // H5R_OBJECT
constexpr int kSpaceScalar = 0;      // H5S_SCALAR
constexpr int kSpaceSimple = 1;      // H5S_SIMPLE
constexpr int kSelectSet = 0;        // H5S_SELECT_SET
constexpr int kLayoutChunked = 2;    // H5D_CHUNKED
constexpr int kNullTerminated = 0;   // H5T_STR_NULLTERM
constexpr int kSpacePadded = 2;      // H5T_STR_SPACEPAD
enum : int {                         // H5T_class_t
    kTypeInteger = 0,
    kTypeFloat = 1,
    kTypeString = 3,
    kTypeCompound = 6,
    kTypeReference = 7,
    kTypeVlen = 9,
};

constexpr int kMaxDepth = 32;
constexpr int kMaxRank = 32;
// The longest class name is 15 characters ("function_handle").
constexpr std::size_t kMaxClassBytes = 64;
constexpr std::size_t kMaxFieldNameBytes = 4096;
constexpr hsize_t kMaxFields = 65536;
// A chunk may hold twice as many bytes as its whole dataset, or this many,
// whichever is more: HDF5 unpacks a whole chunk into a buffer of its size
// whatever part of it the dataset uses, so a chunk far beyond its dataset
// would make it allocate far more than the data. A dataset made to grow (a
// resizable one) is often given chunks past its present size; once grown
// to fill half of one, it is taken.
constexpr double kMaxChunkToData = 2;
constexpr std::uint64_t kMaxSpareChunkBytes = 16 * 1024 * 1024;
// The most chunks one read of a chunked dataset covers: HDF5 keeps a record
// of a few kilobytes for each chunk a read selects, so a dataset of very
// many small chunks is read in slices.
constexpr hsize_t kChunksPerRead = 4096;

// HDF5's H5AC_cache_config_t of version 1, the only version, whose layout
// no release changed (hbool_t is C's bool). HDF5 keeps the header of every
// object it opened in the file's metadata cache, and grows the cache while
// its hit rate is low, up to 32 MiB counted (a few kilobytes of memory per
// object header, for under 300 bytes counted): a walk through 100,000 cells
// took over 300 MB. The cache is held at a fixed size instead.
struct MetadataCacheConfig {
    int version;
    bool reportFunctionEnabled;
    bool openTraceFile;
    bool closeTraceFile;
    char traceFileName[1025];
    bool evictionsEnabled;
    bool setInitialSize;
    std::size_t initialSize;
    double minCleanFraction;
    std::size_t maxSize;
    std::size_t minSize;
    long epochLength;
    int incrementMode;
    double lowerHitRateThreshold;
    double increment;
    bool applyMaxIncrement;
    std::size_t maxIncrement;
    int flashIncrementMode;
    double flashMultiple;
    double flashThreshold;
    int decrementMode;
    double upperHitRateThreshold;
    double decrement;
    bool applyMaxDecrement;
    std::size_t maxDecrement;
    int epochsBeforeEviction;
    bool applyEmptyReserve;
    double emptyReserve;
    std::size_t dirtyBytesThreshold;
    int metadataWriteStrategy;
};
constexpr int kCacheConfigVersion = 1; // H5AC__CURR_CACHE_CONFIG_VERSION
constexpr int kCacheResizeOff = 0;     // H5C_incr__off, H5C_flash_incr__off, H5C_decr__off
// The metadata cache's size, counted as HDF5 counts it: about 13 MB of
// memory, room for a few thousand object headers and the chunk indexes of
// a read.
constexpr std::size_t kMetadataCacheBytes = 1024 * 1024;

// Holds the file's metadata cache (shared by every handle of the file in
// this process, libmatio's too) at kMetadataCacheBytes; false when HDF5
// refused.
bool BoundMetadataCache(const Hdf5Api& api, hid_t file)
{
    MetadataCacheConfig config{};
    config.version = kCacheConfigVersion;
    if (api.FileGetCacheConfig(file, &config) < 0) {
        return false;
    }
    config.setInitialSize = true;
    config.initialSize = kMetadataCacheBytes;
    config.minSize = kMetadataCacheBytes;
    config.maxSize = kMetadataCacheBytes;
    config.incrementMode = kCacheResizeOff;
    config.flashIncrementMode = kCacheResizeOff;
    config.decrementMode = kCacheResizeOff;
    return api.FileSetCacheConfig(file, &config) >= 0;
}

// HDF5's H5G_info_t, whose layout no release changed; only the link count is read.
struct GroupInfo {
    int storageType;
    hsize_t links;
    std::int64_t maxCreationOrder;
    unsigned char rest[32]; // hbool_t mounted, with room to spare
};

// HDF5's hvl_t: one variable-length element as H5Aread hands it back.
struct VariableLength {
    std::size_t length;
    void* data;
};

// The MATLAB classes of datasets the reader knows.
struct ClassName {
    std::string_view name;
    mxClassID id;
};
constexpr std::array<ClassName, 14> kClasses = {{
    {"double", mxDOUBLE_CLASS},
    {"single", mxSINGLE_CLASS},
    {"int8", mxINT8_CLASS},
    {"uint8", mxUINT8_CLASS},
    {"int16", mxINT16_CLASS},
    {"uint16", mxUINT16_CLASS},
    {"int32", mxINT32_CLASS},
    {"uint32", mxUINT32_CLASS},
    {"int64", mxINT64_CLASS},
    {"uint64", mxUINT64_CLASS},
    {"logical", mxLOGICAL_CLASS},
    {"char", mxCHAR_CLASS},
    {"cell", mxCELL_CLASS},
    {"struct", mxSTRUCT_CLASS},
}};

mxClassID ClassByName(std::string_view name)
{
    for (const ClassName& c : kClasses) {
        if (c.name == name) {
            return c.id;
        }
    }
    return mxUNKNOWN_CLASS;
}

// An HDF5 identifier, closed by its owner's destructor.
class Handle {
public:
    Handle(hid_t id, int (*close)(hid_t)) : id(id), close(close) {}
    ~Handle()
    {
        if (id >= 0) {
            close(id);
        }
    }
    Handle(Handle&& other) noexcept : id(std::exchange(other.id, -1)), close(other.close) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle& operator=(Handle&&) = delete;

    bool Valid() const { return id >= 0; }
    hid_t Get() const { return id; }

private:
    hid_t id;
    int (*close)(hid_t);
};

// Where H5L_info_t (HDF5 1.10) and H5L_info2_t (1.12 on) hold a hard
// link's object: its address, or a token whose first bytes are the address,
// after the type, the creation order and the character set.
constexpr std::size_t kLinkObjectOffset = 24;

// One link of a group, found without following it.
struct Link {
    int type = -1;              // H5L_TYPE_*; -1 for a name the group lacks
    std::uint64_t object = 0;   // a hard link's object, as its address
};

Link LinkOf(const Hdf5Api& api, hid_t group, const char* name)
{
    alignas(16) std::array<unsigned char, 128> info{};
    Link link;
    // A name with a slash is a path to HDF5, whose links it would follow on the way.
    if (std::strchr(name, '/') != nullptr || api.LinkExists(group, name, kDefault) <= 0 ||
        api.LinkGetInfo(group, name, info.data(), kDefault) < 0) {
        return link;
    }
    std::memcpy(&link.type, info.data(), sizeof link.type);
    std::memcpy(&link.object, info.data() + kLinkObjectOffset, sizeof link.object);
    return link;
}

// The object a hard link of the group names; an invalid handle for a name
// the group lacks and for soft and external links, which MATLAB's layout
// never holds.
Handle OpenHardLink(const Hdf5Api& api, hid_t group, const char* name)
{
    if (LinkOf(api, group, name).type != kLinkHard) {
        return Handle(-1, api.ObjectClose);
    }
    return Handle(api.ObjectOpen(group, name, kDefault), api.ObjectClose);
}

// How a dataset's elements are stored, in HDF5's order of dimensions
// (MATLAB's reversed): the chunk's size along each, for a chunked one.
struct Storage {
    std::vector<hsize_t> dims;
    std::vector<hsize_t> chunk;
};

// The chunks a dimension of `size` elements spans, `chunk` elements each
// (the last one possibly in part).
constexpr hsize_t ChunksAlong(hsize_t size, hsize_t chunk) { return size / chunk + (size % chunk != 0 ? 1 : 0); }

// How a chunked dataset of more than kChunksPerRead chunks is read in
// slices: each slice spans every dimension after `dimension` whole, a run
// of chunksAlongCut chunks along `dimension`, and one chunk along each
// dimension before it (HDF5's order, the slowest first).
struct Slicing {
    std::size_t dimension;
    hsize_t chunksAlongCut;
};

// The slicing of a chunked dataset, found from its fastest dimension on:
// as many whole dimensions as kChunksPerRead chunks cover, then the longest
// run of chunks along the next. None when one read covers it all.
std::optional<Slicing> SlicesOf(const Storage& storage)
{
    if (storage.chunk.empty() || std::find(storage.dims.begin(), storage.dims.end(), 0) != storage.dims.end()) {
        return std::nullopt;
    }
    hsize_t inner = 1; // the chunks of one slice across the dimensions taken whole
    for (std::size_t d = storage.dims.size(); d-- > 0;) {
        const hsize_t along = ChunksAlong(storage.dims[d], storage.chunk[d]);
        if (along > kChunksPerRead / inner) {
            return Slicing{d, kChunksPerRead / inner};
        }
        inner *= along;
    }
    return std::nullopt;
}

// Moves start on to the next slice, as an odometer of steps (the slice's
// extent along each dimension up to the cut); false after the last one.
bool NextSlice(const std::vector<hsize_t>& dims, const std::vector<hsize_t>& step, std::size_t cut,
               std::vector<hsize_t>& start)
{
    for (std::size_t k = cut + 1; k-- > 0;) {
        start[k] += step[k];
        if (start[k] < dims[k]) {
            return true;
        }
        start[k] = 0;
    }
    return false;
}

// Walks one variable. Looking (readData false) goes through everything but
// the element data, to learn whether the variable is read here and how
// much data it states; reading builds the array.
class Walker {
public:
    // samplesField: the field of the structure variable whose value holds
    // its samples, or empty when the whole variable does; only the arrays
    // that hold samples are held to the element limit.
    Walker(const Hdf5Api& api, std::uint64_t dataLimit, std::uint64_t elementLimit, std::string_view samplesField,
           bool readData)
        : api(api), limit(dataLimit), left(dataLimit), elementLimit(elementLimit), samplesField(samplesField),
          inSamples(samplesField.empty()), readData(readData)
    {
    }

    // The object (a dataset or group) as an array; null when it is not one
    // the reader takes.
    std::unique_ptr<mxArray> Object(hid_t object, int depth)
    {
        std::string className;
        if (depth > kMaxDepth || !Charge(sizeof(mxArray)) || !ClassOf(object, className)) {
            return nullptr;
        }
        const int kind = api.IdGetType(object);
        if (kind == kIdDataset) {
            return Dataset(object, className);
        }
        if (kind == kIdGroup && className == "struct") {
            return Structure(object, depth);
        }
        return nullptr;
    }

    // The walk met what libmatio misreads.
    bool Misread() const { return misread; }

    // The walk met a cell array, whose values libmatio reads (and checks)
    // and this reader does not.
    bool SawCell() const { return sawCell; }

    // The walk met an array of more elements than the element limit.
    bool TooManyElements() const { return tooManyElements; }

    // The walk met a dataset whose chunks are far larger than its data.
    bool ChunkTooLarge() const { return chunkTooLarge; }

    // The variable is a structure whose samples lie in a field, and it is not 1 x 1.
    bool NotScalar() const { return notScalar; }

    // The walk met a value holding data that two links or references name
    // (the screening anywhere, reading in the values it reads). MATLAB's
    // layout gives every value its own object (empty values may share one);
    // read once per name, as a copy of its own, such a value would multiply
    // the memory by the number of its names.
    bool RepeatedData() const { return repeatedData; }

    // What the objects walked so far state: their element data and their
    // array records, and their chunks.
    Hdf5Stated Stated() const { return {limit - left, largestChunkBytes, chunks}; }

    // Screens the object and everything it holds or refers to for what no
    // one may read (MatHdf5Reader.h), each object once, without following
    // any link but hard ones. Every object counts against the limit.
    Hdf5Refusal Screen(hid_t object, int depth)
    {
        if (depth > kMaxDepth || !Charge(sizeof(mxArray))) {
            return Hdf5Refusal::Unreadable;
        }
        switch (api.IdGetType(object)) {
        case kIdGroup:
            return ScreenMembers(object, depth);
        case kIdDataset:
            return ScreenDataset(object, depth);
        default:
            return Hdf5Refusal::None; // a named data type holds no value
        }
    }

private:
    // Takes bytes from what the variable may still allocate.
    bool Charge(std::uint64_t bytes)
    {
        if (bytes > left) {
            return false;
        }
        left -= bytes;
        return true;
    }

    bool ChargeElements(std::size_t count, std::uint64_t bytesEach)
    {
        return bytesEach == 0 || (count <= left / bytesEach && Charge(count * bytesEach));
    }

    // Whether an array of that size is within the element limit (noted when
    // not); an array that holds no samples is bounded by the data limit alone.
    bool WithinElementLimit(const std::vector<mwSize>& dims)
    {
        std::size_t count = 0;
        if (!CountElements(dims, count)) {
            return false;
        }
        if (inSamples && count > elementLimit) {
            tooManyElements = true;
            return false;
        }
        return true;
    }

    // How the dataset's elements are stored; false when that cannot be
    // learnt, or when a chunk would hold far more bytes than the dataset
    // (noted). Counts the dataset's chunks and its chunk's bytes.
    bool StorageOf(hid_t dataset, hid_t space, std::size_t typeSize, Storage& storage)
    {
        const int rank = api.SpaceGetType(space) == kSpaceSimple ? api.SpaceGetRank(space) : 0;
        if (rank < 0 || rank > kMaxRank) {
            return false;
        }
        storage.dims.assign(static_cast<std::size_t>(rank), 0);
        if (rank > 0 && api.SpaceGetDims(space, storage.dims.data(), nullptr) != rank) {
            return false;
        }
        const Handle list(api.DatasetGetCreateList(dataset), api.ListClose);
        if (!list.Valid()) {
            return false;
        }
        if (api.ListGetLayout(list.Get()) != kLayoutChunked) {
            return true;
        }
        storage.chunk.assign(static_cast<std::size_t>(rank), 0);
        if (rank == 0 || api.ListGetChunk(list.Get(), rank, storage.chunk.data()) != rank) {
            return false;
        }
        // Counted in floating point: only far too large matters, never overflow.
        double chunkBytes = static_cast<double>(typeSize);
        double dataBytes = static_cast<double>(typeSize);
        double chunkCount = 1;
        for (int d = 0; d < rank; ++d) {
            const hsize_t size = storage.dims[static_cast<std::size_t>(d)];
            const hsize_t chunk = storage.chunk[static_cast<std::size_t>(d)];
            if (chunk == 0) {
                return false;
            }
            chunkBytes *= static_cast<double>(chunk);
            dataBytes *= static_cast<double>(size);
            chunkCount *= static_cast<double>(ChunksAlong(size, chunk));
        }
        if (chunkBytes > std::max(kMaxChunkToData * dataBytes, static_cast<double>(kMaxSpareChunkBytes))) {
            chunkTooLarge = true;
            return false;
        }
        largestChunkBytes = std::max(largestChunkBytes, static_cast<std::uint64_t>(chunkBytes));
        chunks += static_cast<std::uint64_t>(std::min(chunkCount, 1e18));
        return true;
    }

    // The MATLAB_class attribute: a fixed-length string, null-terminated as
    // MATLAB writes it or null- or space-padded as other programs do.
    bool ClassOf(hid_t object, std::string& className)
    {
        if (api.AttributeExists(object, "MATLAB_class") <= 0) {
            return false;
        }
        const Handle attribute(api.AttributeOpen(object, "MATLAB_class", kDefault), api.AttributeClose);
        if (!attribute.Valid()) {
            return false;
        }
        const Handle type(api.AttributeGetType(attribute.Get()), api.TypeClose);
        const Handle space(api.AttributeGetSpace(attribute.Get()), api.SpaceClose);
        if (!type.Valid() || !space.Valid() || api.TypeGetClass(type.Get()) != kTypeString ||
            api.TypeIsVariableString(type.Get()) != 0 || api.SpaceGetPoints(space.Get()) != 1) {
            return false;
        }
        const std::size_t size = api.TypeGetSize(type.Get());
        const int padding = api.TypeGetStringPadding(type.Get());
        if (size == 0 || size > kMaxClassBytes || padding < 0) {
            return false;
        }
        // Read in the file's own string type, so as it is stored.
        const Handle memoryType(api.TypeCopy(type.Get()), api.TypeClose);
        std::array<char, kMaxClassBytes> text{};
        if (!memoryType.Valid() || api.AttributeRead(attribute.Get(), memoryType.Get(), text.data()) < 0) {
            return false;
        }
        className.assign(text.data(), strnlen(text.data(), size));
        if (padding == kSpacePadded) {
            className.erase(className.find_last_not_of(' ') + 1);
        }
        // libmatio converts the string to a null-terminated one of the same
        // size, which drops the last character of a padded one.
        if (padding != kNullTerminated) {
            misread = true;
        }
        return true;
    }

    // The size of a dataspace in MATLAB's order (HDF5's reversed): a scalar
    // is 1 x 1, a one-dimensional space of n is n x 1.
    bool DimensionsOf(hid_t space, std::vector<mwSize>& dims)
    {
        const int spaceType = api.SpaceGetType(space);
        if (spaceType == kSpaceScalar) {
            dims = {1, 1};
            return true;
        }
        const int rank = api.SpaceGetRank(space);
        if (spaceType != kSpaceSimple || rank < 1 || rank > kMaxRank) {
            return false;
        }
        std::array<hsize_t, kMaxRank> sizes{};
        if (api.SpaceGetDims(space, sizes.data(), nullptr) != rank) {
            return false;
        }
        dims.assign(sizes.rend() - rank, sizes.rend());
        if (rank == 1) {
            dims.push_back(1);
        }
        std::size_t count = 0;
        return CountElements(dims, count);
    }

    // Whether the dataset carries a non-zero MATLAB_empty attribute.
    bool MarkedEmpty(hid_t dataset, bool& empty)
    {
        empty = false;
        const int exists = api.AttributeExists(dataset, "MATLAB_empty");
        if (exists <= 0) {
            return exists == 0;
        }
        const Handle attribute(api.AttributeOpen(dataset, "MATLAB_empty", kDefault), api.AttributeClose);
        const Handle type(api.AttributeGetType(attribute.Get()), api.TypeClose);
        const Handle space(api.AttributeGetSpace(attribute.Get()), api.SpaceClose);
        std::uint64_t value = 0;
        if (!attribute.Valid() || !type.Valid() || !space.Valid() || api.TypeGetClass(type.Get()) != kTypeInteger ||
            api.SpaceGetPoints(space.Get()) != 1 ||
            api.AttributeRead(attribute.Get(), *api.nativeUInt64, &value) < 0) {
            return false;
        }
        empty = value != 0;
        return true;
    }

    // An empty array's size, stored as the dataset's data in MATLAB's order
    // (as MATLAB and libmatio write it); it must hold no element.
    bool EmptyDimensions(hid_t dataset, std::vector<mwSize>& dims)
    {
        const Handle type(api.DatasetGetType(dataset), api.TypeClose);
        const Handle space(api.DatasetGetSpace(dataset), api.SpaceClose);
        if (!type.Valid() || !space.Valid() || api.TypeGetClass(type.Get()) != kTypeInteger) {
            return false;
        }
        const long long rank = api.SpaceGetPoints(space.Get());
        if (rank < 2 || rank > kMaxRank) {
            return false;
        }
        std::array<std::uint64_t, kMaxRank> sizes{};
        if (api.DatasetRead(dataset, *api.nativeUInt64, kDefault, kDefault, kDefault, sizes.data()) < 0) {
            return false;
        }
        dims.assign(sizes.begin(), sizes.begin() + rank);
        std::size_t count = 0;
        return CountElements(dims, count) && count == 0;
    }

    hid_t NativeType(mxClassID classId) const
    {
        switch (classId) {
        case mxDOUBLE_CLASS:
            return *api.nativeDouble;
        case mxSINGLE_CLASS:
            return *api.nativeFloat;
        case mxINT8_CLASS:
            return *api.nativeInt8;
        case mxLOGICAL_CLASS:
        case mxUINT8_CLASS:
            return *api.nativeUInt8;
        case mxINT16_CLASS:
            return *api.nativeInt16;
        case mxUINT16_CLASS:
            return *api.nativeUInt16;
        case mxINT32_CLASS:
            return *api.nativeInt32;
        case mxUINT32_CLASS:
            return *api.nativeUInt32;
        case mxINT64_CLASS:
            return *api.nativeInt64;
        default:
            return *api.nativeUInt64;
        }
    }

    static bool IsNumberType(int typeClass) { return typeClass == kTypeInteger || typeClass == kTypeFloat; }

    // Whether the dataset's elements are numbers, or complex numbers: a
    // compound of exactly the members "real" and "imag".
    bool ElementKind(hid_t type, bool& complex)
    {
        const int typeClass = api.TypeGetClass(type);
        complex = typeClass == kTypeCompound;
        if (!complex) {
            return IsNumberType(typeClass);
        }
        const int real = api.TypeGetMemberIndex(type, "real");
        const int imag = api.TypeGetMemberIndex(type, "imag");
        return api.TypeGetMemberCount(type) == 2 && real >= 0 && imag >= 0 &&
               IsNumberType(api.TypeGetMemberClass(type, static_cast<unsigned>(real))) &&
               IsNumberType(api.TypeGetMemberClass(type, static_cast<unsigned>(imag)));
    }

    // Reads the dataset into data, its elements in memoryType:
    // at once, or a chunked one of many chunks in slices of at most
    // kChunksPerRead chunks (SlicesOf). Each slice is selected alike in the
    // file and in a memory space of the whole array, so that HDF5 puts its
    // elements in their places, and it is cut along chunk boundaries, so
    // that no chunk is unpacked twice.
    bool ReadSlices(hid_t dataset, hid_t memoryType, const Storage& storage, unsigned char* data)
    {
        const std::vector<hsize_t>& dims = storage.dims;
        const std::optional<Slicing> slicing = SlicesOf(storage);
        if (!slicing) {
            return api.DatasetRead(dataset, memoryType, kDefault, kDefault, kDefault, data) >= 0;
        }
        const Handle fileSpace(api.DatasetGetSpace(dataset), api.SpaceClose);
        const Handle memorySpace(api.SpaceCreateSimple(static_cast<int>(dims.size()), dims.data(), nullptr),
                                 api.SpaceClose);
        if (!fileSpace.Valid() || !memorySpace.Valid()) {
            return false;
        }
        const std::size_t cut = slicing->dimension;
        std::vector<hsize_t> step = storage.chunk;
        step[cut] *= slicing->chunksAlongCut;
        std::vector<hsize_t> start(dims.size(), 0);
        std::vector<hsize_t> count(dims);
        for (;;) {
            for (std::size_t k = 0; k <= cut; ++k) {
                count[k] = std::min(step[k], dims[k] - start[k]);
            }
            for (const Handle* space : {&fileSpace, &memorySpace}) {
                if (api.SpaceSelectHyperslab(space->Get(), kSelectSet, start.data(), nullptr, count.data(),
                                             nullptr) < 0) {
                    return false;
                }
            }
            if (api.DatasetRead(dataset, memoryType, memorySpace.Get(), fileSpace.Get(), kDefault, data) < 0) {
                return false;
            }
            if (!NextSlice(dims, step, cut, start)) {
                return true;
            }
        }
    }

    // The elements, converted by HDF5 to the class's own type; complex ones
    // land interleaved, the real and imaginary part of each next to each other.
    bool ReadElements(hid_t dataset, const Storage& storage, mxArray& array)
    {
        if (!array.data) {
            return true;
        }
        const hid_t native = NativeType(array.classId);
        const std::size_t size = ElementSize(array.classId);
        if (!array.complex) {
            return ReadSlices(dataset, native, storage, array.data.get());
        }
        const Handle pair(api.TypeCreate(kTypeCompound, 2 * size), api.TypeClose);
        return pair.Valid() && api.TypeInsert(pair.Get(), "real", 0, native) >= 0 &&
               api.TypeInsert(pair.Get(), "imag", size, native) >= 0 &&
               ReadSlices(dataset, pair.Get(), storage, array.data.get());
    }

    std::unique_ptr<mxArray> Dataset(hid_t dataset, const std::string& className)
    {
        const mxClassID classId = ClassByName(className);
        bool empty = false;
        if (classId == mxUNKNOWN_CLASS || !MarkedEmpty(dataset, empty)) {
            return nullptr;
        }
        std::vector<mwSize> dims;
        if (empty) {
            if (!EmptyDimensions(dataset, dims)) {
                return nullptr;
            }
            std::unique_ptr<mxArray> array = NewArray(classId, false, std::move(dims));
            if (array && classId == mxSTRUCT_CLASS && api.AttributeExists(dataset, "MATLAB_fields") != 0 &&
                !FieldNames(dataset, array->fieldNames)) {
                return nullptr;
            }
            return array;
        }
        const Handle type(api.DatasetGetType(dataset), api.TypeClose);
        const Handle space(api.DatasetGetSpace(dataset), api.SpaceClose);
        if (!type.Valid() || !space.Valid() || !DimensionsOf(space.Get(), dims) || !WithinElementLimit(dims)) {
            return nullptr;
        }
        // A structure is a group unless it is empty; of cells and characters
        // the layer keeps class and size only.
        if (classId == mxSTRUCT_CLASS) {
            return nullptr;
        }
        if (classId == mxCELL_CLASS || classId == mxCHAR_CLASS) {
            sawCell = sawCell || classId == mxCELL_CLASS;
            return NewArray(classId, false, std::move(dims));
        }
        bool complex = false;
        if (!ElementKind(type.Get(), complex) || (complex && classId == mxLOGICAL_CLASS)) {
            return nullptr;
        }
        std::size_t count = 0;
        Storage storage;
        if (!CountElements(dims, count) || !ChargeElements(count, ElementSize(classId) * (complex ? 2 : 1)) ||
            !StorageOf(dataset, space.Get(), api.TypeGetSize(type.Get()), storage)) {
            return nullptr;
        }
        if (!readData) {
            return NewArray(classId, complex, {0, 0});
        }
        std::unique_ptr<mxArray> array = NewArray(classId, complex, std::move(dims));
        if (!array || !ReadElements(dataset, storage, *array)) {
            return nullptr;
        }
        return array;
    }

    // The field names a structure lists in MATLAB_fields: variable-length
    // sequences of single characters. False when it lacks them.
    bool FieldNames(hid_t object, std::vector<std::string>& names)
    {
        const int exists = api.AttributeExists(object, "MATLAB_fields");
        if (exists <= 0) {
            return false;
        }
        const Handle attribute(api.AttributeOpen(object, "MATLAB_fields", kDefault), api.AttributeClose);
        const Handle type(api.AttributeGetType(attribute.Get()), api.TypeClose);
        const Handle space(api.AttributeGetSpace(attribute.Get()), api.SpaceClose);
        if (!attribute.Valid() || !type.Valid() || !space.Valid() || api.TypeGetClass(type.Get()) != kTypeVlen) {
            return false;
        }
        const Handle base(api.TypeGetSuper(type.Get()), api.TypeClose);
        const long long count = api.SpaceGetPoints(space.Get());
        if (!base.Valid() || api.TypeGetSize(base.Get()) != 1 || count < 0 ||
            static_cast<hsize_t>(count) > kMaxFields) {
            return false;
        }
        const int baseClass = api.TypeGetClass(base.Get());
        if (baseClass != kTypeString && baseClass != kTypeInteger) {
            return false;
        }
        std::vector<VariableLength> values(static_cast<std::size_t>(count), VariableLength{0, nullptr});
        if (count > 0 && api.AttributeRead(attribute.Get(), type.Get(), values.data()) < 0) {
            return false;
        }
        bool ok = true;
        for (const VariableLength& value : values) {
            if (value.length == 0 || value.length > kMaxFieldNameBytes || value.data == nullptr) {
                ok = false;
            } else {
                names.emplace_back(static_cast<const char*>(value.data), value.length);
            }
            if (value.data != nullptr) {
                api.FreeMemory(value.data);
            }
        }
        return ok;
    }

    // The names of a group's members, by name: the fields of a structure
    // that does not list them.
    bool MemberNames(hid_t group, std::vector<std::string>& names)
    {
        GroupInfo info{};
        if (api.GroupGetInfo(group, &info) < 0 || info.links > kMaxFields) {
            return false;
        }
        for (hsize_t n = 0; n < info.links; ++n) {
            const long length = api.LinkGetNameByIndex(group, ".", kIndexByName, kIncreasing, n, nullptr, 0, kDefault);
            if (length <= 0 || static_cast<std::size_t>(length) > kMaxFieldNameBytes) {
                return false;
            }
            std::string name(static_cast<std::size_t>(length) + 1, '\0');
            if (api.LinkGetNameByIndex(group, ".", kIndexByName, kIncreasing, n, name.data(), name.size(),
                                       kDefault) != length) {
                return false;
            }
            name.resize(static_cast<std::size_t>(length));
            names.push_back(std::move(name));
        }
        return true;
    }

    // Screens the object at that address (opened by open, at the depth
    // depthOf gives it) unless it was screened before; a value holding data
    // that a second link or reference names is noted.
    template <class Open, class DepthOf>
    Hdf5Refusal ScreenOnce(std::uint64_t address, const Open& open, const DepthOf& depthOf)
    {
        if (!screened.insert(address).second) {
            repeatedData = repeatedData || holdingData.count(address) != 0;
            return Hdf5Refusal::None;
        }
        const Handle object = open();
        if (!object.Valid()) {
            return Hdf5Refusal::Unreadable;
        }
        const Hdf5Refusal refusal = Screen(object.Get(), depthOf(object.Get()));
        if (refusal == Hdf5Refusal::None && HoldsData(object.Get())) {
            holdingData.insert(address);
        }
        return refusal;
    }

    // Whether the object is a dataset holding elements: neither references
    // nor an empty array (whose data is its size).
    bool HoldsData(hid_t object)
    {
        bool empty = false;
        if (api.IdGetType(object) != kIdDataset || !MarkedEmpty(object, empty) || empty) {
            return false;
        }
        const Handle type(api.DatasetGetType(object), api.TypeClose);
        const Handle space(api.DatasetGetSpace(object), api.SpaceClose);
        return type.Valid() && space.Valid() && api.TypeGetClass(type.Get()) != kTypeReference &&
               api.SpaceGetPoints(space.Get()) > 0;
    }

    // Every member of a group, through its link: only hard links are followed.
    Hdf5Refusal ScreenMembers(hid_t group, int depth)
    {
        std::vector<std::string> names;
        if (!MemberNames(group, names)) {
            return Hdf5Refusal::Unreadable;
        }
        for (const std::string& name : names) {
            const Link link = LinkOf(api, group, name.c_str());
            if (link.type != kLinkHard) {
                return link.type == kLinkExternal ? Hdf5Refusal::OtherFile : Hdf5Refusal::Unreadable;
            }
            const auto open = [&] { return Handle(api.ObjectOpen(group, name.c_str(), kDefault), api.ObjectClose); };
            const auto depthOf = [&](hid_t member) { return MemberDepth(member, depth); };
            const Hdf5Refusal refusal = ScreenOnce(link.object, open, depthOf);
            if (refusal != Hdf5Refusal::None) {
                return refusal;
            }
        }
        return Hdf5Refusal::None;
    }

    // The nesting depth of a group's member: one below the group, but for
    // the references of a structure array's field, which stand for values of
    // the structure's elements; their values are one below the group.
    // Depth counts MATLAB's nesting, as the reader and libmatio count it.
    int MemberDepth(hid_t member, int groupDepth)
    {
        return IsElementReferences(member) ? groupDepth : groupDepth + 1;
    }

    // A dataset's data lies in the file, and its elements are numbers,
    // complex numbers in MATLAB's layout, or anything but a compound;
    // references are followed to their objects.
    Hdf5Refusal ScreenDataset(hid_t dataset, int depth)
    {
        const Handle list(api.DatasetGetCreateList(dataset), api.ListClose);
        const Handle type(api.DatasetGetType(dataset), api.TypeClose);
        if (!list.Valid() || !type.Valid()) {
            return Hdf5Refusal::Unreadable;
        }
        const int layout = api.ListGetLayout(list.Get());
        const int externalFiles = api.ListGetExternalCount(list.Get());
        if (layout < 0 || externalFiles < 0) {
            return Hdf5Refusal::Unreadable;
        }
        if (layout == kLayoutVirtual || externalFiles > 0) {
            return Hdf5Refusal::OtherFile;
        }
        const int typeClass = api.TypeGetClass(type.Get());
        bool complex = false;
        if (typeClass == kTypeCompound && !ElementKind(type.Get(), complex)) {
            return Hdf5Refusal::NotMatlabComplex;
        }
        return typeClass == kTypeReference ? ScreenReferences(dataset, depth) : Hdf5Refusal::None;
    }

    // The objects a dataset of references (a cell array, or a field of a
    // structure array) refers to.
    Hdf5Refusal ScreenReferences(hid_t dataset, int depth)
    {
        const Handle space(api.DatasetGetSpace(dataset), api.SpaceClose);
        const long long count = space.Valid() ? api.SpaceGetPoints(space.Get()) : -1;
        if (count < 0 || !ChargeElements(static_cast<std::size_t>(count), sizeof(std::uint64_t))) {
            return Hdf5Refusal::Unreadable;
        }
        std::vector<std::uint64_t> references(static_cast<std::size_t>(count));
        if (count > 0 &&
            api.DatasetRead(dataset, *api.objectReference, kDefault, kDefault, kDefault, references.data()) < 0) {
            return Hdf5Refusal::Unreadable;
        }
        // An object reference is the address of its object.
        for (const std::uint64_t& reference : references) {
            const auto open = [&] {
                return Handle(api.Dereference(dataset, kDefault, kObjectReference, &reference), api.ObjectClose);
            };
            const Hdf5Refusal refusal = ScreenOnce(reference, open, [depth](hid_t) { return depth + 1; });
            if (refusal != Hdf5Refusal::None) {
                return refusal;
            }
        }
        return Hdf5Refusal::None;
    }

    // The field names are usable ones: not empty, no NUL, none twice.
    static bool DistinctNames(const std::vector<std::string>& names)
    {
        std::vector<std::string_view> sorted(names.begin(), names.end());
        std::sort(sorted.begin(), sorted.end());
        const bool anyBad = std::any_of(sorted.begin(), sorted.end(), [](std::string_view name) {
            return name.empty() || name.find('\0') != std::string_view::npos;
        });
        return !anyBad && std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
    }

    // A field of a structure array: a dataset of object references without
    // a class of its own, one reference per element. (A cell array field of
    // a scalar structure is a dataset of references too, with class "cell".)
    bool IsElementReferences(hid_t field)
    {
        if (api.IdGetType(field) != kIdDataset || api.AttributeExists(field, "MATLAB_class") != 0) {
            return false;
        }
        const Handle type(api.DatasetGetType(field), api.TypeClose);
        return type.Valid() && api.TypeGetClass(type.Get()) == kTypeReference;
    }

    // The value of each element of a structure array, read through the references of one field.
    bool ReferencedValues(hid_t field, std::size_t fieldIndex, mxArray& array, int depth)
    {
        const std::size_t fieldCount = array.fieldNames.size();
        std::vector<std::uint64_t> references(array.numel);
        if (array.numel != 0 &&
            api.DatasetRead(field, *api.objectReference, kDefault, kDefault, kDefault, references.data()) < 0) {
            return false;
        }
        for (std::size_t element = 0; element < array.numel; ++element) {
            const Handle value(api.Dereference(field, kDefault, kObjectReference, &references[element]),
                               api.ObjectClose);
            if (value.Valid() && !valuesRead.insert(references[element]).second && HoldsData(value.Get())) {
                repeatedData = true;
                return false;
            }
            std::unique_ptr<mxArray> converted = value.Valid() ? Object(value.Get(), depth + 1) : nullptr;
            if (!converted) {
                return false;
            }
            array.fieldValues[element * fieldCount + fieldIndex] = std::move(converted);
        }
        return true;
    }

    // A structure: its fields are the group's members, each either the
    // value of a scalar structure's field or the references to every
    // element's value (a structure array, whose size the reference datasets
    // give; all fields must agree).
    std::unique_ptr<mxArray> Structure(hid_t group, int depth)
    {
        std::vector<std::string> names;
        if (api.AttributeExists(group, "MATLAB_fields") == 0) {
            // libmatio takes only the first member of such a structure.
            misread = true;
            if (!MemberNames(group, names)) {
                return nullptr;
            }
        } else if (!FieldNames(group, names)) {
            return nullptr;
        }
        if (!DistinctNames(names)) {
            return nullptr;
        }
        std::vector<Handle> fields;
        fields.reserve(names.size());
        for (const std::string& name : names) {
            fields.push_back(OpenHardLink(api, group, name.c_str()));
            if (!fields.back().Valid()) {
                return nullptr;
            }
        }
        std::vector<mwSize> dims = {1, 1};
        const bool isArray = !fields.empty() && IsElementReferences(fields.front().Get());
        for (const Handle& field : fields) {
            if (IsElementReferences(field.Get()) != isArray) {
                return nullptr;
            }
            if (isArray) {
                const Handle space(api.DatasetGetSpace(field.Get()), api.SpaceClose);
                std::vector<mwSize> fieldDims;
                if (!space.Valid() || !DimensionsOf(space.Get(), fieldDims) ||
                    (&field != &fields.front() && fieldDims != dims)) {
                    return nullptr;
                }
                dims = std::move(fieldDims);
            }
        }
        if (!WithinElementLimit(dims)) {
            return nullptr;
        }
        std::unique_ptr<mxArray> array = NewArray(mxSTRUCT_CLASS, false, std::move(dims));
        if (!array) {
            return nullptr;
        }
        // A variable whose samples lie in a field holds one signal: another
        // size is refused before any value is read.
        const bool holdsSamplesField = depth == 0 && !samplesField.empty();
        if (holdsSamplesField && array->numel != 1) {
            notScalar = true;
            return nullptr;
        }
        if (!ChargeElements(array->numel, names.size() * sizeof(std::unique_ptr<mxArray>))) {
            return nullptr;
        }
        array->fieldNames = std::move(names);
        array->fieldValues.resize(array->numel * fields.size());
        for (std::size_t f = 0; f < fields.size(); ++f) {
            const SamplesScope scope(*this, holdsSamplesField && array->fieldNames[f] == samplesField);
            if (isArray) {
                if (!ReferencedValues(fields[f].Get(), f, *array, depth)) {
                    return nullptr;
                }
            } else if (!(array->fieldValues[f] = Object(fields[f].Get(), depth + 1))) {
                return nullptr;
            }
        }
        return array;
    }

    // Marks the walk as inside the value that holds the samples while it lives.
    class SamplesScope {
    public:
        SamplesScope(Walker& walker, bool samples) : walker(walker), outer(walker.inSamples)
        {
            walker.inSamples = outer || samples;
        }
        ~SamplesScope() { walker.inSamples = outer; }
        SamplesScope(const SamplesScope&) = delete;
        SamplesScope& operator=(const SamplesScope&) = delete;

    private:
        Walker& walker;
        bool outer;
    };

    const Hdf5Api& api;
    std::uint64_t limit;
    std::uint64_t left;
    std::uint64_t elementLimit;
    std::string_view samplesField;
    // The walk is inside an array that holds samples.
    bool inSamples;
    bool notScalar = false;
    bool readData;
    bool misread = false;
    bool sawCell = false;
    bool tooManyElements = false;
    bool chunkTooLarge = false;
    std::uint64_t largestChunkBytes = 0;
    std::uint64_t chunks = 0;
    // The objects screened so far, those of them that hold data, and the
    // values of structure arrays read, by address.
    std::unordered_set<std::uint64_t> screened;
    std::unordered_set<std::uint64_t> holdingData;
    std::unordered_set<std::uint64_t> valuesRead;
    bool repeatedData = false;
};

} // namespace

bool RefuseExternalLinks(const Hdf5Api& api) { return api.LinkUnregister(kLinkExternal) >= 0; }

Hdf5Variable ReadHdf5Variable(const Hdf5Api& api, const std::string& fileName, const char* name,
                              std::uint64_t dataLimit, std::uint64_t elementLimit, const char* samplesField,
                              const std::function<void(const Hdf5Stated&)>& beforeReading)
{
    // What cannot be screened is refused, for libmatio too; only a name the
    // file lacks is left to libmatio, which finds nothing either.
    const auto refused = [](Hdf5Refusal why) {
        Hdf5Variable variable;
        variable.readHere = true;
        variable.refusal = why;
        return variable;
    };
    // Only a top-level variable, named as libmatio lists them.
    const std::string_view variable(name);
    if (variable.empty() || variable.find('/') != std::string_view::npos || variable == "." ||
        variable.front() == '#' || api.Open() < 0) {
        return refused(Hdf5Refusal::Unreadable);
    }
    const Handle file(api.FileOpen(fileName.c_str(), kReadOnly, kDefault), api.FileClose);
    if (!file.Valid() || !BoundMetadataCache(api, file.Get())) {
        return refused(Hdf5Refusal::Unreadable);
    }
    const std::string_view samples(samplesField != nullptr ? samplesField : "");
    const Link link = LinkOf(api, file.Get(), name);
    if (link.type < 0) {
        return {};
    }
    // The variable itself may be a link too; nothing it refers to is opened
    // before the screening has passed it.
    const Handle object(link.type == kLinkHard ? api.ObjectOpen(file.Get(), name, kDefault) : -1, api.ObjectClose);
    Walker screening(api, dataLimit, elementLimit, samples, false);
    const Hdf5Refusal refusal = link.type == kLinkExternal ? Hdf5Refusal::OtherFile
                                : !object.Valid()          ? Hdf5Refusal::Unreadable
                                                           : screening.Screen(object.Get(), 0);
    if (refusal != Hdf5Refusal::None) {
        return refused(refusal);
    }
    Hdf5Variable result;
    // A variable is read here when libmatio would misread it, and also when
    // everything it holds is something this reader takes in full: then its
    // data is read in one pass, complex elements interleaved straight into
    // the array, where libmatio reads each part of a complex dataset on its
    // own (unpacking every compressed chunk twice) and the parts are then
    // interleaved in a copy. What this reader does not take (cells, classes
    // it refuses, data past the limit) stays with libmatio and its checks.
    // An array past the element limit, or chunks that would make HDF5
    // allocate far more than the data, is refused here for libmatio too.
    // A structure read for its samples field is taken with its cell arrays
    // too, whose values its caller does not use: libmatio looks up the name
    // of every object a reference names by walking the file's links from
    // the start, so its time grows with the square of the cells' number.
    Walker look(api, dataLimit, elementLimit, samples, false);
    const bool whole = look.Object(object.Get(), 0) != nullptr;
    const bool taken = whole && (!look.SawCell() || !samples.empty());
    const bool forLibmatio = !look.Misread() && !taken;
    // libmatio reads every value of the variable, in its cell arrays too, as
    // often as it is named; this reader reads no value of a cell array. A
    // value that several references name, which MATLAB never writes, is
    // refused wherever libmatio would read all values, also where this
    // reader takes the variable for its samples field.
    const bool allValuesForLibmatio = !look.Misread() && (!whole || look.SawCell());
    result.stated = look.Stated();
    result.tooManyElements = look.TooManyElements();
    result.needsTooMuchMemory =
        look.ChunkTooLarge() || look.RepeatedData() || (allValuesForLibmatio && screening.RepeatedData());
    result.notScalar = look.NotScalar();
    if (result.tooManyElements || result.needsTooMuchMemory || result.notScalar) {
        result.readHere = true;
        return result;
    }
    if (forLibmatio) {
        return result;
    }
    result.readHere = true;
    if (beforeReading) {
        beforeReading(result.stated);
    }
    result.array = Walker(api, dataLimit, elementLimit, samples, true).Object(object.Get(), 0);
    return result;
}

} // namespace matfile::detail
