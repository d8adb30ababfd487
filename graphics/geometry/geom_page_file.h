#pragma once
#include <cstdint>

#include "runtime/api.h"
#include "runtime/page_file.h"

class KxOglDB;
class KxOglGeomRef;
class KxUReadStream;

// What a geometry read in an older form is upgraded with. The base knows nothing; a page file
// over a document answers where the geometry came from.
class KX_API KxOglUpgradeContext {
public:
    virtual ~KxOglUpgradeContext();
    virtual const char16_t* GetSourcePath() const;  // null when unknown
    virtual KxUReadStream* GetReadStream() const;   // null when none
    virtual KxOglDB* GetDatabase() const;           // null when none
};

// The base of the page files that keep geometry out of memory: table entries are counted nodes
// (KxOglNode), numbered from 1. The resident count is the number of entries that hold a node; a
// page file deleted while some remain releases them.
class KX_API KxOglGeomPageFile : public KxUPageFile, public KxOglUpgradeContext {
public:
    KxOglGeomPageFile() = default;
    ~KxOglGeomPageFile() override;

    // A reference whose geometry was read from a stream while this page file was current.
    virtual void OnReferenceRead(KxOglGeomRef* reference);
    // A reference whose geometry is in use again, so that the page file may keep it longer.
    virtual void Touch(KxOglGeomRef* reference) = 0;

    int32_t residentCount = 0;
};

// The viewer's default geometry task.
class KX_API KxOglGeometryTask {
public:
    virtual ~KxOglGeometryTask();

    int32_t state = 0;
    double value = 4.0;
    void* data = nullptr;
};
