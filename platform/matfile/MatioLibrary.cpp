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

struct Binding {
    std::vector<std::string> names;   // empty: kDefaultNames
    bool attempted = false;           // BindMatio has tried the current names
    const MatioApi* api = nullptr;    // the bound functions, or null
    // Every table ever bound; a library is never unloaded, so its table stays valid.
    std::vector<std::unique_ptr<MatioApi>> tables;
};

Binding& State()
{
    static Binding binding;
    return binding;
}

template <class Fn>
bool Resolve(void* library, const char* symbol, Fn& out)
{
    out = reinterpret_cast<Fn>(dlsym(library, symbol));
    return out != nullptr;
}

std::unique_ptr<MatioApi> Load(std::string_view name)
{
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
        return nullptr;
    }
    api->LogInitFunc(kLogName, &OnMatioLog);
    // Searched in libmatio's dependencies as well; a libmatio without HDF5
    // has none and reads no 7.3 files.
    Resolve(library, "H5Eset_auto2", api->Hdf5SetAutoErrors);
    return api;
}

} // namespace

const MatioApi* BindMatio()
{
    Binding& state = State();
    if (state.attempted) {
        return state.api;
    }
    state.attempted = true;
    std::vector<std::string> names = state.names;
    if (names.empty()) {
        names.assign(kDefaultNames.begin(), kDefaultNames.end());
    }
    for (const std::string& name : names) {
        if (std::unique_ptr<MatioApi> api = Load(name)) {
            state.api = api.get();
            state.tables.push_back(std::move(api));
            break;
        }
    }
    return state.api;
}

void SetMatioLibraryNames(std::vector<std::string> names)
{
    Binding& state = State();
    state.names = std::move(names);
    state.attempted = false;
    state.api = nullptr;
}

} // namespace matfile::detail
