// ITextDialog: the modal dialog the dialog tag asks the player with: a title, a message, OK (and Cancel), and
// optionally a text field. The dialog answers once, through the completion it was opened with.
#pragma once

#include <functional>
#include <string>

namespace tolvane {

class ITextDialog {
public:
    struct SRequest {
        std::string title;   // UTF-8
        std::string message; // UTF-8
        bool withCancel = false;
        bool withTextField = false;
        int fontSize = 20;
        int minWidth = 240;
        bool desktopScale = false;
    };
    // answer 1 for OK, 0 for Cancel or a closed dialog; text is the field's content in UTF-8.
    using TCompletion = std::function<void(int answer, const std::string& text)>;

    virtual ~ITextDialog() = default;
    // Opens the dialog; true when it cannot be shown (done is then never called).
    virtual bool open(const SRequest& request, TCompletion done) = 0;
    // Closes an open dialog without calling its completion.
    virtual void close() = 0;
    // Whether a dialog is up, waiting for its answer; another open is refused meanwhile.
    virtual bool isOpen() const = 0;
    // The game window changed size or mode: an open dialog is placed again over it as it is now.
    virtual void followWindow() = 0;
};

} // namespace tolvane
