#include "base_mfc/clipboard_service.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QString>

#include <algorithm>

#include "basecode/logger.h"
#include "basecode/neighbours.h"
#include "basecode/unicode.h"
#include "engine/clipboard_keys.h"

void Clipboard_Put_Text(const std::string& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr) return;
    // Each host byte as the screen's code page shows it.
    const LocaleMap map = Locale_Get_Map();
    QString wide;
    wide.reserve(static_cast<qsizetype>(text.size()));
    for (const char c : text)
        wide.append(
            QChar(static_cast<char16_t>(map.entries[static_cast<unsigned char>(c)] & 0xFFFF)));
    clipboard->clear();
    clipboard->setText(wide);
}

std::string Clipboard_Get_Text() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr) return {};
    const QString wide = clipboard->text();
    // The text ends at its first zero; one unit past the most a paste sends is enough for the
    // paste to refuse a longer text, without mapping all of it.
    const auto units = std::min(wide.size(), static_cast<qsizetype>(Clipboard_Paste_Max + 1));
    std::string text;
    text.reserve(static_cast<size_t>(units));
    for (qsizetype i = 0; i < units && wide[i].unicode() != 0; ++i) {
        const char16_t unit = wide[i].unicode();
        // As a typed key reaches the host; a paste with a wrong character in it is worse than
        // none.
        char host = 0;
        if (!Uni_Host_Byte_Of(unit, &host)) {
            Log_Info("clipboard: paste refused, U+%04X at unit %lld has no host character\n",
                     static_cast<unsigned>(unit), static_cast<long long>(i));
            Shell_Services().Warning_Beep();
            return {};
        }
        text.push_back(host);
    }
    return text;
}

LRESULT Clipboard_On_Message(WPARAM operation, WindowPayload* payload) {
    auto* text = dynamic_cast<PayloadOf<std::string>*>(payload);
    if (text == nullptr) return 0;
    switch (operation) {
        case CLIPBOARD_COPY:
            Clipboard_Put_Text(text->value);
            return 1;
        case CLIPBOARD_PASTE:
            text->value = Clipboard_Get_Text();
            return 1;
        default:
            return 0;
    }
}
