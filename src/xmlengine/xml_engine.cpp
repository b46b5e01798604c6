/*
 * Keeps an XML document as one UTF-16 string and, beside it, an array of entries with the offsets
 * of each element's tags and its links to parent, first child and next sibling. Set_Document and
 * Parse_Document fill the array through the recursive Scan_Element; the cursor methods walk the
 * links, and the text and attribute methods cut values out of the string. Entry 0 stands for the
 * document, so a link or cursor index of 0 means none. Put_Attribute and Insert_Child edit the
 * string in place and must move the stored offsets along with it.
 */
#include "xmlengine/xml_engine.h"

#include <algorithm>

namespace {

// Entries the array starts with: one per 64 characters of text, and a few more.
constexpr size_t Text_Chars_Per_Entry = 64;
constexpr size_t Extra_Entries = 8;

// After a name, a character that still lets it match a shorter tag name.
constexpr std::u16string_view Name_Match_Followers = u" =/[";

constexpr std::u16string_view Cdata_Open = u"<![CDATA[";
constexpr std::u16string_view Cdata_Close = u"]]>";
// The CDATA opening must begin more than this many characters before the end tag.
constexpr int32_t Cdata_Min_Span = 11;

constexpr std::u16string_view Err_Tag_Not_Found = u"Element tag not found";
constexpr std::u16string_view Err_Abrupt_End = u"Abrupt end within tag";
constexpr std::u16string_view Err_Quoted_Tag = u"Tag starts with quote";
constexpr std::u16string_view Err_Invalid_Node = u"Invalid Node";
constexpr std::u16string_view Err_Tag_End_Not_Found = u"End of tag not found";
constexpr std::u16string_view Err_End_Tag_Not_Found = u"End tag of %s element not found";
constexpr std::u16string_view Err_Expecting_End_Tag = u"Expecting end tag of element %s";
constexpr std::u16string_view Err_End_Tag_Mismatch = u"End tag does not correspond to %s";
constexpr std::u16string_view Err_End_Tag_Incomplete = u"End tag not completed for element %s";
constexpr std::u16string_view Err_Too_Deep = u"Element nesting too deep at %s";
constexpr std::u16string_view Err_Empty_Document = u"Empty document";
constexpr std::u16string_view Err_No_Root = u"No root element";
constexpr std::u16string_view Err_Root_Sibling = u"Root element has sibling";

int32_t Find(const std::u16string& text, std::u16string_view what, int32_t from) {
    const size_t at = text.find(what, static_cast<size_t>(std::max(from, 0)));
    return at == std::u16string::npos ? -1 : static_cast<int32_t>(at);
}

int32_t Find(const std::u16string& text, char16_t what, int32_t from) {
    const size_t at = text.find(what, static_cast<size_t>(std::max(from, 0)));
    return at == std::u16string::npos ? -1 : static_cast<int32_t>(at);
}

}  // namespace

CXMLEngine::CXMLEngine() {
    Set_Document({});
}

CXMLEngine::CXMLEngine(std::u16string_view text) {
    Set_Document(text);
}

CXMLEngine::CXMLEngine(uint32_t flags) : flags_(flags) {
    Set_Document({});
}

CXMLEngine::CXMLEngine(const CXMLEngine& other)
    : document_(other.document_),
      parent_(other.parent_),
      current_(other.current_),
      child_(other.child_),
      entries_used_(other.entries_used_),
      current_is_element_(other.current_is_element_),
      flags_(other.flags_),
      elements_(other.elements_) {}

CXMLEngine::~CXMLEngine() = default;

void CXMLEngine::Reset_Cursor() {
    Set_Cursor(0, 0, 0);
}

void CXMLEngine::Set_Cursor(int32_t parent, int32_t current, int32_t child) {
    parent_ = parent;
    current_ = current;
    child_ = child;
    current_is_element_ = current != 0 ? 1 : 0;
}

// Grows a full array by half, for example from 108 entries to 162. Growing can move the entries,
// so no reference into elements_ may be held across this call. The slot may have served an earlier
// scan, hence the reset.
int32_t CXMLEngine::New_Entry() {
    if (static_cast<size_t>(entries_used_) >= elements_.size())
        elements_.resize(std::max(elements_.size() + elements_.size() / 2, Extra_Entries));
    elements_[entries_used_] = ELEM_POS{};
    return entries_used_++;
}

