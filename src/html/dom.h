// A small mutable HTML tree of our own, built from gumbo's HTML5 parse.
//
// Usage:
//   HtmlDocument doc = parse_html(page_text);            // never fails
//   for (HtmlNode* hit : select(doc.root(), "div.result h2 a"))  // selector.h
//     use(hit->attr("href"), extract_text(hit));                 // text.h
//   node->remove();  std::string html = outer_html(*node);
//
// The document owns every node (an arena); nodes link to their parent,
// children and siblings by plain pointers, so a node removed from the tree
// stays valid until the document goes. Element and attribute names are
// lower case (as gumbo gives them); attributes keep their source order.
// Every walk over the tree (conversion, queries, text, serialisation) is a
// loop, never recursion, so depth costs no stack.
//
// Parsing is bounded (HtmlParseLimits): input beyond a size is cut off,
// elements nested deeper than a limit are flattened before gumbo sees them
// (gumbo's tree building is quadratic in the depth of open elements, so a
// page of 50 000 nested tags would otherwise take many seconds), attributes
// of one tag beyond a count are dropped (gumbo's duplicate check is
// quadratic), the input ends at the start tag past an element count, and
// nodes beyond a count are left out. Not thread-safe; documents are independent.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace qelo {

enum class HtmlNodeType : unsigned char { Document, Element, Text, Comment };

struct HtmlAttribute {
  std::string name;   ///< lower case
  std::string value;  ///< entities decoded
};

class HtmlNode {
 public:
  HtmlNodeType type = HtmlNodeType::Element;
  std::string name;  ///< element: lower-case tag name; "" for other nodes
  std::string text;  ///< text or comment: its characters (decoded); "" for elements
  std::vector<HtmlAttribute> attributes;  ///< in source order
  /// Creation number within the document (0 for the document node):
  /// readers index side tables of their own by it.
  size_t index = 0;

  HtmlNode* parent = nullptr;
  HtmlNode* first_child = nullptr;
  HtmlNode* last_child = nullptr;
  HtmlNode* prev_sibling = nullptr;
  HtmlNode* next_sibling = nullptr;

  bool is_element() const { return type == HtmlNodeType::Element; }
  bool is_text() const { return type == HtmlNodeType::Text; }
  /// True for an element named `tag` (lower case).
  bool is(std::string_view tag) const { return is_element() && name == tag; }

  /// The attribute's value; nullptr when absent.
  const std::string* find_attr(std::string_view attr_name) const;
  /// The attribute's value; "" when absent. Views stay valid while the
  /// node's attributes are left unchanged.
  std::string_view attr(std::string_view attr_name) const;
  bool has_attr(std::string_view attr_name) const { return find_attr(attr_name) != nullptr; }
  /// True when the "class" attribute, split at ASCII whitespace, holds
  /// `class_name` exactly (case-sensitive).
  bool has_class(std::string_view class_name) const;

  /// The node after this one in document order (pre-order) that is still
  /// inside `scope` (a node with this one below it, or this one); nullptr
  /// past the end of `scope`.
  HtmlNode* next_in(const HtmlNode* scope) const;
  /// As next_in, but skips this node's own descendants.
  HtmlNode* next_skipping_children(const HtmlNode* scope) const;
  /// True when `ancestor` is this node or lies above it.
  bool is_inside(const HtmlNode* ancestor) const;

  /// The element children, in order.
  std::vector<HtmlNode*> element_children() const;

  /// Takes the node (with everything below it) out of the tree; it stays
  /// owned by its document and can be appended elsewhere.
  void remove();
  /// Appends `child` (removed first from wherever it is) as the last child.
  void append_child(HtmlNode* child);
  /// Inserts `node` (removed first from wherever it is) just before this.
  void insert_before(HtmlNode* node);
};

struct HtmlParseLimits {
  /// Input beyond this many bytes is not parsed (the tail is dropped).
  /// Gumbo reads 2 to 30 MB/s, so this bounds a parse to a few seconds.
  size_t max_input_bytes = size_t{8} << 20;
  /// Elements nested deeper than this lose their tags (text is kept).
  /// Pages in the wild stay below 100; gumbo needs ~40 ms for 256 nested
  /// tables, minutes for 50 000.
  size_t max_depth = 256;
  /// Start tags beyond this count end the input (the page is read up to
  /// the first of them). Bounds gumbo's tree: about 300 bytes of memory per
  /// node, so a page of 2 million "<p>x" would take most of a gigabyte;
  /// pages in the wild hold a few thousand elements, very long ones 100 000.
  size_t max_elements = 200'000;
  /// Attributes of one tag beyond this count are dropped before gumbo sees
  /// them (gumbo checks each new attribute against all earlier ones of its
  /// tag, so 60 000 attributes on one tag would take many seconds).
  size_t max_attributes = 256;
  /// Nodes beyond this count are left out of the tree.
  size_t max_nodes = 2'000'000;
  /// Leave out the contents of script and style elements (the elements
  /// stay, empty). Saves about half of the parse time on typical pages;
  /// for readers that never look at scripts.
  bool drop_script_text = false;
};

class HtmlDocument {
 public:
  HtmlDocument();
  HtmlDocument(HtmlDocument&&) = default;
  HtmlDocument& operator=(HtmlDocument&&) = default;

  /// The document node; its children are the doctype-less top level
  /// (comments and the html element).
  HtmlNode* root() { return root_; }
  const HtmlNode* root() const { return root_; }
  /// The html, head or body element (gumbo always makes all three);
  /// nullptr when missing.
  HtmlNode* html_element() const;
  HtmlNode* head() const;
  HtmlNode* body() const;

  /// A new node, owned by this document and in no tree yet.
  HtmlNode* create_element(std::string name);
  HtmlNode* create_text(std::string text);
  HtmlNode* create_comment(std::string text);

  /// Number of nodes made so far (including removed ones).
  size_t node_count() const { return nodes_.size(); }

 private:
  friend HtmlDocument parse_html(std::string_view, const HtmlParseLimits&);
  HtmlNode* make(HtmlNodeType type);

  std::deque<HtmlNode> nodes_;
  HtmlNode* root_ = nullptr;
};

/// Parses UTF-8 `text` leniently (as an HTML5 browser does; malformed
/// markup never fails) within `limits`. Invalid UTF-8 becomes U+FFFD.
HtmlDocument parse_html(std::string_view text, const HtmlParseLimits& limits = {});

/// The node as HTML: an element with its tags, attributes (values quoted
/// with '"', "&" and '"' escaped) and contents; text with "&", "<" and ">"
/// escaped (raw inside script, style and the other raw-text elements); a
/// comment as "<!--...-->". Void elements have no end tag.
std::string outer_html(const HtmlNode& node);
/// The contents of the node as HTML, without its own tags.
std::string inner_html(const HtmlNode& node);

/// True for the void elements (br, img, input, ...), which have no contents.
bool is_void_element(std::string_view name);

}  // namespace qelo
