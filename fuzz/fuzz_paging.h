#pragma once
#include <cstdint>

#include "graphics/geometry/geom_page_file.h"

// A page file that claims a number of entries and can read none of them back: what the geometry
// reference harness reads against and the seed writer writes paging streams with.
class KxFuzzClaimingPageFile : public KxOglGeomPageFile {
public:
    explicit KxFuzzClaimingPageFile(int32_t count) : m_count(count) {}
    int32_t GetEntryCount() override { return m_count; }
    void RequestPageIn(int32_t) override {}
    void OnPageOut() override {}
    void OnEntryState(int32_t, int32_t) override {}
    void* LoadItem(int32_t, int32_t, int32_t* status) override {
        *status = 0;
        return nullptr;
    }
    void Touch(KxOglGeomRef*) override {}

private:
    int32_t m_count;
};
