// The screen font's text form as the profile (screen_font) hands it over: the whole input is
// the entry's value in UTF-8, decoded as the profile's reader decodes it.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "display/cautofont.h"
#include "fuzz/fuzz_support.h"
#include "platform/utf.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz_Enter_Private_Home();
    Font_Set_Screen_Dpi(96);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::u16string text =
        Utf8_To_Utf16(std::string_view(reinterpret_cast<const char*>(data), size));
    CAutoFont font;
    font.Set_Font_String(text);
    const LogFont record = font.Get_Logfont();
    if (record.face_name[LOGFONT_FACE_UNITS - 1] != u'\0') __builtin_trap();

    // What is written reads back as the same text.
    const std::u16string written = font.Get_Font_String();
    CAutoFont again;
    again.Set_Font_String(written);
    if (again.Get_Font_String() != written || again.Get_Color() != font.Get_Color())
        __builtin_trap();

    // Drawn, every size is in range.
    const LogFont drawn = Font_Usable_Logfont(record);
    const long long height = std::llabs(drawn.height);
    if (height == 0 || height > FONT_MAX_PIXELS) __builtin_trap();
    if (drawn.width < 0 || drawn.width > FONT_MAX_PIXELS) __builtin_trap();

    // The settings pages show and set the size in points.
    font.Set_Point_Size(font.Get_Point_Size());
    font.Set_Height(record.height);
    Fuzz_Check_Guards();
    return 0;
}
