// Heap buffers whose allocation failure is a value: a null pointer instead of an exception.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

// Never a zero-length array, so a null result always means the allocation failed.
[[nodiscard]] inline std::unique_ptr<uint8_t[]> allocateBytes(size_t size) {
    return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[size == 0 ? 1 : size]);
}
