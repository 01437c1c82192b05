#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

namespace zvk {

// Text kept for a while in large blocks mapped for it alone, outside the heap. A thread's heap
// grows a page at a time, and every growth holds up the page faults of the process's other
// threads: a build holding thousands of pages would stall itself. A block whose copies have all
// been let go is filled again from its start, so its pages, once touched, serve many texts.
class TextBlocks {
  public:
    // What a kept copy needs to be let go; handed to release() when the copy is no longer read.
    class Ticket {
        friend class TextBlocks;
        std::atomic<std::size_t>* pending_ = nullptr;
    };

    TextBlocks() = default;
    TextBlocks(const TextBlocks&) = delete;
    TextBlocks& operator=(const TextBlocks&) = delete;
    ~TextBlocks();

    // A copy of text that stays valid until its ticket is released, or the end of the store.
    // Called by the store's own thread only.
    std::string_view keep(std::string_view text, Ticket& ticket);
    // The copy is read no more; from any thread, once per ticket (an empty ticket is fine).
    static void release(Ticket& ticket);

    // Bytes mapped for blocks.
    std::size_t mapped() const;

  private:
    struct Block {
        char* data = nullptr;
        std::size_t size = 0, used = 0;
        std::atomic<std::size_t> pending{0};  // copies in it not yet released
    };
    Block* current_ = nullptr;
    std::vector<std::unique_ptr<Block>> blocks_;
};

}  // namespace zvk
