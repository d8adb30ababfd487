#pragma once
#include <cstdint>

#include "runtime/string.h"

class KxOwWGLExtensions;
struct KxOwPixelFormatDescriptor;

// What the hardware renderer's test window tells of the OpenGL driver: its format, its GL strings
// and texture units, whether it can draw off screen, and the display adapter and driver library
// as the machine names them. Filled by Load; every text stays empty when its source has none.
class KxOwOpenGLInfo {
public:
    // Component "KxOwOpenGLInfo": starts the graphics-context component the texture-unit probe uses.
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    // The sysfs root of the adapter reading ("/sys"); tests point it at small trees. Null restores it.
    static void SetSystemRoot(const char* root);

    // The surface a Load reads: current while the GL strings are read, released after.
    class Surface {
    public:
        virtual ~Surface() = default;
        virtual bool MakeCurrent() = 0;
        virtual void ReleaseCurrent() = 0;
    };

    // Inside the driver test "OpenGL" when the surface can be made current; the machine's facts in
    // any case. Always true.
    bool Load(Surface* surface, int32_t format, const KxOwPixelFormatDescriptor& descriptor,
              const KxOwWGLExtensions* extensions);

    int32_t pixelFormat = 0;
    int32_t colourBits = 0;
    int32_t depthBits = 0;
    int32_t accelerated = 0;
    int32_t stereo = 0;
    int32_t nonPowerOfTwo = 0;
    int32_t offScreenCapable = 0;
    KxUString8 vendor;
    KxUString8 renderer;
    KxUString8 version;
    KxUString8 extensions;
    int32_t textureUnits = 1;
    KxUString adapter;
    KxUString driverFile;
    KxUString driverVersion;
    KxUString description;
};

// The machine's facts on this platform (opengl_info_linux.cpp). The adapter is "<driver> <PCI_ID>"
// of the first <root>/class/drm/card<N> (by N) whose device/uevent names both, followed by " (" the
// module's version ")" when <root>/module/<driver>/version has one. Files are read whole up to 4 KiB
// and must end with a line end and hold no NUL byte. False with an empty text when nothing fits.
bool KxOwReadDisplayAdapter(const char* sysRoot, KxUString* adapter);
// The path of the GLX vendor library loaded into this process ("libGLX_*.so*", the first one).
bool KxOwFindDriverFile(KxUString* file);
// "%d.%d.%d.%d" of up to four numbers after ".so." in the resolved name of file, missing ones 0.
bool KxOwReadDriverVersion(const char* file, KxUString* version);
