// Fixtures for the tests of the desktop operations: a recording bus in place
// of D-Bus, a chosen desktop generation, the outcome of a call as a value,
// and for the operations that run programs a temp folder with small fake
// programs (wex-dconfig, wex-am, xdg-open) put first on PATH.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "core/call_context.h"
#include "core/tool_error.h"
#include "desktop/generation.h"
#include "desktop/recording_desktop_bus.h"
#include "platform/test_folder.h"

namespace qelo {

/// What an operation gave: its text, or the kind and message of its failure.
struct Outcome {
  bool ok = false;
  ErrorKind kind = ErrorKind::Unexpected;
  std::string text;

  static Outcome success(std::string text) {
    return {true, ErrorKind::Unexpected, std::move(text)};
  }
  static Outcome failure(ErrorKind kind, std::string text) {
    return {false, kind, std::move(text)};
  }
  bool operator==(const Outcome&) const = default;
};

inline void PrintTo(const Outcome& o, std::ostream* os) {
  *os << (o.ok ? "ok " : std::string("failed ") + kind_name(o.kind) + " ") << '"' << o.text << '"';
}

/// The kind and message of the ToolError that `run` raises; Unexpected
/// "no failure" when it raises none.
inline std::pair<ErrorKind, std::string> failure_of(const std::function<void()>& run) {
  try {
    run();
  } catch (const ToolError& e) {
    return {e.kind(), e.message()};
  }
  return {ErrorKind::Unexpected, "no failure"};
}

/// The desktop side of both fixtures: the recording bus and the generation,
/// which is put back as it was when the test ends.
class DesktopCalls {
 protected:
  // The operations go the K way here whatever desktop the tests run on:
  // no desktop is named while a test runs.
  DesktopCalls() : saved_(desktop::generation()) {
    if (const char* named = std::getenv("XDG_CURRENT_DESKTOP")) saved_desktop_ = named;
    ::unsetenv("XDG_CURRENT_DESKTOP");
  }
  ~DesktopCalls() {
    desktop::set_generation_for_test(saved_);
    if (saved_desktop_) ::setenv("XDG_CURRENT_DESKTOP", saved_desktop_->c_str(), 1);
  }

  void use_version(const std::string& version) {
    desktop::set_generation_for_test(desktop::make_generation(version));
  }

  /// Runs `op` with an in-process call context.
  template <class Op>
  Outcome run(Op&& op) {
    CallContext context;
    try {
      return Outcome::success(op(context));
    } catch (const ToolError& e) {
      return Outcome::failure(e.kind(), e.what());
    }
  }

  /// The call log, one line per call: kind, signature when explicit, the
  /// service key and member, and the arguments as compact JSON, which shows
  /// their types (true, 7, 12.0, "s"):
  ///   send APPEARANCE.Set ["gtk", "tarvik-dark"]
  ///   send_with_signature(s) CTR_CENTER.ShowPage ["device/bluetooth"]
  std::vector<std::string> calls() const {
    std::vector<std::string> lines;
    for (const auto& call : bus.calls) {
      std::string line = call.kind;
      if (!call.signature.empty()) line.append("(").append(call.signature).append(")");
      line.append(" ").append(call.service_key).append(".").append(call.member);
      if (call.bus == dbus::BusType::System) line.append(" [system bus]");
      if (!call.args.empty()) line.append(" ").append(to_json_text(Json(call.args)));
      lines.push_back(line);
    }
    return lines;
  }

  desktop::RecordingDesktopBus bus;

 private:
  desktop::Generation saved_;
  std::optional<std::string> saved_desktop_;
};

/// For the operations that only speak D-Bus.
class DesktopOpTest : public ::testing::Test, protected DesktopCalls {};

/// For the operations that run programs or write files: a temp folder whose
/// bin/ comes first on PATH, and generation 34 unless a test picks another.
class DesktopTest : public TestFolder, protected DesktopCalls {
 protected:
  void SetUp() override {
    TestFolder::SetUp();
    const char* path = std::getenv("PATH");
    saved_path_ = path ? path : "/usr/bin:/bin";
    ::mkdir(at("bin").c_str(), 0755);
    ::setenv("PATH", (at("bin") + ":" + saved_path_).c_str(), 1);
    use_version("34");
  }
  void TearDown() override {
    ::setenv("PATH", saved_path_.c_str(), 1);
    TestFolder::TearDown();
  }

  /// Installs the shell script `body` as the program `name` in bin/.
  void fake_program(const std::string& name, const std::string& body) {
    const std::string file = at("bin/" + name);
    std::ofstream(file) << "#!/bin/sh\n" << body << "\n";
    ::chmod(file.c_str(), 0755);
  }

  /// The text of the file `rel` in the folder ("" when absent).
  std::string read(const std::string& rel) const {
    std::ifstream f(at(rel));
    return std::string(std::istreambuf_iterator<char>(f), {});
  }

  CallContext context;

 private:
  std::string saved_path_;
};

}  // namespace qelo
