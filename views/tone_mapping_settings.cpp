// The tone-mapping values: defaults, copy and stored form.
#include "views/tone_mapping_settings.h"

#include "storage/object_stream.h"

// The constructor relies on this alone: the fields have no initialisers of their own, so one left
// out here would start indeterminate.
void KxOpToneMappingSettings::Initialise() {
    value1 = 6.0;
    value2 = 0.25;
    value3 = 1.0;
    value4 = 0.2;
    value5 = 6500.0;
    value6 = 1.0;
    flag = true;
}

void KxOpToneMappingSettings::Assign(const KxOpToneMappingSettings& other) {
    value1 = other.value1;
    value2 = other.value2;
    value3 = other.value3;
    value4 = other.value4;
    value5 = other.value5;
    value6 = other.value6;
    flag = other.flag;
}

void KxOpToneMappingSettings::Read(KxUReadStream* stream) {
    // This list fixes the stored order. Write walks the same one, so a change to either must be
    // made in both, or values land in the wrong fields.
    for (double* value : {&value1, &value2, &value3, &value4, &value5, &value6}) stream->ReadDouble(*value);
    stream->ReadBool(flag);
}

void KxOpToneMappingSettings::Write(KxUWriteStream* stream) const {
    for (const double* value : {&value1, &value2, &value3, &value4, &value5, &value6})
        stream->WriteDouble(value);
    stream->WriteBool(&flag);
}
