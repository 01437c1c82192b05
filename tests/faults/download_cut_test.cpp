// The updater download meets a server that goes away half-way, or a disk that cannot take the
// whole file: the updater already in the program folder stays exactly as it was.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "faultutil.h"
#include "testutil.h"
#include "update/loopserver.h"
#include "update/updater.h"

namespace {

using zvkfault::inchild;
using zvkfault::kSetupFailed;
using zvkfault::treestate;
using zvktest::TempDir;
using zvktest::writefile;

// Deterministic bytes: position i holds the low byte of i*13+5, so s[0]=5, s[1]=18, s[2]=31; a
// truncated or shifted copy differs from the whole.
std::string payload(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 13 + 5);
    return s;
}

// A loopback server that answers one request with fixed bytes and then closes the connection,
// gracefully or with a reset, wherever those bytes end.
class CuttingServer {
  public:
    // Binding to port 0 on loopback lets the kernel choose a free port, which getsockname then
    // reads back. If any step fails, the constructor returns early with port_ still 0 and no
    // thread started.
    CuttingServer(std::string reply, bool reset) : reply_(std::move(reply)), reset_(reset) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd_, 4) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            return;
        port_ = ntohs(addr.sin_port);
        // The thread serves exactly one connection and then ends.
        thread_ = std::thread([this] { serve(); });
    }
    ~CuttingServer() {
        ::shutdown(fd_, SHUT_RDWR);  // wakes an accept that no client will answer
        // The join must come after the shutdown, or a serve thread blocked in accept would never
        // return.
        if (thread_.joinable()) thread_.join();
        ::close(fd_);
    }
    CuttingServer(const CuttingServer&) = delete;
    CuttingServer& operator=(const CuttingServer&) = delete;

    std::string url(const std::string& target) const {
        return "http://127.0.0.1:" + std::to_string(port_) + target;
    }

  private:
    // Reads until the blank line that ends the request headers, or until the client stops sending.
    // The reply therefore goes out only after the request has arrived. Any request body is
    // ignored.
    void serve() {
        const int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) return;
        std::string request;
        char buf[1024];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0) break;
            request.append(buf, static_cast<std::size_t>(n));
        }
        // Loops because send may take only part of the reply. MSG_NOSIGNAL stops a client that has
        // gone from raising SIGPIPE in the test process.
        std::size_t done = 0;
        while (done < reply_.size()) {
            const ssize_t n = ::send(c, reply_.data() + done, reply_.size() - done, MSG_NOSIGNAL);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        // Linger switched on with a zero time makes close drop unsent data and reset the
        // connection instead of closing it normally.
        if (reset_) {
            const linger abortive{1, 0};
            ::setsockopt(c, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
        }
        ::close(c);
    }

    std::string reply_;
    bool reset_;
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
};

// One case of the parameterised test: its name, which also names the test, the raw bytes the
// server sends, and whether it ends with a reset.
struct Cut {
    const char* name;
    std::string reply;
    bool reset;
};

const std::string kBody = payload(4096);
// kHead has no closing blank line; each case appends its own framing header and the "\r\n\r\n".
const std::string kHead = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n";

class CutDownload : public ::testing::TestWithParam<Cut> {};

TEST_P(CutDownload, LeavesTheOldUpdaterExactlyAsItWas) {
    TempDir tmp;
    const std::string target = tmp / "update";
    writefile(target, "old updater");
    ::chmod(target.c_str(), 0750);
    const auto before = treestate(tmp.dir());

    CuttingServer server(GetParam().reply, GetParam().reset);
    // The download must report failure on every cut.
    EXPECT_FALSE(zvk::downupdate(server.url("/update"), target, false, {}, 5));

    EXPECT_TRUE(treestate(tmp.dir()) == before) << "the folder or the old updater changed";
}

// The chunk sizes are hex: 800 is 2048, a full chunk with no terminating zero chunk; 1000 is 4096,
// of which only 2048 bytes arrive.
INSTANTIATE_TEST_SUITE_P(
    Faults, CutDownload,
    ::testing::Values(
        Cut{"HalfOfTheAnnouncedLength", kHead + "Content-Length: 4096\r\n\r\n" + kBody.substr(0, 2048),
            false},
        Cut{"HeadersOnly", kHead + "Content-Length: 4096\r\n\r\n", false},
        Cut{"ResetHalfWay", kHead + "Content-Length: 4096\r\n\r\n" + kBody.substr(0, 2048), true},
        Cut{"ChunksWithoutTheLastChunk",
            kHead + "Transfer-Encoding: chunked\r\n\r\n800\r\n" + kBody.substr(0, 2048) + "\r\n", false},
        Cut{"InsideAChunk", kHead + "Transfer-Encoding: chunked\r\n\r\n1000\r\n" + kBody.substr(0, 2048),
            false},
        Cut{"InsideTheHeaders", "HTTP/1.1 200 OK\r\nContent-Le", false}),
    [](const auto& info) { return std::string(info.param.name); });

// The whole body arrives, but the disk takes only part of it.
TEST(DownloadOnAFullDisk, LeavesTheOldUpdaterExactlyAsItWas) {
    zvktest::LoopServer server;
    // 256 KiB against the child's 64 KiB file-size limit, so a write fails with EFBIG part-way.
    const std::string body = payload(256 * 1024);
    server.http.Get("/update", [&body](const httplib::Request&, httplib::Response& res) {
        res.set_content(body, "application/octet-stream");
    });
    server.bind();  // its threads start once the child is forked
    TempDir tmp;
    const std::string target = tmp / "update";
    writefile(target, "old updater");
    const auto before = treestate(tmp.dir());

    // The download runs in a forked child that carries the size limit. The server's threads start
    // in the test process after the fork, and the child reports "kept" when downupdate returns
    // false.
    const auto r = inchild(
        [&] {
            return std::string(zvk::downupdate(server.url("/update"), target, false, {}, 5) ? "replaced"
                                                                                            : "kept");
        },
        zvkfault::filesizelimit(64 * 1024), [&] { server.run(); });
    // The child could not set the limit, so the test cannot run here.
    if (r.exitcode == kSetupFailed) GTEST_SKIP() << r.report;

    EXPECT_EQ(r.exitcode, 0);
    EXPECT_EQ(r.report, "kept");
    EXPECT_TRUE(treestate(tmp.dir()) == before) << "the folder or the old updater changed";
}

}  // namespace
