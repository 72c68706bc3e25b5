#include "core/writable_places.h"

#include "core/char_code.h"
#include "core/dynamic_variables.h"

namespace tolvane {

const char kOutsideGameFoldersText[] = "ゲームフォルダの外のファイルは扱えません。";

bool isWritablePlace(const std::string& nativePath, ELastLevel last) {
    CDynamicVariables* settings = CDynamicVariables::getInstance();
    for (const char* folder : {"GameDataPath", "SaveDataPath"}) {
        const std::string path = settings->getString(folder);
        if (isNativePathWithin(nativePath, toNativePath(path.empty() ? "." : path, CharCodeKind), last))
            return true;
    }
    return false;
}

} // namespace tolvane
