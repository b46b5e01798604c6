// Keyboard definitions ("keyboard" elements chosen by "host", each holding a key list) and
// start-up sections ("Section" and "Key" elements chosen by "name").
#include <array>

#include "xmlengine/xml_engine.h"

namespace {

// One element to insert, with its text and two attributes. The second value doubles as the key's
// name in the status lines, while the second attribute's own name is only written to the document.
struct Start_Entry_Row {
    std::u16string_view element;
    std::u16string_view text;
    std::u16string_view first_attribute;
    std::u16string_view first_value;
    std::u16string_view second_attribute;
    std::u16string_view second_value;
};
// Row 0 is the section; rows 1 to 4 are its keys.
constexpr std::array<Start_Entry_Row, 5> Start_Entry_Rows{{
    {u"Section", u"", u"flags", u"16", u"name", u"Quorvantel"},
    {u"Key", u"", u"flags", u"16", u"name", u"Program"},
    {u"Key", u"/run", u"flags", u"16", u"name", u"Args"},
    {u"Key", u"no", u"flags", u"16", u"name", u"Wait"},
    {u"Key", u"WARMBOOT", u"flags", u"16", u"name", u"StartOption"},
}};

// The key names a start-up section's lines are made of.
constexpr std::array<std::u16string_view, 4> Start_Key_Names{u"Program", u"Args", u"Wait",
                                                             u"StartOption"};

constexpr std::u16string_view Added_Status = u"Added:\n";

std::u16string Trim_Leading_Space(std::u16string text) {
    size_t at = 0;
    while (at < text.size() && Xml_Is_Space(text[at]))
        ++at;
    text.erase(0, at);
    return text;
}

}  // namespace

// Starts again from the top on each call, so earlier cursor positions do not matter. On success
// child_ is the first matching child of the root element, not yet entered; callers go on with
// Enter_Child.
bool CXMLEngine::Enter_Root_Child(std::u16string_view element, std::u16string_view attribute,
                                  std::u16string_view value) {
    Reset_Cursor();
    if (!Next_Element()) return false;
    while (Next_Child_Element(element)) {
        if (Attribute_Value(child_, attribute) == value) return true;
    }
    return false;
}

// Walks three levels: the keyboard with this host, its first child element whatever its name,
// which is taken as the key list, and then the keys in it. The first key whose attribute matches
// wins, and text is changed only then.
bool CXMLEngine::Keyboard_Key_Text(std::u16string_view host, std::u16string_view element_name,
                                   std::u16string_view attribute_name,
                                   std::u16string_view attribute_value, std::u16string& text) {
    if (!Enter_Root_Child(u"keyboard", u"host", host)) return false;
    Enter_Child();
    if (!Next_Child_Element()) return false;
    Enter_Child();
    while (Next_Child_Element(element_name)) {
        if (Attribute_Value(child_, attribute_name) == attribute_value) {
            // Only leading white space goes; a key text of nothing but white space comes back as a
            // single line feed.
            text = Trim_Leading_Space(Element_Text(child_)) + u"\n";
            return true;
        }
    }
    return false;
}

bool CXMLEngine::Keyboard_Add_Key(std::u16string_view host, std::u16string_view element_name,
                                  std::u16string_view attribute_name,
                                  std::u16string_view attribute_value,
                                  std::u16string_view attribute_list, std::u16string& status) {
    if (!Enter_Root_Child(u"keyboard", u"host", host)) return false;
    status = Added_Status;
    Enter_Child();
    if (!Next_Child_Element()) return false;
    Enter_Child();
    int32_t last = 0;
    while (Next_Child_Element(element_name)) {
        // A key with the same attribute value is refused before anything is inserted, so the list
        // keeps its existing entry.
        if (Attribute_Value(child_, attribute_name) == attribute_value) return false;
        last = child_;
    }
    // The search has moved the cursor on, so it is set back to the last element of this name and
    // the new key follows its kind. last is 0 when the list has none.
    Set_Cursor(parent_, current_, last);
    return Insert_Child(element_name, attribute_list, true);
}

bool CXMLEngine::Section_Key_Lines(std::u16string_view outer_name, std::u16string_view inner_name,
                                   std::u16string& text) {
    if (!Enter_Root_Child(u"Section", u"name", outer_name)) return false;
    Enter_Child();
    bool found = false;
    // found is tested before the next step, so the cursor stays on the matching section and the
    // lines below read from it.
    while (!found && Next_Child_Element(u"Section"))
        found = Attribute_Value(child_, u"name") == inner_name;
    if (!found) return false;
    text = Trim_Leading_Space(Element_Text(child_)) + u"\n";
    Enter_Child();
    while (Next_Child_Element(u"Key")) {
        const std::u16string name = Attribute_Value(child_, u"name");
        for (std::u16string_view known : Start_Key_Names) {
            if (name == known) {
                // Lines come in document order, not in the order of the name table, and keys with
                // other names are left out. A key named Args with the text /run gives the line
                // Args=/run.
                text += name + u"=" + Element_Text(child_) + u"\n";
                break;
            }
        }
    }
    return true;
}

// Inserts a whole new section with its four keys inside the outer one. inner_name only chooses the
// place: after the section of that name, or after the last section when none matches. The new
// section's own name comes from row 0.
bool CXMLEngine::Section_Add_Start_Entry(std::u16string_view outer_name,
                                         std::u16string_view inner_name, std::u16string& status) {
    if (!Enter_Root_Child(u"Section", u"name", outer_name)) return false;
    Enter_Child();
    int32_t after = 0;
    while (Next_Child_Element(u"Section")) {
        after = child_;
        if (Attribute_Value(child_, u"name") == inner_name) break;
    }
    status = Added_Status;
    Set_Cursor(parent_, current_, after);
    for (size_t row = 0; row < Start_Entry_Rows.size(); ++row) {
        const Start_Entry_Row& entry = Start_Entry_Rows[row];
        if (!Insert_Child(entry.element, entry.text)) return false;
        Put_Attribute(child_, entry.first_attribute, entry.first_value);
        Put_Attribute(child_, entry.second_attribute, entry.second_value);
        // Entering the new section makes the remaining rows its children rather than its
        // neighbours; it gets no status line itself.
        if (row == 0) {
            Enter_Child();
            continue;
        }
        // Row 2 adds the line "flags=16, Args=/run".
        status += entry.first_attribute;
        status += u"=";
        status += entry.first_value;
        status += u", ";
        status += entry.second_value;
        status += u"=";
        status += entry.text;
        status += u"\n";
    }
    return true;
}
