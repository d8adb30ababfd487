#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kernel/auto_lock.h"
#include "kernel/element.h"
#include "kernel/kernel.h"
#include "kernel/state_watcher.h"

// Doubles for the state protocol tests: recording holders and a kernel with two element classes,
// one watched through its bit 0x2 (kind 0), one watched by class (kind 3, no bit).
namespace kernel_testing {

struct Notice {
    std::string who;
    uint32_t flags;
    int32_t channel;
    bool operator==(const Notice& other) const {
        return who == other.who && flags == other.flags && channel == other.channel;
    }
};
using NoticeLog = std::vector<Notice>;

// Flags come out in decimal and each notice ends with a space: {"echo", 0x10, 0} gives "echo:16/0
// ".
inline std::string Describe(const NoticeLog& log) {
    std::string text;
    for (const Notice& n : log)
        text += n.who + ":" + std::to_string(n.flags) + "/" + std::to_string(n.channel) + " ";
    return text;
}

class TestElement : public KxOpElement {
public:
    // Takes the address of the global pointer, not its value, so GetElementClass reads whatever
    // class is registered at the time of the call.
    explicit TestElement(KxOpElementClass** record) : m_record(record) {}
    KxOpElementClass* GetElementClass() override { return *m_record; }
    KxOpElement* CreateNew() override { return new TestElement(m_record); }
    // The element has no content to copy or stream; classChanges stays with the instance that
    // heard the changes.
    void CopyFrom(const KxOpElement&) override {}
    void Write(KxOpElementWriteContext&, int32_t) override {}
    void Read(KxOpElementReadContext&, int32_t) override {}
    void OnClassChange(int32_t modifiers, int32_t channel) override {
        classChanges.push_back({"class", uint32_t(modifiers), channel});
    }
    NoticeLog classChanges;

private:
    KxOpElementClass** m_record;
};

// A holder that records its notices; whether its locks may be taken away is settable.
class RecordingNotify : public KxOpNotify {
public:
    RecordingNotify(std::string name, NoticeLog* log, bool breakable = false)
        : m_name(std::move(name)), m_log(log), m_breakable(breakable) {}
    void Notify(uint32_t flags, int32_t channel) override {
        m_log->push_back({m_name, flags, channel});
        // Logged before the callback runs, so notices that the callback triggers come later in the
        // log. An empty std::function would throw when called, hence the test.
        if (onNotify) onNotify(flags, channel);
    }
    bool CanBreak(KxOpStateRegistration*) override { return m_breakable; }
    void OnRegistrationLost(KxOpStateRegistration* registration) override { lost.push_back(registration); }

    std::function<void(uint32_t, int32_t)> onNotify;
    std::vector<KxOpStateRegistration*> lost;

private:
    std::string m_name;
    // Not owned: the log must outlive the holder.
    NoticeLog* m_log;
    bool m_breakable;
};

class RecordingWatcher : public KxOpStateWatcher {
public:
    RecordingWatcher(std::string name, NoticeLog* log, KxOpState* state, uint32_t mask)
        : KxOpStateWatcher(state, mask), m_name(std::move(name)), m_log(log) {}
    void Notify(uint32_t flags, int32_t channel) override {
        m_log->push_back({m_name, flags, channel});
        if (onNotify) onNotify(flags, channel);
    }
    void OnRegistrationLost(KxOpStateRegistration* registration) override {
        ++lostCount;
        // The base class still gets the call, so counting does not replace its own handling of the
        // loss.
        KxOpStateWatcher::OnRegistrationLost(registration);
    }

    std::function<void(uint32_t, int32_t)> onNotify;
    int32_t lostCount = 0;

private:
    std::string m_name;
    NoticeLog* m_log;
};

// Distinct addresses that stand for scene nodes: the protocol only compares them.
inline KxOaNode* Node(int32_t n) {
    // One array for the whole program, as the function is inline, so the same n gives the same
    // address in any source file. n must be 0 to 7, and the result must not be dereferenced.
    static char nodes[8];
    return reinterpret_cast<KxOaNode*>(&nodes[n]);
}

// Null until a KernelFixture is built; inline variables, so all source files share them.
inline KxOpElementClass* g_bitClass;
inline KxOpElementClass* g_kindClass;

inline KxOpElement* CreateBitElement() {
    return new TestElement(&g_bitClass);
}
inline KxOpElement* CreateKindElement() {
    return new TestElement(&g_kindClass);
}

// The components, the two classes and a kernel without a viewer.
class KernelFixture {
public:
    // The components come up before the classes are registered, and the classes before the kernel
    // that uses them.
    KernelFixture() {
        KxOpElement::Init();
        KxOpStateWatcher::Init();
        KxOpAutoLock::Init();
        g_bitClass = KxOpElementClass::Register("KxTestBitElement", u"Bit", 0x3333, CreateBitElement, 0x2, 0);
        g_kindClass =
            KxOpElementClass::Register("KxTestClassElement", u"Class", 0x1001, CreateKindElement, 0, 3);
        kernel = std::make_unique<KxOpKernel>(nullptr);
    }
    ~KernelFixture() {
        // Reset by hand because members are destroyed after this body, when the classes and
        // components would already be gone.
        kernel.reset();
        KxOpElementClass::Unregister(g_kindClass);
        KxOpElementClass::Unregister(g_bitClass);
        KxOpAutoLock::Term();
        KxOpStateWatcher::Term();
        KxOpElement::Term();
    }
    KernelFixture(const KernelFixture&) = delete;
    KernelFixture& operator=(const KernelFixture&) = delete;

    std::unique_ptr<KxOpKernel> kernel;
};

}  // namespace kernel_testing
