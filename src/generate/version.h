#pragma once
// The js version: a "yyyymmddhhnn" local time stamp, or in test mode a random number.
#include <ctime>
#include <functional>
#include <string>

namespace zvk {

// The stamp for a local broken-down time.
std::string jsversionstamp(const std::tm& local);
// createjsversion: the stamp for the given clock value, read as local time.
std::string createjsversion(std::time_t now);

// A number in [0, 1) as general text: at most 15 significant digits, "." separator, no trailing
// zeros, exponent form below 0.0001 (1.5E-5).
std::string formatversionnumber(double value);

// The random source of test mode: returns a number in [0, 1).
using RandomSource = std::function<double()>;
// Seeded from the high-resolution clock.
RandomSource defaultrandomsource();
std::string randomversion(const RandomSource& random);

}  // namespace zvk
