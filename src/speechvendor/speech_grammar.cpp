/*
 * Reads a speech grammar from its XML definition, writes it as the FSG text the decoder loads, and
 * maps the decoder's words back to a phrase. The reader goes through the text once, checks each
 * element as it starts and fills the SpeechGrammar; the first error stops it and the caller gets
 * an empty grammar and a message with the line. The compiler uses only the phrases' words, since
 * the decoder knows nothing of screens. The matcher then picks the phrase by screen and gives its
 * op code with two argument strings. Reader, compiler and matcher share the digit slot and must
 * agree on what it takes.
 */
#include "speechvendor/speech_grammar.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>

#include "platform/utf.h"

namespace {

// Stands in a phrase's word list where spoken digits go. Ordinary words hold only letters and
// apostrophes, so none can be mistaken for it.
constexpr std::string_view Digits_Slot = "{digits}";
// grammar > screen > field | phrase: nothing nests deeper.
constexpr size_t Max_Depth = 3;
// Ids start at 1, because 0 is used for a phrase that names no field and for one that belongs to
// no screen.
constexpr int Max_Id = 9999;
constexpr int Max_Op = 99;
constexpr int Max_Key = 0xFFFF;
constexpr size_t Max_Attributes = 16;
constexpr size_t Max_Attribute_Bytes = 1024;

// The index is the digit's value. The second word for zero, "oh", is not here; the compiler and
// Digit_Of each add it themselves.
const char* const Digit_Words[] = {"zero", "one", "two",   "three", "four",
                                   "five", "six", "seven", "eight", "nine"};

using Attributes = std::map<std::string, std::string>;

// A reader for the small part of XML a definition needs. Its steps return false through Fail, and
// the caller must then stop at once. The position moves forward through Advance, which keeps the
// line count right; the byte order mark is the one exception, and it holds no newline. The text is
// viewed, not copied, so it must outlive the reader.
class Reader {
  public:
    Reader(std::string_view text, SpeechGrammar* grammar) : text_(text), grammar_(grammar) {}

