// A growable byte sink (chunks that at least double, joined once at the end) and a bounded byte source
// over one attached block; the serializer writes and reads through it.
#pragma once

#include "core/memory.h"

#include <cstdint>
#include <list>
#include <memory>

namespace tolvane {

class CBinaryStream {
public:
    static constexpr uint32_t kMinimumChunkSize = 1024;

    CBinaryStream();
    virtual ~CBinaryStream();

    // Appends count bytes; the position advances by count.
    void write(const void* bytes, uint32_t count);
    // Copies count bytes from the attached block at the position and advances it. When no block is
    // attached or fewer than count bytes remain, nothing is copied and the position stays. Returns the
    // number of bytes copied (count or 0).
    uint32_t read(void* destination, uint32_t count);
    // Joins every chunk written so far into one new block, which becomes the stream's memory; none when
    // nothing was written.
    std::shared_ptr<CMemory> flatten();
    // Empties the stream and reads from memory, at position 0.
    void attach(std::shared_ptr<CMemory> memory);
    void clear();

    uint32_t getPosition() const { return position; }
    // Moves the read position; a position past the end is allowed and makes every later read fail.
    void setPosition(uint32_t newPosition) { position = newPosition; }
    // Bytes of the attached block from the position to its end (0 when the position is past it).
    uint32_t getRemaining() const;
    const std::shared_ptr<CMemory>& getMemory() const { return memory; }
    const std::list<std::shared_ptr<CMemory>>& getChunks() const { return chunks; }

private:
    std::list<std::shared_ptr<CMemory>> chunks;
    std::shared_ptr<CMemory> memory;
    uint32_t position = 0;
    uint32_t used = 0; // bytes written into the last chunk
    uint32_t free = 0; // bytes still free in the last chunk
};

} // namespace tolvane
