// A keyboard-definition or start-up file of outside content: the XML engine loads it, reads
// it through both vocabularies, edits it in place, saves it and loads it again.
//
// Framing: the input is the whole file.
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "xmlengine/xml_engine.h"

namespace {

std::string g_in;
std::string g_out;

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

// Every element of the root's tree sits where its positions say, inside its parent and after
// its previous sibling.
void Check_Element(const CXMLEngine& xml, int32_t e, int32_t floor, int32_t ceiling, int depth) {
    const std::u16string& text = xml.Document();
    const auto length = static_cast<int32_t>(text.size());
    Check(depth <= Xml_Max_Element_Depth);
    for (; e != 0; e = xml.Element(e).next_sibling) {
        Check(e > 0 && e < xml.Entries_In_Use());
        const CXMLEngine::ELEM_POS& p = xml.Element(e);
        Check(p.start_tag_begin > floor && p.end_tag_end < ceiling && p.end_tag_end < length);
        Check(p.start_tag_begin < p.start_tag_end && text[p.start_tag_begin] == u'<');
        Check(text[p.start_tag_end] == u'>' && text[p.end_tag_end] == u'>');
        if (p.start_tag_end == p.end_tag_begin + 1) {
            Check(text[p.end_tag_begin] == u'/' && p.end_tag_end == p.start_tag_end);
        } else {
            Check(p.start_tag_end < p.end_tag_begin && p.end_tag_begin < p.end_tag_end);
            Check(text[p.end_tag_begin] == u'<');
        }
        if (p.first_child != 0) {
            Check(xml.Element(p.first_child).parent == e);
            Check_Element(xml, p.first_child, p.start_tag_end, p.end_tag_begin, depth + 1);
        }
        floor = p.end_tag_end;
    }
}

void Check_Tree(const CXMLEngine& xml) {
    const int32_t root = xml.Element(0).first_child;
    if (root == 0) return;
    Check_Element(xml, root, -1, static_cast<int32_t>(xml.Document().size()), 1);
}

// The root's tree as positions in document order.
void Collect(const CXMLEngine& xml, int32_t e, bool siblings, std::vector<int32_t>* out) {
    for (; e != 0; e = siblings ? xml.Element(e).next_sibling : 0) {
        const CXMLEngine::ELEM_POS& p = xml.Element(e);
        out->insert(out->end(),
                    {p.start_tag_begin, p.start_tag_end, p.end_tag_begin, p.end_tag_end, -1});
        Collect(xml, p.first_child, true, out);
        out->push_back(-2);
    }
}

std::vector<int32_t> Root_Tree(const CXMLEngine& xml) {
    std::vector<int32_t> out;
    Collect(xml, xml.Element(0).first_child, false, &out);
    return out;
}

// An edit leaves every position where a fresh scan of the new text puts it.
void Check_Edit(const CXMLEngine& xml) {
    Check_Tree(xml);
    CXMLEngine fresh(std::u16string_view{xml.Document()});
    Check(fresh.Has_Root());
    Check(Root_Tree(fresh) == Root_Tree(xml));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz_Enter_Private_Home();
    g_in = Fuzz_Path("input.xml");
    g_out = Fuzz_Path("output.xml");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fuzz_Write_File(g_in, std::string(reinterpret_cast<const char*>(data), size));

    std::u16string plain;
    Check(CXMLEngine::Load_Wide_Or_Ansi_File(g_in, plain) == static_cast<int64_t>(size));

    CXMLEngine xml;
    const bool rooted = xml.Load_Document_File(g_in);
    Check(rooted == xml.Has_Root());
    Check(xml.Document().find(u'\0') == std::u16string::npos);
    Check_Tree(xml);
    if (rooted) {
        // The plain scan finds the same root as the load.
        CXMLEngine scanned(std::u16string_view{xml.Document()});
        Check(scanned.Has_Root() && Root_Tree(scanned) == Root_Tree(xml));
    }

    // What was loaded is saved whole and reads back as it was.
    Check(xml.Save_Document_File(g_out));
    CXMLEngine back;
    back.Load_Document_File(g_out);
    if (xml.Document().empty() || xml.Document()[0] != u'\uFEFF' || (xml.Flags() & 0x89) != 0)
        Check(back.Document() == xml.Document());
    Check(CXMLEngine::Store_Wide_File(g_out, plain) == static_cast<int64_t>(plain.size()));

    std::u16string text;
    xml.Keyboard_Key_Text(u"h1", u"key", u"code", u"13", text);
    xml.Section_Key_Lines(u"Boot", u"Quorvantel", text);
    if (!rooted) return 0;

    if (xml.Keyboard_Add_Key(u"h1", u"key", u"code", u"13", u"code=\"13\" send=\"<cr>\"", text))
        Check_Edit(xml);
    if (xml.Section_Add_Start_Entry(u"Boot", u"Other", text)) Check_Edit(xml);

    xml.Set_Document(xml.Document());
    Check(xml.Next_Element());
    Check(xml.Put_Attribute(xml.Current_Index(), u"v", u"<'&\">"));
    Check_Edit(xml);
    if (xml.Next_Child_Element()) {
        Check(xml.Put_Attribute(xml.Child_Index(), u"k", u""));
        Check(xml.Enter_Child());
        Check(xml.Insert_Child(u"n", u"t<&>"));
        Check(xml.Insert_Child(u"m", u"a=\"1\"", true));
        Check(xml.Leave_Element());
    } else {
        Check(xml.Insert_Child(u"c", u""));
    }
    Check_Edit(xml);
    for (int32_t e = 1; e < xml.Entries_In_Use(); ++e) {
        xml.Element_Text(e);
        xml.Attribute_Value(e, u"v");
    }
    return 0;
}
