// The operation behind "download_file": one file over HTTP(S) into a
// folder, under a free name taken from the URL, streamed to disk.
#pragma once

#include <optional>
#include <string>

#include "core/call_context.h"
#include "core/json_fwd.h"

namespace qelo {

/// Piece size of the write and the step of the progress log line.
inline constexpr size_t kDownloadPiece = 8192;
inline constexpr unsigned long long kDownloadLogStep = 10ull * 1024 * 1024;
/// Bytes between two progress notifications.
inline constexpr unsigned long long kDownloadProgressStep = 1024 * 1024;
/// A download has no overall deadline, but one slower than this many bytes
/// a second for the download time-out in a row (QELO_DOWNLOAD_TIMEOUT,
/// 30 s by default) fails like a broken transfer.
inline constexpr long kDownloadMinBytesPerSecond = 1024;

/// Downloads `url` (a JSON text) into `download_dir` (a JSON text; absent
/// means "Downloads" in the home folder) and returns
/// "文件已成功下载到: {file_path}". The name comes from the URL as passed
/// (never from redirects or headers) and is made free in the folder: a name
/// held by any entry, a dangling link included, is passed over. The body is
/// written to a file without a name in the folder (platform/staged_file.h)
/// and named only once complete, never over an existing entry (a name taken
/// meanwhile moves on to the next number), so nothing that exists is ever
/// written and no partial file is ever left under a name.
/// A URL or a folder that holds a control character (a NUL would cut it
/// short) is refused with InvalidArgument "下载文件失败: {why}" or
/// "创建下载目录失败: {why}" before anything is created or fetched.
/// Fails with InvalidArgument (scheme, URL syntax, announced length) or
/// OperationFailed (folder, request, writing); a failure or a cancelled call
/// (CallCancelled) leaves nothing. A body that ends before its announced
/// length is a failed transfer. Sends progress by bytes when the call
/// carries a progress token.
std::string _download_file(const Json& url, const std::optional<Json>& download_dir,
                           CallContext& context);

}  // namespace qelo
