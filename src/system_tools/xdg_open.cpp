#include "system_tools/xdg_open.h"

#include "core/unicode_space.h"
#include "platform/path_operand.h"

namespace qelo {

ChildResult run_opener(const std::string& target, CallContext& context) {
  // The opener takes no "--"; an address never begins with "-", a file
  // path that does goes as "./-...".
  return run_child({"xdg-open", path_operand(target)},
                   {.time_limit = kOpenerTimeLimit, .context = &context});
}

std::string opener_complaint(const ChildResult& run) {
  std::string_view why = trim_unicode_space(run.err);
  if (why.empty()) why = trim_unicode_space(run.out);
  return std::string(why);
}

}  // namespace qelo
