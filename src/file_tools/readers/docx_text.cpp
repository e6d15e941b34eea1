#include "file_tools/readers/docx_text.h"

#include <vector>

#include "file_tools/readers/ooxml_package.h"
#include "file_tools/readers/reader_control.h"
#include "file_tools/readers/reader_error.h"
#include "file_tools/readers/xml_scan.h"

namespace qelo {
namespace {

/// Elements inside a paragraph (or nested in one another) whose runs are
/// part of the visible text.
bool is_run_container(std::string_view name) {
  return name == "hyperlink" || name == "ins" || name == "smartTag" || name == "fldSimple" ||
         name == "customXml" || name == "sdt" || name == "sdtContent" || name == "moveTo" ||
         name == "dir" || name == "bdo";
}

/// What an open element is to the walk. The main part can be tens of
/// megabytes, so it is scanned once rather than built into a tree.
enum class Role { Other, Document, Body, Paragraph, Container, Run, Text };

Role role_of(Role parent, std::string_view name, size_t depth) {
  switch (parent) {
    case Role::Document: return name == "body" ? Role::Body : Role::Other;
    case Role::Body: return name == "p" ? Role::Paragraph : Role::Other;
    case Role::Paragraph:
    case Role::Container:
      if (name == "r") return Role::Run;
      return is_run_container(name) ? Role::Container : Role::Other;
    case Role::Run: return name == "t" ? Role::Text : Role::Other;
    case Role::Other: return depth == 0 && name == "document" ? Role::Document : Role::Other;
    case Role::Text: return Role::Other;
  }
  return Role::Other;
}

}  // namespace

size_t docx_text(std::string_view data, std::string& out) {
  ZipPackage package(data);
  std::string main = main_document_part(package);
  ZipEntry entry = package.open(main);
  XmlScanner xml(entry, main);

  size_t paragraphs = 0;
  out.reserve(out.size() + entry.declared_size() / 4);
  struct Open {
    std::string name;  // copied: the scanner's views end at its next token
    Role role;
  };
  std::vector<Open> open;
  bool seen_root = false;
  size_t steps = 0;
  for (XmlScanner::Token token; (token = xml.next()) != XmlScanner::Token::Done;) {
    if ((++steps & kCancelCheckSteps) == 0) throw_if_reader_cancelled();
    if (token == XmlScanner::Token::Text) {
      if (!open.empty() && open.back().role == Role::Text) {
        xml.append_text(out);
        throw_if_reader_output_over(out.size());
      }
      continue;
    }
    if (token == XmlScanner::Token::End) {
      if (open.empty() || open.back().name != xml.name()) {
        throw ReaderError("part '" + main + "' is not well-formed XML (mismatched </" +
                          std::string(xml.name()) + ">)");
      }
      open.pop_back();
      continue;
    }
    Role parent = open.empty() ? Role::Other : open.back().role;
    Role role = role_of(parent, xml.name(), open.size());
    if (open.empty()) {
      if (seen_root || role != Role::Document) {
        throw ReaderError("'" + main + "' is not a word-processing document");
      }
      seen_root = true;
    }
    if (role == Role::Paragraph && paragraphs++ > 0) out += ' ';
    if (parent == Role::Run) {
      std::string_view name = xml.name();
      if (name == "tab" || name == "ptab")
        out += '\t';
      else if (name == "br" || name == "cr")
        out += '\n';
      else if (name == "noBreakHyphen")
        out += '-';
    }
    if (!xml.self_closing()) {
      if (open.size() >= kMaxXmlDepth) {
        throw ReaderError("part '" + main + "' nests elements deeper than " +
                          std::to_string(kMaxXmlDepth) + " levels");
      }
      open.push_back({std::string(xml.name()), role});
    }
  }
  if (!open.empty() || !seen_root) {
    throw ReaderError("part '" + main + "' is not well-formed XML (it ends early)");
  }
  return paragraphs;
}

}  // namespace qelo
