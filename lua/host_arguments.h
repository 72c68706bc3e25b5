// Reading a host method's one argument as every method reads it: by Lua's own types (a number is no
// string), numbers taken as integers rounded to the nearest with halves to even, and table fields read
// raw, so that no metamethod of a script's table can run or raise inside a method.
#pragma once

#include <string>

#include "lua/lua_state.h"

namespace tolvane {

// Where a method finds its argument: the object is at 1.
constexpr int kHostArgument = 2;

// The number as an int: rounded to the nearest, halves to even; beyond the int range it stays at the
// nearest end, and NaN gives 0.
int roundToInt(double value);

// The value at index, when it has the type asked for; false (out untouched) otherwise.
bool readText(lua_State* state, int index, std::string& out);
bool readNumber(lua_State* state, int index, double& out);
bool readInteger(lua_State* state, int index, int& out);
bool readBoolean(lua_State* state, int index, bool& out);

// A field of the table at index (a string key, or an integer key for the positional forms), read raw;
// false when the field is missing or of another type, out untouched. None of these readers raises.
bool readTextField(lua_State* state, int table, const char* key, std::string& out);
bool readTextField(lua_State* state, int table, int key, std::string& out);
bool readIntegerField(lua_State* state, int table, const char* key, int& out);
bool readBooleanField(lua_State* state, int table, const char* key, bool& out);

// Pushes table[key] read raw, or nil when the field is missing or table is no table. Raises nothing.
void pushRawField(lua_State* state, int table, const char* key);

// Pushes the text (may raise: out of memory; see lua/guarded_call.h).
void pushText(lua_State* state, const std::string& text);
// The text of an error value as Lua would show it, without converting it on the stack (which allocates).
std::string errorValueText(lua_State* state, int index);

} // namespace tolvane
