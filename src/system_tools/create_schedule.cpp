// create_schedule: an event in the desktop's calendar (the K desktop's
// calendar service, else the calendar data service:
// counterparts/calendar_service.h, else an event file for the user's
// calendar program: counterparts/ics_event.h).
#include "core/args.h"
#include "core/operation.h"
#include "desktop/desktop_bus.h"
#include "desktop/desktop_route.h"
#include "platform/program_path.h"
#include "system_tools/control_log.h"
#include "system_tools/counterparts/calendar_service.h"
#include "system_tools/counterparts/ics_event.h"
#include "system_tools/operations.h"
#include "system_tools/schedule_event.h"

namespace qelo {

using desktop::Route;

std::string _create_schedule(const ScheduleRecord& schedule, CallContext& context) {
  const Logger& log = control_log();
  // Both InvalidArgument and OperationFailed are raised below, and the two texts match the failure
  // messages seen in the tests.
  const FailureRules rules{{ErrorKind::InvalidArgument, ErrorKind::OperationFailed},
                           std::nullopt,
                           {"创建日程时发生错误", "创建日程失败"}};
  return guarded(log, rules, [&] {
    const Json record{{"start_time", schedule.start_time},
                      {"end_time", schedule.end_time},
                      {"title", schedule.title}};
    log.info("尝试创建日程: " + to_json_text(record));
    // A value that is not a string fails here, before any check of its format. The test gives
    // start_time 1 and expects "start_time must be a string, not integer".
    const std::string& start = expect_text(schedule.start_time, "start_time");
    const std::string& end = expect_text(schedule.end_time, "end_time");

    log.debug("验证时间格式");
    // The end is checked only when the start passes, so the log names the first bad time. Start
    // and end are never compared, so an end before the start is accepted.
    std::optional<std::string> bad = time_text_error(start);
    if (!bad) bad = time_text_error(end);
    if (bad) {
      fail_logged(ErrorKind::InvalidArgument, "时间格式无效，请使用yyyy-MM-ddThh:mm:ss格式",
                  "时间格式无效: " + *bad);
    }
    log.debug("时间格式验证成功: " + start + " - " + end);

    const std::string& title = expect_text(schedule.title, "title");
    const std::string event = calendar_event_json(title, start, end);
    log.debug("准备的日程数据: " + event);
    log.debug("调用日历服务创建日程");
    // The native CALENDAR service mark is weighed against two fallbacks in order: the calendar
    // data service, then an event file. The event file is an option only when xdg-open is found.
    const Route route = desktop::choose_route(
        desktop::NativeMark::service("CALENDAR"),
        {{Route::CalendarService, calendar_service_present},
         {Route::EventFile, [] { return find_program("xdg-open").has_value(); }}});
    if (route == Route::NotOffered) fail_not_offered(rules, "日历服务");
    // The event-file route returns at once and skips the bus calls and the success log below.
    if (route == Route::EventFile) return open_in_calendar_program(title, start, end, context);
    // Any exception from either call becomes OperationFailed with a fixed message; the exception's
    // own text goes only to the log.
    try {
      if (route == Route::CalendarService) {
        create_calendar_event(ical_event(new_event_uid(), utc_stamp(), title, start, end));
      } else {
        // The remaining route sends the JSON event prepared above, with "CREATE" as the first
        // argument.
        desktop::desktop_bus().send("CALENDAR", "invoke", {"CREATE", event});
      }
    } catch (const std::exception& e) {
      fail_logged(ErrorKind::OperationFailed, "创建日程失败: 日历服务不可用",
                  std::string("调用日历服务失败: ") + e.what());
    }
    log.info("成功创建日程: " + title);
    return "成功创建日程：" + title;
  });
}

}  // namespace qelo
