// One watcher check over every page file of a development folder, also while following its page
// folders, against a bare loop of stat calls over the same paths, measured in the same run.
// Usage: watch_bench DEVFOLDER [ROUNDS]
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "watch/watcher.h"

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: watch_bench DEVFOLDER [ROUNDS]\n");
        return 2;
    }
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 51;
    zvk::CurrentProject project;
    project.source = argv[1];
    if (project.source.back() != '/') project.source += '/';
    zvk::WatcherState state;
    zvk::loadallfile(state, project);
    zvk::WatcherState following = state;
    following.followfolders = true;

    const std::vector<std::string> paths = state.filelist;
    using clock = std::chrono::steady_clock;
    std::vector<double> check, follow, bare;
    long sink = 0;
    for (int r = 0; r < rounds; ++r) {
        // Alternate the two so that neither gets a warmer cache.
        auto t0 = clock::now();
        if (zvk::checkfiles(state)) ++sink;
        auto t1 = clock::now();
        for (const auto& p : paths) {
            struct stat st {};
            sink += ::stat(p.c_str(), &st);
        }
        auto t2 = clock::now();
        if (zvk::checkfiles(following)) ++sink;
        auto t3 = clock::now();
        check.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        bare.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
        follow.push_back(std::chrono::duration<double, std::milli>(t3 - t2).count());
    }
    const double c = median(check), f = median(follow), b = median(bare);
    std::printf("watched files: %zu, rounds: %d\n", paths.size(), rounds);
    std::printf("one check (median):        %8.3f ms\n", c);
    std::printf("following folders (median):%8.3f ms\n", f);
    std::printf("bare stat loop (median):   %8.3f ms\n", b);
    std::printf("ratio check/stat loop:     %8.2f\n", c / b);
    return sink == -1 ? 1 : 0;
}
