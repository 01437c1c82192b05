#include <windows.h>

#include "platform/places.h"
#include "platform/wide.h"

namespace zvk {

std::string userdatahome() {
    wchar_t buf[32768];
    const DWORD n = ::GetEnvironmentVariableW(L"LOCALAPPDATA", buf, 32768);
    if (n == 0 || n >= 32768) return {};
    std::string root = narrowpath(std::wstring(buf, n));
    // Only an absolute folder ("C:/..." or a share): a relative one means nothing stable.
    const bool absolute = (root.size() >= 3 && root[1] == ':' && root[2] == '/') || root.rfind("//", 0) == 0;
    if (!absolute) return {};
    while (root.size() > 3 && root.back() == '/') root.pop_back();
    return root;
}

std::vector<std::string> relocationroots() {
    std::vector<std::string> out;
    // The user's own local application data first: nobody else can write there.
    if (const std::string root = userdatahome(); !root.empty())
        out.push_back(root.back() == '/' ? root : root + "/");
    for (const char drive : std::string("DCEFGHIJKLM")) {
        std::string root = std::string(1, drive) + ":/";
        bool seen = false;
        for (const auto& r : out) seen = seen || r == root;
        if (!seen) out.push_back(root);
    }
    return out;
}

}  // namespace zvk
