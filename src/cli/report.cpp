/*
 * Connects a BuildPrinter to a build. hook installs the warning callback and points the build's
 * counts at the printer's own, start zeroes the warnings, the counts and the clock, and done
 * prints the summary line. hook and start must both come before the build runs.
 */
#include "cli/report.h"

#include <iostream>

void BuildPrinter::hook(zvk::BuildHooks& hooks) {
    hooks.warn = [this](const zvk::BuildWarning& w) {
        // Warnings are counted even when the printer is quiet, so --strict still sees them.
        ++warnings_;
        if (!quiet_) std::cerr << w.text << std::endl;
    };
    hooks.counts = &counts_;
}

void BuildPrinter::start() {
    warnings_ = 0;
    counts_ = {};
    started_ = std::chrono::steady_clock::now();
}

void BuildPrinter::done(const std::string& outputfolder) {
    if (quiet_) return;
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started_)
            .count();
    std::cout << "built: " << counts_.pages << (counts_.pages == 1 ? " page" : " pages") << " written, "
              << counts_.copies << (counts_.copies == 1 ? " file" : " files") << " copied, "
              << counts_.unchanged << " unchanged, in " << ms << " ms, into " << outputfolder << std::endl;
}
