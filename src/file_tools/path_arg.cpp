/*
 * Takes a path argument's text through expect_text, which checks its type, then refuses any NUL
 * byte.
 */
#include "file_tools/path_arg.h"

#include <stdexcept>

#include "core/args.h"

namespace qelo {

const std::string& expect_path(const Json& value, const char* what) {
  const std::string& text = expect_text(value, what);
  if (text.find('\0') != std::string::npos) throw std::invalid_argument("embedded null byte");
  return text;
}

}  // namespace qelo
