/*
 * Turns a Lua value into a byte string and back, the format being a four-byte mark followed by one
 * tagged value in which tables nest their metatable and entries. SWriter walks the value
 * depth-first, appending to a C++ string and giving each table an id the first time it meets it,
 * so a later meeting writes a reference instead. SReader rebuilds in the same order, keeping an id
 * -> table list so references resolve. Both work on three absolute stack slots (permanents, the
 * value or text, the id table) that persist and unpersist set up before the walk runs inside a
 * guarded call.
 */
#include "lua/pluto_library.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "lua/guarded_call.h"

namespace tolvane {
namespace {

// Written first, so that text from elsewhere is refused before anything is read.
const char kMagic[4] = {'T', 'P', 'L', '\1'};
// Nesting of tables guards the C stack against deep or hostile input.
const int kMaxDepth = 200;

// Each value starts with one of these tag bytes. Numbers follow as a raw double, and string
// lengths and reference ids as a raw 32-bit word, both copied from memory in the machine's own
// byte order.
enum : uint8_t {
    kNil = 0,
    kFalse = 1,
    kTrue = 2,
    kNumber = 3,
    kString = 4,
    kTable = 5,
    kReference = 6,
    kPermanent = 7,
};

// Errors are collected rather than raised where they happen, so that no C++ object is skipped by Lua's
// long jump; the library function raises once everything of ours is gone.
struct SWriter {
    // The three indices must be absolute, since the walk pushes and pops while it reads them.
    SWriter(lua_State* state, int permanents, int seen) : state(state), permanents(permanents), seen(seen) {}
    lua_State* state;
    int permanents; // absolute stack indices
    int seen;       // table -> id
    int nextId = 0;
    std::string out;
    std::string error;

    void bytes(const void* data, size_t size) { out.append(static_cast<const char*>(data), size); }
    void byte(uint8_t value) { out.push_back(static_cast<char>(value)); }
    void word(uint32_t value) { bytes(&value, sizeof value); }

    // Writes the value at index (absolute).
    bool value(int index, int depth) {
        // Each table level and each permanent key adds one to depth, so a value nested more than
        // kMaxDepth deep is refused before the C stack or Lua stack runs out.
        if (depth > kMaxDepth) return fail("the value is nested too deeply");
        if (!lua_checkstack(state, 4)) return fail("the value is nested too deeply");
        const int type = lua_type(state, index);
        // Any reference-typed value, a table included, is first looked up in permanents. A hit
        // writes kPermanent and then the key, so a table listed there travels by its key and not
        // by its contents.
        if (type == LUA_TTABLE || type == LUA_TFUNCTION || type == LUA_TUSERDATA || type == LUA_TTHREAD ||
            type == LUA_TLIGHTUSERDATA) {
            lua_pushvalue(state, index);
            lua_rawget(state, permanents);
            if (!lua_isnil(state, -1)) {
                byte(kPermanent);
                // The key is written as an ordinary value, so it may be any persistable value,
                // including another table.
                const bool good = value(lua_gettop(state), depth + 1);
                lua_pop(state, 1);
                return good;
            }
            lua_pop(state, 1);
        }
        switch (type) {
        case LUA_TNIL:
            byte(kNil);
            return true;
        case LUA_TBOOLEAN:
            byte(lua_toboolean(state, index) ? kTrue : kFalse);
            return true;
        case LUA_TNUMBER: {
            const double number = lua_tonumber(state, index);
            byte(kNumber);
            bytes(&number, sizeof number);
            return true;
        }
        case LUA_TSTRING: {
            size_t length = 0;
            const char* text = lua_tolstring(state, index, &length);
            if (length > UINT32_MAX) return fail("a string is too long");
            byte(kString);
            word(static_cast<uint32_t>(length));
            bytes(text, length);
            return true;
        }
        case LUA_TTABLE:
            return table(index, depth);
        default:
            // Functions, userdata, threads and light userdata reach here only when permanents has
            // no entry for them.
            return fail(std::string("attempt to persist a ") + lua_typename(state, type) +
                        " that is not in the permanents table");
        }
    }

