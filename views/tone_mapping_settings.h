#pragma once
#include "runtime/api.h"

class KxUReadStream;
class KxUWriteStream;

// The tone-mapping values a document carries: six doubles and a flag, whose meaning belongs to
// the renderer that reads them. Stored as the six doubles in order, then the flag as a bool word.
class KX_API KxOpToneMappingSettings {
public:
    KxOpToneMappingSettings() { Initialise(); }

    // value1 6.0, value2 0.25, value3 1.0, value4 0.2, value5 6500.0, value6 1.0, flag true.
    void Initialise();
    void Assign(const KxOpToneMappingSettings& other);
    // A read that fails leaves the stream's error set and the fields read so far.
    void Read(KxUReadStream* stream);
    void Write(KxUWriteStream* stream) const;

    double value1;
    double value2;
    double value3;
    double value4;
    double value5;
    double value6;
    bool flag;
};
