// Writing to the screen pages: text, the cursor, clearing, scrolling, page selection and
// boxes, and the display messages that drive them.
#include "display/screen_pages.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "basecode/color_table.h"
#include "basecode/colors.h"
#include "basecode/err_report.h"
#include "basecode/logger.h"
#include "basecode/screen_state.h"
#include "basecode/unicode.h"
#include "display/display_msg_apply.h"
#include "platform/window_port.h"

namespace {

constexpr int Speech_Notice_Mode = 10;

bool Text_Type_Wide(uint32_t type) {
    return type == TEXT_TYPE_WIDE_STAY || type == TEXT_TYPE_WIDE_MOVE;
}
bool Text_Type_Dbcs(uint32_t type) {
    return type == TEXT_TYPE_DBCS_STAY || type == TEXT_TYPE_DBCS_MOVE;
}

// Bits of a row, one a column, with a word more than the widest row needs: the bits past
// the row read as set in the masks of unchanged cells, so a span always finds its end.
constexpr int Row_Mask_Words = (SCREEN_MAX_COLS + 63) / 64 + 1;
using RowMask = std::array<uint64_t, Row_Mask_Words>;

#if defined(__SSE2__)
// For the twelve words of four cells, a bit each when it is the same as before: which of the
// four cells changed, a bit each.
constexpr std::array<uint8_t, 4096> Changed_Of_Words = [] {
    std::array<uint8_t, 4096> table{};
    for (unsigned words = 0; words < table.size(); ++words) {
        for (unsigned cell = 0; cell < 4; ++cell) {
            if ((words >> (3 * cell) & 7u) != 7u) table[words] |= static_cast<uint8_t>(1u << cell);
        }
    }
    return table;
}();
#endif

// Collects a row's bits a word at a time in a register, storing each word once.
class RowMaskWriter {
  public:
    explicit RowMaskWriter(RowMask* mask) : mask_(mask) {}
    // `bits` for the columns from `at`, all within one word.
    void Put(uint64_t bits, int at) {
        if (at / 64 != index_) {
            (*mask_)[static_cast<size_t>(index_)] = word_;
            index_ = at / 64;
            word_ = 0;
        }
        word_ |= bits << (at % 64);
    }
    void Finish() { (*mask_)[static_cast<size_t>(index_)] = word_; }

  private:
    RowMask* mask_;
    int index_ = 0;
    uint64_t word_ = 0;
};

// Stores cells of one look with the characters given into the page and returns which of
// them changed. Most of a host's screen is what the page holds already, and which cells
// differ follows no order a branch can learn: each cell is compared into a bit as it is
// stored, in one pass. Where the layout allows, a cell is two words (character with flag
// and mark, then both colours), and with SSE2 four cells are three 16-byte words.
RowMask Store_Cells(ScreenCell* page, const char16_t* characters, int count,
                    const ScreenCell& look) {
    RowMask changed{};
    RowMaskWriter writer(&changed);
    if constexpr (std::endian::native == std::endian::little && sizeof(ScreenCell) == 12 &&
                  offsetof(ScreenCell, double_byte) == 2 && offsetof(ScreenCell, mark) == 3 &&
                  offsetof(ScreenCell, foreground) == 4 && offsetof(ScreenCell, background) == 8) {
        const uint32_t flags = uint32_t{look.double_byte} << 16 | uint32_t{look.mark} << 24;
        const uint32_t fg = look.foreground;
        const uint32_t bg = look.background;
        const uint64_t colours = uint64_t{bg} << 32 | fg;
        auto* bytes = reinterpret_cast<unsigned char*>(page);
        int i = 0;
#if defined(__SSE2__)
        // Four cells are the words h0 fg bg h1 | fg bg h2 fg | bg h3 fg bg, where hN is
        // character N with the flags: each word is the heads it takes, moved into place and
        // masked, over the colours.
        const auto word = [](uint32_t w) { return static_cast<int>(w); };
        const __m128i flag_words = _mm_set1_epi32(word(flags));
        const __m128i colour_words[3] = {_mm_setr_epi32(0, word(fg), word(bg), 0),
                                         _mm_setr_epi32(word(fg), word(bg), 0, word(fg)),
                                         _mm_setr_epi32(word(bg), 0, word(fg), word(bg))};
        const __m128i head_masks[3] = {_mm_setr_epi32(-1, 0, 0, -1), _mm_setr_epi32(0, 0, -1, 0),
                                       _mm_setr_epi32(0, -1, 0, 0)};
        for (; i + 4 <= count; i += 4, bytes += 4 * sizeof(ScreenCell)) {
            const __m128i units = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(characters + i));
            const __m128i heads =
                _mm_or_si128(_mm_unpacklo_epi16(units, _mm_setzero_si128()), flag_words);
            const __m128i first = _mm_or_si128(
                colour_words[0],
                _mm_and_si128(_mm_shuffle_epi32(heads, _MM_SHUFFLE(1, 0, 0, 0)), head_masks[0]));
            const __m128i second = _mm_or_si128(
                colour_words[1],
                _mm_and_si128(_mm_shuffle_epi32(heads, _MM_SHUFFLE(2, 2, 2, 2)), head_masks[1]));
            const __m128i third = _mm_or_si128(
                colour_words[2],
                _mm_and_si128(_mm_shuffle_epi32(heads, _MM_SHUFFLE(3, 3, 3, 3)), head_masks[2]));
            auto* at = reinterpret_cast<__m128i*>(bytes);
            // A bit for each of the twelve words that holds what the page held.
            const auto same = [](const __m128i* old, __m128i now) {
                return static_cast<unsigned>(_mm_movemask_ps(
                    _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_loadu_si128(old), now))));
            };
            const unsigned words =
                same(at, first) | same(at + 1, second) << 4 | same(at + 2, third) << 8;
            writer.Put(Changed_Of_Words[words], i);  // four cells never straddle a word
            _mm_storeu_si128(at, first);
            _mm_storeu_si128(at + 1, second);
            _mm_storeu_si128(at + 2, third);
        }
