/*
 * Binds libmatio at run time: BindMatio tries each candidate soname in order through dlopen, and
 * Load resolves every libmatio function the layer calls into a fresh MatioApi table. Load then
 * adds HDF5's optional error functions and, through BindHdf5, the HDF5 interface of the layer's
 * own 7.3 reader. The outcome is cached in one process-wide Binding, so later calls return the
 * same table without loading again until SetMatioLibraryNames clears it. Tables are kept for the
 * process's lifetime because their libraries are never closed, so a pointer handed out earlier
 * stays valid after a rebind. Nothing here is locked; callers serialize through the layer's I/O
 * lock.
 */
#include "MatioLibrary.h"

#include <dlfcn.h>

#include <array>
#include <memory>
#include <string_view>
#include <utility>

namespace matfile::detail {

namespace {

// The sonames of the libmatio releases whose interface this layer uses.
constexpr std::array<std::string_view, 3> kDefaultNames = {"libmatio.so.11", "libmatio.so.13", "libmatio.so.14"};

// Passed to libmatio as the program name of its log.
constexpr const char* kLogName = "kelvo-matfile";

// Process-wide binding state: SetMatioLibraryNames resets it and BindMatio fills it.
struct Binding {
    std::vector<std::string> names;   // empty: kDefaultNames
    bool attempted = false;           // BindMatio has tried the current names
    const MatioApi* api = nullptr;    // the bound functions, or null
    // Every table ever bound; a library is never unloaded, so its table stays valid.
    std::vector<std::unique_ptr<MatioApi>> tables;
};

// A function-local static, so the state is built on first use and not during static
// initialization.
Binding& State()
{
    static Binding binding;
    return binding;
}

// Looks up symbol with dlsym and stores the result, cast to the pointer type of out; true when
// found. For a data symbol such as H5E_NOSPACE_g, dlsym yields the variable's address, so out then
// points at the variable.
template <class Fn>
bool Resolve(void* library, const char* symbol, Fn& out)
{
    out = reinterpret_cast<Fn>(dlsym(library, symbol));
    return out != nullptr;
}

// HDF5's functions and predefined types for the layer's own 7.3 reader,
// searched in libmatio's dependencies like H5Eset_auto2; false when any is missing.
bool BindHdf5(void* library, Hdf5Api& api)
{
    // HDF5 1.12 renamed the link query whose structure changed; the member read is the same in both.
    const bool linkInfo = Resolve(library, "H5Lget_info2", api.LinkGetInfo) ||
                          Resolve(library, "H5Lget_info", api.LinkGetInfo);
    // The chain of && stops at the first symbol not found and leaves the later members unset; the
    // caller then sets hasHdf5 false, so none of them is used.
    return linkInfo && Resolve(library, "H5open", api.Open) && Resolve(library, "H5Fopen", api.FileOpen) &&
           Resolve(library, "H5Fclose", api.FileClose) &&
           Resolve(library, "H5Fget_mdc_config", api.FileGetCacheConfig) &&
           Resolve(library, "H5Fset_mdc_config", api.FileSetCacheConfig) &&
           Resolve(library, "H5Lexists", api.LinkExists) &&
           Resolve(library, "H5Lget_name_by_idx", api.LinkGetNameByIndex) &&
           Resolve(library, "H5Gget_info", api.GroupGetInfo) && Resolve(library, "H5Oopen", api.ObjectOpen) &&
           Resolve(library, "H5Oclose", api.ObjectClose) && Resolve(library, "H5Iget_type", api.IdGetType) &&
           Resolve(library, "H5Aexists", api.AttributeExists) && Resolve(library, "H5Aopen", api.AttributeOpen) &&
           Resolve(library, "H5Aclose", api.AttributeClose) && Resolve(library, "H5Aget_type", api.AttributeGetType) &&
           Resolve(library, "H5Aget_space", api.AttributeGetSpace) && Resolve(library, "H5Aread", api.AttributeRead) &&
           Resolve(library, "H5Dget_type", api.DatasetGetType) &&
           Resolve(library, "H5Dget_space", api.DatasetGetSpace) && Resolve(library, "H5Dread", api.DatasetRead) &&
           Resolve(library, "H5Sget_simple_extent_type", api.SpaceGetType) &&
           Resolve(library, "H5Sget_simple_extent_ndims", api.SpaceGetRank) &&
           Resolve(library, "H5Sget_simple_extent_dims", api.SpaceGetDims) &&
           Resolve(library, "H5Sget_simple_extent_npoints", api.SpaceGetPoints) &&
           Resolve(library, "H5Sclose", api.SpaceClose) && Resolve(library, "H5Tget_class", api.TypeGetClass) &&
           Resolve(library, "H5Tget_size", api.TypeGetSize) &&
           Resolve(library, "H5Tis_variable_str", api.TypeIsVariableString) &&
           Resolve(library, "H5Tget_strpad", api.TypeGetStringPadding) &&
           Resolve(library, "H5Tget_super", api.TypeGetSuper) &&
           Resolve(library, "H5Tget_nmembers", api.TypeGetMemberCount) &&
           Resolve(library, "H5Tget_member_index", api.TypeGetMemberIndex) &&
           Resolve(library, "H5Tget_member_class", api.TypeGetMemberClass) &&
           Resolve(library, "H5Tcreate", api.TypeCreate) && Resolve(library, "H5Tinsert", api.TypeInsert) &&
           Resolve(library, "H5Tcopy", api.TypeCopy) && Resolve(library, "H5Tclose", api.TypeClose) &&
           Resolve(library, "H5Rdereference2", api.Dereference) &&
           Resolve(library, "H5free_memory", api.FreeMemory) &&
           Resolve(library, "H5Dget_create_plist", api.DatasetGetCreateList) &&
           Resolve(library, "H5Pget_layout", api.ListGetLayout) && Resolve(library, "H5Pget_chunk", api.ListGetChunk) &&
           Resolve(library, "H5Pget_external_count", api.ListGetExternalCount) &&
           Resolve(library, "H5Pclose", api.ListClose) &&
           Resolve(library, "H5Screate_simple", api.SpaceCreateSimple) &&
           Resolve(library, "H5Sselect_hyperslab", api.SpaceSelectHyperslab) &&
           Resolve(library, "H5Lunregister", api.LinkUnregister) &&
           Resolve(library, "H5T_NATIVE_DOUBLE_g", api.nativeDouble) &&
           Resolve(library, "H5T_NATIVE_FLOAT_g", api.nativeFloat) &&
           Resolve(library, "H5T_NATIVE_INT8_g", api.nativeInt8) &&
           Resolve(library, "H5T_NATIVE_UINT8_g", api.nativeUInt8) &&
           Resolve(library, "H5T_NATIVE_INT16_g", api.nativeInt16) &&
           Resolve(library, "H5T_NATIVE_UINT16_g", api.nativeUInt16) &&
           Resolve(library, "H5T_NATIVE_INT32_g", api.nativeInt32) &&
           Resolve(library, "H5T_NATIVE_UINT32_g", api.nativeUInt32) &&
           Resolve(library, "H5T_NATIVE_INT64_g", api.nativeInt64) &&
           Resolve(library, "H5T_NATIVE_UINT64_g", api.nativeUInt64) &&
           Resolve(library, "H5T_STD_REF_OBJ_g", api.objectReference);
}

// Null when dlopen fails or any required libmatio function is missing; otherwise a table whose
// HDF5 parts are filled as far as they are found.
std::unique_ptr<MatioApi> Load(std::string_view name)
{
    // RTLD_NOW resolves every undefined reference at load time, so a library with an unresolvable
    // dependency fails here and not at a later call. RTLD_LOCAL keeps its symbols out of the
    // global namespace; dlsym on this handle still searches the library's dependencies.
    void* library = dlopen(std::string(name).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        return nullptr;
    }
    auto api = std::make_unique<MatioApi>();
    const bool complete = Resolve(library, "Mat_Open", api->Open) && Resolve(library, "Mat_CreateVer", api->CreateVer) &&
                          Resolve(library, "Mat_Close", api->Close) &&
                          Resolve(library, "Mat_GetVersion", api->GetVersion) &&
                          Resolve(library, "Mat_VarRead", api->VarRead) &&
                          Resolve(library, "Mat_VarReadInfo", api->VarReadInfo) &&
                          Resolve(library, "Mat_VarFree", api->VarFree) &&
                          Resolve(library, "Mat_VarGetNumberOfFields", api->VarGetNumberOfFields) &&
                          Resolve(library, "Mat_VarGetStructFieldnames", api->VarGetStructFieldnames) &&
                          Resolve(library, "Mat_VarGetStructFieldByIndex", api->VarGetStructFieldByIndex) &&
                          Resolve(library, "Mat_LogInitFunc", api->LogInitFunc);
    // A library that lacks a function stays loaded as well: unloading a
    // library that may have started threads or registered handlers is unsafe.
    if (!complete) {
        // The handle is not closed; only the partly filled table is freed.
        return nullptr;
    }
    // Registered as soon as the table is complete, before the layer makes any call, so the
    // library's log messages reach OnMatioLog from the start.
    api->LogInitFunc(kLogName, &OnMatioLog);
    // Searched in libmatio's dependencies as well; a libmatio without HDF5
    // has none and reads no 7.3 files.
    Resolve(library, "H5Eset_auto2", api->Hdf5SetAutoErrors);
    // The error walk needs all three symbols. Only Hdf5WalkErrors is cleared when any is missing;
    // it is the member that marks the walk as unavailable.
    if (!Resolve(library, "H5Ewalk2", api->Hdf5WalkErrors) || !Resolve(library, "H5E_NOSPACE_g", api->hdf5NoSpace) ||
        !Resolve(library, "H5E_CANTALLOC_g", api->hdf5CannotAllocate)) {
        api->Hdf5WalkErrors = nullptr;
    }
    // The layer's own reader runs only where HDF5's errors reach the log record.
    api->hasHdf5 = api->Hdf5SetAutoErrors != nullptr && BindHdf5(library, api->hdf5);
    return api;
}

} // namespace

// The first call after start, or after SetMatioLibraryNames, tries the names. Later calls return
// the cached result without retrying, even when that result is null.
const MatioApi* BindMatio()
{
    Binding& state = State();
    if (state.attempted) {
        return state.api;
    }
    state.attempted = true;
    // Copied so the default names can be filled in while state.names stays empty, the marker for
    // the default list.
    std::vector<std::string> names = state.names;
    if (names.empty()) {
        names.assign(kDefaultNames.begin(), kDefaultNames.end());
    }
    // Tried in list order, and the first that loads with every required function wins. For
    // example, if libmatio.so.11 is absent and libmatio.so.13 loads, libmatio.so.14 is never
    // opened.
    for (const std::string& name : names) {
        if (std::unique_ptr<MatioApi> api = Load(name)) {
            state.api = api.get();
            // Ownership moves into tables, and state.api still points at the same object, because
            // moving a unique_ptr does not move what it owns.
            state.tables.push_back(std::move(api));
            break;
        }
    }
    return state.api;
}

// Clears the cached binding but keeps earlier tables, so a MatioApi pointer obtained before stays
// usable. The next BindMatio loads anew, and dlopen of a soname that is already loaded returns the
// same library.
void SetMatioLibraryNames(std::vector<std::string> names)
{
    Binding& state = State();
    state.names = std::move(names);
    state.attempted = false;
    state.api = nullptr;
}

} // namespace matfile::detail
