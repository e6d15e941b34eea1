#include "desktop/desktop_route.h"

#include <cstdlib>
#include <optional>
#include <string_view>

#include "core/ascii.h"
#include "desktop/desktop_bus.h"
#include "desktop/generation.h"
#include "platform/program_path.h"

namespace qelo::desktop {
namespace {

/// The registered desktop names ($XDG_CURRENT_DESKTOP) that the tools
/// know how to tell apart.
constexpr const char* kKnownDesktops[] = {
    "GNOME", "KDE",    "XFCE", "LXQt",          "LXDE", "MATE", "Cinnamon",   "Budgie", "Pantheon",
    "Unity", "Deepin", "DDE",  "Enlightenment", "ROX",  "TDE",  "X-Cinnamon", "COSMIC",
};

}  // namespace

std::string current_desktop() {
  const char* value = std::getenv("XDG_CURRENT_DESKTOP");
  std::string_view list = value ? value : "";
  while (!list.empty()) {
    size_t colon = list.find(':');
    std::string_view entry = list.substr(0, colon);
    for (const char* known : kKnownDesktops) {
      if (iequals(entry, known)) return known;
    }
    if (colon == std::string_view::npos) break;
    list.remove_prefix(colon + 1);
  }
  return "";
}

namespace {

/// Whether the K desktop's own service or program of `native` is there;
/// nullopt when the bus cannot be asked.
std::optional<bool> native_present(const NativeMark& native) {
  if (native.service_key.empty()) return find_program(native.program).has_value();
  const ServiceRecord* record = generation().find(native.service_key);
  if (!record) return true;  // the K way raises its own failure
  return desktop_bus().name_available(record->service, native.bus);
}

}  // namespace

Route choose_route(const NativeMark& native, std::initializer_list<Counterpart> counterparts) {
  if (generation().k_desktop) return Route::Native;
  std::optional<bool> present = native_present(native);
  if (present.value_or(false)) return Route::Native;
  const bool named = !current_desktop().empty();
  // A bus that cannot be asked leaves the K way's failure to say so, unless
  // a desktop we know is named: it offers neither way then.
  if (!present && !named) return Route::Native;
  for (const Counterpart& counterpart : counterparts) {
    if (counterpart.offered && counterpart.offered()) return counterpart.route;
  }
  return named ? Route::NotOffered : Route::Native;
}

std::string not_offered_text(const std::string& what) {
  return "当前桌面（" + current_desktop() + "）不提供" + what;
}

}  // namespace qelo::desktop
