#include "platform/textblocks.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace zvk {

namespace {

constexpr std::size_t kBlockSize = 4u << 20;

char* mapblock(std::size_t size) {
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    return static_cast<char*>(p);
}

}  // namespace

TextBlocks::~TextBlocks() {
    for (const Block& b : blocks_) ::munmap(b.data, b.size);
}

std::string_view TextBlocks::keep(std::string_view text) {
    if (text.empty()) return {};
    if (blocks_.empty() || blocks_.back().size - blocks_.back().used < text.size()) {
        const std::size_t size = std::max(kBlockSize, (text.size() + 4095) & ~std::size_t{4095});
        blocks_.push_back({mapblock(size), size, 0});
    }
    Block& b = blocks_.back();
    char* at = b.data + b.used;
    std::memcpy(at, text.data(), text.size());
    b.used += text.size();
    return {at, text.size()};
}

void TextBlocks::clear() {
    if (blocks_.empty()) return;
    for (std::size_t i = 1; i < blocks_.size(); ++i) ::munmap(blocks_[i].data, blocks_[i].size);
    blocks_.resize(1);
    blocks_.front().used = 0;
}

}  // namespace zvk
