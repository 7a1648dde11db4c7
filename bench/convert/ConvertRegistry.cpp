// kelvo-convert-bench <in-kind> <in-file> <out-kind> <out-file>
//
// Converts one file by calling a registered reader and writer directly, as a
// whole process, so that run.sh can time it and measure its peak memory next
// to other tools. The output kind "none" only reads the input (out-file is
// not used), to time a reader beside tools that only read. Exit status 0 on success, 1 when the conversion fails (the
// error's message and call stack are printed), 2 for a wrong command line.

#include "ConvertRegistry.h"

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <utility>

#include "KelvoCArrayTD.h"
#include "FileStream.h"
#include "KelvoError.h"
#include "SignalCleanup.h"
#include "MatFile.h"
#include "TextConversion.h"

namespace convert {

Registry& Registry::Instance()
{
    static Registry registry;
    return registry;
}

void Registry::AddReader(const std::string& kind, Reader reader)
{
    if (!readers_.emplace(kind, std::move(reader)).second) {
        throw std::logic_error("reader kind registered twice: " + kind);
    }
}

void Registry::AddWriter(const std::string& kind, Writer writer)
{
    if (!writers_.emplace(kind, std::move(writer)).second) {
        throw std::logic_error("writer kind registered twice: " + kind);
    }
}

const Reader* Registry::FindReader(const std::string& kind) const
{
    const auto it = readers_.find(kind);
    return it == readers_.end() ? nullptr : &it->second;
}

const Writer* Registry::FindWriter(const std::string& kind) const
{
    const auto it = writers_.find(kind);
    return it == writers_.end() ? nullptr : &it->second;
}

template <class Map>
static std::vector<std::string> Kinds(const Map& map)
{
    std::vector<std::string> kinds;
    for (const auto& entry : map) {
        kinds.push_back(entry.first);
    }
    return kinds;
}

std::vector<std::string> Registry::ReaderKinds() const { return Kinds(readers_); }
std::vector<std::string> Registry::WriterKinds() const { return Kinds(writers_); }

} // namespace convert

namespace {

const convert::WriterRegistrar kNoOutput("none", [](const std::wstring&, const CKelvoCArrayTD&) {});

void PrintKinds(const char* what, const std::vector<std::string>& kinds)
{
    std::fprintf(stderr, "%s:", what);
    for (const std::string& kind : kinds) {
        std::fprintf(stderr, " %s", kind.c_str());
    }
    std::fprintf(stderr, "\n");
}

int Usage(const char* problem)
{
    const auto& registry = convert::Registry::Instance();
    if (problem != nullptr) {
        std::fprintf(stderr, "%s\n", problem);
    }
    std::fprintf(stderr, "usage: kelvo-convert-bench <in-kind> <in-file> <out-kind> <out-file>\n");
    PrintKinds("readers", registry.ReaderKinds());
    PrintKinds("writers", registry.WriterKinds());
    return 2;
}

void Report(const CKelvoError& e)
{
    const std::string message = e.GetMessage() ? kernel::WideToUtf8(e.GetMessage()) : std::string();
    std::fprintf(stderr, "error: %s\ncall stack:\n%s", message.c_str(), e.GetCallStack() ? e.GetCallStack() : "");
}

} // namespace

int main(int argc, char** argv)
{
    InstallMemoryErrorHandler();
    kernel::IgnoreFileSizeLimitSignal();
    kernel::RemoveTemporaryFilesOnTerminationSignals();
    matfile::RestoreDefaultChildSignal();
    if (argc != 5) {
        return Usage(nullptr);
    }
    const auto& registry = convert::Registry::Instance();
    const convert::Reader* reader = registry.FindReader(argv[1]);
    if (reader == nullptr) {
        return Usage("unknown input kind");
    }
    const convert::Writer* writer = registry.FindWriter(argv[3]);
    if (writer == nullptr) {
        return Usage("unknown output kind");
    }
    try {
        const std::unique_ptr<CKelvoCArrayTD> samples = (*reader)(kernel::FileNameToWide(argv[2]));
        (*writer)(kernel::FileNameToWide(argv[4]), *samples);
    } catch (CKelvoError* raw) {
        const std::unique_ptr<CKelvoError> e(raw);
        Report(*e);
        return 1;
    }
    return 0;
}
