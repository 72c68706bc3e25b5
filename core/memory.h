// A block of bytes inside a shared, reference-counted array: either an array of its own or a window into
// one that other blocks share, so that streams and readers can pass data around without copying it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace tolvane {

using CByteArray = std::vector<uint8_t>;

class CMemory {
public:
    // A new zero-filled array of size bytes.
    explicit CMemory(uint32_t size);
    // Takes the bytes over as a new array.
    explicit CMemory(CByteArray&& bytes);
    // Copies size bytes into a new array.
    CMemory(const void* bytes, uint32_t size);
    // A window of size bytes from offset into an existing array. A window reaching past the array is cut
    // down to what the array holds, so a block never points outside its buffer.
    CMemory(std::shared_ptr<CByteArray> buffer, int offset, uint32_t size);
    virtual ~CMemory();

    uint8_t* getData() const { return buffer->data() + offset; }
    uint32_t getSize() const { return size; }
    int getOffset() const { return offset; }
    const std::shared_ptr<CByteArray>& getBuffer() const { return buffer; }

    // Makes the block shorter; a size at or above the current one changes nothing.
    void shrink(uint32_t newSize);

private:
    std::shared_ptr<CByteArray> buffer;
    int offset = 0;
    uint32_t size = 0;
};

} // namespace tolvane
