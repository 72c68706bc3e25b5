#include "app/tolvane_key_config.h"

#include <initializer_list>

namespace tolvane {

namespace {

// Every key that some role binds by default, in the order of assignment: the "any key" roles take them all.
constexpr int kAnyKeys[] = {1,  137, 13,  2,   27,  32,  136, 38,  40,  65,
                            16, 17,  138, 139, 154, 151, 153, 143, 152, 140};
// The click keys, which the "stop automode but not by a click" role leaves out.
constexpr int kClickKeys[] = {1, 137, 13, 138};

} // namespace

CTolvaneKeyConfig::CTolvaneKeyConfig(CInputBase* inputObject) : CKeyConfig(inputObject) {
    setDefaults();
}

void CTolvaneKeyConfig::setDefaults() {
    roleKeys.clear();
    wheelUpRoles.clear();
    wheelDownRoles.clear();
    auto bind = [this](int role, std::initializer_list<int> keys) {
        for (int key : keys) assign(role, key);
    };
    bind(kRoleClick, {1, 137, 13, 138});
    bind(kRoleRightClickEnter, {2, 27, 139});
    bind(kRoleRightClickLeave, {2, 27, 139});
    bind(kRoleHide, {32, 154});
    bind(kRoleBacklogOpen, {136, 38, 151});
    bind(kRoleBacklogClose, {2, 27, 139});
    bind(kRoleBacklogPageUp, {136, 38, 151});
    bind(kRoleBacklogPageDown, {137, 40, 153});
    bind(kRoleAutoModeStart, {65, 143});
    bind(kRoleCommandSkipStart, {16, 152});
    bind(kRoleControlSkip, {17, 140});
    for (int key : kAnyKeys) {
        assign(kRoleShow, key);
        assign(kRoleAutoModeStop, key);
        assign(kRoleCommandSkipStop, key);
        bool click = false;
        for (int clickKey : kClickKeys) click = click || clickKey == key;
        if (!click) assign(kRoleAutoModeStopNoClick, key);
    }
}

void CTolvaneKeyConfig::save(CSerializer& serializer) {
    serializer.writeIntSetMap(roleKeys);
}

void CTolvaneKeyConfig::load(CSerializer& serializer) {
    serializer.readIntSetMap(roleKeys);
}

} // namespace tolvane
