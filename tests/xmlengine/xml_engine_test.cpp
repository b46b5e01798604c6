// The XML engine's parser, cursor, contents and in-place edits, on document texts in memory.
#include "xmlengine/xml_engine.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "platform/utf.h"

namespace {

std::string U8(std::u16string_view text) {
    return Utf16_To_Utf8(text);
}

std::u16string U16(std::string_view text) {
    return Utf8_To_Utf16(text);
}

using Placed = std::tuple<int32_t, int32_t, int32_t, int32_t, int>;

// Every element in document order: its four positions and its depth.
void Walk(const CXMLEngine& xml, int32_t first, int depth, std::vector<Placed>* out) {
    // Index 0 is the document's own entry and not an element, so as a link it means that there is
    // none.
    for (int32_t e = first; e != 0; e = xml.Element(e).next_sibling) {
        const CXMLEngine::ELEM_POS& p = xml.Element(e);
        out->emplace_back(p.start_tag_begin, p.start_tag_end, p.end_tag_begin, p.end_tag_end,
                          depth);
        Walk(xml, p.first_child, depth + 1, out);
    }
}

std::vector<Placed> Tree(const CXMLEngine& xml) {
    std::vector<Placed> out;
    Walk(xml, xml.Element(0).first_child, 0, &out);
    return out;
}

// After an edit every position must be where a fresh parse of the new text puts it.
void Expect_Positions_Hold(const CXMLEngine& xml) {
    CXMLEngine fresh(std::u16string_view{xml.Document()});
    ASSERT_TRUE(fresh.Has_Root()) << U8(fresh.Status());
    // The lists hold positions and depths but no array indices, so an edited engine may number its
    // elements differently and still match.
    EXPECT_EQ(Tree(xml), Tree(fresh)) << U8(xml.Document());
}

TEST(XmlParse, ErrorsNameTheFaultAndLeaveOnlyTheDocumentEntry) {
    struct Case {
        std::string text;
        std::string status;
    };
    std::string deep;
    // One level more than the limit, so the innermost d is the one refused.
    for (int i = 0; i <= Xml_Max_Element_Depth; ++i)
        deep += "<d>";
    const Case cases[] = {
        {"", "Element tag not found"},
        {"plain text", "Element tag not found"},
        {"<a>text", "Element tag not found"},
        {"<", "Abrupt end within tag"},
        {"<a><   ", "Abrupt end within tag"},
        {"<'a'/>", "Tag starts with quote"},
        {"<a", "End of tag not found"},
        {"<?xml version='1.0'", "Invalid Node"},
        {"<a><!-- open", "Invalid Node"},
        {"<a><![CDATA[x]></a>", "Invalid Node"},
        {"<!DOCTYPE a [ <!ENTITY e '>'> <a/>", "Invalid Node"},
        {"<a><b></a>", "End tag does not correspond to b"},
        {"<a></b>", "End tag does not correspond to a"},
        {"<a></>", "End tag not completed for element a"},
        {"<a></a", "End tag not completed for element a"},
        {deep, "Element nesting too deep at d"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        CXMLEngine xml(std::u16string_view{U16(c.text)});
        EXPECT_FALSE(xml.Has_Root());
        EXPECT_EQ(U8(xml.Status()), c.status);
        // Elements opened before the fault are given up too: where b is left unclosed, a and b had
        // been read, yet the document entry alone is left.
        EXPECT_EQ(xml.Entries_In_Use(), 1);
        EXPECT_EQ(xml.Element(0).first_child, 0);
    }
}

TEST(XmlParse, PositionsAndLinksFollowTheTextPastPrologCommentsAndDoctype) {
    const std::u16string prolog =
        u"<?xml version='1.0'?>\n<!DOCTYPE r [ <!ELEMENT r ANY> ]>\n<!-- c -->";
    // The prolog has brackets of its own, even nested ones, so expected positions are counted from
    // its end.
    const auto o = static_cast<int32_t>(prolog.size());
    CXMLEngine xml(prolog + u"<r a=\"1\"><k/>\n<k>x</k></r>");
    ASSERT_TRUE(xml.Has_Root()) << U8(xml.Status());
    EXPECT_EQ(xml.Entries_In_Use(), 4);
    EXPECT_EQ(xml.Element(0).first_child, 1);
    // Positions are inclusive. The start tag of r covers 0 to 8. The first k closes itself, so its
    // end tag is taken to be the slash at 11 and the bracket at 12, which also ends its start tag.
    // The second k has a start tag from 14 to 16, its x at 17 and an end tag from 18 to 21.
    const std::vector<Placed> expected = {
        {o + 0, o + 8, o + 22, o + 25, 0},
        {o + 9, o + 12, o + 11, o + 12, 1},
        {o + 14, o + 16, o + 18, o + 21, 1},
    };
    EXPECT_EQ(Tree(xml), expected);
    EXPECT_EQ(xml.Element(1).first_child, 2);
    EXPECT_EQ(xml.Element(2).next_sibling, 3);
    EXPECT_EQ(xml.Element(3).parent, 1);
    EXPECT_EQ(xml.Element(3).next_sibling, 0);
    // The array starts with one entry per 64 characters and a few more.
    EXPECT_GE(xml.Element_Capacity(), xml.Document().size() / 64 + 8);
}

TEST(XmlParse, LenientFormsAWellFormedParserWouldRefuse) {
    const char* accepted[] = {
        "< a ></ a >",     // blanks around the names
        "<a></a extra>",   // words after the end tag's name
        "<a x='>'>y</a>",  // the start tag ends at its first '>', quoted or not
        "<a>&nosuch; & <![CDATA[<>]]></a>",
        "<a><!bogus declaration></a>",
    };
    for (const char* text : accepted) {
        SCOPED_TRACE(text);
        CXMLEngine xml(std::u16string_view{U16(text)});
        EXPECT_TRUE(xml.Has_Root()) << U8(xml.Status());
    }
}

TEST(XmlParse, ALoadedParseAddsItsOwnErrorsAfterTheStatusItHad) {
    CXMLEngine xml;
    EXPECT_EQ(U8(xml.Status()), "Element tag not found");  // an empty engine scanned nothing
    EXPECT_FALSE(xml.Parse_Document());
    EXPECT_EQ(U8(xml.Status()), "Element tag not found Empty document");

    CXMLEngine siblings(u"<a/><b/>");
    EXPECT_TRUE(siblings.Has_Root());
    EXPECT_EQ(siblings.Element(1).next_sibling, 0);  // the plain scan stops at the root
}

TEST(XmlCursor, NamesMatchTheirTagAsAPrefixEndedByABlankEqualsSlashOrBracket) {
    CXMLEngine xml(u"<r><key/></r>");
    struct Case {
        std::u16string_view name;
        bool matches;
    };
    // The tag's name has to begin the name asked for, and one of the listed characters or nothing
    // must follow it there. With the tag key, "key x" matches at the blank, "keys" fails on the s,
    // "ke" is too short, and a tab does not count as a blank. An empty name takes the next child
    // whatever it is called.
    const Case cases[] = {
        {u"key", true},    {u"", true},    {u"key x", true}, {u"key=1", true}, {u"key/", true},
        {u"key[0]", true}, {u"ke", false}, {u"keys", false}, {u"Key", false},  {u"key\t", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(U8(c.name));
        // A match moves the cursor onto the one child, so the document is set again to start each
        // case before the root.
        xml.Set_Document(u"<r><key/></r>");
        ASSERT_TRUE(xml.Next_Element());
        EXPECT_EQ(xml.Next_Child_Element(c.name), c.matches);
    }
}

TEST(XmlCursor, StepsEntersAndLeavesAndAFailedStepKeepsTheCursor) {
    CXMLEngine xml(u"<r><a><x/></a><b/><a/></r>");
    EXPECT_EQ(xml.Current_Name(), u"");
    ASSERT_TRUE(xml.Next_Child_Element(u"a"));  // takes the root first
    EXPECT_EQ(xml.Current_Name(), u"r");
    EXPECT_EQ(xml.Parent_Index(), 0);
    const int32_t first_a = xml.Child_Index();
    ASSERT_TRUE(xml.Next_Child_Element(u"a"));
    const int32_t second_a = xml.Child_Index();
    EXPECT_NE(first_a, second_a);
    // The search runs forward from the selected child and does not start over at the first a.
    EXPECT_FALSE(xml.Next_Child_Element(u"a"));
    EXPECT_EQ(xml.Child_Index(), second_a);
    EXPECT_EQ(xml.Current_Name(), u"r");

    xml.Set_Document(u"<r><a><x/></a><b/><a/></r>");
    ASSERT_TRUE(xml.Next_Element());
    ASSERT_TRUE(xml.Next_Child_Element());
    ASSERT_TRUE(xml.Enter_Child());
    EXPECT_EQ(xml.Current_Name(), u"a");
    EXPECT_EQ(xml.Child_Index(), 0);
    ASSERT_TRUE(xml.Next_Child_Element(u"x"));
    EXPECT_FALSE(xml.Next_Child_Element(u"x"));
    ASSERT_TRUE(xml.Leave_Element());
    EXPECT_EQ(xml.Current_Name(), u"r");
    // Leaving an element selects it in its parent, so the search for b goes on from there. The
    // index taken from the first parse can be compared because the text is the same.
    EXPECT_EQ(xml.Child_Index(), first_a);
    EXPECT_FALSE(xml.Leave_Element());  // the root has no parent
    ASSERT_TRUE(xml.Next_Child_Element(u"b"));
    EXPECT_FALSE(xml.Next_Element());  // the root has no sibling
}

TEST(XmlContent, TextsUnescapeFiveEntitiesKeepCdataAndOtherAmpersands) {
    struct Case {
        std::string document;
        std::string text;
    };
    // Content that opens with CDATA, after blanks at most, comes back unchanged up to the closing
    // mark, and what follows is dropped. Other content is unescaped as a whole, child markup
    // included. An entity without its semicolon stays as written.
    const Case cases[] = {
        {"<a>&lt;b&gt; &amp; &apos;&quot;</a>", "<b> & '\""},
        {"<a>&nosuch; &amp &lt</a>", "&nosuch; &amp &lt"},
        {"<a>\n  <![CDATA[&lt;<x>]]></a>", "&lt;<x>"},
        {"<a><![CDATA[]]></a>", ""},
        {"<a><![CDATA[x]]>after</a>", "x"},
        // Not a CDATA opening: read as text, markup included.
        {"<a><![CDATA]]></a>", "<![CDATA]]>"},
        {"<a>t<b>&lt;</b></a>", "t<b><</b>"},
        {"<a/>", ""},
        {"<a x='&lt;'  />", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document);
        CXMLEngine xml(std::u16string_view{U16(c.document)});
        ASSERT_TRUE(xml.Has_Root()) << U8(xml.Status());
        EXPECT_EQ(U8(xml.Element_Text(1)), c.text);
    }
    CXMLEngine parent(u"<a>t<b/></a>");
    // An element with a child has no leaf text, although it holds the t; Element_Text would return
    // that together with the child's markup.
    EXPECT_EQ(parent.Element_Leaf_Text(1), u"");
    EXPECT_EQ(parent.Element_Text(99), u"");
}

TEST(XmlContent, AttributesNeedAQuotedValueToBeReadOrReplaced) {
    CXMLEngine xml(u"<r><k a=1 b = 'x&amp;y' c=\"&quot;\"/><n/></r>");
    ASSERT_TRUE(xml.Next_Element());
    ASSERT_TRUE(xml.Next_Child_Element(u"k"));
    const int32_t k = xml.Child_Index();
    EXPECT_EQ(xml.Attribute_Value(k, u"a"), u"");
    EXPECT_EQ(xml.Attribute_Value(k, u"b"), u"x&y");
    EXPECT_EQ(xml.Attribute_Value(k, u"c"), u"\"");
    EXPECT_EQ(xml.Attribute_Value(k, u"r"), u"");

    // The new value goes between the quotes already there. All five special characters are
    // escaped, so neither kind of quote can end it.
    ASSERT_TRUE(xml.Put_Attribute(k, u"b", u"<'&\">"));
    // The unquoted a does not count as an attribute to replace, so a second a is added at the end
    // of the tag, before the slash, and is the one read from then on.
    ASSERT_TRUE(xml.Put_Attribute(k, u"a", u"2"));
    EXPECT_EQ(U8(xml.Document()),
              "<r><k a=1 b = '&lt;&apos;&amp;&quot;&gt;' c=\"&quot;\" a=\"2\"/><n/></r>");
    EXPECT_EQ(xml.Attribute_Value(k, u"b"), u"<'&\">");
    EXPECT_EQ(xml.Attribute_Value(k, u"a"), u"2");
    Expect_Positions_Hold(xml);

    // Shorter values move everything after them back.
    ASSERT_TRUE(xml.Put_Attribute(k, u"b", u""));
    // The root's tag grows by six characters, so the positions of k and n inside it must all move
    // by six.
    ASSERT_TRUE(xml.Put_Attribute(1, u"v", u"1"));
    EXPECT_EQ(U8(xml.Document()), "<r v=\"1\"><k a=1 b = '' c=\"&quot;\" a=\"2\"/><n/></r>");
    Expect_Positions_Hold(xml);

    // A value whose quote runs past the start tag's end is not the attribute's.
    xml.Set_Document(u"<r x='a>b'></r>");
    ASSERT_TRUE(xml.Next_Element());
    // The start tag ends at the bracket at offset 7, in the middle of the quoted text.
    EXPECT_EQ(xml.Attribute_Value(1, u"x"), u"");

    // Entry 0 is the document and has no start tag to write to.
    EXPECT_FALSE(xml.Put_Attribute(0, u"x", u"1"));
    EXPECT_FALSE(xml.Put_Attribute(1, u"x y", u"1"));  // would not read back as one name
    xml.Set_Document(u"<r/>");
    EXPECT_FALSE(xml.Put_Attribute(1, u"x", u"1"));  // the cursor is on no element
}

TEST(XmlEdit, ASelfClosingParentOpensWithAMatchingEndTag) {
    CXMLEngine xml(u"<doc><a x='1'/></doc>");
    ASSERT_TRUE(xml.Next_Element());
    ASSERT_TRUE(xml.Next_Child_Element(u"a"));
    ASSERT_TRUE(xml.Enter_Child());
    // The slash leaves the start tag, and an end tag is added after the child, with a line break
    // on either side of the child.
    ASSERT_TRUE(xml.Insert_Child(u"b", u""));
    EXPECT_EQ(U8(xml.Document()), "<doc><a x='1'>\r\n<b/>\r\n</a></doc>");
    Expect_Positions_Hold(xml);
    EXPECT_EQ(xml.Current_Name(), u"a");
    // The start tag of doc takes 0 to 4, that of a 5 to 13 now that its slash is gone, and the
    // line break 14 and 15.
    EXPECT_EQ(xml.Element(xml.Child_Index()).start_tag_begin, 16);

    // The insert before left b selected and a current, so c goes after b and d after c.
    ASSERT_TRUE(xml.Insert_Child(u"c", u"x<&>y"));
    // With the last argument true the text goes into the tag as attributes: its quotes stay as
    // delimiters, and a line feed with two tabs follows instead of the usual line break.
    ASSERT_TRUE(xml.Insert_Child(u"d", u"k='1' v=\"<&>\"", true));
    EXPECT_EQ(U8(xml.Document()),
              "<doc><a x='1'>\r\n<b/>\r\n<c>x&lt;&amp;&gt;y</c>\r\n"
              "<d k='1' v=\"&lt;&amp;&gt;\"/>\n\t\t</a></doc>");
    Expect_Positions_Hold(xml);
    // Inserted elements take the next free entries: doc is 1, a 2, b 3 and c 4.
    EXPECT_EQ(xml.Element_Text(4), u"x<&>y");
    EXPECT_EQ(xml.Attribute_Value(xml.Child_Index(), u"v"), u"<&>");

    // With no child selected the new one goes last.
    ASSERT_TRUE(xml.Leave_Element());
    // Entering a again clears the selection that the last insert left on d.
    ASSERT_TRUE(xml.Enter_Child());
    ASSERT_TRUE(xml.Insert_Child(u"e", u""));
    EXPECT_EQ(U8(xml.Document()),
              "<doc><a x='1'>\r\n<b/>\r\n<c>x&lt;&amp;&gt;y</c>\r\n"
              "<d k='1' v=\"&lt;&amp;&gt;\"/>\n\t\t<e/>\r\n</a></doc>");
    Expect_Positions_Hold(xml);
}

TEST(XmlEdit, AnEmptyOpenParentGetsALineBreakFirstAndBadCallsChangeNothing) {
    CXMLEngine xml(u"<a></a>");
    EXPECT_FALSE(xml.Insert_Child(u"b", u""));  // no current element
    ASSERT_TRUE(xml.Next_Element());
    EXPECT_FALSE(xml.Insert_Child(u"b c", u""));
    EXPECT_FALSE(xml.Insert_Child(u"", u""));
    EXPECT_EQ(U8(xml.Document()), "<a></a>");
    ASSERT_TRUE(xml.Insert_Child(u"b", u""));
    EXPECT_EQ(U8(xml.Document()), "<a>\r\n<b/>\r\n</a>");
    Expect_Positions_Hold(xml);

    // Opened, "<a//>" would still end in "/>" and read as self-closing.
    xml.Set_Document(u"<a//>");
    ASSERT_TRUE(xml.Next_Element());
    EXPECT_FALSE(xml.Insert_Child(u"b", u""));
    EXPECT_EQ(U8(xml.Document()), "<a//>");
}

TEST(XmlEdit, ACopyCarriesTheDocumentCursorAndPositions) {
    // The flag given here is not touched by Set_Document, so it shows whether the copy takes the
    // flags along.
    CXMLEngine xml(uint32_t{XML_DOC_UTF16BE});
    xml.Set_Document(u"<a><b/></a>");
    ASSERT_TRUE(xml.Next_Child_Element(u"b"));
    const CXMLEngine copy(xml);
    EXPECT_EQ(copy.Document(), xml.Document());
    EXPECT_EQ(copy.Child_Index(), xml.Child_Index());
    EXPECT_EQ(copy.Current_Index(), xml.Current_Index());
    EXPECT_TRUE(copy.Current_Is_Element());
    EXPECT_EQ(copy.Flags(), uint32_t{XML_DOC_UTF16BE});
    EXPECT_EQ(Tree(copy), Tree(xml));
}

}  // namespace
