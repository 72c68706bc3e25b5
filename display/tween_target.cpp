/*
 * Looks a tween parameter up in a fixed table of six entries, each pairing a name with an
 * IDisplayObject setter and a divisor. makePropertySetter turns the entry's setter into a function
 * that writes through a weak pointer, and scalePropertyValue divides a script value by the same
 * entry's divisor. An unknown name yields an empty function or an unchanged value.
 */
#include "display/tween_target.h"

#include "display/display_object.h"

namespace tolvane {
namespace {

using TPropertyWriter = void (IDisplayObject::*)(float);

struct SProperty {
    const char* name;
    TPropertyWriter writer;
    float divisor;
};

const SProperty kProperties[] = {
    {"left", &IDisplayObject::setLeft, 1.0f},       {"top", &IDisplayObject::setTop, 1.0f},
    {"alpha", &IDisplayObject::setAlpha, 255.0f},   {"xscale", &IDisplayObject::setXScale, 100.0f},
    {"yscale", &IDisplayObject::setYScale, 100.0f}, {"rotate", &IDisplayObject::setRotate, 1.0f},
};

// Linear scan with an exact, case-sensitive comparison; the returned pointer points into the
// static table.
const SProperty* findProperty(const std::string& param) {
    for (const SProperty& property : kProperties) {
        if (param == property.name) return &property;
    }
    return nullptr;
}

} // namespace

TTween<float>::TSetter makePropertySetter(const std::shared_ptr<IDisplayObject>& target,
                                          const std::string& param) {
    const SProperty* property = findProperty(param);
    if (!property || !target) return {};
    std::weak_ptr<IDisplayObject> weak = target;
    const TPropertyWriter writer = property->writer;
    return [weak, writer](float value) {
        if (std::shared_ptr<IDisplayObject> object = weak.lock()) ((*object).*writer)(value);
    };
}

// Example: alpha 128 becomes 128 / 255 and xscale 50 becomes 0.5, while left 12 stays 12.
float scalePropertyValue(const std::string& param, float value) {
    const SProperty* property = findProperty(param);
    // A true division: multiplying by the reciprocal lands one step off for many values (10% would read
    // back as 9).
    return property ? value / property->divisor : value;
}

} // namespace tolvane
