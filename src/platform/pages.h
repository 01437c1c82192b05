#pragma once
// Memory straight from the system, outside the heap, a whole number of pages at a time.
#include <cstddef>

namespace zvk {

// size bytes of zeroed, readable and writable memory; throws std::bad_alloc when there is none.
char* mappages(std::size_t size);
void unmappages(char* data, std::size_t size);

}  // namespace zvk
