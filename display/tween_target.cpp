#include "display/tween_target.h"

#include "display/display_object.h"

namespace tolvane {
namespace {

using TPropertyWriter = void (IDisplayObject::*)(float);

struct SProperty {
    const char* name;
    TPropertyWriter writer;
    float scale;
};

const SProperty kProperties[] = {
    {"left", &IDisplayObject::setLeft, 1.0f},           {"top", &IDisplayObject::setTop, 1.0f},
    {"alpha", &IDisplayObject::setAlpha, 1.0f / 255},   {"xscale", &IDisplayObject::setXScale, 1.0f / 100},
    {"yscale", &IDisplayObject::setYScale, 1.0f / 100}, {"rotate", &IDisplayObject::setRotate, 1.0f},
};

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

float propertyScale(const std::string& param) {
    const SProperty* property = findProperty(param);
    return property ? property->scale : 0.0f;
}

} // namespace tolvane
