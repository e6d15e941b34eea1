#include "system_tools/xdg_open.h"

#include "core/unicode_space.h"

namespace qelo {

ChildResult run_opener(const std::string& target, CallContext& context) {
  return run_child({"xdg-open", target}, {.time_limit = kOpenerTimeLimit, .context = &context});
}

std::string opener_complaint(const ChildResult& run) {
  std::string_view why = trim_unicode_space(run.err);
  if (why.empty()) why = trim_unicode_space(run.out);
  return std::string(why);
}

}  // namespace qelo
