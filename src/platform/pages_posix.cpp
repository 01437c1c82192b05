/*
 * Maps private anonymous pages, which the system hands out zeroed; a failed mapping throws
 * std::bad_alloc, and munmap returns them.
 */
#include <sys/mman.h>

#include <new>

#include "platform/pages.h"

namespace zvk {

char* mappages(std::size_t size) {
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    return static_cast<char*>(p);
}

void unmappages(char* data, std::size_t size) { ::munmap(data, size); }

}  // namespace zvk
