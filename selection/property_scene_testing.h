#pragma once
#include <cstdint>

#include "scene/instance_link.h"
#include "scene/name_stream.h"
#include "scene/partition.h"
#include "scene/property_attribute.h"
#include "viewer/culling_hierarchy.h"

// The modules a test scene of property groups needs, and its partition (released last).
class KxTestPropertyScene {
public:
    KxTestPropertyScene() {
        KxOaName::Initialise();
        KxOaPartition::Initialise();
        KxOaPropertyAttribute::Initialise();
        KxOcTraversable::Init();
        scene = new KxOaPartition(2);
        scene->AddRef();
    }
    ~KxTestPropertyScene() {
        KxOaBase::Release(scene);
        KxOcTraversable::Term();
        KxOaPropertyAttribute::Terminate();
        KxOaPartition::Terminate();
        KxOaName::Terminate();
    }
    KxTestPropertyScene(const KxTestPropertyScene&) = delete;
    KxTestPropertyScene& operator=(const KxTestPropertyScene&) = delete;

    void BuildLinks() { scene->BuildInstanceLinks(nullptr, scene, false); }
    // The link at that pre-order position, null past the end.
    KxOaInstanceLink* LinkAt(int32_t index) const {
        KxOaLinkIterator it(scene->GetFirstLink());
        for (int32_t i = 0; i < index && it.current; ++i) it.Next();
        return it.current;
    }

    KxOaPartition* scene;
};
