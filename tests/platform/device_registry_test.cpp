/*
 * Checks the registry functions of the device against the profile store that stands behind them. A
 * registry key becomes a section named after its root and path, so the tests write and read the
 * same values from both sides. Several functions change the store when they find a value missing
 * or too low, which makes their second call answer differently from the first; the calls within a
 * test depend on that order.
 */
#include "platform/device_registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "basecode/settings_table.h"
#include "platform/net_adapters.h"
#include "platform/paths.h"
#include "platform/profile_store.h"
#include "support/logged_test.h"

namespace {

class DeviceRegistryTest : public LoggedTest {};

TEST_F(DeviceRegistryTest, ValuesOfEachTypeRoundTripThroughTheStore) {
    char16_t text[16] = u"hello";
    uint32_t type = DEVREG_SZ, size = sizeof(text);
    RegRequest r;
    r.root = DEVREG_LOCAL_MACHINE;
    r.key = u"Comm\\Test";
    r.value = u"Name";
    r.data = text;
    // The request keeps pointers to the type and the size, so assigning those variables later
    // changes the request for the next call.
    r.type = &type;
    r.size = &size;
    EXPECT_FALSE(Devreg_Read(r, false));
    ASSERT_TRUE(Devreg_Write(r));
    // All 32 bytes of the array were passed, but the stored text ends at the terminator.
    EXPECT_EQ(Profile_Get_String("HKEY_LOCAL_MACHINE\\Comm\\Test", "Name", ""), "hello");
    char16_t back[16] = {};
    r.data = back;
    size = sizeof(back);
    ASSERT_TRUE(Devreg_Read(r, false));
    EXPECT_EQ(std::u16string(back), u"hello");
    // The size comes back as the bytes used: five letters and the terminator at two bytes each
    // make 12.
    EXPECT_EQ(size, 12u);
    // Too small a buffer is a failure, not a cut value.
    size = 4;
    EXPECT_FALSE(Devreg_Read(r, false));

    // The number is above 2147483647, so it would come back changed if it were cut to the range of
    // a signed 32-bit value.
    uint32_t number = 4000000000u;
    type = DEVREG_DWORD;
    size = sizeof(number);
    r.value = u"Count";
    r.data = &number;
    ASSERT_TRUE(Devreg_Write(r));
    // Clearing the variable first makes sure that the value compared below came from the store.
    number = 0;
    ASSERT_TRUE(Devreg_Read(r, false));
    EXPECT_EQ(number, 4000000000u);

    uint8_t bytes[3] = {0x01, 0xAB, 0xFF};
    type = DEVREG_BINARY;
    size = sizeof(bytes);
    r.value = u"Blob";
    r.data = bytes;
    ASSERT_TRUE(Devreg_Write(r));
    // Binary data is stored as text with two upper-case hex digits for each byte.
    EXPECT_EQ(Profile_Get_String("HKEY_LOCAL_MACHINE\\Comm\\Test", "Blob", ""), "01ABFF");
    ASSERT_TRUE(Devreg_Delete_Value(r));
    EXPECT_FALSE(Devreg_Read(r, false));
    // A missing value with the create flag is written from the data.
    EXPECT_TRUE(Devreg_Read(r, true));
    EXPECT_EQ(Profile_Get_String("HKEY_LOCAL_MACHINE\\Comm\\Test", "Blob", ""), "01ABFF");
}

TEST_F(DeviceRegistryTest, MissingUidIsCreatedUnsetAndAStoredOneIsKept) {
    // The starting text shows that a failed read leaves the caller's string alone, although it
    // does create the value in the store.
    std::string uid = "before";
    EXPECT_EQ(Devreg_Get_Uid(&uid), 0);
    EXPECT_EQ(uid, "before");
    EXPECT_EQ(Profile_Get_String("Settings", "wKZ_UID", ""), "A0DEADBEEF0D");

    const struct {
        const char* text;
        bool force;
        int result;
        const char* stored;
    } cases[] = {
        {"000000000000", false, 0, "A0DEADBEEF0D"},  // refused
        {"313335303142", true, 0, "A0DEADBEEF0D"},   // refused
        {"", true, 0, "A0DEADBEEF0D"},               // no MAC known
        {"001A2B3C4D5E", false, 1, "001A2B3C4D5E"},  // replaces the unset value
        {"001A2B3C4D5F", false, 0, "001A2B3C4D5E"},  // a real UID is kept
        {"001A2B3C4D5F", true, 1, "001A2B3C4D5F"},   // unless forced
    };
    // The cases run in order on one stored value, so each starts from what the previous one left.
    // Refused texts stay refused even when forced, and force matters only once a real UID is
    // stored.
    for (const auto& c : cases) {
        EXPECT_EQ(Devreg_Store_Mac_Uid(c.text, c.force), c.result) << c.text;
        EXPECT_EQ(Profile_Get_String("Settings", "wKZ_UID", ""), c.stored) << c.text;
    }
    EXPECT_TRUE(Logged("mac: invalid entry!\r\n"));
    EXPECT_TRUE(Logged("mac: 001A2B3C4D5F\r\n"));
    EXPECT_EQ(Devreg_Get_Uid(&uid), 1);
    EXPECT_EQ(uid, "001A2B3C4D5F");
    EXPECT_TRUE(Logged("uid=001A2B3C4D5F\r\n"));
    // This write succeeds because the value exists by now; on an empty store the same call fails
    // and creates nothing.
    EXPECT_TRUE(Devreg_Write_Uid("0A0B0C0D0E0F"));
    EXPECT_EQ(Profile_Get_String("Settings", "wKZ_UID", ""), "0A0B0C0D0E0F");
}

TEST_F(DeviceRegistryTest, WriteUidNeedsTheValueToExist) {
    EXPECT_FALSE(Devreg_Write_Uid("0A0B0C0D0E0F"));
    EXPECT_EQ(Profile_Get_String("Settings", "wKZ_UID", "none"), "none");
}

TEST_F(DeviceRegistryTest, AStartupShortcutWinsOverTheRunOnceValue) {
    const std::string section = "HKEY_CURRENT_USER\\" + std::string(Devreg_Run_Once_Key);
    EXPECT_EQ(Devreg_Set_Autostart(), 1);
    const std::string command = Profile_Get_String(section, Devreg_Run_Once_Value, "");
    EXPECT_NE(command.find(" /SETRUNDIR"), std::string::npos);

    ASSERT_TRUE(Platform_Make_Folders(Devreg_Startup_Folder()));
    // The shortcut is an empty file, so its presence under this name is enough to count.
    std::ofstream(Devreg_Startup_Folder() + "/Quorvantel Windows Client.lnk") << "";
    EXPECT_EQ(Devreg_Set_Autostart(), 1);
    // The default differs from anything stored, so getting it back proves that the value was
    // removed and not just emptied. The call still returns 1, since the shortcut provides the
    // autostart.
    EXPECT_EQ(Profile_Get_String(section, Devreg_Run_Once_Value, "gone"), "gone");

    // Clearing keeps the value while autostart is configured, unless not forced.
    Profile_Write_String(section, Devreg_Run_Once_Value, command);
    Config_Set_Memory_Int(CFG_AUTO_RUN, 1);
    Devreg_Clear_Autostart(true);
    EXPECT_EQ(Profile_Get_String(section, Devreg_Run_Once_Value, "gone"), command);
    Devreg_Clear_Autostart(false);
    EXPECT_EQ(Profile_Get_String(section, Devreg_Run_Once_Value, "gone"), "gone");
}

TEST_F(DeviceRegistryTest, DatagramBuffersAreRaisedTo32) {
    // The result tells whether the setting was already in place: 0 when a value had to be written,
    // 1 when 32 was found.
    EXPECT_EQ(Devreg_Dgram_Buffers(), 0);
    EXPECT_TRUE(Logged("new DgramBuffers(2)=32\r\n"));
    EXPECT_EQ(Devreg_Dgram_Buffers(), 1);
    EXPECT_TRUE(Logged("DgramBuffers=32\r\n"));
    // This value has the singular name DgramBuffer and is raised separately, from 8 to 32. Its log
    // line carries (1) where the other carries (2), and one low value is enough for the result 0.
    Profile_Write_Int("HKEY_LOCAL_MACHINE\\Comm\\Afd", "DgramBuffer", 8);
    EXPECT_EQ(Devreg_Dgram_Buffers(), 0);
    EXPECT_TRUE(Logged("new DgramBuffers(1)=32\r\n"));
    EXPECT_EQ(Profile_Get_Int("HKEY_LOCAL_MACHINE\\Comm\\Afd", "DgramBuffer", 0), 32);
}

TEST_F(DeviceRegistryTest, DeviceValuesReadTheirKeys) {
    std::string text;
    EXPECT_FALSE(Devreg_Network_Address(&text));
    Profile_Write_String("HKEY_LOCAL_MACHINE\\Comm\\NETWLAN1\\Parms", "NetworkAddress",
                         "204C4F43414C");
    // Twelve hex digits alone do not make an address valid: this stored value is refused, while
    // the next one of the same form is accepted.
    EXPECT_FALSE(Devreg_Network_Address(&text));
    Profile_Write_String("HKEY_LOCAL_MACHINE\\Comm\\NETWLAN1\\Parms", "NetworkAddress",
                         "001A2B3C4D5E");
    ASSERT_TRUE(Devreg_Network_Address(&text));
    EXPECT_EQ(text, "001A2B3C4D5E");
    // Without a stored state the answer is -1, which keeps it apart from real states such as the 2
    // below.
    EXPECT_EQ(Devreg_Obex_Server_State(), -1);
    Profile_Write_Int("HKEY_CURRENT_USER\\Software\\Microsoft\\OBEX\\Settings", "ServerState", 2);
    EXPECT_EQ(Devreg_Obex_Server_State(), 2);
    EXPECT_TRUE(Logged("ServerState=2\r\n"));
    // The first call reports 0 and the second 1, so the first must have left something that the
    // second finds.
    EXPECT_EQ(Devreg_Init_Order(), 0);
    EXPECT_EQ(Devreg_Init_Order(), 1);
    EXPECT_TRUE(Devreg_Rotation(1));
    EXPECT_EQ(Profile_Get_Int("HKEY_LOCAL_MACHINE\\System\\GDI\\ROTATION", "LandscapeMode", 0), 1);
    uint32_t association = 0;
    // A name that would step out of its key is refused.
    EXPECT_FALSE(Devreg_Adapter_Association("../x", &association));
    EXPECT_EQ(Devreg_Platform_Code(), 16);
    EXPECT_FALSE(Devreg_File_Locked());

    FakeNetAdapters adapters;
    NetAdapterInfo eth;
    eth.name = "eth0";
    eth.has_mac = true;
    eth.mac[5] = 0x5E;
    adapters.Set_Adapters({eth, NetAdapterInfo{}});
    Platform_Set_Net_Adapters(&adapters);
    // Each adapter gives a line with its index and name, followed by its MAC if it has one. The
    // second adapter has neither, so it is listed as Unknown with no MAC line.
    EXPECT_EQ(Devreg_List_Adapters(),
              (std::vector<std::string>{"[0] eth0", "00000000005E", "[1] Unknown"}));
    // The fake is a local object, so the pointer to it must be taken back before the test returns.
    Platform_Set_Net_Adapters(nullptr);
}

// The UID as the network layer and the dialogs take it from the store.
TEST_F(DeviceRegistryTest, TheStoredUidAnswersFromTheStore) {
    EXPECT_EQ(Devreg_Stored_Uid(), "");  // unset: stored as the unset value, answered empty
    EXPECT_EQ(Profile_Get_String("Settings", Devreg_Uid_Value, ""), Devreg_Uid_Unset);
    Devreg_Store_Mac_Uid("001B2C3D4E5F", false);
    EXPECT_EQ(Devreg_Stored_Uid(), "001B2C3D4E5F");
    Devreg_Store_Mac_Uid("00AABBCCDDEE", false);  // a real UID is kept
    EXPECT_EQ(Devreg_Stored_Uid(), "001B2C3D4E5F");
    EXPECT_TRUE(Devreg_Write_Uid(Devreg_Uid_Unset));
    EXPECT_EQ(Devreg_Stored_Uid(), "");

    // A null pointer asks only whether there is a valid address: false before the value is stored,
    // true afterwards.
    EXPECT_FALSE(Devreg_Network_Address(nullptr));
    Profile_Write_String("HKEY_LOCAL_MACHINE\\Comm\\NETWLAN1\\Parms", "NetworkAddress",
                         "00A0F8123456");
    EXPECT_TRUE(Devreg_Network_Address(nullptr));

    struct Case {
        const char* stored;
        uint32_t address;
    };
    // The first number lands in the highest byte: 10, 64, 0 and 2 are 0A, 40, 00 and 02. Text that
    // is no address gives 0, the same as an empty value.
    const Case cases[] = {{"10.64.0.2", 0x0A400002u}, {"not an address", 0u}, {"", 0u}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        Profile_Write_String("HKEY_LOCAL_MACHINE\\Comm\\ppp1\\Parms\\TcpIp", "IpAddress", c.stored);
        EXPECT_EQ(Devreg_Dialup_Address(), c.address);
    }
}

}  // namespace
