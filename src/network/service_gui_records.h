// The GUI element records that the service decoders hand to the view, one per element, each
// cleared before it is filled. Positions are 1-based cells as the server sends them; colours
// are COLORREF values (already swapped from the server's red-first order); texts are
// zero-terminated and within the limits below.
#pragma once

#include <cstddef>
#include <cstdint>

// Text limits: a text is kept when it is shorter than its array.
constexpr size_t GUI_LABEL_BYTES = 200;       // a button's, label's or tile's label
constexpr size_t GUI_ACTION_BYTES = 32;       // the action a click sends
constexpr size_t GUI_GROUP_BYTES = 30;        // a label's or tile's group text
constexpr size_t GUI_FIELD_TEXT_BYTES = 201;  // 199 for a new field, 200 for an update
constexpr size_t GUI_LIST_BYTES = 1500;       // the raw removal list of one request
constexpr int GUI_COLOR_SLOTS = 3;

// The common head: where the element sits and how big it is.
struct GuiPlace {
    int32_t column = 0;
    int32_t row = 0;
    int32_t width = 0;
    int32_t height = 0;
};

struct GuiButton {  // UWM_GUI_NEW_BUTTON
    GuiPlace place;
    uint32_t colors[GUI_COLOR_SLOTS] = {};  // from the button defaults, each slot may be set
    char alignment = 'C';                   // 'L', 'R', 'F' or 'C'
    char label[GUI_LABEL_BYTES] = {};
    char action[GUI_ACTION_BYTES] = {};
};

// A new entry field (UWM_GUI_NEW_FIELD) or the new state and text of an existing one at the
// same place (UWM_GUI_UPDATE_FIELD; its height and width are 0).
struct GuiField {
    int32_t column = 0;
    int32_t row = 0;
    int32_t height = 0;
    int32_t width = 0;
    int32_t state = 0;  // 0 inactive, else the caret's 1-based place in the field
    uint32_t colors[GUI_COLOR_SLOTS] = {};
    char text[GUI_FIELD_TEXT_BYTES] = {};
};

struct GuiLabel {  // UWM_GUI_NEW_LABEL
    GuiPlace place;
    char alignment = 'C';
    int32_t flags[3] = {};
    char group[GUI_GROUP_BYTES] = {};
    int32_t own_color = 0;  // 1: color replaces the label's colour index
    uint32_t color = 0;
    char label[GUI_LABEL_BYTES] = {};
    char action[GUI_ACTION_BYTES] = {};
};

struct GuiTile {  // UWM_GUI_NEW_TILE
    GuiPlace place;
    char alignment = 'C';
    int32_t flags[3] = {};
    uint32_t colors[GUI_COLOR_SLOTS] = {};
    char group[GUI_GROUP_BYTES] = {};
    char text[GUI_LABEL_BYTES] = {};
    char action[GUI_ACTION_BYTES] = {};
};

struct GuiStatusBar {            // UWM_GUI_SET_ELEMENT_6
    int32_t indicators[4] = {};  // one digit each
    int32_t field_type = 0;      // one character
    int32_t numbers[4] = {};     // two, three, two and three digits
};

struct GuiElementList {  // UWM_GUI_ELEMENT_LIST; wParam says how many bytes
    int32_t length = 0;
    char list[GUI_LIST_BYTES + 1] = {};
};
