#include "core/args.h"

#include <stdexcept>

#include "core/json_text.h"
#include "core/tool_error.h"

namespace qelo {

const Json& required_arg(const Json& args, const char* key) {
  if (args.is_object()) {
    auto it = args.find(key);
    if (it != args.end()) return *it;
  }
  throw Unexpected(std::string("'") + key + "'");
}

Json optional_arg(const Json& args, const char* key, Json fallback) {
  if (args.is_object()) {
    auto it = args.find(key);
    if (it != args.end()) return *it;
  }
  return fallback;
}

const std::string& expect_text(const Json& value, const char* what) {
  if (!value.is_string()) {
    throw TypeMismatch(std::string(what) + " must be a string, not " + json_type_name(value));
  }
  return value.get_ref<const std::string&>();
}

bool expect_bool(const Json& value, const char* what) {
  if (!value.is_boolean()) {
    throw TypeMismatch(std::string(what) + " must be a boolean, not " + json_type_name(value));
  }
  return value.get<bool>();
}

const std::string& expect_path(const Json& value, const char* what) {
  const std::string& text = expect_text(value, what);
  if (text.find('\0') != std::string::npos) throw std::invalid_argument("embedded null byte");
  return text;
}

}  // namespace qelo
