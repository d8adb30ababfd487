#include "win32/data_object.h"

#include <cstring>

#include "win32/drag_drop_data.h"

namespace {

wxDataFormat BuiltInFormat() {
    const wxDataFormat* format = KxOmWin32DragDropData::GetFormat();
    return format ? *format : wxDataFormat();
}

}  // namespace

size_t KxOmWin32DataObject::GetDataSize() const {
    const void* data = nullptr;
    size_t size = 0;
    return GetDataForFormat(GetFormat(), &data, &size) ? size : 0;
}

bool KxOmWin32DataObject::GetDataHere(void* buffer) const {
    const void* data = nullptr;
    size_t size = 0;
    if (!GetDataForFormat(GetFormat(), &data, &size)) return false;
    if (size) std::memcpy(buffer, data, size);
    return true;
}

KxOmWin32BuiltInDataObject::KxOmWin32BuiltInDataObject(uint64_t value)
    : KxOmWin32DataObject(BuiltInFormat()), payload(value) {}

bool KxOmWin32BuiltInDataObject::GetDataForFormat(const wxDataFormat& format, const void** data,
                                                  size_t* size) const {
    const wxDataFormat* builtIn = KxOmWin32DragDropData::GetFormat();
    if (!builtIn || format != *builtIn) return false;
    *data = &payload;
    *size = sizeof(payload);
    return true;
}

bool KxOmWin32BuiltInDataObject::SetData(size_t length, const void* buffer) {
    if (length != sizeof(payload) || !buffer) return false;
    std::memcpy(&payload, buffer, sizeof(payload));
    return true;
}
