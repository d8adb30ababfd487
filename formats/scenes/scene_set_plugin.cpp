#include "formats/scenes/scene_set_plugin.h"

KxOpSceneSetPlugin::~KxOpSceneSetPlugin() = default;
