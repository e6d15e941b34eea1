#include "mcp/message_handler.h"

#include <algorithm>

#include "core/message_limit.h"
#include "core/tool_error.h"

namespace qelo::mcp {

const std::vector<std::string> kProtocolVersions = {"2024-11-05", "2025-03-26", "2025-06-18",
                                                    "2025-11-25"};
const char* const kStatelessProtocolVersion = "2026-07-28";

namespace {

const char* const kVersionKey = "io.modelcontextprotocol/protocolVersion";
const char* const kCapabilitiesKey = "io.modelcontextprotocol/clientCapabilities";
const char* const kServerInfoKey = "io.modelcontextprotocol/serverInfo";

// A protocol fault raised while answering; becomes a JSON-RPC error.
struct RpcError {
  int code;
  std::string message;
  std::optional<Json> data;
};

// Every revision we speak, newest first.
Json supported_versions() {
  Json all = Json::array();
  all.push_back(kStatelessProtocolVersion);
  for (auto it = kProtocolVersions.rbegin(); it != kProtocolVersions.rend(); ++it) {
    all.push_back(*it);
  }
  return all;
}

// Revisions before 2026-07-28 want an object at the root of an output
// schema and of structured content: a tool whose JSON is an array has it
// under this key there, as 2026-07-28 projects such tools to older clients.
const char* const kWrappedResultKey = "result";

bool is_object_schema(const Json& schema) {
  auto type = schema.find("type");
  return type != schema.end() && *type == "object";
}

Json output_schema_in(const Json& schema, bool stateless) {
  if (stateless || is_object_schema(schema)) return schema;
  Json properties = Json::object();
  properties[kWrappedResultKey] = schema;
  Json wrapped = Json::object();
  wrapped["type"] = "object";
  wrapped["properties"] = std::move(properties);
  wrapped["required"] = Json::array({kWrappedResultKey});
  return wrapped;
}

// A tool's record; its title and hints, where the tool has them, both in
// the places 2025-06-18 reads (title beside the name) and 2025-03-26 reads
// (annotations.title), so every revision's hosts find them.
Json tool_json(const ToolEntry& entry, bool stateless) {
  const Tool& tool = entry.tool;
  const ToolTraits& traits = entry.traits;
  Json t = Json::object();
  t["name"] = tool.name;
  if (traits.title) t["title"] = traits.title;
  t["description"] = tool.description;
  t["inputSchema"] = tool.input_schema;
  if (!traits.output_schema.is_null()) {
    t["outputSchema"] = output_schema_in(traits.output_schema, stateless);
  }
  if (traits.title) {
    Json hints = Json::object();
    hints["title"] = traits.title;
    hints["readOnlyHint"] = traits.hints.read_only;
    hints["destructiveHint"] = traits.hints.destructive;
    hints["idempotentHint"] = traits.hints.idempotent;
    hints["openWorldHint"] = traits.hints.open_world;
    t["annotations"] = std::move(hints);
  }
  return t;
}

}  // namespace

MessageHandler::MessageHandler(std::string name, std::string version, const ToolRegistry& tools,
                               std::string instructions)
    : tools_(tools), instructions_(std::move(instructions)), log_("mcp.server") {
  server_info_ = Json::object();
  server_info_["name"] = std::move(name);
  server_info_["version"] = std::move(version);
}

std::optional<std::string> MessageHandler::answer(const Envelope& message, const ToolRun& run,
                                                  size_t budget) {
  if (message.fault) return *message.fault;
  if (message.silent) return std::nullopt;

  const std::string& method = *message.method;
  const RequestId& id = message.request;
  static const Json kNoParams = Json::object();
  const Json& params = message.params ? *message.params : kNoParams;
  try {
    Era era = era_of(method, params);
    return dispatch(method, params, id, era, run, budget);
  } catch (const RpcError& e) {
    return error_line(id, e.code, e.message, e.data ? &*e.data : nullptr);
  }
}

MessageHandler::Era MessageHandler::era_of(const std::string& method, const Json& params) const {
  Era era;
  const Json* meta = nullptr;
  if (params.is_object()) {
    auto m = params.find("_meta");
    if (m != params.end() && m->is_object()) meta = &*m;
  }
  auto version = meta ? meta->find(kVersionKey) : Json::const_iterator();
  if (!meta || version == meta->end()) {
    // Discovery belongs to the stateless revision, with or without _meta.
    era.stateless = method == "server/discover";
    return era;
  }
  if (!version->is_string()) {
    throw RpcError{kInvalidParams,
                   std::string("Invalid params: _meta \"") + kVersionKey + "\" must be a string",
                   std::nullopt};
  }
  const std::string& asked = version->get_ref<const std::string&>();
  if (asked == kStatelessProtocolVersion) {
    auto caps = meta->find(kCapabilitiesKey);
    if (method != "server/discover" && (caps == meta->end() || !caps->is_object())) {
      throw RpcError{
          kInvalidParams,
          std::string("Invalid params: _meta \"") + kCapabilitiesKey + "\" must be an object",
          std::nullopt};
    }
    era.stateless = true;
    return era;
  }
  if (std::find(kProtocolVersions.begin(), kProtocolVersions.end(), asked) !=
      kProtocolVersions.end()) {
    era.stateless = method == "server/discover";
    return era;
  }
  Json data = Json::object();
  data["supported"] = supported_versions();
  data["requested"] = shown(asked);
  throw RpcError{kUnsupportedProtocolVersion, "Unsupported protocol version: " + shown(asked),
                 std::move(data)};
}

std::optional<std::string> MessageHandler::dispatch(const std::string& method, const Json& params,
                                                    const RequestId& id, Era era,
                                                    const ToolRun& run, size_t budget) {
  const bool known = method == "tools/list" || method == "tools/call" ||
                     method == "server/discover" ||
                     (!era.stateless && (method == "initialize" || method == "ping"));
  if (!known) throw RpcError{kMethodNotFound, "Method not found: " + shown(method), std::nullopt};
  if (!params.is_object() && !params.is_null()) {
    throw RpcError{kInvalidParams, "Invalid params: params must be an object", std::nullopt};
  }

  if (method == "ping") return result_line(id, "{}");

  if (method == "initialize") {
    std::string version = kProtocolVersions.back();
    if (params.is_object()) {
      auto v = params.find("protocolVersion");
      if (v != params.end() && v->is_string() &&
          std::find(kProtocolVersions.begin(), kProtocolVersions.end(),
                    v->get_ref<const std::string&>()) != kProtocolVersions.end()) {
        version = v->get<std::string>();
      }
    }
    Json tools = Json::object();
    tools["listChanged"] = false;
    Json caps = Json::object();
    caps["tools"] = std::move(tools);
    Json result = Json::object();
    result["protocolVersion"] = version;
    result["capabilities"] = std::move(caps);
    result["serverInfo"] = server_info_;
    if (!instructions_.empty()) result["instructions"] = instructions_;
    return json_result(id, std::move(result), era);
  }

  if (method == "server/discover") {
    Json caps = Json::object();
    caps["tools"] = Json::object();
    Json result = Json::object();
    result["supportedVersions"] = supported_versions();
    result["capabilities"] = std::move(caps);
    result["ttlMs"] = kCatalogueTtlMs;
    result["cacheScope"] = "private";
    if (!instructions_.empty()) result["instructions"] = instructions_;
    return json_result(id, std::move(result), era);
  }

  if (method == "tools/list") {
    Json tools = Json::array();
    for (const ToolEntry& entry : tools_.entries())
      tools.push_back(tool_json(entry, era.stateless));
    Json result = Json::object();
    result["tools"] = std::move(tools);
    if (era.stateless) {
      result["ttlMs"] = kCatalogueTtlMs;
      result["cacheScope"] = "private";
    }
    return json_result(id, std::move(result), era);
  }

  return call_tool(params, id, era, run, budget);
}

std::optional<std::string> MessageHandler::call_tool(const Json& params, const RequestId& id,
                                                     Era era, const ToolRun& run, size_t budget) {
  auto name = params.is_object() ? params.find("name") : params.end();
  if (!params.is_object() || name == params.end() || !name->is_string()) {
    throw RpcError{kInvalidParams, "Invalid params: tools/call needs a string \"name\"",
                   std::nullopt};
  }
  static const Json kNoArguments = Json::object();
  const Json* arguments = &kNoArguments;
  if (auto a = params.find("arguments"); a != params.end() && !a->is_null()) {
    if (!a->is_object()) {
      throw RpcError{kInvalidParams, "Invalid params: \"arguments\" must be an object",
                     std::nullopt};
    }
    arguments = &*a;
  }
  const std::string& tool = name->get_ref<const std::string&>();
  const ToolEntry* entry = tools_.find(tool);

  std::optional<Json> progress_token;
  if (auto meta = params.find("_meta"); meta != params.end() && meta->is_object()) {
    auto token = meta->find("progressToken");
    if (token != meta->end() &&
        (token->is_string() || token->is_number_integer() || token->is_number_unsigned())) {
      progress_token = *token;
    }
  }
  auto withdrawn = [&run] { return run.withdrawn && run.withdrawn->load(); };
  if (withdrawn()) return std::nullopt;
  CallContext context(
      id.value, std::move(progress_token),
      [&run](const Json& progress) {
        if (run.notify) run.notify(notification_line("notifications/progress", progress));
      },
      run.cancel);

  ToolText answer("");
  bool is_error = false;
  try {
    answer = tools_.call_tool(tool, entry, *arguments, context);
  } catch (const CallCancelled&) {
    return std::nullopt;
  } catch (const ToolError& e) {
    // The registry wraps every other failure of a tool into a ToolError;
    // only std::bad_alloc passes it, for the session to answer.
    answer = ToolText(e.what());
    is_error = true;
  }
  context.close();
  if (withdrawn()) return std::nullopt;

  // A tool with an output schema answers with its text and the same value
  // as structured content, both written by the tool. The two go together
  // or not at all: clients refuse a result that lacks the structured
  // content its schema promises, so where both do not fit the call fails
  // as too large, like a text that alone does not fit.
  const std::string* structured = nullptr;
  if (!is_error && entry && !entry->traits.output_schema.is_null()) {
    if (answer.structured.empty()) {
      log_.error("工具 " + tool + " 没有给出结构化结果");
    } else {
      structured = &answer.structured;
    }
  }
  std::string line = tool_result_line(id, answer.text, is_error, era, structured);
  if (line.size() > budget) {
    size_t size = line.size() + 1;
    line.clear();
    line.shrink_to_fit();
    log_.error("工具 " + tool + " 的结果过大: " + std::to_string(size) + " 字节");
    line = tool_result_line(id, too_large_text("结果", size, max_message_bytes(), SizeIs::Encoded),
                            true, era);
  }
  return line;
}

std::string MessageHandler::json_result(const RequestId& id, Json result, Era era) const {
  if (era.stateless) {
    result["resultType"] = "complete";
    Json meta = Json::object();
    meta[kServerInfoKey] = server_info_;
    result["_meta"] = std::move(meta);
  }
  return result_line(id, to_json_text(result));
}

std::string MessageHandler::tool_result_line(const RequestId& id, std::string_view text,
                                             bool is_error, Era era,
                                             const std::string* structured) const {
  // Written in place, so the tool's text is escaped once and copied once.
  std::string line = result_line_start(id);
  line.reserve(line.size() + text.size() + text.size() / 4 + (structured ? structured->size() : 0) +
               200);
  line += "{\"content\": [{\"type\": \"text\", \"text\": ";
  append_json_string(line, text, JsonChars::AsIs);
  line += "}]";
  if (structured) {
    // Revisions before 2026-07-28 want an object: any other value stands
    // under kWrappedResultKey there.
    const bool wrap = !era.stateless && structured->front() != '{';
    line += ", \"structuredContent\": ";
    if (wrap) {
      line += "{";
      append_json_string(line, kWrappedResultKey, JsonChars::AsIs);
      line += ": ";
    }
    line += *structured;
    if (wrap) line += '}';
  }
  if (is_error) line += ", \"isError\": true";
  if (era.stateless) {
    line += ", \"resultType\": \"complete\", \"_meta\": {";
    append_json_string(line, kServerInfoKey, JsonChars::AsIs);
    line += ": ";
    line += to_json_text(server_info_);
    line += '}';
  }
  line += "}}";
  return line;
}

}  // namespace qelo::mcp
