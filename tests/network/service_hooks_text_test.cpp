/*
 * Checks the two directions of the companion's text. A request record is laid into the shared
 * session block and its text read back, cut to the caller's length; an answer text is stored in
 * the shared service result between marks. Both places outlive a single call, so the tests clear
 * them before each new input.
 */
#include "network/service_hooks_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "network/service_dispatch.h"
#include "network/service_records.h"
#include "network/session_block.h"
#include "support/engine_setup.h"

namespace {

class ServiceHooksTextTest : public EngineSetupTest {
  protected:
    void Request(const std::string& record) {
        char* request = Session_Block()->request;
        // Zeroed first, because the copy brings no terminator and a longer earlier record would
        // otherwise show behind a shorter one.
        std::memset(request, 0, SESSION_REQUEST_BYTES);
        std::memcpy(request, record.data(), record.size());
    }
    std::string Answer() const {
        const ServiceCompanionAnswer& a = Service_Result().companion;
        return std::string(a.text, static_cast<size_t>(a.length));
    }
};

// The request record: its number at offset 7, its text from offset 20.
constexpr const char* Companion_Request = "AS~00~~44~0~A~001~0~hello";

TEST_F(ServiceHooksTextTest, HooksTextIsTheCompanionRequestsTextCutToTheCallersLength) {
    Request(Companion_Request);
    char out[16] = {};
    const char* text = Service_Get_Hooks_Text(3, out);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "hello");
    EXPECT_EQ(std::string(out), "hel");
    EXPECT_EQ(Service_Get_Hooks_Text(3, nullptr), nullptr);

    // Only the number differs, 45 for 44, so the refusal rests on it alone.
    Request("AS~00~~45~0~A~001~0~hello");
    EXPECT_EQ(Service_Get_Hooks_Text(3, out), nullptr);

    Request(Companion_Request);
    Service_Clear_Request();
    ASSERT_NE(Service_Get_Hooks_Text(3, out), nullptr);
    EXPECT_EQ(Session_Block()->request[20], 0);
}

TEST_F(ServiceHooksTextTest, CompanionTextIsStoredBetweenMarksWithNothingLost) {
    struct Case {
        std::string given;
        std::string stored;
    };
    // Marks are added just where they lack, and a final line break gives way to one. Of 600
    // characters 512 are kept, so the stored length is 514 with both marks.
    const Case cases[] = {
        {"abc\n", "~abc~"},
        {"abc", "~abc~"},  // the closing mark is added, not written over the 'c'
        {"~abc~", "~abc~"},
        {"~abc", "~abc~"},
        {std::string(600, 'x'), "~" + std::string(512, 'x') + "~"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given.substr(0, 8));
        Service_Result().companion = ServiceCompanionAnswer{};
        Service_Put_Companion_Text(c.given.data(), static_cast<int>(c.given.size()));
        const ServiceCompanionAnswer& a = Service_Result().companion;
        EXPECT_EQ(a.status, 1);
        EXPECT_EQ(a.has_answer, 1);
        EXPECT_EQ(Answer(), c.stored);
        EXPECT_EQ(a.text[a.length], 0);
    }
    // A null text changes nothing.
    Service_Result().companion = ServiceCompanionAnswer{};
    Service_Put_Companion_Text(nullptr, 0);
    EXPECT_EQ(Service_Result().companion.has_answer, 0);
}

}  // namespace
