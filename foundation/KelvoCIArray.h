/*
 * Declares a non-copyable array of 16-bit complex points that owns its buffer; its edits are
 * virtual so that a derived array can adjust its own state around them.
 */
#pragma once
// The 16-bit integer twin of CKelvoCArray, for complements of 16-bit data.

#include <cstdint>
#include <memory>

#include "KelvoComplex.h"

class CKelvoCIArray {
public:
    CKelvoCIArray() = default;
    virtual ~CKelvoCIArray() = default;
    CKelvoCIArray(const CKelvoCIArray&) = delete;
    CKelvoCIArray& operator=(const CKelvoCIArray&) = delete;

    virtual void PrependZeroData(std::int32_t n);
    virtual void AppendZeroData(std::int32_t n);
    virtual void RemoveData(std::int32_t front, std::int32_t back);
    virtual void SkipNumPoints(std::int32_t n);
    virtual void LimitToNumPoints(std::int32_t n);

    std::int32_t GetNumPoints() const { return numPoints; }
    IComplex* GetData() { return data.get(); }
    const IComplex* GetData() const { return data.get(); }

private:
    // The return type is deduced, so every use must follow its definition in the .cpp.
    auto Editor();

    std::int32_t numPoints = 0;
    std::unique_ptr<IComplex[]> data;
};