    // Cycles: when a table A holds itself, A is given id 0 and written as kTable. The inner A is
    // then found in seen and written as kReference followed by the word 0.
    bool table(int index, int depth) {
        lua_pushvalue(state, index);
        lua_rawget(state, seen);
        if (lua_isnumber(state, -1)) {
            byte(kReference);
            word(static_cast<uint32_t>(lua_tonumber(state, -1)));
            lua_pop(state, 1);
            return true;
        }
        lua_pop(state, 1);
        lua_pushvalue(state, index);
        // The id is recorded before the metatable and entries are written, so that a reference
        // back to this table from inside it is found.
        lua_pushnumber(state, nextId++);
        lua_rawset(state, seen);
        byte(kTable);
        if (lua_getmetatable(state, index)) {
            const bool good = value(lua_gettop(state), depth + 1);
            lua_pop(state, 1);
            if (!good) return false;
        } else {
            byte(kNil);
        }
        lua_pushnil(state);
        // lua_next leaves the key at top-1 and the value at top. Popping only the value keeps the
        // key for the next call, and on failure both are popped so that the stack is left as it
        // was found.
        while (lua_next(state, index) != 0) {
            const int top = lua_gettop(state);
            if (!value(top - 1, depth + 1) || !value(top, depth + 1)) {
                lua_pop(state, 2);
                return false;
            }
            lua_pop(state, 1);
        }
        byte(kNil); // a nil key ends the table
        return true;
    }

    // Only the first message is kept, since the failures further out only repeat it as they
    // unwind.
    bool fail(const std::string& text) {
        if (error.empty()) error = text;
        return false;
    }
};

struct SReader {
    SReader(lua_State* state, int permanents, int tables, const char* text, size_t size)
        : state(state), permanents(permanents), tables(tables), data(reinterpret_cast<const uint8_t*>(text)),
          size(size) {}
    lua_State* state;
    int permanents; // absolute stack indices
    int tables;     // id -> table
    int nextId = 0;
    const uint8_t* data;
    size_t size;
    size_t position = 0;
    std::string error;

    // The test is written as count > size - position so that it cannot overflow, because position
    // never passes size.
    bool take(void* target, size_t count) {
        if (count > size - position) return fail("the data ends early");
        std::memcpy(target, data + position, count);
        position += count;
        return true;
    }

    // Pushes the next value; on failure pushes nothing.
    bool value(int depth) {
        if (depth > kMaxDepth) return fail("the data is nested too deeply");
        if (!lua_checkstack(state, 4)) return fail("the data is nested too deeply");
        uint8_t tag = 0;
        if (!take(&tag, 1)) return false;
        switch (tag) {
        case kNil:
            lua_pushnil(state);
            return true;
        case kFalse:
        case kTrue:
            lua_pushboolean(state, tag == kTrue);
            return true;
        case kNumber: {
            double number = 0;
            if (!take(&number, sizeof number)) return false;
            lua_pushnumber(state, number);
            return true;
        }
        case kString: {
            uint32_t length = 0;
            if (!take(&length, sizeof length)) return false;
            if (length > size - position) return fail("the data ends early");
            lua_pushlstring(state, reinterpret_cast<const char*>(data + position), length);
            position += length;
            return true;
        }
        case kReference: {
            uint32_t id = 0;
            if (!take(&id, sizeof id)) return false;
            // Ids are handed out when a table starts, so a reference may name the table that is
            // still being filled, and this is how cycles come back.
            if (id >= static_cast<uint32_t>(nextId)) return fail("a reference names no earlier table");
            lua_rawgeti(state, tables, static_cast<int>(id));
            return true;
        }
        case kPermanent: {
            if (!value(depth + 1)) return false;
            // A nil key is refused with its own message before the lookup, which then replaces the
            // key by the value permanents maps it to.
            if (lua_isnil(state, -1)) {
                lua_pop(state, 1);
                return fail("a permanent has no key");
            }
            lua_rawget(state, permanents);
            if (lua_isnil(state, -1)) {
                lua_pop(state, 1);
                return fail("a permanent is missing from the permanents table");
            }
            return true;
        }
        case kTable:
            return table(depth);
        default:
            return fail("unknown value kind");
        }
    }

    bool table(int depth) {
        // Ids are stored with lua_rawseti, which takes an int, so the count stops below INT32_MAX.
        if (nextId == INT32_MAX) return fail("too many tables");
        lua_newtable(state);
        const int table = lua_gettop(state);
        lua_pushvalue(state, table);
        // The table is registered under its id before anything inside it is read, which mirrors
        // the writer's order.
        lua_rawseti(state, tables, nextId++);
        if (!value(depth + 1)) return abandon(table);
        if (lua_istable(state, -1)) {
            // Set after the entries, so that a __newindex of the metatable cannot see a half-made table.
        } else if (!lua_isnil(state, -1)) {
            return abandon(table, "a metatable is not a table");
        }
        // The metatable slot (a table or nil) stays under the entries, and each key and value pair
        // above it is consumed by lua_rawset.
        const int metatable = lua_gettop(state);
        for (;;) {
            if (!value(depth + 1)) return abandon(table);
            if (lua_isnil(state, -1)) {
                lua_pop(state, 1);
                break;
            }
            // A NaN key, the only number unequal to itself, would make lua_rawset raise an error,
            // so it is refused here as data.
            if (lua_type(state, -1) == LUA_TNUMBER && lua_tonumber(state, -1) != lua_tonumber(state, -1))
                return abandon(table, "a key is not a number");
            if (!value(depth + 1)) return abandon(table);
            lua_rawset(state, table);
        }
        if (lua_istable(state, metatable)) {
            lua_pushvalue(state, metatable);
            lua_setmetatable(state, table);
        }
        // Drops the metatable slot and leaves the finished table as the single value pushed.
        lua_settop(state, table);
        return true;
    }

