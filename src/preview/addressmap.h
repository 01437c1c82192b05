#pragma once
// Where the preview finds the file behind an address: the site's own URL prefixes lead to the
// output and asset folders, everything else to the development folder.
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/record.h"

namespace zvk {

// Addresses below this path belong to the preview itself (reload script, build events).
inline constexpr const char* kPreviewReservedPrefix = "/__zvk/";

// One URL prefix and the folder it leads to (absolute, ending with "/").
struct AddressRoot {
    std::string prefix;  // the path part, always starting with "/", joined to the rest as written
    std::string folder;
    const char* label;  // the folder's name in the project's settings
};

struct AddressLookup {
    enum Outcome { found, notfound, refused, redirect };
    Outcome outcome = notfound;
    std::string file;                // found: the file to send
    bool fromsource = false;         // found: in the development folder
    std::string rest;                // found: the file's path inside its folder
    std::string location;            // redirect: the address to send the browser to
    std::vector<std::string> tried;  // notfound: every file looked for, in order
};

// The path part of a prefix as the pages use it. A full address (http://host/path, //host/path)
// keeps only its path: the browser fetches such references from that host, not from the preview,
// so they reach the preview only when typed in by hand. "" and relative prefixes count from "/".
std::string prefixpath(const std::string& prefix);
bool isfulladdress(const std::string& prefix);

// True for a relative path the preview never serves: ".", ".." or any name starting with "."
// (version-control folders, editor files), a back slash or NUL inside a name, and the program's
// own database and configuration file.
bool isrefusedpath(const std::string& path);

// The media type sent for a file name, from a fixed table; application/octet-stream otherwise.
std::string mimetypefor(const std::string& filename);
// The Content-Type for a file's bytes: a text type says charset=utf-8 only when the bytes are
// valid UTF-8. A page in GBK then keeps its own <meta charset>, which the header would override.
std::string contenttypefor(const std::string& filename, std::string_view bytes);

class AddressMap {
  public:
    // The folders are taken from the loaded project: adminpath leads to topath; with isremo,
    // osspath leads to remopath. Relative folders count from the current folder. privatefiles
    // (the database in use, the configuration file) are refused under whatever name and link
    // they are reached, and so are the files SQLite keeps beside a database.
    explicit AddressMap(const CurrentProject& project, std::vector<std::string> privatefiles = {});

    // Looks up a decoded address path (starting with "/"). Found files are checked to lie inside
    // the folder they were found in, after every link is followed.
    AddressLookup find(const std::string& path) const;

    // A file below one of the folders as its folder's label and its path inside it
    // ("输出目录/home/x.html"): what a page for other machines may show instead of the whole path.
    std::string shownname(const std::string& file) const;

    // The address of the home page when the project builds one and it exists, else "".
    std::string indexaddress() const;
    // Addresses of every built page below the output folder, sorted.
    std::vector<std::string> pageaddresses() const;

    const std::vector<AddressRoot>& roots() const { return roots_; }
    const std::string& source() const { return source_; }
    // Lines for the user about prefixes that are full addresses.
    const std::vector<std::string>& notes() const { return notes_; }

  private:
    std::vector<AddressRoot> roots_;  // in lookup order
    std::string source_;
    std::string pagesprefix_;  // where the output folder appears in addresses
    std::string topath_;
    bool isindex_ = false;
    std::vector<std::string> notes_;
    std::vector<std::string> privatefiles_;
};

}  // namespace zvk
