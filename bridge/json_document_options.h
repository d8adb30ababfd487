#pragma once
#include <cstdint>

#include "bridge/json_object.h"
#include "math/vector.h"
#include "viewer/viewpoint.h"

class KxOpKernel;

// "DocumentOptions", version 1: the settings a document keeps in its elements and scene: the
// background, the navigation frame rate, the home view, the scene's orientation and the grid's
// display. Every key is optional; a read clears all presence flags, apply stores only present
// values, one edit lock per group, so that each group's change is announced once.
class KX_API KxOpJsonDocumentOptions : public KxOpJsonObject {
public:
    enum Key : int32_t {
        eBackgroundStyle,
        eFirstBackgroundColour,  // the seven colours by background colour index
        eFrameRate = eFirstBackgroundColour + 7,
        eHomeView,
        eFrontVector,
        eNorthVector,
        eUpVector,
        eGridRenderMode,
        eGridActiveSystem,
        eGridDisplayLevel,
        eKeyCount
    };

    struct Data {
        bool present[eKeyCount] = {};
        int32_t backgroundStyle = 0;
        KxLVec3f colours[7] = {};
        int32_t frameRate = 0;
        KxNvViewPoint homeView;
        KxLVec3f front{0, 0, 0};
        KxLVec3f north{0, 0, 0};
        KxLVec3f up{0, 0, 0};
        int32_t gridRenderMode = 0;
        int32_t gridActiveSystem = 0;
        int32_t gridDisplayLevel = 0;
    };

    KxOpJsonDocumentOptions();
    ~KxOpJsonDocumentOptions() override;

    // "HomeView" is read and written only with a kernel, which converts it to the document's units.
    void SetKernel(KxOpKernel* kernel) { m_kernel = kernel; }
    KxOpKernel* GetKernel() const { return m_kernel; }

    void Read(KxUJsonStream* stream) override;
    void Write(KxUJsonStream* stream, int32_t version) override;

    // Missing background, speed and grid elements are made; a scene gives the orientation.
    void Gather(KxOpKernel* kernel);
    void Apply(KxOpKernel* kernel) const;

    static const char* GetKey(int32_t index);
    Data& GetData() { return *m_data; }
    const Data& GetData() const { return *m_data; }

private:
    KxOpKernel* m_kernel = nullptr;
    Data* m_data;
};
