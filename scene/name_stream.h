#pragma once
#include <cstdint>

#include "runtime/api.h"

class KxUName;
class KxUReadStream;
class KxUWriteStream;

// Component "KxOaName": names travel in scene streams as objects of the stream type
// "KxOaRefMultiString", so that objects sharing a name store it once.
class KX_API KxOaName {
public:
    static void Initialise();
    static void Terminate();
    static int32_t IsInitialised();

    // The stream hooks it installs. Reading an object of another type gives error 24 and null; a
    // name read is held by the stream until its end, and by the name table of the stream's scene
    // context, when it has one: equal names read through one context are one object.
    static void WriteHook(KxUWriteStream* stream, KxUName* name);
    static KxUName* ReadHook(KxUReadStream* stream);
    static int32_t GetStreamType() { return s_streamType; }

private:
    static int32_t s_streamType;
};
