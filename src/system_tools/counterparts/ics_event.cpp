/*
 * Builds a one-event iCalendar file and hands it to the desktop's opener so that a calendar
 * program can take it in. ical_event assembles the VEVENT lines from an escaped title and from
 * start and end texts turned into local date-times, with a display alarm kReminderMinutes before
 * the start. ical_folded keeps each line within kIcalLineOctets bytes, and ical_calendar wraps the
 * event. open_in_calendar_program writes the file to the cache's events folder under a new UID and
 * deletes it again when the opener throws, times out or exits non-zero.
 */
#include "system_tools/counterparts/ics_event.h"

#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <vector>

#include "core/utf8.h"
#include "core/write_all.h"
#include "platform/fs.h"
#include "platform/home_folder.h"
#include "platform/staged_file.h"
#include "platform/sys_error.h"
#include "system_tools/control_log.h"
#include "system_tools/xdg_open.h"

namespace qelo {

// Takes the first six runs of digits in order as year, month, day, hour, minute and second,
// ignoring every other character; missing parts become 0. No time zone is added, so the time is
// floating local time. Example: "7/8/9 10:11" gives 00070809T101100.
std::string ical_local_time(std::string_view text) {
  std::vector<int> parts;
  bool in_number = false;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      if (!in_number) parts.push_back(0);
      parts.back() = parts.back() * 10 + (c - '0');
      in_number = true;
    } else {
      in_number = false;
    }
  }
  parts.resize(6, 0);
  char out[32];
  std::snprintf(out, sizeof out, "%04d%02d%02dT%02d%02d%02d", parts[0], parts[1], parts[2],
                parts[3], parts[4], parts[5]);
  return out;
}

std::string ical_text(std::string_view text) {
  std::string out;
  for (char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    // Backslash, semicolon and comma get a backslash, and a newline becomes the two characters \n,
    // as iCalendar TEXT values need; a tab is kept.
    if (c == '\\' || c == ';' || c == ',') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if ((u < 0x20 && c != '\t') || u == 0x7F) {
      continue;  // no TEXT form: CR of a CRLF, VT, FF, ESC, NUL...
    } else {
      out += c;
    }
  }
  return out;
}

// The first line may hold kIcalLineOctets bytes and each continuation one fewer, since it opens
// with a space; every break is CRLF followed by a space.
std::string ical_folded(std::string_view line) {
  std::string out;
  size_t room = kIcalLineOctets;
  while (line.size() > room) {
    // A fold inside a character moves back to its first byte (at most three
    // bytes: room is never below 74). Bytes that are no UTF-8 are cut where
    // they fall.
    size_t cut = utf8_char_start(line, room);
    // A start of 0 would cut nothing and loop forever, so the cut falls at room instead.
    if (cut == 0) cut = room;
    out.append(line.substr(0, cut));
    out += "\r\n ";
    line.remove_prefix(cut);
    room = kIcalLineOctets - 1;  // the space that opens the next line
  }
  out.append(line);
  return out;
}

std::string ical_event(const std::string& uid, const std::string& stamp, const std::string& title,
                       std::string_view start, std::string_view end) {
  // The title is escaped once and reused in the summary and both descriptions.
  const std::string summary = ical_text(title);
  const std::string lines[] = {"BEGIN:VEVENT",
                               "UID:" + uid,
                               "DTSTAMP:" + stamp,
                               "DTSTART:" + ical_local_time(start),
                               "DTEND:" + ical_local_time(end),
                               "SUMMARY:" + summary,
                               "DESCRIPTION:Qelo Ai " + summary,
                               "BEGIN:VALARM",
                               "ACTION:DISPLAY",
                               "DESCRIPTION:" + summary,
                               "TRIGGER:-PT" + std::to_string(kReminderMinutes) + "M",
                               "END:VALARM",
                               "END:VEVENT"};
  std::string out;
  for (const std::string& line : lines) {
    out += ical_folded(line);
    out += "\r\n";
  }
  return out;
}

// The time, process id and a per-process counter keep UIDs apart within one second and across
// processes. The part before "@" becomes the file name.
std::string new_event_uid() {
  static unsigned counter = 0;
  return "qelo-" + std::to_string(std::time(nullptr)) + "-" + std::to_string(::getpid()) + "-" +
         std::to_string(++counter) + "@qelo-mcp-servers";
}

std::string utc_stamp() {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  char out[32];
  std::strftime(out, sizeof out, "%Y%m%dT%H%M%SZ", &utc);
  return out;
}

std::string ical_calendar(const std::string& vevent) {
  return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Tarvik//qelo-mcp-servers//ZH\r\n" + vevent +
         "END:VCALENDAR\r\n";
}

std::string event_files_folder() { return app_cache_folder() + "/events"; }

std::string write_event_file(const std::string& name, const std::string& calendar) {
  const std::string folder = event_files_folder();
  std::string failed;
  // On failure the error names the part of the path that could not be made.
  if (int err = make_folder_path(folder, true, failed)) raise_errno(err, failed);
  const std::string path = folder + "/" + name + ".ics";
  // The calendar is written into a staged file that commit places at `path` only after the whole
  // write succeeded; a failed write raises before commit.
  StagedFile file(path, 0600);
  if (!write_all(file.fd(), calendar)) raise_errno(errno, path);
  if (int err = file.commit(path)) raise_errno(err, path);
  return path;
}

std::string open_in_calendar_program(const std::string& title, const std::string& start,
                                     const std::string& end, CallContext& context) {
  const Logger& log = control_log();
  const std::string uid = new_event_uid();
  const std::string path = write_event_file(
      uid.substr(0, uid.find('@')), ical_calendar(ical_event(uid, utc_stamp(), title, start, end)));
  log.debug("打开日程文件: " + path);
  ChildResult run;
  try {
    run = run_opener(path, context);
  } catch (...) {
    ::unlink(path.c_str());
    throw;
  }
  // The file is removed before either failure is raised; on success it stays for the calendar
  // program to read.
  if (run.timed_out || run.exit_code != 0) ::unlink(path.c_str());
  if (run.timed_out) fail_logged(ErrorKind::OperationFailed, "创建日程失败: 打开日历程序超时");
  if (run.exit_code != 0) {
    fail_logged(ErrorKind::OperationFailed,
                "创建日程失败: 打开日历程序失败。退出码: " + std::to_string(run.exit_code) +
                    " 错误信息: " + opener_complaint(run));
  }
  log.info("已用日历程序打开日程: " + title);
  return "已用日历程序打开日程：" + title;
}

}  // namespace qelo
