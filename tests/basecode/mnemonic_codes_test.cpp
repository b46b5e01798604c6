// The mnemonic table: lookup by exact name, the key form, and the codes being stable.
#include "basecode/mnemonic_codes.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(MnemonicCodesTest, LookupMatchesExactNamesAndTheKeyForm) {
    struct Case {
        const char* text;
        int code;
    };
    const Case cases[] = {
        {"[backspace]", 1},
        {"[pf1]", 30},
        {"[PF1]", MNEMONIC_UNKNOWN},  // case counts
        {"[quorvantel menu]", 59},
        {"[OSK]", 86},
        {"[osk]", MNEMONIC_UNKNOWN},
        {"[key=1B0D00]", 76},
        {"[key=00FF00]", 76},
        {"[key=zzzzz]]", 76},  // the lookup knows only the form; executing checks the key
        {"[key=1]", MNEMONIC_UNKNOWN},
        {"[key=1B0D00]x", MNEMONIC_UNKNOWN},
        {"[key=xxxxxx]", 76},
        {"[mouse 10,20]", MNEMONIC_UNKNOWN},  // only the literal entry matches
        {"[mouse XX,XX]", 87},
        {"[next_connection]", 103},
        {"", MNEMONIC_UNKNOWN},  // entry 0 is no name
        {"pf1", MNEMONIC_UNKNOWN},
        {nullptr, MNEMONIC_UNKNOWN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text != nullptr ? c.text : "(null)");
        EXPECT_EQ(Mnemonic_Lookup(c.text), c.code);
    }
}

TEST(MnemonicCodesTest, EveryNameLooksUpItsOwnCode) {
    // A name given twice or out of place would move a code that configuration files carry.
    for (int code = 1; code < MNEMONIC_TABLE_SIZE; ++code) {
        const char* name = Mnemonic_Name(code);
        ASSERT_NE(name, nullptr) << code;
        EXPECT_EQ(Mnemonic_Lookup(name), code) << name;
        EXPECT_EQ(name[0], '[') << code;
        EXPECT_EQ(name[std::strlen(name) - 1], ']') << code;
    }
    EXPECT_STREQ(Mnemonic_Name(0), "");
    EXPECT_EQ(Mnemonic_Name(MNEMONIC_UNKNOWN), nullptr);
    EXPECT_EQ(Mnemonic_Name(-1), nullptr);
    EXPECT_STREQ(Mnemonic_Name(MNEMONIC_DEVICE_FULLDOWN), "[device-fulldown]");
    EXPECT_STREQ(Mnemonic_Name(MNEMONIC_CONNECTION10), "[connection10]");
}

}  // namespace
