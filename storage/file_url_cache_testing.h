#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <thread>

#include "storage/file_actions.h"
#include "storage/file_protocol_testing.h"
#include "storage/file_url.h"

// A remote protocol of in-memory bytes whose ranged reads run on the internet workers: counted,
// recorded, made to fail a given number of times, and held at a gate when a test needs an
// action to be running. Safe to call from several workers at once.
class KxTestScriptedProtocol : public KxTestMemoryProtocol {
public:
    using Range = std::pair<uint64_t, uint32_t>;

    explicit KxTestScriptedProtocol(std::string content) : KxTestMemoryProtocol(std::move(content)) {}

    bool GetFileInfo(const char16_t* url, KxUFileInfo* info) override {
        if (!KxTestMemoryProtocol::GetFileInfo(url, info)) return false;
        if (reportedSize != 0 && info) info->SetSize(reportedSize);
        return true;
    }
    void* CreateRequest(void*, uint64_t offset, uint32_t length) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_requests.emplace_back(offset, length);
        return &m_request;
    }
    bool FreeRequest(void* request) override { return request == &m_request; }
    bool ReadRange(void*, void*, void*, uint64_t offset, uint32_t length, void* buffer) override {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_reads.emplace_back(offset, length);
        ++m_running;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return !m_held; });
        --m_running;
        if (m_failures > 0) {
            --m_failures;
            return false;
        }
        if (offset > bytes.size() || bytes.size() - offset < length) return false;
        bytes.copy(static_cast<char*>(buffer), length, offset);
        return true;
    }

    void FailNext(int count) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_failures = count;
    }
    void Hold() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_held = true;
    }
    void Release() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_held = false;
        m_changed.notify_all();
    }
    void WaitUntilRunning(int count) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return m_running >= count; });
    }
    std::vector<Range> Reads() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_reads;
    }
    std::vector<Range> Requests() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests;
    }
    size_t ReadCount() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_reads.size();
    }
    void ClearRecords() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_reads.clear();
        m_requests.clear();
    }

    uint64_t reportedSize = 0;  // 0: the size of the bytes

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Range> m_reads;
    std::vector<Range> m_requests;
    int m_failures = 0;
    int m_running = 0;
    bool m_held = false;
    int m_request = 0;
};

// Bytes that differ at every position of a 64 KiB block and from block to block.
inline std::string KxTestPattern(size_t size, uint32_t seed = 1) {
    std::string out(size, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        out[i] = char(x >> 16);
    }
    return out;
}

// Steps the manager while actions are in flight (bounded: a fault fails instead of hanging).
inline void KxTestIdleWhileBusy(KxUFileURLImpl* manager) {
    for (int i = 0; i < 2000000; ++i) {
        manager->Idle();
        if (manager->GetFileQueues()->inFlight == 0 && manager->GetInternetQueue()->actionsInFlight == 0)
            return;
        std::this_thread::yield();
    }
}
