#include "system_tools/schedule_event.h"

#include "core/json_text.h"

namespace qelo {
namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }

/// Reads one or two digits (exactly `width` when `exact`) at `pos`.
bool number(std::string_view s, size_t& pos, int width, bool exact, int& out) {
  int n = 0;
  out = 0;
  while (n < width && pos < s.size() && digit(s[pos])) {
    out = out * 10 + (s[pos++] - '0');
    ++n;
  }
  return exact ? n == width : n > 0;
}

bool literal(std::string_view s, size_t& pos, std::string_view choices) {
  if (pos < s.size() && choices.find(s[pos]) != std::string_view::npos) {
    ++pos;
    return true;
  }
  return false;
}

int days_in_month(int year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : days[month - 1];
}

}  // namespace

std::optional<std::string> time_text_error(std::string_view text) {
  size_t pos = 0;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  bool shape = number(text, pos, 4, true, year) && literal(text, pos, "-") &&
               number(text, pos, 2, false, month) && literal(text, pos, "-");
  if (shape) {
    // The day may be written " 5".
    if (pos + 1 < text.size() && text[pos] == ' ' && digit(text[pos + 1])) {
      day = text[pos + 1] - '0';
      pos += 2;
    } else {
      shape = number(text, pos, 2, false, day);
    }
  }
  shape = shape && literal(text, pos, "Tt") && number(text, pos, 2, false, hour) &&
          literal(text, pos, ":") && number(text, pos, 2, false, minute) &&
          literal(text, pos, ":") && number(text, pos, 2, false, second) && pos == text.size();
  std::string quoted(1, '\'');
  quoted.append(text).push_back('\'');
  if (!shape || year < 1 || month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 ||
      second > 59) {
    return "time data " + quoted + " does not match format 'yyyy-MM-ddThh:mm:ss'";
  }
  if (day > days_in_month(year, month)) return "day is out of range for month: " + quoted;
  return std::nullopt;
}

std::string calendar_event_json(const std::string& title, const std::string& start,
                                const std::string& end) {
  Json event{{"Title", title},  {"Description", "Qelo Ai " + title},
             {"AllDay", false}, {"Type", 1},
             {"Start", start},  {"End", end},
             {"Remind", "15"}};
  return to_json_text(event, JsonLayout::Compact, JsonChars::Escaped);
}

}  // namespace qelo
