#pragma once
// What zvk shows of a build besides its log lines: the warnings on stderr and, after a build that
// ended well, one line saying what it did. --quiet leaves both out.
#include <chrono>
#include <cstddef>
#include <string>

#include "generate/buildrun.h"

class BuildPrinter {
  public:
    explicit BuildPrinter(bool quiet) : quiet_(quiet) {}
    // Sends the warnings and counts of every build run with hooks here.
    void hook(zvk::BuildHooks& hooks);
    // Before each build: starts its clock and its warning count.
    void start();
    // After a build that ended well: pages written, files copied, files unchanged, the time taken
    // and the output folder, on stdout.
    void done(const std::string& outputfolder);
    // The warnings of the latest build.
    std::size_t warnings() const { return warnings_; }

  private:
    bool quiet_;
    std::size_t warnings_ = 0;
    zvk::BuildCounts counts_;
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};
