// Held texts: a copy stays as it was until let go, and a block is filled again only when every
// copy in it has been let go.
#include "platform/textblocks.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using zvk::TextBlocks;

TEST(TextBlocks, ABlockIsReusedOnlyWhenAllItsCopiesAreLetGo) {
    TextBlocks blocks;
    TextBlocks::Ticket a, b, c;
    const std::string_view first = blocks.keep("first page", a);
    const std::string_view second = blocks.keep("second", b);
    EXPECT_EQ(first, "first page");
    EXPECT_EQ(second, "second");
    TextBlocks::release(a);
    // One copy is still read: what follows goes after it, and the copies stay intact.
    const std::string_view third = blocks.keep("third", c);
    EXPECT_GT(third.data(), second.data());
    EXPECT_EQ(second, "second");
    TextBlocks::release(b);
    TextBlocks::release(c);
    TextBlocks::Ticket d;
    EXPECT_EQ(blocks.keep("again", d).data(), first.data());  // all let go: from the start
    TextBlocks::release(d);
    TextBlocks::release(d);  // a ticket let go twice counts once
    TextBlocks::Ticket e;
    EXPECT_EQ(blocks.keep("once more", e).data(), first.data());
}

TEST(TextBlocks, FullBlocksAndLargeTexts) {
    TextBlocks blocks;
    const std::string big(3u << 20, 'x');  // most of a block
    TextBlocks::Ticket a, b, c, d;
    const std::string_view one = blocks.keep(big, a);
    const std::string_view two = blocks.keep(big, b);  // does not fit after the first
    EXPECT_EQ(two, big);
    EXPECT_EQ(one, big);
    const std::size_t mapped = blocks.mapped();
    TextBlocks::release(a);
    // The first block is free again and takes the next text that no longer fits.
    const std::string_view three = blocks.keep(big, c);
    EXPECT_EQ(three.data(), one.data());
    EXPECT_EQ(blocks.mapped(), mapped);
    // A text larger than a block gets a block of its own.
    const std::string huge((9u << 20) + 5, 'y');
    const std::string_view four = blocks.keep(huge, d);
    EXPECT_EQ(four, huge);
    EXPECT_EQ(two, big);
    EXPECT_EQ(three, big);
    TextBlocks::Ticket none;
    EXPECT_TRUE(blocks.keep("", none).empty());
    TextBlocks::release(none);
}

TEST(TextBlocks, CopiesAreLetGoFromOtherThreads) {
    TextBlocks blocks;
    std::vector<TextBlocks::Ticket> tickets(2000);
    std::vector<std::string_view> kept;
    for (std::size_t i = 0; i < tickets.size(); ++i)
        kept.push_back(blocks.keep("page " + std::to_string(i) + std::string(4000, '.'), tickets[i]));
    std::thread reader([&] {
        for (std::size_t i = 0; i < tickets.size(); ++i) {
            ASSERT_EQ(kept[i].substr(0, 5 + std::to_string(i).size()), "page " + std::to_string(i));
            TextBlocks::release(tickets[i]);
        }
    });
    reader.join();
    const std::size_t mapped = blocks.mapped();
    for (auto& t : tickets) blocks.keep(std::string(4000, '-'), t);
    EXPECT_EQ(blocks.mapped(), mapped);  // the same blocks served the second lot
}

}  // namespace
