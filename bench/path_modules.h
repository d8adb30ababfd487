#pragma once
// The scene modules path benchmarks use, started once per program and left running.
#include "scene/name_stream.h"
#include "scene/partition.h"
#include "scene/path.h"

inline void KxBenchEnsurePathModules() {
    static const bool started = [] {
        KxOaName::Initialise();
        KxOaPartition::Initialise();
        KxOaBasePath::Init();
        return true;
    }();
    (void)started;
}
