/*
 * Builds an iCalendar document around one event and writes it as "{name}.ics" in the cache's
 * events folder, made on demand, through a staged file so that it appears whole or not at all.
 */
#include "system_tools/calendar_file.h"

#include "core/write_all.h"
#include "platform/fs.h"
#include "platform/home_folder.h"
#include "platform/staged_file.h"
#include "platform/sys_error.h"

namespace qelo {

std::string event_files_folder() { return app_cache_folder() + "/events"; }

std::string ical_calendar(const std::string& vevent) {
  return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Tarvik//qelo-mcp-servers//ZH\r\n" + vevent +
         "END:VCALENDAR\r\n";
}

std::string write_event_file(const std::string& name, const std::string& calendar) {
  const std::string folder = event_files_folder();
  std::string failed;
  // make_folder_path reports in `failed` which folder could not be made, so the error names that
  // folder rather than the final one.
  if (int err = make_folder_path(folder, true, failed)) raise_errno(err, failed);
  const std::string path = folder + "/" + name + ".ics";
  // The staged file is private (0600) and becomes visible at `path` only when commit succeeds.
  StagedFile file(path, 0600);
  if (!write_all(file.fd(), calendar)) raise_errno(errno, path);
  if (int err = file.commit(path)) raise_errno(err, path);
  return path;
}

}  // namespace qelo
