#include "core/char_code.h"

namespace tolvane {

int CharCodeKind = kCharCodeShiftJis;

} // namespace tolvane