    bool Read(std::string* error) {
        // The comma drops the false of Fail, which has stored the message, and returns the false
        // of Report, which hands it out.
        if (text_.size() > Grammar_Max_Bytes) return Fail("the file is too large"), Report(error);
        if (text_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
        bool ok = Read_Document();
        if (ok && !saw_root_) ok = Fail("no <grammar> element");
        return ok || Report(error);
    }

  private:
    bool Report(std::string* error) {
        // The line is where reading stopped: for an element left open that is the end of the text,
        // not its start tag.
        if (error != nullptr) *error = "line " + std::to_string(line_) + ": " + message_;
        return false;
    }

    bool Fail(std::string message) {
        // The first message stays, as it is the nearest to the cause. The false lets a caller
        // write return Fail(...).
        if (message_.empty()) message_ = std::move(message);
        return false;
    }

    bool At_End() const { return pos_ >= text_.size(); }
    char Peek(size_t ahead = 0) const {
        // Past the end this gives NUL, so a test for a wanted character fails there without a
        // bounds check. A NUL in the text looks the same, which is why loops ask At_End as well.
        return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0';
    }
    bool Starts(std::string_view with) const { return text_.substr(pos_, with.size()) == with; }
    void Advance(size_t count = 1) {
        // Stops at the end of the text, so pos_ never passes it; substr in Starts would throw if
        // it did.
        for (size_t i = 0; i < count && pos_ < text_.size(); ++i, ++pos_)
            if (text_[pos_] == '\n') ++line_;
    }
    static bool Is_Space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
    void Skip_Space() {
        while (!At_End() && Is_Space(Peek()))
            Advance();
    }
    static bool Is_Name_Char(char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_' || c == '-' || c == '.' || c == ':';
    }

    bool Skip_Until(std::string_view end, const char* what) {
        const size_t found = text_.find(end, pos_);
        // The position is left on the opening mark, so the error names the line where the comment
        // or declaration began.
        if (found == std::string_view::npos) return Fail(std::string("unterminated ") + what);
        Advance(found + end.size() - pos_);
        return true;
    }

    std::string Read_Name() {
        const size_t start = pos_;
        while (!At_End() && Is_Name_Char(Peek()))
            Advance();
        return std::string(text_.substr(start, pos_ - start));
    }

    bool Read_Document() {
        // Holds the names of the open elements only. An element closed by "/>" is started and
        // ended without being put on it.
        std::vector<std::string> open;  // the elements around pos_, outermost first
        for (;;) {
            Skip_Space();
            if (At_End()) break;
            if (Peek() != '<') return Fail("text outside a tag");
            if (Starts("<?")) {
                if (!Skip_Until("?>", "declaration")) return false;
            } else if (Starts("<!--")) {
                if (!Skip_Until("-->", "comment")) return false;
            } else if (Starts("<!")) {
                // Must come after the test for a comment, which begins with the same two
                // characters.
                return Fail("DOCTYPE and CDATA are not read");
            } else if (Starts("</")) {
                Advance(2);
                const std::string name = Read_Name();
                Skip_Space();
                if (Peek() != '>') return Fail("bad end tag");
                Advance();
                // An end tag has to name the innermost open element, so crossed tags are refused.
                if (open.empty() || open.back() != name)
                    return Fail("</" + name + "> closes nothing");
                open.pop_back();
                if (!End_Element(name)) return false;
            } else {
                Advance();
                const std::string name = Read_Name();
                if (name.empty()) return Fail("bad tag");
                Attributes attributes;
                bool empty = false;
                if (!Read_Attributes(&attributes, &empty)) return false;
                // The list holds the ancestors, not the new element: a field has two, grammar and
                // screen, while anything inside a field would have three and is refused.
                if (open.size() >= Max_Depth) return Fail("elements nest too deep");
                if (!Start_Element(name, open, attributes)) return false;
                if (empty) {
                    if (!End_Element(name)) return false;
                } else {
                    open.push_back(name);
                }
            }
        }
        if (!open.empty()) return Fail("<" + open.back() + "> is not closed");
        return true;
    }

    bool Read_Attributes(Attributes* attributes, bool* empty) {
        for (;;) {
            // Remembered to see whether a space was skipped. In id="1"col="2" none stands before
            // col, the position has not moved, and the tag is refused.
            const size_t before = pos_;
            Skip_Space();
            if (Starts("/>")) {
                Advance(2);
                *empty = true;
                return true;
            }
            if (Peek() == '>') {
                Advance();
                return true;
            }
            if (pos_ == before || At_End()) return Fail("bad tag");
            const std::string name = Read_Name();
            if (name.empty()) return Fail("bad attribute");
            Skip_Space();
            if (Peek() != '=') return Fail("attribute " + name + " has no value");
            Advance();
            Skip_Space();
            const char quote = Peek();
            if (quote != '"' && quote != '\'') return Fail("attribute " + name + " is not quoted");
            Advance();
            std::string value;
            while (!At_End() && Peek() != quote) {
                if (Peek() == '<') return Fail("'<' in attribute " + name);
                if (Peek() == '&') {
                    if (!Read_Entity(&value)) return false;
                } else {
                    value += Peek();
                    Advance();
                }
                // Tested after each character or entity, so an endless value stops a few bytes
                // past the limit and does not grow to the size of the file.
                if (value.size() > Max_Attribute_Bytes)
                    return Fail("attribute " + name + " is too long");
            }
            if (At_End()) return Fail("unterminated attribute " + name);
            Advance();
            if (attributes->size() >= Max_Attributes) return Fail("too many attributes");
            // emplace keeps the first value when the name is already there and says so in second,
            // which makes a repeated attribute an error.
            if (!attributes->emplace(name, std::move(value)).second)
                return Fail("attribute " + name + " given twice");
        }
    }

    bool Read_Entity(std::string* value) {
        const size_t semicolon = text_.find(';', pos_);
        // The distance is counted from the '&'. The longest reference needed, &#x10FFFF; has its
        // semicolon at 9, so a limit of 10 lets it through and keeps a stray '&' from pairing with
        // a semicolon far away.
        if (semicolon == std::string_view::npos || semicolon - pos_ > 10) return Fail("bad entity");
        const std::string_view name = text_.substr(pos_ + 1, semicolon - pos_ - 1);
        static const std::map<std::string_view, char> named = {
            {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
        if (const auto it = named.find(name); it != named.end()) {
            *value += it->second;
        } else if (name.size() >= 2 && name[0] == '#') {
            const bool hex = name[1] == 'x';
            const std::string digits(name.substr(hex ? 2 : 1));
            char* end = nullptr;
            const unsigned long code = std::strtoul(digits.c_str(), &end, hex ? 16 : 10);
            // NUL, the surrogate range and anything past the last Unicode code point are no
            // characters, and text after the digits makes the reference bad.
            if (digits.empty() || *end != '\0' || code == 0 || code > 0x10FFFF ||
                (code >= 0xD800 && code <= 0xDFFF))
                return Fail("bad character reference");
            {
                // The character is added as UTF-8, like the text around it: &#233; is 0xE9, so the
                // two bytes are 0xC0 | 3 = C3 and 0x80 | 0x29 = A9.
                const auto c = static_cast<uint32_t>(code);
                if (c < 0x80) {
                    *value += static_cast<char>(c);
                } else if (c < 0x800) {
                    *value += static_cast<char>(0xC0 | (c >> 6));
                    *value += static_cast<char>(0x80 | (c & 0x3F));
                } else if (c < 0x10000) {
                    *value += static_cast<char>(0xE0 | (c >> 12));
                    *value += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                    *value += static_cast<char>(0x80 | (c & 0x3F));
                } else {
                    *value += static_cast<char>(0xF0 | (c >> 18));
                    *value += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
                    *value += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                    *value += static_cast<char>(0x80 | (c & 0x3F));
                }
            }
        } else {
            return Fail("unknown entity &" + std::string(name) + ";");
        }
        Advance(semicolon + 1 - pos_);
        return true;
    }

    // A number attribute within [low, high]; missing gives fallback (required: an error).
    bool Number(const Attributes& attributes, const char* name, int low, int high, int* out,
                bool required) {
        const auto it = attributes.find(name);
        // A missing optional attribute leaves *out as the caller had it.
        if (it == attributes.end()) return !required || Fail(std::string("no ") + name);
        const std::string& text = it->second;
        char* end = nullptr;
        // Base 16 needs the 0x prefix and at least one more character; everything else is decimal,
        // so "010" is ten and not eight, and "0x" alone fails at the x.
        const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
        const long value = std::strtol(text.c_str(), &end, hex ? 16 : 10);
        // strtol itself would take a leading sign or space, so these are refused by the first
        // character. A number too big for long comes back as its limit and falls outside the
        // range.
        if (text.empty() || *end != '\0' || text[0] == '-' || text[0] == '+' || text[0] == ' ' ||
            value < low || value > high)
            return Fail(std::string("bad ") + name + " \"" + text + "\"");
        *out = static_cast<int>(value);
        return true;
    }

    static bool Only(const Attributes& attributes, std::initializer_list<std::string_view> known,
                     std::string* unknown) {
        // An attribute not on the list is an error, so a misspelt optional one is reported and not
        // silently ignored.
        for (const auto& [name, value] : attributes) {
            bool found = false;
            for (std::string_view k : known)
                found = found || name == k;
            if (!found) {
                *unknown = name;
                return false;
            }
        }
        return true;
    }

    bool Start_Element(const std::string& name, const std::vector<std::string>& open,
                       const Attributes& attributes) {
        // The list holds the elements around this one, so its last entry is the parent, and the
        // root has none.
        const std::string parent = open.empty() ? "" : open.back();
        std::string unknown;
        if (name == "grammar") {
            if (!open.empty() || saw_root_) return Fail("<grammar> must be the one root");
            saw_root_ = true;
            if (!Only(attributes, {"version"}, &unknown))
                return Fail("unknown attribute " + unknown);
            return true;
        }
        if (name == "screen") {
            if (parent != "grammar") return Fail("<screen> outside <grammar>");
            if (!Only(attributes, {"id", "col", "row", "text"}, &unknown))
                return Fail("unknown attribute " + unknown);
            if (grammar_->screens.size() >= Grammar_Max_Screens) return Fail("too many screens");
            GrammarScreen screen;
            if (!Number(attributes, "id", 1, Max_Id, &screen.id, true) ||
                !Number(attributes, "col", 0, Grammar_Columns - 1, &screen.col, true) ||
                !Number(attributes, "row", 0, Grammar_Rows - 1, &screen.row, true))
                return false;
            // Phrases refer to their screen by id alone, so two screens with one id could not be
            // told apart.
            for (const GrammarScreen& other : grammar_->screens)
                if (other.id == screen.id) return Fail("screen id given twice");
            const auto text = attributes.find("text");
            if (text == attributes.end() || text->second.empty()) return Fail("screen has no text");
            screen.text = Utf8_To_Utf16(text->second);
            // Must pass before the width is checked: once each unit is one host byte, the number
            // of units is the number of columns.
            if (!Host_Units(screen.text, "screen text")) return false;
            // Columns count from 0, so a text may end exactly in the last column.
            if (screen.col + static_cast<int>(screen.text.size()) > Grammar_Columns)
                return Fail("screen text runs past the row's end");
            for (char16_t c : screen.text)
                if (c < 0x20) return Fail("control character in screen text");
            grammar_->screens.push_back(std::move(screen));
            return true;
        }
        if (name == "field") {
            if (parent != "screen") return Fail("<field> outside <screen>");
            if (!Only(attributes, {"id", "col", "row", "length"}, &unknown))
                return Fail("unknown attribute " + unknown);
            // The parent is a screen, and screens do not nest, so the last one added is the one
            // around this field.
            GrammarScreen& screen = grammar_->screens.back();
            if (screen.fields.size() >= Grammar_Max_Fields) return Fail("too many fields");
            GrammarField field;
            if (!Number(attributes, "id", 1, Max_Id, &field.id, true) ||
                !Number(attributes, "col", 0, Grammar_Columns - 1, &field.col, true) ||
                !Number(attributes, "row", 0, Grammar_Rows - 1, &field.row, true) ||
                !Number(attributes, "length", 1, Grammar_Columns, &field.length, true))
                return false;
            for (const GrammarField& other : screen.fields)
                if (other.id == field.id) return Fail("field id given twice");
            screen.fields.push_back(field);
            return true;
        }
        if (name == "phrase") {
            if (parent != "grammar" && parent != "screen") return Fail("<phrase> out of place");
            // A phrase directly under the grammar gets screen 0, which no screen can have, and is
            // matched on every screen.
            return Phrase(attributes, parent == "screen" ? grammar_->screens.back().id : 0);
        }
        return Fail("unknown element <" + name + ">");
    }

    bool End_Element(const std::string& name) {
        // The check waits for the end tag because a phrase may stand before the field it names.
        if (name != "screen") return true;
        // A screen's phrases may name only its own fields.
        const GrammarScreen& screen = grammar_->screens.back();
        for (const GrammarPhrase& phrase : grammar_->phrases) {
            if (phrase.screen != screen.id || phrase.field == 0) continue;
            bool found = false;
            for (const GrammarField& field : screen.fields)
                found = found || field.id == phrase.field;
            if (!found)
                return Fail("a phrase names field " + std::to_string(phrase.field) +
                            " that the screen does not have");
        }
        return true;
    }

    // The mirror holds the host's screen one byte a unit: a character above U+00FF could
    // never match it nor be typed.
    bool Host_Units(const std::u16string& text, const char* what) {
        for (const char16_t c : text) {
            if (c <= 0xFF) continue;
            // A unit above 0xFF prints as four hex digits, so these and the NUL fit. A euro sign,
            // for one, is reported as U+20AC.
            char code[8];
            std::snprintf(code, sizeof(code), "%04X", static_cast<unsigned>(c));
            return Fail(std::string(what) + " has U+" + code + ", which no host byte holds");
        }
        return true;
    }

    bool Phrase(const Attributes& attributes, int screen) {
        std::string unknown;
        if (!Only(attributes, {"words", "op", "field", "key", "col", "row", "text"}, &unknown))
            return Fail("unknown attribute " + unknown);
        if (grammar_->phrases.size() >= Grammar_Max_Phrases) return Fail("too many phrases");
        GrammarPhrase phrase;
        phrase.screen = screen;
        // The op has to be read first: the calls after it use it to decide what is required, a key
        // for op 10 and a column and row for op 13. Other ops may leave these out, but a value
        // that is given is still checked against its range.
        if (!Number(attributes, "op", 1, Max_Op, &phrase.op, true) ||
            !Number(attributes, "field", 1, Max_Id, &phrase.field, false) ||
            !Number(attributes, "key", 0, Max_Key, &phrase.key, phrase.op == 10) ||
            !Number(attributes, "col", 0, Grammar_Columns - 1, &phrase.col, phrase.op == 13) ||
            !Number(attributes, "row", 0, Grammar_Rows - 1, &phrase.row, phrase.op == 13))
            return false;
        if (const auto text = attributes.find("text"); text != attributes.end()) {
            // The agent types it as host bytes, compared as the screen text is: one unit a
            // byte.
            const std::u16string units = Utf8_To_Utf16(text->second);
            if (!Host_Units(units, "phrase text")) return false;
            // Nothing is lost in the cast, since Host_Units let only units up to 0xFF through:
            // U+00E9 becomes the byte E9.
            for (const char16_t c : units) phrase.text += static_cast<char>(c);
            if (phrase.text.size() > Grammar_Max_Text_Bytes) return Fail("phrase text is too long");
        }
        const auto words = attributes.find("words");
        if (words == attributes.end()) return Fail("phrase has no words");
        if (!Split_Words(words->second, &phrase.words)) return false;
        // The matcher takes the first phrase that fits, so a second one with the same words could
        // never be reached. The same words may stand in a screen and under the grammar; the
        // screen's phrase then wins.
        for (const GrammarPhrase& other : grammar_->phrases)
            if (other.screen == screen && other.words == phrase.words)
                return Fail("the same words twice in one screen");
        grammar_->phrases.push_back(std::move(phrase));
        return true;
    }

    // Cuts the text at white space and puts the words in lower case, the form the matcher
    // compares: "Go To {digits}" gives go, to and {digits}. Figures are refused, so a number that
    // is part of the phrase has to be spelled out.
    bool Split_Words(const std::string& text, std::vector<std::string>* words) {
        size_t slots = 0;
        size_t i = 0;
        while (i < text.size()) {
            if (Is_Space(text[i])) {
                ++i;
                continue;
            }
            size_t end = i;
            while (end < text.size() && !Is_Space(text[end]))
                ++end;
            std::string word = text.substr(i, end - i);
            i = end;
            // Compared before the letters are lowered, so the slot must be written in lower case;
            // {DIGITS} fails as a bad word.
            if (word == Digits_Slot) {
                ++slots;
            } else {
                if (word.size() > Grammar_Max_Word_Bytes) return Fail("word too long");
                for (char& c : word) {
                    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
                    if ((c < 'a' || c > 'z') && c != '\'') return Fail("bad word \"" + word + "\"");
                }
            }
            if (words->size() >= Grammar_Max_Words) return Fail("too many words");
            words->push_back(std::move(word));
        }
        if (words->empty()) return Fail("phrase has no words");
        // With two slots it would be open where the first number ends and the second begins.
        if (slots > 1) return Fail("more than one {digits} in a phrase");
        return true;
    }

    std::string_view text_;
    SpeechGrammar* grammar_;
    size_t pos_ = 0;
    int line_ = 1;
    bool saw_root_ = false;
    std::string message_;
};

int Digit_Of(std::string_view word) {
    // The compiled grammar lets "oh" be heard for zero, so it has to count as a digit here too.
    if (word == "oh") return 0;
    for (int d = 0; d < 10; ++d)
        if (word == Digit_Words[d]) return d;
    return -1;
}

// Matches words[w..] against the phrase's words[p..]; the slot takes one or more digits.
bool Match_Words(const std::vector<std::string>& phrase, size_t p,
                 const std::vector<std::string>& words, size_t w, std::string* number) {
    // The phrase is used up; it fits only if the heard words are as well, so words left over make
    // it fail.
    if (p == phrase.size()) return w == words.size();
    if (phrase[p] != Digits_Slot)
        return w < words.size() && words[w] == phrase[p] &&
               Match_Words(phrase, p + 1, words, w + 1, number);
    std::string digits;
    // Tries the shortest number first and lengthens it while the rest does not fit, because a
    // digit word may also be a fixed word of the phrase. For "{digits} one" heard as "two one
    // one", the number 2 leaves a word over, while 21 leaves exactly "one".
    for (size_t end = w; end < words.size(); ++end) {
        const int d = Digit_Of(words[end]);
        if (d < 0 || digits.size() >= Grammar_Max_Text_Bytes) break;
        // The number is built as text, so leading zeros stay: "zero seven" gives 07.
        digits += static_cast<char>('0' + d);
        if (Match_Words(phrase, p + 1, words, end + 1, number)) {
            *number = digits;
            return true;
        }
    }
    return false;
}

}  // namespace

bool Speech_Op_Takes_Field(int op) {
    // For these ops a match must carry a field; one whose phrase names none takes the current
    // field.
    return op == 4 || op == 5 || op == 6 || op == 7 || op == 8 || op == 11 || op == 26;
}

bool Read_Speech_Grammar(std::string_view text, SpeechGrammar* grammar, std::string* error) {
    *grammar = SpeechGrammar{};
    // The grammar is emptied before reading and again after a failure, so the caller never sees
    // one that is half filled.
    Reader reader(text, grammar);
    if (reader.Read(error)) return true;
    *grammar = SpeechGrammar{};
    return false;
}

std::string Compiled_Grammar_Path(const std::string& definition) {
    const size_t size = definition.size();
    // Looks only for a dot in fourth place from the end, so any three-letter extension is
    // replaced: "stock.xml" keeps "stock." and becomes "stock.vbin". Another name gets the ending
    // added.
    if (size >= 4 && definition[size - 4] == '.') return definition.substr(0, size - 3) + "vbin";
    return definition + ".vbin";
}

// The text depends on the phrases' words and their order alone, so the same definition gives the
// same text each time. A change to its form here makes compiled files already written differ from
// their definitions, and they must be compiled again.
std::string Compile_Speech_Grammar(const SpeechGrammar& grammar) {
    // State 0 starts, state 1 ends; each distinct word sequence is a chain of its own between
    // them, a number slot a state that loops on the digits.
    struct Arc {
        int from;
        int to;
        std::string word;  // empty: no word
    };
    std::vector<Arc> arcs;
    // Numbers 0 and 1 are taken by the start and the end, so the first word's state is 2.
    int states = 2;
    std::set<std::vector<std::string>> seen;
    for (const GrammarPhrase& phrase : grammar.phrases) {
        // The same words in several screens need one chain only, as the matcher decides later
        // which screen's phrase was meant.
        if (!seen.insert(phrase.words).second) continue;
        int at = 0;
        for (const std::string& word : phrase.words) {
            const int next = states++;
            if (word == Digits_Slot) {
                // The arcs into the new state ask for one digit, and the loops on it take any
                // more. With "go {digits}" as the only phrase, go leads from 0 to 2, eleven arcs
                // lead from 2 to 3, eleven loop on 3, and a wordless arc leads from 3 to 1.
                arcs.push_back({at, next, "oh"});
                for (const char* digit : Digit_Words)
                    arcs.push_back({at, next, digit});
                arcs.push_back({next, next, "oh"});
                for (const char* digit : Digit_Words)
                    arcs.push_back({next, next, digit});
            } else {
                arcs.push_back({at, next, word});
            }
            at = next;
        }
        arcs.push_back({at, 1, ""});
    }
    // Every way out of a state is as likely as the others.
    std::vector<int> ways_out(static_cast<size_t>(states), 0);
    // State 3 of that example has eleven loops and the way to the end, twelve in all, so each gets
    // 1/12, written 0.083333. A state that an arc leaves has a count of at least 1, so the
    // division below is sound.
    for (const Arc& arc : arcs)
        ++ways_out[static_cast<size_t>(arc.from)];
    std::string out = "FSG_BEGIN quorvantel\nNUM_STATES " + std::to_string(states) +
                      "\nSTART_STATE 0\nFINAL_STATE 1\n";
    for (const Arc& arc : arcs) {
        char line[96];
        std::snprintf(line, sizeof(line), "TRANSITION %d %d %.6f", arc.from, arc.to,
                      1.0 / ways_out[static_cast<size_t>(arc.from)]);
        out += line;
        // A transition without a word is taken without hearing anything, which is how each chain
        // reaches the one final state.
        out += arc.word.empty() ? "\n" : " " + arc.word + "\n";
    }
    return out + "FSG_END\n";
}

std::optional<PhraseMatch> Match_Speech_Phrase(const SpeechGrammar& grammar,
                                               std::string_view hypothesis, int screen,
                                               int current_field) {
    std::vector<std::string> words;
    for (size_t i = 0; i < hypothesis.size();) {
        // When no space is left, find gives the largest size_t and min turns it into the end of
        // the text. Empty pieces between double spaces are skipped.
        const size_t end = std::min(hypothesis.find(' ', i), hypothesis.size());
        if (end > i) words.emplace_back(hypothesis.substr(i, end - i));
        i = end + 1;
    }
    if (words.empty()) return std::nullopt;
    // The current screen's phrases first, then those of every screen.
    for (const int scope : {screen, 0}) {
        // Within a scope the order of the definition decides, and the first phrase that fits is
        // taken.
        for (size_t i = 0; i < grammar.phrases.size(); ++i) {
            const GrammarPhrase& phrase = grammar.phrases[i];
            std::string number;
            if (phrase.screen != scope || !Match_Words(phrase.words, 0, words, 0, &number))
                continue;
            PhraseMatch match;
            match.phrase = i;
            match.op = phrase.op;
            const bool has_slot = std::find(phrase.words.begin(), phrase.words.end(),
                                            Digits_Slot) != phrase.words.end();
            // The spoken number takes the place of the phrase's own text when the phrase has a
            // slot.
            match.second = has_slot ? number : phrase.text;
            if (Speech_Op_Takes_Field(phrase.op)) {
                const int field = phrase.field != 0 ? phrase.field : current_field;
                // Gives up the whole search, so no later phrase is tried in its place, not even
                // one for every screen.
                if (field == 0) return std::nullopt;
                match.first = std::to_string(field);
            } else if (phrase.op == 10) {
                // Written in decimal whatever the definition used: a key of 0x0D comes out as
                // "13".
                match.first = std::to_string(phrase.key);
            } else if (phrase.op == 13) {
                match.first = std::to_string(phrase.col);
                // Replaces the text or number set above, as this op needs both strings for its
                // position.
                match.second = std::to_string(phrase.row);
            } else {
                match.first = phrase.field != 0 ? std::to_string(phrase.field) : "0";
            }
            return match;
        }
        // When the current screen is 0, the first round has already tried the phrases of every
        // screen.
        if (scope == 0) break;
    }
    return std::nullopt;
}
