// The least an MCP server over stdio can do: read newline-delimited JSON-RPC
// messages, parse each with nlohmann::json, answer initialize, tools/list
// (an empty catalogue) and any other request with {}, until input ends.
// The start-up benchmark times it as the floor for our own server.
//
// Built with -DFLOOR_LINK_LIBS it also references libcurl and poppler-cpp,
// so the loader maps both (and everything they pull in) at start, as it
// will for our server once it links them.
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#ifdef FLOOR_LINK_LIBS
#include <curl/curl.h>
#include <poppler-version.h>

// Kept by the compiler (used) and so by the linker, even with --as-needed.
[[gnu::used]] static const void* const kLinked[] = {
    reinterpret_cast<const void*>(&curl_version),
    reinterpret_cast<const void*>(&poppler::version_string),
};
#endif

int main() {
  std::ios::sync_with_stdio(false);
  std::string line;
  while (std::getline(std::cin, line)) {
    auto message = nlohmann::json::parse(line, nullptr, false);
    if (message.is_discarded() || !message.is_object() || !message.contains("id")) continue;
    nlohmann::json result = nlohmann::json::object();
    const std::string method = message.value("method", "");
    if (method == "initialize") {
      const auto params = message.value("params", nlohmann::json::object());
      result = {{"protocolVersion", params.value("protocolVersion", "2025-11-25")},
                {"capabilities", {{"tools", {{"listChanged", false}}}}},
                {"serverInfo", {{"name", "floor"}, {"version", "1"}}}};
    } else if (method == "tools/list") {
      result = {{"tools", nlohmann::json::array()}};
    }
    nlohmann::json answer = {{"jsonrpc", "2.0"}, {"id", message["id"]}, {"result", result}};
    std::cout << answer.dump() << '\n' << std::flush;
  }
}