#endif
        for (; i < count; ++i, bytes += sizeof(ScreenCell)) {
            const uint64_t head = flags | characters[i];
            uint64_t old_head = 0;
            uint64_t old_colours = 0;
            std::memcpy(&old_head, bytes, 4);
            std::memcpy(&old_colours, bytes + 4, 8);
            writer.Put(uint64_t{((old_head ^ head) | (old_colours ^ colours)) != 0}, i);
            const uint32_t head_word = static_cast<uint32_t>(head);
            std::memcpy(bytes, &head_word, sizeof(head_word));
            std::memcpy(bytes + 4, &colours, sizeof(colours));
        }
    } else {
        for (int i = 0; i < count; ++i) {
            ScreenCell cell = look;
            cell.character = characters[i];
            writer.Put(uint64_t{!(page[i] == cell)}, i);
            page[i] = cell;
        }
    }
    writer.Finish();
    return changed;
}

// The first set bit at or after `from`, or the mask's width when there is none.
int Next_Set_Bit(const RowMask& bits, int from) {
    for (int w = from / 64; w < Row_Mask_Words; ++w) {
        uint64_t word = bits[static_cast<size_t>(w)];
        if (w == from / 64) word &= ~uint64_t{0} << (from % 64);
        if (word != 0) return w * 64 + std::countr_zero(word);
    }
    return Row_Mask_Words * 64;
}