// Replaces the document and scans it up to the end of the root. A text over the limit is treated
// as empty. Without a root the result is false and only entry 0 is left, while the text stays in
// document_.
bool CXMLEngine::Set_Document(std::u16string_view text) {
    Reset_Cursor();
    if (text.size() > Xml_Max_Document_Units) text = {};
    // The text may be a view of the document itself.
    std::u16string copy(text);
    document_.swap(copy);
    elements_.resize(
        std::max(elements_.size(), document_.size() / Text_Chars_Per_Entry + Extra_Entries));
    elements_[0] = ELEM_POS{};
    entries_used_ = 1;
    const int32_t root = Scan_Element(0);
    if (root > 0) {
        elements_[0].first_child = root;
        return true;
    }
    elements_[0] = ELEM_POS{};
    entries_used_ = 1;
    return false;
}

// Scans the text already held once more and reports through status_. A second element beside the
// root is noted as an error, yet the result is still true because a root exists.
bool CXMLEngine::Parse_Document() {
    Reset_Cursor();
    entries_used_ = 1;
    if (elements_.empty()) elements_.resize(Extra_Entries);
    const std::u16string before = status_;
    std::u16string_view error;
    if (document_.empty()) {
        error = Err_Empty_Document;
    } else {
        elements_[0] = ELEM_POS{};
        const int32_t root = Scan_Element(0);
        if (root < 1) {
            elements_[0] = ELEM_POS{};
            entries_used_ = 1;
            error = Err_No_Root;
        } else {
            elements_[0].first_child = root;
            // Scan_Element starts at the parent's end_tag_begin, so this sends the second scan to
            // the text behind the root.
            elements_[0].end_tag_begin = elements_[root].end_tag_end + 1;
            const int32_t sibling = Scan_Element(0);
            if (sibling > 0) {
                elements_[root].next_sibling = sibling;
                error = Err_Root_Sibling;
            }
        }
    }
    // The scans left their own messages in status_, the second one even for a good document, where
    // it finds no further tag. They are dropped, and only error is added to the former text.
    status_ = before;
    if (!error.empty()) {
        status_ += u" ";
        status_ += error;
    }
    return Has_Root();
}

bool CXMLEngine::Has_Root() const {
    return entries_used_ >= 1 && !elements_.empty() && elements_[0].first_child != 0;
}

// Records the message and takes back entry with everything allocated after it: a failure at entry
// 5 sets entries_used_ to 5. The -1 is what Scan_Element hands on to its caller.
int32_t CXMLEngine::Scan_Error(int32_t entry, std::u16string_view message,
                               std::u16string_view name) {
    const size_t hole = message.find(u"%s");
    if (hole == std::u16string_view::npos) {
        status_.assign(message);
    } else {
        status_.assign(message.substr(0, hole));
        status_ += name;
        status_ += message.substr(hole + 2);
    }
    // Children scanned before the error go back with the entry.
    entries_used_ = entry;
    return -1;
}

// Tells which kind of node starts at the '<' at position at, and sets after to the place just
// behind it. A node without its closing mark gives XML_NODE_NONE and leaves after untouched.
int CXMLEngine::Scan_Node(int32_t at, int32_t* after) const {
    const auto length = static_cast<int32_t>(document_.size());
    if (at < 0 || length - at - 1 < 2) return XML_NODE_NONE;
    std::u16string_view head = std::u16string_view(document_).substr(at, 3);
    int kind = XML_NODE_NONE;
    int32_t end = -1;
    if (head[1] == u'?') {
        kind = XML_NODE_PI;
        const int32_t close = Find(document_, u"?>", at + 2);
        if (close >= 0) end = close + 2;
    } else if (head[1] != u'!') {
        return XML_NODE_NONE;
    } else if (head[2] == u'[') {
        kind = XML_NODE_CDATA;
        const int32_t close = Find(document_, Cdata_Close, at + 3);
        if (close >= 0) end = close + 3;
    } else if (head[2] == u'-') {
        kind = XML_NODE_COMMENT;
        const int32_t close = Find(document_, u"-->", at + 3);
        if (close >= 0) end = close + 3;
    } else {
        kind = XML_NODE_DOCTYPE;
        Xml_Token token;
        token.text = document_;
        token.next = at + 2;
        // Brackets are counted so that a '>' in the internal subset, as in "<!DOCTYPE a [<!ELEMENT
        // a ANY>]>", does not end the node; only one at depth 0 does.
        int depth = 0;
        while (Xml_Next_Token(token)) {
            if (token.quoted) continue;
            const char16_t first = document_[token.start];
            if (first == u'[') {
                ++depth;
            } else if (first == u']') {
                --depth;
            } else if (first == u'>' && depth == 0) {
                end = token.start + 1;
                break;
            }
        }
    }
    if (end < 0) return XML_NODE_NONE;
    *after = end;
    return kind;
}

