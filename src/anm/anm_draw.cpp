#include "anm/anm_draw.h"

#include "anm/anm_vm.h"
#include "core/log.h"

// Until sprite drawing is built the corners of the last quad drawn stand in.
int32_t vmScreenCorners(AnmVmInf* vm, Vec3 corners[4]) {
    debugLog("vmScreenCorners: sprite drawing is not built yet\n");
    for (int i = 0; i < 4; ++i) {
        corners[i] = vm->m_screenCorners[i];
    }
    return vm->renderType();
}
