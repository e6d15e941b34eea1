// Small rules on path texts shared by the file operations.
//
// These work on the text alone: nothing here touches the file system, and
// no "~" or variable expansion ever happens. Paths are byte strings in
// UTF-8; "/" is the only separator.
#pragma once

#include <string>
#include <string_view>

namespace qelo {

/// The text after the last "/" of `path`; the whole path when it holds no
/// "/", the empty text when it ends with "/". ("a/b.txt" -> "b.txt")
std::string_view last_component(std::string_view path);

/// The extension of `path`'s last component, lower-cased and without the
/// dot: the characters after its last ".". Empty when the component holds
/// no ".", when every character before its last "." is itself a "."
/// (".bashrc", "..txt"), and when the "." is its last character ("notes.").
/// Dots in folder names never count ("a.b/c" has none).
/// ("报告.TXT" -> "txt", "archive.tar.gz" -> "gz", ".a.txt" -> "txt")
std::string path_extension(std::string_view path);

/// The suffix of an entry name as kept by a batch rename: from its last "."
/// to the end, dot included, case unchanged. Empty when the name holds no
/// "." or every character before its last "." is a "."; a name ending in
/// "." keeps the lone ".". ("A.JPG" -> ".JPG", "x." -> ".", ".bashrc" -> "")
std::string_view name_suffix(std::string_view name);

/// The new name a batch rename gives the file `old_name` at `position`
/// (from 1) of `count` files: "{stem}{suffix}" for a lone file, else
/// "{stem}_{position}{suffix}", the suffix being name_suffix(old_name).
std::string batch_name(std::string_view stem, std::string_view old_name, size_t position,
                       size_t count);

/// `folder` and `name` joined by the ordinary path-join rule: a `name` that
/// begins with "/" replaces `folder`; otherwise one "/" is put between them
/// unless `folder` is empty or already ends with "/". Nothing is normalised.
std::string path_join(std::string_view folder, std::string_view name);

/// The path that renaming `old_path` to `new_name` gives, in normal form:
/// the parent folder of `old_path` (its path without the last component,
/// trailing "/" ignored) joined with `new_name` as by path_join, written
/// with components separated by single "/", without "." components and
/// without a trailing "/". ".." is kept as written. An empty relative
/// result is "."; a result that is only the root is "/".
/// ("/data/a.txt", "b.txt" -> "/data/b.txt"; "a.txt", "b" -> "b")
std::string renamed_path(std::string_view old_path, std::string_view new_name);

/// Lower-cases `text` (UTF-8) by the Unicode simple case mapping, one code
/// point for one. Bytes that are not UTF-8 stay as they are.
std::string lower_text(std::string_view text);

}  // namespace qelo
