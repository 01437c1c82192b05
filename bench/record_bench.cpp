// The memory the record of a build takes per page, and a rebuild that leaves out every step
// against one that does all of them, in the same run.
// Usage: record_bench DEVFOLDER OUTFOLDER [ROUNDS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "generate/buildrecord.h"
#include "generate/buildrun.h"

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: record_bench DEVFOLDER OUTFOLDER [ROUNDS]\n");
        return 2;
    }
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 11;
    zvk::CurrentProject project;
    project.source = argv[1];
    project.topath = argv[2];
    for (std::string* folder : {&project.source, &project.topath}) {
        if (folder->back() != '/') *folder += '/';
    }
    project.jsversion = "202501010000";
    zvk::BuildRecord record;
    zvk::BuildHooks recorded;
    recorded.record = &record;
    zvk::dochang(project, recorded);  // the first build: everything written and recorded
    using clock = std::chrono::steady_clock;
    std::vector<double> full, incremental;
    for (int r = 0; r < rounds; ++r) {
        auto t0 = clock::now();
        zvk::dochang(project);
        auto t1 = clock::now();
        zvk::dochang(project, recorded);
        auto t2 = clock::now();
        full.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        incremental.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
    }
    std::printf("steps recorded: %zu, left out by the last rebuild: %zu\n", record.steps.size(),
                record.leftout);
    std::printf("record memory: %zu bytes, %.0f bytes per step\n", record.memorybytes(),
                static_cast<double>(record.memorybytes()) /
                    static_cast<double>(std::max<std::size_t>(1, record.steps.size())));
    std::printf("unchanged rebuild (median): full %.1f ms, with the record %.1f ms\n", median(full),
                median(incremental));
    return 0;
}
