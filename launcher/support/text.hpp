#pragma once
// Small text helpers shared by the settings readers.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trvs {

// The text without surrounding blanks (space, tab, line ends, form feed, vertical tab).
std::string_view strip(std::string_view text);

// A finite decimal number written the usual way ("7", "-0.5", "+1e3", " 2.0 "), or nothing for
// anything else ("", "abc", "inf", "nan", "0x10", "1,5").
std::optional<double> parse_decimal(std::string_view text);

// The shortest text that reads back as the same double, with at least one decimal ("1.0",
// "0.1", "1e+16"), as JSON files of the launcher write numbers with a fraction.
std::string float_text(double value);

// The number with exactly `decimals` digits after the point, correctly rounded ("1.0", "0.2").
std::string fixed_text(double value, int decimals);

// Splits bytes into lines at LF, CR LF or CR. The line ends are not part of the lines; a final
// line end does not start another line.
std::vector<std::string> split_lines(std::string_view bytes);

}  // namespace trvs
