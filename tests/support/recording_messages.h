/*
 * A test double for UserMessages. Each show call appends its caption, text, buttons and icon to
 * shown, then returns the front of answers if one is queued, or else a default. texts and captions
 * copy one field out of shown, in call order.
 */
#pragma once
// Records every message core code shows, and answers questions from a queue (Ok by default).
#include <deque>
#include <string>
#include <vector>

#include "util/messages.h"

namespace rivulet::testing {

class RecordingMessages : public UserMessages {
public:
    struct Shown {
        std::string caption;
        std::string text;
        MessageButtons buttons;
        MessageIcon icon;
    };

    MessageAnswer show(std::string_view caption, std::string_view text, MessageButtons buttons,
                       MessageIcon icon) override {
        shown.push_back({std::string(caption), std::string(text), buttons, icon});
        if (!answers.empty()) {
            const MessageAnswer a = answers.front();
            answers.pop_front();
            return a;
        }
        // With the queue empty, an Ok-only box answers Ok and every other button set answers Yes.
        return buttons == MessageButtons::Ok ? MessageAnswer::Ok : MessageAnswer::Yes;
    }

    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto& s : shown) out.push_back(s.text);
        return out;
    }
    std::vector<std::string> captions() const {
        std::vector<std::string> out;
        for (const auto& s : shown) out.push_back(s.caption);
        return out;
    }

    std::vector<Shown> shown;
    // One answer is used per show call, taken from the front. Answers still queued when the test
    // ends are never returned.
    std::deque<MessageAnswer> answers;
};

}  // namespace rivulet::testing
