#include "display/cdisplay.h"

// The layout, fitting and scroll bars; filled in by the screen's layout work.

int CDisplay::Layout_Client_Area() {
    return 1;
}

void CDisplay::Init_Client_Area(bool, bool) {}

int CDisplay::Fit_Rows_To_Font() {
    return Rows();
}

int CDisplay::Fit_Columns_To_Font() {
    return Cols();
}

void CDisplay::Get_Max_Window_Size(Rect* size) {
    if (size != nullptr) *size = Rect{};
}

void CDisplay::Recalc_Layout() {}

void CDisplay::Show_Splash_Bitmap() {}

bool CDisplay::Is_Font_Installed(const QString&) const {
    return false;
}

void CDisplay::Print_Capabilities() {}

void CDisplay::Update_Status_Label() {}

void CDisplay::Adjust_Label_Position() {}

void CDisplay::Setup_Scroll_Bar(int) {}

void CDisplay::Resize_Scroll_Bar(int) {}

void CDisplay::Hide_Scroll_Bar(int) {}

void CDisplay::Update_Scroll_Bars() {}

void CDisplay::Show_Scroll_Bar(int, bool) {}

void CDisplay::On_Vertical_Scroll(int, int, bool) {}

void CDisplay::On_Horizontal_Scroll(int, int, bool) {}
