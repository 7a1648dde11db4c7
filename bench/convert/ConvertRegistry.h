#pragma once
// The readers and writers that kelvo-convert-bench can chain, registered by
// kind name ("iqbin", "iqtxt", "csv", ...). Each bench/convert/<Format>Convert.cpp
// registers its format with static registrar objects:
//
//     const convert::ReaderRegistrar kReader("iqbin", ReadIQBin);
//     const convert::WriterRegistrar kWriter("iqbin", WriteIQBin);
//
// A reader reads the whole named file the way the conversion engine does
// (header step, window off, data step) and hands over the reader's array, as
// the engine takes it; a writer writes `in` to the named file. Both report
// failures as CKelvoError*.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class CKelvoCArrayTD;

namespace convert {

using Reader = std::function<std::unique_ptr<CKelvoCArrayTD>(const std::wstring& name)>;
using Writer = std::function<void(const std::wstring& name, const CKelvoCArrayTD& in)>;

class Registry {
public:
    static Registry& Instance();

    void AddReader(const std::string& kind, Reader reader);
    void AddWriter(const std::string& kind, Writer writer);

    // Null when no reader / writer of that kind is registered.
    const Reader* FindReader(const std::string& kind) const;
    const Writer* FindWriter(const std::string& kind) const;

    std::vector<std::string> ReaderKinds() const;
    std::vector<std::string> WriterKinds() const;

private:
    Registry() = default;

    std::map<std::string, Reader> readers_;
    std::map<std::string, Writer> writers_;
};

// Registers at static initialisation; define one at namespace scope.
struct ReaderRegistrar {
    ReaderRegistrar(const std::string& kind, Reader reader) { Registry::Instance().AddReader(kind, std::move(reader)); }
};

struct WriterRegistrar {
    WriterRegistrar(const std::string& kind, Writer writer) { Registry::Instance().AddWriter(kind, std::move(writer)); }
};

} // namespace convert
