// The portable half of the system information: the caches and the processor values, which
// come from the same source the machine's processor keys are filled from.
#include "runtime/sys_info.h"

#include "runtime/string.h"
#include "runtime/sys_cpu_info.h"
#include "runtime/sys_error.h"
#include "runtime/sys_info_internal.h"

namespace {

KxUComponent g_sys_info_component;
// 0 means not read yet. ReadProcessorCount gives at least 1, so a cached answer cannot be mistaken
// for that.
int32_t g_processorCount;
// The answer needs a flag of its own, since false is a valid result and cannot mark an empty
// cache.
bool g_sse2Known;
bool g_sse2;
bool g_sse41Known;
bool g_sse41;

constexpr const char* kCpuInfoPath = "/proc/cpuinfo";

}  // namespace

void KxUSysInfo::Init() {
    if (!KxUComponent::Init(&g_sys_info_component, "KxUSysInfo")) return;
    KxUSysError::Init();
    KxUString::Init();
}

void KxUSysInfo::Term() {
    if (!KxUComponent::Term(&g_sys_info_component)) return;
    // The parts go down in the reverse of the order in which Init brought them up.
    KxUString::Term();
    KxUSysError::Term();
}

int32_t KxUSysInfo::IsInitialised() {
    return g_sys_info_component.initCount;
}

int32_t KxUSysInfo::GetProcessorCount() {
    if (g_processorCount == 0) g_processorCount = kx_sys_info::ReadProcessorCount();
    return g_processorCount;
}

bool KxUSysInfo::GetProcessorName(int32_t index, KxUString8* out8) {
    if (!out8) return false;
    KxUSysProcessorValues values;
    // The result is kept rather than returned at once, because out8 is written even when there is
    // no such processor; it then becomes an empty text.
    const bool found = KxUSysReadCpuInfo(kCpuInfoPath, index, &values);
    KxUString name, identifier, text;
    KxUString::FromUtf8(values.name.GetData(), -1, &name);
    KxUString::FromUtf8(values.identifier.GetData(), -1, &identifier);
    // With both parts present the text reads like "AMD EPYC (AMD64 Family 26 Model 2 Stepping 1)".
    if (identifier.GetLength() > 0)
        text.Format(u"%ls (%ls)", name.GetData(), identifier.GetData());
    else
        text.Assign(name.GetData() ? name.GetData() : u"");
    KxUString8::FromWideAscii(text.GetData(), out8);
    return found;
}

uint32_t KxUSysInfo::GetProcessorSpeed(int32_t index) {
    KxUSysProcessorValues values;
    // The result can be ignored because a failed read leaves mhz at 0, which is the answer for
    // unknown.
    KxUSysReadCpuInfo(kCpuInfoPath, index, &values);
    return values.mhz;
}

bool KxUSysInfo::HasSSE2() {
    if (!g_sse2Known) {
        g_sse2 = kx_sys_info::ProcessorHas(kx_sys_info::eSSE2);
        g_sse2Known = true;
    }
    return g_sse2;
}

bool KxUSysInfo::HasSSE41() {
    if (!g_sse41Known) {
        g_sse41 = kx_sys_info::ProcessorHas(kx_sys_info::eSSE41);
        g_sse41Known = true;
    }
    return g_sse41;
}

bool KxUSysInfo::GetOSDescription(KxUString* out) {
    // The placeholder text is set although the result is false, so callers can show it without
    // checking.
    if (out) out->Assign(u"Unknown");
    return false;
}
