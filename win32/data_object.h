#pragma once
#include <wx/dataobj.h>

#include <cstddef>
#include <cstdint>

// Data of one clipboard format, given at construction. What a drag or the clipboard copies out is
// what GetDataForFormat answers; a format it refuses copies nothing (size 0, GetDataHere false).
// The holder owns the object for the drag's duration.
class KxOmWin32DataObject : public wxDataObjectSimple {
public:
    explicit KxOmWin32DataObject(const wxDataFormat& format) : wxDataObjectSimple(format) {}

    // The object's bytes in that format, held by the object; false when it has none in it.
    virtual bool GetDataForFormat(const wxDataFormat& format, const void** data, size_t* size) const = 0;

    size_t GetDataSize() const override;
    bool GetDataHere(void* buffer) const override;
};

// The data of the program's own format "Quarlo.BuiltInData.1": one 8-byte value that its owner (the
// select tool or a tree control) puts there, meaningful only inside the running program. Made
// outside the format's component it has an invalid format and answers for none.
class KxOmWin32BuiltInDataObject : public KxOmWin32DataObject {
public:
    explicit KxOmWin32BuiltInDataObject(uint64_t value = 0);

    // The payload's address and its size 8 for the built-in format; false for any other.
    bool GetDataForFormat(const wxDataFormat& format, const void** data, size_t* size) const override;
    // Takes bytes received in the built-in format: false, and the payload kept, unless exactly 8.
    bool SetData(size_t length, const void* buffer) override;

    uint64_t payload;
};
