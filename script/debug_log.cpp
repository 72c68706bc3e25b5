// The debug log: level-filtered lines indented by call depth, offered to the Lua log filter, written to the
// console (debug mode 1) or collected for the debugger channel (debug mode 2).
#include <cstdarg>
#include <cstdio>

#include "core/charset.h"
#include "script/caret.h"
#include "script/i_debug_module.h"
#include "script/i_lua_host.h"
#include "script/secret_parameters.h"
#include "script/tolvane.h"

namespace tolvane {

namespace {

// One formatted line at most, terminating zero included; longer texts are cut.
constexpr size_t kLogBufferSize = 10240;

} // namespace

void CTolvane::setDebugMode(int mode, int level) {
    debugMode = mode;
    debugLevel = level;
}

void CTolvane::logLine(int level, const std::string& text) {
    logMessage(level, "%s", text.c_str());
}

void CTolvane::logMessage(int level, const char* format, ...) {
    if (debugMode == 0 || debugLevel < level) return;
    va_list args;
    va_start(args, format);
    formatLogLine(level, std::string(2 * callStack.size(), ' '), format, args);
    va_end(args);
}

void CTolvane::logBlockMessage(int level, const CScriptBlock& block, const char* format, ...) {
    if (debugMode == 0 || debugLevel < level) return;
    std::string prefix(2 * callStack.size(), ' ');
    if (block.line > 0) {
        prefix += caret->file + "(" + std::to_string(block.line) + "): ";
    } else if (block.line < 0 && !block.file.empty()) {
        prefix += block.file + "(" + std::to_string(-(int64_t)block.line) + "): ";
    }
    prefix += tags.getSecrets(block.name).redact(block).toString();
    prefix += ' ';
    va_list args;
    va_start(args, format);
    formatLogLine(level, prefix, format, args);
    va_end(args);
}

void CTolvane::logBlockText(int level, const CScriptBlock& block, const std::string& text) {
    // The format is converted to the script's character set, its arguments are not.
    logBlockMessage(level, block, "%s", utf8ToScriptEncoding(text).c_str());
}

void CTolvane::formatLogLine(int, const std::string& prefix, const char* format, va_list args) {
    // Messages are written in UTF-8 here; a Shift-JIS game gets its log in its own character set.
    std::string converted = utf8ToCharCode(format, scriptEncoding);
    char buffer[kLogBufferSize];
    vsnprintf(buffer, sizeof buffer, converted.c_str(), args);
    appendLogLine(prefix + buffer);
}

void CTolvane::appendLogLine(std::string line) {
    if (services.lua) {
        int result = 0;
        if (services.lua->callLogFilter(line, result)) {
            // The host has dropped the filter, so this report does not come back here.
            std::string error = services.lua->getResultText();
            logMessage(1, "[Lua] LogFilter: %s", error.c_str());
        } else if (result != 0) {
            return;
        }
    }
    line += '\n';
    writeLog(line);
}

void CTolvane::writeLog(const std::string& line) {
    switch (debugMode) {
    case 1: {
        std::string utf8 = charCodeToUtf8(line, scriptEncoding);
        if (services.console) {
            services.console(utf8);
        } else {
            fputs(utf8.c_str(), stdout);
            fflush(stdout);
        }
        break;
    }
    case 2:
        // Sent once per frame; with no channel yet the text would only pile up.
        if (debugModule) debugModule->addChannelText(line);
        break;
    default:
        break;
    }
}

} // namespace tolvane
