/*
 * Turns a command's captured bytes into text: a byte-order mark picks UTF-8 or UTF-16 (little or
 * big endian), else the ANSI decoding applies, and each line is rewritten to end in CR LF.
 */
#include "generate/runner.h"

#include "platform/encoding.h"
#include "platform/process.h"

namespace zvk {

std::string decodecommandoutput(const std::string& bytes) {
    if (bytes.empty()) return {};
    std::string text;
    if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        text = bytes.substr(3);
    } else if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE') {
        text = utf16toutf8(std::string_view(bytes).substr(2), false);
    } else if (bytes.size() >= 2 && bytes[0] == '\xFE' && bytes[1] == '\xFF') {
        text = utf16toutf8(std::string_view(bytes).substr(2), true);
    } else {
        text = fromansi(bytes);
    }
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    std::size_t start = 0;
    const std::size_t n = text.size();
    // A final line ending adds no empty line ("a\n" becomes "a\r\n"), and a last line without one
    // still gets CR LF.
    while (start < n) {
        std::size_t i = start;
        while (i < n && text[i] != '\r' && text[i] != '\n') ++i;
        out.append(text, start, i - start);
        out += "\r\n";
        // CR LF counts as one ending; a lone CR or LF each ends a line, so "a\r\rb" gives "a", ""
        // and "b".
        if (i < n && text[i] == '\r' && i + 1 < n && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    return out;
}

std::string runcmd(const std::string& cmdline) { return decodecommandoutput(runcommandline(cmdline).bytes); }

}  // namespace zvk
