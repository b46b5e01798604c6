// An in-memory XML document engine for keyboard-definition files ("kbdefs_v1_0") and start-up
// sections. The document text is parsed into an array of element positions; a three-level
// cursor (parent, current element, selected child) moves over the elements; children and
// attributes are inserted straight into the text, and every position moves with the edit.
//
// The parser is deliberately lenient and small: it knows start and end tags, self-closing
// elements, and passes over processing instructions, comments, CDATA sections and document
// types. Its error texts and positions are part of its behaviour.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "xmlengine/xml_text_file.h"
#include "xmlengine/xml_token.h"

// Node kinds Scan_Node tells apart; 0 is a failed scan.
enum XmlNodeKind : int {
    XML_NODE_NONE = 0,
    XML_NODE_CDATA = 8,
    XML_NODE_PI = 16,
    XML_NODE_COMMENT = 32,
    XML_NODE_DOCTYPE = 64,
};

// The keyboard a definition file is written for. The name and raw device fill fixed fields of
// the file's keyboard line.
struct Xml_Keyboard_Record {
    std::string name;       // up to Xml_Keyboard_Name_Bytes
    std::string rawdevice;  // up to Xml_Keyboard_Rawdevice_Bytes
    std::string host;
};
constexpr size_t Xml_Keyboard_Name_Bytes = 64;
constexpr size_t Xml_Keyboard_Rawdevice_Bytes = 16;
// The keyboard line, its tab and line feed included, stays below this.
constexpr size_t Xml_Keyboard_Line_Bytes = 260;

// Elements nest at most this deep; a deeper document is refused rather than scanned.
constexpr int Xml_Max_Element_Depth = 256;

class CXMLEngine {
  public:
    // One element's place in the text. Entry 0 stands for the document: its first child is
    // the root and its end-tag begin is where the scan for the root starts.
    struct ELEM_POS {
        int32_t start_tag_begin = 0;  // the '<' of the start tag
        int32_t start_tag_end = 0;    // the '>' of the start tag
        int32_t end_tag_begin = 0;    // the '<' of the end tag; the '/' of a self-closing one
        int32_t end_tag_end = 0;      // the '>' ending the element
        int32_t parent = 0;
        int32_t first_child = 0;   // 0: none
        int32_t next_sibling = 0;  // 0: none
    };

    CXMLEngine();
    explicit CXMLEngine(std::u16string_view text);
    explicit CXMLEngine(uint32_t flags);
    CXMLEngine(const CXMLEngine& other);
    CXMLEngine& operator=(const CXMLEngine&) = delete;
    virtual ~CXMLEngine();

    // Replaces the document and scans its root element. False, with only entry 0 in use and
    // the scan's error in the status text, when there is none.
    bool Set_Document(std::u16string_view text);
    // Parses the loaded text; errors of its own ("Empty document", "No root element", "Root
    // element has sibling") follow the status the text had. True when there is a root.
    bool Parse_Document();
    bool Has_Root() const;

    // Cursor. A null or empty name matches any element.
    bool Next_Element(std::u16string_view name = {});
    bool Next_Child_Element(std::u16string_view name = {});
    bool Enter_Child();
    bool Leave_Element();
    std::u16string Current_Name() const;

    // Contents of an element by its index (usually Child_Index()).
    std::u16string Element_Text(int32_t element) const;
    // As Element_Text, but empty also for an element that has child elements.
    std::u16string Element_Leaf_Text(int32_t element) const;
    std::u16string Attribute_Value(int32_t element, std::u16string_view name) const;
    // The two puts: what they put reads back the same, and so does the file saved with it.
    // Refused (false): a name that is not one name token (Xml_Is_Name), a value or text no
    // file holds as it is (Xml_Is_Text), and a new attribute for a start tag whose quote is
    // left open.
    bool Put_Attribute(int32_t element, std::u16string_view name, std::u16string_view value);
    // attribute_list_form: text is a list of attributes for a self-closing element.
    bool Insert_Child(std::u16string_view name, std::u16string_view text,
                      bool attribute_list_form = false);

