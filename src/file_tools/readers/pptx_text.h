// Text of a PowerPoint (PPTX) presentation's slides.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qelo {

/// Appends to `out` the texts of the shapes of the PPTX package held in
/// `data`, joined by one blank across slides alike, and returns the number
/// of slides. It reads the slides in presentation order and, on each, the
/// plain shapes (p:sp: auto shapes, text boxes,
/// freeforms, placeholders) standing at the top level of the slide's shape
/// tree, in stored order. A shape's text is
/// its paragraphs' texts joined by "\n" (a line break inside a paragraph
/// also reads "\n"); a shape without text gives the empty text and still
/// counts. Pictures, tables, charts, connectors and groups give nothing;
/// notes, layouts and masters are not read. Throws ReaderError when the
/// file is no presentation package or a slide it lists is missing; `out`
/// may then hold part of the text.
size_t pptx_text(std::string_view data, std::string& out);

}  // namespace qelo
