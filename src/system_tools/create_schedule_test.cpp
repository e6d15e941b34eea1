/*
 * Runs _create_schedule against the fake bus of DesktopTest and checks what it sends and how it
 * fails. The success case expects one CALENDAR "invoke" with the event JSON. The failure cases
 * cover bad times, a title that is not text and a bus error, each with its error kind and message.
 */
#include <gtest/gtest.h>

#include "core/tool_error.h"
#include "system_tools/desktop_op_test.h"
#include "system_tools/operations.h"

namespace qelo {
namespace {

class CreateSchedule : public DesktopTest {};

TEST_F(CreateSchedule, ScheduleSendsOneInvokeWithTheEvent) {
  // An unpadded start and an end before the start both pass, and both texts go into the event
  // unchanged.
  EXPECT_EQ(_create_schedule({"2025-6-1T9:0:0", "2025-05-01T08:00:00", "周会"}, context),
            "成功创建日程：周会");
  ASSERT_EQ(bus.calls.size(), 1u);
  const auto& call = bus.calls[0];
  EXPECT_EQ(call.service_key, "CALENDAR");
  EXPECT_EQ(call.member, "invoke");
  EXPECT_EQ(call.bus, dbus::BusType::Session);
  EXPECT_EQ(call.args,
            (std::vector<Json>{
                "CREATE", R"({"Title": "\u5468\u4f1a", "Description": "Qelo Ai \u5468\u4f1a", )"
                          R"("AllDay": false, "Type": 1, "Start": "2025-6-1T9:0:0", )"
                          R"("End": "2025-05-01T08:00:00", "Remind": "15"})"}));
}

TEST_F(CreateSchedule, ScheduleFailures) {
  const auto bad_time = std::make_pair(ErrorKind::InvalidArgument,
                                       std::string("时间格式无效，请使用yyyy-MM-ddThh:mm:ss格式"));
  EXPECT_EQ(failure_of([&] { _create_schedule({"", "", ""}, context); }), bad_time);
  EXPECT_EQ(failure_of([&] {
              _create_schedule({"2025-06-01T09:00:00", "2025-06-01 10:00:00", "t"}, context);
            }),
            bad_time);
  // Time format errors stop before the bus, so no call is recorded.
  EXPECT_TRUE(bus.calls.empty());  // no service is called
  EXPECT_EQ(failure_of([&] {
              _create_schedule({1, "2025-06-01T10:00:00", "t"}, context);
            }),
            std::make_pair(ErrorKind::OperationFailed,
                           std::string("创建日程失败: start_time must be a string, not integer")));
  // After the bus is set to fail, the service's error is reported as the fixed "日历服务不可用" message.
  bus.fail("CALENDAR", "invoke", "org.freedesktop.DBus.Error.ServiceUnknown", "no calendar");
  EXPECT_EQ(
      failure_of([&] {
        _create_schedule({"2025-06-01T09:00:00", "2025-06-01T10:00:00", "t"}, context);
      }),
      std::make_pair(ErrorKind::OperationFailed, std::string("创建日程失败: 日历服务不可用")));
}

}  // namespace
}  // namespace qelo
