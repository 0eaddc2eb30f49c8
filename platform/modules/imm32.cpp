// "IMM32.DLL": the input method's module. It exists (already loaded, as in
// a process the system started with an input method) only when the x11
// backend opened an input method; the saver never loads it itself.
#include <windows.h>

#include "display/backend.h"
#include "modules/modules.h"
#include "user/user_internal.h"

namespace {

HIMC WINAPI ImmAssociateContext(HWND hwnd, HIMC context) { return user::AssociateInputContext(hwnd, context); }

bool HasInputMethod() {
    const display::Backend* b = display::Active();
    return b && b->hasInputMethod && b->hasInputMethod();
}

const modules::Export kExports[] = {
    {"ImmAssociateContext", (FARPROC)(void*)&ImmAssociateContext},
};

const modules::ModuleDesc kImm32 = {"IMM32.DLL", kExports, 1, HasInputMethod, true};

}  // namespace

namespace modules {
void RegisterImm32Module() { RegisterBuiltinModule(&kImm32); }
}  // namespace modules
