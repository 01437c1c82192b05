/*
 * Reserves and commits pages in one call; MEM_RELEASE frees the whole region from its base, so no
 * size is passed.
 */
#include <windows.h>

#include <new>

#include "platform/pages.h"

namespace zvk {

char* mappages(std::size_t size) {
    void* p = ::VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (p == nullptr) throw std::bad_alloc();
    return static_cast<char*>(p);
}

void unmappages(char* data, std::size_t) { ::VirtualFree(data, 0, MEM_RELEASE); }

}  // namespace zvk
