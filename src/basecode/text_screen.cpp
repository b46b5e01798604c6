/*
 * Hands out one stateless screen, built on the first call and shared by all callers.
 */
#include "basecode/text_screen.h"

namespace {

class SilentTextScreen final : public TextScreen {
  public:
    void Clear() override {}
    void Write(const char*) override {}
};

}  // namespace

TextScreen& Silent_Text_Screen() {
    static SilentTextScreen screen;
    return screen;
}