// The spans of the changed cells of a run, left to right, into `outcome`: spans closer than
// WRITE_CHANGED_GAP_MIN unchanged cells are one, and past the last room the last span takes
// the rest.
void Note_Changed_Spans(WriteOutcome* outcome, const RowMask& changed, int cells, int column) {
    constexpr uint64_t All = ~uint64_t{0};
    if (cells <= 64) {
        // The usual run, within one word: the same steps in a register.
        uint64_t left = changed[0];
        const uint64_t same = ~left;
        uint64_t gap = same;
        for (int k = 1; k < WRITE_CHANGED_GAP_MIN; ++k) gap &= same >> k | All << (64 - k);
        int count = 0;
        while (left != 0) {
            const int first = std::countr_zero(left);
            const uint64_t ends = gap & All << first;
            int end = ends != 0 ? std::countr_zero(ends) : 64;
            // The last room: the span reaches the last changed cell.
            if (count == WRITE_CHANGED_SPANS_MAX - 1) end = 64 - std::countl_zero(left);
            outcome->changed[static_cast<size_t>(count++)] = CellSpan{column + first, column + end};
            left = end < 64 ? left & All << end : 0;
        }
        outcome->changed_count = count;
        return;
    }
    // Set where WRITE_CHANGED_GAP_MIN unchanged cells begin: where a span ends.
    RowMask gap{};
    for (size_t w = 0; w < gap.size(); ++w) {
        const uint64_t same = ~changed[w];
        const uint64_t same_after = w + 1 < gap.size() ? ~changed[w + 1] : All;
        uint64_t run = same;
        for (int k = 1; k < WRITE_CHANGED_GAP_MIN; ++k) run &= same >> k | same_after << (64 - k);
        gap[w] = run;
    }
    int count = 0;
    int first = Next_Set_Bit(changed, 0);
    while (first < cells) {
        int end = Next_Set_Bit(gap, first);
        if (count == WRITE_CHANGED_SPANS_MAX - 1) {
            // The last room: the span reaches the last changed cell.
            for (int at = Next_Set_Bit(changed, end); at < cells; at = Next_Set_Bit(changed, end))
                end = Next_Set_Bit(gap, at);
        }
        outcome->changed[static_cast<size_t>(count++)] = CellSpan{column + first, column + end};
        first = Next_Set_Bit(changed, end);
    }
    outcome->changed_count = count;
}

}  // namespace

int Display_Msg_Text_Units(const DisplayTextFields& text, char16_t* units, size_t capacity) {
    if (units == nullptr) return 0;
    const size_t count = std::min<size_t>({text.count, DISPLAY_TEXT_MAX, capacity});
    const auto byte = [&text](size_t i) { return static_cast<uint8_t>(text.text[i]); };
    if (Text_Type_Dbcs(text.text_type) || Text_Type_Wide(text.text_type)) {
        const size_t pairs = std::min(count / 2, capacity);
        for (size_t i = 0; i < pairs; ++i)
            units[i] = static_cast<char16_t>(byte(2 * i) << 8 | byte(2 * i + 1));
        return static_cast<int>(2 * pairs);
    }
    Uni_Widen_Bytes(units, reinterpret_cast<const uint8_t*>(text.text), count);
    return static_cast<int>(count);
}

// ---- Text ----

WriteOutcome ScreenPages::Write_Text(uint32_t row, uint32_t column, int count, const char16_t* text,
                                     uint32_t attribute, uint32_t text_type, uint8_t mark) {
    std::unique_lock<std::mutex> lock(mutex_);
    return Write_Text_Locked(lock, row, column, count, text, attribute, text_type, mark);
}

