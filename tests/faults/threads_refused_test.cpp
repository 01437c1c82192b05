// A build on several threads where the system refuses to start threads: it builds everything on
// the threads it has, down to the calling one.
#include <gtest/gtest.h>

#if defined(__x86_64__)
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstddef>
#endif

#include <string>

#include "faultutil.h"
#include "generate/buildrun.h"
#include "testutil.h"

namespace {

#if defined(__x86_64__)
// Setup: every new thread or process is refused with EAGAIN, as when a limit is reached.
bool refusethreads() {
    // Calls made under any other architecture pass; under x86-64, clone3 skips two instructions
    // and clone skips one to reach the EAGAIN return, and any other call passes.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone3, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EAGAIN),
    };
    // The length counts instructions, eight here.
    sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    // An unprivileged filter is accepted only once no-new-privileges is set, so this order is
    // needed; false means no refusal is in place.
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}
#endif

TEST(ThreadsRefused, TheBuildIsMadeOnTheCallingThread) {
#if !defined(__x86_64__)
    GTEST_SKIP() << "the refusal is set up for x86-64 system calls";
#else
    zvktest::TempDir tmp;
    for (const std::string root : {"one/", "many/"}) {
        for (const std::string folder : {"a", "b", "c", "d"}) {
            zvktest::writefile(tmp / (root + "dev/" + folder + "/index.html"),
                               "<head></head><p>" + folder + "{%jsversion}</p>");
            zvktest::writefile(tmp / (root + "dev/" + folder + "/x.js"), "var v='{%jsversion}';");
        }
    }
    auto build = [&](const std::string& root, int jobs) {
        zvk::CurrentProject p;
        p.source = tmp / (root + "dev/");
        p.topath = tmp / (root + "out/");
        p.jsversion = "7";
        zvk::BuildHooks hooks;
        hooks.jobs = jobs;
        zvk::dochang(p, hooks);
        return std::string("built");
    };
    build("one/", 1);
    // The reference build above runs with threads allowed; the four-job build runs through inchild
    // with refusethreads as its setup.
    const zvkfault::ChildOutcome r = zvkfault::inchild([&] { return build("many/", 4); }, refusethreads);
    // If the refusal cannot be set up, the test is skipped with the child's report as the reason.
    if (r.exitcode == zvkfault::kSetupFailed) GTEST_SKIP() << r.report;
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exitcode, 0) << r.report;
    // tree covers dev/ as well as out/, so the stubs the build creates must match as well.
    EXPECT_EQ(zvktest::tree(tmp / "many/"), zvktest::tree(tmp / "one/"));
#endif
}

}  // namespace