// Scans the next element under parent and, by recursion, all it contains. Returns its entry, 0
// when an end tag comes first, or -1 on an error. While an element is being scanned, its
// end_tag_begin serves as the reading position: in "<a><b/></a>" it is 3 for a, then 7 once b is
// done, where the end tag stands.
int32_t CXMLEngine::Scan_Element(int32_t parent, int depth) {
    const int32_t entry = New_Entry();
    elements_[entry].parent = parent;
    Xml_Token token;
    token.text = document_;
    int32_t search = elements_[parent].end_tag_begin;
    int32_t open = -1;
    for (;;) {
        open = Find(document_, u'<', search);
        if (open < 0) return Scan_Error(entry, Err_Tag_Not_Found);
        // Leaves the parent's reading position at this '<'. If it opens the parent's end tag, the
        // caller finds it there without stopping at comments passed on the way.
        elements_[parent].end_tag_begin = open;
        token.next = open + 1;
        if (!Xml_Next_Token(token)) return Scan_Error(entry, Err_Abrupt_End);
        if (token.quoted) return Scan_Error(entry, Err_Quoted_Tag);
        const char16_t first = document_[token.start];
        if (first != u'?' && first != u'!') break;
        int32_t after = 0;
        if (Scan_Node(open, &after) == XML_NODE_NONE) return Scan_Error(entry, Err_Invalid_Node);
        search = after;
    }
    if (token.Is(u'/')) {
        entries_used_ = entry;
        return 0;
    }
    const std::u16string name(token.Value());
    // Each nesting level is one level of recursion, so this bounds the use of the stack.
    if (depth > Xml_Max_Element_Depth) return Scan_Error(entry, Err_Too_Deep, name);
    const int32_t close = Find(document_, u'>', token.start);
    if (close < 0) return Scan_Error(entry, Err_Tag_End_Not_Found);
    elements_[entry].start_tag_begin = open;
    elements_[entry].start_tag_end = close;
    // A self-closing tag has its end_tag_begin on the '/' and its end_tag_end on the '>': for
    // "<a/>" at 0 they are 2 and 3. Self_Closing relies on this, since in other elements
    // end_tag_begin lies behind start_tag_end.
    if (document_[close - 1] == u'/') {
        elements_[entry].end_tag_begin = close - 1;
        elements_[entry].end_tag_end = close;
        return entry;
    }

    // Content: children in turn, each scan starting where the previous child ended.
    elements_[entry].end_tag_begin = close + 1;
    int32_t previous = 0;
    for (;;) {
        const int32_t child = Scan_Element(entry, depth + 1);
        if (child < 0) {
            entries_used_ = entry;
            return -1;
        }
        if (child == 0) break;
        if (previous == 0) {
            elements_[entry].first_child = child;
        } else {
            elements_[previous].next_sibling = child;
        }
        previous = child;
        elements_[entry].end_tag_begin = elements_[child].end_tag_end + 1;
    }
    const int32_t end_open = Find(document_, u'<', elements_[entry].end_tag_begin);
    if (end_open < 0) return Scan_Error(entry, Err_End_Tag_Not_Found, name);
    elements_[entry].end_tag_begin = end_open;
    token.next = end_open + 1;
    // The tokens after the '<' must be '/' and then the name; a '>' before both were seen means an
    // incomplete tag. Further tokens between the name and the '>' are passed over.
    int tokens = 0;
    while (Xml_Next_Token(token)) {
        if (token.quoted) continue;
        if (token.Is(u'>')) {
            if (tokens < 2) break;
            elements_[entry].end_tag_end = token.start;
            return entry;
        }
        ++tokens;
        if (tokens == 1 && !token.Is(u'/')) return Scan_Error(entry, Err_Expecting_End_Tag, name);
        if (tokens == 2 && token.Value() != name)
            return Scan_Error(entry, Err_End_Tag_Mismatch, name);
    }
    return Scan_Error(entry, Err_End_Tag_Incomplete, name);
}