WriteOutcome ScreenPages::Write_Text_Locked(std::unique_lock<std::mutex>& lock, uint32_t row,
                                            uint32_t column, int count, const char16_t* text,
                                            uint32_t attribute, uint32_t text_type, uint8_t mark) {
    // One outcome for every return, built in the caller's place rather than copied there.
    WriteOutcome outcome;
    if (count <= 0 || text == nullptr) return outcome;
    if (text_type < TEXT_TYPE_STAY || text_type > TEXT_TYPE_WIDE_MOVE) {
        lock.unlock();
        LOG_ERROR("display: text type %u refused\n", text_type);
        lock.lock();
        return outcome;
    }
    // Reports leave the lock: the error reporter may ask the screen for its size.
    if (row >= static_cast<uint32_t>(rows_)) {
        const int rows = rows_;
        lock.unlock();
        ERR_REPORT(ERR_SCREEN_BOUNDS, "err [0-%d]: row=%d\n", rows, static_cast<int>(row));
        lock.lock();
        return outcome;
    }
    if (column > static_cast<uint32_t>(cols_)) {
        const int cols = cols_;
        lock.unlock();
        ERR_REPORT(ERR_SCREEN_BOUNDS, "err [0-%d]: col=%d\n", cols, static_cast<int>(column));
        lock.lock();
        return outcome;
    }
    count = std::min(count, DISPLAY_TEXT_MAX);
    const bool wide = Text_Type_Wide(text_type);
    const bool dbcs = Text_Type_Dbcs(text_type);
    const int units = wide || dbcs ? count / 2 : count;
    const int r = static_cast<int>(row);
    const int c = static_cast<int>(column);
    const int cells = std::min(wide ? units : (dbcs ? 2 * units : count), cols_ - c);

    // Every cell of the run looks alike but for its character; the look stays in registers.
    COLORREF fg = 0;
    COLORREF bg = 0;
    Colours_For_Locked(attribute, &fg, &bg);
    const uint8_t double_byte = dbcs ? 1 : 0;
    // The cells' characters: the units as they are, but where a double-byte character takes
    // two cells (the second holding 0) or the character map applies.
    const char16_t* shown = text;
    char16_t spread[SCREEN_MAX_COLS];
    if (dbcs) {
        for (int i = 0; i < cells; ++i) spread[i] = i % 2 == 0 ? text[i / 2] : u'\0';
        shown = spread;
    } else if (!wide && Uni_Cells_Mapped()) {
        Uni_Map_Cells(spread, SCREEN_MAX_COLS, text, cells);
        shown = spread;
    }

    outcome.stored = true;
    outcome.row = r;
    outcome.column = c;
    outcome.cells = cells;
    outcome.double_byte = dbcs;
    outcome.move_cursor = text_type % 2 == 0;
    ScreenCell* out = &pages_[static_cast<size_t>(active_page_)].At(r, c);
    const RowMask changed =
        Store_Cells(out, shown, cells, ScreenCell{u' ', double_byte, mark, fg, bg});
    Note_Changed_Spans(&outcome, changed, cells, c);

    if (notice_mode_ == Speech_Notice_Mode && connected_ && active_page_ == 0 && count > 1 &&
        Screen_Pspace_Set() && !Screen_Buffer_Update()) {
        std::u16string copy(text, static_cast<size_t>(std::min(count, units)));
        const LPARAM lparam = static_cast<LPARAM>(count) << 16 | ((c << 8 | r) & 0xFFFF);
        Post_To_Frame(UWM_VOICE_SCREEN_UPDATE, 0, lparam, Make_Payload(std::move(copy)));
    }
    if ((mark & MARK_BLINK) != 0) Restart_Blink_Timer_Locked(1);
    return outcome;
}

// ---- Cursor ----

Point ScreenPages::Set_Cursor_Locked(int32_t column, int32_t row, bool notify) {
    cursor_column_ = std::clamp(column, 0, cols_);
    cursor_row_ = std::clamp(row, 0, rows_ - 1);
    Display_Msg_Note_Screen_Moved();
    if (notice_mode_ == Speech_Notice_Mode && connected_ && notify && cursor_column_ != 0 &&
        cursor_row_ != 0) {
        // Every cursor move of a connected session comes here: a speech trace, not an error.
        LOG_DEBUG_MASK(DEBUG_SPEECH, "display: UWM_VVOICE_FIND_FIELD (%dx%d)\n", cursor_column_,
                       cursor_row_);
        if (cursor_row_ == speech_row_ && cursor_column_ == speech_column_) {
            LOG_DEBUG_MASK(DEBUG_SPEECH, "display: UWM_VVOICE_FIND_FIELD NO CHANGE !!!\n");
        } else {
            speech_row_ = cursor_row_;
            speech_column_ = cursor_column_;
            const WPARAM wparam =
                static_cast<WPARAM>((cursor_row_ & 0xFF) | ((cursor_column_ << 8) & 0xFF00));
            Post_To_Frame(UWM_VVOICE_FIND_FIELD, wparam, 0);
        }
    }
    return Point{cursor_column_, cursor_row_};
}

Point ScreenPages::Set_Cursor(int32_t column, int32_t row, bool notify) {
    std::lock_guard<std::mutex> lock(mutex_);
    return Set_Cursor_Locked(column, row, notify);
}

Point ScreenPages::Get_Cursor(bool saved) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (saved) return Point{saved_cursor_column_, saved_cursor_row_};
    return Point{cursor_column_, cursor_row_};
}

// ---- Pages ----

