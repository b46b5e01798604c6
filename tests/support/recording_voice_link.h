// A voice engine that notes every call the client makes of it, as "say <text>", "rules
// <text>", "reset", "announce <event>" and "terminate <mode>"; installed for its lifetime.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "basecode/voice_link.h"

class RecordingVoiceLink : public VoiceLink {
  public:
    RecordingVoiceLink() { Set_Voice_Link(this); }
    ~RecordingVoiceLink() override { Set_Voice_Link(nullptr); }
    RecordingVoiceLink(const RecordingVoiceLink&) = delete;
    RecordingVoiceLink& operator=(const RecordingVoiceLink&) = delete;

    int Send_Tts(const char* text, size_t length, bool) override {
        Note("say " + std::string(text, length));
        return 0;
    }
    int Set_Asr_Rules(const char* rules, size_t length, bool) override {
        Note("rules " + std::string(rules, length));
        return rules_answer;
    }
    int Reset_Levels() override {
        Note("reset");
        return 0;
    }
    int Announce_Event(int event) override {
        Note("announce " + std::to_string(event));
        return 0;
    }
    int Terminate(int mode) override {
        Note("terminate " + std::to_string(mode));
        return 0;
    }

    std::vector<std::string> Calls() const {
        std::lock_guard<std::mutex> hold(lock_);
        return calls_;
    }

    // The events announced, in order.
    std::vector<int> Announced() const {
        std::vector<int> events;
        for (const std::string& call : Calls())
            if (call.rfind("announce ", 0) == 0) events.push_back(std::stoi(call.substr(9)));
        return events;
    }

    // What Set_Asr_Rules answers.
    int rules_answer = 0;
    // Called with each call as it is noted (set before the client runs).
    std::function<void(const std::string& call)> observer;

  private:
    void Note(const std::string& call) {
        {
            std::lock_guard<std::mutex> hold(lock_);
            calls_.push_back(call);
        }
        if (observer) observer(call);
    }

    mutable std::mutex lock_;
    std::vector<std::string> calls_;
};