bool CXMLEngine::Valid_Element(int32_t element) const {
    return element > 0 && element < entries_used_;
}

bool CXMLEngine::Self_Closing(const ELEM_POS& element) const {
    return element.start_tag_end == element.end_tag_begin + 1;
}

Xml_Token CXMLEngine::Tag_Token(int32_t element) const {
    Xml_Token token;
    token.text = document_;
    token.next = elements_[element].start_tag_begin + 1;
    Xml_Next_Token(token);
    return token;
}

// The name asked for may go on after the tag's own name: "item[2]" and "item/x" both match the tag
// item, whereas "items" does not. An empty name matches any element.
bool CXMLEngine::Name_Matches(int32_t element, std::u16string_view name) const {
    if (name.empty()) return true;
    const std::u16string_view tag = Tag_Token(element).Value();
    if (tag.size() > name.size() || name.substr(0, tag.size()) != tag) return false;
    return tag.size() == name.size() ||
           Name_Match_Followers.find(name[tag.size()]) != std::u16string_view::npos;
}

// Goes on from the current element to its next matching sibling, or starts at the parent's first
// child when there is no current one. Without a match the cursor stays where it was.
bool CXMLEngine::Next_Element(std::u16string_view name) {
    if (entries_used_ < 1) return false;
    int32_t candidate =
        current_ != 0 ? elements_[current_].next_sibling : elements_[parent_].first_child;
    for (; candidate != 0; candidate = elements_[candidate].next_sibling) {
        if (Name_Matches(candidate, name)) {
            Set_Cursor(parent_, candidate, 0);
            return true;
        }
    }
    return false;
}

bool CXMLEngine::Next_Child_Element(std::u16string_view name) {
    // Next_Element may move the cursor to get a current element, so the old position is saved and
    // put back if no child matches.
    const int32_t parent = parent_, current = current_, child = child_;
    if (current_ == 0 && !Next_Element()) return false;
    int32_t candidate =
        child_ != 0 ? elements_[child_].next_sibling : elements_[current_].first_child;
    for (; candidate != 0; candidate = elements_[candidate].next_sibling) {
        if (Name_Matches(candidate, name)) {
            Set_Cursor(elements_[current_].parent, current_, candidate);
            return true;
        }
    }
    Set_Cursor(parent, current, child);
    return false;
}

// The selected child becomes the current element. If none was selected, current_ becomes 0 and
// Next_Element then starts at the first child.
bool CXMLEngine::Enter_Child() {
    if (current_ == 0) return false;
    Set_Cursor(current_, child_, 0);
    return true;
}

// Undoes Enter_Child: the element left becomes the selected child, so Next_Child_Element goes on
// behind it.
bool CXMLEngine::Leave_Element() {
    if (parent_ == 0) return false;
    Set_Cursor(elements_[parent_].parent, parent_, current_);
    return true;
}

std::u16string CXMLEngine::Current_Name() const {
    if (!Valid_Element(current_)) return {};
    return std::u16string(Tag_Token(current_).Value());
}

// If the content starts with a CDATA section, blanks aside, that section's text is returned as it
// stands and what follows it is ignored. Otherwise the whole content is unescaped, leading blanks
// and child markup included.
std::u16string CXMLEngine::Element_Text(int32_t element) const {
    if (!Valid_Element(element)) return {};
    const ELEM_POS& e = elements_[element];
    if (Self_Closing(e)) return {};
    int32_t at = e.start_tag_end + 1;
    while (at < e.end_tag_begin && Xml_Is_Space(document_[at]))
        ++at;
    // The opening and closing marks take 9 + 3 = 12 units, so even an empty section spans more
    // than 11.
    if (e.end_tag_begin - at > Cdata_Min_Span &&
        std::u16string_view(document_).substr(at, Cdata_Open.size()) == Cdata_Open) {
        const int32_t from = at + static_cast<int32_t>(Cdata_Open.size());
        const int32_t close = Find(document_, Cdata_Close, from);
        if (close >= 0 && close < e.end_tag_begin) return document_.substr(from, close - from);
    }
    const int32_t from = e.start_tag_end + 1;
    return Xml_Unescape(std::u16string_view(document_).substr(from, e.end_tag_begin - from));
}

std::u16string CXMLEngine::Element_Leaf_Text(int32_t element) const {
    if (!Valid_Element(element) || elements_[element].first_child != 0) return {};
    return Element_Text(element);
}

