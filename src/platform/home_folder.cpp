#include "platform/home_folder.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace qelo {

std::string home_folder() {
  const char* home = std::getenv("HOME");
  if (home && *home) return home;
  if (passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

std::string user_runtime_folder() { return "/run/user/" + std::to_string(::getuid()); }

std::string app_cache_folder() { return home_folder() + "/.cache/tarvik/qelo-ai-agent"; }

}  // namespace qelo
