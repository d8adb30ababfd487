// Strip lengths and indices in their stored forms, and the checks every set runs after reading.
#include "graphics/geometry/strip_streams.h"

#include "graphics/geometry/array.h"
#include "graphics/geometry/attribute_sets.h"
#include "graphics/geometry/compress.h"
#include "graphics/geometry/geometry.h"
#include "storage/object_stream.h"

namespace {

using StripWideWrite = void (KxOglCompressSettings::*)(KxUWriteStream*, const KxOglArray&) const;
using StripWideRead = void (KxOglCompressSettings::*)(KxUReadStream*, KxOglArray*) const;

// The compression settings have separate 16-bit and 32-bit calls, so the values are widened into a
// temporary and the caller's array stays as it is. The member pointer selects lengths or indices.
void StripWriteWidened(KxUWriteStream* stream, const KxOglArray& values, StripWideWrite write) {
    KxOglArray wide;
    KxOglArray::CopyUInt16ToInt32(values, &wide);
    (KxOglGetStreamCompressSettings(*stream).*write)(stream, wide);
}

void StripReadNarrowed(KxUReadStream* stream, KxOglArray* values, StripWideRead read) {
    KxOglArray wide;
    (KxOglGetStreamCompressSettings(*stream).*read)(stream, &wide);
    // When the copy fails the target is emptied, so values it held before the read cannot pass for
    // data from the stream.
    if (!KxOglArray::CopyInt32ToUInt16(wide, values)) values->FreeData();
}

}  // namespace

// Writing goes by the stream's schemaVersion and reading by its dataVersion, against the same
// threshold: version 75 takes the 16-bit form, version 74 the widened one.
void KxOglWriteStripLengths(KxUWriteStream* stream, const KxOglArray& lengths) {
    if (stream->schemaVersion >= kKxOglShortStripsVersion) {
        KxOglGetStreamCompressSettings(*stream).WriteShortStripLengths(stream, lengths);
    } else {
        StripWriteWidened(stream, lengths, &KxOglCompressSettings::WriteStripLengths);
    }
}

void KxOglReadStripLengths(KxUReadStream* stream, KxOglArray* lengths) {
    if (stream->dataVersion >= kKxOglShortStripsVersion) {
        KxOglGetStreamCompressSettings(*stream).ReadShortStripLengths(stream, lengths);
    } else {
        StripReadNarrowed(stream, lengths, &KxOglCompressSettings::ReadStripLengths);
    }
}

void KxOglWriteWideIndices(KxUWriteStream* stream, const KxOglArray& indices) {
    StripWriteWidened(stream, indices, &KxOglCompressSettings::WriteIndices);
}

void KxOglReadWideIndices(KxUReadStream* stream, KxOglArray* indices) {
    StripReadNarrowed(stream, indices, &KxOglCompressSettings::ReadIndices);
}

void KxOglFinishReadVertexArray(KxUReadStream* stream, KxOglVertexArray* set, const KxOglArray* lengths,
                                const KxOglArray* indices) {
    // The stream error is tested first because a cut stream leaves fields half read, and Validate
    // would then judge meaningless counts.
    if (stream->error) {
        set->ReleaseSets();
        return;
    }
    if (!set->Validate(lengths, indices)) {
        stream->SetError(16);
        set->ReleaseSets();
        return;
    }
    // Coordinates that are not finite empty the set without setting an error, so the stream can go
    // on to its next object.
    if (!set->IsFinite()) set->ReleaseSets();
}
