// winsock2.h before windows.h, which would bring in the older winsock.h.
#include <winsock2.h>
// winsock2.h first: see above.
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "platform/error.h"
#include "platform/fspath.h"
#include "platform/wide.h"
#include "testsys.h"

namespace zvktest {

std::string maketempfolder() {
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    std::random_device random;
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    // The alphabet has 36 characters, since sizeof counts the final NUL. CreateDirectoryW fails
    // when the name exists, so a clash draws another name, up to 1000 times before aborting.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        std::string name = "zvktest-";
        for (int i = 0; i < 6; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
        const std::filesystem::path path = base / name;
        // generic_string gives "/" separators and no final separator, for example
        // ".../zvktest-k3x9ab".
        if (::CreateDirectoryW(path.wstring().c_str(), nullptr)) return path.generic_string();
    }
    std::abort();
}

bool setfiletimes(const std::string& path, std::time_t seconds, long nanoseconds,
                  std::optional<std::time_t> accessseconds) {
    // FILE_FLAG_BACKUP_SEMANTICS lets CreateFileW open a folder as well as a file.
    // FILE_WRITE_ATTRIBUTES is the only access SetFileTime needs, and the share flags leave other
    // open handles undisturbed.
    zvk::Handle h(::CreateFileW(zvk::widepath(path).c_str(), FILE_WRITE_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!h.valid()) return false;
    // For example, 10 s and 250 ns give 10000000250 ns.
    const std::int64_t ns = static_cast<std::int64_t>(seconds) * 1000000000 + nanoseconds;
    const FILETIME mtime = zvk::nstofiletime(ns);
    // As on POSIX, an access time given apart has no nanoseconds; otherwise the access time equals
    // the write time.
    const FILETIME atime =
        accessseconds ? zvk::nstofiletime(static_cast<std::int64_t>(*accessseconds) * 1000000000) : mtime;
    // The null creation time leaves the file's creation time unchanged.
    return ::SetFileTime(h.h, nullptr, &atime, &mtime) != FALSE;
}

std::time_t filetimeof(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    // Reading the attributes needs no handle; any failure, a missing file included, gives -1.
    if (!::GetFileAttributesExW(zvk::widepath(path).c_str(), GetFileExInfoStandard, &data)) return -1;
    // Integer division drops the fraction, so 10999999999 ns becomes 10 s.
    return static_cast<std::time_t>(zvk::filetimens(data.ftLastWriteTime) / 1000000000);
}

std::optional<FileTimes> filetimesof(const std::string& path) {
    zvk::Handle h(::CreateFileW(zvk::widepath(path).c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    FILETIME atime{}, mtime{};
    // An invalid handle short-circuits before GetFileTime is called.
    if (!h.valid() || !::GetFileTime(h.h, nullptr, &atime, &mtime)) return std::nullopt;
    return FileTimes{zvk::filetimens(atime), zvk::filetimens(mtime)};
}

bool putfiletimes(const std::string& path, const FileTimes& times) {
    zvk::Handle h(::CreateFileW(zvk::widepath(path).c_str(), FILE_WRITE_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    const FILETIME atime = zvk::nstofiletime(times.access), mtime = zvk::nstofiletime(times.write);
    // The times are computed first, but nothing is written unless the handle opened.
    return h.valid() && ::SetFileTime(h.h, nullptr, &atime, &mtime);
}

// The C library's calls take no final separator on a folder's path.
std::wstring crtpath(const std::string& path) {
    // Three characters are kept so that a drive root such as "C:/" keeps its separator, while
    // "C:/a//" becomes "C:/a".
    std::string trimmed = path;
    while (trimmed.size() > 3 && trimmed.back() == '/') trimmed.pop_back();
    return zvk::widepath(trimmed);
}

unsigned modeof(const std::string& path) {
    struct _stat64 st {};
    // The C library derives these bits from the read-only flag, which is why only 0777 is kept.
    return ::_wstat64(crtpath(path).c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

bool setmode(const std::string& path, unsigned bits) {
    // Only the owner-write bit matters: 0644 leaves the file writable, while 0444 or 0 make it
    // read-only.
    return ::_wchmod(crtpath(path).c_str(), (bits & 0200) != 0 ? _S_IREAD | _S_IWRITE : _S_IREAD) == 0;
}

std::string recordercommand(const std::string&, const std::string& argsfile) {
    // The script path goes unused. The seam child's "record" mode writes the bracketed arguments,
    // and the quotes keep paths with spaces intact.
    return std::string("\"") + ZVK_SEAMCHILD_PATH + "\" record \"" + argsfile + "\"";
}

void setenvironment(const std::string& name, const std::optional<std::string>& value) {
    // The C library's copy, which tzset reads, and the system's, which child processes get.
    ::_putenv_s(name.c_str(), value ? value->c_str() : "");
    ::SetEnvironmentVariableW(zvk::widen(name).c_str(), value ? zvk::widen(*value).c_str() : nullptr);
}

bool namedtimezones() { return false; }

bool bytefilenames() { return false; }

bool runningasroot() {
    // Wine run by root opens a read-only file for writing all the same: try it once.
    static const bool bound = [] {
        const std::string folder = maketempfolder();
        const std::wstring file = zvk::widepath(folder + "/probe");
        // CREATE_NEW with the read-only attribute makes a new read-only file. The handle that
        // created it is closed before the file is opened again for writing, which an ordinary
        // Windows refuses.
        zvk::Handle made(::CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                       FILE_ATTRIBUTE_READONLY, nullptr));
        made.close();
        zvk::Handle again(::CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        const bool refused = !again.valid();
        again.close();
        ::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
        ::DeleteFileW(file.c_str());
        ::RemoveDirectoryW(zvk::widepath(folder).c_str());
        return refused;
    }();
    // The answer is true only when the write-open of the read-only file succeeded.
    return !bound;
}

std::string systemtext(Fault fault) {
    switch (fault) {
        case Fault::nosuchfile:
        case Fault::folderasprogram:
            return zvk::systemmessage(ERROR_FILE_NOT_FOUND);
        case Fault::nosuchfolder:
        case Fault::notafolder:
            return zvk::systemmessage(ERROR_PATH_NOT_FOUND);
        case Fault::isafolder:
        case Fault::denied:
            return zvk::systemmessage(ERROR_ACCESS_DENIED);
    }
    // Reached only for a value outside the enum.
    return {};
}

bool symlinks() { return false; }

bool permissionbits() { return false; }

bool devicefiles() { return false; }

bool makefifo(const std::string&) { return false; }

bool casesensitivenames() { return false; }

namespace {

// One word of a shell line. A redirection ("2>&1", "2>FILE") keeps only what follows the "2>".
struct ShellWord {
    // The word's text after quotes and escapes are taken out.
    std::string text;
    // Set when any part was quoted or escaped, so a quoted "&&" stays an argument rather than
    // joining commands.
    bool quoted = false;
    // Set only when the word starts with "2>": "2>&1" keeps "&1", and "2>/dev/null" keeps
    // "/dev/null".
    bool redirect = false;
};

// The text printf gives for a format without conversions.
std::string printfescapes(const std::string& format) {
    std::string out;
    for (std::size_t i = 0; i < format.size(); ++i) {
        // A backslash at the very end is kept as it is.
        if (format[i] != '\\' || i + 1 == format.size()) {
            out += format[i];
            continue;
        }
        const char c = format[++i];
        out += c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
    }
    return out;
}

// Words split on blanks and tabs outside quotes, and pieces that touch join into one word as in
// the shell, so it'a b'c is the single word "ita bc".
std::vector<ShellWord> shellwords(const std::string& line) {
    std::vector<ShellWord> words;
    std::size_t i = 0;
    for (;;) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= line.size()) return words;
        ShellWord w;
        if (line.compare(i, 2, "2>") == 0) {
            w.redirect = true;
            i += 2;
        }
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
            if (line[i] == '\'') {
                const std::size_t end = line.find('\'', i + 1);
                // Single quotes take everything literally up to the next single quote; an unclosed
                // quote takes the rest of the line.
                w.text += line.substr(i + 1, end - i - 1);
                w.quoted = true;
                i = end == std::string::npos ? line.size() : end + 1;
            } else if (line[i] == '"') {
                w.quoted = true;
                for (++i; i < line.size() && line[i] != '"';) {
                    // Inside double quotes, $(printf '...') is replaced by its printed text, which
                    // ends at the first "')".
                    if (line.compare(i, 10, "$(printf '") == 0) {
                        const std::size_t end = line.find("')", i + 10);
                        std::string printed = printfescapes(line.substr(i + 10, end - i - 10));
                        // A command substitution drops the line breaks at its end.
                        while (!printed.empty() && printed.back() == '\n') printed.pop_back();
                        w.text += printed;
                        i = end + 2;
                    } else if (line[i] == '\\' && i + 1 < line.size() &&
                               std::string("\"\\$`").find(line[i + 1]) != std::string::npos) {
                        w.text += line[i + 1];
                        i += 2;
                    } else {
                        w.text += line[i++];
                    }
                }
                // This steps past the closing double quote.
                ++i;
            } else if (line[i] == '\\' && i + 1 < line.size()) {
                w.text += line[i + 1];
                w.quoted = true;
                i += 2;
            } else {
                w.text += line[i++];
            }
        }
        // A quoted empty word such as '' still becomes a word, with empty text.
        words.push_back(std::move(w));
    }
}

// An argument as a Windows program's command line splits it back.
std::wstring quotedargument(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    for (std::size_t i = 0;; ++i) {
        std::size_t backslashes = 0;
        for (; i < arg.size() && arg[i] == L'\\'; ++i) ++backslashes;
        if (i == arg.size()) {
            out.append(backslashes * 2, L'\\');
            break;
        }
        out.append(arg[i] == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        out += arg[i];
    }
    return out + L"\"";
}

// Runs argv with standard output into out; standard error goes where the line sent it (errto:
// "&1" for standard output, a file, or nothing for this process's own).
int runprogram(const std::vector<std::string>& argv, const std::wstring& folder, const std::string& errto,
               std::string& out) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readend = nullptr, writeend = nullptr;
    if (!::CreatePipe(&readend, &writeend, &inherit, 0)) return -1;
    ::SetHandleInformation(readend, HANDLE_FLAG_INHERIT, 0);
    zvk::Handle reader(readend), writer(writeend), errfile;
    HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
    if (errto == "&1") {
        // "&1" sends standard error into the same pipe, so both streams mix in out.
        err = writer.h;
    } else if (!errto.empty()) {
        // /dev/null maps to the NUL device; any other file is created or truncated, and it is made
        // inheritable through inherit.
        const std::wstring path = errto == "/dev/null" ? std::wstring(L"NUL") : zvk::widepath(errto);
        errfile.h = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        err = errfile.h;
    }
    // Standard input comes from NUL, so a child that reads its input meets the end at once instead
    // of waiting.
    zvk::Handle nul(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                  OPEN_EXISTING, 0, nullptr));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = nul.h;
    si.hStdOutput = writer.h;
    si.hStdError = err;
    // The program's name is converted as a path, and its arguments as plain text.
    std::wstring line = quotedargument(zvk::widepath(argv[0]));
    for (std::size_t i = 1; i < argv.size(); ++i) line += L" " + quotedargument(zvk::widen(argv[i]));
    PROCESS_INFORMATION pi{};
    // Inheriting handles is what passes the three standard handles. An empty folder runs the child
    // in this process's current folder.
    const bool started = ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                          folder.empty() ? nullptr : folder.c_str(), &si, &pi);
    // The read loop below only meets the end of the pipe once every write end is closed, this
    // process's copy included.
    writer.close();
    errfile.close();
    nul.close();
    // 127 is the shell's status for a command that could not be run.
    if (!started) return 127;
    zvk::Handle process(pi.hProcess), thread(pi.hThread);
    char buf[4096];
    DWORD n = 0;
    while (::ReadFile(reader.h, buf, sizeof buf, &n, nullptr) && n > 0) out.append(buf, n);
    ::WaitForSingleObject(process.h, INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(process.h, &code);
    return static_cast<int>(code);
}

std::string withlf(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] != '\r' || i + 1 == text.size() || text[i + 1] != '\n') out += text[i];
    return out;
}

}  // namespace

CommandRun runshell(const std::string& cmd) {
    // The words split into commands at each bare, unquoted "&&"; there is always at least one
    // command.
    std::vector<std::vector<ShellWord>> commands(1);
    for (ShellWord& w : shellwords(cmd)) {
        if (!w.quoted && !w.redirect && w.text == "&&")
            commands.emplace_back();
        else
            commands.back().push_back(std::move(w));
    }
    CommandRun r;
    std::wstring folder;
    for (const auto& command : commands) {
        std::vector<std::string> argv;
        std::string errto;
        for (const ShellWord& w : command) {
            // When a command has several 2> redirections, the last one wins.
            if (w.redirect)
                errto = w.text;
            else
                argv.push_back(w.text);
        }
        // The bound of a child that might not end is left to the test's own time limit.
        if (argv.size() > 2 && argv[0] == "timeout") argv.erase(argv.begin(), argv.begin() + 2);
        if (argv.empty()) continue;
        // cd sets the folder for the later commands of this line only; a bare cd returns to this
        // process's folder.
        if (argv[0] == "cd") {
            folder = argv.size() > 1 ? zvk::widepath(argv[1]) : std::wstring();
            r.status = 0;
            continue;
        }
        // The output of every command in the line adds up in r.out.
        r.status = runprogram(argv, folder, errto, r.out);
        // Read as text, as the shell's reader of a Windows program's output reads it: its line
        // ends are CR LF.
        r.out = withlf(r.out);
        // A redirect file is read in full and closed, then truncated and rewritten with LF line
        // ends.
        if (!errto.empty() && errto != "&1" && errto != "/dev/null") {
            const std::filesystem::path errfile = zvk::fspath(errto);
            std::ifstream in(errfile, std::ios::binary);
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            in.close();
            std::ofstream(errfile, std::ios::binary | std::ios::trunc) << withlf(text);
        }
        // As with &&, the first failing command stops the line, and its status is the result.
        if (r.status != 0) break;
    }
    return r;
}

std::optional<zvk::Socket> connectloopback(int port) {
    // WSAStartup runs once per process; if it fails, no connection is tried.
    static const bool started = [] {
        WSADATA data{};
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!started) return std::nullopt;
    const SOCKET fd = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (fd == INVALID_SOCKET) return std::nullopt;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = ::htons(static_cast<u_short>(port));
    addr.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        ::closesocket(fd);
        return std::nullopt;
    }
    return static_cast<zvk::Socket>(fd);
}

void setreceivebuffer(zvk::Socket fd, int bytes) {
    ::setsockopt(static_cast<SOCKET>(fd), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&bytes),
                 sizeof(bytes));
}

void resetsocket(zvk::Socket fd) {
    linger now{1, 0};
    ::setsockopt(static_cast<SOCKET>(fd), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&now),
                 sizeof(now));
    ::closesocket(static_cast<SOCKET>(fd));
}

bool closedbypeer(zvk::Socket fd) {
    WSAPOLLFD p{};
    p.fd = static_cast<SOCKET>(fd);
    p.events = POLLRDNORM;
    // Nothing ready means the connection is still open. WSAPoll has no POLLRDHUP, so an orderly
    // close shows only as readable, and the peek then returns 0.
    if (::WSAPoll(&p, 1, 0) <= 0) return false;
    char c;
    return (p.revents & (POLLHUP | POLLERR)) != 0 || ::recv(static_cast<SOCKET>(fd), &c, 1, MSG_PEEK) <= 0;
}

}  // namespace zvktest
