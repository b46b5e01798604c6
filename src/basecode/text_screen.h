// Where a foundation module writes lines on the terminal screen. The screen layer above
// provides the real one (Display_Text_Screen); a caller without a screen passes the silent one.
#pragma once

class TextScreen {
  public:
    virtual ~TextScreen() = default;
    virtual void Clear() = 0;
    // Writes text at the cursor as a teletype does ("\n" moves to the next line).
    virtual void Write(const char* text) = 0;
};

// Writes nothing.
TextScreen& Silent_Text_Screen();
