// save_loop FOLDER FIRST [COUNT]: saves a slot file and the global and system files into FOLDER over and
// over, generations FIRST, FIRST + 1, ... (COUNT of them, or until it is killed). The crash test kills it at
// random moments and then loads what it left.
#include "core/char_code.h"
#include "core/dynamic_variables.h"
#include "save/save_data.h"

#include "tests/helpers/save_loop_state.h"
#include "tests/support/fake_save_host.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: save_loop FOLDER FIRST [COUNT]\n");
        return 2;
    }
    using namespace tolvane;
    CharCodeKind = kCharCodeUtf8;
    CDynamicVariables::getInstance()->setString("SaveDataPath", argv[1]);
    const int first = std::atoi(argv[2]);
    const int count = argc > 3 ? std::atoi(argv[3]) : -1;
    CFakeSaveHost host;
    CSaveData saveData(host);
    for (int generation = first; count < 0 || generation < first + count; ++generation) {
        host.state = saveLoopState(generation);
        host.variables.setInt("g.generation", generation);
        host.variables.setInt("s.generation", generation);
        if (saveData.save(false, true, "slot.dat")) {
            for (const std::string& line : host.log) std::fprintf(stderr, "%s\n", line.c_str());
            return 1;
        }
    }
    return 0;
}
