// The methods of the host object that scripts call (engine:name(argument)).
#pragma once

#include <cstddef>

#include "lua/host_object.h"

namespace tolvane {

const SHostMethod* hostMethods();
size_t hostMethodCount();

} // namespace tolvane
