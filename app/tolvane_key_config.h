// CTolvaneKeyConfig: the engine's key configuration, made with the default bindings and kept in
// the save data (the key sets only: the wheel bindings stay as they are when a configuration is loaded).
#pragma once

#include "app/key_config.h"
#include "core/serializer.h"

namespace tolvane {

class CTolvaneKeyConfig : public CKeyConfig, public ISerializable {
public:
    explicit CTolvaneKeyConfig(CInputBase* input = nullptr);

    // Back to the default bindings.
    void setDefaults();

    void save(CSerializer& serializer) override;
    void load(CSerializer& serializer) override;
};

} // namespace tolvane
