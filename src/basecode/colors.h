// Per-installation colours: colors.ini overrides the built-in colours of the screen's colour
// table, and the conversion between the server's RGB order and COLORREF order.
#pragma once

#include <cstdint>

// Applies colors.ini to the screen's colour table once at client start. Sets the
// colours-loaded flag when the file changed at least one colour. Always 0.
int Colors_Load();

// Applies every colour of colors.ini that differs from its built-in default to the colour
// table (foreground rows, then background rows), logging "[--- name ---]" first. Returns the
// number of colours applied.
int Colors_Apply(const char* name);

// The built-in colours back in the table and the flag cleared, as before the first load.
void Colors_Reset();

// Set once colors.ini changed at least one colour; the screen then takes entry 0 as its
// default colours. Any thread.
bool Colors_Loaded();

// 0x00RRGGBB <-> 0x00BBGGRR: the first and third bytes exchanged, the fourth cleared.
constexpr uint32_t Color_Swap_RB(uint32_t value) {
    return ((value & 0xFF) << 16) | (value & 0xFF00) | ((value >> 16) & 0xFF);
}
