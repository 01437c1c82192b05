/*
 * Makes the text that fills {%jsversion}: a minute-resolution local time stamp, or in test mode a
 * random number in [0, 1) written as short decimal text. createjsversion turns a clock value into
 * local broken-down time and hands it to jsversionstamp. randomversion draws one number from a
 * RandomSource and formats it through formatversionnumber.
 */
#include "generate/version.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>

#include "platform/clock.h"
namespace zvk {

std::string jsversionstamp(const std::tm& local) {
    char text[32];
    // tm_year counts from 1900 and tm_mon from 0, so both are shifted; every field is zero-padded
    // to give twelve digits for a four-digit year.
    std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min);
    return text;
}

std::string createjsversion(std::time_t now) {
    std::tm local{};
    localcalendar(now, local);
    return jsversionstamp(local);
}

std::string formatversionnumber(double value) {
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
    if (value == 0) return "0";

    constexpr int kPrecision = 15;
    // d.dddddddddddddde±x: the value rounded to 15 significant digits.
    char buffer[64];
    // Precision 14 gives one digit before the point and 14 after, e.g. 0.5 becomes
    // "5.00000000000000e-01".
    std::snprintf(buffer, sizeof buffer, "%.*e", kPrecision - 1, value);
    std::string text = buffer;
    std::string sign;
    if (text[0] == '-') {
        sign = "-";
        text.erase(0, 1);
    }
    std::size_t epos = text.find('e');
    int exponent = std::atoi(text.c_str() + epos + 1);
    // The digits without the decimal point, trailing zeros trimmed below: 0.5 gives "5" with
    // exponent -1.
    std::string digits = text.substr(0, 1) + text.substr(2, epos - 2);
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

    // Fixed notation from 0.0001 up to 15 integer digits; an exponent otherwise, written without a
    // plus sign or leading zeros (1.5E-5).
    if (exponent < -4 || exponent >= kPrecision) {
        std::string out = sign + digits.substr(0, 1);
        if (digits.size() > 1) out += "." + digits.substr(1);
        // 0.000015 has exponent -5 and digits "15", giving "1.5E-5".
        return out + "E" + std::to_string(exponent);
    }
    // 0.00123 has exponent -3 and digits "123": two zeros after "0.", giving "0.00123".
    if (exponent < 0) return sign + "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    std::size_t intdigits = static_cast<std::size_t>(exponent) + 1;
    // 120 has digits "12" and exponent 2, so three integer digits: "12" padded to "120".
    if (digits.size() <= intdigits) return sign + digits + std::string(intdigits - digits.size(), '0');
    return sign + digits.substr(0, intdigits) + "." + digits.substr(intdigits);
}

RandomSource defaultrandomsource() {
    auto seed =
        static_cast<std::uint64_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count());
    // The engine sits behind a shared pointer, so every copy of the returned function draws from
    // one engine state.
    auto engine = std::make_shared<std::mt19937_64>(seed);
    // 53 random bits scaled by 2^-53: always below 1, which a real distribution does not promise.
    return [engine] { return static_cast<double>((*engine)() >> 11) * 0x1.0p-53; };
}

std::string randomversion(const RandomSource& random) { return formatversionnumber(random()); }

}  // namespace zvk
