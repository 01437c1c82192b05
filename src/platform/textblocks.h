#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace zvk {

// Text kept for a while in large blocks mapped for it alone, outside the heap. A thread's heap
// grows a page at a time, and every growth holds up the page faults of the process's other
// threads: a build holding thousands of pages would stall itself.
class TextBlocks {
  public:
    TextBlocks() = default;
    TextBlocks(const TextBlocks&) = delete;
    TextBlocks& operator=(const TextBlocks&) = delete;
    ~TextBlocks();

    // A copy of text that stays valid until clear() or the end of the store.
    std::string_view keep(std::string_view text);
    // Forgets every copy, keeping the first block for reuse.
    void clear();

  private:
    struct Block {
        char* data;
        std::size_t size, used;
    };
    std::vector<Block> blocks_;
};

}  // namespace zvk
