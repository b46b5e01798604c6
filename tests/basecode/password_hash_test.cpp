/*
 * Checks how passwords are hashed for storage and how a stored value is compared with a typed one.
 * Password_Check has two stored forms to tell apart: a salted hash that starts with
 * Password_Hash_Prefix, and plain text kept as it is. The last test takes a good hash to pieces
 * and rebuilds it with faults, to show that a damaged hash matches nothing.
 */
#include "basecode/password_hash.h"

#include <gtest/gtest.h>

#include <string>

#include "support/test_home.h"

namespace {

class PasswordHashTest : public QvTest {};

TEST_F(PasswordHashTest, HashChecksOnlyItsOwnPassword) {
    const std::string a = Password_Hash("qzx");
    const std::string b = Password_Hash("qzx");
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(a.rfind(Password_Hash_Prefix, 0), 0u);
    EXPECT_EQ(a.find("qzx"), std::string::npos);
    EXPECT_NE(a, b);  // a fresh salt each time
    EXPECT_TRUE(Password_Is_Hash(a));
    EXPECT_TRUE(Password_Check(b, "qzx"));
    EXPECT_FALSE(Password_Check(a, "QZX"));
    EXPECT_FALSE(Password_Check(a, ""));
}

TEST_F(PasswordHashTest, PlainStoredValuesAreStillAccepted) {
    EXPECT_FALSE(Password_Is_Hash("qzx"));
    EXPECT_TRUE(Password_Check("qzx", "qzx"));
    EXPECT_FALSE(Password_Check("qzx", "qz"));
    EXPECT_FALSE(Password_Check("qzx", "qzxx"));
    EXPECT_FALSE(Password_Check("qzx", ""));
    EXPECT_TRUE(Password_Check("", ""));
}

TEST_F(PasswordHashTest, MalformedHashesMatchNothing) {
    const std::string good = Password_Hash("pw");
    // After the prefix come iterations, salt and hash, parted by '$'. Searching from the end finds
    // the last two separators without relying on what the prefix holds.
    const size_t d2 = good.rfind('$');
    const size_t d1 = good.rfind('$', d2 - 1);
    const std::string salt = good.substr(d1 + 1, d2 - d1 - 1);
    const std::string hash = good.substr(d2 + 1);
    const std::string bad[] = {
        std::string(Password_Hash_Prefix),
        std::string(Password_Hash_Prefix) + "0$" + salt + "$" + hash,         // no iterations
        std::string(Password_Hash_Prefix) + "99999999$" + salt + "$" + hash,  // too many
        std::string(Password_Hash_Prefix) + "-1$" + salt + "$" + hash,
        std::string(Password_Hash_Prefix) + "1000$" + salt + "$" + hash.substr(2),
        std::string(Password_Hash_Prefix) + "1000$" + salt + "$" + hash + "$x",
        std::string(Password_Hash_Prefix) + "1000$zz" + salt.substr(2) + "$" + hash,
        std::string(Password_Hash_Prefix) + "1000$ab$" + hash,  // salt too short
    };
    for (const std::string& text : bad) {
        EXPECT_FALSE(Password_Is_Hash(text)) << text;
        EXPECT_FALSE(Password_Check(text, "pw")) << text;
        // Text taken for a plain stored value would match itself, so this shows that a malformed
        // hash does not fall back to the plain comparison.
        EXPECT_FALSE(Password_Check(text, text)) << text;
    }
}

}  // namespace
