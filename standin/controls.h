// The test controls of the stand-in: per object and member, a scripted
// reply, a named D-Bus error or silence (the caller waits until its own
// time-out), plus the log of every call the services received.
//
// Members are named as tests think of them: a method ("SwitchMode"), a
// property for both reading and writing ("FontSize"), one direction of a
// property ("Get:FontSize", "Set:FontSize"), "GetAll", "Introspect", or
// "*" for every member but Introspect. Objects are named by their key
// ("DISPLAY") or bus name (see Contract::targets). Not thread-safe.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json_text.h"
#include "dbus/typed_value.h"

namespace qelo::standin {

struct Override {
  enum class Kind { Reply, Fail, Hang };
  Kind kind = Kind::Reply;
  std::vector<dbus::TypedValue> values;  ///< Reply: the output values
  std::string error_name;                ///< Fail
  std::string text;                      ///< Fail
};

class Controls {
 public:
  void set(const std::string& object_key, const std::string& member, Override o);
  /// Drops the override of `member` ("*": all of the object's) of
  /// `object_key` ("*": every object's).
  void clear(std::string_view object_key, std::string_view member);
  /// The first override found for `object_key` under `names`, tried in
  /// order, then under "*" (unless `names` is {"Introspect"}); nullptr when
  /// none.
  const Override* find(const std::string& object_key, const std::vector<std::string>& names) const;

  /// Appends one entry of the call log.
  void record(Json entry) { log_.push_back(std::move(entry)); }
  /// The call log as a JSON array, oldest first.
  Json log() const;
  void clear_log() { log_.clear(); }

 private:
  std::map<std::pair<std::string, std::string>, Override> overrides_;
  std::vector<Json> log_;
};

}  // namespace qelo::standin
