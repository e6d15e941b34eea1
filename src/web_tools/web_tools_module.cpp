#include "web_tools/web_tools_module.h"

#include "core/args.h"
#include "web_tools/download.h"
#include "web_tools/operations.h"

namespace qelo {

std::vector<ToolEntry> web_tools() {
  return {
      {make_tool("web_search", "在网络上搜索内容", {{"query", "string", "搜索关键词", true}}),
       [](const Json& a, CallContext& c) { return _web_search(required_arg(a, "query"), c); },
       {"网络搜索", kReadsWeb}},
      {make_tool("fetch_web_content", "获取网页并提取其内容为markdown格式",
                 {{"url", "string", "要获取的网页URL", true}}),
       [](const Json& a, CallContext& c) { return _fetch_web_content(required_arg(a, "url"), c); },
       {"获取网页内容", kReadsWeb}},
      {make_tool("download_file", "从HTTP/HTTPS链接下载文件到指定目录",
                 {{"url", "string", "文件下载链接（必须以http://或https://开头）", true},
                  {"download_dir", "string", "下载目录（可选，默认为用户下载目录）", false}}),
       [](const Json& a, CallContext& c) {
         const Json& url = required_arg(a, "url");
         Json dir = optional_arg(a, "download_dir", nullptr);
         return _download_file(url, dir.is_null() ? std::nullopt : std::optional<Json>(dir), c);
       },
       {"下载文件", kAddsFromWeb}},
  };
}

}  // namespace qelo
