#pragma once
// The outcome message the serial, platform and thermistor dialogs show after "Save".
#include <string>

#include "util/messages.h"

namespace rivulet {

namespace save_text {
inline constexpr const char* kCaption = "Save";
inline constexpr const char* kSaved = "Settings saved";
inline constexpr const char* kFailed = "Failed to save settings";
}  // namespace save_text

inline void show_save_outcome(UserMessages& ui, bool saved) {
    ui.show(save_text::kCaption, saved ? save_text::kSaved : save_text::kFailed);
}

// An entry that cannot be written: nothing is sent, and the user is told which field and why.
inline void show_entry_refused(UserMessages& ui, const std::string& problem) {
    ui.show(save_text::kCaption, problem, MessageButtons::Ok, MessageIcon::Warning);
}

}  // namespace rivulet
