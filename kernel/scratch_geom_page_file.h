#pragma once
#include <cstdint>

#include "graphics/geometry/geom_page_file.h"
#include "runtime/api.h"

// The module of the scratch page file and of the document writer's tables: component
// "KxOpZavUtils", which brings up error reporting.
class KX_API KxOpZavUtils {
public:
    static void Init();
    static void Term();
    static int32_t IsInitialised();
};

// The page file a scene load gives the geometry it builds (converted models, generated shapes),
// which has no file of its own to come back from. It holds no pages yet: nothing is written out,
// so such geometry stays in memory, every page read fails (status 2) and the page count is 0.
// Closing ends its use: a closed page file takes no more geometry.
class KX_API KxOpScratchGeomPageFile : public KxOglGeomPageFile {
public:
    KxOpScratchGeomPageFile() = default;
    ~KxOpScratchGeomPageFile() override;

    int32_t GetEntryCount() override;  // pages + 1
    void RequestPageIn(int32_t page) override;
    void OnPageOut() override;
    void OnEntryState(int32_t page, int32_t state) override;
    void* LoadItem(int32_t page, int32_t mode, int32_t* status) override;
    void OnReferenceRead(KxOglGeomRef* reference) override;
    void Touch(KxOglGeomRef* reference) override;

    // The load that used the page file has ended or its scene is dropped.
    void BeginClose() { m_closing = 1; }
    bool IsClosing() const { return m_closing != 0; }
    // References read while the file was open whose geometry is in memory and not written.
    int32_t GetPendingCount() const { return m_pending; }

private:
    int32_t m_closing = 0;
    int32_t m_pending = 0;
};
