// A companion link whose answers a test sets, installed for the life of the object.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "network/companion_link.h"
#include "network/service_records.h"

// Lets a test script the answers through public members and read back the order of library calls
// from `calls`.
class FakeCompanionLink final : public CompanionLink {
  public:
    FakeCompanionLink() { Set_Companion_Link(this); }
    ~FakeCompanionLink() override { Set_Companion_Link(nullptr); }
    FakeCompanionLink(const FakeCompanionLink&) = delete;
    FakeCompanionLink& operator=(const FakeCompanionLink&) = delete;

    // With no function set, the result is 0 and `answer` is left untouched.
    int Wsdl_Response(int kind, int sub_kind, ServiceCompanionAnswer* answer) override {
        return wsdl ? wsdl(kind, sub_kind, answer) : 0;
    }
    void Str_Append(char* out, size_t capacity) override {
        // `out` must already hold a terminated string. It is copied first because snprintf may not
        // read from the buffer it writes; a result too long for `capacity` is cut.
        std::string text(out);
        text += products;
        std::snprintf(out, capacity, "%s", text.c_str());
    }
    void Unload_Library() override { calls.push_back("unload"); }
    void Load_Library() override { calls.push_back("load"); }

    std::function<int(int kind, int sub_kind, ServiceCompanionAnswer* answer)> wsdl;
    std::string products;
    std::vector<std::string> calls;
};
