#include "core/operation.h"

#include <gtest/gtest.h>

#include <new>

#include "core/args.h"
#include "core/call_context.h"

namespace qelo {
namespace {

const Logger kLog("test");

FailureRules copy_rules() {
  return FailureRules{{ErrorKind::NotFound, ErrorKind::AlreadyExists},
                      WrapText{"权限不足 a -> b", "权限不足，无法复制文件"},
                      WrapText{"复制文件失败 a -> b", "复制文件失败"}};
}

template <class E>
std::pair<ErrorKind, std::string> outcome(E error) {
  try {
    guarded(kLog, copy_rules(), [&]() -> int { throw error; });
  } catch (const ToolError& e) {
    return {e.kind(), e.what()};
  }
  return {ErrorKind::Unexpected, "no failure"};
}

TEST(Guarded, PassesNamedKindsAndWrapsTheRest) {
  EXPECT_EQ(outcome(NotFound("gone")), std::make_pair(ErrorKind::NotFound, std::string("gone")));
  EXPECT_EQ(outcome(AlreadyExists("x")),
            std::make_pair(ErrorKind::AlreadyExists, std::string("x")));
  EXPECT_EQ(
      outcome(PermissionDenied("[Errno 13] Permission denied: 'a'")),
      std::make_pair(ErrorKind::PermissionDenied,
                     std::string("权限不足，无法复制文件: [Errno 13] Permission denied: 'a'")));
  EXPECT_EQ(outcome(NotADirectory("nd")),
            std::make_pair(ErrorKind::OperationFailed, std::string("复制文件失败: nd")));
  EXPECT_EQ(outcome(std::runtime_error("boom")),
            std::make_pair(ErrorKind::OperationFailed, std::string("复制文件失败: boom")));
  EXPECT_EQ(outcome(TypeMismatch("t")),
            std::make_pair(ErrorKind::OperationFailed, std::string("复制文件失败: t")));
}

TEST(Guarded, LetsACancelledCallPass) {
  EXPECT_THROW(guarded(kLog, copy_rules(), []() -> int { throw CallCancelled(); }), CallCancelled);
}

TEST(Guarded, ReturnsTheBodyResult) {
  EXPECT_EQ(guarded(kLog, copy_rules(), [] { return std::string("ok"); }), "ok");
}

TEST(Args, RequiredOptionalAndTypes) {
  Json args = Json::parse(R"({"a":"x","n":3})");
  EXPECT_EQ(required_arg(args, "a"), "x");
  try {
    required_arg(args, "missing");
    FAIL();
  } catch (const Unexpected& e) {
    EXPECT_STREQ(e.what(), "'missing'");
  }
  EXPECT_EQ(optional_arg(args, "r", false), false);
  EXPECT_EQ(expect_text(args["a"], "a"), "x");
  EXPECT_THROW(expect_text(args["n"], "n"), TypeMismatch);
  EXPECT_THROW(expect_bool(args["a"], "a"), TypeMismatch);
}

}  // namespace
}  // namespace qelo

namespace qelo {

TEST(Guarded, CancellationAndOutOfMemoryPassUnchanged) {
  const Logger log("test");
  const FailureRules rules{{}, std::nullopt, WrapText{"失败", "失败"}};
  EXPECT_THROW(guarded(log, rules, []() -> int { throw CallCancelled(); }), CallCancelled);
  EXPECT_THROW(guarded(log, rules, []() -> int { throw std::bad_alloc(); }), std::bad_alloc);
}

}  // namespace qelo
