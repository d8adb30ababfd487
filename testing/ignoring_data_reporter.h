/*
 * Gives the reporter's calls empty bodies, so a derived test class overrides just those it wants
 * to record. It holds no state, and calls may therefore come in any order or without their
 * matching end.
 */
#pragma once
#include <cstdint>

#include "runtime/cip.h"

// A usage-data reporter that drops every report; tests derive it and keep the reports they check.
class KxTestIgnoringDataReporter : public KxUCIPDataReporter {
public:
    void BeginRecord(const char16_t*) override {}
    void BeginGroup(const char16_t*) override {}
    void AddDouble(const char16_t*, double) override {}
    void AddBool(const char16_t*, bool) override {}
    void AddInt64(const char16_t*, int64_t) override {}
    void AddInt32(const char16_t*, int32_t) override {}
    void AddString(const char16_t*, const char16_t*) override {}
    void EndGroup() override {}
    void EndRecord() override {}
    void BeginEvent(const char16_t*, int32_t) override {}
    void EndEvent(const char16_t*) override {}
    // The two calls with a result return 0 whatever the file, so a test that needs to tell files
    // apart by it must override them.
    int32_t FileOpened(const char16_t*, int64_t, uint8_t, const int32_t*) override { return 0; }
    int32_t FileSavedAs(const char16_t*, int64_t, int32_t) override { return 0; }
    void FileClosed(int32_t) override {}
    void PostValue(const char16_t*, const char16_t*) override {}
    void SetProductInfo(const char16_t*, const char16_t*, const char16_t*, const char16_t*, int32_t, int32_t,
                        int32_t) override {}
    void Notify(const char16_t*) override {}
};
