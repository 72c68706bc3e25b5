/*
 * Each block pairs a shared byte array with an offset and size window. The first three
 * constructors make a new array at offset 0, and the fourth shares an existing array. shrink
 * narrows only the window.
 */
#include "core/memory.h"

#include <cstring>

namespace tolvane {

CMemory::CMemory(uint32_t size) : buffer(std::make_shared<CByteArray>(size)), size(size) {}

CMemory::CMemory(CByteArray&& bytes)
    : buffer(std::make_shared<CByteArray>(std::move(bytes))), size(static_cast<uint32_t>(buffer->size())) {}

CMemory::CMemory(const void* bytes, uint32_t size) : CMemory(size) {
    // Skipping a zero-size copy keeps memcpy away from a possibly null pointer.
    if (size != 0) std::memcpy(buffer->data(), bytes, size);
}

CMemory::CMemory(std::shared_ptr<CByteArray> shared, int offset, uint32_t size) : buffer(std::move(shared)) {
    if (!buffer) buffer = std::make_shared<CByteArray>();
    const size_t total = buffer->size();
    // A negative offset counts as 0. For example, an array of 10 bytes with offset 8 and size 5
    // gives offset 8 and size 2.
    const size_t start = offset < 0 ? 0 : std::min(static_cast<size_t>(offset), total);
    this->offset = static_cast<int>(start);
    this->size = static_cast<uint32_t>(std::min(static_cast<size_t>(size), total - start));
}

CMemory::~CMemory() = default;

void CMemory::shrink(uint32_t newSize) {
    if (newSize < size) size = newSize;
}

} // namespace tolvane
