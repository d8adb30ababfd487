#include "formats/scenes/scene_ref.h"

KxOpSceneRef::KxOpSceneRef() {
    KxLMatrix3fSetIdentity(&transform);
}

KxOpSceneRef::KxOpSceneRef(const KxOpSceneRef& other)
    : modelGuid(other.modelGuid),
      value(other.value),
      transform(other.transform),
      translation(other.translation),
      transformResult(other.transformResult),
      units(other.units),
      secondWord(other.secondWord),
      flag(other.flag),
      sortFlag(other.sortFlag),
      overrideFlags(other.overrideFlags),
      sceneGuid(other.sceneGuid) {
    localPath.Assign(other.localPath.GetData());
    path.Assign(other.path.GetData());
    sheetId.Assign(other.sheetId.GetData());
    sheetName.Assign(other.sheetName.GetData());
    pluginName.Assign(other.pluginName.GetData());
    sortLocale.Assign(other.sortLocale.GetData());
    for (int32_t i = 0; i < 3; ++i) axes[i] = other.axes[i];
    stateWords[0] = other.stateWords[0];
    stateWords[1] = other.stateWords[1];
}

KxOpSceneRef::~KxOpSceneRef() = default;
