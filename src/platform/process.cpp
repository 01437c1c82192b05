/*
 * Splits a line into words in one pass: cur gathers the word being built, and inword records that
 * one has begun, so '' or "" still yields an empty word.
 */
#include "platform/process.h"

namespace zvk {

std::vector<std::string> splitcommandline(const std::string& line) {
    std::vector<std::string> words;
    std::string cur;
    bool inword = false;
    std::size_t i = 0;
    const std::size_t n = line.size();
    while (i < n) {
        const char c = line[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            if (inword) {
                words.push_back(cur);
                cur.clear();
                inword = false;
            }
            ++i;
        } else if (c == '\'') {
            inword = true;
            // An unclosed single quote takes the rest of the line as literal text.
            const auto close = line.find('\'', i + 1);
            const std::size_t end = close == std::string::npos ? n : close;
            cur.append(line, i + 1, end - i - 1);
            i = close == std::string::npos ? n : close + 1;
        } else if (c == '"') {
            inword = true;
            ++i;
            while (i < n && line[i] != '"') {
                // A backslash escapes only these four characters; before any other it stays, so
                // "a\b" yields a\b.
                if (line[i] == '\\' && i + 1 < n &&
                    (line[i + 1] == '"' || line[i + 1] == '\\' || line[i + 1] == '$' || line[i + 1] == '`')) {
                    cur += line[i + 1];
                    i += 2;
                } else {
                    cur += line[i++];
                }
            }
            if (i < n) ++i;  // closing quote
        } else if (c == '\\') {
            inword = true;
            // A trailing backslash adds nothing but still begins a word; i then passes n, which
            // ends the loop.
            if (i + 1 < n) cur += line[i + 1];
            i += 2;
        } else {
            inword = true;
            cur += c;
            ++i;
        }
    }
    if (inword) words.push_back(cur);
    return words;
}

}  // namespace zvk