    // Keyboard definitions and start-up sections.
    bool Keyboard_Key_Text(std::u16string_view host, std::u16string_view element_name,
                           std::u16string_view attribute_name, std::u16string_view attribute_value,
                           std::u16string& text);
    bool Keyboard_Add_Key(std::u16string_view host, std::u16string_view element_name,
                          std::u16string_view attribute_name, std::u16string_view attribute_value,
                          std::u16string_view attribute_list, std::u16string& status);
    bool Section_Key_Lines(std::u16string_view outer_name, std::u16string_view inner_name,
                           std::u16string& text);
    bool Section_Add_Start_Entry(std::u16string_view outer_name, std::u16string_view inner_name,
                                 std::u16string& status);

    // Files.
    static bool Write_Keyboard_File(const std::string& path, const Xml_Keyboard_Record& keyboard);
    bool Load_Document_File(const std::string& path);
    bool Save_Document_File(const std::string& path);
    // Returns the bytes read, 0 when the file can't be opened.
    static int64_t Load_Wide_Or_Ansi_File(const std::string& path, std::u16string& text);
    // Writes into an existing file, which ends where the text ends; returns the characters
    // written, 0 when there is no such file.
    static int64_t Store_Wide_File(const std::string& path, std::u16string_view text);

    // State, for callers that index elements and for checks.
    const std::u16string& Document() const { return document_; }
    const std::u16string& Status() const { return status_; }
    uint32_t Flags() const { return flags_; }
    int32_t Parent_Index() const { return parent_; }
    int32_t Current_Index() const { return current_; }
    int32_t Child_Index() const { return child_; }
    int32_t Entries_In_Use() const { return entries_used_; }
    bool Current_Is_Element() const { return current_is_element_ != 0; }
    const ELEM_POS& Element(int32_t index) const { return elements_[index]; }
    size_t Element_Capacity() const { return elements_.size(); }

  protected:
    // At the '<' of a node: its kind, and in *after where scanning goes on.
    int Scan_Node(int32_t at, int32_t* after) const;
    // Scans the next element under parent: its index, 0 when the parent's end tag comes
    // first, -1 on an error (its message in the status text).
    int32_t Scan_Element(int32_t parent, int depth = 1);

  private:
    void Reset_Cursor();
    void Set_Cursor(int32_t parent, int32_t current, int32_t child);
    int32_t New_Entry();
    int32_t Scan_Error(int32_t entry, std::u16string_view message, std::u16string_view name = {});
    bool Valid_Element(int32_t element) const;
    bool Self_Closing(const ELEM_POS& element) const;
    Xml_Token Tag_Token(int32_t element) const;
    bool Name_Matches(int32_t element, std::u16string_view name) const;
    // The first quoted value of the attribute inside the start tag: its token, or false.
    bool Find_Attribute(int32_t element, std::u16string_view name, Xml_Token* value) const;
    // True when `at` lies inside a quoted token of the element's start tag.
    bool Quote_Open_At(int32_t element, int32_t at) const;
    // Every position at or after `at` moves by delta.
    void Shift_Positions(int32_t at, int32_t delta, int32_t except = -1);
    bool Enter_Root_Child(std::u16string_view element, std::u16string_view attribute,
                          std::u16string_view value);

    std::u16string document_;
    std::u16string status_;
    int32_t parent_ = 0;
    int32_t current_ = 0;
    int32_t child_ = 0;
    int32_t entries_used_ = 1;         // entries 0..entries_used_-1 are in use
    uint32_t current_is_element_ = 0;  // 1 while current_ names an element
    uint32_t flags_ = 0;               // XmlDocFlags
    std::vector<ELEM_POS> elements_;   // grows by half when full
};
