// XML documents: parsing text or a file into a TinyXML document, with the
// nesting depth bounded.
#pragma once
#include <cstdint>

#include "core/string.h"

class TiXmlDocument;

namespace me {

// Parses an XML file; null (after logging) on failure. The caller owns it.
TiXmlDocument* load_xml_file(const String& path);
// Parses XML text; null after logging "Error reading xml: %1" on failure.
TiXmlDocument* parse_xml_text(const String& text);
// Documents nested deeper than this are refused ("Error reading xml: Elements
// nested too deeply."): the parser, deleting a document and most readers of
// one recurse once per level.
constexpr int32_t k_max_xml_depth = 1000;

}  // namespace me
