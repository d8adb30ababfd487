// Releasing the software buffer's binding: whichever OSMesa context is current goes.
#include <GL/osmesa.h>

#include "win32/software_buffer.h"

bool KxOwSoftwareOpenGLBuffer::ReleaseCurrent() {
    if (OSMesaGetCurrentContext()) OSMesaMakeCurrent(nullptr, nullptr, 0, 0, 0);
    return true;
}
