/*
 * Turns spreadsheet cell numbers into text. number_format_kind classifies a format as plain, date,
 * time or duration, and append_date_text then renders a serial of that kind through
 * civil_from_days; plain numbers use cell_number_text.
 */
#include "file_tools/readers/cell_format.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "core/ascii.h"

namespace qelo {
namespace {

// Fixed ranges of built-in ids decide the kind, and any id not listed counts as Plain.
NumberKind builtin_kind(int id) {
  if ((id >= 14 && id <= 17) || (id >= 27 && id <= 31) || id == 36 || (id >= 50 && id <= 54) ||
      id == 57 || id == 58) {
    return NumberKind::Date;
  }
  if (id == 22) return NumberKind::DateTime;
  if (id == 46) return NumberKind::Duration;
  if ((id >= 18 && id <= 21) || (id >= 32 && id <= 35) || id == 45 || id == 47 || id == 55 ||
      id == 56) {
    return NumberKind::Time;
  }
  return NumberKind::Plain;
}

/// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void civil_from_days(int64_t days, int& year, int& month, int& day) {
  days += 719468;
  // Counts in 400-year eras of 146097 days; subtracting 146096 before dividing makes the division
  // round down for negative day counts.
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t doe = days - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Years here start in March (mp 0 is March), so January and February belong to the next civil
  // year, hence the year bump below.
  const int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

}  // namespace

NumberKind number_format_kind(int id, std::string_view code) {
  if (code.empty()) return builtin_kind(id);
  bool date = false, time = false, month = false, elapsed = false;
  for (size_t i = 0; i < code.size(); ++i) {
    char c = code[i];
    if (c == '"') {
      size_t close = code.find('"', i + 1);
      if (close == std::string_view::npos) break;
      i = close;
    } else if (c == '\\' || c == '_' || c == '*') {
      ++i;  // the next character is literal text or padding
    } else if (c == '[') {
      size_t close = code.find(']', i + 1);
      if (close == std::string_view::npos) break;
      std::string_view inside = code.substr(i + 1, close - i - 1);
      // Only brackets holding nothing but h, m or s mark elapsed time, so tags like "[$-F800]" or
      // "[Red]" are ignored.
      if (!inside.empty() && inside.find_first_not_of("hHmMsS") == std::string_view::npos) {
        elapsed = time = true;
      }
      i = close;
    } else if (c == ';') {
      break;  // the first section decides
    } else if (starts_with_ci(code.substr(i), "am/pm")) {
      time = true;
      i += 4;
    } else if (starts_with_ci(code.substr(i), "a/p")) {
      time = true;
      i += 2;
    } else {
      char l = lower_ascii(c);
      if (l == 'y' || l == 'd') date = true;
      if (l == 'h' || l == 's') time = true;
      if (l == 'm') month = true;
    }
  }
  // An "m" next to hours or seconds is minutes; alone it is a month.
  bool has_date = date || (month && !time);
  if (elapsed && !has_date) return NumberKind::Duration;
  if (has_date && time) return NumberKind::DateTime;
  if (has_date) return NumberKind::Date;
  if (time) return NumberKind::Time;
  return NumberKind::Plain;
}

std::string cell_number_text(double value) {
  char text[32];
  // Whole numbers under 1e15 print as integers, which keeps the cast within long long and turns
  // -0.0 into "0".
  if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e15) {
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
    return text;
  }
  auto [end, ec] = std::to_chars(text, text + sizeof text, value);
  (void)ec;
  return std::string(text, end);
}

bool append_date_text(std::string& out, double serial, NumberKind kind, bool date1904) {
  // 2958466 is 10000-01-01 in the 1900 system.
  if (!std::isfinite(serial) || serial < 0 || serial >= 2958466) return false;
  // Rounding to the second happens before the day split, so 45322.99999999 becomes the next
  // midnight rather than 23:59:59.
  const int64_t seconds = std::llround(serial * 86400.0);
  const int64_t serial_day = seconds / 86400;
  const int64_t second = seconds % 86400;
  char text[48];
  int hh = static_cast<int>(second / 3600), mm = static_cast<int>(second / 60 % 60),
      ss = static_cast<int>(second % 60);

  if (kind == NumberKind::Duration) {
    // Durations count whole hours across days: serial 1.5 is 129600 seconds, shown as "36:00:00".
    std::snprintf(text, sizeof text, "%02lld:%02d:%02d", static_cast<long long>(seconds / 3600), mm,
                  ss);
    out += text;
    return true;
  }
  if (kind == NumberKind::Time && serial_day == 0) {
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", hh, mm, ss);
    out += text;
    return true;
  }

  int year, month, day;
  if (date1904) {
    civil_from_days(serial_day - 24107, year, month, day);  // 1904-01-01
  } else if (serial_day == 60) {
    year = 1900, month = 2, day = 29;  // the day that Excel counts but never was
  } else {
    // Serials before the extra day 60 shift one day less: serial 1 gives -25567 days (1900-01-01),
    // serial 61 gives -25508 (1900-03-01).
    civil_from_days(serial_day - (serial_day < 60 ? 25568 : 25569), year, month, day);
  }
  // Only the 1904 system gets here, since its serials lie 1462 days later and the top serial
  // passes 9999.
  if (year > 9999) return false;
  if (kind == NumberKind::Date) {
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
  } else {
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hh, mm, ss);
  }
  out += text;
  return true;
}

}  // namespace qelo
