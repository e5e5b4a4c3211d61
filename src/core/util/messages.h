#pragma once
// How core code reaches the user: a caption, a text, buttons and an icon. The GUI shows a message
// box; tests and the command-line tool record or print. Core decides every text.
#include <string>
#include <string_view>

namespace rivulet {

enum class MessageButtons { Ok, YesNo, YesNoCancel };
enum class MessageIcon { None, Information, Warning, Error, Question };
enum class MessageAnswer { Ok, Yes, No, Cancel };

class UserMessages {
public:
    virtual ~UserMessages() = default;
    virtual MessageAnswer show(std::string_view caption, std::string_view text,
                               MessageButtons buttons = MessageButtons::Ok, MessageIcon icon = MessageIcon::None) = 0;
};

}  // namespace rivulet
