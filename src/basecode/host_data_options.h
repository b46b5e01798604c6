// The settings the host screen-data interpreter and the screen drawing read, handed over by
// the settings load at every load. Any thread reads them.
#pragma once

struct HostDataOptions {
    int blink_rate_ms = 500;  // effective blink rate; 0 turns blinking off
    int exp_emu = 0;          // 7 lets host marks keep the bold bit on a plain font
    int bold_adjust = 4;      // 4 with a bold (weight 700) screen font, else 0
};
void Display_Set_Host_Data_Options(const HostDataOptions& options);
HostDataOptions Display_Get_Host_Data_Options();
// The cell adjustment of the screen font: 4 when its weight is 700, else 0.
int Display_Get_Bold_Adjust();
