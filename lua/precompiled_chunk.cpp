/*
 * Checks a Lua 5.1 binary chunk's layout without building anything. It compares the header byte
 * for byte with what this build writes, then walks the main function and, recursively, its nested
 * functions. Each count read is held against the bytes still left times the least size one element
 * can take, and each length is held against the bytes left. The first failure is kept with its
 * byte offset, and findPrecompiledChunkFault reports it.
 */
#include "lua/precompiled_chunk.h"

#include <cstdint>
#include <cstring>

#include "lua/lua_state.h"

namespace tolvane {

namespace {

// Lua's loader refuses deeper nesting of functions as well ("code too deep").
constexpr int kMaxNesting = 200;

// What one element takes at least in the chunk, to hold a count against the bytes left.
constexpr size_t kInstructionBytes = 4;
// A constant has at least its type byte, which is all a nil constant takes.
constexpr size_t kMinConstantBytes = 1;
// A length word plus at least one byte, since names and string constants may not be absent.
constexpr size_t kMinStringBytes = sizeof(size_t) + 1;
// A local is a name plus its start and end instruction numbers.
constexpr size_t kMinLocalBytes = kMinStringBytes + 2 * sizeof(int);
// A function: its source, two line numbers, four bytes and six counts.
constexpr size_t kMinFunctionBytes = sizeof(size_t) + 2 * sizeof(int) + 4 + 6 * sizeof(int);

class CChunkWalk {
public:
    CChunkWalk(const char* data, size_t size)
        : start(reinterpret_cast<const unsigned char*>(data)), at(start), left(size) {}

    bool header() {
        // Lua 5.1's header layout: the signature, version 0x51, format 0, byte order, the sizes of
        // int, size_t, an instruction and lua_Number, and whether lua_Number is integral.
        const unsigned char expected[] = {
            0x1b,
            'L',
            'u',
            'a',
            0x51,
            0,
            static_cast<unsigned char>(littleEndian() ? 1 : 0),
            sizeof(int),
            sizeof(size_t),
            4,
            sizeof(lua_Number),
            static_cast<unsigned char>(static_cast<lua_Number>(0.5) == 0 ? 1 : 0)};
        if (left < sizeof expected || std::memcmp(at, expected, sizeof expected) != 0)
            return fail("a header this build does not load");
        return skip(sizeof expected, "header");
    }

    bool function(int depth) {
        if (depth > kMaxNesting) return fail("functions nested too deep");
        int count = 0;
        // The two ints are the first and last line defined. The four bytes are upvalue count,
        // parameter count, vararg flag and stack size.
        if (!string(true, "source") || !skip(2 * sizeof(int) + 4, "function header")) return false;
        // counted() has already bounded count by left / 4, so count * kInstructionBytes cannot
        // overflow and fits what is left.
        if (!counted(count, kInstructionBytes, "code") || !skip(count * kInstructionBytes, "code"))
            return false;
        if (!counted(count, kMinConstantBytes, "constants")) return false;
        for (int i = 0; i < count; ++i)
            if (!constant()) return false;
        // Each nested function must have room for at least its fixed fields, which bounds the
        // recursion's width along with kMaxNesting bounding its depth.
        if (!counted(count, kMinFunctionBytes, "functions")) return false;
        for (int i = 0; i < count; ++i)
            if (!function(depth + 1)) return false;
        if (!counted(count, sizeof(int), "line information") ||
            !skip(count * sizeof(int), "line information"))
            return false;
        if (!counted(count, kMinLocalBytes, "locals")) return false;
        for (int i = 0; i < count; ++i)
            if (!string(false, "local name") || !skip(2 * sizeof(int), "local range")) return false;
        if (!counted(count, kMinStringBytes, "upvalue names")) return false;
        for (int i = 0; i < count; ++i)
            if (!string(false, "upvalue name")) return false;
        return true;
    }

    const std::string& fault() const { return problem; }

private:
    static bool littleEndian() {
        const uint32_t one = 1;
        unsigned char first = 0;
        std::memcpy(&first, &one, 1);
        return first == 1;
    }

    bool fail(const std::string& what) {
        // The offset is where the walk stood when the check failed, counted from the chunk's first
        // byte.
        problem = what + " at byte " + std::to_string(at - start);
        return false;
    }

    bool skip(size_t bytes, const char* what) {
        if (bytes > left) return fail(std::string(what) + " cut short");
        at += bytes;
        left -= bytes;
        return true;
    }

    template <class T> bool read(T& value, const char* what) {
        if (left < sizeof value) return fail(std::string(what) + " cut short");
        std::memcpy(&value, at, sizeof value);
        return skip(sizeof value, what);
    }

    // A count of elements that take at least elementBytes each.
    bool counted(int& count, size_t elementBytes, const char* what) {
        if (!read(count, what)) return false;
        // For example, with 100 bytes left, a code count of 30 fails because 30 > 100 / 4 = 25,
        // whereas 25 passes. A negative count is refused.
        if (count < 0 || static_cast<size_t>(count) > left / elementBytes)
            return fail(std::string("a count of ") + what + " (" + std::to_string(count) +
                        ") the chunk cannot hold");
        return true;
    }

    // A length and its bytes. Lua takes length 0 for no string, which only a source may be: a constant or a
    // name without one would leave Lua a null string to use.
    bool string(bool mayBeAbsent, const char* what) {
        size_t length = 0;
        if (!read(length, what)) return false;
        if (length == 0 && !mayBeAbsent) return fail(std::string("an absent ") + what);
        // This is held before skip() so that the message names a length that is too long rather
        // than a cut.
        if (length > left) return fail(std::string("a ") + what + " longer than the chunk");
        return skip(length, what);
    }

    bool constant() {
        unsigned char type = 0;
        if (!read(type, "constant type")) return false;
        switch (type) {
        case LUA_TNIL:
            return true;
        case LUA_TBOOLEAN:
            return skip(1, "constant");
        case LUA_TNUMBER:
            return skip(sizeof(lua_Number), "constant");
        case LUA_TSTRING:
            return string(false, "string constant");
        default:
            // Only the four constant types Lua 5.1 writes are accepted.
            return fail("a constant of type " + std::to_string(type));
        }
    }

    const unsigned char* start;
    const unsigned char* at;
    size_t left;
    std::string problem;
};

} // namespace

bool findPrecompiledChunkFault(const char* data, size_t size, std::string& fault) {
    CChunkWalk walk(data, size);
    // The fault is filled in only when a step fails, and true means the chunk must not be given to
    // Lua's loader.
    if (walk.header() && walk.function(0)) return false;
    fault = walk.fault();
    return true;
}

} // namespace tolvane
