// The list of module providers, run once per root.
#include "modules/modules.h"

namespace modules {

void RegisterProviders() {
    RegisterImm32Module();
    RegisterPasswordCplModule();
    RegisterMprModule();
}

}  // namespace modules
