#pragma once
// A project added with the real zvk program, for the command-line tests.
#include <gtest/gtest.h>

#include <string>

#include "cli/clirun.h"
#include "testutil.h"

namespace zvktest {

// A small project: two pages, a fragment, a variable, and a version-control command that
// records its arguments in vc.log.
struct CliProject : ::testing::Test {
    TempDir tmp;
    std::string db, id, svncmd;

    void SetUp() override {
        db = tmp / "voduvide.db";
        writefile(tmp / "dev/pub/foot.html", "<p>{%company}</p>\n");
        writefile(tmp / "dev/home/index.html",
                  "<html><head><title>{%company}</title></head>\n<body><include file=\"pub/foot\" "
                  "/></body></html>");
        writefile(tmp / "dev/home/index.js", "var v='{%jsversion}';");
        svncmd = recordercommand(tmp / "vc.sh", tmp / "vc.log");
        const CliRun r = runzvk(
            "--db " + quote(db) + " add title=" + quote("示例 it's") + " source=" + quote(tmp / "dev") +
            " topath=" + quote(tmp / "out") + " adminpath=/a/ issvn=1 svncmd=" + quote(svncmd) +
            " svnpath=" + quote(tmp / "out") + " variable=company" + " variablecont=" + quote("示例公司"));
        ASSERT_EQ(r.status, 0);
        id = r.out.substr(0, r.out.find('\n'));
        ASSERT_EQ(id, "1");
    }
};

}  // namespace zvktest
