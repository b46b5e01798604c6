// A keyboard-definition or start-up file of outside content: the XML engine loads it, reads
// it through both vocabularies, edits it in place, saves it and loads it again. A value put
// into it (an attribute of one element, the text of a new child of the root) reads back as
// it was put, and so does the file saved with it, loaded again.
//
// Framing: the input is the whole file, and after its last byte 0x1E, when it has one, the
// put: one byte that chooses the element and the root's child, one byte n, then the name as
// n 16-bit little-endian units, then the value as the units that are left (an odd last byte
// is dropped). Without a 0x1E the file is the whole input and the put is attribute "v" with
// a value that holds every escaped character.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "xmlengine/xml_engine.h"

namespace {

std::string g_in;
std::string g_out;
std::string g_put;

constexpr char Put_Separator = '\x1E';

struct Put {
    uint8_t selector = 0;
    std::u16string name = u"v";
    std::u16string value = u"<'&\">";
};

std::u16string Units(std::string_view bytes) {
    std::u16string units;
    for (size_t at = 0; at + 1 < bytes.size(); at += 2)
        units.push_back(static_cast<char16_t>(static_cast<uint8_t>(bytes[at]) |
                                              static_cast<uint8_t>(bytes[at + 1]) << 8));
    return units;
}

// Splits the input into the file and the put.
std::string_view Split_Put(std::string_view input, Put* put) {
    const size_t at = input.rfind(Put_Separator);
    if (at == std::string_view::npos) return input;
    std::string_view tail = input.substr(at + 1);
    put->selector = tail.empty() ? 0 : static_cast<uint8_t>(tail[0]);
    const size_t name_units = tail.size() > 1 ? static_cast<uint8_t>(tail[1]) : 0;
    tail.remove_prefix(std::min<size_t>(tail.size(), 2));
    const size_t name_bytes = std::min(tail.size(), 2 * name_units);
    put->name = Units(tail.substr(0, name_bytes));
    put->value = Units(tail.substr(name_bytes));
    return input.substr(0, at);
}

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

// The elements as element indexes in document order (a root's sibling and its tree too).
void Order(const CXMLEngine& xml, int32_t e, std::vector<int32_t>* out) {
    for (; e != 0; e = xml.Element(e).next_sibling) {
        out->push_back(e);
        Order(xml, xml.Element(e).first_child, out);
    }
}

std::vector<int32_t> Document_Order(const CXMLEngine& xml) {
    std::vector<int32_t> out;
    Order(xml, xml.Element(0).first_child, &out);
    return out;
}

int32_t Place_Of(const std::vector<int32_t>& order, int32_t element) {
    return static_cast<int32_t>(std::find(order.begin(), order.end(), element) - order.begin());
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

// What is put reads back, in the engine and from the file it saves.
// loaded: its cursor where the load left it.
void Check_Put(const CXMLEngine& loaded, const Put& put) {
    CXMLEngine xml(loaded);
    Check(xml.Next_Element());
    const std::vector<int32_t> before = Document_Order(xml);
    const int32_t element = before[put.selector % before.size()];
    const bool attribute = xml.Put_Attribute(element, put.name, put.value);
    if (attribute) {
        Check(xml.Attribute_Value(element, put.name) == put.value);
        Check_Edit(xml);
    }
    // After the root's first or second child, or before its first.
    for (int i = put.selector % 3; i > 0; --i)
        if (!xml.Next_Child_Element()) break;
    const bool child = xml.Insert_Child(put.name, put.value);
    if (child) {
        Check(xml.Element_Text(xml.Child_Index()) == put.value);
        Check_Edit(xml);
    }
    if (!attribute && !child) return;

    const std::vector<int32_t> order = Document_Order(xml);
    Check(xml.Save_Document_File(g_put));
    CXMLEngine back;
    Check(back.Load_Document_File(g_put));
    const std::vector<int32_t> back_order = Document_Order(back);
    Check(back_order.size() == order.size());
    if (attribute)
        Check(back.Attribute_Value(back_order[Place_Of(order, element)], put.name) == put.value);
    if (child)
        Check(back.Element_Text(back_order[Place_Of(order, xml.Child_Index())]) == put.value);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz_Enter_Private_Home();
    g_in = Fuzz_Path("input.xml");
    g_out = Fuzz_Path("output.xml");
    g_put = Fuzz_Path("put.xml");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Put put;
    const std::string_view file =
        Split_Put(std::string_view(reinterpret_cast<const char*>(data), size), &put);
    size = file.size();
    Fuzz_Write_File(g_in, std::string(file));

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
        Check_Put(xml, put);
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
    // A start tag with a quote left open takes no new attribute.
    xml.Put_Attribute(xml.Current_Index(), u"v", u"<'&\">");
    Check_Edit(xml);
    if (xml.Next_Child_Element()) {
        xml.Put_Attribute(xml.Child_Index(), u"k", u"");
        Check(xml.Enter_Child());
        // An element written "<e//>" takes no child.
        if (xml.Insert_Child(u"n", u"t<&>")) Check(xml.Insert_Child(u"m", u"a=\"1\"", true));
        Check(xml.Leave_Element());
    } else {
        xml.Insert_Child(u"c", u"");
    }
    Check_Edit(xml);
    for (int32_t e = 1; e < xml.Entries_In_Use(); ++e) {
        xml.Element_Text(e);
        xml.Attribute_Value(e, u"v");
    }
    return 0;
}
