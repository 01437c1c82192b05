/*
 * Gives the POSIX side of the helpers declared in testsys.h, each a thin wrapper over C library or
 * system calls. Temporary folders come from mkdtemp, file times from stat and utimensat in whole
 * nanoseconds, and permission bits from stat and chmod. Commands run through popen, and loopback
 * sockets use socket, connect, setsockopt and poll. Every capability query answers true except
 * runningasroot, which asks for the effective user id. Fault texts come from zvk::systemmessage,
 * given the errno a POSIX call reports in each case.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/error.h"
#include "testsys.h"

namespace zvktest {

std::string maketempfolder() {
    std::string templ = (std::filesystem::temp_directory_path() / "zvktest-XXXXXX").string();
    // mkdtemp overwrites the six X characters in place, so made points into templ's buffer; the
    // return copies it into a new string before templ goes away.
    char* made = ::mkdtemp(templ.data());
    if (made == nullptr) std::abort();
    return made;
}

bool setfiletimes(const std::string& path, std::time_t seconds, long nanoseconds,
                  std::optional<std::time_t> accessseconds) {
    // Slot 0 is the access time and slot 1 the write time. An access time given apart carries no
    // nanoseconds; flag 0 follows links.
    const timespec times[2] = {{accessseconds.value_or(seconds), accessseconds ? 0 : nanoseconds},
                               {seconds, nanoseconds}};
    return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

std::time_t filetimeof(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mtime : -1;
}

std::optional<FileTimes> filetimesof(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    // The cast comes before the multiply so that a 32-bit time_t cannot overflow. For example, 2 s
    // and 5 ns give 2000000005.
    return FileTimes{static_cast<std::int64_t>(st.st_atim.tv_sec) * 1000000000 + st.st_atim.tv_nsec,
                     static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

bool putfiletimes(const std::string& path, const FileTimes& times) {
    // This splits the value the same way back: 2000000005 becomes {2, 5}.
    const timespec both[2] = {{static_cast<time_t>(times.access / 1000000000), times.access % 1000000000},
                              {static_cast<time_t>(times.write / 1000000000), times.write % 1000000000}};
    return ::utimensat(AT_FDCWD, path.c_str(), both, 0) == 0;
}

unsigned modeof(const std::string& path) {
    struct stat st {};
    // The mask 07777 keeps the setuid, setgid and sticky bits with rwx and drops the file-type
    // bits.
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

bool setmode(const std::string& path, unsigned bits) { return ::chmod(path.c_str(), bits) == 0; }

std::string recordercommand(const std::string& script, const std::string& argsfile) {
    // The argsfile path sits in single quotes so that spaces in it survive. The chmod makes the
    // script runnable, so its own path serves as the command line.
    std::ofstream(script, std::ios::binary | std::ios::trunc)
        << "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done >> '" << argsfile << "'\necho >> '"
        << argsfile << "'\n";
    ::chmod(script.c_str(), 0755);
    return script;
}

void setenvironment(const std::string& name, const std::optional<std::string>& value) {
    if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
    else
        ::unsetenv(name.c_str());
}

bool namedtimezones() { return true; }

bool bytefilenames() { return true; }

bool runningasroot() { return ::geteuid() == 0; }

std::string systemtext(Fault fault) {
    switch (fault) {
        case Fault::nosuchfile:
        case Fault::nosuchfolder:
            // POSIX reports a missing file and a missing folder with the same ENOENT.
            return zvk::systemmessage(ENOENT);
        case Fault::isafolder:
            return zvk::systemmessage(EISDIR);
        case Fault::notafolder:
            return zvk::systemmessage(ENOTDIR);
        case Fault::denied:
        case Fault::folderasprogram:
            // exec of a folder fails with EACCES, the same code as a permission refusal.
            return zvk::systemmessage(EACCES);
    }
    // Reached only for a value outside the enum.
    return {};
}

bool symlinks() { return true; }

bool permissionbits() { return true; }

bool devicefiles() { return true; }

bool makefifo(const std::string& path) { return ::mkfifo(path.c_str(), 0644) == 0; }

bool casesensitivenames() { return true; }

CommandRun runshell(const std::string& cmd) {
    CommandRun r;
    // popen runs the line through /bin/sh and captures standard output only.
    FILE* p = ::popen(cmd.c_str(), "r");
    if (p == nullptr) return r;
    std::array<char, 4096> buf{};
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
    const int st = ::pclose(p);
    // A child ended by a signal, like a failed popen, leaves status at -1.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

std::optional<zvk::Socket> connectloopback(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return std::nullopt;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    return fd;
}

void setreceivebuffer(zvk::Socket fd, int bytes) {
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof(bytes));
}

void resetsocket(zvk::Socket fd) {
    // Linger on with a zero timeout makes close send a reset and drop any unsent data.
    linger now{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof(now));
    ::close(fd);
}

bool closedbypeer(zvk::Socket fd) {
    // POLLRDHUP reports that the peer shut down its writing side; a timeout of 0 means no waiting.
    pollfd p{fd, POLLIN | POLLRDHUP, 0};
    if (::poll(&p, 1, 0) <= 0) return false;
    char c;
    // When the socket is readable without a hangup flag, peeking one byte tells the cases apart: 0
    // is an orderly end, below 0 an error. A byte that is there stays unread.
    return (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0 || ::recv(fd, &c, 1, MSG_PEEK) <= 0;
}

}  // namespace zvktest
