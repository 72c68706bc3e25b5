// A host method whose result the Lua state refuses at its memory limit: Lua's error leaves by a long jump,
// which must not pass the C++ objects the method held (the file's bytes, the converted text, the persisted
// data), or each refused call loses them for good.
#include <gtest/gtest.h>

#include <string>

#include "lua/lua_host.h"
#include "tests/allocations/counting_new.h"
#include "tests/support/lua_harness.h"

namespace tolvane {
namespace {

TEST(EngineLuaMemory, AResultTheStateCannotHoldFreesWhatTheMethodHeld) {
    CLuaHarness t;
    const size_t kBig = 4u << 20;
    t.h.writeFile("big.bin", std::string(kBig, 'b'));
    ASSERT_FALSE(t.boot("[stop]\n"));
    // Shift-JIS text, which becomes a longer text in UTF-8: a result equal to a string the state has is
    // found, not made, and would take no memory.
    t.run("big = string.rep('\\130\\160', " + std::to_string(kBig / 2) + ") collectgarbage()");
    t.lua->setMemoryLimit(t.lua->getMemoryUsed() + (1u << 20));
    const struct {
        const char* name;
        const char* call;
    } kCases[] = {
        {"file", "engine.file, engine, 'big.bin'"},
        {"convertEncoding", "engine.convertEncoding, engine, {from = 'sjis', to = 'utf8', source = big}"},
        {"pluto.persist", "pluto.persist, {}, big"},
        {"from a coroutine", "coroutine.wrap(function() return engine:file('big.bin') end)"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        SLargeAllocations blocks{1u << 20};
        countLargeAllocations(&blocks);
        t.run(std::string("refused = 0\n"
                          "for i = 1, 20 do\n"
                          "  local ok, message = pcall(") +
              c.call +
              ")\n"
              "  if not ok and message == 'not enough memory' then refused = refused + 1 end\n"
              "end");
        countLargeAllocations(nullptr);
        EXPECT_EQ(t.global("refused"), "20");
        EXPECT_GE(blocks.made, 20u);
        EXPECT_EQ(blocks.freed, blocks.made);
    }
    // The state goes on.
    t.lua->setMemoryLimit(t.lua->getMemoryUsed() + (64u << 20));
    EXPECT_EQ(t.eval("#engine:file('big.bin')"), std::to_string(kBig));
}

} // namespace
} // namespace tolvane
