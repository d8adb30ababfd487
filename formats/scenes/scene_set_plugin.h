#pragma once
#include <cstdint>

#include "formats/scenes/file_plugin.h"

class KxOaPartition;
class KxOpProgress;

// A file plug-in that reads file sets: after the set's models are loaded and assembled, the set's
// own document data goes into the scene's partition.
class KX_API KxOpSceneSetPlugin : public KxOpFilePlugin {
public:
    using KxOpFilePlugin::KxOpFilePlugin;
    ~KxOpSceneSetPlugin() override;

    // Reads the document data of the set that readData came from into partition; a load result
    // code (2048 when the progress was cancelled). progress is null unless the plug-in takes it.
    virtual uint32_t FinishSceneSet(void* readData, KxOaPartition* partition, KxOpProgress* progress) = 0;

    // Whether reads of the set are handed the progress.
    bool TakesReadProgress() const { return HasCapability(eCAP_LOAD_PROGRESS); }
};
