// The operations behind "web_search" and "fetch_web_content". They log
// under "web_service.services".
#pragma once

#include <string>

#include "core/call_context.h"
#include "core/json_fwd.h"

namespace qelo {

/// The providers of a web search, tried in this order.
inline constexpr const char* kSearchChain[] = {"baidu", "sogou", "bing"};
/// Hits asked of a provider, and the most pages fetched at once.
inline constexpr int kSearchMaxResults = 10;
inline constexpr size_t kParallelPages = 10;

/// Runs `query` (a JSON text) through the chain until a provider finds
/// hits, fetches every hit's page (at most kParallelPages at a time) and
/// answers with the compact JSON array of {"title", "url", "content"} in
/// hit order. An empty query fails with InvalidArgument "搜索关键词不能为空";
/// no hits anywhere with OperationFailed "搜索失败：无法找到相关结果"; any
/// other failure with OperationFailed "搜索失败: {e}". Sends progress as
/// providers are tried and pages arrive when the call carries a token.
std::string _web_search(const Json& query, CallContext& context);

/// The content of the page at `url` (a JSON text): Markdown, an HTML
/// summary, or "" when a fetched page has no main content. An empty URL
/// fails with InvalidArgument "URL不能为空"; a page that cannot be fetched
/// (refused, time-out, past the deadline, a scheme other than http or
/// https) and any other failure with OperationFailed "获取网页内容失败: {e}".
std::string _fetch_web_content(const Json& url, CallContext& context);

}  // namespace qelo
