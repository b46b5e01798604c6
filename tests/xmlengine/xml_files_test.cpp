// The XML engine's files and vocabularies: encodings by byte order mark, the status texts,
// the keyboard-definition file and its keys, start-up sections.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/utf.h"
#include "support/test_home.h"
#include "xmlengine/xml_engine.h"

namespace {

std::string Narrow(std::u16string_view text) {
    return Utf16_To_Utf8(text);
}

// The exact bytes that Write_Keyboard_File gives for the record in Write_Keyboard. The test that
// adds keys also builds its expected text on it, so the two have to change together.
const char* const Fresh_Keyboard_File =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!-- kbdefs_v1_0 DTD -->\n"
    "<keyboards>\n"
    "\t<keyboard name=\"Wedge\" rawdevice=\"kbd0\" host=\"h1\">\n"
    "\t\t<keys>\n"
    "\t\t</keys>\n"
    "\t</keyboard>\n"
    "</keyboards>\n";

class XmlFiles : public QvTest {
  protected:
    std::string Write_Keyboard() {
        const std::string path = home_.Path("kb.xml");
        EXPECT_TRUE(CXMLEngine::Write_Keyboard_File(path, {"Wedge", "kbd0", "h1"}));
        return path;
    }
};

TEST_F(XmlFiles, MarksNameTheEncodingSetTheFlagsAndAreSkipped) {
    struct Case {
        std::string bytes;
        std::string status;
        uint32_t flags;
        std::u16string text;
    };
    // Without a mark, these cases read as UTF-8 when the first byte is the opening bracket and as
    // ANSI otherwise. For 8-bit files the status counts bytes: the nine after the first mark are
    // reported as nine wide characters, although the text has eight units. For UTF-16 it counts
    // units: ten bytes after the mark make five, in one case with a zero among them. Texts with
    // zeros need an explicit length, as a plain literal would end at the first.
    const Case cases[] = {
        {"\xEF\xBB\xBF<a>\xC3\xA4</a>", "UTF-8 BOM + length 9 to 9 wide chars ", XML_DOC_UTF8_BOM,
         u"<a>\u00E4</a>"},
        {"<a/>", "UTF-8 length 4 to 4 wide chars ", 0, u"<a/>"},
        {" <a/>", "ANSI length 5 to 5 wide chars ", 0, u" <a/>"},
        {std::string("<a>\0\0x</a>", 10), "UTF-8 length 10 (2 nulls removed) to 8 wide chars ", 0,
         u"<a>x</a>"},
        {std::string("\xFF\xFE<\0a\0/\0>\0\0\0", 12), "UTF-16 BOM + length 5 (1 nulls removed) ",
         XML_DOC_UTF16, u"<a/>"},
        {std::string("\xFE\xFF\0<\0a\0/\0>\x20\xAC", 12), "UTF-16BE BOM + length 5 ",
         XML_DOC_UTF16BE, u"<a/>\u20AC"},
        {"", "ANSI 0 length ", 0, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        home_.Write_File("in.xml", c.bytes);
        // A non-empty start shows that the text is replaced, even by the empty file.
        std::u16string text = u"old";
        std::u16string status;
        // Encoding flags of an earlier file do not stay; the others do.
        uint32_t flags = XML_DOC_UTF16LE | XML_DOC_APPENDING | 0x100;
        ASSERT_TRUE(Xml_File_To_Text(home_.Path("in.xml"), text, status, flags));
        EXPECT_EQ(Narrow(status), c.status);
        EXPECT_EQ(flags, c.flags | 0x100);
        EXPECT_EQ(text, c.text);
    }
}

TEST_F(XmlFiles, LoadingReportsEmptyRootlessAndTwoRootedDocumentsAfterTheFileStatus) {
    struct Case {
        std::string bytes;
        bool has_root;
        std::string status;
    };
    // The file status ends in a blank and the parse puts another before its message, hence the two
    // in a row. For the unclosed b the status says no more than that there is no root. A second
    // root adds its message, but the load still succeeds.
    const Case cases[] = {
        {"", false, "ANSI 0 length  Empty document"},
        {"<a><b></a>", false, "UTF-8 length 10 to 10 wide chars  No root element"},
        {"<a/>\n<b/>", true, "UTF-8 length 9 to 9 wide chars  Root element has sibling"},
        {"<a/><!-- end -->\n", true, "UTF-8 length 17 to 17 wide chars "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        home_.Write_File("doc.xml", c.bytes);
        CXMLEngine xml;
        EXPECT_EQ(xml.Load_Document_File(home_.Path("doc.xml")), c.has_root);
        EXPECT_EQ(Narrow(xml.Status()), c.status);
    }
}

TEST_F(XmlFiles, AFileThatCannotBeReadOrWrittenLeavesTheSystemMessageAndTheDocument) {
    CXMLEngine xml(u"<a/>");
    EXPECT_FALSE(xml.Load_Document_File(home_.Path("missing.xml")));
    EXPECT_EQ(Narrow(xml.Status()), std::strerror(ENOENT));
    EXPECT_EQ(xml.Document(), u"<a/>");
    EXPECT_TRUE(xml.Has_Root());
    EXPECT_FALSE(xml.Save_Document_File(home_.Path("no/such/folder/a.xml")));
    EXPECT_EQ(Narrow(xml.Status()), std::strerror(ENOENT));
    EXPECT_EQ(xml.Flags(), 0u);
}

TEST_F(XmlFiles, SavedDocumentsReadBackWholeInTheirEncodingAndCutTheOldFile) {
    // Sixteen UTF-16 units, as the third special character is a surrogate pair. In UTF-8 the same
    // text takes 21 bytes: two, three and four for the special characters and twelve for the rest.
    const std::u16string text = u"<r>\u00E4\u20AC\U0001F600 &lt;</r>";
    // Longer than the files saved below, so bytes left over from it would show in the size.
    home_.Write_File("out.xml", std::string(200, 'x'));
    struct Case {
        uint32_t flags;
        std::string head;
        std::string status;
    };
    const Case cases[] = {
        {0, "<r>\xC3\xA4", "UTF-8 length 21 "},
        {XML_DOC_UTF16, "\xFF\xFE<", "length 16 "},
        {XML_DOC_UTF16LE, "\xFF\xFE<", "length 16 "},
        {XML_DOC_UTF16BE, std::string("\xFE\xFF\0<", 4), "length 16 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        CXMLEngine xml(c.flags);
        xml.Set_Document(text);
        ASSERT_TRUE(xml.Save_Document_File(home_.Path("out.xml")));
        EXPECT_EQ(Narrow(xml.Status()), c.status);
        const std::string bytes = home_.Read_File("out.xml");
        EXPECT_EQ(bytes.substr(0, c.head.size()), c.head);
        EXPECT_EQ(bytes.size(), c.flags == 0 ? 21u : 2u + 2 * text.size());

        CXMLEngine back;
        // The new engine has no flags, so it finds the encoding from the bytes alone.
        ASSERT_TRUE(back.Load_Document_File(home_.Path("out.xml")));
        EXPECT_EQ(back.Document(), text);
        EXPECT_EQ(back.Element_Text(1), u"\u00E4\u20AC\U0001F600 <");
    }
    CXMLEngine empty;
    ASSERT_TRUE(empty.Save_Document_File(home_.Path("out.xml")));
    EXPECT_EQ(Narrow(empty.Status()), "0 length ");
    EXPECT_EQ(home_.Read_File("out.xml"), "");
}

TEST_F(XmlFiles, WhatIsPutReadsBackAndSoDoesTheFileSavedWithIt) {
    struct Case {
        std::u16string document;
        std::u16string name;
        std::u16string value;
        bool attribute;  // Put_Attribute takes it on the root
        bool child;      // Insert_Child takes it as a new child's text
    };
    // The first value already contains entity texts. Their ampersands have to be escaped as well,
    // or the lt entity would read back as a bare bracket.
    const Case cases[] = {
        {u"<r/>", u"v", u" <&>'\"&lt;&#1; \U0001F600 ", true, true},
        {u"<r x='1'></r>", u"x", u"2", true, true},
        // A quote left open in the start tag would take a new attribute into its value.
        {u"<r a=\"1>2\"></r>", u"v", u"x", false, true},
        // A load drops zero units, and an 8-bit file holds no lone surrogate.
        {u"<r/>", u"v", std::u16string(u"a\0b", 3), false, false},
        {u"<r/>", u"v",
         u"a\xD800"
         u"b",
         false, false},
        {u"<r/>", u"v\xDC00", u"x", false, false},
    };
    const std::string path = home_.Path("put.xml");
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.document) + " " + Narrow(c.name));
        CXMLEngine xml(c.document);
        ASSERT_TRUE(xml.Next_Element());
        std::u16string before = xml.Document();
        EXPECT_EQ(xml.Put_Attribute(1, c.name, c.value), c.attribute);
        if (!c.attribute) {
            EXPECT_EQ(xml.Document(), before);
        }
        // Taken again, because an attribute that was accepted has changed the document by now.
        before = xml.Document();
        EXPECT_EQ(xml.Insert_Child(c.name, c.value), c.child);
        if (!c.child) {
            EXPECT_EQ(xml.Document(), before);
        }

        ASSERT_TRUE(xml.Save_Document_File(path));
        CXMLEngine back;
        ASSERT_TRUE(back.Load_Document_File(path));
        for (const CXMLEngine* read : {&xml, &back}) {
            if (c.attribute) {
                EXPECT_EQ(read->Attribute_Value(1, c.name), c.value);
            }
            if (c.child) {
                EXPECT_EQ(read->Element_Text(read->Element(1).first_child), c.value);
            }
        }
    }
}

TEST_F(XmlFiles, WideOrAnsiFilesAreReadToTheirFirstZeroAndStoredOverExistingFilesOnly) {
    std::u16string text;
    home_.Write_File("w.txt", std::string("\xFF\xFEh\0i\0\0\0x\0", 10));
    // The result is the size of the whole file, 10 with mark and zeros, although the text ends at
    // the first zero unit.
    EXPECT_EQ(CXMLEngine::Load_Wide_Or_Ansi_File(home_.Path("w.txt"), text), 10);
    EXPECT_EQ(text, u"hi");
    home_.Write_File("a.txt", std::string("\xC3\xA4x\0y", 5));
    // The bytes C3 A4 come back as one character, so this file without a mark is decoded as UTF-8;
    // the y after the zero is left out.
    EXPECT_EQ(CXMLEngine::Load_Wide_Or_Ansi_File(home_.Path("a.txt"), text), 5);
    EXPECT_EQ(text, u"\u00E4x");
    EXPECT_EQ(CXMLEngine::Load_Wide_Or_Ansi_File(home_.Path("none.txt"), text), 0);

    EXPECT_EQ(CXMLEngine::Store_Wide_File(home_.Path("none.txt"), u"ab"), 0);
    EXPECT_FALSE(home_.Exists("none.txt"));
    home_.Write_File("w.txt", std::string(40, 'z'));
    // The result counts units, here two, while the file gets four bytes, low byte first and with
    // no mark. The 36 old bytes beyond them are cut.
    EXPECT_EQ(CXMLEngine::Store_Wide_File(home_.Path("w.txt"), u"a\u20AC"), 2);
    EXPECT_EQ(home_.Read_File("w.txt"), std::string("a\0\xAC\x20", 4));
}

TEST_F(XmlFiles, TheKeyboardFileIsWrittenLineByLineAndItsNamesAreBoundedAndEscaped) {
    const std::string path = Write_Keyboard();
    EXPECT_EQ(home_.Read_File("kb.xml"), Fresh_Keyboard_File);

    // Replacing a longer file leaves nothing of it behind.
    home_.Write_File("kb.xml", std::string(1000, ' '));
    ASSERT_TRUE(CXMLEngine::Write_Keyboard_File(path, {"a\"b", "<&>", "h'1"}));
    CXMLEngine xml;
    ASSERT_TRUE(xml.Load_Document_File(path));
    ASSERT_TRUE(xml.Next_Element());
    ASSERT_TRUE(xml.Next_Child_Element(u"keyboard"));
    // The names are stored escaped, so a quote or bracket in them can end neither the attribute
    // nor the tag.
    EXPECT_EQ(xml.Attribute_Value(xml.Child_Index(), u"name"), u"a\"b");
    EXPECT_EQ(xml.Attribute_Value(xml.Child_Index(), u"rawdevice"), u"<&>");
    EXPECT_EQ(xml.Attribute_Value(xml.Child_Index(), u"host"), u"h'1");

    const Xml_Keyboard_Record refused[] = {
        {std::string(65, 'n'), "d", "h"},
        {"n", std::string(17, 'd'), "h"},
        {std::string(64, 'n'), std::string(16, 'd'), std::string(139, 'h')},  // line over 259
        {std::string(64, '&'), "d", "h"},  // fits raw, not escaped
    };
    for (const Xml_Keyboard_Record& keyboard : refused) {
        EXPECT_FALSE(CXMLEngine::Write_Keyboard_File(home_.Path("refused.xml"), keyboard));
        EXPECT_FALSE(home_.Exists("refused.xml"));
    }
    // One h fewer than above: 41 fixed characters and 64, 16 and 138 from the names make exactly
    // 259.
    EXPECT_TRUE(CXMLEngine::Write_Keyboard_File(
        home_.Path("longest.xml"),
        {std::string(64, 'n'), std::string(16, 'd'), std::string(138, 'h')}));
    EXPECT_FALSE(CXMLEngine::Write_Keyboard_File(home_.Path("no/folder/kb.xml"), {"n", "d", "h"}));
}

TEST_F(XmlFiles, KeysAddedToAFreshKeyboardFileKeepTheListIndented) {
    CXMLEngine xml;
    ASSERT_TRUE(xml.Load_Document_File(Write_Keyboard()));
    std::u16string status;
    // The arguments are the host that picks the keyboard, the element's name, the attribute that
    // identifies a key, its value, and the attribute text to write. Brackets in that text are
    // escaped on the way in.
    ASSERT_TRUE(
        xml.Keyboard_Add_Key(u"h1", u"key", u"code", u"13", u"code=\"13\" send=\"<cr>\"", status));
    EXPECT_EQ(status, u"Added:\n");
    ASSERT_TRUE(xml.Keyboard_Add_Key(u"h1", u"key", u"code", u"27", u"code=\"27\"", status));
    // Refused because code 13 is there already; that the other attributes differ does not matter.
    EXPECT_FALSE(xml.Keyboard_Add_Key(u"h1", u"key", u"code", u"13", u"code=\"13\"", status));
    status.clear();
    EXPECT_FALSE(xml.Keyboard_Add_Key(u"h2", u"key", u"code", u"9", u"code=\"9\"", status));
    EXPECT_EQ(status, u"");

    std::string expected = Fresh_Keyboard_File;
    // The first key uses the two tabs that stood before the end tag of the list. An insert writes
    // a line feed and two tabs after the key, which indent the next key and at last the end tag
    // again.
    expected.replace(expected.find("</keys>"), 0,
                     "<key code=\"13\" send=\"&lt;cr&gt;\"/>\n\t\t<key code=\"27\"/>\n\t\t");
    EXPECT_EQ(Narrow(xml.Document()), expected);

    ASSERT_TRUE(xml.Save_Document_File(home_.Path("kb.xml")));
    CXMLEngine back;
    ASSERT_TRUE(back.Load_Document_File(home_.Path("kb.xml")));
    std::u16string text = u"unchanged";
    EXPECT_TRUE(back.Keyboard_Key_Text(u"h1", u"key", u"code", u"27", text));
    EXPECT_EQ(text, u"\n");  // a self-closing key has no text
    text = u"unchanged";
    EXPECT_FALSE(back.Keyboard_Key_Text(u"h1", u"key", u"code", u"99", text));
    EXPECT_FALSE(back.Keyboard_Key_Text(u"h9", u"key", u"code", u"13", text));
    EXPECT_EQ(text, u"unchanged");
}

TEST_F(XmlFiles, AKeysTextComesWithoutLeadingBlanksFromTheKeyboardOfItsHost) {
    // The second keyboard first holds an element of another name with the same code, so the
    // element's name has to match as well as the attribute.
    CXMLEngine xml(
        u"<keyboards><keyboard host='h1'><keys><key code='5'>one</key></keys></keyboard>"
        u"<keyboard host='h2'><keys><other code='5'/><key code='5'>\n\t F5 &amp; more "
        u"</key></keys></keyboard></keyboards>");
    std::u16string text;
    ASSERT_TRUE(xml.Keyboard_Key_Text(u"h2", u"key", u"code", u"5", text));
    // Blanks in front are dropped, the one at the end stays, and a line feed is added.
    EXPECT_EQ(text, u"F5 & more \n");
    // The first keyboard is found after the second, so a lookup does not go on from where the last
    // one stopped.
    ASSERT_TRUE(xml.Keyboard_Key_Text(u"h1", u"key", u"code", u"5", text));
    EXPECT_EQ(text, u"one\n");
}

TEST_F(XmlFiles, AStartEntryGoesAfterTheNamedSectionAndReadsBackAsKeyLines) {
    CXMLEngine xml(
        u"<Setup><Section name=\"Boot\"><Section name=\"Other\"/><Section name=\"Last\"/>"
        u"</Section></Setup>");
    std::u16string status;
    EXPECT_FALSE(xml.Section_Add_Start_Entry(u"Nowhere", u"Other", status));
    // The outer name picks the section to add to, the inner one the child after which the entry
    // goes: behind Other and before Last.
    ASSERT_TRUE(xml.Section_Add_Start_Entry(u"Boot", u"Other", status));
    EXPECT_EQ(Narrow(status),
              "Added:\nflags=16, Program=\nflags=16, Args=/run\nflags=16, Wait=no\n"
              "flags=16, StartOption=WARMBOOT\n");
    const std::string keys =
        "<Key flags=\"16\" name=\"Program\"/>\r\n"
        "<Key flags=\"16\" name=\"Args\">/run</Key>\r\n"
        "<Key flags=\"16\" name=\"Wait\">no</Key>\r\n"
        "<Key flags=\"16\" name=\"StartOption\">WARMBOOT</Key>\r\n";
    EXPECT_EQ(Narrow(xml.Document()),
              "<Setup><Section name=\"Boot\"><Section name=\"Other\"/>"
              "<Section flags=\"16\" name=\"Quorvantel\">\r\n" +
                  keys + "</Section>\r\n<Section name=\"Last\"/></Section></Setup>");

    std::u16string text;
    ASSERT_TRUE(xml.Section_Key_Lines(u"Boot", u"Quorvantel", text));
    // The section's content comes first as it stands in the document, then a line feed, then a
    // line of name and value for each start key.
    EXPECT_EQ(Narrow(text), keys + "\nProgram=\nArgs=/run\nWait=no\nStartOption=WARMBOOT\n");
    EXPECT_FALSE(xml.Section_Key_Lines(u"Boot", u"Missing", text));

    // With no section of the inner name the entry goes after the last one.
    ASSERT_TRUE(xml.Section_Add_Start_Entry(u"Boot", u"Missing", status));
    const std::string document = Narrow(xml.Document());
    // The tag of Last is part of the search, as the entry added by the first call would otherwise
    // satisfy it.
    EXPECT_NE(document.find("<Section name=\"Last\"/><Section flags=\"16\" name=\"Quorvantel\">"),
              std::string::npos);
}

TEST_F(XmlFiles, SectionLinesTakeOnlyTheFourStartKeys) {
    CXMLEngine xml(
        u"<S><Section name='o'><Section name='i'>  head<Key name='Wait'>yes</Key>"
        u"<Key name='Other'>x</Key><Key name='Program'>a.out</Key></Section></Section></S>");
    std::u16string text;
    ASSERT_TRUE(xml.Section_Key_Lines(u"o", u"i", text));
    // The content keeps the key named Other, but the lines after it leave that key out. They
    // follow the order in the document, Wait before Program, and the blanks before head are
    // dropped.
    EXPECT_EQ(Narrow(text),
              "head<Key name='Wait'>yes</Key><Key name='Other'>x</Key>"
              "<Key name='Program'>a.out</Key>\nWait=yes\nProgram=a.out\n");
}

}  // namespace
