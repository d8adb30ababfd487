#pragma once
#include <cstdint>

class KxOwViewer;

// The program's callback that the window layer calls: none is a program without one, and every
// caller then does nothing.
class KxOwApiCB {
public:
    virtual ~KxOwApiCB() = default;
    virtual int32_t Query() = 0;
    virtual void Notify() = 0;
    // A viewer became the active one.
    virtual void OnViewerActivated(KxOwViewer* viewer) = 0;

    // The callback the window layer calls through (not owned); null without a program.
    static KxOwApiCB* Get();
    static void Set(KxOwApiCB* callback);
};
