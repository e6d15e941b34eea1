// Texts of spreadsheet cell values: numbers, and dates and times told
// apart by the cell's number format.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qelo {

/// What a number format shows a number as.
enum class NumberKind : uint8_t {
  Plain,     ///< a number
  Date,      ///< a day: "2024-01-31"
  DateTime,  ///< a day and a time: "2024-01-31 08:30:00"
  Time,      ///< a time of day: "08:30:00"
  Duration,  ///< elapsed time ([h]:mm:ss): "36:00:00"
};

/// The kind of the number format with id `id` and format code `code`. An
/// empty code means the built-in format `id` (Excel's fixed ids, with the
/// East Asian date and time ids 27-36 and 50-58). A code is a date or time
/// when, outside quoted text, escapes and [...] sections, it holds y, d, h
/// or s, an m, or AM/PM; [h], [mm] or [ss] make it a duration.
NumberKind number_format_kind(int id, std::string_view code);

/// A number as a cell text: a whole number without a fractional part
/// ("276", "-3"), any other the shortest text that reads back ("98660.8",
/// "0.1", "1e+20").
std::string cell_number_text(double value);

/// Appends `serial`, a spreadsheet date serial number (days since the
/// 1900 or the 1904 epoch, Excel's 1900 leap-year quirk included), as a
/// text of `kind`, rounded to the second. Returns false and appends
/// nothing when the number is no date of years 1900-9999.
bool append_date_text(std::string& out, double serial, NumberKind kind, bool date1904);

}  // namespace qelo
