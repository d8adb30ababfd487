#pragma once
#include <cstdint>

#include "runtime/api.h"

class KxOpElementList;
class KxUReadStream;

// Scene archives of the object-stream form that came before containers, as legacy documents and
// legacy file sets hold them: how such a file is told from a container, and the records both
// kinds carry. A record fills an element of the list, made when missing; it is read past while
// its class is down.
class KX_API KxOpLegacyRecords {
public:
    // A viewpoint of every part, for the current view.
    static void ReadViewpoint(KxUReadStream* stream, KxOpElementList* elements);
    // One of the records shared by documents and sets, after its type word: false at the end of
    // the records, with stream error 16 for types from 999 on and for the records that cannot be
    // read past.
    static bool Read(KxUReadStream* stream, KxOpElementList* elements, int32_t type);

    // The format version that the first line of an archive names in its "name:version" word; -1
    // when the file has no such line.
    static int64_t NamedVersion(const char16_t* path);
    // Whether a file the container reader refused with error may be an archive: it was no
    // container, or its first line names a format version (the compressed bytes after that line
    // may pass for an old container's header, which then fails otherwise).
    static bool MayBeArchive(int32_t error, const char16_t* path);
    // The load result of an archive whose reading could not begin: 512 when a later version wrote
    // it, else 128. The object stream refuses an unknown header word as it refuses a later
    // version: only a first line naming a version above ours makes the file newer.
    static uint32_t BeginFailure(int32_t streamError, const char16_t* path);
};
