// Setters that let a tween drive one property of a layer ("left", "top", "alpha", "xscale", "yscale",
// "rotate") without keeping the layer alive or writing to it once it is gone.
#pragma once

#include "display/tween.h"

#include <memory>
#include <string>

namespace tolvane {

class IDisplayObject;

// The setter of property param on target, or an empty function when param names no tweenable property.
// The target is held weakly: a layer deleted (or replaced by a copy) while its tweens still run is simply
// no longer written to.
TTween<float>::TSetter makePropertySetter(const std::shared_ptr<IDisplayObject>& target,
                                          const std::string& param);

// A script value of param as its setter takes it: alpha 0..255 and scales in percent are divided down in
// single precision, so that a tween ends exactly where the same text set as a layer property puts it.
// Other values pass unchanged.
float scalePropertyValue(const std::string& param, float value);

} // namespace tolvane