// On success value covers the text between the quotes, still escaped. The look-ahead works on
// copies of token, so a name without a proper value is passed over and the search resumes right
// behind it.
bool CXMLEngine::Find_Attribute(int32_t element, std::u16string_view name, Xml_Token* value) const {
    const int32_t tag_end = elements_[element].start_tag_end;
    Xml_Token token = Tag_Token(element);
    while (Xml_Next_Token(token) && token.start < tag_end) {
        if (!token.Is(name)) continue;
        Xml_Token equals = token;
        if (!Xml_Next_Token(equals) || !equals.Is(u'=')) continue;
        Xml_Token quoted = equals;
        // Only a value whose closing quote lies inside the start tag can be read or replaced.
        if (Xml_Next_Token(quoted) && quoted.quoted && quoted.next - 1 < tag_end &&
            quoted.end + 1 < static_cast<int32_t>(document_.size()) &&
            document_[quoted.end + 1] == document_[quoted.start - 1]) {
            *value = quoted;
            return true;
        }
    }
    return false;
}

// True when at lies inside a quoted value. In <a b='x>y'> the first '>' is at 7, within the value
// whose quotes stand at 5 and 9, so Put_Attribute refuses to insert there.
bool CXMLEngine::Quote_Open_At(int32_t element, int32_t at) const {
    Xml_Token token = Tag_Token(element);
    while (Xml_Next_Token(token)) {
        const int32_t begin = token.quoted ? token.start - 1 : token.start;
        if (begin >= at) return false;
        if (token.quoted && token.next > at) return true;
    }
    return false;
}

std::u16string CXMLEngine::Attribute_Value(int32_t element, std::u16string_view name) const {
    Xml_Token value;
    if (!Valid_Element(element) || !Find_Attribute(element, name, &value)) return {};
    return Xml_Unescape(value.Value());
}

// Moves each stored offset at or behind at by delta. An offset equal to at moves too, since new
// text goes in front of what stood there. The entry named by except is left for the caller to set.
void CXMLEngine::Shift_Positions(int32_t at, int32_t delta, int32_t except) {
    for (int32_t i = 0; i < entries_used_; ++i) {
        if (i == except) continue;
        ELEM_POS& e = elements_[i];
        for (int32_t* position :
             {&e.start_tag_begin, &e.start_tag_end, &e.end_tag_begin, &e.end_tag_end}) {
            if (*position >= at) *position += delta;
        }
    }
}

// Replaces the attribute's value, or adds the attribute at the end of the start tag. The checks
// come before the first change, so a refusal leaves text and offsets as they were.
bool CXMLEngine::Put_Attribute(int32_t element, std::u16string_view name,
                               std::u16string_view value) {
    if (!Valid_Element(element) || current_is_element_ == 0 || !Xml_Is_Name(name) ||
        !Xml_Is_Text(value))
        return false;
    const std::u16string escaped = Xml_Escape(value, XML_ESCAPE_ATTRIBUTE);
    Xml_Token old;
    if (Find_Attribute(element, name, &old)) {
        const int32_t old_length = old.end - old.start + 1;
        const auto delta = static_cast<int32_t>(escaped.size()) - old_length;
        if (document_.size() + std::max(delta, 0) > Xml_Max_Document_Units) return false;
        document_.replace(old.start, old_length, escaped);
        // Replacing "x" with "hello" gives a delta of 4, by which everything from the closing
        // quote on moves.
        Shift_Positions(old.start + old_length, delta);
        return true;
    }
    std::u16string insert = u" ";
    insert += name;
    insert += u"=\"";
    insert += escaped;
    insert += u"\"";
    if (document_.size() + insert.size() > Xml_Max_Document_Units) return false;
    const ELEM_POS& e = elements_[element];
    const int32_t at = Self_Closing(e) ? e.end_tag_begin : e.start_tag_end;
    // Inside a quote left open in the start tag the attribute would be part of another value.
    if (Quote_Open_At(element, at)) return false;
    document_.insert(at, insert);
    Shift_Positions(at, static_cast<int32_t>(insert.size()));
    return true;
}