ClearOutcome ScreenPages::Clear_Page_Locked(uint32_t page, bool draw) {
    if (page >= static_cast<uint32_t>(SCREEN_PAGE_COUNT)) return {};
    cursor_row_ = 0;
    cursor_column_ = 0;
    Display_Msg_Note_Screen_Moved();
    COLORREF fg = draw ? 0x000000 : default_fg_;
    COLORREF bg = draw ? 0x000000 : default_bg_;
    if (Colors_Loaded()) {
        const ColorEntry entry0 = Color_Table_Snapshot()[0];
        fg = entry0.foreground;
        bg = entry0.background;
    }
    if (page == 0 && connected_ && Host_Screen_Shown_Locked()) {
        const ServerScreenColors server = Server_Colours_Locked();
        if (server.enabled) {
            fg = server.foreground;
            bg = server.background;
        }
    }
    ScreenCell blank = Blank_Locked();
    // Drawn rows take the default colours once drawn.
    if (!draw) {
        blank.foreground = fg;
        blank.background = bg;
    }
    ScreenPage& p = pages_[page];
    for (int r = 0; r < rows_; ++r) {
        for (int c = 0; c < cols_; ++c)
            p.At(r, c) = blank;
    }
    ClearOutcome out;
    out.cleared = true;
    out.active = static_cast<int>(page) == active_page_;
    out.foreground = fg;
    out.background = bg;
    return out;
}

ClearOutcome ScreenPages::Clear_Page(uint32_t page, bool draw) {
    std::lock_guard<std::mutex> lock(mutex_);
    return Clear_Page_Locked(page, draw);
}

bool ScreenPages::Clear_From(uint32_t page, uint32_t row, uint32_t column) {
    if (page >= static_cast<uint32_t>(SCREEN_PAGE_COUNT)) return false;
    std::unique_lock<std::mutex> lock(mutex_);
    if (row >= static_cast<uint32_t>(rows_)) {
        lock.unlock();
        ERR_REPORT(ERR_SCREEN_BOUNDS, "err [0-%d]: row=%d\n", Rows(), static_cast<int>(row));
        return false;
    }
    if (column > static_cast<uint32_t>(cols_)) {
        lock.unlock();
        ERR_REPORT(ERR_SCREEN_BOUNDS, "err [0-%d]: col=%d\n", Cols(), static_cast<int>(column));
        return false;
    }
    ScreenPage& p = pages_[page];
    const int r = static_cast<int>(row);
    int c = static_cast<int>(column);
    // Half a double-width character would be left without its other half.
    if (c < cols_ && p.At(r, c).double_byte != 0 && p.At(r, c).character == u'\0' && c > 0) --c;
    const ScreenCell blank = Blank_Locked();
    std::fill(p.cells.begin() + static_cast<std::ptrdiff_t>(ScreenPage::Index(r, c)),
              p.cells.begin() + static_cast<std::ptrdiff_t>(ScreenPage::Index(r, cols_)), blank);
    for (int below = r + 1; below < rows_; ++below) {
        for (int i = 0; i < cols_; ++i)
            p.At(below, i) = blank;
    }
    return true;
}

bool ScreenPages::Scroll_Region_Locked(uint32_t top, uint32_t left, uint32_t bottom, uint32_t right,
                                       uint32_t count) {
    const uint32_t last_row = static_cast<uint32_t>(rows_ - 1);
    const uint32_t last_col = static_cast<uint32_t>(cols_ - 1);
    const int t = static_cast<int>(std::min(top, last_row));
    const int b = static_cast<int>(std::min(bottom, last_row));
    const int l = static_cast<int>(std::min(left, last_col));
    const int rt = static_cast<int>(std::min(right, last_col));
    if (t > b || l > rt) return false;
    ScreenPage& p = pages_[static_cast<size_t>(active_page_)];
    const ScreenCell blank = Blank_Locked();
    const auto blank_rows = [&](int from, int to) {
        for (int r = from; r <= to; ++r) {
            for (int c = l; c <= rt; ++c)
                p.At(r, c) = blank;
        }
    };
    if (static_cast<uint64_t>(t) + count > static_cast<uint64_t>(b)) {
        blank_rows(t, b);
    } else if (count == 0) {
        blank_rows(t, b - 1);
    } else {
        const int n = static_cast<int>(count);
        for (int r = t; r <= b - n; ++r) {
            std::copy(&p.At(r + n, l), &p.At(r + n, rt) + 1, &p.At(r, l));
        }
        blank_rows(b - n + 1, b);
    }
    return true;
}

