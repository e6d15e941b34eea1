#include "file_tools/readers/pptx_text.h"

#include <unordered_map>

#include "file_tools/readers/ooxml_package.h"
#include "file_tools/readers/reader_control.h"
#include "file_tools/readers/reader_error.h"

namespace qelo {
namespace {

// A presentation may list one slide part many times; its text is then
// taken once, and the whole text is bounded like any other output.
constexpr size_t kMaxText = size_t{256} << 20;

void append_paragraph(std::string& out, pugi::xml_node paragraph) {
  for (pugi::xml_node child = paragraph.first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element) continue;
    std::string_view name = local_name(child.name());
    if (name == "r" || name == "fld") {
      out += child_named(child, "t").child_value();
    } else if (name == "br") {
      out += '\n';
    }
  }
}

void append_shape(std::string& out, pugi::xml_node shape) {
  pugi::xml_node body = child_named(shape, "txBody");
  bool first = true;
  for (pugi::xml_node node = body.first_child(); node; node = node.next_sibling()) {
    if (node.type() != pugi::node_element || local_name(node.name()) != "p") continue;
    if (!first) out += '\n';
    first = false;
    append_paragraph(out, node);
  }
}

struct SlideText {
  std::string text;  ///< its shapes' texts joined by one blank
  size_t shapes = 0;
};

SlideText slide_text(ZipPackage& package, const std::string& name) {
  XmlPart slide;
  load_xml_part(package, name, slide);
  SlideText result;
  pugi::xml_node tree = child_named(child_named(slide.doc.document_element(), "cSld"), "spTree");
  for (pugi::xml_node shape = tree.first_child(); shape; shape = shape.next_sibling()) {
    if (shape.type() != pugi::node_element || local_name(shape.name()) != "sp") continue;
    if (result.shapes++ > 0) result.text += ' ';
    append_shape(result.text, shape);
  }
  return result;
}

}  // namespace

size_t pptx_text(std::string_view data, std::string& out) {
  ZipPackage package(data);
  std::string main = main_document_part(package);
  XmlPart presentation;
  load_xml_part(package, main, presentation);
  pugi::xml_node root = presentation.doc.document_element();
  if (local_name(root.name()) != "presentation") {
    throw ReaderError("'" + main + "' is not a presentation");
  }
  std::unordered_map<std::string, std::string> targets;
  for (Relationship& rel : read_relationships(package, main)) {
    targets.emplace(std::move(rel.id), std::move(rel.target));
  }
  std::unordered_map<std::string, SlideText> slide_texts;  // by part name

  size_t slides = 0;
  const size_t start = out.size();
  bool first_shape = true;
  pugi::xml_node list = child_named(root, "sldIdLst");
  for (pugi::xml_node entry = list.first_child(); entry; entry = entry.next_sibling()) {
    if (entry.type() != pugi::node_element || local_name(entry.name()) != "sldId") continue;
    throw_if_reader_cancelled();
    std::string id(relationship_id(entry));
    auto target = targets.find(id);
    if (target == targets.end() || target->second.empty()) {
      throw ReaderError("slide " + std::to_string(slides + 1) + " has no part (relationship '" +
                        id + "')");
    }
    ++slides;
    auto [text, fresh] = slide_texts.try_emplace(target->second);
    if (fresh) text->second = slide_text(package, target->second);
    const SlideText& slide = text->second;
    if (slide.shapes == 0) continue;
    if (!first_shape) out += ' ';
    first_shape = false;
    out += slide.text;
    throw_if_reader_output_over(out.size());
    if (out.size() - start > kMaxText) {
      throw ReaderError("the presentation's text exceeds " + size_text(kMaxText));
    }
  }
  return slides;
}

}  // namespace qelo
