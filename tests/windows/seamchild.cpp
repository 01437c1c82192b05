// A small Windows program the seam's tests start as a child:
//   seamchild args ...     writes each argument it was given, as UTF-8, one a line
//   seamchild ansi TEXT    writes TEXT (UTF-8) in the system's ANSI code page
//   seamchild utf16 TEXT   writes TEXT as UTF-16 with its byte-order mark
//   seamchild record FILE args ...
//                          appends the arguments, each in brackets, as one line to FILE (UTF-8)
#include <windows.h>
// windows.h first: shellapi.h needs its types.
#include <shellapi.h>

#include <string>

namespace {

void put(const std::string& bytes) {
    DWORD n = 0;
    ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(), static_cast<DWORD>(bytes.size()), &n,
                nullptr);
}

std::string encode(UINT codepage, const std::wstring& text) {
    const int n = ::WideCharToMultiByte(codepage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                        nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    ::WideCharToMultiByte(codepage, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr,
                          nullptr);
    return out;
}

}  // namespace

int main() {
    int argc = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    if (argv == nullptr || argc < 2) return 2;
    const std::wstring mode = argv[1];
    if (mode == L"args") {
        for (int i = 2; i < argc; ++i) put(encode(CP_UTF8, argv[i]) + "\n");
    } else if (mode == L"ansi" && argc == 3) {
        put(encode(CP_ACP, argv[2]) + "\r\n");
    } else if (mode == L"utf16" && argc == 3) {
        const std::wstring text = std::wstring(1, L'\xFEFF') + argv[2];
        put(std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t)));
    } else if (mode == L"record" && argc >= 3) {
        std::string line;
        for (int i = 3; i < argc; ++i) line += "[" + encode(CP_UTF8, argv[i]) + "]";
        line += "\n";
        HANDLE f = ::CreateFileW(argv[2], FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
        if (f == INVALID_HANDLE_VALUE) return 1;
        DWORD n = 0;
        const bool written = ::WriteFile(f, line.data(), static_cast<DWORD>(line.size()), &n, nullptr);
        ::CloseHandle(f);
        return written ? 0 : 1;
    } else {
        return 2;
    }
    return 0;
}
