#include "system_tools/mailto.h"

#include "core/percent_escapes.h"

namespace qelo {

std::string mailto_encode(std::string_view value) {
  // Sub-delimiters, ":" and "@" may stand as they are in a mailto value.
  return percent_encoded(value, "!$'()*+,;:@");
}

std::string mailto_url(const MailFields& fields) {
  std::string url = "mailto:?";
  const std::pair<const char*, const std::string*> parts[] = {{"to=", &fields.to},
                                                              {"cc=", &fields.cc},
                                                              {"bcc=", &fields.bcc},
                                                              {"subject=", &fields.subject},
                                                              {"body=", &fields.body}};
  for (const auto& [key, value] : parts) {
    if (value->empty()) continue;
    url += key + mailto_encode(*value) + "&";
  }
  return url + "type=1";
}

}  // namespace qelo
