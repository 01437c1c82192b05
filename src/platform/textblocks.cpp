/*
 * Copies texts into large blocks of mapped pages and returns views of the copies, each with a
 * ticket pointing at its block's count of unreleased copies. keep runs on the owning thread: it
 * appends to the current block, restarts any block whose count is zero from offset 0, and maps a
 * new block only when no block fits. release may run on any thread and only lowers a count. Blocks
 * are unmapped only at destruction, whatever their counts.
 */
#include "platform/textblocks.h"

#include <algorithm>
#include <cstring>

#include "platform/pages.h"

namespace zvk {

namespace {

// Smallest block mapped; a larger text gets a block of its own size, rounded up to whole pages.
constexpr std::size_t kBlockSize = 4u << 20;

}  // namespace

TextBlocks::~TextBlocks() {
    for (const auto& b : blocks_) unmappages(b->data, b->size);
}

std::string_view TextBlocks::keep(std::string_view text, Ticket& ticket) {
    // Cleared first, so an empty text leaves an empty ticket that release skips.
    ticket.pending_ = nullptr;
    if (text.empty()) return {};
    // A block with nothing pending is read by no one: it starts over. The acquire pairs with the
    // release of the last reader's let-go.
    auto free = [](const Block& b) { return b.pending.load(std::memory_order_acquire) == 0; };
    if (current_ != nullptr && free(*current_)) current_->used = 0;
    if (current_ == nullptr || current_->size - current_->used < text.size()) {
        current_ = nullptr;
        for (const auto& b : blocks_) {
            if (b->size >= text.size() && free(*b)) {
                current_ = b.get();
                current_->used = 0;
                break;
            }
        }
        if (current_ == nullptr) {
            // Example: a 5,000,000-byte text rounds to 5,001,216 (1,221 pages of 4096), above
            // 4,194,304, so the block is 5,001,216 bytes.
            const std::size_t size = std::max(kBlockSize, (text.size() + 4095) & ~std::size_t{4095});
            auto block = std::make_unique<Block>();
            block->data = mappages(size);
            block->size = size;
            blocks_.push_back(std::move(block));
            current_ = blocks_.back().get();
        }
    }
    char* at = current_->data + current_->used;
    std::memcpy(at, text.data(), text.size());
    current_->used += text.size();
    current_->pending.fetch_add(1, std::memory_order_relaxed);
    // The ticket holds the block's counter, so release can work without the store.
    ticket.pending_ = &current_->pending;
    return {at, text.size()};
}

void TextBlocks::release(Ticket& ticket) {
    if (ticket.pending_ == nullptr) return;
    // The release pairs with the acquire in keep's check, so a reader's last reads come before the
    // block is written over.
    ticket.pending_->fetch_sub(1, std::memory_order_release);
    ticket.pending_ = nullptr;
}

std::size_t TextBlocks::mapped() const {
    std::size_t total = 0;
    for (const auto& b : blocks_) total += b->size;
    return total;
}

}  // namespace zvk