// Adds an element under the current one, behind the selected child or, when none is selected, as
// the last child. Text and links must get the same place. The new element becomes the selected
// child, so repeated calls keep their order.
bool CXMLEngine::Insert_Child(std::u16string_view name, std::u16string_view text,
                              bool attribute_list_form) {
    if (!Valid_Element(current_) || !Xml_Is_Name(name) || !Xml_Is_Text(text)) return false;
    std::u16string piece = u"<";
    piece += name;
    int32_t tag_end = 0;   // the new element's '>' of the start tag, from its '<'
    int32_t end_open = 0;  // its end-tag begin
    int32_t end_close = 0;
    if (text.empty()) {
        piece += u"/>\r\n";
        tag_end = static_cast<int32_t>(name.size()) + 2;
        end_open = tag_end - 1;
        end_close = tag_end;
    } else if (attribute_list_form) {
        piece += u" ";
        piece += Xml_Escape(text, XML_ESCAPE_TEXT);
        tag_end = static_cast<int32_t>(piece.size()) + 1;
        piece += u"/>\n\t\t";
        end_open = tag_end - 1;
        end_close = tag_end;
    } else {
        // With name b and text hi the piece starts with "<b>hi</b>", and the three offsets are 2,
        // 5 and 8.
        tag_end = static_cast<int32_t>(piece.size());
        piece += u">";
        piece += Xml_Escape(text, XML_ESCAPE_TEXT);
        end_open = static_cast<int32_t>(piece.size());
        piece += u"</";
        piece += name;
        end_close = static_cast<int32_t>(piece.size());
        piece += u">\r\n";
    }

    const ELEM_POS current = elements_[current_];
    int32_t new_begin = 0;
    if (Self_Closing(current)) {
        // "<a/>" opens into "<a>\r\n" piece "</a>": the '/' gives way to the rest.
        const std::u16string tag = Current_Name();
        std::u16string replacement = u">\r\n";
        replacement += piece;
        replacement += u"</";
        replacement += tag;
        if (document_.size() + replacement.size() > Xml_Max_Document_Units) return false;
        const int32_t slash = current.end_tag_begin;
        // "<a//>" would still read as self-closing with its '/' turned into '>'.
        if (document_[slash - 1] == u'/') return false;
        // Only the '/' is replaced; the old '>' now closes the end tag. Adding an empty b to
        // "<a/>" puts 12 units in place of 1, so delta is 11, b starts at 5 and the end tag of a
        // runs from 11 to 14.
        const auto delta = static_cast<int32_t>(replacement.size()) - 1;
        document_.replace(slash, 1, replacement);
        // The current entry is left out because its start tag now ends at the former '/', not
        // behind the inserted text; its offsets are set by hand below.
        Shift_Positions(slash + 1, delta, current_);
        ELEM_POS& opened = elements_[current_];
        opened.start_tag_end = slash;
        new_begin = slash + 3;
        opened.end_tag_begin = new_begin + static_cast<int32_t>(piece.size());
        opened.end_tag_end = slash + delta + 1;
    } else {
        int32_t at = child_ != 0 ? elements_[child_].end_tag_end + 1 : current.end_tag_begin;
        while (at < current.end_tag_begin && Xml_Is_Space(document_[at]))
            ++at;
        if (current.start_tag_end + 1 == current.end_tag_begin) piece.insert(0, u"\r\n");
        if (document_.size() + piece.size() > Xml_Max_Document_Units) return false;
        document_.insert(at, piece);
        Shift_Positions(at, static_cast<int32_t>(piece.size()));
        // An element without content got a line break in front of the piece, so the new '<' lies 2
        // further on.
        new_begin = at + (current.start_tag_end + 1 == current.end_tag_begin ? 2 : 0);
    }

    // Taken only after the shift, because the offsets set below are already final. Its place in
    // the array says nothing about its place in the document; the links do.
    const int32_t entry = New_Entry();
    ELEM_POS& added = elements_[entry];
    added.start_tag_begin = new_begin;
    added.start_tag_end = new_begin + tag_end;
    added.end_tag_begin = new_begin + end_open;
    added.end_tag_end = new_begin + end_close;
    added.parent = current_;
    if (child_ != 0) {
        added.next_sibling = elements_[child_].next_sibling;
        elements_[child_].next_sibling = entry;
    } else if (elements_[current_].first_child == 0) {
        elements_[current_].first_child = entry;
    } else {
        int32_t last = elements_[current_].first_child;
        while (elements_[last].next_sibling != 0)
            last = elements_[last].next_sibling;
        elements_[last].next_sibling = entry;
    }
    Set_Cursor(parent_, current_, entry);
    return true;
}