bool ScreenPages::Scroll_Region(uint32_t top, uint32_t left, uint32_t bottom, uint32_t right,
                                uint32_t count) {
    std::lock_guard<std::mutex> lock(mutex_);
    return Scroll_Region_Locked(top, left, bottom, right, count);
}

bool ScreenPages::Select_Page(uint32_t page) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (page >= static_cast<uint32_t>(SCREEN_PAGE_COUNT)) return false;
    if (page != 0) Clear_Page_Locked(page, false);
    active_page_ = static_cast<int>(page);
    if (page != 0) {
        Scroll_Region_Locked(0, 0, static_cast<uint32_t>(cursor_row_),
                             static_cast<uint32_t>(cursor_column_), 0);
    }
    return true;
}

// ---- Boxes ----

bool ScreenPages::Draw_Box(const std::string& title, const DisplayRect& area) {
    std::lock_guard<std::mutex> lock(mutex_);
    DisplayRect a = area;
    a.left = std::min(a.left, static_cast<uint32_t>(cols_ - 1));
    a.right = std::min(a.right, static_cast<uint32_t>(cols_ - 1));
    a.top = std::min(a.top, static_cast<uint32_t>(rows_ - 1));
    a.bottom = std::min(a.bottom, static_cast<uint32_t>(rows_ - 1));
    if (a.left > a.right || a.top > a.bottom) {
        LOG_ERROR("display: box %u,%u,%u,%u refused\n", area.left, area.top, area.right,
                  area.bottom);
        return false;
    }
    box_.shown = true;
    box_.title = title.substr(0, std::min(title.find('\0'), size_t{DISPLAY_TITLE_MAX}));
    box_.area = a;
    return true;
}

DisplayRect ScreenPages::Erase_Box(const DisplayRect& area) {
    std::lock_guard<std::mutex> lock(mutex_);
    box_ = BoxState{};
    DisplayRect a = area;
    a.left = std::min(a.left, static_cast<uint32_t>(cols_ - 1));
    a.right = std::min(a.right, static_cast<uint32_t>(cols_ - 1));
    a.top = std::min(a.top, static_cast<uint32_t>(rows_ - 1));
    a.bottom = std::min(a.bottom, static_cast<uint32_t>(rows_ - 1));
    return a;
}

// ---- Messages ----

LRESULT ScreenPages::Apply(const DisplayMsg& msg) {
    if (Display_Msg_Apply_Shared(*this, msg)) return 0;
    switch (msg.type) {
        case DISPLAY_MSG_CONNECTED:
            Set_Connected(msg.value != 0);
            if (msg.value != 0) Clear_Page(0, true);
            break;
        case DISPLAY_MSG_TEXT: {
            char16_t units[DISPLAY_TEXT_MAX];
            const int count = Display_Msg_Text_Units(msg.text, units, DISPLAY_TEXT_MAX);
            // The write and the cursor's move behind it under one lock.
            std::unique_lock<std::mutex> lock(mutex_);
            const WriteOutcome out =
                Write_Text_Locked(lock, msg.text.row, msg.text.column, count, units,
                                  msg.text.attribute, msg.text.text_type, msg.text.mark);
            if (out.stored && out.move_cursor)
                Set_Cursor_Locked(out.column + out.cells, out.row, false);
            break;
        }
        case DISPLAY_MSG_SET_CURSOR:
            Set_Cursor(static_cast<int32_t>(msg.cursor.column),
                       static_cast<int32_t>(msg.cursor.row), msg.cursor.notify != 0);
            break;
        case DISPLAY_MSG_GET_CURSOR: {
            const Point c = Get_Cursor(false);
            return Display_Result_Cursor(c.x, c.y);
        }
        case DISPLAY_MSG_SCROLL_REGION:
            Scroll_Region(msg.scroll.top, msg.scroll.left, msg.scroll.bottom, msg.scroll.right,
                          msg.scroll.lines);
            break;
        case DISPLAY_MSG_GET_PAGE:
            return Display_Result_Page(Active_Page());
        default:  // caret, scroll bars and the GUI layer belong to the drawing side
            break;
    }
    return 0;
}
