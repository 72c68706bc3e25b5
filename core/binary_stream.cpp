/*
 * Writes and reads share one position: write appends into a list of chunks and advances it by the
 * bytes written, flatten copies the chunks into one block that becomes the read memory, and read
 * copies from that block at the position. Since flatten leaves the position at the written total,
 * reading the joined block from its start needs setPosition(0), or attach, which clears the stream
 * first.
 */
#include "core/binary_stream.h"

#include <algorithm>
#include <cstring>

namespace tolvane {

CBinaryStream::CBinaryStream() = default;
CBinaryStream::~CBinaryStream() = default;

void CBinaryStream::write(const void* bytes, uint32_t count) {
    const auto* source = static_cast<const uint8_t*>(bytes);
    position += count;
    while (count > 0) {
        if (free == 0) {
            // A new chunk is twice the last one's used bytes, at least count and
            // kMinimumChunkSize, capped at UINT32_MAX: writing 10 bytes first makes 1024, a later
            // overflow 2048, and a first write of 3000 makes 3000.
            const uint32_t lastUsed = chunks.empty() ? 0 : used;
            const uint64_t doubled = static_cast<uint64_t>(lastUsed) * 2;
            const uint32_t chunkSize = static_cast<uint32_t>(
                std::min<uint64_t>(UINT32_MAX, std::max<uint64_t>({doubled, count, kMinimumChunkSize})));
            chunks.push_back(std::make_shared<CMemory>(chunkSize));
            used = 0;
            free = chunkSize;
        }
        const uint32_t part = std::min(free, count);
        std::memcpy(chunks.back()->getData() + used, source, part);
        used += part;
        free -= part;
        source += part;
        count -= part;
    }
}

uint32_t CBinaryStream::read(void* destination, uint32_t count) {
    // The read is all or nothing, so a short block never yields a partial value.
    if (!memory || count > getRemaining()) return 0;
    if (count != 0) std::memcpy(destination, memory->getData() + position, count);
    position += count;
    return count;
}

uint32_t CBinaryStream::getRemaining() const {
    // Checked first so that the unsigned subtraction below cannot wrap when the position is past
    // the end.
    if (!memory || position >= memory->getSize()) return 0;
    return memory->getSize() - position;
}

std::shared_ptr<CMemory> CBinaryStream::flatten() {
    if (chunks.empty()) return nullptr;
    if (free != 0) {
        // A later write must start a new chunk rather than fill bytes the joined block no longer shows.
        chunks.back()->shrink(used);
        free = 0;
    }
    uint64_t total = 0;
    for (const auto& chunk : chunks) total += chunk->getSize();
    if (total == 0) return nullptr;
    auto joined = std::make_shared<CMemory>(static_cast<uint32_t>(total));
    uint8_t* target = joined->getData();
    for (const auto& chunk : chunks) {
        if (chunk->getSize() == 0) continue;
        std::memcpy(target, chunk->getData(), chunk->getSize());
        target += chunk->getSize();
    }
    memory = joined;
    return joined;
}

void CBinaryStream::attach(std::shared_ptr<CMemory> block) {
    clear();
    memory = std::move(block);
}

void CBinaryStream::clear() {
    chunks.clear();
    memory.reset();
    position = 0;
    used = 0;
    free = 0;
}

} // namespace tolvane
