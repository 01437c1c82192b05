// The update server's reply, as start-up and the version comparison read it: any text a server
// sends is taken without a crash, and what is read is consistent.
#include <cstdlib>
#include <string>

#include "update/check.h"
#include "update/reply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (auto reply = zvk::UpdateReply::parse(text)) {
        for (const char* member : {"version", "subversion", "isupdate", "isupupdate", "updateversion",
                                   "upstr", "updatelist", "downupdateurl", "helpurl", "msg", "missing"}) {
            (void)reply->text(member);
            (void)reply->integer(member);
            if (!reply->has(member) && (!reply->text(member).empty() || reply->integer(member) != 0))
                std::abort();
        }
    }
    (void)zvk::decidestartup(text);
    (void)zvk::decidecomparison(text);
    return 0;
}
