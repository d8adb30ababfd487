// Texture spaces: the five forms, their stored fields in order and their creation by kind.
#include "views/texture_space.h"

#include "storage/object_stream.h"

// The four forms that store fields call this first, so the placement sits at the front of their
// record. The order and the counts must match ReadPlacement, since no field is named in the
// stream.
void KxOpTextureSpace::WritePlacement(KxUWriteStream* stream) const {
    stream->WriteRealArray(offset, 3);
    stream->WriteRealArray(scale, 3);
    stream->WriteRealArray(rotation, 4);
}

// Nothing is checked between the arrays. A failure stays in the stream's error, and the protocol's
// ReadValue deletes the half-filled object once Read returns.
void KxOpTextureSpace::ReadPlacement(KxUReadStream* stream) {
    stream->ReadRealArray(offset, 3);
    stream->ReadRealArray(scale, 3);
    stream->ReadRealArray(rotation, 4);
}

void KxOpTextureSpaceMap::Write(KxUWriteStream* stream) const {
    stream->WriteRealArray(offset, 3);
    stream->WriteRealArray(scale, 3);
}

void KxOpTextureSpaceMap::Read(KxUReadStream* stream) {
    stream->ReadRealArray(offset, 3);
    stream->ReadRealArray(scale, 3);
}

void KxOpTextureSpacePlane::Write(KxUWriteStream* stream) const {
    WritePlacement(stream);
    map.Write(stream);
}

void KxOpTextureSpacePlane::Read(KxUReadStream* stream) {
    ReadPlacement(stream);
    map.Read(stream);
}

void KxOpTextureSpaceBox::Write(KxUWriteStream* stream) const {
    WritePlacement(stream);
    map.Write(stream);
    // No face count is stored. Both sides rely on eFaces, so six faces make twelve words, and
    // another size would shift whatever follows.
    for (const Face& face : faces) {
        stream->WriteKind11Word(face.first);
        stream->WriteKind11Word(face.second);
    }
}

void KxOpTextureSpaceBox::Read(KxUReadStream* stream) {
    ReadPlacement(stream);
    map.Read(stream);
    for (Face& face : faces) {
        face.first = stream->ReadKind11Word();
        face.second = stream->ReadKind11Word();
    }
}

void KxOpTextureSpaceCylinder::Write(KxUWriteStream* stream) const {
    WritePlacement(stream);
    // The flag and the angle go before the map here, unlike in the box, where the map directly
    // follows the placement.
    stream->WriteBoolWord(flag ? 1 : 0);
    stream->WriteReal(angle);
    map.Write(stream);
    for (const uint32_t value : values) stream->WriteKind11Word(value);
}

void KxOpTextureSpaceCylinder::Read(KxUReadStream* stream) {
    ReadPlacement(stream);
    // Only a stored 1 reads as true; another word gives false.
    flag = stream->ReadBoolWord() == 1;
    angle = stream->ReadReal();
    map.Read(stream);
    for (uint32_t& value : values) value = stream->ReadKind11Word();
}

void KxOpTextureSpaceSphere::Write(KxUWriteStream* stream) const {
    WritePlacement(stream);
}

void KxOpTextureSpaceSphere::Read(KxUReadStream* stream) {
    ReadPlacement(stream);
}

// The caller owns the result. The kind may come straight from a stream, so a value such as -1 or 5
// has to end in the default branch.
KxOpTextureSpace* CreateTextureSpace(int32_t kind) {
    switch (kind) {
        case KxOpTextureSpace::eBox:
            return new KxOpTextureSpaceBox;
        case KxOpTextureSpace::ePlane:
            return new KxOpTextureSpacePlane;
        case KxOpTextureSpace::eCylinder:
            return new KxOpTextureSpaceCylinder;
        case KxOpTextureSpace::eSphere:
            return new KxOpTextureSpaceSphere;
        case KxOpTextureSpace::eExplicit:
            return new KxOpTextureSpaceExplicit;
        default:
            return nullptr;
    }
}
