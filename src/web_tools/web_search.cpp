#include <optional>
#include <vector>

#include "core/args.h"
#include "core/failure_trace.h"
#include "core/operation.h"
#include "web_tools/operations.h"
#include "web_tools/page_content.h"
#include "web_tools/search_front.h"
#include "web_tools/web_log.h"
#include "web_tools/web_settings.h"

namespace qelo {
namespace {

/// Progress of one search: a step per provider tried and per page fetched;
/// the total is known once the hits are.
class SearchProgress {
 public:
  explicit SearchProgress(CallContext& context) : context_(context) {}

  void provider(const char* name) {
    ++done_;
    context_.report_progress(done_, std::nullopt, std::string("正在使用 ") + name + " 搜索");
  }
  void hits(size_t count) { total_ = done_ + static_cast<double>(count); }
  void page(size_t fetched, size_t count) {
    ++done_;
    context_.report_progress(done_, total_,
                             "已获取网页 " + std::to_string(fetched) + "/" + std::to_string(count));
  }

 private:
  CallContext& context_;
  double done_ = 0;
  std::optional<double> total_;
};

/// The first provider of the chain that finds hits; nothing when none does.
std::optional<SearchResponse> run_chain(const std::string& query, SearchProgress& progress,
                                        CallContext& context) {
  TraceFrame frame("run_chain");
  for (const char* provider : kSearchChain) {
    progress.provider(provider);
    try {
      SearchConfig config{provider, kSearchMaxResults, web_timeout_seconds()};
      WebSearch front(config, &context);
      SearchResponse response = front.search(query);
      if (!response.results.empty()) {
        services_log().info("搜索成功，找到 " + std::to_string(response.results.size()) +
                            " 个结果");
        return response;
      }
    } catch (const CallCancelled&) {
      throw;
    } catch (...) {
      services_log().warning("搜索失败: " + current_exception_message());
    }
  }
  return std::nullopt;
}

/// The content of every hit's page, in hit order; "" where a page cannot
/// be fetched. Pages are fetched together, at most kParallelPages at once.
std::vector<std::string> fetch_pages(const std::vector<SearchResult>& hits,
                                     SearchProgress& progress, CallContext& context) {
  TraceFrame frame("fetch_pages");
  std::vector<http::Request> requests;
  requests.reserve(hits.size());
  for (const SearchResult& hit : hits) {
    services_log().debug("获取网页内容: " + hit.url);
    requests.push_back(page_request(hit.url));
  }
  std::vector<std::string> contents(hits.size());
  size_t fetched = 0;
  http::get_all(
      requests, kParallelPages,
      [&](size_t index, http::Outcome&& outcome) {
        if (outcome.response) contents[index] = read_page(*outcome.response, &context).content;
        progress.page(++fetched, hits.size());
      },
      &context);
  return contents;
}

}  // namespace

std::string _web_search(const Json& query_value, CallContext& context) {
  if (query_value.is_null() ||
      (query_value.is_string() && query_value.get_ref<const std::string&>().empty())) {
    services_log().error("搜索关键词为空");
    throw InvalidArgument("搜索关键词不能为空");
  }
  static const FailureRules rules{{ErrorKind::InvalidArgument, ErrorKind::OperationFailed},
                                  std::nullopt,
                                  {"搜索过程中发生未知错误", "搜索失败", true, true}};
  return guarded(services_log(), rules, [&] {
    TraceFrame frame("_web_search");
    const std::string& query = expect_text(query_value, "query");
    services_log().info("开始搜索: " + query);
    SearchProgress progress(context);
    std::optional<SearchResponse> found = run_chain(query, progress, context);
    if (!found) {
      services_log().error("无法找到结果");
      throw OperationFailed("搜索失败：无法找到相关结果");
    }
    const std::vector<SearchResult>& hits = found->results;
    progress.hits(hits.size());
    std::vector<std::string> contents = fetch_pages(hits, progress, context);
    Json answer = Json::array();
    for (size_t i = 0; i < hits.size(); ++i) {
      Json item = Json::object();
      item["title"] = hits[i].title;
      item["url"] = hits[i].url;
      item["content"] = std::move(contents[i]);
      answer.push_back(std::move(item));
    }
    services_log().info("搜索完成，返回 " + std::to_string(answer.size()) + " 个结果");
    return to_json_text(answer);
  });
}

}  // namespace qelo
