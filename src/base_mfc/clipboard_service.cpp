#include "base_mfc/clipboard_service.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QString>

void Clipboard_Put_Text(const std::string& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr) return;
    clipboard->clear();
    clipboard->setText(QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
}

std::string Clipboard_Get_Text() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr) return {};
    const QByteArray bytes = clipboard->text().toLatin1();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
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
