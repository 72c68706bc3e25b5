// The methods of the host object that scripts call (engine:name(argument)), in three groups: scripts, tags,
// variables and state (lua/host_methods.cpp); events, surfaces, input and the shell
// (lua/host_device_methods.cpp); the E-mote character methods (lua/emote_binding.cpp).
#pragma once

#include <cstddef>
#include <vector>

#include "lua/host_object.h"

namespace tolvane {

struct SHostMethodGroup {
    const SHostMethod* methods;
    size_t count;
};

SHostMethodGroup scriptMethods();
SHostMethodGroup deviceMethods();
SHostMethodGroup emoteMethods();

// Every method of the three groups; the entries live as long as the process, as the bindings point at them.
const std::vector<SHostMethod>& hostMethods();

} // namespace tolvane
