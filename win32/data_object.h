#pragma once
#include <wx/dataobj.h>

#include <cstddef>
#include <cstdint>

// The data of the program's own format "Quarlo.BuiltInData.1": one 8-byte value that its owner (the
// select tool or a tree control) puts there, meaningful only inside the running program.
class KxOmWin32BuiltInDataObject : public wxDataObjectSimple {
public:
    explicit KxOmWin32BuiltInDataObject(uint64_t value = 0);

    // The payload's address and its size 8 for the built-in format; false for any other.
    bool GetDataForFormat(const wxDataFormat& format, const void** data, size_t* size) const;

    size_t GetDataSize() const override { return sizeof(payload); }
    bool GetDataHere(void* buffer) const override;
    bool SetData(size_t length, const void* buffer) override;  // false unless 8 bytes

    uint64_t payload;
};
