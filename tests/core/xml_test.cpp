/*
 * Tests the XML helpers built on TinyXML. load_xml_file reads a file and logs read or parse
 * failures. parse_xml_text refuses documents whose element nesting exceeds k_max_xml_depth. The
 * depth limit is checked against texts that hide tags from a plain scan through character
 * references, comments, CDATA and quoted values, and large flat documents must still parse. The
 * caller owns each returned document, hence the unique_ptr wrappers.
 */
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <memory>
#include <string>

#include "core/xml.h"
#include "support/script_fixture.h"

using me::String;

class XmlTest : public me::test::ScriptFixture {};

TEST_F(XmlTest, LoadXml) {
    dir().write("ok.xml", "<?xml version=\"1.0\"?>\n<root a=\"1\"><child>text</child></root>");
    std::unique_ptr<TiXmlDocument> doc(me::load_xml_file(String("ok.xml")));
    ASSERT_NE(doc, nullptr);
    ASSERT_NE(doc->RootElement(), nullptr);
    EXPECT_STREQ(doc->RootElement()->Value(), "root");
    EXPECT_STREQ(doc->RootElement()->Attribute("a"), "1");

    dir().write("bad.xml", "<root><child></root>");
    // An unclosed child is a parse error: the result is nullptr and the parser's message follows
    // the logged prefix.
    EXPECT_EQ(me::load_xml_file(String("bad.xml")), nullptr);
    EXPECT_TRUE(log_has("error: Error reading xml: "));

    EXPECT_EQ(me::load_xml_file(String("none.xml")), nullptr);
    EXPECT_TRUE(log_has("error: Can't read file 'none.xml'.\n"));
}

TEST_F(XmlTest, XmlNestingIsBounded) {
    auto nested = [](int depth, const std::string& open) {
        std::string s;
        for (int i = 0; i < depth; ++i) s += open;
        for (int i = 0; i < depth; ++i) s += "</a>";
        return s;
    };
    // Exactly k_max_xml_depth levels parse, and one level more is refused.
    std::unique_ptr<TiXmlDocument> doc(me::parse_xml_text(String(nested(me::k_max_xml_depth, "<a x='1'>").c_str())));
    EXPECT_NE(doc, nullptr);
    for (int depth : {me::k_max_xml_depth + 1, 3000, 1000000}) {
        EXPECT_EQ(me::parse_xml_text(String(nested(depth, "<a x='1'>").c_str())), nullptr) << depth;
    }
    EXPECT_TRUE(log_has("error: Error reading xml: Elements nested too deeply.\n"));
    // Unclosed, and hidden from the first scan: a numeric character
    // reference that swallows the close tags ("&#x</a>x;" is one character
    // to the parser). The parsed depth is measured all the same.
    std::string open;
    for (int i = 0; i < 300000; ++i) open += "<a>";
    // Open tags that are never closed are refused as well.
    EXPECT_EQ(me::parse_xml_text(String(open.c_str())), nullptr);
    EXPECT_EQ(me::parse_xml_text(String(nested(4000, "<a>&#x</a>x;").c_str())), nullptr);
    // 900 levels are within the limit and 4000 are past it, even though the references hide every
    // close tag from a simple scan.
    doc.reset(me::parse_xml_text(String(nested(900, "<a>&#x</a>x;").c_str())));
    EXPECT_NE(doc, nullptr);
}

TEST_F(XmlTest, XmlScanFollowsTheParser) {
    // Markup inside comments, CDATA, quoted values and declarations opens nothing.
    std::string s = "<?xml version='1.0' encoding='<a><a>'?><!DOCTYPE x><root>";
    for (int i = 0; i < 1500; ++i) s += "<!-- <a> --><![CDATA[<a>]]><e v='<a>' w=\"<a\"/><f></f>";
    s += "</root>";
    std::unique_ptr<TiXmlDocument> doc(me::parse_xml_text(String(s.c_str())));
    ASSERT_NE(doc, nullptr);
    EXPECT_STREQ(doc->RootElement()->Value(), "root");
}

TEST_F(XmlTest, LargeFlatXml) {
    std::string s = "<list>";
    for (int i = 0; i < 50000; ++i) s += "<item v='" + std::to_string(i) + "'/>";
    s += "</list>";
    std::unique_ptr<TiXmlDocument> doc(me::parse_xml_text(String(s.c_str())));
    ASSERT_NE(doc, nullptr);
    int count = 0;
    // Only the direct children of the list element are counted; each item is self-closing, so the
    // depth stays at 2.
    for (TiXmlElement* e = doc->RootElement()->FirstChildElement(); e; e = e->NextSiblingElement()) ++count;
    EXPECT_EQ(count, 50000);
}