    // Removes the new table and everything above it, so that, as value() promises, the failed read
    // leaves nothing.
    bool abandon(int table, const char* text = nullptr) {
        lua_settop(state, table - 1);
        return text ? fail(text) : false;
    }

    bool fail(const std::string& text) {
        if (error.empty()) error = text;
        return false;
    }
};

// Copies of the three arguments (permanents, the value or the text, the table of tables), where the walk in
// a guarded call finds them at 1, 2 and 3.
void pushArguments(lua_State* state) {
    for (int index = 1; index <= 3; ++index) lua_pushvalue(state, index);
}

// Each leaves its result, or its error value, on the stack top; true on failure. The walks run in guarded
// calls, since what the writer has written (and the messages) would otherwise be lost to a memory error's
// long jump; the library functions raise only after these have returned.
bool persistValue(lua_State* state) {
    // Indices 1 and 3 are the permanents and seen tables as the guarded call sees its three copied
    // arguments, and the value to write is at 2.
    SWriter writer(state, 1, 3);
    writer.bytes(kMagic, sizeof kMagic);
    bool written = false;
    pushArguments(state);
    if (guardedCall(state, 3, [&](lua_State* inner) {
            writer.state = inner;
            written = writer.value(2, 0);
        }) == kRaiseError)
        return true;
    // Either the bytes or the prefixed message are pushed. The return then tells the caller
    // whether the top is a result or an error to raise.
    const std::string message = written ? std::string() : "pluto.persist: " + writer.error;
    const std::string& result = written ? writer.out : message;
    if (guardedPush(state, [&](lua_State* inner) { lua_pushlstring(inner, result.data(), result.size()); }) ==
        kRaiseError)
        return true;
    return !written;
}

bool unpersistValue(lua_State* state, const char* text, size_t size) {
    SReader reader(state, 1, 3, text, size);
    if (size < sizeof kMagic || std::memcmp(text, kMagic, sizeof kMagic) != 0) {
        reader.fail("the text is not persisted data");
    } else {
        reader.position = sizeof kMagic;
        pushArguments(state);
        if (guardedCall(state, 3, [&](lua_State* inner) {
                reader.state = inner;
                // A value that reads correctly but leaves bytes behind is popped and refused, so
                // nothing but exactly one value may follow the mark.
                if (reader.value(0) && reader.position != size) {
                    lua_pop(inner, 1);
                    reader.fail("the data goes on after its value");
                }
            }) == kRaiseError)
            return true;
    }
    // No error means that the rebuilt value is the stack top.
    if (reader.error.empty()) return false;
    const std::string message = "pluto.unpersist: " + reader.error;
    guardedPush(state, [&](lua_State* inner) { lua_pushlstring(inner, message.data(), message.size()); });
    return true;
}

// After lua_settop(2), the new seen table lands at index 3, which is where persistValue expects
// it. Arguments beyond the second are dropped.
int persist(lua_State* state) {
    luaL_checktype(state, 1, LUA_TTABLE);
    luaL_checkany(state, 2);
    lua_settop(state, 2);
    lua_newtable(state); // table -> id of the tables written so far
    if (persistValue(state)) return lua_error(state);
    return 1;
}

int unpersist(lua_State* state) {
    luaL_checktype(state, 1, LUA_TTABLE);
    size_t size = 0;
    // The string stays at index 2 for the whole read, which keeps text valid while the reader
    // copies from it.
    const char* text = luaL_checklstring(state, 2, &size);
    lua_settop(state, 2);
    lua_newtable(state); // id -> the tables read so far
    if (unpersistValue(state, text, size)) return lua_error(state);
    return 1;
}

const luaL_Reg kFunctions[] = {
    {"persist", persist},
    {"unpersist", unpersist},
    {nullptr, nullptr},
};

} // namespace

void openPluto(lua_State* state) {
    // luaL_register leaves the library table on the stack, so it is popped.
    luaL_register(state, "pluto", kFunctions);
    lua_pop(state, 1);
}

} // namespace tolvane
