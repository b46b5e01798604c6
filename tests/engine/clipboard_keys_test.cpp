// The clipboard keys by server version: an old server gets every key as a key.
#include "engine/clipboard_keys.h"

#include <gtest/gtest.h>

#include "basecode/session_identity.h"
#include "engine_unit_fixture.h"

namespace {

using ClipboardKeysTest = EngineUnitTest;

TEST_F(ClipboardKeysTest, AServerOfVersion128OrOlderGetsTheKeysAsKeys) {
    Load("clipboard=1\r\n");
    const KeyCode keys[] = {Clipboard_Key_Mark_Right, Clipboard_Key_Mark_Left, Clipboard_Key_Copy,
                            Clipboard_Key_Paste};
    Connect_Set_Server_Version(Clipboard_Min_Server_Version);
    for (KeyCode key : keys)
        EXPECT_EQ(Clipboard_Key_Dispatch(key), 0) << std::hex << key;
    EXPECT_EQ(port_.Count(UWM_CLIPBOARD_TEXT), 0u);

    // A newer server: the marking keys are the clipboard's.
    Connect_Set_Server_Version(Clipboard_Min_Server_Version + 1);
    EXPECT_EQ(Clipboard_Key_Dispatch(Clipboard_Key_Mark_Right), 1);
    Clipboard_Reset_Selection();
    Connect_Set_Server_Version(0);
}

}  // namespace
