#include "win32/data_object.h"

#include <cstring>

#include "win32/drag_drop_data.h"

namespace {

wxDataFormat BuiltInFormat() {
    const wxDataFormat* format = KxOmWin32DragDropData::GetFormat();
    return format ? *format : wxDataFormat();
}

}  // namespace

KxOmWin32BuiltInDataObject::KxOmWin32BuiltInDataObject(uint64_t value)
    : wxDataObjectSimple(BuiltInFormat()), payload(value) {}

bool KxOmWin32BuiltInDataObject::GetDataForFormat(const wxDataFormat& format, const void** data,
                                                  size_t* size) const {
    const wxDataFormat* builtIn = KxOmWin32DragDropData::GetFormat();
    if (!builtIn || format != *builtIn) return false;
    *data = &payload;
    *size = sizeof(payload);
    return true;
}

bool KxOmWin32BuiltInDataObject::GetDataHere(void* buffer) const {
    std::memcpy(buffer, &payload, sizeof(payload));
    return true;
}

bool KxOmWin32BuiltInDataObject::SetData(size_t length, const void* buffer) {
    if (length != sizeof(payload)) return false;
    std::memcpy(&payload, buffer, sizeof(payload));
    return true;
}
