// The identity of a file as the file system records it.
#include "platform/fileid.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testutil.h"

namespace {

using zvk::FileId;

TEST(FileIdentity, KindOfWhatIsThere) {
    zvktest::TempDir tmp;
    zvktest::writefile(tmp / "f", "abc");
    EXPECT_EQ(zvk::fileid(tmp / "f").kind, FileId::Kind::file);
    EXPECT_EQ(zvk::fileid(tmp / "f").size, 3);
    if (zvktest::symlinks()) {
        std::filesystem::create_symlink(tmp / "f", tmp / "link");
        EXPECT_EQ(zvk::fileid(tmp / "link"), zvk::fileid(tmp / "f"));  // after links
    }
    EXPECT_EQ(zvk::fileid(tmp.dir()).kind, FileId::Kind::folder);
    if (zvktest::devicefiles()) {
        EXPECT_EQ(zvk::fileid("/dev/null").kind, FileId::Kind::other);
    }
    for (const std::string& missing : {tmp / "missing", tmp / "f/below", std::string()})
        EXPECT_EQ(zvk::fileid(missing), FileId{}) << missing;
}

// Reading changes nothing; a write of another size with the time set back exactly, and a file
// renamed over the old one, each give another identity.
TEST(FileIdentity, EqualUntilSomethingIsDone) {
    zvktest::TempDir tmp;
    const std::string f = tmp / "f";
    zvktest::writefile(f, "abc");
    // Times in whole steps of 100 ns, which is what Windows keeps.
    ASSERT_TRUE(zvktest::setfiletime(f, 1735866307, 500));
    const FileId first = zvk::fileid(f);
    (void)zvktest::readfile(f);
    EXPECT_EQ(zvk::fileid(f), first);
    EXPECT_EQ(first.writens, 1735866307LL * 1000000000 + 500);

    zvktest::writefile(f, "abcd");
    ASSERT_TRUE(zvktest::setfiletime(f, 1735866307, 500));
    const FileId rewritten = zvk::fileid(f);
    EXPECT_NE(rewritten, first);
    EXPECT_EQ(rewritten.writens, first.writens);

    zvktest::writefile(tmp / "g", "abcd");
    ASSERT_TRUE(zvktest::setfiletime(tmp / "g", 1735866307, 500));
    std::filesystem::rename(tmp / "g", f);
    EXPECT_NE(zvk::fileid(f).number, rewritten.number);
}

// Whether a folder's notices can cover a file: how many names it has, and whether this one is a link.
// Neither is part of the identity.
TEST(FileIdentity, NamesAndLinks) {
    zvktest::TempDir tmp;
    const std::string f = tmp / "f";
    zvktest::writefile(f, "abc");
    EXPECT_EQ(zvk::fileid(f).links, 1u);
    EXPECT_FALSE(zvk::fileid(f).throughlink);

    std::filesystem::create_hard_link(zvktest::fspath(f), zvktest::fspath(tmp / "second"));
    EXPECT_EQ(zvk::fileid(f).links, 2u);

    if (!zvktest::symlinks()) return;
    std::filesystem::create_symlink(zvktest::fspath(f), zvktest::fspath(tmp / "link"));
    const FileId linked = zvk::fileid(tmp / "link");
    EXPECT_TRUE(linked.throughlink);
    EXPECT_EQ(linked, zvk::fileid(f)) << "the file the link names";
}

}  // namespace
